// Image downsampling with MagickWand (version 6 through the lazy loader). Each image goes out
// through picture extraction as a TIFF file, is processed into a second file, and comes back
// through image insertion in replace mode: the new image takes the old one's place in the list,
// its quad (or the visible part of it after cropping), its graphics state and its mask. Files
// are temporary: the extracted one is deleted at once, the processed one is handed to the
// document, which deletes it when freed.
#include "runway2/kvoDownsampleImg.h"

#include <wand/MagickWand.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/gstr.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgroup.h"
#include "ipd/ipimage.h"
#include "ipd/ipinsertimage.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPic.h"
#include "runway2/runway.h"

namespace {

// Images smaller than this in either direction are never resampled.
constexpr int32_t kSmallestResampled = 50;
// Samples kept around the visible part when cropping.
constexpr double kCropMargin = 10;
// Longest MagickWand message kept in an error.
constexpr size_t kWandMessageMax = 250;

// A null entry counts as no image, so callers can pass array elements through here without testing
// them first.
bool isImage(const IPVis* v) { return v && (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE); }

// Turns the wand's pending exception into a recorded error and returns 56, so a caller can assign
// the result straight to its rc. A null wand is accepted, as when NewMagickWand fails; the message
// is then empty.
int wandFailure(MagickWand* wand, int line) {
  char text[kWandMessageMax + 1] = "";
  if (wand) {
    ExceptionType severity = UndefinedException;
    char* description = MagickGetException(wand, &severity);
    if (description) {
      // The text is copied, cut to 250 characters, because MagickWand allocated the description
      // and it has to go back through MagickRelinquishMemory.
      snprintf(text, sizeof text, "%s", description);
      MagickRelinquishMemory(description);
    }
  }
  KVO_SET_ERROR(56, "%s %s %lu %s\n", "kvoDownsampleImg.cpp", "ThrowWandException", static_cast<unsigned long>(line),
                text);
  return 56;
}

int headKind(const IPVis* image) {
  IPStream* s = ipImageGetStreamObj(image);
  return s ? ipStreamGetHeadKind(s) : 0;
}

// Decides where "keep the source's kind" leads: chooseFormat and kvoImageToTempFile both write
// ".jpg" for these two stream kinds.
bool jpegSource(const IPVis* image) {
  int k = headKind(image);
  return k == IP_FEED_DCT || k == IP_FEED_JPX;
}

const IPColour& spaceOf(const IPVis* image) { return image->u.image->data.colour; }

// An ICC space is grey when it has one component. Other one-component spaces are not tested by
// count and so fall into the colour class.
bool greySpace(const IPColour& c) {
  if (c.kind == IP_COLOUR_GRAY || c.kind == IP_COLOUR_CALGRAY) return true;
  return c.kind == IP_COLOUR_ICC && c.count == 1;
}

struct Class {
  int32_t threshold, target, format;
};

// Kinds other than 1 and 2 get the one-bit settings, so kind must already hold a value assigned by
// loadImageArrayWithDPI.
Class classOf(const IPDownsampleInfo* s, int32_t kind) {
  if (kind == 1) return {s->colourThreshold, s->colourTarget, s->colourFormat};
  if (kind == 2) return {s->greyThreshold, s->greyTarget, s->greyFormat};
  return {s->monoThreshold, s->monoTarget, s->monoFormat};
}

// Resolutions are truncated before the comparison, and one direction above the threshold is
// enough. With a threshold of 300, 300.9 x 300.9 becomes 300 x 300 and is left alone, while 200 x
// 301 passes. A threshold of 0 skips this test but not the size test below it.
bool needsDownsample(const IPVis* image, int32_t threshold, double x, double y) {
  int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
  if (threshold != 0 && ix <= threshold && iy <= threshold) return false;
  if (image->u.image->width < kSmallestResampled || image->u.image->height < kSmallestResampled) return false;
  return true;
}

// Only a preselection: a clip path is enough to say yes, whatever it hides. cropToVisible later
// works out the real part and may still leave the samples uncut. Edges that coincide with the crop
// box count as inside.
bool needsCrop(IPPage* page, const IPVis* image) {
  if (ipVisGetClipPath(image)) return true;
  KVORect crop, box = ipRectNormalised(image->bbox);
  ipPageGetCropBox(page, &crop);
  crop = ipRectNormalised(crop);
  return !(box.left >= crop.left && box.right <= crop.right && box.bottom >= crop.bottom && box.top <= crop.top);
}

// Extension, compression and quality of the class and format (kvoDownsampleFormat).
void chooseFormat(const IPDownsampleEntry* entry, const IPDownsampleInfo* s, const char** ext,
                  CompressionType* compression, size_t* quality) {
  Class c = classOf(s, entry->kind);
  bool jpeg = jpegSource(entry->image);
  *quality = 0;
  *ext = "";
  *compression = JPEGCompression;
  // An unknown format number leaves the extension empty, so the file is then written under the
  // bare name with JPEG compression and no quality set.
  if (entry->kind == 3) {
    switch (c.format) {
      // Format 0 follows the source: a Group 4 stream stays Group 4, and every other one-bit
      // source gets FaxCompression.
      case 0: *ext = ".tif", *compression = headKind(entry->image) == IP_FEED_FAX4 ? Group4Compression : FaxCompression; return;
      case 1: *ext = ".tif", *compression = FaxCompression; return;
      case 2: *ext = ".tif", *compression = Group4Compression; return;
      case 3: *ext = ".tif", *compression = ZipCompression; return;
      default: return;
    }
  }
  // Used by format 1 only; format 0 writes JPEG sources with a fixed quality of 75.
  int32_t ownQuality = entry->kind == 1 ? s->colourQuality : s->greyQuality;
  switch (c.format) {
    case 0:
      if (jpeg) *ext = ".jpg", *compression = JPEGCompression, *quality = 75;
      else if (entry->kind == 1) *ext = ".tif", *compression = ZipCompression;
      else *ext = ".png", *compression = ZipCompression;
      return;
    case 1: *ext = ".jpg", *compression = JPEGCompression, *quality = static_cast<size_t>(ownQuality); return;
    case 2: *ext = ".png", *compression = ZipCompression; return;
    case 3:
      // JPEG 2000 files come back as ".jpg", which insertion takes for JPEG and refuses: a
      // Zip-compressed TIFF carries the picture instead.
      *ext = ".tif", *compression = ZipCompression;
      return;
    default: return;
  }
}

// kvoDownsampleCrop: the wand cut to the image's visible part (plus a margin); *visible the
// unit-square part through the image matrix. 0 or 56.
int cropToVisible(IPPage* page, IPVis* image, MagickWand* wand, KVOQuad* visible, int* hasVisible) {
  *hasVisible = 0;
  // With a clip path, the clip's quad takes the place of the image's own as the area that can
  // show. Each return of 0 before the crop leaves the wand as it was and *hasVisible at 0, which
  // the caller reads as "keep the old quad".
  IPVis* clip = ipVisGetClipPath(image);
  KVOQuad area = clip ? clip->quad : image->quad;
  KVORect box, crop;
  kvoQuadBBox(&box, &area);
  box = ipRectNormalised(box);
  ipPageGetCropBox(page, &crop);
  crop = ipRectNormalised(crop);
  bool inside = box.left >= crop.left && box.right <= crop.right && box.bottom >= crop.bottom && box.top <= crop.top;
  if (inside) return 0;
  KVORect cut;
  // An image wholly off the crop box has no visible part to cut to, so it goes on uncropped.
  if (!kvoRectIntersection(&cut, &box, &crop)) return 0;
  // The image is clipped on the page to the part that shows.
  IPVis* before = image->prev;
  // An image that is first in its group has no predecessor to start the range from, so the parent
  // is passed instead and the last argument is 1.
  if (before) (void)ipVisClipRangeToRect(page, before, image->next, &cut, 0);
  else if (image->parent) (void)ipVisClipRangeToRect(page, image->parent, image->next, &cut, 1);
  // The result of the clipping is ignored, so an error it may have recorded is dropped too;
  // otherwise it could later be taken for a failure of this run.
  kvoClearError();
  KVOQuad q;
  ipQuadFromRect(&q, &cut);
  IPMatrix inverse;
  // The inverse leads from the page back to the unit square that the image fills. A matrix that
  // cannot be inverted only means no cropping, not a failure.
  if (calcInverseMatrix(&inverse, &image->u.image->matrix)) {
    kvoClearError();
    return 0;
  }
  KVOQuad unitPart;
  ipMatrixTransformQuad(&unitPart, &inverse, &q);
  KVORect f;
  // For a rotated or skewed image the cut is a slanted quad in the unit square. Its bounding box
  // is taken because samples can only be cut along rows and columns.
  kvoQuadBBox(&f, &unitPart);
  f = ipRectNormalised(f);
  double w = static_cast<double>(MagickGetImageWidth(wand)), h = static_cast<double>(MagickGetImageHeight(wand));
  if (w <= 0 || h <= 0) return 0;
  // The margin is counted in samples and turned into a fraction of the side: at 1000 samples wide,
  // a left edge of 0.25 moves to 0.24 and a right edge of 0.5 to 0.51. Clamping keeps the part
  // within the image.
  double left = std::clamp(f.left - kCropMargin / w, 0.0, 1.0), right = std::clamp(f.right + kCropMargin / w, 0.0, 1.0);
  double bottom = std::clamp(f.bottom - kCropMargin / h, 0.0, 1.0), top = std::clamp(f.top + kCropMargin / h, 0.0, 1.0);
  if (right <= left || top <= bottom) return 0;
  // With the margin added, the part may cover the whole image, and then there is nothing to cut.
  if (left == 0 && bottom == 0 && right == 1 && top == 1) return 0;
  // The rectangle is initialised in the order top, left, bottom, right.
  KVORect part{static_cast<float>(top), static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(right)};
  KVOQuad unit;
  ipQuadFromRect(&unit, &part);
  // The quad is computed from the part with its margin, the same fractions the crop below uses, so
  // the remaining samples keep their place and scale on the page to within rounding.
  ipMatrixTransformQuad(visible, &image->u.image->matrix, &unit);
  *hasVisible = 1;
  // Image rows run top down.
  double x0 = std::round(left * w), x1 = std::round(right * w);
  // The unit square has its origin at the bottom, hence the 1 - y. With h = 800, top = 0.75 and
  // bottom = 0.25, the rows kept run from 200 to 600.
  double y0 = std::round((1 - top) * h), y1 = std::round((1 - bottom) * h);
  // A strip of one sample or less is not cut. *hasVisible has to be taken back here, or the whole
  // picture would be squeezed into the small quad.
  if (x1 - x0 <= 1 || y1 - y0 <= 1) {
    *hasVisible = 0;
    return 0;
  }
  // A crop leaves the old canvas size and offset attached to the image; the page reset after it
  // removes them so that they do not reach the written file.
  if (MagickCropImage(wand, static_cast<size_t>(x1 - x0), static_cast<size_t>(y1 - y0), static_cast<ssize_t>(x0),
                      static_cast<ssize_t>(y0)) == MagickFalse)
    return wandFailure(wand, __LINE__);
  (void)MagickSetImagePage(wand, 0, 0, 0, 0);
  return 0;
}

}  // namespace

// The array is allocated for the worst case of all images selected, and the chosen ones are packed
// at its front in input order. Missing arguments give null with *error 0, which
// kvoDownsampleImages passes on as success.
IPDownsampleEntry* loadImageArrayWithDPI(IPPage* page, const IPDownsampleInfo* settings, IPVis** images, int32_t count,
                                         int32_t* countOut, int* error, IPDownsampleStats* stats) {
  if (countOut) *countOut = 0;
  if (error) *error = 0;
  if (!page || !settings || !images || count <= 0) return nullptr;
  auto* entries = static_cast<IPDownsampleEntry*>(
      kvoCalloc(sizeof(IPDownsampleEntry) * static_cast<size_t>(count), "loadImageArrayWithDPI"));
  if (!entries) {
    if (error) *error = KVO_ERR_MEMORY;
    return nullptr;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < count; i++) {
    IPVis* image = images[i];
    if (!isImage(image)) continue;
    const IPColour& cs = spaceOf(image);
    bool skip = false;
    // The tests form one chain, so an image raises at most one of the special counters, the mask
    // test coming first. Each such image is also counted in skipped.
    if (image->u.image->imageMask) {
      if (stats) stats->imageMasks++;
      skip = true;
    } else if (cs.kind == IP_COLOUR_INDEXED) {
      if (stats) stats->indexed++;
      skip = true;
    } else if (cs.kind == IP_COLOUR_CMYK && image->u.image->bitsPerComponent == 1) {
      if (stats) stats->oneBitCMYK++;
      skip = true;
    }
    if (skip) {
      if (stats) stats->skipped++;
      continue;
    }
    // The call's result is ignored. Should it leave the zeros in place, the image cannot pass a
    // threshold above 0, but cropping or grey conversion can still select it.
    double x = 0, y = 0;
    (void)ipImageGetDPI(page, image, &x, &y, nullptr, nullptr);
    // One-bit images are class 3 only when their space is grey; a one-bit RGB image is treated as
    // colour.
    int32_t kind = greySpace(cs) ? (image->u.image->bitsPerComponent == 1 ? 3 : 2) : 1;
    bool crop = settings->crop && needsCrop(page, image);
    Class c = classOf(settings, kind);
    // Cropping and grey conversion select an image regardless of its resolution and size. Whether
    // it is also resampled is decided again in kvoDownsampleImageFile, from the target.
    bool selected = needsDownsample(image, c.threshold, x, y) || crop || (kind == 1 && settings->toGrey);
    if (!selected) {
      if (stats) stats->skipped++;
      continue;
    }
    entries[n].image = image;
    entries[n].kind = kind;
    // The larger direction is kept because one factor scales both: 600 x 300 with a target of 150
    // gives 0.25 and ends at 150 x 75.
    entries[n].dpi = static_cast<float>(std::max(x, y));
    n++;
  }
  if (n == 0) {
    free(entries);
    return nullptr;
  }
  if (countOut) *countOut = n;
  return entries;
}

// Each step runs only while rc is 0, and control falls through to the single DestroyMagickWand at
// the end, so a new step must follow the same pattern rather than return early. Output must hold a
// terminated name on entry, since the extension is appended to it.
int kvoDownsampleImageFile(IPPage* page, const IPDownsampleEntry* entry, const char* input, char* output,
                           const IPDownsampleInfo* settings, int* changed, KVOQuad* visible, int* hasVisible) {
  if (changed) *changed = 0;
  int localVisible = 0;
  // cropToVisible writes through this pointer without a test, so a caller's null is replaced by a
  // local.
  if (!hasVisible) hasVisible = &localVisible;
  *hasVisible = 0;
  if (!page || !entry || !input || !output || !settings) return KVO_ERR_MISSING_ARGS;
  // The library must be started before the first wand is created; the check keeps later calls from
  // starting it again.
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  MagickWand* wand = NewMagickWand();
  int rc = 0;
  if (!wand || MagickReadImage(wand, input) == MagickFalse) rc = wandFailure(wand, __LINE__);
  if (!rc && MagickGetImageDepth(wand) > 8 && MagickSetImageDepth(wand, 8) == MagickFalse)
    rc = wandFailure(wand, __LINE__);
  KVOQuad quad{};
  // Cropping comes before resampling, so its margin counts source samples. It does not change the
  // resolution, so entry->dpi remains valid for the scale below.
  if (!rc && settings->crop) rc = cropToVisible(page, entry->image, wand, &quad, hasVisible);
  Class c = classOf(settings, entry->kind);
  // Images are only ever reduced: one at or below the target keeps its samples. The size test uses
  // the image object's dimensions, not those left after cropping.
  if (!rc && c.target != 0 && entry->dpi > c.target && entry->image->u.image->width >= kSmallestResampled &&
      entry->image->u.image->height >= kSmallestResampled) {
    // At 600 dpi with a target of 150 the scale is 0.25, and 2000 x 1000 samples become 500 x 250.
    // The lower bound of 1 keeps a narrow crop from rounding to an empty side.
    double scale = c.target / static_cast<double>(entry->dpi);
    size_t w = static_cast<size_t>(std::max(1.0, std::round(static_cast<double>(MagickGetImageWidth(wand)) * scale)));
    size_t h = static_cast<size_t>(std::max(1.0, std::round(static_cast<double>(MagickGetImageHeight(wand)) * scale)));
    if (MagickResizeImage(wand, w, h, LanczosFilter, 1.0) == MagickFalse) rc = wandFailure(wand, __LINE__);
    else (void)MagickSetImageResolution(wand, c.target, c.target);
  }
  // The entry stays in class 1 after this, so the colour format and colour quality still apply to
  // the grey result.
  if (!rc && settings->toGrey && entry->kind == 1) {
    size_t colours = MagickGetImageColors(wand);
    // Quantising to as many colours as the image already has, in the grey space and without
    // dithering, is what removes the colour. A colour count of 0 falls back to 256.
    if (MagickQuantizeImage(wand, colours ? colours : 256, GRAYColorspace, 0, MagickFalse, MagickTrue) == MagickFalse ||
        MagickSetImageDepth(wand, 8) == MagickFalse || MagickSetImageColorspace(wand, GRAYColorspace) == MagickFalse)
      rc = wandFailure(wand, __LINE__);
  }
  if (!rc) {
    const char* ext = "";
    CompressionType compression = JPEGCompression;
    size_t quality = 0;
    chooseFormat(entry, settings, &ext, &compression, &quality);
    size_t n = strlen(output);
    // The 1 is for the terminator; the check has to come before strcat, which does not test the
    // buffer's size.
    if (n + strlen(ext) + 1 > KVO_PATH_SIZE) {
      KVO_SET_ERROR(KVO_ERR_NAME_TOO_LONG, "%s", output);
      rc = KVO_ERR_NAME_TOO_LONG;
    } else {
      // MagickWriteImage picks the file format from the extension, so the name must be complete
      // before the write. It stays extended if the write fails.
      strcat(output, ext);
      if (MagickSetImageCompression(wand, compression) == MagickFalse ||
          (quality && MagickSetImageCompressionQuality(wand, quality) == MagickFalse) ||
          MagickWriteImage(wand, output) == MagickFalse)
        rc = wandFailure(wand, __LINE__);
      else if (changed)
        *changed = 1;
    }
  }
  if (!rc && *hasVisible && visible) *visible = quad;
  if (wand) DestroyMagickWand(wand);
  return rc;
}

// Images are handled one at a time from extraction to insertion, and the first failure ends the
// loop. *countOut and *box then still describe the replacements already made.
int kvoDownsampleImageList(KVOPage* page, IPDownsampleEntry* entries, int32_t count, const IPDownsampleInfo* settings,
                           int32_t* countOut, KVORect* box) {
  if (countOut) *countOut = 0;
  if (!page || !page->ippage || !entries || !settings) return 0;
  IPPage* ippage = page->ippage;
  ProgBar* progress = page->doc && page->doc->runway ? runwayGetProgress(page->doc->runway) : nullptr;
  float step = settings->perPageProgress ? 100.0f : (count > 0 ? 100.0f / static_cast<float>(count) : 0.0f);
  for (int32_t i = 0; i < count; i++) {
    // Checked between images only, so a cancelled run does not leave one half replaced.
    if (kvoProgressCheckCancel(progress)) {
      KVO_SET_ERROR(KVO_ERR_CANCEL, "%s", ipGStrTranslate("User cancelled operation"));
      return KVO_DOWNSAMPLE_CANCELLED;
    }
    kvoProgressMessage(progress, 0, ipGStrTranslate("Resampling image %d from page %d"), i + 1, ippage->index + 1);
    kvoProgressStep(progress, step);
    IPDownsampleEntry& e = entries[i];
    char extracted[KVO_PATH_SIZE], processed[KVO_PATH_SIZE];
    int rc = kvoTmpNameExt(extracted, sizeof extracted, ".tif");
    if (!rc) rc = kvoImageExtract(page, e.image, nullptr, extracted, KVO_PIC_TIFF, nullptr, nullptr, 0, 0);
    // This name has no extension yet; kvoDownsampleImageFile appends the one that suits the chosen
    // format.
    if (!rc) rc = kvoTmpName(processed, sizeof processed);
    int changed = 0, hasVisible = 0;
    KVOQuad visible{};
    if (!rc) rc = kvoDownsampleImageFile(ippage, &e, extracted, processed, settings, &changed, &visible, &hasVisible);
    if (extracted[0]) kvoUnlink(extracted);
    if (!rc && changed) {
      // The bare name made for the processed file goes; the file with its extension stays.
      IPInsertImageInfo info{};
      info.doc = ippage->doc;
      info.page = ippage;
      info.pageNum = ippage->index;
      info.path = processed;
      info.anchor = e.image;
      info.fitMode = IP_IMAGE_FIT_STRETCH;
      info.keepAnchor = 1;
      // Only a cropped image brings a quad of its own, passed in storedQuad; in the other case
      // that stays null.
      info.ownGeometry = !settings->crop || !hasVisible;
      info.storedQuad = hasVisible ? &visible : nullptr;
      rc = ipPageInsertImage(&info);
      // Registered even when the insertion failed, so that the processed file is still deleted
      // along with the document.
      ipDocAddTempFile(ippage->doc, processed);
      if (!rc && info.result) {
        KVORect b = ipRectNormalised(info.result->bbox);
        if (box) {
          // A box without width and height counts as not yet set and is replaced. A union with it
          // would stretch the result to the point where it lies, the origin for a zeroed box.
          // Callers should therefore start with an empty box.
          if (box->left == box->right && box->top == box->bottom) *box = b;
          else kvoRectUnionRaw(box, box, &b);
        }
        if (countOut) (*countOut)++;
      }
    }
    if (rc) return rc;
  }
  return 0;
}

int kvoDownsampleImages(IPVis** images, int32_t count, const IPDownsampleInfo* settings, int32_t* countOut, KVORect* box,
                        IPDownsampleStats* stats, KVOPage* page) {
  if (countOut) *countOut = 0;
  if (!page || !page->ippage) return 0;
  int32_t n = 0;
  int error = 0;
  IPDownsampleEntry* entries = loadImageArrayWithDPI(page->ippage, settings, images, count, &n, &error, stats);
  // No entries can mean either nothing selected, which returns 0, or a failed allocation, which
  // returns its code.
  if (!entries) return error;
  int rc = kvoDownsampleImageList(page, entries, n, settings, countOut, box);
  free(entries);
  return rc;
}

int kvoDownsamplePageImages(KVOPage* page, const IPDownsampleInfo* settings, int32_t* countOut, KVORect* box,
                            IPDownsampleStats* stats) {
  if (countOut) *countOut = 0;
  if (!page || !page->ippage || !settings) return 0;
  int32_t n = 0;
  // The array is taken before any replacement is made, so images inserted during the run are not
  // processed again. It is freed here.
  IPVis** images = ipPageGetImageArray(page->ippage, &n, settings->withInline);
  if (!images) return 0;
  int rc = kvoDownsampleImages(images, n, settings, countOut, box, stats, page);
  free(images);
  return rc;
}

int kvoImageToTempFile(KVOPage* page, IPVis* image, char* fileName) {
  if (!page || !image || !fileName) return KVO_ERR_MISSING_ARGS;
  bool jpeg = jpegSource(image);
  const char* ext = jpeg ? ".jpg" : ".png";
  // The length is checked before appending, so on this failure fileName is unchanged. After a
  // failed extraction it already carries the extension.
  if (strlen(fileName) + strlen(ext) + 1 > KVO_PATH_SIZE) {
    KVO_SET_ERROR(KVO_ERR_NAME_TOO_LONG, "%s", fileName);
    return KVO_ERR_NAME_TOO_LONG;
  }
  strcat(fileName, ext);
  return kvoImageExtract(page, image, nullptr, fileName, jpeg ? KVO_PIC_JPEG : KVO_PIC_PNG, nullptr, nullptr, 0, 0);
}

KVOBuffer* kvoImagesToTempFiles(KVOPage* page, IPVis** images, int32_t count, int32_t* countOut) {
  if (countOut) *countOut = 0;
  if (!page || !page->ippage || !images) return nullptr;
  IPPage* ippage = page->ippage;
  int32_t listed = 0;
  // This list belongs to the page and grows with each new file, which is how later calls find it
  // again. The buffer returned is a separate one holding copies of the records.
  KVOBuffer* list = ipPageGetImageTempFiles(ippage, &listed);
  KVOBuffer* out = list ? kvoBufferCreateX() : nullptr;
  if (!out) return nullptr;
  for (int32_t i = 0; i < count; i++) {
    if (!isImage(images[i])) continue;
    // Data and length are read anew for each image because an append below may have moved or
    // lengthened the list. An image given twice thus finds its first record and shares the file.
    auto* files = reinterpret_cast<IPImageTempFile*>(kvoBufferGetData(list));
    uint32_t n = kvoBufferGetLength(list) / sizeof(IPImageTempFile);
    const IPImageTempFile* found = nullptr;
    for (uint32_t k = 0; k < n && !found; k++)
      if (files[k].image == images[i]) found = &files[k];
    IPImageTempFile rec{};
    if (found) {
      rec = *found;
    } else {
      rec.pageNum = ippage->index;
      rec.image = images[i];
      // The image is written under the name with its extension, so the bare name is removed and
      // only its text is used.
      if (kvoTmpName(rec.fileName, sizeof rec.fileName) == 0) kvoUnlink(rec.fileName);
      if (kvoImageToTempFile(page, images[i], rec.fileName) != 0 || kvoBufferAppend(list, &rec, sizeof rec) != 0) {
        kvoBufferFree(out);
        return nullptr;
      }
      // Kept in step with the append to the page's list, so it rises only for new records and not
      // for reused ones.
      ippage->imageTempCount++;
    }
    if (kvoBufferAppend(out, &rec, sizeof rec)) {
      kvoBufferFree(out);
      return nullptr;
    }
    if (countOut) (*countOut)++;
  }
  return out;
}

namespace {

// The file written again through a wand in the format of the name's extension.
int rewrite(const char* input, const char* output) {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  MagickWand* wand = NewMagickWand();
  int rc = 0;
  if (!wand || MagickReadImage(wand, input) == MagickFalse) rc = wandFailure(wand, __LINE__);
  // Deeper samples, such as 16-bit ones, are reduced to 8 bits; shallower images keep their depth.
  if (!rc && MagickGetImageDepth(wand) > 8 && MagickSetImageDepth(wand, 8) == MagickFalse) rc = wandFailure(wand, __LINE__);
  if (!rc && (MagickSetImageCompression(wand, ZipCompression) == MagickFalse || MagickWriteImage(wand, output) == MagickFalse))
    rc = wandFailure(wand, __LINE__);
  if (wand) DestroyMagickWand(wand);
  return rc;
}

}  // namespace

int kvoImageFileToPNG(const char* path) {
  if (!path) return KVO_ERR_MISSING_ARGS;
  char tmp[KVO_PATH_SIZE];
  if (int rc = kvoTmpNameExt(tmp, sizeof tmp, ".png")) return rc;
  // The PNG is written in full to a temporary file first, so a failed read or conversion leaves
  // the file at path untouched. The name is kept as it is, even if its extension is not ".png".
  int rc = rewrite(path, tmp);
  // A failed rename may have recorded no code; KVO_ERR_WRITE then keeps it from being returned as
  // 0.
  if (!rc && kvoRename(path, tmp) != 0) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_WRITE;
  if (rc) kvoUnlink(tmp);
  return rc;
}

int kvoImageFileToPDF(const char* input, char* output) {
  if (!input || !output) return KVO_ERR_MISSING_ARGS;
  if (int rc = kvoTmpNameExt(output, KVO_PATH_SIZE, ".pdf")) return rc;
  int rc = rewrite(input, output);
  if (rc) {
    kvoUnlink(output);
    // The name is emptied along with the deleted file, so the caller is not left with a path to
    // nothing.
    output[0] = 0;
  }
  return rc;
}

DItemPicture* kvoPageFindPicture(KVOPage* page, const KVORect* box) {
  if (!page || !box) return nullptr;
  // Pictures are tried in the order of the page's chain, so when several lie inside the box the
  // earliest in the chain is returned.
  for (DItemPicture* p = page->pictures; p; p = p->nextPicture)
    if (kvoRectInside(&p->head.rect, box)) return p;
  return nullptr;
}
