// RingQueue: a FIFO over one power-of-two array that only ever grows. The piece lists,
// the package queue and the test link push at the back and take from the front many
// thousand times a second; a deque would allocate and free a block every few dozen
// elements, this allocates only while the longest length so far is exceeded.
//
// Not thread-safe: each instance belongs to its owner's thread or lock.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tessel {

template <typename T>
class RingQueue {
 public:
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  std::size_t capacity() const { return m_slots.size(); }
  T& operator[](std::size_t i) { return m_slots[(m_head + i) & (m_slots.size() - 1)]; }
  const T& operator[](std::size_t i) const { return m_slots[(m_head + i) & (m_slots.size() - 1)]; }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[m_size - 1]; }

  void reserve(std::size_t count) {
    if (count > m_slots.size()) Grow(count);
  }

  void push_back(T value) {
    if (m_size == m_slots.size()) Grow(m_size + 1);
    (*this)[m_size] = std::move(value);
    ++m_size;
  }

  // Moves the front element out and drops it from the queue. The slot keeps the
  // moved-from value, so element storage (a vector's capacity) is not carried along.
  T take_front() {
    T value = std::move(front());
    m_head = (m_head + 1) & (m_slots.size() - 1);
    --m_size;
    return value;
  }
  void pop_front() { take_front(); }
  void pop_back() { --m_size; }

  // Inserts before position index (0 = front), moving the later elements one back: the
  // callers insert near the back, so the move is short.
  void insert(std::size_t index, T value) {
    push_back(std::move(value));
    for (std::size_t i = m_size - 1; i > index; --i) std::swap((*this)[i], (*this)[i - 1]);
  }

 private:
  void Grow(std::size_t atLeast) {
    std::size_t capacity = m_slots.empty() ? 16 : m_slots.size();
    while (capacity < atLeast) capacity *= 2;
    std::vector<T> slots(capacity);
    for (std::size_t i = 0; i < m_size; ++i) slots[i] = std::move((*this)[i]);
    m_slots = std::move(slots);
    m_head = 0;
  }

  std::vector<T> m_slots;  // size is a power of two (or zero)
  std::size_t m_head = 0;
  std::size_t m_size = 0;
};

}  // namespace tessel
