// Character and paragraph style attributes of the text layout. A paragraph's style hangs on its
// style marker: the first of the run of markers (code 10 or 1) that ends the paragraph's last
// line; its attribute dictionary is either a named style of the document or a local style whose
// Parent is one (made on the first change: copy-on-write). Chars may hold a character-attribute
// dictionary (SuperScript, FID, SoftHyphen, ...). This module reads and writes single paragraph
// attributes (with undo and change marking), leading and space after, squeeze limits, the
// colours and font for new text, space-after statistics, and writes both kinds of attribute
// into page content as private marked content.
//
// Reals are stored rounded to thousandths. Null lines give the neutral result. Editing thread
// only; nothing here locks.
#pragma once
#include <cstdint>
#include <string>

struct tline;
struct galley;
struct IPDict;
struct IPDoc;
struct IPObj;
struct IPVis;
struct IPPage;
struct IPColour;

// ---- finding and setting the style ----
// From the line forward through the chain, the first line whose last char is a marker with code
// 10 or 1 gives the style marker (the first of that trailing run); its attribute dictionary, or
// null. marker (may be null) receives the marker char (null first).
IPDict* ipTLGetParaStyle(const tline* line, IPVis** marker);
// Hangs the style on the paragraph's marker; a paragraph without one first gets a paragraph mark
// at the chain's end. The chain's last non-empty line is marked changed; with a previous line in
// the galley and no Leading yet, the measured leading is stored. 0 or the error.
int ipTLSetParaStyle(tline* line, IPDict* style);
// A paragraph attribute through inheritance, or null.
IPObj* ipTLGetParaAttr(const tline* line, const char* key);
// Reals, and integers converted; 0 otherwise.
float ipTLGetParaReal(const tline* line, const char* key);
// Alignment letter of TextAlign ('L' when missing).
int ipTLGetParaAlign(const tline* line);
int ipTLGetAlign(const tline* line);
int ipTLSetAlign(tline* line, int letter);
int32_t ipTLGetNoHyphenate(const tline* line);
// The text box's NoHyphenate: that of the paragraph style of its first line (0 without a galley,
// a line or the value).
int32_t ipGalleyGetNoHyphenate(const galley* gal);
const char* ipTLGetLeadingMode(const tline* line);
// Set one attribute of the line's paragraph (ipTLSetParaStyleValue); error 3 "No paragraph
// style" recorded when the line has none.
int ipTLSetParaAttr(tline* line, const char* key, const IPObj* value);
int ipTLSetParaReal(tline* line, const char* key, float value);
int ipTLSetLeadingMode(tline* line, const char* name);
// Nothing when the value is already in force; a named style is first copied into a local one
// on the marker; unless the key is EditCount the paragraph's first line and the next
// paragraph's first line are marked changed; an undo entry (0x8018) is recorded when the
// document records text-layout undo; then the value (reals rounded) is set. 0 or the error.
int ipTLSetParaStyleValue(tline* line, IPDict* style, IPVis* marker, const char* key, const IPObj* value);
// The four squeeze limits (each left as it is when missing).
void ipTLGetSqueezeLimits(const tline* line, float* minChar, float* maxChar, float* minWord, float* maxWord);
// Stores a minimum only below the stored one, a maximum only above (missing counts as 1.0).
int ipTLSetSqueezeLimits(tline* line, float minChar, float maxChar, float minWord, float maxWord);

// ---- leading and spacing ----
// Mode name and value of the paragraph's leading (a vertically justified or autofitted galley
// reads relative leading); "Auto" 1.2 when no mode is set.
void ipTLGetLeading(const tline* line, const char** mode, float* value);
// Line pitch in points; fixed (may be null) receives -1 for relative leading, 1 for Exactly and
// 0 for AtLeast (untouched when the pitch falls back to 1.2 x the previous line's size).
float ipTLGetLeadingPoints(const tline* line, int* fixed);
// Auto: height x value (height when value <= 0); AtLeast: the larger; any other mode: value.
float ipTLApplyLeading(const char* mode, float height, float value);
float ipTLGetSpaceAfter(const tline* line);
// Exactly <-> Auto conversions of the paragraph's leading: 1 when converted.
int ipTLLeadingToAuto(tline* line);
int ipTLLeadingToExactly(tline* line);
// One step of the leading command: AtLeast/Exactly +-1, Auto x1.1 / x0.9 (*up non-zero: up).
int ipTLStepLeading(tline* line, IPDict* style, const int* up);

// ---- font and colour for new text ----
// Fill and stroke swatch colours of the paragraph (FSwatch default 0, SSwatch default -1);
// whether the stroke swatch was found.
int ipTLGetParaSwatchColours(const tline* line, IPColour* fill, IPColour* stroke);
// The paragraph style takes font, FontSize and swatches from the char that applies at index 0.
int ipTLStyleFromText(tline* line);
// Sets SuperScript (1 raised, -1 lowered, 0 none) on the char's own attribute dictionary (made,
// or copied from a shared style, first), with an undo entry. 0 or the error.
int ipTLSetCharStyleSuperScript(tline* line, IPVis* ch, int32_t value);
// The char's SuperScript (1 raised, -1 lowered, 0 none or not set).
int32_t ipTLCharSuperScript(const IPVis* ch);
// A char's own properties (SuperScript, SoftHyphen, ...) live in its property dictionary, the
// one the content writer writes and reads back. The integer value of a key (0 when missing),
// the value object (null when missing), and setting an integer (the dictionary is made with a
// null Parent when missing and copied when shared; nothing when the value is already so).
int32_t ipTextGetProp(const IPVis* ch, const char* key);
IPObj* ipTextGetPropObj(const IPVis* ch, const char* key);
int ipTextSetProp(IPDoc* doc, IPVis* ch, const char* key, int32_t value);
// Sets or clears the char's raw-codes flag.
void ipTextSetRawCodes(IPVis* ch, int on);

// ---- space-after statistics ----
int ipTLRecordSpaceAfterStats(tline* line);
int ipTLStatRecordAdd(IPDict* style, float value);
// The most counted value becomes SpaceAfter; the record goes.
int ipTLChooseSpaceAfter(IPDict* style);
// Copies an entry into the target (as a style-copy callback: target is an IPDict*) unless the key
// is Parent or the target has it. 0 or the error.
int ipTLCopyStyleEntry(const char* key, IPObj* value, void* target);

// ---- writing into page content ----
// Per-page state of one content write: the galley being written, the paragraph style written
// last, the character-property dictionary currently open. Kept in the page record.
struct IPTLWriteState {
  galley* gal;
  IPDict* lastStyle;
  IPDict* openAttribs;
};
// The page's write state, made (empty) on first use in the page's small arena; null on failure.
IPTLWriteState* ipTLPageWriteState(IPPage* page);
// Paragraph marking before the char's text: 1 when a paragraph style was written, else 0.
int ipTLWriteParaMarking(std::string* out, IPPage* page, IPVis* ch);
// TextAttribs marking of the char's property dictionary, or TextAttribsEnd after them.
int ipTLWriteTextAttribs(std::string* out, IPPage* page, IPVis* ch);
// True when the char can follow the chars just written in one text run: it is in the galley and
// line being written, not at the line's start, and its property dictionary is the one open (or
// it has none and none is open), so that no mark stands before it.
bool ipTLCharContinuesRun(IPPage* page, const IPVis* written, IPVis* ch);
