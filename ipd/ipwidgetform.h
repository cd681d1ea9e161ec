// Widget display lists: what a form field shows turned into page display-list objects without
// writing any PDF. This module holds the helpers the widget records and the renderer share:
// releasing the text-layout data of the galleys in a widget's lists, recognising widget groups
// and finding a widget's current normal appearance stream. One thread per document.
#pragma once

struct IPDict;
struct IPPage;
struct IPVis;

// Releases the text-layout data of every text galley (group kind 5) in the list, descending
// into groups; the objects stay. Null does nothing.
void ipVisListFreeGalleys(IPVis* first);
// True for a group of kind 7 (interactive form control).
bool ipVisIsWidgetGroup(const IPVis* object);
// The dictionary of the widget's current normal appearance stream: AP N when it is a stream,
// or the entry of the N state dictionary that AS names. Null without AP, N, AS or the entry;
// 14 "AcroForm Text Field appearance dict" when AP is not a dictionary.
IPDict* ipWidgetGetAppearanceStream(IPDict* widget, IPPage* page);
