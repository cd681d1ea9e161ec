// The ribbon as data (see RibbonModel.h).
#include "windows/source/tavi/RibbonModel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "global/ezxml.h"

namespace {

constexpr int kMaxDepth = 16;
constexpr float kSliderMiddle = 50, kZoomLow = 30, kZoomHigh = 400;

int idOf(ezxml* node, const char* name) {
  const char* text = ezxml_attr(node, name);
  if (!text || !*text) return 0;
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno || *end || v < 0 || v > 65535) return 0;
  return static_cast<int>(v);
}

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
  switch (parent) {
    case K::kCategory: return child == K::kPanel;
    case K::kPanel:
    case K::kButton:
      return child == K::kButton || child == K::kCombo || child == K::kGallery || child == K::kLabel ||
             child == K::kSeparator;
    default: return false;
  }
}

void readChildren(ezxml* node, RibbonElement* parent, int depth) {
  if (depth >= kMaxDepth) return;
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

template <class F>
void walk(std::vector<RibbonElement>& list, F&& each) {
  for (RibbonElement& e : list) {
    each(e);
    walk(e.children, each);
  }
}

template <class F>
void walkAll(RibbonDefinition* ribbon, F&& each) {
  walk(ribbon->categories, each);
  walk(ribbon->status, each);
}

bool holds(const RibbonElement& e, int id) {
  for (const RibbonElement& c : e.children)
    if (c.id == id || holds(c, id)) return true;
  return false;
}

}  // namespace

bool ribbonRead(const std::string& xml, RibbonDefinition* out) {
  *out = RibbonDefinition();
  if (xml.empty()) return false;
  std::vector<char> text(xml.begin(), xml.end());
  text.push_back(0);
  ezxml* root = ezxml_parse_str(text.data(), text.size());
  if (!root) return false;
  bool ok = ezxml_error(root)[0] == 0 && root->name && strcmp(root->name, "ribbon") == 0;
  if (ok) {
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

int ribbonPrepare(RibbonDefinition* ribbon) {
  static const char* const kSizes[] = {"4", "6", "8", "9", "10", "12", "14", "16", "18",
                                       "20", "22", "24", "26", "28", "36", "48", "72"};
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
          item.children.clear();
          item.role = RibbonElement::kStamps;
        }
    }
    if (e.kind == RibbonElement::kButton && e.id == 1560) e.role = RibbonElement::kFontButton;
    if (e.id == 4777) {
      if (e.kind == RibbonElement::kButton) e.role = RibbonElement::kSignatures;
      e.id = 0;
    }
    if (e.id == 49000 && numbered < 1000) e.id = 49000 + numbered++;
  });
  return numbered;
}

float ribbonZoomToSlider(float zoom) {
  float z = zoom * 100;
  if (z <= 100) return (std::max(kZoomLow, z) - kZoomLow) * kSliderMiddle / (100 - kZoomLow);
  return (std::min(kZoomHigh, z) - 100) * (100 - kSliderMiddle) / (kZoomHigh - 100) + kSliderMiddle;
}

float ribbonSliderToZoom(float position) {
  float s = std::min(100.0f, std::max(0.0f, position));
  if (s <= kSliderMiddle) return (s / kSliderMiddle * (100 - kZoomLow) + kZoomLow) / 100;
  return ((s - kSliderMiddle) / (100 - kSliderMiddle) * (kZoomHigh - 100) + 100) / 100;
}
