// The TIFF picture exporter on libtiff. Every libtiff result is checked; libtiff's messages
// reach the calling thread through the stream module's error handler. Grey pictures are written
// min-is-white (inverted samples), as pictures of this kind always have been. A CCITT fax image
// is copied as its one strip only where the copy is exact: the stream's one filter is
// CCITTFaxDecode, the output has the source's size, the data is not encrypted, and the decode
// parameters have a TIFF form (Columns and Rows matching, no EncodedByteAlign, end-of-line codes
// exactly in Group 3 data, no inverting Decode); anything else is decoded.
#include "runway2/exportTIFF.h"

#include <algorithm>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "global/imageFeed.h"
#include "global/kvoError.h"
#include "global/kvoImageStream.h"
#include "global/kvoMalloc.h"
#include "global/kvoTiff.h"
#include "global/subSample.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfstream.h"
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

// Keeps an error already recorded, such as libtiff's own message, and falls back to KVO_ERR_TIFF
// with the step's name. Because an old error would win as well, callers clear the error state
// before the libtiff calls they want reported.
int tiffFailed(const char* what) {
  if (!kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_TIFF, "%s", what);
  return kvoErrorCode();
}

// The profile bytes of an ICCBased colour space (caller frees), or null.
uint8_t* readProfile(const PicColourSpace& cs, uint32_t* length) {
  *length = 0;
  if (cs.kind != PIC_CS_ICC || !cs.iccStream) return nullptr;
  IPStream* s = cs.iccStream;
  // A profile that cannot be read does not stop the export: the error is cleared and the picture
  // is written without the profile tag.
  if (ipStreamReset(s) != 0) {
    ipStreamCloseFeeds(s);
    kvoClearError();
    return nullptr;
  }
  size_t size = 0, capacity = 0;
  uint8_t* data = nullptr;
  for (;;) {
    if (size == capacity) {
      if (capacity >= (64u << 20)) break;  // no real profile is this large
      // The buffer starts at 65536 bytes and doubles when full. The result of realloc goes to a
      // second pointer first, so after a failed growth the old block is still held and can be
      // freed.
      capacity = capacity ? capacity * 2 : 65536;
      auto* grown = static_cast<uint8_t*>(realloc(data, capacity));
      if (!grown) break;
      data = grown;
    }
    int n = ipStreamRead(s, data + size, static_cast<int>(capacity - size));
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  ipStreamCloseFeeds(s);
  kvoClearError();
  if (!size) {
    free(data);
    return nullptr;
  }
  *length = static_cast<uint32_t>(size);
  return data;
}

// The fax copy: the raw CCITT data as strip 0. 1 when it does not apply (decode instead), 0
// when done, or an error code.
int faxCopy(TIFF* tif, PictureInfo* pic, const KVOPicStyle* style, uint32_t width, uint32_t height) {
  uint32_t styleFlags = style ? style->flags : 0;
  // 0x600 covers 0x200 and 0x400, the flags that writeTIFFFile uses to choose Group 3 or Group 4.
  // Either one permits the copy, whose coding then follows K and not the flag. The tests that
  // return 1 come before the first TIFFSetField here, so the decoding path finds the caller's tags
  // unchanged.
  if (!(styleFlags & 0x600) || pic->info.bits != 1 || width != pic->info.width || height != pic->info.height ||
      pictureDecodeInverted(pic, false))
    return 1;
  IPStream* s = pic->streamObject->u.stream;
  IPDict* d = ipStreamGetDict(s);
  const IPObj* filter = ipdm::probeQuiet(d, "Filter");
  IPDict* parms = nullptr;
  // A filter array with one entry counts as that single filter. A longer array stays an array and
  // fails the name test below, since its data is not plain fax data.
  if (filter && filter->type == IP_ARRAY && ipArrayGetCount(filter->u.array) == 1) {
    filter = ipArrayGet(filter->u.array, 0);
    parms = ipStreamGetDecodeParms(s, 0);
  } else {
    parms = ipStreamGetDecodeParms(s, 0);
  }
  kvoClearError();
  if (!filter || filter->type != IP_NAME || strcmp(ipNameGetStr(filter->u.name), "CCITTFaxDecode") != 0) return 1;
  if (s->owner && s->owner->encrypted) return 1;  // decrypted data would need decoding anyway
  // These are the PDF defaults for absent entries. K stays 0 without decode parameters, so such a
  // stream counts as one-dimensional Group 3 data, and without EndOfLine it is decoded.
  float k = 0, columns = 1728, rows = 0;
  ipdm::number(ipdm::probeQuiet(parms, "K"), &k);
  ipdm::number(ipdm::probeQuiet(parms, "Columns"), &columns);
  bool hasRows = ipdm::number(ipdm::probeQuiet(parms, "Rows"), &rows);
  const IPObj* align = ipdm::probeQuiet(parms, "EncodedByteAlign");
  const IPObj* black = ipdm::probeQuiet(parms, "BlackIs1");
  const IPObj* eol = ipdm::probeQuiet(parms, "EndOfLine");
  // TIFF readers find every Group 3 row by its end-of-line code, and Group 4 rows have none:
  // one-dimensional or mixed data without end-of-line codes is decoded and written again.
  bool endOfLine = eol && eol->type == IP_BOOL && ipObjGetBool(eol);
  // The last test pairs K with the end-of-line codes. K -1 without EndOfLine compares false with
  // false and may be copied; K 0 without EndOfLine compares false with true and is decoded.
  if (static_cast<uint32_t>(columns) != width || (hasRows && rows > 0 && static_cast<uint32_t>(rows) != height) ||
      (align && align->type == IP_BOOL && ipObjGetBool(align)) || endOfLine != (k >= 0))
    return 1;
  // A TIFF fax decoder turns black runs into 1 bits. With BlackIs1 a PDF grey picture shows those
  // 1 bits as white, so the tag has to be min-is-black; without it black runs are black and
  // min-is-white fits.
  bool blackIs1 = black && black->type == IP_BOOL && ipObjGetBool(black);
  int64_t length = 0;
  kvoClearError();
  uint8_t* raw = ipStreamReadEncoded(s, &length);
  if (!raw) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ;
  // Decrypted data would differ from what the file stores: copy only plain streams.
  bool ok = TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, blackIs1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  // The compression is set before the options tag because libtiff knows the Group 3 and Group 4
  // options only once the matching codec is chosen. K below 0 is Group 4, K 0 one-dimensional
  // Group 3, and K above 0 mixed Group 3 with the 2-D option.
  if (ok && k < 0) {
    ok = TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) && TIFFSetField(tif, TIFFTAG_GROUP4OPTIONS, 0);
  } else if (ok) {
    ok = TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3) &&
         TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, k > 0 ? GROUP3OPT_2DENCODING : 0);
  }
  // RowsPerStrip was set to the full height above, so strip 0 is the whole picture.
  // TIFFWriteRawStrip returns the bytes written or -1, and comparing with the length catches both
  // a short write and a failure.
  if (ok && length > 0) ok = TIFFWriteRawStrip(tif, 0, raw, static_cast<tmsize_t>(length)) == length;
  free(raw);
  return ok ? 0 : tiffFailed("Failed to copy the fax data");
}

}  // namespace

int writeUserComments(TIFF* tif, const PictureInfo* picture, KVOStyle* style) {
  const KVOPicStyle* pic = kvoStyleGetPicStyle(style);
  char* caption = nullptr;
  char* credit = nullptr;
  // Without a page or a picture style both texts stay null and the description becomes just ". ".
  if (picture->kvoPage && pic) {
    int code = expandPicStyleTemplate(picture->kvoPage, style, &caption, pic->caption);
    if (!code) code = expandPicStyleTemplate(picture->kvoPage, style, &credit, pic->credit);
    if (code) {
      free(caption);
      return code;
    }
  }
  // The 4 extra bytes hold the ". " separator and the terminator with one to spare: "Dog" and
  // "Ann" give 10 bytes for the 9 that "Dog. Ann" needs.
  size_t size = (caption ? strlen(caption) : 0) + (credit ? strlen(credit) : 0) + 4;
  auto* description = static_cast<char*>(kvoMalloc(size, "writeUserComments"));
  if (!description) {
    free(caption);
    free(credit);
    return KVO_ERR_MEMORY;
  }
  snprintf(description, size, "%s. %s", caption ? caption : "", credit ? credit : "");
  free(caption);
  free(credit);
  // TIFF's DateTime has the fixed form "YYYY:MM:DD HH:MM:SS", 19 characters and a terminator. The
  // local time is used.
  char stamp[30];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(stamp, sizeof stamp, "%Y:%m:%d %H:%M:%S", &local);
  const IPPage* page = picture->page;
  const KVODoc* kdoc = picture->kvoPage ? picture->kvoPage->doc : nullptr;
  // The document's own file name comes first, then the path of the page's document, then an empty
  // text.
  const char* docName = kdoc && kdoc->fileName[0] ? kdoc->fileName : page && page->doc ? page->doc->path : "";
  // The tag holds two 16-bit values, the page and the page total. A total of 0 is TIFF's way to
  // say that it is not known.
  uint16_t pageIndex = static_cast<uint16_t>(page ? page->index : 0);
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description) && TIFFSetField(tif, TIFFTAG_DATETIME, stamp) &&
            TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, docName) &&
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, pageIndex, static_cast<uint16_t>(0)) &&
            TIFFSetField(tif, TIFFTAG_SOFTWARE, "Written using Kestu Technology");
  // libtiff keeps its own copy of text tags, so the description can be freed before the file is
  // written.
  free(description);
  return ok ? 0 : tiffFailed("writeUserComments");
}

int writeTIFFColormap(TIFF* tif, const PictureInfo* picture) {
  uint32_t size = 1u << picture->info.bits;
  // One block holds the three channels one after the other, as 3 * 2^bits values: 8 bits give 256
  // entries and 768 values. The zero fill is what makes the entries past the palette black.
  auto* map = static_cast<uint16_t*>(kvoCalloc(sizeof(uint16_t) * size * 3, "Tiff CLUT"));
  if (!map) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for TIFF colormap");
    return KVO_ERR_MEMORY;
  }
  uint16_t *red = map, *green = map + size, *blue = map + 2 * size;
  uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(picture->paletteEntries));
  for (uint32_t i = 0; i < n; i++) {
    // Three components are read from each entry, which relies on the RGB base that writeTIFFFile
    // checks before it calls this.
    const uint8_t* e = picture->palette + static_cast<size_t>(i) * picture->paletteComponents;
    // Multiplying by 257 spreads 8 bits evenly over TIFF's 16-bit range: 0 stays 0, 128 becomes
    // 32896 and 255 becomes 65535.
    red[i] = static_cast<uint16_t>(e[0] * 257);
    green[i] = static_cast<uint16_t>(e[1] * 257);
    blue[i] = static_cast<uint16_t>(e[2] * 257);
  }
  // libtiff takes the length of the three arrays from BitsPerSample, so that tag must be set
  // first. It copies the arrays, so the map can be freed at once.
  bool ok = TIFFSetField(tif, TIFFTAG_COLORMAP, red, green, blue);
  free(map);
  return ok ? 0 : tiffFailed("ColorMap");
}

namespace {

// The file of a picture that is not a thin strip head, its mask merged when masked.
int writeTIFFFile(PictureInfo* picture, KVOStyle* style, const char* path, ProgBar* progress, uint32_t width,
                  uint32_t height, uint32_t resolution, float share, bool masked) {
  // The handlers are installed before TIFFOpen so that its messages reach the error state too. The
  // checks on colour space and depth come before the file is opened, so a picture refused by them
  // leaves no file behind.
  kvoTIFFInstallHandlers();
  const PicColourSpace& cs = picture->info.colourSpace;
  int bits = picture->info.bits;
  int photometric;
  bool palette = cs.kind == PIC_CS_INDEXED;
  if (palette) {
    int code = loadColorLookUpTable(picture);
    if (code) return code;
    if (strcmp(picture->paletteBase, "DeviceRGB") != 0 && strcmp(picture->paletteBase, "CalRGB") != 0) {
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot output non-rgb paletted TIFF image");
      return KVO_ERR_FORMAT;
    }
    photometric = PHOTOMETRIC_PALETTE;
  } else {
    photometric = colourSpacePhotometric(pictureColourSpaceName(picture), picture->components);
    if (photometric < 0) {
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Unknown photometric for TIFF image");
      return KVO_ERR_FORMAT;
    }
  }
  const KVOPicStyle* picStyle = kvoStyleGetPicStyle(style);
  uint32_t styleFlags = picStyle ? picStyle->flags : 0;
  uint32_t flags = 0;
  int samples = picture->components;
  bool invertRows = false, labSigned = false;
  if (photometric == PHOTOMETRIC_CIELAB) {
    // With this flag the feed delivers RGB and the file is tagged RGB. Otherwise the samples stay
    // Lab and the row loop makes a and b signed.
    if (styleFlags & 0x2000) {
      flags |= IMAGE_FEED_LAB_TO_RGB;
      photometric = PHOTOMETRIC_RGB;
    } else {
      labSigned = true;
    }
    if (bits != 8) {
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot write %d-bit Lab to TIFF", bits);
      return KVO_ERR_FORMAT;
    }
  } else if (photometric == PHOTOMETRIC_MINISBLACK && !masked) {
    // Only grey without a merged mask gets here. With a mask the rows also hold alpha, and
    // inverting whole rows would turn the alpha over as well.
    if (pictureDecodeInverted(picture, false)) {
      photometric = PHOTOMETRIC_MINISWHITE;
    } else if (bits == 1 && picture->info.imageMask) {
      // A stencil gets its polarity from the tag alone; its bits are written as the feed delivers
      // them.
      if (pictureLightStencil(picture)) photometric = PHOTOMETRIC_MINISWHITE;
    } else {
      photometric = PHOTOMETRIC_MINISWHITE;
      // Tag and samples change together: a black sample 0 is written as 255 in 8 bits, which
      // min-is-white shows as black again. Changing one without the other would give a negative.
      invertRows = true;
    }
  }
  if (pictureDecodeInverted(picture, false)) flags |= IMAGE_FEED_INVERT;
  // A vertical flip is left to the feed, which delivers the rows from the bottom up. A horizontal
  // flip is done row by row in the loop below.
  if (picture->flipVertical) flags |= IMAGE_FEED_BOTTOM_UP;

  TIFF* tif = TIFFOpen(path, "w");
  if (!tif) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "Failed to create TIFF file '%s'", path);
    return KVO_ERR_CREATE;
  }
  uint32_t iccLength = 0;
  uint8_t* icc = readProfile(cs, &iccLength);
  // These are declared before the first jump to done, because C++ forbids a goto past an
  // initialised variable that is still in scope, and the cleanup there reads them whether or not
  // they were filled.
  ImageFeed* feed = nullptr;
  uint8_t* row = nullptr;
  int code = 0;
  // Rows are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. The
  // product is formed in 64 bits so that a wide picture does not overflow it.
  size_t rowLength = (static_cast<uint64_t>(bits) * samples * width + 7) / 8;
  float dpi = static_cast<float>(resolution);
  kvoClearError();
  bool ok = TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) &&
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) && TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0) &&
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi) &&
            (!icc || TIFFSetField(tif, TIFFTAG_ICCPROFILE, iccLength, icc)) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
            (photometric != PHOTOMETRIC_SEPARATED || TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK));
  if (ok && masked) {
    // The mask travels as one extra sample, declared as associated alpha, that is, with colours
    // already multiplied by it.
    uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
    ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (!ok) {
    code = tiffFailed("TIFFSetField");
    goto done;
  }
  if ((code = writeUserComments(tif, picture, style)) != 0) goto done;
  if (!TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, picture->info.height)) {
    code = tiffFailed("TIFFSetField");
    goto done;
  }
  if (bits == 1 && !palette && picture->streamObject && picture->streamObject->u.stream) {
    int copied = faxCopy(tif, picture, picStyle, width, height);
    // After a copy the strip is complete, so colour map, feed and row loop are skipped and done
    // only flushes and closes. A result of 1 falls through to decoding.
    if (copied == 0) goto done;
    if (copied != 1) {
      code = copied;
      goto done;
    }
    kvoClearError();
  }
  {
    uint16_t compression = COMPRESSION_PACKBITS;
    // The fax codecs take 1-bit data only, so deeper pictures get PackBits whatever the style
    // says. When both flags are set, 0x200 (Group 3) wins.
    if (bits == 1) {
      if (styleFlags & 0x200)
        compression = COMPRESSION_CCITTFAX3;
      else if (styleFlags & 0x400)
        compression = COMPRESSION_CCITTFAX4;
    }
    if (!TIFFSetField(tif, TIFFTAG_COMPRESSION, compression)) {
      code = tiffFailed("TIFFSetField");
      goto done;
    }
  }
  if (palette && (code = writeTIFFColormap(tif, picture)) != 0) goto done;
  row = static_cast<uint8_t*>(kvoMalloc(rowLength + 8 + static_cast<size_t>(width) * 4, "Tiff image"));
  if (!row) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Not enough memory for image date");
    code = KVO_ERR_MEMORY;
    goto done;
  }
  feed = pictureFeedCreate(picture, flags, width, height, static_cast<uint32_t>(samples), static_cast<uint32_t>(bits),
                           palette);
  if (!feed) {
    code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ;
    goto done;
  }
  // The feed is created with the picture's own component count. From here on samples describes the
  // rows it delivers, which are RGB after the Lab conversion.
  if (flags & IMAGE_FEED_LAB_TO_RGB) samples = 3;
  for (uint32_t y = 0; y < height && !code; y++) {
    if ((code = imageFeedReadLine(feed, row)) != 0) break;
    if (labSigned)
      for (size_t i = 0; i + 2 < rowLength; i += 3) {
        // TIFF stores a and b of 8-bit CIE Lab as signed bytes, while the rows hold them offset by
        // 128. A neutral 128 becomes 0, and 0 becomes the byte 0x80, which reads as -128. L is
        // left alone.
        row[i + 1] = static_cast<uint8_t>(row[i + 1] - 128);
        row[i + 2] = static_cast<uint8_t>(row[i + 2] - 128);
      }
    if (picture->flipHorizontal) {
      // Mirroring moves whole pixels so that the samples of one pixel keep their order: 8-bit CMYK
      // has 32 bits and is moved in 4-byte units.
      uint32_t pixelBits = static_cast<uint32_t>(bits * samples);
      if (pixelBits == 1)
        mirrorBits(row, width);
      else if (pixelBits % 8 == 0)
        mirrorPixels(row, width, pixelBits / 8);
    }
    if (invertRows) invertBytes(row, rowLength);
    // 16-bit samples arrive big-endian; libtiff takes them in the machine's order.
    if (bits == 16 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
      for (size_t i = 0; i + 1 < rowLength; i += 2) std::swap(row[i], row[i + 1]);
    kvoClearError();
    // A failed write sets code, which ends the loop through its condition.
    if (TIFFWriteScanline(tif, row, y, 0) == -1) code = tiffFailed("TIFFWriteScanline");
    pictureProgressRow(progress, picture, share, height, y);
  }
  pictureProgressEnd(progress);
done:
  imageFeedFree(feed);
  free(row);
  if (!code) {
    kvoClearError();
    // TIFFClose returns nothing, so the explicit flush is where a failure to write the last data
    // or the directory shows up. It is skipped after an earlier error so that the first error is
    // the one returned.
    if (!TIFFFlush(tif)) code = tiffFailed("TIFFFlush");
  }
  TIFFClose(tif);
  free(icc);
  return code;
}

}  // namespace

int generateTIFF(IPPage* page, PictureInfo* picture, KVOStyle* style, const char* path, ProgBar* progress,
                 uint32_t width, uint32_t height, uint32_t resolution, float share, int colourFormat, int maskDone) {
  // The steps shared with other formats run in pictureWriteFile, which gets writeTIFFFile as its
  // writer, so the code here deals only with the TIFF file itself.
  return pictureWriteFile(page, picture, style, path, progress, width, height, resolution, share, colourFormat, maskDone,
                          "generateTIFF", 4, 1, writeTIFFFile);
}
