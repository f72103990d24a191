// zentu-statistics-server: the statistics test server as a process, with its control
// server (see statistics_server.h).
//
//   zentu-statistics-server [--host 127.0.0.1] [--port 0] [--control-port 0]
//
// Prints "listening on <host>:<port>" and "control on <host>:<port>", and serves
// until it receives SIGINT or SIGTERM; then prints every recorded target, one per line.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/statistics_server/statistics_server.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;  // set by the signal handler, polled by main
void OnSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 0, controlPort = 0;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", option.c_str());
      return 2;
    }
    const std::string value = argv[i + 1];
    if (option == "--host") host = value;
    else if (option == "--port") port = std::atoi(value.c_str());
    else if (option == "--control-port") controlPort = std::atoi(value.c_str());
    else {
      std::fprintf(stderr, "usage: %s [--host h] [--port p] [--control-port p]\n", argv[0]);
      return 2;
    }
  }
  zentu_tools::StatisticsServer server;
  if (!server.Start(host, port)) {
    std::fprintf(stderr, "cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  httplib::Server control;
  server.AttachControl(control);
  const int boundControl =
      controlPort == 0 ? control.bind_to_any_port(host) : (control.bind_to_port(host, controlPort) ? controlPort : -1);
  if (boundControl <= 0) {
    std::fprintf(stderr, "cannot listen on %s:%d for control\n", host.c_str(), controlPort);
    return 1;
  }
  std::thread controlThread([&control] { control.listen_after_bind(); });
  std::printf("listening on %s\ncontrol on %s:%d\n", server.Address().c_str(), host.c_str(), boundControl);
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  control.stop();
  controlThread.join();
  server.Stop();
  for (const std::string& target : server.Requests()) std::printf("request: %s\n", target.c_str());
  return 0;
}
