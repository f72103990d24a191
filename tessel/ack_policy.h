// AckPolicy: when a receiver in the fast mode acknowledges, beside the 50 ms repeat of
// the acknowledgement worker. At once on a piece that is not the next expected one (a
// gap or a duplicate), on one that fills a gap (the acknowledgement value jumps), on
// every second in-order piece and on the last piece of a package; otherwise soon (the
// receiving loop waits a short while for the next piece, then acknowledges), so that a
// sender whose window holds a single piece never waits for the repeat.
//
// Pure logic, owned by the receiving thread.
#pragma once

#include <cstdint>

namespace tessel {

class AckPolicy {
 public:
  enum class Decision { Now, Soon };

  // A data piece was handed to the assembler, which expected expectedBefore and now
  // expects expectedAfter.
  Decision OnPiece(std::uint32_t sequence, std::uint32_t expectedBefore, std::uint32_t expectedAfter,
                   bool endsPackage) {
    if (sequence != expectedBefore || expectedAfter != expectedBefore + 1) return Decision::Now;
    ++m_unacknowledged;
    return m_unacknowledged >= 2 || endsPackage ? Decision::Now : Decision::Soon;
  }
  void OnAckSent() { m_unacknowledged = 0; }
  bool Owed() const { return m_unacknowledged > 0; }

 private:
  std::uint32_t m_unacknowledged = 0;  // in-order pieces since the last acknowledgement
};

}  // namespace tessel
