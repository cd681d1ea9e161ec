// Text decorations: underline and strike-through are attributes of single chars, held in an
// IPTextDecoration record (ipd/iptextdecoration.h) per char, half 0 underline, half 1
// strike-through. This module reads and sets the record's fields (with the defaults for a font
// size), writes a half as the property string of the private KvoTDD content marks and reads it
// back, consumes the KvoTDD / KvoTDA points of a page, and sets decorations over a selection.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "ipd/iptextdecoration.h"

struct IPDict;
struct IPPage;
struct IPVis;
struct IPTLSelection;
struct KVOChain;
struct IPMatrix;
struct tline;

// Defaults for a font size s.
float ipTDDefaultOffset(int kind, float size);
float ipTDDefaultWidth(float size);

int ipTDIsOn(const IPTextDecoration* record, int kind);
// The stored value, or the default for the size when the auto flag is set (auto may be null).
float ipTDGetOffset(const IPTextDecoration* record, int kind, float size, int* autoFlag);
float ipTDGetWidth(const IPTextDecoration* record, int kind, float size, int* autoFlag);
void ipTDGetExtensions(const IPTextDecoration* record, int kind, float* left, float* right);
// DeviceGray 0 without a record.
void ipTDGetColour(const IPTextDecoration* record, int kind, IPColour* out);
int ipTDGetColourFollowsText(const IPTextDecoration* record, int kind);
// Setters clear the field's bit of the half's mixed mask.
void ipTDSetAutoOffset(IPTextDecoration* record, int kind, int on);
void ipTDSetAutoWidth(IPTextDecoration* record, int kind, int on);
void ipTDSetColourFollowsText(IPTextDecoration* record, int kind, int on);
void ipTDSetColour(IPTextDecoration* record, int kind, const IPColour* colour);
void ipTDSetWidth(IPTextDecoration* record, int kind, float width);
void ipTDSetOffset(IPTextDecoration* record, int kind, float offset);
// At most 39 units into half 1's label (null empties it).
void ipTDSetLabel(IPTextDecoration* record, const char16_t* label);
int ipTDFieldIsCommon(const IPTextDecoration* record, int kind, uint8_t bit);
void ipTDClearMixed(IPTextDecoration* record, int kind, uint8_t bits);
void ipTDClear(IPTextDecoration* record);
int ipTDHalfEqual(const IPTextDecorationHalf* a, const IPTextDecorationHalf* b);
int ipTDEqual(const IPTextDecoration* a, const IPTextDecoration* b);
IPTextDecoration* ipTDCopy(KVOChain* arena, const IPTextDecoration* record);
void ipTDScale(IPTextDecoration* record, const IPMatrix* matrix);
// A record with both halves off, auto offset and width, colour follows text, black.
void ipTDInit(IPTextDecoration* record);

int ipTextHasUnderline(const IPVis* text);
int ipTextHasStrike(const IPVis* text);
// Nothing for a list label or marker; makes a record when needed (none to switch off). 0 or the
// error.
int ipTextSetDecorationOn(IPPage* page, IPVis* text, int kind, int on);

// The half's properties for the content ("/o N /w N /uid /NAME /l (TEXT) "), a new heap string
// (caller frees); null for kind > 1.
char* ipTDToStr(IPVis* text, int kind);
void ipTDFromDict(IPTextDecorationHalf* half, IPDict* dict);
int ipTextApplyDecorationDict(IPPage* page, IPVis* text, IPDict* dict);
void ipPageReadDecorationTags(IPPage* page);
void ipPageReadDecorationColours(IPPage* page);

// A new heap record (caller frees) whose half `kind` holds the first selected char's half and
// the mixed mask of the fields that differ.
IPTextDecoration* ipTLSelectGetCommonDecoration(IPTLSelection* selection, int kind);
int ipTLSelectSetDecoration(IPTLSelection* selection, const IPTextDecoration* record, int kind);

// ---- the decoration pass (drawing and writing bracket their work with it) ----
// Turns runs of equally decorated chars from first up to stop (null: the end) into stroked
// polyline paths, label texts for labelled strike-throughs, trailing tab leaders, the extra
// strokes of bold texts and form-widget highlights. Nothing for a null page or first object or
// while a pass is already in force.
void ipPageDecorate(IPPage* page, IPVis* first, IPVis* stop);
// Removes everything the pass made and forgets its state.
void ipPageUndecorate(IPPage* page);
// Draws half `kind` of the record for the run from start up to end (exclusive; null: the end
// of the page) at font size `size`; the paths made go into the pass's list.
void ipPageDrawDecoration(IPPage* page, const IPTextDecoration* record, float size, int kind, IPVis* start,
                          IPVis* end);
// A label text over the polyline (the decoration colour with its first component flipped),
// inserted nowhere; null with error 26 when no font "Arial" is installed.
IPVis* ipPageMakeDecorationLabel(IPPage* page, const IPTextDecorationHalf* half, const KVOPoint* points, int32_t n,
                                 float width, const IPColour* colour);
// Sizes the label text to fit the box (page space, first point the bottom-left at the box's
// angle), repeating the label while one more copy fits, and centres it.
void ipTextFitLabel(IPVis* text, const KVOQuad* box, const char16_t* label);
// Filled rectangles over the page's form widgets while widgets are shown.
void ipPageAddWidgetHighlights(IPPage* page);
// 1 with the uid (11 bytes at least) when the path is a decoration path of the pass.
int ipPageGetDecorationUid(IPPage* page, const IPVis* path, char* uid);

// ---- recognition ----
// Reads the private tags of the tline's page and, while underline detection is on, takes
// paths lying under or through the text of its chain as decorations (removed from the page).
void computeDecoration(tline* line);
// The same with outline preview off and the document's modified marking suspended.
void ipTLComputeDecoration(tline* line);
// The same for boxes made one after another on one page: scan holds the page's candidate
// paths from the first call on (the page is walked and its marks read once; paths taken leave
// the list). A scan serves one page while nothing else adds or removes its paths.
struct IPTLDecorationScan;
IPTLDecorationScan* ipTLDecorationScanNew(void);
void ipTLDecorationScanFree(IPTLDecorationScan* scan);
void ipTLComputeDecorationWith(tline* line, IPTLDecorationScan* scan);
// Searches the page for decoration paths of the run first..end (exclusive) of the line.
void ipTLRunFindDecorations(tline* line, int32_t first, double angle, int32_t end);
// Takes one path as decoration `kind` of the chars it covers; 1 when taken.
int ipTLRunTakeDecorationPath(tline* line, int32_t first, int32_t end, float minThickness, double angle,
                              IPVis* path, int kind);
