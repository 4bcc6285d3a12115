#include "support/tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace lumarin {

namespace {

struct Pair {
  int client = -1;
  int server = -1;
  bool armed = false;  // the request whose answer is to be lost went out
};

void ClosePair(Pair& p) {
  if (p.client >= 0) close(p.client);
  if (p.server >= 0) close(p.server);
  p.client = p.server = -1;
}

}  // namespace

TcpProxy::TcpProxy(int targetPort) : target_(targetPort) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 16) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("the relay cannot listen");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Run(); });
}

TcpProxy::~TcpProxy() {
  stop_ = true;
  if (write(wake_[1], "x", 1) < 0) {
  }
  thread_.join();
  close(listen_);
  close(wake_[0]);
  close(wake_[1]);
}

void TcpProxy::Run() {
  std::vector<Pair> pairs;
  char buf[65536];
  while (!stop_) {
    if (cutAll_.exchange(false))
      for (Pair& p : pairs) ClosePair(p);
    std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    std::vector<pollfd> fds = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (const Pair& p : pairs) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    // A pair accepted below was not polled this round: it has no entry in fds.
    const size_t polled = pairs.size();
    if (fds[0].revents & POLLIN) {
      const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(target_));
      if (client >= 0 && server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        pairs.push_back({client, server, false});
      } else {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
      }
    }
    for (size_t i = 0; i < polled; ++i) {
      Pair& p = pairs[i];
      const short fromClient = fds[2 + 2 * i].revents, fromServer = fds[3 + 2 * i].revents;
      if (p.client >= 0 && (fromClient & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = read(p.client, buf, sizeof buf);
        if (n <= 0 || write(p.server, buf, static_cast<size_t>(n)) != n) {
          ClosePair(p);
          continue;
        }
        if (loseNext_.exchange(false)) p.armed = true;
      }
      if (p.client >= 0 && (fromServer & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = read(p.server, buf, sizeof buf);
        if (n > 0 && p.armed) {
          lost_ = true;
          ClosePair(p);
          continue;
        }
        if (n <= 0 || write(p.client, buf, static_cast<size_t>(n)) != n) ClosePair(p);
      }
    }
  }
  for (Pair& p : pairs) ClosePair(p);
}

int ClosedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace lumarin
