// BlockPool: the allocator of piece and packet buffers. Sixteen free lists, one per
// size class of 512 bytes (class i holds blocks of (i + 1) x 512 bytes), so a steady
// stream of same-sized pieces reuses freed blocks instead of calling the heap. Every
// block, pooled or not, carries its size in the 4 bytes in front of its address.
//
// A class whose free list is empty gets a slab of blocks in one heap call, as many as
// the class has already (at least four, at most 256 KB), so that a load whose number of
// blocks in use creeps upwards (a growing window, the pieces held behind a loss) costs a
// handful of heap calls rather than one per new block. Pooled blocks go back to the
// heap only with the pool; blocks above the largest class go straight to and from it.
//
// A pool built with locked = true may be used from several threads; otherwise it
// belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tessel {

class BlockPool {
 public:
  BlockPool(unsigned p, bool locked);
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // A block of at least size bytes (rounded up to the granule), from its class's free
  // list or the heap; null for size 0 or when the heap fails.
  std::uint8_t* Alloc(std::uint32_t size);
  // Puts the block on the free list of the class of size.
  void Free(std::uint8_t* block, std::uint32_t size);

  // What the pool has taken from the heap for its slabs: it never shrinks before the
  // pool goes, so this is the peak of what its owner held.
  std::size_t HeldBytes() const;

  std::uint32_t Granule() const { return m_granule; }
  std::uint32_t Largest() const { return m_largest; }
  unsigned GranuleBits() const { return m_p; }

  // The buffer rule of every caller: above the largest pooled size straight from the
  // heap (size stored in front), otherwise from the pool; released by the stored size.
  std::uint8_t* AllocBuffer(std::uint32_t size);
  void FreeBuffer(std::uint8_t* block);
  static std::uint32_t StoredSize(const std::uint8_t* block);

 private:
  static constexpr int kClasses = 16;
  std::uint32_t ClassOf(std::uint32_t size) const { return (RoundUp(size) - 1) / m_granule; }
  std::uint32_t RoundUp(std::uint32_t size) const { return (size + m_granule - 1) & ~(m_granule - 1); }

  const std::uint32_t m_granule;
  const unsigned m_p;
  const std::uint32_t m_largest;
  // Present only for pools shared between threads; guards the free lists.
  std::unique_ptr<std::mutex> m_lock;
  std::uint8_t* m_free[kClasses] = {};  // each block's first bytes link to the next
  std::uint32_t m_blocks[kClasses] = {};  // blocks made for each class so far
  void* m_slabs = nullptr;  // every slab, each linked to the next by its first bytes
  std::size_t m_slabBytes = 0;

  // Puts a new slab's blocks on the (empty) free list of the class; false when the
  // heap fails. Under the lock.
  bool AddSlab(std::uint32_t index);
};

}  // namespace tessel
