// zentu-update-server: the reference update server as a process.
//
//   zentu-update-server --release <folder> [--host 127.0.0.1] [--port 0]
//                       [--fail <path end>=<status>] [--credentials <user>:<password>]
//                       [--cut <path end>=<bytes>] [--slow <path end>=<ms per KiB>]
//                       [--delay <path end>=<ms>] [--fail-first <path end>=<status>x<count>]
//                       [--cut-once <path end>=<bytes>] [--ignore-ranges <path end>]
//                       [--endless <path end>] [--trickle <path end>=<bytes per s>]
//                       [--stall <path end>] [--redirect-loop <path end>]
//                       [--log <file>]
//
// Prints "listening on <host>:<port>" and serves until it receives SIGINT or SIGTERM;
// then prints every request it received, one per line. With --log, every request is
// also appended to that file as it arrives ("request: <target>", then " range: <Range>"
// when it asked for one).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/update_server/reference_update_server.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;  // set by the signal handler, polled by main
void OnSignal(int) { g_stop = 1; }

bool SplitAt(const std::string& text, char separator, std::string& left, std::string& right) {
  const auto at = text.rfind(separator);
  if (at == std::string::npos) return false;
  left = text.substr(0, at);
  right = text.substr(at + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string release, host = "127.0.0.1", logPath;
  int port = 0;
  zentu_tools::ReferenceUpdateServer* server = nullptr;
  std::vector<std::pair<std::string, std::string>> faults;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--release") release = value;
    else if (option == "--host") host = value;
    else if (option == "--port") port = std::atoi(value.c_str());
    else if (option == "--log") logPath = value;
    else faults.emplace_back(option, value);
  }
  if (release.empty()) {
    std::fprintf(stderr, "usage: %s --release <folder> [--host h] [--port p] [faults]\n", argv[0]);
    return 2;
  }
  zentu_tools::ReferenceUpdateServer instance(release);
  server = &instance;
  for (const auto& [option, value] : faults) {
    std::string left, right;
    if (option == "--credentials" && SplitAt(value, ':', left, right)) server->DemandCredentials(left, right);
    else if (option == "--fail" && SplitAt(value, '=', left, right)) server->FailWithStatus(left, std::atoi(right.c_str()));
    else if (option == "--cut" && SplitAt(value, '=', left, right)) server->CutBodyShort(left, std::strtoul(right.c_str(), nullptr, 10));
    else if (option == "--slow" && SplitAt(value, '=', left, right)) server->SlowBody(left, std::chrono::milliseconds(std::atoi(right.c_str())));
    else if (option == "--delay" && SplitAt(value, '=', left, right)) server->DelayAnswer(left, std::chrono::milliseconds(std::atoi(right.c_str())));
    else if (option == "--cut-once" && SplitAt(value, '=', left, right)) server->CutBodyShort(left, std::strtoul(right.c_str(), nullptr, 10), 1);
    else if (option == "--fail-first" && SplitAt(value, '=', left, right) && right.find('x') != std::string::npos)
      server->FailFirst(left, std::atoi(right.c_str()), std::atoi(right.c_str() + right.find('x') + 1));
    else if (option == "--ignore-ranges") server->IgnoreRanges(value);
    else if (option == "--endless") server->EndlessBody(value);
    else if (option == "--trickle" && SplitAt(value, '=', left, right)) server->TrickleBody(left, std::atoi(right.c_str()));
    else if (option == "--stall") server->StallBody(value);
    else if (option == "--redirect-loop") server->RedirectToItself(value);
    else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (!server->Start(host, port)) {
    std::fprintf(stderr, "cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  std::printf("listening on %s\n", server->Address().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::size_t logged = 0;
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (logPath.empty()) continue;
    const auto requests = server->Requests();
    if (requests.size() == logged) continue;
    if (std::FILE* log = std::fopen(logPath.c_str(), "a")) {
      for (; logged < requests.size(); ++logged) {
        const auto& request = requests[logged];
        std::fprintf(log, "request: %s%s%s\n", request.target.c_str(), request.range.empty() ? "" : " range: ",
                     request.range.c_str());
      }
      std::fclose(log);
    }
  }
  server->Stop();
  for (const auto& request : server->Requests()) std::printf("request: %s\n", request.target.c_str());
  return 0;
}
