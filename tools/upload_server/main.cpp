// zentu-upload-server: the upload test server as a process (see upload_test_server.h
// for how it answers each request target).
//
//   zentu-upload-server [--host 127.0.0.1] [--port 0] [--status 200] [--body OK]
//
// Prints "listening on <host>:<port>" and serves until SIGINT or SIGTERM; then prints
// one line per request received: its target, body length and form parts.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/upload_server/upload_test_server.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;  // set by the signal handler, polled by main
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1", body = "OK";
  int port = 0, status = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--host") host = value;
    else if (option == "--port") port = std::atoi(value.c_str());
    else if (option == "--status") status = std::atoi(value.c_str());
    else if (option == "--body") body = value;
    else {
      std::fprintf(stderr, "usage: %s [--host h] [--port p] [--status n] [--body text]\n", argv[0]);
      return 2;
    }
  }
  zentu_tools::UploadTestServer server;
  server.SetReply(status, body);
  if (!server.Start(host, port)) {
    std::fprintf(stderr, "cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  std::printf("listening on %s\n", server.Address().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  for (const auto& upload : server.Uploads())
    std::printf("upload: %s, %llu bytes, %zu parts\n", upload.target.c_str(),
                static_cast<unsigned long long>(upload.bodyLength), upload.parts.size());
  return 0;
}
