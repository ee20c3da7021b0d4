// The engine's dispatcher keeps its type information only while the registry says the same.
#include <sys/wait.h>
#include <unistd.h>

#include "engine_fixture.h"
#include "tick.h"

namespace enginetest {
namespace {

constexpr DISPID kMedLevel = 14;
const char kTypeLibKey[] = "TypeLib\\{C195E060-9F74-11ce-AE7B-0020AF30A91B}";

// The registry's clock stands still: only writes through the library make it look at its file again.
class DispatcherRegistry : public EngineTest {
 protected:
  void SetUp() override {
    zel::SetRegistryTickSourceForTest(&clock_);
    EngineTest::SetUp();
  }
  void TearDown() override {
    EngineTest::TearDown();
    zel::SetRegistryTickSourceForTest(nullptr);
  }
  zel::VirtualClock clock_;
};

TEST_F(DispatcherRegistry, ARegistryChangeTakesEffectAtTheNextCall) {
  ASSERT_EQ(Get(root_, kMedLevel).hr, S_OK);
  ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, kTypeLibKey), ERROR_SUCCESS);
  Outcome gone = Get(root_, kMedLevel);
  EXPECT_EQ(gone.hr, TYPE_E_LIBNOTREGISTERED);
  EXPECT_FALSE(gone.excepFilled);
  ASSERT_EQ(env_.Register(), S_OK);
  EXPECT_EQ(Get(root_, kMedLevel).hr, S_OK);

  // Unregistered by another process: seen at once, though the clock has not moved.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    zel::RegistryReset();
    _exit(RegDeleteKey(HKEY_CLASSES_ROOT, kTypeLibKey) == ERROR_SUCCESS ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Get(root_, kMedLevel).hr, TYPE_E_LIBNOTREGISTERED);
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(u"MEDLevel");
  EXPECT_EQ(root_->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
}

}  // namespace
}  // namespace enginetest
