// Image objects of the page parse: image XObjects drawn by Do and inline images (BI, the
// key-value pairs, ID, the data, EI). An image object keeps its stream (an inline image a
// stream over a copy of its data with the inline dictionary as read), its resource name, its
// size and the CTM, so that it is written back exactly as it was given.
#include "ipd/ipimageload.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "global/kvoError.h"
#include "ipd/ipcontent.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipjoinfeed.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipopsupport.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipstring.h"
#include "ipd/ipvisual.h"

namespace {

// Largest inline image data read.
constexpr size_t kMaxInline = 64u * 1024 * 1024;

// Looks a value up under its full key first, then under the abbreviation (shortKey may be null). A
// reference that resolves to nothing does not end the search: the next key is still tried, and
// null comes back when neither gives a value.
IPObj* dictValue(IPDict* d, const char* key, const char* shortKey) {
  for (const char* k : {key, shortKey}) {
    if (!k) continue;
    IPDictEntry* e = ipDictFindEntry(d, ipNameFromStr(k));
    if (!e) continue;
    IPObj* v = &e->value;
    // Indirect values (a Width kept as its own object) are read through the document.
    if (v->type == IP_REF && d->doc) v = ipDocGetObj(d->doc, v->u.ref);
    if (v) return v;
  }
  return nullptr;
}

int32_t dictNumber(IPDict* d, const char* key, const char* shortKey, int32_t fallback) {
  IPObj* v = dictValue(d, key, shortKey);
  if (v && v->type == IP_INT) return v->u.i;
  // A real is cut towards zero, so a Width of 99.9 reads as 99; a value of another type gives the
  // fallback.
  if (v && v->type == IP_REAL) return static_cast<int32_t>(v->u.r);
  return fallback;
}

bool dictFlag(IPDict* d, const char* key, const char* shortKey) {
  IPObj* v = dictValue(d, key, shortKey);
  return v && v->type == IP_BOOL && v->u.i != 0;
}

}  // namespace

// Fills the object from the stream's dictionary and the current graphics state. describeSamples
// reads the stream, mask flag and bit depth set here, so it has to run afterwards. Missing
// arguments return the code without recording an error, unlike negative sizes.
int ipImageLoad(IPParseContext* ctx, IPVis* image, IPStream* stream, IPName* name) {
  IPPage* page = ipContentPage(ctx);
  if (!page || !image || !stream || !stream->dict) return KVO_ERR_INVALID_IMAGE;
  IPImage& im = *image->u.image;
  IPDict* d = stream->dict;
  im.stream = stream;
  im.name = name;
  // The matrix is copied, so later changes to the CTM leave this object where it was drawn.
  im.matrix = page->gstate.ctm;
  im.width = dictNumber(d, "Width", "W", 0);
  im.height = dictNumber(d, "Height", "H", 0);
  im.imageMask = dictFlag(d, "ImageMask", "IM") ? 1 : 0;
  // A stencil mask has one bit per sample whatever its dictionary says; other images without the
  // key also start at 1.
  im.bitsPerComponent = static_cast<uint8_t>(im.imageMask ? 1 : dictNumber(d, "BitsPerComponent", "BPC", 1));
  // Zero is let through: unless decoded sizes are set later, ipImagePreLoad then computes a size
  // of 0 and loads nothing.
  if (im.width < 0 || im.height < 0) {
    IP_ERR(KVO_ERR_INVALID_IMAGE, "Invalid image data");
    return KVO_ERR_INVALID_IMAGE;
  }
  // A stencil mask is painted in the fill colour, so the one in force at this moment is kept with
  // the object.
  image->fill = page->gstate.fill;
  // The box is the unit square through the matrix.
  KVORect unit{1, 0, 0, 1};
  KVOQuad q;
  kvoQuadFromRect(&q, &unit);
  ipMatrixTransformQuad(&image->quad, &im.matrix, &q);
  kvoQuadBBox(&image->bbox, &image->quad);
  ipContentStampObject(ctx, image);
  return 0;
}

namespace {

// The document's cap on decoded image data (150 MiB).
constexpr uint64_t kImageMemoryCap = 150ull * 1024 * 1024;

// The OPI dictionary of an image: its "1.3" entry, else "2.0"; null without either.
IPDict* opiVersion(IPDoc* doc, IPObj* opi) {
  if (opi && opi->type == IP_REF) opi = ipDocGetObj(doc, opi->u.ref);
  if (!opi || opi->type != IP_DICT) return nullptr;
  for (const char* version : {"1.3", "2.0"}) {
    IPObj* v = dictValue(opi->u.dict, version, nullptr);
    if (v && v->type == IP_DICT) return v->u.dict;
  }
  return nullptr;
}

// The colour space and component count of the samples: the ColorSpace entry parsed (an image
// mask and a space that cannot be parsed read as one gray component; a JPEG 2000 image without
// one has 0 components until its data is read).
void describeSamples(IPPage* page, IPVis* vis) {
  // Needs ipImageLoad to have run on the object. The record is zeroed before the Decode slots are
  // set to -1; the other way round the absent marks would be lost.
  IPImage& im = *vis->u.image;
  IPImageData& d = im.data;
  memset(&d, 0, sizeof d);
  d.bitsPerComponent = im.bitsPerComponent;
  for (float& v : d.decode) v = -1;
  IPObj* cs = im.imageMask ? nullptr : dictValue(im.stream->dict, "ColorSpace", "CS");
  if (cs && ipColourFromSpaceObj(page, cs, &d.colour) == 0 && d.colour.count > 0) return;
  // A colour space that cannot be parsed is tolerated, so its error must not linger and be taken
  // for a failure of the page.
  if (cs) kvoClearError();
  memset(&d.colour, 0, sizeof d.colour);
  if (im.imageMask || cs) ipColourSetGray(&d.colour, 0);
}

KVOBuffer* imageBlocks(IPPage* page) {
  if (!page->imageCache) page->imageCache = kvoBufferCreateX();
  return page->imageCache;
}

// Hands a heap block of decoded data to the page, which frees it with its list.
int keepBlock(IPPage* page, void* block) {
  // Takes ownership in either case: on failure the block is already freed, so a caller must not
  // free it again. The list stores the pointer itself, one per slot.
  KVOBuffer* b = imageBlocks(page);
  if (!b || kvoBufferAppend(b, &block, sizeof block)) {
    free(block);
    return KVO_ERR_MEMORY;
  }
  return 0;
}

// Frees a block the page holds and forgets it; false when the page does not hold it (another
// image object sharing the same samples released it already).
bool dropBlock(IPPage* page, void* block) {
  if (!block || !page->imageCache) return false;
  void** slots = reinterpret_cast<void**>(kvoBufferGetData(page->imageCache));
  uint32_t n = kvoBufferGetLength(page->imageCache) / sizeof(void*);
  for (uint32_t i = 0; i < n; i++)
    if (slots[i] == block) {
      // The slot is emptied rather than removed, so the others keep their places;
      // ipPageFreeImageData later passes the null to free, which ignores it.
      slots[i] = nullptr;
      free(block);
      return true;
    }
  return false;
}

}  // namespace

// Frees the decoded samples and their converted copy and lowers the document's memory count. The
// object itself stays usable: with data null again, ipImagePreLoad decodes the stream afresh.
void ipImageReleaseSamples(IPPage* page, IPVis* vis) {
  if (!page || !vis || (vis->type != IP_VIS_IMAGE && vis->type != IP_VIS_INLINE_IMAGE)) return;
  IPImageData& d = vis->u.image->data;
  IPDoc* doc = page->doc;
  if (IPImageData* c = d.converted) {
    // The count falls only when the page really held the block, so samples shared by several
    // objects are subtracted once. The converted samples go before their record, because their
    // address and length are read from it.
    if (dropBlock(page, c->data) && doc) doc->imageMemory -= c->length;
    dropBlock(page, c);
    d.converted = nullptr;
  }
  if (d.data) {
    if (dropBlock(page, d.data) && doc) doc->imageMemory -= d.length;
    d.data = nullptr;
    d.length = 0;
  }
}

namespace {

bool isImage(const IPVis* v) { return v && (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE); }

}  // namespace

// Builds an image object without putting it in the page's list; that is left to the caller, as
// ipImageAddXObject does. Null means failure.
IPVis* ipImageFromXObject(IPPage* page, IPStream* stream, IPName* name) {
  if (!page || !stream || !stream->dict) {
    IP_ERR(KVO_ERR_INVALID_IMAGE, "Invalid image data");
    return nullptr;
  }
  IPVis* vis = ipVisCreate(page, nullptr, IP_VIS_IMAGE);
  if (!vis) {
    IP_ERR(KVO_ERR_MEMORY, "Xobject: Image");
    return nullptr;
  }
  if (ipImageLoad(page->parser, vis, stream, name)) return nullptr;
  describeSamples(page, vis);
  // OPI: the image's own, else that of the nested forms from the innermost outwards.
  IPObj* opi = dictValue(stream->dict, "OPI", nullptr);
  // formTop is the innermost form, so the walk down to 0 goes outwards and stops at the first OPI
  // entry. If that entry holds neither version, opiVersion gives null and no outer form is tried.
  for (int32_t i = page->formTop; !opi && i >= 0; i--)
    if (page->formStack[i]) opi = dictValue(page->formStack[i], "OPI", nullptr);
  vis->u.image->opi = opiVersion(page->doc, opi);
  return vis;
}

int ipImageAddXObject(IPParseContext* ctx, IPStream* stream, IPName* name) {
  IPPage* page = ipContentPage(ctx);
  if (!page) return 0;
  IPVis* vis = ipImageFromXObject(page, stream, name);
  // Some failures inside ipImageLoad record no error, so a code is supplied here to keep the
  // result from being 0.
  if (!vis) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  ipContentAppend(page, vis);
  return 0;
}

// Stores the Decode array in the sample record once; a record already read is left alone. Returns
// 1 only when there is no Decode, and 0 otherwise, even for a value of the wrong type, which is
// ignored.
int ipImageReadDecode(IPImageData* data, const IPObj* decode) {
  if (!data || data->decodeRead) return 0;
  if (!decode || decode->type == IP_NULL) {
    data->decodeRead = 0;
    return 1;
  }
  if (decode->type != IP_ARRAY) return 0;
  int32_t n = ipArrayGetCount(decode->u.array);
  // The record has room for 30 numbers, the pairs of 15 components; further entries are dropped.
  // An entry that is not a number leaves its slot as it was.
  if (n > 30) n = 30;
  for (int32_t i = 0; i < n; i++) {
    const IPObj* v = ipArrayGet(decode->u.array, i);
    if (v && v->type == IP_INT) data->decode[i] = static_cast<float>(v->u.i);
    else if (v && v->type == IP_REAL) data->decode[i] = v->u.r;
  }
  data->decodeRead = 1;
  return 0;
}

// Inverts the decoded samples in place where Decode runs downwards, recognised by a Dmax of 0. It
// must run once per decoding, since a second pass would undo the first; ipImagePreLoad calls it
// straight after reading.
int ipImageApplyDecodeInversion(IPVis* image, uint32_t byteCount) {
  if (!isImage(image)) return 0;
  IPImageData& d = image->u.image->data;
  if (!d.decodeRead || !d.data) return 0;
  if (byteCount > d.length) byteCount = d.length;
  int n = ipImageDataGetComponentCount(&d);
  // With one bit per sample, whole bytes are inverted, including the unused bits at the end of a
  // row.
  if (d.bitsPerComponent == 1 && n == 1 && d.decode[1] == 0) {
    for (uint32_t i = 0; i < byteCount; i++) d.data[i] = static_cast<uint8_t>(~d.data[i]);
  } else if (d.bitsPerComponent == 8 && n > 0 && n <= 15) {
    for (int j = 0; j < n; j++) {
      // Components are inverted one by one. For RGB with Decode 1 0 0 1 0 1, only red has a Dmax
      // of 0: bytes 0, 3, 6 and so on change, a 200 becoming 55.
      if (d.decode[2 * j + 1] != 0) continue;
      for (uint32_t i = static_cast<uint32_t>(j); i < byteCount; i += static_cast<uint32_t>(n))
        d.data[i] = static_cast<uint8_t>(255 - d.data[i]);
    }
  }
  return 0;
}

// Asks whether size more bytes stay under the document's cap, releasing other images' samples if
// that is needed to make room. Returns 0 when they fit, 1 when they do not, and 31 for inline
// images and those marked notCounted, which are not measured.
int ipDocImageMemoryCheck(IPDoc* doc, IPVis* image, uint64_t size) {
  if (!doc || !isImage(image)) return 1;
  if (image->type == IP_VIS_INLINE_IMAGE || image->u.image->data.notCounted) return 31;
  uint64_t total = doc->imageMemory > 0 ? static_cast<uint64_t>(doc->imageMemory) : 0;
  if (size + total < kImageMemoryCap) return 0;
  // A block as large as the cap can never fit, so this stops before other images are released for
  // nothing.
  if (size >= kImageMemoryCap) return 1;
  // With 100 MiB held and 60 asked for, 160 is over the cap of 150; releasing one image of 20 MiB
  // leaves 80 + 60 = 140, and the walk ends there with 0.
  for (int32_t p = 0; p < doc->pageCount; p++) {
    IPPage* page = doc->pages ? doc->pages[p] : nullptr;
    if (!page) continue;
    for (IPVis* v = ipPageGetListStart(page); v; v = ipVisNextInOrder(v)) {
      // Objects that share this image's samples are passed over as well, since releasing them
      // would free the data this image is using.
      if (v == image || v->type != IP_VIS_IMAGE || !v->u.image->data.data ||
          v->u.image->data.data == image->u.image->data.data)
        continue;
      ipImageReleaseSamples(page, v);
      // The total is read again instead of reduced by the image's length, because a release may
      // also free a converted copy or, for shared samples, nothing.
      total = doc->imageMemory > 0 ? static_cast<uint64_t>(doc->imageMemory) : 0;
      if (total + size < kImageMemoryCap) return 0;
    }
  }
  return 1;
}

// Decodes the image's stream into a block held by the page and, given an output space, tries to
// make a converted copy. A return of 0 does not prove that samples exist: images without a stream,
// of size 0 or over 2 GiB also give 0, so callers must look at data.
int ipImagePreLoad(IPPage* page, IPVis* image, const IPColour* output) {
  if (!page || !page->doc || !isImage(image)) return 0;
  IPImage& im = *image->u.image;
  IPImageData& d = im.data;
  if (d.data || !im.stream) return 0;
  IPDict* dict = im.stream->dict;
  if (dict) {
    IPObj* filter = dictValue(dict, "Filter", "F");
    bool jpx = filter && filter->type == IP_NAME && strcmp(ipNameGetStr(filter->u.name), "JPXDecode") == 0;
    if (filter && filter->type == IP_ARRAY && ipArrayGetCount(filter->u.array) > 0) {
      // In a filter array the last filter is the one that yields the samples, so it decides
      // whether this is JPEG 2000. For such images the Decode entry is not read.
      const IPObj* last = ipArrayGet(filter->u.array, ipArrayGetCount(filter->u.array) - 1);
      jpx = last && last->type == IP_NAME && strcmp(ipNameGetStr(last->u.name), "JPXDecode") == 0;
    }
    if (!jpx) {
      IPObj* decode = dictValue(dict, "Decode", "D");
      IPObj none;
      none.type = IP_NULL;
      none.u.i = 0;
      (void)ipImageReadDecode(&d, decode ? decode : &none);
    }
  }
  // Sizes found by decoding take precedence over the stated ones, here and in the conversion, so
  // that rows are cut at the right length.
  const uint64_t w = static_cast<uint64_t>(im.decodedWidth > 0 ? im.decodedWidth : im.width);
  const uint64_t h = static_cast<uint64_t>(im.decodedHeight > 0 ? im.decodedHeight : im.height);
  const uint64_t n = static_cast<uint64_t>(ipImageDataGetComponentCount(&d));
  // Each row is padded to whole bytes: 3 components of 1 bit over 10 pixels make 30 bits, (30 + 7)
  // / 8 = 4 bytes.
  const uint64_t rowBytes = (n * d.bitsPerComponent * w + 7) / 8;
  const uint64_t size = rowBytes * h;
  // A JPEG 2000 image without a ColorSpace still has 0 components here and leaves at this point
  // unless its colour has been filled in before.
  if (size == 0 || size > 0x7FFFFFFFull) return 0;
  // Over the cap the samples are loaded all the same; only the conversion is skipped.
  int fits = ipDocImageMemoryCheck(page->doc, image, size);
  // An inline image's data is kept as read (filters and all): it is decoded through a stream
  // over it, made and freed here.
  IPStream* over = nullptr;
  if (image->type == IP_VIS_INLINE_IMAGE) {
    over = ipImageOpenInlineData(page->doc, image);
    if (!over) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INVALID_IMAGE;
  } else {
    ipStreamCloseFeeds(im.stream);
    if (int rc = ipStreamReset(im.stream)) {
      ipStreamCloseFeeds(im.stream);
      return rc;
    }
  }
  IPStream* source = over ? over : im.stream;
  // The temporary stream over inline data is freed, while an XObject's stream belongs to the image
  // and only has its feeds closed. Every way out from here on must pass through this once.
  auto closeSource = [&] {
    if (over) ipStreamFreeOverString(over);
    else ipStreamCloseFeeds(im.stream);
  };
  uint8_t* buffer = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(size), "ipImagePreLoad"));
  if (!buffer) {
    closeSource();
    return KVO_ERR_MEMORY;
  }
  uint64_t got = 0;
  while (got < size) {
    // The read takes an int count, so large images are fetched in pieces of at most 1 GiB.
    int r = ipStreamRead(source, buffer + got, static_cast<int>(std::min<uint64_t>(size - got, 1u << 30)));
    // End of data and a read error both end the loop; what arrived before is kept, and only an
    // entirely empty result counts as a failure.
    if (r <= 0) break;
    got += static_cast<uint64_t>(r);
  }
  closeSource();
  if (got == 0) {
    free(buffer);
    int rc = kvoErrorCode();
    return rc ? rc : KVO_ERR_READ;
  }
  // A stream a few rows short: the stated height becomes the rows it holds.
  if (got < size && got * 10 > size * 9 && rowBytes > 0) im.height = static_cast<int32_t>(got / rowBytes);
  // On failure keepBlock has already freed the buffer, and the record has not been pointed at it
  // yet.
  if (int rc = keepBlock(page, buffer)) return rc;
  d.data = buffer;
  // The length is what was read, not what was allocated, because pixel access checks against it.
  // The same number is added to the document's count, so a release subtracts exactly what was
  // added here.
  d.length = static_cast<uint32_t>(got);
  page->doc->imageMemory += static_cast<int64_t>(got);
  ipImageApplyDecodeInversion(image, d.length);
  // A result of 1 from the cap check is not tested here: the conversion makes its own check with
  // the size of its own output.
  if (output && image->type == IP_VIS_IMAGE && fits != 31 && d.colour.kind != IP_COLOUR_SEPARATION &&
      d.colour.kind != IP_COLOUR_DEVICEN && !d.paletteHeld)
    return ipImageConvertToOutputColourSpace(page, image, output, 0);
  return 0;
}

int ipImageGetPixelColour(IPVis* image, IPColour* out, int32_t x, int32_t y, int32_t rowWidth) {
  if (!isImage(image)) return 0;
  return ipImageDataGetPixelColour(&image->u.image->data, out, x, y, rowWidth);
}

// Converts a colour in place. It is first resolved to a basic space, then turned into the family
// of the target's kind, with Cal spaces treated like their device counterparts; for other target
// kinds the resolved colour is left as it is.
int ipColourConvertToSpace(IPPage* page, const IPColour* target, IPColour* colour) {
  if (!target || !colour) return 0;
  if (int rc = ipColourResolve(page, colour, colour, nullptr)) return rc;
  switch (target->kind) {
    case IP_COLOUR_GRAY:
    case IP_COLOUR_CALGRAY: ipColourToGray(colour, colour); break;
    case IP_COLOUR_RGB:
    case IP_COLOUR_CALRGB: ipColourToRGB(colour, colour); break;
    case IP_COLOUR_CMYK:
    case IP_COLOUR_CALCMYK: ipColourToCMYK(colour, colour); break;
    default: break;
  }
  return 0;
}

// Makes an 8-bit copy of the samples in the target space and hangs it on the record as converted;
// the original samples stay. Without force, a copy that is not needed or does not fit the cap is
// skipped with 0, so a caller has to test converted.
int ipImageConvertToOutputColourSpace(IPPage* page, IPVis* image, const IPColour* target, int force) {
  if (!page || !isImage(image) || !target) return 0;
  IPImage& im = *image->u.image;
  IPImageData& d = im.data;
  if (d.converted || !d.data) return 0;
  // Samples of 1 or 4 bits are converted even within the same space, which widens them to 8 bits.
  if (!force && d.colour.kind == target->kind && d.bitsPerComponent != 1 && d.bitsPerComponent != 4) return 0;
  IPColour space = *target;
  // One-component gray stays gray for a three-component target: the copy then needs one byte per
  // pixel instead of three.
  if (d.colour.kind == IP_COLOUR_GRAY && ipImageDataGetComponentCount(&d) == 1 && target->count == 3) {
    memset(&space, 0, sizeof space);
    ipColourSetGray(&space, 0);
  }
  const uint64_t w = static_cast<uint64_t>(im.decodedWidth > 0 ? im.decodedWidth : im.width);
  const uint64_t h = static_cast<uint64_t>(im.decodedHeight > 0 ? im.decodedHeight : im.height);
  const uint64_t size = static_cast<uint64_t>(space.count) * w * h;
  if (size == 0) {
    IP_ERR(KVO_ERR_BUFFER_TOO_SMALL, "imageConvertToOutputColourSpace image size is zero");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  if (size > 0x7FFFFFFFull) return 0;
  // 31 skips the conversion too, as does 1. Even a refused request may have released other images'
  // samples.
  if (!force && ipDocImageMemoryCheck(page->doc, image, size) != 0) return 0;  // "Not enough RAM to pre-convert"
  uint8_t* out = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(size), "ipImageConvertToOutputColourSpace"));
  if (!out) return KVO_ERR_MEMORY;
  uint8_t* at = out;
  float room[IP_COLOUR_MORE_ROOM];
  for (uint64_t y = 0; y < h; y++) {
    for (uint64_t x = 0; x < w; x++) {
      IPColour c{};
      // The room is handed over anew for each pixel, because ipImageDataGetPixelColour sets the
      // pointer to null for colours of four components or fewer.
      c.c.more = room;
      if (ipImageDataGetPixelColour(&d, &c, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w))) {
        kvoClearError();  // rows past the data read as zero samples
        // A failed read can leave this pointer null or aimed at the block of the image's own
        // colour; it is put back before all components are zeroed.
        c.c.more = room;
        for (int k = 0; k < IP_COLOUR_MAX_COMPONENTS; k++) c.c[k] = 0;
      }
      (void)ipColourConvertToSpace(page, &space, &c);
      for (int k = 0; k < space.count; k++) {
        // Values are clamped to 0..1 and then cut, not rounded: 0.5 * 255 = 127.5 is stored as
        // 127.
        float v = c.c[k] < 0 ? 0 : c.c[k] > 1 ? 1 : c.c[k];
        *at++ = static_cast<uint8_t>(v * 255);
      }
    }
  }
  auto* copy = static_cast<IPImageData*>(kvoMalloc(sizeof(IPImageData), "ImageConvertToOutputColourSpace"));
  if (!copy) {
    free(out);
    return KVO_ERR_MEMORY;
  }
  *copy = d;
  // The copy begins with all of the original's fields, so whatever differs for the converted
  // samples has to be overwritten below.
  copy->data = out;
  copy->length = static_cast<uint32_t>(size);
  copy->colour = space;
  copy->bitsPerComponent = 8;
  copy->convertedBits = 0;
  copy->convertedCount = 0;
  // Any Decode inversion is already in the samples the copy was made from; cleared, this flag
  // keeps ipImageApplyDecodeInversion from applying it again.
  copy->decodeRead = 0;
  copy->converted = nullptr;
  // keepBlock frees its own block when it fails, so each error path frees just the other one: the
  // record here, the samples (by then in the page's list) below.
  if (int rc = keepBlock(page, out)) {
    free(copy);
    return rc;
  }
  if (int rc = keepBlock(page, copy)) {
    dropBlock(page, out);
    return rc;
  }
  // The copy is attached only once the page holds both blocks, so a failure never leaves the image
  // with a half-made one.
  d.converted = copy;
  if (page->doc) page->doc->imageMemory += static_cast<int64_t>(size);
  return 0;
}

// Frees the blocks wholesale without visiting the image objects, whose data and converted pointers
// are not reset; they must not be followed afterwards.
void ipPageFreeImageData(IPPage* page) {
  if (!page || !page->imageCache) return;
  void** slots = reinterpret_cast<void**>(kvoBufferGetData(page->imageCache));
  uint32_t n = kvoBufferGetLength(page->imageCache) / sizeof(void*);
  for (uint32_t i = 0; i < n; i++) free(slots[i]);
  kvoBufferFree(page->imageCache);
  page->imageCache = nullptr;
}

// BI leaves a mark on the operand stack; ipfInlineImage later searches down to it to find where
// the image's keys begin.
int ipfBeginInlineImage(IPParseContext* ctx) {
  IPObj mark;
  mark.type = IP_MARK;
  mark.u.pos = 0;
  return ipParseContextPush(ctx, &mark);
}

int ipfInlineImage(IPParseContext* ctx) {
  IPPage* page = ipContentPage(ctx);
  IPStream* source = ipParseContextCurrentStream(ctx);
  // The key-value pairs since BI become the image's dictionary.
  int32_t mark = ctx->opsTop;
  while (mark >= 0 && ctx->ops[mark].type != IP_MARK) mark--;
  if (mark < 0) {
    IP_ERR(KVO_ERR_UNMATCHED_MARK, "ID without BI");
    return KVO_ERR_UNMATCHED_MARK;
  }
  if (!page || !source || !source->head) {
    // The keys and the mark are taken off even when there is nothing to read, so they cannot pass
    // as operands of the next operator.
    ctx->opsTop = mark - 1;
    return page ? KVO_ERR_READ : 0;
  }
  IPDict* dict = ipDictCreateInPool(page->doc, page->objectArena);
  if (!dict) return KVO_ERR_MEMORY;
  // Pairs are read upwards from the mark: with the mark at 2 and the top at 6, they are 3/4 and
  // 5/6. A last key without a value is dropped, as is a pair whose key is not a name.
  for (int32_t i = mark + 1; i + 1 <= ctx->opsTop; i += 2)
    if (ctx->ops[i].type == IP_NAME) ipDictPut(dict, ctx->ops[i].u.name, &ctx->ops[i + 1]);
  ctx->opsTop = mark - 1;
  // The data: after the one white-space byte that ends ID, up to white space, EI and a
  // delimiter (or the end of the content).
  IPFeed* feed = source->head;
  int c = ipFeedGetc(feed);
  std::string data;
  if (c >= 0 && !(c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0)) data += static_cast<char>(c);
  for (;;) {
    c = ipFeedGetc(feed);
    // Content that ends without EI is accepted: everything read so far becomes the data.
    if (c < 0) break;
    // Data running on into the next stream of a page's contents: no separator.
    if (c == '\n' && ipFeedAtJoin(feed)) continue;
    data += static_cast<char>(c);
    size_t n = data.size();
    // For the data "ab" followed by " EI Q", the test succeeds when the buffer holds "ab EI": a
    // space stands before EI and one after it, and cutting three bytes leaves "ab".
    if (n >= 3 && data[n - 2] == 'E' && data[n - 1] == 'I') {
      char before = data[n - 3];
      if (before == ' ' || before == '\n' || before == '\r' || before == '\t' || before == '\f' || before == 0) {
        int after = ipFeedGetc(feed);
        // Image data may contain the letters EI by chance, so the byte after them must also look
        // like the end of an operator.
        if (after < 0 || after == ' ' || after == '\n' || after == '\r' || after == '\t' || after == '\f' ||
            after == '/' || after == 'Q' || after == 'q' || after == '%') {
          // The byte is given back because it may itself be content, such as a Q written directly
          // after EI.
          if (after >= 0) ipFeedUngetc(feed, after);
          data.resize(n - 3);
          break;
        }
        // Not the end after all: the byte goes back and the loop reads it again as data.
        ipFeedUngetc(feed, after);
      }
    }
    if (data.size() > kMaxInline) {
      IP_ERR(KVO_ERR_LIMIT, "Inline image too large");
      return KVO_ERR_LIMIT;
    }
  }
  IPSTRING* bytes = ipStringCreate(page->objectArena, data.data(), static_cast<uint32_t>(data.size()));
  IPStream* stream = ipStreamCreate(page->doc, page->objectArena);
  if (!bytes || !stream) return KVO_ERR_MEMORY;
  stream->dict = dict;
  stream->isInline = 1;
  stream->length = static_cast<int64_t>(data.size());
  IPVis* vis = ipVisCreate(page, nullptr, IP_VIS_INLINE_IMAGE);
  if (!vis) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (int rc = ipImageLoad(ctx, vis, stream, nullptr)) return rc;
  // Runs after ipImageLoad, which sets the stream and bit depth it reads. The object joins the
  // page's list last, so a failure before that adds nothing to it.
  describeSamples(page, vis);
  // The data stays as read (filters and all); the stream record holds the dictionary.
  vis->u.image->samples = bytes;
  ipContentAppend(page, vis);
  return 0;
}

// Opens a fresh decoding stream over the bytes ipfInlineImage kept in samples. The caller must
// free it with ipStreamFreeOverString; its dictionary is borrowed from the image's stream. Null
// when there is no data or a filter cannot be set up.
IPStream* ipImageOpenInlineData(IPDoc* doc, const IPVis* image) {
  const IPStream* stream = image && image->type == IP_VIS_INLINE_IMAGE ? image->u.image->stream : nullptr;
  auto* bytes = static_cast<IPSTRING*>(image ? image->u.image->samples : nullptr);
  if (!stream || !bytes) {
    IP_ERR(KVO_ERR_INVALID_IMAGE, "Inline image has no data");
    return nullptr;
  }
  IPStream* over = ipStreamOverString(bytes);
  if (!over) return nullptr;
  over->owner = doc;
  // The dictionary has to be in place before the filter is looked up on this stream.
  over->dict = stream->dict;
  over->isInline = 1;
  over->length = bytes->length;
  IPObj* filter = ipStreamGetFilter(doc, over);
  if (filter && ipStreamApplyFilters(over, filter) != 0) {
    ipStreamFreeOverString(over);
    return nullptr;
  }
  return over;
}

int ipImageDataGetBitsPerComponent(const IPImageData* data) { return data ? data->bitsPerComponent : 0; }

int ipImageDataGetComponentCount(const IPImageData* data) {
  if (!data) return 0;
  // An indexed image stores one palette index per pixel, however many components its colours have.
  return data->colour.kind == IP_COLOUR_INDEXED ? 1 : data->colour.count;
}

// Reads one pixel as a colour in the image's own space, with components scaled to 0..1 or, for
// indexed images, the bare index. For more than four components the caller must set out's room
// beforehand. Range errors are recorded and returned.
int ipImageDataGetPixelColour(const IPImageData* data, IPColour* out, int32_t x, int32_t y, int32_t rowWidth) {
  if (!data || !out) return 0;
  // Components past the fourth go in the room out brings (ipColourUseBuffer), never in the
  // block of the data's colour, which the image's copies share.
  float* room = out->c.more;
  *out = data->colour;
  const uint64_t n = static_cast<uint64_t>(ipImageDataGetComponentCount(data));
  const uint64_t b = data->bitsPerComponent;
  bool indexed = data->colour.kind == IP_COLOUR_INDEXED;
  if (n == 0 || n > IP_COLOUR_MAX_COMPONENTS || x < 0 || y < 0 || rowWidth <= 0) {
    IP_ERR(KVO_ERR_RANGE, "Pixel outside the image data");
    return KVO_ERR_RANGE;
  }
  // The data's own block is refused as room, since writing the pixel there would alter the colour
  // shared with the image's copies.
  if (n > IP_COLOUR_INLINE && (!room || room == data->colour.c.more)) {
    IP_ERR(KVO_ERR_RANGE, "Pixel colour of more than four components without room for them");
    return KVO_ERR_RANGE;
  }
  out->c.more = n > IP_COLOUR_INLINE ? room : nullptr;
  for (int i = 0; i < IP_COLOUR_MAX_COMPONENTS && (i < IP_COLOUR_INLINE || out->c.more); i++) out->c[i] = 0;
  const uint64_t rowBytes = (n * b * static_cast<uint64_t>(rowWidth) + 7) / 8;
  // For 8-bit RGB 10 pixels wide a row is 30 bytes; the pixel x = 2, y = 1 starts at bit 240 + 48
  // = 288, byte 36.
  const uint64_t bit = static_cast<uint64_t>(y) * rowBytes * 8 + static_cast<uint64_t>(x) * n * b;
  // The pixel's last bit must lie within the bytes really read, so the missing rows of a short
  // stream fail here. This check also covers the second byte of a 16-bit sample.
  if (!data->data || bit + n * b > static_cast<uint64_t>(data->length) * 8) {
    IP_ERR(KVO_ERR_RANGE, "Pixel outside the image data");
    return KVO_ERR_RANGE;
  }
  // The sample of component i, as an unsigned value of b bits.
  auto sample = [&](uint64_t i) -> uint32_t {
    uint64_t at = bit + i * b;
    const uint8_t* p = data->data + (at >> 3);
    switch (b) {
      case 8: return p[0];
      case 16: return static_cast<uint32_t>(p[0]) << 8 | p[1];
      // Samples are packed from the high bit down. In a byte 0xA7 of 4-bit samples, the first is
      // shifted by 4 and gives 10, the second by 0 and gives 7.
      case 1: case 2: case 4: return (p[0] >> (8 - (at & 7) - b)) & ((1u << b) - 1);
      default: return 0;
    }
  };
  bool flip = data->decode[0] != 0 && data->decode[0] != -1;
  if (indexed) {
    uint32_t v = sample(0);
    if (b == 1 && flip) v ^= 1u;
    if (b == 2 && flip) v = 3 - v;
    // The index is passed on unscaled, so 7 comes out as 7.0.
    out->c[0] = static_cast<float>(v);
    return 0;
  }
  // Two-bit samples use these rounded thirds: a 1 becomes 0.33, which the conversion to 8 bits
  // stores as 84.
  static const float kTwoBit[4] = {0.0f, 0.33f, 0.66f, 1.0f};
  for (uint64_t i = 0; i < n; i++) {
    uint32_t v = sample(i);
    switch (b) {
      case 8: out->c[i] = static_cast<float>(v) / 255.0f; break;
      case 16: out->c[i] = static_cast<float>(v) / 65535.0f; break;
      case 1: out->c[i] = v ? 1.0f : 0.0f; break;
      case 2: out->c[i] = kTwoBit[v]; break;
      case 4: out->c[i] = static_cast<float>(v) / 15.0f; break;
      default: break;
    }
  }
  return 0;
}
