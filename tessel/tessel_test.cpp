// The library as the client sees it: loaded, and reached through its exports.
#include "tessel/tessel.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "outside/scribe/scribe.h"
#include "platform/dynamic_library.h"
#include "tessel/steady_protocol.h"
#include "tessel/tcp_protocol.h"
#include "tessel/virtual_rtp.h"
#include "testing/message_pipe.h"
#include "testing/test_programs.h"

namespace {

using CreateObjExFunction = CProtocol*(TESSEL_CDECL*)(RecvCallback, int, ITransport*, int);
using CreateObjFunction = void*(TESSEL_CDECL*)();

class TesselLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    m_library = platform::DynamicLibrary::Load(testing_support::LibraryBeside("tessel"));
    ASSERT_NE(m_library, nullptr);
    m_create = m_library->FindFunction<CreateObjExFunction>("CreateObjEx");
    ASSERT_NE(m_create, nullptr);
  }
  std::unique_ptr<platform::DynamicLibrary> m_library;
  CreateObjExFunction m_create = nullptr;
  testing_support::MessagePipe m_pipe;
};

TEST_F(TesselLibrary, KindsAndRefusals) {
  const auto createObj = m_library->FindFunction<CreateObjFunction>("CreateObj");
  ASSERT_NE(createObj, nullptr);
  EXPECT_EQ(createObj(), nullptr);
  std::vector<std::string> lines;
  std::mutex mutex;
  ScribeManager::instance()->setSink([&](const ScribeLine& line) {
    std::lock_guard lock(mutex);
    if (line.source == "tessel") lines.push_back(line.text);
  });
  for (const int kind : {0, 1, 2, 3, 4}) {
    CProtocol* protocol = m_create(nullptr, 1, &m_pipe.End(0), kind);
    ASSERT_NE(protocol, nullptr) << "kind " << kind;
    delete protocol;  // released through the virtual destructor
  }
  EXPECT_EQ(m_create(nullptr, 1, &m_pipe.End(0), 5), nullptr);
  EXPECT_EQ(m_create(nullptr, 1, &m_pipe.End(0), -1), nullptr);
  EXPECT_EQ(m_create(nullptr, 1, nullptr, 0), nullptr);
  ScribeManager::instance()->setSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"Create a CSteadyProtocol", "Create a CSteadyProtocol",
                                             "Create a CVirtualRtp", "Create a CSteadyProtocol",
                                             "Create a CTcpProtocol"}));
}

std::mutex g_tcpMutex;  // guards g_tcpReceived: filled on the receiving thread
std::vector<std::string> g_tcpReceived;
int OnTcp(const void* data, int length, int) {
  std::lock_guard lock(g_tcpMutex);
  g_tcpReceived.emplace_back(static_cast<const char*>(data), static_cast<std::size_t>(length));
  return 0;
}

TEST_F(TesselLibrary, TcpPassesChunksThroughAndReportsRefusals) {
  std::unique_ptr<CProtocol> tcp(m_create(&OnTcp, 3, &m_pipe.End(1), 4));
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(tcp->Start(), 0);
  EXPECT_EQ(tcp->Send("hello", 5, 0), 0);
  m_pipe.ForceSendResult(1, 0);
  EXPECT_EQ(tcp->Send("hello", 5, 0), -9);
  m_pipe.End(0).Send(0, "chunk one", 9);
  m_pipe.End(0).Send(0, "two", 3);
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(g_tcpMutex);
      if (g_tcpReceived.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(tcp->Stop());
  std::lock_guard lock(g_tcpMutex);
  EXPECT_EQ(g_tcpReceived, (std::vector<std::string>{"chunk one", "two"}));
  char buffer[16];
  EXPECT_EQ(m_pipe.End(0).Recv(0, buffer, sizeof buffer, 0), 5);  // the first send went through
}

TEST_F(TesselLibrary, ReleasingWithoutStopEndsTheWorkers) {
  CProtocol* steady = m_create(nullptr, 1, &m_pipe.End(0), 0);
  ASSERT_EQ(steady->Start(), 0);
  CProtocol* rtp = m_create(nullptr, 1, &m_pipe.End(1), 2);
  ASSERT_EQ(rtp->Start(), 0);
  delete steady;
  delete rtp;
}

}  // namespace
