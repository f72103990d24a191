/*
 * Checks single decisions from a table, then takes one policy through three pieces to check the
 * count it keeps between calls.
 */
#include "tessel/ack_policy.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

TEST(AckPolicy, AcknowledgesGapsDuplicatesFilledGapsEverySecondPieceAndPackageEnds) {
  using D = AckPolicy::Decision;
  struct Case {
    const char* what;
    std::uint32_t sequence, before, after;
    bool endsPackage;
    D first;  // on a fresh policy
  } const cases[] = {
      {"in order, mid-package", 7, 7, 8, false, D::Soon},
      {"in order, last of its package", 7, 7, 8, true, D::Now},
      {"beyond a gap", 9, 7, 7, false, D::Now},
      {"duplicate below the expected one", 5, 7, 7, false, D::Now},
      {"fills a gap: the value jumps", 7, 7, 12, false, D::Now},
      {"in order but dropped (value unchanged)", 7, 7, 7, false, D::Now},
  };
  for (const Case& c : cases) {
    // Each row needs its own policy: the first row leaves a count of 1, which would turn a later
    // in-order piece into the second one.
    AckPolicy policy;
    EXPECT_EQ(policy.OnPiece(c.sequence, c.before, c.after, c.endsPackage), c.first) << c.what;
  }
  AckPolicy policy;
  EXPECT_EQ(policy.OnPiece(0, 0, 1, false), D::Soon);
  EXPECT_TRUE(policy.Owed());
  EXPECT_EQ(policy.OnPiece(1, 1, 2, false), D::Now);  // the second in-order piece
  // OnPiece leaves the count at 2; without this call the next in-order piece would raise it to 3
  // and give Now again.
  policy.OnAckSent();
  EXPECT_FALSE(policy.Owed());
  EXPECT_EQ(policy.OnPiece(2, 2, 3, false), D::Soon);  // counting starts again
}

}  // namespace
}  // namespace tessel
