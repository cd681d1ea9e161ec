// View context menus and popup preparation (see ContextMenus.h).
#include "windows/source/tavi/ContextMenus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/findInDir.h"
#include "windows/source/utils/strTable.h"

namespace {

// Short names for the tables below. Each table is a flat list in which an O entry starts a menu
// and the matching C ends it, so the two must balance. The outermost pair is the popup itself and
// carries its id; inner submenus have id 0.
constexpr int O = kMenuOpen, I = kMenuItem, S = kMenuSeparator, C = kMenuClose;

// A command may carry another label elsewhere: 4761 is "Unlink" here and "Disconnect" in the text
// and object menus.
const TaviMenuEntry kTextConnect[] = {
    {O, 4682, "Text Connect"},
    {I, 3229, "&Split Paragraphs"}, {I, 3230, "Merge &Vertically"}, {I, 4761, "&Unlink"}, {S, 0, nullptr},
    {I, 3059, "Select &None"},
    {C, 0, nullptr},
};

// In the labels a single & marks the access key; a literal ampersand is written &&, as in "Find &&
// Replace" of the text menu.
const TaviMenuEntry kHand[] = {
    {O, 4681, "Hand Popup"},
    {I, 3176, "Place P&DF...."},
    {O, 0, "&Export"}, {I, 4469, "&Pages As..."}, {I, 4470, "&Articles As..."}, {C, 0, nullptr},
    {I, 4716, "Attach to Emai&l..."},
    {S, 0, nullptr},
    {O, 0, "Document"}, {I, 3149, "Proper&ties..."}, {I, 3150, "&Security..."}, {I, 3009, "&Fonts..."},
    {I, 3247, "&Word Count..."}, {I, 3141, "&Change Log..."}, {C, 0, nullptr},
    {O, 0, "&Pages"}, {I, 3180, "Insert &New..."}, {I, 3144, "Insert &From Document..."},
    {I, 4728, "Insert From &Scanner..."}, {S, 0, nullptr}, {I, 3146, "&Extract..."}, {I, 3145, "&Delete..."},
    {I, 3147, "&Rotate..."}, {I, 3148, "Resi&ze..."}, {I, 3168, "Re-&order..."}, {I, 3184, "Remo&ve Crop..."},
    {S, 0, nullptr}, {I, 4150, "&Margins..."}, {I, 4623, "&Labels..."}, {I, 3026, "&Attributes..."},
    {C, 0, nullptr},
    {O, 0, "Water&mark"}, {I, 4123, "&Add..."}, {I, 4124, "&Remove"}, {C, 0, nullptr},
    {S, 0, nullptr},
    {O, 0, "View"}, {I, 40334, "Thumbnails"}, {I, 3201, "&Bookmarks"}, {I, 4479, "&Comments"},
    {I, 3257, "La&yers"}, {I, 4758, "Show Form Fields"}, {C, 0, nullptr},
    {C, 0, nullptr},
};

// Several commands here, such as 3229, 4761 and 4633 to 4635, are also in the object menu under
// the same ids, so a changed id has to be changed in both tables.
const TaviMenuEntry kText[] = {
    {O, 4680, "Text Pop-up"},
    {I, 57635, "Cu&t"}, {I, 57634, "&Copy"}, {I, 57637, "&Paste"},
    {O, 0, "Insert Special"}, {I, 40422, "LTR Marker"}, {I, 40424, "RTL Marker"}, {C, 0, nullptr},
    {I, 3203, "Select All"},
    {S, 0, nullptr},
    {I, 40113, "Fonts..."},
    {O, 0, "St&yle"}, {I, 1665, "&Bold"}, {I, 1666, "&Italic"}, {I, 1334, "&Underline"},
    {I, 4664, "&Strikethrough"}, {I, 1327, "S&uperscript"}, {I, 1328, "Su&bscript"}, {I, 4474, "&Highlight"},
    {S, 0, nullptr}, {I, 3139, "&Underline Options..."}, {I, 3140, "Stri&kethrough Options..."},
    {I, 4793, "Highlight &Properties..."}, {S, 0, nullptr}, {I, 4792, "Disable Hyphenation"}, {C, 0, nullptr},
    {O, 0, "Alig&n"}, {I, 1720, "&Left"}, {I, 1722, "&Centre"}, {I, 1723, "&Right"}, {I, 1724, "&Justify"},
    {S, 0, nullptr}, {I, 3264, "&Top"}, {I, 3265, "&Middle"}, {I, 3266, "&Bottom"}, {C, 0, nullptr},
    {I, 3267, "&Fitting..."}, {I, 4800, "Spacing..."},
    {S, 0, nullptr},
    {O, 0, "Text &Box"}, {I, 3383, "&Rebuild"}, {I, 3504, "Rebuild with selected text"}, {S, 0, nullptr},
    {I, 3229, "&Split Paragraphs"}, {I, 3230, "Merge &Vertically"}, {S, 0, nullptr}, {I, 4761, "&Disconnect"},
    {O, 0, "Background Colour"}, {I, 4633, "None"}, {I, 4634, "White"}, {I, 4635, "Black"}, {C, 0, nullptr},
    {C, 0, nullptr},
    {S, 0, nullptr},
    {O, 0, "&Find && Replace"}, {I, 57636, "&Find..."}, {I, 57640, "Find &Again"}, {S, 0, nullptr},
    {I, 3071, "&Replace..."}, {I, 4700, "Re&dact..."}, {I, 3259, "Replace In File&s..."}, {S, 0, nullptr},
    {I, 3250, "Replace F&ont..."}, {C, 0, nullptr},
    {I, 3073, "C&heck Spelling..."}, {I, 4686, "Redact"},
    {S, 0, nullptr},
    {I, 3050, "&Remap Selected Text..."},
    {S, 0, nullptr},
    {I, 3299, "&Tag..."},
    {C, 0, nullptr},
};

// The alignment ids 3221 to 3226 act on objects and differ from the text menu's 1720 to 1724 and
// 3264 to 3266, though the labels are much alike.
const TaviMenuEntry kObject[] = {
    {O, 4679, "Object Tool"},
    {I, 57635, "Cu&t"}, {I, 57634, "&Copy"}, {I, 57637, "&Paste"}, {I, 40073, "Paste In Original Position"},
    {I, 3203, "Select All"}, {I, 3123, "Delete Selection"},
    {S, 0, nullptr},
    {O, 0, "&Align"}, {I, 3221, "&Top"}, {I, 3222, "&Middle"}, {I, 3223, "&Bottom"}, {S, 0, nullptr},
    {I, 3224, "&Left"}, {I, 3225, "&Center"}, {I, 3226, "&Right"}, {C, 0, nullptr},
    {O, 0, "Arran&ge"}, {I, 3052, "Bring To &Front"}, {I, 4655, "Bring Forward"}, {I, 3053, "Send To Bac&k"},
    {I, 4657, "Send Backward"}, {S, 0, nullptr}, {I, 4130, "Send To La&yer"}, {C, 0, nullptr},
    {S, 0, nullptr},
    {O, 0, "Text &Box"}, {I, 3229, "&Split Paragraphs"}, {I, 3230, "Merge &Vertically"}, {I, 4761, "&Disconnect"},
    {I, 3383, "&Rebuild"}, {S, 0, nullptr},
    {O, 0, "Background Colour"}, {I, 4633, "None"}, {I, 4634, "White"}, {I, 4635, "Black"}, {C, 0, nullptr},
    {C, 0, nullptr},
    {O, 0, "I&mage"}, {I, 3056, "&Insert..."}, {I, 3114, "&Replace Existing..."}, {I, 4695, "Resa&mple..."},
    {I, 3421, "&Extract To File..."}, {I, 40104, "E&dit..."}, {I, 40106, "Edit &With..."}, {S, 0, nullptr},
    {I, 4759, "&Properties..."}, {C, 0, nullptr},
    {O, 0, "Si&gnature"}, {I, 4134, "&Insert..."}, {I, 4132, "&Define..."}, {C, 0, nullptr},
    {S, 0, nullptr},
    {I, 3046, "&Group Selection"}, {I, 3047, "Ungroup S&election"}, {I, 3028, "&Lock Selection"},
    {I, 3029, "&Unlock All"}, {I, 3044, "&Hide Selection"}, {I, 3045, "Sho&w All"},
    {S, 0, nullptr},
    {O, 0, "&Border"}, {I, 4642, "No Border"}, {I, 4638, "1 pt"}, {I, 4639, "2 pt"}, {I, 4640, "3 pt"},
    {I, 4641, "Other..."}, {C, 0, nullptr},
    {I, 4136, "&Opacity..."},
    {O, 0, "Cli&pping Mask"}, {I, 3054, "&Convert To Clip"}, {I, 3055, "Convert &From Clip"}, {S, 0, nullptr},
    {I, 3088, "&Add to Clip"}, {I, 3173, "&Remove From Clip"}, {C, 0, nullptr},
    {S, 0, nullptr},
    {I, 3299, "&Tag..."},
    {C, 0, nullptr},
};

// Item 20000 must stay the only entry of its submenu, since that is how Prepare recognises the
// list to fill at run time. The built-in labels are more than display text: taviBuiltInStampIndex
// matches names against them, and the index it returns is the id less 4600.
const TaviMenuEntry kStamps[] = {
    {O, 4464, "Stamps"},
    {O, 0, "User Defined"}, {I, 20000, "None Loaded"}, {C, 0, nullptr},
    {O, 0, "Built In"}, {I, 4600, "Approved"}, {I, 4601, "As Is"}, {I, 4602, "Completed"},
    {I, 4603, "Confidential"}, {I, 4604, "Departmental"}, {I, 4605, "Draft"}, {I, 4606, "Experimental"},
    {I, 4607, "Expired"}, {I, 4608, "Final"}, {I, 4609, "For Comment"}, {I, 4610, "For Public Release"},
    {I, 4611, "Information Only"}, {I, 4612, "Not Approved"}, {I, 4613, "Not For Public Release"},
    {I, 4614, "Preliminary Results"}, {I, 4615, "Sold"}, {I, 4616, "Top Secret"}, {I, 4617, "Void"},
    {S, 0, nullptr}, {I, 4618, "Initial Here"}, {I, 4619, "Sign Here"}, {I, 4620, "Witness"}, {S, 0, nullptr},
    {I, 4621, "Accepted"}, {I, 4622, "Rejected"}, {C, 0, nullptr},
    {C, 0, nullptr},
};

// The count comes from the array's type, so adding entries to a table needs no other change.
template <size_t N>
const TaviMenuEntry* table(const TaviMenuEntry (&t)[N], int* count) {
  *count = static_cast<int>(N);
  return t;
}

// Reads entries from i into out and returns the index after the close entry that ended the level,
// or n at the end of the table. For the seven entries of kTextConnect the outer call reads the
// open entry, the inner one takes five children and returns 7, and the outer loop ends.
int parse(const TaviMenuEntry* e, int i, int n, PopupMenuLevel* out) {
  while (i < n) {
    const TaviMenuEntry& m = e[i++];
    if (m.kind == kMenuClose) return i;
    PopupMenuItem node{m.kind, m.id, m.text ? m.text : "", {}};
    if (m.kind == kMenuOpen) i = parse(e, i, n, &node.children);
    out->push_back(std::move(node));
  }
  return i;
}

// Looks at this level only; Prepare calls itself for each submenu, which is then searched in its
// turn.
bool contains(const PopupMenuLevel& items, int id) {
  for (const PopupMenuItem& n : items)
    if (n.kind == kMenuItem && n.id == id) return true;
  return false;
}

std::string textOr(int id, const char* fallback) {
  std::string t = getCorvanString(id);
  return t.empty() ? fallback : t;
}

// The reverse of parse: each submenu is written as its open entry, its children and a close entry,
// so the result has the balanced form of the tables.
void flatten(const PopupMenuLevel& items, std::vector<PopupEntry>* out) {
  for (const PopupMenuItem& n : items) {
    out->push_back({n.kind, n.id, n.text});
    if (n.kind == kMenuOpen) {
      flatten(n.children, out);
      out->push_back({kMenuClose, 0, ""});
    }
  }
}

// A line of an info file, at most 99 bytes.

}  // namespace

// Replaces the level with one item per name, numbered on from first: three names from 20000 get
// 20000 to 20002. With no names a single item tells so, and it has the id the first name would
// have had.
void PopupMenuPreparer::FillRunTimeList(PopupMenuLevel* menu, int first, const std::vector<std::string>& names,
                                        int none, const char* fallback) {
  menu->clear();
  if (names.empty()) menu->push_back({kMenuItem, first, textOr(none, fallback), {}});
  for (size_t i = 0; i < names.size(); i++) menu->push_back({kMenuItem, first + static_cast<int>(i), names[i], {}});
}

// A submenu is empty when nothing in it could be chosen. Separators and items without text do not
// count, inner submenus are judged the same way, and other items count only when permitted: one
// holding just 4766 and 4708 is empty, and adding 3176 makes it shown.
bool PopupMenuPreparer::IsEmptySubmenu(const PopupMenuItem& item) {
  if (item.kind != kMenuOpen) return false;
  for (const PopupMenuItem& c : item.children) {
    if (c.kind == kMenuSeparator || c.text.empty()) continue;
    if (c.kind == kMenuOpen ? !IsEmptySubmenu(c) : CBCGPToolBar::IsCommandPermitted(c.id)) return false;
  }
  return true;
}

// Fills and tidies one level (and the levels under it); false when it is not to be shown.
bool PopupMenuPreparer::Prepare(PopupMenuLevel* items) {
  // Marker ids tell which levels are filled at run time: a lone 20000 the stamps, 15000 the
  // signatures, 10000 the fonts. The first two return at once, so the tidying below is not applied
  // to them, and their result decides whether the submenu is shown.
  if (items->size() == 1 && (*items)[0].kind == kMenuItem && (*items)[0].id == 20000) return FillStampsMenu(items);
  if (contains(*items, 15000)) return FillSignaturesMenu(items);
  if (contains(*items, 10000)) {
    if (PopupCustomizing()) return false;
    std::vector<std::string> fonts;
    bool box = PopupFontNames(&fonts);
    items->clear();
    // The id is 10000 plus the index in the list of names, separators counted, so it leads
    // straight back to the name: "Arial", "-", "Courier" gives 10000, a separator and 10002. A
    // name starting with "-" stands for a separator.
    for (size_t i = 0; box && i < fonts.size(); i++) {
      if (fonts[i].compare(0, 1, "-") == 0) {
        if (!items->empty()) items->push_back({kMenuSeparator, 0, "", {}});
      } else {
        items->push_back({kMenuItem, 10000 + static_cast<int>(i), fonts[i], {}});
      }
    }
    if (items->empty()) items->push_back({kMenuItem, 10000, textOr(216, "No fonts"), {}});
  }
  PopupMenuLevel kept;
  for (PopupMenuItem& n : *items) {
    // The children are prepared before the test for emptiness, so that a list filled at run time
    // is judged by its real contents.
    if (n.kind == kMenuOpen && !Prepare(&n.children)) continue;
    // Only whole submenus are dropped; an item that is not permitted stays in a menu that has
    // other items.
    if (IsEmptySubmenu(n)) continue;
    // Separators: none at the top, one of a run.
    if (n.kind == kMenuSeparator && (kept.empty() || kept.back().kind == kMenuSeparator)) continue;
    kept.push_back(std::move(n));
  }
  // Runs are already reduced to one, so at most a single separator can be left at the end.
  if (!kept.empty() && kept.back().kind == kMenuSeparator) kept.pop_back();
  *items = std::move(kept);
  return true;
}

// Runs the whole path from table to flat list: parse, Prepare, flatten. The output is cleared
// first, so it is empty on false. It can be empty on true as well, when the popup itself was
// dropped as an empty submenu.
bool PopupMenuPreparer::PreparePopup(const TaviMenuEntry* entries, int count, std::vector<PopupEntry>* out) {
  out->clear();
  PopupMenuLevel items;
  parse(entries, 0, count, &items);
  if (!Prepare(&items)) return false;
  flatten(items, out);
  return true;
}

// The ids are those of the tables' first entries and the ones taviContextMenuForMode returns. Its
// 0 for no menu lands in the default, which gives null and a count of 0.
const TaviMenuEntry* taviContextMenu(int id, int* count) {
  switch (id) {
    case 4682: return table(kTextConnect, count);
    case 4681: return table(kHand, count);
    case 4680: return table(kText, count);
    case 4679: return table(kObject, count);
    case 4464: return table(kStamps, count);
    default: *count = 0; return nullptr;
  }
}

// Compares the name with the labels after taking out their spaces, upper and lower case being
// distinct: "NotForPublicRelease" matches item 4613 and gives 13. A null, empty or unknown name
// gives -1.
int taviBuiltInStampIndex(const char* name) {
  if (!name || !name[0]) return -1;
  for (const TaviMenuEntry& e : kStamps) {
    // Leaves out submenu titles, separators and the run-time item 20000.
    if (e.kind != I || e.id < 4600 || e.id > 4699 || !e.text) continue;
    std::string bare;
    for (const char* c = e.text; *c; c++)
      if (*c != ' ') bare += *c;
    if (bare == name) return e.id - 4600;
  }
  return -1;
}

// Linking text boxes goes before the mode, but only when the document may be modified; otherwise
// the mode decides as usual. A mode without a menu gives 0.
int taviContextMenuForMode(int mode, bool linkingTextBoxes, bool mayModify) {
  if (linkingTextBoxes && mayModify) return 4682;
  switch (mode) {
    case 0: return 4681;
    case 10:
    case 11: return 4680;
    case 12: return 4679;
    case 36: return 4464;
    default: return 0;
  }
}

// Whatever is not in this list is permitted, so a new command needs no entry.
bool CBCGPToolBar::IsCommandPermitted(int id) {
  static const int kNotPermitted[] = {4766, 4708, 4709, 4772, 4773, 4775, 4710, 4713};
  for (int n : kNotPermitted)
    if (n == id) return false;
  return true;
}

void taviParseSignatureInfo(const char* data, size_t size, SignatureEntry* entry) {
  // Lines 1 to 5, each cut at 99 characters (the rest of a longer line is passed over); the
  // identifier loses only its line break, so a last line without one keeps every character.
  std::string lines[5];
  size_t at = 0;
  for (std::string& line : lines) {
    // Missing lines stay empty and strtod reads them as 0: a file of "sig", "1.5" and "2" gives
    // the identifier "sig", a = 1.5, b = 2, and c and d 0.
    if (at >= size) break;
    size_t end = at;
    while (end < size && data[end] != '\n') end++;
    std::string whole(data + at, end - at);
    // The carriage return goes before the cut to 99, so it never counts as a character of the
    // line.
    if (!whole.empty() && whole.back() == '\r') whole.pop_back();
    line = whole.substr(0, 99);
    at = end + 1;
  }
  entry->identifier = lines[0].c_str();  // up to an embedded zero
  float* values[4] = {&entry->a, &entry->b, &entry->c, &entry->d};
  // Text that is no number also gives 0, and anything after the number is ignored.
  for (int i = 0; i < 4; i++) *values[i] = static_cast<float>(strtod(lines[i + 1].c_str(), nullptr));
  entry->e = entry->f = 0;
}

// Collects the folder's PDF files that have a .txt file of the same name beside them. False means
// that nothing was listed, whether the search found no PDF or none had its info file.
bool taviLoadSignatureList(const std::string& folder, std::vector<SignatureEntry>* list) {
  list->clear();
  std::string pattern = folder + "/*.pdf";
  char name[512];
  FindInDir* search = findInDirFirst(pattern.c_str(), name, sizeof name, 0, nullptr);
  if (!search) return false;
  do {
    std::string file(name);
    // The name is the file name without its last four characters, the ".pdf" of the pattern.
    SignatureEntry e{file.substr(0, file.size() >= 4 ? file.size() - 4 : 0), 0, 0, 0, 0, 0, 0, ""};
    // A PDF without its info file is no signature: it is passed over, the others stay.
    FILE* f = fopen((folder + "/" + e.name + ".txt").c_str(), "rb");
    // In a do loop, continue goes to the condition, so the next file name is still fetched.
    if (!f) continue;
    std::string text;
    char buffer[4096];
    size_t n;
    // Five short lines are all that is read; a huge file is not read whole.
    while (text.size() < 64 * 1024 && (n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    taviParseSignatureInfo(text.data(), text.size(), &e);
    list->push_back(std::move(e));
  } while (findInDirNext(search, name, sizeof name, nullptr));
  findInDirClose(search);
  // The order of the folder's names, as the desktop lists them (the directory's own order is
  // arbitrary).
  std::sort(list->begin(), list->end(), [](const SignatureEntry& x, const SignatureEntry& y) { return x.name < y.name; });
  return !list->empty();
}
