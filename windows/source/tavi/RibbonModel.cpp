// The ribbon as data (see RibbonModel.h).
#include "windows/source/tavi/RibbonModel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "global/ezxml.h"
#include "windows/source/tavi/TextToolBar.h"

namespace {

// Turns ribbon XML into a tree of elements, fills in the parts the program supplies, and converts
// between zoom factors and slider positions. ribbonRead picks one of two readers by the root's
// name; both build RibbonElement trees by recursion, leave out children that mayHold refuses, and
// stop at kMaxDepth. ribbonPrepare then changes the loaded tree in place through walkAll, the
// traversal that ribbonFindAll also uses, so lookups made afterwards see the changed ids.
constexpr int kMaxDepth = 16;
// Two straight segments meet at position 50: the lower half spreads 30..100 % over 50 steps (1.4 %
// each), the upper half 100..400 % over the other 50 (6 % each).
constexpr float kSliderMiddle = 50, kZoomLow = 30, kZoomHigh = 400;

// A command id: 0 when missing or not a number in 0..65535.
int numberOf(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  // strtol stops at the first character it cannot use, so *end catches trailing text ("12a" gives
  // 0) and errno catches a number too big for long. An explicit id of 0 cannot be told from a
  // missing one.
  if (errno || *end || v < 0 || v > 65535) return 0;
  return static_cast<int>(v);
}

int idOf(ezxml* node, const char* name) { return numberOf(ezxml_attr(node, name)); }

// Leaves *kind alone when the name is unknown. Colour buttons and groups have no name here, so
// they come only from the toolkit's format.
bool kindOf(const char* name, RibbonElement::Kind* kind) {
  static const struct {
    const char* name;
    RibbonElement::Kind kind;
  } kinds[] = {{"category", RibbonElement::kCategory}, {"panel", RibbonElement::kPanel},
               {"button", RibbonElement::kButton},     {"combo", RibbonElement::kCombo},
               {"gallery", RibbonElement::kGallery},   {"label", RibbonElement::kLabel},
               {"separator", RibbonElement::kSeparator}, {"pane", RibbonElement::kPane},
               {"slider", RibbonElement::kSlider}};
  for (const auto& k : kinds)
    if (strcmp(name, k.name) == 0) {
      *kind = k.kind;
      return true;
    }
  return false;
}

// Which kinds an element of a kind may hold.
bool mayHold(RibbonElement::Kind parent, RibbonElement::Kind child) {
  using K = RibbonElement;
  // Panes and sliders are in none of these lists, so the tree readers drop them; they enter the
  // model only through the status bar code.
  switch (parent) {
    case K::kCategory: return child == K::kPanel;
    case K::kPanel:
    case K::kButton:
    case K::kColour:
    case K::kGroup:
      return child == K::kButton || child == K::kCombo || child == K::kGallery || child == K::kLabel ||
             child == K::kSeparator || child == K::kColour || child == K::kGroup;
    default: return false;
  }
}

// ---- the toolkit's format ----

// The text of a child element ("" without it).
const char* childText(ezxml* node, const char* name) {
  // A null node is accepted so that lookups can be chained: without an "ID" node its "VALUE" reads
  // as "" and the id becomes 0.
  ezxml* c = node ? ezxml_child(node, name) : nullptr;
  return c && c->txt ? c->txt : "";
}

// "r, g, b" as 0xRRGGBB; components outside 0..255 or missing give 0.
unsigned colourOf(const char* text) {
  unsigned rgb = 0;
  int parts = 0;
  const char* p = text;
  while (p && *p && parts < 3) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(p, &end, 10);
    // end == p means no digits were found. In "255;128;0" the semicolon is not skipped below, and
    // without this test it would count as a component of 0.
    if (end == p || errno || v < 0 || v > 255) return 0;
    // Each component moves the earlier ones up a byte: "255, 128, 0" goes through 0xFF and 0xFF80
    // to 0xFF8000. Text after the third component is ignored.
    rgb = rgb << 8 | static_cast<unsigned>(v);
    parts++;
    p = end;
    while (*p == ' ' || *p == ',') p++;
  }
  return parts == 3 ? rgb : 0;
}

// Several toolkit names fold into one kind, so the model no longer tells a ComboBox_FontSize from
// a ComboBox; ribbonPrepare recognises that combo by its id instead.
bool kitKindOf(const char* name, RibbonElement::Kind* kind) {
  static const struct {
    const char* name;
    RibbonElement::Kind kind;
  } kinds[] = {{"Button", RibbonElement::kButton},        {"Button_Main_Panel", RibbonElement::kButton},
               {"Button_Color", RibbonElement::kColour},  {"ComboBox", RibbonElement::kCombo},
               {"ComboBox_FontSize", RibbonElement::kCombo}, {"Label", RibbonElement::kLabel},
               {"Separator", RibbonElement::kSeparator},  {"Group", RibbonElement::kGroup},
               {"StatusPane", RibbonElement::kPane},      {"Slider", RibbonElement::kSlider}};
  for (const auto& k : kinds)
    if (strcmp(name, k.name) == 0) {
      *kind = k.kind;
      return true;
    }
  return false;
}

// One kit element (false when it is of no kind the program knows).
bool readKitElement(ezxml* node, RibbonElement* e, int depth);

// The "ELEMENT"s of an "ELEMENTS" node that parent may hold, in order.
void readKitElements(ezxml* list, RibbonElement* parent, int depth) {
  // A list at the depth limit is ignored whole, which bounds the mutual recursion with
  // readKitElement however deep the XML nests.
  if (!list || depth >= kMaxDepth) return;
  for (ezxml* c = ezxml_child(list, "ELEMENT"); c; c = c->next) {
    RibbonElement e;
    // The kind is known only once the child is read, so its whole subtree is built before mayHold
    // can turn it down.
    if (!readKitElement(c, &e, depth + 1) || !mayHold(parent->kind, e.kind)) continue;
    parent->children.push_back(std::move(e));
  }
}

bool readKitElement(ezxml* node, RibbonElement* e, int depth) {
  if (!kitKindOf(childText(node, "ELEMENT_NAME"), &e->kind)) return false;
  e->id = numberOf(childText(ezxml_child(node, "ID"), "VALUE"));
  e->text = childText(node, "TEXT");
  if (e->kind == RibbonElement::kColour) e->colour = colourOf(childText(node, "COLOR"));
  // A missing "DEFAULT_COMMAND" reads as "", so only the exact text FALSE sets the flag.
  e->menuOnly = strcmp(childText(node, "DEFAULT_COMMAND"), "FALSE") == 0;
  readKitElements(ezxml_child(node, "ELEMENTS"), e, depth);
  return true;
}

// A "CATEGORY": its name and panels (its hidden elements belong to no panel and are not kept).
RibbonElement readKitCategory(ezxml* node, int context, const char* contextText) {
  RibbonElement category;
  category.kind = RibbonElement::kCategory;
  category.text = childText(node, "NAME");
  category.context = context;
  category.contextText = contextText;
  ezxml* panels = ezxml_child(node, "PANELS");
  for (ezxml* p = panels ? ezxml_child(panels, "PANEL") : nullptr; p; p = p->next) {
    RibbonElement panel;
    panel.kind = RibbonElement::kPanel;
    panel.text = childText(p, "NAME");
    // Depth 2 matches the plain format, where readChildren enters a category at 1 and its panels
    // at 2, so both formats are cut at the same level.
    readKitElements(ezxml_child(p, "ELEMENTS"), &panel, 2);
    category.children.push_back(std::move(panel));
  }
  return category;
}

// Elements of a status bar list: panes and sliders as they are, a group's members in turn, a
// button with a text (the page button) as a pane that runs its command.
void readKitStatus(ezxml* list, std::vector<RibbonElement>* out) {
  for (ezxml* c = list ? ezxml_child(list, "ELEMENT") : nullptr; c; c = c->next) {
    RibbonElement e;
    // Starting two short of the limit leaves room for a group's members (depth 15) and their
    // direct children (depth 16); anything lower is cut.
    if (!readKitElement(c, &e, kMaxDepth - 2)) continue;
    if (e.kind == RibbonElement::kGroup) {
      // Only the group's buttons are kept, each with its own children; the group's text and
      // members of other kinds, nested groups included, are lost.
      for (RibbonElement& member : e.children)
        if (member.kind == RibbonElement::kButton) out->push_back(std::move(member));
    } else if (e.kind == RibbonElement::kPane || e.kind == RibbonElement::kSlider || e.kind == RibbonElement::kButton) {
      e.children.clear();
      out->push_back(std::move(e));
    }
  }
}

// Every part is optional and a missing node leaves its list empty. "STATUS_BAR" hangs from the
// root, so it is read even without a "RIBBON_BAR".
void readKitRibbon(ezxml* root, RibbonDefinition* out) {
  ezxml* bar = ezxml_child(root, "RIBBON_BAR");
  if (ezxml* main = bar ? ezxml_child(bar, "CATEGORY_MAIN") : nullptr) {
    RibbonElement menu;
    // A temporary button as parent makes mayHold accept what a drop-down menu may hold. Only its
    // children are kept, those of "ELEMENTS" before those of "ELEMENTS_BOTTOM".
    menu.kind = RibbonElement::kButton;
    readKitElements(ezxml_child(main, "ELEMENTS"), &menu, 1);
    readKitElements(ezxml_child(main, "ELEMENTS_BOTTOM"), &menu, 1);
    out->main = std::move(menu.children);
  }
  if (ezxml* tabs = bar ? ezxml_child(bar, "TAB_ELEMENTS") : nullptr) {
    RibbonElement row;
    row.kind = RibbonElement::kPanel;
    readKitElements(ezxml_child(tabs, "ELEMENTS"), &row, 1);
    out->tabs = std::move(row.children);
  }
  ezxml* categories = bar ? ezxml_child(bar, "CATEGORIES") : nullptr;
  for (ezxml* c = categories ? ezxml_child(categories, "CATEGORY") : nullptr; c; c = c->next)
    out->categories.push_back(readKitCategory(c, 0, ""));
  ezxml* contexts = bar ? ezxml_child(bar, "CONTEXTS") : nullptr;
  for (ezxml* x = contexts ? ezxml_child(contexts, "CONTEXT") : nullptr; x; x = x->next) {
    int id = numberOf(childText(ezxml_child(x, "ID"), "VALUE"));
    ezxml* list = ezxml_child(x, "CATEGORIES");
    // A context without an id could never be shown.
    for (ezxml* c = id && list ? ezxml_child(list, "CATEGORY") : nullptr; c; c = c->next)
      out->categories.push_back(readKitCategory(c, id, childText(x, "TEXT")));
  }
  if (ezxml* status = ezxml_child(root, "STATUS_BAR")) {
    readKitStatus(ezxml_child(status, "ELEMENTS"), &out->status);
    readKitStatus(ezxml_child(status, "ELEMENTS_EXTENDED"), &out->status);
  }
}

void readChildren(ezxml* node, RibbonElement* parent, int depth) {
  if (depth >= kMaxDepth) return;
  // In ezxml, ordered leads to the next sibling of whatever name; next would visit only siblings
  // of the same name and lose the sequence of mixed controls.
  for (ezxml* c = node->child; c; c = c->ordered) {
    RibbonElement e;
    if (!kindOf(c->name, &e.kind) || !mayHold(parent->kind, e.kind)) continue;
    e.id = idOf(c, "id");
    e.image = idOf(c, "image");
    const char* text = ezxml_attr(c, "text");
    if (text) e.text = text;
    readChildren(c, &e, depth + 1);
    parent->children.push_back(std::move(e));
  }
}

// Visits an element before its children, so a visitor may replace e.children and the walk follows
// the new list. It must not add to or remove from the list that holds e, which is being iterated.
template <class F>
void walk(std::vector<RibbonElement>& list, F&& each) {
  for (RibbonElement& e : list) {
    each(e);
    walk(e.children, each);
  }
}

// The order is fixed: main menu, tab row, tabs, status bar. It decides which element ribbonFind
// returns for a repeated id and how ribbonPrepare numbers its elements.
template <class F>
void walkAll(RibbonDefinition* ribbon, F&& each) {
  walk(ribbon->main, each);
  walk(ribbon->tabs, each);
  walk(ribbon->categories, each);
  walk(ribbon->status, each);
}

// Searches below e at any depth but does not test e itself, so callers compare e.id separately.
bool holds(const RibbonElement& e, int id) {
  for (const RibbonElement& c : e.children)
    if (c.id == id || holds(c, id)) return true;
  return false;
}

}  // namespace

bool ribbonRead(const std::string& xml, RibbonDefinition* out) {
  *out = RibbonDefinition();
  if (xml.empty()) return false;
  // ezxml parses in place and its nodes point into this buffer, so it must be writable and outlive
  // root. The readers copy the texts into strings before the tree is freed.
  std::vector<char> text(xml.begin(), xml.end());
  text.push_back(0);
  ezxml* root = ezxml_parse_str(text.data(), text.size());
  if (!root) return false;
  // ezxml can return a tree for malformed text too, with the message in ezxml_error, so a non-null
  // root alone does not prove success.
  bool ok = ezxml_error(root)[0] == 0 && root->name &&
            (strcmp(root->name, "ribbon") == 0 || strcmp(root->name, "BCGP_RIBBON") == 0);
  if (ok && strcmp(root->name, "BCGP_RIBBON") == 0) {
    readKitRibbon(root, out);
  } else if (ok) {
    for (ezxml* c = root->child; c; c = c->ordered) {
      if (strcmp(c->name, "category") == 0) {
        RibbonElement category;
        category.kind = RibbonElement::kCategory;
        const char* t = ezxml_attr(c, "text");
        if (t) category.text = t;
        readChildren(c, &category, 1);
        out->categories.push_back(std::move(category));
      } else if (strcmp(c->name, "status") == 0) {
        for (ezxml* s = c->child; s; s = s->ordered) {
          RibbonElement e;
          if (!kindOf(s->name, &e.kind) || (e.kind != RibbonElement::kPane && e.kind != RibbonElement::kSlider)) continue;
          e.id = idOf(s, "id");
          const char* t = ezxml_attr(s, "text");
          if (t) e.text = t;
          out->status.push_back(std::move(e));
        }
      }
    }
  }
  ezxml_free(root);
  if (!ok) *out = RibbonDefinition();
  return ok;
}

// The pointers lead into the ribbon's vectors and hold only until those are changed or the ribbon
// goes. Id 0 matches every element without an id, categories and panels included.
std::vector<RibbonElement*> ribbonFindAll(RibbonDefinition* ribbon, int id) {
  std::vector<RibbonElement*> found;
  walkAll(ribbon, [&](RibbonElement& e) {
    if (e.id == id) found.push_back(&e);
  });
  return found;
}

RibbonElement* ribbonFind(RibbonDefinition* ribbon, int id) {
  std::vector<RibbonElement*> all = ribbonFindAll(ribbon, id);
  return all.empty() ? nullptr : all[0];
}

// Run this once per loaded ribbon: the combo lists are appended to, so a second call would repeat
// their entries.
int ribbonPrepare(RibbonDefinition* ribbon) {
  const auto& kSizes = kTextBarFontSizes;
  static const char* const kZooms[] = {"1600%", "800%", "400%", "200%", "100%", "75%", "50%", "25%", "12%"};
  int numbered = 0;
  walkAll(ribbon, [&](RibbonElement& e) {
    if (e.kind == RibbonElement::kCombo && e.id == 1138) e.items.insert(e.items.end(), std::begin(kSizes), std::end(kSizes));
    if (e.kind == RibbonElement::kCombo && e.id == 1678) e.items.insert(e.items.end(), std::begin(kZooms), std::end(kZooms));
    if (e.kind == RibbonElement::kButton && e.id == 3432) {
      // The item that holds the stamp list becomes the list itself: its entries are made
      // each time it opens.
      for (RibbonElement& item : e.children)
        if (item.id == 20000 || holds(item, 20000)) {
          // A holder without an id of its own (the toolkit's definitions) goes by the list's.
          if (item.id == 0) item.id = 20000;
          // The list is emptied before the walk goes down into the item, so entries the definition
          // had there are not visited; a 49000 among them takes no number.
          item.children.clear();
          item.role = RibbonElement::kStamps;
        }
    }
    if (e.kind == RibbonElement::kButton && e.id == 1560) e.role = RibbonElement::kFontButton;
    // Every element with this id loses it, whatever its kind, but only buttons get the role; from
    // here on the list is found by role, not by id.
    if (e.id == 4777) {
      if (e.kind == RibbonElement::kButton) e.role = RibbonElement::kSignatures;
      e.id = 0;
    }
    // The third match, for example, becomes 49002, and the last one that can be numbered 49999.
    if (e.id == 49000 && numbered < 1000) e.id = 49000 + numbered++;
  });
  return numbered;
}

float ribbonZoomToSlider(float zoom) {
  float z = zoom * 100;
  // A zoom of 0.65 gives (65 - 30) * 50 / 70 = 25; anything under 30 % lands on 0.
  if (z <= 100) return (std::max(kZoomLow, z) - kZoomLow) * kSliderMiddle / (100 - kZoomLow);
  // A zoom of 2.5 gives 150 * 50 / 300 + 50 = 75; anything over 400 % lands on 100.
  return (std::min(kZoomHigh, z) - 100) * (100 - kSliderMiddle) / (kZoomHigh - 100) + kSliderMiddle;
}

// Inverse of ribbonZoomToSlider within 30..400 %: position 25 gives 0.65 and 75 gives 2.5. Outside
// that range the zoom is not recovered: 6.0 goes to position 100 and comes back as 4.0.
float ribbonSliderToZoom(float position) {
  float s = std::min(100.0f, std::max(0.0f, position));
  if (s <= kSliderMiddle) return (s / kSliderMiddle * (100 - kZoomLow) + kZoomLow) / 100;
  return ((s - kSliderMiddle) / (100 - kSliderMiddle) * (kZoomHigh - 100) + 100) / 100;
}
