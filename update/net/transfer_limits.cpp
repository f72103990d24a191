#include "update/net/transfer_limits.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

}  // namespace

std::uint64_t MaxBodyBytes(FetchKind kind) {
  switch (kind) {
    // A few short lines.
    case FetchKind::VersionAnswer: return 64 * 1024;
    // About 100 bytes a row: room for several hundred thousand files.
    case FetchKind::FileList: return 64 * kMiB;
    case FetchKind::PostSetupScript: return 4 * kMiB;
    // The notices carry an archive's size in 32 bits; 2 GiB stays well inside.
    case FetchKind::Archive: return 2048 * kMiB;
  }
  return 0;
}

FetchKind KindOfServerFile(const std::string& name) {
  if (name == "allverx.dat") return FetchKind::FileList;
  if (name == "postsetup.dat") return FetchKind::PostSetupScript;
  return FetchKind::Archive;
}

const platform::HttpLimits& UpdaterHttpLimits() {
  static const platform::HttpLimits limits = [] {
    platform::HttpLimits l;
    l.connectTimeout = std::chrono::milliseconds(15000);
    l.lowSpeedBytesPerSecond = 1024;
    l.lowSpeedTime = std::chrono::milliseconds(30000);
    l.maxRedirects = 5;
    return l;
  }();
  return limits;
}
