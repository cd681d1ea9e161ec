// The renderer's entry points: a page (or an area of it) drawn band by band within a memory
// budget, either into the caller's hands through the area-update callback (the screen path,
// 32-bit B G R A) or into an image file (PNG, TIFF, multi-page TIFF, JPEG, BMP or raw device
// rows) on one of the colour devices below. Every request is a cleared RipJob filled by the
// caller; the renderer only reads it. Each call builds its own renderer state and frees it
// before it returns, so nothing outlives a rendering but the page's parsed display list and
// the per-document list of pages that failed on the screen path. A document is drawn by one
// thread at a time. Failures record a code and message for the calling thread and return it.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPDict;
struct IPDoc;
struct IPPage;
struct KVOImageStream;
struct ProgBar;
struct RENDER;
struct IPVis;

// Output writer codes.
constexpr int RIP_OUTPUT_PNG = 32;
constexpr int RIP_OUTPUT_BMP = 47;
constexpr int RIP_OUTPUT_TIFF = 69;         // one page; a stream the writer made is closed
constexpr int RIP_OUTPUT_TIFF_STREAM = 77;  // into the caller's stream, left open
constexpr int RIP_OUTPUT_RAW = 99;
constexpr int RIP_OUTPUT_JPEG = 102;

// Colour device codes.
constexpr int RIP_DEVICE_RGB = 5;        // 24-bit R G B
constexpr int RIP_DEVICE_BGRA = 15;      // 32-bit B G R A (screen)
constexpr int RIP_DEVICE_RGBA = 39;      // 32-bit R G B A
constexpr int RIP_DEVICE_BIT = 99;       // 1 bit, first pixel in the top bit, 1 = white
constexpr int RIP_DEVICE_GREY = 100;     // 8-bit grey
constexpr int RIP_DEVICE_DITHER = 101;   // grey dithered to 1 bit at the end of each band
constexpr int RIP_DEVICE_CMYK = 211;     // 32-bit C M Y K

// Codes met by callers: a page drawn although its content or an image failed.
constexpr int RIP_ERR_PAGE_PARTLY = 72;
// The screen path caught an exception while drawing.
constexpr int RIP_ERR_EXCEPTION = 49;
// The request's progress record was cancelled.
constexpr int RIP_ERR_CANCELLED = 31;

// Area update: (user, source, band pixels, x, y (row within the band), width, height,
// output columns, band end row). Non-zero stops the rendering.
typedef int (*RipAreaUpdate)(void* user, void* source, uint8_t* band, int x, int y, int width, int height,
                             int columns, int bandEnd);

// A rendering request; cleared to zero before it is filled.
struct RipJob {
  IPDoc* doc;
  IPPage* page;               // a job without a page is not drawn
  char outputPath[512];       // image file (file path only), UTF-8
  const char* resourceFolder;
  int outputFormat;           // RIP_OUTPUT_* (file path only)
  uint8_t colourDevice;       // RIP_DEVICE_* (file path only)
  int quality;                // JPEG quality
  KVOImageStream* imageStream;  // a TIFF stream of the caller that format 77 appends to
  const KVORect* area;        // page part to draw, page units of the turned page; copied
  float width, height;        // output size in pixels (truncated, absolute)
  float scale;                // device pixels per page unit (screen path)
  int resolution;             // dots per inch written into files; 0 means 72
  const char* infoText1;
  const char* infoText2;
  int bandBudget;             // KiB of band pixels
  uint8_t imagesAsBoxes;
  uint8_t hideText;
  uint8_t glyphBitmapLimit;
  int printing;
  // With printing: annotations are chosen as for viewing (all but Hidden and NoView ones,
  // notes included) rather than by their Print flag, as an image of the page as seen.
  int viewAnnotations;
  int antiAlias;
  int skipAnnotations;
  // The caller draws the sticky notes (Text annotations) itself, as icons over the page.
  int notesByCaller;
  int noRotation;             // with format 69: the page without its /Rotate turn
  void* areaUpdateUser;
  void* areaUpdateSource;
  RipAreaUpdate areaUpdateCallback;
  // Progress and cancel (may be null): the bar moves about ten steps a band within the share
  // of it this page may use, and a cancel (error 31) is noticed after every object and every
  // 50 rows of an image. A cancelled rendering returns 31: the screen path has handed over
  // every band (those after the cancel blank); the file path leaves no file.
  ProgBar* progress;
  float progressShare;
  uint8_t areaProgress;       // 1: "Rendering image ... ", cleared when the page is done
  // View options. showClipPaths: clip paths are outlined thin in the invisibles colour (clip
  // groups before and after their content). lockView: locked objects are faded on the RGB
  // devices and text that is not locked is filled with grey 0.2. comparisonBoxes: the
  // document comparison's difference boxes of the page framed in red (screen path).
  // fieldsAsPlaceholders: form widgets are drawn as their placeholder (a frame in the form
  // field colour), not from their appearance.
  uint8_t showClipPaths;
  int lockView;
  uint8_t comparisonBoxes;
  int fieldsAsPlaceholders;
  // A font-sample rendering: in the area, text whose font's display name is this name is
  // drawn black, other text at opacity 0.2; everything else but clip paths is hidden. The
  // mark-up stays on the page.
  const char* fontSampleName;
  // Shows a message to the user (a shading that cannot be drawn, once a document).
  void (*messageCallback)(void* user, const char* text);
  // Draws a FreeText annotation without an appearance itself: non-zero when it did.
  int (*freeTextCallback)(void* user, IPPage* page, IPDict* annotation);
  void* callbackUser;
  // Written by the renderer: 1 when the whole page was drawn (so also when 72 or a parse
  // error is returned for a page drawn completely).
  int completed;
};

// Screen path with a catch-all guard: 0, 72 (drawn, but content or an image failed), 31
// (cancelled) or an error code. A page that failed here (not by a cancel) is skipped (0 at
// once) until it is modified.
int ripCorvanRender(RipJob* job);
// The screen path itself: device 15, pixels only through the area-update callback.
int ripCorvanRenderBitmap(RipJob* job);
// Image-file path. A null job or a job without a page returns 0 and writes nothing. On a
// failure nothing is left of the file this rendering created.
int ripRender(RipJob* job);
int ripRenderImageFile(RipJob* job);

// 0 when the output format takes the device's rows, else the refusal (14 or 24) recorded.
int ripCheckOutput(int outputFormat, int device);

// The page's size in pixels at the resolution (the crop box turned by /Rotate, rounded up)
// and the area that size shows at exactly that resolution, in turned page units: the crop box
// with its lower-left corner at the origin of the turned page, widened to the right and
// downwards by what the rounding added.
void ripPageOutputSize(IPPage* page, float dpi, int noRotation, int* width, int* height, KVORect* area);

// Object bitmaps for drag previews: the display list from first (its siblings in order)
// drawn into fresh R G B A pixels, top row first, of |round(box.top) - round(box.bottom)|
// rows and |round(box.right) - round(box.left)| columns (the caller frees them); area is the
// part of page space drawn, at scale device pixels per unit. Background bytes are 255.
// Null when the box is empty or on failure (error recorded). colour is not used.
uint8_t* ripDisplayListToMem(IPPage* page, IPVis* first, const void* colour, const KVORect* box, float scale,
                             const KVORect* area);
// One object: its bounding box (with a 10-pixel margin for strokes) drawn at the scale;
// width, height and the box's (left, bottom) corner come back. Null for a null object.
uint8_t* ripObjectToMem(IPPage* page, IPVis* object, float scale, int* width, int* height, KVOPoint* origin);

// The glyph cache of a document between renderings: ripGlyphCacheMark gives its use mark now;
// ripTrimGlyphCache drops the stored fonts (with their glyph maps) that no rendering drew from
// since that mark. A run over many pages trims after each page what the page did not use, so
// the cache holds the fonts of the pages at hand rather than of every page drawn so far.
uint32_t ripGlyphCacheMark(IPDoc* doc);
void ripTrimGlyphCache(IPDoc* doc, uint32_t mark);

// The process-wide sub-pixel text hook, installed once by the application: called with 0, it
// answers 1 when text on screen is to be drawn with a coverage per colour channel. Without a
// hook such text is drawn so whenever it can be (anti-aliased, not printing, an RGB device).
typedef int (*RipSubPixelHook)(int);
void ripSetSubPixelTextHook(RipSubPixelHook hook);

// ---- glyph images and single images ----
struct IPFont;
// One character of a font, for the preview scale of several characters.
struct RipGlyphItem {
  IPFont* font;
  int code;
};
// Sets up a glyph renderer for the page: scale 1, grey anti-aliased glyph maps. 0 or 4.
int ripCharRenderInit(IPPage* page, RENDER* r);
// The glyph of code at size (pixels per em; flipped vertically with flip) as the document's
// glyph cache keeps it: one byte a pixel, 255 paper, 0 ink, bottom row first, with its width,
// rows and its bottom edge's height above the baseline. The map belongs to the cache (valid
// until the next glyph is cached). Null (error recorded) when nothing is drawn.
const uint8_t* ripGetCharacterBitmap(IPPage* page, IPFont* font, int code, int* width, int* height, float size, int flip,
                                     int* offset);
// The same glyph written as an 8-bit grey PNG (72 dpi, 200 pixels of paper on every side) to
// a new temporary file, without entering the document's caches: its name (free() it and
// remove the file), or null.
char* ripGetCharacterImage(IPPage* page, IPFont* font, float size, int code, int flip);
// One line of glyphs written as an 8-bit grey PNG at the given resolution to a new temporary
// file: the lead codes of leadFont (none when leadCount is 0), then the code of font, standing
// on one baseline a tenth of an em apart, with an em of paper around. Its name (free() it and
// remove the file), or null (error recorded) when one of the glyphs draws nothing or the file
// cannot be written. The document's glyph cache is not entered.
char* ripGetCharacterLineImage(IPPage* page, IPFont* leadFont, const int* leadCodes, int leadCount, IPFont* font,
                                float size, int code, int resolution);
// A copy of the map with 200 rows and columns of paper (255) on every side; rows and width
// grow by 400. The map itself when the copy cannot be made.
uint8_t* padBytemap(uint8_t* map, int* rows, int* width);
// The tallest and widest glyph of the items at size 1: box = {height, 0, 0, width}. 0.
int ripCharsBounds(IPPage* page, const RipGlyphItem* items, int count, KVORect* box);
// The scale at which the font's characters fit a preview box (80 % for Type 1 and CFF fonts
// by their FontBBox, 70 % for Type 3 fonts by the items' glyphs, 45 for TrueType), and the
// baseline's offset; 0 for other fonts.
float ripCharFitScale(IPPage* page, IPFont* font, float boxHeight, float boxWidth, int* baseline,
                      const RipGlyphItem* items, int count);
// The widest pixel width of an image and the strips chained to it (0 for null).
float ripImageChainWidth(IPVis* image);
// Device and output format of picture codes: format flags 1 JPEG, 0x10 PNG, 4 TIFF (0x400000
// into a stream), 0x20 BMP; colour kinds 1 bilevel, 2 dithered, 3 grey, 4 RGB (RGBA with
// transparency), 5 CMYK (TIFF only). 0, or 14 / 24 recorded.
int renderPictureCodes(int colourKind, int formatFlags, int transparency, uint8_t* device, int* format);
// One image of the page (with its chained strips) drawn alone at its own pixel width into an
// image file; the page's other objects, its annotations and form fields are left out and no
// object is marked to be skipped afterwards. 0 or the error; the file is removed on failure.
int ripThinImages(IPPage* page, IPVis* image, const char* path, int formatFlags, int colourKind);
// Some objects of the page (text chars, say) drawn alone: the area (page units of the turned
// page) at the resolution in dots per inch, into an image file of the output format and colour
// device. Every other object, the annotations and the form fields are left out; the groups the
// objects lie in are drawn, but none of their other members. The page's skip-render states
// are saved before and put back after, whatever the rendering answers. 0 or the error (24 for
// a bad argument or an empty area); the file is removed on failure.
int ripRenderObjectsAlone(IPPage* page, IPVis* const* objects, int32_t count, const KVORect* area, int resolution,
                          const char* path, int outputFormat, uint8_t device);

// For an area-update callback: the first output row and the row count of the band whose
// pixels it was handed (source is the callback's second argument on the screen path).
void ripAreaBand(const void* source, int* bandStart, int* bandRows);

// Whether the page failed on the screen path with the code while unmodified (the document's
// list of page and code pairs), and the marker.
int ipPageRenderFailed(IPPage* page, int code);
void ipPageMarkRenderFailed(IPPage* page, int code);
// Whether a shading that cannot be drawn was reported for the document, and the marker.
int ipDocShadingWarned(const IPDoc* doc);
void ipDocSetShadingWarned(IPDoc* doc);
