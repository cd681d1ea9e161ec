// ipdtool type: the session, the registry of operations and switches, and the command that runs
// them (see ipdtool_type.h). The editing operations live in ipdtool_type_<area>.cpp.
#include "tests/tools/ipdtool_type.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlspacing.h"
#include "platform/fontfolders.h"
#include "runway2/analyse.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoPage.h"
#include "tests/tools/ipdtool_runway.h"

namespace ipdtool {

// Text of one char as UTF-16. A code point above U+FFFF gives U+FFFD. A char that stands for
// several units gives them in full, but only when the longer text starts with the unit found
// first; otherwise the single unit is the answer.
std::u16string charText(const tline* l, int32_t i) {
  uint32_t u = ipTLGetUnicode(l, i);
  std::u16string one(1, u < 0x10000 ? static_cast<char16_t>(u) : char16_t(0xFFFD));
  if (ipTLIsMarkerAt(l, i)) return one;
  // The string is this function's to free. A null result is allowed for: the error it may have
  // left is cleared, and the single unit is used instead.
  istr all = ipTextGetIStr(l->chars[i]);
  kvoClearError();
  std::u16string text = all && all[0] == one[0] && all[1] ? std::u16string(all) : one;
  free(all);
  return text;
}

namespace {

// Two decimals, so 12 prints as "12.00". An overlong number is cut to the buffer.
std::string fmt(double v) {
  char b[64];
  snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// The text of a line for the dump. Paragraph, line and tab markers show as a visible symbol, a
// space mark as a plain space, and other markers add nothing.
std::string lineText(const tline* l) {
  std::string out;
  for (int32_t i = 0; i < l->count; i++) {
    uint32_t u = ipTLGetUnicode(l, i);
    if (ipTLIsMarkerAt(l, i) && u != IP_TL_SPACE_MARK) {
      out += u == IP_TL_MARK_PARA ? "\xC2\xB6" : u == IP_TL_MARK_LINE ? "\xE2\x86\xB5" : u == IP_TL_MARK_TAB ? "\xE2\x87\xA5" : "";
      continue;
    }
    if (u == IP_TL_SPACE_MARK) {
      out += ' ';
      continue;
    }
    // The temporary string from charText() lives until the whole statement ends, so the pointer
    // into it stays valid while utf8Of() reads it.
    out += ipdtool::utf8Of(reinterpret_cast<const ichar*>(charText(l, i).c_str()));
  }
  return out;
}

// Describes the style of the paragraph that ends on this line. A missing style or name prints "-";
// a key that is absent, or whose value is neither a name nor a number, is left out.
std::string paraLine(const tline* l) {
  IPDict* style = ipTLGetParaStyle(l, nullptr);
  std::string name = style && ipStyleGetName(style, "Name") ? ipStyleGetName(style, "Name") : "-";
  std::vector<std::string> kv;
  for (const char* key : {"EndIndent", "Leading", "LeadingMode", "SpaceAfter", "StartIndent", "TextAlign", "TextIndent"}) {
    IPObj* v = style ? ipStyleGet(style, key) : nullptr;
    if (!v) continue;
    if (v->type == IP_NAME)
      kv.push_back(std::string(key) + "=" + ipNameGetStr(v->u.name));
    else if (v->type == IP_REAL)
      kv.push_back(std::string(key) + "=" + fmt(v->u.r));
    else if (v->type == IP_INT)
      kv.push_back(std::string(key) + "=" + fmt(v->u.i));
  }
  // Sorting the finished "key=value" strings keeps the printed order independent of the order of
  // the key list above.
  std::sort(kv.begin(), kv.end());
  std::string out = "  para " + name;
  for (const std::string& s : kv) out += " " + s;
  return out;
}

// Prints one box, then its non-empty lines. The ids of the neighbours come from the lines next to
// this box's first and last line in the chain; 0 means the chain has no box on that side.
void dumpGalley(galley* g, int32_t pageNumber) {
  KVORect r;
  ipTLGalleyGetBBox(g, &r);
  tline* first = g->first;
  tline* last = ipTLGalleyGetLastTLine(g);
  int32_t prev = first && first->prev && first->prev->gal ? first->prev->gal->id : 0;
  int32_t next = last && last->next && last->next->gal ? last->next->gal->id : 0;
  printf("galley %d page %d box %s %s %s %s valign %c fit %d prev %d next %d overset %d\n", g->id, pageNumber,
         fmt(r.left).c_str(), fmt(r.bottom).c_str(), fmt(r.right).c_str(), fmt(r.top).c_str(),
         g->valign ? g->valign : 'T', ipTLGetFitState(first, nullptr), prev, next, ipTLGalleyGetOverset(g));
  // The next links run on into the following box of the chain, so the test on gal is what ends the
  // loop at this box's last line.
  for (tline* l = first; l && l->gal == g; l = l->next) {
    if (l->count == 0) continue;
    printf("  line %s %s %s %s\n", fmt(l->baseline).c_str(), fmt(l->box.left).c_str(), fmt(l->box.right).c_str(),
           lineText(l).c_str());
    // A paragraph's style is printed once, after the line that holds its end mark, even when the
    // paragraph covers several lines.
    if (ipTLEndsWithParaMark(l)) printf("%s\n", paraLine(l).c_str());
  }
}

// An operation as registered. The name is kept without its leading dashes. The first minValues
// arguments are taken whatever they look like; further ones, up to maxValues, only until an
// argument starts with "--".
struct OpEntry {
  const char* name;
  int minValues;
  int maxValues;
  TypeOpRun run;
  const char* usage;
};

// A switch as registered; it takes exactly this many values, even ones that start with "--".
struct SwitchEntry {
  const char* name;
  int values;
  const char* usage;
};

// The list is a static inside a function, so it is built on first use and a registration made
// during static initialisation in another source file finds it ready. run() keeps pointers to its
// entries, so nothing may be added once the command line is being read.
std::vector<OpEntry>& ops() {
  static std::vector<OpEntry> list;
  return list;
}

std::vector<TypeSetupRun>& setups() {
  static std::vector<TypeSetupRun> list;
  return list;
}

std::vector<TypeDumpRun>& dumps() {
  static std::vector<TypeDumpRun> list;
  return list;
}

std::vector<SwitchEntry>& switches() {
  static std::vector<SwitchEntry> list;
  return list;
}

// Looks up an argument with its dashes, such as "--at". The match is exact, and the first entry
// registered under a name wins. Null means it is no operation.
const OpEntry* findOp(const char* arg) {
  if (strncmp(arg, "--", 2) != 0) return nullptr;
  for (const OpEntry& e : ops())
    if (strcmp(e.name, arg + 2) == 0) return &e;
  return nullptr;
}

const SwitchEntry* findSwitch(const char* arg) {
  if (strncmp(arg, "--", 2) != 0) return nullptr;
  for (const SwitchEntry& e : switches())
    if (strcmp(e.name, arg + 2) == 0) return &e;
  return nullptr;
}

}  // namespace

// Constructing the object is the registration. Only the pointers to name and usage are stored, so
// both texts must outlive the list; string literals do.
TypeOp::TypeOp(const char* name, int minValues, int maxValues, TypeOpRun run, const char* usage) {
  ops().push_back({name, minValues, maxValues, run, usage});
}

TypeSwitch::TypeSwitch(const char* name, int values, const char* usage) {
  switches().push_back({name, values, usage});
}

TypeDump::TypeDump(TypeDumpRun run) { dumps().push_back(run); }

TypeSetup::TypeSetup(TypeSetupRun run) { setups().push_back(run); }

// Prints the boxes of a page in page order. With a session the registered dump functions add their
// own output after each box; with null they are skipped.
void dumpPageGalleys(IPPage* page, int32_t pageNumber, const TypeSession* session) {
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    dumpGalley(g, pageNumber);
    if (session)
      for (TypeDumpRun run : dumps()) run(*session, g);
  }
}



TypeSession::~TypeSession() { setSelection(nullptr); }

// The session owns its selection and releases it with free(), so s must come from malloc. Passing
// the selection already held keeps it; passing null drops it.
void TypeSession::setSelection(IPTLSelection* s) {
  if (selection && selection != s) free(selection);
  selection = s;
}

// Null means the switch was not given. A switch without values, such as --bidi, gives an empty
// list instead, so callers test the pointer. When a switch is repeated, the first one counts.
const std::vector<std::string>* TypeSession::switchValues(const char* name) const {
  for (const auto& s : switches)
    if (s.first == name) return &s.second;
  return nullptr;
}

// Compares whole items, so "tab" does not match "tabs". With "tabs,lists" and the item "lists",
// the first piece has length 4 and fails; the search goes on at 5, where the piece up to the end
// has length 5 and matches. Spaces are not trimmed.
bool TypeSession::detects(const char* item) const {
  const std::vector<std::string>* list = switchValues("detect");
  if (!list || list->empty()) return false;
  const std::string& text = list->front();
  size_t n = strlen(item);
  for (size_t at = 0; at <= text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    if (comma - at == n && text.compare(at, n, item) == 0) return true;
    at = comma + 1;
  }
  return false;
}

// Leaves a caret that is already set alone. Otherwise it goes to the start of the first box that
// has a line; if there is none, a message is printed and the result is false.
bool TypeSession::ensureCaret(const char* op) {
  if (caretLine) return true;
  for (galley* g = ipTLPageGetGalleys(ippage); g; g = g->next)
    if (g->first) {
      caretLine = g->first;
      caretIndex = 0;
      return true;
    }
  fprintf(stderr, "%s: page %d has no text box\n", op, pageNumber);
  return false;
}

// The selection an operation works on: the current one, else the caret's paragraph. A new
// selection is stored in the session, which owns it, so the caller must not free the result. Null
// comes after a message has been printed.
IPTLSelection* TypeSession::selectionOrParagraph(const char* op) {
  if (selection) return selection;
  if (!ensureCaret(op)) return nullptr;
  IPTLSelection* s = ipTLSelectPara(caretLine);
  if (!s) {
    fprintf(stderr, "%s: error %d %s\n", op, kvoErrorCode(), kvoErrorMessage() ? kvoErrorMessage() : "");
    return nullptr;
  }
  setSelection(s);
  return s;
}

// Finds the text by joining each chain's lines into one string, with a parallel list that leads
// every char back to its line and index. A match can therefore run over line and box breaks. Both
// ends of a match are inclusive.
std::vector<TextMatch> findOnPage(IPPage* page, const char32_t* needle, size_t length, bool wholeWord,
                                  bool ignoreCase) {
  std::vector<TextMatch> found;
  // An empty text would match at position 0, and the end - 1 below would then wrap around.
  if (!length) return found;
  // Needle and page text go through the same folding. Code points from U+10000 on are compared
  // unchanged, and towlower() follows the current C locale.
  auto fold = [&](char32_t u) -> char32_t {
    return ignoreCase && u < 0x10000 ? static_cast<char32_t>(towlower(static_cast<wint_t>(u))) : u;
  };
  std::u32string wanted;
  for (size_t k = 0; k < length; k++) wanted.push_back(fold(needle[k]));
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    if (!g->first || g->first->prev) continue;  // chain heads only
    std::u32string text;
    std::vector<std::pair<tline*, int32_t>> where;  // each char's position
    for (tline* l = g->first; l; l = l->next)
      for (int32_t i = 0; i < l->count; i++) {
        uint32_t u = ipTLGetUnicode(l, i);
        // Skipped markers leave nothing in their place, so the chars before and after them are
        // neighbours in the searched string.
        if (ipTLIsMarkerAt(l, i) && u != IP_TL_SPACE_MARK) continue;
        text.push_back(u == IP_TL_SPACE_MARK ? U' ' : fold(u));
        where.emplace_back(l, i);
      }
    auto isWordChar = [&](size_t at) {
      return at < text.size() && text[at] < 0x10000 && iswalnum(static_cast<wint_t>(text[at]));
    };
    // Searching on from at + 1 rather than from the end of the match reports overlapping matches:
    // "aa" in "aaa" is found at 0 and at 1.
    for (size_t at = text.find(wanted); at != std::u32string::npos; at = text.find(wanted, at + 1)) {
      size_t end = at + wanted.size();
      // The start and the end of the chain count as word boundaries. For "cat" in "concat cat",
      // the match at 3 is dropped because an "n" stands before it; the one at 7 is kept.
      if (wholeWord && ((at > 0 && isWordChar(at - 1)) || isWordChar(end))) continue;
      found.push_back(TextMatch{where[at].first, where[at].second, where[end - 1].first, where[end - 1].second});
    }
  }
  return found;
}

std::vector<TextMatch> TypeSession::findAll(const char32_t* needle, size_t length, bool wholeWord,
                                            bool ignoreCase) const {
  return findOnPage(ippage, needle, length, wholeWord, ignoreCase);
}

// Only boxes whose first line starts a chain are passed on, so a chain of several boxes on the
// page is freed once.
void freeTextBoxes(IPPage* page) {
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (g->first && !g->first->prev) ipTLChainFreeChars(g->first);
}

// The text-line settings are made before the document is wrapped. On failure the error is printed,
// and what was created stays in the members for close() to release.
bool TextBoxes::open(IPDoc* doc, const char* what) {
  ipSetMakeTextLines(1);
  ipSetWrapSingleLineParas(0);
  runway = runwayCreate(nullptr);
  kdoc = runway ? kvoDocCreateFromIPDoc(runway, doc, 0) : nullptr;
  if (!kdoc) printError(what);
  return kdoc != nullptr;
}

// Analyses a page and builds its text boxes, once per page: a page already in the list returns 0
// at once. Otherwise the result is 0 or an error code.
int TextBoxes::make(int32_t index, IPPage* page) {
  for (KVOPage* p : pages)
    if (p->ippage == page) return 0;
  KVOPage* kp = kvoDocGetPage(kdoc, index);
  // A missing page must not look like success, so an internal error stands in when no error code
  // was set.
  if (!kp) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
  // Listed before the checks and the analysis, so close() also frees a page on which one of them
  // fails.
  pages.push_back(kp);
  if (kp->ippage != page) {
    KVO_SET_ERROR(KVO_ERR_INTERNAL, "page %d is not the page analysed", index + 1);
    return KVO_ERR_INTERNAL;
  }
  int32_t made = 0;
  if (int rc = kvoPageAnalyse(kp)) return rc;
  if (int rc = kvoEditMakeGalleys(kp, &made)) return rc;
  return kvoEditFirstLayout(page, page->doc);
}

// The order matters: text boxes of all pages first, since a chain may cross pages, then the pages,
// the document and last the runway it was created in. The members are reset afterwards.
void TextBoxes::close() {
  for (KVOPage* p : pages)
    if (p->ippage) freeTextBoxes(p->ippage);
  for (KVOPage* p : pages) kvoPageFree(p);
  pages.clear();
  kvoDocFree(kdoc);
  kdoc = nullptr;
  runwayFree(runway);
  runway = nullptr;
}

// Takes the first match on the page, case-sensitive and not limited to whole words. On false, only
// *status is set: 2 for an empty text, which ends the run, or 3 for text not found, after which
// later operations still run.
bool TypeSession::findText(const char* op, const char* utf8, tline** firstLine, int32_t* firstIndex,
                           tline** lastLine, int32_t* lastIndex, int* status) {
  std::u32string needle = utf32Of(utf8);
  if (needle.empty()) {
    fprintf(stderr, "ipdtool: type: --%s wants a text\n", op);
    *status = 2;
    return false;
  }
  std::vector<TextMatch> found = findAll(needle.data(), needle.size(), false, false);
  if (!found.empty()) {
    *firstLine = found[0].firstLine;
    *firstIndex = found[0].firstIndex;
    *lastLine = found[0].lastLine;
    *lastIndex = found[0].lastIndex;
    return true;
  }
  fprintf(stderr, "%s: \"%s\" not found on page %d\n", op, utf8, pageNumber);
  *status = 3;
  return false;
}

std::u32string utf32Of(const char* utf8) {
  std::u32string out;
  for (const char* p = utf8; *p;) {
    int len = 0;
    out.push_back(iUTF8DecodePoint(p, &len));
    // When the decoder reports no length, one byte is skipped, so malformed input cannot stall the
    // loop.
    p += len > 0 ? len : 1;
  }
  return out;
}

// Lays out the whole chain of the given line again and returns the layout's result. The caret is
// tied to a char object during this, because line and index can both change. With the caret at 3
// and chars[2] moved to the start of the next line, the caret ends up there at index 1.
int TypeSession::reflow(tline* line) {
  if (!line) return 0;
  tline* first = ipTLGetFirst(line);
  // The caret follows its char through the new line breaks: the char before it, else the char
  // after it.
  IPVis* anchor = nullptr;
  bool after = false;
  if (caretLine) {
    // The stored index may lie beyond the line's present count, so it is clamped before it is used
    // to pick a char.
    int32_t at = std::min(caretIndex, caretLine->count);
    if (at > 0) {
      anchor = caretLine->chars[at - 1];
      after = true;
    } else if (caretLine->count > 0) {
      anchor = caretLine->chars[0];
    }
  }
  int rc = ipTLReflow(first, nullptr);
  // On an empty line there is no char to follow, and a char may not be found again; in both cases
  // the caret stays as it was.
  if (anchor) {
    int32_t i = 0;
    if (tline* l = ipTLFindChar(caretLine, anchor, &i)) {
      caretLine = l;
      caretIndex = after ? i + 1 : i;
    }
  }
  return rc;
}

namespace {

// --at TEXT: the caret after the first occurrence of TEXT in the page's text boxes, in chain
// order (markers and line ends are not part of the text searched); "^" the first box's start.
int opAt(TypeSession& s, const std::vector<const char*>& v) {
  // Clearing the caret first makes ensureCaret() choose the first box again instead of keeping the
  // old place.
  if (strcmp(v[0], "^") == 0) {
    s.caretLine = nullptr;
    return s.ensureCaret("at") ? 0 : 3;
  }
  tline *first = nullptr, *last = nullptr;
  int32_t firstIndex = 0, lastIndex = 0;
  int status = 3;
  if (!s.findText("at", v[0], &first, &firstIndex, &last, &lastIndex, &status)) return status;
  s.caretLine = last;
  // lastIndex is the match's last char, so one more puts the caret behind it; this can equal the
  // line's count. The selection is not touched, and selectionOrParagraph() still prefers it.
  s.caretIndex = lastIndex + 1;
  return 0;
}

// Set-up shared by several features: --bidi (bidirectional text and shaping) and --detect LIST
// (comma-separated: tabs, lists, underlines, tables, bold), read by the features' operations.
IPDTOOL_TYPE_SWITCH("bidi", 0, "--bidi   bidirectional text and shaping");
IPDTOOL_TYPE_SWITCH("detect", 1, "--detect LIST   recognise tabs,lists,underlines,tables,bold");

IPDTOOL_TYPE_OP("at", 1, 1, opAt, "--at TEXT   the caret after TEXT (\"^\": the first box's start)");

int usage() {
  fprintf(stderr, "usage: ipdtool type [--password PW] [--page N] [--hyphen DICT] [--dump] [switches] IN OUT OPS...\n");
  return 2;
}

// Reads the whole command line before the engine starts, then opens the page, builds and lays out
// its boxes, runs the set-ups and the operations, and saves. Status 2 stops the work and nothing
// is saved; status 3 records a failure, but the remaining operations run and the result is still
// saved.
int run(int argc, char** argv) {
  const char* password = nullptr;
  const char* hyphen = nullptr;
  int32_t pageNumber = 1;
  bool dump = false;
  std::vector<const char*> operands;
  TypeSession session;
  // Points into the operation list and into argv; both outlast the steps.
  struct Step {
    const OpEntry* op;
    std::vector<const char*> values;
  };
  std::vector<Step> steps;
  // Options and switches come before the operands; operations after them, in order.
  int i = 2;
  for (; i < argc; i++) {
    const char* a = argv[i];
    if (strcmp(a, "--password") == 0 || strcmp(a, "--page") == 0 || strcmp(a, "--hyphen") == 0) {
      if (i + 1 >= argc) {
        fprintf(stderr, "ipdtool: option %s wants 1 values\n", a);
        return usage();
      }
      const char* value = argv[++i];
      // Tells "--password" from "--page", which agree up to the fourth char.
      if (a[2] == 'p' && a[3] == 'a' && a[4] == 's') {
        password = value;
      } else if (a[2] == 'h') {
        hyphen = value;
      } else {
        char* end = nullptr;
        long n = strtol(value, &end, 10);
        // Text after the number, as in "3x", is refused through *end; an empty value reads as 0
        // and fails the lower limit.
        if (!end || *end || n < 1 || n > 1000000) {
          fprintf(stderr, "ipdtool: type: %s: not a page number\n", value);
          return 2;
        }
        pageNumber = static_cast<int32_t>(n);
      }
    } else if (strcmp(a, "--dump") == 0) {
      dump = true;
    } else if (const SwitchEntry* sw = findSwitch(a)) {
      std::vector<std::string> values;
      for (int k = 0; k < sw->values; k++) {
        if (i + 1 >= argc) {
          fprintf(stderr, "ipdtool: option %s wants %d values\n", a, sw->values);
          return usage();
        }
        values.push_back(argv[++i]);
      }
      session.switches.emplace_back(sw->name, values);
    } else if (strncmp(a, "--", 2) == 0 && a[2]) {
      // An operation is recognised only after both operands, and i stays on it for the loop below.
      // Given earlier, it is reported as an unknown option.
      if (findOp(a) && operands.size() == 2) break;
      fprintf(stderr, "ipdtool: unknown option %s\n", a);
      return usage();
    } else {
      operands.push_back(a);
    }
  }
  if (operands.size() != 2) return usage();
  for (; i < argc; i++) {
    const OpEntry* op = findOp(argv[i]);
    if (!op) {
      fprintf(stderr, "ipdtool: type: %s: not an operation\n", argv[i]);
      return 2;
    }
    Step step{op, {}};
    // Required values are taken unseen, so "--at --x" searches for "--x". Optional ones stop at
    // the next argument that starts with "--".
    while (static_cast<int>(step.values.size()) < op->maxValues && i + 1 < argc &&
           (static_cast<int>(step.values.size()) < op->minValues || strncmp(argv[i + 1], "--", 2) != 0))
      step.values.push_back(argv[++i]);
    if (static_cast<int>(step.values.size()) < op->minValues) {
      fprintf(stderr, "ipdtool: type: --%s wants %d values\n", op->name, op->minValues);
      return 2;
    }
    steps.push_back(std::move(step));
  }
  const char* in = operands[0];
  const char* out = operands[1];
  bool save = strcmp(out, "-") != 0;
  if (save && !outputFolderExists("type", out)) return 2;
  if (engineStart()) return 2;
  ipSetMakeTextLines(1);
  ipSetWrapSingleLineParas(0);
  // New text boxes and missing characters take installed fonts (through the cache file).
  useSystemFonts();
  int status = 0;
  {
    // Once the dictionary is set, every later way out resets it before engineEnd().
    if (hyphen && ipSetHyphenationDict(hyphen) != 0) {
      printError(hyphen);
      engineEnd();
      return 2;
    }
    RunwayDoc rd;
    if (!rd.open("type", in, password)) {
      ipSetHyphenationDict(nullptr);
      engineEnd();
      return 2;
    }
    session.kdoc = rd.doc;
    session.doc = kvoDocGetIPDoc(rd.doc);
    int32_t count = session.doc ? session.doc->pageCount : 0;
    if (pageNumber > count) {
      fprintf(stderr, "ipdtool: type: page %d: the document has %d pages\n", pageNumber, count);
      ipSetHyphenationDict(nullptr);
      engineEnd();
      return 2;
    }
    session.pageNumber = pageNumber;
    session.page = kvoDocGetPage(rd.doc, pageNumber - 1);
    int32_t made = 0;
    // Rules under text become underlines only when asked (--detect underlines).
    ipSetDetectUnderlines(session.detects("underlines") ? 1 : 0);
    // Right-to-left lines are read and first laid out with bidirectional text on (--bidi).
    if (session.switchValues("bidi")) ipSetBidi(1);
    // The order is fixed by the short circuit: the boxes are made only from a page that exists and
    // was analysed.
    if (!session.page || kvoPageAnalyse(session.page) != 0 || kvoEditMakeGalleys(session.page, &made) != 0) {
      fprintf(stderr, "ipdtool: type: page %d: error %d %s\n", pageNumber, kvoErrorCode(),
              kvoErrorMessage() ? kvoErrorMessage() : "");
      status = 2;
    } else {
      session.ippage = session.page->ippage;
      // Every box laid out once as ipdtool reflow lays it out: the edits start from that, and
      // what the set-up changes is not part of any undo step.
      if (int rc = kvoEditFirstLayout(session.ippage, session.doc)) {
        fprintf(stderr, "type: error %d %s\n", rc, kvoErrorMessage() ? kvoErrorMessage() : "");
        status = 3;
      }
      IPSelect* select = session.doc ? session.doc->select : nullptr;
      if (select) ipSelectUndoSuspend(select, 1);
      for (TypeSetupRun setup : setups()) {
        kvoClearError();
        int rc = setup(session);
        // A later failure replaces an earlier one, and 2 ends the set-up at once; the operations
        // below are then skipped.
        if (rc != 0) status = rc;
        if (rc == 2) break;
      }
      // Also reached when the loop above breaks off, so the suspension is always lifted again.
      if (select) ipSelectUndoSuspend(select, 0);
      for (const Step& step : steps) {
        if (status == 2) break;
        // Keeps an error left by the step before from being taken for this one's.
        kvoClearError();
        int rc = step.op->run(session, step.values);
        if (rc == 2) {
          status = 2;
          break;
        }
        // Any result other than 0 and 2 counts as 3, whatever its number.
        if (rc != 0) status = 3;
      }
      if (status != 2) {
        for (galley* g = ipTLPageGetGalleys(session.ippage); g; g = g->next)
          if (ipTLGalleyGetOverset(g)) {
            tline* last = ipTLGalleyGetLastTLine(g);
            // Text that goes on in a following box is not lost, so only the last box of a chain is
            // reported.
            if (last && last->next) continue;
            // The chain ends overset: said, not only in the exit status.
            fprintf(stderr, "type: page %d: text box %d ends overset: its text runs past the box's foot\n",
                    pageNumber, g->id);
            status = status ? status : 3;
          }
        if (dump) dumpPageGalleys(session.ippage, pageNumber, &session);
        ipPageSetModified(session.ippage);
        if (save) {
          // The layout level is a global setting; it is put back below whether or not the save
          // succeeds.
          int32_t level = ipGetLayoutInfoLevel();
          ipSetLayoutInfoLevel(1);
          if (saveDocument(session.doc, out, {}) != 0) {
            status = 2;
          } else if (int changed = reportRedactedFieldValues(); changed && !status) {
            status = changed;
          }
          ipSetLayoutInfoLevel(level);
        }
      }
    }
    // The session is declared outside this block and outlives the document, so its selection is
    // dropped here while the document is still open; the destructor then finds nothing to free.
    session.setSelection(nullptr);
    // Every chain is freed before any page goes: a chain may run across pages.
    std::vector<KVOPage*> pages = session.otherPages;
    if (session.page) pages.push_back(session.page);
    // Held pages and analysed pages both carry text boxes, so they are gathered in one list for
    // freeing the text. Afterwards they part again: held pages are released, analysed ones freed.
    std::vector<IPPage*> all = session.heldPages;
    for (KVOPage* p : pages)
      if (p->ippage) all.push_back(p->ippage);
    for (IPPage* p : all) freeTextBoxes(p);
    for (IPPage* p : session.heldPages) ipPageRelease(p);
    for (KVOPage* p : pages) kvoPageFree(p);
  }
  ipSetHyphenationDict(nullptr);
  engineEnd();
  return status;
}

}  // namespace
}  // namespace ipdtool

IPDTOOL_COMMAND("type", ipdtool::run,
                "ipdtool type [--password PW] [--page N] [--hyphen DICT] [--dump] [switches] IN OUT OPS...   edit a "
                "page's text through its text boxes (OUT -: no save)");
