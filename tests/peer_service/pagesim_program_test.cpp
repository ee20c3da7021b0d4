// The pagesim program: prints where it listens, serves its subscribers, ends when stdin closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client.h"
#include "pagesim_program.h"
#include "pty_pair.h"

using peer::Node;
using peertest::Client;
using zeltest::PagesimProgram;

namespace {

// The PIN goes under tag 0 and the security code under tag 5, with invoke ID 0 and operation 1.
peertest::Bytes SignOn(const std::string& pin, const std::string& code) {
  return peer::BuildInvoke(
      0, 1,
      {Node::Seq({Node::Str(0, pin), Node::Int(3, 1), Node::Int(4, 1), Node::Str(5, code),
                  Node::Ctx(11, {Node::Str(0, "WIN32"), Node::Str(1, "X"), Node::Int(2, 2), Node::Int(3, 22)})})});
}

// Gives the first byte of the answer, which is the APDU type. Zero stands for both no answer and
// an empty one, and equals neither type the tests compare it with.
uint8_t AnswerType(Client& c) {
  auto b = c.Read();
  return b && !b->empty() ? (*b)[0] : 0;
}

TEST(PagesimProgram, TcpServesGivenSubscribersUntilStdinCloses) {
  PagesimProgram p({"--tcp", "--subscriber", "42:99", "--one-way", "43:98"});
  int port = std::stoi(p.Line());
  ASSERT_GT(port, 0);
  {
    // The inner scopes destroy the first client before the second one connects.
    Client c(static_cast<uint16_t>(port));
    c.Send(SignOn("42", "99"));
    EXPECT_EQ(AnswerType(c), peer::kResult);
  }
  {
    Client c(static_cast<uint16_t>(port));
    c.Send(SignOn("42", "00"));
    EXPECT_EQ(AnswerType(c), peer::kError);
  }
  p.CloseStdin();
  EXPECT_EQ(p.Wait(), 0);
}

TEST(PagesimProgram, DefaultSubscriberAndPtyPath) {
  {
    PagesimProgram p({"--tcp"});
    Client c(static_cast<uint16_t>(std::stoi(p.Line())));
    // No subscriber was named on the command line, so this sign-on succeeds only through the
    // program's built-in one.
    c.Send(SignOn("5551234", "1234"));
    EXPECT_EQ(AnswerType(c), peer::kResult);
  }
  PagesimProgram p({"--pty"});
  std::string path = p.Line();
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // The line answers a dial-in: a prompt after a carriage return, the marker sent back.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Without raw mode the terminal layer could echo input, hold it back until a line ends, or turn
  // the carriage return into a newline, and the marker would not survive.
  zeltest::PtyPair::MakeRaw(fd);
  auto exchange = [fd](const std::string& out, const std::string& until) {
    EXPECT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    std::string got;
    // Up to 300 polls of 10 ms bound the wait to about three seconds. Whatever came is returned
    // even when the awaited text did not, so the caller has to check it.
    for (int i = 0; i < 300 && got.find(until) == std::string::npos; ++i) {
      pollfd pf{fd, POLLIN, 0};
      char buf[64];
      if (poll(&pf, 1, 10) > 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
      }
    }
    return got;
  };
  EXPECT_NE(exchange("\r", "ID=").find("ID="), std::string::npos);
  // The explicit length is needed because the marker holds zero bytes; built from the bare
  // literal, the string would end after the first 7E.
  const std::string marker("\x7E\x00\x00\x7E\x0D", 5);
  EXPECT_EQ(exchange(marker, marker), marker);
  close(fd);
  p.CloseStdin();
  EXPECT_EQ(p.Wait(), 0);
}

TEST(PagesimProgram, RefusesBadArguments) {
  // The three cases are no mode at all, a port above 65535 and a subscriber without a colon. Stdin
  // is left open, so the program must end by itself. The first element spells out its type so that
  // the type of the braced list can be deduced.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--tcp", "70000"}, {"--tcp", "--subscriber", "nocolon"}}) {
    PagesimProgram p(args);
    EXPECT_EQ(p.Wait(), 2);
  }
}

}  // namespace
