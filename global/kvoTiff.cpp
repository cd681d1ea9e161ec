// TIFF writer and reader on libtiff. The writer's state (TIFFWriter) holds the libtiff handle,
// the pages begun and the next row; each open after the first finishes the previous page's
// directory and starts another. The reader's state (TIFFReader) holds the handle, the samples
// per pixel as stored and a copy of the ICC profile. Every libtiff call's result is checked;
// libtiff's own message reaches the calling thread through kvoTIFFErrorHandler. Sizes of
// decoded data are 64-bit and bounded by KVO_IMAGE_MAX_BYTES.
#include "global/kvoTiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

// Kept in the stream's `part`. A null `tif` means no file has been opened yet, which
// kvoTIFFStreamOpen, WriteLine and Close all test for.
struct TIFFWriter {
  TIFF* tif;
  // Raised only at the end of a successful open, so a first open that fails while setting tags
  // does not make the next one write a directory.
  int32_t pages;
  // Row number within the current page; it goes back to 0 at each open.
  uint32_t row;
};

// Kept in the stream's `decoder` and released by kvoTIFFDecompressFree.
struct TIFFReader {
  TIFF* tif;
  // Still counts the alpha sample, unlike the stream's `components`: an RGBA file has 4 here and 3
  // there. Row sizes must be worked out from this one.
  int32_t samples;  // SamplesPerPixel as stored
  uint8_t* icc;
  uint32_t iccLength;
};

// libtiff hands over only text, so the 4 GB case is recognised by its wording. A longer message is
// cut at 899 characters.
void kvoTIFFErrorHandler(const char* module, const char* fmt, va_list ap) {
  char message[900];
  vsnprintf(message, sizeof message, fmt, ap);
  if (strstr(message, "Maximum TIFF file size exceeded")) {
    KVO_SET_ERROR(KVO_ERR_TIFF_SIZE,
                  "TIFF file size has exceeded the maximum size of 4GB\nPlease select a lower "
                  "resolution, or if you're exporting a multi-page TIFF, export fewer pages.");
  } else {
    // Passed through "%s" because the message may hold percent signs, for instance from a file
    // name.
    KVO_SET_ERROR(KVO_ERR_TIFF, "%s", message);
  }
}

// Unknown tags and similar oddities of readable files are not worth a message.
void kvoTIFFWarningHandler(const char*, const char*, va_list) {}

// The recorded error of a failed libtiff call, or 67 with `what` when libtiff said nothing.
int tiffFailure(const char* what) {
  int code = kvoErrorCode();
  if (code) return code;
  KVO_SET_ERROR(KVO_ERR_TIFF, "%s", what);
  return KVO_ERR_TIFF;
}

}  // namespace

void kvoTIFFInstallHandlers(void) {
  TIFFSetErrorHandler(kvoTIFFErrorHandler);
  TIFFSetWarningHandler(kvoTIFFWarningHandler);
}

KVOImageStream* kvoTIFFStreamCreate(void) {
  kvoTIFFInstallHandlers();
  KVOImageStream* stream = kvoImageStreamAllocWriter("No memory for tiff stream", sizeof(TIFFWriter));
  if (!stream) return nullptr;
  stream->format = KVO_IMAGE_TIFF;
  // The expected order is open, then one writeLine per row, repeated for each page, then close.
  stream->open = kvoTIFFStreamOpen;
  stream->writeLine = kvoTIFFStreamWriteLine;
  stream->abort = [](KVOImageStream*) {};
  stream->close = kvoTIFFStreamClose;
  return stream;
}

// The format is compared before the cast because `part` is a TIFFWriter only for streams of this
// format.
TIFF* kvoTIFFStreamGetTIFF(KVOImageStream* stream) {
  if (!stream || stream->format != KVO_IMAGE_TIFF || !stream->part) return nullptr;
  return static_cast<TIFFWriter*>(stream->part)->tif;
}

// Begins a page. The first call creates the file and later ones first write out the directory of
// the page before. The tags are then set, and the stream's size fields and the page count change
// only once all of them were accepted.
int kvoTIFFStreamOpen(KVOImageStream* stream, int32_t width, int32_t height, int32_t resolution,
                      const char* copyright, const char* comment, int kind) {
  auto* w = static_cast<TIFFWriter*>(stream->part);
  kvoClearError();
  if (!w->tif) {
    w->tif = TIFFOpen(stream->path, "w");
    if (!w->tif) {
      KVO_SET_ERROR(KVO_ERR_CREATE, "Failed to create tiff stream");
      return KVO_ERR_CREATE;
    }
  } else if (w->pages > 0 && !TIFFWriteDirectory(w->tif)) {
    return tiffFailure("TIFFWriteDirectory");
  }
  // Bits are per sample here. The two one-bit kinds use MINISWHITE, where a 0 bit is white.
  uint16_t bits = 8, samples, photometric;
  switch (kind) {
    case KVO_KIND_BILEVEL:
    case KVO_KIND_DITHERED: bits = 1; samples = 1; photometric = PHOTOMETRIC_MINISWHITE; break;
    case KVO_KIND_GREY: samples = 1; photometric = PHOTOMETRIC_MINISBLACK; break;
    case KVO_KIND_RGB: samples = 3; photometric = PHOTOMETRIC_RGB; break;
    case KVO_KIND_CMYK: samples = 4; photometric = PHOTOMETRIC_SEPARATED; break;
    case KVO_KIND_RGBA: samples = 4; photometric = PHOTOMETRIC_RGB; break;
    default:
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Invalid colour format specified");
      return KVO_ERR_FORMAT;
  }
  char description[1024];
  snprintf(description, sizeof description, "%s %s", comment ? comment : "", copyright ? copyright : "");
  // libtiff reads resolutions from its variable arguments as floating point, so passing the
  // integer itself would be misread.
  float dpi = static_cast<float>(resolution);
  // Unassociated alpha: the rows carry colour that is not premultiplied.
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  // The chain stops at the first refused tag. Ink set and extra samples are set only for the kinds
  // that need them, and Group 4 is chosen only at 1 bit because it encodes bilevel data alone.
  bool ok = TIFFSetField(w->tif, TIFFTAG_BITSPERSAMPLE, bits) &&
            TIFFSetField(w->tif, TIFFTAG_SAMPLESPERPIXEL, samples) &&
            TIFFSetField(w->tif, TIFFTAG_PHOTOMETRIC, photometric) &&
            (kind != KVO_KIND_CMYK || TIFFSetField(w->tif, TIFFTAG_INKSET, INKSET_CMYK)) &&
            (kind != KVO_KIND_RGBA || TIFFSetField(w->tif, TIFFTAG_EXTRASAMPLES, 1, &extra)) &&
            TIFFSetField(w->tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) &&
            TIFFSetField(w->tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) &&
            TIFFSetField(w->tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(w->tif, TIFFTAG_SUBFILETYPE, 0) &&
            TIFFSetField(w->tif, TIFFTAG_XRESOLUTION, dpi) &&
            TIFFSetField(w->tif, TIFFTAG_YRESOLUTION, dpi) &&
            TIFFSetField(w->tif, TIFFTAG_COMPRESSION, bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_PACKBITS);
  // The default strip size needs the row size, so it is asked for once the layout is set.
  uint32_t rowsPerStrip = ok ? std::min<uint32_t>(TIFFDefaultStripSize(w->tif, 0), static_cast<uint32_t>(height)) : 1;
  // A strip is never taller than the page: a default of 500 rows on a page of 100 gives 100. The
  // lower bound of 1 keeps a zero out of the tag.
  ok = ok && TIFFSetField(w->tif, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(rowsPerStrip, 1)) &&
       TIFFSetField(w->tif, TIFFTAG_IMAGEDESCRIPTION, description);
  if (!ok) return tiffFailure("TIFFSetField");
  // Bits per pixel in a writer, so RGB gives 8 * 3 = 24 and only the bilevel kinds give 1. In a
  // reader the same field holds bits per sample.
  stream->bits = bits * samples;
  stream->width = width;
  stream->height = height;
  w->pages++;
  w->row = 0;
  return 0;
}

// Writes the next row of the current page; rows must come top first, since the row number is
// counted here. With invertBits the caller's buffer itself is changed, so the same buffer cannot
// be passed twice without refilling it.
int kvoTIFFStreamWriteLine(KVOImageStream* stream, uint8_t* row) {
  auto* w = static_cast<TIFFWriter*>(stream->part);
  if (!w->tif) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "TIFF stream is not open");
    return KVO_ERR_WRITE;
  }
  if (stream->bits == 1 && stream->invertBits) {
    // Whole bytes are inverted, padding included: a width of 10 gives (10 + 7) / 8 = 2 bytes.
    size_t bytes = (static_cast<size_t>(stream->width) + 7) / 8;
    for (size_t i = 0; i < bytes; i++) row[i] = static_cast<uint8_t>(~row[i]);
  }
  kvoClearError();
  if (TIFFWriteScanline(w->tif, row, w->row, 0) == -1) return tiffFailure("TIFFWriteScanline");
  w->row++;
  return 0;
}

// Frees the writer and the stream record whatever the outcome, so the stream must not be used
// afterwards. A stream that was never opened closes with 0.
int kvoTIFFStreamClose(KVOImageStream* stream) {
  if (!stream) return 0;
  auto* w = static_cast<TIFFWriter*>(stream->part);
  int result = 0;
  if (w && w->tif) {
    kvoClearError();
    // TIFFClose returns nothing, so flushing first is what lets a failure in the last page's data
    // or directory be reported.
    if (!TIFFFlush(w->tif)) result = tiffFailure("TIFFFlush");
    TIFFClose(w->tif);
  }
  free(w);
  kvoImageStreamFreeRecord(stream);
  return result;
}

// ---------------------------------------------------------------------------------------
// Reader

namespace {
// Declared ahead because kvoTIFFFileDecompress calls it before its definition.
int paletteToRgb(TIFF* in, char* tmpPath);
int readSamples(TIFF* tif, uint8_t* image, size_t rowBytes, uint32_t width, uint32_t height, int samples,
                int bits);

// Only for tags whose value libtiff stores as 16 bits: it writes through the pointer, and a wider
// value would overrun `v`. An absent tag gives libtiff's own default if there is one, else the
// fallback.
uint16_t fieldU16(TIFF* tif, uint32_t tag, uint16_t fallback) {
  uint16_t v = fallback;
  if (!TIFFGetFieldDefaulted(tif, tag, &v)) return fallback;
  return v;
}

}  // namespace

// Opens the file, turns a palette image into an RGB copy and reads from that instead, then fills
// the stream from the tags. No pixels of other images are decoded until kvoTIFFWriteDataToFile.
KVOImageStream* kvoTIFFFileDecompress(const char* path, char* tmpPath, int wide) {
  kvoTIFFInstallHandlers();
  if (tmpPath) tmpPath[0] = 0;
  TIFF* tif = TIFFOpen(path, "r");
  if (!tif) return nullptr;
  // 16-bit grey or RGB samples are read as they are when asked (PDF takes 16 bits per
  // component); any other depth above 8 is refused.
  uint16_t depth = fieldU16(tif, TIFFTAG_BITSPERSAMPLE, 1);
  uint16_t kind = 0;
  // A file without the tag counts as MINISWHITE, so it cannot pass the 16-bit test below.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &kind)) kind = PHOTOMETRIC_MINISWHITE;
  uint16_t spp = fieldU16(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  // With wide set, 16-bit RGB of 3 samples passes, while 16-bit RGB with a fourth sample or a
  // 12-bit grey does not.
  bool wideOk = wide && depth == 16 &&
                ((kind == PHOTOMETRIC_MINISBLACK && spp == 1) || (kind == PHOTOMETRIC_RGB && spp == 3));
  if (depth > 8 && !wideOk) {
    TIFFClose(tif);
    kvoClearError();
    KVO_SET_ERROR(KVO_ERR_UNSUPPORTED_IMAGE, "Image has an unsupported colour space");
    return nullptr;
  }
  uint16_t photometric = 0;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
  if (photometric == PHOTOMETRIC_PALETTE) {
    char converted[KVO_PATH_SIZE] = "";
    // On failure the converter has already removed its temporary file, so only the source handle
    // is left to close.
    int code = paletteToRgb(tif, converted);
    TIFFClose(tif);
    if (code) return nullptr;
    tif = TIFFOpen(converted, "r");
    if (!tif) {
      unlink(converted);
      return nullptr;
    }
    if (tmpPath) {
      strcpy(tmpPath, converted);
    }
    // From here on the handle is that of the RGB copy, so size, depth and sample count below are
    // read from the copy as well.
    photometric = PHOTOMETRIC_RGB;
  }
  auto* r = static_cast<TIFFReader*>(kvoCalloc(sizeof(TIFFReader), "TIFF decode imagestream"));
  KVOImageStream* s = r ? kvoImageStreamAlloc("TIFF decode imagestream") : nullptr;
  // Covers both allocations: without `r` the stream is not even tried, and freeing a null `r` does
  // nothing.
  if (!s) {
    free(r);
    TIFFClose(tif);
    if (tmpPath && tmpPath[0]) {
      unlink(tmpPath);
      tmpPath[0] = 0;
    }
    return nullptr;
  }
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  r->tif = tif;
  r->samples = fieldU16(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  s->format = KVO_IMAGE_TIFF;
  s->decoder = r;
  // Capped so that the signed field cannot turn negative: 3000000000 becomes 2147483647.
  s->width = static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX));
  s->height = static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX));
  s->bits = fieldU16(tif, TIFFTAG_BITSPERSAMPLE, 1);
  s->photometric = photometric;
  s->components = r->samples;
  uint32_t iccLength = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength) {
    // libtiff owns the profile it returns and releases it with the handle, hence the copy. If the
    // copy cannot be allocated, the image still opens and the profile length stays 0.
    r->icc = static_cast<uint8_t*>(kvoMalloc(iccLength, "TIFF stream ICC profile"));
    if (r->icc) {
      memcpy(r->icc, icc, iccLength);
      r->iccLength = iccLength;
    }
  }
  // YCbCr JPEG data is delivered as RGB by libtiff's codec.
  if (photometric == PHOTOMETRIC_YCBCR && fieldU16(tif, TIFFTAG_COMPRESSION, 1) == COMPRESSION_JPEG)
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  // Asked only now because the test reads the decoder, bits and photometric set above. The sample
  // removed from `components` is the one that stripAlphaFileFromTiffBuffer splits off later.
  if (kvoTIFFHasAlpha(s)) {
    s->hasAlpha = 1;
    s->components = r->samples - 1;
  }
  return s;
}

bool kvoTIFFIsDirect(KVOImageStream* s) {
  return s && s->bits == 8 &&
         (s->photometric == PHOTOMETRIC_MINISBLACK || s->photometric == PHOTOMETRIC_RGB ||
          s->photometric == PHOTOMETRIC_SEPARATED);
}

bool kvoTIFFHasAlpha(KVOImageStream* s) {
  if (!s || !s->decoder || s->bits != 8) return false;
  int spp = static_cast<TIFFReader*>(s->decoder)->samples;
  return (s->photometric == PHOTOMETRIC_MINISBLACK && spp == 2) ||
         (s->photometric == PHOTOMETRIC_RGB && spp == 4) ||
         (s->photometric == PHOTOMETRIC_SEPARATED && spp == 5);
}

// The pointer stays valid until kvoTIFFDecompressFree. Without a profile the result is null and
// the length 0.
const uint8_t* kvoTIFFGetICCProfile(KVOImageStream* s, uint32_t* length) {
  auto* r = s ? static_cast<TIFFReader*>(s->decoder) : nullptr;
  if (length) *length = r ? r->iccLength : 0;
  return r ? r->icc : nullptr;
}

namespace {

// Reads the whole image into `image` as interleaved rows of `rowBytes` (top first). Separate
// planes and tiles are placed sample by sample, which needs whole bytes per sample. 0 or the
// error of the first failing read.
int readSamples(TIFF* tif, uint8_t* image, size_t rowBytes, uint32_t width, uint32_t height,
                int samples, int bits) {
  uint16_t planar = fieldU16(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // With a single sample both layouts are the same, so such a file takes the contiguous path and
  // may have fewer than 8 bits per sample.
  bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
  int planes = separate ? samples : 1;
  bool tiled = TIFFIsTiled(tif);
  if ((separate || tiled) && bits != 8) {
    KVO_SET_ERROR(KVO_ERR_UNSUPPORTED_IMAGE, "Tiled or planar TIFF of %d bits per sample is not supported", bits);
    return KVO_ERR_UNSUPPORTED_IMAGE;
  }
  int pixelBytes = separate ? 1 : samples;  // bytes one plane gives a pixel (8-bit layouts)
  // For separate planes this is the size of one plane's strip or tile, which is why one buffer
  // serves every plane in turn.
  tmsize_t chunk = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  if (chunk <= 0) return tiffFailure("Bad strip or tile size");
  auto* buffer = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(chunk), "kvoTIFFWriteDataToFile"));
  if (!buffer) return KVO_ERR_MEMORY;
  int code = 0;
  // Drops any earlier error so that tiffFailure reports the one from this read.
  kvoClearError();
  if (!tiled) {
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // libtiff's default is the largest 32-bit number, meaning a single strip. Cutting it to the
    // height also keeps `r += rowsPerStrip` from wrapping round.
    if (!rowsPerStrip || rowsPerStrip > height) rowsPerStrip = height;
    size_t planeRow = separate ? width : rowBytes;
    for (int p = 0; p < planes && !code; p++) {
      for (uint32_t r = 0; r < height; r += rowsPerStrip) {
        // The last strip may be shorter: 100 rows in strips of 32 start at 0, 32, 64 and 96, and
        // the last has 4.
        uint32_t n = std::min(rowsPerStrip, height - r);
        size_t want = static_cast<size_t>(n) * planeRow;
        // The row size comes from the caller and the buffer size from libtiff; the copy below must
        // not read past the buffer if they disagree.
        if (want > static_cast<size_t>(chunk)) {
          code = tiffFailure("Strip larger than its buffer");
          break;
        }
        tmsize_t got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, r, static_cast<uint16_t>(p)), buffer,
                                            static_cast<tmsize_t>(want));
        // Catches both the -1 of a failed read and a strip that decoded to fewer bytes than its
        // rows need.
        if (got < static_cast<tmsize_t>(want)) {
          code = tiffFailure("Failed to read a TIFF strip");
          break;
        }
        for (uint32_t i = 0; i < n; i++) {
          uint8_t* dst = image + static_cast<size_t>(r + i) * rowBytes;
          const uint8_t* src = buffer + i * planeRow;
          if (!separate) {
            memcpy(dst, src, rowBytes);
          } else {
            // Each plane fills every samples-th byte: in RGB, plane 1 puts pixel 2 at byte 2 * 3 +
            // 1 = 7.
            for (uint32_t x = 0; x < width; x++) dst[static_cast<size_t>(x) * samples + p] = src[x];
          }
        }
      }
    }
  } else {
    uint32_t tileWidth = 0, tileLength = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    size_t tileRow = static_cast<size_t>(tileWidth) * pixelBytes;
    // Zero sizes would keep the loops below from advancing, and a tile larger than the buffer
    // would be read past its end.
    if (!tileWidth || !tileLength || tileRow * tileLength > static_cast<size_t>(chunk)) {
      free(buffer);
      return tiffFailure("Bad tile size");
    }
    for (int p = 0; p < planes && !code; p++) {
      for (uint32_t y = 0; y < height && !code; y += tileLength) {
        for (uint32_t x = 0; x < width; x += tileWidth) {
          if (TIFFReadTile(tif, buffer, x, y, 0, static_cast<uint16_t>(p)) < 0) {
            code = tiffFailure("Failed to read a TIFF tile");
            break;
          }
          // Tiles at the right and bottom edges are stored full size with padding. At width 300
          // with tiles of 256, the second tile gives only 300 - 256 = 44 columns, though its rows
          // are still tileRow bytes apart.
          uint32_t rows = std::min(tileLength, height - y), cols = std::min(tileWidth, width - x);
          for (uint32_t i = 0; i < rows; i++) {
            const uint8_t* src = buffer + i * tileRow;
            uint8_t* dst = image + static_cast<size_t>(y + i) * rowBytes;
            if (!separate) {
              memcpy(dst + static_cast<size_t>(x) * samples, src, static_cast<size_t>(cols) * samples);
            } else {
              for (uint32_t c = 0; c < cols; c++) dst[static_cast<size_t>(x + c) * samples + p] = src[c];
            }
          }
        }
      }
    }
  }
  free(buffer);
  return code;
}

// Converts a palette image to 8-bit RGB into a new temporary TIFF (its path in tmpPath); 0 or
// the error. A colour map of 16-bit values is scaled down as value / 257; a map whose values
// all fit in 8 bits (written by some producers) is taken as it is.
int paletteToRgb(TIFF* in, char* tmpPath) {
  uint32_t width = 0, height = 0;
  TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
  int bits = fieldU16(in, TIFFTAG_BITSPERSAMPLE, 1);
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  // The depth is checked before the map is fetched, because each of the three arrays has 2^bits
  // entries and `map` has room for 256. The arrays belong to libtiff.
  if (fieldU16(in, TIFFTAG_SAMPLESPERPIXEL, 1) != 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8) ||
      !TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue)) {
    KVO_SET_ERROR(KVO_ERR_UNSUPPORTED_IMAGE, "Palette image of %d bits per sample is not supported", bits);
    return KVO_ERR_UNSUPPORTED_IMAGE;
  }
  // Rows of indexes are padded to whole bytes: 13 pixels of 1 bit take (13 + 7) / 8 = 2 bytes.
  size_t rowBytes = (static_cast<uint64_t>(width) * bits + 7) / 8;
  if (!width || !height || static_cast<uint64_t>(rowBytes) * height > KVO_IMAGE_MAX_BYTES) {
    KVO_SET_ERROR(KVO_ERR_UNSUPPORTED_IMAGE, "Image of %u x %u pixels is too large", width, height);
    return KVO_ERR_UNSUPPORTED_IMAGE;
  }
  uint32_t entries = 1u << bits;
  bool wide = false;
  for (uint32_t i = 0; i < entries; i++) wide |= red[i] > 255 || green[i] > 255 || blue[i] > 255;
  uint8_t map[256][3];
  for (uint32_t i = 0; i < entries; i++) {
    // Dividing by 257 maps the full range exactly: 65535 becomes 255 and 32896 becomes 128.
    map[i][0] = static_cast<uint8_t>(wide ? red[i] / 257 : red[i]);
    map[i][1] = static_cast<uint8_t>(wide ? green[i] / 257 : green[i]);
    map[i][2] = static_cast<uint8_t>(wide ? blue[i] / 257 : blue[i]);
  }
  auto* indexes = static_cast<uint8_t*>(kvoCalloc(rowBytes * height, "kvoTIFFFileDecompress"));
  auto* row = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(width) * 3, "kvoTIFFFileDecompress"));
  int code = 0;
  TIFF* out = nullptr;
  if (!indexes || !row) {
    code = KVO_ERR_MEMORY;
    goto fail;
  }
  // The source is decoded before a temporary name is made, so a damaged image leaves no file
  // behind.
  if ((code = readSamples(in, indexes, rowBytes, width, height, 1, bits)) != 0) goto fail;
  if ((code = kvoTmpNameExt(tmpPath, KVO_PATH_SIZE, ".tif")) != 0) goto fail;
  out = TIFFOpen(tmpPath, "w");
  if (!out || !TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width) ||
      !TIFFSetField(out, TIFFTAG_IMAGELENGTH, height) || !TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8) ||
      !TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3) ||
      !TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) ||
      !TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) ||
      !TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_NONE) ||
      !TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, 0))) {
    code = tiffFailure("Failed to convert the palette image");
    goto fail;
  }
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t* src = indexes + static_cast<size_t>(y) * rowBytes;
    for (uint32_t x = 0; x < width; x++) {
      uint32_t bit = x * bits;
      // Indexes are packed from the high bit down. With 4 bits and x = 3, bit is 12, so byte 1 is
      // shifted by 8 - 4 - 4 = 0 and masked with 15, giving its low half; x = 2 shifts by 4 and
      // gives the high half.
      uint32_t index = (src[bit / 8] >> (8 - bits - bit % 8)) & (entries - 1);
      memcpy(row + 3 * static_cast<size_t>(x), map[index], 3);
    }
    if (TIFFWriteScanline(out, row, y, 0) == -1) {
      code = tiffFailure("TIFFWriteScanline");
      goto fail;
    }
  }
  if (!TIFFFlush(out)) code = tiffFailure("TIFFFlush");
fail:
  // Success passes through here too, with code 0. The file is closed before it may be deleted, and
  // on success its path stays in tmpPath for the caller.
  if (out) TIFFClose(out);
  if (code && tmpPath[0]) {
    unlink(tmpPath);
    tmpPath[0] = 0;
  }
  free(indexes);
  free(row);
  return code;
}

// Moves the last sample of every pixel into a new plane and packs the colour samples in
// place. The plane, or null with error 4.
uint8_t* stripAlphaFileFromTiffBuffer(uint8_t* image, size_t pixels, int samples) {
  // At least one byte is asked for, because malloc(0) may return null and would look like a
  // failure.
  auto* plane = static_cast<uint8_t*>(kvoMalloc(pixels ? pixels : 1, "stripAlphaFileFromTiffBuffer"));
  if (!plane) return nullptr;
  int colour = samples - 1;
  for (size_t i = 0; i < pixels; i++) {
    const uint8_t* src = image + i * samples;
    plane[i] = src[colour];
    // Going forward is sound because the target never lies ahead of the source. The two can
    // overlap, so memcpy would not do: with 4 samples, pixel 1 moves from bytes 4-6 to bytes 3-5.
    memmove(image + i * colour, src, static_cast<size_t>(colour));
  }
  return plane;
}

}  // namespace

// Decodes into memory, puts 16-bit samples in file order, splits off alpha, then writes what is
// left. The output file is created only after decoding has succeeded, so a damaged image does not
// touch an existing file at path.
int kvoTIFFWriteDataToFile(KVOImageStream* s, const char* path) {
  if (!s || !s->decoder) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "TIFFStream structure not allocated");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  auto* r = static_cast<TIFFReader*>(s->decoder);
  uint32_t width = static_cast<uint32_t>(s->width), height = static_cast<uint32_t>(s->height);
  // Here `bits` is per sample, so it is multiplied by the stored sample count, alpha included. A
  // 16-bit grey row of 10 pixels takes 20 bytes.
  uint64_t rowBits = static_cast<uint64_t>(width) * r->samples * s->bits;
  uint64_t rowBytes = (rowBits + 7) / 8;
  if (!width || !height || rowBytes * height > KVO_IMAGE_MAX_BYTES) {
    KVO_SET_ERROR(KVO_ERR_UNSUPPORTED_IMAGE, "Image of %u x %u pixels is too large", width, height);
    return KVO_ERR_UNSUPPORTED_IMAGE;
  }
  size_t total = static_cast<size_t>(rowBytes * height);
  auto* image = static_cast<uint8_t*>(kvoCalloc(total, "kvoTIFFWriteDataToFile buffer"));
  if (!image) return KVO_ERR_MEMORY;
  int code = readSamples(r->tif, image, static_cast<size_t>(rowBytes), width, height, r->samples, s->bits);
  // libtiff hands 16-bit samples over in the host's order; the file written holds them high
  // byte first, as PDF image data does.
  if (!code && s->bits == 16) {
    const uint16_t probe = 1;
    // The first byte of the number 1 is 1 only on a little-endian host; on others the samples are
    // already high byte first.
    if (*reinterpret_cast<const uint8_t*>(&probe) == 1)
      for (size_t i = 0; i + 1 < total; i += 2) std::swap(image[i], image[i + 1]);
  }
  size_t outBytes = total;
  if (!code && s->hasAlpha) {
    size_t pixels = static_cast<size_t>(width) * height;
    uint8_t* plane = stripAlphaFileFromTiffBuffer(image, pixels, r->samples);
    if (!plane) {
      code = KVO_ERR_MEMORY;
    } else {
      // A second call on the same stream replaces the plane left by the first.
      free(s->alpha);
      s->alpha = plane;
      // Only the packed colour is written: 100 x 50 RGBA decodes to 20000 bytes, of which 5000 go
      // to the plane and 15000 to the file.
      outBytes = pixels * static_cast<size_t>(s->components);
    }
  }
  if (!code) {
    FILE* out = kvoFOpen(path, "wb");
    if (!out) {
      KVO_SET_ERROR(KVO_ERR_CREATE, "Failed to create '%s': %s", path, strerror(errno));
      code = KVO_ERR_CREATE;
    } else {
      bool shortWrite = fwrite(image, 1, outBytes, out) != outBytes;
      // fclose stands first so that the file is closed even after a short write, and because
      // buffered data may fail only at that point.
      if (fclose(out) != 0 || shortWrite) {
        KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed: %s", path);
        code = KVO_ERR_WRITE;
      }
    }
  }
  free(image);
  return code;
}

// The handle is closed here, so a temporary palette copy may be deleted only after this call.
// Pointers from kvoTIFFGetICCProfile end with it.
void kvoTIFFDecompressFree(KVOImageStream* s) {
  if (!s) return;
  if (auto* r = static_cast<TIFFReader*>(s->decoder)) {
    if (r->tif) TIFFClose(r->tif);
    free(r->icc);
    free(r);
  }
  kvoImageStreamFreeRecord(s);
}
