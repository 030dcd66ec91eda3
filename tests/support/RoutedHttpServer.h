#pragma once
// An HTTP/1.1 server on 127.0.0.1, on a port the kernel picks, run in a
// thread for as long as the object lives: documents, redirects, bodies
// announced larger than they are allowed to be, and bodies that never end.
// One connection at a time, each closed after its answer; a path it was not
// given is answered 404.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvel::testing {

struct Reply {
  enum class Framing { kContentLength, kChunked, kUntilClose };

  int status = 200;
  std::string body;
  std::string location;  // sent as Location when not empty
  Framing framing = Framing::kContentLength;
  // The body is sent again and again until the client goes away (with
  // kChunked or kUntilClose), or until `endless_bytes` went out: a client
  // that never stops reading must not take the test machine's memory.
  bool endless = false;
  std::size_t endless_bytes = 0;

  static Reply Document(std::string body) {
    Reply reply;
    reply.body = std::move(body);
    return reply;
  }
  static Reply RedirectTo(std::string location) {
    Reply reply;
    reply.status = 302;
    reply.location = std::move(location);
    return reply;
  }
  static Reply Endless(std::string piece, Framing framing,
                       std::size_t endless_bytes = std::size_t{256} << 20) {
    Reply reply;
    reply.body = std::move(piece);
    reply.framing = framing;
    reply.endless = true;
    reply.endless_bytes = endless_bytes;
    return reply;
  }
};

class RoutedHttpServer {
 public:
  RoutedHttpServer() : RoutedHttpServer(std::map<std::string, Reply>{}) {}
  explicit RoutedHttpServer(std::map<std::string, Reply> routes) : routes_(std::move(routes)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }

  ~RoutedHttpServer() {
    if (thread_.joinable()) {
      const char stop = 's';
      while (write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
      }
      thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  RoutedHttpServer(const RoutedHttpServer&) = delete;
  RoutedHttpServer& operator=(const RoutedHttpServer&) = delete;

  // Routes may name the server's own URLs, so they can be added once the
  // port is known; serving starts with the first call of Start().
  void Route(const std::string& path, Reply reply) { routes_[path] = std::move(reply); }
  void Start() {
    if (port_ != 0 && !thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  }

  bool Started() const { return port_ != 0 && thread_.joinable(); }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The request targets received so far, in order.
  std::vector<std::string> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The number of body bytes sent for `path` (for endless bodies: how far the
  // client let it get).
  std::size_t BytesSent(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = sent_.find(path);
    return found == sent_.end() ? 0 : found->second;
  }

 private:
  bool Stopping() const {
    pollfd wake{wake_[0], POLLIN, 0};
    return poll(&wake, 1, 0) > 0;
  }

  void Serve() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Answer(client);
      close(client);
    }
  }

  // Sends all of `bytes` unless the client goes away or the server stops.
  bool SendAll(int client, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      pollfd fds[2] = {{client, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, 10000) <= 0 || fds[1].revents != 0) return false;
      if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return false;
      const ssize_t n =
          send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  void Answer(int client) {
    timeval limit{10, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      char buffer[4096];
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first == std::string::npos ? first : first + 1);
    const std::string target = first == std::string::npos || second == std::string::npos
                                   ? std::string()
                                   : line.substr(first + 1, second - first - 1);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(target);
    }
    const auto found = routes_.find(target);
    const Reply reply = found != routes_.end() ? found->second : NotFound();
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                       (reply.status == 200   ? " OK"
                        : reply.status == 302 ? " Found"
                                              : " Not Found") +
                       "\r\nContent-Type: application/xml\r\nConnection: close\r\n";
    if (!reply.location.empty()) head += "Location: " + reply.location + "\r\n";
    switch (reply.framing) {
      case Reply::Framing::kContentLength:
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        break;
      case Reply::Framing::kChunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
      case Reply::Framing::kUntilClose:
        break;
    }
    if (!SendAll(client, head + "\r\n")) return;
    const std::string piece = reply.framing == Reply::Framing::kChunked
                                  ? ChunkSizeOf(reply.body.size()) + "\r\n" + reply.body + "\r\n"
                                  : reply.body;
    for (std::size_t total = 0;;) {
      if (!SendAll(client, piece)) return;
      total += reply.body.size();
      {
        std::lock_guard lock(mutex_);
        sent_[target] += reply.body.size();
      }
      if (!reply.endless || total >= reply.endless_bytes || Stopping()) break;
    }
    if (reply.framing == Reply::Framing::kChunked) SendAll(client, "0\r\n\r\n");
    shutdown(client, SHUT_WR);
    // Lets the client read the end before the connection closes.
    char drain[256];
    while (recv(client, drain, sizeof drain, 0) > 0) {
    }
  }

  static Reply NotFound() {
    Reply reply = Reply::Document("not here\n");
    reply.status = 404;
    return reply;
  }

  static std::string ChunkSizeOf(std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    do {
      hex.insert(hex.begin(), kDigits[size % 16]);
      size /= 16;
    } while (size != 0);
    return hex;
  }

  std::map<std::string, Reply> routes_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::map<std::string, std::size_t> sent_;
  std::thread thread_;
};

}  // namespace korvel::testing
