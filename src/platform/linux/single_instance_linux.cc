// The second-launch guard on Linux: an flock()ed lock file is the claim, a Unix domain
// socket next to it is the receiver. Both live in a private folder of the user's
// profile. No session bus is involved (without one, bus-based uniqueness lets every
// start be the first).
//
// Wire form of one message: data id (8 bytes, little-endian), payload length (4 bytes,
// little-endian), payload. The receiver answers one byte once the message has been
// handled, so the sender ends only after the running window has reacted.

#include "platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include "platform/folders.h"

namespace veluna {
namespace {

constexpr std::size_t kHeaderBytes = 12;
// A second start's folder and arguments stay far below this (the system's own limit
// for a command line is 2 MiB); anything longer is dropped unread.
constexpr std::uint32_t kMaxPayloadBytes = 1u << 20;
constexpr int kSendTimeoutMs = 10'000;
constexpr unsigned kReceiveTimeoutSeconds = 10;
constexpr std::size_t kMaxPendingConnections = 32;
// How long a start keeps looking for the receiver of an instance that holds the claim
// (it binds its socket right after taking the lock, or removes it while it ends).
constexpr auto kFindReceiverFor = std::chrono::milliseconds(2000);

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() { return std::exchange(fd, -1); }
};

// The guard's folder, open. Its path may be too long for a socket address; the
// socket is then reached through the open folder (/proc/self/fd/N/name).
struct GuardFolder {
  Fd dir;
  std::string path;
};

// A folder that only this user can enter: not a symbolic link, owned by us, no access
// for group or others.
std::optional<GuardFolder> open_private_folder(const std::string& path) {
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(dir.fd, &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return std::nullopt;
  return GuardFolder{std::move(dir), path};
}

// The guard's own folder inside the user's profile (the application configuration
// folder), whatever the start's session environment says: a start with
// $XDG_RUNTIME_DIR and one without must meet. Without a profile folder, a 0700 folder
// of our own in /tmp (the same for every such start of this user). A folder that is
// a link, someone else's or open to others is refused: the start runs unguarded.
std::optional<GuardFolder> guard_folder(std::string_view base_name,
                                        const std::filesystem::path& profile) {
  std::string path;
  if (!profile.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    path = (profile / ".single-instance").string();
  } else {
    path = "/tmp/" + std::string(base_name) + "-" + std::to_string(::geteuid());
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  return open_private_folder(path);
}

bool fill_address(sockaddr_un& addr, const GuardFolder& folder, const std::string& name) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::string path = folder.path + "/" + name;
  if (path.size() >= sizeof addr.sun_path) path = "/proc/self/fd/" + std::to_string(folder.dir.fd) + "/" + name;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::optional<uid_t> peer_uid(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}

// ---- the running instance's receiver

class Receiver;

// One connection being read without blocking the event loop.
struct Connection {
  Receiver* owner = nullptr;
  Fd fd;
  guint watch = 0;
  guint timeout = 0;
  std::string buffer;
};

class Receiver : public InstanceGuard {
 public:
  Receiver(Fd dir, Fd lock, Fd listener, std::string socket_name, InstanceMessageHandler handler)
      : dir_(std::move(dir)),
        lock_(std::move(lock)),
        listener_(std::move(listener)),
        socket_name_(std::move(socket_name)),
        handler_(std::move(handler)) {
    if (listener_.fd >= 0) listen_watch_ = g_unix_fd_add(listener_.fd, G_IO_IN, &Receiver::on_accept, this);
  }
  ~Receiver() override { release(); }

  void release() override {
    handler_ = nullptr;
    while (!connections_.empty()) drop(connections_.begin()->first);
    if (listen_watch_) g_source_remove(listen_watch_);
    listen_watch_ = 0;
    // The socket goes while the claim is still held, so a start that follows never
    // finds its own fresh socket removed by us.
    if (listener_.fd >= 0) {
      listener_.reset();
      ::unlinkat(dir_.fd, socket_name_.c_str(), 0);
    }
    if (lock_.fd >= 0) {
      ::flock(lock_.fd, LOCK_UN);
      lock_.reset();
    }
    dir_.reset();
  }

 private:
  static gboolean on_accept(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Receiver*>(data);
    for (;;) {
      Fd conn(::accept4(self->listener_.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (conn.fd < 0) break;
      // Only this user's processes may hand us a message.
      auto uid = peer_uid(conn.fd);
      if (!uid || *uid != ::geteuid()) continue;
      if (self->connections_.size() >= kMaxPendingConnections) continue;
      auto c = std::make_unique<Connection>();
      c->owner = self;
      c->fd = std::move(conn);
      Connection* raw = c.get();
      raw->watch = g_unix_fd_add(raw->fd.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                 &Receiver::on_readable, raw);
      raw->timeout = g_timeout_add_seconds(kReceiveTimeoutSeconds, &Receiver::on_timeout, raw);
      self->connections_.emplace(raw, std::move(c));
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_timeout(gpointer data) {
    auto* c = static_cast<Connection*>(data);
    c->timeout = 0;
    c->owner->drop(c);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    Receiver* self = c->owner;
    char chunk[16384];
    for (;;) {
      ssize_t n = ::read(c->fd.fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
      if (n <= 0) break;  // end of stream or an error: what came is all there is
      c->buffer.append(chunk, static_cast<std::size_t>(n));
      if (c->buffer.size() < kHeaderBytes) continue;
      const std::uint32_t len = payload_length(*c);
      if (len > kMaxPayloadBytes || c->buffer.size() > kHeaderBytes + len) {
        c->watch = 0;
        self->drop(c);  // too long, or more than announced: dropped unread
        return G_SOURCE_REMOVE;
      }
      if (c->buffer.size() == kHeaderBytes + len) break;
    }
    self->finish(c);
    return G_SOURCE_REMOVE;
  }

  static std::uint32_t payload_length(const Connection& c) {
    std::uint32_t len = 0;
    for (int i = 3; i >= 0; --i) len = (len << 8) | static_cast<unsigned char>(c.buffer[8 + i]);
    return len;
  }

  // Delivers a complete message (a short or broken one is dropped), answers, closes.
  void finish(Connection* c) {
    c->watch = 0;  // the caller returns G_SOURCE_REMOVE
    if (c->buffer.size() >= kHeaderBytes) {
      const std::uint32_t len = payload_length(*c);
      if (len <= kMaxPayloadBytes && c->buffer.size() == kHeaderBytes + len) {
        std::uint64_t id = 0;
        for (int i = 7; i >= 0; --i) id = (id << 8) | static_cast<unsigned char>(c->buffer[i]);
        InstanceMessageHandler handler = handler_;
        if (handler) handler(id, std::string_view(c->buffer).substr(kHeaderBytes));
        if (!connections_.count(c)) return;  // released meanwhile
        const char done = 1;
        (void)!::send(c->fd.fd, &done, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
    drop(c);
  }

  void drop(Connection* c) {
    if (c->watch) g_source_remove(c->watch);
    if (c->timeout) g_source_remove(c->timeout);
    connections_.erase(c);  // closes the socket
  }

  Fd dir_;
  Fd lock_;
  Fd listener_;
  std::string socket_name_;
  InstanceMessageHandler handler_;
  guint listen_watch_ = 0;
  std::map<Connection*, std::unique_ptr<Connection>> connections_;
};

// ---- a second start's sender

class Sender : public InstanceSender {
 public:
  explicit Sender(Fd fd) : fd_(std::move(fd)) {}

  void send(std::uint64_t data_id, std::string_view payload) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    if (payload.size() > kMaxPayloadBytes) return;
    std::string frame(kHeaderBytes, '\0');
    for (int i = 0; i < 8; ++i) frame[i] = static_cast<char>((data_id >> (8 * i)) & 0xFF);
    const auto len = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) frame[8 + i] = static_cast<char>((len >> (8 * i)) & 0xFF);
    frame.append(payload);
    std::size_t sent = 0;
    while (sent < frame.size()) {
      if (!wait_for(POLLOUT, deadline)) return;
      ssize_t n = ::send(fd_.fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd_.fd, SHUT_WR);
    // Wait for the answer (or the end of the connection).
    while (wait_for(POLLIN, deadline)) {
      char done;
      ssize_t n = ::recv(fd_.fd, &done, 1, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      return;
    }
  }

 private:
  bool wait_for(short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_.fd, events, 0};
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      return r > 0;
    }
  }

  Fd fd_;
};

// Connects to the running instance's receiver; it must belong to this user.
std::optional<Fd> connect_receiver(const sockaddr_un& addr) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.fd < 0) return std::nullopt;
  if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return std::nullopt;
    // A full backlog: wait briefly for room.
    pollfd p{fd.fd, POLLOUT, 0};
    if (::poll(&p, 1, 1000) <= 0) return std::nullopt;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return std::nullopt;
  }
  auto uid = peer_uid(fd.fd);
  if (!uid || *uid != ::geteuid()) return std::nullopt;
  return fd;
}

}  // namespace

InstanceClaim instance_guard_claim(const InstanceGuardNames& names,
                                   const std::filesystem::path& profile_folder,
                                   InstanceMessageHandler on_message) {
  InstanceClaim claim;
  auto folder = guard_folder(names.mutex, profile_folder);
  if (!folder) return claim;  // no private place: unguarded
  sockaddr_un addr;
  if (!fill_address(addr, *folder, names.window_title)) return claim;

  Fd lock(::openat(folder->dir.fd, names.mutex.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.fd < 0) return claim;
  const auto give_up = std::chrono::steady_clock::now() + kFindReceiverFor;
  for (;;) {
    if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) {
      // First instance. A socket left by an instance that was killed is stale: the
      // claim is ours, so nobody listens on it.
      ::unlinkat(folder->dir.fd, names.window_title.c_str(), 0);
      Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (listener.fd >= 0 &&
          (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
           ::listen(listener.fd, 64) != 0)) {
        listener.reset();  // no receiver: later starts will run unguarded
      }
      claim.role = InstanceClaim::Role::first;
      claim.guard = std::make_unique<Receiver>(std::move(folder->dir), std::move(lock), std::move(listener),
                                               names.window_title, std::move(on_message));
      return claim;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return claim;
    if (auto fd = connect_receiver(addr)) {
      claim.role = InstanceClaim::Role::second;
      claim.sender = std::make_unique<Sender>(std::move(*fd));
      return claim;
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      // Held, but nobody answers. The lock file stays open, like a mutex handle,
      // until the process ends.
      (void)lock.release();
      return claim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string process_working_folder() {
  std::string buf(4096, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.c_str());
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
}

void instance_exit(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace veluna
