/*
 * Passes frames from input to output and, when a client has posted a buffer, fills it from the
 * same input. One pointer is the whole request: posting sets it, filling or cancelling clears it,
 * and null means done. It changes only under m_csGrab, while polls read it without the lock. The
 * geometry stored at connection time decides how much a grab copies and where its rows lie.
 */
#include "framecatch/frame_grabber_core.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace framecatch {

FrameGrabberCore::FrameGrabberCore()
    : FrameGrabberCore([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }) {}

FrameGrabberCore::FrameGrabberCore(Sleeper sleeper) : m_sleep(std::move(sleeper)) {}

bool FrameGrabberCore::AcceptsInput(const VideoFormat& format) {
  // The block must hold its bitmap header: the geometry is read from it.
  return format.isVideo && format.subtype == VideoSubtype::Rgb24 && format.block == FormatBlock::VideoInfo &&
         format.header.has_value();
}

bool FrameGrabberCore::AcceptsTransform(const VideoFormat& input, const VideoFormat& output) {
  return input.subtype == output.subtype && output.subtype == VideoSubtype::Rgb24;
}

void FrameGrabberCore::SetMediaType(const VideoFormat& format) {
  if (format.block != FormatBlock::VideoInfo || !format.header) return;
  const FrameGeometry geometry = GeometryOf(*format.header);
  m_width.store(geometry.width, std::memory_order_relaxed);
  m_height.store(geometry.height, std::memory_order_relaxed);
  m_frameBytes.store(geometry.frameBytes, std::memory_order_relaxed);
}

void FrameGrabberCore::SetOutputImageSize(std::uint32_t imageSize) {
  m_frameBytes.store(ClampToFrameBytes(imageSize), std::memory_order_relaxed);
}

// The lock keeps a fill in progress from clearing the new request when it finishes with the old
// one.
void FrameGrabberCore::PostGrab(std::uint8_t* buffer) {
  std::lock_guard lock(m_csGrab);
  m_pGrabBuffer.store(buffer, std::memory_order_release);
}

void FrameGrabberCore::CancelGrab() {
  std::lock_guard lock(m_csGrab);
  m_pGrabBuffer.store(nullptr, std::memory_order_release);
}

bool FrameGrabberCore::WaitForGrab(const std::function<bool()>& running) {
  int polls = 0;
  while (!IsGrabDone() && running()) {
    m_sleep(kPollInterval);
    // Fails after the 301st pause, about 3.01 s. No lock is held here, so the streaming thread can
    // fill the request meanwhile.
    if (++polls > kMaxPolls) return false;
  }
  return true;
}

FrameGrabberCore::TransformResult FrameGrabberCore::Transform(const std::uint8_t* input, std::size_t inputSize,
                                                              std::uint8_t* output, std::size_t outputSize) {
  if (input == nullptr || output == nullptr) return TransformResult::Dropped;
  if (inputSize > outputSize) return TransformResult::Delivered;
  std::memcpy(output, input, inputSize);
  // Cheap test first: most frames pass with nothing pending.
  if (IsGrabDone()) return TransformResult::Delivered;
  std::lock_guard lock(m_csGrab);
  // Read again under the lock, because the client may have cancelled since the test above.
  if (std::uint8_t* target = m_pGrabBuffer.load(std::memory_order_relaxed)) {
    FillGrab(target, input, inputSize);
    // Cleared only after the copy; a poll that then reads null also sees the complete frame.
    m_pGrabBuffer.store(nullptr, std::memory_order_release);
  }
  return TransformResult::Delivered;
}

void FrameGrabberCore::FillGrab(std::uint8_t* target, const std::uint8_t* input, std::size_t inputSize) const {
  // Never more than the input buffer holds, whatever the format claimed.
  const std::size_t bytes = std::min(static_cast<std::size_t>(std::max(FrameBytes(), 0)), inputSize);
  const std::int32_t height = Height();
  // Taken from the byte count, so row padding is included: 927360 bytes in 480 rows give 1932 per
  // row.
  const std::size_t rowSize = height > 0 ? static_cast<std::size_t>(FrameBytes()) / height : 0;
  std::size_t done = 0;
  if (LineDoubling() && height > kLineDoublingMinHeight && rowSize > 0) {
    // Each even row goes to its own place and over the odd row after it, in one pass
    // over the input; rows beyond what was copied are left alone.
    const std::size_t pairs = static_cast<std::size_t>(height) / 2;
    // With 481 full rows, 240 pairs cover rows 0 to 479.
    for (std::size_t pair = 0; pair < pairs && done + 2 * rowSize <= bytes; ++pair) {
      std::memcpy(target + done, input + done, rowSize);
      std::memcpy(target + done + rowSize, input + done, rowSize);
      done += 2 * rowSize;
    }
  }
  // Copies what the loop left, such as a last odd row, or the whole frame when nothing was
  // doubled.
  std::memcpy(target + done, input + done, bytes - done);
}

}  // namespace framecatch
