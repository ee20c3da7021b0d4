// The security code stored for the user: sealed in the settings, opened for the engine, plain values of
// earlier versions taken as they are, and nothing from a value this user's key does not open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "data/profile.h"
#include "engine/securitycode.h"
#include "zelprotect.h"
#include "scoped_registry.h"
#include "zelregistry.h"

namespace {


class SecurityCodeTest : public ::testing::Test {
 protected:
  QString Stored() { return profile_.GetString("Subscriber", "SecurityCode", QString()); }

  zeltest::ScopedRegistry registry_;
  RegistryProfile profile_;
};

TEST_F(SecurityCodeTest, SealedForTheUserAndOpenedForTheEngine) {
  ASSERT_TRUE(WriteSecurityCode(profile_, "4321"));
  EXPECT_FALSE(Stored().contains("4321"));
  EXPECT_EQ(ReadSecurityCode(profile_), "4321");
  // The key file beside the registry is the user's alone.
  struct stat st {};
  ASSERT_EQ(stat(zel::UserKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::filesystem::path(zel::UserKeyPath()).parent_path(), registry_.dir());
  // The registry file never holds the code in the clear.
  std::ifstream file(zel::RegistryPath());
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("4321"), std::string::npos);
}

TEST_F(SecurityCodeTest, StoredValuesAndWhatTheyRead) {
  ASSERT_TRUE(WriteSecurityCode(profile_, "4321"));
  const QString sealed = Stored();
  struct Case {
    const char* name;
    QString stored;
    std::function<void()> change;
    QString read;
  } cases[] = {
      {"plain value of an earlier version", "1234", [] {}, "1234"},
      {"empty", "", [] {}, ""},
      {"sealed", sealed, [] {}, "4321"},
      {"damaged", sealed.left(sealed.size() - 4) + "AAAA", [] {}, ""},
      {"key readable by others",
       sealed,
       [] { chmod(zel::UserKeyPath().c_str(), 0644); },
       ""},
      {"another user's key",
       sealed,
       [] {
         std::filesystem::remove(zel::UserKeyPath());
         zel::ProtectUserData("x");  // a new key
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    profile_.WriteString("Subscriber", "SecurityCode", c.stored);
    c.change();
    EXPECT_EQ(ReadSecurityCode(profile_), c.read);
  }
}

}  // namespace
