/*
 * Tests the registry calls against a file in a temporary folder: keys and values are written
 * through the Reg functions, then read back through them or as raw text. RegistryReset is called
 * where the next call must start from the file instead of state in memory, and in forked children
 * before they write. A second fixture freezes the registry's clock, to tell changes noticed at
 * once from those noticed only after time has passed. Other tests feed in damaged, malformed,
 * read-only or widely writable files and bad arguments, and check the error codes.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "temp_registry.h"
#include "tick.h"

namespace {

// The size counts the terminating null: "1" goes in as 2 bytes and "" as 1, which is why an empty
// string reads back with size 1 and not 0.
LONG SetSz(HKEY key, const char* name, const char* text) {
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(std::strlen(text) + 1));
}

using RegistryTest = TempRegistry;

TEST_F(RegistryTest, RoundTripKeepsTypesCaseAndAbsentVersusEmpty) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Vorlan\\Tolvar", &key), ERROR_SUCCESS);
  // A store that handled this as text would damage it: 0x00 ends a C string and 0x0A is a newline
  // in a file made of lines.
  const BYTE blob[] = {0x00, 0x01, 0xFE, 0xFF, 0x0A};
  const DWORD number = 0xDEADBEEF;
  ASSERT_EQ(SetSz(key, "Path", "C:\\a \"quoted\"\nline"), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(key, "Empty", ""), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, "Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  // A null pointer is accepted with size 0, and the value must then exist with no bytes, which is
  // not the same as being absent.
  ASSERT_EQ(RegSetValueEx(key, "NoBytes", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  RegCloseKey(key);

  // Read back from the file alone, under other spellings.
  zel::RegistryReset();
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "SOFTWARE\\vorlan\\TOLVAR", &key), ERROR_SUCCESS);
  char text[64];
  DWORD type = 0, size = sizeof text;
  // size is the capacity going in and the byte count coming out, so it has to be set again before
  // the next query that reuses the buffer.
  ASSERT_EQ(RegQueryValueEx(key, "path", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(text, "C:\\a \"quoted\"\nline");
  EXPECT_EQ(size, std::strlen(text) + 1);
  size = sizeof text;
  ASSERT_EQ(RegQueryValueEx(key, "EMPTY", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 1u);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  DWORD got = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueEx(key, "count", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(got, number);
  BYTE back[8] = {};
  size = 2;
  // Two bytes cannot hold the five stored, so the call fails but puts 5 in size. The next call
  // passes that 5 back as its capacity and succeeds.
  EXPECT_EQ(RegQueryValueEx(key, "blob", nullptr, &type, back, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof blob);
  ASSERT_EQ(RegQueryValueEx(key, "blob", nullptr, &type, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::memcmp(back, blob, sizeof blob), 0);
  size = 8;
  ASSERT_EQ(RegQueryValueEx(key, "NoBytes", nullptr, &type, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);

  // Names keep the spelling they were first written with.
  char name[32];
  DWORD cch = sizeof name;
  // Index 0 is Blob although Path was written first, so values are not listed in the order of
  // writing; Blob comes first of the five by name.
  ASSERT_EQ(RegEnumValue(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Blob");
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "software", &key), ERROR_SUCCESS);
  ASSERT_EQ(RegEnumKey(key, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Vorlan");
  // Vorlan is the one subkey of Software, so index 1 is already past the end.
  EXPECT_EQ(RegEnumKey(key, 1, name, sizeof name), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);

  const std::string file = ReadFile(regPath_);
  // rfind with position 0 can match only at the very start, which makes this a test for a prefix.
  EXPECT_EQ(file.rfind("REGEDIT4\n", 0), 0u);
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Vorlan\\Tolvar]\n"), std::string::npos);
  EXPECT_NE(file.find("\"Count\"=dword:deadbeef\n"), std::string::npos);
  EXPECT_NE(file.find("\"Blob\"=hex:00,01,fe,ff,0a\n"), std::string::npos);
  EXPECT_NE(file.find("\"Empty\"=\"\"\n"), std::string::npos);
}

TEST_F(RegistryTest, DefaultValuesAndClassKeysAreFoundWhateverTheCase) {
  // The length argument is 0, yet the whole path must come back, so the length has to be taken
  // from the terminating null. The missing parent keys are created on the way.
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "CLSID\\{BEDE6820-520D-11d0-B26E-00A024A84E4B}\\InProcServer32", REG_SZ,
                        "/opt/kelmin32.so", 0),
            ERROR_SUCCESS);
  EXPECT_EQ(Default(HKEY_CLASSES_ROOT, "clsid\\{BEDE6820-520D-11D0-B26E-00A024A84E4B}\\INPROCSERVER32"),
            "/opt/kelmin32.so");
  // A key with no default value reads as empty through RegQueryValue, and as absent through the Ex form.
  char text[32];
  LONG size = sizeof text;
  // CLSID came into being only as a parent of the key set above, so it exists without a default
  // value.
  ASSERT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "CLSID", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(Default(HKEY_CLASSES_ROOT, "CLSID"), "<absent>");
  EXPECT_EQ(Default(HKEY_CURRENT_USER, "CLSID"), "<absent>");  // the hives are apart
  // The query above may have changed size to the length of its result, so the full capacity is put
  // back.
  size = sizeof text;
  EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "NoSuchKey", text, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteKeyTakesItsSubtreeAndOpenHandlesNoticeIt) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "A\\B\\C", &key), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(key, "v", "1"), ERROR_SUCCESS);
  // key is still open on C, below the deleted B. Writing through it must fail with
  // ERROR_KEY_DELETED and not bring the branch back.
  ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "a\\b"), ERROR_SUCCESS);
  EXPECT_EQ(SetSz(key, "v", "2"), ERROR_KEY_DELETED);
  RegCloseKey(key);
  HKEY probe = nullptr;
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "A\\B\\C", &probe), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "A", &probe), ERROR_SUCCESS);
  RegCloseKey(probe);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "A\\B"), ERROR_FILE_NOT_FOUND);
  // The text "\B" occurs in the paths of both A\B and A\B\C, so one search shows that neither is
  // left in the file.
  EXPECT_EQ(ReadFile(regPath_).find("\\B"), std::string::npos);
}

TEST_F(RegistryTest, FileIsPrivateAndReplacedWhole) {
  // Neither new nor folder exists yet, so the first write has to create both, and with mode 0700,
  // as checked below.
  const std::string nested = dir_ + "/new/folder/registry.reg";
  setenv("ZEL_REGISTRY", nested.c_str(), 1);
  zel::RegistryReset();
  ASSERT_EQ(RegSetValue(HKEY_CURRENT_USER, "K", REG_SZ, "one", 0), ERROR_SUCCESS);
  struct stat st;
  ASSERT_EQ(stat(nested.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir_ + "/new/folder").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(nested.c_str(), &st), 0);
  // While the new file is being written the old one still exists, so the two cannot share an inode
  // number. Writing in place would keep the number.
  const ino_t before = st.st_ino;
  ASSERT_EQ(RegSetValue(HKEY_CURRENT_USER, "K", REG_SZ, "two", 0), ERROR_SUCCESS);
  ASSERT_EQ(stat(nested.c_str(), &st), 0);
  EXPECT_NE(st.st_ino, before) << "a write replaces the file by rename";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the file and its lock is left beside it.
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir_ + "/new/folder")) names.push_back(e.path().filename());
  // directory_iterator gives entries in no set order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(RegistryTest, AnotherFileNamedByTheEnvironmentIsAnotherRegistry) {
  ASSERT_EQ(RegSetValue(HKEY_CURRENT_USER, "K", REG_SZ, "first", 0), ERROR_SUCCESS);
  const std::string other = dir_ + "/other.reg";
  setenv("ZEL_REGISTRY", other.c_str(), 1);
  // No RegistryReset follows setenv: the registry must notice by itself that the variable names
  // another file, both here and on the way back to the first.
  EXPECT_EQ(Default(HKEY_CURRENT_USER, "K"), "<absent>");
  ASSERT_EQ(RegSetValue(HKEY_CURRENT_USER, "K", REG_SZ, "second", 0), ERROR_SUCCESS);
  setenv("ZEL_REGISTRY", regPath_.c_str(), 1);
  EXPECT_EQ(Default(HKEY_CURRENT_USER, "K"), "first");
}

TEST_F(RegistryTest, WritesFromTwoProcessesAreBothKept) {
  ASSERT_EQ(RegSetValue(HKEY_CURRENT_USER, "Start", REG_SZ, "x", 0), ERROR_SUCCESS);
  // Each child writes 25 keys of its own, P0\K0 to P0\K24 and P1\K0 to P1\K24. As a write replaces
  // the whole file, two writers that did not take turns and reread it would drop each other's
  // keys.
  constexpr int kWrites = 25;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // fork copies the parent's memory, including what the registry had loaded, so the child
      // drops that and starts from the file.
      zel::RegistryReset();
      bool ok = true;
      for (int i = 0; i < kWrites; ++i) {
        std::string key = "P" + std::to_string(c) + "\\K" + std::to_string(i);
        // After the first failure ok stays false and the && skips the remaining writes; the exit
        // status then reports it.
        ok = ok && RegSetValue(HKEY_CURRENT_USER, key.c_str(), REG_SZ, "v", 0) == ERROR_SUCCESS;
      }
      // _exit leaves without running the exit handlers and the rest of the test program that the
      // child inherited from its parent.
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // This process sees the other writers' changes without being told.
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(Default(HKEY_CURRENT_USER, "P" + std::to_string(c) + "\\K" + std::to_string(i)), "v");
  EXPECT_EQ(Default(HKEY_CURRENT_USER, "Start"), "x");
}

// The registry's clock stands still, so it looks at its file again only when the test moves the clock on or
// something tells it the file changed.
class FrozenClockRegistry : public TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    // The registry keeps a pointer to this fixture's clock, so TearDown must take it away before
    // the fixture is destroyed.
    zel::SetRegistryTickSourceForTest(&clock_);
  }
  void TearDown() override {
    zel::SetRegistryTickSourceForTest(nullptr);
    TempRegistry::TearDown();
  }
  // Runs f in a child process and waits for it; false when it did not exit with 0.
  template <class F>
  static bool InChild(F f) {
    // The child works on a copy of memory: variables that f changes stay unchanged in the parent,
    // and only the exit status comes back.
    pid_t child = fork();
    if (child == 0) {
      alarm(10);  // a child that blocks is killed and reported
      _exit(f() ? 0 : 1);
    }
    int status = 0;
    // child > 0 is tested first because waitpid with -1, the result of a failed fork, would wait
    // for any child. A child killed by the alarm fails WIFEXITED.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  zel::VirtualClock clock_;
};

TEST_F(FrozenClockRegistry, AWriteByAnotherProcessIsSeenAtTheNextCall) {
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "K", REG_SZ, "before", 0), ERROR_SUCCESS);
  // This read makes sure the old value has been loaded here, so that the later reads prove it was
  // replaced.
  ASSERT_EQ(Default(HKEY_CLASSES_ROOT, "K"), "before");
  const uint64_t generation = zel::RegistryGeneration();
  ASSERT_TRUE(InChild([] {
    zel::RegistryReset();
    return RegSetValue(HKEY_CLASSES_ROOT, "K", REG_SZ, "after", 0) == ERROR_SUCCESS;
  }));
  // The clock has not moved, so looking at the file again after some time cannot explain the
  // change; the child's write itself must have been noticed.
  EXPECT_NE(zel::RegistryGeneration(), generation);
  EXPECT_EQ(Default(HKEY_CLASSES_ROOT, "K"), "after");
  ASSERT_TRUE(InChild([] {
    zel::RegistryReset();
    return RegDeleteKey(HKEY_CLASSES_ROOT, "K") == ERROR_SUCCESS;
  }));
  EXPECT_EQ(Default(HKEY_CLASSES_ROOT, "K"), "<absent>");
}

TEST_F(FrozenClockRegistry, AnEditByOtherMeansIsSeenOnceTheClockMoves) {
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "K", REG_SZ, "written", 0), ERROR_SUCCESS);
  ASSERT_EQ(Default(HKEY_CLASSES_ROOT, "K"), "written");
  const uint64_t generation = zel::RegistryGeneration();
  // Writes the file directly, past the registry functions, so nothing announces the change and
  // only the clock can lead to a new look.
  WriteFile(regPath_, "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\K]\n@=\"edited by hand\"\n");
  clock_.Advance(1);
  EXPECT_NE(zel::RegistryGeneration(), generation);
  EXPECT_EQ(Default(HKEY_CLASSES_ROOT, "K"), "edited by hand");
}

TEST_F(FrozenClockRegistry, AFifoAtTheRegistryPathIsRefusedWithoutBlocking) {
  // Opening a FIFO for reading normally blocks until a writer appears. The calls therefore run in
  // a child with an alarm, so a hang fails this test and does not stop the whole run.
  ASSERT_EQ(mkfifo(regPath_.c_str(), 0600), 0);
  EXPECT_TRUE(InChild([] {
    HKEY key = nullptr;
    // A null subkey opens the root itself, which is enough to make the registry look at its file.
    return RegOpenKey(HKEY_CURRENT_USER, nullptr, &key) == ERROR_BADDB &&
           zel::RegistryError().find("not a regular file") != std::string::npos &&
           RegSetValue(HKEY_CURRENT_USER, "K", REG_SZ, "v", 0) == ERROR_BADDB;
  })) << "the first registry call blocked or did not refuse the FIFO";
  struct stat st;
  ASSERT_EQ(lstat(regPath_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

TEST_F(RegistryTest, DamagedFileIsReportedAndNeverOverwritten) {
  // The bad number is on the fourth line: header, blank line, key, value. The error text must name
  // that line.
  const std::string damaged = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"Name\"=dword:nothex\n";
  WriteFile(regPath_, damaged);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software", &key), ERROR_BADDB);
  EXPECT_NE(zel::RegistryError().find("line 4"), std::string::npos) << zel::RegistryError();
  EXPECT_EQ(RegSetValue(HKEY_CURRENT_USER, "Software", REG_SZ, "new", 0), ERROR_BADDB);
  EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Other", &key), ERROR_BADDB);
  // Neither refused write may have replaced the file, since that would lose whatever could still
  // be rescued from it by hand.
  EXPECT_EQ(ReadFile(regPath_), damaged);
  // Once mended, the file is read again.
  WriteFile(regPath_, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"Name\"=dword:00000001\n");
  // There is no RegistryReset after the repair, so an earlier failure must not be remembered once
  // the file has changed.
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software", &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, FileOthersCanWriteIsRefused) {
  // The text itself is well formed, so the mode is the only reason to refuse it.
  WriteFile(regPath_, "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\CLSID]\n@=\"x\"\n", 0666);
  chmod(regPath_.c_str(), 0666);
  EXPECT_EQ(Default(HKEY_CLASSES_ROOT, "CLSID"), "<absent>");
  HKEY key = nullptr;
  // Default shows "<absent>" for any failed read; the error code here proves that the file was
  // refused and the key not merely missing.
  EXPECT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "CLSID", &key), ERROR_BADDB);
}

TEST_F(RegistryTest, ReadOnlyFileRefusesWritesAndStaysAsItWas) {
  ASSERT_EQ(RegSetValue(HKEY_CURRENT_USER, "K", REG_SZ, "kept", 0), ERROR_SUCCESS);
  const std::string before = ReadFile(regPath_);
  chmod(regPath_.c_str(), 0400);
  // A rename needs write permission on the folder, not on the file it replaces, so the refusal has
  // to come from a check of the file's own mode.
  EXPECT_EQ(RegSetValue(HKEY_CURRENT_USER, "K", REG_SZ, "lost", 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(regPath_), before);
  EXPECT_EQ(Default(HKEY_CURRENT_USER, "K"), "kept");
}

TEST_F(RegistryTest, ReaderAcceptsOnlyWellFormedText) {
  // Each text is a whole registry file. Among those accepted are an empty file, CRLF line ends,
  // comments and hex data continued on a second line. Among those refused are a dword of nine
  // digits, one-digit hex bytes, a trailing comma, an unknown escape, and names that differ only
  // in case.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"", true},
      {"REGEDIT4\n", true},
      {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n@=\"x\"\r\n", true},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"b\"=hex:01,02,\\\n  03\n", true},
      {"REGEDIT4\n; comment\n[HKEY_CURRENT_USER\\A]\n\"q\"=\"a\\\\b\\\"c\\x01\"\n", true},
      {"REGEDIT5\n", false},
      {"REGEDIT4\n@=\"outside a key\"\n", false},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n", true},
      {"REGEDIT4\n[HKEY_USERS\\A]\n", false},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\\\A]\n", false},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A\n", false},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"unterminated\n", false},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:123456789\n", false},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=hex:1,2\n", false},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=hex:01,\n", false},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"\\q\"\n", false},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\"\n\"V\"=\"2\"\n", false},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"\"=\"x\"\n", false},
  };
  for (const auto& c : cases) {
    WriteFile(regPath_, c.text);
    // Makes the next call read this case's text instead of relying on what the case before it left
    // in memory.
    zel::RegistryReset();
    HKEY key = nullptr;
    // Opening the root works without any key in the file, so the result depends on the text alone,
    // even for the empty one.
    LONG rc = RegOpenKey(HKEY_CURRENT_USER, nullptr, &key);
    EXPECT_EQ(rc == ERROR_SUCCESS, c.ok) << c.text;
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
  }
  WriteFile(regPath_, "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"b\"=hex:01,02,\\\n  03\n\"q\"=\"a\\\\b\\\"c\\x01\"\n");
  zel::RegistryReset();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "A", &key), ERROR_SUCCESS);
  BYTE data[8];
  DWORD size = sizeof data, type = 0;
  ASSERT_EQ(RegQueryValueEx(key, "b", nullptr, &type, data, &size), ERROR_SUCCESS);
  // The bytes before and after the line continuation join into one value: 01, 02, 03.
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(data[2], 3);
  size = sizeof data;
  ASSERT_EQ(RegQueryValueEx(key, "q", nullptr, &type, data, &size), ERROR_SUCCESS);
  // The escapes decode to six characters, which with the null take 7 of the 8 bytes, so building a
  // string from the buffer stops in time.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), "a\\b\"c\x01");
  RegCloseKey(key);
}

TEST_F(RegistryTest, BadArgumentsAreRefused) {
  HKEY key = nullptr;
  // Key names are written on a line of their own in the file, so a newline inside one would break
  // its format.
  EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, "bad\nname", &key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKey(nullptr, "A", &key), ERROR_INVALID_HANDLE);
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "A", &key), ERROR_SUCCESS);
  const DWORD n = 1;
  // A REG_DWORD must be exactly 4 bytes; 2 are refused and not padded.
  EXPECT_EQ(RegSetValueEx(key, "d", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 2), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, "d", 0, 7 /* multi-string */, reinterpret_cast<const BYTE*>(&n), 4),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

}  // namespace
