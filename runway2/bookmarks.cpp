// Bookmark and link macros (see bookmarks.h).
#include "runway2/bookmarks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/srep.h"
#include "runway2/kvoDoc.h"
#include "runway2/macros.h"
#include "runway2/runway.h"

namespace {

enum Kind : int32_t { kTarget, kHyperDest, kIfHyperDest, kBookmarkTitle, kPageRef, kNesting, kUrl, kRtfUrl, kKinds };
const char* const kNames[kKinds] = {"TARGET", "HYPERDEST", "IFHYPERDEST", "BOOKMARK_TITLE", "PAGEREF", "NESTING", "URL",
                                    "RTF_URL"};
const char* const kRoomMessages[kKinds] = {"Target macro", "hyperDest macro", "hyperDest macro", "BOOKMARK_TITLE macro",
                                           "PAGEREF macro", "NESTING", "Target URL macro", "RTF_URL"};

struct MacroData {
  Runway* runway;
  int32_t kind;
};

int fail(int code, const char* message) {
  KVO_SET_ERROR(code, "%s", message);
  return code;
}

int writeC(ichar** cursor, ichar* end, const char* text, const char* message) {
  return srepWriteC(cursor, end, text) ? fail(KVO_ERR_BUFFER_TOO_SMALL, message) : 0;
}

int expandArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  auto* m = static_cast<MacroData*>(data);
  const char* name = kNames[m->kind];
  KVODoc* doc = runwayGetCurrentDoc(m->runway);
  if (m->kind != kNesting)
    if (int rc = macroCheckDocument(m->runway, name)) return rc;
  BookmarkOutput* out = doc ? bookmarkOutputOf(doc) : nullptr;
  if (doc && !out) return kvoErrorCode();
  char text[64];
  switch (m->kind) {
    case kTarget:
      if (count > 0) return fail(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for TARGET macro");
      snprintf(text, sizeof text, out->articleLink ? "article_%02d" : "t%d", doc->bookmarkTarget);
      return writeC(cursor, end, text, kRoomMessages[m->kind]);
    case kHyperDest:
    case kIfHyperDest:
      if (out->pendingDestination < 0) return 0;
      if (count == 0) {
        snprintf(text, sizeof text, "t%d", out->pendingDestination);
        return writeC(cursor, end, text, "hyperDest macro");
      }
      if (count != 1) return fail(KVO_ERR_SYNTAX, "IFHYPERDEST requires 1 arg only");
      out->pendingDestination = -1;
      return srepWrite(cursor, end, args[0]) ? fail(KVO_ERR_BUFFER_TOO_SMALL, "HyperDest macro") : 0;
    case kBookmarkTitle:
      if (!out->bookmarkTitle) return 0;
      return srepWrite(cursor, end, out->bookmarkTitle) ? fail(KVO_ERR_BUFFER_TOO_SMALL, "BOOKMARK_TITLE macro") : 0;
    case kPageRef: {
      if (count > 1) return fail(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for PAGEREF macro");
      int read = 0;
      int32_t n = count == 1 ? static_cast<int32_t>(srepArgNumber(args[0], &read)) : 0;
      snprintf(text, sizeof text, "%02d", doc->bookmarkPage + n + 1);
      return writeC(cursor, end, text, count ? "PAGEREF" : "PAGEREF macro");
    }
    case kNesting: {
      if (count > 1) {
        KVO_SET_ERROR(KVO_ERR_SYNTAX, "%s requires 0 or 1 arguments", name);
        return KVO_ERR_SYNTAX;
      }
      int read = 0;
      int32_t n = count == 1 ? static_cast<int32_t>(srepArgNumber(args[0], &read)) : 0;
      snprintf(text, sizeof text, "%02d", (out ? out->depth : 0) + n);
      return writeC(cursor, end, text, "NESTING");
    }
    case kUrl: {
      // The address goes into an attribute value: the markup characters become entities so
      // that a link can never close the attribute or open an element.
      if (!out->linkAddress) return 0;
      std::string escaped;
      for (const char* c = out->linkAddress; *c; c++) {
        switch (*c) {
          case '&': escaped += "&amp;"; break;
          case '<': escaped += "&lt;"; break;
          case '>': escaped += "&gt;"; break;
          case '"': escaped += "&quot;"; break;
          default: escaped += *c;
        }
      }
      return writeC(cursor, end, escaped.c_str(), "Target URL macro");
    }
    default: {
      // Inside a quoted field instruction: backslashes doubled twice, braces escaped, and a
      // quote written as its URL escape so that the address cannot end the instruction.
      if (!out->linkAddress) return 0;
      std::string escaped;
      for (const char* c = out->linkAddress; *c; c++) {
        switch (*c) {
          case '\\': escaped += "\\\\\\\\"; break;
          case '{': escaped += "\\{"; break;
          case '}': escaped += "\\}"; break;
          case '"': escaped += "%22"; break;
          default: escaped += *c;
        }
      }
      return writeC(cursor, end, escaped.c_str(), "RTF_URL");
    }
  }
}

int expand(ichar** cursor, ichar* end, void* data) { return expandArgs(cursor, end, 0, nullptr, data); }

}  // namespace

BookmarkOutput* bookmarkOutputOf(KVODoc* doc) {
  if (!doc) return nullptr;
  if (!doc->bookmarkOutput) {
    auto* out = static_cast<BookmarkOutput*>(kvoChainCalloc(doc->arena, sizeof(BookmarkOutput)));
    if (!out) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "Bookmark output");
      return nullptr;
    }
    out->pendingDestination = -1;
    out->destinationPage = -1;
    doc->bookmarkOutput = out;
  }
  return static_cast<BookmarkOutput*>(doc->bookmarkOutput);
}

void bookmarksRegister(Runway* runway) {
  for (int32_t kind = 0; kind < kKinds; kind++) {
    auto* m = static_cast<MacroData*>(calloc(1, sizeof(MacroData)));
    if (!m) return;
    m->runway = runway;
    m->kind = kind;
    SrepTarget* t = srepCreateTarget(
        [](const ichar* name, void* data) {
          return istrcmpc(name, kNames[static_cast<MacroData*>(data)->kind]) == 0 ? 1 : 0;
        },
        expand, expandArgs, m);
    if (!t) {
      free(m);
      return;
    }
    t->mapOutput = 0;
    t->ownsData = 1;
    macroAddTarget(runway, t);
  }
}
