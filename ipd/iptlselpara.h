// Selection operations on paragraphs and lines rather than char attributes: paragraph-style
// attributes, list type, indents, runaround flag and line extents; deleting the selected
// text; translation segments; showing and hiding the invisible markers; isolating a run of
// chars as a page's whole display list for a preview. Paragraph operations work over the
// selection widened to whole paragraphs and change a paragraph's style on its paragraph mark
// (a shared style is copied first); they leave the lines marked changed for the caller's reflow.
// 0 or the error code of the failing step. Editing thread only.
#pragma once
#include <cstdint>

struct IPTLSelection;
struct IPObj;
struct IPPage;
struct IPVis;
struct tline;

// ---- paragraph attributes ----
// Sets the key on every paragraph of the widened selection whose value differs (a style met
// again, already changed for an earlier paragraph, is skipped), with undo; relayout when asked
// and something changed.
int ipTLSelectSetParaAttr(IPTLSelection* sel, const char* key, const IPObj* value, int relayout);
int ipTLSelectSetParaReal(IPTLSelection* sel, const char* key, float value);
int ipTLSelectSetLeadingMode(IPTLSelection* sel, const char* mode);
// Widens the caller's record to whole paragraphs, then sets the list type of each paragraph.
int ipTLSelectSetListType(IPTLSelection* sel, int32_t type);
// Indent (a list: level) of every paragraph by delta; a plain indent never goes below 0.
int ipTLSelectChangeIndent(IPTLSelection* sel, float delta);
int ipTLChangeIndent(tline* line, float delta);

// ---- lines ----
// Resets every line's extents to its box and sets the runaround flag; with it on, the extents
// follow the neighbouring lines. Each line's extents and flag are recorded for undo first.
int ipTLSelectSetRunaround(IPTLSelection* sel, int on);
int ipTLSelectSetLeftExtent(IPTLSelection* sel, float x);
int ipTLSelectSetRightExtent(IPTLSelection* sel, float x);
// Line snap of the selection's lines: each line's reference becomes its current baseline and its
// switch is set; while it is on, layout keeps the line at its reference (which follows the
// layout only where the two lie within 0.25 points). The lines are marked changed. 0.
int ipTLSetLineSnap(IPTLSelection* sel, int on);

// ---- deleting ----
// Deletes the selected chars; the start paragraph keeps its style when the deletion does not
// start a paragraph.
int ipTLSelectDelete(IPTLSelection* sel);

// ---- translation segments ----
// Every paragraph of the selection becomes a field "TRANSEG" whose Description is its text.
int ipTLSelectMarkSegments(IPTLSelection* sel);

// ---- invisible markers ----
// With the show-invisibles setting on: markers of the chain drawn, every char flagged.
void ipTLShowInvisibles(tline* line);
// Markers of the chain invisible again, the flag cleared.
void ipTLHideInvisibles(tline* line);

// ---- display-list isolation ----
// The chars at two indexes (-1: the first for A, the last for B).
void ipTLGetLineChars(tline* line, int32_t indexA, int32_t indexB, IPVis** charA, IPVis** charB);
// Makes the run charA..charB the page's whole list, saving what ipPageRestoreRun puts back.
void ipPageIsolateRun(IPPage* page, IPVis* charA, IPVis* charB, IPVis** prevA, IPVis** nextB, IPVis** oldFirst,
                      IPVis** oldLast);
void ipPageRestoreRun(IPPage* page, IPVis* charA, IPVis* charB, IPVis* prevA, IPVis* nextB, IPVis* oldFirst,
                      IPVis* oldLast);
