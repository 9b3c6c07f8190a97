#include "web/workers.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace telq::web {

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGCHLD);
  return set;
}

pid_t StartWorker(const std::function<int()>& work) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
#ifdef __linux__
  // A worker whose parent is gone stops as if told to.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1) _exit(0);
#endif
  _exit(work());
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int RunWorkers(int count, const std::function<int()>& work) {
  const sigset_t set = StopSignals();
  std::vector<pid_t> workers;
  for (int i = 0; i < count; ++i) workers.push_back(StartWorker(work));
  // Workers that end at once again and again (a table that brings each down at start, say) are
  // started again at most once a second.
  auto lastRestart = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  bool stopping = false;
  std::chrono::steady_clock::time_point deadline;
  while (true) {
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
      for (pid_t& worker : workers) {
        if (worker != ended) continue;
        worker = -1;
        if (stopping) break;
        // A worker ends by itself only when something brought it down: said, and replaced.
        const std::string line =
            "telq-web: a worker ended (" +
            (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                 : "status " + std::to_string(WEXITSTATUS(status))) +
            "); starting another\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
        const auto now = std::chrono::steady_clock::now();
        if (now - lastRestart < std::chrono::seconds(1)) {
          std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        lastRestart = std::chrono::steady_clock::now();
        worker = StartWorker(work);
      }
    }
    bool anyLeft = false;
    for (const pid_t worker : workers) anyLeft = anyLeft || worker > 0;
    if (stopping && !anyLeft) return 0;
    timespec wait = {0, 200 * 1000 * 1000};
    const int signal = sigtimedwait(&set, nullptr, &wait);
    if ((signal == SIGTERM || signal == SIGINT) && !stopping) {
      stopping = true;
      deadline = std::chrono::steady_clock::now() + StopGrace + std::chrono::milliseconds(500);
      for (const pid_t worker : workers) {
        if (worker > 0) kill(worker, SIGTERM);
      }
    }
    if (stopping && std::chrono::steady_clock::now() > deadline) {
      for (const pid_t worker : workers) {
        if (worker > 0) kill(worker, SIGKILL);
      }
    }
  }
}

void StopOnSignal(const std::function<void()>& stop) {
  std::thread([stop] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    // Whatever is still under way when the grace is over ends with the worker.
    std::thread([] {
      std::this_thread::sleep_for(StopGrace - std::chrono::milliseconds(250));
      _exit(0);
    }).detach();
    stop();
  }).detach();
}

}  // namespace telq::web
