// Copied text: the selected char objects themselves, in order, with a null entry where a line
// ends without a char that shows it. The editor puts a clip on the clipboard as plain text and
// as an HTML fragment and keeps it for pasting (ipTLInsertClip); galley and reflow code cut
// text into a clip to move it into another galley. A clip never owns its chars: after a copy
// they stay in their lines (insertion copies them), after a cut they belong to whoever holds
// the clip until inserted elsewhere. A clip is one block freed with free(). Editing thread only.
#pragma once

#include "ipd/iptlinsert.h"

struct IPPage;
struct IPTLSelection;
struct KVOBuffer;
typedef char16_t* istr;

// A new clip of the selected chars (soft hyphens left out), or null without memory.
IPTLClip* ipTLCopy(IPTLSelection* sel);
// ipTLCopy, then the selected text deleted; null when either fails (nothing is deleted when
// the copy fails).
IPTLClip* ipTLCut(IPTLSelection* sel);
// Marks the clip's chars as moved: insertion takes them as they are (null is ignored).
void ipTLClipSetMoved(IPTLClip* clip);
// The entries of ipTLCopy (pointers, nulls included) in a new buffer; null on failure.
KVOBuffer* ipTLClipToBuffer(IPTLSelection* sel);
// The clip's text: a null entry gives a space, a paragraph mark or line break a line feed,
// other markers and soft hyphens nothing. A new string, null without memory.
istr ipTLClipGetText(const IPTLClip* clip);
// The clip as an HTML fragment: paragraphs, one span per run of equal family, weight, style,
// colour and size, sup/sub runs, underline; text and family names escaped. The page serves the
// colour conversion. A new string, null without memory.
istr ipTLClipGetHtml(const IPTLClip* clip, IPPage* page);
