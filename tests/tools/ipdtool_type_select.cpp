// ipdtool type: selecting text and changing the attributes of the selection (or of the caret's
// paragraph when nothing is selected), and --query, which prints what the selection shares:
//   font NAME size S style N charspace C wordspace W rise R scale P fill STATE RRGGBB
//   stroke STATE RRGGBB underline B strike B align A
// Values the selected text does not share print as -1 (size, style), "-" (font, spacing,
// rise, scale, align) or state -2 (colours).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipnametree.h"
#include "ipd/ipstyle.h"
#include "ipd/iptextdecoration.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlattr.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselfont.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlselquery.h"
#include "ipd/iptlselset.h"
#include "tests/tools/ipdtool_type.h"

namespace ipdtool {
namespace {

// Reports whatever error the engine currently holds, so it must run before anything clears or
// replaces that state. Operations return 3 when a well-formed request cannot be carried out and 2
// when the argument itself is malformed.
int failed(const char* op) {
  fprintf(stderr, "%s: error %d %s\n", op, kvoErrorCode(), kvoErrorMessage() ? kvoErrorMessage() : "");
  return 3;
}

// The whole argument has to be consumed: "12" passes, while an empty string, "12pt", "inf" and
// "nan" are refused. On failure *out is left untouched and the message is already printed, so
// callers just return 2.
bool number(const char* op, const char* text, float* out) {
  char* end = nullptr;
  double v = strtod(text, &end);
  if (!end || end == text || *end || !std::isfinite(v)) {
    fprintf(stderr, "ipdtool: type: --%s wants a number, not \"%s\"\n", op, text);
    return false;
  }
  *out = static_cast<float>(v);
  return true;
}

// The exact string comparison comes first, which is what makes the subtraction below yield only 0
// or 1; "01" or "true" is refused.
bool flag(const char* op, const char* text, int* out) {
  if (strcmp(text, "0") && strcmp(text, "1")) {
    fprintf(stderr, "ipdtool: type: --%s wants 0 or 1, not \"%s\"\n", op, text);
    return false;
  }
  *out = text[0] - '0';
  return true;
}

// Runs the change on the selection (or the caret's paragraph), then reflows its chain.
template <typename Fn>
int change(TypeSession& s, const char* op, Fn fn) {
  IPTLSelection* sel = s.selectionOrParagraph(op);
  if (!sel) return 3;
  // Drops errors left by earlier lookups, such as the first font search in opFont, so that
  // failed() reports the one raised by the change itself.
  kvoClearError();
  // Any non-zero result ends the operation before the reflow. The code itself is not printed,
  // because failed() reads the engine's error state instead.
  if (int rc = fn(sel)) {
    (void)rc;
    return failed(op);
  }
  // The start is asked for after the change has run, so the reflow begins from the selection as it
  // stands now; the selection's own line serves when no start is given.
  tline* start = nullptr;
  int32_t i = 0;
  ipTLSelectGetStart(sel, &start, &i);
  if (s.reflow(start ? start : sel->tline)) return failed(op);
  return 0;
}

// --select TEXT: the first occurrence of TEXT in the page's text boxes (chain order, markers
// and line ends not part of the text searched).
int opSelect(TypeSession& s, const std::vector<const char*>& v) {
  tline *sl = nullptr, *el = nullptr;
  int32_t si = 0, ei = 0;
  // Holds the exit code for a failed search. It starts at 3 so that the operation still reports
  // failure if findText leaves it alone.
  int status = 3;
  if (!s.findText("select", v[0], &sl, &si, &el, &ei, &status)) return status;
  // The end position is passed before the start, the same order redactOnPage uses.
  IPTLSelection* sel = ipTLSelectRange(el, ei, sl, si);
  if (!sel) return failed("select");
  s.setSelection(sel);
  // The caret goes just past the last matched character: a match ending at index 4 leaves it at 5,
  // so a following --insert types after the match.
  s.caretLine = el;
  s.caretIndex = ei + 1;
  return 0;
}

// The chain is taken from the caret's line, so a caret must exist first. Unlike --select, this
// leaves the caret where it was.
int opSelectAll(TypeSession& s, const std::vector<const char*>&) {
  if (!s.ensureCaret("select-all")) return 3;
  IPTLSelection* sel = ipTLSelectAll(s.caretLine);
  if (!sel) return failed("select-all");
  s.setSelection(sel);
  return 0;
}

int opSize(TypeSession& s, const std::vector<const char*>& v) {
  float size = 0;
  if (!number("size", v[0], &size)) return 2;
  // Zero and negative sizes count as bad arguments and are refused before the selection is looked
  // up, so nothing has been modified when 2 is returned.
  if (size <= 0) {
    fprintf(stderr, "ipdtool: type: --size wants a size above 0\n");
    return 2;
  }
  return change(s, "size", [&](IPTLSelection* sel) { return ipTLSelectSetFontSize(sel, size); });
}

int opSuper(TypeSession& s, const std::vector<const char*>& v) {
  // Here 2 only marks unrecognised input and never reaches the engine. Whole strings are compared,
  // so "+1" is refused.
  int mode = strcmp(v[0], "1") == 0 ? 1 : strcmp(v[0], "-1") == 0 ? -1 : strcmp(v[0], "0") == 0 ? 0 : 2;
  if (mode == 2) {
    fprintf(stderr, "ipdtool: type: --super wants 1, -1 or 0\n");
    return 2;
  }
  return change(s, "super", [&](IPTLSelection* sel) { return ipTLSelectSetSuperScript(sel, mode); });
}

// Zero and negative values go through, unlike --size and --scale, which insist on a value above 0.
int opRise(TypeSession& s, const std::vector<const char*>& v) {
  float rise = 0;
  if (!number("rise", v[0], &rise)) return 2;
  return change(s, "rise", [&](IPTLSelection* sel) { return ipTLSelectSetRise(sel, rise); });
}

int opCharSpace(TypeSession& s, const std::vector<const char*>& v) {
  float value = 0;
  if (!number("charspace", v[0], &value)) return 2;
  return change(s, "charspace", [&](IPTLSelection* sel) { return ipTLSelectSetCharSpace(sel, 2, value, 0); });
}

int opWordSpace(TypeSession& s, const std::vector<const char*>& v) {
  float value = 0;
  if (!number("wordspace", v[0], &value)) return 2;
  return change(s, "wordspace", [&](IPTLSelection* sel) { return ipTLSelectSetWordSpace(sel, 2, value); });
}

int opScale(TypeSession& s, const std::vector<const char*>& v) {
  float value = 0;
  if (!number("scale", v[0], &value)) return 2;
  if (value <= 0) {
    fprintf(stderr, "ipdtool: type: --scale wants a percentage above 0\n");
    return 2;
  }
  return change(s, "scale", [&](IPTLSelection* sel) { return ipTLSelectSetHorizScale(sel, value); });
}

bool rgb(const char* op, const char* text, IPColour* out) {
  char* end = nullptr;
  unsigned long v = strtoul(text, &end, 16);
  // Exactly six characters are needed, so the short form "F80" is refused. "FF8000" parses to
  // 0xFF8000, that is red 255, green 128, blue 0.
  if (strlen(text) != 6 || !end || *end) {
    fprintf(stderr, "ipdtool: type: --%s wants RRGGBB, not \"%s\"\n", op, text);
    return false;
  }
  *out = IPColour{};
  ipColourFromRGB24(out, static_cast<uint32_t>(v));
  // The same value, -3, is the state in which printColour converts a colour to RGB.
  out->inUse = -3;
  return true;
}

int opFill(TypeSession& s, const std::vector<const char*>& v) {
  IPColour c{};
  if (!rgb("fill", v[0], &c)) return 2;
  return change(s, "fill", [&](IPTLSelection* sel) { return ipTLSelectSetFillColour(sel, &c, 0); });
}

int opStroke(TypeSession& s, const std::vector<const char*>& v) {
  IPColour c{};
  if (!rgb("stroke", v[0], &c)) return 2;
  return change(s, "stroke", [&](IPTLSelection* sel) { return ipTLSelectSetStrokeColour(sel, &c, 0); });
}

int opCase(TypeSession& s, const std::vector<const char*>& v) {
  // The words are matched exactly and in lower case; -1 stands for anything else and is caught
  // below.
  int mode = strcmp(v[0], "upper") == 0 ? 0 : strcmp(v[0], "lower") == 0 ? 1 : strcmp(v[0], "title") == 0 ? 2 : -1;
  if (mode < 0) {
    fprintf(stderr, "ipdtool: type: --case wants upper, lower or title\n");
    return 2;
  }
  return change(s, "case", [&](IPTLSelection* sel) { return ipTLSelectChangeCase(sel, mode); });
}

int opFont(TypeSession& s, const std::vector<const char*>& v) {
  // Two lookups are tried in turn, and only when both come back null is the font reported missing.
  // That returns 3 rather than 2, since the argument is well formed but the font cannot be found.
  IPFont* font = ipDocFindFontByName(s.doc, v[0], 1, 0);
  if (!font) font = ipDocFindFont(s.doc, v[0]);
  if (!font) {
    fprintf(stderr, "font: no font \"%s\"\n", v[0]);
    return 3;
  }
  return change(s, "font", [&](IPTLSelection* sel) {
    // The call needs somewhere to store this, but it is not read: success depends on the return
    // code alone.
    int changed = 0;
    return ipTLSelectSetFont(sel, font, 0, 0, &changed);
  });
}

// The name is not looked up beforehand as in opFont; it goes to the engine as given, and a family
// it rejects surfaces as a failure in change(). The request lives on the stack, which is enough
// because change() runs the lambda before returning.
int opFamily(TypeSession& s, const std::vector<const char*>& v) {
  IPTLFamilyRequest request{v[0], nullptr};
  return change(s, "family", [&](IPTLSelection* sel) {
    int changed = 0;
    return ipTLSelectSetFontFamily(sel, &request, &changed);
  });
}

// The bit is passed once to say which style is meant and once as its new value: bold on gives 1
// and 1, bold off 1 and 0, italic on 2 and 2, italic off 2 and 0.
int styleOp(TypeSession& s, const char* op, const char* value, int bit) {
  int on = 0;
  if (!flag(op, value, &on)) return 2;
  int ok = 1;
  int rc = change(s, op, [&](IPTLSelection* sel) { return ipTLSelectSetFontStyle(s.doc, sel, bit, on ? bit : 0, &ok); });
  // A missing style is signalled through ok, not through the return code, so change() has already
  // reflowed the text by now. Exit code 3 here therefore does not mean that the text is unchanged.
  if (rc == 0 && !ok) {
    fprintf(stderr, "%s: no font of that style for some of the text\n", op);
    return 3;
  }
  return rc;
}

int opBold(TypeSession& s, const std::vector<const char*>& v) { return styleOp(s, "bold", v[0], 1); }
int opItalic(TypeSession& s, const std::vector<const char*>& v) { return styleOp(s, "italic", v[0], 2); }

// The value is a difference, not an absolute indent, so repeating the operation applies it again,
// and a negative value goes the other way.
int opIndent(TypeSession& s, const std::vector<const char*>& v) {
  float delta = 0;
  if (!number("indent", v[0], &delta)) return 2;
  return change(s, "indent", [&](IPTLSelection* sel) { return ipTLSelectChangeIndent(sel, delta); });
}

// Only state -3 carries a readable colour; for other states the digits stay 000000. Read the state
// first: "fill -3 000000" is real black, "fill -2 000000" is not a colour at all.
void printColour(const char* what, IPPage* page, int32_t state, const IPColour* c) {
  uint32_t v = 0;
  if (state == -3) (void)ipColourGetRGB24(page, c, &v);
  printf(" %s %d %06X", what, state, v);
}

// Reads only: nothing is changed or reflowed. Each attribute prints a placeholder when it has no
// common value, so the labels always appear in the same order on one line.
int opQuery(TypeSession& s, const std::vector<const char*>&) {
  IPTLSelection* sel = s.selectionOrParagraph("query");
  if (!sel) return 3;
  int fromStyle = 0;
  char* name = ipTLSelectGetCommonFontName(sel, &fromStyle);
  float size = -1;
  ipTLSelectGetCommonFont(sel, &size);
  // Rounding to two decimals hides float noise, so 11.9996 prints as 12. Any negative size prints
  // as -1.
  printf("font %s size %g style %d", name ? name : "-", size < 0 ? -1.0 : std::round(size * 100) / 100,
         ipTLSelectGetFontStyle(sel));
  // The name is a heap string owned by this function; freeing it is harmless when it is null.
  free(name);
  int32_t cs = 0, ws = 0;
  if (ipTLSelectGetCharSpace(sel, &cs)) printf(" charspace %d", cs);
  else printf(" charspace -");
  if (ipTLSelectGetWordSpace(sel, &ws)) printf(" wordspace %d", ws);
  else printf(" wordspace -");
  float rise = 0;
  int32_t super = 0;
  // The superscript value is fetched along with the rise but not printed.
  if (ipTLSelectGetRise(sel, &rise, &super)) printf(" rise %g", std::round(rise * 1000) / 1000);
  else printf(" rise -");
  float scale = 0;
  if (ipTLSelectGetHorizScale(sel, &scale)) printf(" scale %g", std::round(scale * 100) / 100);
  else printf(" scale -");
  IPColour fill{}, stroke{};
  int32_t fillState = -1, strokeState = -1, hasStroke = 0;
  ipTLSelectGetColours(sel, &fill, &stroke, &fillState, &strokeState, &hasStroke);
  printColour("fill", s.ippage, fillState, &fill);
  printColour("stroke", s.ippage, strokeState, &stroke);
  printf(" underline %d strike %d", ipTLSelectHasDecoration(sel, IP_DECORATION_UNDERLINE) ? 1 : 0,
         ipTLSelectHasDecoration(sel, IP_DECORATION_STRIKETHROUGH) ? 1 : 0);
  // The alignment letter all paragraphs share, "-" when they differ.
  int letter = 0;
  // Zero means no paragraph seen yet. The first one sets the letter and a different one turns it
  // into "-", which then sticks because it matches no alignment letter: L, R, L goes L, "-", "-".
  // The lambda captures nothing so that it can be passed as a plain function pointer, hence the
  // letter travels through the void pointer.
  ipTLSelectEnumParaStyles(
      sel,
      [](tline* l, IPDict*, void* u) {
        int* common = static_cast<int*>(u);
        int mine = ipTLGetParaAlign(l);
        if (*common == 0) *common = mine;
        else if (*common != mine) *common = '-';
        return 0;
      },
      &letter);
  printf(" align %c\n", letter ? letter : '-');
  // Errors raised by the getters are dropped here so that a later operation does not report them
  // as its own.
  kvoClearError();
  return 0;
}

// The two numbers match the count of arguments each handler reads. Handlers index v[0] without
// checking the size, so a handler that starts reading another argument needs its numbers raised
// too.
IPDTOOL_TYPE_OP("select", 1, 1, opSelect, "--select TEXT   select the first occurrence of TEXT");
IPDTOOL_TYPE_OP("select-all", 0, 0, opSelectAll, "--select-all   select the caret's whole chain");
IPDTOOL_TYPE_OP("size", 1, 1, opSize, "--size S   font size of the selection");
IPDTOOL_TYPE_OP("super", 1, 1, opSuper, "--super 1|-1|0   superscript, subscript, normal");
IPDTOOL_TYPE_OP("rise", 1, 1, opRise, "--rise R   rise as a fraction of the size");
IPDTOOL_TYPE_OP("charspace", 1, 1, opCharSpace, "--charspace V   character spacing (per mille)");
IPDTOOL_TYPE_OP("wordspace", 1, 1, opWordSpace, "--wordspace V   word spacing (per mille)");
IPDTOOL_TYPE_OP("scale", 1, 1, opScale, "--scale P   horizontal scale (percent)");
IPDTOOL_TYPE_OP("fill", 1, 1, opFill, "--fill RRGGBB   fill colour");
IPDTOOL_TYPE_OP("stroke", 1, 1, opStroke, "--stroke RRGGBB   stroke colour");
IPDTOOL_TYPE_OP("case", 1, 1, opCase, "--case upper|lower|title   letter case");
IPDTOOL_TYPE_OP("font", 1, 1, opFont, "--font NAME   font by name");
IPDTOOL_TYPE_OP("family", 1, 1, opFamily, "--family NAME   font family, each char keeping its style");
IPDTOOL_TYPE_OP("bold", 1, 1, opBold, "--bold B   bold on (1) or off (0)");
IPDTOOL_TYPE_OP("italic", 1, 1, opItalic, "--italic B   italic on (1) or off (0)");
IPDTOOL_TYPE_OP("indent", 1, 1, opIndent, "--indent D   change the paragraphs' indent (a list: its level)");
IPDTOOL_TYPE_OP("query", 0, 0, opQuery, "--query   print the attributes the selection shares");

}  // namespace
}  // namespace ipdtool
