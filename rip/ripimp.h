// The renderer's own state, RENDER, and the functions its modules share: the page pass and
// display-list walk (sketch), the callbacks (ripcallbacks), band memory and clip maps
// (ripUtils), the colour device writers (rendSetLine), colour resolution (rendPattern), paths
// to device polygons (enumPolys), coverage through AGG (ripAggPaths), images (rendImage) and
// the image output writers (writeimage).
//
// Device space: pixels of the whole output, x to the right from the output's left edge, y
// downwards from its top edge (row 0 is the top row). A band holds rows bandStart <= row <
// bandEnd. Everything a rendering allocates hangs off RENDER and is freed with it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "global/kvoGeom.h"
#include "ipd/ipcolor.h"
#include "ipd/ipmatrix.h"
#include "rip/rip.h"

struct IPVis;
struct IPDict;
struct IPPage;
struct IPDoc;
struct KVOImageStream;
struct KVOChain;
struct IPStoredFont;
struct IPStoredGlyph;

// Deepest clip save recorded; deeper saves are counted and their restores ignored.
constexpr int RIP_CLIP_STACK = 51;

// The output writer: writeBand after every band, finish once after the last band, abort when
// the rendering fails after the writer opened its file (the file is removed).
struct ImageWriter {
  int (*writeBand)(RENDER*);
  int (*finish)(RENDER*);
  void (*abort)(RENDER*);
  uint8_t keepStream;
  int format;
};

// One level of the clip save stack.
struct RipClipSave {
  uint8_t* clipMap;
  KVORect clipBox;
  uint8_t clipMapFresh;
  uint8_t clipNotRect;
};

// A device colour: component bytes in device order (R G B, grey, C M Y K) and the grey value
// that the 1-bit device thresholds.
struct RipDeviceColour {
  uint8_t c[4];
  uint8_t grey;
};

// Device-space polygon: subpaths of points (x, y pairs in device pixels), each with its
// closed flag.
struct RipPolygon {
  std::vector<double> xy;        // x0 y0 x1 y1 ...
  std::vector<int32_t> ends;     // point count at the end of each subpath
  std::vector<uint8_t> closed;   // per subpath
  double minX, minY, maxX, maxY;
  int32_t points() const { return static_cast<int32_t>(xy.size() / 2); }
};

// An axial (2) or radial (3) shading ready to paint: its geometry in page space, the Extend
// flags, device colours sampled over the domain and the device-to-page matrix.
struct RipShading {
  int type = 0;
  double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
  bool extend0 = false, extend1 = false;
  std::vector<RipDeviceColour> table;
  IPMatrix toPage{};
};

// A tiling pattern's cell drawn for one object: its pixels in the layout of `device` (grey
// for the 1-bit devices), the coverage its content painted, and the matrices that take a
// device pixel into pattern space and a point of the first cell into the bitmap.
struct RipTile {
  bool ready = false;
  int width = 0, height = 0, bytes = 1;
  uint16_t device = 0;
  std::vector<uint8_t> pixels, shape;
  IPMatrix toPattern{}, toCell{};
  double x0 = 0, y0 = 0, xStep = 1, yStep = 1;
  double spanX = 1, spanY = 1;  // the cell's BBox size in pattern space
  bool uncoloured = false;
  RipDeviceColour ink{};
};

// A function-based shading or a mesh painted for one object: device colours over the part of
// the band (x0, row0: output column and row of its first pixel) the object can cover.
struct RipMesh {
  bool ready = false;
  int x0 = 0, row0 = 0, width = 0, height = 0;
  std::vector<RipDeviceColour> colours;
  std::vector<uint8_t> painted;
};

// The colour and alpha of a device pixel (x, output row) of a paint that varies from pixel to
// pixel; false where it paints nothing.
using RipPixelSource = std::function<bool(int x, int y, RipDeviceColour* colour, unsigned* alpha)>;

// What a fill or a stroke paints with: one device colour, or a source that varies from pixel
// to pixel (a tiling pattern's cell, a shading), with what the source reads from.
struct RipPaint {
  bool paints = false;
  bool flat = true;
  RipDeviceColour colour{};
  RipPixelSource source;
  RipTile tile;
  RipShading shading;
  RipMesh mesh;
};

// An image decoded for one rendering and device: device colours (the bytes the device needs:
// grey, R G B or C M Y K) and alpha at its own size, and a mask plane (soft mask or explicit
// stencil) at the mask's size.
struct RipImage {
  IPVis* vis = nullptr;
  uint16_t device = 0;     // the colour device it was decoded for
  int failed = 0;
  bool transient = false;  // drawn from a glyph list, whose objects die with the text
  int width = 0, height = 0;
  int bytes = 1;           // colour bytes a sample
  std::vector<uint8_t> colours;
  std::vector<uint8_t> alpha;  // empty: opaque
  std::vector<uint8_t> mask;
  int maskWidth = 0, maskHeight = 0;
};

// What the ExtGState stack gives an object: fill and stroke opacity, blend-mode code and soft
// mask. Inside a transparency group only the entries the group's own content set count.
struct RipTransparency {
  float fillAlpha = 1, strokeAlpha = 1;
  uint8_t blend = 0;
  IPDict* softMask = nullptr;
};
// The transparency last read from an ExtGState stack (objects in a row share their stack).
struct RipTransparencyMemo {
  IPDict** stack;
  int top, start;
  struct RipTransparency result;
};

// An annotation appearance read for a rendering: its display list and its Rect (page space).
struct RipAnnotList {
  IPVis* list;             // the appearance wrapped in a group, or null for a placeholder box
  KVORect rect;
  float opacity;           // the annotation's CA
  uint8_t blend;           // Multiply for highlights, else 0
};

// Progress bookkeeping of the page pass: about ten steps of the bar a band.
struct RipProgress {
  ProgBar* progress;
  char fileName[512];      // the document's file name
  uint8_t areaProgress;
  float share;             // share of the bar this page may use
  float step;              // added to the bar at each visible step
  float doneShare;         // sum of the steps given so far
  int cancelled;           // 1 once the user cancelled
  float increment;         // 10 / number of objects
  float counter;           // running sum of increments
  int lastStep;            // integer part of counter at the last step
  int lastPercent;         // last percent shown, -1 at the start
  char text[64];           // "Rendering page %d..." or "Rendering image ... "
};

struct RENDER {
  IPPage* page;
  IPDoc* doc;
  IPVis* currentObject;
  IPVis* previousObject;
  IPVis* firstObject;
  // Band memory.
  uint8_t* bandBuffer;
  uint8_t* clipMap;        // current clip: one byte a pixel of the band, 255 inside; read only
                           // while clipMapFresh is 0 and only inside clipBox (outside: clipped)
  uint8_t* clipMapSaved;   // scratch map a new clip path is drawn into
  int clipMapBytes;
  int clipMapWidth;
  int clipMapFresh;        // 1 while the clip map holds no narrowing clip
  unsigned bandBudget;     // bytes of band pixels
  int bandIndex;           // 1, 2, ... ; 0 for the final short band
  int bandRows;
  int bandStart, bandEnd;
  float outputHeight, outputWidth;
  int fullBandRows;
  int bandCount;
  int bandBytes;
  int rowBytes;            // bytes of one band row at the device's drawing depth
  float scaleX, scaleY;
  KVORect area;            // page area drawn (turned page units)
  KVORect clipBox;         // device box the current clip leaves open (top < bottom: y down)
  int outputRows, outputColumns;
  int pageCount;           // pages of the document (single-page documents only used to be banded)
  uint8_t clipPending;
  uint8_t clipNotRect;
  int saveDepth;
  int saveOverflow;        // saves past RIP_CLIP_STACK, whose restores are ignored
  RipClipSave clipStack[RIP_CLIP_STACK];
  // Device.
  uint16_t device;         // code in the low byte, bits per pixel in the high byte
  uint8_t dither;
  float type3Factor;
  int components;
  float* ditherError;      // error row carried from band to band
  int ditherClean;
  // Output.
  ImageWriter writer;
  KVOImageStream* imageStream;
  KVOImageStream* ownStream;  // a stream this rendering made (closed or aborted by it)
  FILE* rawFile;
  char* spoolPath;            // BMP: rows spooled top first, written bottom first at finish
  FILE* spoolFile;
  const char* outputPathRef;  // null on the screen path
  int fileOpened;             // the writer created the output file
  uint8_t* scanline;
  int resolution;
  int quality;
  const char* infoText1;
  const char* infoText2;
  // Request.
  int printing, viewAnnotations, antiAlias, skipAnnotations, notesByCaller;
  uint8_t imagesAsBoxes, hideText, glyphBitmapLimit;
  uint8_t fitToOutput;
  void* areaUpdateUser;
  void* areaUpdateSource;
  RipAreaUpdate areaUpdateCallback;
  int64_t dirtyTime;       // monotonic milliseconds of the last area report
  int dirtyTop, dirtyBottom, dirtyLeft, dirtyRight;  // device rows/columns drawn since (top > bottom: none)
  IPMatrix matrix;         // page space to turned page units
  IPMatrix deviceMatrix;   // page space to device pixels
  float opacity;
  int parseError;
  int inGroup;
  int glyphFlag;
  int drawingGuides;       // 1 while guide paths (guide flags set) are drawn
  int objectBitmap;        // 1 while an object bitmap is drawn (size from its device box)
  uint8_t* objectPixels;   // the object bitmap's R G B A pixels
  KVOChain* glyphArena;      // scratch arena of glyph outlines
  int textDepth;           // text objects being drawn (Type 3 glyphs nest)
  int textWarned;          // text was met but glyph outlines are not available
  IPStoredFont* glyphHint; // stored font of the last cached text (the document's glyph cache)
  uint8_t subPixelText;    // glyph maps with a coverage per colour channel (screen text)
  std::vector<RipImage*> images;         // decoded images of this rendering
  // Transparency.
  float strokeOpacity;     // opacity of the stroke of the object being drawn
  uint8_t blendMode;       // blend-mode code of the object being drawn (0 Normal)
  uint8_t* layerShape;     // while drawing into a transparency buffer: its coverage plane
  int layerDepth;          // transparency buffers open
  int transientDepth;      // soft-mask content being drawn (its objects die with the mask)
  IPDict** gsBase;         // ExtGState stack of the transparency group being drawn, or null
  int gsBaseTop;
  std::vector<IPDict*> softMasks;  // soft masks being applied (their content does not nest)
  std::vector<IPDict*> patterns;   // tiling patterns whose cells are being drawn
  RipPolygon* textClip;            // outlines of the run of clipping text being drawn, or null
  RipTransparencyMemo transparencyMemo;
  std::vector<IPVis*> repeatSkipped;  // objects the repeated-path rule marked to be skipped
  int annotsRead;                     // the page's annotation appearances have been read
  KVOChain* annotArena;               // their display lists
  std::vector<RipAnnotList> annotLists;
  RipProgress progressState;
  // View options of the request.
  uint8_t showClipPaths;             // cleared while annotations and widgets are drawn
  uint8_t drawingClipOfGroup;        // a clip group's clip path is being outlined
  int lockView;
  int lockedCell;                    // a tiling cell of a locked object is drawn (faded too)
  uint8_t comparisonBoxes;
  int fieldsAsPlaceholders;
  const char* fontSampleName;
  void (*messageCallback)(void* user, const char* text);
  int (*freeTextCallback)(void* user, IPPage* page, IPDict* annotation);
  void* callbackUser;
  IPColour clipPathColour;           // the invisibles colour as read (components 0 to 1)
  // Modes of the thread and the document, read when the rendering starts.
  int outlinePreview;                // outlines only: thin paths, boxed images, text filled
  int textHidden;                    // OCR correction: invisible text shown, paths and images faint
  int imageAlone;                    // a single image exported: nothing is drawn over the page's content
};

// Switches the outline preview off, the rendering's and the thread's, while it lives: guides,
// glyphs and annotation appearances are drawn as they are.
struct RipPreviewOff {
  explicit RipPreviewOff(RENDER* r);
  ~RipPreviewOff();
  RipPreviewOff(const RipPreviewOff&) = delete;
  RipPreviewOff& operator=(const RipPreviewOff&) = delete;
  RENDER* r;
  int own, thread;
};

// ---- entry support (ripCorvan) ----
int ripPrepareRender(RENDER* r, const RipJob* job);
// The image-file path; imageAlone 1 draws the page's content only (no annotations, widgets
// or comparison boxes over it).
int ripRenderFile(RipJob* job, int imageAlone);
int ripSelectWriter(const RipJob* job, ImageWriter* writer, int device);
int ripSetColourDevice(RENDER* r);
void ripFreeRender(RENDER* r);
int ripBitsPerPixel(const RENDER* r);
int64_t ripClockMs(void);

// ---- page pass (sketch) ----
struct Render {
  IPDoc* doc;
  IPPage* page;
  IPVis* first;
  KVORect mediaBox;
  KVORect cropBox;
};
Render* ripRenderCreate(IPDoc* doc, IPPage* page);
void ripPassFree(Render* pass);
int ripPassPrepare(RENDER* r, Render* pass);
int ripPassRun(RENDER* r, Render* pass);
int kvoProcessDisplayListX(RENDER* r, IPVis* first, int flag);
// Screen only, when the document shows guides: the guide lines and margins among the list's
// top-level paths drawn over the content, unclipped. 0 or 4.
int ripDrawGuidePaths(RENDER* r, IPVis* first);
// With comparisonBoxes: the document comparison's difference boxes of the page framed in
// red at opacity 0.5 (a tenth of each box's height in from its top and bottom). 0 or 4.
int ripDrawComparisonBoxes(RENDER* r);
// Objects of a list and its groups that are not marked to be skipped.
int ripCountObjects(const IPVis* first);
// First band: the step sizes from the objects and bands, the text shown at 0 %.
void ripProgressStart(RENDER* r);
// After an object: 1 when the user cancelled (the walk ends), else the bar moved when due.
int ripProgressStep(RENDER* r);
// 1 when the user cancelled (noticed now or before); cheap without a progress record.
int ripProgressCancelled(RENDER* r);
// Bilevel output (devices 99 and 101): from the path on, a run of 50 or more filled paths
// alike (ripPathsAlike) whose colours are not all exactly equal is marked to be skipped; the
// run's last path is returned (else the path itself).
IPVis* ripSkipRepeatedPaths(RENDER* r, IPVis* path);
// 1 when the later object is a filled path (f, f*) of the earlier one's segment kinds with a
// fill colour of the same space within 0.005 a component (exactColours cleared when they
// differ at all), else 0.
int ripPathsAlike(const RENDER* r, const IPVis* earlier, const IPVis* later, bool* exactColours);
// Takes off the skip marks the repeated-path rule set.
void ripClearRepeatMarks(RENDER* r);

// ---- annotations (ripAnnots) ----
// Reads the appearances of the page's annotations that are to be seen (once a rendering).
int ripReadAnnotations(RENDER* r);
// Draws them over the band (unless skipAnnotations), each clipped to its rectangle. 0 or 4.
int ripDrawAnnotations(RENDER* r);

// ---- callbacks (ripcallbacks) ----
int ripBandBegin(RENDER* r, const KVORect* mediaBox, const KVORect* cropBox);
int ripBandEnd(RENDER* r);
int ripDrawPath(RENDER* r, IPVis* path);
void ripSaveClip(RENDER* r);
void ripRestoreClip(RENDER* r);
int ripDrawImageObject(RENDER* r, IPVis* image);
// The outline preview's form of an image: its frame and both diagonals as hairlines.
int ripDrawImageOutline(RENDER* r, IPVis* image);
// Text from glyph outlines (ripText); text of a clipping mode (4 to 7) also adds its outlines
// to clip (may be null).
int ripDrawText(RENDER* r, IPVis* text, RipPolygon* clip);
// Draws the glyphs of a filled text object (n characters) from the document's glyph cache:
// 1 when drawn (or nothing is to be drawn), 0 when the text is not drawn from cached maps (a
// pattern fill, glyphs taller than glyphBitmapLimit, no cache), 4 without memory. Glyphs whose
// map cannot be made are drawn by outline(r, index).
int ripDrawCachedText(RENDER* r, IPVis* text, int32_t n, int (*outline)(RENDER*, IPVis*, int32_t));
// The cached map of character index of a text object at the renderer's device matrix
// (rasterised on first use, of any size), or null when the glyph draws nothing.
IPStoredGlyph* ripGlyphMap(RENDER* r, IPVis* text, int32_t index);
// The map as glyph images take it: one byte a pixel, 255 paper, 0 ink, bottom row first (kept
// with the glyph), its size and the bottom edge's height above the baseline. Null for none.
const uint8_t* ripGlyphMapBottomUp(IPStoredGlyph* glyph, int* width, int* rows, int* offset);
// Drops the document's cached glyphs of fonts not used for the longest while once the cache
// holds too many maps or stored fonts.
void ripEvictGlyphCache(RENDER* r);
// Narrows the clip to the polygon (device space); an empty polygon clips everything away.
int ripApplyClip(RENDER* r, const RipPolygon& poly, bool evenOdd);
void ripFreeImages(RENDER* r);
// Drops the images of glyph lists (their objects' memory is about to be reused).
void ripFreeTransientImages(RENDER* r);
void ripFreeClipStack(RENDER* r);
// Whether a device box (x0, y0, x1, y1 with y down) meets the open clip box within the band.
bool ripDeviceBoxMeets(const RENDER* r, double x0, double y0, double x1, double y1);
// The object's page box mapped to device pixels.
void ripObjectDeviceBox(const RENDER* r, const KVORect* box, double* x0, double* y0, double* x1, double* y1);
int ripAreaUpdate(RENDER* r, IPVis* obj, int flushNow);

// ---- band memory and clip maps (ripUtils) ----
void ripScalesFromSize(RENDER* r, float pageWidth, float pageHeight);
void ripComputeBandRows(RENDER* r);
int ripAllocBandMemory(RENDER* r);
void ripFreeBandMemory(RENDER* r);
// A box of band pixels: columns x0..x1 and band rows row0..row1 (ends exclusive).
struct RipBandBox {
  int x0, x1, row0, row1;
  bool empty() const { return x1 <= x0 || row1 <= row0; }
};
// The band part of a device box (output rows).
RipBandBox ripBandBoxOf(const RENDER* r, const KVORect& box);
// Copies the clip map's pixels of the box from one map to another.
void ripClipMapCopy(const RENDER* r, const RipBandBox& box, const uint8_t* from, uint8_t* to);
// Narrows the clip map by the coverage in clipMapSaved within the box (a fresh map takes it).
void ripClipMapCombine(RENDER* r, const RipBandBox& box);

// ---- transparency (ripTransparencyGroup) ----
void ripReadTransparency(const RENDER* r, const IPVis* v, RipTransparency* t);
// The blend function of one channel (0..1 values); alpha weights the blended colour.
float ripBlend(int code, bool transparentBackdrop, float cs, float cb, float alpha);
// Draws an object with its transparency: directly when it needs no buffer, else into a
// transparency buffer that is composited with the opacity, blend mode and soft mask. `draw`
// draws the object itself (for a group: its children).
int ripDrawTransparent(RENDER* r, IPVis* v, int (*draw)(RENDER*, IPVis*, void*), void* user);
// The same with the transparency given instead of read from the object's graphics state.
int ripDrawWithTransparency(RENDER* r, IPVis* v, RipTransparency t, int (*draw)(RENDER*, IPVis*, void*), void* user);
// The draw callback of the walk: one object (a group: its children) of a page-level list.
int ripDrawObjectCallback(RENDER* r, IPVis* v, void* user);

// Number and matrix entries of a dictionary (false when missing or not numbers).
bool ripDictNumber(const IPDict* dict, const char* key, float* out);
bool ripDictMatrix(IPDict* dict, IPMatrix* out);
// The space of the content stream that holds the object (a form's space: its Matrix then the
// CTM at its Do; at top level the page's initial matrix) in page coordinates.
IPMatrix ripContentSpace(const RENDER* r, const IPVis* v);

// ---- tiling patterns (rendTilingPattern) ----
// Draws the cell of the tiling pattern of the colour for the object. 0 with tile->ready set
// when there is something to paint; 3 for a pattern that cannot be drawn; 4 without memory.
int ripTilePrepare(RENDER* r, const IPVis* obj, const IPColour* fill, RipTile* tile);
// The cell's colour and coverage at a device pixel (x, output row); false where it paints nothing.
bool ripTileColourAt(const RipTile& tile, int x, int y, RipDeviceColour* out, unsigned* alpha);

// ---- colour (rendPattern) ----
// The paint of a fill or stroke colour for an object whose device outline is poly. 0 (with
// paint->paints false when nothing is drawn: a pattern that cannot be drawn, a Separation
// named None) or 4.
int ripPaintPrepare(RENDER* r, const IPVis* obj, const IPColour* colour, const RipPolygon& poly, RipPaint* paint);
// A shading that cannot be drawn: the request's message callback is told its kind, once a
// document.
void ripUnsupportedShading(RENDER* r, const IPColour* colour);
// Device colour of a display-list colour; false when nothing is to be drawn with it.
bool ripColourToDevice(const RENDER* r, const IPColour* colour, RipDeviceColour* out);

// ---- shadings (rendShading) ----
// Prepares the shading of a shading or pattern fill; false when it is not one that is drawn
// (the fill then paints mid grey).
bool ripShadingPrepare(RENDER* r, const IPColour* fill, RipShading* out);
// The shading's colour at a device pixel (x, row of the output); false where it paints nothing.
bool ripShadingColourAt(const RipShading& s, int x, int y, RipDeviceColour* out);


// ---- function-based shadings and meshes (rendMesh) ----
// Paints the shading of the fill (types 1, 4 to 7) over output columns x0..x1 and band rows
// row0..row1 (ends exclusive). 0 with mesh->ready set when it paints; 0 without for another
// shading type or one that cannot be read; 4 without memory.
int ripMeshPrepare(RENDER* r, const IPVis* obj, const IPColour* fill, int x0, int x1, int row0, int row1, RipMesh* mesh);
bool ripMeshColourAt(const RipMesh& mesh, int x, int y, RipDeviceColour* out);

// ---- device writers (rendSetLine) ----
void ripClearBand(RENDER* r);
// Paints a run of covered pixels of band row `row` starting at column x: each pixel takes the
// colour with coverage cover[i] (0..255, null = full) x clip map x opacity.
void ripCoverSpan(RENDER* r, int x, int row, int length, const uint8_t* cover, const RipDeviceColour* colour);
// ripCoverSpan with three coverages a pixel (red, green, blue) for sub-pixel text: the RGB
// devices take each on its own channel, the others (and blending) their mean.
void ripCoverSpanChannels(RENDER* r, int x, int row, int length, const uint8_t* cover, const RipDeviceColour* colour);
// Whether text is drawn with a coverage per channel: anti-aliased, not printing, on an RGB
// device, and the process-wide hook wants it (no hook: yes).
int ripSubPixelTextWanted(const RENDER* r);
// Paints one pixel of band row `row` with explicit device components and an alpha 0..255.
void ripPaintPixel(RENDER* r, int x, int row, const RipDeviceColour* colour, unsigned alpha);
// Puts n device bytes over the pixel at p (index `at` of the band's one-byte-a-pixel planes)
// with an alpha 0..255 (clip and opacity already applied): through the blend mode, and into
// the coverage plane of an open transparency buffer.
void ripComposeBytes(RENDER* r, uint8_t* p, size_t at, const uint8_t* bytes, int n, unsigned alpha);
void ripDitherBand(RENDER* r);

// ---- paths to polygons (enumPolys) ----
// The path's outline in device space, curves flattened within a quarter pixel.
int enumPolysPath(const RENDER* r, const IPVis* path, RipPolygon* out);
// The dashed form of a polygon (open pieces); false when the dash draws solid (no array,
// an empty or zero-sum array, a negative length, or more pieces than the limit).
bool enumPolysDash(const RENDER* r, const IPVis* path, const RipPolygon& in, RipPolygon* out);
// Adds a point to the running bounds of a polygon.
void ripPolygonBounds(RipPolygon* poly);

// ---- coverage through AGG (ripAggPaths) ----
// Fills the polygon (even-odd or non-zero) into the band with the colour.
int ripAggFill(RENDER* r, const RipPolygon& poly, bool evenOdd, const RipPaint& paint);
// Strokes the polygon with the device width, caps, joins and miter limit.
int ripAggStroke(RENDER* r, const RipPolygon& poly, double width, int cap, int join, double miterLimit,
                 const RipPaint& paint);
// Draws the clip polygon's coverage into clipMapSaved within the box (cleared first there).
int ripAggClip(RENDER* r, const RipPolygon& poly, bool evenOdd, const RipBandBox& box);
// Coverage of the polygon moved by (dx, dy) into a map of width x height bytes, top row first,
// 0 = none (cleared first); threshold: each pixel all or nothing.
int ripAggCoverage(const RipPolygon& poly, bool evenOdd, bool threshold, double dx, double dy, int width, int height,
                   uint8_t* out);

// ---- image output writers (writeimage) ----
int ripWriterOpen(RENDER* r);
int ripWriteBand(RENDER* r);
int ripWriterFinish(RENDER* r);
void ripWriterAbort(RENDER* r);
