// The Runway macro registration and the core text macros of the engine. runwayRegisterMacros
// runs the module registrations in the engine's fixed order; later registrations never
// replace earlier ones, since the engine takes the first target that accepts a name. Modules
// whose code is not part of this engine yet have an empty slot in the order and register
// nothing. Targets over the Runway neither map their output nor own their data.
#include "runway2/macros.h"
#include "runway2/kvoPic.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoColor.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/srep.h"
#include "global/utils.h"
#include "ipd/ipannot.h"
#include "ipd/ipfont.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/bookmarks.h"
#include "runway2/ditem.h"
#include "runway2/docinfo.h"
#include "runway2/kvoThread.h"
#include "runway2/incMacro.h"
#include "runway2/kvoStyle.h"
#include "runway2/output.h"
#include "runway2/picLink.h"
#include "runway2/proForma.h"
#include "runway2/runway.h"
#include "runway2/stats.h"

namespace {

// The loop in runwayRegisterMacros calls a row's function after testing it for null, so an empty
// row keeps its place in the order and does nothing.
struct ModuleStep {
  const char* name;  // the module's source file
  RunwayMacroModule registerFn;
};

// The registration order. A null function is a module that registers nothing yet.
constexpr ModuleStep kModules[] = {
    {"alignMacro", nullptr},              // ALIGN
    {"macros", macrosRegisterHeadTail},   // HEAD, TAIL
    {"pageNum", pageMacrosRegister},      // PAGEOID, PAGENUM, PAGECOUNT, PAGELABEL
    {"docinfo", docInfoRegister},         // KEY and document information
    {"incMacro", includeMacrosRegister},  // INCLUDE, INCLUDELINE, INCLUDEFROM, INCLUDETO
    {"macros", macrosRegisterColour},     // COLOR, COLOUR
    {"macros", macrosRegisterColourIndex},  // COLORINDEX, COLOURINDEX
    {"macros", macrosRegisterFontName},   // FONTNAME, FONTBASENAME, FULLFONTNAME
    {"macros", macrosRegisterFontFamily},  // FONTFAMILY, FONTBASEFAMILY
    {"macros", macrosRegisterFontSize},   // FONTSIZE, FONTBASESIZE
    {"kvoStory", nullptr},                // STORY_NUM
    {"picLink", picMacrosRegister},       // picture macros
    {"rtfMacros", rtfMacrosRegister},    // RTFFONTTABLE, RTFCOLORTABLE
    {"kvoPic", kvoPicRegisterMacros},     // IMAGE_NUM, IMAGE_TAG, IMAGE_XID
    {"macros", macrosRegisterRepeat},     // REPEAT
    {"indentMacros", paraMacrosRegister},  // INDENT, INDENTSIZE, MARGINSIZE
    {"macros", macrosRegisterFtrunc},     // FTRUNC
    {"chcase", chcaseRegister},           // CHCASE
    {"macros", macrosRegisterMarkup},     // MARKUP
    {"macros", macrosRegisterSection},    // SECTION
    {"tabMacros", tableMacrosRegister},   // table macros
    {"htmlMacros", htmlMacrosRegister},   // HTMLFONTFAMILY (later), HTTP_SAFE
    {"styleMacrosInfotable",  // INFOTABLE, index macros, then LEADING
     [](Runway* r) {
       // One slot runs two modules. The info table targets go in first, so they win over the style
       // macros for a name that both would accept.
       infoTableMacrosRegister(r);
       styleMacrosRegister(r);
     }},
    {"posMacros", posMacrosRegister},    // HEIGHT, WIDTH, POSX, ...
    {"valueMacro", valueMacroRegister},   // VALUE
    {"byline", bylineMacroRegister},      // BYLINE
    {"macros", macrosRegisterPathname},   // PATHNAME
    {"macros", macrosRegisterCleanFilename},  // CLEAN_FILENAME
    {"macros", macrosRegisterFilename},   // FILENAME
    {"bookmarks", bookmarksRegister},     // BOOKMARK_TITLE, PAGEREF, HYPERDEST, ...
    {"kvoThread", threadMacrosRegister},  // THREAD, THREAD_ID
    {"macros", macrosRegisterMaths},      // MULT, PLUS, ADD, DIV, SUB
    {"posMacros", mediaMacrosRegister},  // MEDIARESET, MEDIACHANGE
    {"macros", macrosRegisterSingleLinePara},  // ISSNGLLINEPARA
    {"eMacro", entityMacroRegister},      // entity names of the current scheme
    {"widgetMacros", widgetMacrosRegister},  // WIDGET*, ISEQUAL
    {"macros", nullptr},                  // PARACOUNT
    {"macros", macrosRegisterHighlight},  // HIGHLIGHT
    {"macros", macrosRegisterLabel},      // LABEL
    {"macros", macrosRegisterChars},      // GLYPHNAME, CHARVAL, UCHARVAL, ANGLE, FOOTID
    {"macros", nullptr},                  // (CHARVAL: with GLYPHNAME)
    {"macros", nullptr},                  // (UCHARVAL: with GLYPHNAME)
    {"macros", nullptr},                  // (ANGLE: with GLYPHNAME)
    {"macros", nullptr},                  // (FOOTID: with GLYPHNAME)
};
// Empty rows count too. Adding or dropping a row breaks the build here until the number is changed
// with it, so the order cannot shift unnoticed.
static_assert(sizeof kModules / sizeof kModules[0] == 44, "the registration order has 44 steps");

}  // namespace

// The engine must exist before the loop, because the module functions add their targets to
// runway->srep. The result reports the creation of the engine alone: the module functions return
// nothing, so a target that could not be added does not stop the later ones.
int runwayRegisterMacros(Runway* runway) {
  runway->srep = srepCreate();
  if (!runway->srep) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  for (const ModuleStep& m : kModules)
    if (m.registerFn) m.registerFn(runway);
  return 0;
}

// Takes over the target in both outcomes: the engine has it on success, and it is freed here on
// failure. A null target is accepted and turned into an error code, so callers can pass on the
// result of srepCreateTarget without testing it.
int macroAddTarget(Runway* runway, SrepTarget* target) {
  if (!target) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = srepAddTarget(runway->srep, target);
  if (rc) srepFreeTarget(target);
  return rc;
}

// Builds a target whose callbacks get the Runway itself as their data. Either expand function may
// be null when the macro lacks that form.
int macroAddRunwayTarget(Runway* runway, int (*match)(const ichar*, void*), int (*expand)(ichar**, ichar*, void*),
                         int (*expandArgs)(ichar**, ichar*, int, ichar**, void*)) {
  SrepTarget* t = srepCreateTarget(match, expand, expandArgs, runway);
  if (t) {
    t->mapOutput = 0;
    // The Runway is shared by all targets made here and belongs to the caller, so the engine must
    // not free it along with a target.
    t->ownsData = 0;
  }
  return macroAddTarget(runway, t);
}

// Returns 0 when a document is current, else records the error under the macro's name and returns
// its code. Callers run it before they read anything through the current document.
int macroCheckDocument(const Runway* runway, const char* name) {
  if (runwayGetCurrentDoc(runway)) return 0;
  KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s macro out of scope, no active document", name);
  return KVO_ERR_NOT_IN_SCOPE;
}

// The document is tested first because the page number is read from it. A page number of -1 means
// that no page is being written.
int macroCheckPage(const Runway* runway, const char* name) {
  int rc = macroCheckDocument(runway, name);
  if (rc) return rc;
  if (kvoDocGetCurrentPage(runwayGetCurrentDoc(runway)) != -1) return 0;
  KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s macro out of scope, no active page", name);
  return KVO_ERR_NOT_IN_SCOPE;
}


// Conditional arguments: the first when the condition holds ("*" writes nothing), else the
// second when given.
int macroConditional(ichar** cursor, ichar* end, int count, ichar** args, bool holds, const char* name, bool unescape) {
  if (count > 2) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "%s", name);
    return KVO_ERR_TOO_MANY_ARGS;
  }
  // Without arguments the condition has nothing to choose between, so nothing is written and the
  // macro still succeeds.
  if (count == 0) return 0;
  // With the arguments "yes" and "no", a true condition picks "yes" and a false one "no". With
  // "yes" alone, a false condition gives null and so writes nothing.
  const ichar* text = holds ? args[0] : count > 1 ? args[1] : nullptr;
  if (!text || (holds && istrcmpc(text, "*") == 0)) return 0;
  // The text is copied because the unescaping below edits it in place, and the caller's arguments
  // must stay as they are.
  istr copy = istrdup(text);
  if (!copy) return KVO_ERR_MEMORY;
  if (unescape) {
    ichar* out = copy;
    for (const ichar* p = copy; *p; p++) {
      // A backslash is dropped and the unit after it kept, whatever it is: a\|b becomes a|b, and a
      // double backslash becomes a single one. A lone backslash at the end has nothing to escape
      // and stays. The write position never passes the read position, so one buffer is enough.
      if (*p == u'\\' && p[1]) p++;
      *out++ = *p;
    }
    *out = 0;
  }
  int rc = srepWrite(cursor, end, copy);
  free(copy);
  // Whatever code the write gave, the caller sees "buffer too small", recorded under the macro's
  // name.
  if (rc) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", name);
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  return 0;
}

// ---- helpers shared by the path macros

namespace {

Runway* runwayOf(void* data) { return static_cast<Runway*>(data); }

// Both kinds of slash count on every platform, since the stored document name may come in either
// style.
bool isSeparator(ichar c) { return c == '/' || c == '\\'; }

// The last folder separator of text, or null.
const ichar* lastSeparator(const ichar* text) {
  const ichar* last = nullptr;
  for (const ichar* p = text; *p; p++)
    if (isSeparator(*p)) last = p;
  return last;
}

// The current document's stored name as a new istr (caller frees); null with error 4.
istr docPath(const Runway* r) { return utf8toistrAlloc(kvoDocGetFileName(runwayGetCurrentDoc(r))); }

// Writes the name part of path without its extension.
int writeBaseName(ichar** cursor, ichar* end, const ichar* path) {
  // The extension is looked for in the part after the last separator, so a dot in a folder name
  // does not cut the path. For "/docs/report.pdf" the name part is "report.pdf" and "report" is
  // written.
  const ichar* sep = lastSeparator(path);
  const ichar* name = sep ? sep + 1 : path;
  const ichar* dot = istrFindExtension(name);
  return srepWriteN(cursor, end, name, dot ? static_cast<size_t>(dot - name) : istrlen(name));
}

bool isName(const ichar* name, const char* want) { return istrcmpc(name, want) == 0; }

// ---- HEAD, TAIL

// The path of HEAD and TAIL: the argument, or the current document's name. Null (nothing
// to write) after recording why; *rc is the code to give.
istr headTailPath(Runway* r, int count, ichar** args, const char* name, int* rc) {
  *rc = 0;
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "%s", name);
    *rc = KVO_ERR_TOO_MANY_ARGS;
    return nullptr;
  }
  // The argument is copied so that headTail can free the path in the same way whether it came from
  // an argument or from the document.
  if (count == 1) return istrdup(args[0]);
  // Without a document the problem is recorded and the expansion goes on.
  if (macroCheckDocument(r, "HEAD/TAIL")) return nullptr;
  return docPath(r);
}

// Splits the path at its last separator, which goes to neither side: "/a/b/c.pdf" gives "/a/b" for
// HEAD and "c.pdf" for TAIL. Without a separator HEAD writes nothing and TAIL writes the whole
// path.
int headTail(ichar** cursor, ichar* end, int count, ichar** args, void* data, bool head) {
  int rc = 0;
  istr path = headTailPath(runwayOf(data), count, args, head ? "HEAD" : "TAIL", &rc);
  // rc may still be 0 here, as it is without a current document. The macro then writes nothing and
  // reports success, although the problem has been recorded.
  if (!path) return rc;
  const ichar* sep = lastSeparator(path);
  if (head) rc = sep ? srepWriteN(cursor, end, path, static_cast<size_t>(sep - path)) : 0;
  else rc = srepWrite(cursor, end, sep ? sep + 1 : path);
  free(path);
  return rc;
}

int matchHead(const ichar* name, void*) { return isName(name, "HEAD"); }
int matchTail(const ichar* name, void*) { return isName(name, "TAIL"); }
int headArgs(ichar** c, ichar* e, int n, ichar** a, void* d) { return headTail(c, e, n, a, d, true); }
int tailArgs(ichar** c, ichar* e, int n, ichar** a, void* d) { return headTail(c, e, n, a, d, false); }
// The plain forms pass a count of 0 with a null argument array, which headTailPath does not touch
// at that count.
int head(ichar** c, ichar* e, void* d) { return headTail(c, e, 0, nullptr, d, true); }
int tail(ichar** c, ichar* e, void* d) { return headTail(c, e, 0, nullptr, d, false); }

// ---- REPEAT

int matchRepeat(const ichar* name, void*) { return isName(name, "REPEAT"); }

// Checks the size of the whole result before copying, so a result that does not fit leaves the
// output untouched instead of cut off part of the way.
int repeat(ichar** cursor, ichar* end, int count, ichar** args, void*) {
  if (count != 2) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "REPEAT macro requires 2 arguments");
    return KVO_ERR_SYNTAX;
  }
  int32_t times = srepArgInt(args[0]);
  // A count of zero or less is a valid request for no text, not an error.
  if (times <= 0) return 0;
  size_t n = istrlen(args[1]);
  // The product is formed in 64 bits, so that a large count times a long text is compared at its
  // true size.
  uint64_t total = static_cast<uint64_t>(times) * n;
  // An exact fit is refused too, which keeps at least one unit free behind the text. Repeating
  // "ab" 3 times needs 6 units, so a room of 6 fails and a room of 7 passes.
  if (total >= static_cast<uint64_t>(end - *cursor)) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "REPEAT");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  for (int32_t i = 0; i < times; i++) {
    memcpy(*cursor, args[1], n * sizeof(ichar));
    *cursor += n;
  }
  return 0;
}

// ---- FTRUNC

int matchFtrunc(const ichar* name, void*) { return isName(name, "FTRUNC"); }

// Registered without a plain form, so args[0] is read without testing for a count of 0.
int ftrunc(ichar** cursor, ichar* end, int count, ichar** args, void*) {
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for FTRUNC macro");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  char* path = istrtoUTF8Alloc(args[0]);
  if (!path) return kvoErrorCode();
  // The name is shortened in place in its UTF-8 form, which is why the argument is converted
  // before this call and converted back after it.
  kvoLimitFileName(path);
  istr units = utf8toistrAlloc(path);
  free(path);
  if (!units) return kvoErrorCode();
  int rc = srepWrite(cursor, end, units);
  free(units);
  return rc;
}

// ---- SECTION, MARKUP

// The on/off switches on the current style: 1 on, 0 off, -1 after recording the failure.
int styleSwitch(Runway* r, int count, ichar** args, const char* name, KVOStyle** style, int* rc) {
  *rc = macroCheckPage(r, name);
  // The checks go from the outside in: page, style, then the argument. The argument is looked at
  // last, so a wrong word outside a page is reported as a scope error.
  if (*rc) return -1;
  *style = runwayGetCurrentStyle(r);
  if (!*style) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "No active style for %s", name);
    *rc = KVO_ERR_NO_SUCH_OBJECT;
    return -1;
  }
  // Exactly one argument is accepted; no argument or two of them fall through to the error below,
  // even when the first is "on".
  if (count == 1 && isName(args[0], "on")) return 1;
  if (count == 1 && isName(args[0], "off")) return 0;
  KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "%s macro requires 'on' or 'off'", name);
  *rc = KVO_ERR_INVALID_ARG;
  // 0 is the valid answer for "off", so failure needs a value below it. The callers test for a
  // negative result and then return *rc.
  return -1;
}

int matchSection(const ichar* name, void*) { return isName(name, "SECTION"); }
int matchMarkup(const ichar* name, void*) { return isName(name, "MARKUP"); }

// Writes no text. It sets a switch on the current style, and the change lasts beyond this
// expansion.
int section(ichar**, ichar*, int count, ichar** args, void* data) {
  KVOStyle* style = nullptr;
  int rc = 0;
  int on = styleSwitch(runwayOf(data), count, args, "SECTION", &style, &rc);
  if (on < 0) return rc;
  kvoStyleSetOutputSwitch(style, on);
  return 0;
}

int markup(ichar**, ichar*, int count, ichar** args, void* data) {
  Runway* r = runwayOf(data);
  KVOStyle* style = nullptr;
  int rc = 0;
  int on = styleSwitch(r, count, args, "MARKUP", &style, &rc);
  if (on < 0) return rc;
  if (!on) {
    // Open runs are closed before the markup setting changes. If closing fails, the setting stays
    // as it was and the error is returned.
    rc = styleCloseRuns(runwayGetCurrentDoc(r), style, 0, -1, 0, 0, nullptr, 255, 0);
    if (rc) return rc;
  }
  kvoStyleSetCurrentMarkup(style, on);
  return 0;
}

// ---- PATHNAME, FILENAME, CLEAN_FILENAME

int matchPathname(const ichar* name, void*) { return isName(name, "PATHNAME"); }

// Unlike HEAD and TAIL, a missing document is an error here that is returned to the engine.
int pathname(ichar** cursor, ichar* end, void* data) {
  Runway* r = runwayOf(data);
  int rc = macroCheckDocument(r, "PATHNAME");
  if (rc) return rc;
  istr path = docPath(r);
  if (!path) return kvoErrorCode();
  rc = srepWrite(cursor, end, path);
  free(path);
  return rc;
}

int matchFilename(const ichar* name, void*) { return isName(name, "FILENAME"); }

// Level 0 names the document and higher levels name the folders above it. For "/a/b/c.pdf", level
// 0 gives "c", level 1 cuts the path to "/a/b" and gives "b", level 2 gives "a", and level 3
// leaves an empty path and writes nothing.
int filenameLevel(ichar** cursor, ichar* end, int32_t level, Runway* r) {
  int rc = macroCheckDocument(r, "FILENAME");
  if (rc) return rc;
  istr path = docPath(r);
  if (!path) return kvoErrorCode();
  // Each level cuts the path at its last separator once more; past the top nothing is left.
  for (int32_t i = 0; i < level; i++) {
    // Dropping the const is valid because path is this function's own copy; the document's stored
    // name is not changed.
    ichar* sep = const_cast<ichar*>(lastSeparator(path));
    if (sep) *sep = 0;
    else path[0] = 0;
  }
  rc = writeBaseName(cursor, end, path);
  free(path);
  // The error is recorded again so that its message names the macro. The returned code stays the
  // same.
  if (rc == KVO_ERR_BUFFER_TOO_SMALL) KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "Filename macro");
  return rc;
}

int filename(ichar** cursor, ichar* end, void* data) { return filenameLevel(cursor, end, 0, runwayOf(data)); }

int filenameArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for macro 'FILENAME'");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  int32_t level = srepArgInt(args[0]);
  // Negative levels count as 0, so they name the document itself.
  return filenameLevel(cursor, end, level > 0 ? level : 0, runwayOf(data));
}

int matchCleanFilename(const ichar* name, void*) { return isName(name, "CLEAN_FILENAME"); }

// Characters a file name keeps besides letters and digits.
bool keptInName(ichar c) {
  // Units from 256 up are kept without a further test, so names in other scripts survive. Other
  // signs such as a comma or a hash become an underscore in cleanFilenameOf.
  return c >= 256 || iisalnum(c) || c == ' ' || c == '(' || c == ')' || c == '+' || c == '-' || c == '.' ||
         c == '=';
}

int cleanFilenameOf(ichar** cursor, ichar* end, const ichar* path) {
  // The write moves *cursor on, so the start is kept here to find the text again. Cleaning then
  // runs over the output itself, unit for unit, and does not change its length.
  ichar* start = *cursor;
  int rc = writeBaseName(cursor, end, path);
  if (rc) return rc;
  for (ichar* p = start; p < *cursor; p++) {
    // Square brackets turn into round ones instead of underscores: "Report [v2]#1.pdf" is written
    // as "Report (v2)_1".
    if (*p == '[') *p = '(';
    else if (*p == ']') *p = ')';
    else if (!keptInName(*p)) *p = '_';
  }
  return 0;
}

int cleanFilename(ichar** cursor, ichar* end, void* data) {
  Runway* r = runwayOf(data);
  int rc = macroCheckDocument(r, "CLEAN_FILENAME");
  if (rc) return rc;
  istr path = docPath(r);
  if (!path) return kvoErrorCode();
  rc = cleanFilenameOf(cursor, end, path);
  free(path);
  return rc;
}

// With an argument the macro cleans that path and needs no current document.
int cleanFilenameArgs(ichar** cursor, ichar* end, int count, ichar** args, void*) {
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "CLEAN_FILENAME requires 0 or 1 args");
    return KVO_ERR_SYNTAX;
  }
  return cleanFilenameOf(cursor, end, args[0]);
}

// ---- arithmetic

enum MathOp : uint8_t { kPlus = 1, kMult = 2, kDiv = 3, kSub = 4 };

// One target serves all the arithmetic names. The match leaves the operator in the target's state
// byte and maths reads it from there, so expansion uses the operator of the name matched last.
// Names that do not match leave the byte alone.
int matchMaths(const ichar* name, void* data) {
  uint8_t op = 0;
  if (isName(name, "PLUS") || isName(name, "ADD")) op = kPlus;
  else if (isName(name, "MULT")) op = kMult;
  else if (isName(name, "DIV")) op = kDiv;
  else if (isName(name, "SUB")) op = kSub;
  if (op) *static_cast<uint8_t*>(data) = op;
  return op != 0;
}

// Reads an operand; 0 after recording error 12 when nothing can be read.
bool operand(const ichar* text, float* value, bool doubleMinus) {
  int read = 0;
  double v;
  // Lets a minus be put in front of a value that is already negative: "--5" is read as "-5" and
  // negated to 5. The length test leaves a bare "--" to the normal reading.
  if (doubleMinus && text[0] == '-' && text[1] == '-' && istrlen(text) > 2) v = -srepArgNumber(text + 1, &read);
  else v = srepArgNumber(text, &read);
  // Both conditions are needed: a value of 0 is valid when something was read, as for "0", and an
  // error when nothing was.
  if (!read && v == 0) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "Invalid parameter for MATH OP macro");
    return false;
  }
  *value = static_cast<float>(v);
  return true;
}

// Divisors this close to 0 give 0.
constexpr float kDivisorEpsilon = 0.0005f;

// Needs exactly two operands. Both are read before the operator is looked at, so a bad operand
// fails in the same way for each operation.
int maths(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  if (count < 2) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "MATH OP");
    return KVO_ERR_MISSING_ARGS;
  }
  if (count > 2) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "MATH OP");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  float a = 0, b = 0;
  // The double minus is accepted for the second operand alone, where a template may write its own
  // minus in front of a negative value.
  if (!operand(args[0], &a, false) || !operand(args[1], &b, true)) return KVO_ERR_SYNTAX;
  float result = 0;
  switch (*static_cast<uint8_t*>(data)) {
    case kPlus: result = a + b; break;
    case kMult: result = a * b; break;
    case kSub: result = a - b; break;
    // The limits themselves still divide. 10 divided by 0.001 gives about 10000, while 10 divided
    // by 0.0004 gives 0 instead of a huge number.
    case kDiv: result = (b > -kDivisorEpsilon && b < kDivisorEpsilon) ? 0.0f : a / b; break;
    default: break;
  }
  return srepWriteC(cursor, end, kvoFloatToStr(result));
}

// ---- HIGHLIGHT

struct HighlightState {
  // The count set last, copied to the Runway's highlightCount by highlightSet.
  int32_t count;
  // Borrowed: freeing this record leaves the Runway alone.
  Runway* runway;
};

// The paragraph-intro highlight when no count is given.
constexpr int32_t kDefaultHighlight = 4;

int matchHighlight(const ichar* name, void*) { return isName(name, "HIGHLIGHT"); }

int highlightSet(int32_t n, void* data) {
  HighlightState* h = static_cast<HighlightState*>(data);
  Runway* r = h->runway;
  KVOStyle* style = runwayGetCurrentStyle(r);
  // Without a current style the highlight is set as long as there is a document; with one, the
  // style's own switch decides. When the test fails the macro does nothing and still succeeds, so
  // templates need not check first.
  if (runwayGetCurrentDoc(r) && (!style || style->highlightSwitch)) {
    // Zero and negative counts select the default, which is how the plain form, passing 0, gets 4.
    h->count = n > 0 ? n : kDefaultHighlight;
    r->highlightCount = h->count;
  }
  return 0;
}

int highlight(ichar**, ichar*, void* data) { return highlightSet(0, data); }

int highlightArgs(ichar**, ichar*, int count, ichar** args, void* data) {
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "HIGHLIGHT");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  return highlightSet(srepArgInt(args[0]), data);
}

// A target over its own state record (owned, freed with the engine), without output mapping.
void addStateTarget(Runway* runway, SrepMatchFn match, SrepExpandFn expand, SrepExpandArgsFn expandArgs,
                    void* state) {
  // A state that could not be allocated arrives as null, and the macro is then left unregistered.
  // Callers rely on this and do not test their allocation before the call.
  if (!state) return;
  SrepTarget* t = srepCreateTarget(match, expand, expandArgs, state);
  if (!t) {
    // Until a target exists nothing else holds the state, so it is freed here. From then on it
    // goes with the target, whose ownsData is left as srepCreateTarget set it, unlike in
    // macroAddRunwayTarget.
    free(state);
    return;
  }
  t->mapOutput = 0;
  macroAddTarget(runway, t);
}

}  // namespace

void macrosRegisterHeadTail(Runway* runway) {
  macroAddRunwayTarget(runway, matchHead, head, headArgs);
  macroAddRunwayTarget(runway, matchTail, tail, tailArgs);
}

void macrosRegisterRepeat(Runway* runway) {
  // REPEAT works from its arguments alone, so the target carries no data. The null in the second
  // place means that there is no plain form.
  SrepTarget* t = srepCreateTarget(matchRepeat, nullptr, repeat, nullptr);
  if (t) t->mapOutput = 0;
  macroAddTarget(runway, t);
}

void macrosRegisterFtrunc(Runway* runway) { macroAddRunwayTarget(runway, matchFtrunc, nullptr, ftrunc); }
void macrosRegisterMarkup(Runway* runway) { macroAddRunwayTarget(runway, matchMarkup, nullptr, markup); }
void macrosRegisterSection(Runway* runway) { macroAddRunwayTarget(runway, matchSection, nullptr, section); }
// The reverse of the three above: PATHNAME has a plain form and takes no arguments.
void macrosRegisterPathname(Runway* runway) { macroAddRunwayTarget(runway, matchPathname, pathname, nullptr); }

void macrosRegisterCleanFilename(Runway* runway) {
  macroAddRunwayTarget(runway, matchCleanFilename, cleanFilename, cleanFilenameArgs);
}

void macrosRegisterFilename(Runway* runway) {
  macroAddRunwayTarget(runway, matchFilename, filename, filenameArgs);
}

void macrosRegisterMaths(Runway* runway) {
  // The state is a single zeroed byte, the operator that matchMaths stores.
  addStateTarget(runway, matchMaths, nullptr, maths, kvoCalloc(1, "Maths Family macro"));
}

void macrosRegisterHighlight(Runway* runway) {
  HighlightState* h = static_cast<HighlightState*>(kvoCalloc(sizeof(HighlightState), "addParaIntroMacro"));
  if (h) h->runway = runway;
  addStateTarget(runway, matchHighlight, highlight, highlightArgs, h);
}

// ---- LABEL: the link identifier of the annotation of the item or table being written

namespace {

int matchLabel(const ichar* name, void*) { return istrcmpc(name, "LABEL") == 0; }

// Prefers the item being written and falls back to the head item of the current table. Having
// neither is an error, while an item without an annotation simply writes nothing.
int expandLabel(ichar** cursor, ichar* end, void* data) {
  Runway* r = static_cast<Runway*>(data);
  if (int rc = macroCheckPage(r, "LABEL")) return rc;
  KVODoc* doc = runwayGetCurrentDoc(r);
  int32_t index = kvoDocGetCurrentPage(doc);
  // The page map is read after the page is known to be loaded; otherwise page stays null and the
  // macro ends as out of scope.
  KVOPage* page = kvoDocIsPageLoaded(doc, index) ? doc->pageMap[index] : nullptr;
  const DItem* item = page ? page->currentItem : nullptr;
  if (!item && page && page->currentTable) item = &page->currentTable->head;
  if (!item) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "LABEL macro out of scope, no active table");
    return KVO_ERR_NOT_IN_SCOPE;
  }
  if (!item->annot || !item->annot->dict) return 0;
  char* id = ipAnnotGetIID(item->annot->dict);
  // Clears whatever the lookup may have recorded, so an annotation without an identifier gives
  // empty text and leaves no error behind.
  kvoClearError();
  int rc = id ? srepWriteC(cursor, end, id) : 0;
  // The identifier belongs to the caller. Freeing a null one is harmless.
  free(id);
  return rc;
}

}  // namespace

void macrosRegisterLabel(Runway* runway) { macroAddRunwayTarget(runway, matchLabel, expandLabel, nullptr); }

// ---- fonts, colours and characters of the text being written

namespace {

// The font-statistics entry of the current style's font, or of the document's base font.
const FontStat* fontEntry(Runway* r, bool base) {
  KVODoc* doc = runwayGetCurrentDoc(r);
  // A null result is left to the callers to judge: the name and family macros write nothing in
  // their plain forms, while the size macros report an error.
  if (!doc || doc->stats.fontCount == 0) return nullptr;
  int32_t index = base ? doc->stats.baseIndex : -1;
  if (!base) {
    KVOStyle* style = runwayGetCurrentStyle(r);
    index = style ? style->currentFont : -1;
  }
  // The range test also catches the -1 that stands for a missing style or a style without a font.
  return index >= 0 && index < doc->stats.fontCount ? doc->stats.fonts[index] : nullptr;
}

// Family class of a font name in the document's family table; fallback when it is not there.
int32_t familyClass(Runway* r, const char* name, int32_t fallback) {
  KVODoc* doc = runwayGetCurrentDoc(r);
  int32_t at = doc && name ? statsFindFamily(doc, name) : -1;
  return at < 0 ? fallback : doc->stats.families[at].familyClass;
}

// State of one font target. Each of the three font registrations allocates its own record, so a
// FONTSIZE match does not disturb the flags of FONTNAME. The match function sets the flags and the
// expansion reads them.
struct FontState {
  Runway* runway;
  uint8_t base;  // the BASE names
  uint8_t full;  // FULLFONTNAME
};

FontState* fontState(void* data) { return static_cast<FontState*>(data); }

int writeFormat(ichar** cursor, ichar* end, const char* format, double value) {
  char text[64];
  snprintf(text, sizeof text, format, value);
  return srepWriteC(cursor, end, text);
}

int writeInt(ichar** cursor, ichar* end, int64_t value) {
  char text[32];
  snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return srepWriteC(cursor, end, text);
}

// ---- FONTSIZE, FONTBASESIZE

int matchFontSize(const ichar* name, void* data) {
  // The flag is written for both names, so a FONTBASESIZE matched earlier does not carry over into
  // a later FONTSIZE.
  if (isName(name, "FONTSIZE")) fontState(data)->base = 0;
  else if (isName(name, "FONTBASESIZE")) fontState(data)->base = 1;
  else return 0;
  return 1;
}

// The size band of a size among 7 bands with the normal band 5 (the base size).
int32_t sizeBand(float size, float base) {
  // Written as a negated test so that a base that is not a number also gives the normal band.
  if (!(base > 0)) return 5;
  float ratio = size / base;
  // The limits fall from large to small and the first one reached decides, so their order matters.
  // Over a base of 12, size 18 has the ratio 1.5 and band 3, size 12 has band 5, size 10 has band
  // 6 and size 8 has band 7.
  if (ratio >= 2.4f) return 1;
  if (ratio >= 1.8f) return 2;
  if (ratio >= 1.4f) return 3;
  if (ratio >= 1.15f) return 4;
  if (ratio >= 0.9f) return 5;
  if (ratio >= 0.75f) return 6;
  return 7;
}

// A document without text has no base font: its base size is taken as 12 points, so that
// document-level templates (style sheets, RTF heads) of a picture-only document still expand.
constexpr double kDefaultBaseSize = 12.0;
bool textless(Runway* r) {
  KVODoc* doc = runwayGetCurrentDoc(r);
  // False without a document, so that case still ends in the scope error and does not get the
  // default size.
  return doc && doc->stats.fontCount == 0;
}

int fontSize(ichar** cursor, ichar* end, void* data) {
  FontState* s = fontState(data);
  // Must come before fontEntry, which gives null for a document without fonts. The default covers
  // the base size alone; FONTSIZE in such a document is still out of scope.
  if (s->base && textless(s->runway)) return srepWriteC(cursor, end, kvoFloatToStr(static_cast<float>(kDefaultBaseSize)));
  const FontStat* f = fontEntry(s->runway, s->base);
  if (!f) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s macro", s->base ? "FONTBASESIZE" : "FONTSIZE");
    return KVO_ERR_NOT_IN_SCOPE;
  }
  // The base size comes from the document statistics and not from the base font's own entry. The
  // document needs no test here, because fontEntry gives an entry only when there is one.
  return srepWriteC(cursor, end, kvoFloatToStr(s->base ? runwayGetCurrentDoc(s->runway)->stats.baseSize : f->size));
}

int fontSizeArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  FontState* s = fontState(data);
  if (count > 2) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "FONTSIZE");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  bool adjust = false;
  // "adjust" may stand before or after the unit: "adjust rtf" and "rtf adjust" both leave "rtf" in
  // unit. Alone, it stays in unit as well, matches none of the units below and reaches the plain
  // adjusted output.
  const ichar* unit = args[0];
  if (isName(args[0], "adjust")) {
    adjust = true;
    unit = count == 2 ? args[1] : args[0];
  } else if (count == 2 && isName(args[1], "adjust")) {
    adjust = true;
  }
  KVODoc* doc = runwayGetCurrentDoc(s->runway);
  if (!doc) return macroCheckDocument(s->runway, "FONTSIZE");
  const FontStat* f = fontEntry(s->runway, s->base);
  bool noText = s->base && textless(s->runway);
  if (!f && !noText) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s", ipGStrTranslate("FONTSIZE, no active font."));
    return KVO_ERR_NOT_IN_SCOPE;
  }
  double size = noText ? kDefaultBaseSize : s->base ? doc->stats.baseSize : f->size;
  // Condensed and compressed faces, known by a part of their name in any case, are reduced when
  // larger than 16 points: 20 becomes 14. The test of f guards the textless case, which has a size
  // but no font.
  if (adjust && size > 16 && f) {
    char lower[KVO_STAT_NAME];
    snprintf(lower, sizeof lower, "%s", f->name);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be in a plain char.
    for (char* p = lower; *p; p++) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    if (strstr(lower, "cond") || strstr(lower, "compres")) size *= 0.7;
  }
  // Asks for room for 10 units before any of the forms below is written, so a short buffer fails
  // here.
  if (end - *cursor < 10) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", "");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  // RTF gives font sizes in half points, so 12 is written as 24 and 10.5 as 21. The added 0.5
  // rounds to the nearest whole number.
  if (isName(unit, "rtf")) return writeInt(cursor, end, static_cast<int64_t>(size * 2 + 0.5));
  // HTML sizes run from 1 to 7 upwards while the bands run downwards, so the band is taken from 8.
  // The normal band 5 gives 3, and size 18 over a base of 12 is in band 3 and gives 5.
  if (isName(unit, "html")) return writeInt(cursor, end, 8 - sizeBand(static_cast<float>(size), doc->stats.baseSize));
  if (isName(unit, "%")) {
    double base = doc->stats.baseSize;
    // Size 18 over a base of 12 gives 150. A base of 0 is not divided by; the size is then just
    // multiplied by 100.
    return writeInt(cursor, end, static_cast<int64_t>((base != 0 ? size * 100 / base : size * 100) + 0.5));
  }
  // An argument that starts with a digit is a factor: "1.5" at size 12 writes 18.00. Forms such as
  // ".5" or "-1" do not count as factors.
  if (unit[0] >= '0' && unit[0] <= '9') {
    int read = 0;
    return writeFormat(cursor, end, "%.2f", size * srepArgNumber(unit, &read));
  }
  if (adjust) return writeFormat(cursor, end, "%.2f", size);
  char* text = istrtoUTF8Alloc(unit);
  KVO_SET_ERROR(KVO_ERR_SYNTAX, ipGStrTranslate("Bad parameter '%s' for FONTSIZE"), text ? text : "");
  free(text);
  return KVO_ERR_SYNTAX;
}

// ---- FONTFAMILY, FONTBASEFAMILY

int matchFontFamily(const ichar* name, void* data) {
  if (isName(name, "FONTFAMILY")) fontState(data)->base = 0;
  else if (isName(name, "FONTBASEFAMILY")) fontState(data)->base = 1;
  else return 0;
  return 1;
}

int fontFamily(ichar** cursor, ichar* end, void* data) {
  FontState* s = fontState(data);
  const FontStat* f = fontEntry(s->runway, s->base);
  if (!f) return 0;
  char word[128];
  size_t n = 0;
  for (const char* p = f->name; *p && n < sizeof word - 1; p++) {
    bool upper = *p >= 'A' && *p <= 'Z', lower = *p >= 'a' && *p <= 'z';
    if (!upper && !lower) break;
    // A capital after a small letter starts a new word, and any other character ends the name.
    // "TimesNewRoman" gives "Times" and "Courier-Bold" gives "Courier", while a run of leading
    // capitals stays together.
    if (upper && n > 0 && word[n - 1] >= 'a' && word[n - 1] <= 'z') break;
    word[n++] = *p;
  }
  word[n] = 0;
  return srepWriteC(cursor, end, word);
}

int fontFamilyArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  FontState* s = fontState(data);
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "%s", ipGStrTranslate("Too many argument FONTFAMILY"));
    return KVO_ERR_SYNTAX;
  }
  const FontStat* f = fontEntry(s->runway, s->base);
  // Without a font, or with a font missing from the family table, class 2 is assumed, so the
  // answers are then "swiss" and "sans-serif".
  int32_t cls = familyClass(s->runway, f ? f->name : nullptr, 2);
  if (isName(args[0], "rtf"))
    return srepWriteC(cursor, end, cls == 1 ? "roman" : cls == 2 ? "swiss" : cls == 3 ? "modern" : "nil");
  if (isName(args[0], "html"))
    return srepWriteC(cursor, end, cls == 2 ? "sans-serif" : cls == 3 ? "monospace" : "serif");
  KVO_SET_ERROR(KVO_ERR_SYNTAX, "%s", ipGStrTranslate("Unknown argument for FONTFAMILY"));
  return KVO_ERR_SYNTAX;
}

// ---- FONTNAME, FONTBASENAME, FULLFONTNAME

int matchFontName(const ichar* name, void* data) {
  FontState* s = fontState(data);
  // Both flags are cleared before the name is tested, so FONTNAME, which sets neither, does not
  // inherit one from an earlier match.
  s->base = s->full = 0;
  if (isName(name, "FONTBASENAME")) s->base = 1;
  else if (isName(name, "FULLFONTNAME")) s->full = 1;
  else if (!isName(name, "FONTNAME")) return 0;
  return 1;
}

int fontName(ichar** cursor, ichar* end, void* data) {
  FontState* s = fontState(data);
  const FontStat* f = fontEntry(s->runway, s->base);
  if (!f) return 0;
  if (s->full) {
    char full[KVO_STAT_NAME] = "";
    // FULLFONTNAME asks the font object for its name. When there is no object or the name comes
    // back empty, the name from the statistics is written, as for FONTNAME.
    if (f->font) ipFontGetName(f->font, full, sizeof full);
    istr units = utf8toistrAlloc(full[0] ? full : f->name);
    if (!units) return kvoErrorCode();
    int rc = srepWrite(cursor, end, units);
    free(units);
    return rc;
  }
  istr units = utf8toistrAlloc(f->name);
  if (!units) return kvoErrorCode();
  int rc = srepWrite(cursor, end, units);
  free(units);
  return rc;
}

int fontNameArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  FontState* s = fontState(data);
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "%s", ipGStrTranslate("Too many arguments for FONTNAME macro"));
    return KVO_ERR_TOO_MANY_ARGS;
  }
  if (!isName(args[0], "index")) {
    char* text = istrtoUTF8Alloc(args[0]);
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, ipGStrTranslate("[FONTNAME '%s'] - invalid argument"), text ? text : "");
    free(text);
    return KVO_ERR_INVALID_ARG;
  }
  const FontStat* f = fontEntry(s->runway, s->base);
  KVODoc* doc = runwayGetCurrentDoc(s->runway);
  // Writes the font's position in the document's family table, or -1 when no font is active, so
  // the macro gives a number in either case.
  return writeInt(cursor, end, f && doc ? statsFindFamily(doc, f->name) : -1);
}

// ---- COLOR, COLOUR, COLORINDEX, COLOURINDEX

int matchColour(const ichar* name, void*) { return isName(name, "COLOR") || isName(name, "COLOUR"); }
int matchColourIndex(const ichar* name, void*) { return isName(name, "COLORINDEX") || isName(name, "COLOURINDEX"); }

uint32_t currentColour(Runway* r) {
  KVOStyle* style = runwayGetCurrentStyle(r);
  // Without a style the colour is black. The mask drops the top byte and leaves 0xRRGGBB.
  return style ? style->currentColour & 0xFFFFFFu : 0;
}

int colour(ichar** cursor, ichar* end, void* data) {
  Runway* r = runwayOf(data);
  int rc = macroCheckDocument(r, "COLOR");
  if (rc) return rc;
  uint32_t c = currentColour(r);
  char text[16];
  // Each component is padded to two digits, so the result has six: pure blue is 0000ff.
  snprintf(text, sizeof text, "%02x%02x%02x", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  return srepWriteC(cursor, end, text);
}

int colourArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  Runway* r = runwayOf(data);
  if (count > 3) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "COLOR");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  int rc = macroCheckDocument(r, "COLOR");
  if (rc) return rc;
  uint32_t c = currentColour(r);
  // Starts as the whole colour, so without a component word the number forms write the packed
  // value.
  int64_t value = c;
  int components = 0;
  bool rgbComponent = false, dec = false, percent = false;
  float rgb[3] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f};
  float cmyk[4];
  kvoRGBToCMYK(cmyk, rgb);
  static constexpr const char* kCmyk[] = {"cyan", "magenta", "yellow", "black"};
  for (int i = 0; i < count; i++) {
    const ichar* a = args[i];
    int component = -1;
    if (isName(a, "red")) component = 0;
    else if (isName(a, "grn")) component = 1;
    else if (isName(a, "blu")) component = 2;
    for (int k = 0; k < 4; k++)
      if (isName(a, kCmyk[k])) component = 3 + k;
    if (component >= 0) {
      // A second component word is refused even when it repeats the first.
      if (++components > 1) {
        KVO_SET_ERROR(KVO_ERR_SYNTAX, "%s",
                      ipGStrTranslate("COLOR: 1 modifier only: red | green | blue | cyan | magenta | yellow | black"));
        return KVO_ERR_SYNTAX;
      }
      rgbComponent = component < 3;
      // CMYK components are written on the same 0 to 255 scale as the RGB ones.
      value = component < 3 ? (c >> (16 - 8 * component)) & 0xFF
                            : static_cast<int64_t>(cmyk[component - 3] * 255.0f + 0.5f);
    } else if (isName(a, "dec")) {
      dec = true;
    } else if (isName(a, "%")) {
      percent = true;
    } else if (!isName(a, "hex")) {
      char* text = istrtoUTF8Alloc(a);
      KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "COLOR: '%s'", text ? text : "");
      free(text);
      return KVO_ERR_INVALID_ARG;
    }
  }
  // Percent is worked out from a single RGB component, so with the whole colour or a CMYK
  // component it is refused, unless "dec" is also given.
  if (percent && !dec && !rgbComponent) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "%s", ipGStrTranslate("COLOR: %% requires red, green or blue"));
    return KVO_ERR_SYNTAX;
  }
  char text[32];
  // "dec" is tested first and wins over "%". The factor in the percent form is 100/255, so a
  // component of 102 gives 40. The hexadecimal default is not padded: 102 gives 66, and the whole
  // colour 0x0000ff gives ff, unlike the plain form of the macro.
  if (dec) snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  else if (percent) snprintf(text, sizeof text, "%d", static_cast<int>(value * 0.39215686274509803 + 0.5));
  else snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return srepWriteC(cursor, end, text);
}

// The position of the current colour in the document's colour table (records whose first
// word is the colour 0xRRGGBB), or -1.
int32_t colourPosition(Runway* r) {
  KVODoc* doc = runwayGetCurrentDoc(r);
  uint32_t c = currentColour(r);
  // The document is tested in the loop condition, so without one the search ends at once with -1.
  // Empty table entries are skipped, and the first match wins.
  for (int32_t i = 0; doc && i < doc->stats.colourCount; i++)
    if (doc->stats.colours[i] && (*static_cast<const uint32_t*>(doc->stats.colours[i]) & 0xFFFFFFu) == c) return i;
  return -1;
}

int colourIndex(ichar** cursor, ichar* end, void* data) {
  Runway* r = runwayOf(data);
  int rc = macroCheckDocument(r, "COLORINDEX");
  if (rc) return rc;
  // No style means no current colour, so nothing is written. With a style whose colour is not in
  // the table, -1 is written.
  if (!runwayGetCurrentStyle(r)) return 0;
  return writeInt(cursor, end, colourPosition(r));
}

int colourIndexArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  Runway* r = runwayOf(data);
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "COLORINDEX");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  int rc = macroCheckDocument(r, "COLORINDEX");
  if (rc) return rc;
  int32_t n = srepArgInt(args[0]);
  // The argument shifts the position, for tables that start at another number: position 2 with
  // argument 1 gives 3, and a colour not in the table gives 0. Without a style the argument itself
  // is written.
  return writeInt(cursor, end, runwayGetCurrentStyle(r) ? colourPosition(r) + n : n);
}

// ---- GLYPHNAME, CHARVAL, UCHARVAL, ANGLE, FOOTID

enum CharMacro : uint8_t { kGlyphName = 1, kCharVal, kUCharVal, kAngle, kFootId };

struct CharState {
  Runway* runway;
  // The CharMacro value of the name matched last; charMacro expands that one.
  uint8_t which;
};

int matchChar(const ichar* name, void* data) {
  CharState* s = static_cast<CharState*>(data);
  if (isName(name, "GLYPHNAME")) s->which = kGlyphName;
  else if (isName(name, "CHARVAL")) s->which = kCharVal;
  else if (isName(name, "UCHARVAL")) s->which = kUCharVal;
  else if (isName(name, "ANGLE")) s->which = kAngle;
  else if (isName(name, "FOOTID")) s->which = kFootId;
  else return 0;
  return 1;
}

int charMacro(ichar** cursor, ichar* end, void* data) {
  CharState* s = static_cast<CharState*>(data);
  static constexpr const char* kNames[] = {"", "GLYPHNAME", "CHARVAL", "UCHARVAL", "ANGLE", "FOOTID"};
  int rc = macroCheckPage(s->runway, kNames[s->which]);
  if (rc) return rc;
  KVODoc* doc = runwayGetCurrentDoc(s->runway);
  int32_t index = kvoDocGetCurrentPage(doc);
  // A page number out of range or a page not in the map gives null, and the macro then writes
  // nothing without an error.
  const KVOPage* page = doc->pageMap && index >= 0 && index < doc->pageCount ? doc->pageMap[index] : nullptr;
  if (!page) return 0;
  char text[32];
  switch (s->which) {
    case kGlyphName: return page->currentGlyphName ? srepWriteC(cursor, end, page->currentGlyphName) : 0;
    // Character codes are written as hexadecimal digits without prefix or padding, so a code of 65
    // gives 41.
    case kCharVal: snprintf(text, sizeof text, "%x", page->currentCharCode); break;
    case kUCharVal: snprintf(text, sizeof text, "%x", page->currentUnicode); break;
    case kAngle: snprintf(text, sizeof text, "%.2f", page->currentAngle); break;
    // FOOTID takes the larger of the style's two footnote ids, so 0 and 7 give 7. Without a style
    // it writes 0.
    default: {
      KVOStyle* style = runwayGetCurrentStyle(s->runway);
      int32_t id = style ? (style->footnoteIds[0] > style->footnoteIds[1] ? style->footnoteIds[0] : style->footnoteIds[1]) : 0;
      snprintf(text, sizeof text, "%d", id);
    }
  }
  return srepWriteC(cursor, end, text);
}

// T must have a runway field. The record is zeroed, so flags start cleared, and a failed
// allocation is passed on as null, which addStateTarget ignores.
template <typename T>
void addNamedTarget(Runway* runway, SrepMatchFn match, SrepExpandFn expand, SrepExpandArgsFn expandArgs, const char* tag) {
  T* state = static_cast<T*>(kvoCalloc(sizeof(T), tag));
  if (state) state->runway = runway;
  addStateTarget(runway, match, expand, expandArgs, state);
}

}  // namespace

void macrosRegisterColour(Runway* runway) { macroAddRunwayTarget(runway, matchColour, colour, colourArgs); }
void macrosRegisterColourIndex(Runway* runway) {
  macroAddRunwayTarget(runway, matchColourIndex, colourIndex, colourIndexArgs);
}
void macrosRegisterFontName(Runway* runway) {
  addNamedTarget<FontState>(runway, matchFontName, fontName, fontNameArgs, "FONTNAME macro");
}
void macrosRegisterFontFamily(Runway* runway) {
  addNamedTarget<FontState>(runway, matchFontFamily, fontFamily, fontFamilyArgs, "Font Family macro");
}
void macrosRegisterFontSize(Runway* runway) {
  addNamedTarget<FontState>(runway, matchFontSize, fontSize, fontSizeArgs, "FontSize macro");
}
void macrosRegisterChars(Runway* runway) {
  // One target answers for all five character names, which is why the rows after it in kModules
  // are empty. There is no form with arguments.
  addNamedTarget<CharState>(runway, matchChar, charMacro, nullptr, "Character macro");
}
