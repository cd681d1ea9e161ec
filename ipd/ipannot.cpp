// Annotation reading (see ipannot.h).
#include "ipd/ipannot.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipstring.h"
#include "ipd/ipvisual.h"

namespace {

char16_t* textEntry(IPDict* annot, const char* key) {
  IPObj* v = annot ? ipdm::probeQuiet(annot, key) : nullptr;
  char16_t* out = v && v->type == IP_STRING ? ipString2ichar(v->u.string) : nullptr;
  kvoClearError();
  return out;
}

// Whether the page's Annots array holds the dictionary.
bool pageHolds(IPDoc* doc, int32_t index, const IPDict* annot) {
  IPDict* page = ipDocGetPageDict(doc, index);
  IPArray* annots = page ? ipdm::probeQuietArray(page, "Annots") : nullptr;
  bool found = false;
  for (int32_t i = 0; annots && !found && i < ipArrayGetCount(annots); i++) {
    IPObj* a = ipArrayGet(annots, i);
    found = a && a->type == IP_DICT && a->u.dict == annot;
  }
  kvoClearError();
  return found;
}

// A text string as UTF-8 (UTF-16 after its byte-order mark, else one character a byte).
std::string textOf(const IPObj* v) {
  if (!v || v->type != IP_STRING) return std::string();
  char16_t* units = ipObjGetIString(v, nullptr);
  char* utf8 = units ? istrtoUTF8Alloc(units) : nullptr;
  std::string out = utf8 ? utf8 : "";
  free(utf8);
  free(units);
  kvoClearError();
  return out;
}

char* dupText(const std::string& s) { return s.empty() ? nullptr : strdup(s.c_str()); }

IPDict* actionOf(IPDict* annot) { return annot ? ipdm::probeQuietDict(annot, "A") : nullptr; }

// The file of a GoToR or Launch action: F as a string or a file specification (UF, F, Unix),
// else Launch's Unix or Win dictionary.
std::string fileOf(IPDict* action) {
  IPObj* f = ipdm::probeQuiet(action, "F");
  if (!f) {
    IPDict* platform = ipdm::probeQuietDict(action, "Unix");
    if (!platform) platform = ipdm::probeQuietDict(action, "Win");
    f = platform ? ipdm::probeQuiet(platform, "F") : nullptr;
  }
  if (!f) return std::string();
  if (f->type == IP_DICT) {
    for (const char* key : {"UF", "F", "Unix"}) {
      std::string s = textOf(ipdm::probeQuiet(f->u.dict, key));
      if (!s.empty()) return s;
    }
    return std::string();
  }
  return textOf(f);
}

}  // namespace

const char* ipAnnotGetSubtype(IPDict* annot) {
  const char* name = annot ? ipdm::probeName(annot, "Subtype") : nullptr;
  kvoClearError();
  return name;
}

char16_t* ipAnnotGetContents(IPDict* annot) { return textEntry(annot, "Contents"); }

char16_t* ipAnnotGetAuthor(IPDict* annot) { return textEntry(annot, "T"); }

const char* ipAnnotGetStampName(IPDict* annot) {
  const char* name = annot ? ipdm::probeName(annot, "Name") : nullptr;
  kvoClearError();
  return name;
}

int ipAnnotGetRect(IPDict* annot, KVORect* out) {
  *out = KVORect{};
  IPArray* rect = annot ? ipdm::probeQuietArray(annot, "Rect") : nullptr;
  KVORect r{};
  bool ok = rect && ipdm::rectFromArray(rect, &r);
  kvoClearError();
  if (!ok) return 14;
  *out = ipRectNormalised(r);
  return 0;
}

bool ipAnnotGetFlags(IPDict* annot, float* out) {
  bool ok = annot && ipdm::number(ipdm::probeQuiet(annot, "F"), out);
  kvoClearError();
  return ok;
}

int ipAnnotGetColour(IPDict* annot, float out[4]) {
  IPArray* c = annot ? ipdm::probeQuietArray(annot, "C") : nullptr;
  int count = 0;
  for (int32_t i = 0; c && i < ipArrayGetCount(c); i++) {
    float v = 0;
    if (!ipdm::number(ipArrayGet(c, i), &v)) break;
    if (count < 4) out[count] = v;
    count++;
  }
  kvoClearError();
  return count;
}

int32_t ipDocFindAnnotPage(IPDoc* doc, IPDict* annot) {
  if (!doc || !annot) return -1;
  // The page it names is the likely one; the rest are looked at in order.
  int32_t named = -1;
  if (IPDict* p = ipdm::probeQuietDict(annot, "P")) named = ipDocGetPageIndexOfDict(doc, p);
  kvoClearError();
  if (named >= 0 && pageHolds(doc, named, annot)) return named;
  int32_t count = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < count; i++)
    if (i != named && pageHolds(doc, i, annot)) return i;
  kvoClearError();
  return -1;
}

float ipAnnotGetBorderWidth(IPDict* annot) {
  if (!annot) return 0;
  float w = 1;
  if (IPDict* bs = ipdm::probeQuietDict(annot, "BS")) {
    IPObj* v = ipdm::probeQuiet(bs, "W");
    if (v && ipdm::number(v, &w)) return w < 0 ? 0 : w;
  }
  if (IPArray* border = ipdm::probeQuietArray(annot, "Border")) {
    IPObj* v = ipArrayGet(border, 2);
    float f = 0;
    w = v && ipdm::number(v, &f) ? f : 0;
    kvoClearError();
  }
  return w < 0 ? 0 : w;
}

char* ipAnnotGetIID(IPDict* annot) { return annot ? dupText(textOf(ipdm::probeQuiet(annot, "IID"))) : nullptr; }

int ipAnnotHasURIAction(IPDict* annot) {
  IPDict* a = actionOf(annot);
  return a && ipdm::probeRaw(a, "URI") ? 1 : 0;
}

int ipAnnotHasFileAction(IPDict* annot) {
  IPDict* a = actionOf(annot);
  return a && ipdm::probeRaw(a, "F") ? 1 : 0;
}

int ipLinkGetKind(IPDict* link) {
  if (!link) return IP_LINK_NONE;
  if (ipdm::probeRaw(link, "Dest")) return IP_LINK_GOTO;
  IPDict* a = actionOf(link);
  const char* s = a ? ipdm::probeName(a, "S") : nullptr;
  kvoClearError();
  if (!s) return IP_LINK_NONE;
  if (!strcmp(s, "GoTo")) return IP_LINK_GOTO;
  if (!strcmp(s, "GoToR")) return IP_LINK_FILE;
  if (!strcmp(s, "URI")) return IP_LINK_WEB;
  if (!strcmp(s, "Launch")) return IP_LINK_LAUNCH;
  return IP_LINK_NONE;
}

char* ipLinkGetTarget(IPDict* link) {
  IPDict* a = actionOf(link);
  switch (ipLinkGetKind(link)) {
    case IP_LINK_WEB: return dupText(textOf(ipdm::probeQuiet(a, "URI")));
    case IP_LINK_FILE:
    case IP_LINK_LAUNCH: return dupText(fileOf(a));
    default: return nullptr;
  }
}

int linkWantsNewWindow(IPDict* link) {
  IPDict* a = actionOf(link);
  IPObj* v = a ? ipdm::probeQuiet(a, "NewWindow") : nullptr;
  if (!v || v->type != IP_BOOL) return 0;
  return v->u.i ? 1 : 2;
}
