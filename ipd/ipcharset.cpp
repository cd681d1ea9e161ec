// Character sets read from the first page of a PDF file.
#include "ipd/ipcharset.h"

#include <cstring>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"

namespace {

// Every Unicode value of the text of page 1, in order (duplicates kept). 0 or the error code.
int firstPageUnicode(const char* path, std::vector<uint16_t>* out) {
  if (!path || !*path) {
    KVO_SET_ERROR(5, "No character set file");
    return 5;
  }
  IPDoc* doc = ipDocOpen(path);
  // The caller tells failure from success by a nonzero result, so 5 stands in when the open failed
  // without leaving an error code.
  if (!doc) return kvoErrorCode() ? kvoErrorCode() : 5;
  IPPage* page = ipDocGetPage(doc, 0);
  if (!page) {
    const int code = kvoErrorCode() ? kvoErrorCode() : 14;
    ipDocFree(doc);
    return code;
  }
  int rc = 0;
  for (IPVis* v = ipPageGetFirstVisObject(page, &rc); v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT) continue;
    CodeString* text = ipTextGetUnicode(doc, v, nullptr);
    if (!text) continue;
    for (int32_t i = 0; i < text->count; i++) out->push_back(text->chars[i].unicode);
    free(text);
  }
  // Text objects that gave no Unicode were passed over above; clearing here keeps their errors
  // from showing after a successful result.
  kvoClearError();
  ipPageRelease(page);
  ipDocFree(doc);
  return 0;
}

}  // namespace

uint8_t* loadCharacterSetForFlightCheck(const char* path, int32_t* count) {
  if (count) *count = 0;
  std::vector<uint16_t> values;
  if (firstPageUnicode(path, &values)) return nullptr;
  auto* flags = static_cast<uint8_t*>(kvoCalloc(IP_CHARSET_SIZE, "loadCharacterSetForFlightCheck"));
  if (!flags) return nullptr;
  int32_t n = 0;
  for (uint16_t u : values) {
    if (u == 0xFFFF) continue;  // no value
    // Folding happens before the flag test, so a page showing both U+2011 and U+002D adds one to
    // the count, not two.
    if (u == 0x2011) u = 0x2D;
    if (!flags[u]) n++;
    flags[u] = 1;
  }
  if (count) *count = n;
  return flags;
}

uint16_t* loadCharacterSetFromPDF(const char* path, int32_t* count) {
  if (count) *count = 0;
  std::vector<uint16_t> values;
  if (firstPageUnicode(path, &values)) return nullptr;
  std::vector<uint8_t> seen(IP_CHARSET_SIZE, 0);
  std::vector<uint16_t> distinct;
  // Zero is left out because it ends the returned array. Unlike the flags version, 0xFFFF and
  // U+2011 are kept as they are.
  for (uint16_t u : values)
    if (u && !seen[u]) {
      seen[u] = 1;
      distinct.push_back(u);
    }
  // The extra element holds the terminator, so a page without text gives an array of one zero and
  // a count of 0, and null keeps meaning failure.
  auto* out = static_cast<uint16_t*>(kvoMalloc((distinct.size() + 1) * sizeof(uint16_t), "loadCharacterSetFromPDF"));
  if (!out) return nullptr;
  if (!distinct.empty()) memcpy(out, distinct.data(), distinct.size() * sizeof(uint16_t));
  out[distinct.size()] = 0;
  if (count) *count = static_cast<int32_t>(distinct.size());
  return out;
}
