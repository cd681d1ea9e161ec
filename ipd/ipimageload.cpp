// Image objects of the page parse: image XObjects drawn by Do and inline images (BI, the
// key-value pairs, ID, the data, EI). An image object keeps its stream (an inline image a
// stream over a copy of its data with the inline dictionary as read), its resource name, its
// size and the CTM, so that it is written back exactly as it was given.
#include "ipd/ipimageload.h"

#include <cstring>
#include <string>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipcontent.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipjoinfeed.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipopsupport.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipstring.h"
#include "ipd/ipvisual.h"

namespace {

// Largest inline image data read.
constexpr size_t kMaxInline = 64u * 1024 * 1024;

int32_t dictNumber(IPDict* d, const char* key, const char* shortKey, int32_t fallback) {
  for (const char* k : {key, shortKey}) {
    if (!k) continue;
    IPDictEntry* e = ipDictFindEntry(d, ipNameFromStr(k));
    if (e && e->value.type == IP_INT) return e->value.u.i;
    if (e && e->value.type == IP_REAL) return static_cast<int32_t>(e->value.u.r);
  }
  return fallback;
}

bool dictFlag(IPDict* d, const char* key, const char* shortKey) {
  for (const char* k : {key, shortKey}) {
    IPDictEntry* e = k ? ipDictFindEntry(d, ipNameFromStr(k)) : nullptr;
    if (e && e->value.type == IP_BOOL) return e->value.u.i != 0;
  }
  return false;
}

}  // namespace

int ipImageLoad(IPParseContext* ctx, IPVis* image, IPStream* stream, IPName* name) {
  IPPage* page = ipContentPage(ctx);
  if (!page || !image || !stream || !stream->dict) return KVO_ERR_INVALID_IMAGE;
  IPImage& im = image->u.image;
  IPDict* d = stream->dict;
  im.stream = stream;
  im.name = name;
  im.matrix = page->gstate.ctm;
  im.width = dictNumber(d, "Width", "W", 0);
  im.height = dictNumber(d, "Height", "H", 0);
  im.imageMask = dictFlag(d, "ImageMask", "IM") ? 1 : 0;
  im.bitsPerComponent = static_cast<uint8_t>(im.imageMask ? 1 : dictNumber(d, "BitsPerComponent", "BPC", 1));
  if (im.width < 0 || im.height < 0) {
    IP_ERR(KVO_ERR_INVALID_IMAGE, "Invalid image data");
    return KVO_ERR_INVALID_IMAGE;
  }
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

int ipImageAddXObject(IPParseContext* ctx, IPStream* stream, IPName* name) {
  IPPage* page = ipContentPage(ctx);
  if (!page) return 0;
  IPVis* vis = ipVisCreate(page, nullptr, IP_VIS_IMAGE);
  if (!vis) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (int rc = ipImageLoad(ctx, vis, stream, name)) return rc;
  ipContentAppend(page, vis);
  return 0;
}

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
    ctx->opsTop = mark - 1;
    return page ? KVO_ERR_READ : 0;
  }
  IPDict* dict = ipDictCreateInPool(page->doc, page->objectArena);
  if (!dict) return KVO_ERR_MEMORY;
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
    if (c < 0) break;
    // Data running on into the next stream of a page's contents: no separator.
    if (c == '\n' && ipFeedAtJoin(feed)) continue;
    data += static_cast<char>(c);
    size_t n = data.size();
    if (n >= 3 && data[n - 2] == 'E' && data[n - 1] == 'I') {
      char before = data[n - 3];
      if (before == ' ' || before == '\n' || before == '\r' || before == '\t' || before == '\f' || before == 0) {
        int after = ipFeedGetc(feed);
        if (after < 0 || after == ' ' || after == '\n' || after == '\r' || after == '\t' || after == '\f' ||
            after == '/' || after == 'Q' || after == 'q' || after == '%') {
          if (after >= 0) ipFeedUngetc(feed, after);
          data.resize(n - 3);
          break;
        }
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
  // The data stays as read (filters and all); the stream record holds the dictionary.
  vis->u.image.samples = bytes;
  ipContentAppend(page, vis);
  return 0;
}

int ipImageDataGetBitsPerComponent(const IPImageData* data) { return data ? data->bitsPerComponent : 0; }

int ipImageDataGetComponentCount(const IPImageData* data) {
  if (!data) return 0;
  return data->colour.kind == IP_COLOUR_INDEXED ? 1 : data->colour.count;
}

int ipImageDataGetPixelColour(const IPImageData* data, IPColour* out, int32_t x, int32_t y, int32_t rowWidth) {
  if (!data || !out) return 0;
  *out = data->colour;
  const uint64_t n = static_cast<uint64_t>(ipImageDataGetComponentCount(data));
  const uint64_t b = data->bitsPerComponent;
  bool indexed = data->colour.kind == IP_COLOUR_INDEXED;
  if (n == 0 || n > IP_COLOUR_MAX_COMPONENTS || x < 0 || y < 0 || rowWidth <= 0) {
    IP_ERR(KVO_ERR_RANGE, "Pixel outside the image data");
    return KVO_ERR_RANGE;
  }
  memset(out->c, 0, sizeof out->c);
  const uint64_t rowBytes = (n * b * static_cast<uint64_t>(rowWidth) + 7) / 8;
  const uint64_t bit = static_cast<uint64_t>(y) * rowBytes * 8 + static_cast<uint64_t>(x) * n * b;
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
      case 1: case 2: case 4: return (p[0] >> (8 - (at & 7) - b)) & ((1u << b) - 1);
      default: return 0;
    }
  };
  bool flip = data->decode[0] != 0 && data->decode[0] != -1;
  if (indexed) {
    uint32_t v = sample(0);
    if (b == 1 && flip) v ^= 1u;
    if (b == 2 && flip) v = 3 - v;
    out->c[0] = static_cast<float>(v);
    return 0;
  }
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
