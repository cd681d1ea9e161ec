// Character and paragraph questions over the text boxes selected as objects: each selected
// text galley (selected directly, not inside another selected group) is taken whole as a text
// selection, asked the text-selection question, and the answers are combined. Nothing selected
// on the page (or the page not loaded) gives the empty answer (0, null or -1). Page numbers are
// 0-based. Editing thread only.
#pragma once
#include <cstdint>

struct IPSelect;
struct IPTLSelection;
struct IPFont;
struct IPObj;
typedef char16_t* istr;

// Runs op(text selection, user) on every selected galley, inside an undo step when a label is
// given; the first failure ends the run (the step closed) and its code is returned.
typedef int (*IPTLSelectOp)(IPTLSelection* sel, void* user);
int ipSelectApplyToGalleys(IPSelect* select, int32_t pageNumber, IPTLSelectOp op, const char16_t* label, int32_t tool,
                           void* user);
bool ipSelectFontCanShow(IPSelect* select, int32_t pageNumber, IPFont* font);
// The font of all galleys, null when one has none or two differ.
IPFont* ipSelectGetCommonFont(IPSelect* select, int32_t pageNumber);
// The first galley's common size; -1 when a later one has none or differs by 5e-4 or more.
float ipSelectGetCommonFontSize(IPSelect* select, int32_t pageNumber);
// A new C string (caller frees) with the font name all galleys share, or null.
char* ipSelectGetCommonFontName(IPSelect* select, int32_t pageNumber);
bool ipSelectHasDecoration(IPSelect* select, int32_t pageNumber, int kind);
// The first galley's bold (italic) state; 0 when a later one differs.
bool ipSelectGetCommonBold(IPSelect* select, int32_t pageNumber);
bool ipSelectGetCommonItalic(IPSelect* select, int32_t pageNumber);
// The paragraph attribute all galleys share, or null.
IPObj* ipSelectGetCommonAttrib(IPSelect* select, int32_t pageNumber, const char* key);
// Every galley has a common rise.
bool ipSelectHasRise(IPSelect* select, int32_t pageNumber);
// The text of the first selected galley (a new string), or null.
istr ipSelectGetText(IPSelect* select, int32_t pageNumber);
