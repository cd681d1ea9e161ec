// ipdtool tounicode: declares what the codes of fonts mean (an input map read from a settings
// file's "FONT MAP:" sections, or codes given one by one) and writes it into the fonts, so other
// readers extract the same text: simple fonts without ToUnicode get /Differences, the others a
// new ToUnicode CMap. One line per font the map names:
//   FONT differences|tounicode|unchanged
//   ipdtool tounicode IN OUT (--map SETTINGS | --code FONT CODE TEXT...) [--password PW]
// Exit 0; 3 when a font was left unchanged; 2 with one line on failure (OUT untouched).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoInputMap.h"
#include "global/prefs.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontencoding.h"
#include "ipd/ipfontlookup.h"
#include "ipd/iprawfont.h"
#include "ipd/ipsettings.h"
#include "tests/tools/ipdtool.h"

namespace {

const char* kUsage = "ipdtool: tounicode: usage: ipdtool tounicode IN OUT (--map SETTINGS | --code FONT CODE TEXT...)\n";

// The input map of the options; null after printing the error.
InputMap* buildMap(const ipdtool::CommandLine& cl) {
  InputMap* map = kvoInputMapCreate();
  if (!map) {
    ipdtool::printError("tounicode");
    return nullptr;
  }
  int rc = 0;
  if (const char* path = cl.value("map")) {
    prefs* p = nullptr;
    rc = prefsReadFile(&p, path, nullptr, nullptr);
    if (!rc) rc = kvoInputMapLoad(map, p);
    if (p) prefsFree(p);
  }
  for (const ipdtool::Option& o : cl.options) {
    if (rc || strcmp(o.name, "code") != 0) continue;
    char* end = nullptr;
    const long code = strtol(o.values[1], &end, 0);
    if (!end || *end || code < 0 || code > 0xFFFF) {
      fprintf(stderr, "ipdtool: tounicode: %s: not a character code\n", o.values[1]);
      kvoInputMapFree(map);
      return nullptr;
    }
    ichar* text = utf8toistrAlloc(o.values[2]);
    rc = text ? kvoInputMapSetChar(map, o.values[0], static_cast<ichar>(code), text, nullptr) : KVO_ERR_MEMORY;
    free(text);
  }
  if (rc) {
    ipdtool::printError("tounicode");
    kvoInputMapFree(map);
    return nullptr;
  }
  return map;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine cl;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"map", 1}, {"code", 3}, {"password", 1}}, &cl) ||
      cl.operands.size() != 2 || (cl.has("map") == cl.has("code"))) {
    fputs(kUsage, stderr);
    return 2;
  }
  const char* out = cl.operands[1];
  if (!ipdtool::outputFolderExists("tounicode", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  int status = 0;
  InputMap* map = buildMap(cl);
  IPDoc* doc = map ? ipdtool::openDocument(cl.operands[0], cl.value("password")) : nullptr;
  if (!doc) status = 2;
  InputMap* previous = map ? ipSetInputMap(map) : nullptr;
  bool unchanged = false;
  int32_t n = 0;
  FontListEntry* list = doc ? ipDocGetFontList(doc, &n) : nullptr;
  kvoClearError();
  for (int32_t i = 0; !status && list && i < n; i++) {
    IPFont* font = list[i].font;
    if (!font || !font->fontDict || !kvoInputMapHasFont(map, list[i].name)) continue;
    if (i && list[i - 1].font == font) continue;
    ipFontGetRawFont(font);
    kvoClearError();
    IPObj* before = ipdm::probeRaw(font->fontDict, "ToUnicode");
    const IPObj oldToUnicode = before ? *before : IPObj{};
    const int rc = ipFontUpdateEncoding(doc, font);
    if (rc == IP_ENCODING_UNCHANGED) {
      printf("%s unchanged\n", list[i].name);
      unchanged = true;
    } else if (rc) {
      ipdtool::printError(list[i].name);
      status = 2;
    } else {
      IPObj* after = ipdm::probeRaw(font->fontDict, "ToUnicode");
      const bool newMap = after && (!before || memcmp(after, &oldToUnicode, sizeof oldToUnicode) != 0);
      printf("%s %s\n", list[i].name, newMap ? "tounicode" : "differences");
    }
  }
  // A font named with --code that the document does not have is left unchanged too.
  for (const ipdtool::Option& o : cl.options) {
    if (status || strcmp(o.name, "code") != 0) continue;
    const FontMap* want = kvoInputMapFind(map, o.values[0]);
    bool found = false;
    for (int32_t i = 0; want && list && i < n && !found; i++) found = kvoInputMapFind(map, list[i].name) == want;
    bool listed = false;
    for (const ipdtool::Option& p : cl.options)
      if (&p == &o) break;
      else if (!strcmp(p.name, "code") && !strcmp(p.values[0], o.values[0])) listed = true;
    if (!found && !listed) {
      printf("%s unchanged\n", o.values[0]);
      unchanged = true;
    }
  }
  if (!status && ipdtool::saveDocument(doc, out, {}, 1) != 0) status = 2;
  if (map) ipSetInputMap(previous);
  if (doc) ipDocFree(doc);
  kvoInputMapFree(map);
  ipdtool::engineEnd();
  return status ? status : unchanged ? 3 : 0;
}

}  // namespace

IPDTOOL_COMMAND("tounicode", run,
                "ipdtool tounicode IN OUT (--map SETTINGS | --code FONT CODE TEXT...)   writes what font codes mean into the fonts");
