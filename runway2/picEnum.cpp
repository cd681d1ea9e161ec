// Picture records and the image description that they carry. The description is read straight
// from the image XObject's dictionary through the object engine: Width, Height,
// BitsPerComponent, ImageMask, Decode and ColorSpace (a name, or an ICCBased, Indexed,
// Separation, DeviceN, CalGray, CalRGB or Lab array). Nothing in the document is changed.
#include "runway2/picEnum.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "global/file.h"
#include "global/imageFeed.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipcolor.h"
#include "ipd/ipimage.h"
#include "ipd/ipimageload.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/iptag.h"
#include "ipd/ipvisual.h"
#include "rip/rip.h"
#include "global/kvoProgress.h"
#include "global/kvoQuad.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/table.h"

namespace {

// Deepest colour space nested inside another (Indexed over ICCBased over its Alternate ...).
constexpr int kMaxColourSpaceDepth = 4;

// Follows one reference. A target that cannot be fetched comes back as null with its error
// cleared, so the caller reports the failure in its own words or goes on with a default.
const IPObj* resolve(IPDoc* doc, const IPObj* v) {
  if (v && v->type == IP_REF) {
    v = ipDocGetObj(doc, v->u.ref);
    if (!v) kvoClearError();
  }
  return v;
}

// Accepts the full names and the short ones that inline images use. An unknown name gives
// PIC_CS_NONE, for which componentsOfKind returns 0, and readColourSpace refuses that.
int kindOfName(const char* name) {
  static const struct {
    const char* name;
    int kind;
  } names[] = {{"DeviceGray", PIC_CS_DEVICE_GRAY}, {"G", PIC_CS_DEVICE_GRAY},   {"DeviceRGB", PIC_CS_DEVICE_RGB},
               {"RGB", PIC_CS_DEVICE_RGB},         {"DeviceCMYK", PIC_CS_DEVICE_CMYK}, {"CMYK", PIC_CS_DEVICE_CMYK},
               {"CalGray", PIC_CS_CAL_GRAY},       {"CalRGB", PIC_CS_CAL_RGB},     {"CalCMYK", PIC_CS_CAL_CMYK},
               {"Lab", PIC_CS_LAB},                {"ICCBased", PIC_CS_ICC},       {"Separation", PIC_CS_SEPARATION},
               {"DeviceN", PIC_CS_DEVICE_N},       {"Indexed", PIC_CS_INDEXED},    {"I", PIC_CS_INDEXED}};
  for (const auto& n : names)
    if (!strcmp(n.name, name)) return n.kind;
  return PIC_CS_NONE;
}

// Gives 0 for kinds whose count is not fixed by the kind itself: ICCBased takes it from the
// profile's N and DeviceN from its list of names. Indexed counts as 1 because a sample is a single
// index, whatever the base space has.
int componentsOfKind(int kind) {
  switch (kind) {
    case PIC_CS_DEVICE_GRAY:
    case PIC_CS_CAL_GRAY:
    case PIC_CS_SEPARATION:
    case PIC_CS_INDEXED: return 1;
    case PIC_CS_DEVICE_RGB:
    case PIC_CS_CAL_RGB:
    case PIC_CS_LAB: return 3;
    case PIC_CS_DEVICE_CMYK:
    case PIC_CS_CAL_CMYK: return 4;
  }
  return 0;
}

// Returns the code that it records, so a caller can record and leave in one statement.
int badColourSpace(const char* what) {
  KVO_SET_ERROR(KVO_ERR_FORMAT, "Image colour space not supported: %s", what);
  return KVO_ERR_FORMAT;
}

// Fills cs from a name or an array, calling itself for an Alternate or an Indexed base with depth
// one higher. The outermost call passes depth 0, so depth 5 is refused; this also ends a colour
// space that refers back to itself. The caller must pass a zeroed cs, since only the fields that
// apply to the kind are set, and must not use it after a non-zero result, when it may be half
// filled.
int readColourSpace(IPDoc* doc, const IPObj* v, PicColourSpace* cs, int depth) {
  v = resolve(doc, v);
  if (!v) return badColourSpace("missing");
  if (depth > kMaxColourSpaceDepth) return badColourSpace("nested too deeply");
  if (v->type == IP_NAME) {
    cs->kind = kindOfName(ipNameGetStr(v->u.name));
    cs->components = componentsOfKind(cs->kind);
    // A bare name has no array to supply further data. ICCBased and DeviceN fail here through
    // their count of 0; Indexed has a count of 1 and needs its own test, because it would have
    // neither base nor table.
    if (!cs->components || cs->kind == PIC_CS_INDEXED) return badColourSpace(ipNameGetStr(v->u.name));
    return 0;
  }
  if (v->type != IP_ARRAY || ipArrayGetCount(v->u.array) < 1) return badColourSpace("not a name or array");
  IPArray* a = v->u.array;
  const IPObj* family = resolve(doc, ipArrayGetRaw(a, 0));
  if (!family || family->type != IP_NAME) return badColourSpace("no family name");
  const char* name = ipNameGetStr(family->u.name);
  cs->kind = kindOfName(name);
  int32_t n = ipArrayGetCount(a);
  switch (cs->kind) {
    case PIC_CS_DEVICE_GRAY:
    case PIC_CS_DEVICE_RGB:
    case PIC_CS_DEVICE_CMYK:
    case PIC_CS_CAL_GRAY:
    case PIC_CS_CAL_RGB:
    case PIC_CS_CAL_CMYK:
    case PIC_CS_LAB:
      // Only the kind and its fixed count are kept; calibration values in the array's second entry
      // are not read.
      cs->components = componentsOfKind(cs->kind);
      return 0;
    case PIC_CS_ICC: {
      const IPObj* s = n > 1 ? resolve(doc, ipArrayGetRaw(a, 1)) : nullptr;
      if (!s || s->type != IP_STREAM || !s->u.stream) return badColourSpace("ICCBased without a profile stream");
      IPDict* d = ipStreamGetDict(s->u.stream);
      float count = 0;
      // N sets the number of samples per pixel and so the row length, hence no default is assumed
      // when it is missing or odd.
      if (!ipdm::number(ipdm::probeQuiet(d, "N"), &count) || (count != 1 && count != 3 && count != 4))
        return badColourSpace("ICCBased with a bad N");
      cs->components = static_cast<int>(count);
      cs->iccStream = s->u.stream;
      // The substitute device space follows from N, so there is one even without an Alternate
      // entry. A readable Alternate replaces it below only if its count equals N and it is not
      // ICCBased itself: N 3 with Lab gives Lab, while N 4 with DeviceRGB stays DeviceCMYK.
      cs->alternateKind = cs->components == 1 ? PIC_CS_DEVICE_GRAY
                          : cs->components == 3 ? PIC_CS_DEVICE_RGB
                                                : PIC_CS_DEVICE_CMYK;
      if (const IPObj* alt = ipdm::probeQuiet(d, "Alternate")) {
        PicColourSpace inner = {};
        if (readColourSpace(doc, alt, &inner, depth + 1) == 0 && inner.components == cs->components &&
            inner.kind != PIC_CS_ICC)
          cs->alternateKind = inner.kind;
        // An unusable Alternate does not fail the image, so the error that the nested call may
        // have recorded must not stay behind.
        kvoClearError();
      }
      return 0;
    }
    case PIC_CS_SEPARATION:
      cs->components = 1;
      return 0;
    case PIC_CS_DEVICE_N: {
      const IPObj* names = n > 1 ? resolve(doc, ipArrayGetRaw(a, 1)) : nullptr;
      if (!names || names->type != IP_ARRAY || ipArrayGetCount(names->u.array) < 1 ||
          ipArrayGetCount(names->u.array) > 32)
        return badColourSpace("DeviceN without colourant names");
      cs->components = ipArrayGetCount(names->u.array);
      return 0;
    }
    case PIC_CS_INDEXED: {
      if (n < 4) return badColourSpace("Indexed with fewer than 4 entries");
      PicColourSpace base = {};
      // The base is read into a record of its own, because cs describes the samples, which are
      // indexes with one component, while the base describes the palette's colours. A base that
      // cannot be read fails the whole colour space, unlike an Alternate.
      int code = readColourSpace(doc, ipArrayGetRaw(a, 1), &base, depth + 1);
      if (code) return code;
      if (base.kind == PIC_CS_INDEXED) return badColourSpace("Indexed over Indexed");
      float hival = 0;
      if (!ipdm::number(resolve(doc, ipArrayGetRaw(a, 2)), &hival) || hival < 0 || hival > 4095)
        return badColourSpace("Indexed with a bad highest index");
      const IPObj* lookup = resolve(doc, ipArrayGetRaw(a, 3));
      if (!lookup || (lookup->type != IP_STRING && lookup->type != IP_STREAM))
        return badColourSpace("Indexed without a lookup table");
      cs->components = 1;
      // An ICCBased base is stored as its substitute, so baseKind is never PIC_CS_ICC. The
      // component count is the same either way.
      cs->baseKind = base.kind == PIC_CS_ICC ? base.alternateKind : base.kind;
      cs->baseComponents = base.components;
      cs->hival = static_cast<int>(hival);
      // Only the pointer is kept. The table stays with the document's object and is not copied
      // here.
      cs->lookup = lookup;
      return 0;
    }
  }
  // Reached for array families that kindOfName does not know.
  return badColourSpace(name);
}

}  // namespace

const char* picColourKindName(int kind) {
  // Indexed directly by the PIC_CS_ value, so the order must match those constants, and a new kind
  // needs its name at the same position.
  static const char* const names[] = {"",      "DeviceGray", "DeviceRGB",  "DeviceCMYK", "CalGray", "CalRGB",
                                      "CalCMYK", "Lab",      "ICCBased",   "Separation", "DeviceN", "Indexed"};
  return kind >= 0 && kind <= PIC_CS_INDEXED ? names[kind] : "";
}

// Clears info, then fills it in an order that matters: ImageMask is read before the bits and the
// colour space because it decides both. Returns 0 or the recorded error code; after an error info
// may be partly filled and both callers in this file drop their record.
int picImageInfoRead(IPDoc* doc, IPObj* streamObject, PicImageInfo* info) {
  memset(info, 0, sizeof *info);
  if (!streamObject || streamObject->type != IP_STREAM || !streamObject->u.stream) {
    KVO_SET_ERROR(KVO_ERR_TYPE_CHECK, "Image is not a stream");
    return KVO_ERR_TYPE_CHECK;
  }
  IPDict* d = ipStreamGetDict(streamObject->u.stream);
  // Inline images name their entries by the short forms of the content stream.
  auto probe = [d](const char* name, const char* brief) {
    // The full name wins when both forms are present.
    const IPObj* v = ipdm::probeQuiet(d, name);
    return v ? v : ipdm::probeQuiet(d, brief);
  };
  float width = 0, height = 0, bits = 0;
  // The range is checked while the values are still floats, before the casts below. Up to a
  // million a float still holds each whole number exactly.
  if (!ipdm::number(probe("Width", "W"), &width) || !ipdm::number(probe("Height", "H"), &height) ||
      width < 1 || height < 1 || width > 1e6f || height > 1e6f) {
    KVO_SET_ERROR(KVO_ERR_TYPE_CHECK, "Image has no valid Width and Height");
    return KVO_ERR_TYPE_CHECK;
  }
  info->width = static_cast<uint32_t>(width);
  info->height = static_cast<uint32_t>(height);
  const IPObj* mask = probe("ImageMask", "IM");
  info->imageMask = mask && mask->type == IP_BOOL && ipObjGetBool(mask);
  // An ordinary image without the entry gets 0 and is refused by the check of allowed depths
  // below; a stencil mask is 1 bit deep by definition.
  if (!ipdm::number(probe("BitsPerComponent", "BPC"), &bits)) bits = info->imageMask ? 1 : 0;
  info->bits = static_cast<uint8_t>(bits);
  if (info->imageMask) {
    info->bits = 1;
    // A stencil carries no colour space, so it is described as one-component gray and a ColorSpace
    // entry is not looked at.
    info->colourSpace.kind = PIC_CS_DEVICE_GRAY;
    info->colourSpace.components = 1;
  } else {
    const IPObj* cs = ipdm::probeRaw(d, "ColorSpace");
    if (!cs) cs = ipdm::probeRaw(d, "CS");
    if (!cs) {
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Image has no colour space");
      return KVO_ERR_FORMAT;
    }
    int code = readColourSpace(doc, cs, &info->colourSpace, 0);
    if (code) return code;
  }
  if (info->bits != 1 && info->bits != 2 && info->bits != 4 && info->bits != 8 && info->bits != 16) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, "Image has %d bits per component", info->bits);
    return KVO_ERR_FORMAT;
  }
  IPArray* decode = ipdm::probeQuietArray(d, "Decode");
  if (!decode) decode = ipdm::probeQuietArray(d, "D");
  if (decode) {
    // At most 30 entries, 15 pairs, are taken. An entry that is not a number keeps the 0 from the
    // initial clearing, and fewer than two entries do not count as a Decode array.
    int32_t n = std::min<int32_t>(ipArrayGetCount(decode), 30);
    for (int32_t i = 0; i < n; i++) {
      float value = 0;
      if (ipdm::number(resolve(doc, ipArrayGetRaw(decode, i)), &value)) info->decode[i] = value;
    }
    info->decodeCount = static_cast<uint8_t>(n);
    info->hasDecode = n >= 2;
  }
  return 0;
}

// The record keeps the pointers to the page and the stream object without owning them, so both
// must outlive it. Page may be null; then there is no document to resolve references with. The
// result is released with pictureFree.
PictureInfo* pictureFromStream(IPPage* page, IPObj* streamObject) {
  auto* pic = static_cast<PictureInfo*>(kvoCalloc(sizeof(PictureInfo), "Picture Info from stream"));
  if (!pic) return nullptr;
  pic->pictureNumber = 1;
  pic->pagePictureIndex = 2;
  pic->streamObject = streamObject;
  pic->page = page;
  if (picImageInfoRead(page ? page->doc : nullptr, streamObject, &pic->info) != 0) {
    free(pic);
    return nullptr;
  }
  pic->components = pic->info.colourSpace.components;
  // No image object: size 1 by 1 and the placement of the source's own size.
  pic->displayWidth = pic->displayHeight = 1;
  pic->placement = {static_cast<float>(pic->info.height), 0, 0, static_cast<float>(pic->info.width)};
  pic->itemRect = pic->placement;
  return pic;
}

void pictureFree(PictureInfo* picture) {
  if (!picture) return;
  // The record owns its inline data and palette. The stream object is not freed on its own: it
  // either belongs to the caller of pictureFromStream or lies in the record's own block.
  if (picture->inlineData) ipStreamFreeOverString(picture->inlineData);
  free(picture->palette);
  free(picture);
}

uint32_t pictureSourceRowLength(const PictureInfo* picture) {
  // Rows are padded to whole bytes: 10 pixels of 3 components at 1 bit are 30 bits, so 4 bytes.
  // The count comes from picture->components, not the colour space, because picturePrepareMask
  // changes the former when a mask channel is added.
  uint64_t bits = static_cast<uint64_t>(picture->info.width) * picture->info.bits * picture->components;
  return static_cast<uint32_t>((bits + 7) / 8);
}

namespace {

// The image stream read through the object engine's decode chain. The chain gives -1 at the
// end of its data, also where damaged data was cut short (the rows missing then read as zero,
// as a viewer shows them); only a failure that a decoder recorded fails the read.
int streamRead(void* stream, uint8_t* buffer, int size) {
  int n = ipStreamRead(static_cast<IPStream*>(stream), buffer, size);
  if (n >= 0) return n;
  return kvoErrorCode() ? -1 : 0;
}
int streamRewind(void* stream) { return ipStreamReset(static_cast<IPStream*>(stream)); }
void streamClose(void* stream) { ipStreamCloseFeeds(static_cast<IPStream*>(stream)); }

}  // namespace

// Samples in memory are preferred over the stream, which is how the buffer set by
// picturePrepareMask takes effect. The feed is set up in order: source, flags, output. The caller
// owns the returned feed.
ImageFeed* pictureFeedCreate(PictureInfo* picture, uint32_t flags, uint32_t width, uint32_t height,
                             uint32_t components, uint32_t bits, int palette) {
  ImageFeedSource source = {};
  if (picture->info.samples) {
    source.samples = picture->info.samples;
    source.length = picture->info.sampleLength;
  } else if (picture->streamObject && picture->streamObject->type == IP_STREAM && picture->streamObject->u.stream) {
    IPStream* stream = picture->streamObject->u.stream;
    // An inline image whose stream has no feed is read through a stream opened over its data. That
    // stream is opened once, kept in the record for later feeds and freed by pictureFree.
    if (stream->isInline && !ipStreamGetFeed(stream)) {
      if (!picture->inlineData)
        picture->inlineData = ipImageOpenInlineData(picture->page ? picture->page->doc : nullptr,
                                                    static_cast<const IPVis*>(picture->image));
      if (!picture->inlineData) return nullptr;
      stream = picture->inlineData;
    }
    source.stream = stream;
    source.read = streamRead;
    source.rewind = streamRewind;
    source.close = streamClose;
  } else {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "Picture has no samples");
    return nullptr;
  }
  uint64_t rowBits = static_cast<uint64_t>(picture->info.width) * picture->info.bits * picture->components;
  // Keeps the row length at or below 2147483647 bytes, so that the cast to 32 bits in
  // pictureSourceRowLength loses nothing.
  if ((rowBits + 7) / 8 > UINT32_MAX / 2) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Picture rows are too long");
    return nullptr;
  }
  // streamRead takes a recorded error as the sign of a decoder failure. An error left from earlier
  // work would turn the normal end of the data into a failed read.
  kvoClearError();
  ImageFeed* feed = imageFeedCreate(&source, picture->info.width, picture->info.height, pictureSourceRowLength(picture));
  if (!feed) {
    // A more exact error from the decoder is kept; the general one is set only if none was
    // recorded.
    if (!kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_READ, "Picture samples cannot be read");
    return nullptr;
  }
  imageFeedSetFlags(feed, flags);
  if (imageFeedSetOutput(feed, width, height, components, bits, palette) != 0) {
    imageFeedFree(feed);
    return nullptr;
  }
  return feed;
}

bool pictureDecodeInverted(const PictureInfo* picture, bool stencilDefault) {
  // The upper value of the first pair decides: [1 0] is inverted, [0 1] is not. An explicit array
  // overrides stencilDefault, which matters only for a stencil without one.
  if (picture->info.hasDecode) return picture->info.decode[1] == 0.0f;
  return stencilDefault && picture->info.imageMask;
}

bool pictureLightStencil(const PictureInfo* picture) {
  const uint8_t* c = picture->info.fillRGB;
  // True for a neutral gray fill in the upper half: 200, 200, 200 qualifies, 200, 200, 190 does
  // not. The colour is filled in by pictureFromPageItem alone; a record made from a bare stream
  // keeps black and gives false.
  return picture->info.imageMask && c[0] == c[1] && c[1] == c[2] && c[0] > 127;
}

IPVis* pictureThinHead(const PictureInfo* picture) {
  auto* image = static_cast<IPVis*>(picture ? picture->image : nullptr);
  return ipImageIsThinHead(image) ? image : nullptr;
}

// Swaps the picture's samples for prepared ones that include a mask channel, saving the replaced
// values in mask. On 0 the picture is unchanged and mask is inactive, so pictureReleaseMask may be
// called in either case. After 1 it must be called, or the picture keeps pointing at the prepared
// data.
int picturePrepareMask(PictureInfo* picture, IPPage* page, int mode, PictureMask* mask) {
  memset(mask, 0, sizeof *mask);
  auto* image = static_cast<IPVis*>(picture->image);
  if (!page || !image || (image->type != IP_VIS_IMAGE && image->type != IP_VIS_INLINE_IMAGE)) return 0;
  if (!ipImagePrepareExportMask(page, image, mode, &mask->rec)) return 0;
  mask->active = 1;
  mask->components = picture->components;
  mask->streamObject = picture->streamObject;
  mask->samples = picture->info.samples;
  mask->sampleLength = picture->info.sampleLength;
  mask->kind = picture->info.colourSpace.kind;
  // One of the prepared channels is the mask. With 4 channels own is 3, so a 4-component picture
  // has been turned into three colours, and its kind must say RGB or the samples would be read as
  // CMYK.
  int own = mask->rec.channels - 1;
  if (own == 3 && picture->components == 4) picture->info.colourSpace.kind = PIC_CS_DEVICE_RGB;
  picture->components = mask->rec.channels;
  picture->streamObject = mask->rec.stream;
  picture->info.samples = mask->rec.buffer;
  picture->info.sampleLength = mask->rec.bufferLength;
  return 1;
}

// Puts the saved fields back before the prepared data is handed to ipImageRestoreExportMask, so
// the picture no longer refers to it. Clearing active makes a second call do nothing.
void pictureReleaseMask(PictureInfo* picture, PictureMask* mask) {
  if (!mask->active) return;
  picture->components = mask->components;
  picture->streamObject = mask->streamObject;
  picture->info.samples = mask->samples;
  picture->info.sampleLength = mask->sampleLength;
  picture->info.colourSpace.kind = mask->kind;
  auto* image = static_cast<IPVis*>(picture->image);
  ipImageRestoreExportMask(&mask->rec, image ? &image->u.image->data : nullptr);
  mask->active = 0;
}

void pictureProgressRow(ProgBar* progress, const PictureInfo* picture, float share, uint32_t height, uint32_t row) {
  if (!progress || !height) return;
  char text[64];
  snprintf(text, sizeof text, "Writing image %d...", picture->pagePictureIndex + 1);
  // Share is the whole image's part of the bar, spread evenly over the rows: 0.5 over 200 rows
  // moves it by 0.0025 each time. A height of 0 has returned above, before the division.
  kvoProgressStep(progress, share / static_cast<float>(height));
  kvoProgressMessagePercent(progress, 1, text, static_cast<int>(height), static_cast<int>(row + 1));
}

void pictureProgressEnd(ProgBar* progress) {
  if (progress) kvoProgressMessage(progress, 1, "%hs", "");
}

// Builds the export record from an item of the page scan: pixel data is described afresh from the
// stream's dictionary, while size, flips and placement are copied from the item. Page and image
// are referenced, not owned.
PictureInfo* pictureFromPageItem(KVOPage* page, DItemPicture* item) {
  auto* image = item ? static_cast<IPVis*>(item->vis) : nullptr;
  IPStream* stream = image ? ipImageGetStreamObj(image) : nullptr;
  if (!page || !page->ippage || !stream) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "pictureFromPageItem");
    return nullptr;
  }
  // The stream value lives in the same block, behind the record, and goes with it.
  auto* pic = static_cast<PictureInfo*>(kvoCalloc(sizeof(PictureInfo) + sizeof(IPObj), "Picture Info"));
  if (!pic) return nullptr;
  auto* value = reinterpret_cast<IPObj*>(pic + 1);
  ipObjSetStream(stream, value);
  pic->streamObject = value;
  pic->page = page->ippage;
  pic->kvoPage = page;
  pic->image = image;
  if (picImageInfoRead(page->ippage->doc, value, &pic->info) != 0) {
    free(pic);
    return nullptr;
  }
  // A stencil is painted in the fill colour current at the image. If that cannot be worked out,
  // the colour stays black from the zeroed block and the error is cleared, since the record is
  // still usable.
  if (pic->info.imageMask) {
    uint32_t rgb = 0;
    if (ipColourGetRGB24(page->ippage, &image->u.image->colour, &rgb) == 0) {
      pic->info.fillRGB[0] = static_cast<uint8_t>(rgb >> 16);
      pic->info.fillRGB[1] = static_cast<uint8_t>(rgb >> 8);
      pic->info.fillRGB[2] = static_cast<uint8_t>(rgb);
    }
    kvoClearError();
  }
  pic->components = pic->info.colourSpace.components;
  pic->flags = item->picFlags;
  pic->pictureNumber = static_cast<uint32_t>(item->picNumber);
  pic->pagePictureIndex = item->displayNumber;
  pic->displayWidth = item->displayWidth;
  pic->displayHeight = item->displayHeight;
  pic->flipVertical = item->flipVertical;
  pic->flipHorizontal = item->flipHorizontal;
  pic->placement = item->placement;
  pic->itemRect = item->head.rect;
  return pic;
}

// ---- the picture scan of page analysis ----

namespace {

KVOPoint rotated(const KVOPage* page, KVOPoint p) {
  KVOQuad q;
  // The page's transform works on quads, so the point is put in all four corners and read back
  // from the first. Without a transform it returns unchanged.
  for (auto& c : q.p) c = p;
  if (page->space && page->space->transform) page->space->transform(page->space, &q);
  return q.p[0];
}

KVORect rotatedRect(const KVOPage* page, const KVORect* r) {
  KVOQuad q;
  q.p[0] = {r->left, r->bottom};
  q.p[1] = {r->left, r->top};
  q.p[2] = {r->right, r->top};
  q.p[3] = {r->right, r->bottom};
  if (page->space && page->space->transform) page->space->transform(page->space, &q);
  KVORect out;
  kvoQuadBBox(&out, &q);
  // The result is the upright box around the transformed corners, so for turns other than quarter
  // turns it is larger than the turned rectangle.
  return out;
}

// The structure element of the marked-content sequence that holds the object, or null.
IPDict* enclosingStructElement(IPPage* page, const IPVis* vis) {
  // Walks backwards from the object. Depth counts sequences already closed before it, whose
  // openings must be skipped: for BDC A, BDC B, EMC, image, the EMC raises depth to 1, B lowers it
  // to 0, and A is the one that encloses. The step limit bounds the search on very long pages.
  int32_t depth = 0, steps = 0;
  for (const IPVis* v = ipVisPrevInOrder(vis); v && steps < 100000; v = ipVisPrevInOrder(v), steps++) {
    if (v->type == IP_VIS_EMC) {
      depth++;
    } else if (v->type == IP_VIS_BDC || v->type == IP_VIS_BMC) {
      if (depth > 0) {
        depth--;
        continue;
      }
      IPDict* props = v->u.marked.type == IP_DICT ? v->u.marked.u.dict : v->markedDict;
      // A sequence without properties, or below without an integer MCID, says nothing about
      // structure, so the search goes on to the next one outward. The innermost with an MCID
      // settles the result, even if no element is found for it.
      if (!props) continue;
      if (IPDict* element = ipTagGetStructDef(props)) return element;
      IPObj* mcid = ipdm::probeQuiet(props, "MCID");
      if (!mcid || mcid->type != IP_INT) continue;
      return ipTagFindByMCID(page->doc, ipPageGetStructParents(page, nullptr, 0), mcid->u.i);
    }
  }
  return nullptr;
}

// Size and orientation of a picture from its image's matrix (or its resolution).
void pictureSize(DItemPicture* pic, const KVOPage* page, IPVis* vis, int keepOrientation) {
  const IPImage& image = *vis->u.image;
  if (ipImageIsThinHead(vis)) {
    double dpiX = 0, dpiY = 0;
    ipImageGetDPI(page->ippage, vis, &dpiX, &dpiY, nullptr, nullptr);
    // Pixels are turned into points through the resolution: 600 pixels at 300 dpi give 144. An
    // unknown resolution gives 1, and the flips are left as they are.
    pic->displayHeight = dpiY > 0 ? static_cast<int32_t>(image.height / (dpiY / 72)) : 1;
    pic->displayWidth = dpiX > 0 ? static_cast<int32_t>(image.width / (dpiX / 72)) : 1;
    pic->placement = vis->bbox;
    return;
  }
  const IPMatrix* m = &image.matrix;
  // An image fills the unit square, so its origin and the points (0,1) and (1,0) mark its two
  // sides. Measuring the sides keeps the true size of a turned image, where the bounding box would
  // be too large.
  KVOPoint o, up, across;
  ipMatrixTransformPoint(&o.x, &o.y, 0, m, 0);
  ipMatrixTransformPoint(&up.x, &up.y, 0, m, 1);
  ipMatrixTransformPoint(&across.x, &across.y, 1, m, 0);
  KVOPoint ro = rotated(page, o), rup = rotated(page, up), racross = rotated(page, across);
  // Rounds to the nearest whole point but never below 1: 72.5 gives 73 and 0.3 gives 1.
  auto rounded = [](double d) { int32_t v = static_cast<int32_t>(d + 0.5); return v < 1 ? 1 : v; };
  pic->displayHeight = rounded(kvoPointsDistance(&ro, &rup));
  pic->displayWidth = rounded(kvoPointsDistance(&ro, &racross));
  if (!keepOrientation) {
    // Taken from the points before the page's transform, so the flips describe the image's own
    // matrix and not the page's rotation.
    pic->flipVertical = up.y < o.y;
    pic->flipHorizontal = across.x < o.x;
  }
  KVORect unit{1, 0, 0, 1};
  KVORect placed;
  ipMatrixTransformRect(&placed, m, &unit);
  // A mirrored matrix can exchange opposite edges, so they are put in order before the rectangle
  // is used.
  kvoRectNormalise(&placed);
  pic->placement = rotatedRect(page, &placed);
}

}  // namespace

// Creates and fills the item but does not put it in the page's picture list; enumPictures does
// that. A call uses up a number from the document and an index from the page.
DItemPicture* pictureFromImage(KVOPage* page, IPVis* image, int keepOrientation) {
  if (!page || !image || (image->type != IP_VIS_IMAGE && image->type != IP_VIS_INLINE_IMAGE)) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "pictureFromImage");
    return nullptr;
  }
  auto* pic = reinterpret_cast<DItemPicture*>(ditemCreate(DITEM_PICTURE, page));
  if (!pic) return nullptr;
  pic->vis = image;
  pic->image = image->u.image;
  if (page->doc) {
    pic->picNumber = page->doc->pictureCounter;
    // The document's numbers run from 0 to 999999 and then start again, so they are unique only
    // within a million pictures.
    page->doc->pictureCounter = (page->doc->pictureCounter + 1) % 1000000;
  }
  pic->displayNumber = page->nextPictureIndex++;
  // With structure in use, the picture is also added to the table cell its structure element leads
  // to. Finding none is normal, so errors from the search are cleared.
  if (page->doc && (page->doc->flags1 & TABLE_FLAG_STRUCTURE)) {
    if (IPDict* element = enclosingStructElement(page->ippage, image)) {
      if (TableCell* cell = tableFromStructure(page, element)) {
        pic->cell = cell;
        cellAddItem(cell, &pic->head);
      }
    }
    kvoClearError();
  }
  const IPImage& img = *image->u.image;
  pic->streamObject = nullptr;
  pic->pixelWidth = static_cast<uint32_t>(img.width > 0 ? img.width : 0);
  pic->pixelHeight = static_cast<uint32_t>(img.height > 0 ? img.height : 0);
  pic->bitsPerComponent = img.bitsPerComponent;
  pic->components = img.imageMask ? 1 : img.colour.count;
  pic->matrix = img.matrix;
  pic->imageKind = image->type;
  pictureSize(pic, page, image, keepOrientation);
  // The narrowest known source wins: the image's own clip path, else the nearest enclosing clip
  // group that has a child, else the page's crop. Only its bounding box is used, and groups
  // further out are not combined with it. It is brought into the page's transformed space because
  // the placement is in that space too.
  KVORect clip = page->crop;
  if (image->clipPath) {
    ipVisGetBBox(image->clipPath, &clip);
    clip = rotatedRect(page, &clip);
  } else if (const IPVis* parent = ipVisGetParent(image)) {
    for (; parent; parent = ipVisGetParent(parent))
      if (parent->type == IP_VIS_GROUP && parent->groupKind == IP_GROUP_CLIP && parent->child) {
        KVORect cb;
        ipVisGetBBox(parent->child, &cb);
        clip = rotatedRect(page, &cb);
        break;
      }
  }
  pic->clip = clip;
  KVORect visible;
  // The page box serves only if it has a width; otherwise the crop takes its place.
  KVORect area = page->pageBox.right > page->pageBox.left ? page->pageBox : page->crop;
  if (kvoRectIntersection(&visible, &area, &pic->placement)) kvoRectIntersection(&visible, &visible, &clip);
  pic->visible = visible;
  pic->head.rect = pic->placement;
  return pic;
}

// Returns 0 also when the page has no images, is over the limit or the user cancels. Pictures
// added before a cancel or an error stay in the page's list.
int enumPictures(KVOPage* page) {
  if (!page || !page->ippage) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "enumPictures");
    return KVO_ERR_INVALID_ARG;
  }
  int32_t count = 0;
  IPVis** objects = ipPageGetImageArray(page->ippage, &count, 1);
  // A null array with a count of 0 means no images; with any other count it is a failed
  // allocation.
  if (!objects) return count == 0 ? 0 : KVO_ERR_MEMORY;
  // Counted before any item is created, so a page over the limit gets no pictures at all rather
  // than the first part of them. Hidden images do not count.
  int32_t visible = 0;
  for (int32_t i = 0; i < count; i++)
    if (!ipVisIsHidden(page->ippage, objects[i])) visible++;
  Runway* runway = page->doc ? page->doc->runway : nullptr;
  ProgBar* bar = runway ? runwayGetProgress(runway) : nullptr;
  int32_t limit = runway ? runwayGetLimit(runway, RUNWAY_LIMIT_PAGE_COMPLEXITY) : 0;
  if (limit <= 0) limit = 10000;
  int rc = 0;
  if (visible > limit) {
    if (bar) kvoProgressMessage(bar, 0, "Aborting image scan due to page complexity");
  } else {
    for (int32_t i = 0; i < count && !rc; i++) {
      if (!ipVisIsHidden(page->ippage, objects[i])) {
        DItemPicture* pic = pictureFromImage(page, objects[i], 0);
        if (!pic) {
          rc = kvoErrorCode();
          if (!rc) rc = KVO_ERR_MEMORY;
          break;
        }
        // Each picture goes to the front, so the list runs from the last image to the first.
        pic->nextPicture = page->pictures;
        page->pictures = pic;
        page->pictureCount++;
      }
      if (bar && kvoProgressCheckCancel(bar)) break;
    }
  }
  free(objects);
  return rc;
}

int pictureDropFailedFile(const char* path, bool existed, int code) {
  // Removes what a failed write left behind, but not a file that was there before, nor anything
  // other than a regular file, such as a device. The code is handed back so the caller can return
  // it directly.
  if (code && path && !existed) {
    struct stat st;
    if (kvoStat(path, &st) == 0 && S_ISREG(st.st_mode)) kvoUnlink(path);
  }
  return code;
}

// Common frame around the format writers: it checks the size, merges the mask, calls the writer,
// and then undoes the merge and tidies up. A null page means the picture's own.
int pictureWriteFile(IPPage* page, PictureInfo* picture, KVOStyle* style, const char* path, ProgBar* progress,
                     uint32_t width, uint32_t height, uint32_t resolution, float share, int colourFormat, int maskDone,
                     const char* name, int thinFormat, int maskMode, PictureFileWriter writer) {
  if (!width || !height) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "%s", name);
    return KVO_ERR_RANGE;
  }
  // These images go to ripThinImages as a whole; the mask, the writer and the removal of a failed
  // file below are passed over.
  if (IPVis* head = pictureThinHead(picture))
    return ripThinImages(page ? page : picture->page, head, path, thinFormat, colourFormat);
  PictureMask mask = {};
  // Skipped when the caller has dealt with the mask or it is to stay apart. The record is then
  // still zeroed, so the release below does nothing.
  if (!maskDone && !picture->maskApart) picturePrepareMask(picture, page ? page : picture->page, maskMode, &mask);
  // Must be asked before the writer runs, since afterwards a file created by it could not be told
  // from an older one.
  const bool existed = kvoFileExists(path) != 0;
  int code = writer(picture, style, path, progress, width, height, resolution, share, mask.active != 0);
  // Done whether or not the writer succeeded, so the picture is back in its former state and can
  // be written again.
  pictureReleaseMask(picture, &mask);
  return pictureDropFailedFile(path, existed, code);
}

