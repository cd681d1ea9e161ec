// Box frames, article beads and link areas of a page, read from its annotations and the
// document's threads.
#include "windows/source/tavi/CorvanRect.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipthread.h"
#include "windows/source/utils/strTable.h"

namespace {

const char* const kBoxKinds[] = {"Kestu Table Box", "Kestu Area Box", "Kestu Image Box", "Kestu Crop Box",
                                 "Snapshot"};

bool isBoxKind(const char* subtype) {
  for (const char* k : kBoxKinds)
    if (!strcmp(k, subtype)) return true;
  return false;
}

// Calls f(annotation dictionary, subtype) for every annotation of the page.
template <class F>
void forEachAnnot(IPDoc* doc, int page, F f) {
  IPDict* pageDict = doc && page >= 0 ? ipDocGetPageDict(doc, page) : nullptr;
  IPArray* annots = pageDict ? ipdm::probeQuietArray(pageDict, "Annots") : nullptr;
  int32_t n = ipArrayGetCount(annots);
  for (int32_t i = 0; i < n; i++) {
    IPObj* v = ipArrayGet(annots, i);
    if (!v || v->type != IP_DICT) continue;
    const char* subtype = ipdm::probeName(v->u.dict, "Subtype");
    if (subtype) f(v->u.dict, subtype);
  }
  kvoClearError();
}

// What a link does, by its action type: go to a place in this document, open another file,
// open a web address, launch a file; 0 for other actions and links without one.
constexpr int kLinkGoTo = 2, kLinkFile = 3, kLinkWeb = 4, kLinkLaunch = 5;
int linkKind(IPDict* link) {
  const char* s = ipAnnotGetActionType(link);
  kvoClearError();
  if (!s) return 0;
  if (!strcmp(s, "GoTo")) return kLinkGoTo;
  if (!strcmp(s, "GoToR")) return kLinkFile;
  if (!strcmp(s, "URI")) return kLinkWeb;
  if (!strcmp(s, "Launch")) return kLinkLaunch;
  return 0;
}

// The frame width of a box: BS's W, else the Border array's width, else 1; never below 0.
float annotFrameWidth(IPDict* annot) {
  float w = 1;
  if (IPDict* bs = ipdm::probeQuietDict(annot, "BS"))
    if (ipdm::number(ipdm::probeQuiet(bs, "W"), &w)) return w < 0 ? 0 : w;
  if (IPArray* border = ipdm::probeQuietArray(annot, "Border")) {
    IPObj* v = ipArrayGet(border, 2);
    float f = 0;
    w = v && ipdm::number(v, &f) ? f : 0;
  }
  kvoClearError();
  return w < 0 ? 0 : w;
}

std::string takeText(char* s) {
  std::string out = s ? s : "";
  free(s);
  return out;
}

}  // namespace

std::vector<TaviBoxItem> pageBoxItems(IPDoc* doc, int page) {
  std::vector<TaviBoxItem> items;
  forEachAnnot(doc, page, [&](IPDict* annot, const char* subtype) {
    bool link = !strcmp(subtype, "Link");
    if (!link && !isBoxKind(subtype)) return;
    TaviBoxItem item;
    if (ipAnnotGetRect(annot, &item.rect) != 0) return;
    item.subtype = subtype;
    item.borderWidth = annotFrameWidth(annot);
    item.label = takeText(ipAnnotGetIID(annot));
    if (item.label.empty()) {
      if (ipAnnotHasURI(annot)) item.label = getCorvanString(225);
      else if (ipAnnotHasLaunchFile(annot)) item.label = getCorvanString(658);
      else item.label = subtype;
    }
    items.push_back(item);
  });
  return items;
}

void boxFrameColour(const std::string& subtype, unsigned char rgb[3]) {
  unsigned char r = 192, g = 192, b = 192;
  if (subtype == "Kestu Table Box") r = 0, g = 0, b = 255;
  else if (subtype == "Kestu Area Box") r = 255, g = 255, b = 0;
  else if (subtype == "Kestu Image Box") r = 255, g = 5, b = 0;
  else if (subtype == "Kestu Crop Box") r = 0, g = 0, b = 0;
  rgb[0] = r;
  rgb[1] = g;
  rgb[2] = b;
}

bool boxFrameShown(int mouseMode, float borderWidth) {
  return (mouseMode >= 3 && mouseMode <= 6) || borderWidth > 0;
}

std::vector<TaviBead> pageBeads(IPDoc* doc, int page) {
  std::vector<TaviBead> beads;
  int32_t threads = doc ? ipDocGetThreadCount(doc) : 0;
  for (int32_t t = 0; t < threads; t++) {
    IPDict* thread = ipDocGetThread(doc, t);
    if (!thread) continue;
    char16_t title[81] = {};
    if (ipThreadGetiInfo(thread, "Title", title, 81) < 0) title[0] = 0;
    int32_t count = ipThreadGetBeadCount(thread);
    for (int32_t b = 0; b < count; b++) {
      IPDict* bead = ipThreadGetBead(thread, b);
      if (!bead || ipBeadGetPageIndex(doc, bead) != page) continue;
      TaviBead out;
      IPArray* r = ipdm::probeQuietArray(bead, "R");
      if (!r || !ipdm::rectFromArray(r, &out.rect)) continue;
      if (out.rect.left > out.rect.right) std::swap(out.rect.left, out.rect.right);
      if (out.rect.bottom > out.rect.top) std::swap(out.rect.bottom, out.rect.top);
      out.thread = t;
      out.bead = b;
      out.title = takeText(istrtoUTF8Alloc(title));
      beads.push_back(out);
    }
  }
  kvoClearError();
  return beads;
}

std::string beadLabel(const TaviBead& bead, bool shortForm) {
  char text[400];
  if (shortForm) snprintf(text, sizeof text, "%d-%d", bead.thread + 1, bead.bead + 1);
  else
    snprintf(text, sizeof text, "%d-%s-%d", bead.thread + 1, bead.title.empty() ? "Untitled" : bead.title.c_str(),
             bead.bead + 1);
  return text;
}

std::vector<CCorvanHitWnd> pageHitWindows(IPDoc* doc, int page) {
  std::vector<CCorvanHitWnd> windows;
  forEachAnnot(doc, page, [&](IPDict* annot, const char* subtype) {
    if (strcmp(subtype, "Link") != 0) return;
    CCorvanHitWnd w;
    w.page = page;
    if (ipAnnotGetRect(annot, &w.rect) != 0) return;
    w.dest.pageIndex = VIEWDEST_PAGE_UNKNOWN;
    int kind = linkKind(annot);
    if (kind == kLinkGoTo) {
      ViewDest d{};
      if (viewDestFromAnnot(doc, annot, &d) == 0) w.dest = d;
      else w.dest.kind = 0;
      kvoClearError();
    } else {
      w.dest.kind = static_cast<uint8_t>(kind);
      w.link.target = takeText(ipAnnotGetTarget(annot));
      w.link.newWindow = ipActionGetNewWindow(ipdm::probeQuietDict(annot, "A")) == 1;
    }
    windows.push_back(w);
  });
  return windows;
}

std::string hitWindowStatusText(const CCorvanHitWnd& w, const std::string& documentPath) {
  char text[200];
  switch (w.dest.kind) {
    case VIEWDEST_KIND_RESOLVED:
      if (w.dest.pageIndex == VIEWDEST_PAGE_UNKNOWN) return std::string();
      snprintf(text, sizeof text, "Jump to page %d", w.dest.pageIndex + 1);
      return text;
    case kLinkWeb:
      if (w.link.target.empty()) return std::string();
      return "Open website " + w.link.target.substr(0, 127);
    case kLinkFile:
    case kLinkLaunch: {
      const std::string& name = w.link.target;
      if (name.empty()) return std::string();
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".pdf") != 0) return "Open link " + name;
      std::string path = name;
      size_t slash = documentPath.rfind('/');
      if (name[0] != '/' && slash != std::string::npos) path = documentPath.substr(0, slash) + "/" + name;
      bool exists = kvoFileExists(path.c_str()) != 0;
      kvoClearError();
      return (exists ? "Open file " : "Cannot find the file ") + name;
    }
    default: return std::string();
  }
}

const CCorvanHitWnd* hitWindowAt(const std::vector<CCorvanHitWnd>& windows, const KVOPoint& at) {
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (at.x >= it->rect.left && at.x <= it->rect.right && at.y >= it->rect.bottom && at.y <= it->rect.top)
      return &*it;
  return nullptr;
}
