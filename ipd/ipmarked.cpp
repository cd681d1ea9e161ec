// Marked-content operators and the private tags. Optional-content dictionaries sit on the
// parse context's group-dictionary stack; every tag on the tag stack says what its EMC ends
// (a null entry ends nothing, so sections that were not pushed never pop an outer one).
#include "ipd/ipmarked.h"

#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipcontent.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/iplayers.h"
#include "ipd/ipnametree.h"
#include "ipd/ipopsupport.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipstyle.h"
#include "ipd/iptag.h"
#include "ipd/ipvisual.h"

namespace {

// Per-context state kept beside the context's own stacks.
struct MarkedState {
  IPParseContext* ctx;
  IPMarkedPending pending;
  int32_t groupCounters[IP_PRIVATE_GROUPS];
  int32_t groupTop;
};

thread_local MarkedState tState;

MarkedState* state(IPParseContext* ctx) {
  if (tState.ctx != ctx) {
    memset(&tState, 0, sizeof tState);
    tState.ctx = ctx;
    tState.groupTop = -1;
  }
  return &tState;
}

bool nameIs(const IPObj& v, const char* text) {
  return v.type == IP_NAME && v.u.name && strcmp(ipNameGetStr(v.u.name), text) == 0;
}

bool trusted(IPPage* page) { return page && ipPageHasValidStructure(page); }

IPObj nullObj() {
  IPObj v;
  v.type = IP_NULL;
  v.u.pos = 0;
  return v;
}

IPDict* propertiesLookup(IPPage* page, const IPObj& name, IPDict** holder) {
  if (name.type != IP_NAME) return nullptr;
  IPObj* v = ipPageFindResource(page, "Properties", ipNameGetStr(name.u.name), holder);
  if (!v) {
    kvoClearError();
    return nullptr;
  }
  return v->type == IP_DICT ? v->u.dict : nullptr;
}

IPVis* makeMarked(IPParseContext* ctx, IPPage* page, uint8_t type, const IPObj& tag, const IPObj* props) {
  IPVis* vis = ipVisCreate(page, nullptr, type);
  if (!vis) return nullptr;
  vis->attributes = tag;
  vis->tag = tag.type == IP_NAME ? ipNameGetStr(tag.u.name) : nullptr;
  if (props) vis->u.marked = *props;
  ipContentStampObject(ctx, vis);
  return vis;
}

int32_t dictInt(IPDict* d, const char* key, bool* found) {
  IPDictEntry* e = d ? ipDictFindEntry(d, ipNameFromStr(key)) : nullptr;
  *found = e && (e->value.type == IP_INT || e->value.type == IP_REAL);
  if (!*found) return 0;
  return e->value.type == IP_INT ? e->value.u.i : static_cast<int32_t>(e->value.u.r);
}

}  // namespace

void ipMarkedReset(IPParseContext* ctx) {
  MarkedState* s = state(ctx);
  memset(&s->pending, 0, sizeof s->pending);
  s->groupTop = -1;
  if (ctx) {
    ctx->groupTop = -1;
    ctx->tagTop = -1;
    ctx->textAttribs = nullptr;
  }
}

IPMarkedPending* ipMarkedPending(IPParseContext* ctx) { return &state(ctx)->pending; }

int ipPushOptionalContent(IPParseContext* ctx, IPDict* dict) {
  if (!ctx || !dict) return 0;
  IPDictEntry* type = ipDictFindEntry(dict, ipNameFromStr("Type"));
  if (!type || !(nameIs(type->value, "OCG") || nameIs(type->value, "OCMD"))) return 0;
  // Nested in another section: the enclosing dictionary becomes its run-time Parent, so that
  // what it holds is hidden with either and written inside both brackets again.
  if (ctx->groupTop >= 0) {
    bool open = false;
    for (int32_t i = 0; i <= ctx->groupTop; i++) open = open || ctx->groupStack[i] == dict;
    if (!open) ipOCSetParent(dict, ctx->groupStack[ctx->groupTop]);
  }
  return 1;
}

IPDict* ipMarkedCurrentLayer(IPParseContext* ctx) {
  return ctx && ctx->groupTop >= 0 ? ctx->groupStack[ctx->groupTop] : nullptr;
}

void ipMarkedGetState(IPParseContext* ctx, int* locked, int* redacted) {
  *locked = *redacted = 0;
  if (!ctx) return;
  for (int32_t i = 0; i <= ctx->tagTop; i++) {
    if (nameIs(ctx->tagStack[i], "KestuLock")) *locked = 1;
    if (nameIs(ctx->tagStack[i], "Redact")) *redacted = 1;
  }
}

int ipOpBMC(IPParseContext* ctx) {
  IPObj tag;
  if (int rc = ipPopInto(ctx, &tag)) return rc;
  if (tag.type != IP_NAME) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Name expected for BMC");
    return KVO_ERR_TYPE_CHECK;
  }
  IPPage* page = ipContentPage(ctx);
  if (!page) return 0;
  // Locks and redactions are marks on the objects inside; the writer brackets those objects
  // again, so the sections make no objects of their own.
  if (!nameIs(tag, "KestuLock") && !nameIs(tag, "Redact")) {
    IPVis* vis = makeMarked(ctx, page, IP_VIS_BMC, tag, nullptr);
    if (!vis) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    ipContentAppend(page, vis);
  }
  return ipParseContextTagPush(ctx, &tag);
}

int ipContentIsPrivateSpan(const IPObj* tag, const IPDict* dict) {
  if (!dict) return 0;
  auto spanName = [](const IPObj* v) {
    if (!v || v->type != IP_NAME) return false;
    const char* t = ipNameGetStr(v->u.name);
    return strcmp(t, "Span") == 0 || strcmp(t, "KestuSpan") == 0;
  };
  IPObj* ci = ipdm::probeRaw(dict, "CI");
  if (!ci || ci->type != IP_INT) return 0;
  int32_t entries = ipDictGetCount(dict);
  if (tag) return spanName(tag) && entries == 1;
  IPObj* name = ipdm::probeRaw(dict, "TagName");
  if (name && !spanName(name)) return 0;
  return entries == (ipdm::probeRaw(dict, "PageNo") ? 3 : 1);
}

void ipPageCloseGroupsToDepth(IPPage* page, int32_t depth) {
  while (page && page->groupTop >= 0 && page->groupStack[page->groupTop].gstateDepth >= depth) {
    if (page->groupStack[page->groupTop].group->groupKind == 6) break;
    ipGroupClose(page, nullptr);
  }
}

int ipOpBDC(IPParseContext* ctx) {
  if (ipParseContextCount(ctx) < 2) {
    ipParseContextClearOperands(ctx);
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "BDC");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  IPObj props, tag;
  ipPopInto(ctx, &props);
  ipPopInto(ctx, &tag);
  IPPage* page = ipContentPage(ctx);
  if (!page) return 0;
  MarkedState* s = state(ctx);
  if (nameIs(tag, "KestuGroup") && props.type == IP_DICT && trusted(page)) {
    // A private object group: a counter per open section; past the stack's depth the
    // section is refused.
    if (s->groupTop + 1 >= IP_PRIVATE_GROUPS) {
      IP_ERR(KVO_ERR_STACK_OVERFLOW, "Private group stack");
      return KVO_ERR_STACK_OVERFLOW;
    }
    if (!ipGroupOpen(page, 6, props.u.dict)) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    s->groupCounters[++s->groupTop] = 1;
    return ipParseContextTagPush(ctx, &props);
  }
  if (nameIs(tag, "OC") && props.type == IP_NAME) {
    IPDict* oc = propertiesLookup(page, props, nullptr);
    if (oc && ipPushOptionalContent(ctx, oc)) {
      // The same dictionary already open, or no room: its EMC ends nothing.
      bool open = false;
      for (int32_t i = 0; i <= ctx->groupTop; i++) open = open || ctx->groupStack[i] == oc;
      if (open || ctx->groupTop + 1 >= IP_OC_STACK) {
        IPObj none = nullObj();
        return ipParseContextTagPush(ctx, &none);
      }
      if (int rc = ipParseContextGroupPush(ctx, oc)) return rc;
      IPObj marker;
      ipObjSetDict(oc, &marker);
      marker.type = IP_OPERATOR;  // an in-memory marker: this EMC pops the layer
      marker.u.ptr = oc;
      return ipParseContextTagPush(ctx, &marker);
    }
  }
  // A change-identifier span of the program's own makes no object; its EMC none either.
  if (props.type == IP_DICT && ipContentIsPrivateSpan(&tag, props.u.dict)) return ipParseContextTagPush(ctx, &props);
  IPVis* vis = makeMarked(ctx, page, IP_VIS_BDC, tag, &props);
  if (!vis) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (props.type == IP_NAME) {
    IPDict* holder = nullptr;
    IPDict* found = propertiesLookup(page, props, &holder);
    vis->markedDict = found;
  }
  // Marked content of a tagged page learns the structure element that owns it (an inline
  // property list only: a named one may be shared by pages of other structure parents).
  if (props.type == IP_DICT) {
    vis->properties = props.u.dict;
    ipTagAttachStructDef(page, page->formStack, page->formTop + 1, props.u.dict);
  }
  ipContentAppend(page, vis);
  return ipParseContextTagPush(ctx, &tag);
}

int ipOpEMC(IPParseContext* ctx) {
  IPPage* page = ipContentPage(ctx);
  if (!page) return 0;
  IPObj* top = ipParseContextTagPop(ctx);
  if (!top) {
    kvoClearError();
    return 0;
  }
  IPObj tag = *top;
  if (tag.type == IP_NULL) return 0;
  if (tag.type == IP_OPERATOR) {
    if (ctx->groupTop >= 0 && ctx->groupStack[ctx->groupTop] == tag.u.ptr) ipParseContextGroupPop(ctx);
    return 0;
  }
  if (tag.type == IP_DICT && ipContentIsPrivateSpan(nullptr, tag.u.dict)) return 0;
  if (tag.type == IP_DICT) {
    // Only trusted private groups (and private spans) push their dictionary.
    MarkedState* s = state(ctx);
    if (s->groupTop >= 0 && --s->groupCounters[s->groupTop] <= 0) {
      s->groupTop--;
      // Groups opened by clips inside the section end with it.
      while (page->groupTop >= 0 && page->groupStack[page->groupTop].group->groupKind != 6) ipGroupClose(page, nullptr);
      ipGroupClose(page, nullptr);
    }
    return 0;
  }
  if (nameIs(tag, "KestuLock") || nameIs(tag, "Redact")) return 0;
  IPVis* vis = makeMarked(ctx, page, IP_VIS_EMC, tag, nullptr);
  if (!vis) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  ipContentAppend(page, vis);
  return 0;
}

int ipOpMP(IPParseContext* ctx) {
  IPObj tag;
  if (int rc = ipPopInto(ctx, &tag)) return rc;
  IPPage* page = ipContentPage(ctx);
  if (!page) return 0;
  if (tag.type == IP_NAME) {
    static const struct {
      const char* name;
      uint16_t flag;
      int breaks, tabs;
    } kMarkers[] = {{"LineBreak", 0x8, 1, 0},    {"ParaBreak", 0x80, 1, 0}, {"LineWrap", 0x10, 0, 0},
                    {"LineHyphen", 0x400, 0, 0}, {"TabTrailers", 0x40, 0, 0}, {"Space", 0x2000, 0, 0},
                    {"Tab", 0x20, 0, 1},         {"LTR", 0x4000, 0, 0},      {"RTL", 0x8000, 0, 0},
                    {"TextAttribsEnd", 0, 0, 0}};
    for (const auto& m : kMarkers) {
      if (!nameIs(tag, m.name)) continue;
      if (!trusted(page)) return 0;
      if (m.flag == 0 && !m.breaks && !m.tabs) ctx->textAttribs = nullptr;
      IPMarkedPending* p = ipMarkedPending(ctx);
      p->flags |= m.flag;
      p->lineBreaks = static_cast<uint16_t>(p->lineBreaks + m.breaks);
      p->tabs = static_cast<uint16_t>(p->tabs + m.tabs);
      return 0;
    }
  }
  IPVis* vis = makeMarked(ctx, page, IP_VIS_MP, tag, nullptr);
  if (!vis) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  ipContentAppend(page, vis);
  return 0;
}

int ipOpDP(IPParseContext* ctx) {
  IPObj props, tag;
  if (int rc = ipPopInto(ctx, &props)) return rc;
  if (int rc = ipPopInto(ctx, &tag)) return rc;
  IPPage* page = ipContentPage(ctx);
  if (!page) return 0;
  IPDict* d = props.type == IP_DICT ? props.u.dict : nullptr;
  bool found = false;
  if (nameIs(tag, "KestuObject")) {
    // Private attribute dictionaries (galleys, fields, paragraph styles, text attributes) go to
    // the named styles while the page's private structure is trusted. A broken one leaves the
    // structure untrusted and the rest of the page reads on as plain content.
    if (d && trusted(page) && ipStyleRegister(ctx, d) != 0) kvoClearError();
    return 0;
  }
  if (nameIs(tag, "KestuCID")) {
    int32_t ci = dictInt(d, "CI", &found);
    if (found) {
      ipMarkedPending(ctx)->changeId = static_cast<uint16_t>(ci);
      return 0;
    }
  }
  if (nameIs(tag, "KestuFontSize") && d) {
    IPDictEntry* e = ipDictFindEntry(d, ipNameFromStr("v"));
    if (e && (e->value.type == IP_INT || e->value.type == IP_REAL)) {
      ipMarkedPending(ctx)->fontSize = e->value.type == IP_INT ? static_cast<float>(e->value.u.i) : e->value.u.r;
      return 0;
    }
  }
  if (nameIs(tag, "KestuTw") && d) {
    IPDictEntry* e = ipDictFindEntry(d, ipNameFromStr("Tw"));
    if (e && (e->value.type == IP_INT || e->value.type == IP_REAL)) {
      page->gstate.wordSpacing = e->value.type == IP_INT ? static_cast<float>(e->value.u.i) : e->value.u.r;
      return 0;
    }
  }
  IPVis* vis = makeMarked(ctx, page, IP_VIS_DP, tag, &props);
  if (!vis) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (props.type == IP_NAME) {
    vis->markedDict = propertiesLookup(page, props, nullptr);
    if (!vis->markedDict) {
      IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "No such %s '%s' in resource", "Properties", ipNameGetStr(props.u.name));
      return KVO_ERR_NO_SUCH_OBJECT;
    }
  }
  ipContentAppend(page, vis);
  return 0;
}
