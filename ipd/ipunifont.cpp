// The UniFont glyph file: loading its cross-reference and trailer, and glyph paths parsed from
// its page-content operators.
#include "ipd/ipunifont.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdiscfont.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ippage.h"
#include "ipd/ippattern.h"
#include "ipd/iprawfont.h"
#include "ipd/ipstring.h"
#include "ipd/ipvisual.h"

namespace {

// Glyph outlines come from one file that stays open and is read in two stages. Loading checks the
// header, follows the offset at the file's end to the cross-reference, sorts that by code and
// takes the matrix from the trailer; the record is attached to the document after all of this has
// worked. A glyph request then searches the sorted table, reads that glyph's operators and runs
// them through the page's own parser. The file position is shared state, so a glyph read seeks
// before it reads.
constexpr char kHeader[] = "UniFont Format File";
constexpr char kBox[] = "100 100 m 400 100 l 400 400 l 100 400 l h f";
constexpr char kHollow[] = "100 100 m 300 100 l 300 400 l 100 400 l h n";

FILE* fileOf(const IPUniFont* u) { return static_cast<FILE*>(u->file); }

bool readLine(FILE* f, char* line, size_t size) {
  if (!fgets(line, static_cast<int>(size), f)) return false;
  line[strcspn(line, "\r\n")] = 0;
  return true;
}

// Leading spaces are skipped and reading stops at the first character that is not a hex digit, so
// "41 1F0" gives 0x41. Text without digits or a value above 0x7FFFFFFF is refused and leaves out
// untouched.
bool hexOf(const char* p, int32_t* out) {
  while (*p == ' ') p++;
  char* end = nullptr;
  const unsigned long v = strtoul(p, &end, 16);
  if (end == p || v > 0x7FFFFFFF) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

void freeRecord(IPUniFont* u) {
  if (!u) return;
  if (u->file) fclose(fileOf(u));
  free(u->xref);
  free(u);
}

// The six numbers of "/FontMatrix [...]" in the trailer text.
bool trailerMatrix(const std::string& text, IPMatrix* m, int* error) {
  const size_t open = text.find("<<");
  if (open == std::string::npos) {
    *error = KVO_ERR_TYPE_CHECK;
    IP_ERR(KVO_ERR_TYPE_CHECK, "Dictionary required for Unifont");
    return false;
  }
  const size_t key = text.find("/FontMatrix", open);
  const size_t bracket = key == std::string::npos ? key : text.find('[', key);
  float v[6];
  int n = 0;
  if (bracket != std::string::npos) {
    const char* p = text.c_str() + bracket + 1;
    // strtof leaves end at p when no number follows, which ends the loop early. "[0.001 0 0 0.001
    // 0 0]" reaches n = 6, while five numbers stop at n = 5 and fail the check below.
    for (char* end = nullptr; n < 6; n++, p = end) {
      v[n] = strtof(p, &end);
      if (end == p) break;
    }
  }
  if (n != 6) {
    *error = KVO_ERR_MISSING_KEY;
    IP_ERR(KVO_ERR_MISSING_KEY, "No FontMatrix in UniFont");
    return false;
  }
  *m = IPMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}

}  // namespace

int ipFontLoadUniFont(IPUniFont* u) {
  FILE* f = u ? fileOf(u) : nullptr;
  if (!f) return KVO_ERR_NOT_EXIST;
  char line[128];
  rewind(f);
  if (!readLine(f, line, sizeof line) || strncmp(line, kHeader, sizeof kHeader - 1) != 0) {
    IP_ERR(KVO_ERR_FORMAT, "ipFontLoadUniFont");
    return KVO_ERR_FORMAT;
  }
  // The ninth byte stays zero, so the 8 bytes read form a terminated string for hexOf.
  char tail[9] = {0};
  int32_t xrefAt = 0;
  if (fseek(f, -8, SEEK_END) != 0 || fread(tail, 1, 8, f) != 8 || !hexOf(tail, &xrefAt)) {
    IP_ERR(KVO_ERR_FORMAT, "XREF start missing from UniFont");
    return KVO_ERR_FORMAT;
  }
  int32_t count = 0;
  const char* colon = nullptr;
  // The entry count stands in hexadecimal after the colon: ":1A" announces 26 entries. The limit
  // of 2^21 bounds the allocation that follows.
  if (fseek(f, xrefAt, SEEK_SET) != 0 || !readLine(f, line, sizeof line) || !(colon = strchr(line, ':')) ||
      !hexOf(colon + 1, &count) || count > (1 << 21)) {
    IP_ERR(KVO_ERR_FORMAT, "Offsets in UniFont");
    return KVO_ERR_FORMAT;
  }
  // Room for one entry is asked even when count is 0, because calloc may return null for a size of
  // zero and that would look like a memory failure.
  auto* xref = static_cast<IPUniFontEntry*>(calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(IPUniFontEntry)));
  if (!xref) {
    IP_ERR(KVO_ERR_MEMORY, "UniXRefs");
    return KVO_ERR_MEMORY;
  }
  for (int32_t i = 0; i < count; i++) {
    if (!readLine(f, line, sizeof line)) {
      free(xref);
      IP_ERR(KVO_ERR_READ, "EOF reading UniXref");
      return KVO_ERR_READ;
    }
    const char* space = strchr(line, ' ');
    if (!space || !hexOf(line, &xref[i].code) || !hexOf(space + 1, &xref[i].offset)) {
      free(xref);
      IP_ERRF(KVO_ERR_FORMAT, "Bad XREF entry '%s'", line);
      return KVO_ERR_FORMAT;
    }
  }
  // ipUniFontGetGlyphPath searches this table by bisection, so it must be in code order whatever
  // order the file uses.
  std::sort(xref, xref + count, [](const IPUniFontEntry& a, const IPUniFontEntry& b) { return a.code < b.code; });
  // The file position now stands just after the last entry, so the trailer is looked for in the
  // next 256 bytes.
  char trailer[257] = {0};
  const size_t got = fread(trailer, 1, 256, f);
  int error = 0;
  if (!trailerMatrix(std::string(trailer, got), &u->matrix, &error)) {
    free(xref);
    return error;
  }
  // The record takes the table only after the trailer has parsed; until then each failure frees
  // the local array and leaves the record's fields alone.
  u->xref = xref;
  u->count = count;
  u->box = kBox;
  u->hollow = kHollow;
  return 0;
}

IPUniFont* ipDocGetUniFont(const IPDoc* doc) { return doc ? static_cast<IPUniFont*>(doc->uniFont) : nullptr; }

RawFontStruct* ipFontGetUniFont(IPDoc* doc, IPFont* font, const char* folder) {
  (void)font;
  if (!doc) return nullptr;
  if (IPUniFont* u = ipDocGetUniFont(doc)) return u->raw;
  char buffer[1024];
  const char* dir = ipBuiltinFontFolder(folder, buffer, sizeof buffer);
  std::string path = std::string(dir) + "/UniFont";
  FILE* f = *dir ? fopen(path.c_str(), "rb") : nullptr;
  if (!f) {
    kvoClearError();
    return nullptr;
  }
  auto* u = static_cast<IPUniFont*>(calloc(1, sizeof(IPUniFont)));
  auto* raw = static_cast<RawFontStruct*>(kvoCalloc(sizeof(RawFontStruct), "UniFont RawFont"));
  if (!u || !raw) {
    fclose(f);
    free(u);
    free(raw);
    IP_ERR(KVO_ERR_MEMORY, "UniFont");
    return nullptr;
  }
  u->doc = doc;
  u->file = f;
  if (ipFontLoadUniFont(u) != 0) {
    // freeRecord also closes the file, through u->file. The raw font has not been adopted by the
    // document yet, so it is freed separately.
    freeRecord(u);
    free(raw);
    return nullptr;
  }
  raw->kind = IP_RAW_UNIFONT;
  raw->uniqueID = -1;
  raw->builtIn = 1;
  ipDocAdoptRawFont(doc, raw);
  u->raw = raw;
  // Setting this last makes later calls return the same raw font without opening the file again; a
  // failed load leaves it null, so the next call tries once more.
  doc->uniFont = u;
  return raw;
}

IPVis* ipUniFontGetGlyphPath(IPDoc* doc, IPPage* page, uint32_t code) {
  IPUniFont* u = ipDocGetUniFont(doc);
  if (!u) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Unifont not loaded");
    return nullptr;
  }
  if (code == 32) return nullptr;
  std::string ops;
  // A code above INT32_MAX becomes negative here and matches no entry, since hexOf admits no
  // negative codes; it then gets the box.
  const IPUniFontEntry key{static_cast<int32_t>(code), 0};
  IPUniFontEntry* end = u->xref + u->count;
  IPUniFontEntry* e = std::lower_bound(u->xref, end, key, [](const IPUniFontEntry& a, const IPUniFontEntry& b) {
    return a.code < b.code;
  });
  if (e != end && e->code == static_cast<int32_t>(code)) {
    FILE* f = fileOf(u);
    char line[100];
    int32_t length = 0;
    const char* space = nullptr;
    if (fseek(f, e->offset, SEEK_SET) != 0 || !readLine(f, line, 99) || !(space = strchr(line, ' ')) ||
        !hexOf(space + 1, &length) || length > (1 << 24)) {
      IP_ERRF(KVO_ERR_FORMAT, "Bad glyph data in UniFont '%s'", line);
      return nullptr;
    }
    ops.resize(static_cast<size_t>(length));
    // The string is cut to the bytes really read, so a file that ends early gives shorter
    // operators and no zero padding.
    ops.resize(fread(&ops[0], 1, ops.size(), f));
  } else {
    ops = u->box;
  }
  if (!page || !page->parser) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Unifont not loaded");
    return nullptr;
  }
  // Glyph units: the page's own initial matrix (identity when it is unset) is undone.
  IPMatrix undo;
  ipMatrixSetIdentity(&undo);
  if (!ipMatrixIsZero(&page->initialMatrix) && calcInverseMatrix(&undo, &page->initialMatrix) != 0) return nullptr;
  // text borrows the buffer of ops without copying it, so ops must stay unchanged until parsing is
  // over.
  IPSTRING text{0, static_cast<uint32_t>(ops.size()), reinterpret_cast<uint8_t*>(&ops[0])};
  IPStream* stream = ipStreamCreate(nullptr, nullptr);
  IPFeed* feed = stream ? ipStringFeedCreate(&text, nullptr) : nullptr;
  if (!feed) {
    ipStreamFree(stream);
    return nullptr;
  }
  ipStreamSetFeed(stream, feed);
  IPVis* list = ipParseStreamToList(page, stream, page->objectArena, &undo, nullptr);
  ipStreamFreeFeeds(stream);
  ipStreamFree(stream);
  if (!list) return nullptr;
  if (list->type != IP_VIS_PATH) {
    IP_ERR(KVO_ERR_FORMAT, "Expected path from Unifont glyph");
    return nullptr;
  }
  return list;
}

void ipDocFreeUniFont(IPDoc* doc) {
  if (!doc || !doc->uniFont) return;
  freeRecord(static_cast<IPUniFont*>(doc->uniFont));
  doc->uniFont = nullptr;
}
