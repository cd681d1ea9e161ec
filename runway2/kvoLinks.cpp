// Hyperlink sources: heap records per page, their target texts owned; GoTo destinations are
// filed in the document's HyperDest array (arena memory, freed with the document).
#include "runway2/kvoLinks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipannot.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipformextract.h"
#include "ipd/viewDest.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"
#include "runway2/tree.h"

namespace {

// Frees the record and its target text only. The annotation and the destination entry are merely
// pointed to, and the entry belongs to the document.
void freeSource(HyperSrc* s) {
  if (!s) return;
  free(s->target);
  free(s);
}

bool pageValid(const KVODoc* doc, int32_t page) { return doc && page >= 0 && page < doc->pageCount; }

// The page's array of list heads, made when a previous kvoDocFreeLinks dropped it.
bool ensureArray(KVODoc* doc) {
  if (doc->hyperSrc) return true;
  // The zeroed array means an empty list for every page.
  doc->hyperSrc = static_cast<HyperSrc**>(kvoCalloc(sizeof(HyperSrc*) * doc->pageCount, "HyperSrc Array"));
  return doc->hyperSrc != nullptr;
}

// Gathers the link sources of one page, or of every page for -1, from the annotation items.
void gather(KVODoc* doc, int32_t page) {
  ProgBar* progress = doc->runway ? runwayGetProgress(doc->runway) : nullptr;
  for (KVOAnnotItem* item = kvoDocBuildAnnotItems(doc); item; item = kvoAnnotItemNext(item)) {
    if (!item->kind) continue;
    int32_t itemPage = kvoAnnotItemGetPage(item);
    // Page -1 takes every item; otherwise items of other pages are passed over before the cancel
    // check.
    if (page != -1 && itemPage != page) continue;
    // One bad annotation does not end the gathering: its error is cleared and the next item is
    // tried.
    if (kvoDocAddLink(doc, itemPage, item->annot)) kvoClearError();
    if (kvoProgressCheckCancel(progress)) break;
  }
}

// "http://" is put in front of a URI without "://" that does not begin with "mailto:".
char* uriText(const char* uri) {
  if (strstr(uri, "://") || strncmp(uri, "mailto:", 7) == 0) return strdup(uri);
  size_t n = strlen(uri) + 8;
  char* out = static_cast<char*>(malloc(n));
  if (out) snprintf(out, n, "http://%s", uri);
  return out;
}

// GoTo: resolves the destination and files it for the target page; false drops the link.
bool resolveGoTo(KVODoc* doc, IPDict* annot, HyperSrc* s) {
  ViewDest dest;
  if (!doc || viewDestFromAnnot(doc->ipdoc, annot, &dest) != 0) {
    // KVO_ERR_NO_SUCH_OBJECT stays recorded, so kvoDocAddLink returns it for the dropped link.
    // Other failures are cleared, and the link is dropped with 0.
    if (kvoErrorCode() != KVO_ERR_NO_SUCH_OBJECT) kvoClearError();
    return false;
  }
  // The link is kept, but dest stays null and targetPage stays 0. Test dest before using
  // targetPage, because 0 is also the first page.
  if (dest.pageIndex == VIEWDEST_PAGE_UNKNOWN || dest.pageIndex >= doc->pageCount) return true;  // no destination
  int32_t target = doc->runway ? runwayNextTargetId(doc->runway) : 0;
  KVORect rect = dest.target;
  int32_t kind = dest.fit == VIEWDEST_FIT_R ? 3 : dest.fit == VIEWDEST_FIT_XYZ ? 2 : dest.fit;
  // Cleared so that the check after hyperDestFile sees only that call's error. A null entry
  // without an error keeps the link without a destination; with one, the link is dropped.
  kvoClearError();
  HyperDestEntry* e = hyperDestFile(doc, dest.pageIndex, target, kind, &rect);
  if (!e) return kvoErrorCode() == 0;
  e->zoom = dest.zoom;
  // The destination's name: a named destination's text, cut to 62 characters.
  IPObj* d = ipdm::probeQuiet(annot, "Dest");
  // The annotation's own Dest wins over the D entry of its action.
  if (!d) {
    IPDict* action = ipdm::probeQuietDict(annot, "A");
    d = action ? ipdm::probeQuiet(action, "D") : nullptr;
  }
  // Only a name object supplies the text; a destination of another type leaves the entry's name
  // untouched.
  if (d && d->type == IP_NAME) snprintf(e->name, sizeof e->name, "%s", ipNameGetStr(d->u.name));
  s->dest = e;
  s->targetPage = dest.pageIndex;
  return true;
}

}  // namespace

int32_t kvoAnnotLinkKind(IPDict* annot) {
  const char* type = annot ? ipAnnotGetActionType(annot) : nullptr;
  if (!type) return KVO_LINKSRC_OTHER;
  if (strcmp(type, "GoTo") == 0) return KVO_LINKSRC_GOTO;
  if (strcmp(type, "URI") == 0) return KVO_LINKSRC_URI;
  if (strcmp(type, "Launch") == 0) return KVO_LINKSRC_LAUNCH;
  if (strcmp(type, "GoToR") == 0) return KVO_LINKSRC_GOTOR;
  return KVO_LINKSRC_OTHER;
}

// The new record belongs to the caller and is in no list yet. Whatever does not set keep,
// including every kind without a case below, is freed again and gives null.
HyperSrc* kvoLinkCreate(KVODoc* doc, int32_t page, IPDict* annot) {
  (void)page;
  auto* s = static_cast<HyperSrc*>(kvoCalloc(sizeof(HyperSrc), "HyperSrc"));
  if (!s) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for link source");
    return nullptr;
  }
  s->annot = annot;
  ipAnnotGetRect(annot, &s->rect);
  s->kind = kvoAnnotLinkKind(annot);
  Runway* runway = doc ? doc->runway : nullptr;
  bool keep = false;
  switch (s->kind) {
    case KVO_LINKSRC_GOTO:
      keep = resolveGoTo(doc, annot, s);
      break;
    case KVO_LINKSRC_GOTOR:
    case KVO_LINKSRC_LAUNCH:
      s->target = ipAnnotGetLaunchFile(annot);
      if (!s->target) {
        KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "Missing key in launch dictionary");
      } else {
        // Numbers are drawn only once a target exists, so dropped links use none up. Without a
        // Runway the number is 0.
        s->linkNumber = runway ? runwayNextTargetId(runway) : 0;
        keep = true;
      }
      break;
    case KVO_LINKSRC_URI:
      if (char* uri = ipAnnotGetURL(annot)) {
        s->target = uriText(uri);
        // uriText returned its own copy, so this string is freed whether or not that copy
        // succeeded.
        free(uri);
        if (s->target) {
          s->linkNumber = runway ? runwayNextTargetId(runway) : 0;
          keep = true;
        }
      }
      break;
    default:
      break;
  }
  if (!keep) {
    freeSource(s);
    return nullptr;
  }
  return s;
}

int kvoDocAddLink(KVODoc* doc, int32_t page, IPDict* annot) {
  if (!annot || ipAnnotIsProgramStamp(annot)) return 0;
  const char* subtype = ipAnnotGetSubtype(annot);
  if (!subtype || strcmp(subtype, "Link") != 0) return 0;
  HyperSrc* s = kvoLinkCreate(doc, page, annot);
  // A link dropped without a recorded error gives 0 here, so 0 does not prove that a record was
  // added.
  if (!s) return kvoErrorCode();
  // Without a document there is no list to hold the record, so the call only checks that a link
  // source can be made.
  if (!doc) {
    freeSource(s);
    return 0;
  }
  if (!pageValid(doc, page) || !ensureArray(doc)) {
    freeSource(s);
    return pageValid(doc, page) ? KVO_ERR_MEMORY : 0;
  }
  // The old record must go before the new one is put in front. Afterwards the search would meet
  // the new record first, as both carry the same annotation.
  kvoDocRemoveLink(doc, page, annot);
  s->next = doc->hyperSrc[page];
  doc->hyperSrc[page] = s;
  // Shows a message at counts 0, 100, 200 and so on. The count rises with every record added,
  // replacements included, and removals do not lower it.
  if (doc->hyperlinkCount % 100 == 0 && doc->runway)
    kvoProgressMessage(runwayGetProgress(doc->runway), 0, "Gathering hypertext links...%d", doc->hyperlinkCount);
  doc->hyperlinkCount++;
  return 0;
}

void kvoDocRemoveLink(KVODoc* doc, int32_t page, IPDict* annot) {
  if (!pageValid(doc, page) || !doc->hyperSrc) return;
  // p points at the link that leads to the current record, so the head of the list and later
  // records are unlinked in the same way.
  for (HyperSrc** p = &doc->hyperSrc[page]; *p; p = &(*p)->next) {
    if ((*p)->annot != annot) continue;
    HyperSrc* gone = *p;
    *p = gone->next;
    freeSource(gone);
    return;
  }
}

void kvoDocRemoveLinkAnnot(KVODoc* doc, int32_t page, IPDict* annot) {
  if (!pageValid(doc, page) || !doc->hyperSrc) return;
  for (HyperSrc** p = &doc->hyperSrc[page]; *p;) {
    if ((*p)->annot != annot) {
      p = &(*p)->next;
      continue;
    }
    // p does not advance after a removal: it already leads to the following record, which may
    // carry the same annotation.
    HyperSrc* gone = *p;
    *p = gone->next;
    freeSource(gone);
  }
}

int kvoDocLoadLinks(KVODoc* doc) {
  if (!doc || doc->linksLoaded) return 0;
  // If the array cannot be made, linksLoaded stays 0 and a later call tries again.
  if (!ensureArray(doc)) return 0;
  doc->hyperlinkCount = 0;
  gather(doc, -1);
  doc->linksLoaded = 1;
  return 0;
}

int kvoDocLoadPageLinks(KVODoc* doc, int32_t page) {
  if (!pageValid(doc, page) || !ensureArray(doc)) return 0;
  // Adding replaces records of the same annotation but leaves the rest. Records of annotations
  // that have since gone stay unless kvoDocFreePageLinks ran first.
  gather(doc, page);
  return 0;
}

void kvoDocFreePageLinks(KVODoc* doc, int32_t page) {
  if (!pageValid(doc, page) || !doc->hyperSrc) return;
  for (HyperSrc* s = doc->hyperSrc[page]; s;) {
    // Read before the record is freed.
    HyperSrc* next = s->next;
    freeSource(s);
    s = next;
  }
  doc->hyperSrc[page] = nullptr;
}

void kvoDocFreeLinks(KVODoc* doc) {
  if (!doc || !doc->hyperSrc) return;
  // The lists must go before the array, as they can be reached only through it. The array is freed
  // as well, and ensureArray makes a new one when needed.
  for (int32_t i = 0; i < doc->pageCount; i++) kvoDocFreePageLinks(doc, i);
  free(doc->hyperSrc);
  doc->hyperSrc = nullptr;
  doc->linksLoaded = 0;
}

char* kvoDocFormDataToTempFile(IPDoc* doc, IPDict* form, int32_t flags) {
  if (!doc) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoDocFormDataToTempFile");
    return nullptr;
  }
  char path[1024];
  if (kvoTmpName(path, sizeof path)) return nullptr;
  // Until the document has registered the path nobody else would delete the file, so a failure
  // removes it here. Once registered, it is left to the document even if the extraction fails.
  if (ipDocAddTempFile(doc, path)) {
    remove(path);
    return nullptr;
  }
  // A submit action's field list and flags: bit 1 excludes the listed fields, 4 asks for the
  // HTML query, 32 for XFDF, otherwise FDF.
  IPArray* fields = form ? ipdm::probeQuietArray(form, "Fields") : nullptr;
  // Bit 32 is tested first, so flags 36 (32 + 4) give XFDF, and flags 5 give the query with the
  // listed fields excluded.
  int format = (flags & 32) ? IP_FORM_XFDF : (flags & 4) ? IP_FORM_QUERY : IP_FORM_FDF;
  if (ipDocExtractFormToFile(doc, path, format, flags & 1, fields, fields ? ipArrayGetCount(fields) : 0, 0))
    return nullptr;
  // The caller frees this string; the file itself stays with the document.
  return strdup(path);
}
