// The services of the font, page-content, text-layout, annotation and document-engine
// subsystems, and of portfolios, that the PDF writer calls around a
// save. Until those subsystems replace them, the functions marked "stand-in" do the least the
// save relies on: they leave fonts, content streams, forms and annotations exactly as they
// are (an unedited page keeps its content), answer "in use" for every resource so nothing is
// removed on a guess, and refuse the operations that cannot be done without the subsystem
// (signed incremental saves) with error 26 rather than writing a
// file that is not what was asked for. Nothing here keeps state.
#pragma once
#include <cstdint>

#include "ipd/ipdoccollection.h"
#include "ipd/ippdfa.h"

struct IPDoc;
struct IPDict;
struct IPName;
struct IPPage;
struct IPStream;
struct IPSerialise;
struct IPRedaction;
struct KVODoc;

struct tline;

// Page-edit callbacks that the application's save hands to the writer: begin an edit session
// on a page (nonzero on failure), read its text chains without one (may be null), release the
// page, reset its uses; and the document (the editing layers' record too, runway2/kvoDoc.h).
struct KVOEditHooks {
  int (*beginEdit)(KVODoc* doc, int pageIndex);
  // The page's text chains read without making it editable (kvoEditReadBoxes, the page kept
  // loaded as beginEdit keeps it); *stored 1 when only beginEdit can make its boxes.
  int (*readBoxes)(KVODoc* doc, int pageIndex, int (*chain)(tline* first, void* user), void* user, int32_t* stored);
  int (*releasePage)(KVODoc* doc, int pageIndex);
  void (*resetUses)(KVODoc* doc, int pageIndex);
  KVODoc* doc;
};

// A font whose names the save writes in place of the ones used while editing.
struct IPFontNamePair {
  IPDict* font;
  IPName* name;
};

// ---- fonts ----
// Stand-in: the document's list of fonts made for the save is freed; nothing (there is none).
void ipDocFreeSaveFonts(IPDoc* doc);
// Stand-in: the (font, name) pairs whose names are swapped around the save; none.
IPFontNamePair* ipDocGetFontNamePairs(IPDoc* doc, int32_t* count);

// ---- page content ----
// Rewrites the content stream from the display list (ipd/ipcontentwriter.h).
int ipPageStreamModify(IPPage* page);
// Stand-in: whether the page's display list uses a font or XObject; 1 (in use).
int ipPageUsesFont(IPPage* page, IPDict* font);
int ipPageUsesXObject(IPPage* page, IPStream* xobject);
// Stand-in: resets the page's per-save list; nothing.
void ipPageResetSaveList(IPPage* page);

// ---- text layout ----
// The document's layout records for the private catalogue dictionary: the named styles (their
// galley list hidden), the highest galley id, and the Info ModDate (removed at
// layout-information level 0). 0 or error.
int ipDocStoreLayoutInfo(IPDoc* doc);
// The galley list hidden from the writer becomes an array again.
void ipDocRestoreHiddenGalleys(IPDoc* doc);

// ---- page content ----
// Stand-in: empty marked content is removed with the display list (page content); nothing.
void ipSaveRemoveEmptyMarkedContent(IPPage* page);

// ---- PDF/A and portfolios ----
// PDF/A conversion, fonts and metadata: ipd/ippdfa.h.
// Portfolio membership and saves: ipd/ipdoccollection.h.
