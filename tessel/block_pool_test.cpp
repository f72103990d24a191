/*
 * Checks rounding to size classes, the heap path for large blocks and slab growth. Reuse is shown
 * by comparing addresses: a freed block goes to the head of its class's list, so the next request
 * in that class gets it back.
 */
#include "tessel/block_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace tessel {
namespace {

TEST(BlockPool, SizeClassesOf512AndReuse) {
  BlockPool pool(9, false);
  EXPECT_EQ(pool.Granule(), 512u);
  EXPECT_EQ(pool.Largest(), 8192u);
  EXPECT_EQ(pool.Alloc(0), nullptr);
  std::uint8_t* block = pool.Alloc(513);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(BlockPool::StoredSize(block), 1024u);
  pool.Free(block, 513);
  // 513 and 600 both round up to 1024, so Free with the requested size reaches the list that this
  // call takes from.
  EXPECT_EQ(pool.Alloc(600), block);  // the same class
  pool.FreeBuffer(block);
}

TEST(BlockPool, TheBufferRuleSendsLargeBlocksToTheHeap) {
  BlockPool pool(9, true);
  std::uint8_t* large = pool.AllocBuffer(9000);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(BlockPool::StoredSize(large), 9000u);  // the exact size, not a class
  std::uint8_t* small = pool.AllocBuffer(8192);
  EXPECT_EQ(BlockPool::StoredSize(small), 8192u);
  pool.FreeBuffer(large);
  pool.FreeBuffer(small);
  EXPECT_EQ(pool.AllocBuffer(8000), small);  // pooled, found again
  pool.FreeBuffer(small);
  pool.FreeBuffer(nullptr);
}

TEST(BlockPool, SlabsServeManyBlocksAndTakeThemBack) {
  BlockPool pool(9, false);
  std::vector<std::uint8_t*> blocks;
  std::set<std::uint8_t*> distinct;
  // 876 rounds up to 1024. Slabs of 4, 4, 8, 16, 32, 64 and 128 blocks, then three of 252 (the 256
  // KB limit), make 1012 blocks for these 1000 requests.
  for (int i = 0; i < 1000; ++i) {
    std::uint8_t* block = pool.AllocBuffer(876);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(BlockPool::StoredSize(block), 1024u);
    std::memset(block, i & 0xFF, 1024);  // the whole block is the caller's
    blocks.push_back(block);
    distinct.insert(block);
  }
  EXPECT_EQ(distinct.size(), blocks.size());
  // Neighbouring blocks got different fill values, so a last byte still intact shows that later
  // fills did not overlap it.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(blocks[static_cast<std::size_t>(i)][1023], i & 0xFF);
  for (std::uint8_t* block : blocks) pool.FreeBuffer(block);
  // Freed blocks come back before any new one is made.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(distinct.count(pool.AllocBuffer(600)), 1u);
}

}  // namespace
}  // namespace tessel
