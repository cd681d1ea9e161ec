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
#include "rip/rip.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/render.h"

namespace {

// Compresses one picture to a JPEG file with libjpeg. generateJPEG opens the file and drives the
// steps in the order the library needs: startCompress, comment markers, rows, finishCompress. They
// share one JPEGExport block, which is reached again through the compressor's client_data. A jump
// buffer is dead once the function that set it has returned, so each step that calls the library
// sets its own jump point first. The live flag tells whether the compressor still has to be
// destroyed. The row helpers after the namespace look up, widen and invert samples, for this
// exporter and others.
struct JPEGExport {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  jmp_buf jump;
  int live;
};

// libjpeg requires that this routine never returns. The message is formatted first, while the
// compressor is intact, and live is cleared so that destroyQuietly does not destroy it a second
// time.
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

// Returns 1 after a library error and 0 once the stream is started. The error manager and
// client_data must be set before this call: jpeg_create_compress clears the rest of the struct but
// keeps those two.
int startCompress(JPEGExport* job, FILE* file, uint32_t width, uint32_t height, int components,
                  uint16_t resolution, int quality, bool progressive) {
  if (setjmp(job->jump)) return 1;
  jpeg_create_compress(&job->cinfo);
  job->live = 1;
  jpeg_stdio_dest(&job->cinfo, file);
  job->cinfo.image_width = width;
  job->cinfo.image_height = height;
  job->cinfo.input_components = components;
  job->cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Needs in_color_space, from which it picks the file's colour space, and resets the other
  // settings, so density, progression and quality come after it.
  jpeg_set_defaults(&job->cinfo);
  job->cinfo.density_unit = 1;
  job->cinfo.X_density = job->cinfo.Y_density = resolution;
  if (progressive) jpeg_simple_progression(&job->cinfo);
  jpeg_set_quality(&job->cinfo, quality, TRUE);
  jpeg_start_compress(&job->cinfo, TRUE);
  return 0;
}

int finishCompress(JPEGExport* job) {
  if (setjmp(job->jump)) return 1;
  jpeg_finish_compress(&job->cinfo);
  jpeg_destroy_compress(&job->cinfo);
  job->live = 0;
  return 0;
}

// The JPEG components and Lab flag of a picture: palettes by their base, CMYK written as RGB.
int jpegComponents(PictureInfo* picture, int kind, bool* lab) {
  if (kind == PIC_CS_INDEXED) {
    *lab = picture->paletteBase && !strcmp(picture->paletteBase, "Lab");
    return picture->paletteComponents;
  }
  *lab = kind == PIC_CS_LAB;
  return picture->components == 4 ? 3 : picture->components;
}

int pictureKind(const PictureInfo* picture) {
  const PicColourSpace& cs = picture->info.colourSpace;
  return cs.kind == PIC_CS_ICC ? cs.alternateKind : cs.kind;
}

// Rows under the compressor's jump point; 0, the feed's error, or 1 after a codec failure.
struct RowJob {
  PictureInfo* picture;
  ImageFeed* feed;
  uint8_t* packed;   // "JRLine"
  uint8_t* widened;  // "JBLine"
  size_t packedLength;
  uint32_t width, height;
  int components;  // JPEG components
  bool invertWidened;
  ProgBar* progress;
  float share;
};

// After a jump nothing but the constant 1 is returned, since locals changed after setjmp, such as
// y, have no defined value then. The buffers and the feed stay with processImage, which frees them
// on both ways out.
int writeRows(JPEGExport* job, RowJob* r) {
  if (setjmp(job->jump)) return 1;
  const PictureInfo* pic = r->picture;
  size_t widenedLength = static_cast<size_t>(r->width) * r->components;
  for (uint32_t y = 0; y < r->height; y++) {
    int code = imageFeedReadLine(r->feed, r->packed);
    if (code) return code;
    if (pic->info.colourSpace.kind == PIC_CS_INDEXED)
      lookupPalette(r->widened, r->packed, r->packedLength, pic);
    else if (pic->info.bits == 8)
      memcpy(r->widened, r->packed, widenedLength);  // the feed converted CMYK or Lab in place
    else
      unpackSamples(r->widened, r->packed, r->packedLength, pic->info.bits);
    if (pic->flipHorizontal) mirrorPixels(r->widened, r->width, static_cast<uint32_t>(r->components));
    if (r->invertWidened) invertBytes(r->widened, widenedLength);
    JSAMPROW rows[1] = {r->widened};
    jpeg_write_scanlines(&job->cinfo, rows, 1);
    pictureProgressRow(r->progress, pic, r->share, r->height, y);
  }
  return 0;
}

// The library accepts markers only after jpeg_start_compress and before the first scanline. The
// cut at 65533 comes from the marker's 16-bit length field, which counts its own 2 bytes: 65535 -
// 2.
int writeMarker(JPEGExport* job, const char* text) {
  if (setjmp(job->jump)) return 1;
  jpeg_write_marker(&job->cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(text),
                    static_cast<unsigned int>(std::min<size_t>(strlen(text), 65533)));
  return 0;
}

// Covers the failures that do not come from the library, such as a feed error, after which the
// compressor is still live. After finishCompress or a library error it does nothing.
void destroyQuietly(JPEGExport* job) {
  if (!job->live) return;
  if (setjmp(job->jump)) return;
  jpeg_destroy_compress(&job->cinfo);
  job->live = 0;
}

}  // namespace

// paletteComponents is both the size of an entry and the output step per pixel, so with 3
// components index 5 copies bytes 15 to 17 of the palette. out must not be the packed row itself,
// as the colours would overwrite indexes not yet read.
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
      // Shifts the sample down to the low bits: for 4 bits and i = 1, bit is 4, the shift is 8 - 4
      // - 4 = 0 and the byte 0xA3 gives 3.
      index = (packed[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
    }
    if (index > last) index = last;
    // Reached only with an empty palette: last is -1 then, the clamp above brings the index to -1,
    // and the pixel is written as zeros instead of reading before the palette.
    if (index < 0) {
      memset(out + i * pc, 0, static_cast<size_t>(pc));
      continue;
    }
    memcpy(out + i * pc, picture->palette + static_cast<size_t>(index) * pc, static_cast<size_t>(pc));
  }
}

void unpackSamples(uint8_t* out, const uint8_t* packed, size_t length, int bits) {
  if (bits == 16) {
    // Dividing by 257 maps 65535 to exactly 255 and cuts off the fraction: 32768 gives 127.
    for (size_t i = 0; i < length / 2; i++) out[i] = static_cast<uint8_t>(((packed[2 * i] << 8) | packed[2 * i + 1]) / 257);
    return;
  }
  if (bits == 8) {
    memcpy(out, packed, length);
    return;
  }
  // Full range maps to full range: for 2 bits the scale is 85, so the byte 0xB4, holding 2, 3, 1,
  // 0, becomes 170, 255, 85, 0.
  float scale = 255.0f / static_cast<float>((1 << bits) - 1);
  // Counted from whole bytes, so padding bits at the end of the row are widened too and out needs
  // room for them, up to 7 samples for 1-bit rows.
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

int processImage(PictureInfo* picture, KVOStyle* style, jpeg_compress_struct* cinfo, ProgBar* progress,
                 uint32_t width, uint32_t height, float share) {
  auto* job = reinterpret_cast<JPEGExport*>(cinfo->client_data);
  (void)style;  // CMYK is converted with or without the style's flag 0x1000
  int kind = pictureKind(picture);
  bool lab = false;
  int components = jpegComponents(picture, kind, &lab);
  uint32_t pixelBits = static_cast<uint32_t>(picture->info.bits) * static_cast<uint32_t>(picture->components);
  if (!height || !pixelBits) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "processImage");
    return KVO_ERR_RANGE;
  }
  uint32_t flags = 0;
  // CMYK is always converted: the compressor was set up for 3 samples.
  if (picture->components == 4 && kind != PIC_CS_INDEXED) flags |= IMAGE_FEED_CMYK_TO_RGB;
  if (lab && kind != PIC_CS_INDEXED) flags |= IMAGE_FEED_LAB_TO_RGB;
  if ((flags & (IMAGE_FEED_CMYK_TO_RGB | IMAGE_FEED_LAB_TO_RGB)) && picture->info.bits != 8) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot convert %d-bit colour for JPEG", picture->info.bits);
    return KVO_ERR_FORMAT;
  }
  if (picture->flipVertical) flags |= IMAGE_FEED_BOTTOM_UP;
  // A separation's samples are amounts of ink, 0 being no ink and so white, the reverse of grey.
  // An inverted Decode turns that round once more, so a Separation that has one is not inverted.
  bool invert = kind == PIC_CS_SEPARATION || (kind == PIC_CS_DEVICE_N && picture->components == 1);
  if (pictureDecodeInverted(picture, false)) invert = !invert;
  if (invert) flags |= IMAGE_FEED_INVERT;
  RowJob rows = {};
  rows.picture = picture;
  rows.width = width;
  rows.height = height;
  rows.components = components;
  rows.progress = progress;
  rows.share = share;
  rows.invertWidened = picture->info.bits == 1 && pictureLightStencil(picture);
  rows.packedLength = (static_cast<size_t>(pixelBits) * width + 7) / 8;
  rows.packed = static_cast<uint8_t*>(kvoMalloc(rows.packedLength + 8 + static_cast<size_t>(width) * 4, "JRLine"));
  rows.widened = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(width) * 4 + 8, "JBLine"));
  int code = 0;
  if (!rows.packed || !rows.widened) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Not enough memory for image data");
    code = KVO_ERR_MEMORY;
  } else {
    rows.feed = pictureFeedCreate(picture, flags, width, height, static_cast<uint32_t>(picture->components),
                                  picture->info.bits, kind == PIC_CS_INDEXED);
    if (!rows.feed) code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ;
  }
  if (!code) {
    code = writeRows(job, &rows);
    if (code == 1) code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_SYSTEM;
    pictureProgressEnd(progress);
  }
  imageFeedFree(rows.feed);
  free(rows.packed);
  free(rows.widened);
  return code;
}

int writeJPEGComments(const PictureInfo* picture, KVOStyle* style, jpeg_compress_struct* cinfo) {
  const KVOPicStyle* pic = kvoStyleGetPicStyle(style);
  if (!picture->kvoPage || !pic) return 0;
  auto* job = reinterpret_cast<JPEGExport*>(cinfo->client_data);
  const ichar* templates[2] = {pic->credit, pic->caption};
  for (const ichar* t : templates) {
    char* text = nullptr;
    if (int code = expandPicStyleTemplate(picture->kvoPage, style, &text, t)) return code;
    int failed = text ? writeMarker(job, text) : 0;
    // Freed before the result is looked at. A library error jumps back only as far as writeMarker,
    // so this line is still reached.
    free(text);
    if (failed) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_SYSTEM;
  }
  return 0;
}

int generateJPEG(PictureInfo* picture, KVOStyle* style, const char* path, ProgBar* progress, uint32_t width,
                 uint32_t height, uint16_t resolution, float share, int colourFormat) {
  if (IPVis* head = pictureThinHead(picture)) return ripThinImages(picture->page, head, path, 1, colourFormat);
  int kind = pictureKind(picture);
  if (kind == PIC_CS_INDEXED) {
    int code = loadColorLookUpTable(picture);
    if (code) return code;
  }
  bool lab = false;
  int components = jpegComponents(picture, kind, &lab);
  if (components != 1 && components != 3) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot write a JPEG of %d components", components);
    return KVO_ERR_FORMAT;
  }
  // Tested here as well as in processImage, so that a bad size is refused before the open below
  // empties an existing file.
  if (!height || !width || !picture->info.bits || !picture->components) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "processImage");
    return KVO_ERR_RANGE;
  }
  const KVOPicStyle* pic = kvoStyleGetPicStyle(style);
  const bool existed = kvoFileExists(path) != 0;
  FILE* file = kvoFOpen(path, "wb");
  if (!file) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "Failed to create JPEG file '%s'", path);
    return KVO_ERR_CREATE;
  }
  // On the heap and zeroed: live starts at 0, and a member changed between setjmp and the jump
  // keeps its value, which an automatic variable would not promise.
  auto* job = static_cast<JPEGExport*>(kvoCalloc(sizeof(JPEGExport), "JPEG export"));
  int code = 0;
  if (!job) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Not enough memory for image data");
    code = KVO_ERR_MEMORY;
  } else {
    job->cinfo.client_data = job;
    job->cinfo.err = jpeg_std_error(&job->err);
    job->err.error_exit = exportErrorExit;
    job->err.output_message = quietMessage;
    if (startCompress(job, file, width, height, components, resolution, pic ? pic->quality : 85,
                      pic && (pic->flags & 0x40)))
      code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_SYSTEM;
    if (!code) code = writeJPEGComments(picture, style, &job->cinfo);
    if (!code) code = processImage(picture, style, &job->cinfo, progress, width, height, share);
    if (!code && finishCompress(job)) code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_SYSTEM;
    // Has to come before free(job), since the compressor's struct lies inside that block.
    destroyQuietly(job);
    free(job);
  }
  if (fclose(file) != 0 && !code) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed: %s", path);
    code = KVO_ERR_WRITE;
  }
  return pictureDropFailedFile(path, existed, code);
}
