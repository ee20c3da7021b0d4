// The registry profile: values under the program's key, integers and texts kept apart, absent and empty.
#include "data/address.h"
#include "data/archive.h"
#include "data/profile.h"
#include "testutil.h"

namespace {

class ProfileTest : public ClientTest {};

TEST_F(ProfileTest, RegistryProfileKeepsValuesUnderTheProgramsKey) {
  RegistryProfile reg;
  EXPECT_EQ(reg.GetInt("Address Book", "DefMsgLen", -1), -1);
  EXPECT_EQ(reg.GetString("Subscriber", "Pin", "Tolvar"), "Tolvar");
  ASSERT_TRUE(reg.WriteInt("Address Book", "DefMsgLen", 500));
  ASSERT_TRUE(reg.WriteString("Subscriber", "Pin", ""));
  ASSERT_TRUE(reg.WriteString("Address Book", "FileName", QString::fromUtf16(u"/home/\u00E9t\u20AC/Address Book")));
  zel::RegistryReset();  // read back from the file
  EXPECT_EQ(reg.GetInt("address book", "defmsglen", -1), 500);
  EXPECT_EQ(reg.GetString("Subscriber", "Pin", "Tolvar"), "");  // empty is not absent
  EXPECT_EQ(reg.GetString("Address Book", "FileName", ""), QString::fromUtf16(u"/home/\u00E9t\u20AC/Address Book"));
  EXPECT_EQ(reg.GetInt("Address Book", "FileName", 7), 7);  // a text is no integer
  std::string value;
  ASSERT_TRUE(zel::RegistryReadString(HKEY_CURRENT_USER, "Software\\Vorlan\\Tolvar 3.0\\Subscriber", "Pin", value));
  EXPECT_EQ(value, "");
}

// Without a profile of its own, the process reads and writes the registry.
TEST_F(ProfileTest, ReadingAnAddressCreatesDefMsgLenInTheRegistry) {
  SetAppProfile(nullptr);
  const std::string bytes = Bytes("FF FF 02 00 08 00 \"CAddress\" 00 03 \"123\" 01");
  ArchiveReader ar(bytes);
  EXPECT_EQ(ar.Read<CAddress>()->GetMaxLength(), 500);
  SetAppProfile(&profile);
  zel::RegistryReset();
  EXPECT_EQ(RegistryProfile().GetInt("Address Book", "DefMsgLen", -1), 500);
  EXPECT_FALSE(profile.Int(kSectionAddressBook, kEntryDefMsgLen));
}

}  // namespace
