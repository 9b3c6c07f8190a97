// What the tests of the POSIX platform layer share: the fixture, with a temporary directory and
// an empty last-error cell around each test, and runs of a body in a child set up in a locale.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/helpers/dbf_builder.h"
#include "tests/helpers/program_run.h"

namespace telq::test {

class PlatformTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TTempDir dir;
};

// Runs body in a child whose platform is set up afresh under locale (LC_ALL).
TRunResult InLocale(const char* locale, const std::function<void()>& body,
                    const TRunOptions& options = {});

bool LocaleInstalled(const char* name);

// Writes all of bytes to the descriptor fd, past the console.
void WriteRaw(int fd, const std::string& bytes);

}  // namespace telq::test
