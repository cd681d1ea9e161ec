// Paragraph styles of text lines: a paragraph's style dictionary hangs on its style marker, the
// first of the run of markers (code 10 or 1) that ends the paragraph's last line; the marker's
// own-style byte says the dictionary is its own. One thread per page.
#pragma once

struct IPDict;
struct IPVis;
struct tline;

// From the line forward, the first line ending with a marker 10 or 1 gives the paragraph's
// style marker (marker, may be null, receives it); its dictionary when it owns one, else null.
IPDict* ipTLGetParaStyle(const tline* line, IPVis** marker);
// Hangs the style on the paragraph's marker; a paragraph that runs to the chain's end without
// one first gets a paragraph mark. 0 or the error.
int ipTLSetParaStyle(tline* line, IPDict* style);

struct IPObj;

// The paragraph's value of the key, through "Parent"; null when missing or without a style.
IPObj* ipTLGetParaAttr(const tline* line, const char* key);
// Reals, and integers converted; 0 otherwise.
float ipTLGetParaReal(const tline* line, const char* key);
// Sets the key in the paragraph's style and marks the paragraph and the next one changed
// (not for "EditCount"). 0, or the current error code when the line has no paragraph style.
int ipTLSetParaAttr(tline* line, const char* key, const IPObj* value);
// Stores the value rounded to thousandths.
int ipTLSetParaReal(tline* line, const char* key, float v);
int ipTLSetLeadingMode(tline* line, const char* name);
// The alignment letter of "TextAlign": L Start, C Center, R End, F Justify, A JustifyAll,
// f JustifyRight; L when missing.
char ipTLGetParaAlign(const tline* line);
int ipTLSetAlign(tline* line, char letter);
// The four squeeze limits, a minimum stored only below the stored one, a maximum only above
// (missing keys count as 1.0).
void ipTLSetSqueezeLimits(tline* line, float minChar, float maxChar, float minWord, float maxWord);
// The leading mode name ("Auto" with 1.2 when the paragraph has none) and value.
void ipTLGetLeading(const tline* line, const char** mode, float* value);
// The line pitch in points; fixed (may be null) gets 1 for "Exactly", 0 for "AtLeast" and -1
// for "Auto".
float ipTLGetLeadingPoints(const tline* line, int* fixed);
// The paragraph's "SpaceAfter" in points.
float ipTLGetSpaceAfter(const tline* line);
