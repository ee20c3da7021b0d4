// The simulated paging service running in a background thread: in-process for tests, and behind pagesim.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "paging_service.h"
#include "serial_link.h"

namespace peer {

class PageSim : public PagingService {
 public:
  PageSim() = default;
  ~PageSim() override;
  PageSim(const PageSim&) = delete;
  PageSim& operator=(const PageSim&) = delete;

  // Listens on 127.0.0.1 (port 0 picks a free one) and serves every connection until it ends.
  // Returns the port; throws std::runtime_error when it cannot listen.
  uint16_t StartTcp(uint16_t port = 0);
  // Opens a pseudo-terminal and answers dial-in calls on it, one after another; returns the path
  // the client opens. Throws std::runtime_error when the serial side is not available.
  std::string StartPty(SerialOptions options = {});
  // Ends the current connection and the listener; waits for the thread.
  void Stop();

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int lineFd_ = -1;  // the serial side's descriptor of the pseudo-terminal
};

}  // namespace peer
