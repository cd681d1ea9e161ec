// Reflow: after a change, every paragraph with a changed line is laid out again through the
// justification entry of its alignment (ipd/iptljustify.h), breaks left inside a line move the
// rest of it to the next line, the chain's overset lines are hidden and the galleys' Overset
// flags set, and chars move to the pages their lines lie on. Vertical chains are left as they
// are. Errors of a step stop reflow and are returned (lines laid out so far stay laid out); the
// document's text-layout undo flag and the thread settings changed on the way are restored on
// every return. One thread per document.
#pragma once
#include <cmath>
#include <cstdint>

struct IPPage;
struct galley;
struct tline;

// Fit states of ipTLGetFitState.
constexpr int IP_TL_FIT_OVERSET = 1;
constexpr int IP_TL_FIT_ROOM = 2;
constexpr int IP_TL_FIT_FITS = 3;

// Reflows the chain of the line; stop (may be null) is the line layout stops at. 0 or the error.
int ipTLReflow(tline* line, tline* stop);
// Lays out every changed paragraph of the chain, then settles its galleys. 0 or the error.
int ipTLReflowLines(tline* line, int mode, tline* stop);
// Lays out the paragraph starting at the line; the line that ends it (layout continues after
// it), or null (an error stays recorded).
tline* ipTLLayoutPara(tline* line, int mode, tline* stop);
// Lays out first..last as one paragraph with the alignment letter (0: the paragraph's own),
// keeping the stored alignment and the galley's box. The lines produced beyond last.
int32_t ipTLRealignPara(tline* first, tline* last, int align);
int32_t ipTLLayoutRange(tline* first, tline* last, int align, int startsPara);
// Moves what follows the line's first inner paragraph mark or line break to the next line.
// 0 or the error.
int ipTLSplitAtBreaks(tline* line);
// Splits every line at inner breaks and gives each paragraph its own copy of a style it
// shares with the paragraph before. 0 or the error.
int ipTLChainSplitStyles(tline* line);
// Sizes recomputed from the line on; the first later line whose gap moved is marked changed:
// next, when given, is the line that followed the laid-out text, and gapBefore its gap then.
void ipTLAfterLayout(tline* line, const tline* next = nullptr, float gapBefore = NAN);
// Chars of lines lying on another page than their chars move to that page.
void ipTLChainMoveCharsToPages(tline* line);
// Each galley of the chain keeps its quad as its base quad.
void ipTLChainSaveBaseQuads(tline* line);
// The first galley line with chars uses a vertical-writing font.
int ipTLChainIsVertical(const galley* gal);
// Pending tabs of the line become tab chars; onPrevious is set when they went onto the end of
// the previous line. The tab chars inserted (0 on failure).
int32_t ipTLExpandTabs(tline* line, int* onPrevious);
void ipTLChainExpandTabs(IPPage* page, tline* line);
// 1 overset, 2 room left, 3 fits; amount (may be null): how far the last text line's bottom
// lies below the galley bottom (1000000 for a squeezed line).
int ipTLGetFitState(tline* line, float* amount);
// The line lies below its galley's bottom by more than the tolerance (state and amount as
// ipTLGetFitState).
bool ipTLLineOverset(tline* line, int* state, float* amount);
