// Borders, backgrounds and opacity of page objects. A border and a background live in a Border
// group (kind 9, dictionary /Type /Border, /Border 1 while a border is drawn, /Background 2
// while a background is) around the object: background path first, the object, border path
// last. Opacity lives in the object's opacity value and explicit-opacity flag; when the page is
// written, ipVisWriteOpacity makes the object's ExtGState stack end in a dictionary carrying it,
// shared through the page's cache of opacity dictionaries. One thread per page.
#pragma once
#include <cstdint>

struct IPColour;
struct IPGState;
struct IPPage;
struct IPSelect;
struct IPVis;

constexpr uint8_t IP_GROUP_BORDER = 9;
constexpr int IP_BORDER_LINE = 1;
constexpr int IP_BORDER_BACKGROUND = 2;

// ---- borders and backgrounds ----
// A path that is the last member of a Border group with /Border 1; a path that is the first
// member of a Border group with /Background 2; a group of kind 9.
int ipVisIsBorderPath(const IPVis* vis);
int ipVisIsBackgroundPath(const IPVis* vis);
int ipVisIsBorderGroup(const IPVis* vis);
// Every slot holds a Border group with /Border 1 (an empty slot or selection fails); no slot does.
int ipSelectAllBordered(const IPSelect* select);
int ipSelectNoneBordered(const IPSelect* select);
// The border paths' common line width (within 5e-4) while every selected object is a bordered
// Border group; otherwise -1.
float ipSelectGetCommonBorderWidth(const IPSelect* select);
// Step "border/background": every selected object gets a border of the state's line width
// (and stroke colour when it has one; black otherwise), each slot then holding the Border group.
// Returns 0 (objects that cannot take one are left as they were).
int ipSelectSetBorder(IPSelect* select, int32_t pageIndex, const IPGState* gstate);
// Step "border/background": every selected text galley, Border group with /Background, or Border
// group whose first member is a galley gets a background (white, or black). Returns 0.
int ipSelectSetBackground(IPSelect* select, int32_t pageIndex, int white);
// Removes the border (1) or background (2) from every selected object as the step
// "border/background". 0 or the error.
int ipSelectRemoveBorderBackground(IPSelect* select, int32_t pageIndex, int which);
// Adds a border (1, the state's line width and stroke colour) or a background (2) around the
// object, wrapping it in a Border group when it is not in one; with record a border entry (50)
// is pushed through the document's selection. The Border group, or null (guides, clip paths and
// objects that cannot be selected are left alone; or the error).
IPVis* ipVisSetBorderBackground(IPPage* page, IPVis* object, const IPGState* gstate, int which, int white, int record);
// Removes the border or background of the object's Border group (the object or its parent):
// the group stays while the other is drawn, else it is dissolved and its content stands in its
// place. The object now in the group's place, or the group; null when there is no Border group.
IPVis* ipVisRemoveBorderBackground(IPPage* page, IPVis* object, int which);
// Takes a Border group's border and background off and puts them on again around its content's
// current quad, the border keeping its width and colour, the background its colour.
IPVis* ipVisRebuildBorderBackground(IPPage* page, IPVis* object);
// The background path's fill colour or the border path's stroke colour of the object's Border
// group (the object or its parent); null when there is none.
const IPColour* ipVisGetBackgroundColour(const IPVis* object);
const IPColour* ipVisGetBorderColour(const IPVis* object);
// The background colour the selected Border groups share; null when they differ, when a text
// galley is selected as well, or when there is none (*hasBackground: any background was seen).
const IPColour* ipSelectGetBackgroundColour(const IPSelect* select, int* hasBackground);

// ---- opacity ----
// Form and Shade groups take the opacity (a Form group's XObject also gets a transparency group
// dictionary); other groups pass it to their members; any other selectable object that is not a
// pure clip path takes it. The page is marked modified.
void ipVisSetOpacity(IPPage* page, IPVis* object, float opacity);
// Step "set opacity": an opacity entry per leaf, then the opacity set. 0 or the error.
int ipSelectSetOpacity(IPSelect* select, int32_t pageIndex, float opacity);
// The selection's common opacity; 1.0 when the objects differ; -1 when none carries one.
float ipSelectGetCommonOpacity(const IPSelect* select, int32_t pageIndex);
// Form and Shade groups; selectable objects that are not pure clip paths.
int ipVisCanCarryOpacity(const IPVis* vis);
// Whether the opacities differ by 5e-4 or more.
int ipVisOpacityDiffers(const IPVis* a, const IPVis* b);
// Before the object is written: its ExtGState stack made to end in a dictionary carrying its
// opacity (one of the page's cache when an equal one exists). 0 or the error.
int ipVisWriteOpacity(IPPage* page, IPVis* vis);
// Empties the page's cache of opacity dictionaries (a new parse); frees it.
void ipPageOpacityCacheReset(IPPage* page);
void ipPageOpacityCacheFree(IPPage* page);
