// Page labels. A lookup walks the whole number tree (Kids depth-first, each node once, at most
// IP_TREE_MAX_DEPTH deep) and keeps the pair with the greatest key at or below the page, so a
// page between two leaves still finds the range that began in the earlier leaf and a cyclic
// tree cannot loop. Formatting writes into a fixed buffer of IP_LABEL_MAX_UNITS units and stops
// there: a huge St in a letter style (n above 2,574 needs more than 99 letters) or a long prefix
// is cut, never written past. Editing touches only the root's Nums array, as written by this
// program. No state of its own.
#include "ipd/ippagelabel.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/ichar.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoRoman.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipnumtree.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"

namespace {

// Best entry found so far by a lookup.
struct LabelHit {
  bool found = false;
  int32_t key = 0;
  IPObj value{};
};

// Visits the node and its kids, keeping the greatest key at or below index.
void findBelow(IPDict* node, int32_t index, int depth, ipdm::KeySet* seen, LabelHit* hit) {
  // Callers pass a kid that did not resolve as null, so the null test here is what skips damaged
  // kids.
  if (!node || depth > IP_TREE_MAX_DEPTH) return;
  if (seen->add(ipdm::keyOf(node)) != 1) return;
  if (IPArray* nums = ipdm::probeQuietArray(node, "Nums")) {
    int32_t n = ipArrayGetCount(nums);
    // Nums holds key and value in turn, so the loop steps by two and an odd key at the end, with
    // no value after it, is ignored.
    for (int32_t i = 0; i + 1 < n; i += 2) {
      IPObj* k = ipArrayGet(nums, i);
      if (!k || k->type != IP_INT || k->u.i > index) continue;
      // With keys 0, 4 and 10 and index 7, key 0 is taken, 4 replaces it and 10 is passed over
      // above. Only smaller keys are skipped here, so of two equal keys the one visited later
      // wins.
      if (hit->found && k->u.i < hit->key) continue;
      // The value is fetched raw and resolved only for the final winner, in ipDocGetPageLabelDict,
      // so entries that lose cost no object load.
      IPObj* v = ipArrayGetRaw(nums, i + 1);
      if (!v) continue;
      hit->found = true;
      hit->key = k->u.i;
      hit->value = *v;
    }
  }
  if (IPArray* kids = ipdm::probeQuietArray(node, "Kids")) {
    int32_t n = ipArrayGetCount(kids);
    for (int32_t i = 0; i < n; i++) {
      IPObj* kid = ipArrayGetRaw(kids, i);
      IPDict* d = kid ? ipObjGetDictResolved(node->doc, kid) : nullptr;
      // A kid that is not a dictionary must not end the walk: its error is dropped and its
      // siblings are still visited.
      if (!d) kvoClearError();
      findBelow(d, index, depth + 1, seen, hit);
    }
  }
}

IPDict* pageLabelsRoot(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  return catalog ? ipdm::probeQuietDict(catalog, "PageLabels") : nullptr;
}

// Appends units to the label buffer, stopping at the limit.
void appendUnits(char16_t* out, int32_t* len, const char16_t* units, int32_t count) {
  // The length is shared by prefix and number, and the prefix goes in first, so when the text is
  // too long it is the number that gets cut.
  for (int32_t i = 0; i < count && *len < IP_LABEL_MAX_UNITS; i++) out[(*len)++] = units[i];
}

// Case is forced both ways because the sources differ: alphaIndexStr makes capitals while an
// installed numeral maker gives small letters. Digits pass through unchanged.
void appendAscii(char16_t* out, int32_t* len, const char* text, bool lower) {
  for (; *text && *len < IP_LABEL_MAX_UNITS; text++) {
    char c = *text;
    if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out[(*len)++] = static_cast<char16_t>(static_cast<unsigned char>(c));
  }
}

// The installed roman numeral maker; null: the built-in one.
std::atomic<IPRomanNumeralFn> gRomanFn{nullptr};

// The root's Nums array, or null.
IPArray* rootNums(IPDoc* doc) { return ipdm::probeQuietArray(pageLabelsRoot(doc), "Nums"); }

}  // namespace

void ipPageLabelSetRomanFn(IPRomanNumeralFn fn) { gRomanFn.store(fn); }

// first is written only when a dictionary is returned, so callers must not read it after null. If
// the winning entry is not a dictionary the result is null; the search does not fall back to an
// earlier range.
IPDict* ipDocGetPageLabelDict(IPDoc* doc, int32_t index, int32_t* first) {
  IPDict* root = pageLabelsRoot(doc);
  if (!root || index < 0) {
    kvoClearError();
    return nullptr;
  }
  LabelHit hit;
  ipdm::KeySet seen;
  findBelow(root, index, 0, &seen, &hit);
  // Probing damaged nodes can leave an error behind although the lookup itself went on, so it is
  // cleared before the result is judged.
  kvoClearError();
  if (!hit.found) return nullptr;
  IPDict* d = ipObjGetDictResolved(doc, &hit.value);
  kvoClearError();
  if (!d) return nullptr;
  if (first) *first = hit.key;
  return d;
}

IPDict* ipPageGetLabelDict(IPPage* page, int32_t* first) {
  return page ? ipDocGetPageLabelDict(page->doc, page->index, first) : nullptr;
}

char* alphaIndexStr(int32_t n) {
  // For n = 28 the count is 27 / 26 + 1 = 2 and the letter is 'A' + 27 % 26, giving "BB"; n = 26
  // still gives a single "Z". For n below 1 the count is 0, and memset is skipped.
  int32_t count = n >= 1 ? (n - 1) / 26 + 1 : 0;
  if (count > IP_LABEL_MAX_UNITS) count = IP_LABEL_MAX_UNITS;
  char* text = static_cast<char*>(kvoMalloc(static_cast<size_t>(count) + 1, "alphaIndexStr"));
  if (!text) return nullptr;
  if (count) memset(text, 'A' + (n - 1) % 26, static_cast<size_t>(count));
  text[count] = 0;
  return text;
}

// A label with prefix "A-", style r and St 5, in a range starting at page index 10, gives index 12
// the number 5 + (12 - 10) = 7 and the text "A-vii". Without S the text is the prefix alone, and a
// null label gives an empty text.
char16_t* ipPageLabelGetStr(IPDict* label, int32_t first, int32_t index) {
  char16_t out[IP_LABEL_MAX_UNITS + 1];
  int32_t len = 0;
  if (label) {
    if (IPObj* p = ipdm::probeQuiet(label, "P"); p && p->type == IP_STRING && p->u.string) {
      char16_t* prefix = ipString2ichar(p->u.string);
      if (!prefix) return nullptr;
      appendUnits(out, &len, prefix, static_cast<int32_t>(istrlen(prefix)));
      free(prefix);
    }
    const char* style = ipdm::probeName(label, "S");
    if (style) {
      int32_t st = 1;
      if (IPObj* v = ipdm::probeQuiet(label, "St"); v && v->type == IP_INT) st = v->u.i;
      // The sum is made in 64 bits because St comes from the document and may lie near the 32-bit
      // limit. Letters and numerals use the clamped n32, while decimals print the full number.
      int64_t number = static_cast<int64_t>(st) + (static_cast<int64_t>(index) - first);
      char digits[24];
      int32_t n32 = number > INT32_MAX ? INT32_MAX : number < INT32_MIN ? INT32_MIN : static_cast<int32_t>(number);
      // Only the first character of the style name is looked at, and a style that matches no case
      // is written in decimals by the default branch.
      switch (style[0]) {
        case 'A':
        case 'a': {
          char* letters = alphaIndexStr(n32);
          if (!letters) return nullptr;
          appendAscii(out, &len, letters, style[0] == 'a');
          free(letters);
          break;
        }
        case 'R':
        case 'r':
          // Numbers beyond the roman range are written as decimals rather than dropped.
          if (IPRomanNumeralFn fn = gRomanFn.load(); fn && n32 >= 1) {
            appendAscii(out, &len, fn(n32), style[0] == 'r');
            break;
          }
          // Zero, negative and too large numbers fail this test and fall through to the decimal
          // branch.
          if (n32 >= 1 && n32 <= KVO_ROMAN_MAX) {
            char roman[16];
            kvoRomanNumeralTo(n32, roman);
            appendAscii(out, &len, roman, style[0] == 'r');
            break;
          }
          [[fallthrough]];
        default:
          snprintf(digits, sizeof digits, "%lld", static_cast<long long>(number));
          appendAscii(out, &len, digits, false);
          break;
      }
    }
  }
  // The append helpers stop at IP_LABEL_MAX_UNITS and the buffer has one unit more, so the
  // terminator fits even after a cut.
  out[len] = 0;
  kvoClearError();
  return istrdupTag(out, "ipPageLabelGetStr");
}

// "iv" with n = 4 becomes "iv (4)", while "4" is returned as it is. Leading zeros do not matter to
// the comparison, so "004" is also kept. A null label is treated as empty and gives " (4)".
char16_t* ipPageLabelAddPageNumber(const char16_t* label, int32_t n) {
  if (!label) label = u"";
  size_t len = istrlen(label);
  // The label is the number itself when it is all digits (no sign, no spaces) equal to n.
  bool same = len > 0 && len < 12;
  int64_t value = 0;
  for (size_t i = 0; same && i < len; i++) {
    if (label[i] < u'0' || label[i] > u'9') same = false;
    else value = value * 10 + (label[i] - u'0');
  }
  // The length limit of 11 digits above keeps value far inside 64 bits, so a long run of digits
  // cannot wrap round to n.
  if (same && value == n) return istrdupTag(label, "ipPageLabelAddPageNumber");
  char tail[24];
  int tailLen = snprintf(tail, sizeof tail, " (%d)", n);
  char16_t* out = static_cast<char16_t*>(kvoMalloc((len + static_cast<size_t>(tailLen) + 1) * sizeof(char16_t),
                                                    "ipPageLabelAddPageNumber"));
  if (!out) return nullptr;
  memcpy(out, label, len * sizeof(char16_t));
  for (int i = 0; i < tailLen; i++) out[len + static_cast<size_t>(i)] = static_cast<char16_t>(tail[i]);
  out[len + static_cast<size_t>(tailLen)] = 0;
  return out;
}

// The outputs are written only once the pair has proved usable; after a result of 0 they hold
// whatever the caller put there. Each output pointer may be null when that part is not wanted.
int ipDocGetPageLabelEntry(IPDoc* doc, int32_t i, int32_t* start, int32_t* st, char16_t** prefix, const char** style) {
  IPArray* nums = rootNums(doc);
  if (!nums || i < 0 || i >= ipArrayGetCount(nums) / 2) {
    kvoClearError();
    return 0;
  }
  IPObj* k = ipArrayGet(nums, 2 * i);
  if (!k || k->type != IP_INT) return 0;
  IPObj* v = ipArrayGetRaw(nums, 2 * i + 1);
  IPDict* d = v ? ipObjGetDictResolved(doc, v) : nullptr;
  kvoClearError();
  if (!d) return 0;
  if (start) *start = k->u.i;
  if (style) *style = ipdm::probeName(d, "S");
  if (st) {
    IPObj* s = ipdm::probeQuiet(d, "St");
    *st = s && s->type == IP_INT ? s->u.i : 1;
  }
  if (prefix) {
    *prefix = nullptr;
    IPObj* p = ipdm::probeQuiet(d, "P");
    if (p && p->type == IP_STRING && p->u.string) *prefix = ipString2ichar(p->u.string);
  }
  kvoClearError();
  return 1;
}

int ipDocSetPageLabel(IPDoc* doc, int32_t start, int32_t st, const char16_t* prefix, const char* style) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  if (!catalog) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  IPDict* root = ipdm::probeQuietDict(catalog, "PageLabels");
  if (!root) {
    root = ipDictCreate(doc);
    if (!root) return ipdm::errOr(KVO_ERR_MEMORY);
    if (int rc = ipdm::putDict(catalog, "PageLabels", root)) return rc;
  }
  IPArray* nums = ipdm::probeQuietArray(root, "Nums");
  // A page label tree needs an entry for page 0, so a new array starts with an empty dictionary
  // there. When start is 0 the search below finds that dictionary and fills it instead of adding a
  // second pair.
  if (!nums) {
    nums = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
    IPDict* empty = ipDictCreate(doc);
    if (!nums || !empty) return ipdm::errOr(KVO_ERR_MEMORY);
    IPObj v;
    if (int rc = ipArrayAppend(nums, ipObjSetInt(0, &v))) return rc;
    if (int rc = ipArrayAppend(nums, ipObjSetDict(empty, &v))) return rc;
    if (int rc = ipdm::putArray(root, "Nums", nums)) return rc;
  }
  IPDict* label = nullptr;
  int32_t n = ipArrayGetCount(nums);
  // An existing range is edited in place. A pair with the right key whose value is not a
  // dictionary does not count, and the search goes on to the next pair.
  for (int32_t i = 0; i + 1 < n && !label; i += 2) {
    IPObj* k = ipArrayGet(nums, i);
    if (k && k->type == IP_INT && k->u.i == start) {
      IPObj* v = ipArrayGetRaw(nums, i + 1);
      label = v ? ipObjGetDictResolved(doc, v) : nullptr;
      kvoClearError();
    }
  }
  if (!label) {
    label = ipDictCreate(doc);
    if (!label) return ipdm::errOr(KVO_ERR_MEMORY);
    IPObj v;
    if (int rc = ipNumTreePut(root, start, ipObjSetDict(label, &v))) return rc;
  }
  if (style && *style) {
    if (int rc = ipdm::putName(label, "S", style)) return rc;
  } else {
    // Removing S, rather than leaving the old one, is what makes ipPageLabelGetStr write no number
    // for this range.
    ipdm::remove(label, "S");
  }
  if (int rc = ipdm::putInt(label, "St", st > 0 ? st : 1)) return rc;
  if (prefix) {
    // The string is made in the label dictionary's own arena, so nothing has to be freed here.
    IPSTRING* s = ipStringCreateFromText(label->arena, prefix, static_cast<uint32_t>(istrlen(prefix)));
    if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
    IPObj v;
    if (int rc = ipdm::put(label, "P", ipObjSetString(s, &v))) return rc;
  } else {
    ipdm::remove(label, "P");
  }
  return 0;
}

void ipDocRemovePageLabel(IPDoc* doc, int32_t start) {
  IPArray* nums = rootNums(doc);
  if (!nums) return;
  int32_t n = ipArrayGetCount(nums);
  for (int32_t i = 0; i + 1 < n; i += 2) {
    IPObj* k = ipArrayGet(nums, i);
    if (k && k->type == IP_INT && k->u.i == start) {
      // The value goes first: deleting the key at i would move the value down to i, and i + 1
      // would then be the key of the next pair.
      ipArrayDelete(nums, i + 1);
      ipArrayDelete(nums, i);
      return;
    }
  }
}
