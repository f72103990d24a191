#include "tessel/block_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TESSEL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#else
#define TESSEL_POISON(address, size) ((void)(address), (void)(size))
#endif

namespace tessel {
namespace {

constexpr std::size_t kSizeBytes = 4;
// A slab: a 16-byte header (the link to the next slab), then its blocks, each with its
// size in front, 16 bytes apart beyond their size so that they stay aligned as the
// heap's blocks are.
constexpr std::size_t kSlabHeader = 16;
constexpr std::size_t kBlockOverhead = 16;
constexpr std::size_t kLargestSlab = 256 * 1024;
constexpr std::uint32_t kFirstSlab = 4;  // blocks

std::uint8_t* HeapBlock(std::uint32_t size) {
  auto* raw = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size) + kSizeBytes));
  if (!raw) return nullptr;
  std::memcpy(raw, &size, kSizeBytes);
  return raw + kSizeBytes;
}

std::uint8_t* NextOf(const std::uint8_t* block) {
  std::uint8_t* next;
  std::memcpy(&next, block, sizeof next);
  return next;
}

void SetNext(std::uint8_t* block, std::uint8_t* next) { std::memcpy(block, &next, sizeof next); }

// Locks when the pool has a lock.
class MaybeLock {
 public:
  explicit MaybeLock(std::mutex* lock) : m_lock(lock) {
    if (m_lock) m_lock->lock();
  }
  ~MaybeLock() {
    if (m_lock) m_lock->unlock();
  }
  MaybeLock(const MaybeLock&) = delete;
  MaybeLock& operator=(const MaybeLock&) = delete;

 private:
  std::mutex* m_lock;
};

}  // namespace

BlockPool::BlockPool(unsigned p, bool locked)
    : m_granule(1u << p), m_p(p), m_largest((1u << p) * kClasses), m_lock(locked ? std::make_unique<std::mutex>() : nullptr) {}

BlockPool::~BlockPool() {
  MaybeLock lock(m_lock.get());
  while (m_slabs) {
    void* next;
    std::memcpy(&next, m_slabs, sizeof next);
    std::free(m_slabs);
    m_slabs = next;
  }
}

bool BlockPool::AddSlab(std::uint32_t index) {
  const std::uint32_t size = (index + 1) * m_granule;
  const std::size_t stride = size + kBlockOverhead;
  const std::size_t most = std::max<std::size_t>(1, (kLargestSlab - kSlabHeader) / stride);
  const std::size_t count = std::min<std::size_t>(std::max<std::uint32_t>(m_blocks[index], kFirstSlab), most);
  auto* slab = static_cast<std::uint8_t*>(std::malloc(kSlabHeader + count * stride));
  if (!slab) return false;
  std::memcpy(slab, &m_slabs, sizeof m_slabs);
  m_slabs = slab;
  m_slabBytes += kSlabHeader + count * stride;
  // Linked in address order, so that the first blocks handed out are the first ones.
  for (std::size_t i = count; i-- > 0;) {
    std::uint8_t* block = slab + kSlabHeader + i * stride + kBlockOverhead;
    std::memcpy(block - kSizeBytes, &size, kSizeBytes);
    // What lies between a block and the next one's size is no one's: under the address
    // sanitizer, writing past a block is caught as it is past a block of the heap.
    TESSEL_POISON(block + size, kBlockOverhead - kSizeBytes);
    SetNext(block, m_free[index]);
    m_free[index] = block;
  }
  m_blocks[index] += static_cast<std::uint32_t>(count);
  return true;
}

std::uint8_t* BlockPool::Alloc(std::uint32_t size) {
  if (size == 0) return nullptr;
  const std::uint32_t index = ClassOf(size);
  if (index >= kClasses) return HeapBlock(RoundUp(size));
  MaybeLock lock(m_lock.get());
  if (!m_free[index] && !AddSlab(index)) return nullptr;
  std::uint8_t* block = m_free[index];
  m_free[index] = NextOf(block);
  return block;
}

void BlockPool::Free(std::uint8_t* block, std::uint32_t size) {
  if (!block || size == 0) return;
  const std::uint32_t index = ClassOf(size);
  if (index >= kClasses) {
    std::free(block - kSizeBytes);
    return;
  }
  MaybeLock lock(m_lock.get());
  SetNext(block, m_free[index]);
  m_free[index] = block;
}

std::size_t BlockPool::HeldBytes() const {
  MaybeLock lock(m_lock.get());
  return m_slabBytes;
}

std::uint32_t BlockPool::StoredSize(const std::uint8_t* block) {
  std::uint32_t size;
  std::memcpy(&size, block - kSizeBytes, kSizeBytes);
  return size;
}

std::uint8_t* BlockPool::AllocBuffer(std::uint32_t size) { return size > m_largest ? HeapBlock(size) : Alloc(size); }

void BlockPool::FreeBuffer(std::uint8_t* block) {
  if (!block) return;
  const std::uint32_t size = StoredSize(block);
  if (size > m_largest) {
    std::free(block - kSizeBytes);
  } else {
    Free(block, size);
  }
}

}  // namespace tessel
