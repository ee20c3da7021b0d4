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
#include "pty_pair.h"

using peer::Node;
using peertest::Client;

namespace {

class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv{const_cast<char*>(PAGESIM_PATH)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(PAGESIM_PATH, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Program() {
    CloseStdin();
    if (pid_ > 0) Wait();
    close(stdout_);
  }

  std::string Line() {
    std::string s;
    char ch;
    while (read(stdout_, &ch, 1) == 1 && ch != '\n') s.push_back(ch);
    return s;
  }
  void CloseStdin() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
};

peertest::Bytes SignOn(const std::string& pin, const std::string& code) {
  return peer::BuildInvoke(
      0, 1,
      {Node::Seq({Node::Str(0, pin), Node::Int(3, 1), Node::Int(4, 1), Node::Str(5, code),
                  Node::Ctx(11, {Node::Str(0, "WIN32"), Node::Str(1, "X"), Node::Int(2, 2), Node::Int(3, 22)})})});
}

uint8_t AnswerType(Client& c) {
  auto b = c.Read();
  return b && !b->empty() ? (*b)[0] : 0;
}

TEST(PagesimProgram, TcpServesGivenSubscribersUntilStdinCloses) {
  Program p({"--tcp", "--subscriber", "42:99", "--one-way", "43:98"});
  int port = std::stoi(p.Line());
  ASSERT_GT(port, 0);
  {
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
    Program p({"--tcp"});
    Client c(static_cast<uint16_t>(std::stoi(p.Line())));
    c.Send(SignOn("5551234", "1234"));
    EXPECT_EQ(AnswerType(c), peer::kResult);
  }
  Program p({"--pty"});
  std::string path = p.Line();
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // The line answers a dial-in: a prompt after a carriage return, the marker sent back.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  zeltest::PtyPair::MakeRaw(fd);
  auto exchange = [fd](const std::string& out, const std::string& until) {
    EXPECT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    std::string got;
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
  const std::string marker("\x7E\x00\x00\x7E\x0D", 5);
  EXPECT_EQ(exchange(marker, marker), marker);
  close(fd);
  p.CloseStdin();
  EXPECT_EQ(p.Wait(), 0);
}

TEST(PagesimProgram, RefusesBadArguments) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--tcp", "70000"}, {"--tcp", "--subscriber", "nocolon"}}) {
    Program p(args);
    EXPECT_EQ(p.Wait(), 2);
  }
}

}  // namespace
