// The frame's bars as data (see ToolbarLayout.h).
#include "windows/source/tavi/ToolbarLayout.h"

namespace {

// Works only on a true array, whose size the compiler knows; through a pointer such as
// TaviToolbarDef::buttons the division would give a wrong number. The cast matches the int counts
// in the tables.
#define COUNT(a) static_cast<int>(sizeof(a) / sizeof((a)[0]))

// Zeros are separators but count as entries: this bar has 16 entries, of which 13 are buttons.
const int kEditBar[] = {3155, 3156, 3163, 3164, 0, 3166, 3318, 3167, 0, 3157, 3160, 40124, 4451, 0, 3165, 1273};
// 4424, 4425, 40371 and 40377 also appear in kPaletteButtons under toolbar 131, which gives them
// their menus. An id changed here must be changed there too.
const int kDrawBar[] = {3403, 3404, 3405, 3406, 3407, 0, 4424, 4425, 4628, 0, 40371, 40377};
const int kStdBar[] = {57601, 57603, 57604, 57607, 0, 3395, 3396};
const int kNavBar[] = {1677, 1678, 1679, 0, 3397, 3398, 1680, 3399, 3400, 0, 3401, 3402};
const int kTextFormatBar[] = {1560, 1138, 0, 40397, 0, 1665, 1666, 1334, 4664, 1327, 1328, 4474, 0, 40130};
const int kAlignBar[] = {3224, 3225, 3226, 3221, 3222, 3223, 0, 4786, 4787};
const int kTransBar[] = {40358, 0, 4803, 4804, 4805, 0, 3032, 0, 4806};
const int kRedactBar[] = {4686, 4715, 4720};
const int kFormBar[] = {40149, 40150, 40151, 40152, 40153, 40154, 0, 40156, 40157};
const int kBulletBar[] = {40041, 40045, 40044};
const int kPagesBar[] = {3147, 3180, 3146, 3145};
const int kCompareBar[] = {4807, 4808, 40421, 40425, 40426};
const int kAnnotBar[] = {3428, 3426, 3427, 3429, 3430, 3431, 3432};

// In the order the frame creates them.
const TaviToolbarDef kToolbars[] = {
    {"TextFormatBar", 2877, 314, nullptr, kTextFormatBar, COUNT(kTextFormatBar)},
    {"ToolBar", 130, 310, nullptr, kEditBar, COUNT(kEditBar)},
    {"StdBar", 132, 307, nullptr, kStdBar, COUNT(kStdBar)},
    {"RedactBar", 4413, 528, nullptr, kRedactBar, COUNT(kRedactBar)},
    {"NavBar", 2874, 313, nullptr, kNavBar, COUNT(kNavBar)},
    {"DrawBar", 131, 311, nullptr, kDrawBar, COUNT(kDrawBar)},
    {"AnnotBar", 40333, 312, nullptr, kAnnotBar, COUNT(kAnnotBar)},
    {"FormBar", 4753, 778, nullptr, kFormBar, COUNT(kFormBar)},
    {"PagesBar", 4802, 650, nullptr, kPagesBar, COUNT(kPagesBar)},
    {"TransBar", 2934, 309, nullptr, kTransBar, COUNT(kTransBar)},
    {"CompareBar", 4814, 818, nullptr, kCompareBar, COUNT(kCompareBar)},
    {"AlignBar", 2898, 308, nullptr, kAlignBar, COUNT(kAlignBar)},
    {"BulletBar", 4770, 646, nullptr, kBulletBar, COUNT(kBulletBar)},
};

// The same ids stand again in kStartArrowItems, which feeds the button's menu, so the two lists
// have to be kept in step. The same goes for the end arrows, dashes and widths.
const int kStartArrows[] = {4299, 4300, 4301, 4302, 4303, 4304, 4305, 4306, 4307, 4308, 4309};
const int kEndArrows[] = {4199, 4200, 4201, 4202, 4203, 4204, 4205, 4206, 4207, 4208, 4209};
const int kLineDashes[] = {40365, 40366, 40367, 40368};
const int kLineWidths[] = {40378, 40379, 40380, 40381, 40382, 40383};
const TaviToolbarDef kPalettes[] = {
    {"StartArrows", 4410, 0, "Start Arrows", kStartArrows, COUNT(kStartArrows)},
    {"EndArrows", 4412, 0, "End Arrows", kEndArrows, COUNT(kEndArrows)},
    {"LineDash", 4816, 0, "Line Dash", kLineDashes, COUNT(kLineDashes)},
    {"LineWidth", 4817, 0, "Line Width", kLineWidths, COUNT(kLineWidths)},
};

// Items and labels are parallel arrays, and itemCount is taken from the items alone. A command
// added without a label would make a reader of labels run past the end.
const int kLineSpacings[] = {1669, 1670, 1671, 3080};
const char* const kLineSpacingLabels[] = {"&Single", "1.&5", "&2", "&Other"};
const int kAlignments[] = {1720, 1722, 1723, 1724, 1725, 1726};
const char* const kAlignmentLabels[] = {"&Left", "&Centre", "&Right", "&Justify", "Justify &All", "Justify, Last Line Ri&ght"};
// The drawing toolbar's line-style menus: arrow heads at the start and the end, dashes, widths.
const int kStartArrowItems[] = {4299, 4300, 4301, 4302, 4303, 4304, 4305, 4306, 4307, 4308, 4309};
// Start and end arrows share kArrowLabels, so both lists need the same order of shapes: 4201 and
// 4301 both stand third and both read "Circle".
const int kEndArrowItems[] = {4199, 4200, 4201, 4202, 4203, 4204, 4205, 4206, 4207, 4208, 4209};
const char* const kArrowLabels[] = {"None", "Bar",    "Circle",  "Diamond", "Square", "Open",
                                    "Closed", "Slash", "Reverse", "Butt",    "Simple"};
const int kDashItems[] = {40365, 40366, 40367, 40368};
const char* const kDashLabels[] = {"None", "Built In 1", "Built In 2", "Custom..."};
const int kWidthItems[] = {40378, 40379, 40380, 40381, 40382, 40383};
const char* const kWidthLabels[] = {"1 pt", "2 pt", "4 pt", "6 pt", "8 pt", "Custom..."};
// Rows of one toolbar must stay next to each other, because taviPaletteButtons hands out a pointer
// to the first one and a count.
const TaviPaletteButton kPaletteButtons[] = {
    {2877, 40130, 4683, 461, "Line Spacing...", 1669, 0, 1, kLineSpacings, kLineSpacingLabels, COUNT(kLineSpacings)},
    {2877, 40397, 4836, 867, "Align", 1720, 0, 1, kAlignments, kAlignmentLabels, COUNT(kAlignments)},
    {131, 4424, 4414, 1009, "Start Arrows", 4299, 4446, 2, kStartArrowItems, kArrowLabels, COUNT(kStartArrowItems)},
    {131, 4425, 4417, 1010, "End Arrows", 4199, 4447, 2, kEndArrowItems, kArrowLabels, COUNT(kEndArrowItems)},
    {131, 40371, 4674, 860, "Line Dash", 40365, 40369, 1, kDashItems, kDashLabels, COUNT(kDashItems)},
    {131, 40377, 4684, 862, "Line Width", 40378, 40384, 1, kWidthItems, kWidthLabels, COUNT(kWidthItems)},
};

// Changes the caller's string and also returns the result. Line feeds stay because taviDockRows
// splits at them: "A, B\r\n C" becomes "A,B\nC".
std::string clean(std::string* text) {
  std::string out;
  for (char c : *text)
    if (c != ' ' && c != '\t' && c != '\r') out += c;
  *text = out;
  return out;
}

// Drops empty pieces: "a,,b" at ',' gives "a" and "b", since at the second comma i equals start
// and nothing is pushed.
std::vector<std::string> split(const std::string& s, char at) {
  std::vector<std::string> out;
  size_t start = 0;
  // Runs one step past the last character so that the final piece is pushed without a closing
  // separator; the size test below keeps s[i] from being read there.
  for (size_t i = 0; i <= s.size(); i++) {
    if (i < s.size() && s[i] != at) continue;
    if (i > start) out.push_back(s.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

}  // namespace

const TaviToolbarDef* taviToolbars(int* count) {
  *count = COUNT(kToolbars);
  return kToolbars;
}

// The match is exact, including case. The result points into the static table, so the caller must
// not free it.
const TaviToolbarDef* taviFindToolbar(const std::string& name) {
  for (const TaviToolbarDef& t : kToolbars)
    if (name == t.name) return &t;
  return nullptr;
}

// For toolbar 131 this gives the row of command 4424 and a count of 4; the caller walks on from
// that pointer.
const TaviPaletteButton* taviPaletteButtons(int toolbar, int* count) {
  const TaviPaletteButton* first = nullptr;
  *count = 0;
  for (const TaviPaletteButton& b : kPaletteButtons) {
    if (b.toolbar != toolbar) continue;
    if (!first) first = &b;
    (*count)++;
  }
  return first;
}

// The itemCount test comes before items[0] so that a row without items is passed over. Toolbar
// 2877 with 1669 finds the "Line Spacing..." row.
const TaviPaletteButton* taviFindPaletteButton(int toolbar, int firstItem) {
  for (const TaviPaletteButton& b : kPaletteButtons)
    if (b.toolbar == toolbar && b.itemCount > 0 && b.items[0] == firstItem) return &b;
  return nullptr;
}

const TaviPaletteButton* taviPaletteOfMenu(int menu) {
  for (const TaviPaletteButton& b : kPaletteButtons)
    if (b.menu == menu) return &b;
  return nullptr;
}

const TaviPaletteButton* taviPaletteOfCommand(int command) {
  for (const TaviPaletteButton& b : kPaletteButtons)
    if (b.command == command) return &b;
  return nullptr;
}

std::vector<int> CBCGPToolbarMenuButton::GetItemCommands() const {
  std::vector<int> ids;
  for (const TaviMenuEntry& e : menu_)
    if (e.kind == kMenuItem) ids.push_back(e.id);
  return ids;
}

// Copies from the first kMenuOpen and tracks nesting in depth. For open, item, open, close, close
// the depth goes 1, 1, 2, 1, 0, and the copy ends at the last close.
std::vector<TaviMenuEntry> taviFirstSubmenu(const TaviMenuEntry* entries, int count) {
  std::vector<TaviMenuEntry> out;
  int depth = 0;
  for (int i = 0; i < count; i++) {
    // An empty out means that no submenu has begun yet, so lines before the first kMenuOpen are
    // skipped.
    if (out.empty() && entries[i].kind != kMenuOpen) continue;
    out.push_back(entries[i]);
    if (entries[i].kind == kMenuOpen) depth++;
    if (entries[i].kind == kMenuClose && --depth == 0) return out;
  }
  // Reached when there was no kMenuOpen or its close never came; a half-copied submenu is dropped.
  return {};
}

const TaviToolbarDef* taviPalettes(int* count) {
  *count = COUNT(kPalettes);
  return kPalettes;
}

bool taviIsToolbarCommand(int id) {
  // The arrays decay to pointers in this list and lose their length, which is why n is picked by
  // comparing addresses.
  for (const auto* table : {kToolbars, kPalettes}) {
    int n = table == kToolbars ? COUNT(kToolbars) : COUNT(kPalettes);
    for (int i = 0; i < n; i++)
      for (int k = 0; k < table[i].buttonCount; k++)
        if (id != 0 && table[i].buttons[k] == id) return true;
  }
  return false;
}

// Four rows, parted by line feeds. MenuBar and SignatureBar have no row in kToolbars, so
// taviFindToolbar returns null for them. The extern declarations in the header give these
// constants external linkage.
const char* const kTaviDockTop =
    "MenuBar\nAnnotBar,RedactBar,FormBar,SignatureBar,PagesBar,ToolBar,StdBar\nAlignBar,TextFormatBar\nTransBar";
const char* const kTaviDockBottom = "DrawBar,CompareBar,NavBar";
const char* const kTaviHiddenBars = "CompareBar,DrawBar,AlignBar,TransBar,AnnotBar,FormBar,RedactBar,SignatureBar,BulletBar";

// The text must be a writable copy of a dock list, since clean changes it. "A, B\n\nC" gives the
// rows {A, B} and {C}.
std::vector<std::vector<std::string>> taviDockRows(std::string* text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& row : split(clean(text), '\n')) {
    std::vector<std::string> names = split(row, ',');
    if (!names.empty()) rows.push_back(names);
  }
  return rows;
}

// Splits at commas only, so a line feed in the text would stay inside a name.
std::vector<std::string> taviBarList(std::string* text) { return split(clean(text), ','); }

// The message pane's position depends on the set: index 0 in set 0, 1 in set 1 and 2 in set 2.
// Find panes by id, not by a fixed index.
std::vector<int> taviStatusIndicators(int set) {
  std::vector<int> ids;
  if (set >= 1) ids.push_back(4508);
  if (set >= 2) ids.push_back(877);
  for (int id : {0, 4510, 4509, 4511, 3433, 59137, 59138, 59139}) ids.push_back(id);
  return ids;
}

TaviStatusPane taviStatusPane(int id) {
  switch (id) {
    case 0: return {0, -1, 0};
    case 4509: return {id, 100, 210};
    case 4510: return {id, 80, 211};
    case 4511: return {id, 100, 212};
    case 3433: return {id, 70, 213};
    case 4508: return {id, 24, 0};
    case 877: return {id, 230, 0};
    // Catches every id not listed above, not just the lock indicators.
    default: return {id, 40, 0};  // the keyboard lock indicators
  }
}

// The set returned is the argument for taviStatusIndicators. Secured with status -1 gives set 1,
// icon 2886 and tip 215.
TaviSecurityPanes taviSecurityPanes(bool secured, int signatureStatus) {
  // The braces zero every field, so a negative status leaves the signature text, bitmap and
  // background at 0.
  TaviSecurityPanes p{};
  p.set = signatureStatus >= 0 ? 2 : 1;
  p.iconBitmap = secured ? 2886 : 4679;
  p.iconTip = secured ? 215 : 598;
  if (signatureStatus == 0) {
    p.signatureText = 879, p.signatureBitmap = 4838, p.background = 0x96FF96;
  } else if (signatureStatus == 1) {
    p.signatureText = 880, p.signatureBitmap = 4839, p.background = 0xFFC896;
  } else if (signatureStatus > 1) {
    p.signatureText = 881, p.signatureBitmap = 4840, p.background = 0xFF9696;
  }
  return p;
}
