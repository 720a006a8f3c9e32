// A plain HTTP server on the loopback for tests that need the real client: every
// request gets the same answer. Stops and joins its thread when destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace veluna::testing {

class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::string body, int status = 200) : body_(std::move(body)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    // addr was bound with port 0, so getsockname reports the free loopback port the system picked,
    // which url() needs.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The whole reply header is built once with a fixed reason text; Connection: close tells the
    // client that the body ends when the socket does.
    head_ = "HTTP/1.1 " + std::to_string(status) +
            " X\r\nContent-Length: " + std::to_string(body_.size()) +
            "\r\nConnection: close\r\n\r\n";
    // The thread starts last, after every field that serve() reads has been set.
    thread_ = std::thread([this] { serve(); });
  }
  // serve() checks stop_ at least every 50 ms through its poll timeout, so join returns soon; the
  // listener is closed only after the thread no longer uses it.
  ~LocalHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // Counted when the connection is accepted, before any byte is read, so a client that sends
      // nothing still counts.
      ++requests_;
      std::string request;
      char buf[4096];
      // Reads until the end of the headers, or until the peer closes or fails; a request body is
      // never read.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      send_all(c, head_);
      send_all(c, body_);
      ::close(c);
    }
  }
  static void send_all(int fd, const std::string& s) {
    std::size_t at = 0;
    while (at < s.size()) {
      // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of SIGPIPE; a
      // failed send ends the reply silently.
      const ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }

  std::string body_;
  std::string head_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace veluna::testing
