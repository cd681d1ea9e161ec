// The PNG picture exporter on libpng. libpng's errors long-jump back into the function that
// set the jump point (writeHeader, writeRows); those keep only plain locals, and the caller
// frees everything on one exit path. The colour type follows the picture's colour space:
// Indexed over RGB stays a palette (4-bit palettes widened to RGB), Indexed over other bases is
// looked up into its base's colours, grey and ink spaces are grey, RGB, CMYK and Lab are RGB.
#include "runway2/exportPNG.h"

#include <algorithm>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "global/imageFeed.h"
#include "global/kvoError.h"
#include "global/kvoImageStream.h"
#include "global/kvoMalloc.h"
#include "global/subSample.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "runway2/colorspace.h"
#include "runway2/exportJPEG.h"
#include "rip/rip.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/render.h"

namespace {

// Writes one picture to a PNG file with libpng. writePNGFile turns the colour space into a PNG
// colour type, feed flags and a choice of how rows are reshaped; header, palette and texts are
// then set before the info chunks are written, and writeRows follows. The row settings and buffers
// travel in one PNGJob. pngError must not return to libpng, so it jumps to the latest jump point
// without recording anything; the function that set it returns a failure and its caller records
// the error. generatePNG hands writePNGFile to pictureWriteFile as the routine that writes the
// file.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Starts out zeroed, so in the exit block a pointer that was never made is null. At most one of
// widen, unpack and clampIndexes is set: widen needs a palette, unpack needs none, and
// clampIndexes needs a palette that is not widened.
struct PNGJob {
  png_structp png;
  png_infop info;
  PictureInfo* picture;
  ImageFeed* feed;
  uint8_t* row;
  uint8_t* expanded;  // palette widened to RGB
  uint32_t width, height;
  uint32_t rowLength;
  bool invertRows;
  bool widen;    // look indexes up into RGB (4-bit palettes) or into the base's colours
  bool unpack;   // colour samples below 8 bits widened to bytes (PNG colour needs 8 or 16)
  bool clampIndexes;
  int pixelBytes;  // bytes per written pixel for mirroring (0: 1-bit rows)
  int writtenBits; // bits per written pixel
  ProgBar* progress;
  float share;
};

// IHDR and pHYs; non-zero after a libpng failure.
int writeHeader(PNGJob* j, int depth, int type, png_uint_32 ppm) {
  // Set again in each function that works under a jump point, because the jump buffer is of no use
  // once its function has returned.
  if (setjmp(png_jmpbuf(j->png))) return 1;
  png_set_IHDR(j->png, j->info, j->width, j->height, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(j->png, j->info, ppm, ppm, PNG_RESOLUTION_METER);
  return 0;
}

int setPalette(png_structp png, png_infop info, png_colorp plte, int entries) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_set_PLTE(png, info, plte, entries);
  return 0;
}

// png_write_info puts out what has been set so far, so the header and the palette must already be
// in place. The tIME chunk is in UTC, as png_convert_from_time_t converts with gmtime, while the
// Time text made by writePNGText is local time from ctime.
int setTextsAndWriteInfo(png_structp png, png_infop info, png_textp text, int texts) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_set_text(png, info, text, texts);
  png_time now;
  png_convert_from_time_t(&now, time(nullptr));
  png_set_tIME(png, info, &now);
  png_write_info(png, info);
  return 0;
}

// Every row; 0, the feed's error, or 1 after a libpng failure.
int writeRows(PNGJob* j) {
  if (setjmp(png_jmpbuf(j->png))) return 1;
  const PictureInfo* pic = j->picture;
  for (uint32_t y = 0; y < j->height; y++) {
    int code = imageFeedReadLine(j->feed, j->row);
    if (code) return code;
    // Inverting the packed bytes is enough at any depth, since flipping the bits of a sample turns
    // v into its maximum minus v: a 4-bit 3 becomes 12.
    if (j->invertRows) invertBytes(j->row, j->rowLength);
    uint8_t* out = j->row;
    if (j->widen) {
      lookupPalette(j->expanded, j->row, (static_cast<size_t>(pic->info.bits) * j->width + 7) / 8, pic);
      out = j->expanded;
    } else if (j->unpack) {
      unpackSamples(j->expanded, j->row, j->rowLength, pic->info.bits);
      out = j->expanded;
    } else if (j->clampIndexes) {
      // PNG does not allow an index past the palette. With 200 entries, index 230 becomes 199.
      for (uint32_t x = 0; x < j->width; x++)
        if (j->row[x] >= pic->paletteEntries) j->row[x] = static_cast<uint8_t>(pic->paletteEntries - 1);
    }
    if (pic->flipHorizontal) {
      // Comes after widening or unpacking, so writtenBits describes the row in out: 24 bits for
      // 8-bit RGB means pixels of 3 bytes.
      if (j->writtenBits == 1)
        mirrorBits(out, j->width);
      else if (j->writtenBits % 8 == 0)
        mirrorPixels(out, j->width, static_cast<uint32_t>(j->writtenBits / 8));
    }
    png_write_row(j->png, out);
    pictureProgressRow(j->progress, pic, j->share, j->height, y);
  }
  png_write_end(j->png, j->info);
  return 0;
}

}  // namespace

namespace {

// The file of a picture that is not a thin strip head, its mask merged when masked.
int writePNGFile(PictureInfo* picture, KVOStyle* style, const char* path, ProgBar* progress, uint32_t width,
                 uint32_t height, uint32_t resolution, float share, bool masked) {
  const PicColourSpace& cs = picture->info.colourSpace;
  int kind = cs.kind == PIC_CS_ICC ? cs.alternateKind : cs.kind;
  int bits = picture->info.bits;
  int type = PNG_COLOR_TYPE_GRAY, depth = bits, written = picture->components;
  uint32_t flags = 0;
  bool palette = false, widen = false, invertRows = false;
  switch (kind) {
    case PIC_CS_INDEXED: {
      int code = loadColorLookUpTable(picture);
      if (code) return code;
      palette = true;
      bool rgbBase = !strcmp(picture->paletteBase, "DeviceRGB") || !strcmp(picture->paletteBase, "CalRGB");
      // Palette output keeps the indexes and puts the colours in PLTE, which holds RGB entries
      // only, so palettes over other bases have to be looked up.
      if (rgbBase && bits != 4 && bits != 16) {
        type = PNG_COLOR_TYPE_PALETTE;
      } else if (picture->paletteComponents == 3 || picture->paletteComponents == 1) {
        // 4-bit palettes, and palettes over other bases, are written as their colours.
        widen = true;
        depth = 8;
        written = picture->paletteComponents;
        type = written == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
      } else {
        KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot write a PNG of a %s palette", picture->paletteBase);
        return KVO_ERR_FORMAT;
      }
      break;
    }
    case PIC_CS_DEVICE_GRAY:
    case PIC_CS_CAL_GRAY:
      if (masked) type = PNG_COLOR_TYPE_GRAY_ALPHA;
      break;
    // Tints count ink, so 0 is white where grey has 0 as black. The feed inverts them so that they
    // can be written as grey.
    case PIC_CS_SEPARATION: flags |= IMAGE_FEED_INVERT; break;
    case PIC_CS_DEVICE_N:
      flags |= IMAGE_FEED_INVERT;
      if (picture->components == 2) type = PNG_COLOR_TYPE_GRAY_ALPHA;
      else if (picture->components != 1) {
        KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot write a PNG of %d inks", picture->components);
        return KVO_ERR_FORMAT;
      }
      break;
    case PIC_CS_DEVICE_RGB:
    case PIC_CS_CAL_RGB: type = masked ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB; break;
    case PIC_CS_DEVICE_CMYK:
    case PIC_CS_CAL_CMYK:
      if (masked) {  // the merged samples are RGB with alpha
        type = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
      }
      type = PNG_COLOR_TYPE_RGB;
      flags |= IMAGE_FEED_CMYK_TO_RGB;
      written = 3;
      break;
    case PIC_CS_LAB:
      type = PNG_COLOR_TYPE_RGB;
      flags |= IMAGE_FEED_LAB_TO_RGB;
      break;
    default:
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Bad colour format for PNG");
      return KVO_ERR_FORMAT;
  }
  if ((flags & (IMAGE_FEED_CMYK_TO_RGB | IMAGE_FEED_LAB_TO_RGB)) && bits != 8) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot convert %d-bit colour for PNG", bits);
    return KVO_ERR_FORMAT;
  }
  bool unpack = !palette && type != PNG_COLOR_TYPE_GRAY && bits < 8;
  if (unpack) depth = 8;
  if (type == PNG_COLOR_TYPE_GRAY && !palette && picture->info.imageMask && pictureLightStencil(picture))
    invertRows = true;
  // Toggles the flag: a Separation already has it, and with an inverted Decode as well it ends up
  // without it. Palettes are left out because an inverted index would pick another colour.
  if (pictureDecodeInverted(picture, false) && !palette) flags ^= IMAGE_FEED_INVERT;
  if (picture->flipVertical) flags |= IMAGE_FEED_BOTTOM_UP;

  // Opened only after the format checks above, so an unsupported picture does not empty a file
  // already there.
  FILE* file = kvoFOpen(path, "wb");
  if (!file) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Failed to open '%s' - reason: %s", path, strerror(errno));
    return KVO_ERR_OPEN;
  }
  PNGJob j = {};
  j.picture = picture;
  j.width = width;
  j.height = height;
  j.invertRows = invertRows;
  j.widen = widen;
  j.unpack = unpack;
  // lookupPalette does its own clamping, so this is for byte indexes that are written as they are.
  j.clampIndexes = palette && !widen && bits == 8;
  j.writtenBits = depth * written;
  // Multiplied in 64 bits: at 64 bits per pixel a 32-bit product would wrap from 67,108,864 pixels
  // on.
  j.rowLength = static_cast<uint32_t>((static_cast<uint64_t>(bits) * picture->components * width + 7) / 8);
  png_color* plte = nullptr;
  int code = 0;
  j.progress = progress;
  j.share = share;
  j.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (j.png) j.info = png_create_info_struct(j.png);
  if (!j.png || !j.info) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Failed to create PNG structures");
    code = KVO_ERR_OPEN;
    goto done;
  }
  png_init_io(j.png, file);
  if (writeHeader(&j, depth, type, static_cast<png_uint_32>(kvoImagePixelsPerMetre(resolution)))) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "PNG engine failed");
    code = KVO_ERR_WRITE;
    goto done;
  }
  // A PLTE chunk is allowed with palette and colour types only (not beside grey samples).
  if (palette && (type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_RGB) &&
      !(plte = writePNGPalette(j.png, j.info, picture))) {
    code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    goto done;
  }
  // Also writes the info chunks, so it comes after the header and the palette are set and before
  // the first row.
  if ((code = writePNGText(j.png, j.info, picture, style)) != 0) goto done;
  j.row = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(j.rowLength) + 8 + static_cast<size_t>(width) * 4, "png image"));
  j.expanded = widen || unpack ? static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(width) * 4 + 8, "CLUT Expansion"))
                               : nullptr;
  if (!j.row || ((widen || unpack) && !j.expanded)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Not enough memory for image date");
    code = KVO_ERR_MEMORY;
    goto done;
  }
  j.feed = pictureFeedCreate(picture, flags, width, height, static_cast<uint32_t>(picture->components),
                             static_cast<uint32_t>(bits), palette);
  if (!j.feed) {
    code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ;
    goto done;
  }
  code = writeRows(&j);
  // pngError records nothing, so the error is set here; other codes from the feed pass through
  // unchanged.
  if (code == 1) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "PNG engine failed");
    code = KVO_ERR_WRITE;
  }
  pictureProgressEnd(progress);
done:
  if (j.png) png_destroy_write_struct(&j.png, j.info ? &j.info : nullptr);
  imageFeedFree(j.feed);
  free(j.row);
  free(j.expanded);
  free(plte);
  // stdio may hold data back until the close, so a full disk can show up only here. An error found
  // earlier is kept.
  if (fclose(file) != 0 && !code) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed: %s", path);
    code = KVO_ERR_WRITE;
  }
  return code;
}

}  // namespace

int writePNGText(png_structp png, png_infop info, const PictureInfo* picture, KVOStyle* style) {
  KVOPage* kvoPage = picture->kvoPage;
  const KVOPicStyle* pic = kvoStyleGetPicStyle(style);
  char* description = nullptr;
  char* copyright = nullptr;
  if (kvoPage && pic) {
    int code = expandPicStyleTemplate(kvoPage, style, &description, pic->caption);
    if (!code) code = expandPicStyleTemplate(kvoPage, style, &copyright, pic->credit);
    if (code) {
      free(description);
      return code;
    }
  }
  const IPPage* page = picture->page;
  char pageNumber[16], docName[KVO_PATH_SIZE];
  // index counts from 0, so index 4 is written as 5. Without a page the number is 1.
  snprintf(pageNumber, sizeof pageNumber, "%d", page ? page->index + 1 : 1);
  const char* name = kvoPage && kvoPage->doc && kvoPage->doc->fileName[0] ? kvoPage->doc->fileName
                     : page && page->doc                             ? page->doc->path
                                                                     : "";
  snprintf(docName, sizeof docName, "%s", name);
  time_t t = time(nullptr);
  char now[64];
  // ctime ends its text with a newline, which is kept.
  snprintf(now, sizeof now, "%s", ctime(&t) ? ctime(&t) : "");
  png_text text[6];
  memset(text, 0, sizeof text);
  const char* keys[6] = {"Description", "Copyright", "Document Name", "Page Number", "Software", "Time"};
  const char* values[6] = {kvoPage && pic ? (description ? description : "") : "Image",
                           kvoPage && pic ? (copyright ? copyright : "") : "Copyright",
                           docName,
                           pageNumber,
                           "Written using Kestu Technology",
                           now};
  for (int i = 0; i < 6; i++) {
    text[i].compression = PNG_TEXT_COMPRESSION_NONE;
    text[i].key = const_cast<char*>(keys[i]);
    text[i].text = const_cast<char*>(values[i]);
  }
  // libpng makes its own copies of the texts, so both expanded strings can be freed right after
  // this call, whether it worked or not.
  int failed = setTextsAndWriteInfo(png, info, text, 6);
  free(description);
  free(copyright);
  if (failed) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "PNG engine failed");
    return KVO_ERR_WRITE;
  }
  return 0;
}

// Returns an array that the caller frees, or null with the error recorded. PLTE holds at most 256
// entries, so a longer palette is cut there.
png_colorp writePNGPalette(png_structp png, png_infop info, const PictureInfo* picture) {
  auto* plte = static_cast<png_color*>(kvoCalloc(sizeof(png_color) * 256, "PNG CLUT"));
  if (!plte) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for PNG colormap");
    return nullptr;
  }
  int entries = std::min(picture->paletteEntries, 256);
  for (int i = 0; i < entries; i++) {
    const uint8_t* e = picture->palette + static_cast<size_t>(i) * picture->paletteComponents;
    // An entry of fewer than 3 components gives its first byte to red, green and blue alike: 40
    // becomes 40, 40, 40.
    bool grey = picture->paletteComponents < 3;
    plte[i] = {e[0], grey ? e[0] : e[1], grey ? e[0] : e[2]};
  }
  if (entries > 0 && setPalette(png, info, plte, entries)) {
    free(plte);
    KVO_SET_ERROR(KVO_ERR_WRITE, "PNG engine failed");
    return nullptr;
  }
  return plte;
}

// page, colourFormat and maskDone go no further than pictureWriteFile, as writePNGFile has no
// parameters for them; it is told of a merged mask through its masked argument.
int generatePNG(IPPage* page, PictureInfo* picture, KVOStyle* style, const char* path, ProgBar* progress,
                uint32_t width, uint32_t height, uint32_t resolution, float share, int colourFormat, int maskDone) {
  return pictureWriteFile(page, picture, style, path, progress, width, height, resolution, share, colourFormat, maskDone,
                          "generatePNG", 16, 0, writePNGFile);
}
