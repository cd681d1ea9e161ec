// Link targets that survive a page copy. Internal links (GoTo link annotations) point at page
// dictionaries by object reference, which means nothing in another document. Before pages are
// copied, phase one replaces, in every GoTo link of the source pages, the page reference of the
// destination by a page-link identifier name ("KVOPN" and 20 random characters) and gives the
// target page the same name under the private key PageLinkID; after the copy, phase two turns
// each identifier back into a reference to the page that now carries it and removes the
// PageLinkID keys. A link to a named destination (a string of the Names/Dests tree or a name of
// the Catalog's Dests dictionary) is given the explicit array the name stands for, converted,
// so the copy works in a document that lacks the source's names; the named array itself is
// never changed. Errors of single links do not stop a page. One thread per document.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPDict;
struct IPObj;

// Characters of a page-link identifier: the prefix and the random part.
constexpr const char* IP_PAGE_LINK_PREFIX = "KVOPN";
constexpr int IP_PAGE_LINK_RANDOM = 20;

// Phase one over pages first <= i < end of the source. 0 or the error of a page that cannot
// be had.
int ipDocLinksToPageLinkIDs(IPDoc* doc, int32_t first, int32_t end);
// Phase two over the same range of the document that received the pages, then PageLinkID is
// removed from those pages. 0 (a missing page ends the phase).
int ipDocLinksFromPageLinkIDs(IPDoc* doc, int32_t first, int32_t end);
// One page, either phase (toIds nonzero: phase one). 0 or the error of an annotation that
// cannot be loaded.
int ipPageChangeLinks(IPDoc* doc, IPDict* pageDict, int32_t pageIndex, int toIds);
// One link annotation. 0; 14 for a link without a destination or with a non-GoTo action; 3
// for a name without the Catalog's Dests; 35 for a converted array met again in phase two.
int ipAnnotChangeActionPageRefs(IPDoc* doc, IPDict* annot, int toIds);
// The page's identifier text (made and stored when absent), or null.
const char* ipPageGetLinkID(IPDict* pageDict);
// The packed reference of the page carrying the identifier; 0 with error 15 "Unable to find
// page ref for link ID %s".
uint32_t ipDocFindPageByLinkID(IPDoc* doc, const char* id);
// The explicit destination array a named destination stands for: a string looked up (its first
// 127 bytes) in the Names/Dests tree, a name in the Catalog's Dests dictionary, a dictionary
// found standing for its D. Null when there is none; nothing recorded.
IPObj* ipDocNamedDestArray(IPDoc* doc, const IPObj* name);
// True when the dictionary's D array begins with a name starting "KVO".
int ipDestIsPageLinkID(IPDict* dict);
