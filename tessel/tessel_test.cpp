// The library as the client sees it: loaded, and reached through its exports.
#include "tessel/tessel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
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

using namespace std::chrono_literals;
using CreateObjExFunction = CProtocol*(TESSEL_CDECL*)(RecvCallback, int, ITransport*, int);
using CreateObjFunction = void*(TESSEL_CDECL*)();

// A client built by another compiler knows nothing of C++ classes: it reads the table
// that the object's first word points to and calls slot i with the object as its first
// argument (in ECX on 32-bit Windows).
struct ClientSlots {
  explicit ClientSlots(void* object) : table(*static_cast<void* const* const*>(object)) {}
  template <typename Function>
  Function At(int slot) const {
    return reinterpret_cast<Function>(table[slot]);
  }
  int Start(void* o) const { return At<int(TESSEL_THISCALL*)(void*)>(0)(o); }
  int Send(void* o, const void* d, int n, int k) const {
    return At<int(TESSEL_THISCALL*)(void*, const void*, int, int)>(1)(o, d, n, k);
  }
  bool Stop(void* o) const { return At<bool(TESSEL_THISCALL*)(void*)>(2)(o); }
  void* Release(void* o, unsigned flags) const { return At<void*(TESSEL_THISCALL*)(void*, unsigned)>(3)(o, flags); }
  void* const* table;
};

struct Released {
  void operator()(CProtocol* protocol) const { ReleaseProtocol(protocol); }
};
using ProtocolPtr = std::unique_ptr<CProtocol, Released>;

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
    ReleaseProtocol(protocol);
  }
  EXPECT_EQ(m_create(nullptr, 1, &m_pipe.End(0), 5), nullptr);
  EXPECT_EQ(m_create(nullptr, 1, &m_pipe.End(0), -1), nullptr);
  EXPECT_EQ(m_create(nullptr, 1, nullptr, 0), nullptr);
  ScribeManager::instance()->setSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"Create a CSteadyProtocol", "Create a CSteadyProtocol",
                                             "Create a CVirtualRtp", "Create a CSteadyProtocol",
                                             "Create a CTcpProtocol"}));
}

// Every kind through the four slots by position, as the client calls them, ending
// with the release through slot 3 (under ASan, an object left unfreed fails the test
// as a leak). A release without Stop stops the workers: the transport is closed.
TEST_F(TesselLibrary, TheClientCallsTheFourSlotsByPosition) {
  struct Case {
    int kind;
    int sent;  // what Send answers for 5 bytes
  };
  for (const Case c : {Case{0, 0}, Case{2, 1}, Case{4, 0}}) {
    for (const bool stopFirst : {true, false}) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << (stopFirst ? ", stopped" : ", released running"));
      void* object = m_create(nullptr, 1, &m_pipe.End(0), c.kind);
      ASSERT_NE(object, nullptr);
      const ClientSlots slots(object);
      EXPECT_EQ(slots.Start(object), 0);
      EXPECT_EQ(slots.Send(object, "hello", 5, 0), c.sent);
      if (stopFirst) {
        EXPECT_TRUE(slots.Stop(object));
      }
      const int closes = m_pipe.CloseCount(0);
      EXPECT_EQ(slots.Release(object, 1), object);
      EXPECT_EQ(m_pipe.CloseCount(0), closes + (stopFirst ? 0 : 1));
      m_pipe.Reopen(0);
    }
  }
}

// Bit 0 of the flags clear: the object is destroyed (its workers stopped) and its memory
// left alone; ASan aborts on any attempt to free this storage.
TEST(TesselObjects, SlotThreeWithoutBitZeroDestroysButDoesNotFree) {
  testing_support::MessagePipe pipe;
  const auto check = [&](auto* object) {
    const ClientSlots slots(object);
    ASSERT_EQ(slots.Start(object), 0);
    const int closes = pipe.CloseCount(0);
    EXPECT_EQ(slots.Release(object, 0), static_cast<void*>(object));
    EXPECT_EQ(pipe.CloseCount(0), closes + 1);
    pipe.Reopen(0);
  };
  alignas(std::max_align_t) static unsigned char storage[std::max(
      {sizeof(tessel::CSteadyProtocol), sizeof(tessel::CVirtualRtp), sizeof(tessel::CTcpProtocol)})];
  check(new (storage) tessel::CSteadyProtocol(nullptr, &pipe.End(0), 1));
  check(new (storage) tessel::CVirtualRtp(nullptr, &pipe.End(0), 1));
  check(new (storage) tessel::CTcpProtocol(nullptr, &pipe.End(0), 1));
}

class Chunks {
 public:
  void Add(const void* data, int length) {
    std::lock_guard lock(m_mutex);
    m_chunks.emplace_back(static_cast<const char*>(data), static_cast<std::size_t>(length));
    m_changed.notify_all();
  }
  std::vector<std::string> WaitFor(std::size_t count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, 30s, [&] { return m_chunks.size() >= count; });
    return m_chunks;
  }

 private:
  std::mutex m_mutex;  // guards m_chunks: filled on the receiving thread, read by the test
  std::condition_variable m_changed;
  std::vector<std::string> m_chunks;
};
Chunks* g_tcpChunks = nullptr;
int OnTcp(const void* data, int length, int) {
  g_tcpChunks->Add(data, length);
  return 0;
}

TEST_F(TesselLibrary, TcpPassesChunksThroughAndReportsRefusals) {
  Chunks chunks;
  g_tcpChunks = &chunks;
  ProtocolPtr tcp(m_create(&OnTcp, 3, &m_pipe.End(1), 4));
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(tcp->Start(), 0);
  EXPECT_EQ(tcp->Send("hello", 5, 0), 0);
  m_pipe.ForceSendResult(1, 0);
  EXPECT_EQ(tcp->Send("hello", 5, 0), -9);
  m_pipe.End(0).Send(0, "chunk one", 9);
  m_pipe.End(0).Send(0, "two", 3);
  EXPECT_EQ(chunks.WaitFor(2), (std::vector<std::string>{"chunk one", "two"}));
  EXPECT_TRUE(tcp->Stop());
  char buffer[16];
  EXPECT_EQ(m_pipe.End(0).Recv(0, buffer, sizeof buffer, 0), 5);  // the first send went through
}

// A restart runs the receiving worker again; repeated Starts and Stops change nothing.
TEST_F(TesselLibrary, TcpRestartsAfterStop) {
  Chunks chunks;
  g_tcpChunks = &chunks;
  ProtocolPtr tcp(m_create(&OnTcp, 3, &m_pipe.End(1), 4));
  EXPECT_EQ(tcp->Start(), 0);
  EXPECT_EQ(tcp->Start(), 0);
  EXPECT_TRUE(tcp->Stop());
  EXPECT_TRUE(tcp->Stop());
  EXPECT_EQ(m_pipe.CloseCount(1), 1);  // only the running worker's stop closes
  m_pipe.Reopen(1);
  EXPECT_EQ(tcp->Start(), 0);
  m_pipe.End(0).Send(0, "after", 5);
  EXPECT_EQ(chunks.WaitFor(1), std::vector<std::string>{"after"});
}

}  // namespace
