// The frame's mouse-tool table and keyboard contexts: lookups, the accelerator tables as data,
// and the user's changes to the normal table across context switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testsupport.h"
#include "windows/source/tavi/MouseTools.h"
#include "windows/source/utils/profile.h"

TEST(MouseTools, ToolTable) {
  // A mode with two tools gives the first; numbers without a tool give none.
  EXPECT_EQ(toolForMouseMode(11), 3318);
  EXPECT_EQ(toolForMouseMode(15), 0);
  EXPECT_EQ(toolForMouseMode(-1), 0);
  EXPECT_EQ(toolForMouseMode(2), 4451);
  EXPECT_EQ(mouseModeForTool(4766), 11);
  EXPECT_EQ(mouseModeForTool(40124), 7);
  EXPECT_EQ(mouseModeForTool(3403), -1);  // drawing tools are chosen by their own commands
  EXPECT_EQ(mouseModeForTool(0), -1);
}

TEST(MouseTools, AcceleratorTables) {
  // Every entry of the resources parses (the counts are theirs), and each key's text reads back.
  struct Size {
    int table;
    size_t entries;
  } sizes[] = {{1001, 111}, {1002, 107}, {1003, 105}, {4059, 1}, {4033, 3}, {40040, 1}};
  for (const Size& s : sizes) {
    std::vector<AccelKey> keys;
    ASSERT_TRUE(loadAccelTable(s.table, &keys)) << s.table;
    EXPECT_EQ(keys.size(), s.entries) << s.table;
    for (const AccelKey& k : keys) {
      uint8_t mods = 0xFF;
      uint16_t vk = 0;
      std::string text = accelKeyText(k.mods, k.vk);
      ASSERT_TRUE(parseAccelKey(text, &mods, &vk)) << text;
      EXPECT_EQ(mods, k.mods) << text;
      EXPECT_EQ(vk, k.vk) << text;
    }
  }
  std::vector<AccelKey> none;
  EXPECT_FALSE(loadAccelTable(999, &none));

  // A key listed twice gives its first command.
  struct Case {
    int table;
    const char* key;
    int command;
  } cases[] = {
      {1001, "Ctrl+Right", 3402}, {1001, "Enter", 4799},     {1001, "Ctrl+Alt+R", 4700}, {1001, "Ctrl+Left", 3401},
      {1001, "T", 3166},          {1001, "Shift+T", 3318},   {1001, "Ctrl+VK_OEM_4", 3053}, {1001, "Ctrl+B", 0},
      {1002, "Ctrl+B", 1665},     {1002, "Ctrl+W", 3128},    {1002, "Ctrl+Shift+R", 4709}, {1002, "T", 0},
      {1002, "Ctrl+Space", 3504}, {1003, "Ctrl+B", 3064},    {1003, "Ctrl+W", 3128},     {1003, "Left", 0},
      {4059, "Enter", 3215},      {4033, "Shift+Tab", 3214},
  };
  for (const Case& c : cases) {
    std::vector<AccelKey> keys;
    ASSERT_TRUE(loadAccelTable(c.table, &keys));
    uint8_t mods = 0;
    uint16_t vk = 0;
    ASSERT_TRUE(parseAccelKey(c.key, &mods, &vk)) << c.key;
    EXPECT_EQ(accelCommand(keys, mods, vk), c.command) << c.table << " " << c.key;
  }

  for (const char* bad : {"", "Ctrl+", "Hyper+K", "F25", "F0", "KK", "VK_0", "VK_999", "Ctrl+Ctrl"}) {
    uint8_t mods = 0;
    uint16_t vk = 0;
    EXPECT_FALSE(parseAccelKey(bad, &mods, &vk)) << bad;
  }
}

TEST(MouseTools, UserChangesFollowTheNormalTable) {
  tarvotest::TempDir dir;
  profileSetPath(dir.file("profile.ini").c_str());
  std::vector<int> installed;
  int installedKeys = -1;
  KeyboardContext context([&](int table, const std::vector<AccelKey>* keys) {
    installed.push_back(table);
    installedKeys = keys ? static_cast<int>(keys->size()) : -1;
    return keys != nullptr;
  });
  uint8_t mods = 0;
  uint16_t k = 0, f5 = 0;
  ASSERT_TRUE(parseAccelKey("Ctrl+K", &mods, &k));
  ASSERT_TRUE(parseAccelKey("F5", &mods, &f5));

  EXPECT_EQ(context.Switch(1001), 0);
  EXPECT_EQ(accelCommand(context.Keys(), ACCEL_MOD_CTRL, k), 3185);
  // The user moves Ctrl+K and removes Home while the normal table is in force.
  context.Manager().SetKey(ACCEL_MOD_CTRL, k, 3180);
  context.Manager().SetKey(0, VKEY_HOME, 0);
  EXPECT_EQ(profileGetString("Keyboard", "1001"), "");

  // Leaving 1001 saves the changes; the other tables never take them.
  EXPECT_EQ(context.Switch(1002), 1001);
  EXPECT_EQ(profileGetString("Keyboard", "1001"), "Ctrl+K=3180;Home=0");
  EXPECT_EQ(accelCommand(context.Keys(), ACCEL_MOD_CTRL, k), 3185);
  EXPECT_EQ(context.Switch(1003), 1002);
  EXPECT_EQ(context.Switch(999), 1003);  // no table: no keys
  EXPECT_EQ(installedKeys, -1);
  EXPECT_TRUE(context.Keys().empty());

  // Back in 1001 they are applied again, read from the profile.
  EXPECT_EQ(context.Switch(1001), 999);
  EXPECT_EQ(accelCommand(context.Keys(), ACCEL_MOD_CTRL, k), 3180);
  EXPECT_EQ(accelCommand(context.Keys(), 0, VKEY_HOME), 0);
  EXPECT_EQ(accelCommand(context.Keys(), ACCEL_MOD_CTRL, VKEY_HOME), 3397);
  EXPECT_EQ(context.Keys().size(), 110u);  // Home removed, Ctrl+K replaced
  EXPECT_EQ(installed, (std::vector<int>{1001, 1002, 1003, 999, 1001}));

  // A damaged saved list: what parses is applied, the rest skipped.
  profileWriteString("Keyboard", "1001", "F5=3423;Hyper+Q=1;F6=;=5;Ctrl+K=x;F7=3044=1;;");
  context.Switch(1001);
  EXPECT_EQ(accelCommand(context.Keys(), 0, f5), 3423);
  EXPECT_EQ(accelCommand(context.Keys(), ACCEL_MOD_CTRL, k), 3185);
  EXPECT_EQ(context.Manager().Changes().size(), 1u);
  // Saving outside 1001 does nothing; inside it writes the list.
  context.Manager().SetKey(ACCEL_MOD_CTRL, k, 3180);
  context.Switch(1002);
  context.Manager().SetKey(0, f5, 0);
  context.SaveState();
  EXPECT_EQ(profileGetString("Keyboard", "1001"), "F5=3423;Ctrl+K=3180");
  profileSetPath("");
}
