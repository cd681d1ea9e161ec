// The Runway macro registration and the core text macros of the engine. runwayRegisterMacros
// runs the module registrations in the engine's fixed order; later registrations never
// replace earlier ones, since the engine takes the first target that accepts a name. Modules
// whose code is not part of this engine yet have an empty slot in the order and register
// nothing. Targets over the Runway neither map their output nor own their data.
#include "runway2/macros.h"

#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/srep.h"
#include "global/utils.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoStyle.h"
#include "runway2/output.h"
#include "runway2/runway.h"

namespace {

struct ModuleStep {
  const char* name;  // the module's source file
  RunwayMacroModule registerFn;
};

// The registration order. A null function is a module that registers nothing yet.
constexpr ModuleStep kModules[] = {
    {"alignMacro", nullptr},              // ALIGN
    {"macros", macrosRegisterHeadTail},   // HEAD, TAIL
    {"pageNum", nullptr},                 // PAGEOID, PAGENUM, PAGECOUNT, PAGELABEL
    {"docinfo", nullptr},                 // KEY and document information
    {"incMacro", nullptr},                // INCLUDE, INCLUDELINE, INCLUDEFROM, INCLUDETO
    {"macros", nullptr},                  // COLOR, COLOUR
    {"macros", nullptr},                  // COLORINDEX, COLOURINDEX
    {"macros", nullptr},                  // FONTNAME, FONTBASENAME, FULLFONTNAME
    {"macros", nullptr},                  // FONTFAMILY, FONTBASEFAMILY
    {"macros", nullptr},                  // FONTSIZE, FONTBASESIZE
    {"kvoStory", nullptr},                // STORY_NUM
    {"picLink", nullptr},                 // picture macros
    {"rtfMacros", nullptr},               // RTFFONTTABLE, RTFCOLORTABLE
    {"kvoPic", nullptr},                  // IMAGE_NUM, IMAGE_TAG, IMAGE_XID
    {"macros", macrosRegisterRepeat},     // REPEAT
    {"indentMacros", nullptr},            // INDENT, INDENTSIZE, MARGINSIZE
    {"macros", macrosRegisterFtrunc},     // FTRUNC
    {"chcase", chcaseRegister},           // CHCASE
    {"macros", macrosRegisterMarkup},     // MARKUP
    {"macros", macrosRegisterSection},    // SECTION
    {"tabMacros", nullptr},               // table macros
    {"htmlMacros", htmlMacrosRegister},   // HTMLFONTFAMILY (later), HTTP_SAFE
    {"styleMacrosInfotable", nullptr},    // INFOTABLE, index macros, then LEADING
    {"posMacros", nullptr},               // HEIGHT, WIDTH, POSX, ...
    {"valueMacro", valueMacroRegister},   // VALUE
    {"byline", nullptr},                  // BYLINE
    {"macros", macrosRegisterPathname},   // PATHNAME
    {"macros", macrosRegisterCleanFilename},  // CLEAN_FILENAME
    {"macros", macrosRegisterFilename},   // FILENAME
    {"bookmarks", nullptr},               // BOOKMARK_TITLE, PAGEREF, HYPERDEST, ...
    {"kvoThread", nullptr},               // THREAD, THREAD_ID
    {"macros", macrosRegisterMaths},      // MULT, PLUS, ADD, DIV, SUB
    {"posMacros", nullptr},               // MEDIARESET, MEDIACHANGE
    {"macros", nullptr},                  // ISSNGLLINEPARA
    {"eMacro", nullptr},                  // entity names of the current scheme
    {"widgetMacros", widgetMacrosRegister},  // WIDGET*, ISEQUAL
    {"macros", nullptr},                  // PARACOUNT
    {"macros", macrosRegisterHighlight},  // HIGHLIGHT
    {"macros", nullptr},                  // LABEL
    {"macros", nullptr},                  // GLYPHNAME
    {"macros", nullptr},                  // CHARVAL
    {"macros", nullptr},                  // UCHARVAL
    {"macros", nullptr},                  // ANGLE
    {"macros", nullptr},                  // FOOTID
};
static_assert(sizeof kModules / sizeof kModules[0] == 44, "the registration order has 44 steps");

}  // namespace

int runwayRegisterMacros(Runway* runway) {
  runway->srep = srepCreate();
  if (!runway->srep) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  for (const ModuleStep& m : kModules)
    if (m.registerFn) m.registerFn(runway);
  return 0;
}

int macroAddTarget(Runway* runway, SrepTarget* target) {
  if (!target) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = srepAddTarget(runway->srep, target);
  if (rc) srepFreeTarget(target);
  return rc;
}

int macroAddRunwayTarget(Runway* runway, int (*match)(const ichar*, void*), int (*expand)(ichar**, ichar*, void*),
                         int (*expandArgs)(ichar**, ichar*, int, ichar**, void*)) {
  SrepTarget* t = srepCreateTarget(match, expand, expandArgs, runway);
  if (t) {
    t->mapOutput = 0;
    t->ownsData = 0;
  }
  return macroAddTarget(runway, t);
}

int macroCheckDocument(const Runway* runway, const char* name) {
  if (runwayGetCurrentDoc(runway)) return 0;
  KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s macro out of scope, no active document", name);
  return KVO_ERR_NOT_IN_SCOPE;
}

int macroCheckPage(const Runway* runway, const char* name) {
  int rc = macroCheckDocument(runway, name);
  if (rc) return rc;
  if (kvoDocGetCurrentPage(runwayGetCurrentDoc(runway)) != -1) return 0;
  KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s macro out of scope, no active page", name);
  return KVO_ERR_NOT_IN_SCOPE;
}


// ---- helpers shared by the path macros

namespace {

Runway* runwayOf(void* data) { return static_cast<Runway*>(data); }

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
  if (count == 1) return istrdup(args[0]);
  // Without a document the problem is recorded and the expansion goes on.
  if (macroCheckDocument(r, "HEAD/TAIL")) return nullptr;
  return docPath(r);
}

int headTail(ichar** cursor, ichar* end, int count, ichar** args, void* data, bool head) {
  int rc = 0;
  istr path = headTailPath(runwayOf(data), count, args, head ? "HEAD" : "TAIL", &rc);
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
int head(ichar** c, ichar* e, void* d) { return headTail(c, e, 0, nullptr, d, true); }
int tail(ichar** c, ichar* e, void* d) { return headTail(c, e, 0, nullptr, d, false); }

// ---- REPEAT

int matchRepeat(const ichar* name, void*) { return isName(name, "REPEAT"); }

int repeat(ichar** cursor, ichar* end, int count, ichar** args, void*) {
  if (count != 2) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "REPEAT macro requires 2 arguments");
    return KVO_ERR_SYNTAX;
  }
  int32_t times = srepArgInt(args[0]);
  if (times <= 0) return 0;
  size_t n = istrlen(args[1]);
  uint64_t total = static_cast<uint64_t>(times) * n;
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

int ftrunc(ichar** cursor, ichar* end, int count, ichar** args, void*) {
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for FTRUNC macro");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  char* path = istrtoUTF8Alloc(args[0]);
  if (!path) return kvoErrorCode();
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
  if (*rc) return -1;
  *style = runwayGetCurrentStyle(r);
  if (!*style) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "No active style for %s", name);
    *rc = KVO_ERR_NO_SUCH_OBJECT;
    return -1;
  }
  if (count == 1 && isName(args[0], "on")) return 1;
  if (count == 1 && isName(args[0], "off")) return 0;
  KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "%s macro requires 'on' or 'off'", name);
  *rc = KVO_ERR_INVALID_ARG;
  return -1;
}

int matchSection(const ichar* name, void*) { return isName(name, "SECTION"); }
int matchMarkup(const ichar* name, void*) { return isName(name, "MARKUP"); }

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
    rc = styleCloseRuns(runwayGetCurrentDoc(r), style, 0, -1, 0, 0, nullptr, 255, 0);
    if (rc) return rc;
  }
  kvoStyleSetCurrentMarkup(style, on);
  return 0;
}

// ---- PATHNAME, FILENAME, CLEAN_FILENAME

int matchPathname(const ichar* name, void*) { return isName(name, "PATHNAME"); }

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

int filenameLevel(ichar** cursor, ichar* end, int32_t level, Runway* r) {
  int rc = macroCheckDocument(r, "FILENAME");
  if (rc) return rc;
  istr path = docPath(r);
  if (!path) return kvoErrorCode();
  // Each level cuts the path at its last separator once more; past the top nothing is left.
  for (int32_t i = 0; i < level; i++) {
    ichar* sep = const_cast<ichar*>(lastSeparator(path));
    if (sep) *sep = 0;
    else path[0] = 0;
  }
  rc = writeBaseName(cursor, end, path);
  free(path);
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
  return filenameLevel(cursor, end, level > 0 ? level : 0, runwayOf(data));
}

int matchCleanFilename(const ichar* name, void*) { return isName(name, "CLEAN_FILENAME"); }

// Characters a file name keeps besides letters and digits.
bool keptInName(ichar c) {
  return c >= 256 || iisalnum(c) || c == ' ' || c == '(' || c == ')' || c == '+' || c == '-' || c == '.' ||
         c == '=';
}

int cleanFilenameOf(ichar** cursor, ichar* end, const ichar* path) {
  ichar* start = *cursor;
  int rc = writeBaseName(cursor, end, path);
  if (rc) return rc;
  for (ichar* p = start; p < *cursor; p++) {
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

int cleanFilenameArgs(ichar** cursor, ichar* end, int count, ichar** args, void*) {
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "CLEAN_FILENAME requires 0 or 1 args");
    return KVO_ERR_SYNTAX;
  }
  return cleanFilenameOf(cursor, end, args[0]);
}

// ---- arithmetic

enum MathOp : uint8_t { kPlus = 1, kMult = 2, kDiv = 3, kSub = 4 };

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
  if (doubleMinus && text[0] == '-' && text[1] == '-' && istrlen(text) > 2) v = -srepArgNumber(text + 1, &read);
  else v = srepArgNumber(text, &read);
  if (!read && v == 0) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "Invalid parameter for MATH OP macro");
    return false;
  }
  *value = static_cast<float>(v);
  return true;
}

// Divisors this close to 0 give 0.
constexpr float kDivisorEpsilon = 0.0005f;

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
  if (!operand(args[0], &a, false) || !operand(args[1], &b, true)) return KVO_ERR_SYNTAX;
  float result = 0;
  switch (*static_cast<uint8_t*>(data)) {
    case kPlus: result = a + b; break;
    case kMult: result = a * b; break;
    case kSub: result = a - b; break;
    case kDiv: result = (b > -kDivisorEpsilon && b < kDivisorEpsilon) ? 0.0f : a / b; break;
    default: break;
  }
  return srepWriteC(cursor, end, kvoFloatToStr(result));
}

// ---- HIGHLIGHT

struct HighlightState {
  int32_t count;
  Runway* runway;
};

// The paragraph-intro highlight when no count is given.
constexpr int32_t kDefaultHighlight = 4;

int matchHighlight(const ichar* name, void*) { return isName(name, "HIGHLIGHT"); }

int highlightSet(int32_t n, void* data) {
  HighlightState* h = static_cast<HighlightState*>(data);
  Runway* r = h->runway;
  KVOStyle* style = runwayGetCurrentStyle(r);
  if (runwayGetCurrentDoc(r) && (!style || style->highlightSwitch)) {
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
  if (!state) return;
  SrepTarget* t = srepCreateTarget(match, expand, expandArgs, state);
  if (!t) {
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
  SrepTarget* t = srepCreateTarget(matchRepeat, nullptr, repeat, nullptr);
  if (t) t->mapOutput = 0;
  macroAddTarget(runway, t);
}

void macrosRegisterFtrunc(Runway* runway) { macroAddRunwayTarget(runway, matchFtrunc, nullptr, ftrunc); }
void macrosRegisterMarkup(Runway* runway) { macroAddRunwayTarget(runway, matchMarkup, nullptr, markup); }
void macrosRegisterSection(Runway* runway) { macroAddRunwayTarget(runway, matchSection, nullptr, section); }
void macrosRegisterPathname(Runway* runway) { macroAddRunwayTarget(runway, matchPathname, pathname, nullptr); }

void macrosRegisterCleanFilename(Runway* runway) {
  macroAddRunwayTarget(runway, matchCleanFilename, cleanFilename, cleanFilenameArgs);
}

void macrosRegisterFilename(Runway* runway) {
  macroAddRunwayTarget(runway, matchFilename, filename, filenameArgs);
}

void macrosRegisterMaths(Runway* runway) {
  addStateTarget(runway, matchMaths, nullptr, maths, kvoCalloc(1, "Maths Family macro"));
}

void macrosRegisterHighlight(Runway* runway) {
  HighlightState* h = static_cast<HighlightState*>(kvoCalloc(sizeof(HighlightState), "addParaIntroMacro"));
  if (h) h->runway = runway;
  addStateTarget(runway, matchHighlight, highlight, highlightArgs, h);
}
