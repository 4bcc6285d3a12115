// A loopback TCP relay between a client and a server, for the faults a
// network brings: it passes bytes both ways until told to lose an answer
// or to cut every connection.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace lumarin {

class TcpProxy {
 public:
  // Listens on a free loopback port and relays each connection to
  // 127.0.0.1:targetPort.
  explicit TcpProxy(int targetPort);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  int port() const { return port_; }
  // The next request a client sends reaches the server, but the server's
  // answer to it is thrown away and the connection closed: the client
  // cannot know whether its request was carried out.
  void LoseNextAnswer() { loseNext_ = true; }
  // True once an answer was lost that way.
  bool AnswerLost() const { return lost_; }
  // Closes every relayed connection now.
  void CutAll() { cutAll_ = true; }

 private:
  void Run();
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  int target_ = 0;
  std::atomic<bool> loseNext_{false};
  std::atomic<bool> lost_{false};
  std::atomic<bool> cutAll_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A port on loopback where nothing listens (one the system just handed out
// and took back).
int ClosedLoopbackPort();

}  // namespace lumarin
