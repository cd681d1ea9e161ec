// Queries on annotation dictionaries: border, identifier, link actions and targets.
#include "ipd/ipannot.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"

namespace {

// A text string as UTF-8: UTF-16 with its byte-order mark, else one byte a character (the
// ASCII of addresses and file names; other bytes as Latin-1).
std::string textOf(const IPObj* v) {
  uint32_t n = 0;
  const uint8_t* b = v ? ipObjGetString(v, &n) : nullptr;
  std::string out;
  if (!b) return out;
  auto put = [&out](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    for (uint32_t i = 2; i + 1 < n; i += 2) {
      uint32_t c = (static_cast<uint32_t>(b[i]) << 8) | b[i + 1];
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
        uint32_t low = (static_cast<uint32_t>(b[i + 2]) << 8) | b[i + 3];
        if (low >= 0xDC00 && low < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      if (c == 0) break;
      put(c);
    }
    return out;
  }
  for (uint32_t i = 0; i < n && b[i]; i++) put(b[i]);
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

int ipAnnotGetRectEntry(IPDict* annot, KVORect* rect) {
  IPArray* r = annot ? ipdm::probeQuietArray(annot, "Rect") : nullptr;
  KVORect out{};
  if (!r || !ipdm::rectFromArray(r, &out)) {
    kvoClearError();
    return 0;
  }
  if (out.left > out.right) std::swap(out.left, out.right);
  if (out.bottom > out.top) std::swap(out.bottom, out.top);
  *rect = out;
  return 1;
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
