// The grabber's behaviour without COM: which media types it takes, the frame geometry
// a connection sets, the pass-through copy of each frame, and the grab request that a
// client posts and the streaming thread fills. The filter object forwards to it.
//
// Threads: the client's thread posts, waits for, polls and cancels a request and may
// switch line doubling at any time; the streaming thread calls Transform; the
// connection calls (SetMediaType, SetOutputImageSize) come while the graph is stopped.
// The buffer of a request belongs to the client; this class never allocates or frees it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "framecatch/video_format.h"

namespace framecatch {

class FrameGrabberCore {
 public:
  using Sleeper = std::function<void(std::chrono::milliseconds)>;
  static constexpr std::chrono::milliseconds kPollInterval{10};
  // A waiting grab fails once more than this many polls have passed (about 3 s).
  static constexpr int kMaxPolls = 300;
  // Frames of this height or less are never line-doubled.
  static constexpr std::int32_t kLineDoublingMinHeight = 360;

  FrameGrabberCore();
  // Tests replace the pause between polls so the time limit can be counted, not waited.
  explicit FrameGrabberCore(Sleeper sleeper);
  FrameGrabberCore(const FrameGrabberCore&) = delete;
  FrameGrabberCore& operator=(const FrameGrabberCore&) = delete;

  // Only RGB24 video described by a whole first-version video-info block.
  static bool AcceptsInput(const VideoFormat& format);
  // Output the same as input, and RGB24.
  static bool AcceptsTransform(const VideoFormat& input, const VideoFormat& output);

  // A media type set on either pin: a first video-info block sets the geometry.
  void SetMediaType(const VideoFormat& format);
  // The image size of the output's format, once the buffer size is decided.
  void SetOutputImageSize(std::uint32_t imageSize);

  std::int32_t Width() const { return m_width.load(std::memory_order_relaxed); }
  std::int32_t Height() const { return m_height.load(std::memory_order_relaxed); }
  std::int32_t FrameBytes() const { return m_frameBytes.load(std::memory_order_relaxed); }
  bool LineDoubling() const { return m_bLineDoubling.load(std::memory_order_relaxed) != 0; }
  void SetLineDoubling(bool on) { m_bLineDoubling.store(on ? 1 : 0, std::memory_order_relaxed); }

  // Makes buffer the pending request (replacing any earlier one).
  void PostGrab(std::uint8_t* buffer);
  // Polls every kPollInterval while a request is pending and running() says the filter
  // still runs. True once nothing is pending or the filter left the running state;
  // false when more than kMaxPolls polls passed (the request then stays pending).
  bool WaitForGrab(const std::function<bool()>& running);
  bool IsGrabDone() const { return m_pGrabBuffer.load(std::memory_order_acquire) == nullptr; }
  // Withdraws the pending request. Once this returns, the streaming thread no longer
  // writes to its buffer: the client may free it.
  void CancelGrab();

  // Passes one frame through: copies the whole input buffer into the output buffer
  // and fills a pending request from it. Dropped when a buffer is missing; an output
  // buffer smaller than the input is passed on unchanged and the request stays pending.
  enum class TransformResult { Delivered, Dropped };
  TransformResult Transform(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                            std::size_t outputSize);

 private:
  // Copies the frame into the request's buffer, line-doubled when asked; m_csGrab held.
  void FillGrab(std::uint8_t* target, const std::uint8_t* input, std::size_t inputSize) const;

  // Serialises posting, cancelling and filling a request, so that a request is never
  // filled after CancelGrab returned (the streaming thread copies while holding it).
  std::mutex m_csGrab;
  // The pending request's buffer, null when none. Written under m_csGrab; read without
  // it by the client's polls (atomic, so a poll sees either the buffer or null).
  std::atomic<std::uint8_t*> m_pGrabBuffer{nullptr};
  // Switched by the client while frames stream: atomic.
  std::atomic<std::int32_t> m_bLineDoubling{0};
  // Geometry: written while the graph connects, read by the streaming and the client's
  // threads; atomic so a late reconnection cannot tear a value.
  std::atomic<std::int32_t> m_width{0};
  std::atomic<std::int32_t> m_height{0};
  std::atomic<std::int32_t> m_frameBytes{0};
  Sleeper m_sleep;
};

}  // namespace framecatch
