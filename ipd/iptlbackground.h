// Backgrounds of text boxes: a filled rectangle of the box's size drawn just behind the box,
// recorded on the box ("BackgroundKind") so that it can be found and removed again.
#pragma once

struct galley;
struct IPColour;
struct IPPage;
struct IPVis;

// A background of the kind in the colour behind the galley (the object just before its group
// in the display list); with record the insertion is one undo record of the open step. The new
// object, or null (the error set).
IPVis* ipTLGalleyAddBackground(IPPage* page, galley* gal, int unused, int kind, const IPColour* colour, int record);
// The galley's background of the kind removed (recorded for undo); 1 when one was removed.
int ipTLGalleyRemoveBackground(IPPage* page, galley* gal, int kind);
// The galley's background of the kind, or null.
IPVis* ipTLGalleyGetBackground(galley* gal, int kind);
