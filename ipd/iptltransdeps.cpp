// Least forms of the selection text and segment marking used by translation export.
#include "ipd/iptltransdeps.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ippage.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptlfield.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/ipvisual.h"

namespace {

// Flattens a selection into an ordered vector of char, line and index records, so that later steps
// can look ahead and cut ranges by position. One entry point joins the records' Unicode text into
// a new string. The other cuts the vector at paragraph markers and sets a new field on each piece
// that has none.
struct SelChar {
  IPVis* ch;
  tline* line;
  int32_t index;
};

int collect(IPVis* ch, tline* line, int32_t index, void* user) {
  static_cast<std::vector<SelChar>*>(user)->push_back({ch, line, index});
  return 0;
}

void appendCharText(std::u16string* out, const SelChar& c) {
  if (ipTextIsSoftHyphen(c.ch)) return;
  istr text = ipTLGetUnicharStr(c.line, c.index);
  if (text) out->append(reinterpret_cast<const char16_t*>(text));
  // The text is this function's to release, even when it was null and added nothing.
  free(text);
}

}  // namespace

istr ipTLSelectGetStr(IPTLSelection* selection) {
  if (!selection) return nullptr;
  std::vector<SelChar> chars;
  if (ipTLSelectEnumChars(selection, collect, &chars) != 0) return nullptr;
  std::u16string text;
  for (const SelChar& c : chars) appendCharText(&text, c);
  return istrdup(text.c_str());
}

int ipTLSelectMarkSegments(IPTLSelection* selection) {
  if (!selection) return 0;
  std::vector<SelChar> chars;
  if (int rc = ipTLSelectEnumChars(selection, collect, &chars)) return rc;
  size_t start = 0;
  // Runs one step past the last char to close a paragraph without a marker. With 5 chars and a
  // marker at 2, k = 2 gives 0 to 2 and k = 5 gives 3 to 4.
  for (size_t k = 0; k <= chars.size(); k++) {
    bool end = k == chars.size() ||
               (ipTLCharIsMarker(chars[k].ch) && ipTLCharCode(chars[k].ch) == IP_TL_MARK_PARA);
    if (!end) continue;
    size_t first = start, last = k;  // the paragraph's chars, its marker included when present
    start = k + 1;
    // A selection ending in a marker has nothing left at the extra step.
    if (first >= chars.size()) break;
    if (last == chars.size()) last--;
    IPTLSelection* para = ipTLCreateSelection(chars[first].line, chars[first].ch, chars[last].ch);
    if (!para) continue;
    if (ipTLSelectGetField(para)) {
      free(para);
      continue;
    }
    std::u16string text;
    // Stopping before k keeps the marker out of the description, though the paragraph's selection
    // includes it.
    for (size_t i = first; i <= last && i < k; i++) appendCharText(&text, chars[i]);
    for (char16_t& c : text)
      if (c < 32 && c != 13 && c != 10) c = 32;
    IPDict* field = ipTLFieldCreateDict(ipTLGetPage(chars[first].line), "TRANSEG");
    if (!field) {
      free(para);
      // Fields already set on earlier paragraphs stay; nothing is rolled back.
      return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    }
    char* utf8 = istrtoUTF8Alloc(text.c_str());
    if (utf8) ipStyleSetStr(field, "Description", utf8);
    free(utf8);
    IPTLSelection* set = ipTLSelectSetField(field, para);
    free(para);
    if (!set) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    // The page's content now carries the field and must be written by the next save.
    for (size_t i = first; i <= last && i < chars.size(); i++) {
      ipPageSetModified(ipTLGetPage(chars[i].line));
      chars[i].line->dirty = 1;
    }
  }
  return 0;
}
