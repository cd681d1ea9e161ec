// Hyperlink sources: every link annotation of a document as a link-source record kept per page
// in the document's HyperSrc array (newest first): kind, rectangle, annotation, target page
// and, for internal links, the destination filed in the HyperDest array of the target page.
// The lists are built once per document on demand and can be rebuilt for one page. Errors
// are recorded for the calling thread: 4 "No memory for link source", 10 "Missing key in
// launch dictionary".
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct HyperDestEntry;
struct IPDict;
struct IPDoc;
struct KVODoc;

// Link kinds.
enum KVOLinkSourceKind : int32_t {
  KVO_LINKSRC_OTHER = 1,
  KVO_LINKSRC_GOTO = 2,
  KVO_LINKSRC_GOTOR = 3,
  KVO_LINKSRC_URI = 4,
  KVO_LINKSRC_LAUNCH = 5,
};

struct HyperSrc {
  int32_t linkNumber;     // the Runway's next link-target number (web, launch and remote links)
  int32_t targetPage;     // GoTo links: 0-based destination page
  IPDict* annot;
  int32_t kind;           // KVOLinkSourceKind
  KVORect rect;           // the annotation's rectangle
  char* target;           // owned: the URI or launched file
  HyperDestEntry* dest;   // GoTo links: the destination filed for the target page
  HyperSrc* next;         // next link source of the same page
};

// Gathers the link sources of every page once per document (the count restarts at 0). 0.
int kvoDocLoadLinks(KVODoc* doc);
// Gathers the link sources of one page (after kvoDocFreePageLinks). 0.
int kvoDocLoadPageLinks(KVODoc* doc, int32_t page);
// A new link source of the annotation on the page, or null (the link is dropped).
HyperSrc* kvoLinkCreate(KVODoc* doc, int32_t page, IPDict* annot);
// Adds a link source for a link annotation (other annotations and the program's stamps are
// passed over: 0); with a document it heads the page's list, replacing one of the same
// annotation. 0 or the error code.
int kvoDocAddLink(KVODoc* doc, int32_t page, IPDict* annot);
// Removes and frees the first link source of the page with this annotation.
void kvoDocRemoveLink(KVODoc* doc, int32_t page, IPDict* annot);
// Removes and frees every link source of the page whose annotation is this one.
void kvoDocRemoveLinkAnnot(KVODoc* doc, int32_t page, IPDict* annot);
// Frees the lists of all pages (the array stays, emptied; links count as not loaded).
void kvoDocFreeLinks(KVODoc* doc);
void kvoDocFreePageLinks(KVODoc* doc, int32_t page);
// Kind from the action type: GoTo 2, GoToR 3, URI 4, Launch 5, anything else 1.
int32_t kvoAnnotLinkKind(IPDict* annot);
// New name of a temporary file (registered with the document, deleted with it) holding the
// document's form data, or null.
char* kvoDocFormDataToTempFile(IPDoc* doc, IPDict* form, int32_t flags);
