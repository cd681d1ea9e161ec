// Do: form XObjects run nested inside the page parse under a form group that remembers the
// form's stream, its resource name and the CTM at the Do; image XObjects become image
// objects. Forms nest at most 50 deep.
#include "ipd/ipform.h"

#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipcontent.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipimageload.h"
#include "ipd/ipmarked.h"
#include "ipd/ipnametree.h"
#include "ipd/ipopsupport.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipvisual.h"

IPFormRecord* ipFormGetRecord(const IPVis* group) {
  if (!group || group->type != IP_VIS_GROUP || group->groupKind != IP_GROUP_FORM) return nullptr;
  return static_cast<IPFormRecord*>(group->u.group.form);
}

int ipFormRun(IPParseContext* ctx, IPStream* stream, IPName* name, IPVis** out) {
  if (out) *out = nullptr;
  IPPage* page = ipContentPage(ctx);
  if (!page || !stream || !stream->dict) return 0;
  if (page->formTop + 1 >= IP_PAGE_FORM_STACK) {
    IP_ERR(KVO_ERR_STACK_OVERFLOW, "Too many nested forms");
    return KVO_ERR_STACK_OVERFLOW;
  }
  IPMatrix m;
  ipMatrixSetIdentity(&m);
  IPObj* mv = ipDictGet(stream->dict, "Matrix", IP_ARRAY);
  if (mv) {
    if (int rc = ipArrayGetMatrix(&m, mv->u.array)) return rc;
  } else {
    kvoClearError();
  }
  IPDict* layer = nullptr;
  IPDictEntry* oc = ipDictFindEntry(stream->dict, ipNameFromStr("OC"));
  int32_t layerTop = ctx->groupTop;
  if (oc) {
    IPObj v = oc->value;
    IPDict* d = ipObjGetDictResolved(page->doc, &v);
    if (d && ipPushOptionalContent(ctx, d) && ctx->groupTop + 1 < 100) {
      ipParseContextGroupPush(ctx, d);
      layer = d;
    }
    kvoClearError();
  }
  int32_t depth = page->gstateDepth;
  if (int rc = ipOpGSave(ctx)) return rc;
  IPMatrix ctm = page->gstate.ctm;
  IPMatrix joined;
  ipMatrixConcat(&joined, &m, &ctm);
  page->gstate.ctm = joined;
  // The form's objects go into its group; its BBox clips them.
  IPVis* group = ipGroupOpen(page, IP_GROUP_FORM, nullptr);
  int rc = 0;
  if (!group) {
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  } else {
    IPFormRecord* rec = static_cast<IPFormRecord*>(kvoChainCalloc(page->objectArena, sizeof(IPFormRecord)));
    if (!rec) {
      rc = KVO_ERR_MEMORY;
    } else {
      rec->stream = stream;
      rec->name = name;
      rec->ctm = ctm;
      group->u.group.form = rec;
      group->u.group.matrix = ctm;
      ipContentStampObject(ctx, group);
      ipPagePushForm(page, stream->dict);
      if (ipStreamReset(stream) == 0) {
        rc = ipInterpretFeed(ctx, stream, 1);
        ipStreamCloseFeeds(stream);
      } else {
        kvoClearError();
      }
      ipPagePopForm(page);
    }
    // Groups the form left open end with it.
    while (page->groupTop >= 0 && page->groupStack[page->groupTop].group != group) ipGroupClose(page, nullptr);
    ipGroupClose(page, group);
    if (out) *out = group;
  }
  while (page->gstateDepth > depth) ipOpGRestore(ctx);
  if (layer) ctx->groupTop = layerTop;
  return rc;
}

int ipOpDo(IPParseContext* ctx) {
  IPObj name;
  if (int rc = ipPopInto(ctx, &name)) return rc;
  if (name.type != IP_NAME) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Do requires a name");
    return KVO_ERR_TYPE_CHECK;
  }
  IPPage* page = ipContentPage(ctx);
  if (!page) return 0;
  IPObj* v = ipPageFindResource(page, "XObject", ipNameGetStr(name.u.name), nullptr);
  if (!v) {
    kvoClearError();
    return 0;  // an unknown XObject is skipped
  }
  if (v->type != IP_STREAM) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "XObject must be a stream");
    return KVO_ERR_TYPE_CHECK;
  }
  IPStream* stream = v->u.stream;
  IPObj* subtype = ipDictGet(stream->dict, "Subtype", IP_NAME);
  if (!subtype) return kvoErrorCode();
  const char* kind = ipNameGetStr(subtype->u.name);
  if (strcmp(kind, "Form") == 0) return ipFormRun(ctx, stream, name.u.name, nullptr);
  if (strcmp(kind, "Image") == 0) return ipImageAddXObject(ctx, stream, name.u.name);
  return 0;
}
