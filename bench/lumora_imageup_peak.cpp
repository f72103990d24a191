// lumora-imageup-peak: one ImageUp call in a process of its own, so that the memory it
// reaches is the call's: the object is made, the resident peak read, the picture
// uploaded, the peak read again.
//
//   lumora-imageup-peak <host> <port> <object path> <picture> <result file>
//
// Writes "<peak before, bytes> <peak after, bytes> <seconds> <reply>" into the result file.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "lumora/image_upload.h"
#include "testing/lumora_test_support.h"
#include "platform/com_server.h"
#include "platform/resource_usage.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: lumora-imageup-peak <host> <port> <object path> <picture> <result file>\n");
    return 2;
  }
  platform::com::ServerModule module;
  ILU* object = nullptr;
  if (lumora::CImageUpload::Create(module, nullptr, lumora::kIidILU, reinterpret_cast<void**>(&object)) != S_OK) return 1;
  const auto before = platform::PeakResidentBytesOfThisProcess().value_or(0);
  const auto start = std::chrono::steady_clock::now();
  const std::string reply = lumora_testing::CallImageUp(object, argv[1], argv[2], argv[3], argv[4], "pic");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto after = platform::PeakResidentBytesOfThisProcess().value_or(0);
  object->Release();
  std::ofstream(argv[5]) << before << " " << after << " " << seconds << " " << reply;
  return 0;
}
