// HTML macros: HTMLFONTFAMILY writes the CSS generic family of the current font, and
// HTTP_SAFE writes its argument unchanged and never through the output map, so that a URL
// keeps characters the map would escape. A text that does not fit fails with code 1 like
// every other macro, so that the caller retries with a larger buffer.
#include "global/kvoError.h"
#include "global/srep.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoStyle.h"
#include "runway2/macros.h"
#include "runway2/runway.h"
#include "runway2/stats.h"

namespace {

int matchFamily(const ichar* name, void*) { return istrcmpc(name, "HTMLFONTFAMILY") == 0; }

// By the family class of the current style's font: 1 "serif", 3 "monospace", otherwise (also
// for a font outside the family table) "sans-serif".
int htmlFontFamily(ichar** cursor, ichar* end, void* data) {
  Runway* r = static_cast<Runway*>(data);
  KVODoc* doc = runwayGetCurrentDoc(r);
  KVOStyle* style = runwayGetCurrentStyle(r);
  int32_t cls = 0;
  if (doc && style && style->currentFont >= 0 && style->currentFont < doc->stats.fontCount) {
    int32_t at = statsFindFamily(doc, doc->stats.fonts[style->currentFont]->name);
    if (at >= 0) cls = doc->stats.families[at].familyClass;
  }
  return srepWriteC(cursor, end, cls == 1 ? "serif" : cls == 3 ? "monospace" : "sans-serif");
}

int match(const ichar* name, void*) { return istrcmpc(name, "HTTP_SAFE") == 0; }

int httpSafe(ichar** cursor, ichar* end, int count, ichar** args, void*) {
  if (count != 1) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "HTTP_SAFE requires 1 argument");
    return KVO_ERR_SYNTAX;
  }
  return srepWrite(cursor, end, args[0]);
}

}  // namespace

void htmlMacrosRegister(Runway* runway) {
  macroAddRunwayTarget(runway, matchFamily, htmlFontFamily, nullptr);
  SrepTarget* t = srepCreateTarget(match, nullptr, httpSafe, nullptr);
  if (t) t->mapOutput = 0;
  macroAddTarget(runway, t);
}
