// Picture styles: how pictures are rendered and written (format bits, colour format, quality,
// scaling, smallest picture worth exporting, caption templates, an attached output object such
// as the TIFF stream that collects a multi-page file). A style is owned by its creator.
#pragma once
#include <cstdint>

struct KVOImageStream;

struct KVOPicStyle {
  uint32_t flags;        // format bits 1 JPEG, 4 TIFF, 0x10 PNG, 0x20 BMP; 0x40 progressive JPEG;
                         // 0x200/0x400 CCITT G3/G4 for 1-bit TIFF; 0x1000 CMYK as RGB in JPEG;
                         // 0x2000 Lab as RGB in TIFF; 0x400000 collect a multi-page TIFF
  int32_t colourFormat;  // 1 to 5
  int32_t quality;       // 5 to 100
  int32_t quality2;
  int32_t renderOption;
  int32_t scaling[2];
  uint8_t scalingMode;   // 0 none, 1 pixel size, 2 fit within, 3 percent, 4 resolution
  int32_t minWidth;
  int32_t minHeight;
  int32_t value;
  char16_t caption[100];
  char16_t credit[100];
  KVOImageStream* output;  // owned; closed through its own close operation
  int32_t colourDepth;
  int32_t textFilter;      // handed to the renderer with a rendered area: non-zero leaves text out
};

// A style with its defaults (flags 0x3001, colour format 4, quality 85, second quality 60,
// render option 4, minimum size 2 x 2, caption "Taken from page [PAGENUM] of [TITLE]", credit
// "[AUTHOR]"). Null with error 4 "KVOPicStyle object".
KVOPicStyle* kvoPicStyleCreate(void);
// Frees the style and closes its attached output.
void kvoPicStyleFree(KVOPicStyle* style);
void kvoPicStyleFreeOutput(KVOPicStyle* style);
KVOImageStream* kvoPicStyleGetOutput(const KVOPicStyle* style);
void kvoPicStyleSetFlags(KVOPicStyle* style, uint32_t flags);
// Values above 100 become 100, below 6 become 5.
void kvoPicStyleSetQuality(KVOPicStyle* style, int32_t quality);
void kvoPicStyleSetValue(KVOPicStyle* style, int32_t value);
void kvoPicStyleSetScaling(KVOPicStyle* style, int mode, int32_t value1, int32_t value2);
// 0, or 19 "Render colour format" outside 1 to 5 (the value is stored all the same).
int kvoPicStyleSetColourFormat(KVOPicStyle* style, int32_t format);
int32_t kvoPicStyleGetColourFormat(const KVOPicStyle* style);
void kvoPicStyleSetOption(KVOPicStyle* style, int32_t option);
void kvoPicStyleSetTextFilter(KVOPicStyle* style, int32_t filter);
// Sets the templates from UTF-8 texts of at most 99 characters; null leaves one unchanged.
void kvoPicStyleSetCaptions(KVOPicStyle* style, const char* caption, const char* credit);
// New UTF-8 copies of the caption and credit templates (either out may be null; free with
// free()). 0, or 4 with both outs null.
int kvoPicStyleGetCaptions(const KVOPicStyle* style, char** caption, char** credit);
