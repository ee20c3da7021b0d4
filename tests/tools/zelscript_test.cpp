/*
 * Runs the zelscript executable as a child process on short scripts and checks its exit status,
 * standard output and standard error, in full or by how the error text starts. Run writes the
 * script and its input into the test's folder, forks, points the child's three streams at files
 * there, waits for it and returns what the files hold. RunRegistered puts the test module's
 * registration before the script; tests of other command lines call Run directly. Tables start one
 * process per row, so no script variable or object carries over from one row to the next.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one run left behind: the exit status, or -1 when the process did not exit by itself (a
// signal ended it), and the whole text of both output streams.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Each run gets a fresh folder with its own registry; the test server is registered first.
class ZelscriptTest : public ::testing::Test {
 protected:
  // Called once per test, not per Run, so the rows of a table share one folder and registry path,
  // and each Run overwrites the files of the one before. mkdtemp fills in the X's in place, so the
  // template must be a writable array and is copied to dir_ only afterwards.
  void SetUp() override {
    char tmpl[] = "/tmp/zelscript.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // With an error code remove_all reports a failed removal through ec, so cleaning up cannot
    // fail a test by throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A file that cannot be opened reads as an empty string, the same as an empty file.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Runs zelscript with args; "@" in args stands for the script file, written from script.
  Outcome Run(const std::string& script, std::vector<std::string> args, const std::string& input = "") {
    const std::string file = dir_ + "/script.zs";
    // This stream and the next are temporaries, flushed and closed at the end of their statements,
    // so the child finds complete files.
    std::ofstream(file, std::ios::binary) << script;
    std::ofstream(dir_ + "/stdin", std::ios::binary) << input;
    // Only an argument that is exactly "@" is replaced. args is a copy, so the caller's table
    // keeps its placeholder.
    for (auto& a : args)
      if (a == "@") a = file;
    pid_t pid = fork();
    if (pid == 0) {
      // Set after the fork, so the test process keeps its own environment.
      setenv("ZEL_REGISTRY", (dir_ + "/registry.reg").c_str(), 1);
      // Standard input is a file even when input is empty, so reading it meets the end of the file
      // instead of waiting on a terminal.
      int in = open((dir_ + "/stdin").c_str(), O_RDONLY);
      int out = open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      // The pointers lead into exe and args, so neither may change before execv; the null at the
      // end closes the list.
      std::vector<char*> argv;
      std::string exe = ZELSCRIPT_PATH;
      argv.push_back(exe.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and unflushed output
      // inherited from the test process, and 127 is none of the statuses the tests expect.
      _exit(127);
    }
    int status = 0;
    // The output files are complete only once the child has ended, so this wait must come before
    // they are read.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir_ + "/stdout"), Slurp(dir_ + "/stderr")};
  }

  Outcome RunRegistered(const std::string& script) { return Run(script, {"--register", TESTMOD_PATH, "@"}); }

  std::string dir_;
};

// Ends with a line break so that statements can be appended directly, and leaves the new object in
// w.
const char kCreate[] = "set w = CreateObject(\"ZelTest.Widget.1\")\n";

// The expected text pins how values arrive as well as how they print. In the row on omitted
// arguments, Describe(, 5) gives "10:80020004 3:5 8:a"-style pairs of type and value: the skipped
// argument arrives as 10:80020004 and the 5 as 3:5.
TEST_F(ZelscriptTest, StatementFormsTable) {
  struct Case {
    const char* name;
    std::string script;
    std::string out;
  } cases[] = {
      {"property gets and the printed forms of values",
       "print w.Name, w.Count, w.Enabled, w.Stamp, w, Nothing, True, -12, \"say \"\"hi\"\"\"\n",
       "widget 0 False 2026-12-19 04:05:06 ITestWidget Nothing True -12 say \"hi\"\n"},
      {"property puts, with coercion of an integer to a Boolean",
       "w.Name = \"renamed\"\nw.Enabled = 1\nw.Kind = 2\nprint w.Name, w.Enabled, w.Kind\n", "renamed True 2\n"},
      {"text survives the round trip as UTF-8", "w.Name = \"Caf\xc3\xa9 \xe2\x82\xac\"\nprint w.Name\n",
       "Caf\xc3\xa9 \xe2\x82\xac\n"},
      {"calls with and without parentheses, results dropped or kept",
       "w.Add \"one\"\nw.Add(\"two\")\nset c = w.Add(\"three\")\nprint c.Name, w.Count, w.Sum(1, 2, True, 3, 4)\n",
       "three 3 110\n"},
      {"omitted arguments", "print w.Describe(), w.Describe(, 5), w.Describe(\"a\")\n",
       "10:80020004|10:80020004 10:80020004|3:5 8:a|10:80020004\n"},
      {"default member and an index through a property without one",
       "w.Add \"one\"\nw.Add \"two\"\nset items = w.Items\nprint items(2).Name, w.Items(1).Name\n", "two one\n"},
      {"variables: set, plain assignment, case-insensitive names",
       "set a = w\nN = 41\nprint A.Name, n\nset a = Nothing\nprint a\n", "widget 41\nNothing\n"},
      {"for each, nested, and over an empty collection",
       "for each x in w.Items\n  print \"never\"\nnext\nw.Add \"p\"\nw.Add \"q\"\n"
       "for each x in w.Items\n  for each y in w.Items\n    print x.Name, y.Name\n  next\nnext\n",
       "p p\np q\nq p\nq q\n"},
      {"blank lines and comments", "\n' only a comment\n   \nprint \"it's\" ' trailing comment\n", "it's\n"},
      {"print with nothing prints an empty line", "print\n", "\n"},
      {"arrays print their elements", "print w.Words\nw.Add \"a\"\nw.Add \"b\"\nprint w.Words\n", "[]\n[a, b]\n"},
  };
  for (const auto& c : cases) {
    Outcome o = RunRegistered(kCreate + c.script);
    EXPECT_EQ(o.status, 0) << c.name << "\n" << o.err;
    EXPECT_EQ(o.out, c.out) << c.name;
    EXPECT_EQ(o.err, "") << c.name;
  }
}

TEST_F(ZelscriptTest, FailingCallEndsTheScriptWithTheExceptionInformation) {
  // The code is passed as a signed 32-bit number: -2147221481 is 0x80040017, the form the error
  // line prints. kCreate is made a std::string first because two character arrays cannot be added.
  Outcome o = RunRegistered(std::string(kCreate) +
                            "print \"before\"\nw.Fail -2147221481, \"Device timeout\"\nprint \"after\"\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "before\n");
  EXPECT_EQ(o.err, "error 0x80040017 1001 ZelTest.Widget: Device timeout\n");
}

// Here the error line has 0 as its second field and zelscript as its source, where a failure
// raised by the object carries 1001 and ZelTest.Widget.
TEST_F(ZelscriptTest, ErrorsWithoutExceptionInformationTable) {
  struct Case {
    const char* name;
    std::string script;
    std::string err;
  } cases[] = {
      {"unknown member", "w.Nope\n", "error 0x80020006 0 zelscript: Unknown name: 'Nope'\n"},
      {"put on a get-only property", "w.Count = 3\n", "error 0x80020003 0 zelscript: Member not found. ('Count')\n"},
      {"too many arguments", "w.Describe 1, 2, 3\n",
       "error 0x8002000E 0 zelscript: Invalid number of parameters. ('Describe')\n"},
      {"type mismatch", "w.Sum \"x\", 1, 1, 1, 1\n", "error 0x80020005 0 zelscript: Type mismatch. ('Sum')\n"},
      {"undefined variable", "print v.Name\n", "error 0x800A01F4 0 zelscript: Variable is undefined: 'v'\n"},
      {"member of a value that is no object", "n = 1\nprint n.Name\n", "error 0x800A01A8 0 zelscript: Object required\n"},
      {"unknown ProgID", "set x = CreateObject(\"No.Such.1\")\n",
       "error 0x800401F3 0 zelscript: Cannot create object 'No.Such.1': Invalid class string.\n"},
  };
  for (const auto& c : cases) {
    // The added print would show up in the output if the script went on past the error.
    Outcome o = RunRegistered(kCreate + c.script + "print \"after\"\n");
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
  }
}

// Err keeps the last error until another replaces it or "on error goto 0" clears it. The
// successful put of w.Name therefore leaves "first" in place, the loop over w.Nope skips its body
// and replaces it, and after the reset the next failure ends the script again.
TEST_F(ZelscriptTest, ResumeNextKeepsGoingAndErrShowsTheLastError) {
  Outcome o = RunRegistered(std::string(kCreate) +
                            "on error resume next\n"
                            "print Err\n"
                            "w.Fail -2147467259, \"first\"\n"
                            "print \"went on\"\n"
                            "print Err\n"
                            "w.Name = \"ok\"\n"
                            "print Err\n"
                            "for each x in w.Nope\n  print \"never\"\nnext\n"
                            "print Err\n"
                            "on error goto 0\n"
                            "print Err\n"
                            "w.Fail -2147467259, \"second\"\n"
                            "print \"not reached\"\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "no error\n"
            "went on\n"
            "error 0x80004005 1001 ZelTest.Widget: first\n"
            "error 0x80004005 1001 ZelTest.Widget: first\n"
            "error 0x80020006 0 zelscript: Unknown name: 'Nope'\n"
            "no error\n");
  EXPECT_EQ(o.err, "error 0x80004005 1001 ZelTest.Widget: second\n");
}

// The comparison is with the whole error text, so a second report made while leaving the loop
// would fail the test.
TEST_F(ZelscriptTest, FailureInsideALoopEndsTheScriptOnce) {
  Outcome o = RunRegistered(std::string(kCreate) +
                            "w.Add \"a\"\nfor each x in w.Items\n  x.Fail -2147467259, \"inside\"\nnext\nprint \"after\"\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error 0x80004005 1001 ZelTest.Widget: inside\n");
}

// The first Run counts two steps. With InterruptAfter at 2, five steps stop after the second and
// w.Interrupt reads True; with OnProgressText, four steps stop at the matching third. Once
// OnProgressProperty names Name, the match at step 2 of 3 changes the name instead, and all three
// steps run.
TEST_F(ZelscriptTest, CallbackPrintsProgressAndCanCancelFromIt) {
  Outcome o = RunRegistered(std::string(kCreate) +
                            "set cb = CreateCallback()\n"
                            "w.Run cb, 2\n"
                            "print cb.Count, cb.Progress\n"
                            "set cb.OnProgress = Nothing\n"
                            "cb.OnProgress = w\n"
                            "cb.InterruptAfter = 2\n"
                            "on error resume next\n"
                            "w.Run cb, 5\n"
                            "print Err\n"
                            "print w.Interrupt\n"
                            "cb.InterruptAfter = 0\n"
                            "cb.OnProgressText = \"step 3 of 4\"\n"
                            "w.Run cb, 4\n"
                            "print Err\n"
                            "cb.OnProgressProperty = \"Name\"\n"
                            "cb.OnProgressValue = \"named by the callback\"\n"
                            "cb.OnProgressText = \"step 2 of 3\"\n"
                            "w.Run cb, 3\n"
                            "print w.Name\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "progress: step 1 of 2\nprogress: step 2 of 2\n"
            "2 step 2 of 2\n"
            "progress: step 1 of 5\nprogress: step 2 of 5\n"
            "error 0x80004004 1001 ZelTest.Widget: User cancel\n"
            "True\n"
            "progress: step 1 of 4\nprogress: step 2 of 4\nprogress: step 3 of 4\n"
            "error 0x80004004 1001 ZelTest.Widget: User cancel\n"
            "progress: step 1 of 3\nprogress: step 2 of 3\nprogress: step 3 of 3\n"
            "named by the callback\n");
}

TEST_F(ZelscriptTest, ReadsTheScriptFromStandardInput) {
  Outcome o = Run("", {"--register", TESTMOD_PATH, "-"}, std::string(kCreate) + "print w.Name\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "widget\n");
}

// The folder is new and nothing is registered, so this also shows that the other tests find the
// class through --register and not through anything on the machine.
TEST_F(ZelscriptTest, WithoutRegistrationTheClassIsUnknown) {
  Outcome o = Run(kCreate, {"@"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "error 0x800401F3 0 zelscript: Cannot create object 'ZelTest.Widget.1': Invalid class string.\n");
}

// Status 2 stands for a bad command line, an unreadable script or a syntax error, and 1 for a
// failed registration. Rows that expect just "zelscript: " leave the rest of the message open.
TEST_F(ZelscriptTest, UsageSyntaxAndRegistrationErrorsTable) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> args;
    int status;
    std::string errStart;
  } cases[] = {
      {"no file", "", {}, 2, "usage: zelscript"},
      {"unknown option", "", {"--verbose", "@"}, 2, "usage: zelscript"},
      {"missing file", "", {"/nonexistent/x.zs"}, 2, "zelscript: cannot read /nonexistent/x.zs"},
      {"unterminated string", "print \"abc\n", {"@"}, 2, "zelscript: "},
      {"next without for each", "print 1\nnext\n", {"@"}, 2, "zelscript: "},
      {"for each without next", "for each x in y\nprint 1\n", {"@"}, 2, "zelscript: "},
      {"not a statement", "42\n", {"@"}, 2, "zelscript: "},
      {"bad on error", "on error goto 1\n", {"@"}, 2, "zelscript: "},
      {"module missing", "print 1\n", {"--register", "/nonexistent/mod.so", "@"}, 1,
       "zelscript: cannot find /nonexistent/mod.so"},
      {"module without DllRegisterServer", "print 1\n", {"--register", ZELSCRIPT_PATH, "@"}, 1, "zelscript: "},
  };
  for (auto& c : cases) {
    Outcome o = Run(c.script, c.args);
    EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.err;
    // rfind with position 0 tries only the start of the text, so this is a prefix test.
    EXPECT_EQ(o.err.rfind(c.errStart, 0), 0u) << c.name << ": " << o.err;
    // Some rows have a valid print before the bad line; empty output shows that the whole script
    // is checked before any of it runs.
    EXPECT_EQ(o.out, "") << c.name;
  }
  // Syntax errors name their line.
  Outcome o = Run("print 1\nprint 2\nprint \"x\n", {"@"});
  EXPECT_NE(o.err.find("line 3: unterminated string"), std::string::npos) << o.err;
}

}  // namespace
