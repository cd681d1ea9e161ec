// Helpers shared by ipdtool's Runway commands (words, find, replace): a Runway document over
// a file opened with the user password, and UTF-8 output of engine text.
#pragma once
#include <cstdint>
#include <string>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "ipd/ipdoc.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"
#include "tests/tools/ipdtool.h"

namespace ipdtool {

// A Runway instance and a document over IN that owns its IPDoc; both null after the error was
// printed as "ipdtool: WHAT: ...".
struct RunwayDoc {
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  ~RunwayDoc() {
    kvoDocFree(doc);
    runwayFree(runway);
  }
  bool open(const char* what, const char* path, const char* password) {
    runway = runwayCreate(nullptr);
    if (!runway) {
      printError(what);
      return false;
    }
    IPDoc* ip = openDocument(path, password);
    if (!ip) return false;
    doc = kvoDocCreateFromIPDoc(runway, ip, 0);
    if (!doc) {
      printError(what);
      return false;
    }
    kvoDocSetOwnsIPDoc(doc, 1);
    return true;
  }
};

// UTF-8 of an istr (surrogate pairs joined, lone halves as U+FFFD); n units, or up to the
// terminator when n is negative.
inline std::string utf8Of(const ichar* text, int32_t n = -1) {
  std::string out;
  if (!text) return out;
  for (int32_t i = 0; n < 0 ? text[i] != 0 : i < n; i++) {
    uint32_t c = text[i];
    bool pair = c >= 0xD800 && c < 0xDC00 && (n < 0 || i + 1 < n) && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    if (pair) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      i++;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    char bytes[8];
    int len = iUTF8EncodePoint(c, bytes);
    out.append(bytes, static_cast<size_t>(len));
  }
  return out;
}

}  // namespace ipdtool
