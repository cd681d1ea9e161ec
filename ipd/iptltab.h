// Tab stops of paragraph styles: each stop is a dictionary of the "Tabs" array of a paragraph
// style with its type ("Type": Left, Right, Center, Decimal, Special), position ("Pos"), leader
// glyph ("TabLeader"), trailing leaders ("TabTrailers"), field inheritance ("TabInheritsFID")
// and an optional "Name" (/Bullet marks a list's text stop). Types are passed as letters 'L',
// 'R', 'C', 'D', 'S'. A null stop gives the neutral answer ('L', 0, inherits true) and takes no
// value. A style without "Tabs" uses the document's default stops (every 72 points) for the
// next-stop lookup.
//
// Tab chars of lines: a tab marker is a char of the marker font with code 9; a leader object is
// a char whose code string holds the invisible space 0xE001 and n leader glyphs, with the
// properties "TabLeader" 1 and "Len" n. Leaders are rebuilt after each justification; trailing
// leaders (to the right margin) exist only while a page is drawn or written. Detection turns
// dot runs (tables of contents) into dot-leader tabs and aligned space runs into tabs.
#pragma once
#include <cstdint>

struct IPArray;
struct IPDict;
struct IPDoc;
struct IPFont;
struct IPPage;
struct IPVis;
struct IPTLSelection;
struct tline;

// A font that shows the character: the font itself, else an installed equivalent; without a
// font (or the marker font) the installed font of the default font name. Null when none.
IPFont* ipTLFontForChar(IPDoc* doc, IPFont* font, uint32_t ch);

// ---- stops of a paragraph style ----
IPArray* ipTLStyleGetTabs(IPDict* style);
// The first stop within 0.01 / within tol of pos; null for pos 0 or when none.
IPDict* ipTLTabFind(IPDict* style, float pos);
IPDict* ipTLTabFindNear(IPDict* style, float pos, float tol);
IPDict* ipTLTabFindBullet(IPDict* style);
// The stop with the smallest position beyond pos + 0.05 (the document's defaults without "Tabs").
IPDict* ipTLTabNext(IPDict* style, float pos);
// A stop at pos (±0.01) only takes the type; otherwise a new stop is appended. The stop or null.
IPDict* ipTLTabAdd(IPDict* style, int type, float pos);
IPDict* ipTLTabAddBullet(IPDict* style, float pos);
int ipTLTabRemove(IPDict* style, IPDict* stop);

int ipTLTabGetType(const IPDict* stop);
// Other letters write "Left". 0 or the error.
int ipTLTabSetType(IPDict* stop, int letter);
float ipTLTabGetPos(const IPDict* stop);
int ipTLTabSetPos(IPDict* stop, float pos);
uint16_t ipTLTabGetLeader(const IPDict* stop);
int ipTLTabSetLeader(IPDict* stop, uint16_t leader);
bool ipTLTabGetTrailers(const IPDict* stop);
int ipTLTabSetTrailers(IPDict* stop, bool on);
bool ipTLTabGetInheritsFID(const IPDict* stop);
int ipTLTabSetInheritsFID(IPDict* stop, bool on);
// The "Name" text, or null.
const char* ipTLTabGetName(const IPDict* stop);
// Adds delta to every stop of the line's paragraph style but the "Bullet" stop.
int ipTLParaShiftTabs(tline* line, float delta);
// The document's default tab dictionary: "Tabs" of 50 Left stops at 72, 144, ..., 3600.
int ipDocCreateDefaultTabs(IPDoc* doc);

// ---- stops over a selection (every paragraph of it) ----
// The first paragraph's stops that every other paragraph has at the same position (a new array
// of the document sized by the stops), or null when none remain.
IPArray* ipTLSelectGetTabs(IPTLSelection* selection);
IPDict* ipTLSelectAddTab(IPTLSelection* selection, int type, float pos);
int ipTLSelectRemoveTab(IPTLSelection* selection, IPDict* stop);
int ipTLSelectMoveTab(IPTLSelection* selection, IPDict* stop, float newPos);
int ipTLSelectSetTabType(IPTLSelection* selection, IPDict* stop, int letter);
int ipTLSelectSetTabLeader(IPTLSelection* selection, IPDict* stop, uint16_t leader);

// ---- tab chars and leaders ----
bool ipTLHasTab(const tline* line);
bool ipTLHasLeader(const tline* line);
// The x of char i from the galley's left edge; the index whose x is within 0.4 of x (-2 left of
// char 0, -1 none).
float ipTLCharX(const tline* line, int32_t i);
int32_t ipTLIndexAtX(const tline* line, float x);
// The space and lead gaps after char i (text space of char i).
void ipTLCharGap(const tline* line, int32_t i, float* spaceGap, float* leadGap);
void ipTLTabMakeMarker(IPPage* page, IPVis* ch);
// Turns the tab at index into a leader object of the leader char; 0 or the error (nothing made
// is no error).
int ipTLTabMakeLeader(tline* line, int32_t index, uint16_t leader);
bool ipTLTabClearLeader(tline* line, IPVis* ch, int32_t index);
int32_t ipTLParaClearLeaders(tline* line);
void ipTLParaApplyLeaders(tline* line);
int32_t ipTLParaRemoveTabs(tline* line);

// ---- trailing leaders ----
int ipTLMakeTabTrailer(tline* line, uint16_t leader);
void ipPageMakeTabTrailers(IPPage* page);
void ipPageStripTabTrailers(IPPage* page);
void ipPageRemoveTabTrailers(IPPage* page);

// ---- detection in text read from a page ----
// Dot leaders, then aligned space runs (when tab detection is on). 0 or the error.
int ipTLChainDetectTabs(tline* first);
// The number of lines that got a dot-leader tab.
int32_t ipTLChainDetectLeaders(tline* first);
// The longest run of dots ('.' bridged by single spaces), at least 4 long: its length and
// first and last index; 0 when none.
int32_t ipTLFindDotRun(const tline* line, int32_t* first, int32_t* last);
// 'L' when the runs of the chain end at one x while the lines end differently, else 'R'.
int ipTLDotRunAlign(tline* line, int32_t last);
int32_t ipTLCountAlignedLines(tline* line, float x);
int ipTLMakeTabsAt(tline* line, int32_t n, float x);
