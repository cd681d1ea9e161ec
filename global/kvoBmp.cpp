// BMP writer and reader. The writer keeps a BMPInfo (header fields, owned palette, row length,
// padding, FILE) from open to close and writes rows as given; the file's height is positive,
// so the first row given is the picture's bottom row. The reader takes the information header
// of every version (40 bytes, and the 52, 56, 108 and 124 bytes of the later ones, which image
// tools write by default), uncompressed or with the plain BGR bit fields; it keeps the first
// header bytes and the FILE; every row it reads is checked against the file's length, and
// top-down files (negative height) are honoured. All header fields are little-endian.
#include "global/kvoBmp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

// The fields parsed from this block end within 14 + 40 = 54 bytes; what follows them depends on
// the header version and is read separately by position.
constexpr size_t kHeaderBytes = 56;  // file header, information header and one palette byte

// Hangs off the stream's decoder field from kvoBMPFileDecompress to kvoBMPDecompressFree, and owns
// the FILE for that time.
struct BMPReader {
  uint8_t header[kHeaderBytes];
  FILE* file;
  uint32_t dataOffset;
  uint32_t bitsPerPixel;
  int topDown;  // negative height: the first stored row is the top row
  int invert;   // 1-bit palette with white first
  int64_t fileSize;
};

// Stores byte by byte, lowest first, so the result does not depend on the machine's byte order or
// on alignment: put32 of 0x12345678 gives 78 56 34 12.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
uint32_t get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

// Reads errno, so it has to be called directly after the call that failed, before anything else
// can change it.
int writeFailed() {
  KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed: %s", strerror(errno));
  return KVO_ERR_WRITE;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Writer

BMPInfo* kvoBMPInfoCreate(int32_t width, int32_t height, uint32_t resolution, int bits, int samples) {
  auto* info = static_cast<BMPInfo*>(kvoCalloc(sizeof(BMPInfo), "No room for BMP output"));
  if (!info) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No room for BMP output");
    return nullptr;
  }
  info->headerSize = 40;
  info->width = width;
  info->height = height;
  info->samples = static_cast<uint16_t>(samples);
  info->bits = static_cast<uint16_t>(bits);
  info->xPixelsPerMetre = info->yPixelsPerMetre = kvoImagePixelsPerMetre(resolution);
  // The length without padding, rounded up to whole bytes and computed in 64 bits: 10 RGB pixels
  // take 30 bytes, 10 bilevel pixels take 2. kvoBMPWriteHeader adds the padding separately.
  info->rowLength = static_cast<uint32_t>((static_cast<uint64_t>(width) * bits * samples + 7) / 8);
  if (samples == 1 && bits == 1) {
    info->palette = static_cast<uint8_t*>(kvoMalloc(8, "tiny palette"));
    if (!info->palette) {
      free(info);
      return nullptr;
    }
    // Index 0 is black and index 1 is white, so a set bit in the rows given means white.
    static const uint8_t blackWhite[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    memcpy(info->palette, blackWhite, 8);
    info->paletteEntries = 2;
  } else if (samples == 1 && (bits == 2 || bits == 4 || bits == 8)) {
    // Grey samples are palette indexes in a BMP: give every depth its ramp of greys.
    uint32_t entries = 1u << bits;
    info->palette = static_cast<uint8_t*>(kvoMalloc(entries * 4, "BMP Palette"));
    if (!info->palette) {
      free(info);
      KVO_SET_ERROR(KVO_ERR_MEMORY, "No room for BMP palette");
      return nullptr;
    }
    for (uint32_t i = 0; i < entries; i++) {
      // Spreads the indexes evenly so that the last one is always 255: 2 bits give 0, 85, 170 and
      // 255, and 4 bits give steps of 17.
      uint8_t v = static_cast<uint8_t>(i * 255 / (entries - 1));
      uint8_t* e = info->palette + 4 * i;
      e[0] = e[1] = e[2] = v;
      e[3] = 0;
    }
    info->paletteEntries = entries;
  }
  return info;
}

void kvoBMPInfoFree(BMPInfo* info) {
  if (!info) return;
  free(info->palette);
  free(info);
}

// Replaces the grey ramp with the caller's colours, and must come before kvoBMPWriteHeader, which
// writes the palette and derives the data offset from its size. Entries beyond the depth's 16 or
// 256 are ignored; if fewer are given, the table keeps its full size.
int kvoBMPSetPalette(BMPInfo* info, const uint8_t* rgb, int entries) {
  uint32_t size = info->bits == 4 ? 16 : info->bits == 8 ? 256 : 0;
  if (!size || info->samples != 1) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, "Unsupported BMP colour palette");
    return KVO_ERR_FORMAT;
  }
  auto* palette = static_cast<uint8_t*>(kvoCalloc(size * 4, "BMP Palette"));
  if (!palette) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No room for BMP palette");
    return KVO_ERR_MEMORY;
  }
  for (uint32_t i = 0; i < size && static_cast<int>(i) < entries; i++) {
    // The input is three bytes per entry, red first; the file wants four, blue first, with the
    // last one unused.
    palette[4 * i] = rgb[3 * i + 2];
    palette[4 * i + 1] = rgb[3 * i + 1];
    palette[4 * i + 2] = rgb[3 * i];
  }
  // The old palette is released only now, so a failed allocation above leaves the record with a
  // usable one.
  free(info->palette);
  info->palette = palette;
  info->paletteEntries = size;
  return 0;
}

// Completes the record and writes the headers and palette at the file's current position. It must
// run once info->file is set and before the first kvoBMPWriteLine, which uses the padding computed
// here.
int kvoBMPWriteHeader(BMPInfo* info) {
  // Stored rows take a multiple of 4 bytes: 30 bytes get 2 of padding, 32 get none.
  info->padding = info->rowLength % 4 ? 4 - info->rowLength % 4 : 0;
  uint64_t dataSize = static_cast<uint64_t>(info->rowLength + info->padding) * static_cast<uint32_t>(info->height);
  // 54 is the 14-byte file header plus the 40-byte information header. An 8-bit image with 256
  // palette entries of 4 bytes starts its data at 54 + 1024 = 1078.
  info->dataOffset = 54 + 4 * info->paletteEntries;
  // The size fields in the header are 32 bits wide, so the sum is checked in 64 bits before it is
  // narrowed.
  if (dataSize + info->dataOffset > UINT32_MAX) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "BMP file would pass 4 GB");
    return KVO_ERR_RANGE;
  }
  info->dataSize = static_cast<uint32_t>(dataSize);
  info->fileSize = info->dataSize + info->dataOffset;
  uint8_t h[54];
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, info->fileSize);
  put32(h + 6, info->reserved);
  put32(h + 10, info->dataOffset);
  put32(h + 14, info->headerSize);
  put32(h + 18, static_cast<uint32_t>(info->width));
  put32(h + 22, static_cast<uint32_t>(info->height));
  put16(h + 26, 1);
  // The file wants bits per pixel, while the record holds bits per sample: 3 samples of 8 bits
  // give 24.
  put16(h + 28, static_cast<uint32_t>(info->samples) * info->bits);
  put32(h + 30, info->compression);
  put32(h + 34, info->dataSize);
  put32(h + 38, static_cast<uint32_t>(info->xPixelsPerMetre));
  put32(h + 42, static_cast<uint32_t>(info->yPixelsPerMetre));
  put32(h + 46, info->paletteEntries);
  put32(h + 50, info->importantColours);
  if (fwrite(h, 1, sizeof h, info->file) != sizeof h) return writeFailed();
  size_t paletteBytes = 4 * static_cast<size_t>(info->paletteEntries);
  if (paletteBytes && fwrite(info->palette, 1, paletteBytes, info->file) != paletteBytes) return writeFailed();
  return 0;
}

// Swaps red and blue in the caller's own buffer, so an RGB row comes back in blue-green-red order
// and must be refilled before it is used again.
int kvoBMPWriteLine(BMPInfo* info, uint8_t* row) {
  if (info->samples == 3 && info->bits == 8) {
    for (uint32_t i = 0; i + 2 < info->rowLength; i += 3) {
      uint8_t t = row[i];
      row[i] = row[i + 2];
      row[i + 2] = t;
    }
  }
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  if (fwrite(row, 1, info->rowLength, info->file) != info->rowLength) return writeFailed();
  if (info->padding && fwrite(zeros, 1, info->padding, info->file) != info->padding) return writeFailed();
  return 0;
}

KVOImageStream* kvoBMPStreamCreate(void) {
  KVOImageStream* stream = kvoImageStreamAlloc("No memory for bmp stream");
  if (!stream) return nullptr;
  stream->format = KVO_IMAGE_BMP;
  stream->open = kvoBMPStreamOpen;
  stream->writeLine = kvoBMPStreamWriteLine;
  // Abort does nothing by itself; the file and the record are released by kvoBMPStreamClose, which
  // is still needed afterwards.
  stream->abort = [](KVOImageStream*) {};
  stream->close = kvoBMPStreamClose;
  return stream;
}

int kvoBMPStreamOpen(KVOImageStream* stream, int32_t width, int32_t height, int32_t resolution,
                     const char* copyright, const char* comment, int kind) {
  // A non-null part marks the stream as open. Opening again would lose the first record and its
  // FILE.
  if (stream->part) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "BMP stream is already open");
    return KVO_ERR_INVALID_ARG;
  }
  FILE* file = kvoFOpen(stream->path, "wb");
  if (!file) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "Failed to create bmp stream");
    return KVO_ERR_CREATE;
  }
  int bits, samples;
  switch (kind) {
    case KVO_KIND_BILEVEL: bits = 1; samples = 1; break;
    case KVO_KIND_GREY: bits = 8; samples = 1; break;
    case KVO_KIND_RGB: bits = 8; samples = 3; break;
    default:
      fclose(file);
      KVO_SET_ERROR(KVO_ERR_RANGE, "Invalid bit depth per channel for BMP stream");
      return KVO_ERR_RANGE;
  }
  BMPInfo* info = kvoBMPInfoCreate(width, height, static_cast<uint32_t>(resolution), bits, samples);
  if (!info) {
    fclose(file);
    KVO_SET_ERROR(KVO_ERR_OPEN, "Failed to create BMP structures");
    return KVO_ERR_OPEN;
  }
  // From here on the record owns the FILE. If writing the header fails, the error is returned with
  // the stream still holding both, and kvoBMPStreamClose releases them.
  info->file = file;
  stream->part = info;
  stream->width = width;
  stream->height = height;
  return kvoBMPWriteHeader(info);
}

int kvoBMPStreamWriteLine(KVOImageStream* stream, uint8_t* row) {
  auto* info = static_cast<BMPInfo*>(stream->part);
  if (!info) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "BMP stream is not open");
    return KVO_ERR_WRITE;
  }
  return kvoBMPWriteLine(info, row);
}

// Releases the stream record itself, so the pointer is dead afterwards whatever the result.
int kvoBMPStreamClose(KVOImageStream* stream) {
  if (!stream) return 0;
  int result = 0;
  if (auto* info = static_cast<BMPInfo*>(stream->part)) {
    // Buffered rows may reach the disk only now, so a failing fclose counts as a write error.
    if (info->file && fclose(info->file) != 0) result = writeFailed();
    kvoBMPInfoFree(info);
  }
  kvoImageStreamFreeRecord(stream);
  return result;
}

// ---------------------------------------------------------------------------------------
// Reader

KVOImageStream* kvoBMPFileDecompress(FILE* file, const char* path) {
  // Null leaves the FILE with the caller; on success the returned stream takes it over. Data that
  // does not look like a BMP gives null without setting an error here, while a recognised BMP of
  // an unsupported kind records KVO_ERR_UNSUPPORTED_IMAGE.
  if (!file || fseek(file, 0, SEEK_END) != 0) return nullptr;
  int64_t size = ftell(file);
  if (size <= static_cast<int64_t>(kHeaderBytes) || fseek(file, 0, SEEK_SET) != 0) return nullptr;
  uint8_t h[kHeaderBytes];
  if (fread(h, 1, kHeaderBytes, file) != kHeaderBytes) return nullptr;
  int32_t width = static_cast<int32_t>(get32(h + 18)), height = static_cast<int32_t>(get32(h + 22));
  uint32_t planes = get16(h + 26), bpp = get16(h + 28), compression = get32(h + 30), used = get32(h + 46);
  uint32_t dataOffset = get32(h + 10), infoSize = get32(h + 14);
  bool knownInfo = infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124;
  // INT32_MIN is refused because the sizes are negated further down and it has no positive
  // counterpart. The pixel data must start after both headers and inside the file.
  if (h[0] != 'B' || h[1] != 'M' || !knownInfo || width == 0 || height == 0 || width == INT32_MIN ||
      height == INT32_MIN || dataOffset < 14 + infoSize || dataOffset >= size)
    return nullptr;
  // Bit fields (compression 3) that only name the plain blue-green-red byte order of a 32-bit
  // picture: the masks follow the 40 bytes of the first header version in every version.
  if (compression == 3 && bpp == 32) {
    uint8_t masks[12];
    if (fseek(file, 54, SEEK_SET) != 0 || fread(masks, 1, sizeof masks, file) != sizeof masks) return nullptr;
    // Read as little-endian 32-bit values, these masks put blue in the first byte, then green,
    // then red, which is the layout of uncompressed 32-bit rows. Treating the file as uncompressed
    // lets it pass the compression test below; other masks are refused there.
    if (get32(masks) == 0x00FF0000u && get32(masks + 4) == 0x0000FF00u && get32(masks + 8) == 0x000000FFu)
      compression = 0;
  }
  // A nonzero colour count turns away every depth above 1 bit. An 8-bit file whose count is 0
  // passes this test and is refused by the depth test instead.
  if (used != 0 && bpp > 1) {
    kvoClearError();
    KVO_SET_ERROR(KVO_ERR_UNSUPPORTED_IMAGE, "Indexed Bitmap Images are not supported");
    return nullptr;
  }
  if (compression != 0) {
    kvoClearError();
    KVO_SET_ERROR(KVO_ERR_UNSUPPORTED_IMAGE, "Compressed Bitmaps are not supported");
    return nullptr;
  }
  if (planes != 1 || (bpp != 1 && bpp != 24 && bpp != 32)) {
    kvoClearError();
    KVO_SET_ERROR(KVO_ERR_UNSUPPORTED_IMAGE, "Image has an unsupported colour space");
    return nullptr;
  }
  auto* r = static_cast<BMPReader*>(kvoCalloc(sizeof(BMPReader), "kvoBMPFileDecompress header"));
  KVOImageStream* s = r ? kvoImageStreamAlloc("kvoBMPFileDecompress bitmap stream") : nullptr;
  if (!s) {
    free(r);
    return nullptr;
  }
  memcpy(r->header, h, kHeaderBytes);
  r->file = file;
  r->dataOffset = dataOffset;
  r->bitsPerPixel = bpp;
  r->topDown = height < 0;
  r->fileSize = size;
  s->format = KVO_IMAGE_BMP;
  s->decoder = r;
  s->width = width < 0 ? -width : width;
  s->height = height < 0 ? -height : height;
  if (path) {
    strncpy(s->path, path, sizeof s->path - 1);
  }
  if (bpp == 1) {
    s->bits = 1;
    s->components = 1;
    // The first palette entry's red byte (after the information header): white first means
    // set bits are black.
    if (dataOffset > 14 + infoSize + 2) {
      // Palette entries are stored blue, green, red, so red is 2 bytes in: offset 56 with a
      // 40-byte header. The test above makes sure that this byte comes before the pixel data.
      int red = fseek(file, static_cast<long>(14 + infoSize + 2), SEEK_SET) == 0 ? fgetc(file) : EOF;
      if (red == 255) r->invert = 1;
    }
  } else {
    // Both 24-bit and 32-bit files are announced as three 8-bit components; kvoBMPWriteDataToFile
    // drops the fourth byte.
    s->bits = 8;
    s->components = 3;
  }
  return s;
}

// Writes bare samples to path, without header or row padding, top row first and in red-green-blue
// order. After an error partway, the rows written so far stay on disk.
int kvoBMPWriteDataToFile(KVOImageStream* s, const char* path) {
  auto* r = s ? static_cast<BMPReader*>(s->decoder) : nullptr;
  if (!r) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "BMPHeader structure not allocated");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  if (!r->file) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "BMP file not open not allocated");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  uint64_t width = static_cast<uint64_t>(s->width), height = static_cast<uint64_t>(s->height);
  // Rounds up to bytes, then to a multiple of 4: 101 pixels of 24 bits take 303 bytes and are
  // stored in 304. outRow, the length written, is 303.
  uint64_t stored = ((width * r->bitsPerPixel + 7) / 8 + 3) / 4 * 4;
  uint64_t outRow = (width * s->bits * s->components + 7) / 8;
  // Every stored row must lie inside the file.
  if (r->dataOffset + stored * height > static_cast<uint64_t>(r->fileSize)) {
    KVO_SET_ERROR(KVO_ERR_READ, "BMP file '%s' is shorter than its %llu rows", s->path,
                  static_cast<unsigned long long>(height));
    return KVO_ERR_READ;
  }
  auto* row = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(stored), "kvoBMPWriteDataToFile buffer"));
  if (!row) return KVO_ERR_MEMORY;
  FILE* out = kvoFOpen(path, "wb");
  if (!out) {
    free(row);
    KVO_SET_ERROR(KVO_ERR_CREATE, "Failed to create '%s': %s", path, strerror(errno));
    return KVO_ERR_CREATE;
  }
  int code = 0;
  for (uint64_t i = 0; i < height && !code; i++) {
    // Output runs from the top, so a bottom-up file of 3 rows is read in the order 2, 1, 0.
    uint64_t index = r->topDown ? i : height - 1 - i;
    if (fseeko(r->file, static_cast<off_t>(r->dataOffset + index * stored), SEEK_SET) != 0 ||
        fread(row, 1, static_cast<size_t>(stored), r->file) != stored) {
      KVO_SET_ERROR(KVO_ERR_READ, "BMP file '%s': short row %llu", s->path, static_cast<unsigned long long>(index));
      code = KVO_ERR_READ;
      break;
    }
    if (s->components == 3) {
      size_t step = r->bitsPerPixel / 8;
      for (uint64_t x = 0; x < width; x++) {
        const uint8_t* src = row + x * step;
        // The row is converted in place, so all three bytes are fetched before any is overwritten.
        // Pixel x is written at 3x and read from 3x or 4x, so writing never reaches a pixel still
        // to be read.
        uint8_t b = src[0], g = src[1], red = src[2];
        row[3 * x] = red;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
      }
    }
    if (r->invert)
      for (uint64_t k = 0; k < outRow; k++) row[k] = static_cast<uint8_t>(~row[k]);
    if (fwrite(row, 1, static_cast<size_t>(outRow), out) != outRow) code = writeFailed();
  }
  // The output is closed in every case, but its failure is reported only if no earlier error is.
  if (fclose(out) != 0 && !code) code = writeFailed();
  free(row);
  return code;
}

// Also closes the FILE that was handed to kvoBMPFileDecompress, so the caller must not close it
// again.
void kvoBMPDecompressFree(KVOImageStream* s) {
  if (!s) return;
  if (auto* r = static_cast<BMPReader*>(s->decoder)) {
    if (r->file) fclose(r->file);
    free(r);
  }
  kvoImageStreamFreeRecord(s);
}
