// JPEG writer and header reader on libjpeg-turbo. Both keep the codec object, the error
// manager and the jump buffer together in one heap record (JPEGWriter, JPEGReader), so that
// kvoJPEGErrorExit can find the jump buffer from the codec object. Functions that set a jump
// point keep only plain locals. After a jump the codec object is already destroyed; the
// writer then closes its file at once, so close frees only the record.
#include "global/kvoJPEG.h"

#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "global/kvoColor.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

struct JPEGError {
  jpeg_error_mgr mgr;  // first: the codec's err pointer is the record's address
  jmp_buf jump;
};

struct JPEGWriter {
  jpeg_compress_struct cinfo;
  JPEGError err;
  FILE* file;
  int kind;
  int live;     // the compressor exists
  int started;  // rows may be written: open finished and nothing abandoned the compression
  int32_t row;
};

struct JPEGReader {
  jpeg_decompress_struct dinfo;
  JPEGError err;
  int live;
};

// Records the library's message as error 32, destroys the codec object and jumps back.
void kvoJPEGErrorExit(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  KVO_SET_ERROR(KVO_ERR_SYSTEM, "JPEG Compression Engine : %s", message);
  auto* err = reinterpret_cast<JPEGError*>(cinfo->err);
  jpeg_destroy(cinfo);
  longjmp(err->jump, 1);
}

// Corrupt-data warnings of a readable file are not reported.
void quietMessage(j_common_ptr) {}

void setErrorManager(JPEGError* err) {
  jpeg_std_error(&err->mgr);
  err->mgr.error_exit = kvoJPEGErrorExit;
  err->mgr.output_message = quietMessage;
}

int writerFailed(JPEGWriter* w) {
  w->live = 0;  // destroyed by the exit routine
  if (w->file) fclose(w->file);
  w->file = nullptr;
  return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_SYSTEM;
}

// Finishes a compression that got all its rows (an abandoned or short one is only destroyed).
// Non-zero when the library failed.
int finishCompression(JPEGWriter* w) {
  if (setjmp(w->err.jump)) return 1;
  if (w->started && w->cinfo.next_scanline >= w->cinfo.image_height) jpeg_finish_compress(&w->cinfo);
  jpeg_destroy_compress(&w->cinfo);
  w->live = 0;
  return 0;
}

}  // namespace

KVOImageStream* kvoJPEGStreamCreate(void) {
  KVOImageStream* stream = kvoImageStreamAllocWriter("No memory for jpeg stream", sizeof(JPEGWriter));
  if (!stream) return nullptr;
  stream->format = KVO_IMAGE_JPEG;
  stream->quality = 85;
  stream->progressive = 0;
  stream->open = kvoJPEGStreamOpen;
  stream->writeLine = kvoJPEGStreamWriteLine;
  stream->abort = kvoJPEGStreamAbort;
  stream->close = kvoJPEGStreamClose;
  return stream;
}

int kvoJPEGStreamOpen(KVOImageStream* stream, int32_t width, int32_t height, int32_t resolution,
                      const char* copyright, const char* comment, int kind) {
  auto* w = static_cast<JPEGWriter*>(stream->part);
  if (w->file || w->live) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "JPEG stream is already open");
    return KVO_ERR_INVALID_ARG;
  }
  w->file = kvoFOpen(stream->path, "wb");
  if (!w->file) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "JPEG file '%s'", stream->path);
    return KVO_ERR_CREATE;
  }
  if (kind != KVO_KIND_GREY && kind != KVO_KIND_RGB && kind != KVO_KIND_CMYK) {
    fclose(w->file);
    w->file = nullptr;
    KVO_SET_ERROR(KVO_ERR_RANGE, "Invalid bit depth for jpeg stream");
    return KVO_ERR_RANGE;
  }
  w->kind = kind;
  setErrorManager(&w->err);
  w->cinfo.err = &w->err.mgr;
  if (setjmp(w->err.jump)) return writerFailed(w);
  jpeg_create_compress(&w->cinfo);
  w->live = 1;
  jpeg_stdio_dest(&w->cinfo, w->file);
  w->cinfo.image_width = static_cast<JDIMENSION>(width);
  w->cinfo.image_height = static_cast<JDIMENSION>(height);
  w->cinfo.input_components = kind == KVO_KIND_GREY ? 1 : 3;
  w->cinfo.in_color_space = kind == KVO_KIND_GREY ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&w->cinfo);
  w->cinfo.density_unit = 1;
  w->cinfo.X_density = w->cinfo.Y_density = static_cast<UINT16>(resolution);
  if (stream->progressive) jpeg_simple_progression(&w->cinfo);
  jpeg_set_quality(&w->cinfo, stream->quality, TRUE);
  jpeg_start_compress(&w->cinfo, TRUE);
  if (copyright)
    jpeg_write_marker(&w->cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(copyright),
                      static_cast<unsigned>(strlen(copyright)));
  if (comment)
    jpeg_write_marker(&w->cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment),
                      static_cast<unsigned>(strlen(comment)));
  w->row = 0;
  w->started = 1;
  stream->width = width;
  stream->height = height;
  return 0;
}

int kvoJPEGStreamWriteLine(KVOImageStream* stream, uint8_t* row) {
  auto* w = static_cast<JPEGWriter*>(stream->part);
  if (!w->live || !w->started) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "JPEG stream is not open");
    return KVO_ERR_WRITE;
  }
  if (w->kind == KVO_KIND_CMYK) {
    int code = convertCMYKtoRGB(row, row, static_cast<size_t>(stream->width) * 4);
    if (code) return code;
  }
  if (setjmp(w->err.jump)) return writerFailed(w);
  JSAMPROW rows[1] = {row};
  jpeg_write_scanlines(&w->cinfo, rows, 1);
  w->row++;
  return 0;
}

void kvoJPEGStreamAbort(KVOImageStream* stream) {
  auto* w = stream ? static_cast<JPEGWriter*>(stream->part) : nullptr;
  if (!w || !w->live) return;
  if (setjmp(w->err.jump)) {
    writerFailed(w);
    return;
  }
  w->started = 0;
  jpeg_abort_compress(&w->cinfo);
}

int kvoJPEGStreamClose(KVOImageStream* stream) {
  if (!stream) return 0;
  auto* w = static_cast<JPEGWriter*>(stream->part);
  int result = 0;
  if (w && w->live && finishCompression(w)) result = writerFailed(w);
  if (w && w->file && fclose(w->file) != 0 && !result) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed: %s", strerror(errno));
    result = KVO_ERR_WRITE;
  }
  free(w);
  kvoImageStreamFreeRecord(stream);
  return result;
}

// ---------------------------------------------------------------------------------------
// Reader

KVOImageStream* kvoJPEGDecodeFeedCreate(FILE* file) {
  auto* r = static_cast<JPEGReader*>(kvoCalloc(sizeof(JPEGReader), "JPEG Decode Feed"));
  if (!r) return nullptr;
  setErrorManager(&r->err);
  r->dinfo.err = &r->err.mgr;
  if (setjmp(r->err.jump)) {
    free(r);
    return nullptr;
  }
  jpeg_create_decompress(&r->dinfo);
  r->live = 1;
  jpeg_stdio_src(&r->dinfo, file);
  jpeg_read_header(&r->dinfo, TRUE);
  KVOImageStream* s = kvoImageStreamAlloc("JPEG decode imagestream");
  if (!s) {
    jpeg_destroy_decompress(&r->dinfo);
    free(r);
    return nullptr;
  }
  s->format = KVO_IMAGE_JPEG;
  s->width = static_cast<int32_t>(r->dinfo.image_width);
  s->height = static_cast<int32_t>(r->dinfo.image_height);
  s->components = r->dinfo.num_components;
  s->bits = 8;
  s->decoder = r;
  return s;
}

void kvoJPEGDecodeFeedFree(KVOImageStream* s) {
  if (!s) return;
  if (auto* r = static_cast<JPEGReader*>(s->decoder)) {
    if (r->live && !setjmp(r->err.jump)) jpeg_destroy_decompress(&r->dinfo);
    free(r);
  }
  kvoImageStreamFreeRecord(s);
}
