// Galley chains: the galleys of a story share one chain of text lines, each galley owning a
// contiguous run of it; linking two galleys links the last line of one to the first line of
// the other. Chains are rebuilt from the stored NextID links when pages are read (a link that
// would close a loop or join a chain in its middle is refused and stays pending), text moves
// between the galleys of a chain when a box changes, galleys are split per paragraph and
// joined again, and paragraph breaks that content left at galley ends are tidied. Functions
// take null arguments and return 0 (or null); errors are the thread's error code. One thread
// per document.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPPage;
struct galley;
struct tline;

int ipTLLinkDocGalleys(IPDoc* doc);
// LastLine of the galley's stored attributes applied to its last line with chars: LineWrap
// drops the final char, LineBreak makes it a line break.
void ipTLGalleyApplyLastLine(galley* gal, tline* line);
// After a box change: the overflow moves on into the next galley, or the galley is refilled.
int ipTLGalleySettle(galley* gal);
// Adds lines until the galley's box is full.
int ipTLGalleyFill(galley* gal);
// Moves the text from the line to the galley's end into the next galley's first line.
int ipTLGalleyPushOverflow(tline* line);
// The lines from the line (never the galley's first) to the galley's end become spares; the
// number of them that held chars.
int32_t ipTLGalleyCutLines(tline* line);
// The lines after the line become a new galley (returned through its first line's galley); an
// open undo step records it.
int ipTLGalleySplitAfter(tline* line);
// One galley per paragraph; for every galley of a chain (the chain's line links are kept).
int ipTLGalleySplitParagraphs(galley* gal);
int ipTLChainSplitParagraphs(tline* line);
// The galleys can be joined: same page, every line of h lower than the one before.
int ipTLGalleyCanJoin(galley* g, galley* h);
// Joins the galley of the line's next line into the line's galley (the line ends its galley).
int ipTLGalleyJoinNext(tline* line);
// Joins the galleys of the chain into as few as possible: 75 "Failed to join %d Galley/s".
int ipTLChainJoin(tline* line);
// Reflows the chains with break markers inside a line.
int ipTLPageReflowBrokenLines(IPPage* page);
// Another page holding a galley linked to the chain by the stored links, or -1.
int32_t ipTLChainGetLinkedPage(tline* line);
// Paragraph marks at galley ends that do not end a sentence are removed: the count.
int32_t ipTLGalleyTidyParaBreaks(galley* gal);
// ICU's sentence iterator finds a boundary at the position (true on a null text or error).
bool ipTLCouldBeSentenceBreak(const char16_t* text, int32_t position);
