/*
 * Checks the replaceable user interface hooks and the window table. By default a message box
 * prints its caption and text to stderr and answers OK; while a guard lives, boxes, message
 * pumping and beeps go to its callbacks instead. The window table gives each pointer a non-zero
 * handle and maps it back until it is unregistered.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zelhooks.h"

namespace {

TEST(Hooks, HeadlessDefaultsAndRecorders) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(0, "Caf\xe9 closed.", "Vorlan 2-Way DLL", MB_OK | MB_ICONSTOP), IDOK);
  // The single code page byte E9 comes out as the UTF-8 pair C3 A9.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vorlan 2-Way DLL: Caf\xc3\xa9 closed.\n");
  zel::PumpMessages();  // nothing installed: nothing happens

  std::vector<std::string> boxes;
  int pumps = 0;
  std::vector<DWORD> sounds;
  {
    zel::ScopedHooks hooks(
        [&](HWND, const std::string& text, const std::string& caption, DWORD) {
          boxes.push_back(caption + "|" + text);
          return IDNO;
        },
        [&] { ++pumps; }, [&](DWORD type) { sounds.push_back(type); });
    EXPECT_EQ(MessageBox(0, "Quit?", "Tolvar", MB_YESNO), IDNO);
    zel::PumpMessages();
    zel::PumpMessages();
    MessageBeep(MB_ICONEXCLAMATION);
  }
  EXPECT_EQ(boxes, std::vector<std::string>{"Tolvar|Quit?"});
  EXPECT_EQ(pumps, 2);
  EXPECT_EQ(sounds, std::vector<DWORD>{MB_ICONEXCLAMATION});
  zel::PumpMessages();
  EXPECT_EQ(pumps, 2) << "the guard put the defaults back";
}

TEST(Hooks, WindowTableMapsHandlesBothWays) {
  int a = 0, b = 0;
  HWND ha = zel::RegisterWindow(&a);
  HWND hb = zel::RegisterWindow(&b);
  EXPECT_NE(ha, 0u);
  EXPECT_NE(ha, hb);
  // Registering again returns the same handle and is not counted: one unregister below ends it.
  EXPECT_EQ(zel::RegisterWindow(&a), ha);
  EXPECT_EQ(zel::WindowFromHandle(hb), &b);
  EXPECT_TRUE(IsWindow(ha));
  zel::UnregisterWindow(ha);
  EXPECT_FALSE(IsWindow(ha));
  EXPECT_EQ(zel::WindowFromHandle(ha), nullptr);
  EXPECT_FALSE(IsWindow(0));
  EXPECT_EQ(zel::RegisterWindow(nullptr), 0u);
  zel::UnregisterWindow(hb);
}

}  // namespace
