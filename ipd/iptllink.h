// Editing the links of a galley chain: linking a galley (and its own chain) after a chain,
// disconnecting galleys from it, pushing text that overflows a galley into the next one, and
// moving runs of a galley's lines to its spare list. The lines of one galley stay one run of
// the chain; every link changed is recorded for text-layout undo first. Editing thread only.
#pragma once
#include <cstdint>

struct IPPage;
struct galley;
struct tline;

// Disconnects every galley of the line's chain.
void ipTLUnlinkGalleys(tline* line);
// Takes the galley out of its chain (the previous galley's text then ends with a paragraph
// mark); the first line of the rest of the chain, or null.
tline* ipTLGalleyUnlink(galley* gal);
// The galley and its own chain follow the line's chain; the chain is laid out again.
void ipTLChainAppendGalley(tline* line, galley* gal);
// Links other after the galley's chain: the galley's first line, or null when refused (other
// is the galley itself, deleted or without lines).
tline* ipTLGalleyLinkAfter(galley* gal, galley* other);
// The galley at the page point linked after the line's chain, or unlinked from it when it is
// already in it; without a chain the found galley's first line. Null when no galley is there.
tline* ipTLLinkGalleyAtPoint(tline* line, IPPage* page, float x, float y);
// Moves the hidden overflow of every overset galley that has a galley after it into that
// galley; count (may be null) receives how many galleys gave text. 0 or the error code.
int ipTLChainMoveHiddenText(tline* line, int32_t* count);
int ipTLGalleyMoveHiddenText(galley* gal);
// Moves the run first..last of one galley (never its first line) to the front of its spare
// list. 0 or the error code of the undo record.
int ipTLMakeSpares(tline* first, tline* last);
bool ipTLChainHasLine(const tline* line, const tline* other);
bool ipTLChainHasGalley(const tline* line, const galley* gal);
// No line follows the galley's last line.
bool ipTLGalleyEndsChain(const galley* gal);
// Places in the chain where the galley changes from one line to the next.
int32_t ipTLCountGalleyChanges(const tline* line);
