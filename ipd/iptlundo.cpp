// Text-layout undo: saving object entries on the selection's undo stack.
#include "ipd/iptlundo.h"

#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/iperror.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/iptext.h"
#include "ipd/iptextdecoration.h"
#include "ipd/iptline.h"
#include "ipd/ipvisual.h"

namespace {

bool isBreakMarker(const IPVis* v) {
  return v && v->type == IP_VIS_TEXT && v->ownFont && v->glyphCount > 0 && v->glyphs &&
         (v->glyphs[0].code == IP_TL_MARK_PARA || v->glyphs[0].code == IP_TL_MARK_LINE);
}

void* copyToArena(IPSelect* s, const void* bytes, size_t n) {
  void* p = kvoChainAlloc(s->arena, n);
  if (!p) {
    IP_ERR(KVO_ERR_MEMORY, "ipTLUndoSave");
    return nullptr;
  }
  memcpy(p, bytes, n);
  return p;
}

}  // namespace

int ipTLUndoSave(IPSelect* select, IPVis* object, const void* payload, int32_t length, uint16_t kind,
                 int32_t pageIndex) {
  if (!select || select->suspended > 0) return 0;
  if (!object) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "No Vis object array for ipTLUndoSave");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  if (kind == IP_TLUNDO_DELETE_OBJECT && isBreakMarker(object)) return 0;
  int before = kvoErrorCode();
  IPPage* page = ipDocGetLoadedPage(select->doc, pageIndex);
  if (!page) {
    if (kind == IP_TLUNDO_DELETE_OBJECT) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NOT_READY;
    if (!before) kvoClearError();
  }
  IPUndoEntry* e = ipSelectUndoNewObjectEntry(select, kind, "", object, pageIndex, page);
  if (!e) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  e->rect = object->bbox;
  if (object->type == IP_VIS_TEXT) e->matrix = object->u.text.matrix;
  switch (kind) {
    case IP_TLUNDO_CONTENT_ID:
      if (object->type == IP_VIS_TEXT) e->value2 = object->u.text.contentId;
      break;
    case IP_TLUNDO_PARA_STYLE:
      e->side = const_cast<void*>(payload);
      break;
    case IP_TLUNDO_DECORATION:
      // Always one whole record: a shorter payload would be read past its end.
      if (payload) {
        if (length > 0 && static_cast<size_t>(length) < sizeof(IPTextDecoration)) {
          IP_ERR(KVO_ERR_INVALID_ARG, "Partial decoration record for ipTLUndoSave");
          return KVO_ERR_INVALID_ARG;
        }
        if (!(e->side = copyToArena(select, payload, sizeof(IPTextDecoration)))) return KVO_ERR_MEMORY;
        e->count = static_cast<int32_t>(sizeof(IPTextDecoration));
      }
      break;
    case IP_TLUNDO_LINE_CHARS: {
      IPVis* const* chars = static_cast<IPVis* const*>(payload);
      if (!chars || length <= 0) break;
      auto* list = static_cast<IPTLCharMatrix*>(kvoChainAlloc(select->arena, sizeof(IPTLCharMatrix) * length));
      if (!list) {
        IP_ERR(KVO_ERR_MEMORY, "ipTLUndoSave");
        return KVO_ERR_MEMORY;
      }
      for (int32_t i = 0; i < length; i++) {
        const IPVis* c = chars[i];
        list[i].ch = chars[i];
        const IPMatrix m = c && c->type == IP_VIS_TEXT ? c->u.text.matrix : IPMatrix{};
        const float values[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
        memcpy(list[i].m, values, sizeof values);
      }
      e->side = list;
      e->count = length;
      break;
    }
    default:
      if (payload && length > 0) {
        if (!(e->side = copyToArena(select, payload, static_cast<size_t>(length)))) return KVO_ERR_MEMORY;
        e->count = length;
      }
      break;
  }
  return ipSelectUndoPush(select, e);
}
