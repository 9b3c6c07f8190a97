// The worker processes of telq-web. The engine's state is a process's own (its work areas are
// globals), so a process runs one look-up at a time; look-ups side by side are worker processes,
// each accepting on the one listening socket that the parent made. A worker that a request
// brings down takes no other worker with it, and the parent starts another in its place.
#pragma once

#include <chrono>
#include <functional>

namespace telq::web {

// How long the requests in flight have to finish once the server is told to stop.
inline constexpr std::chrono::seconds StopGrace{5};

// Blocks SIGTERM, SIGINT and SIGCHLD in this process, before any thread or worker is made.
void BlockStopSignals();

// Runs count workers, each a forked copy of this process running work, which serves until
// SIGTERM or SIGINT and answers its exit status; starts a new one for each that ends by itself;
// on SIGTERM or SIGINT passes it to every worker and waits for them (at most StopGrace, then
// they are killed). Answers the status to end with.
int RunWorkers(int count, const std::function<int()>& work);

// In a worker: waits for SIGTERM or SIGINT on a thread of its own and then calls stop; the
// worker ends by itself StopGrace after that, whatever is still under way.
void StopOnSignal(const std::function<void()>& stop);

}  // namespace telq::web
