// One data-modem call on a line: a worker opens the port, drives the modem with AT commands and posts
// the call's states to the thread that owns the line; once connected it only watches the carrier.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "lineconfig.h"
#include "zeltapi.h"

namespace zeltapi {

struct CallSetup {
  std::string device;      // port path
  std::string initString;  // empty: the layer's own
  LineConfig config;
  std::string number;
  uint32_t minRate = 0;
};

class LineCall {
 public:
  // post delivers (message, param1, param2, param3) to the line's owner.
  using Post = std::function<void(DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)>;

  LineCall(CallSetup setup, Post post);
  // Stops the worker and hangs up (DTR dropped by the close).
  ~LineCall();
  LineCall(const LineCall&) = delete;
  LineCall& operator=(const LineCall&) = delete;

  void Start(LONG requestId);
  // A new descriptor of the connected port (the caller's to close), -1 when not connected.
  int DupConnected();
  const std::string& Device() const { return setup_.device; }

 private:
  enum class Answer { Ok, Connect, Busy, NoAnswer, NoDialTone, NoCarrier, Error, None, Stopped };

  void Work(LONG requestId);
  bool Command(const std::string& text);
  Answer Await(uint32_t ms, uint32_t* speed);
  void Disconnected(DWORD mode);

  CallSetup setup_;
  Post post_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace zeltapi
