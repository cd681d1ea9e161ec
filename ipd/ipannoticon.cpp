// Annotation appearances, icons, stamps and geometry lists (see ipannoticon.h).
#include "ipd/ipannoticon.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/global.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgroup.h"
#include "ipd/ipgstate.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ippathops.h"
#include "ipd/ippattern.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/ipvisualtransform.h"

// Builds the display lists and boxes that annotations are drawn with, from stored appearance
// streams, icon and stamp files, or the annotation's own geometry. ipAnnotLoadAppearance is the
// crossing: given an AppearanceRequest it runs the AP stream, or else sends stamps to the page's
// stamp cache, notes to the icon files and the other kinds to ipAnnotBuildVisList. Lists live in
// arenas, so a list lasts no longer than its arena: the record's own, the page's, or
// page->stampArena for cached stamps, which records share. A stamp's place in kIPStampNames is
// also its slot in page->stamps, so the two must keep the same order and length.
const char* const kIPStampNames[23] = {"Approved",   "AsIs",           "Confidential",        "Departmental",
                                        "Draft",      "Experimental",   "Expired",             "Final",
                                        "ForComment", "ForPublicRelease", "NotApproved",       "NotForPublicRelease",
                                        "Sold",       "TopSecret",      "SignHere",            "Witness",
                                        "InitialHere", "Completed",     "Void",                "PreliminaryResults",
                                        "InformationOnly", "Accepted",  "Rejected"};

namespace {

// Tolerance for sizes, matrix entries and line ends: two values less than 0.0005 apart count as
// equal, and a side shorter than that counts as no side at all.
constexpr float kEps = 0.0005f;
// Strokes of an ink annotation and points of one stroke read at the most: far beyond a hand's.
constexpr int32_t kMaxInkPaths = 10000;
// Counts points, not numbers: the reading loop compares its index with twice this value, because
// each point takes two array entries.
constexpr int32_t kMaxInkPoints = 100000;
constexpr size_t kStampArenaBlock = 0x4000;

// One user stamp of a page: its list and box, keyed by the stamp annotation's Name.
struct UserStampNode {
  // The list lies in the page's stamp arena while the node itself comes from the heap, so the two
  // are released separately in ipPageFreeStampCache.
  IPVis* list;
  KVORect box;
  // Compared by pointer when a stamp is looked up, so it has to come from ipNameFromStr and not
  // from a copied string.
  IPName* key;
  UserStampNode* next;
};

// Runs parallel to kIconSizes: entry i here has its width and height in entry i there. The public
// icon index is this position plus 1.
const char* const kIconNames[7] = {"Note", "Comment", "Help", "Insert", "Key", "NewParagraph", "Paragraph"};
const float kIconSizes[7][2] = {{18, 20}, {19, 20}, {21, 23}, {12, 13}, {25, 13}, {21, 24}, {21, 24}};

// A name that may become part of a file path: letters, digits, '_' and '-' only.
bool safeName(const char* name) {
  // Null and empty names fail as well, so a true result means the name can stand as a file stem.
  // Dots, slashes, spaces and bytes outside ASCII fail, which keeps a name from leading to another
  // folder.
  if (!name || !name[0]) return false;
  for (const char* p = name; *p; p++) {
    char c = *p;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  }
  return true;
}

// Drops a leading "SB" or "SH", so "SBApproved" is looked up as "Approved". The test is
// case-sensitive and leaves table names such as "SignHere" and "Sold" whole. The result points
// into the argument and lasts only as long as it does.
const char* stripPrefix(const char* name) {
  if (name && (!strncmp(name, "SB", 2) || !strncmp(name, "SH", 2))) return name + 2;
  return name;
}

// The head of a detached list must have no predecessor, or a walk backwards would run into objects
// that do not belong to it.
void clearPrev(IPVis* list) {
  if (list) list->prev = nullptr;
}

// The box of the list's visible objects within 0..1000 on both axes.
KVORect visibleBounds(IPVis* list) {
  KVORect r{};
  ipVisListGetVisibleBBox(&r, list);
  r.left = std::fmax(r.left, 0.0f);
  r.bottom = std::fmax(r.bottom, 0.0f);
  r.right = std::fmin(r.right, 1000.0f);
  r.top = std::fmin(r.top, 1000.0f);
  // Clamping can turn a box inside out: one lying from 1200 to 1300 gets left 1200 and right 1000.
  // Such a box collapses to zero width here, so callers never compute a negative size from it.
  if (r.right < r.left) r.right = r.left;
  if (r.top < r.bottom) r.top = r.bottom;
  return r;
}

KVORect listBox(IPVis* list) {
  KVORect r{};
  ipVisListGetPaintedBBox(&r, list);
  return r;
}

// The inverse of the page's initial matrix (identity when it has none or it cannot be inverted).
IPMatrix pageInverse(IPPage* page) {
  IPMatrix initial = page->initialMatrix, inverse{1, 0, 0, 1, 0, 0};
  // A matrix whose four scale and turn entries are all zero is taken as not set; it could not be
  // inverted anyway.
  if (initial.a == 0 && initial.b == 0 && initial.c == 0 && initial.d == 0) return inverse;
  if (calcInverseMatrix(&inverse, &initial) != 0) {
    // A failed inversion is answered with the identity, so its error must not linger and be taken
    // by a later caller for a failed load.
    kvoClearError();
    return IPMatrix{1, 0, 0, 1, 0, 0};
  }
  return inverse;
}

// Runs one stream into a list under the matrix (in the list's own space: the page's initial
// matrix is undone).
IPVis* streamToList(IPPage* page, IPStream* stream, KVOChain* arena, const IPMatrix& m) {
  IPMatrix inv = pageInverse(page), full;
  ipMatrixConcat(&full, &m, &inv);
  return ipParseStreamToList(page, stream, arena, &full, nullptr);
}

// Clears the whole structure before setting the colour, so no field keeps stack contents. The
// argument c must hold three components.
void colourOf(IPColour* out, const float* c) {
  memset(out, 0, sizeof *out);
  ipColourSetRGB(out, c[0], c[1], c[2]);
}

}  // namespace

// ======================= icons =======================

int ipIconIndexFromName(const char* name) {
  if (!name) return 1;
  for (int i = 0; i < 7; i++)
    if (!strcmp(name, kIconNames[i])) return i + 1;
  return 1;
}

void ipIconSize(int index, float* width, float* height) {
  // An index out of range falls back to the Note icon, including the 0 that
  // ipAnnotItemGetIconIndex gives for a null record. Either output may be null.
  if (index < 1 || index > 7) index = 1;
  if (width) *width = kIconSizes[index - 1][0];
  if (height) *height = kIconSizes[index - 1][1];
}

int ipAnnotGetIconIndex(IPDict* annot) {
  const char* n = annot ? ipdm::probeName(annot, "Name") : nullptr;
  kvoClearError();
  return ipIconIndexFromName(n);
}

// A null record gives 0, which no icon has, while a record whose annotation lacks a Name gives 1.
int ipAnnotItemGetIconIndex(const AnnotItem* item) { return item ? ipAnnotGetIconIndex(item->dict) : 0; }

bool ipAnnotIsText(IPDict* annot) {
  const char* s = ipAnnotGetSubtype(annot);
  return s && !strcmp(s, "Text");
}

bool ipAnnotHasStandardIcon(IPDict* annot) {
  if (!ipAnnotIsText(annot)) return false;
  const char* n = ipdm::probeName(annot, "Name");
  kvoClearError();
  // Two cases end up here: with no Name entry at all the note counts as having the standard icon,
  // but with a Name entry that is not a name object it does not.
  if (!n) return !ipdm::probeRaw(annot, "Name");
  for (const char* k : kIconNames)
    if (!strcmp(n, k)) return true;
  return false;
}

// ======================= lists from streams and files =======================

int ipAppearanceFitMatrix(IPMatrix* matrix, IPDict* form, const KVORect* rect) {
  if (!matrix || !form || !rect) return 0;
  IPArray* b = ipdm::probeQuietArray(form, "BBox");
  KVORect box{};
  if (!b || !ipdm::rectFromArray(b, &box)) {
    kvoClearError();
    return 0;
  }
  // Corners may be stored in any order; without normalising, a swapped pair would give a negative
  // scale and mirror the picture.
  box = ipRectNormalised(box);
  float a = 1, d = 1;
  float rw = rect->right - rect->left, bw = box.right - box.left;
  // This guards the division below: a nearly zero BBox width would give a huge factor, and a
  // nearly zero rectangle would flatten the picture.
  if (std::fabs(rw) < kEps || std::fabs(bw) < kEps) return 0;
  if (std::fabs(rw - bw) >= kEps) a = rw / bw;
  float rh = rect->top - rect->bottom, bh = box.top - box.bottom;
  if (std::fabs(rh) < kEps || std::fabs(bh) < kEps) return 0;
  if (std::fabs(rh - bh) >= kEps) d = rh / bh;
  if (a == 1 && d == 1) return 0;
  IPMatrix scale{a, 0, 0, d, 0, 0}, out;
  ipMatrixConcat(&out, matrix, &scale);
  *matrix = out;
  return 0;
}

IPVis* ipAppearanceStreamToVisList(IPPage* page, IPStream* stream, KVOChain* arena, const KVORect* rect) {
  if (!page || !stream || !arena) return nullptr;
  IPMatrix m{1, 0, 0, 1, 0, 0};
  IPDict* d = ipStreamGetDict(stream);
  if (IPArray* ma = d ? ipdm::probeQuietArray(d, "Matrix") : nullptr) {
    IPMatrix read;
    // Read into a separate variable, so that a malformed Matrix leaves the identity in place
    // instead of a half-filled one.
    if (ipArrayGetMatrix(&read, ma) == 0) m = read;
    kvoClearError();
  }
  // A null rectangle means the appearance keeps its natural size.
  if (rect) ipAppearanceFitMatrix(&m, d, rect);
  // The stream's own matrix is applied by the form run; here it is applied to the list.
  IPVis* list = streamToList(page, stream, arena, m);
  clearPrev(list);
  return list;
}

// Contents may be a single stream or an array of them. The streams are collected first, then each
// is run into a list and the lists are joined in array order, which is also the painting order.
// Array entries that are not streams are passed over, and a stream that yields no list does not
// stop the others. Null comes back when nothing was produced.
IPVis* ipPageContentToVisList(IPPage* page, KVOChain* arena, const KVORect* rect) {
  (void)rect;
  if (!page || !page->dict || !arena) return nullptr;
  IPObj* c = ipdm::probeQuiet(page->dict, "Contents");
  std::vector<IPStream*> streams;
  if (c && c->type == IP_STREAM) streams.push_back(c->u.stream);
  else if (c && c->type == IP_ARRAY)
    for (int32_t i = 0; i < ipArrayGetCount(c->u.array); i++) {
      IPObj* s = ipArrayGet(c->u.array, i);
      if (s && s->type == IP_STREAM) streams.push_back(s->u.stream);
    }
  kvoClearError();
  IPVis* first = nullptr;
  IPVis* tail = nullptr;
  IPMatrix id{1, 0, 0, 1, 0, 0};
  for (IPStream* s : streams) {
    IPVis* l = streamToList(page, s, arena, id);
    if (!l) continue;
    if (!first) first = l;
    else {
      tail->next = l;
      l->prev = tail;
    }
    // One stream can yield several objects, so the tail has to be walked to the end of the new
    // piece before the next one is linked on.
    for (tail = l; tail->next;) tail = tail->next;
  }
  return first;
}

// Opens the first page of another PDF file and turns its content into a list in the caller's
// arena. Null means that the path was empty, the file did not open or the page gave no objects.
IPVis* ipLoadExternalVisList(IPDoc* doc, const char* path, KVOChain* arena, const KVORect* rect) {
  if (!doc || !path || !path[0] || !arena) return nullptr;
  IPPage* src = ipDocOpenSourceDoc(doc, path, 0, 0);
  if (!src) return nullptr;
  IPVis* list = ipPageContentToVisList(src, arena, rect);
  if (!list) return nullptr;
  ipVisListComputeTransparency(list);
  // With the stamp switch on, the visible part of the picture is moved to the origin: a box
  // starting at (20, 30) is shifted by (-20, -30). ipVisListRotateForPage depends on this, because
  // its matrices assume a picture whose lower left corner is (0, 0).
  if (ipGetStampSwitch()) {
    KVORect b = visibleBounds(list);
    if (b.left != 0 || b.bottom != 0) {
      IPMatrix m{1, 0, 0, 1, -b.left, -b.bottom};
      ipVisListTransform(src, list, nullptr, 1.0f, &m);
    }
  }
  return list;
}

// Swaps one colour for another in text and path objects, testing fill and stroke separately. Both
// sides are compared as RGB, so a colour given in another colour space matches when it converts to
// the same RGB value. A null colour on either side leaves the list alone.
void ipVisListReplaceColour(const IPColour* newColour, IPVis* list, const IPColour* oldColour) {
  if (!newColour || !oldColour) return;
  IPColour oldRGB{};
  ipColourToRGB(&oldRGB, oldColour);
  for (IPVis* v = list; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT && v->type != IP_VIS_PATH) continue;
    IPColour rgb{};
    ipColourToRGB(&rgb, &v->fill);
    // Fills whose inUse is -1 are left out even when their stored colour matches; the stroke test
    // below follows the same rule.
    if (v->fill.inUse != -1 && ipColourCompare(&rgb, &oldRGB) == 0) {
      v->fill = *newColour;
      v->fill.inUse = -3;
    }
    memset(&rgb, 0, sizeof rgb);
    ipColourToRGB(&rgb, &v->stroke);
    if (v->stroke.inUse != -1 && ipColourCompare(&rgb, &oldRGB) == 0) {
      v->stroke = *newColour;
      v->stroke.inUse = -3;
    }
  }
}

namespace {
// A path with a closed subpath (a close node or a rectangle): one that encloses an area.
bool enclosesArea(const IPVis* v) {
  for (IPPathNode* n = v->u.path.nodes; n; n = n->next) {
    int k = ipPathNodeKind(n);
    if (k == IP_PATH_NODE_CLOSE || k == IP_PATH_NODE_RECT || k == IP_PATH_NODE_CIRCLE) return true;
  }
  return false;
}
}  // namespace

void ipVisListStrokesToFills(IPVis* list) {
  // Open lines stay strokes: filled they would draw nothing (a saved underline or strike-out
  // line would vanish when read again).
  for (IPVis* v = list; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_PATH && v->paint == IP_PATH_STROKE && enclosesArea(v)) {
      // The fill takes over the stroke's colour before the paint kind changes, so the shape keeps
      // the colour it was seen in.
      v->fill = v->stroke;
      v->paint = IP_PATH_FILL;
    }
}

// ======================= stamps =======================

void ipStampFilePath(char* out, const char* name, int userStamp) {
  if (!out) return;
  out[0] = 0;
  if (userStamp != -1) {
    char* u = ipGetUserStampUTF8(userStamp);
    kvoClearError();
    if (u && safeName(u)) snprintf(out, 1024, "%s/%s.pdf", ipGetUserStampFolder(), u);
    // The UTF-8 name is owned here and is freed whether or not it was usable.
    free(u);
    return;
  }
  if (!safeName(name)) return;
  // The stamp folders carry upper-case language codes ("stamps-EN"); the interface language
  // may be set in lower case ("en").
  std::string lang = kvoGlobalGetLanguage() ? kvoGlobalGetLanguage() : "";
  // An unset language is an empty string, which fails this test and leaves the path empty.
  if (!safeName(lang.c_str())) return;
  for (char& c : lang)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string res = ipGetResourceFolder();
  // The stamp folder is a sibling of the resource folder. With resources in "/app/res", language
  // "en" and stamp "Draft", the result is "/app/stamps-EN/Draft.pdf". A resource folder without
  // any separator gives a path relative to the working directory.
  size_t cut = res.find_last_of("/\\");
  std::string folder = cut == std::string::npos ? std::string() : res.substr(0, cut);
  if (folder.empty()) snprintf(out, 1024, "%s-%s/%s.pdf", "stamps", lang.c_str(), name);
  else snprintf(out, 1024, "%s/%s-%s/%s.pdf", folder.c_str(), "stamps", lang.c_str(), name);
}

// Turns the picture by the page's rotation code and shifts it back so that it starts at the origin
// again. It relies on the box starting at (0, 0), as ipLoadExternalVisList leaves it when the
// stamp switch is on. For a box 100 wide and 40 high and code 1, a point (x, y) goes to (40 - y,
// x), so the corner (100, 40) lands on (0, 100) and the box becomes 40 by 100.
int ipVisListRotateForPage(IPPage* page, IPVis* list) {
  if (!page || !list) return 0;
  int code = page->rotation & 3;
  if (code == 0) return 0;
  KVORect b = visibleBounds(list);
  float w = b.right - b.left, h = b.top - b.bottom;
  IPMatrix m{};
  if (code == 1) m = IPMatrix{0, 1, -1, 0, h, 0};
  else if (code == 2) m = IPMatrix{-1, 0, 0, -1, w, h};
  else m = IPMatrix{0, -1, 1, 0, 0, w};
  return ipVisListTransform(page, list, nullptr, 1.0f, &m);
}

namespace {
KVOChain* stampArena(IPPage* page) {
  // Created on first use and kept in the page, since the cached lists are shared by all records
  // showing the same stamp. ipPageFreeStampCache releases it.
  if (!page->stampArena) page->stampArena = kvoChainCreate(kStampArenaBlock);
  return page->stampArena;
}

// Loads a stamp file into the arena: rotated for the page, its visible box taken.
IPVis* loadStampFile(IPPage* page, KVOChain* arena, const char* path, const KVORect* rect, KVORect* box) {
  // The switch is a setting outside this call, so its old value is saved and put back straight
  // after the load, before the result is even tested. Left on, it would also shift the icon files
  // loaded later.
  int32_t was = ipGetStampSwitch();
  ipSetStampSwitch(1);
  IPVis* list = ipLoadExternalVisList(page->doc, path, arena, rect);
  ipSetStampSwitch(was);
  if (!list) return nullptr;
  // The rotation comes before the box is measured, because a quarter turn swaps width and height
  // and the box must describe the turned picture.
  ipVisListRotateForPage(page, list);
  *box = visibleBounds(list);
  clearPrev(list);
  return list;
}
}  // namespace

// Supplies the "Confidential" stamp when the wanted one cannot be loaded, and keeps it in a slot
// of its own, apart from the regular "Confidential" slot. A path buffer passed in is overwritten
// and must hold 1024 characters; null uses a local one. When this file is missing as well, the
// slot stays empty and the next call tries again.
IPVis* ipStampLoadFallback(IPPage* page, KVOChain* arena, char* path, const KVORect* rect, KVORect* boxOut) {
  if (!page) return nullptr;
  IPPageStamp& slot = page->stampFallback;
  if (slot.list) {
    if (boxOut) *boxOut = slot.box;
    return slot.list;
  }
  char local[1024];
  if (!path) path = local;
  ipStampFilePath(path, "Confidential", -1);
  KVORect box{};
  IPVis* list = path[0] ? loadStampFile(page, arena ? arena : stampArena(page), path, rect, &box) : nullptr;
  if (!list) return nullptr;
  slot.list = list;
  slot.box = box;
  if (boxOut) *boxOut = box;
  return list;
}

// Loads one stamp file without looking into the cache, which is the work of ipStampGetVisList.
// When the path is empty or the load fails, the fallback stamp is returned instead, so a non-null
// result need not be the stamp asked for. In that case cacheBox is not written, only boxOut, and
// callers that cache the box have to allow for it.
IPVis* ipStampLoad(IPPage* page, KVOChain* arena, const char* name, const KVORect* rect, KVORect* boxOut,
                   KVORect* cacheBox, int userStamp) {
  if (!page) return nullptr;
  char path[1024];
  ipStampFilePath(path, name, userStamp);
  KVORect box{};
  IPVis* list = nullptr;
  if (path[0]) {
    // Reading the picture is no change of the document.
    int was = ipDocSuspendModified(page->doc, 1);
    list = loadStampFile(page, arena ? arena : stampArena(page), path, rect, &box);
    ipDocSuspendModified(page->doc, was);
  }
  // The error of a failed load is dropped, since the fallback may still succeed and its result
  // should not come with an error attached.
  kvoClearError();
  if (!list) return ipStampLoadFallback(page, arena, path, rect, boxOut);
  if (cacheBox) *cacheBox = box;
  if (boxOut) *boxOut = box;
  return list;
}

// Finds the list for a stamp annotation through the page's caches: user stamps by full name in a
// linked list, standard ones by table index, anything else by the fallback slot. The returned list
// is shared and belongs to the page, so the caller must not free it, and a change to it shows in
// every record using the same stamp.
IPVis* ipStampGetVisList(IPPage* page, AnnotItem* item, IPDict* dict, const KVORect* rect, KVORect* boxOut,
                         int userStamp) {
  if (!page || !dict) return nullptr;
  const char* raw = ipdm::probeName(dict, "Name");
  kvoClearError();
  if (!raw) return nullptr;
  const char* name = stripPrefix(raw);
  KVOChain* arena = stampArena(page);
  if (!arena) return nullptr;
  // From now on the record shows a list in the page's stamp arena, so its own arenas are released
  // and cleared. Lists the record held in them are gone after this; the caller has to store the
  // returned list in their place.
  if (item) {
    kvoChainFree(item->normal.arena);
    kvoChainFree(item->down.arena);
    item->normal.arena = item->down.arena = nullptr;
  }
  if (userStamp != -1) {
    // The key is the raw name with its prefix, whereas the file lookup uses the stripped name, so
    // two prefixes of one stamp get separate nodes.
    IPName* key = ipNameFromStr(raw);
    auto* node = static_cast<UserStampNode*>(page->userStamps);
    while (node && node->key != key) node = node->next;
    if (!node) {
      node = static_cast<UserStampNode*>(kvoCalloc(sizeof(UserStampNode), "User Stamp annot"));
      if (!node) return nullptr;
      node->key = key;
      node->next = static_cast<UserStampNode*>(page->userStamps);
      // The node joins the list before its picture is loaded. If the load fails the node stays
      // with a null list, and the next request finds it and tries again.
      page->userStamps = node;
    }
    if (node->list) {
      if (boxOut) *boxOut = node->box;
      return node->list;
    }
    node->list = ipStampLoad(page, arena, name, rect, boxOut, &node->box, userStamp);
    // When the fallback stamp was used, ipStampLoad filled only boxOut, so the cached box is taken
    // from there.
    if (node->list && boxOut) node->box = *boxOut;
    return node->list;
  }
  for (int i = 0; i < 23; i++)
    if (!strcmp(name, kIPStampNames[i])) {
      IPPageStamp& slot = page->stamps[i];
      if (slot.list) {
        if (boxOut) *boxOut = slot.box;
        return slot.list;
      }
      // The slot's box is passed as both outputs on purpose: a real load writes it as the cache
      // box, and the fallback writes it as boxOut, so the slot ends up right either way.
      slot.list = ipStampLoad(page, arena, name, rect, &slot.box, &slot.box, -1);
      if (slot.list && boxOut) *boxOut = slot.box;
      return slot.list;
    }
  return ipStampLoadFallback(page, arena, nullptr, rect, boxOut);
}

// Empties the slots, frees the heap nodes of user stamps and last the arena that holds the lists.
// Records that still point to a cached stamp list hold a dead pointer afterwards, so they must be
// gone or be given a new list before they are drawn.
void ipPageFreeStampCache(IPPage* page) {
  if (!page) return;
  for (IPPageStamp& s : page->stamps) s = IPPageStamp{};
  page->stampFallback = IPPageStamp{};
  for (auto* n = static_cast<UserStampNode*>(page->userStamps); n;) {
    // The link is read before the node is freed, since it lies inside the node.
    UserStampNode* next = n->next;
    free(n);
    n = next;
  }
  page->userStamps = nullptr;
  kvoChainFree(page->stampArena);
  page->stampArena = nullptr;
}

// ======================= loading an appearance =======================

IPVis* ipAnnotLoadAppearance(AppearanceRequest* req) {
  if (!req || !req->page || !req->item || !req->dict) return nullptr;
  IPPage* page = req->page;
  AnnotItem* item = req->item;
  IPDict* dict = req->dict;
  if (item->kind != ANNOT_HIGHLIGHT) {
    if (IPDict* ap = ipdm::probeQuietDict(dict, "AP")) {
      IPObj* e = ipdm::probeQuiet(ap, req->normal ? "N" : "D");
      kvoClearError();
      // An AP dictionary lacking the wanted stream ends the search; there is no retreat to icon or
      // geometry. An annotation with only an N stream thus has no separate down appearance. The
      // arena is required here, so a request without one fails as soon as AP exists.
      if (!e || e->type != IP_STREAM || !req->arena) return nullptr;
      IPVis* list = ipAppearanceStreamToVisList(page, e->u.stream, req->arena, &req->rect);
      kvoClearError();
      if (!list) return nullptr;
      AnnotKind k = item->kind;
      if (k == ANNOT_STRIKEOUT || k == ANNOT_UNDERLINE || k == ANNOT_SQUIGGLY) ipVisListStrokesToFills(list);
      ipVisListComputeTransparency(list);
      list->prev = nullptr;
      // The annotation's opacity is kept in the request, so it is divided out of the objects. With
      // 0.5, an object at 0.3 becomes 0.6, and one at 0.8 is capped at 1. Zero and negative values
      // are skipped, which also avoids a division by zero.
      if (req->opacity != 1.0f && req->opacity > 0)
        for (IPVis* v = list; v; v = ipVisNextInOrder(v)) v->opacity = std::fmin(1.0f, v->opacity / req->opacity);
      if (req->boxOut) *req->boxOut = listBox(list);
      return list;
    }
  }
  if (item->kind == ANNOT_STAMP)
    return ipStampGetVisList(page, item, dict, &req->rect, req->boxOut, req->userStamp);
  if (item->kind != ANNOT_TEXT)
    return req->hasColour ? ipAnnotBuildVisList(page, item, dict, &req->rect, req->boxOut, 1) : nullptr;
  // A note without a Name shows the Note icon, as readers draw it.
  const char* name = ipdm::probeName(dict, "Name");
  kvoClearError();
  if (!name) name = "Note";
  if (!safeName(name) || !req->arena) return nullptr;
  // The icons lie beside the resource folder in the installation ("icons" next to the fonts),
  // as the stamps do; inside it in older layouts.
  char path[1024];
  std::string res = ipGetResourceFolder();
  size_t cut = res.find_last_of("/\\");
  std::string beside = cut == std::string::npos ? std::string(".") : res.substr(0, cut);
  IPVis* list = nullptr;
  // The folder beside the resources is tried before the one inside, and the first that yields a
  // list wins. The down state has its own file: "Help" loads Help.pdf, or HelpDown.pdf when
  // pressed.
  for (const std::string& folder : {beside, res}) {
    snprintf(path, sizeof path, req->normal ? "%s/%s/%s.pdf" : "%s/%s/%sDown.pdf", folder.c_str(), "icons", name);
    list = kvoFileExists(path) ? ipLoadExternalVisList(page->doc, path, req->arena, &req->rect) : nullptr;
    kvoClearError();
    if (list) break;
  }
  if (!list) return nullptr;
  if (req->boxOut) *req->boxOut = listBox(list);
  // The icon's yellow takes the note's colour; a note without C keeps the icon's own.
  IPColour yellow{}, c{};
  ipColourSetRGB(&yellow, 1, 1, 0);
  colourOf(&c, item->colour);
  if (req->hasColour) ipVisListReplaceColour(&c, list, &yellow);
  list->prev = nullptr;
  return list;
}

// Rebuilds the record's normal appearance from its dictionary and stores list and box in the
// record. The list pointer is overwritten even when loading fails, so a failure leaves the record
// with a null list. An existing arena is reused, not emptied.
IPVis* ipAnnotItemBuildAppearance(IPPage* page, AnnotItem* item) {
  if (!page || !item) return nullptr;
  if (!item->normal.arena) item->normal.arena = kvoChainCreate(0x4000);
  if (!item->normal.arena) return nullptr;
  AppearanceRequest req{};
  req.page = page;
  req.item = item;
  req.dict = item->dict;
  req.normal = 1;
  req.arena = item->normal.arena;
  req.rect = item->rect;
  req.boxOut = &item->normal.box;
  req.userStamp = -1;
  req.hasColour = 1;
  req.opacity = item->opacity;
  item->normal.list = ipAnnotLoadAppearance(&req);
  return item->normal.list;
}

IPStream* ipAnnotItemGetNormalStream(IPPage* page, AnnotItem* item) {
  (void)page;
  IPDict* ap = item && item->dict ? ipdm::probeQuietDict(item->dict, "AP") : nullptr;
  IPObj* n = ap ? ipdm::probeQuiet(ap, "N") : nullptr;
  kvoClearError();
  return n && n->type == IP_STREAM ? n->u.stream : nullptr;
}

// Answers whether a highlight's stored appearance is placed in some way other than directly in
// page space. True comes back for other kinds, for a missing stream, for a Matrix that is not the
// identity and for a BBox that differs from the record's rectangle. A stream without a Matrix
// gives false at once, without a look at its BBox.
bool ipAnnotHighlightNeedsOffset(IPPage* page, AnnotItem* item) {
  if (!item) return true;
  if (item->kind != ANNOT_HIGHLIGHT) return true;
  IPStream* s = ipAnnotItemGetNormalStream(page, item);
  if (!s) return true;
  IPDict* d = ipStreamGetDict(s);
  IPArray* ma = ipdm::probeQuietArray(d, "Matrix");
  if (!ma) return false;
  IPMatrix m{};
  if (ipArrayGetMatrix(&m, ma) == 0) {
    const float id[6] = {1, 0, 0, 1, 0, 0};
    const float mm[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
    for (int i = 0; i < 6; i++)
      if (std::fabs(mm[i] - id[i]) >= kEps) return true;
  }
  IPArray* ba = ipdm::probeQuietArray(d, "BBox");
  if (!ba) return false;
  KVORect b{};
  bool ok = ipdm::rectFromArray(ba, &b);
  kvoClearError();
  if (!ok) return false;
  b = ipRectNormalised(b);
  return !kvoRectEqual(&b, &item->rect);
}

// ======================= changing icons and stamps =======================

void ipAnnotItemSetIcon(IPPage* page, AnnotItem* item, const char* name, KVORect* rect) {
  if (!page || !item || !name || !rect) return;
  // The name is stored first, so that a failure here leaves the record and its appearance as they
  // were.
  if (ipAnnotSetName(page->doc, item->dict, name)) return;
  snprintf(item->iconName, sizeof item->iconName, "%s", name);
  // The old stream has to go, because ipAnnotLoadAppearance prefers AP and would bring the former
  // icon back.
  ipdm::remove(item->dict, "AP");
  kvoChainFree(item->normal.arena);
  kvoChainFree(item->down.arena);
  item->normal.arena = item->down.arena = nullptr;
  // The lists lived in the arenas just freed, so the pointers are cleared together with them.
  item->normal.list = item->down.list = nullptr;
  float w, h;
  ipIconSize(ipIconIndexFromName(name), &w, &h);
  rect->bottom = rect->top - h;
  rect->right = rect->left + w;
  item->normal.box = item->down.box = *rect;
  item->iconChanged = 1;
}

int ipAnnotItemSetStamp(IPPage* page, AnnotItem* item, const char* name, KVORect* rect, int userStamp) {
  if (!page || !item || !name || !rect) return KVO_ERR_TYPE_CHECK;
  if (int rc = ipAnnotSetName(page->doc, item->dict, name)) return rc;
  snprintf(item->iconName, sizeof item->iconName, "%s", name);
  // Removing AP is a precondition of ipAnnotItemPlaceStamp: its request carries no arena, and with
  // AP present the load would fail instead of reaching the stamp cache.
  ipdm::remove(item->dict, "AP");
  kvoChainFree(item->normal.arena);
  kvoChainFree(item->down.arena);
  item->normal.arena = item->down.arena = nullptr;
  item->normal.list = item->down.list = nullptr;
  item->normal.box = item->down.box = KVORect{};
  int rc = ipAnnotItemPlaceStamp(page->doc, page, item, rect, userStamp);
  if (!rc) item->appearanceChanged = 1;
  return rc;
}

// Loads the stamp, fits the rectangle to the picture and stores both in record and dictionary. The
// top left corner stays: left 50 and top 700 with a picture of 120 by 40 give right 170 and bottom
// 660. Records of other kinds are left alone with result 0.
int ipAnnotItemPlaceStamp(IPDoc* doc, IPPage* page, AnnotItem* item, KVORect* rect, int userStamp) {
  if (!page || !item || item->kind != ANNOT_STAMP || !rect) return 0;
  (void)doc;
  KVORect box{};
  AppearanceRequest req{};
  req.page = page;
  req.item = item;
  req.dict = item->dict;
  req.normal = 1;
  req.rect = *rect;
  req.boxOut = &box;
  req.userStamp = userStamp;
  req.hasColour = 1;
  req.opacity = item->opacity;
  IPVis* list = ipAnnotLoadAppearance(&req);
  // A load can fail without recording an error, so a code is supplied; otherwise the caller would
  // read 0 as success.
  if (!list) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NOT_EXIST;
  rect->bottom = rect->top - (box.top - box.bottom);
  rect->right = rect->left + (box.right - box.left);
  item->rect = *rect;
  if (int rc = ipAnnotSetRect(item->dict, rect)) return rc;
  // Both states share the one cached list, and the record holds no arena for it, so freeing the
  // record's arenas leaves the page's copy intact.
  item->normal.list = item->down.list = list;
  item->normal.box = item->down.box = box;
  item->appearanceChanged = 1;
  return ipdm::putRef(item->dict, "P", ipDictGetRef(page->dict));
}

// ======================= lists built from geometry =======================

void ipAnnotStrokeColour(IPColour* out, const AnnotItem* item) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  if (item) ipColourSetRGB(out, item->colour[0], item->colour[1], item->colour[2]);
}

// Gives 0 when BS or its W is missing or not a number. Ink annotations do not use this function;
// they fall back to 1.
float ipAnnotGetBorderStyleWidth(IPDict* annot) {
  IPDict* bs = annot ? ipdm::probeQuietDict(annot, "BS") : nullptr;
  float w = 0;
  if (!bs || !ipdm::number(ipdm::probeQuiet(bs, "W"), &w)) w = 0;
  kvoClearError();
  return w;
}

// Replaces the quad by its upright bounding box, with corners in the order bottom-left, top-left,
// top-right, bottom-right. Slanted quads grow by this.
void ipQuadAxisAlign(KVOQuad* quad) {
  if (!quad) return;
  KVORect b;
  kvoQuadBBox(&b, quad);
  quad->p[0] = {b.left, b.bottom};
  quad->p[1] = {b.left, b.top};
  quad->p[2] = {b.right, b.top};
  quad->p[3] = {b.right, b.bottom};
}

namespace {

// The whole quads of QuadPoints, read as P1 P2 P3 P4 = top-left, top-right, bottom-left,
// bottom-right into KVOQuad order (P3, P1, P2, P4).
std::vector<KVOQuad> readQuads(IPDict* dict) {
  std::vector<KVOQuad> out;
  IPArray* a = dict ? ipdm::probeQuietArray(dict, "QuadPoints") : nullptr;
  int32_t n = a ? ipArrayGetCount(a) : 0;
  // Only complete groups of eight are read: with 20 numbers there are two quads and the last four
  // are ignored. A group with a non-numeric entry is dropped and the reading goes on with the
  // next.
  for (int32_t i = 0; i + 8 <= n; i += 8) {
    float v[8];
    bool ok = true;
    for (int k = 0; k < 8; k++) ok = ok && ipdm::number(ipArrayGet(a, i + k), &v[k]);
    if (!ok) continue;
    KVOQuad q;
    q.p[0] = {v[4], v[5]};
    q.p[1] = {v[0], v[1]};
    q.p[2] = {v[2], v[3]};
    q.p[3] = {v[6], v[7]};
    out.push_back(q);
  }
  kvoClearError();
  return out;
}

// Paths are created in the page, and reading the page later would restart its arena and take them
// away. Builders therefore call this before their first makePath.
bool ensureParsed(IPPage* page) {
  int code = 0;
  ipPageGetFirstVisObject(page, &code);
  return code == 0;
}

// A detached path through the points, painted stroke (kind 15) or fill (kind 6), in the colour.
IPVis* makePath(IPPage* page, const KVOPoint* pts, int32_t n, bool fill, bool close, const IPColour& colour,
                float width) {
  IPVis* v = ipPathCreateFromPoints(page, 1, pts, n, fill ? IP_PATH_EOFILL : IP_PATH_STROKE, close ? 1 : 0, 0);
  if (!v) return nullptr;
  // The width is stored twice, as the object's line width and as the one the path is drawn with,
  // and the two have to agree.
  v->lineWidth = width;
  v->u.path.drawnLineWidth = width;
  if (fill) {
    v->fill = colour;
    v->fill.inUse = -3;
  } else {
    v->stroke = colour;
    v->stroke.inUse = -3;
  }
  return v;
}

// Expects a single object: last becomes v itself, so objects hanging behind v would be cut off by
// the next call.
void append(IPVis*& first, IPVis*& last, IPVis* v) {
  if (!first) first = v;
  else {
    last->next = v;
    v->prev = last;
  }
  last = v;
}

// Lines per quad from a function giving the two end points; a collapsed line ends the list.
template <typename F>
IPVis* linePerQuad(IPPage* page, AnnotItem* item, IPDict* dict, F&& ends) {
  if (!ensureParsed(page)) return nullptr;
  IPColour c;
  ipAnnotStrokeColour(&c, item);
  IPVis *first = nullptr, *last = nullptr;
  for (const KVOQuad& q : readQuads(dict)) {
    KVOPoint p[2];
    ends(q, p);
    // Also ends the loop for later quads, not just this one; the lines made so far are still
    // returned.
    if (std::fabs(p[0].x - p[1].x) < kEps && std::fabs(p[0].y - p[1].y) < kEps) break;
    IPVis* v = makePath(page, p, 2, false, false, c, 1.0f);
    if (!v) break;
    append(first, last, v);
  }
  return first;
}

}  // namespace

// Draws the rectangle's outline as a closed path on its four corners, with half of the line width
// falling outside. The corners are normalised first, and a rectangle without area gives null.
IPVis* ipSquareAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict, const KVORect* rect) {
  if (!page || !rect || !ensureParsed(page)) return nullptr;
  KVORect r = ipRectNormalised(*rect);
  if (r.right - r.left <= 0 || r.top - r.bottom <= 0) return nullptr;
  IPColour c;
  ipAnnotStrokeColour(&c, item);
  const KVOPoint pts[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  return makePath(page, pts, 4, false, true, c, ipAnnotGetBorderStyleWidth(dict));
}

IPVis* ipHighlightAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict) {
  if (!page || !ensureParsed(page)) return nullptr;
  IPColour c;
  ipAnnotStrokeColour(&c, item);
  IPVis *first = nullptr, *last = nullptr;
  for (KVOQuad q : readQuads(dict)) {
    ipQuadAxisAlign(&q);
    // The first corner is repeated at the end, so the outline is complete without the close flag.
    const KVOPoint pts[5] = {q.p[0], q.p[1], q.p[2], q.p[3], q.p[0]};
    IPVis* v = makePath(page, pts, 5, true, false, c, 0.0f);
    if (!v) break;
    append(first, last, v);
  }
  return first;
}

IPVis* ipStrikeOutAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict) {
  if (!page) return nullptr;
  // The quad is turned back by its angle so that it lies level, the middle height is taken from
  // its box, and the two ends are turned forward again. For level text from 100 to 120 the line
  // runs at 110; for slanted text it follows the slant, which a box of the unturned quad would not
  // give.
  return linePerQuad(page, item, dict, [](const KVOQuad& quad, KVOPoint* p) {
    double a = kvoQuadGetAngle(&quad) * M_PI / 180.0;
    double cs = std::cos(-a), sn = std::sin(-a);
    KVOQuad q = quad;
    for (KVOPoint& pt : q.p) pt = {static_cast<float>(pt.x * cs - pt.y * sn), static_cast<float>(pt.x * sn + pt.y * cs)};
    KVORect b;
    kvoQuadBBox(&b, &q);
    float mid = b.bottom + (b.top - b.bottom) * 0.5f;
    KVOPoint e[2] = {{b.left, mid}, {b.right, mid}};
    double cb = std::cos(a), sb = std::sin(a);
    for (int i = 0; i < 2; i++)
      p[i] = {static_cast<float>(e[i].x * cb - e[i].y * sb), static_cast<float>(e[i].x * sb + e[i].y * cb)};
  });
}

IPVis* ipUnderlineAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict) {
  if (!page) return nullptr;
  // The bottom edge: P3 to P4 (the quad's bottom-left and bottom-right).
  return linePerQuad(page, item, dict, [](const KVOQuad& q, KVOPoint* p) {
    p[0] = q.p[0];
    p[1] = q.p[3];
  });
}

// An open wedge from the lower left corner up to the middle of the top edge and down to the lower
// right. A rectangle from x = 10 to 20 has its peak at x = 15.
IPVis* ipCaretAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict, const KVORect* rect) {
  (void)dict;
  if (!page || !rect || !ensureParsed(page)) return nullptr;
  IPColour c;
  ipAnnotStrokeColour(&c, item);
  KVORect r = *rect;
  const KVOPoint pts[3] = {{r.left, r.bottom}, {r.left + (r.right - r.left) * 0.5f, r.top}, {r.right, r.bottom}};
  return makePath(page, pts, 3, false, false, c, 1.0f);
}

IPVis* ipSquigglyAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict) {
  if (!page || !ensureParsed(page)) return nullptr;
  IPColour c;
  ipAnnotStrokeColour(&c, item);
  IPVis *first = nullptr, *last = nullptr;
  for (KVOQuad q : readQuads(dict)) {
    KVORect b;
    kvoQuadBBox(&b, &q);
    float amp = (b.top - b.bottom) * 0.25f, len = b.right - b.left;
    // Points lie about 2 units apart: a length of 100 gives 50 points with a step of 2. Up to a
    // length of 20 the count stays at 10, so short words get tighter waves instead of too few.
    int32_t n = len <= 20 ? 10 : static_cast<int32_t>(len * 0.5f);
    if (n < 2) break;
    float step = len / n;
    auto* pts = static_cast<KVOPoint*>(kvoMalloc(sizeof(KVOPoint) * n, "ipSquigglyAnnotCreateVisList"));
    if (!pts) break;
    for (int32_t i = 0; i < n; i++) pts[i] = {b.left + i * step, b.bottom + ((i & 1) ? amp : 0.0f)};
    IPVis* v = makePath(page, pts, n, false, false, c, 1.0f);
    free(pts);
    if (!v) break;
    append(first, last, v);
  }
  return first;
}

// Calls the builder for the record's kind and then moves the result into the annotation's own
// space. Kinds without a builder, such as lines and polygons, give null.
IPVis* ipAnnotBuildVisList(IPPage* page, AnnotItem* item, IPDict* dict, const KVORect* rect, KVORect* boxOut,
                           int hasColour) {
  if (!hasColour || !page || !item || !rect) return nullptr;
  IPVis* list = nullptr;
  switch (item->kind) {
    case ANNOT_SQUARE: list = ipSquareAnnotCreateVisList(page, item, dict, rect); break;
    case ANNOT_HIGHLIGHT: list = ipHighlightAnnotCreateVisList(page, item, dict); break;
    case ANNOT_STRIKEOUT: list = ipStrikeOutAnnotCreateVisList(page, item, dict); break;
    case ANNOT_UNDERLINE: list = ipUnderlineAnnotCreateVisList(page, item, dict); break;
    case ANNOT_CARET: list = ipCaretAnnotCreateVisList(page, item, dict, rect); break;
    case ANNOT_SQUIGGLY: list = ipSquigglyAnnotCreateVisList(page, item, dict); break;
    case ANNOT_INK: list = ipInkAnnotCreateVisList(page, item, dict); break;
    default: return nullptr;
  }
  if (!list) return nullptr;
  // The box is measured before the move below, so it is in page coordinates while the list is not.
  if (boxOut) *boxOut = listBox(list);
  // Puts the rectangle's lower left corner at the origin: with left 100 and bottom 200, a point at
  // (110, 205) becomes (10, 5).
  IPMatrix m{1, 0, 0, 1, -rect->left, -rect->bottom};
  ipVisListTransform(page, list, nullptr, 1.0f, &m);
  return list;
}

IPVis* ipInkAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict) {
  if (!page || !dict || !ensureParsed(page)) return nullptr;
  IPColour c;
  ipAnnotStrokeColour(&c, item);
  // The width: BS W, else the Border array's third number, else 1.
  float width = 1;
  // A BS dictionary settles the matter even without a usable W: the width is then 1 and Border is
  // not consulted.
  if (IPDict* bs = ipdm::probeQuietDict(dict, "BS")) {
    if (!ipdm::number(ipdm::probeQuiet(bs, "W"), &width)) width = 1;
  } else if (IPArray* border = ipdm::probeQuietArray(dict, "Border")) {
    if (ipArrayGetCount(border) < 3 || !ipdm::number(ipArrayGet(border, 2), &width)) width = 1;
  }
  kvoClearError();
  IPArray* ink = ipdm::probeQuietArray(dict, "InkList");
  IPVis *first = nullptr, *last = nullptr;
  for (int32_t i = 0; ink && i < ipArrayGetCount(ink) && i < kMaxInkPaths; i++) {
    IPObj* stroke = ipArrayGet(ink, i);
    if (!stroke || stroke->type != IP_ARRAY) continue;
    IPArray* a = stroke->u.array;
    std::vector<KVOPoint> pts;
    // Coordinates are taken in pairs, so an odd number at the end is ignored. A pair with a
    // non-numeric part is skipped and its neighbours are joined directly.
    for (int32_t k = 0; k + 1 < ipArrayGetCount(a) && k < 2 * kMaxInkPoints; k += 2) {
      float x = 0, y = 0;
      if (ipdm::number(ipArrayGet(a, k), &x) && ipdm::number(ipArrayGet(a, k + 1), &y)) pts.push_back({x, y});
    }
    if (pts.size() == 1) pts.push_back(pts[0]);  // a dot: a line of no length, drawn by its caps
    if (pts.empty()) continue;
    IPVis* v = makePath(page, pts.data(), static_cast<int32_t>(pts.size()), false, false, c, width);
    if (!v) break;
    v->u.path.lineCap = 1;  // round, as a pen draws
    v->u.path.lineJoin = 1;
    append(first, last, v);
  }
  kvoClearError();
  return first;
}

// Makes one filled polygon per quad and wraps each in its own transparency group. The groups come
// back as a detached list that belongs to no page list yet. A failure on any quad gives null for
// the whole call. A style object, when given, lends its graphics states and layer.
IPVis* ipHighlightBuildVisList(IPPage* page, const KVOQuad* quads, int32_t count, const IPVis* style,
                               const IPColour* colour, float opacity) {
  if (!page || !quads || count <= 0) return nullptr;
  IPColour none{};
  const IPColour& c = colour ? *colour : none;
  IPVis *first = nullptr, *last = nullptr;
  // Multiply darkens what lies beneath instead of covering it, so black text stays readable under
  // the colour.
  uint8_t multiply = ipBlendModeFromName("Multiply");
  for (int32_t i = 0; i < count; i++) {
    const KVOQuad& q = quads[i];
    const KVOPoint pts[5] = {q.p[0], q.p[3], q.p[2], q.p[1], q.p[0]};
    IPVis* poly = makePath(page, pts, 5, true, true, c, 0.0f);
    if (!poly) return nullptr;
    if (style) {
      poly->extGStates = style->extGStates;
      poly->extGTop = style->extGTop;
      poly->layer = style->layer;
    }
    // The polygon is wrapped inside a scratch parent, so that the new group takes its place
    // there and never in the page's own list.
    IPVis* holder = ipGroupCreate(page, IP_GROUP_SELECT);
    if (!holder) return nullptr;
    ipGroupAddChild(holder, poly);
    // Every line of a highlight is seen through at the same opacity.
    IPVis* group = ipPageMakeTransparencyForm(page, poly, opacity, poly, multiply, nullptr);
    if (!group) return nullptr;
    // The group is cut loose from the scratch parent on both sides; a parent or sibling link left
    // behind would tie the returned list to an object nobody uses.
    holder->child = nullptr;
    group->parent = nullptr;
    group->prev = group->next = nullptr;
    append(first, last, group);
  }
  return first;
}

// Builds a highlight covering the record's whole rectangle as a single quad and hands the list to
// the record through ipAnnotItemAdoptVisList. The opacity comes from the record, so it must be set
// beforehand.
int ipHighlightCreateVisList(IPPage* page, AnnotItem* item, float lineWidth, const float* colour) {
  if (!page || !item) return KVO_ERR_TYPE_CHECK;
  KVOQuad q;
  kvoQuadFromRect(&q, &item->rect);
  IPColour c{};
  if (colour) colourOf(&c, colour);
  IPVis* list = ipHighlightBuildVisList(page, &q, 1, nullptr, colour ? &c : nullptr, item->opacity);
  if (!list) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Unable to create vis list for highlight annot");
    return KVO_ERR_NOT_EXIST;
  }
  KVORect r = item->rect;
  ipAnnotItemAdoptVisList(page, item, list, &r, lineWidth);
  return 0;
}

IPVis* ipPageAddHighlightAnnot(IPPage* page, const KVOQuad* quads, int32_t count, const IPGState* gstate,
                               const IPColour* colour, float opacity) {
  if (!page || !quads || count <= 0) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "No page or quads for ipPageAddHighlightAnnot");
    return nullptr;
  }
  // The polygons live in the page's arena: the page is read first, so that reading it later
  // does not start the arena afresh under them.
  if (!ensureParsed(page)) return nullptr;
  // An explicit colour takes precedence over the graphics state's fill.
  if (!colour && gstate) colour = &gstate->fill;
  // An opacity of zero or less is read as not given and becomes 1.
  IPVis* list = ipHighlightBuildVisList(page, quads, count, nullptr, colour, opacity > 0 ? opacity : 1.0f);
  if (!list && !kvoErrorCode()) IP_ERR(KVO_ERR_NOT_EXIST, "Unable to create vis list for highlight annot");
  return list;
}

// Gives one quad for the whole annotation: for text markup the union of all complete QuadPoints
// groups, for other kinds, or markup without that array, the record's rectangle. When the array
// exists but holds fewer than eight entries, out is not written, so the caller should set it
// beforehand.
void ipAnnotItemGetQuad(const AnnotItem* item, KVOQuad* out) {
  if (!item || !out) return;
  if (ipAnnotKindIsMarkup(item->kind)) {
    IPArray* a = item->dict ? ipdm::probeQuietArray(item->dict, "QuadPoints") : nullptr;
    if (a) {
      // Read as bottom-left, bottom-right, top-right, top-left: KVOQuad P1, P4, P3, P2.
      int32_t n = ipArrayGetCount(a);
      KVOQuad acc{};
      bool any = false;
      for (int32_t i = 0; i + 8 <= n; i += 8) {
        float v[8] = {};
        for (int k = 0; k < 8; k++) ipdm::number(ipArrayGet(a, i + k), &v[k]);
        KVOQuad q;
        q.p[0] = {v[0], v[1]};
        q.p[1] = {v[6], v[7]};
        q.p[2] = {v[4], v[5]};
        q.p[3] = {v[2], v[3]};
        // The first quad is taken as it is; a union with the zeroed start value would stretch the
        // result to the page origin.
        if (!any) acc = q;
        else {
          KVOQuad u;
          kvoQuadUnion(&u, &acc, &q);
          acc = u;
        }
        any = true;
      }
      kvoClearError();
      if (any) *out = acc;
      return;
    }
  }
  kvoQuadFromRect(out, &item->rect);
}
