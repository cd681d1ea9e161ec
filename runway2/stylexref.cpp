// Class cross-reference of a document.
#include "runway2/stylexref.h"

#include <cstdint>
#include <cstdlib>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipcolor.h"
#include "ipd/ippage.h"
#include "ipd/iptext.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/stats.h"

namespace {

// Collects the different font, colour and style combinations of a page's words in the document's
// GenSet table. classXrefPage passes each word that is large enough to classXrefWord, which works
// out one triple per character run and hands it to classXrefAdd. Entries are only appended, since
// an entry's position serves as its class index. The font statistics must be filled beforehand,
// because a run is recorded by its font index.
constexpr uint32_t FLAG_DARKEN = 0x200000;
constexpr uint32_t FLAG2_ITALIC_SKEW = 0x2;

// A near-white colour darkened so that it stays visible (components above 0.75 become 0.75).
uint32_t visible(uint32_t rgb) {
  // All three components must exceed 191: 0xFFFFFF becomes 0xBFBFBF, while 0xFFFF00 stays as it
  // is.
  const uint32_t limit = 191;
  uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return r > limit && g > limit && b > limit ? (limit << 16) | (limit << 8) | limit : rgb;
}

// The colour is kept in the entry's colour field as its 0xRRGGBB value.
uint32_t entryColour(const GenSetEntry* e) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->colour)); }

// The combinations of one word's character runs.
int classXrefWord(KVOPage* page, const PageWord* word) {
  KVODoc* doc = page->doc;
  int32_t runs = ipTextGetPieceCount(word->text);
  // A word without separate pieces is handled as one run, with its own text object as the run.
  if (runs < 1) runs = 1;
  for (int32_t i = 0; i < runs; i++) {
    const IPVis* run = runs > 1 ? ipTextGetPiece(word->text, i) : word->text;
    if (!run) continue;
    uint32_t colour = 0;
    const IPColour* shown = ipTextGetShownColour(run);
    if (shown) ipColourGetRGB24(page->ippage, shown, &colour);
    // Done before the lookup, so near-white shades share one class.
    if (doc->flags1 & FLAG_DARKEN) colour = visible(colour);
    const char* name = statsNameOfFont(doc, ipTextGetFont(run));
    if (!name) continue;
    uint32_t bits = fontStyleBits(ipTextGetFont(run), name, doc->runway);
    if ((doc->flags2 & FLAG2_ITALIC_SKEW) && ipTextIsStronglySkewed(run)) bits |= 0x2;
    int32_t index = statsFindFont(doc, name, ipTextGetFontSize(run));
    // A font missing from the statistics has no index to record, so the run is left out without an
    // error.
    if (index < 0) continue;
    if (int rc = classXrefAdd(doc, index, colour, bits)) return rc;
  }
  return 0;
}

}  // namespace

int32_t classXrefFind(const KVODoc* doc, int32_t fontIndex, uint32_t colour, uint32_t bits) {
  if (!doc || !doc->stats.genSet) return -1;
  const GenSetEntry* entries = reinterpret_cast<const GenSetEntry*>(kvoBufferGetData(doc->stats.genSet));
  for (int32_t i = 0; i < doc->stats.genSetCount; i++)
    if (entries[i].font == fontIndex && entryColour(&entries[i]) == colour && entries[i].style == bits) return i;
  return -1;
}

int classXrefAdd(KVODoc* doc, int32_t fontIndex, uint32_t colour, uint32_t bits) {
  if (!doc) return 0;
  if (classXrefFind(doc, fontIndex, colour, bits) >= 0) return 0;
  if (!doc->stats.genSet) doc->stats.genSet = kvoBufferCreateX();
  GenSetEntry e{fontIndex, reinterpret_cast<void*>(static_cast<uintptr_t>(colour)), bits};
  if (!doc->stats.genSet || kvoBufferAppend(doc->stats.genSet, &e, sizeof(e))) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Class cross-reference");
    return kvoErrorCode();
  }
  // Raised only after the append succeeded, so classXrefFind doesn't read an entry that isn't
  // there.
  doc->stats.genSetCount++;
  return 0;
}

int classXrefPage(KVOPage* page, float step) {
  if (!page || !page->doc) return 0;
  const Runway* runway = page->doc->runway;
  // The limit is in tenths of a point; without a runway 40 gives 4.0 points.
  float minimum = static_cast<float>(runway ? runwayGetLimit(runway, RUNWAY_LIMIT_MIN_FONT_SIZE) : 40) / 10.0f;
  ProgBar* progress = runway ? runway->progress : nullptr;
  float each = page->wordCount > 0 ? step / static_cast<float>(page->wordCount) : 0;
  for (int32_t i = 0; i < page->wordCount; i++) {
    const PageWord* w = &page->words[i];
    if (!w->text || w->fontSize < minimum) continue;
    if (int rc = classXrefWord(page, w)) return rc;
    kvoProgressStep(progress, each);
  }
  return 0;
}
