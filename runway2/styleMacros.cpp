// Style sheets of output styles and the LEADING macro (see styleMacros.h).
#include "runway2/styleMacros.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "global/prefsRead.h"
#include "global/srep.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/macros.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/styleMacrosInfotable.h"

namespace {

// Keeps an output style's style-sheet settings, writes the finished sheet to disk and supplies the
// LEADING macro. cssStyleLoad reads the preferences and passes each value to the setters, which
// store copies in the style and create its CSS storage on first need. CSSStyleWrite later expands
// the stored text and file name through the output macros, with the style made current for that
// time. LEADING is reached through the callbacks that styleMacrosRegister installs, and it
// measures the current paragraph of the document's current page.
constexpr const char* kSection = "CSS STYLE";

int fail(int code, const char* message) {
  // The message goes through "%s" so that a percent sign in it is not read as a format. Returning
  // the code lets callers record and return in one statement.
  KVO_SET_ERROR(code, "%s", message);
  return code;
}

// Null means either no style or a failed allocation, so callers fall back to the memory code when
// no error is recorded.
CssStyle* storageOf(KVOStyle* style) {
  if (!style) return nullptr;
  if (!style->css) style->css = cssStyleCreate();
  return style->css;
}

int setText(istr* slot, const ichar* text) {
  // The copy is made before the old text is freed: a failed allocation leaves the slot unchanged.
  // A null text is stored as an empty string.
  istr copy = istrdup(text ? text : u"");
  if (!copy) return fail(KVO_ERR_MEMORY, "CSS style storage");
  free(*slot);
  *slot = copy;
  return 0;
}

}  // namespace

CssStyle* cssStyleCreate(void) { return static_cast<CssStyle*>(kvoCalloc(sizeof(CssStyle), "CSS style storage")); }

// Frees only what CssStyle holds; the definition templates belong to the style and are not
// touched.
void cssStyleFree(CssStyle* storage) {
  if (!storage) return;
  free(storage->path);
  free(storage->format);
  free(storage);
}

int cssStyleSetPath(KVOStyle* style, const char* path) {
  CssStyle* css = storageOf(style);
  if (!css) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // As in setText, copying first keeps the old path if memory runs out.
  char* copy = strdup(path ? path : "");
  if (!copy) return fail(KVO_ERR_MEMORY, "CSS style storage");
  free(css->path);
  css->path = copy;
  return 0;
}

int cssStyleSetFormat(KVOStyle* style, const ichar* text) {
  CssStyle* css = storageOf(style);
  if (!css) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  return setText(&css->format, text);
}

int cssStyleSetDef(KVOStyle* style, const char* key, const ichar* text) {
  // Maps each key to its slot in the style's infoTemplates. These keys do not need or create CSS
  // storage.
  static const struct {
    const char* key;
    int32_t kind;
  } kKeys[] = {{"FontDef", INFO_FONT},   {"ColorDef", INFO_COLOUR}, {"GalleyDef", INFO_GALLEY},
               {"PictureDef", INFO_PICTURE}, {"ParaDef", INFO_PARA}, {"GenSetDef", INFO_GENSET}};
  if (!style || !key) return fail(KVO_ERR_INVALID_ARG, "Unknown CSS Style key");
  for (const auto& k : kKeys)
    if (strcasecmp(k.key, key) == 0) return setText(&style->infoTemplates[k.kind], text);
  return fail(KVO_ERR_INVALID_ARG, "Unknown CSS Style key");
}

int cssStyleLoad(KVOStyle* style, const prefs* settings) {
  // The order decides which missing key is reported first. The message text can differ from the
  // key, as with "ColorDef" and "ColourDef".
  static const struct {
    const char* key;
    const char* message;
  } kOrder[] = {{"Format", "Format String"}, {"FontDef", "FontDef"},       {"ColorDef", "ColourDef"},
                {"ParaDef", "ParaDef"},      {"PictureDef", "PictureDef"}, {"GalleyDef", "GalleyDef"},
                {"GenSetDef", "GenSetDef"}};
  // Returning here leaves the CSS storage uncreated, so a style without it makes CSSStyleWrite
  // report "CSS Style uninitialized".
  if (!prefsFindSection(settings, kSection) || !prefsFindSection(settings, kSection)->entries) return 0;
  char* path = prefsGetPath(settings, kSection);
  if (!path) {
    KVO_SET_ERROR(KVO_ERR_READ, "Error loading CSS preferences: Path");
    return KVO_ERR_READ;
  }
  int rc = cssStyleSetPath(style, path);
  free(path);
  if (rc) return rc;
  for (const auto& k : kOrder) {
    char16_t* text = prefsGetIstr(settings, kSection, k.key);
    if (!text) {
      KVO_SET_ERROR(KVO_ERR_READ, "Error loading CSS preferences: %s", k.message);
      return KVO_ERR_READ;
    }
    rc = strcmp(k.key, "Format") == 0 ? cssStyleSetFormat(style, text) : cssStyleSetDef(style, k.key, text);
    // The setters keep their own copy, so the text is freed before the result is checked.
    free(text);
    if (rc) return rc;
  }
  return 0;
}

int CSSStyleWrite(KVODoc* doc, KVOStyle* style, const char* folder) {
  CssStyle* css = style ? style->css : nullptr;
  if (!css) return fail(KVO_ERR_NO_SUCH_OBJECT, "CSS Style uninitialized");
  if (!css->path || strcasecmp(css->path, "NONE") == 0) return fail(KVO_ERR_NO_SUCH_OBJECT, " CSS Style path uninitialized");
  // Folder "out" and path "main.css" give "out/main.css". Macros in either part are expanded
  // further down.
  std::string name = folder && *folder ? std::string(folder) + "/" + css->path : std::string(css->path);
  if (name.size() <= 1) return fail(KVO_ERR_NO_SUCH_OBJECT, "Cannot find given filename for CSS Style");
  Runway* runway = kvoDocGetRunway(doc);
  // The expansion runs with this style and document current. The previous style is put back
  // afterwards; the document stays current.
  KVOStyle* saved = runway ? runwayGetCurrentStyle(runway) : nullptr;
  if (runway) {
    runwaySetCurrentStyle(runway, style);
    runwaySetCurrentDoc(runway, doc);
  }
  int32_t units = 0;
  istr text = outputExpandText(doc, kvoStyleGetOutputMap(style), css->format ? css->format : u"", &units);
  // Each step runs only if the one before gave a result, so the single null test below covers all
  // three.
  istr wideName = text ? utf8toistrAlloc(name.c_str()) : nullptr;
  istr expandedName = wideName ? outputExpandText(doc, kvoStyleGetOutputMap(style), wideName, &units) : nullptr;
  free(wideName);
  // Restored before any result is examined, so failures leave the earlier style current as well.
  if (runway) runwaySetCurrentStyle(runway, saved);
  int rc = 0;
  char path[512] = "";
  if (!text || !expandedName) {
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
  } else {
    istrtoUTF8(path, sizeof path, expandedName);
    std::string parent(path);
    size_t slash = parent.rfind('/');
    // The parent folder is taken from the expanded name, since macros may add folders. A name
    // without a slash, or with its only slash in front, needs none.
    if (slash != std::string::npos && slash > 0) rc = kvoMkdirs(parent.substr(0, slash).c_str());
  }
  if (!rc) {
    // Replaces an existing sheet; binary mode keeps line ends as they are in the text.
    FILE* f = fopen(path, "w+b");
    if (!f) {
      rc = fail(KVO_ERR_OPEN, "External Style file cannot be opened");
    } else {
      if (istrfputs(text, f) < 0) rc = fail(KVO_ERR_WRITE, "External Style file cannot be written");
      // Buffered output may fail only when the file is closed, so this result counts too. An
      // earlier write error is kept.
      if (fclose(f) != 0 && !rc) rc = fail(KVO_ERR_WRITE, "External Style file cannot be written");
    }
  }
  free(text);
  free(expandedName);
  return rc;
}

// ---- LEADING

namespace {

KVORect lineBox(const PageLine* l) {
  KVORect r;
  kvoQuadBBox(&r, &l->quad);
  kvoRectNormalise(&r);
  return r;
}

PageLine* currentLine(Runway* r) {
  KVODoc* doc = runwayGetCurrentDoc(r);
  int32_t index = kvoDocGetCurrentPage(doc);
  if (!doc || index < 0 || index >= doc->pageCount || !doc->pageMap || !doc->pageMap[index]) return nullptr;
  return doc->pageMap[index]->currentPara;
}

// Leading of the paragraph that starts at the line; *lines its line count.
double paraLeading(const PageLine* para, int* lines) {
  // Averages the drops between successive line bottoms: bottoms at 700, 688 and 676 give two steps
  // of 12 and a leading of 12.
  double sum = 0;
  int steps = 0;
  *lines = 1;
  const PageLine* prev = para;
  for (const PageLine* l = para->next; l && !(l->flags & LINE_PARA_START); l = l->next) {
    (*lines)++;
    double gap = lineBox(prev).bottom - lineBox(l).bottom;
    // A line that is not lower, such as one continuing at the top of another column, would spoil
    // the average, so measuring ends there.
    if (gap <= 0) break;  // no longer descending
    sum += gap;
    steps++;
    prev = l;
  }
  // With no usable step the line's own height stands in for the leading, and the paragraph counts
  // as a single line.
  if (steps == 0) {
    KVORect b = lineBox(para);
    *lines = 1;
    return b.top - b.bottom;
  }
  return sum / steps;
}

int leadingArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  auto* runway = static_cast<Runway*>(data);
  if (int rc = macroCheckPage(runway, "LEADING")) return rc;
  const PageLine* para = currentLine(runway);
  if (!para) return fail(KVO_ERR_NOT_IN_SCOPE, "LEADING macro out of Scope, no active page");
  if (count > 1) return fail(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for LEADING macro");
  int lines = 1;
  double L = paraLeading(para, &lines);
  double S = para->firstSize;
  char text[64];
  // For L = 14.4 and S = 12 the results are: no argument 14.4, "in" 0.20, "cm" 0.51, "mm" 5.08,
  // "tw" 288, "per" 120, "em" 1.20 and, for several lines, "rtf" -288.
  if (count == 0) {
    snprintf(text, sizeof text, "%3.1f", L);
  } else {
    const ichar* a = args[0];
    if (istricmpc(a, "in") == 0) {
      snprintf(text, sizeof text, "%3.2f", L / 72);
    } else if (istricmpc(a, "cm") == 0) {
      snprintf(text, sizeof text, "%3.2f", L / 72 * 2.54);
    } else if (istricmpc(a, "mm") == 0) {
      snprintf(text, sizeof text, "%3.2f", L / 72 * 25.4);
    } else if (istricmpc(a, "tw") == 0) {
      snprintf(text, sizeof text, "%.0f", L * 20);
    } else if (istricmpc(a, "per") == 0) {
      // A font size of zero would divide by zero, so the leading is then used without relating it
      // to the size.
      snprintf(text, sizeof text, "%.0f", S > 0 ? L * 100 / S : L * 100);
    } else if (istricmpc(a, "em") == 0) {
      snprintf(text, sizeof text, "%3.2f", lines == 1 ? 1.0 : S > 0 ? L / S : L);
    } else if (istricmpc(a, "rtf") == 0) {
      // RTF reads a negative line spacing as an exact distance in twips, hence the factor -20.
      snprintf(text, sizeof text, "%.0f", lines == 1 ? 1.0 : L * -20);
    } else {
      // Anything else must be a number that multiplies the leading: "1.5" turns 14.4 into 21.60.
      int read = 0;
      double m = srepArgNumber(a, &read);
      if (!read) return fail(KVO_ERR_SYNTAX, "Invalid multiplier for LEADING macro");
      snprintf(text, sizeof text, "%3.2f", L * m);
    }
  }
  return srepWriteC(cursor, end, text) ? fail(KVO_ERR_BUFFER_TOO_SMALL, "") : 0;
}

// The form without arguments; a count of 0 keeps leadingArgs from reading the null argument list.
int leading(ichar** cursor, ichar* end, void* data) { return leadingArgs(cursor, end, 0, nullptr, data); }

}  // namespace

void styleMacrosRegister(Runway* runway) {
  // The name must match exactly, capitals included. The runway is handed over as the callbacks'
  // data, which leadingArgs casts back.
  SrepTarget* t = srepCreateTarget([](const ichar* name, void*) { return istrcmpc(name, "LEADING") == 0 ? 1 : 0; },
                                   leading, leadingArgs, runway);
  if (!t) return;
  t->mapOutput = 0;
  // The runway is only lent to the target, which must not treat it as its own data.
  t->ownsData = 0;
  macroAddTarget(runway, t);
}
