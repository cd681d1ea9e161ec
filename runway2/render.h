// Area pictures: page areas exported as rendered pictures rather than as image objects
// (illustration boxes, user image boxes, zones rendered for smoothing, thin strips). An area
// picture is a picture item of the page's list; rendering it hides the page's analysed words
// so that text written as text does not appear twice, and a picture style may collect every
// rendered area as a page of one TIFF file.
#pragma once
#include <cstdint>

#include "global/ichar.h"
#include "global/kvoGeom.h"

struct DItemPicture;
struct KVOPage;
struct KVOStyle;
struct ProgBar;

// Picture flags of an area picture: rendered area, rendered even when the document does not
// ask for area pictures.
constexpr uint32_t AREA_PICTURE = 0x2;
constexpr uint32_t AREA_PICTURE_FORCED = 0x4;

// Adds an area picture of the rectangle (page space) at the head of the page's picture list
// unless it misses the page area; a whole-page rectangle shrinks to the content box with
// analysis flags 0x4000000 and 0x40000000; 0x80000000 also records the rectangle as given as a
// dead zone. 0, or 4 without memory.
int addRenderZonePicture(KVOPage* page, const KVORect* rect, int forced);
// Fills the picture as an area picture of the rectangle: flag 2, no image, 8-bit RGB of the
// rectangle's rounded size; placement, item rectangle, clip and visible part the rectangle.
void setAreaPicture(DItemPicture* picture, const KVORect* rect);
// Sets (hide 1) or clears the skip-render byte of the text objects of the page's words (only
// horizontal words with analysis flag 0x2000). 0, or the analysis error.
int hidePageWords(KVOPage* page, int hide);
// The renderer's colour device and output format for a picture style's colour format (1
// bitmap, 2 dithered, 3 grey, 4 colour, 5 CMYK) and format flags (1 JPEG, 0x10 PNG, 4 TIFF
// with 0x400000 collecting, 0x20 BMP); alpha asks for RGBA. 0, 14 or 24 with the refusal.
int selectRenderOutput(int colourFormat, uint32_t picFlags, int alpha, uint8_t* device, int* format);
// Renders the rectangle (page space) of the page into the file at width x height pixels and
// the resolution, in the style's picture style, without the page's analysed words unless the
// document keeps them (analysis flag 0x100). options: [0] 0 reports "Rendering area of page
// %d", [1] transparency (RGBA for colour), [2] anti-aliasing off, [3] annotations left out.
// 0 or the error of the output choice, the templates or the renderer.
int renderPageArea(KVOPage* page, const KVORect* rect, int32_t width, int32_t height, int32_t resolution,
                   KVOStyle* style, const char* path, ProgBar* progress, float share, const int options[4]);
// The template expanded for the page through the style's output map, as a new UTF-8 text in
// *out (free()); an empty or null template gives null and 0. 0 or the expansion's error.
int expandPicStyleTemplate(KVOPage* page, KVOStyle* style, char** out, const ichar* templ);

// ---- roman numerals
// Roman numerals for the roman page-label styles, with capital letters for thousands above
// 3999 (5000 is "V", 10000 is "X"). Callers change the case of the whole numeral themselves.
// The numeral of n in the calling thread's global record, valid until the thread's next call.
// 0 gives the empty text, a minus sign is ignored; numbers whose magnitude is 5,000,000 or more
// have no letters for their millions and are written in decimal.
const char* romanNumeral(int32_t n);

// Appends the letters of one decimal digit at a position (0 for units, 6 for millions) to
// chunk (room for 5 bytes); any other character appends nothing. Returns the letter count.
int32_t romanDigit(char digit, int32_t position, char* chunk);
