#include "pagesim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "pty_pair.h"
#include "serial_link.h"
#include "tcp_link.h"

namespace peer {

namespace {
constexpr int kIdleSliceMs = 5;
// How long a started dial-in may take, on the tick.
constexpr int kDialInMs = 60000;

}  // namespace

PageSim::~PageSim() { Stop(); }

uint16_t PageSim::StartTcp(uint16_t port) {
  Stop();
  auto listener = std::make_shared<TcpListener>(port);
  stop_ = false;
  thread_ = std::thread([this, listener] {
    // Each connection is served on its own thread, so a test may hold several at once.
    std::vector<std::thread> connections;
    while (!stop_) {
      std::shared_ptr<TcpLink> link = listener->Accept();
      if (!link) continue;
      link->OnHello([this](const Hello& h) { RecordHello(h); });
      connections.emplace_back([this, link] { Serve(*link, stop_); });
    }
    for (std::thread& t : connections) t.join();
  });
  return listener->port();
}

std::string PageSim::StartPty(SerialOptions options) {
  Stop();
  auto pty = std::make_shared<zeltest::PtyPair>();
  // The serial side reads its own descriptor of the line, which Stop can turn into an ended one.
  lineFd_ = fcntl(pty->master(), F_DUPFD_CLOEXEC, 0);
  if (lineFd_ < 0) throw std::runtime_error("cannot duplicate the line's descriptor");
  stop_ = false;
  thread_ = std::thread([this, pty, options] {
    while (!stop_) {
      // A call starts with bytes from the client; until then only the stop flag is looked at.
      pollfd p{lineFd_, POLLIN, 0};
      if (poll(&p, 1, kIdleSliceMs) <= 0) continue;
      SerialLink link(lineFd_, options);
      if (link.Accept(kDialInMs) != LinkResult::Ok) continue;
      Serve(link, stop_);
    }
  });
  return pty->slavePath();
}

void PageSim::Stop() {
  stop_ = true;
  if (lineFd_ >= 0) {
    // Reads of the line now see its end at once, so a wait inside the serial side returns.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, lineFd_);
      close(null);
    }
  }
  if (thread_.joinable()) thread_.join();
  if (lineFd_ >= 0) close(lineFd_);
  lineFd_ = -1;
}

}  // namespace peer
