#include "tessel/block_pool.h"

#include <cstdlib>
#include <cstring>

namespace tessel {
namespace {

constexpr std::size_t kSizeBytes = 4;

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
  for (std::uint8_t*& head : m_free) {
    while (head) {
      std::uint8_t* next = NextOf(head);
      std::free(head - kSizeBytes);
      head = next;
    }
  }
}

std::uint8_t* BlockPool::Alloc(std::uint32_t size) {
  if (size == 0) return nullptr;
  const std::uint32_t rounded = RoundUp(size);
  const std::uint32_t index = ClassOf(size);
  {
    MaybeLock lock(m_lock.get());
    if (index < kClasses && m_free[index]) {
      std::uint8_t* block = m_free[index];
      m_free[index] = NextOf(block);
      return block;
    }
  }
  return HeapBlock(rounded);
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
