// Document comparison. Pages are rendered by the renderer into temporary TIFF files (RGB, the
// crop box turned by the page's rotation, KVO_COMPARE_DPI), read into the image library at 8
// bits and compared with the mean-absolute-error metric, which gives the distortion (0..1) and
// a difference image. Ignoring images or text leaves those objects out of the rendering (their
// skip-render marks are set for the rendering and put back after). Every temporary file of a
// page is deleted on every path; a difference image that goes into the comparison document
// joins that document's temporary files. The text mode makes each page pair editable (an edit
// session builds text boxes and lines from the page analysis) and compares the paragraphs of
// the boxes in order; the documents are only read, never saved.
#include "runway2/kvoComparePDFs.h"

#include <wand/MagickWand.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "global/file.h"
#include "global/gstr.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdocinsert.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/ipvisual.h"
#include "rip/rip.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"

namespace {

// The image library could not compare two renders.
constexpr int kErrCompare = 56;

ProgBar* progressOf(const KVOCompare* cmp) { return cmp->runway ? runwayGetProgress(cmp->runway) : ipGetProgress(); }

void startImageLibrary() {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
}

// Sets (on = 1) or puts back (on = 0) the skip-render marks of the objects the comparison
// ignores; saved holds one byte per object in drawing order.
void skipIgnored(IPPage* page, const KVOCompare* cmp, KVOBuffer* saved, int on) {
  if (!cmp->ignoreImages && !cmp->ignoreText) return;
  int code = 0;
  uint32_t i = 0;
  for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v), i++) {
    bool image = v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE;
    bool text = v->type == IP_VIS_TEXT;
    if (on) {
      kvoBufferAppendByte(saved, v->skipRender);
      if ((image && cmp->ignoreImages) || (text && cmp->ignoreText)) v->skipRender = 1;
    } else if (saved->data && i < saved->length) {
      v->skipRender = saved->data[i];
    }
  }
  kvoClearError();
}

// Renders page i of the document into a TIFF file at path. 0 or the error.
int renderPage(IPDoc* doc, int32_t index, const KVOCompare* cmp, const char* path) {
  IPPage* page = ipDocGetPage(doc, index);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  KVOBuffer* saved = kvoBufferCreateX();
  if (!saved) {
    ipPageRelease(page);
    return KVO_ERR_MEMORY;
  }
  skipIgnored(page, cmp, saved, 1);
  int width = 0, height = 0;
  KVORect area;
  ripPageOutputSize(page, KVO_COMPARE_DPI, 0, &width, &height, &area);
  RipJob job{};
  job.doc = doc;
  job.page = page;
  snprintf(job.outputPath, sizeof job.outputPath, "%s", path);
  job.outputFormat = RIP_OUTPUT_TIFF;
  job.colourDevice = RIP_DEVICE_RGB;
  job.area = &area;
  job.width = static_cast<float>(width);
  job.height = static_cast<float>(height);
  job.resolution = static_cast<int>(KVO_COMPARE_DPI);
  job.glyphBitmapLimit = 60;
  job.printing = 1;
  job.antiAlias = 1;
  job.hideText = cmp->ignoreText;
  int rc = ripRender(&job);
  // A page drawn completely counts, also when some of its content could not be read.
  if (job.completed) {
    rc = 0;
    kvoClearError();
  } else if (!rc) {
    rc = KVO_ERR_RENDER;
  }
  skipIgnored(page, cmp, saved, 0);
  kvoBufferFree(saved);
  ipPageRelease(page);
  return rc;
}

// Page i of the comparison document: a new page after page i - 1 (page 0 is the base's first),
// all boxes the second document's turned crop box, the difference image fitted into it.
int addComparisonPage(IPDoc* out, IPDoc* second, int32_t index, const char* image) {
  IPPage* source = ipDocGetPage(second, index);
  if (!source) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  KVORect crop;
  ipPageGetCropBox(source, &crop);
  int rotation = ipPageGetRotation(source);
  ipPageRelease(source);
  float w = crop.right - crop.left, h = crop.top - crop.bottom;
  if (w < 0) w = -w;
  if (h < 0) h = -h;
  if (rotation % 2) {
    float t = w;
    w = h;
    h = t;
  }
  KVORect box{h, 0, 0, w};
  if (index > 0 || ipDocGetPageCount(out) == 0) {
    if (int rc = ipDocAppendBlankPage(out, w, h)) return rc;
  }
  int32_t target = index > 0 || ipDocGetPageCount(out) == 0 ? ipDocGetPageCount(out) - 1 : 0;
  IPPage* page = ipDocGetPage(out, target);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  int rc = ipPageSetAllBoxes(page, &box);
  if (!rc) rc = ipPageInsertImage(page, image, &box, nullptr);
  ipPageRelease(page);
  return rc;
}

// Compares page i; the difference in percent in *diff. 0 or the error.
int comparePage(KVOCompare* cmp, IPDoc* a, IPDoc* b, IPDoc* out, int32_t i, int32_t n, float* diff) {
  ProgBar* progress = progressOf(cmp);
  kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("Rendering pages..."));
  kvoProgressSetPercent(progress, static_cast<float>(8 * i), static_cast<float>(8 * n));
  char first[KVO_PATH_SIZE], second[KVO_PATH_SIZE], differences[KVO_PATH_SIZE] = "";
  if (kvoTmpNameExt(first, sizeof first, ".tif")) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_CREATE;
  if (kvoTmpNameExt(second, sizeof second, ".tif")) {
    kvoUnlink(first);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_CREATE;
  }
  // The renderer reports no progress of its own meanwhile.
  ProgBar* saved = ipGetProgress();
  ipSetProgress(nullptr);
  int rc = renderPage(a, i, cmp, first);
  if (!rc) rc = renderPage(b, i, cmp, second);
  ipSetProgress(saved);
  kvoProgressSetPercent(progress, static_cast<float>(8 * i + 4), static_cast<float>(8 * n));
  MagickWand* wa = nullptr;
  MagickWand* wb = nullptr;
  MagickWand* wd = nullptr;
  double distortion = 0;
  if (!rc) {
    kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("Comparing page renders..."));
    startImageLibrary();
    wa = NewMagickWand();
    wb = NewMagickWand();
    if (MagickReadImage(wa, first) == MagickFalse || MagickReadImage(wb, second) == MagickFalse) {
      IP_ERR(KVO_ERR_READ, "Unable to read a page render");
      rc = KVO_ERR_READ;
    } else {
      MagickSetImageDepth(wa, 8);
      MagickSetImageDepth(wb, 8);
      wd = MagickCompareImages(wa, wb, MeanAbsoluteErrorMetric, &distortion);
      if (!wd) {
        kvoSetError(__FILE__, __LINE__, kErrCompare, "%s",
                    "Unable to Compare document, an unknown ImageMagick error occurred");
        rc = kErrCompare;
      }
    }
  }
  kvoUnlink(first);
  kvoUnlink(second);
  kvoClearError();
  if (!rc) {
    *diff = distortion != 0 ? static_cast<float>(distortion * 100.0) : 0.0f;
    kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("generating comparison image..."));
    if (kvoTmpNameExt(differences, sizeof differences, ".tiff")) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_CREATE;
    } else {
      // 8-bit RGB without alpha, as the image readers take it.
      MagickSetImageDepth(wd, 8);
      MagickSetImageAlphaChannel(wd, DeactivateAlphaChannel);
      MagickSetImageType(wd, TrueColorType);
      MagickSetImageCompression(wd, NoCompression);
      if (MagickWriteImage(wd, differences) == MagickFalse) {
        IP_ERRF(KVO_ERR_WRITE, "Unable to write '%s'", differences);
        rc = KVO_ERR_WRITE;
      }
    }
  }
  if (wd) DestroyMagickWand(wd);
  if (wa) DestroyMagickWand(wa);
  if (wb) DestroyMagickWand(wb);
  if (!rc && out) {
    rc = addComparisonPage(out, b, i, differences);
    ipDocAddTempFile(out, differences);
  } else if (differences[0]) {
    kvoUnlink(differences);
    if (!rc) kvoClearError();
  }
  kvoProgressSetPercent(progress, static_cast<float>(8 * i + 7), static_cast<float>(8 * n));
  return rc;
}

// ---- text mode

// One paragraph of a text box: its text as 16-bit units, the char object of each unit and the
// union of its lines' boxes.
struct Paragraph {
  std::vector<char16_t> units;
  std::vector<IPVis*> chars;
  KVORect area{};
  bool hasArea = false;
};

// The text boxes of the page that hold text lines, in the order they were made (the page's
// list holds the newest first).
std::vector<galley*> textBoxes(IPPage* page) {
  std::vector<galley*> boxes;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (!ipTLGalleyIsDeleted(g) && g->first && !ipTLGalleyIsEmpty(g)) boxes.push_back(g);
  std::reverse(boxes.begin(), boxes.end());
  return boxes;
}

void growArea(Paragraph* p, const KVORect& r) {
  if (p->hasArea) {
    kvoRectUnionRaw(&p->area, &p->area, &r);
  } else {
    p->area = r;
    p->hasArea = true;
  }
}

// The paragraphs of the box: runs of its lines, each ending with a line whose last char is a
// paragraph mark (the box's end closes the last). Markers add nothing but a tab; the private
// space reads as a space. 0 or 4.
int boxParagraphs(galley* g, std::vector<Paragraph>* out) {
  Paragraph current;
  for (tline* l = g->first; l && l->gal == g; l = l->next) {
    for (int32_t i = 0; i < l->count; i++) {
      IPVis* ch = l->chars[i];
      if (ipTLCharIsMarker(ch)) {
        int32_t code = ipTLCharCode(ch);
        if (code == IP_TL_MARK_TAB || code == static_cast<int32_t>(IP_TL_SPACE_MARK)) {
          current.units.push_back(code == IP_TL_MARK_TAB ? u'\t' : u' ');
          current.chars.push_back(ch);
        }
        continue;
      }
      istr u = ipTLGetUnicharStr(l, i);
      if (!u) {
        if (kvoErrorCode() == KVO_ERR_MEMORY) return KVO_ERR_MEMORY;
        continue;
      }
      for (int32_t k = 0; u[k]; k++) {
        current.units.push_back(u[k] == IP_TL_SPACE_MARK ? u' ' : u[k]);
        current.chars.push_back(ch);
      }
      free(u);
    }
    if (l->count > 0) growArea(&current, l->box);
    if (l->count > 0 && ipTLIsParaBreakAt(l, l->count - 1)) {
      out->push_back(std::move(current));
      current = Paragraph{};
    }
  }
  if (!current.units.empty()) out->push_back(std::move(current));
  return 0;
}

// A font's name without a subset tag ("ABCDEF+").
std::string plainFontName(const IPFont* font) {
  char name[256] = "";
  if (font) ipFontGetName(font, name, sizeof name);
  const char* plus = strchr(name, '+');
  return plus && plus - name == 6 ? std::string(plus + 1) : std::string(name);
}

bool sameColour(IPPage* pa, const IPColour* a, IPPage* pb, const IPColour* b) {
  uint32_t ra = 0, rb = 0;
  ipColourGetRGB24(pa, a, &ra);
  ipColourGetRGB24(pb, b, &rb);
  return ra == rb;
}

// Whether two chars differ in look: filled or not, stroked or not, sizes more than 0.1 apart,
// another font, or another fill (when filled) or stroke colour (when stroked).
bool attributesDiffer(IPPage* pa, const IPVis* a, IPPage* pb, const IPVis* b) {
  int filled = ipTextIsFilled(a), stroked = ipTextIsStroked(a);
  if (filled != ipTextIsFilled(b) || stroked != ipTextIsStroked(b)) return true;
  if (fabsf(ipTextGetFontSize(a) - ipTextGetFontSize(b)) > 0.1f) return true;
  IPFont* fa = ipTextGetFont(a);
  IPFont* fb = ipTextGetFont(b);
  if ((fa == nullptr) != (fb == nullptr) || plainFontName(fa) != plainFontName(fb)) return true;
  IPColour ca, cb;
  if (filled) {
    ipVisGetFillColour(a, &ca);
    ipVisGetFillColour(b, &cb);
    if (!sameColour(pa, &ca, pb, &cb)) return true;
  }
  if (stroked) {
    ipVisGetStrokeColour(a, &ca);
    ipVisGetStrokeColour(b, &cb);
    if (!sameColour(pa, &ca, pb, &cb)) return true;
  }
  return false;
}

// Appends a difference record of the page: the area, the first n units of text, the runs.
// 0 or 4.
int addDifference(KVOCompare* cmp, int32_t page, const KVORect& area, const char16_t* text, size_t n,
                  const KVOBuffer* runs, uint8_t extra, uint8_t lengthDiffers) {
  KVODifference record{};
  record.rect = area;
  record.page = page;
  record.extraParagraph = extra;
  record.lengthDiffers = lengthDiffers;
  record.text = static_cast<char16_t*>(kvoMalloc((n + 1) * sizeof(char16_t), "kvoCompareText difference text"));
  if (!record.text) return KVO_ERR_MEMORY;
  if (n) memcpy(record.text, text, n * sizeof(char16_t));
  record.text[n] = 0;
  int rc = addDifferenceRecords(&record, runs);
  if (!rc) rc = kvoBufferAppend(cmp->differences, &record, sizeof record);
  if (rc) {
    free(record.text);
    free(record.runs);
  }
  return rc;
}

// Compares a paragraph of the first document with its partner of the second: a record when
// they differ. 0 or 4.
int compareParagraphs(KVOCompare* cmp, int32_t page, IPPage* pa, const Paragraph& a, IPPage* pb, const Paragraph& b) {
  size_t p = a.units.size(), q = b.units.size(), m = p < q ? p : q;
  KVOBuffer* runs = kvoBufferCreateX();
  if (!runs) return KVO_ERR_MEMORY;
  int rc = 0;
  for (size_t k = 0; k < m && !rc;) {
    // Blanks show nothing whose look could differ.
    auto differs = [&](size_t j) {
      if (a.units[j] != b.units[j]) return true;
      bool blank = a.units[j] == u' ' || a.units[j] == u'\t';
      return !cmp->ignoreAttributes && !blank && attributesDiffer(pa, a.chars[j], pb, b.chars[j]);
    };
    if (!differs(k)) {
      k++;
      continue;
    }
    size_t first = k;
    while (k < m && differs(k)) k++;
    int32_t run[2] = {static_cast<int32_t>(first), static_cast<int32_t>(k - first)};
    rc = kvoBufferAppend(runs, run, sizeof run);
  }
  if (!rc) {
    KVORect area = b.area;
    bool different = runs->length > 0 || p < q;
    if (q < p) {
      kvoRectUnionRaw(&area, &a.area, &b.area);
      different = true;
    }
    if (different) rc = addDifference(cmp, page, area, b.units.data(), m, runs, 0, p != q ? 1 : 0);
  }
  kvoBufferFree(runs);
  return rc;
}

// The paragraphs of the page's text boxes, box after box. 0 or 4.
int pageParagraphs(IPPage* page, std::vector<Paragraph>* out) {
  for (galley* g : textBoxes(page))
    if (int rc = boxParagraphs(g, out)) return rc;
  return 0;
}

// Two paragraphs that are one edited: what they share at the start and at the end covers at
// least half of the shorter.
bool similar(const Paragraph& a, const Paragraph& b) {
  size_t shorter = a.units.size() < b.units.size() ? a.units.size() : b.units.size();
  if (shorter == 0) return false;
  size_t head = 0, tail = 0;
  while (head < shorter && a.units[head] == b.units[head]) head++;
  while (tail < shorter - head && a.units[a.units.size() - 1 - tail] == b.units[b.units.size() - 1 - tail]) tail++;
  return 2 * (head + tail) >= shorter;
}

// The pairing of a page's paragraphs: paragraphs of equal text in both, in the same order
// (their longest common run), anchor the pairing; between two anchors the paragraphs left on
// either side pair in order; those still left pair with a left-over paragraph of the other
// page that they resemble, or are extra paragraphs. Boxes that analysis cut differently (a
// lengthened line standing as a box of its own) or paragraphs added or removed thus touch only
// the paragraphs concerned. Pages holding more paragraph pairs than this are paired in order.
constexpr size_t kAlignCells = 4u << 20;

struct Pairing {
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<size_t> extraA, extraB;
};

void pairInOrder(const std::vector<size_t>& a, const std::vector<size_t>& b, Pairing* out) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t k = 0; k < n; k++) out->pairs.emplace_back(a[k], b[k]);
  out->extraA.insert(out->extraA.end(), a.begin() + static_cast<std::ptrdiff_t>(n), a.end());
  out->extraB.insert(out->extraB.end(), b.begin() + static_cast<std::ptrdiff_t>(n), b.end());
}

Pairing pairParagraphs(const std::vector<Paragraph>& a, const std::vector<Paragraph>& b) {
  Pairing out;
  size_t n = a.size(), m = b.size();
  std::vector<size_t> gapA, gapB;
  if ((n + 1) * (m + 1) > kAlignCells) {
    for (size_t i = 0; i < n; i++) gapA.push_back(i);
    for (size_t j = 0; j < m; j++) gapB.push_back(j);
    pairInOrder(gapA, gapB, &out);
  } else {
    auto same = [&](size_t i, size_t j) { return a[i].units == b[j].units; };
    // common[i][j]: the longest common run of a[i..] and b[j..].
    std::vector<uint32_t> common((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint32_t& { return common[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        at(i, j) = same(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    size_t i = 0, j = 0;
    while (i < n && j < m) {
      if (same(i, j) && at(i, j) == at(i + 1, j + 1) + 1) {
        pairInOrder(gapA, gapB, &out);
        gapA.clear();
        gapB.clear();
        out.pairs.emplace_back(i++, j++);
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        gapA.push_back(i++);
      } else {
        gapB.push_back(j++);
      }
    }
    for (; i < n; i++) gapA.push_back(i);
    for (; j < m; j++) gapB.push_back(j);
    pairInOrder(gapA, gapB, &out);
  }
  // Left-overs that resemble each other are one paragraph edited (or moved to another box).
  std::vector<size_t> restA;
  for (size_t x : out.extraA) {
    auto match = std::find_if(out.extraB.begin(), out.extraB.end(), [&](size_t y) { return similar(a[x], b[y]); });
    if (match == out.extraB.end()) {
      restA.push_back(x);
    } else {
      out.pairs.emplace_back(x, *match);
      out.extraB.erase(match);
    }
  }
  out.extraA = std::move(restA);
  return out;
}

// Text mode over page i: both pages made editable, their paragraphs paired (pairParagraphs)
// and every pair compared; the paragraphs without partner count as extra. Records go in the
// order of the second page's paragraphs, extra paragraphs of the first page last. 0 or the
// error.
int compareTextPage(KVOCompare* cmp, int32_t index) {
  KVOPage* a = kvoDocGetPage(cmp->first, index);
  KVOPage* b = a ? kvoDocGetPage(cmp->second, index) : nullptr;
  int rc = a && b ? 0 : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT);
  if (!rc) rc = kvoEditBegin(a, nullptr);
  if (!rc) rc = kvoEditBegin(b, nullptr);
  if (!rc && (!a->ippage || !b->ippage)) rc = KVO_ERR_NO_SUCH_OBJECT;
  std::vector<Paragraph> parasA, parasB;
  if (!rc) rc = pageParagraphs(a->ippage, &parasA);
  if (!rc) rc = pageParagraphs(b->ippage, &parasB);
  if (!rc) {
    Pairing pairing = pairParagraphs(parasA, parasB);
    // Pairs and the second page's extra paragraphs in that page's order.
    std::vector<std::pair<size_t, size_t>> order;  // (index in b, index in a or SIZE_MAX)
    for (const auto& [x, y] : pairing.pairs) order.emplace_back(y, x);
    for (size_t y : pairing.extraB) order.emplace_back(y, SIZE_MAX);
    std::sort(order.begin(), order.end());
    for (size_t k = 0; k < order.size() && !rc; k++) {
      const Paragraph& pb = parasB[order[k].first];
      if (order[k].second == SIZE_MAX)
        rc = addDifference(cmp, index, pb.area, pb.units.data(), pb.units.size(), nullptr, 1, 0);
      else
        rc = compareParagraphs(cmp, index, a->ippage, parasA[order[k].second], b->ippage, pb);
    }
    for (size_t k = 0; k < pairing.extraA.size() && !rc; k++) {
      const Paragraph& pa = parasA[pairing.extraA[k]];
      rc = addDifference(cmp, index, pa.area, pa.units.data(), pa.units.size(), nullptr, 1, 0);
    }
  }
  kvoPageFree(b);
  kvoPageFree(a);
  return rc;
}

}  // namespace

int kvoComparePDFs(KVOCompare* cmp) {
  if (!cmp || !cmp->first || !cmp->second) return KVO_ERR_MISSING_ARGS;
  IPDoc* a = kvoDocGetIPDoc(cmp->first);
  IPDoc* b = kvoDocGetIPDoc(cmp->second);
  int32_t pagesA = ipDocGetPageCount(a), pagesB = ipDocGetPageCount(b);
  int32_t n = pagesA < pagesB ? pagesA : pagesB;
  free(cmp->diffPages);
  cmp->diffPages = nullptr;
  cmp->comparedPages = n;
  cmp->average = 0;
  if (n > 0) {
    cmp->diffPages = static_cast<float*>(kvoCalloc(static_cast<size_t>(n) * sizeof(float), "kvoComparePDFs diffPages array"));
    if (!cmp->diffPages) return KVO_ERR_MEMORY;
  }
  IPDoc* out = nullptr;
  if (cmp->outputPath[0]) {
    out = ipDocOpen(cmp->basePath);
    if (!out) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
  }
  ProgBar* progress = progressOf(cmp);
  int rc = 0;
  float sum = 0;
  for (int32_t i = 0; i < n && rc == 0; i++) {
    kvoProgressSetPercent(progress, static_cast<float>(8 * i), static_cast<float>(8 * n));
    kvoProgressMessage(progress, 0, ipGStrTranslate("Comparing page %d"), static_cast<int>(i + 1));
    if (kvoProgressCheckCancel(progress)) {
      rc = KVO_ERR_CANCEL;
      break;
    }
    float diff = 0;
    rc = comparePage(cmp, a, b, out, i, n, &diff);
    if (!rc) {
      cmp->diffPages[i] = diff;
      sum += diff;
    }
  }
  if (!rc) cmp->average = pagesA > 0 ? sum / static_cast<float>(pagesA) : 0;
  if (!rc && out && cmp->average != 0) {
    kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("Saving comparison document..."));
    rc = ipDocSave(cmp->outputPath, out, 0, 0, 0, cmp->saveOption, 1);
  }
  if (out) {
    int code = kvoErrorCode();
    char message[1024];
    snprintf(message, sizeof message, "%s", kvoErrorMessage() ? kvoErrorMessage() : "");
    ipDocFree(out);
    if (rc && code) kvoSetError(__FILE__, __LINE__, code, "%s", message);
  }
  kvoProgressMessage(progress, 0, "%hs", "");
  return rc;
}

int kvoCompareText(KVOCompare* cmp) {
  if (!cmp || !cmp->first || !cmp->second) return KVO_ERR_MISSING_ARGS;
  kvoCompareClear(cmp);
  cmp->differences = kvoBufferCreateX();
  if (!cmp->differences) return KVO_ERR_MEMORY;
  int32_t pagesA = ipDocGetPageCount(kvoDocGetIPDoc(cmp->first));
  int32_t pagesB = ipDocGetPageCount(kvoDocGetIPDoc(cmp->second));
  int32_t n = pagesA < pagesB ? pagesA : pagesB;
  cmp->comparedPages = n;
  ProgBar* progress = progressOf(cmp);
  int rc = 0;
  for (int32_t i = 0; i < n && rc == 0; i++) {
    kvoProgressSetPercent(progress, static_cast<float>(i), static_cast<float>(n));
    kvoProgressMessage(progress, 0, ipGStrTranslate("Comparing page %d"), static_cast<int>(i + 1));
    if (kvoProgressCheckCancel(progress)) {
      IP_ERR(KVO_ERR_CANCEL, "Comparison cancelled");
      rc = KVO_ERR_CANCEL;
      break;
    }
    rc = compareTextPage(cmp, i);
  }
  kvoProgressMessage(progress, 0, "%hs", "");
  return rc;
}

int kvoCompareRun(KVOCompare* cmp) {
  if (!cmp) return KVO_ERR_MISSING_ARGS;
  if (cmp->mode != KVO_COMPARE_VISUAL && cmp->mode != KVO_COMPARE_TEXT) {
    IP_ERR(KVO_ERR_CANCEL, "Unknown comparison mode");
    return KVO_ERR_CANCEL;
  }
  // Opening reports no progress of its own.
  ProgBar* progress = cmp->runway ? runwayGetProgress(cmp->runway) : nullptr;
  if (cmp->runway) runwaySetProgress(cmp->runway, nullptr);
  cmp->first = kvoDocOpen(cmp->runway, cmp->firstPath, 0);
  cmp->second = cmp->first ? kvoDocOpen(cmp->runway, cmp->secondPath, 0) : nullptr;
  if (cmp->runway) runwaySetProgress(cmp->runway, progress);
  int rc = 0;
  if (!cmp->first || !cmp->second) {
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
  } else {
    int32_t skipImages = ipSetCompareSkipImages(cmp->ignoreImages);
    int32_t skipText = ipSetCompareSkipText(cmp->ignoreText);
    rc = cmp->mode == KVO_COMPARE_VISUAL ? kvoComparePDFs(cmp) : kvoCompareText(cmp);
    ipSetCompareSkipImages(skipImages);
    ipSetCompareSkipText(skipText);
  }
  int code = kvoErrorCode();
  char message[1024];
  snprintf(message, sizeof message, "%s", kvoErrorMessage() ? kvoErrorMessage() : "");
  kvoDocFree(cmp->first);
  kvoDocFree(cmp->second);
  cmp->first = cmp->second = nullptr;
  if (rc && code) kvoSetError(__FILE__, __LINE__, code, "%s", message);
  return rc;
}

void kvoCompareClear(KVOCompare* cmp) {
  if (!cmp) return;
  free(cmp->diffPages);
  cmp->diffPages = nullptr;
  if (KVOBuffer* b = cmp->differences) {
    KVODifference* records = reinterpret_cast<KVODifference*>(b->data);
    for (uint32_t i = 0; records && i < b->length / sizeof(KVODifference); i++) {
      free(records[i].text);
      free(records[i].runs);
    }
    kvoBufferFree(b);
  }
  cmp->differences = nullptr;
}

int32_t kvoCompareDifferenceCount(const KVOCompare* cmp) {
  return cmp && cmp->differences ? static_cast<int32_t>(cmp->differences->length / sizeof(KVODifference)) : 0;
}

const KVODifference* kvoCompareGetDifference(const KVOCompare* cmp, int32_t index) {
  if (index < 0 || index >= kvoCompareDifferenceCount(cmp)) return nullptr;
  return reinterpret_cast<const KVODifference*>(cmp->differences->data) + index;
}

int addDifferenceRecords(KVODifference* record, const KVOBuffer* runs) {
  if (!record) return KVO_ERR_MISSING_ARGS;
  record->runs = nullptr;
  record->runCount = 0;
  uint32_t pairs = runs ? runs->length / (2 * sizeof(int32_t)) : 0;
  if (!pairs) return 0;
  record->runs = static_cast<int32_t*>(kvoMalloc(pairs * 2 * sizeof(int32_t), "addDifferenceRecords"));
  if (!record->runs) return KVO_ERR_MEMORY;
  memcpy(record->runs, runs->data, pairs * 2 * sizeof(int32_t));
  record->runCount = static_cast<int32_t>(pairs);
  return 0;
}
