// Position macros (HEIGHT, WIDTH, POSX, POSY, POSYR, PAGEPOSX, PAGEPOSY, PAGEWIDTH,
// PAGEHEIGHT: one target with a name record) and the media-change pair MEDIARESET and
// MEDIACHANGE (one target with the remembered rectangles). Positions are read from the
// current page's macro cursor and boxes and written in points, cm, mm, inches or twips.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/srep.h"
#include "ipd/ippage.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/macros.h"
#include "runway2/runway.h"

namespace {

// Registers two replacement targets that write page geometry into expanded text. A target's match
// function recognises the macro name and notes in its state record which macro was meant; the
// output function called next reads that note, so match and output must come in pairs. The
// position macros compute one value from the page's current rectangle, current item or crop box,
// then scale and write it. The media pair compares the current page's boxes with remembered ones
// and writes one text for a change and another for none. Both depend on the Runway's current
// document having a loaded current page.
bool isName(const ichar* name, const char* want) { return istrcmpc(name, want) == 0; }

// The values double as indexes into kPosNames, so both lists must keep the same order.
enum PosKind : int32_t { kHeight, kWidth, kPosX, kPosY, kPosYR, kPagePosX, kPagePosY, kPageWidth, kPageHeight };
constexpr const char* kPosNames[] = {"HEIGHT", "WIDTH", "POSX", "POSY", "POSYR", "PAGEPOSX", "PAGEPOSY", "PAGEWIDTH",
                                     "PAGEHEIGHT"};

// Shared by all nine macros: kind is overwritten by each match and is valid for the output call
// that follows.
struct PosState {
  Runway* runway;
  int32_t kind;
};

int matchPos(const ichar* name, void* data) {
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof kPosNames / sizeof kPosNames[0]); i++) {
    if (isName(name, kPosNames[i])) {
      static_cast<PosState*>(data)->kind = i;
      return 1;
    }
  }
  return 0;
}

// The current page, when it is loaded (the document's current page must be in its page map).
KVOPage* currentPage(Runway* r) {
  KVODoc* doc = runwayGetCurrentDoc(r);
  int32_t index = kvoDocGetCurrentPage(doc);
  if (!doc || index < 0 || index >= doc->pageCount || !doc->pageMap) return nullptr;
  return doc->pageMap[index];
}

// The page's crop rectangle in page space, edges in order.
KVORect cropOf(const KVOPage* page) {
  KVORect c;
  ipPageGetCropBox(page->ippage, &c);
  kvoRectNormalise(&c);
  return c;
}

// Arguments may come in any order. Words set options, anything else must be a number, and a
// repeated unit or factor replaces the earlier one.
int position(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  PosState* s = static_cast<PosState*>(data);
  Runway* r = s->runway;
  const char* name = kPosNames[s->kind];
  KVOPage* page = currentPage(r);
  if (!page) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s", name);
    return KVO_ERR_NOT_IN_SCOPE;
  }
  bool clip = false, adjust = false;
  const char* unit = "";
  double factor = 0;
  for (int i = 0; i < count; i++) {
    if (isName(args[i], "clip")) clip = true;
    else if (isName(args[i], "adjust")) adjust = true;
    else if (isName(args[i], "cm")) unit = "cm";
    else if (isName(args[i], "mm")) unit = "mm";
    else if (isName(args[i], "in")) unit = "in";
    else if (isName(args[i], "tw")) unit = "tw";
    else {
      int read = 0;
      double v = srepArgNumber(args[i], &read);
      // Zero is what unreadable text is taken for, so a factor written as 0 is refused as well.
      if (v == 0) {
        char* text = istrtoUTF8Alloc(args[i]);
        KVO_SET_ERROR(KVO_ERR_SYNTAX, ipGStrTranslate("Invalid argument: %s"), text ? text : "");
        free(text);
        return KVO_ERR_SYNTAX;
      }
      factor = v;
    }
  }
  KVORect rect = page->currentRect;
  const DItem* item = page->currentItem;
  (void)clip;  // display items keep no clipping rectangle of their own: the rectangle stands
  kvoRectNormalise(&rect);
  KVORect crop = cropOf(page);
  double value = 0;
  // The PAGE values come from the crop box. POSY counts down from its top edge: crop top 792 and
  // rectangle top 700 give 92. POSYR is the plain bottom coordinate, with no crop offset.
  switch (s->kind) {
    case kPagePosX: value = crop.left; break;
    case kPagePosY: value = crop.bottom; break;
    case kPageWidth: value = crop.right - crop.left; break;
    case kPageHeight: value = crop.top - crop.bottom; break;
    case kPosX: value = rect.left; break;
    case kPosYR: value = rect.bottom; break;
    case kPosY: value = crop.top - rect.top; break;
    // With a current item the size loses its fraction, so 12.9 becomes 12; without one the
    // rectangle's exact height is used. WIDTH follows the same rule.
    case kHeight: value = item ? std::trunc(std::fabs(item->rect.top - item->rect.bottom)) : rect.top - rect.bottom; break;
    case kWidth: {
      value = item ? std::trunc(std::fabs(item->rect.right - item->rect.left)) : rect.right - rect.left;
      if (adjust) {
        GalleyInfo* g = page->galleyInfo;
        // The row selects the galley whose font size drives the adjustment, so 'adjust' works only
        // while infoTableRow is a valid index into the page's galleys.
        int32_t row = r->infoTableRow;
        if (!g || row < 0 || row >= g->galleyCount) {
          KVO_SET_ERROR(KVO_ERR_SYNTAX, "%s", ipGStrTranslate("Bad usage of 'adjust' in macro"));
          return KVO_ERR_SYNTAX;
        }
        const DItemGalley* galley = g->galleys[row];
        float size = 0;
        // Takes the first nonzero size among the paragraphs' first lines. If there is none, size
        // stays 0 and the width is not widened.
        for (int32_t p = 0; galley && p < galley->paraCount && size == 0; p++)
          if (galley->paras[p]) size = galley->paras[p]->firstSize;
        float base = page->doc->stats.baseSize;
        // Text larger than the base size gets extra width, at most a quarter. With base 10, size
        // 25 gives 15 / 75 = 0.2 and turns 200 into 240; size 40 would give 0.4, is capped at 0.25
        // and yields 250.
        if (size > base) value *= 1 + std::fmin(0.25, (size - base) / 75.0);
      }
      break;
    }
    default: break;
  }
  // Zero stands for no factor given. A factor of 0.0005 or less in size is ignored too.
  if (std::fabs(factor) > 0.0005) value *= factor;
  return srepWritePosition(cursor, end, value, unit);
}

int positionPlain(ichar** cursor, ichar* end, void* data) { return position(cursor, end, 0, nullptr, data); }

// ---- MEDIARESET, MEDIACHANGE

// A remembered rectangle counts as unchanged when, for each of its four coordinates, its
// absolute value is at most 5 points above the page's (so the page may also be larger).
bool rectNear(const KVORect* remembered, const KVORect* now) {
  const float a[4] = {remembered->top, remembered->left, remembered->bottom, remembered->right};
  const float b[4] = {now->top, now->left, now->bottom, now->right};
  for (int i = 0; i < 4; i++)
    if (std::fabs(a[i]) - std::fabs(b[i]) > 5.0f) return false;
  return true;
}

// The boxes last recorded and a pending reset. While reset is set, the next call with arguments
// records instead of comparing.
struct MediaState {
  KVORect crop;
  KVORect media;
  int32_t reset;
  Runway* runway;
};

int matchMedia(const ichar* name, void* data) {
  MediaState* m = static_cast<MediaState*>(data);
  if (isName(name, "MEDIARESET")) {
    m->reset = 1;
    return 1;
  }
  return isName(name, "MEDIACHANGE");
}

// Without arguments nothing is recorded, since no comparison is made. A pending reset stays
// pending for the next call with arguments.
int mediaPlain(ichar**, ichar*, void* data) {
  if (static_cast<MediaState*>(data)->reset) return 0;
  KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "MEDIACHANGE");
  return KVO_ERR_MISSING_ARGS;
}

int mediaArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  MediaState* m = static_cast<MediaState*>(data);
  if (count > 2) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "%s", ipGStrTranslate("Too many arguments for MEDIACHANGE macro"));
    return KVO_ERR_TOO_MANY_ARGS;
  }
  KVOPage* page = currentPage(m->runway);
  if (!page) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s", ipGStrTranslate("Out of scope for MEDIACHANGE macro"));
    return KVO_ERR_NOT_IN_SCOPE;
  }
  KVORect crop, media;
  ipPageGetCropBox(page->ippage, &crop);
  ipPageGetMediaBox(page->ippage, &media);
  // Recording writes no text, whatever the arguments say: there is nothing yet to compare the page
  // with.
  if (m->reset) {
    m->crop = crop;
    m->media = media;
    m->reset = 0;
    return 0;
  }
  size_t room = static_cast<size_t>(end - *cursor);
  // Checked before the remembered boxes are updated. Otherwise a call repeated with a larger
  // buffer would find the page unchanged and lose the text for the change.
  if (istrlen(args[0]) >= room || (count == 2 && istrlen(args[1]) >= room)) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", "");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  if (!rectNear(&m->media, &media) || !rectNear(&m->crop, &crop)) {
    m->crop = crop;
    m->media = media;
    // An asterisk as first argument means that a change is noted but writes nothing.
    if (isName(args[0], "*")) return 0;
    return srepWrite(cursor, end, args[0]);
  }
  return count == 2 ? srepWrite(cursor, end, args[1]) : 0;
}

}  // namespace

// The target keeps the pointer to the state, which is freed here only when no target could be
// made. Failure is not reported; the macros are then simply not registered.
void posMacrosRegister(Runway* runway) {
  PosState* s = static_cast<PosState*>(kvoCalloc(sizeof(PosState), "POS macro"));
  if (!s) return;
  s->runway = runway;
  SrepTarget* t = srepCreateTarget(matchPos, positionPlain, position, s);
  if (!t) {
    free(s);
    return;
  }
  t->mapOutput = 0;
  macroAddTarget(runway, t);
}

void mediaMacrosRegister(Runway* runway) {
  MediaState* m = static_cast<MediaState*>(kvoCalloc(sizeof(MediaState), "MEDIACHANGE macro"));
  if (!m) return;
  m->crop = m->media = KVORect{-10000.0f, -10000.0f, -10000.0f, -10000.0f};
  // Starting with a pending reset makes the first MEDIACHANGE with arguments record the page's
  // boxes, so the placeholder rectangles are overwritten before they are ever compared.
  m->reset = 1;
  m->runway = runway;
  SrepTarget* t = srepCreateTarget(matchMedia, mediaPlain, mediaArgs, m);
  if (!t) {
    free(m);
    return;
  }
  t->mapOutput = 0;
  macroAddTarget(runway, t);
}
