// Picture files. A picture is written through the exporter of its style's format at the output
// size of the style's scaling; extraction makes the picture from the image object's stream (the
// stream handed over in a value of the picture's own) and a picture style of its own.
#include "runway2/kvoPic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "global/kvoError.h"
#include "global/icharconv.h"
#include "global/kvoMalloc.h"
#include "global/srep.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipserialise.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipimage.h"
#include "ipd/ipinsertimage.h"
#include "ipd/ipselectquery.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "runway2/exportBMP.h"
#include "runway2/exportJPEG.h"
#include "runway2/exportPNG.h"
#include "runway2/exportTIFF.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/macros.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/picEnum.h"

namespace {

// Rounding of the output size: add 0.5 and drop the fraction.
int32_t half(double v) { return static_cast<int32_t>(v + 0.5); }

// Accepts null, so callers can pass a picture's image pointer unchecked.
bool isImage(const IPVis* v) { return v && (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE); }

// Writes the picture by the picture style's format flag at the output size.
int writePicture(PictureInfo* picture, KVOStyle* outStyle, const char* path) {
  // Missing arguments or a picture of zero width return 0: nothing is written and no error is set.
  const KVOPicStyle* style = kvoStyleGetPicStyle(outStyle);
  if (!picture || !style || !path || picture->info.width == 0) return 0;
  if (picture->flags & 0x2) return 0;  // a page zone: rendered by the zone renderer, not here
  // These are the fallback values. kvoPicOutputSize leaves them as they are when it cannot work
  // out a size, so the picture then goes out at its own pixel size and 72.
  int32_t w = static_cast<int32_t>(picture->info.width), h = static_cast<int32_t>(picture->info.height), r = 72;
  kvoPicOutputSize(style, picture, &w, &h, &r);
  // Strong reduction can round to nothing: 1% of 30 pixels is 0.3, which half turns into 0. The
  // generators get at least one pixel each way.
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (r < 1) r = 72;
  uint32_t uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h), ur = static_cast<uint32_t>(r);
  int colour = style->colourFormat;
  kvoClearError();
  // The flags are tested in a fixed order and the first match wins. The JPEG generator takes a
  // 16-bit resolution, so larger values are held at 65535 instead of wrapping in the cast.
  if (style->flags & 0x1)
    return generateJPEG(picture, outStyle, path, nullptr, uw, uh, static_cast<uint16_t>(std::min<uint32_t>(ur, 65535)),
                        1.0f, colour);
  if (style->flags & 0x4)
    return generateTIFF(picture->page, picture, outStyle, path, nullptr, uw, uh, ur, 1.0f, colour, 0);
  if (style->flags & 0x20) return generateBMP(picture, path, nullptr, uw, uh, ur, 1.0f, colour);
  if (style->flags & 0x10)
    return generatePNG(picture->page, picture, outStyle, path, nullptr, uw, uh, ur, 1.0f, colour, 0);
  KVO_SET_ERROR(KVO_ERR_RANGE, "Unknown image output format specified");
  return KVO_ERR_RANGE;
}

}  // namespace

// Works out pixel size and resolution from the scaling mode. On unusable input it returns without
// touching the outputs, so callers must fill them with defaults beforehand.
void kvoPicOutputSize(const KVOPicStyle* style, const PictureInfo* picture, int32_t* width, int32_t* height,
                      int32_t* resolution) {
  if (!style || !picture || !width || !height || !resolution) return;
  // x and y are the picture's resolution across and down; w and h are its size in pixels.
  double x = 0, y = 0, w = 0, h = 0;
  const IPVis* image = static_cast<const IPVis*>(picture->image);
  if (isImage(image)) {
    double wi = 0, hi = 0;
    (void)ipImageGetDPI(picture->page, image, &x, &y, &wi, &hi);
    w = x * wi;
    h = y * hi;
  } else {
    // Without an image object the resolution follows from the displayed size in points: 300 pixels
    // shown 144 points wide give 300 / 144 * 72 = 150. A display size of zero would divide by
    // zero, so the function leaves first.
    if (picture->displayWidth <= 0 || picture->displayHeight <= 0) return;
    w = picture->info.width;
    h = picture->info.height;
    x = w / picture->displayWidth * 72;
    y = h / picture->displayHeight * 72;
  }
  if (x <= 0 || y <= 0 || w <= 0 || h <= 0) return;
  double p = style->scaling[0], q = style->scaling[1];
  // The resolution at which the new pixel size still covers the same displayed area, averaged over
  // both axes. A picture 600 wide at 300, written 300 wide, comes to 150 on that axis.
  auto meanScaled = [&](double wo, double ho) { return half((ho / h * y + wo / w * x) / 2); };
  switch (style->scalingMode) {
    // The first scaling value is the wanted resolution: 600 pixels at 300 with p = 150 become 150
    // * 600 / 300 = 300 pixels.
    case 4:
      *width = static_cast<int32_t>(p * w / x);
      *height = static_cast<int32_t>(p * h / y);
      *resolution = static_cast<int32_t>(p);
      return;
    // Fixed pixel sizes. A side given as 0 follows the other in proportion: 600 x 400 with p = 300
    // and q = 0 becomes 300 x 200. With both 0 the natural size below is used.
    case 1: {
      if (p == 0 && q == 0) break;
      int32_t wo = static_cast<int32_t>(p), ho = static_cast<int32_t>(q);
      if (wo == 0) wo = static_cast<int32_t>(w * ho / h);
      if (ho == 0) ho = static_cast<int32_t>(h * wo / w);
      *width = wo;
      *height = ho;
      *resolution = meanScaled(wo, ho);
      return;
    }
    // Percentages. If one is 0 the other serves both axes, so p = 50 and q = 0 halves width and
    // height alike.
    case 3: {
      if (p == 0 && q == 0) break;
      double sx = p != 0 ? p / 100 : q / 100;
      double sy = q != 0 ? q / 100 : sx;
      *width = half(sx * w);
      *height = half(sy * h);
      *resolution = meanScaled(*width, *height);
      return;
    }
    // Fits the picture into a box of p by q without enlarging it, as a limit beyond the picture's
    // own size counts as factor 1. The smaller factor is used for both sides to keep the
    // proportions: 600 x 400 in 300 x 300 has factors 0.5 and 0.75 and becomes 300 x 200.
    case 2: {
      if (p == 0 && q == 0) break;
      double whole = std::floor(w), wholeH = std::floor(h);
      double sx = p == 0 || p > whole ? 1 : p / w;
      double sy = q == 0 || q > wholeH ? 1 : q / h;
      double s = std::min(sx, sy);
      *width = half(s * w);
      *height = half(s * h);
      *resolution = meanScaled(*width, *height);
      return;
    }
    // Unknown modes, and modes whose two values are both 0, end in the natural size with the mean
    // of the two resolutions.
    default: break;
  }
  *width = half(w);
  *height = half(h);
  *resolution = half((x + y) / 2);
}

// Expands the name, then sends page zones to the zone renderer and other pictures to writePicture.
// A picture without width is skipped with 0, before the style is even checked.
int kvoPicWriteFile(PictureInfo* picture, KVOStyle* outStyle, const char* nameTemplate) {
  const KVOPicStyle* style = kvoStyleGetPicStyle(outStyle);
  if (!picture || picture->info.width == 0) return 0;
  if (!style) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Unknown image output format specified");
    return KVO_ERR_RANGE;
  }
  // With a Runway page the template names the file through the macros, the picture current.
  std::string path = nameTemplate ? nameTemplate : "";
  KVOPage* page = picture->kvoPage;
  // Without a document there is nothing to expand macros against, and the template is used as the
  // path unchanged.
  if (page && page->doc && nameTemplate) {
    int32_t units = 0;
    istr name = kvoPicExpandCaptionText(picture, outStyle, nameTemplate, &units);
    if (!name) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    char* utf8 = istrtoUTF8Alloc(name);
    // The wide name is released before the conversion result is checked, so the failure return
    // needs no extra clean-up.
    free(name);
    if (!utf8) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    path = utf8;
    free(utf8);
    // Macros can expand to nothing or to a very long name, so the check is made on the expanded
    // text and not on the template.
    if (path.empty() || path.size() >= RUNWAY_PATH_MAX) {
      KVO_SET_ERROR(KVO_ERR_BAD_FILENAME, "Picture file name \"%s\"", path.c_str());
      return KVO_ERR_BAD_FILENAME;
    }
  }
  if (picture->flags & 0x2) {
    // A page zone: rendered when the Runway's render switch or the picture's own flag says so.
    // The render switch: feature word 1's "Render Text".
    if (!page || !((page->doc && (page->doc->flags1 & 0x100)) || (picture->flags & 0x4))) return 0;
    // As in writePicture, these are defaults for the case that no size can be worked out. Only the
    // resolution is passed on; the zone's extent comes from the picture's rectangle.
    int32_t w = static_cast<int32_t>(picture->info.width), h = static_cast<int32_t>(picture->info.height), r = 72;
    kvoPicOutputSize(style, picture, &w, &h, &r);
    KVOZoneRender zone{};
    zone.page = page;
    zone.zone = &picture->itemRect;
    zone.style = outStyle;
    zone.outputPath = path.c_str();
    zone.resolution = r > 0 ? r : 0;
    zone.antiAlias = 1;
    return kvoPageRenderZone(&zone);
  }
  return writePicture(picture, outStyle, path.c_str());
}

// Writes one image to path, either from a picture the caller supplies or from one made here out of
// the image's stream. A caller's picture is only used, while one made here is freed at the end.
int kvoImageExtract(KVOPage* page, IPVis* image, PictureInfo* picture, const char* path, int format, const char* name,
                    const char* docName, int32_t option, int pictureFlag) {
  (void)pictureFlag;
  // A missing path, page or usable image means nothing to extract and returns 0, not an error.
  if (!path) return 0;
  IPPage* ippage = picture ? picture->page : page ? page->ippage : nullptr;
  // The image has to be a real image object only when no picture was handed in, as its stream is
  // then the source.
  if (!ippage || (!picture && !isImage(image))) return 0;
  IPObj* value = nullptr;
  PictureInfo* made = nullptr;
  if (!picture) {
    IPStream* stream = ipImageGetStreamObj(image);
    value = stream ? static_cast<IPObj*>(kvoCalloc(sizeof(IPObj), "kvoImageExtract stream value")) : nullptr;
    // An image without a stream is passed over with 0, while a failed allocation is reported.
    if (!value) return stream ? KVO_ERR_MEMORY : 0;
    ipObjSetStream(stream, value);
    made = pictureFromStream(ippage, value);
    if (!made) {
      // At this point value is the only thing allocated, so it is released here and the common
      // clean-up is not needed.
      free(value);
      return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    }
    // kvoPicOutputSize reads the image for its resolution, so it is linked before anything is
    // written.
    made->image = image;
    made->kvoPage = page;
    picture = made;
  }
  KVOPicStyle* style = kvoPicStyleCreate();
  // The second style is tried only if the first was made, so a null outStyle stands for either
  // failure and the one check below covers both.
  KVOStyle* outStyle = style ? kvoStyleCreate(page && page->doc ? page->doc->runway : nullptr) : nullptr;
  int rc = outStyle ? 0 : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY);
  if (!rc) {
    kvoPicStyleSetQuality(style, 85);
    // A refused colour format does not stop the extraction; the error is cleared so that it is not
    // taken for a failure of the export.
    if (kvoPicStyleSetColourFormat(style, 4)) kvoClearError();
    style->minWidth = style->minHeight = 2;
    kvoPicStyleSetOption(style, option);
    char caption[200];
    // The page index counts from 0, so the caption adds 1. A long document name is cut to fit the
    // 200 bytes, terminator included.
    snprintf(caption, sizeof caption, "Taken from page %d of %s", ippage->index + 1, docName ? docName : "");
    kvoPicStyleSetCaptions(style, caption, name ? name : "");
    // JPEG, TIFF and BMP are picked by name and any other format value becomes PNG. Each set holds
    // exactly one of the format bits that writePicture tests.
    uint32_t flags = format == KVO_PIC_JPEG ? 0x3001 : format == KVO_PIC_TIFF ? 0x4 : format == KVO_PIC_BMP ? 0x20 : 0x10;
    kvoPicStyleSetFlags(style, flags);
    // writePicture fetches the picture style through the output style, so the two must be linked
    // before the call.
    kvoStyleSetPicStyle(outStyle, style);
    if (page && page->doc) kvoStyleSetOutputMap(outStyle, kvoDocGetOutputMap(page->doc));
    rc = writePicture(picture, outStyle, path);
  }
  // The output style refers to the picture style and goes first.
  kvoStyleFree(outStyle);
  kvoPicStyleFree(style);
  // The picture was made from value, so it is freed before value. With a caller's picture, made
  // and value are both null and the caller's object is left alone.
  if (made) pictureFree(made);
  free(value);
  return rc;
}

IPVis* kvoPicGetImage(const PictureInfo* picture) { return picture ? static_cast<IPVis*>(picture->image) : nullptr; }

void kvoPicSetImage(PictureInfo* picture, IPVis* image) {
  if (picture) picture->image = image;
}

// A null picture gives an all-zero box, so the caller's rectangle is filled in either way.
void kvoPicGetBox(const PictureInfo* picture, KVORect* box) {
  if (box) *box = picture ? picture->placement : KVORect{0, 0, 0, 0};
}

uint32_t kvoPicGetFlags(const PictureInfo* picture) { return picture ? picture->flags : 0; }

// Takes over name: the result is either the same pointer or a new string with the old one freed,
// so a caller must carry on with the returned pointer. The suffix has to be lower case, because
// only the name is lowered for the comparison.
char* addSuffixToImageName(char* name, const char* suffix) {
  if (!name || !suffix) return name;
  size_t n = strlen(name), s = strlen(suffix);
  if (n < s) return name;
  char lower[512];
  size_t m = std::min(n, sizeof lower - 1);
  for (size_t i = 0; i < m; i++) lower[i] = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
  lower[m] = 0;
  const char* at = strstr(lower, suffix);
  // The match must end where the name ends. "Photo.JPG" with ".jpg" matches at 5, and 5 + 4 equals
  // its length of 9, so it stays as it is; "photo" becomes "photo.jpg".
  if (at && static_cast<size_t>(at - lower) + s == n) return name;
  auto* joined = static_cast<char*>(kvoMalloc(n + s + 1, "addSuffixToImageName"));
  // Out of memory is not treated as a failure: the caller keeps the name without the suffix and
  // the error is cleared.
  if (!joined) {
    kvoClearError();
    return name;
  }
  memcpy(joined, name, n);
  // The extra byte copies the suffix's terminator, which ends the joined string.
  memcpy(joined + n, suffix, s + 1);
  free(name);
  return joined;
}

const char* kvoPicStyleFormatName(const KVOPicStyle* style) {
  uint32_t f = style ? style->flags : 0;
  if (f & 0x1) return "jpeg";
  if (f & 0x4) return "tiff";
  // PNG is also the answer for a null style or one with no format flag set; "bmp" needs 0x20
  // without the flags tested before it.
  if ((f & 0x10) || !(f & 0x20)) return "png";
  return "bmp";
}

// Lowers the resolution until the page's image fits KVO_PAGE_IMAGE_LIMIT. A resolution that
// already fits comes back unchanged, and 0 means refused, with the error set.
int32_t kvoPageFitResolution(KVOPage* page, int32_t resolution, int colourFormat) {
  if (!page) return resolution;
  KVORect crop = page->ippage ? page->ippage->cropBox : KVORect{0, 0, 0, 0};
  crop = ipRectNormalised(crop);
  double w = std::round(crop.right - crop.left), h = std::round(crop.top - crop.bottom);
  // Counts in double, so a huge page cannot overflow an integer before it is compared with the
  // limit.
  auto bytes = [&](int32_t r) {
    double pixels = std::round(w * r / 72.0), rows = std::round(h * r / 72.0);
    // Bytes in one row. Format 1 packs eight pixels to a byte and rounds up, so 10 pixels take 2
    // bytes; format 4 takes three bytes a pixel, 5 and 6 take four, and others one. A page of 595
    // x 842 points at 300 in format 4 is 2479 * 3 bytes by 3508 rows, or 26,088,996 bytes.
    double row = colourFormat == 1 ? std::floor((pixels + 7) / 8)
                 : colourFormat == 4 ? pixels * 3
                 : colourFormat == 5 || colourFormat == 6 ? pixels * 4
                                                          : pixels;
    return row * rows;
  };
  int32_t r = resolution;
  while (r > 0 && bytes(r) > static_cast<double>(KVO_PAGE_IMAGE_LIMIT)) {
    // round(2 x 0.8) is 2 again: below 3 the resolution steps down by one, and a page too
    // large even at 1 is refused.
    if (r <= 1) {
      KVO_SET_ERROR(KVO_ERR_LIMIT, "Page image too large at any resolution");
      return 0;
    }
    // Each step takes a fifth off: 300, 240, 192, 154. The fallback to r - 1 guarantees progress,
    // without which the loop would not end.
    int32_t next = static_cast<int32_t>(std::lround(r * 0.8));
    r = next < r ? next : r - 1;
  }
  return r;
}

// ---- caption and file-name templates

namespace {

// Sets (picture given) or clears the picture as the current one of its page and the output
// style as the macro engine's, keeping what was current before for the restore.
struct CurrentPicture {
  KVOPage* page = nullptr;
  Runway* runway = nullptr;
  PictureInfo* savedPicture = nullptr;
  KVORect savedRect{};
  KVOStyle* savedStyle = nullptr;
  CurrentPicture(PictureInfo* picture, KVOStyle* style) {
    page = picture ? picture->kvoPage : nullptr;
    runway = page && page->doc ? page->doc->runway : nullptr;
    // Without a page nothing is saved or changed, and the destructor makes the same test, so the
    // two stay in step.
    if (!page) return;
    // The old values have to be read before they are overwritten, as they may belong to an
    // expansion already in progress.
    savedPicture = page->currentPicture;
    savedRect = page->currentRect;
    page->currentPicture = picture;
    page->currentRect = picture->itemRect;
    if (runway) {
      savedStyle = runwayGetCurrentStyle(runway);
      runwaySetCurrentStyle(runway, style);
    }
  }
  // Restoring in the destructor covers each way out of the scope, and nested expansions are undone
  // in reverse order.
  ~CurrentPicture() {
    if (!page) return;
    page->currentPicture = savedPicture;
    page->currentRect = savedRect;
    if (runway) runwaySetCurrentStyle(runway, savedStyle);
  }
};

}  // namespace

istr kvoPicExpandCaption(PictureInfo* picture, KVOStyle* outStyle, const ichar* text, int32_t* length) {
  // The length stays -1 unless text is returned, so a caller can tell failure from an empty
  // result.
  if (length) *length = -1;
  if (!text) {
    KVO_SET_ERROR(KVO_ERR_NOT_EXIST, "No valid text to parse");
    return nullptr;
  }
  KVODoc* doc = picture && picture->kvoPage ? picture->kvoPage->doc : nullptr;
  if (!doc) {
    // Nothing to expand against: the template is the text.
    istr copy = istrdup(text);
    if (copy && length) *length = static_cast<int32_t>(istrlen(copy));
    if (!copy) KVO_SET_ERROR(KVO_ERR_MEMORY, "kvoPicExpandCaption");
    return copy;
  }
  // Must live until outputExpandText is done, because the image macros find their picture through
  // the page's currentPicture.
  CurrentPicture current(picture, outStyle);
  OutputMap* map = outStyle ? kvoStyleGetOutputMap(outStyle) : nullptr;
  // An output map in the style takes precedence; the document's map is the fallback.
  if (!map) map = kvoDocGetOutputMap(doc);
  int32_t units = 0;
  istr out = outputExpandText(doc, map, text, &units);
  if (out && length) *length = units;
  return out;
}

istr kvoPicExpandCaptionText(PictureInfo* picture, KVOStyle* outStyle, const char* text, int32_t* length) {
  // A null text is passed on so that the wide version sets the error and the length in one place.
  if (!text) return kvoPicExpandCaption(picture, outStyle, nullptr, length);
  istr wide = utf8toistrAlloc(text);
  if (!wide) {
    if (length) *length = -1;
    KVO_SET_ERROR(KVO_ERR_MEMORY, "kvoPicExpandCaptionText");
    return nullptr;
  }
  istr out = kvoPicExpandCaption(picture, outStyle, wide, length);
  // The expansion result is a string of its own, so the converted template is released whether or
  // not the expansion worked.
  free(wide);
  return out;
}

// ---- the image macros

namespace {

// Room the generators want before they write: 11 units (22 bytes).
constexpr ptrdiff_t kImageMacroRoom = 11;
// Longest private name IMAGE_TAG writes; a longer one is cut.
constexpr size_t kImageTagMax = 255;

// The page the macros work on. The index is checked against the page count before pageMap is read,
// so having no current page gives null.
KVOPage* macroPage(const Runway* runway) {
  KVODoc* doc = runwayGetCurrentDoc(runway);
  int32_t index = kvoDocGetCurrentPage(doc);
  if (!doc || index < 0 || index >= doc->pageCount || !doc->pageMap) return nullptr;
  return doc->pageMap[index];
}

// The current image: the picture being expanded, else the picture display item being written.
IPVis* currentImage(const Runway* runway) {
  KVOPage* page = macroPage(runway);
  if (!page) return nullptr;
  // A current picture settles the matter even if its image is null; the display item is not
  // consulted then.
  if (page->currentPicture) return static_cast<IPVis*>(page->currentPicture->image);
  if (page->currentItem && page->currentItem->kind == DITEM_PICTURE)
    return static_cast<IPVis*>(reinterpret_cast<DItemPicture*>(page->currentItem)->vis);
  return nullptr;
}

// The generators' common checks; 0 when the output may be written.
int imageMacroReady(const Runway* runway, ichar** cursor, ichar* end) {
  if (!runway) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "NULL Runway pointer passed to imageNumberGen");
    return KVO_ERR_NOT_IN_SCOPE;
  }
  // Exactly 11 free units are still refused, so a generator that gets past this check has at least
  // 12.
  if (end - *cursor <= kImageMacroRoom) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", "");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  return 0;
}

// Turns any failure of the write into the buffer error, so the three generators report lack of
// room alike.
int writeImageText(ichar** cursor, ichar* end, const char* text) {
  if (srepWriteC(cursor, end, text)) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", "");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  return 0;
}

// The matchers compare the full name and return non-zero on a match; each is registered with its
// generator in kvoPicRegisterMacros.
int matchImageNum(const ichar* name, void*) { return istrcmpc(name, "IMAGE_NUM") == 0; }
int matchImageTag(const ichar* name, void*) { return istrcmpc(name, "IMAGE_TAG") == 0; }
int matchImageXid(const ichar* name, void*) { return istrcmpc(name, "IMAGE_XID") == 0; }

int imageNumberGen(ichar** cursor, ichar* end, void* data) {
  auto* runway = static_cast<Runway*>(data);
  if (int rc = imageMacroReady(runway, cursor, end)) return rc;
  IPVis* image = currentImage(runway);
  KVOPage* page = macroPage(runway);
  if (!image || !page || !page->ippage) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "image missing from imageNumberGen");
    return KVO_ERR_NOT_IN_SCOPE;
  }
  // The number is the image's place in the page's image array, counted from 1. If it is not found
  // there the number stays 0 and "00" is written.
  int32_t count = 0, number = 0;
  IPVis** images = ipPageGetImageArray(page->ippage, &count, 1);
  for (int32_t i = 0; i < count; i++)
    if (images[i] == image) {
      number = i + 1;
      break;
    }
  // Only the array is released. Its entries were merely compared by address.
  free(images);
  char text[16];
  // At least two digits: the third image gives "03" and the hundredth "100".
  snprintf(text, sizeof text, "%02d", number);
  return writeImageText(cursor, end, text);
}

int imageTagGen(ichar** cursor, ichar* end, void* data) {
  auto* runway = static_cast<Runway*>(data);
  if (int rc = imageMacroReady(runway, cursor, end)) return rc;
  IPVis* image = currentImage(runway);
  if (!image) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "image missing from imageNumberGen");
    return KVO_ERR_NOT_IN_SCOPE;
  }
  const char* name = ipImageGetName(image);
  // An image with no name, or an empty one, is written as "Image".
  std::string tag = name && *name ? name : "Image";
  // Names come from the document: cut to what the output holds (and a sane most).
  size_t room = static_cast<size_t>(end - *cursor) - 1;
  tag.resize(std::min(std::min(tag.size(), kImageTagMax), room));
  return writeImageText(cursor, end, tag.c_str());
}

int imageXidGen(ichar** cursor, ichar* end, void* data) {
  auto* runway = static_cast<Runway*>(data);
  if (int rc = imageMacroReady(runway, cursor, end)) return rc;
  KVOPage* page = macroPage(runway);
  // Unlike the other two macros, a missing image or stream is not an error here: ref stays 0 and
  // "0" is written. The stream object of the picture being expanded is preferred to the stream of
  // the current image.
  uint32_t ref = 0;
  if (page && page->currentPicture && page->currentPicture->streamObject)
    ref = ipObjGetRef(page->currentPicture->streamObject);
  else if (IPVis* image = currentImage(runway))
    if (IPStream* stream = ipImageGetStreamObj(image)) ref = ipStreamGetRef(stream);
  char text[16];
  // The low ten bits of the reference are dropped, so 5120 is written as "5".
  snprintf(text, sizeof text, "%u", ref >> 10);
  return writeImageText(cursor, end, text);
}

}  // namespace

void kvoPicRegisterMacros(Runway* runway) {
  // The registrations run in this order, and the first one that fails keeps the rest from being
  // tried.
  if (macroAddRunwayTarget(runway, matchImageNum, imageNumberGen, nullptr) ||
      macroAddRunwayTarget(runway, matchImageTag, imageTagGen, nullptr) ||
      macroAddRunwayTarget(runway, matchImageXid, imageXidGen, nullptr))
    return;
}

// ---- zone renders to files

int kvoPageRenderZoneToFile(Runway* runway, KVORenderRecord* record, double scale, ProgBar* progress) {
  // Renders a zone of the record's page to its file. The record's scaling is turned into a single
  // resolution, since that is what the zone renderer takes.
  if (!record || !record->page || !record->page->doc || !record->fileName) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoPageRenderZoneToFile");
    return KVO_ERR_INVALID_ARG;
  }
  KVOPage* page = record->page;
  KVODoc* doc = page->doc;
  // The base folder is set before any style is made, so a folder that is refused returns with
  // nothing to release.
  if (runway && record->baseFolder) {
    if (int rc = runwaySetBaseDir(runway, record->baseFolder)) return rc;
  }
  KVOPicStyle* pic = kvoPicStyleCreate();
  KVOStyle* style = pic ? kvoStyleCreate(runway) : nullptr;
  if (!style) {
    // Reached when either creation failed; pic is then null or the only object to release.
    kvoPicStyleFree(pic);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  kvoPicStyleSetFlags(pic, record->formatFlags);
  if (kvoPicStyleSetColourFormat(pic, record->colourFormat)) kvoClearError();
  kvoPicStyleSetOption(pic, 0);
  style->markupFlag = 1;
  kvoStyleSetPicStyle(style, pic);
  // The render switch is set on the document and stays set after the return. kvoPicWriteFile tests
  // the same bit before it renders a page zone.
  doc->flags1 |= 0x100;
  kvoPicStyleSetScaling(pic, record->scalingMode, record->scaling[0], record->scaling[1]);
  // The zone in Runway order (the zone renderer's), and in page order for its size; the
  // page's stored zone rectangle is kept in page order.
  auto swapOrder = [](const KVORect& r) { return KVORect{r.top, r.bottom, r.left, r.right}; };
  // The page's stored zone counts only if the caller gave no rectangle and the stored one has some
  // width. If neither applies, the request gets a null zone.
  bool stored = !record->rect && page->zoneRect.right > page->zoneRect.left;
  KVORect zone = record->rect ? *record->rect : swapOrder(page->zoneRect);
  KVORect box = swapOrder(zone);
  // The size below is right minus left and top minus bottom, so the edges must be in order or it
  // would come out negative.
  kvoRectNormalise(&box);
  // The resolution the scaling asks for over the zone's size in points (the renderer draws
  // square pixels: a pixel size follows the width, the height when no width is given).
  double w = box.right - box.left, h = box.top - box.bottom, dpi = 0;
  double p = record->scaling[0], q = record->scaling[1];
  if (w > 0 && h > 0) {
    switch (record->scalingMode) {
      // Pixels over inches: 600 pixels across a zone 144 points wide need 600 * 72 / 144 = 300.
      case 1: dpi = p > 0 ? p * 72 / w : q > 0 ? q * 72 / h : 0; break;
      case 2: {
        double sx = p > 0 ? p * 72 / w : 0, sy = q > 0 ? q * 72 / h : 0;
        // With both limits given, the smaller resolution keeps the zone within each of them. With
        // one given the other is 0, and max picks the one that counts.
        dpi = sx > 0 && sy > 0 ? std::min(sx, sy) : std::max(sx, sy);
        break;
      }
      // 100 percent stands for 72, one pixel per point, so 200 percent gives 144.
      case 3: dpi = p > 0 ? 72 * p / 100 : q > 0 ? 72 * q / 100 : 0; break;
      case 4: dpi = p; break;
      default: break;
    }
  }
  // The caller's scale is a fallback for a scaling that gave no resolution. Zero or a negative
  // scale, such as the -1 from createRedactedImage, turns it off.
  if (dpi <= 0 && scale > 0) dpi = 72 * scale;
  KVOZoneRender request{};
  request.page = page;
  request.zone = record->rect || stored ? &zone : nullptr;
  request.style = style;
  request.outputPath = record->fileName;
  request.progress = progress;
  request.resolution = dpi;
  request.antiAlias = record->renderOption;
  int rc = kvoPageRenderZone(&request);
  // The request holds only a pointer to the style, so the styles are released after the render.
  kvoStyleFree(style);
  kvoPicStyleFree(pic);
  return rc;
}

// Renders the image's area of the page to a temporary PNG and returns its path, which the caller
// frees. Inline images are refused, as only IP_VIS_IMAGE passes the check.
char* createRedactedImage(Runway* runway, KVOPage* page, IPVis* image, const char* baseFolder) {
  if (!page || !page->doc || !page->ippage || !image || image->type != IP_VIS_IMAGE) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "createRedactedImage");
    return nullptr;
  }
  const char* folder = getenv("TMPDIR");
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/tarvoRedactXXXXXX.png";
  // The path must fit the 512-byte buffer with its terminator. A cut name would lose the XXXXXX
  // pattern or the ending that mkstemps needs.
  if (name.size() >= 512) name = "/tmp/tarvoRedactXXXXXX.png";
  auto* fileName = static_cast<char*>(kvoMalloc(512, "createRedactedImage fname"));
  if (!fileName) return nullptr;
  snprintf(fileName, 512, "%s", name.c_str());
  // The 4 is the length of ".png", which mkstemps leaves alone while it replaces the XXXXXX before
  // it. It creates the file, so the name is taken from here on.
  int fd = mkstemps(fileName, 4);
  if (fd < 0) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "Could not create temporary file %s", fileName);
    free(fileName);
    return nullptr;
  }
  // The descriptor is not needed: the renderer gets the file by its path.
  close(fd);
  IPDoc* ipdoc = page->doc->ipdoc;
  if (ipdoc) (void)ipDocAddTempFile(ipdoc, fileName);
  const IPImage& im = *image->u.image;
  // The decoded size is preferred where there is one, so that the replacement has as many samples
  // as the image data.
  int32_t sw = im.decodedWidth > 0 ? im.decodedWidth : im.width;
  int32_t sh = im.decodedHeight > 0 ? im.decodedHeight : im.height;
  // An odd number of quarter turns swaps the sides on the rendered page: an 800 x 600 image is
  // then asked for as 600 x 800.
  bool turned = page->ippage->rotation % 2 == 1;
  KVORect bbox;
  ipVisGetBBox(image, &bbox);
  KVORect box{bbox.top, bbox.bottom, bbox.left, bbox.right};  // Runway order
  KVORenderRecord record{};
  record.page = page;
  record.fileName = fileName;
  bool grey = im.data.colour.kind == IP_COLOUR_GRAY || im.data.colour.kind == IP_COLOUR_CALGRAY;
  // Grey images stay grey with format 3; all others are rendered in format 4.
  record.colourFormat = grey ? 3 : 4;
  // The PNG flag, in keeping with the ending of the file name.
  record.formatFlags = 0x10;
  record.scalingMode = 1;
  record.scaling[0] = turned ? sh : sw;
  record.scaling[1] = turned ? sw : sh;
  record.renderOption = 1;
  // Points to a local, which is enough because the render finishes before this function returns.
  record.rect = &box;
  record.baseFolder = baseFolder;
  // The image must be drawn for this render even if it is otherwise skipped. The flag is set again
  // straight after, before rc is looked at, so a failed render leaves it set too.
  ipVisSetSkipRender(image, 0);
  int rc = kvoPageRenderZoneToFile(runway, &record, -1.0, nullptr);
  ipVisSetSkipRender(image, 1);
  if (rc) {
    free(fileName);
    return nullptr;
  }
  return fileName;
}

// Replaces each image under a redaction by a rendering of the page at that place, then removes the
// redaction paths. *replaced counts the images done, even if a later one fails.
int kvoPageBurnInImageRedactions(Runway* runway, KVOPage* page, const char* baseFolder, int32_t* replaced) {
  if (replaced) *replaced = 0;
  if (!page || !page->ippage) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoPageBurnInImageRedactions");
    return KVO_ERR_INVALID_ARG;
  }
  IPPage* ippage = page->ippage;
  int32_t pathCount = 0, imageCount = 0;
  IPVis** paths = ipPageGetRedactPathArray(ippage, &pathCount);
  // Images are looked up only when there are redaction paths. Without either, the function returns
  // 0 and changes nothing.
  IPVis** images = paths && pathCount > 0 ? ipPageGetRedactImageArray(ippage, &imageCount, paths, pathCount) : nullptr;
  int rc = 0;
  if (images && imageCount > 0) {
    // The boxes are drawn for the pictures, whatever the view hid.
    for (int32_t i = 0; i < pathCount; i++) ipVisSetSkipRender(paths[i], 0);
    // Stops at the first failure; images already replaced stay replaced.
    for (int32_t i = 0; i < imageCount && !rc; i++) {
      char* file = createRedactedImage(runway, page, images[i], baseFolder);
      if (!file) {
        rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
        break;
      }
      IPVis* result = nullptr;
      // The normal way: the samples are exchanged and the image object keeps its place. Only a
      // mismatch leads to the insertion below; other errors end the loop.
      rc = ipImageReplaceSamples(ippage, file, images[i], &result);
      if (rc == KVO_ERR_MISMATCH) {
        // A turned page renders the picture turned: it is fitted into the image's place.
        kvoClearError();
        IPInsertImageInfo info{};
        info.doc = ippage->doc;
        info.pageNum = ippage->index;
        info.page = ippage;
        // The old image is the anchor that tells the insertion where the new picture goes.
        info.anchor = images[i];
        info.path = file;
        info.keepAnchor = 1;
        info.noUndo = 1;
        rc = ipPageInsertImage(&info);
      }
      // Releases the path string. The temporary file itself was registered with the document when
      // it was created.
      free(file);
      if (!rc && replaced) (*replaced)++;
    }
    // The paths go only after all images have succeeded. They were drawn into each rendering, so
    // removing one earlier would leave it out of the pictures still to come, and after a failure
    // they are still on the page.
    if (!rc) {
      for (int32_t i = 0; i < pathCount; i++) ipVisUnlink(ippage, paths[i]);
      ipPageSetModified(ippage);
    }
  }
  // These free the two arrays, not the page objects they list.
  free(images);
  free(paths);
  return rc;
}

// Opens the template, inserts the picture as a page and saves the result under pdfPath; the
// template path is only read from.
int kvoMakeImageDocument(const char* imagePath, const char* templatePath, const char* pdfPath) {
  if (!imagePath || !templatePath || !pdfPath || !*pdfPath) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "kvoMakeImageDocument: missing argument");
    return KVO_ERR_MISSING_ARGS;
  }
  IPDoc* doc = ipDocOpen(templatePath);
  if (!doc) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
  // The picture is read before anything is written: a file that is no picture leaves no file.
  int rc = ipDocInsertImagePage(doc, imagePath, 1, nullptr);
  if (!rc) {
    rc = ipDocSave(pdfPath, doc, 0, 0, 0, 0, 1);
    // A failed save may leave a partial file behind, so it is removed and the caller finds either
    // a complete document or none.
    if (rc) unlink(pdfPath);
  }
  // Reached after success and failure alike, so the opened document is released once in either
  // case.
  ipDocFree(doc);
  return rc;
}
