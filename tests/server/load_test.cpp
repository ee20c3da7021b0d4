// The engine's load-time check of the component library's build, seen through the loader and the hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelhooks.h"
#include "zelmodule.h"

namespace {

// The high word is the major number and the low word the minor. The major must be exactly 23 and
// the minor at least 639, so 22.999 and 24.639 are both refused.
TEST(Load, TooOldComponentLibraryRefusesTheLoadWithItsMessage) {
  struct Case {
    DWORD version;
    bool loads;
  } cases[] = {
      {(23u << 16) | 638u, false},
      {(22u << 16) | 999u, false},
      {(24u << 16) | 639u, false},
      {(23u << 16) | 639u, true},
      {(23u << 16) | 700u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::vector<std::pair<std::string, std::string>> boxes;
    // The hook stands in for the message box and collects text and caption, so a refused load
    // needs nobody to press OK.
    zel::ScopedHooks hooks(
        [&](HWND owner, const std::string& text, const std::string& caption, DWORD type) {
          EXPECT_EQ(owner, 0u);
          EXPECT_EQ(type, MB_OK);
          boxes.emplace_back(text, caption);
          return IDOK;
        },
        nullptr, nullptr);
    // This must come before LoadLibrary, because the check runs during the load.
    zel::SetOleBuildVersionForTest(c.version);
    HMODULE m = LoadLibrary(KELMIN32_PATH);
    zel::SetOleBuildVersionForTest(0);
    EXPECT_EQ(m != nullptr, c.loads);
    if (c.loads) {
      EXPECT_TRUE(boxes.empty());
      // Unloading lets the next row trigger the load-time check again.
      EXPECT_TRUE(FreeLibrary(m));
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].first,
                "The Vorlan 2-Way DLL requires a newer version of OLE 2.0.  Please load the optional OLE diskette "
                "provided with Vorlan 2-Way.");
      EXPECT_EQ(boxes[0].second, "Vorlan 2-Way DLL");
    }
  }
}

}  // namespace
