/*
 * Empties the last-error cell before and after each test, so that no error leaks from one into
 * another, and offers helpers for locales and raw descriptor output.
 */
#include "tests/helpers/platform_fixture.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "engine/platform/platform.h"

namespace telq::test {

void PlatformTest::SetUp() {
  TakeOsError();
}

void PlatformTest::TearDown() {
  TakeOsError();
}

TRunResult InLocale(const char* locale, const std::function<void()>& body,
                    const TRunOptions& options) {
  return RunInChild(
      [&] {
        // Set inside the child, before the platform starts up, so the test's own environment stays
        // as it was.
        setenv("LC_ALL", locale, 1);
        PlatformStartup();
        body();
      },
      options);
}

bool LocaleInstalled(const char* name) {
  locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  freelocale(locale);
  return true;
}

void WriteRaw(int fd, const std::string& bytes) {
  // write may take only part of the bytes, so the rest is offered again; an error or no progress
  // ends the loop silently.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

}  // namespace telq::test
