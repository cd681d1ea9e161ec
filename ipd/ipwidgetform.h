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

struct IPAcroForm;
struct IPFont;
struct KVORect;

// Lays out the value text of a widget as plain text objects, one per line (lines end at CR,
// LF or CR LF; at most 999 UTF-16 units): in the rectangle (the record's when null) with its
// left edge moved right by twice the border width, aligned by the horizontal ('L', 'C', 'R')
// and vertical ('T', 'M') codes, in the font given, else the record's, else the document's
// default, else the standard fallback font, at the record's size and text colour. Without the
// frame flag the result is the first text (the others follow it), null without text. With it,
// the rectangle shrunk by half the border width gets a rectangle path in the background and
// border colours (when either is set) before the texts, and all of it is wrapped in a clip
// group clipped to the rectangle; null without text and without colours. The document is not
// marked modified meanwhile. Objects come from the page's current object arena.
IPVis* ipAcroFormLayoutText(IPPage* page, IPAcroForm* record, const char16_t* text, int hAlign, int vAlign,
                            IPFont* font, const KVORect* rect, int frame);
// A text field's background (filled in the background colour, white and kept as the record's
// background in PDF/A mode when it has no colour) and border (stroked in the border colour),
// in the appearance's own space; null when it has neither.
IPVis* ipAcroFormBuildTextFrame(IPPage* page, IPAcroForm* record);
// The plain display list of a text, choice or button widget, moved to start at the origin, in
// a new arena of the record; also kept as the record's plain list. Null for other kinds or
// when nothing was built.
IPVis* ipAcroFormBuildDisplayList(IPPage* page, IPAcroForm* record);
// The per-kind parts of the plain list, in page space.
IPVis* ipTextFieldCreateVisList(IPPage* page, IPAcroForm* record);
IPVis* ipComboFieldCreateVisList(IPPage* page, IPAcroForm* record);
IPVis* ipButtonFieldCreateVisList(IPPage* page, IPAcroForm* record);
IPVis* ipCheckBoxCreateVisList(IPPage* page, IPAcroForm* record);
IPVis* ipRadioCreateVisList(IPPage* page, IPAcroForm* record);
// Moves a widget group's content so that its visible box starts at the origin: the box goes
// into the group's Rect (when it has one) and Tx, Ty (the move back) into its attributes.
void ipWidgetFormToOrigin(IPPage* page, IPVis* group, IPVis* first);
// Undoes ipWidgetFormToOrigin: moves by (-Tx, -Ty) and removes both keys; nothing happens
// without either key.
void ipWidgetFormFromOrigin(IPPage* page, IPVis* group, IPVis* first);
