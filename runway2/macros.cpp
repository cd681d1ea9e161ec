// The Runway macro registration and the core text macros of the engine. runwayRegisterMacros
// runs the module registrations in the engine's fixed order; later registrations never
// replace earlier ones, since the engine takes the first target that accepts a name. Modules
// whose code is not part of this engine yet have an empty slot in the order and register
// nothing. Targets over the Runway neither map their output nor own their data.
#include "runway2/macros.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/srep.h"
#include "runway2/kvoDoc.h"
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
  if (runwayGetDoc(runway)) return 0;
  KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s macro out of scope, no active document", name);
  return KVO_ERR_NOT_IN_SCOPE;
}

int macroCheckPage(const Runway* runway, const char* name) {
  int rc = macroCheckDocument(runway, name);
  if (rc) return rc;
  if (kvoDocGetCurrentPage(runwayGetDoc(runway)) != -1) return 0;
  KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s macro out of scope, no active page", name);
  return KVO_ERR_NOT_IN_SCOPE;
}

// Module registrations still to be written in this change.
void macrosRegisterHeadTail(Runway*) {}
void macrosRegisterRepeat(Runway*) {}
void macrosRegisterFtrunc(Runway*) {}
void macrosRegisterMarkup(Runway*) {}
void macrosRegisterSection(Runway*) {}
void macrosRegisterPathname(Runway*) {}
void macrosRegisterCleanFilename(Runway*) {}
void macrosRegisterFilename(Runway*) {}
void macrosRegisterMaths(Runway*) {}
void macrosRegisterHighlight(Runway*) {}
void chcaseRegister(Runway*) {}
void htmlMacrosRegister(Runway*) {}
void valueMacroRegister(Runway*) {}
void widgetMacrosRegister(Runway*) {}
