// Page parse state: object placement, groups by graphics-state depth, q and Q, the current
// path record, and the run of a page's Contents through its parse context.
#include "ipd/ipcontent.h"

#include "ipd/ipborder.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgstate.h"
#include "ipd/ipjoinfeed.h"
#include "ipd/ipmarked.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipsettings.h"
#include "ipd/ipshadebands.h"
#include "ipd/ipthinimages.h"
#include "ipd/ipvisual.h"

IPPage* ipContentPage(IPParseContext* ctx) {
  return ctx ? static_cast<IPPage*>(ctx->page) : nullptr;
}

IPCurrentPath* ipPageCurrentPath(IPPage* page) {
  if (!page) return nullptr;
  if (!page->path) page->path = kvoChainCalloc(page->objectArena, sizeof(IPCurrentPath));
  return static_cast<IPCurrentPath*>(page->path);
}

void ipPageClearPath(IPPage* page) {
  IPCurrentPath* p = page ? static_cast<IPCurrentPath*>(page->path) : nullptr;
  if (!p) return;
  p->first = p->last = nullptr;
  p->open = 0;
  p->usedByClip = 0;
}

void ipContentAppend(IPPage* page, IPVis* vis) {
  if (!page || !vis) return;
  if (page->groupTop >= 0) {
    // After the object appended last while it is still the group's last child: a group of
    // many objects is not walked to its end for each one.
    IPPageGroupEntry& open = page->groupStack[page->groupTop];
    IPVis* tail = open.tail;
    if (tail && tail->parent == open.group && !tail->next && tail != vis) {
      vis->parent = open.group;
      vis->prev = tail;
      vis->next = nullptr;
      tail->next = vis;
    } else {
      ipGroupAppendChild(open.group, vis);
    }
    open.tail = vis;
    return;
  }
  vis->next = nullptr;
  vis->parent = nullptr;
  if (page->last) {
    // Unlinking a closed group (a form that drew nothing) leaves the last object inside the
    // group before it: the new object goes after that group, never into it.
    ipVisInsertAfter(page, ipVisGetTopAncestor(page->last), vis);
  } else if (!page->first) {
    vis->prev = nullptr;
    page->first = vis;
  } else {
    IPVis* tail = page->first;
    while (tail->next) tail = tail->next;
    ipVisInsertAfter(page, tail, vis);
  }
  page->last = vis;
}

IPVis* ipGroupOpen(IPPage* page, uint8_t kind, IPDict* properties) {
  if (!page) return nullptr;
  if (page->groupTop + 1 >= IP_PAGE_GROUP_STACK) {
    IP_ERR(KVO_ERR_STACK_OVERFLOW, "Group stack");
    return nullptr;
  }
  IPVis* g = ipGroupCreate(page, kind);
  if (!g) return nullptr;
  if (properties) {
    // The group keeps its attributes, the private group marker itself left out.
    IPDict* attrs = ipDictCreateInPool(page->doc, page->objectArena);
    if (attrs) {
      ipDictCopyEntries(attrs, properties);
      IPName* key = ipNameFromStr("KestuGroup");
      if (key && ipDictFindEntry(attrs, key)) ipDictRemove(attrs, key);
      g->properties = attrs;
    }
  }
  ipContentAppend(page, g);
  page->groupTop++;
  page->groupStack[page->groupTop].group = g;
  page->groupStack[page->groupTop].gstateDepth = page->gstateDepth;
  page->groupStack[page->groupTop].tail = nullptr;
  return g;
}

void ipGroupClose(IPPage* page, IPVis* group) {
  if (!page || page->groupTop < 0) return;
  if (group && page->groupStack[page->groupTop].group != group) return;
  IPVis* g = page->groupStack[page->groupTop].group;
  if (g && g->groupKind == 6) g->groupKind = IP_GROUP_SELECT;
  page->groupTop--;
}

void ipGroupDiscard(IPPage* page, IPVis* group) {
  if (!page || page->groupTop < 0 || page->groupStack[page->groupTop].group != group) return;
  page->groupTop--;
  ipVisUnlink(page, group);
}

namespace {

int runStream(IPPage* page, IPStream* stream) {
  if (int rc = ipStreamReset(stream)) return rc;
  int rc = ipInterpretFeed(page->parser, stream, 1);
  ipStreamCloseFeeds(stream);
  return rc;
}

// The streams of a Contents array are one content: a token, a string or an image's data may
// run on from one stream into the next.
int runStreams(IPPage* page, IPArray* array) {
  int32_t count = ipArrayGetCount(array);
  std::vector<IPStream*> parts;
  parts.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int32_t i = 0; i < count; i++) {
    IPObj* part = ipArrayGet(array, i);
    if (part && part->type == IP_STREAM) parts.push_back(part->u.stream);
  }
  if (parts.empty()) return 0;
  if (parts.size() == 1) return runStream(page, parts[0]);
  IPStream* joined = ipStreamCreate(page->doc, nullptr);
  IPFeed* feed = joined ? ipJoinedFeedCreate(parts.data(), static_cast<int32_t>(parts.size())) : nullptr;
  if (!feed) {
    ipStreamFree(joined);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  ipStreamSetFeed(joined, feed);
  int rc = runStream(page, joined);
  // A stream that could not be read ends the content early: the page is not read whole.
  if (!rc) rc = ipJoinedFeedError(feed);
  ipStreamFreeFeeds(joined);
  ipStreamFree(joined);
  return rc;
}

}  // namespace

int ipContentParsePage(IPPage* page, int* complete) {
  if (complete) *complete = 1;
  if (!page || !page->dict) return 0;
  ipPageOpacityCacheReset(page);
  IPDictEntry* e = ipDictFindEntry(page->dict, ipNameFromStr("Contents"));
  if (!e) return 0;
  IPObj contents = e->value;
  if (contents.type == IP_REF) {
    IPObj* loaded = ipDocGetObj(page->doc, contents.u.ref);
    if (!loaded) {
      kvoClearError();
      return 0;
    }
    contents = *loaded;
  }
  page->parser->page = page;
  // cm and the operators of the graphics state act on the page's state.
  ipParseContextSetGState(page->parser, &page->gstate, 0);
  ipMarkedReset(page->parser);
  ipPageClearPath(page);
  ipPageResetExtGStateShare(page);
  // Handlers clear this when they meet what the display list cannot carry.
  page->contentComplete = 1;
  page->keptCode = 0;
  page->keptWhy[0] = 0;
  int rc = 0;
  if (contents.type == IP_STREAM) {
    rc = runStream(page, contents.u.stream);
  } else if (contents.type == IP_ARRAY) {
    rc = runStreams(page, contents.u.array);
  }
  if (complete) *complete = rc == 0 && page->contentComplete;
  // What the content left open ends with it.
  while (page->groupTop >= 0) ipGroupClose(page, nullptr);
  page->gstateDepth = 0;
  if (ipGetCombineThinImages()) CombineThinImages(page);
  ipPageCheckShadingLoad(page);
  return rc;
}

void ipContentMarkIncomplete(IPPage* page, int code, const char* message) {
  if (!page) return;
  if (page->contentComplete || page->keptCode == 0) {
    page->keptCode = code;
    snprintf(page->keptWhy, sizeof page->keptWhy, "%s", message ? message : "");
  }
  page->contentComplete = 0;
}

void ipContentStampObject(IPParseContext* ctx, IPVis* vis) {
  IPPage* page = ipContentPage(ctx);
  if (!page || !vis) return;
  vis->layer = ipMarkedCurrentLayer(ctx);
  int locked = 0, redacted = 0;
  ipMarkedGetState(ctx, &locked, &redacted);
  if (locked) vis->locked = 1;
  if (redacted && vis->type == IP_VIS_PATH) {
    vis->u.path.redact = 1;
    ipPageAddRedactMark(page);
  }
  // The ExtGState dictionaries in force, shared with the previous object when equal.
  if (ipVisSetExtGStateStack(page, vis)) kvoClearError();
}
