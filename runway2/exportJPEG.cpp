// The JPEG picture exporter. libjpeg-turbo's fatal errors go through the exit routine below,
// which records error 32 with the library's message, destroys the compressor and jumps back to
// the function that set the jump point; that function keeps only plain locals and frees what
// was made. CMYK pictures are always converted to RGB (the compressor is set up for 3 samples),
// and pictures of 2 or more than 4 components are refused: their rows do not fit a JPEG's.
#include "runway2/exportJPEG.h"

#include <algorithm>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/imageFeed.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/subSample.h"
#include "runway2/colorspace.h"
#include "runway2/kvoPicStyle.h"

namespace {

struct JPEGExport {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  jmp_buf jump;
  int live;
};

void exportErrorExit(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  KVO_SET_ERROR(KVO_ERR_SYSTEM, "JPEG Compression Engine : %s", message);
  auto* job = reinterpret_cast<JPEGExport*>(cinfo->client_data);
  jpeg_destroy(cinfo);
  job->live = 0;
  longjmp(job->jump, 1);
}

void quietMessage(j_common_ptr) {}

// Rows of the picture into the compressor (set up and started by the caller).
struct RowJob {
  PictureInfo* picture;
  ImageFeed* feed;
  uint8_t* packed;   // "JRLine"
  uint8_t* widened;  // "JBLine"
  size_t packedLength;
  uint32_t width, height;
  int components;  // JPEG components
  bool invertWidened;
};

// libjpeg calls under the job's jump point; 0, the feed's error, or 1 after a codec failure.
int writeRows(JPEGExport* job, RowJob* r) {
  if (setjmp(job->jump)) return 1;
  const PictureInfo* pic = r->picture;
  size_t widenedLength = static_cast<size_t>(r->width) * r->components;
  bool cmyk = pic->components == 4 && pic->info.colourSpace.kind != PIC_CS_INDEXED;
  for (uint32_t y = 0; y < r->height; y++) {
    int code = imageFeedReadLine(r->feed, r->packed);
    if (code) return code;
    if (pic->info.colourSpace.kind == PIC_CS_INDEXED) {
      lookupPalette(r->widened, r->packed, r->packedLength, pic);
    } else if (pic->info.bits == 8) {
      // The feed converted CMYK or Lab to RGB in place.
      memcpy(r->widened, r->packed, widenedLength);
      (void)cmyk;
    } else {
      unpackSamples(r->widened, r->packed, r->packedLength, pic->info.bits);
    }
    if (pic->flipHorizontal) mirrorPixels(r->widened, r->width, static_cast<uint32_t>(r->components));
    if (r->invertWidened) invertBytes(r->widened, widenedLength);
    JSAMPROW rows[1] = {r->widened};
    jpeg_write_scanlines(&job->cinfo, rows, 1);
  }
  jpeg_finish_compress(&job->cinfo);
  jpeg_destroy_compress(&job->cinfo);
  job->live = 0;
  return 0;
}

int startCompress(JPEGExport* job, FILE* file, uint32_t width, uint32_t height, int components, bool lab,
                  uint16_t resolution, int quality, bool progressive) {
  (void)lab;
  if (setjmp(job->jump)) return 1;
  jpeg_create_compress(&job->cinfo);
  job->live = 1;
  jpeg_stdio_dest(&job->cinfo, file);
  job->cinfo.image_width = width;
  job->cinfo.image_height = height;
  job->cinfo.input_components = components;
  job->cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&job->cinfo);
  job->cinfo.density_unit = 1;
  job->cinfo.X_density = job->cinfo.Y_density = resolution;
  if (progressive) jpeg_simple_progression(&job->cinfo);
  jpeg_set_quality(&job->cinfo, quality, TRUE);
  jpeg_start_compress(&job->cinfo, TRUE);
  return 0;
}

void destroyQuietly(JPEGExport* job) {
  if (!job->live) return;
  if (setjmp(job->jump)) return;
  jpeg_destroy_compress(&job->cinfo);
  job->live = 0;
}

}  // namespace

void lookupPalette(uint8_t* out, const uint8_t* packed, size_t length, const PictureInfo* picture) {
  int bits = picture->info.bits;
  int pc = picture->paletteComponents;
  int32_t last = picture->paletteEntries - 1;
  size_t count = length * 8 / static_cast<size_t>(bits);
  for (size_t i = 0; i < count; i++) {
    int32_t index;
    if (bits == 8) {
      index = packed[i];
    } else if (bits == 16) {
      index = (packed[2 * i] << 8) | packed[2 * i + 1];
    } else {
      size_t bit = i * static_cast<size_t>(bits);
      index = (packed[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
    }
    if (index > last) index = last;
    if (index < 0) {
      memset(out + i * pc, 0, static_cast<size_t>(pc));
      continue;
    }
    memcpy(out + i * pc, picture->palette + static_cast<size_t>(index) * pc, static_cast<size_t>(pc));
  }
}

void unpackSamples(uint8_t* out, const uint8_t* packed, size_t length, int bits) {
  if (bits == 16) {
    for (size_t i = 0; i < length / 2; i++) out[i] = static_cast<uint8_t>(((packed[2 * i] << 8) | packed[2 * i + 1]) / 257);
    return;
  }
  if (bits == 8) {
    memcpy(out, packed, length);
    return;
  }
  float scale = 255.0f / static_cast<float>((1 << bits) - 1);
  size_t count = length * 8 / static_cast<size_t>(bits);
  for (size_t i = 0; i < count; i++) {
    size_t bit = i * static_cast<size_t>(bits);
    int v = (packed[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
    out[i] = static_cast<uint8_t>(static_cast<float>(v) * scale + 0.5f);
  }
}

void invertBytes(uint8_t* row, size_t length) {
  for (size_t i = 0; i < length; i++) row[i] = static_cast<uint8_t>(~row[i]);
}

int generateJPEG(PictureInfo* picture, const KVOPicStyle* style, const char* path, ProgBar* progress,
                 uint32_t width, uint32_t height, uint16_t resolution, float share, int colourFormat) {
  const PicColourSpace& cs = picture->info.colourSpace;
  int kind = cs.kind == PIC_CS_ICC ? cs.alternateKind : cs.kind;
  int components;
  bool lab;
  if (kind == PIC_CS_INDEXED) {
    int code = loadColorLookUpTable(picture);
    if (code) return code;
    components = picture->paletteComponents;
    lab = picture->paletteBase && !strcmp(picture->paletteBase, "Lab");
  } else {
    components = picture->components;
    lab = kind == PIC_CS_LAB;
  }
  if (components == 4) components = 3;  // CMYK is always written as RGB
  if (components != 1 && components != 3) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot write a JPEG of %d components", components);
    return KVO_ERR_FORMAT;
  }
  uint32_t pixelBits = static_cast<uint32_t>(picture->info.bits) * static_cast<uint32_t>(picture->components);
  if (!height || !width || !pixelBits) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "processImage");
    return KVO_ERR_RANGE;
  }
  uint32_t flags = 0;
  if (picture->components == 4 && kind != PIC_CS_INDEXED) flags |= IMAGE_FEED_CMYK_TO_RGB;
  if (lab && kind != PIC_CS_INDEXED) flags |= IMAGE_FEED_LAB_TO_RGB;
  if ((flags & (IMAGE_FEED_CMYK_TO_RGB | IMAGE_FEED_LAB_TO_RGB)) && picture->info.bits != 8) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot convert %d-bit colour for JPEG", picture->info.bits);
    return KVO_ERR_FORMAT;
  }
  if (picture->flipVertical) flags |= IMAGE_FEED_BOTTOM_UP;
  bool invert = kind == PIC_CS_SEPARATION || (kind == PIC_CS_DEVICE_N && picture->components == 1);
  if (pictureDecodeInverted(picture, false)) invert = !invert;
  if (invert) flags |= IMAGE_FEED_INVERT;
  FILE* file = kvoFOpen(path, "wb");
  if (!file) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "Failed to create JPEG file '%s'", path);
    return KVO_ERR_CREATE;
  }
  auto* job = static_cast<JPEGExport*>(kvoCalloc(sizeof(JPEGExport), "JPEG export"));
  RowJob rows = {};
  rows.picture = picture;
  rows.width = width;
  rows.height = height;
  rows.components = components;
  rows.invertWidened = picture->info.bits == 1 && pictureLightStencil(picture);
  rows.packedLength = (static_cast<size_t>(pixelBits) * width + 7) / 8;
  rows.packed = static_cast<uint8_t*>(kvoMalloc(rows.packedLength + 8 + static_cast<size_t>(width) * 4, "JRLine"));
  rows.widened = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(width) * 4 + 8, "JBLine"));
  int code = 0;
  if (!job || !rows.packed || !rows.widened) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Not enough memory for image data");
    code = KVO_ERR_MEMORY;
    goto done;
  }
  job->cinfo.client_data = job;
  job->cinfo.err = jpeg_std_error(&job->err);
  job->err.error_exit = exportErrorExit;
  job->err.output_message = quietMessage;
  if (startCompress(job, file, width, height, components, lab, resolution, style ? style->quality : 85,
                    style && (style->flags & 0x40))) {
    code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_SYSTEM;
    goto done;
  }
  rows.feed = pictureFeedCreate(picture, flags, width, height, static_cast<uint32_t>(picture->components),
                                picture->info.bits, kind == PIC_CS_INDEXED);
  if (!rows.feed) {
    code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ;
    goto done;
  }
  code = writeRows(job, &rows);
  if (code == 1) code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_SYSTEM;
done:
  (void)progress;
  (void)share;
  (void)colourFormat;
  if (job) destroyQuietly(job);
  imageFeedFree(rows.feed);
  free(rows.packed);
  free(rows.widened);
  free(job);
  if (fclose(file) != 0 && !code) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed: %s", path);
    code = KVO_ERR_WRITE;
  }
  return code;
}
