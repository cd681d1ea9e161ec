// Area pictures and their rendering. The renderer draws the page area into the file through
// the picture style's format and colour device; the page's analysed words are marked to be
// skipped while it draws, and shown again on every path afterwards.
#include "runway2/render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/global.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoImageStream.h"
#include "global/kvoProgress.h"
#include "global/kvoQuad.h"
#include "ipd/ipguides.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "rip/rip.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "runway2/zone.h"

namespace {

// Analysis flags (word 1) read here.
constexpr uint32_t kKeepText = 0x100;
// Read anew on each hidePageWords call, so the flag must not change between hiding and showing, or
// slanted words could stay hidden.
constexpr uint32_t kHideHorizontalOnly = 0x2000;
constexpr uint32_t kShrinkWholePage = 0x4000000;
constexpr uint32_t kShrinkToContent = 0x40000000;
constexpr uint32_t kRecordDeadZone = 0x80000000u;
// Rendering memory budget, KiB.
constexpr int kAreaBandBudget = 20000;

// Falls back to the crop box when the page box has no positive width; the height is not looked at.
KVORect pageArea(const KVOPage* page) { return page->pageBox.right > page->pageBox.left ? page->pageBox : page->crop; }

// All four corners go through the page's transform before the bounding box is taken, because a
// turned page can make another corner the lowest or leftmost one.
KVORect rotatedRect(const KVOPage* page, const KVORect& r) {
  KVOQuad q;
  q.p[0] = {r.left, r.bottom};
  q.p[1] = {r.left, r.top};
  q.p[2] = {r.right, r.top};
  q.p[3] = {r.right, r.bottom};
  if (page->space && page->space->transform) page->space->transform(page->space, &q);
  KVORect out;
  kvoQuadBBox(&out, &q);
  return out;
}

// Each edge may differ by less than 0.0005, so 612.0 and 612.0004 match while 612.0 and 612.001 do
// not; an exact comparison would fail on float rounding.
bool sameRect(const KVORect& a, const KVORect& b) {
  return std::fabs(a.left - b.left) < 0.0005f && std::fabs(a.right - b.right) < 0.0005f &&
         std::fabs(a.top - b.top) < 0.0005f && std::fabs(a.bottom - b.bottom) < 0.0005f;
}

// Rounds the magnitude, halves upwards: 12.5 gives 13 and -12.4 gives 12.
int32_t rounded(float v) { return static_cast<int32_t>(std::lround(std::fabs(v))); }

}  // namespace

// Works on a copy of the rectangle, so the caller may pass one of the picture's own rectangles.
// The image pointers are cleared without being freed, and AREA_PICTURE is added to the flags
// already there.
void setAreaPicture(DItemPicture* picture, const KVORect* rect) {
  if (!picture || !rect) return;
  KVORect r = *rect;
  kvoRectNormalise(&r);
  picture->picFlags |= AREA_PICTURE;
  picture->image = nullptr;
  picture->vis = nullptr;
  picture->streamObject = nullptr;
  picture->imageKind = 0;
  picture->bitsPerComponent = 8;
  picture->components = 3;
  // A side shorter than half a unit rounds to 0 pixels, a size renderPageArea refuses.
  int32_t w = rounded(r.right - r.left), h = rounded(r.top - r.bottom);
  picture->pixelWidth = static_cast<uint32_t>(w);
  picture->pixelHeight = static_cast<uint32_t>(h);
  picture->displayWidth = w;
  picture->displayHeight = h;
  picture->placement = r;
  picture->head.rect = r;
  picture->clip = r;
  picture->visible = r;
}

int addRenderZonePicture(KVOPage* page, const KVORect* rect, int forced) {
  if (!page || !rect) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "addRenderZonePicture");
    return KVO_ERR_INVALID_ARG;
  }
  KVORect given = *rect, area = pageArea(page), r;
  kvoRectNormalise(&given);
  // A rectangle beside the page is no error: the call returns 0 having added neither a picture nor
  // a dead zone.
  if (!kvoRectIntersection(&r, &area, &given)) return 0;
  auto* pic = reinterpret_cast<DItemPicture*>(ditemCreate(DITEM_PICTURE, page));
  if (!pic) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // From here the page's list holds the picture, and no later step returns an error, so nothing
  // has to be unlinked again.
  pic->nextPicture = page->pictures;
  page->pictures = pic;
  page->pictureCount++;
  KVODoc* doc = page->doc;
  uint32_t flags1 = doc ? doc->flags1 : 0;
  if (doc) {
    pic->picNumber = doc->pictureCounter;
    // The document-wide number runs from 0 to 999999 and then starts again at 0; the display
    // number below counts per page.
    doc->pictureCounter = (doc->pictureCounter + 1) % 1000000;
  }
  pic->displayNumber = page->nextPictureIndex++;
  // The clipped rectangle is compared, so a rectangle larger than the page also counts as the
  // whole page. Both shrink flags must be set.
  if (sameRect(r, area) && (flags1 & kShrinkWholePage) && (flags1 & kShrinkToContent) && page->ippage) {
    KVORect content{0, 0, 0, 0}, shrunk;
    ipPageGetContentBBoxInCrop(page->ippage, &content);
    // Trimming is optional, so an error from the content box lookup must not remain recorded for a
    // call that succeeds.
    kvoClearError();
    // The content box is brought through the page's transform before it meets the page area; r is
    // replaced only when the two intersect.
    content = rotatedRect(page, content);
    if (kvoRectIntersection(&shrunk, &content, &area)) r = shrunk;
  }
  setAreaPicture(pic, &r);
  if (forced) pic->picFlags |= AREA_PICTURE_FORCED;
  if (flags1 & kRecordDeadZone) zoneCreateDead(page, &given);
  return 0;
}

int hidePageWords(KVOPage* page, int hide) {
  if (!page) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "hidePageWords");
    return KVO_ERR_INVALID_ARG;
  }
  // The words exist only after the analysis. A failure here returns before any mark has changed,
  // which lets renderPageArea skip the restoring call.
  if (int rc = kvoPageAnalyse(page)) return rc;
  // A page without a document counts as having the flag off, so all its words with a text object
  // are marked.
  bool horizontalOnly = page->doc && (page->doc->flags1 & kHideHorizontalOnly);
  for (int32_t i = 0; i < page->wordCount; i++) {
    PageWord& w = page->words[i];
    if (!w.text) continue;
    // A word is level when corners 0 and 3 have the same y within 0.0005. The mark is a plain
    // byte, not a count: one showing call undoes any number of hiding calls.
    if (!horizontalOnly || std::fabs(w.quad.p[0].y - w.quad.p[3].y) < 0.0005f)
      w.text->skipRender = static_cast<uint8_t>(hide ? 1 : 0);
  }
  return 0;
}

int selectRenderOutput(int colourFormat, uint32_t picFlags, int alpha, uint8_t* device, int* format) {
  return renderPictureCodes(colourFormat, static_cast<int>(picFlags), alpha, device, format);
}

int expandPicStyleTemplate(KVOPage* page, KVOStyle* style, char** out, const ichar* templ) {
  *out = nullptr;
  // The output is already null here, so callers can free it whatever the result.
  if (!templ || !*templ) return 0;
  // Clears older errors so that the code read after a failed expansion belongs to this expansion.
  kvoClearError();
  int32_t units = 0;
  istr expanded = kvoPageExpandText(page, style, templ, &units);
  if (!expanded) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  *out = istrtoUTF8Alloc(expanded);
  free(expanded);
  if (!*out) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "expandPicStyleTemplate");
    return KVO_ERR_MEMORY;
  }
  return 0;
}

int renderPageArea(KVOPage* page, const KVORect* rect, int32_t width, int32_t height, int32_t resolution,
                   KVOStyle* style, const char* path, ProgBar* progress, float share, const int options[4]) {
  // The argument, style and path checks return directly because nothing has been allocated or
  // hidden yet. From the templates on, errors travel in rc so that the clean-up at the end is
  // reached.
  if (!page || !page->ippage || !rect || !path || width < 1 || height < 1) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "renderPageArea");
    return KVO_ERR_INVALID_ARG;
  }
  KVOPicStyle* pic = kvoStyleGetPicStyle(style);
  if (!pic) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Unknown image output format specified");
    return KVO_ERR_RANGE;
  }
  // The path must fit with its terminator; otherwise the snprintf below would cut it and the area
  // would go to a different file name.
  if (strlen(path) >= sizeof(RipJob{}.outputPath)) {
    KVO_SET_ERROR(KVO_ERR_BAD_FILENAME, "Render zone file name");
    return KVO_ERR_BAD_FILENAME;
  }
  KVODoc* doc = page->doc;
  uint32_t flags1 = doc ? doc->flags1 : 0;
  // 1. The job.
  RipJob job{};
  job.doc = page->ippage->doc;
  job.page = page->ippage;
  snprintf(job.outputPath, sizeof job.outputPath, "%s", path);
  job.resolution = resolution;
  job.resourceFolder = doc && doc->runway ? runwayGetBaseDir(doc->runway) : ipGetResourceFolder();
  KVORect given = *rect;
  kvoRectNormalise(&given);
  // The job keeps a pointer to this local, so it has to live until ripRender has returned.
  KVORect area = kvoPageTurnedArea(page->ippage, given);
  job.area = &area;
  job.width = static_cast<float>(width);
  job.height = static_cast<float>(height);
  job.progress = progress;
  job.progressShare = share;
  // The option switches anti-aliasing off while the job field switches it on, hence the inversion.
  job.antiAlias = options[2] ? 0 : 1;
  job.skipAnnotations = options[3];
  job.printing = 1;
  job.glyphBitmapLimit = 60;
  job.hideText = pic->textFilter ? 1 : 0;
  // 2. Caption and credit into the file's copyright and comment texts.
  char* copyright = nullptr;
  // Both texts start null, so freeing them is harmless when an expansion fails or is skipped.
  char* comment = nullptr;
  int rc = expandPicStyleTemplate(page, style, &copyright, pic->caption);
  if (!rc) rc = expandPicStyleTemplate(page, style, &comment, pic->credit);
  job.infoText1 = copyright;
  job.infoText2 = comment;
  // 3. A collecting picture style writes every area into one TIFF stream.
  if (!rc && (pic->flags & 0x400000) && (pic->flags & 0x4) && !pic->output) {
    // The stream is created for the first area and stays in the picture style, so later calls find
    // it and add to the same file; their own path does not open another one.
    pic->output = kvoImageStreamCreate(4, path);
    if (!pic->output) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  job.imageStream = pic->output;
  // 4. Device and format.
  if (!rc) rc = selectRenderOutput(pic->colourFormat, pic->flags, options[1], &job.colourDevice, &job.outputFormat);
  // Set only once the words are really marked, so the end of the function undoes exactly what was
  // done here.
  bool hidden = false;
  if (!rc && !(flags1 & kKeepText)) {
    rc = hidePageWords(page, 1);
    hidden = rc == 0;
  }
  if (!rc) {
    // 6. Quality and memory.
    job.quality = pic->quality;
    job.bandBudget = kAreaBandBudget;
    // 7. Progress.
    if (options[0] == 0 && progress) {
      // The page index counts from 0, the message from 1.
      kvoProgressMessage(progress, 1, "Rendering area of page %d", page->index + 1);
      job.areaProgress = 1;
    }
    // 8. Without the grid.
    int grid = ipDocGetShowGrid(job.doc);
    // The grid setting belongs to the document, not to the job, so the old value is put back after
    // rendering whether or not it succeeded.
    ipDocSetShowGrid(job.doc, 0);
    rc = ripRender(&job);
    // A page drawn only in part still counts as success if the renderer reports the job as
    // completed.
    if (rc == RIP_ERR_PAGE_PARTLY && job.completed) rc = 0;
    ipDocSetShowGrid(job.doc, grid);
  }
  // 9. Texts freed and words shown on every path.
  free(copyright);
  free(comment);
  if (hidden) {
    // An error in showing the words is returned only if rendering went well; the earlier error
    // wins.
    int shown = hidePageWords(page, 0);
    if (!rc) rc = shown;
  }
  // 10. A single render closes the stream it wrote.
  if (!rc && !(pic->flags & 0x400000)) kvoPicStyleFreeOutput(pic);
  return rc;
}

// Roman numerals: each decimal digit is written with the three letters of its position; the
// thousands switch to capitals from 4000 on, so large page numbers stay short.
namespace {

// The "ten" of a position is the "one" of the next, except that 6000 to 9000 use a capital I.
struct RomanLetters {
  char one, five, ten;
};

// Positions 0 to 6 (units to millions); 0 marks a letter the position lacks.
constexpr RomanLetters kLetters[7] = {{'i', 'v', 'x'}, {'x', 'l', 'c'}, {'c', 'd', 'm'}, {'m', 'V', 'X'},
                                      {'X', 'L', 'C'}, {'C', 'D', 'M'}, {'M', 0, 0}};

// Position 6 has no letter for five, so 4999999 is the largest magnitude that can be spelled.
constexpr int64_t kRomanLimit = 5000000;

}  // namespace

// The longest chunk is four letters, such as "viii" for 8 in the units, which with the terminator
// fills 5 bytes. A 9 in the units gives "ix", a 7 in the thousands "VII".
int32_t romanDigit(char digit, int32_t position, char* chunk) {
  int32_t len = 0;
  if (digit < '1' || digit > '9' || position < 0 || position > 6) {
    chunk[0] = 0;
    return 0;
  }
  const RomanLetters& l = kLetters[position];
  // The thousands digits 6 to 9 take a capital I as their "one".
  char one = position == 3 && digit >= '6' ? 'I' : l.one;
  // Skips the zero letters of position 6, which would otherwise end the chunk early.
  auto put = [&](char c, int times) {
    for (int i = 0; i < times; i++)
      if (c) chunk[len++] = c;
  };
  int d = digit - '0';
  if (d <= 3) {
    put(one, d);
  } else if (d == 4) {
    // Thousands and millions write four ones, so 4000 is "mmmm" and 4000000 is "MMMM".
    if (position == 3 || position == 6) {
      put(one, 4);
    } else {
      put(one, 1);
      put(l.five, 1);
    }
  } else if (d == 5) {
    put(l.five, 1);
  } else if (d <= 8) {
    put(l.five, 1);
    put(one, d - 5);
  } else {
    put(one, 1);
    put(l.ten, 1);
  }
  chunk[len] = 0;
  return len;
}

// Spells the decimal text digit by digit from the left: 1994 gives "m", "cm", "xc" and "iv",
// together "mcmxciv".
const char* romanNumeral(int32_t n) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) return "";
  char* out = g->romanNumeral;
  // Widened to 64 bits before the sign is changed, since the smallest 32-bit value has no positive
  // counterpart in 32 bits.
  int64_t magnitude = n < 0 ? -static_cast<int64_t>(n) : n;
  if (magnitude >= kRomanLimit) {
    snprintf(out, sizeof g->romanNumeral, "%d", n);
    return out;
  }
  char digits[16];
  // A minus sign passes through the loop as a character for which romanDigit writes nothing, and
  // so does a 0; positions count from the right end, so the sign does not shift them.
  int len = snprintf(digits, sizeof digits, "%d", n);
  int32_t used = 0;
  for (int i = 0; i < len; i++) {
    char chunk[8];
    int32_t c = romanDigit(digits[i], len - 1 - i, chunk);
    for (int32_t k = 0; k < c; k++) out[used++] = chunk[k];
  }
  out[used] = 0;
  return out;
}
