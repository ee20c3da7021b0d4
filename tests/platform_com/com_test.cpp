#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstring>

#include "cp1252.h"
#include "module_fixture.h"
#include "zelcom.h"

namespace {

using ComTest = RegisteredModule;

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
  factory->LockServer(TRUE);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(Log(), "attach\ndetach\nattach\n") << "an object is alive";
  obj->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(Log(), "attach\ndetach\nattach\n") << "the server is locked";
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
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_ALL, IID_IClassFactory, &p), E_NOINTERFACE);
  CLSID c{};
  EXPECT_EQ(CLSIDFromProgID(u"No.Such.1", &c), CO_E_CLASSSTRING);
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
  ASSERT_EQ(chdir(folder.c_str()), 0);
  EXPECT_EQ(LoadLibrary(name.c_str()), nullptr);
  EXPECT_EQ(LoadLibrary(("./" + name).c_str()), nullptr);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_NE(zel::LoadLibraryError().find("relative"), std::string::npos);
  EXPECT_EQ(Log(), "attach\ndetach\n");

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

TEST_F(ComTest, LoadsAreCountedAndTheModuleKnowsItsRealPath) {
  const std::string link = dir_ + "/linked.so";
  ASSERT_EQ(symlink(TESTMOD_PATH, link.c_str()), 0);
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
  EXPECT_EQ(GetModuleFileName(a, small, sizeof small), sizeof small);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(Log(), "attach\ndetach\nattach\n");
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(Log(), "attach\ndetach\nattach\ndetach\n");
  EXPECT_FALSE(FreeLibrary(b)) << "a freed module is gone";
  EXPECT_EQ(zel::ModuleFileName(nullptr).empty(), false) << "the program's own path";
}

TEST(OleBuildVersion, IsRecentUnlessATestSaysOtherwise) {
  EXPECT_GE(OleBuildVersion(), (23u << 16) | 639u);
  zel::SetOleBuildVersionForTest((23u << 16) | 638u);
  EXPECT_EQ(OleBuildVersion(), (23u << 16) | 638u);
  zel::SetOleBuildVersionForTest(0);
  EXPECT_GE(OleBuildVersion(), (23u << 16) | 639u);
}

TEST(ComInit, IsCounted) {
  const int before = zel::ComInitCount();
  EXPECT_EQ(CoInitialize(nullptr), before == 0 ? S_OK : S_FALSE);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  EXPECT_EQ(zel::ComInitCount(), before + 2);
  OleUninitialize();
  CoUninitialize();
  EXPECT_EQ(zel::ComInitCount(), before);
}

}  // namespace
