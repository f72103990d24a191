// What a steady object holds against a peer that only ever repeats one acknowledgement,
// while its client sends as fast as Send accepts: within the documented bound for a
// minute, with Send refusing once the bound is reached. In the original arithmetic each
// repeat widens the window by a piece, and the backlog of eight windows would take in
// whatever the client sends; so for an object that never offers the fast mode, for one
// that offers it to a peer without the flag, and for the fast mode itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tessel/piece_header.h"
#include "tessel/send_package.h"
#include "tessel/steady_protocol.h"
#include "testing/message_pipe.h"
#include "testing/steady_exchange.h"

namespace tessel {
namespace {

using namespace std::chrono_literals;

struct Hostile {
  const char* name;
  bool objectFast;
  bool peerFlags;
};

// The object on end 0; the peer on end 1 drains what it is sent and answers with the
// same acknowledgement, again and again.
class RepeatedAcknowledgement {
 public:
  explicit RepeatedAcknowledgement(const Hostile& kind) : m_kind(kind), m_protocol(nullptr, &m_pipe.End(0), 1, Options(kind)) {}

  void Start() {
    m_protocol.Start();
    m_peer = std::thread([this] { Peer(); });
    m_client = std::thread([this] { Client(); });
  }
  void Sample() { m_mostHeld = std::max(m_mostHeld, m_protocol.Sender().HeldBytes()); }
  void Finish() {
    m_running = false;
    m_client.join();
    m_peer.join();
    m_protocol.Stop();
    Sample();
  }
  std::size_t MostHeld() const { return m_mostHeld; }
  long Accepted() const { return m_accepted.load(); }
  std::string Describe() { return std::string(m_kind.name) + ": " + testing_support::Describe(m_protocol); }

 private:
  static SteadyOptions Options(const Hostile& kind) {
    SteadyOptions options;
    options.fast = kind.objectFast;
    return options;
  }
  void Peer() {
    std::uint8_t ack[kAckSize];
    WriteAck(ack, 1, m_kind.peerFlags ? kFastFlag : 0);
    std::vector<std::uint8_t> sink(kMaxPayload + kHeaderSize);
    ITransport& end = m_pipe.End(1);
    while (m_running.load()) {
      while (end.Recv(2, sink.data(), static_cast<int>(sink.size()), 0) > 0) {
      }
      // No more than the object takes in: where a short sleep is none (Windows), the
      // link's queue would grow instead of what the test measures.
      if (m_pipe.Pending(0) < 64) end.Send(2, ack, sizeof ack);
      std::this_thread::sleep_for(50us);
    }
  }
  void Client() {
    const auto package = testing_support::PackageOf(static_cast<int>(kMaxPackage), 1);
    while (m_running.load()) {
      if (m_protocol.Send(package.data(), static_cast<int>(package.size()), 0) == 0) {
        ++m_accepted;
      } else {
        std::this_thread::sleep_for(200us);
      }
    }
  }

  const Hostile m_kind;
  testing_support::MessagePipe m_pipe;
  CSteadyProtocol m_protocol;
  std::atomic<bool> m_running{true};
  std::atomic<long> m_accepted{0};
  std::size_t m_mostHeld = 0;
  std::thread m_peer;
  std::thread m_client;
};

TEST(SteadyBounds, ARepeatedAcknowledgementHoldsTheSenderWithinItsBoundForAMinute) {
  const Hostile kinds[] = {{"original object", false, false},
                           {"fast object, peer without the flag", true, false},
                           {"fast mode", true, true}};
  std::vector<std::unique_ptr<RepeatedAcknowledgement>> runs;
  for (const Hostile& kind : kinds) runs.push_back(std::make_unique<RepeatedAcknowledgement>(kind));
  for (auto& run : runs) run->Start();
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    for (auto& run : runs) run->Sample();
    std::this_thread::sleep_for(20ms);
  }
  for (auto& run : runs) run->Finish();
  // The client's packages: what the backlog takes, the sixteen queued, the one split.
  constexpr long kMostAccepted = static_cast<long>(SendListManager::kBacklogLimit / SendListManager::kMaxPieces) + 18;
  for (auto& run : runs) {
    EXPECT_LE(run->MostHeld(), kSenderHoldBound) << run->Describe();
    EXPECT_LE(run->Accepted(), kMostAccepted) << run->Describe();
    EXPECT_GT(run->Accepted(), 16) << run->Describe();
  }
}

}  // namespace
}  // namespace tessel
