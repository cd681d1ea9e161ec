// Picture output through the style's picture template, and the picture macros.
#include "runway2/picLink.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoMemNozzle.h"
#include "global/nozzle.h"
#include "global/srep.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipimage.h"
#include "ipd/iplayers.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipvisual.h"
#include "runway2/bookmarks.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPic.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/macros.h"
#include "runway2/markup.h"
#include "runway2/output.h"
#include "runway2/overlap.h"
#include "runway2/picEnum.h"
#include "runway2/proForma.h"
#include "runway2/runway.h"

namespace {

// Picture flags read here.
constexpr uint32_t PIC_NEEDS_ILLUSTRATIONS = 0x4;
// Overrides PIC_NEEDS_ILLUSTRATIONS in picOutput: a picture with both bits (0x14) is written even
// when the document lacks the Illustrations feature bit.
constexpr uint32_t PIC_ALWAYS = 0x10;
// Feature word 1: "Illustrations".
constexpr uint32_t FEATURE_ILLUSTRATIONS = 0x80;
// Minimum picture size without a picture style.
constexpr int32_t DEFAULT_MIN_SIZE = 2;

// Records the error and hands the same code back, so a caller can report and return in one
// statement. The message goes through "%s", so a percent sign in it is not read as a format.
int fail(int code, const char* message) {
  KVO_SET_ERROR(code, "%s", message);
  return code;
}

// A non-zero result of srepWriteC is reported as a buffer that is too small, with the macro's name
// as the message.
int writeText(ichar** cursor, ichar* end, const char* text, const char* name) {
  return srepWriteC(cursor, end, text) ? fail(KVO_ERR_BUFFER_TOO_SMALL, name) : 0;
}

// The format must consume exactly one long long, as "%lld" and "%02lld" do. The longest such value
// takes 20 characters, well inside the 48.
int writeInt(ichar** cursor, ichar* end, long long value, const char* format, const char* name) {
  char text[48];
  snprintf(text, sizeof text, format, value);
  return writeText(cursor, end, text, name);
}

// Null when there is no document or page map, or when the index lies outside 0 to pageCount - 1,
// so callers must test the result.
KVOPage* currentPage(const Runway* r) {
  KVODoc* doc = runwayGetCurrentDoc(r);
  int32_t index = kvoDocGetCurrentPage(doc);
  if (!doc || index < 0 || index >= doc->pageCount || !doc->pageMap) return nullptr;
  return doc->pageMap[index];
}

// The page's current display item when it is a picture, else null with 25 and the message.
DItemPicture* currentPicture(const Runway* r, const char* message) {
  // picOutput sets currentItem just before it writes a picture's markup and clears it after
  // success, which is what puts the picture macros in scope. The kind test must come before the
  // cast, because other display items share the same pointer.
  KVOPage* page = currentPage(r);
  DItem* item = page ? page->currentItem : nullptr;
  if (item && item->kind == DITEM_PICTURE) return reinterpret_cast<DItemPicture*>(item);
  KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s", message);
  return nullptr;
}

KVOPicStyle* currentPicStyle(const Runway* r) {
  KVOStyle* style = runwayGetCurrentStyle(r);
  return style ? style->picStyle : nullptr;
}

IPVis* imageOf(const DItemPicture* p) { return p ? static_cast<IPVis*>(p->vis) : nullptr; }

// The pixel size the picture style writes: the picture's own size unless the style scales it.
void scaledSize(const KVOPicStyle* style, DItemPicture* p, int32_t* width, int32_t* height) {
  *width = static_cast<int32_t>(p->pixelWidth);
  *height = static_cast<int32_t>(p->pixelHeight);
  // A temporary record for the size calculation only: it borrows the page and image, owns nothing
  // and must not go to pictureFree. Fields not set here stay zero. The resolution that comes back
  // is dropped.
  PictureInfo info{};
  info.info.width = p->pixelWidth;
  info.info.height = p->pixelHeight;
  info.displayWidth = p->displayWidth;
  info.displayHeight = p->displayHeight;
  info.placement = p->placement;
  info.page = p->head.page ? p->head.page->ippage : nullptr;
  info.image = p->vis;
  int32_t resolution = 0;
  kvoPicOutputSize(style, &info, width, height, &resolution);
}

// Rounds a row up to whole bytes: 10 pixels of one 1-bit component are 10 bits, and (10 + 7) / 8
// gives 2. The cast on the first factor makes the whole product 64-bit, so a wide row does not
// overflow before the division.
int32_t bytesPerLine(const DItemPicture* p, int32_t width) {
  long long bits = static_cast<long long>(p->bitsPerComponent) * p->components * width;
  return static_cast<int32_t>((bits + 7) / 8);
}

// The cast truncates towards zero, so the half is added with the sign of the value: 2.5 gives 3
// and -2.5 gives -3.
long long roundAway(double v) { return static_cast<long long>(v < 0 ? v - 0.5 : v + 0.5); }

// ---- the macros

enum PicKind : int32_t {
  // These values index kNames and drive the loop in picMacrosRegister. A new kind goes before
  // kKinds, with its name at the same position in kNames.
  kCount, kNum, kSpace, kDepth, kLayer, kLayerVis, kCaption, kPixSize, kExt, kBytesPerLine, kNumBytes,
  kDispNum, kOpi, kOpiName, kRez, kKinds
};
// Registration order, one target each (PIX_WIDTH and PIX_HEIGHT share one).
constexpr const char* kNames[kKinds] = {"PIC_COUNT", "PIC_NUM",   "PIC_SPACE",      "PIC_DEPTH", "PICLAYER",
                                        "PICLAYERVIS", "CAPTION", "PIX_WIDTH",      "PIC_EXT",   "BYTES_PER_LINE",
                                        "NUM_BYTES", "PIC_DISP_NUM", "OPI",         "OPINAME",   "PIC_REZ"};

// The data behind one macro target, passed to both its match and its expansion. matchPic rewrites
// `which` on a match, so an expansion of PIX_WIDTH or PIX_HEIGHT relies on the match that came
// just before it.
struct PicMacro {
  Runway* runway;
  int32_t kind;
  int32_t which;  // PIX_WIDTH 1, PIX_HEIGHT 2 (set by the match)
};

int numbered(Runway* r, ichar** cursor, ichar* end, int32_t kind) {
  const char* name = kNames[kind];
  // Read before currentPicture, which records this same code itself when it fails. An out-of-scope
  // error that was already waiting makes the macro write "00" instead of its number.
  bool pending = kvoErrorCode() == KVO_ERR_NOT_IN_SCOPE;
  DItemPicture* p = currentPicture(r, name);
  if (!p) return KVO_ERR_NOT_IN_SCOPE;
  int32_t value = kind == kCount ? p->picCount : kind == kNum ? p->picNumber : p->displayNumber;
  // At least two digits are written: 7 becomes "07", while 123 stays "123". Success then clears
  // the error, including the one that caused the "00".
  int rc = pending ? writeText(cursor, end, "00", name) : writeInt(cursor, end, value, "%02lld", name);
  if (!rc) kvoClearError();
  return rc;
}

// Captures the captions by pushing a memory nozzle, so that the ordinary markup and galley output
// lands in memory, then copies the text into the macro's buffer. Once the push has succeeded,
// every path must reach the matching pop, or later output would keep going to memory.
int writeCaptions(Runway* r, ichar** cursor, ichar* end, DItemPicture* p, uint32_t sides) {
  KVOPage* page = p->head.page;
  KVODoc* doc = page ? page->doc : nullptr;
  KVOStyle* style = runwayGetCurrentStyle(r);
  nozzle* n = kvoMemNozzleCreate();
  if (!n) return fail(KVO_ERR_MEMORY, "Could not create Memory Nozzle");
  if (int rc = runwayPushNozzle(r, n)) {
    // The push failed, so the nozzle is still owned here and must be closed.
    kvoNozzleClose(n);
    return rc;
  }
  int rc = 0;
  for (CaptionLink* c = p->captions; c && !rc; c = c->next) {
    DItemGalley* g = c->galley;
    // A caption is left out when it has no galley, lies on a side that was not asked for, or is
    // already marked as written.
    if (!g || !(c->kind & sides) || g->head.output) continue;
    // The caption's own rectangle is current while its markup is written. It is set again before
    // the closing markup, and the picture's rectangle comes back once the text has been copied.
    page->currentRect = g->head.rect;
    rc = outputSectionMarkup(doc, style, KVO_SECTION_CAPTION, 1);
    if (rc) break;
    // Cleared after the opening markup so that outputGalley starts on a galley not marked as
    // written.
    g->head.output = 0;
    rc = outputGalley(style, g);
    if (rc) break;
    page->currentRect = g->head.rect;
    rc = outputSectionMarkup(doc, style, KVO_SECTION_CAPTION, 0);
    g->head.output = 0;  // a later CAPTION may write it again
  }
  int32_t units = 0;
  // The text has to be taken before the nozzle is popped. After an error nothing is fetched, but
  // the pop still happens before the code is returned.
  istr text = rc ? nullptr : kvoMemNozzleGetText(n, &units);
  runwayPopNozzle(r);
  if (rc) return rc;
  if (!text) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // One unit more than the text is required, for the terminating zero: 20 units need 21 free.
  // Testing first means that a caption that is too long leaves the buffer untouched.
  if (units + 1 > end - *cursor) {
    free(text);
    return fail(KVO_ERR_BUFFER_TOO_SMALL, "Picture caption too large");
  }
  rc = srepWrite(cursor, end, text);
  free(text);
  if (rc) return fail(KVO_ERR_BUFFER_TOO_SMALL, "Picture caption too large");
  page->currentRect = p->head.rect;
  return 0;
}

int caption(Runway* r, ichar** cursor, ichar* end, int count, ichar** args) {
  if (count > 1) return fail(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for CAPTION macro");
  // All five low bits, so CAPTION without an argument takes the same captions as "all".
  uint32_t sides = 31;
  if (count == 1) {
    struct Side {
      const char* name;
      uint32_t bits;
    };
    static const Side kSides[] = {{"all", 31}, {"left", CAPTION_LEFT}, {"right", CAPTION_RIGHT},
                                  {"top", CAPTION_TOP_EDGE}, {"bottom", 8}, {"inside", CAPTION_INSIDE}};
    // Zero doubles as "no name matched", which the test after the loop turns into an error.
    sides = 0;
    for (const Side& s : kSides)
      if (istrcmpc(args[0], s.name) == 0) sides = s.bits;
    if (!sides) return fail(KVO_ERR_INVALID_ARG, "CAPTION requires left,right,top or bottom");
  }
  DItemPicture* p = currentPicture(r, "CAPTION not in scope, no active picture");
  if (!p) return KVO_ERR_NOT_IN_SCOPE;
  return writeCaptions(r, cursor, end, p, sides);
}

// Serves two macros whose single argument means different things. For OPINAME it is the text to
// write when the image has no OPI file name; for OPI it is the key to look up in the image's OPI
// dictionary.
int opi(Runway* r, ichar** cursor, ichar* end, int count, ichar** args, bool fileName) {
  const char* name = fileName ? "OPINAME" : "OPI";
  if (count != 1)
    return fail(KVO_ERR_SYNTAX, fileName ? "default argument required for [OPINAME]" : "key argument required for [OPI]");
  DItemPicture* p = currentPicture(r, name);
  if (!p) return KVO_ERR_NOT_IN_SCOPE;
  IPVis* image = imageOf(p);
  int rc = 0;
  if (fileName) {
    char* file = image ? ipImageGetOPIName(image) : nullptr;
    rc = file ? writeText(cursor, end, file, name) : (srepWrite(cursor, end, args[0]) ? fail(KVO_ERR_BUFFER_TOO_SMALL, name) : 0);
    free(file);
  } else if (IPDict* dict = image ? ipImageGetOPI(image) : nullptr) {
    char key[128];
    // A key that cannot be converted into the 128-byte buffer is handled like one that is absent:
    // nothing is written and the macro succeeds.
    IPObj* value = istrtoUTF8(key, sizeof key, args[0]) ? ipdm::probeQuiet(dict, key) : nullptr;
    if (value) {
      char* text = ipObjToString(value);
      rc = text ? writeText(cursor, end, text, name) : 0;
      free(text);
    }
  }
  // A missing name, dictionary or key is a normal outcome here, so an error recorded by the
  // lookups must not outlive a successful macro.
  if (!rc) kvoClearError();
  return rc;
}

// Runs the macro for its kind and returns 0 or an error code. From expandNoArgs the count is 0 and
// args is null; only the CAPTION and OPI branches look at them, and both test the count first.
int expandPic(PicMacro* m, ichar** cursor, ichar* end, int count, ichar** args) {
  Runway* r = m->runway;
  switch (m->kind) {
    case kCount:
    case kNum:
    case kDispNum:
      return numbered(r, cursor, end, m->kind);
    case kExt: {
      DItemPicture* p = currentPicture(r, "PIC_EXT");
      if (!p) return KVO_ERR_NOT_IN_SCOPE;
      KVOPicStyle* ps = currentPicStyle(r);
      if (!ps) return fail(KVO_ERR_NOT_IN_SCOPE, "PIC_EXT");
      // The first bit that matches in this order wins, so flags of 6 give ".eps" and not ".tif".
      // With none of these bits set the macro writes an empty text and still succeeds.
      const char* ext = (ps->flags & 1) ? ".jpg" : (ps->flags & 2) ? ".eps" : (ps->flags & 4) ? ".tif"
                        : (ps->flags & 0x10) ? ".png" : (ps->flags & 0x20) ? ".bmp" : "";
      return srepWriteC(cursor, end, ext) ? fail(KVO_ERR_BUFFER_TOO_SMALL, "PIC_EXT") : 0;
    }
    case kRez: {
      DItemPicture* p = currentPicture(r, "PIC_REZ");
      if (!p) return KVO_ERR_NOT_IN_SCOPE;
      float sx = 0, sy = 0;
      ipMatrixGetScale(&p->matrix, &sx, &sy);
      // The matrix scale is the placed size in points, 72 to the inch: 600 pixels across 144
      // points give 600 / 144 * 72 = 300. A zero scale would divide by zero, so the plain pixel
      // count is written in its place.
      long long x = sx != 0 ? roundAway(p->pixelWidth / static_cast<double>(sx) * 72) : p->pixelWidth;
      long long y = sy != 0 ? roundAway(p->pixelHeight / static_cast<double>(sy) * 72) : p->pixelHeight;
      char text[64];
      snprintf(text, sizeof text, "%lldx%lld", x, y);
      int rc = writeText(cursor, end, text, "PIC_REZ");
      if (!rc) kvoClearError();
      return rc;
    }
    case kPixSize: {
      const char* name = m->which == 2 ? "PIX_HEIGHT" : "PIX_WIDTH";
      DItemPicture* p = currentPicture(r, name);
      KVOPicStyle* ps = currentPicStyle(r);
      if (!p || !ps) return fail(KVO_ERR_NOT_IN_SCOPE, name);
      int32_t w = 0, h = 0;
      // The macro reports the size after the picture style's scaling, not the size of the source
      // image.
      scaledSize(ps, p, &w, &h);
      return writeInt(cursor, end, m->which == 2 ? h : w, "%lld", name);
    }
    case kDepth: {
      DItemPicture* p = currentPicture(r, "PIC_DEPTH not in scope, no active picture");
      if (!p) return KVO_ERR_NOT_IN_SCOPE;
      return writeInt(cursor, end, p->bitsPerComponent, "%lld", "PIC_DEPTH");
    }
    case kBytesPerLine:
    case kNumBytes: {
      const char* name = kNames[m->kind];
      DItemPicture* p = currentPicture(r, name);
      KVOPicStyle* ps = currentPicStyle(r);
      if (!p || !ps) return fail(KVO_ERR_NOT_IN_SCOPE, name);
      int32_t w = 0, h = 0;
      scaledSize(ps, p, &w, &h);
      long long line = bytesPerLine(p, w);
      return writeInt(cursor, end, m->kind == kNumBytes ? line * p->pixelHeight : line, "%lld", name);
    }
    case kSpace: {
      DItemPicture* p = currentPicture(r, "PIC_SPACE not in scope");
      if (!p) return KVO_ERR_NOT_IN_SCOPE;
      const char* space = outputPictureColourSpace(p);
      // A picture without a colour space name writes nothing, and that is not an error.
      return space ? writeText(cursor, end, space, "PIC_SPACE") : 0;
    }
    case kLayerVis: {
      DItemPicture* p = currentPicture(r, "PICLAYERVIS");
      if (!p) return KVO_ERR_NOT_IN_SCOPE;
      IPDict* layer = imageOf(p) ? ipVisGetOCOwner(imageOf(p)) : nullptr;
      // Writes "0" only when the image has a layer and the check through its parents says hidden.
      // A picture with no image or no layer counts as visible.
      return writeText(cursor, end, layer && !ipOCIsVisibleWithParents(layer) ? "0" : "1", "PICLAYERVIS");
    }
    case kLayer: {
      DItemPicture* p = currentPicture(r, "PICLAYER");
      if (!p) return KVO_ERR_NOT_IN_SCOPE;
      IPDict* layer = imageOf(p) ? ipVisGetOCOwner(imageOf(p)) : nullptr;
      char16_t* text = layer ? ipLayerGetName(layer) : nullptr;
      // The conditional covers the whole `&&`, so a picture without a layer or a layer name writes
      // nothing and returns 0.
      int rc = text && srepWrite(cursor, end, text) ? fail(KVO_ERR_BUFFER_TOO_SMALL, "PICLAYER") : 0;
      free(text);
      return rc;
    }
    case kCaption:
      return caption(r, cursor, end, count, args);
    case kOpi:
    case kOpiName:
      return opi(r, cursor, end, count, args, m->kind == kOpiName);
    default:
      return 0;
  }
}

// Non-zero when the name belongs to this target. Matching also has effects of its own: it stores
// which of the two size macros was named, and in a check-only run it registers the caption scheme.
int matchPic(const ichar* name, void* data) {
  auto* m = static_cast<PicMacro*>(data);
  if (m->kind == kPixSize) {
    m->which = istrcmpc(name, "PIX_WIDTH") == 0 ? 1 : istrcmpc(name, "PIX_HEIGHT") == 0 ? 2 : 0;
    return m->which != 0;
  }
  if (istrcmpc(name, kNames[m->kind]) != 0) return 0;
  // In a check-only run, finding CAPTION in a template adds a scheme for the "Caption" entity to
  // the current pro forma. Normal output skips this.
  if (m->kind == kCaption && runwayGetCheckOnly(m->runway)) {
    Runway* r = m->runway;
    int32_t entity = entityFindId(r, "Caption");
    if (entity >= 0 && entity != ENTITY_NONE) {
      if (SchemeNode* node = schemeCreate(entity, 2))
        if (proFormaAddScheme(r, r->currentProForma, node)) free(node);
    }
    // An unknown entity or a scheme that could not be added must not leave an error behind,
    // because the name still matches.
    kvoClearError();
  }
  return 1;
}

int expandNoArgs(ichar** cursor, ichar* end, void* data) {
  return expandPic(static_cast<PicMacro*>(data), cursor, end, 0, nullptr);
}

int expandWithArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  auto* m = static_cast<PicMacro*>(data);
  // Only CAPTION, OPI and OPINAME take arguments. An empty argument list passes for the other
  // macros, and OPI and OPINAME reject it themselves with their own message.
  if (count > 0 && m->kind != kCaption && m->kind != kOpi && m->kind != kOpiName) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for %s", kNames[m->kind]);
    return KVO_ERR_TOO_MANY_ARGS;
  }
  return expandPic(m, cursor, end, count, args);
}

// Whether the picture's rectangle meets the page's crop rectangle.
bool onPage(const DItemPicture* p) {
  KVOPage* page = p->head.page;
  if (!page) return false;
  KVORect crop{};
  kvoPageGetRects(page, &crop, nullptr);
  KVORect a = p->head.rect;
  // Both rectangles are normalised first, since the overlap test relies on left <= right and
  // bottom <= top.
  kvoRectNormalise(&a);
  kvoRectNormalise(&crop);
  if (crop.right <= crop.left || crop.top <= crop.bottom) return true;  // no crop known
  // The comparisons are strict, so a picture that only touches the crop edge is off the page: with
  // a crop from 0 to 612, one that starts at 612 is not written.
  return a.left < crop.right && a.right > crop.left && a.bottom < crop.top && a.top > crop.bottom;
}

// Whether a markup text opens an HTML anchor ("<a " in either case).
bool opensAnchor(const ichar* text) {
  // Three characters are needed for a match, so the loop stops before the last two, and a null
  // text gives false. The space keeps other tags that begin with "a", such as "<abbr ", from
  // counting.
  for (const ichar* c = text; c && c[0] && c[1] && c[2]; c++)
    if (c[0] == '<' && (c[1] == 'a' || c[1] == 'A') && c[2] == ' ') return true;
  return false;
}

// Where a picture's written markup is one block of its own ("<div ...>...</div>" or
// "<p ...>...</p>", either case): *open is the length of its opening tag, *close where its last
// closing tag starts. False for any other markup.
bool blockBounds(const ichar* text, size_t* open, size_t* close) {
  // The character after the name must end it, otherwise "p" would also match "<pre>". It is read
  // only after the name has matched, so it still lies within the text or on its terminator.
  auto named = [](const ichar* at, const char* name) {
    size_t i = strlen(name);
    if (istrnicmpc(at, name, i) != 0) return false;
    return at[i] == '>' || at[i] == ' ' || at[i] == '\t' || at[i] == '\n' || at[i] == '\r';
  };
  if (!text || text[0] != '<') return false;
  const char* name = named(text + 1, "div") ? "div" : named(text + 1, "p") ? "p" : nullptr;
  if (!name) return false;
  size_t n = istrlen(text);
  size_t o = 1;
  while (o < n && text[o] != '>') o++;
  if (o >= n) return false;
  // Runs backwards from the last character to the one after the opening tag, so the last closing
  // tag wins over nested ones. For "<p>x</p>" the opening tag ends at index 2, giving *open = 3
  // and *close = 4.
  for (size_t c = n; c-- > o + 1;)
    if (text[c] == '<' && text[c + 1] == '/' && named(text + c + 2, name)) {
      *open = o + 1;
      *close = c;
      return true;
    }
  return false;
}

// Writes the picture's markup, a block of its own, with the link's anchor (and the
// destination's anchor) inside the block: an anchor must not hold a block, nor stand between
// blocks, in the XHTML of a book.
int picOutputBlock(KVOPage* page, KVOStyle* style, const Markup* pic, HyperSrc* link, const Markup* linkMarkup,
                   const ichar* target) {
  KVODoc* doc = page->doc;
  // The style must be current before the expansion, because the picture macros take their picture
  // style from the runway's current style.
  runwaySetCurrentStyle(doc->runway, style);
  runwaySetCheckOnly(doc->runway, 0);
  int32_t units = 0;
  // The template is expanded before it is split, since macros change its length. The bounds that
  // picOutput found in the raw template only choose this route; the offsets used here come from
  // the expanded text, which is owned here and freed at the end.
  istr text = outputExpandText(doc, style->outputMap, pic->start, &units);
  if (!text) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  size_t open = 0, close = 0;
  if (!blockBounds(text, &open, &close)) open = close = 0;  // macros made it another text: anchors around it
  // Ends the text for a moment so that only the opening tag is written, then puts the character
  // back. With open at 0 this writes an empty text and everything follows after the link's start.
  ichar saved = text[open];
  text[open] = 0;
  int rc = outputWrite(doc, style->outputMap, text, 0);
  text[open] = saved;
  const ichar* linkEnd = nullptr;
  if (!rc && linkMarkup) {
    linkEnd = pictureLinkStart(page, style, link, linkMarkup);
    // A null result is an error only when the link markup has a start text to write.
    if (!linkEnd && linkMarkup->start && *linkMarkup->start) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
  }
  if (!rc && close > open) {
    saved = text[close];
    text[close] = 0;
    rc = outputWrite(doc, style->outputMap, text + open, 0);
    text[close] = saved;
  } else if (!rc) {
    rc = outputWrite(doc, style->outputMap, text + open, 0);
  }
  // The link's anchor is closed before the destination's is written, so the two do not nest, and
  // both come before the block's closing tag.
  if (!rc && linkEnd && *linkEnd) rc = outputText(doc, style, linkEnd);
  if (!rc && target && *target) rc = outputText(doc, style, target);
  if (!rc && close > open) rc = outputWrite(doc, style->outputMap, text + close, 0);
  free(text);
  return rc;
}

// The link record of a link source's kind.
int32_t linkRecord(const HyperSrc* link) {
  // Picks the entry in the style's link table. Kinds other than the three named here use the web
  // record.
  switch (link->kind) {
    case KVO_LINKSRC_GOTO: return KVO_LINKREC_SOURCE;
    case KVO_LINKSRC_GOTOR:
    case KVO_LINKSRC_LAUNCH: return KVO_LINKREC_FILE;
    default: return KVO_LINKREC_WEB;
  }
}

}  // namespace

// Returns 0 both for a picture that was written and for one that was skipped; only writing sets
// head.output. A non-zero insideEntity leaves out the entity markup around the picture.
int picOutput(DItemPicture* picture, KVOStyle* style, int insideEntity) {
  if (!picture || !picture->head.page) return 0;
  DItemPicture* p = picture;
  KVOPage* page = p->head.page;
  KVODoc* doc = page->doc;
  if (p->head.output) return 0;
  if ((p->picFlags & PIC_NEEDS_ILLUSTRATIONS) && !(doc && (doc->flags1 & FEATURE_ILLUSTRATIONS)) &&
      !(p->picFlags & PIC_ALWAYS))
    return 0;
  if (!onPage(p)) return 0;
  const KVOPicStyle* ps = style ? style->picStyle : nullptr;
  int32_t minWidth = ps ? ps->minWidth : DEFAULT_MIN_SIZE, minHeight = ps ? ps->minHeight : DEFAULT_MIN_SIZE;
  // Falling short in one direction is enough to skip: without a picture style a picture of 1 x 500
  // pixels is not written. Equality with the minimum passes.
  if (static_cast<int64_t>(p->pixelWidth) < minWidth || static_cast<int64_t>(p->pixelHeight) < minHeight) return 0;

  HyperSrc* link = outputFindLink(page, style, &p->head.rect);
  // The target text is owned from here on, so both routes below free it before they return.
  istr target = outputFindTarget(page, style, &p->head.rect);
  const Markup* linkMarkup = link && style && style->links ? &style->links[linkRecord(link)] : nullptr;
  // Anchors do not nest: a picture whose own markup is an anchor (a link to its file) is not
  // put inside the link's anchor.
  const Markup* pic = style && style->sections ? &style->sections[KVO_SECTION_PIC] : nullptr;
  if (linkMarkup && pic && opensAnchor(linkMarkup->start) && opensAnchor(pic->start)) linkMarkup = nullptr;
  int rc = 0;
  Runway* runway = doc ? doc->runway : nullptr;
  size_t open = 0, close = 0;
  // This route needs something to place, section output that is switched on or forced, an output
  // map, and a template that is a single block. Otherwise the anchors go around the picture's
  // markup.
  if (doc && pic && (linkMarkup || (target && *target)) && (style->sectionSwitch || pic->forceOutput == 1) &&
      style->outputMap && blockBounds(pic->start, &open, &close)) {
    // Anchors around a picture whose markup is a block go inside that block.
    page->currentItem = &p->head;
    page->currentRect = p->head.rect;
    runwaySetCheckOnly(runway, 0);
    if (!insideEntity) rc = outputEntityMarkup(doc, style, p->head.entity, 1);
    if (!rc) rc = picOutputBlock(page, style, pic, link, linkMarkup, target);
    if (!rc && !insideEntity) rc = outputEntityMarkup(doc, style, p->head.entity, 0);
    free(target);
    if (rc) return rc;
    page->currentItem = nullptr;
    p->head.output = 1;
    return 0;
  }
  // The link becomes current so that its markup writes its address (URL, RTF_URL, TARGET).
  const ichar* linkEnd = linkMarkup ? pictureLinkStart(page, style, link, linkMarkup) : nullptr;
  // If no error was recorded, rc stays 0 and the picture is written without its link.
  if (linkMarkup && !linkEnd && linkMarkup->start && *linkMarkup->start) rc = kvoErrorCode();
  if (!rc) {
    // Set only after the link's start has been written, and needed before the entity and section
    // markup, whose picture macros look the item up through currentPicture.
    page->currentItem = &p->head;
    page->currentRect = p->head.rect;
    runwaySetCheckOnly(runway, 0);
    if (!insideEntity) rc = outputEntityMarkup(doc, style, p->head.entity, 1);
  }
  if (!rc) rc = outputSectionMarkup(doc, style, KVO_SECTION_PIC, 1);
  int after = 0;
  if (!rc && linkEnd && *linkEnd) after = outputText(doc, style, linkEnd);
  if (!rc && !after && target && *target) after = outputText(doc, style, target);
  if (!rc && !after && !insideEntity) after = outputEntityMarkup(doc, style, p->head.entity, 0);
  free(target);
  if (rc) return rc;
  // Returning here leaves head.output clear, so a failure after the picture's markup does not mark
  // the picture as written.
  if (after) return after;
  page->currentItem = nullptr;
  p->head.output = 1;
  return 0;
}

// Creates one target with its own PicMacro for each kind. A failure ends the loop without a return
// value, and the macros added before it stay registered.
void picMacrosRegister(Runway* runway) {
  for (int32_t k = 0; k < kKinds; k++) {
    auto* m = static_cast<PicMacro*>(kvoCalloc(sizeof(PicMacro), k == kPixSize ? "PIX_WIDTH macro" : "PicMacro"));
    if (!m) return;
    m->runway = runway;
    m->kind = k;
    SrepTarget* t = srepCreateTarget(matchPic, expandNoArgs, expandWithArgs, m);
    if (!t) {
      free(m);
      return;
    }
    t->mapOutput = 0;
    // The PicMacro belongs to its target from here on; it is freed directly only when no target
    // could be created.
    t->ownsData = 1;
    if (macroAddTarget(runway, t)) return;
  }
}
