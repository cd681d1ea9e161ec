// fuzz-lib: tarvo_global
// Character maps read from outside settings text: the bytes are parsed as a settings file
// (exact-size buffer, so any read past the input is a sanitizer report), then loaded as a
// "CHAR MAP" output map and as "FONT MAP:" input maps, and text is run through them.
// Oracle: an output map that loaded must save, write, read and load again to the same
// replacements, escape texts, flags and encoding; an input map that loaded must save and
// load again without an error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/global.h"
#include "global/icharconv.h"
#include "global/kvoInputMap.h"
#include "global/kvoOutputMap.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"

namespace {

const char16_t kSample[] = u"Ab\uFB01 \u2019x\uE001\uE002-\u00AD\u4E2D9;";

// Writes the structure and reads it back; null when either step fails.
prefs* writeAndRead(const prefs* p) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (!out) return nullptr;
  int rc = prefsWriteStream(p, out);
  fclose(out);
  prefs* q = nullptr;
  if (rc == 0 && prefsParseBuffer(&q, text, size, nullptr, nullptr, nullptr) != 0) q = nullptr;
  free(text);
  return q;
}

bool sameMaps(const OutputMap* a, const OutputMap* b) {
  for (int32_t c = 0; c < KVO_OUTPUT_MAP_CODES; c++) {
    const char16_t* x = a->replacements[c];
    const char16_t* y = b->replacements[c];
    if (!x != !y) return false;
    if (x) {
      size_t i = 0;
      for (; x[i] && x[i] == y[i]; i++) {
      }
      if (x[i] != y[i]) return false;
    }
  }
  return strcmp(a->escStart, b->escStart) == 0 && strcmp(a->escEnd, b->escEnd) == 0 &&
         strcmp(a->encoding, b->encoding) == 0 && a->flags == b->flags;
}

void runOutput(OutputMap* map) {
  char16_t out[24];
  (void)kvoOutputMapRun(map, out, out + 24, kSample);
  (void)kvoOutputMapSetCaseMode(map, 3);
  (void)kvoOutputMapRun(map, out, out + 24, kSample);
  free(kvoOutputMapApply(map, kSample));
  CodeString* in = codeStringFromIstr(kSample, nullptr);
  CodeString* codes = codeStringCreate(16, nullptr);
  if (in && codes) (void)kvoOutputMapRunCodes(map, codes, in, nullptr, nullptr);
  free(codes);
  free(in);
  (void)kvoOutputMapFindHyphen(map);
}

void checkOutputMap(const prefs* p) {
  OutputMap* map = kvoOutputMapCreate();
  if (!map) return;
  if (kvoOutputMapLoad(map, p) == 0) {
    prefs* saved = prefsCreate("fuzz", 1);
    if (saved && kvoOutputMapSave(map, saved) == 0) {
      prefs* back = writeAndRead(saved);
      if (!back) abort();
      OutputMap* again = kvoOutputMapCreate();
      if (!again || kvoOutputMapLoad(again, back) != 0 || !sameMaps(map, again)) abort();
      kvoOutputMapRelease(again);
      prefsFree(back);
    }
    prefsFree(saved);
  }
  runOutput(map);
  kvoOutputMapRelease(map);
}

void checkInputMap(const prefs* p) {
  InputMap* map = kvoInputMapCreate();
  if (!map) return;
  if (kvoInputMapLoad(map, p) == 0) {
    prefs* saved = prefsCreate("fuzz", 1);
    if (saved && kvoInputMapSave(map, saved) == 0) {
      prefs* back = writeAndRead(saved);
      InputMap* again = kvoInputMapCreate();
      if (!back || !again || kvoInputMapLoad(again, back) != 0) abort();
      kvoInputMapFree(again);
      prefsFree(back);
    }
    prefsFree(saved);
  }
  const char* fonts[] = {"Times-Roman", "Symbol", "", "EditControl"};
  for (const char* font : fonts) {
    char16_t out[24];
    (void)kvoInputMapRun(map, font, out, out + 24, kSample);
    char16_t one[KVO_INPUT_MAP_CHAR_BUFFER];
    (void)kvoInputMapGetChar(map, font, u'A', one);
    (void)kvoInputMapGetHyphen(map, font);
    (void)kvoInputMapIgnore(map, font);
    const char16_t *start, *end, *format;
    kvoInputMapGetGlyphFormat(map, font, &start, &end, &format);
  }
  InputMap* merged = kvoInputMapCreate();
  if (merged) (void)kvoInputMapMerge(merged, map);
  kvoInputMapFree(merged);
  kvoInputMapFree(map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = kvoGlobalKeysCreate() == 0 && kvoGlobalInit() != nullptr;
  (void)ready;
  char* block = static_cast<char*>(malloc(size ? size : 1));
  if (!block) return 0;
  if (size) memcpy(block, data, size);
  prefs* p = nullptr;
  if (prefsParseBuffer(&p, block, size, nullptr, nullptr, "fuzz.cfg") == 0 && p) {
    checkOutputMap(p);
    checkInputMap(p);
  }
  prefsFree(p);
  free(block);
  return 0;
}
