// PNG writer and reader on libpng. The writer's state (PNGWriter) holds the libpng write and
// info structures and the FILE from open to close; the reader's (PNGReader) holds the read
// structures over a FILE the caller owns. libpng's error routine records the library's message
// in the state and long-jumps back to the operation that set the jump point; those functions
// keep only plain locals, so the jump skips no destructor. A failure inside the writer
// destroys the structures and closes the file at once, so close later frees only the record.
#include "global/kvoPNG.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

struct PNGWriter {
  png_structp png;
  png_infop info;
  FILE* file;
  int32_t row;
  int ioError;  // the system's error of a write that failed (a full disk), else 0
};

struct PNGReader {
  png_structp png;
  png_infop info;
  png_infop endInfo;
  FILE* file;
  int interlaced;
  int reduce16;  // 16-bit samples, brought down to 8 bits as value / 257 after each read
  char message[256];  // libpng's last error
};

// libpng's error routine: keep the message for the caller, then jump back.
void pngError(png_structp png, png_const_charp message) {
  if (auto* text = static_cast<char*>(png_get_error_ptr(png))) {
    strncpy(text, message ? message : "", 255);
    text[255] = 0;
  }
  png_longjmp(png, 1);
}

// Warnings of damaged but readable data are not reported.
void pngWarning(png_structp, png_const_charp) {}

void writerRelease(PNGWriter* w) {
  if (w->png) png_destroy_write_struct(&w->png, w->info ? &w->info : nullptr);
  w->png = nullptr;
  w->info = nullptr;
  if (w->file) fclose(w->file);
  w->file = nullptr;
}

// A failure of the file system (no space left, a quota) is named as such; any other as
// libpng's failure.
int writerFailed(KVOImageStream* stream, PNGWriter* w) {
  int ioError = w->ioError;
  writerRelease(w);
  if (ioError)
    KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed on '%s': %s", stream->path, strerror(ioError));
  else
    KVO_SET_ERROR(KVO_ERR_WRITE, "PNG engine failed");
  return KVO_ERR_WRITE;
}

void noteRowWritten(png_structp, png_uint_32, int) {}

// libpng's output through the writer's FILE, keeping the system's error of a failed write.
void pngWrite(png_structp png, png_bytep data, size_t length) {
  auto* w = static_cast<PNGWriter*>(png_get_io_ptr(png));
  if (fwrite(data, 1, length, w->file) != length) {
    w->ioError = errno ? errno : EIO;
    png_longjmp(png, 1);
  }
}

void pngFlush(png_structp png) {
  auto* w = static_cast<PNGWriter*>(png_get_io_ptr(png));
  if (fflush(w->file) != 0) {
    w->ioError = errno ? errno : EIO;
    png_longjmp(png, 1);
  }
}

// The header chunks: IHDR, pHYs, the two text chunks. Non-zero when libpng failed.
int writeHeader(PNGWriter* w, png_uint_32 width, png_uint_32 height, int depth, int type, png_uint_32 ppm,
                const char* comment, const char* copyright) {
  if (setjmp(png_jmpbuf(w->png))) return 1;
  png_set_write_fn(w->png, w, pngWrite, pngFlush);
  png_set_write_status_fn(w->png, noteRowWritten);
  png_set_IHDR(w->png, w->info, width, height, depth, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(w->png, w->info, ppm, ppm, PNG_RESOLUTION_METER);
  // Rows unfiltered at a light compression level: several times faster than trying every
  // filter on every row at the default level, and for drawn pages of flat colour and text
  // the files come out no bigger.
  png_set_filter(w->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(w->png, 3);
  png_text text[2];
  memset(text, 0, sizeof text);
  text[0].compression = PNG_TEXT_COMPRESSION_NONE;
  text[0].key = const_cast<char*>("Comment");
  text[0].text = const_cast<char*>(comment);
  text[1].compression = PNG_TEXT_COMPRESSION_NONE;
  text[1].key = const_cast<char*>("Copyright");
  text[1].text = const_cast<char*>(copyright);
  png_set_text(w->png, w->info, text, 2);
  png_write_info(w->png, w->info);
  return 0;
}

// png_write_end and the structures' release. Non-zero when libpng failed.
int finishFile(PNGWriter* w) {
  if (setjmp(png_jmpbuf(w->png))) return 1;
  png_write_end(w->png, w->info);
  png_destroy_write_struct(&w->png, &w->info);
  return 0;
}

}  // namespace

KVOImageStream* kvoPNGStreamCreate(void) {
  KVOImageStream* stream = kvoImageStreamAllocWriter("No memory for png stream", sizeof(PNGWriter));
  if (!stream) return nullptr;
  stream->format = KVO_IMAGE_PNG;
  stream->open = kvoPNGStreamOpen;
  stream->writeLine = kvoPNGStreamWriteLine;
  stream->abort = [](KVOImageStream*) {};
  stream->close = kvoPNGStreamClose;
  return stream;
}

int kvoPNGStreamOpen(KVOImageStream* stream, int32_t width, int32_t height, int32_t resolution,
                     const char* copyright, const char* comment, int kind) {
  auto* w = static_cast<PNGWriter*>(stream->part);
  if (w->file || w->png) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "PNG stream is already open");
    return KVO_ERR_INVALID_ARG;
  }
  w->file = kvoFOpen(stream->path, "wb");
  if (!w->file) {
    int code = kvoErrorCode();
    KVO_SET_ERROR(KVO_ERR_CREATE, "PNG stream '%s' : %s", stream->path, kvoErrorText(code));
    return KVO_ERR_CREATE;
  }
  w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (w->png) w->info = png_create_info_struct(w->png);
  if (!w->png || !w->info) {
    writerRelease(w);
    KVO_SET_ERROR(KVO_ERR_OPEN, "Failed to create PNG structures");
    return KVO_ERR_OPEN;
  }
  int depth = 8, type;
  switch (kind) {
    case KVO_KIND_BILEVEL:
    case KVO_KIND_DITHERED: depth = 1; type = PNG_COLOR_TYPE_GRAY; break;
    case KVO_KIND_GREY: type = PNG_COLOR_TYPE_GRAY; break;
    case KVO_KIND_RGB: type = PNG_COLOR_TYPE_RGB; break;
    case KVO_KIND_RGBA: type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default:
      writerRelease(w);
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Bad colour format for PNG");
      return KVO_ERR_FORMAT;
  }
  png_uint_32 ppm = static_cast<png_uint_32>(kvoImagePixelsPerMetre(static_cast<uint32_t>(resolution)));
  if (writeHeader(w, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, type, ppm,
                  comment ? comment : "", copyright ? copyright : ""))
    return writerFailed(stream, w);
  w->row = 0;
  stream->width = width;
  stream->height = height;
  return 0;
}

int kvoPNGStreamWriteLine(KVOImageStream* stream, uint8_t* row) {
  auto* w = static_cast<PNGWriter*>(stream->part);
  if (!w->png) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "PNG engine failed");
    return KVO_ERR_WRITE;
  }
  if (setjmp(png_jmpbuf(w->png))) return writerFailed(stream, w);
  png_write_row(w->png, row);
  w->row++;
  return 0;
}

int kvoPNGStreamClose(KVOImageStream* stream) {
  if (!stream) return 0;
  auto* w = static_cast<PNGWriter*>(stream->part);
  int result = 0;
  if (w && w->png && finishFile(w)) result = writerFailed(stream, w);
  if (w && w->file && fclose(w->file) != 0 && !result) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed on '%s': %s", stream->path, strerror(errno));
    result = KVO_ERR_WRITE;
  }
  free(w);
  kvoImageStreamFreeRecord(stream);
  return result;
}

// ---------------------------------------------------------------------------------------
// Reader

namespace {

// Largest ancillary chunk read into memory: far above real profiles and texts, and it keeps a
// damaged length field from costing tens of megabytes per file.
constexpr png_alloc_size_t kMaxChunkBytes = 4 << 20;

void readerDestroy(PNGReader* r) {
  if (r->png) png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr,
                                      r->endInfo ? &r->endInfo : nullptr);
  free(r);
}

// A colour type with alpha: with a plane from the first pass, strip the alpha channel and keep
// `colour` components; without one, keep `colour` + 1 and return the layout still to cut out.
int alphaChoice(png_structp png, KVOImageStream* s, uint8_t* alpha, int colour, int layout) {
  if (alpha) {
    s->alpha = alpha;
    s->components = colour;
    png_set_strip_alpha(png);
    return 0;
  }
  s->components = colour + 1;
  return layout;
}

// Sets the header transformations and the stream's layout; returns the layout of an alpha
// channel that still has to be split off (0 when none). Runs under the caller's jump point.
int setupTransforms(PNGReader* r, KVOImageStream* s, uint8_t* alpha) {
  png_structp png = r->png;
  png_infop info = r->info;
  int depth = png_get_bit_depth(png, info);
  int type = png_get_color_type(png, info);
  s->width = static_cast<int32_t>(png_get_image_width(png, info));
  s->height = static_cast<int32_t>(png_get_image_height(png, info));
  s->bits = depth;
  if (depth == 16) {
    r->reduce16 = 1;
    s->bits = 8;
  }
  r->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  int pending = 0;
  switch (type) {
    case PNG_COLOR_TYPE_GRAY:
      s->components = 1;
      break;
    case PNG_COLOR_TYPE_RGB:
      s->components = 3;
      break;
    case PNG_COLOR_TYPE_PALETTE:
      s->bits = 8;
      png_set_palette_to_rgb(png);
      if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        pending = alphaChoice(png, s, alpha, 3, KVO_PNG_RGB_ALPHA);
      } else {
        s->components = 3;
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      pending = alphaChoice(png, s, alpha, 1, KVO_PNG_GREY_ALPHA);
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      pending = alphaChoice(png, s, alpha, 3, KVO_PNG_RGB_ALPHA);
      break;
    default:
      break;
  }
  if (r->interlaced) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return pending;
}

// What to do with each decoded row: write it to a file, cut its alpha bytes out, or hand it on.
struct RowSink {
  FILE* out;           // write the row here, or
  uint8_t* plane;      // keep the last of every `step` bytes here, or
  int step;
  size_t width;
  int shortWrite;
  KVOPNGRowFn rowFn = nullptr;  // call this; a nonzero answer stops the decoding
  void* context = nullptr;
  int stopped = 0;
};

void sinkRow(RowSink* sink, uint8_t* row, size_t rowBytes, size_t y, int reduce16) {
  if (reduce16) {
    rowBytes /= 2;
    for (size_t i = 0; i < rowBytes; i++) row[i] = static_cast<uint8_t>(((row[2 * i] << 8) | row[2 * i + 1]) / 257);
  }
  if (sink->rowFn) {
    if (!sink->stopped) sink->stopped = sink->rowFn(sink->context, row, static_cast<int32_t>(y));
    return;
  }
  if (sink->out) {
    if (fwrite(row, 1, rowBytes, sink->out) != rowBytes) sink->shortWrite = 1;
    return;
  }
  uint8_t* dst = sink->plane + y * sink->width;
  for (size_t x = 0; x < sink->width; x++) dst[x] = row[x * sink->step + sink->step - 1];
}

// Decodes every row into the sink. Interlaced images are read whole (all rows at once), the
// others one row at a time through one buffer. 0, 4, or 17 with libpng's message.
int decodeRows(KVOImageStream* s, RowSink* sink) {
  auto* r = static_cast<PNGReader*>(s->decoder);
  size_t rowBytes = png_get_rowbytes(r->png, r->info);
  size_t height = static_cast<size_t>(s->height);
  size_t whole = 0;
  if (r->interlaced && !kvoSizeMul(rowBytes + 10, height, &whole)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "png rows array");
    return KVO_ERR_MEMORY;
  }
  uint8_t* data = static_cast<uint8_t*>(kvoMalloc(r->interlaced ? whole : rowBytes + 10, "PNG Data row"));
  png_bytep* rows = r->interlaced
                        ? static_cast<png_bytep*>(kvoMalloc(height * sizeof(png_bytep), "png rows array"))
                        : nullptr;
  if (!data || (r->interlaced && !rows)) {
    free(data);
    free(rows);
    return KVO_ERR_MEMORY;
  }
  if (setjmp(png_jmpbuf(r->png))) {
    free(data);
    free(rows);
    KVO_SET_ERROR(KVO_ERR_INVALID_IMAGE, "PNG data damaged: %s", r->message);
    return KVO_ERR_INVALID_IMAGE;
  }
  if (r->interlaced) {
    for (size_t y = 0; y < height; y++) rows[y] = data + y * (rowBytes + 10);
    png_read_image(r->png, rows);
    for (size_t y = 0; y < height; y++) sinkRow(sink, rows[y], rowBytes, y, r->reduce16);
  } else {
    for (size_t y = 0; y < height && !sink->stopped; y++) {
      png_read_row(r->png, data, nullptr);
      sinkRow(sink, data, rowBytes, y, r->reduce16);
    }
  }
  free(data);
  free(rows);
  return 0;
}

}  // namespace

KVOImageStream* kvoPNGFileDecompress(FILE* file, uint8_t* alpha) {
  uint8_t signature[8];
  if (!file || fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    free(alpha);
    return nullptr;
  }
  auto* r = static_cast<PNGReader*>(kvoCalloc(sizeof(PNGReader), "PNG decompression struct"));
  KVOImageStream* s = r ? kvoImageStreamAlloc("PNG decode imagestream") : nullptr;
  if (!r || !s) {
    free(r);
    free(alpha);
    return nullptr;
  }
  r->file = file;
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r->message, pngError, pngWarning);
  if (r->png) r->info = png_create_info_struct(r->png);
  if (r->info) r->endInfo = png_create_info_struct(r->png);
  if (!r->endInfo) {
    readerDestroy(r);
    free(s);
    free(alpha);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "PNG decompression struct");
    return nullptr;
  }
  s->format = KVO_IMAGE_PNG;
  s->decoder = r;
  int pending;
  if (setjmp(png_jmpbuf(r->png))) {
    KVO_SET_ERROR(KVO_ERR_INVALID_IMAGE, "PNG file damaged: %s", r->message);
    if (!s->alpha) free(alpha);
    kvoPNGDecompressFree(s, 0);
    return nullptr;
  }
  png_init_io(r->png, file);
  png_set_chunk_malloc_max(r->png, kMaxChunkBytes);
  png_set_sig_bytes(r->png, 8);
  png_read_info(r->png, r->info);
  pending = setupTransforms(r, s, alpha);
  if (!pending) return s;
  // The alpha pass: cut the plane out, then read the file again for the colour samples.
  uint8_t* plane = createPNGAlphaFile(s, pending);
  kvoPNGDecompressFree(s, 0);
  if (!plane) return nullptr;
  rewind(file);
  return kvoPNGFileDecompress(file, plane);
}

uint8_t* createPNGAlphaFile(KVOImageStream* stream, int layout) {
  if (!stream || !stream->decoder) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "PNGStream structure not allocated");
    return nullptr;
  }
  size_t size;
  if (!kvoSizeMul(static_cast<size_t>(stream->width), static_cast<size_t>(stream->height), &size) || !size) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "createPNGAlphaFile");
    return nullptr;
  }
  auto* plane = static_cast<uint8_t*>(kvoMalloc(size, "createPNGAlphaFile"));
  if (!plane) return nullptr;
  RowSink sink = {nullptr, plane, layout == KVO_PNG_GREY_ALPHA ? 2 : 4,
                  static_cast<size_t>(stream->width), 0};
  if (decodeRows(stream, &sink) != 0) {
    free(plane);
    return nullptr;
  }
  return plane;
}

int kvoPNGWriteDataToFile(KVOImageStream* stream, const char* path) {
  if (!stream || !stream->decoder) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "PNGStream structure not allocated");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  FILE* out = kvoFOpen(path, "wb");
  if (!out) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "Failed to create '%s': %s", path, strerror(errno));
    return KVO_ERR_CREATE;
  }
  RowSink sink = {out, nullptr, 0, 0, 0};
  int code = decodeRows(stream, &sink);
  if (fclose(out) != 0) sink.shortWrite = 1;
  if (!code && sink.shortWrite) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed: %s", path);
    code = KVO_ERR_WRITE;
  }
  return code;
}

int kvoPNGReadRows(KVOImageStream* stream, KVOPNGRowFn rowFn, void* context) {
  if (!stream || !stream->decoder || !rowFn) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "PNGStream structure not allocated");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  RowSink sink = {nullptr, nullptr, 0, 0, 0, rowFn, context, 0};
  int code = decodeRows(stream, &sink);
  return code ? code : sink.stopped;
}

void kvoPNGDecompressFree(KVOImageStream* stream, int closeFile) {
  if (!stream) return;
  auto* r = static_cast<PNGReader*>(stream->decoder);
  if (r) {
    // Chunks after the image data are not read: nothing there is used, and a damaged length
    // field would only cost memory and time.
    if (closeFile && r->file) fclose(r->file);
    readerDestroy(r);
  }
  kvoImageStreamFreeRecord(stream);
}
