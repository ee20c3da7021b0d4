/*
 * Exercises class activation, module loading and type library lookup against a test server module
 * that logs when it is attached and detached. The fixture's registration already loads and frees
 * the module once, so a log starts with one attach and one detach, and later steps are judged by
 * the lines they add. Activation goes from class id to registry path to loader, and the module
 * stays in memory until its objects and locks are gone and unused libraries are freed. The last
 * two tests need no module; they change process-wide state and put it back.
 */
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cp1252.h"
#include "module_fixture.h"
#include "zelcom.h"
#include "zeltypelib.h"

namespace {

using ComTest = RegisteredModule;

// Gives the registry path of the test class. A GUID in braces takes 38 characters, and the 39th
// place holds the terminating null.
std::string ClassKey() {
  OLECHAR buf[39];
  StringFromGUID2(CLSID_TestWidget, buf, 39);
  return "CLSID\\" + zel::Utf16ToUtf8(buf);
}

TEST_F(ComTest, CreatesByProgIdThroughTheRegistryAndUnloadsWhenUnused) {
  EXPECT_EQ(Log(), "attach\ndetach\n") << "registration loaded and freed the module";
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"zeltest.WIDGET.1", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TestWidget));
  IDispatch* obj = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&obj)),
            S_OK);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(Log(), "attach\ndetach\nattach\n");

  // A lock through the class object keeps the server too.
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  // The lock does not depend on the factory reference it was set through, so it still holds after
  // the release below.
  factory->LockServer(TRUE);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(Log(), "attach\ndetach\nattach\n") << "an object is alive";
  obj->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(Log(), "attach\ndetach\nattach\n") << "the server is locked";
  // The lock is undone through a newly fetched class object. The module is still loaded, so this
  // adds no attach to the log.
  ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  factory->LockServer(FALSE);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(Log(), "attach\ndetach\nattach\ndetach\n");
}

TEST_F(ComTest, CreationFailuresTable) {
  const CLSID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Starts non-null so that the check after the first call shows that a failed creation clears the
  // pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  // The class is registered, but not for this context, and the answer is the same as for an
  // unknown class.
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_ALL, IID_IClassFactory, &p), E_NOINTERFACE);
  CLSID c{};
  EXPECT_EQ(CLSIDFromProgID(u"No.Such.1", &c), CO_E_CLASSSTRING);
  // The E_NOINTERFACE case had to reach the server, so the module is dropped before the log is
  // sampled. If it stayed in memory, a wrongly accepted path might add no attach line.
  CoFreeUnusedLibraries();
  const std::string before = Log();
  // A class registered with a relative server path is not loaded.
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, (ClassKey() + "\\InProcServer32").c_str(), REG_SZ, "zeltestmod.so", 0),
            ERROR_SUCCESS);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_ALL, IID_IUnknown, &p), CO_E_DLLNOTFOUND);
  EXPECT_EQ(Log(), before) << "nothing was loaded";
}

TEST_F(ComTest, LoaderTakesOnlyAbsolutePathsAndHonoursARefusal) {
  const std::string file = TESTMOD_PATH;
  const std::string folder = file.substr(0, file.rfind('/'));
  const std::string name = file.substr(file.rfind('/') + 1);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // From the module's own folder both relative names lead to a real file, so the failures below
  // come from the form of the path and not from a missing file.
  ASSERT_EQ(chdir(folder.c_str()), 0);
  EXPECT_EQ(LoadLibrary(name.c_str()), nullptr);
  EXPECT_EQ(LoadLibrary(("./" + name).c_str()), nullptr);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_NE(zel::LoadLibraryError().find("relative"), std::string::npos);
  EXPECT_EQ(Log(), "attach\ndetach\n");

  // With this variable set, even the valid absolute path fails to load, and activation reports
  // that as a missing server, not as an unregistered class.
  setenv("ZEL_TESTMOD_REFUSE", "1", 1);
  EXPECT_EQ(LoadLibrary(TESTMOD_PATH), nullptr);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_ALL, IID_IUnknown, &p), CO_E_DLLNOTFOUND);
  unsetenv("ZEL_TESTMOD_REFUSE");
  // The refused load left nothing behind: the next load attaches afresh.
  HMODULE m = LoadLibrary(TESTMOD_PATH);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Log(), "attach\ndetach\nattach\n");
  FreeLibrary(m);
}

// A file or folder that group or others can write bars the load, even when the folder has the
// sticky bit, and so does a foreign owner. A link is judged by the place it leads to, not only by
// the folder it lies in.
TEST_F(ComTest, ServerFileOthersCouldChangeIsNotLoaded) {
  OLECHAR buf[39];
  StringFromGUID2(LIBID_TestMod, buf, 39);
  const std::string libKey = "TypeLib\\" + zel::Utf16ToUtf8(buf) + "\\1.0\\0\\win32";
  // Marks a case whose file keeps its owner. No real user has this id, since chown reserves -1 for
  // "leave unchanged".
  constexpr uid_t kSelf = static_cast<uid_t>(-1);
  // Each case: a copy of the server in a folder of its own, named by the class and by the type library.
  struct Case {
    const char* name;
    mode_t file, folder;
    uid_t owner;
    bool throughLink;  // registered as a link in a private folder
    bool loads;
  } cases[] = {
      {"private to its owner", 0755, 0755, kSelf, false, true},
      {"group can write the file", 0775, 0755, kSelf, false, false},
      {"others can write the file", 0757, 0755, kSelf, false, false},
      {"group can write the folder", 0755, 0775, kSelf, false, false},
      {"others can write the folder", 0755, 01777, kSelf, false, false},
      {"a private link to a file in a folder others can write", 0755, 0777, kSelf, true, false},
      {"another user owns the file", 0755, 0755, 65534, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ + "/case" + std::to_string(n);
    const std::string file = folder + "/server.so";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::filesystem::copy_file(TESTMOD_PATH, file);
    // Modes are set explicitly after creation, because the umask could otherwise strip the write
    // bits that a case depends on.
    ASSERT_EQ(chmod(file.c_str(), c.file), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
    if (c.owner != kSelf && chown(file.c_str(), c.owner, c.owner) != 0) {
      std::printf("skipped (only root can give a file away): %s\n", c.name);
      continue;
    }
    std::string registered = file;
    if (c.throughLink) {
      registered = dir_ + "/link" + std::to_string(n) + ".so";
      ASSERT_EQ(symlink(file.c_str(), registered.c_str()), 0);
    }
    ++n;
    // The class and the type library get the same path, so each case tests both ways to the
    // loader.
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, (ClassKey() + "\\InProcServer32").c_str(), REG_SZ, registered.c_str(), 0),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, libKey.c_str(), REG_SZ, registered.c_str(), 0), ERROR_SUCCESS);
    const std::string before = Log();
    IUnknown* obj = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&obj)),
              c.loads ? S_OK : CO_E_DLLNOTFOUND);
    ITypeLib* lib = nullptr;
    EXPECT_EQ(LoadRegTypeLib(LIBID_TestMod, 1, 0, 0, &lib), c.loads ? S_OK : TYPE_E_CANTLOADLIBRARY);
    if (c.loads) {
      // Object and type library come from one file, so two successes add a single attach.
      EXPECT_EQ(Log(), before + "attach\n");
      // Both references must go before the cleanup, or this case's module would stay loaded into
      // the next one.
      lib->Release();
      obj->Release();
      CoFreeUnusedLibraries();
    } else {
      EXPECT_EQ(Log(), before) << "nothing was loaded";
      // The message names the path as registered, which for the link case is the link and not its
      // target.
      EXPECT_NE(zel::LoadLibraryError().find("refused to load " + registered), std::string::npos)
          << zel::LoadLibraryError();
    }
  }
}

TEST_F(ComTest, LoadsAreCountedAndTheModuleKnowsItsRealPath) {
  const std::string link = dir_ + "/linked.so";
  ASSERT_EQ(symlink(TESTMOD_PATH, link.c_str()), 0);
  // Puts "/." before the last slash, so /a/b.so becomes /a/./b.so: still absolute, but spelled
  // differently.
  const std::string indirect = std::string(TESTMOD_PATH).insert(std::string(TESTMOD_PATH).rfind('/'), "/.");
  HMODULE a = LoadLibrary(link.c_str());
  HMODULE b = LoadLibrary(indirect.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b) << "one module under two names";
  char real[PATH_MAX];
  ASSERT_NE(realpath(TESTMOD_PATH, real), nullptr);
  char buf[PATH_MAX];
  EXPECT_EQ(GetModuleFileName(a, buf, sizeof buf), std::strlen(real));
  EXPECT_STREQ(buf, real);
  char small[8];
  // On truncation the return value is the buffer size, 8, with 7 characters and a null stored. A
  // path that fits returns its length without the null, at most 7 here, so the two outcomes can be
  // told apart.
  EXPECT_EQ(GetModuleFileName(a, small, sizeof small), sizeof small);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(Log(), "attach\ndetach\nattach\n");
  // The two loads gave equal handles but counted separately, so only this second free detaches the
  // module.
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(Log(), "attach\ndetach\nattach\ndetach\n");
  EXPECT_FALSE(FreeLibrary(b)) << "a freed module is gone";
  EXPECT_EQ(zel::ModuleFileName(nullptr).empty(), false) << "the program's own path";
}

TEST(OleBuildVersion, IsRecentUnlessATestSaysOtherwise) {
  EXPECT_GE(OleBuildVersion(), (23u << 16) | 639u);
  zel::SetOleBuildVersionForTest((23u << 16) | 638u);
  EXPECT_EQ(OleBuildVersion(), (23u << 16) | 638u);
  // Zero removes the override; it is not reported as a version.
  zel::SetOleBuildVersionForTest(0);
  EXPECT_GE(OleBuildVersion(), (23u << 16) | 639u);
}

TEST(ComInit, IsCounted) {
  const int before = zel::ComInitCount();
  // Only the first initialization gives S_OK, so the expected value depends on what ran earlier in
  // the process.
  EXPECT_EQ(CoInitialize(nullptr), before == 0 ? S_OK : S_FALSE);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  EXPECT_EQ(zel::ComInitCount(), before + 2);
  // S_FALSE is still a success that was counted, so each of the two calls needs its own matching
  // uninitialize.
  OleUninitialize();
  CoUninitialize();
  EXPECT_EQ(zel::ComInitCount(), before);
}

}  // namespace
