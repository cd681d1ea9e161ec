// Right-click menus: which menu each mouse mode opens, the run-time entries a popup is filled
// with, the removal of unusable submenus and stray separators, and the signature list read from
// a folder of the test's own.
#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "windows/source/tavi/ContextMenus.h"

namespace {

// "id:text" for items, "[title" ... "]" for submenus, "-" for separators.
std::string shape(const std::vector<PopupEntry>& entries) {
  std::string out;
  for (const PopupEntry& e : entries) {
    if (!out.empty()) out += ' ';
    if (e.kind == kMenuItem) out += std::to_string(e.id) + ":" + e.text;
    if (e.kind == kMenuSeparator) out += "-";
    if (e.kind == kMenuOpen) out += "[" + e.text;
    if (e.kind == kMenuClose) out += "]";
  }
  return out;
}

constexpr int O = kMenuOpen, I = kMenuItem, S = kMenuSeparator, C = kMenuClose;

// A frame's run-time lists, as data.
struct Lists : PopupMenuPreparer {
  std::vector<std::string> stamps, signatures, fonts;
  bool fontBox = false, customizing = false;
  int signatureReads = 0;
  bool FillStampsMenu(PopupMenuLevel* menu) override {
    FillRunTimeList(menu, 20000, stamps, 604, "Set source folder...");
    return true;
  }
  bool FillSignaturesMenu(PopupMenuLevel* menu) override {
    signatureReads++;
    FillRunTimeList(menu, 15000, signatures, 605, "No Signatures Defined");
    return true;
  }
  bool PopupFontNames(std::vector<std::string>* names) override {
    *names = fonts;
    return fontBox;
  }
  bool PopupCustomizing() override { return customizing; }
};

}  // namespace

TEST(ContextMenus, MenuByModeAndLinking) {
  const struct {
    int mode;
    bool linking, mayModify;
    int menu;
  } cases[] = {
      {0, false, true, 4681},  {10, false, true, 4680}, {11, false, false, 4680}, {12, false, true, 4679},
      {36, false, true, 4464}, {1, false, true, 0},     {8, false, true, 0},      {16, false, true, 0},
      {22, false, true, 0},    {9, true, true, 4682},   {0, true, true, 4682},    {9, true, false, 0},
      {0, true, false, 4681},
  };
  for (const auto& c : cases)
    EXPECT_EQ(taviContextMenuForMode(c.mode, c.linking, c.mayModify), c.menu) << c.mode << " " << c.linking;
  for (int id : {4464, 4679, 4680, 4681, 4682}) {
    int n = 0;
    const TaviMenuEntry* e = taviContextMenu(id, &n);
    ASSERT_NE(e, nullptr);
    // Each table is one balanced menu of that id.
    int depth = 0;
    for (int i = 0; i < n; i++) depth += e[i].kind == kMenuOpen ? 1 : e[i].kind == kMenuClose ? -1 : 0;
    EXPECT_EQ(depth, 0) << id;
    EXPECT_EQ(e[0].id, id);
  }
}

TEST(ContextMenus, PopupFillsAndTidies) {
  int n = 0;
  const TaviMenuEntry* stamps = taviContextMenu(4464, &n);
  Lists none;
  std::vector<PopupEntry> out;
  ASSERT_TRUE(none.PreparePopup(stamps, n, &out));
  EXPECT_EQ(shape(out).substr(0, 62), "[Stamps [User Defined 20000:Set source folder... ] [Built In 4");
  Lists two;
  two.stamps = {"Paid", "Late"};
  ASSERT_TRUE(two.PreparePopup(stamps, n, &out));
  EXPECT_EQ(shape(out).substr(0, 45), "[Stamps [User Defined 20000:Paid 20001:Late ]");

  // Separators at the top, in runs and at the end go; so do submenus with nothing usable
  // (only commands customisation may not place, empty texts, separators, empty submenus).
  const TaviMenuEntry menu[] = {
      {S, 0, nullptr},
      {O, 0, "Hidden"}, {I, 4708, "Not permitted"}, {I, 4713, "Neither"}, {C, 0, nullptr},
      {O, 0, "Blank"}, {S, 0, nullptr}, {I, 3000, ""}, {O, 0, "Inner"}, {C, 0, nullptr}, {C, 0, nullptr},
      {I, 3203, "Select All"},
      {S, 0, nullptr}, {S, 0, nullptr},
      {O, 0, "Mixed"}, {I, 4708, "Not permitted"}, {S, 0, nullptr}, {I, 3123, "Delete"}, {S, 0, nullptr}, {C, 0, nullptr},
      {O, 0, "Signature"}, {I, 15000, "No Signature Defined"}, {I, 4132, "Define"}, {C, 0, nullptr},
      {O, 0, "Font"}, {I, 10000, "fonts"}, {C, 0, nullptr},
      {S, 0, nullptr},
  };
  Lists src;
  src.signatures = {"A", "B"};
  src.fontBox = true;
  src.fonts = {"-----", "Arial", "-", "Times"};
  ASSERT_TRUE(src.PreparePopup(menu, static_cast<int>(std::size(menu)), &out));
  EXPECT_EQ(src.signatureReads, 1);  // the signature list is asked for only by its submenu
  EXPECT_EQ(shape(out),
            "3203:Select All - [Mixed 4708:Not permitted - 3123:Delete ] [Signature 15000:A 15001:B ] "
            "[Font 10001:Arial - 10003:Times ]");
  // No font box: one "No fonts" entry; during customisation the font menu is not shown at all,
  // and no signature: "No Signatures Defined".
  src = Lists();
  ASSERT_TRUE(src.PreparePopup(menu, static_cast<int>(std::size(menu)), &out));
  EXPECT_NE(shape(out).find("[Font 10000:No fonts ]"), std::string::npos);
  EXPECT_NE(shape(out).find("[Signature 15000:No Signatures Defined ]"), std::string::npos);
  src.customizing = true;
  ASSERT_TRUE(src.PreparePopup(menu, static_cast<int>(std::size(menu)), &out));
  EXPECT_EQ(shape(out).find("Font"), std::string::npos);
  const TaviMenuEntry fontsOnly[] = {{I, 10000, "fonts"}};
  EXPECT_FALSE(src.PreparePopup(fontsOnly, 1, &out));
}

TEST(ContextMenus, SignatureListFromItsFolder) {
  tarvotest::TempDir d;
  std::vector<SignatureEntry> list;
  EXPECT_FALSE(taviLoadSignatureList(d.path, &list));  // no PDF
  for (const char* n : {"C", "A", "B"}) {
    tarvotest::writeFile(d.file(std::string(n) + ".pdf"), "%PDF-1.4\n");
    tarvotest::writeFile(d.file(std::string(n) + ".txt"), std::string("id-") + n + "\n0.5\n0\n0\n0.25\n");
  }
  tarvotest::writeFile(d.file("notes.txt"), "not a signature");
  ASSERT_TRUE(taviLoadSignatureList(d.path, &list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "A");
  EXPECT_EQ(list[1].name, "B");
  EXPECT_EQ(list[2].name, "C");
  EXPECT_EQ(list[2].identifier, "id-C");
  EXPECT_FLOAT_EQ(list[0].a, 0.5f);
  EXPECT_FLOAT_EQ(list[0].d, 0.25f);
  EXPECT_FLOAT_EQ(list[0].e, 0.0f);
  // A last line without its line break keeps every character.
  tarvotest::writeFile(d.file("A.txt"), "whole");
  ASSERT_TRUE(taviLoadSignatureList(d.path, &list));
  EXPECT_EQ(list[0].identifier, "whole");
  // A PDF without its info file is passed over; the others stay.
  tarvotest::writeFile(d.file("D.pdf"), "%PDF-1.4\n");
  ASSERT_TRUE(taviLoadSignatureList(d.path, &list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].name, "C");
}

TEST(ContextMenus, SignatureInfoLines) {
  struct Case {
    std::string text, identifier;
    float a, d;
  } cases[] = {
      {"id\n1.5\n0\n0\n2\n", "id", 1.5f, 2.0f},
      {"id\r\n1\r\n0\r\n0\r\n3\r\n", "id", 1.0f, 3.0f},  // CR LF lines
      {"x", "x", 0.0f, 0.0f},                                   // only the identifier, no break
      {"", "", 0.0f, 0.0f},
      // A line longer than 99 characters is cut there; the next line is still line 2.
      {std::string(150, 'n') + "\n4\n0\n0\n5", std::string(99, 'n'), 4.0f, 5.0f},
  };
  for (const Case& c : cases) {
    SignatureEntry e{"n", 9, 9, 9, 9, 9, 9, "old"};
    taviParseSignatureInfo(c.text.data(), c.text.size(), &e);
    EXPECT_EQ(e.identifier, c.identifier) << c.text;
    EXPECT_FLOAT_EQ(e.a, c.a) << c.text;
    EXPECT_FLOAT_EQ(e.d, c.d) << c.text;
    EXPECT_FLOAT_EQ(e.e, 0) << c.text;
  }
}
