// Selection attribute setters: font size, super- and subscript, rise, character and word
// spacing, horizontal scale, underline and strike-through, fill and stroke colour, stroke
// width, letter case and own-style properties of every selected char, with the machinery
// behind them: re-placing and re-laying out the changed chars, the edit stamp, splitting
// multi-code chars. Every change is recorded for text-layout undo (on the stack of the
// document's object selection) while the document records it; reflowing setters first record
// the selection, a snapshot of the chain's galleys and a reflow step. Setters leave the changed
// lines marked changed; the caller reflows the chain. All return 0 or the error code of the
// step that failed (the walk stops there). Editing thread only.
#pragma once
#include <cstdint>

#include "ipd/ipmatrix.h"

struct IPTLSelection;
struct IPColour;

// ---- machinery ----
// Places the selected chars again line by line, each line's run from the pen after the char
// before it (or from its first char); matrix (may be null) receives the pen after the last.
void ipTLSelectReposition(IPTLSelection* sel, IPMatrix* matrix);
// ipTLSelectReposition, then every line of the selection takes its largest visible size, a
// fresh box and the dirty and changed marks.
void ipTLSelectRelayout(IPTLSelection* sel);
// Stamps the selection with the document's current change identifier: the paragraph attribute
// "CI" of its paragraphs (relayout as asked) and every char's identifier (with undo); lines
// marked changed, pages modified.
int ipTLSelectStampEdit(IPTLSelection* sel, int relayout);
// Splits every selected char holding more than one character into one char per character.
int ipTLSelectSplitChars(IPTLSelection* sel);

// ---- character attributes ----
int ipTLSelectSetFontSize(IPTLSelection* sel, float size);
// 1 superscript, -1 subscript, 0 normal: sizes and rises follow a neighbouring char of the
// same kind when there is one, else 0.625 of the size and half of it as rise.
int ipTLSelectSetSuperScript(IPTLSelection* sel, int32_t mode);
// Rise as a fraction of the first selected char's size (list labels keep theirs).
int ipTLSelectSetRise(IPTLSelection* sel, float rise);
// Per mille of each char's scaled size: value, or with a non-zero delta the present spacing
// plus delta. reflowMode goes to the recorded reflow step.
int ipTLSelectSetCharSpace(IPTLSelection* sel, int32_t reflowMode, float value, float delta);
int ipTLSelectSetCharSpaceMode(IPTLSelection* sel, int32_t reflowMode, float value);
int ipTLSelectSetWordSpace(IPTLSelection* sel, int32_t reflowMode, float value);
// Percent.
int ipTLSelectSetHorizScale(IPTLSelection* sel, float scale);
// kind 0 underline, 1 strike-through; markers other than the private space are left alone.
int ipTLSelectSetDecorKind(IPTLSelection* sel, int kind, int on);
// A colour not in use (inUse -1) removes the fill (stroke). option: convert the colour into the
// present one's space. Each is one undo step of its own.
int ipTLSelectSetFillColour(IPTLSelection* sel, const IPColour* colour, int option);
int ipTLSelectSetStrokeColour(IPTLSelection* sel, const IPColour* colour, int option);
int ipTLSelectRemoveFill(IPTLSelection* sel);
int ipTLSelectRemoveStroke(IPTLSelection* sel);
// The stroke line width; stroked chars fill and stroke when filled, else stroke only.
int ipTLSelectSetStrokeWidth(IPTLSelection* sel, float width);
// 0 upper case, 1 lower case, 2 title case (upper after white space, lower elsewhere).
int ipTLSelectChangeCase(IPTLSelection* sel, int mode);
// Sets the own-style "SuperScript" of every selected char (with undo), nothing else.
int ipTLSelectSetSuperScriptProp(IPTLSelection* sel, int32_t value);
