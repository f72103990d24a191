// Linux backend of window messages: a window number is a Unix datagram socket
// "windows/<number>.sock" under the state root; a posted message is one datagram.
#include "platform/window_message.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/state_root.h"

namespace platform {
namespace {

// Travels as raw memory, so the poster and the receiver must agree on its layout. Receive drops a
// datagram that is shorter.
struct Datagram {
  std::uint32_t message;
  std::uint64_t firstValue;
  std::int64_t secondValue;
};

// The path must fit sun_path together with its terminating null, so a path exactly as long as the
// array is refused: with Linux's 108 bytes, 107 characters are the limit.
bool SocketAddress(std::int64_t window, sockaddr_un& address) {
  const std::string path = StateSubfolder("windows") + "/" + std::to_string(window) + ".sock";
  if (path.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

struct WindowMessageReceiver::Impl {
  int fd = -1;
  std::int64_t window = 0;
  std::string path;
  // Also cleans up when Create gives up halfway: each member still at its initial value marks a
  // step not reached, and that step is skipped.
  ~Impl() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

bool PostWindowMessage(std::int64_t window, const WindowMessage& message) {
  sockaddr_un address{};
  if (window == 0 || !SocketAddress(window, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const Datagram datagram{message.message, message.firstValue, static_cast<std::int64_t>(message.secondValue)};
  // MSG_DONTWAIT makes a full receive queue a failure instead of a wait. A missing socket file
  // fails here too, which is how a window that does not exist is reported.
  const bool sent = ::sendto(fd, &datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
                             sizeof address) == static_cast<ssize_t>(sizeof datagram);
  ::close(fd);
  return sent;
}

WindowMessageReceiver::WindowMessageReceiver(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
WindowMessageReceiver::~WindowMessageReceiver() = default;

std::unique_ptr<WindowMessageReceiver> WindowMessageReceiver::Create() {
  // Window numbers unique on the machine: the process number and a counter.
  static std::atomic<int> counter{1};
  auto impl = std::make_unique<Impl>();
  // Process 1234 gets 123401 for its first receiver. Even the highest process number Linux allows,
  // 4194304, stays near 419 million, below the limit of 2147483647.
  impl->window = static_cast<std::int64_t>(::getpid()) * 100 + counter++ % 100;  // fits the 31 bits of "ppw="
  sockaddr_un address{};
  if (!SocketAddress(impl->window, address)) return nullptr;
  impl->fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (impl->fd < 0) return nullptr;
  ::unlink(address.sun_path);
  // bind refuses a path that already exists, and a socket file outlives a process that ended
  // without its destructors, hence the unlink before it.
  if (::bind(impl->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return nullptr;
  // Set only after bind has succeeded, so the destructor removes only a socket file that this
  // receiver made.
  impl->path = address.sun_path;
  return std::unique_ptr<WindowMessageReceiver>(new WindowMessageReceiver(std::move(impl)));
}

std::int64_t WindowMessageReceiver::Window() const { return m_impl->window; }

std::optional<WindowMessage> WindowMessageReceiver::Receive(std::chrono::milliseconds timeout) {
  pollfd entry{m_impl->fd, POLLIN, 0};
  // A timeout gives 0 and an error gives -1, including a wait interrupted by a signal, so nullopt
  // can come before the time is up. A negative timeout waits without limit.
  if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  Datagram datagram{};
  if (::recv(m_impl->fd, &datagram, sizeof datagram, 0) != static_cast<ssize_t>(sizeof datagram)) return std::nullopt;
  return WindowMessage{datagram.message, static_cast<std::uintptr_t>(datagram.firstValue),
                       static_cast<std::intptr_t>(datagram.secondValue)};
}

}  // namespace platform
