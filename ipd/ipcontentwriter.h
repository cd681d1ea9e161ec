// The page content writer: the display list as content-stream text, compressed into the
// page's single Contents stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct IPPage;
struct IPVis;
struct IPDict;
struct IPColour;
struct CMap;
struct IPParseContext;
struct IPStream;

// The output of one content text with what it has established (colours, line style, text
// state, the ExtGState and optional-content brackets open, the Resources its names belong to);
// the object writers below emit only the operators whose values differ and record the new
// ones. Defined by the writer; its first failure stays in it and ends the walk.
struct IPContentWriter;

// ---- object writers ----
// A path: its ExtGState, colours and line style where they differ, its lock, redaction and
// optional-content brackets, its segments and paint operator (a shading fill as the shading).
// Guide paths and paths without nodes are not written. The last object consumed (the path), or
// null on error.
IPVis* ipPathWriteToFile(IPPage* page, IPVis* path, IPContentWriter* file);
// The paint operator of the path's kind ("\nB", "\nB*", "\nf", "\nf*", "\nn", "\nS", "\nW\nn",
// "\nW*\nn"): 0, or 3 "Unknown Path painting operator".
int ipPathWritePaintOp(IPPage* page, IPContentWriter* file, const IPVis* path);
// The colour's operators (g, rg, k, cs with sc or scn, and their upper-case stroke forms); a
// shading colour writes nothing and sets *shading (may be null). 0 or the error.
int ipColourWriteFill(IPContentWriter* file, IPPage* page, const IPColour* colour, int* shading);
int ipColourWriteStroke(IPContentWriter* file, IPPage* page, const IPColour* colour);
// 1 when the colours differ: kind, component count, components (0.0005), the space and pattern
// names; colours of kinds above 8 other than Separation and DeviceN always differ.
int ipColourDiffers(const IPColour* a, const IPColour* b);
// An image and the strips combined onto it, each under q ... Q with its matrix (an XObject by
// its resource name, an inline image inline). 0 or the error.
int ipImageWriteToFile(IPPage* page, IPVis* image, IPContentWriter* file);
// An inline image: BI, its dictionary, ID, its data as read, EI. 0 or the error.
int ipImageWriteInline(IPPage* page, IPVis* image, IPContentWriter* file);
// A form group: unchanged by its resource name under its matrix; changed, a plain form's
// objects in place, any other form's stream written again first. 0 or the error.
int ipFormWriteToFile(IPPage* page, IPVis* group, IPContentWriter* file);
// A text object (font at size 1 under its rendering matrix, spacing, render mode, codes as a
// string or TJ array); *lastWritten (may be null) is the last text object written. 0 or the
// error.
int ipTextWriteToFile(IPPage* page, IPVis* text, IPContentWriter* file, IPVis** lastWritten);
// The last of the text objects from first on (up to stop, excluded; may be null) that can share
// first's TJ array: each following object joins while it has the same font, size, text matrix
// (within 0.0005), character and word spacing, baseline, render mode, colours, line width,
// rendering intent, layer, lock, ExtGState stack and soft-mask CTM, and no rise or decoration
// of its own; first itself when none joins.
IPVis* ipTextCollectRun(IPVis* first, IPVis* stop);
// The character spacing that leaves the fewest adjustments in the text object's TJ array: the
// glyphs' gaps from their expected positions (in thousandths of text space, by the font's
// horizontal or vertical metrics), the most frequent one (gaps within 0.01 counted together,
// seen more than once) taken off tc; tc itself when no gap repeats.
float computeCommonTc(const IPVis* text, float tc);
// The bytes of count glyph codes of the text object from entry first: one byte per code, two
// (big-endian) for codes read as two bytes and for codes above 255 (the string is then marked
// hexadecimal); letter-spacing markers are left out. A heap block (caller frees it with free;
// its bytes follow the record), or null with error 4 "ipCharStringToIPString".
struct IPSTRING* ipCharStringToIPString(const IPVis* text, int32_t first, int32_t count);

// The content text of the page's display list. 0 or the first writer error.
int ipPageWriteContent(IPPage* page, std::string* out);
// The content text of a run of sibling objects (first up to, not including, stop; null: to the
// end of the run) whose resource names are those of the given Resources (names missing there
// are added as pending names). With a form group the text is a form's own content: no state
// of the caller is assumed and the form's ExtGState stack is not written again. 0 or the error.
int ipContentWriteObjects(IPPage* page, IPVis* first, IPVis* stop, IPDict* resources, const IPVis* form,
                          std::string* out);
// Regenerates the page's Contents from its display list when the page was parsed to its
// end; a page whose content was not read whole keeps its Contents. 0 or the error.
int ipPageStreamModify(IPPage* page);

// ---- CMap helpers ----
// Bytes of a code starting with the byte: 1 when a codespace range of the CMap, or of the CMaps
// it uses (searched in that order), holds the byte and ends below 256; else 2 (also when no
// range holds it, and for a null CMap).
int ipCMapCodeBytes(const CMap* cmap, int byte);
// The CMap's writing mode (1 vertical) as its program set WMode; 0 for a null CMap.
int ipCMapGetWMode(const CMap* cmap);
// The parse context's stack of CMaps under construction (begincmap pushes, the CMap reader
// takes the top). Reset frees every CMap on it and empties it; Top is the CMap on top, null when
// empty; Next makes a new CMap one level above the top and makes it the top (null with error 28
// when the five levels are taken, or on memory).
void ipCMapStackReset(IPParseContext* ctx);
CMap* ipCMapStackTop(const IPParseContext* ctx);
CMap* ipCMapStackNext(IPParseContext* ctx);
// Marks the bottom feed of the stream's decode chain, when it is a file feed, as temporary: its
// file is deleted when the feed is freed. For streams whose data was written to a temporary
// file of their own.
void ipStreamMarkSourceFeed(IPStream* stream);
// Counts one more codespace range (the range filled in at the count's slot); nothing when
// every slot is taken.
void ipCMapCountRange(CMap* cmap);
