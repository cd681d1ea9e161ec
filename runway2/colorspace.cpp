// Colour lookup tables and photometric classes of pictures. Lookup tables come from the
// Indexed colour space's string or stream (decoded through its filters); CMYK palettes are
// converted to RGB so that every exporter can write them.
#include "runway2/colorspace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "global/kvoColor.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipfilefeed.h"

// Turns a picture's colour space into the facts needed to write it out: a kind name, a photometric
// class, and for Indexed pictures a palette the picture owns. The palette loader reads the lookup
// bytes into a zeroed table first and replaces the picture's old palette only once that has
// worked.
const char* pictureColourSpaceName(const PictureInfo* picture) {
  return picColourKindName(picture->info.colourSpace.kind);
}

// An ICCBased space is judged by its component count alone: 1 is grey, 3 RGB and 4 CMYK. Other
// counts, unknown names and a null name give -1.
int colourSpacePhotometric(const char* name, int components) {
  if (!name) return -1;
  if (!strcmp(name, "DeviceN") || !strcmp(name, "Separation")) return PIC_PHOTOMETRIC_INK;
  if (!strcmp(name, "DeviceGray") || !strcmp(name, "CalGray")) return PIC_PHOTOMETRIC_GREY;
  if (!strcmp(name, "DeviceRGB") || !strcmp(name, "CalRGB")) return PIC_PHOTOMETRIC_RGB;
  if (!strcmp(name, "Indexed")) return PIC_PHOTOMETRIC_PALETTE;
  if (!strcmp(name, "DeviceCMYK")) return PIC_PHOTOMETRIC_CMYK;
  if (!strcmp(name, "Lab")) return PIC_PHOTOMETRIC_LAB;
  if (!strcmp(name, "ICCBased")) {
    switch (components) {
      case 1: return PIC_PHOTOMETRIC_GREY;
      case 3: return PIC_PHOTOMETRIC_RGB;
      case 4: return PIC_PHOTOMETRIC_CMYK;
    }
  }
  return -1;
}

int loadColorLookUpTable(PictureInfo* picture) {
  const PicColourSpace& cs = picture->info.colourSpace;
  if (cs.kind != PIC_CS_INDEXED || !cs.lookup) return 0;
  // hival is the highest index, not a count: 255 means 256 entries, which with 3 components take
  // 768 bytes.
  size_t entries = static_cast<size_t>(cs.hival) + 1;
  size_t bytes = entries * static_cast<size_t>(cs.baseComponents);
  auto* table = static_cast<uint8_t*>(kvoCalloc(bytes ? bytes : 1, "loadColorLookUpTable clut"));
  if (!table) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "loadColorLookUpTable clut");
    return KVO_ERR_MEMORY;
  }
  if (cs.lookup->type == IP_STRING) {
    uint32_t length = 0;
    const uint8_t* data = ipObjGetString(cs.lookup, &length);
    // Copies no more than the table holds; a shorter string leaves the zeros from the allocation
    // in place.
    if (data) memcpy(table, data, std::min<size_t>(length, bytes));
  } else {
    IPStream* s = cs.lookup->u.stream;
    // Cleared first so that a code found after a failed reset belongs to this stream; without one
    // the read error is returned.
    kvoClearError();
    if (ipStreamReset(s) != 0) {
      ipStreamCloseFeeds(s);
      free(table);
      return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ;
    }
    size_t got = 0;
    while (got < bytes) {
      // A read may return fewer bytes than asked for, so the loop goes on until the table is full
      // or the stream ends. The cap of 1 << 20 keeps the size within an int.
      int n = ipStreamRead(s, table + got, static_cast<int>(std::min<size_t>(bytes - got, 1 << 20)));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ipStreamCloseFeeds(s);
    kvoClearError();  // a short table reads as zeros
  }
  free(picture->palette);
  // Set to null at once, because the conversion below can still fail and must not leave a freed
  // pointer behind.
  picture->palette = nullptr;
  if (cs.baseKind == PIC_CS_DEVICE_CMYK || cs.baseKind == PIC_CS_CAL_CMYK) {
    auto* rgb = static_cast<uint8_t*>(kvoMalloc(entries * 3, "loadColorLookUpTable clut"));
    if (!rgb) {
      free(table);
      KVO_SET_ERROR(KVO_ERR_MEMORY, "loadColorLookUpTable clut");
      return KVO_ERR_MEMORY;
    }
    int code = convertCMYKtoRGB(rgb, table, entries * 4);
    free(table);
    if (code) {
      free(rgb);
      return code;
    }
    picture->palette = rgb;
    picture->paletteBase = "DeviceRGB";
    picture->paletteComponents = 3;
  } else {
    picture->palette = table;
    picture->paletteBase = picColourKindName(cs.baseKind);
    picture->paletteComponents = cs.baseComponents;
  }
  picture->paletteEntries = static_cast<int32_t>(entries);
  return 0;
}
