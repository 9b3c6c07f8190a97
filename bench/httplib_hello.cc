// The floor of an HTTP answer: cpp-httplib, set up as telq-web sets it up, answering every GET
// with one byte. bench/web-ratio times a look-up of telq-web against this plus the scan.
//
//   httplib_hello [PORT]   (0 or none: a port the system picks; printed on standard output)
#include <httplib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  httplib::Server server;
  // telq-web's limits of a connection, and its answers sent at once (no wait for an ACK).
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(100);
  server.set_keep_alive_timeout(5);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);
  server.Get(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("x", "text/plain");
  });
  const int wanted = argc > 1 ? std::atoi(argv[1]) : 0;
  const int port = wanted > 0 ? (server.bind_to_port("127.0.0.1", wanted) ? wanted : -1)
                              : server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::fputs("httplib_hello: cannot listen\n", stderr);
    return 1;
  }
  std::printf("%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
