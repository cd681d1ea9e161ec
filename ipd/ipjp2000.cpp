// JPX decoder feed over OpenJPEG. Owns IPJPXFeed: the decoded image of the current run, the
// reduction level, the output geometry and one packed row. At a reset the whole encoded data
// is read from the base (cut before a trailing "endstream" that a corrected Length takes
// in), and the JP2, J2K and JPT formats are tried in turn on an in-memory stream. Invariants:
// the row length is the sum of every component's bits over the width, so packing never runs
// past the row; a component smaller than the image (subsampled) is read at its own scaled
// position, never past its size; nothing is decoded whose sample count passes
// IP_JPX_MAX_SAMPLES. Failures: 5 when no format decodes, 28 for an oversized image, 32 for
// an unsuitable library, 4 for memory; the library's own messages are not shown. One thread
// per feed.
#include "ipd/ipjp2000.h"

#include <openjpeg.h>

#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

constexpr char kEndstream[] = "endstream";
constexpr int kReadChunk = 64 * 1024;

struct IPJPXFeed : IPFeed {
  opj_image_t* image;
  int32_t reduction;
  int64_t width;
  int64_t height;
  int32_t components;
  int64_t rowLength;
  uint8_t* row;
  int64_t rowLeft;
  uint8_t* rowNext;
  int64_t nextRow;
  uint8_t active;
  uint8_t probe;  // choose the reduction at the next reset
};

struct JPXMemory {
  const uint8_t* data;
  OPJ_SIZE_T size;
  OPJ_SIZE_T pos;
};

OPJ_SIZE_T memRead(void* buffer, OPJ_SIZE_T n, void* user) {
  JPXMemory* m = static_cast<JPXMemory*>(user);
  if (m->pos >= m->size) return static_cast<OPJ_SIZE_T>(-1);
  OPJ_SIZE_T take = m->size - m->pos < n ? m->size - m->pos : n;
  memcpy(buffer, m->data + m->pos, take);
  m->pos += take;
  return take;
}

OPJ_OFF_T memSkip(OPJ_OFF_T n, void* user) {
  JPXMemory* m = static_cast<JPXMemory*>(user);
  if (n < 0) {
    OPJ_SIZE_T back = static_cast<OPJ_SIZE_T>(-n);
    if (back > m->pos) back = m->pos;
    m->pos -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  OPJ_SIZE_T fwd = static_cast<OPJ_SIZE_T>(n);
  if (fwd > m->size - m->pos) fwd = m->size - m->pos;
  m->pos += fwd;
  return static_cast<OPJ_OFF_T>(fwd);
}

OPJ_BOOL memSeek(OPJ_OFF_T to, void* user) {
  JPXMemory* m = static_cast<JPXMemory*>(user);
  if (to < 0 || static_cast<OPJ_SIZE_T>(to) > m->size) return OPJ_FALSE;
  m->pos = static_cast<OPJ_SIZE_T>(to);
  return OPJ_TRUE;
}

void quiet(const char*, void*) {}

void jpxRelease(IPJPXFeed* f) {
  if (f->image) opj_image_destroy(f->image);
  f->image = nullptr;
  free(f->row);
  f->row = nullptr;
  f->active = 0;
  f->rowLeft = 0;
}

int64_t ceilShift(int64_t v, int r) { return (v + (int64_t{1} << r) - 1) >> r; }

// Bytes of one row for the probe: width x components x first precision, rounded up.
int64_t probeRowLength(int64_t width, int components, int precision) {
  return (width * components * precision + 7) / 8;
}

// The whole encoded data of the base, cut before "endstream". Null when nothing came.
uint8_t* readEncoded(IPJPXFeed* f, size_t* size) {
  int64_t limit = f->length > 0 && f->length < IP_JPX_MAX_ENCODED ? f->length : IP_JPX_MAX_ENCODED;
  size_t cap = 0, used = 0;
  uint8_t* data = nullptr;
  for (;;) {
    if (static_cast<int64_t>(used) >= limit) break;
    if (used == cap) {
      size_t grow = cap ? cap * 2 : kReadChunk;
      if (static_cast<int64_t>(grow) > limit) grow = static_cast<size_t>(limit);
      uint8_t* more = static_cast<uint8_t*>(kvoRealloc(data, grow, "ipJP2FeedReset"));
      if (!more) {
        free(data);
        return nullptr;
      }
      data = more;
      cap = grow;
    }
    int want = cap - used < static_cast<size_t>(kReadChunk) ? static_cast<int>(cap - used) : kReadChunk;
    int got = ipFeedRead(f->base, data + used, want);
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  if (used == 0) {
    free(data);
    return nullptr;
  }
  // A corrected Length takes in the line end and the word endstream.
  const size_t wordLength = sizeof kEndstream - 1;
  for (size_t at = 0; at + wordLength <= used; at++)
    if (memcmp(data + at, kEndstream, wordLength) == 0) {
      used = at;
      break;
    }
  *size = used;
  return data;
}

uint32_t bigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// True when the codestream's SIZ marker (right after the SOC marker, in a raw codestream or
// inside a JP2 box) declares more tiles times components than a decoding may hold. Checked
// before the library reads the header, since reading it already sets up every tile.
bool tooManyTiles(const uint8_t* data, size_t size) {
  static const uint8_t kSocSiz[4] = {0xFF, 0x4F, 0xFF, 0x51};
  const void* hit = memmem(data, size, kSocSiz, sizeof kSocSiz);
  if (!hit) return false;
  size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data) + 4;
  // Lsiz, Rsiz, then Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz and Csiz.
  if (size - at < 2 + 2 + 8 * 4 + 2) return false;
  const uint8_t* p = data + at + 4;
  int64_t x = bigEndian32(p), y = bigEndian32(p + 4);
  int64_t tileW = bigEndian32(p + 16), tileH = bigEndian32(p + 20);
  int64_t tileX = bigEndian32(p + 24), tileY = bigEndian32(p + 28);
  int64_t components = (static_cast<int64_t>(p[32]) << 8) | p[33];
  if (tileW == 0 || tileH == 0 || x <= tileX || y <= tileY) return false;  // the library refuses it
  int64_t across = (x - tileX + tileW - 1) / tileW, down = (y - tileY + tileH - 1) / tileH;
  if (across > IP_JPX_MAX_TILE_COMPONENTS || down > IP_JPX_MAX_TILE_COMPONENTS) return true;
  return across * down * components > IP_JPX_MAX_TILE_COMPONENTS;
}

// Tries one codec format; on success the decoded image is in f->image.
bool tryFormat(IPJPXFeed* f, OPJ_CODEC_FORMAT format, JPXMemory* mem, bool* tooLarge) {
  mem->pos = 0;
  opj_codec_t* codec = opj_create_decompress(format);
  if (!codec) return false;
  opj_set_info_handler(codec, quiet, nullptr);
  opj_set_warning_handler(codec, quiet, nullptr);
  opj_set_error_handler(codec, quiet, nullptr);
  opj_dparameters_t parms;
  opj_set_default_decoder_parameters(&parms);
  parms.cp_layer = 0;  // all quality layers
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  bool ok = false;
  if (!opj_setup_decoder(codec, &parms)) goto done;
  stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  if (!stream) goto done;
  opj_stream_set_user_data(stream, mem, nullptr);
  opj_stream_set_user_data_length(stream, mem->size);
  opj_stream_set_read_function(stream, memRead);
  opj_stream_set_skip_function(stream, memSkip);
  opj_stream_set_seek_function(stream, memSeek);
  if (!opj_read_header(stream, codec, &image) || !image || image->numcomps == 0 || !image->comps) goto done;
  {
    int64_t w = static_cast<int64_t>(image->x1) - image->x0;
    int64_t h = static_cast<int64_t>(image->y1) - image->y0;
    if (w <= 0 || h <= 0) goto done;
    int resolutions = 33;
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (info && info->m_default_tile_info.tccp_info) {
      for (OPJ_UINT32 c = 0; c < info->nbcomps; c++) {
        int n = static_cast<int>(info->m_default_tile_info.tccp_info[c].numresolutions);
        if (n < resolutions) resolutions = n;
      }
    }
    opj_destroy_cstr_info(&info);
    if (resolutions < 1) resolutions = 1;
    int r = f->reduction;
    if (f->probe) {
      r = 0;
      int precision = static_cast<int>(image->comps[0].prec);
      while (r < resolutions - 1 &&
             (h >> r) * probeRowLength(ceilShift(w, r), static_cast<int>(image->numcomps), precision) >=
                 IP_JPX_PROBE_LIMIT)
        r++;
    }
    if (r > resolutions - 1) r = resolutions - 1;
    f->reduction = r;
    int64_t samples = 0;
    for (OPJ_UINT32 c = 0; c < image->numcomps; c++) {
      int64_t dx = image->comps[c].dx ? image->comps[c].dx : 1;
      int64_t dy = image->comps[c].dy ? image->comps[c].dy : 1;
      samples += ceilShift((w + dx - 1) / dx, r) * ceilShift((h + dy - 1) / dy, r);
      if (samples > IP_JPX_MAX_SAMPLES) {
        *tooLarge = true;
        goto done;
      }
    }
    if (r > 0 && !opj_set_decoded_resolution_factor(codec, static_cast<OPJ_UINT32>(r))) goto done;
  }
  if (!opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream)) goto done;
  ok = true;
done:
  if (stream) opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  if (ok) f->image = image;
  else if (image) opj_image_destroy(image);
  return ok;
}

// Checks the decoded components and sets the output geometry.
bool jpxGeometry(IPJPXFeed* f) {
  opj_image_t* im = f->image;
  int r = f->reduction;
  f->width = ceilShift(static_cast<int64_t>(im->x1) - im->x0, r);
  f->height = (static_cast<int64_t>(im->y1) - im->y0) >> r;
  f->components = static_cast<int32_t>(im->numcomps);
  if (f->width <= 0 || f->height <= 0) return false;
  int64_t bits = 0;
  for (OPJ_UINT32 c = 0; c < im->numcomps; c++) {
    const opj_image_comp_t& comp = im->comps[c];
    if (!comp.data || comp.w == 0 || comp.h == 0 || comp.prec < 1 || comp.prec > 31) return false;
    bits += static_cast<int64_t>(comp.prec);
  }
  f->rowLength = (f->width * bits + 7) / 8;
  // Subsampled components decode small but are delivered at the full width.
  return f->rowLength <= IP_JPX_MAX_SAMPLES;
}

int jpxReset(IPFeed* feed) {
  IPJPXFeed* f = static_cast<IPJPXFeed*>(feed);
  jpxRelease(f);
  const char* version = opj_version();
  if (!version || strncmp(version, "2.", 2) != 0) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "OpenJpeg library is not '%s' but '%s'", "2.x", version ? version : "");
    f->ended = 1;
    return KVO_ERR_SYSTEM;
  }
  size_t size = 0;
  uint8_t* data = readEncoded(f, &size);
  if (!data) {
    int code = kvoErrorCode() == KVO_ERR_MEMORY ? KVO_ERR_MEMORY : KVO_ERR_OPEN;
    if (code == KVO_ERR_OPEN) KVO_SET_ERROR(KVO_ERR_OPEN, "%s", ipGStrTranslate("Unsupported type of JPEG2000 image"));
    f->ended = 1;
    return code;
  }
  JPXMemory mem{data, size, 0};
  bool tooLarge = tooManyTiles(data, size);
  bool ok = !tooLarge && (tryFormat(f, OPJ_CODEC_JP2, &mem, &tooLarge) ||
                          (!tooLarge && tryFormat(f, OPJ_CODEC_J2K, &mem, &tooLarge)) ||
                          (!tooLarge && tryFormat(f, OPJ_CODEC_JPT, &mem, &tooLarge)));
  free(data);
  f->probe = 0;
  if (!ok || !jpxGeometry(f)) {
    jpxRelease(f);
    f->ended = 1;
    if (tooLarge) {
      KVO_SET_ERROR(KVO_ERR_LIMIT, "%s", ipGStrTranslate("JPEG2000 image too large to decode"));
      return KVO_ERR_LIMIT;
    }
    KVO_SET_ERROR(KVO_ERR_OPEN, "%s", ipGStrTranslate("Unsupported type of JPEG2000 image"));
    return KVO_ERR_OPEN;
  }
  f->row = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(f->rowLength), "JP2 ScanBuff"));
  if (!f->row) {
    jpxRelease(f);
    f->ended = 1;
    return KVO_ERR_MEMORY;
  }
  f->nextRow = 0;
  f->rowLeft = 0;
  f->active = 1;
  return 0;
}

// Packs row y of the decoded image into the row buffer.
void ipJPXPackRow(IPJPXFeed* f, int64_t y) {
  opj_image_t* im = f->image;
  memset(f->row, 0, static_cast<size_t>(f->rowLength));
  int64_t bit = 0;
  for (int64_t x = 0; x < f->width; x++) {
    for (int32_t c = 0; c < f->components; c++) {
      const opj_image_comp_t& comp = im->comps[c];
      int64_t cx = x * comp.w / f->width;
      int64_t cy = y * comp.h / f->height;
      int64_t v = comp.data[cy * comp.w + cx];
      if (comp.sgnd) v += int64_t{1} << (comp.prec - 1);  // signed samples are shifted to unsigned
      const int prec = static_cast<int>(comp.prec);
      const int64_t maxValue = (int64_t{1} << prec) - 1;
      if (v < 0) v = 0;
      if (v > maxValue) v = maxValue;
      if (prec == 8 && (bit & 7) == 0) {
        f->row[bit >> 3] = static_cast<uint8_t>(v);
        bit += 8;
        continue;
      }
      for (int b = prec - 1; b >= 0; b--, bit++)
        if ((v >> b) & 1) f->row[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
    }
  }
}

int jpxRead(IPFeed* feed, uint8_t* buffer, int n) {
  IPJPXFeed* f = static_cast<IPJPXFeed*>(feed);
  return ipFeedDrain(f, f->rowNext, f->rowLeft, buffer, n, [f] {
    if (!f->active || f->nextRow >= f->height) return false;
    ipJPXPackRow(f, f->nextRow++);
    f->rowNext = f->row;
    f->rowLeft = f->rowLength;
    return true;
  });
}

int jpxGetc(IPFeed* feed) {
  uint8_t b;
  return jpxRead(feed, &b, 1) == 1 ? b : -1;
}

int jpxEof(IPFeed* feed) {
  IPJPXFeed* f = static_cast<IPJPXFeed*>(feed);
  return !f->active || (f->rowLeft == 0 && f->nextRow >= f->height);
}

int64_t jpxTell(IPFeed*) { return 0; }

int jpxSeek(IPFeed*, int64_t, int) { return 0; }

void jpxClose(IPFeed* feed) { jpxRelease(static_cast<IPJPXFeed*>(feed)); }

void jpxFree(IPFeed* feed) {
  jpxRelease(static_cast<IPJPXFeed*>(feed));
  free(feed);
}

IPFeed* jpxDuplicate(IPFeed* feed) {
  IPFeed* base = ipFeedDuplicate(feed->base);
  if (!base) return nullptr;
  IPFeed* d = ipJPXFeed(base, feed->length);
  if (!d) ipFeedFreeChain(base);
  else static_cast<IPJPXFeed*>(d)->reduction = static_cast<IPJPXFeed*>(feed)->reduction;
  return d;
}

}  // namespace

IPFeed* ipJPXFeed(IPFeed* base, int64_t length) {
  IPJPXFeed* f = static_cast<IPJPXFeed*>(kvoCalloc(sizeof(IPJPXFeed), "JP2 Feed"));
  if (!f) return nullptr;
  ipFeedInitHeader(f, IP_FEED_JPX, base, length);
  f->free = jpxFree;
  f->duplicate = jpxDuplicate;
  f->eof = jpxEof;
  f->getc = jpxGetc;
  f->read = jpxRead;
  f->seek = jpxSeek;
  f->tell = jpxTell;
  f->reset = jpxReset;
  f->close = jpxClose;
  return f;
}

int ipJPXLoadImage(IPFeed* feed, IPJPXImageInfo* image) {
  if (!feed || feed->kind != IP_FEED_JPX || !image) return 0;
  IPJPXFeed* f = static_cast<IPJPXFeed*>(feed);
  f->probe = 1;
  if (ipFeedReset(feed) != 0 || !f->image) {
    f->probe = 0;
    jpxRelease(f);
    KVO_SET_ERROR(KVO_ERR_FORMAT, "%s", ipGStrTranslate("Unable to load image"));
    return KVO_ERR_FORMAT;
  }
  image->width = static_cast<int32_t>(f->width);
  image->height = static_cast<int32_t>(f->height);
  image->components = f->components;
  image->bitsPerComponent = static_cast<int32_t>(f->image->comps[0].prec);
  image->fullWidth = static_cast<int32_t>(f->image->x1);
  image->fullHeight = static_cast<int32_t>(f->image->y1);
  image->reduction = f->reduction;
  jpxRelease(f);
  return 0;
}
