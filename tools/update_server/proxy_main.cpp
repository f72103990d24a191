// zentu-test-proxy: the forwarding HTTP proxy as a process, for tests of other builds
// (the Windows tests under Wine reach it on loopback).
//
//   zentu-test-proxy [--credentials <user>:<password>] [--port 0] [--rewrite <folder>]
//
// Prints "listening on 127.0.0.1:<port>" and serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/update_server/forwarding_proxy.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;  // set by the signal handler, polled by main
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  zentu_tools::ForwardingProxy proxy;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--credentials" && value.find(':') != std::string::npos) {
      proxy.DemandCredentials(value.substr(0, value.find(':')), value.substr(value.find(':') + 1));
    } else if (option == "--rewrite") {
      proxy.RewriteFrom(value);
    } else if (option == "--port") {
      port = std::atoi(value.c_str());
    } else {
      std::fprintf(stderr, "usage: %s [--credentials user:password] [--port p] [--rewrite folder]\n", argv[0]);
      return 2;
    }
  }
  if (!proxy.Start(port)) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  std::printf("listening on 127.0.0.1:%d\n", proxy.Port());
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
