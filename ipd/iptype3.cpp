// Type 3 fonts: the program record made from the font dictionary and the glyph procedures.
#include "ipd/iptype3.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcontent.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgstate.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/iprawfont.h"
#include "ipd/ipvisual.h"

namespace {
// fetch_add hands each caller a different number, also when several threads create fonts at once;
// the first font without a Name becomes "Type3Font_0".
std::atomic<int32_t> gType3Names{0};
}

RawFontStruct* ipType3CreateRawFont(IPDoc* doc, IPFont* font, IPDict* charProcs) {
  if (!doc || !font || !font->fontDict || !charProcs) return nullptr;
  IPObj* matrix = ipdm::probe(font->fontDict, "FontMatrix");
  if (!matrix || matrix->type != IP_ARRAY) {
    // A missing or malformed FontMatrix is reported by the null result alone, so the error the
    // lookup may have left is cleared.
    kvoClearError();
    return nullptr;
  }
  IPDict* program = ipDictCreate(doc);
  if (!program) return nullptr;
  const char* name = ipdm::probeName(font->fontDict, "Name");
  char generated[32];
  if (!name) {
    snprintf(generated, sizeof generated, "Type3Font_%d", gType3Names.fetch_add(1));
    name = generated;
  }
  IPObj v;
  ipObjSetName(name, &v);
  if (ipdm::put(program, "FontName", &v) || ipdm::put(program, "FontMatrix", matrix)) return nullptr;
  auto* raw = static_cast<RawFontStruct*>(kvoCalloc(sizeof(RawFontStruct), "type3 rawFont"));
  if (!raw) return nullptr;
  raw->kind = IP_RAW_TYPE3;
  raw->filled = 1;
  raw->uniqueID = -1;
  raw->charProcs = charProcs;
  raw->programDict = program;
  // From here the document keeps the record, and the caller gets a pointer it does not have to
  // free.
  ipDocAdoptRawFont(doc, raw);
  return raw;
}

IPDict* ipType3GetCharProcs(const RawFontStruct* raw) { return raw ? raw->charProcs : nullptr; }

int ipType3HasCharProc(const IPFont* font, uint32_t code, const RawFontStruct* raw) {
  if (!font || !raw || !raw->charProcs) return 15;
  if (code >= 256) return 0;
  const char* name = ipFontGetGlyphName(font, static_cast<int>(code));
  if (!name) return 15;
  IPObj* proc = ipdm::probeQuiet(raw->charProcs, name);
  // The condition groups as (proc && stream) ? 0 : 73, so a missing entry and an entry of another
  // type both give 73.
  return proc && proc->type == IP_STREAM ? 0 : 73;
}

IPVis* ipType3RunCharProc(IPPage* page, IPFont* font, const IPObj* charProc, KVOChain* chain,
                          const IPMatrix* matrix, const IPColour* fill) {
  kvoClearError();
  if (!page || !font || !charProc || charProc->type != IP_STREAM || !charProc->u.stream) return nullptr;
  IPGlobal* g = ipGetGlobal();
  // Tested before any page state is changed, so this return has nothing to put back.
  if (g && g->type3Depth >= IP_TYPE3_MAX_DEPTH) {
    IP_ERR(28, "Type 3 glyph procedures nested too deeply");
    return nullptr;
  }
  if (!page->parsed && ipPageParse(page) != 0) return nullptr;
  IPParseContext* ctx = page->parser;
  if (!ctx) return nullptr;
  // The page's own list and parse state, put back afterwards.
  IPVis* first = page->first;
  IPVis* last = page->last;
  KVOChain* arena = page->objectArena;
  const int32_t groupTop = page->groupTop;
  const int32_t depth = page->gstateDepth;
  const IPGState state = page->gstate;
  const uint8_t complete = page->contentComplete, penValid = page->textPenValid, clipOpen = page->textClipOpen;
  const KVOPoint pen = page->textPen;
  page->first = page->last = nullptr;
  // Without a chain the glyph's objects go to the page's own arena.
  if (chain) page->objectArena = chain;
  // With -1 as the floor, the closing loop after the run ends the groups the procedure opened and
  // leaves the page's own open groups alone.
  page->groupTop = -1;
  page->textPenValid = 0;
  page->textClipOpen = 0;
  ctx->page = page;
  ipParseContextSetGState(ctx, &page->gstate, 0);
  ipPageClearPath(page);
  // The glyph's matrix (glyph space to the page: font matrix, size and text matrix joined by
  // the caller) is the transformation the procedure starts from.
  if (matrix) page->gstate.ctm = *matrix;
  if (fill) page->gstate.fill = *fill;
  IPStream* stream = charProc->u.stream;
  // Pushes the font dictionary as a form, so that names in the procedure are looked up in the
  // font's Resources first.
  ipPagePushForm(page, font->fontDict);
  int rc = 0;
  if (ipStreamReset(stream) == 0) {
    rc = ipInterpretFeed(ctx, stream, 1);
    ipStreamCloseFeeds(stream);
  } else {
    rc = kvoErrorCode();
  }
  // A procedure may end with groups or saved graphics states still open. They are unwound while
  // the page still holds the glyph's list, before the saved fields return.
  ipPagePopForm(page);
  while (page->groupTop >= 0) ipGroupClose(page, nullptr);
  while (page->gstateDepth > depth) ipfRestoreGState(ctx);
  // Taken before page->first is restored, since afterwards nothing on the page leads to the
  // glyph's objects.
  IPVis* list = page->first;
  ipPageClearPath(page);
  page->first = first;
  page->last = last;
  page->objectArena = arena;
  page->groupTop = groupTop;
  page->gstate = state;
  page->contentComplete = complete;
  page->textPenValid = penValid;
  page->textClipOpen = clipOpen;
  page->textPen = pen;
  // A run that failed after drawing something still returns the objects made so far.
  if (rc && !list) return nullptr;
  // Counted only when a list is returned, so the caller owes ipType3DoneCharProc for a list and
  // not for null.
  if (list && g) g->type3Depth++;
  return list;
}

void ipType3DoneCharProc(void) {
  IPGlobal* g = ipGetGlobal();
  if (g && g->type3Depth > 0) g->type3Depth--;
}
