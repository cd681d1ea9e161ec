// Text operators: the text state lives in the page's graphics state; every shown string
// becomes a text object holding its codes with a start and an end point per character in
// page space (placed by the font's widths), the text rendering matrix at its start and the
// text state it was shown with. A TJ array makes one object per string; its numbers move the
// pen between them.
#include "ipd/iptextops.h"

#include <cmath>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "ipd/ipcmap.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipcontent.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipmarked.h"
#include "ipd/ipnametree.h"
#include "ipd/ipopsupport.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"
#include "ipd/iptlshape.h"
#include "ipd/iptline.h"
#include "ipd/iptlundo.h"
#include "ipd/ipselect.h"
#include "ipd/ipform.h"
#include "ipd/ipvisual.h"

namespace {

constexpr float kLarge = 32767.0f;

float numberOf(const IPObj& v) { return v.type == IP_INT ? static_cast<float>(v.u.i) : v.u.r; }

int popNumber(IPParseContext* ctx, float* out) {
  IPObj v;
  if (int rc = ipPopInto(ctx, &v)) return rc;
  if (!ipIsNumber(&v)) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Not a real");
    return KVO_ERR_TYPE_CHECK;
  }
  *out = numberOf(v);
  return 0;
}

IPPage* pageOf(IPParseContext* ctx) { return ipContentPage(ctx); }

// Trm = [Tfs Th/100 0 0 Tfs 0 Ts] x Tm x CTM.
void textRenderMatrix(const IPGState& gs, IPMatrix* trm) {
  IPMatrix s{gs.fontSize * gs.horizScaling / 100.0f, 0, 0, gs.fontSize, 0, gs.rise};
  IPMatrix t;
  ipMatrixConcat(&t, &s, &gs.textMatrix);
  ipMatrixConcat(trm, &t, &gs.ctm);
}

KVOPoint apply(const IPMatrix& m, float x, float y) { return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; }

void translateText(IPGState& gs, float tx, float ty) {
  IPMatrix& lm = gs.lineMatrix;
  // The double sums stand for the line matrix only while they round to it (a state set
  // elsewhere starts them again from the matrix).
  if (static_cast<float>(gs.lineE) != lm.e || static_cast<float>(gs.lineF) != lm.f) {
    gs.lineE = lm.e;
    gs.lineF = lm.f;
  }
  gs.lineE += static_cast<double>(tx) * lm.a + static_cast<double>(ty) * lm.c;
  gs.lineF += static_cast<double>(tx) * lm.b + static_cast<double>(ty) * lm.d;
  lm.e = static_cast<float>(gs.lineE);
  lm.f = static_cast<float>(gs.lineF);
  gs.textMatrix = lm;
}

void markLarge(IPPage* page, float v) {
  if (v < -kLarge || v > kLarge) page->largeCoordinates = 1;
}

// The codes of the string in the font's encoding: two bytes for CID-keyed fonts (by the
// encoding CMap's code lengths) and for the text layout's Unicode marker font, one byte
// otherwise.
int decode(IPFont* font, const uint8_t* bytes, uint32_t length, uint32_t* codes, int32_t* count, bool* twoByte) {
  *count = 0;
  *twoByte = false;
  bool cid = font && ipFontIsCID(font);
  bool wide = cid || ipFontIsUnicodeFont(font);
  CMap* cmap = cid ? ipFontGetEncodingCMap(font) : nullptr;
  for (uint32_t i = 0; i < length;) {
    int n = wide ? (cmap ? ipCMapCodeBytes(cmap, bytes[i]) : 2) : 1;
    if (n < 1) n = 1;
    if (i + static_cast<uint32_t>(n) > length) n = static_cast<int>(length - i);
    uint32_t code = 0;
    for (int k = 0; k < n; k++) code = (code << 8) | bytes[i + k];
    if (n > 1) *twoByte = true;
    codes[(*count)++] = code;
    i += static_cast<uint32_t>(n);
  }
  return 0;
}

}  // namespace

float ipFontGetCharWidth(const IPFont* font, int32_t code, int* fromProgram) {
  if (fromProgram) *fromProgram = 0;
  // The per-font cache is an in-memory convenience of the font record.
  return ipFontGetCachedCharWidth(const_cast<IPFont*>(font), code, nullptr);
}

float ipFontGetCachedCharWidth(IPFont* font, int32_t code, int* blank) {
  if (blank) *blank = 0;
  if (!font || code < 0) return 0;
  // Simple fonts keep the widths of codes below 256 (CID fonts fill the cache by CID).
  bool cached = code < 256 && !(font->kind & IP_FONT_CID_MASK);
  if (cached && !blank && font->widthCache[code] > 0) return font->widthCache[code];
  float w = ipFontLookupCharWidth(font, code, blank);
  if (cached && w > 0) font->widthCache[code] = w;
  return w;
}

int ipFontHasUniformWidths(const IPFont* font) {
  if (!font) return 0;
  if (font->kind & IP_FONT_CID_MASK) {
    for (int32_t i = 0; i < font->cidWidthCount; i++)
      if (font->cidWidths[i].width != font->cidWidths[0].width) return 0;
    return 1;
  }
  float first = 0;
  for (uint32_t i = 0; font->widths && i < font->widthsCount; i++) {
    float w = font->widths[i].width;
    if (w == 0) continue;
    if (first == 0) first = w;
    else if (w != first) return 0;
  }
  return first != 0 ? 1 : 0;
}

int ipFontIsMonospacedTrueType(const IPFont* font) {
  if (!font) return 0;
  uint8_t kind = font->kind & 0x1E;
  if (kind != IP_FONT_TRUETYPE && kind != IP_FONT_CIDTYPE2) return 0;
  // FixedPitch (flag bit 1) in the descriptor, or widths that are all the same.
  return (font->flags & 1) || ipFontHasUniformWidths(font) ? 1 : 0;
}

int ipFontHasSingleWidthTable(const IPFont* font) {
  if (!font) return 0;
  if (font->kind & IP_FONT_CID_MASK) return font->cidWidthCount <= 1 ? 1 : 0;
  return font->widths && font->widthsCount > 0 ? 1 : 0;
}

namespace {

// Places the codes along Trm from the pen; fills the code string and returns the end point.
KVOPoint place(IPPage* page, const IPGState& gs, const IPMatrix& trm, IPFont* font, const uint32_t* codes,
               int32_t count, float appliedTw, CodeString* cs, KVOQuad* quad) {
  float a = font ? font->fontMatrix.a : 0.001f;
  float d = font ? font->fontMatrix.d : 0.001f;
  if (a == 0) a = 0.001f;
  if (d == 0) d = 0.001f;
  float tfs = gs.fontSize != 0 ? gs.fontSize : 1;
  float w = 0, s = 0, lastSpacing = 0;
  for (int32_t i = 0; i < count; i++) {
    float width = ipFontGetCharWidth(font, static_cast<int32_t>(codes[i]), nullptr);
    KVOPoint start = apply(trm, s / tfs + a * w, 0);
    KVOPoint end = apply(trm, s / tfs + a * w + a * width, 0);
    CodeChar& c = cs->chars[i];
    c.code = static_cast<uint16_t>(codes[i]);
    c.unicode = static_cast<uint16_t>(codes[i]);
    c.startX = start.x;
    c.startY = start.y;
    c.endX = end.x;
    c.endY = end.y;
    c.mark = 0;
    w += width;
    lastSpacing = gs.charSpacing + (codes[i] == 32 ? appliedTw : 0);
    s += lastSpacing;
  }
  cs->count = count;
  float right = s / tfs + a * w - lastSpacing / tfs;
  float bottom = font ? d * font->fontBBox.bottom : -0.2f;
  float top = font ? d * (d < 0.9f ? 1000.0f : font->fontBBox.top) : 0.8f;
  // A glyph space other than thousandths of the text space (a bitmap Type 3 font's matrix of
  // 0.1): a thousand units there would stand far above the text; the font box gives its top.
  if (font && d * 1000.0f > 2.0f && font->fontBBox.top > font->fontBBox.bottom) top = d * font->fontBBox.top;
  if (!(top > bottom)) {
    bottom = -0.2f;
    top = 0.8f;
  }
  quad->p[0] = apply(trm, 0, bottom);
  quad->p[1] = apply(trm, 0, top);
  quad->p[2] = apply(trm, right, top);
  quad->p[3] = apply(trm, right, bottom);
  (void)page;
  return apply(trm, s / tfs + a * w, 0);
}

// Letter-spaced text: after every character whose spacing exceeds the font's space width a
// marker entry follows (not after or before a space). The string as decoded when it would
// grow past the limit or needs no marker. 0, or 4 without memory.
int adjustText(IPPage* page, const IPGState& gs, IPFont* font, float appliedTw, CodeString** codes) {
  CodeString* cs = *codes;
  if (!cs || cs->count < 2 || !font || gs.fontSize == 0 || ipFontIsCID(font)) return 0;
  float tfs = std::fabs(gs.fontSize) < 0.0005f ? 0.1f : gs.fontSize;
  float spaceWidth = ipFontGetCharWidth(font, 32, nullptr);
  if (spaceWidth <= 0) spaceWidth = 270;
  int32_t tc = static_cast<int32_t>(gs.charSpacing * 1000 / tfs);
  int32_t tw = static_cast<int32_t>(appliedTw * 1000 / tfs);
  auto isSpace = [](const CodeChar& c) { return c.code == 32 || c.code == IP_CODE_BLANK_GLYPH; };
  int32_t markers = 0;
  for (int32_t i = 0; i + 1 < cs->count; i++) {
    int32_t spacing = tc + (cs->chars[i].code == 32 ? tw : 0);
    if (spacing > spaceWidth && !isSpace(cs->chars[i]) && !isSpace(cs->chars[i + 1])) markers++;
  }
  if (markers == 0 || cs->count + markers > IP_TEXT_MAX_MARKED) return 0;
  CodeString* out = codeStringCreate(cs->count + markers, page->objectArena);
  if (!out) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  for (int32_t i = 0; i < cs->count; i++) {
    const CodeChar& c = cs->chars[i];
    out->chars[out->count++] = c;
    if (i + 1 == cs->count) break;
    int32_t spacing = tc + (c.code == 32 ? tw : 0);
    if (spacing > spaceWidth && !isSpace(c) && !isSpace(cs->chars[i + 1])) {
      CodeChar m = c;
      m.code = static_cast<uint16_t>(IP_CODE_OBJECT_MARK);
      m.startX = 99;
      m.startY = 98;
      m.endX = 97;
      m.endY = 96;
      out->chars[out->count++] = m;
    }
  }
  *codes = out;
  return 0;
}

// Shows one string: a text object appended to the page, the pen moved to its end; *made (may
// be null) receives the object.
}  // namespace

int ipTextShowString(IPParseContext* ctx, const IPObj* string, int letterSpacing, IPVis** made) {
  if (made) *made = nullptr;
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  if (!string) return 0;
  const IPObj& str = *string;
  if (str.type != IP_STRING) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Tj requires a string");
    return KVO_ERR_TYPE_CHECK;
  }
  uint32_t length = 0;
  const uint8_t* bytes = ipObjGetString(&str, &length);
  if (!bytes || length == 0) return 0;
  IPGState& gs = page->gstate;
  // Read for the pictures alone: a text makes no object (and loads no font program) unless it
  // clips or its glyphs are drawings of their own (Type 3), which may hold pictures.
  if (page->picturesOnly && (gs.renderMode & 0x0F) < 4 && !(gs.font && (gs.font->kind & 0x7E) == IP_FONT_TYPE3))
    return 0;
  // Text without a font, or with the fallback font, cannot be written back as it was: the form
  // that shows it is kept as it stands, else the page keeps its content.
  if ((!gs.font || gs.font->fallback) && !ipFormKeepCurrent(page) && page->contentComplete)
    ipContentMarkIncomplete(page, KVO_ERR_NOT_AVAILABLE,
                            gs.font ? "Text shown with a standard font in place of an unusable font resource"
                                    : "Text shown without a loaded font");
  IPMarkedPending* pending = ipMarkedPending(ctx);
  if (pending->lineBreaks > 255) {
    IP_ERRF(KVO_ERR_LIMIT, "Parse Info lineBreakCount %u > 255", static_cast<unsigned>(pending->lineBreaks));
    return KVO_ERR_LIMIT;
  }
  uint32_t* codes = static_cast<uint32_t*>(kvoChainAlloc(page->objectArena, sizeof(uint32_t) * length));
  CodeString* cs = codeStringCreate(static_cast<int32_t>(length), page->objectArena);
  IPVis* vis = ipVisCreate(page, nullptr, IP_VIS_TEXT);
  if (!codes || !cs || !vis) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int32_t count = 0;
  bool twoByte = false;
  decode(gs.font, bytes, length, codes, &count, &twoByte);
  IPMatrix trm;
  textRenderMatrix(gs, &trm);
  // The pen: Trm's translation after the last string shown in this block.
  if (page->textPenValid) {
    trm.e = page->textPen.x;
    trm.f = page->textPen.y;
  }
  IPText& t = vis->u.text;
  float appliedTw = twoByte ? 0 : gs.wordSpacing;
  KVOPoint end = place(page, gs, trm, gs.font, codes, count, appliedTw, cs, &vis->quad);
  if (letterSpacing && (gs.renderMode & 0x0F) != 3)
    if (int rc = adjustText(page, gs, gs.font, appliedTw, &cs)) return rc;
  t.codes = cs;
  t.font = gs.font;
  t.setSize = gs.fontSize;
  t.fontSize = ipTextStateEffectiveSize(&gs, gs.font);
  t.horizScaling = gs.horizScaling;
  t.charSpacing = gs.charSpacing;
  t.wordSpacing = appliedTw;
  t.rise = gs.rise;
  t.matrix = trm;
  t.lineJoin = gs.lineJoin;
  t.lineCap = gs.lineCap;
  t.flags = static_cast<uint16_t>(t.flags | pending->flags);
  t.lineBreaks = static_cast<uint8_t>(pending->lineBreaks);
  t.contentId = pending->changeId;
  // Text attributes stored with the text (its field among them) until their end marker.
  if (ctx->textAttribs && !t.properties) t.properties = ctx->textAttribs;
  t.galleyId = static_cast<uint16_t>(ctx->galleyId);
  t.paraStyle = ctx->paraStyle;
  if (twoByte) t.flags |= 0x100;  // written back with two-byte codes
  pending->flags = 0;
  pending->lineBreaks = 0;
  pending->tabs = 0;
  vis->textRender = gs.renderMode;
  vis->fill = gs.fill;
  vis->stroke = gs.stroke;
  if (vis->fill.kind == 0) vis->fill.kind = vis->stroke.kind, vis->fill.count = vis->stroke.count;
  if (vis->stroke.kind == 0) vis->stroke.kind = vis->fill.kind, vis->stroke.count = vis->fill.count;
  vis->lineWidth = gs.lineWidth;
  vis->fontSize = t.fontSize;
  kvoQuadBBox(&vis->bbox, &vis->quad);
  ipContentStampObject(ctx, vis);
  if ((gs.renderMode & 0x0F) >= 4 && !page->textClipOpen) {
    // Clipping text clips what follows up to the restore of its state.
    if (!ipGroupOpen(page, IP_GROUP_SELECT, nullptr)) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    page->textClipOpen = 1;
  }
  ipContentAppend(page, vis);
  page->textPen = end;
  page->textPenValid = 1;
  if (made) *made = vis;
  return 0;
}

namespace {

// The current text rendering matrix with the pen as its translation.
IPMatrix penMatrix(IPPage* page) {
  IPMatrix trm;
  textRenderMatrix(page->gstate, &trm);
  if (page->textPenValid) {
    trm.e = page->textPen.x;
    trm.f = page->textPen.y;
  }
  return trm;
}

// Appends a string to the text object made last: placed from the pen with the object's
// applied word spacing, codes joined, quads united.
int appendString(IPParseContext* ctx, IPVis* vis, const IPObj& str) {
  IPPage* page = pageOf(ctx);
  uint32_t length = 0;
  const uint8_t* bytes = ipObjGetString(&str, &length);
  if (!bytes || length == 0) return 0;
  IPGState& gs = page->gstate;
  IPText& t = vis->u.text;
  uint32_t* codes = static_cast<uint32_t*>(kvoChainAlloc(page->objectArena, sizeof(uint32_t) * length));
  CodeString* more = codeStringCreate(static_cast<int32_t>(length), page->objectArena);
  if (!codes || !more) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int32_t count = 0;
  bool twoByte = false;
  decode(gs.font, bytes, length, codes, &count, &twoByte);
  IPMatrix trm = penMatrix(page);
  KVOQuad quad;
  KVOPoint end = place(page, gs, trm, gs.font, codes, count, t.wordSpacing, more, &quad);
  if ((gs.renderMode & 0x0F) != 3)
    if (int rc = adjustText(page, gs, gs.font, t.wordSpacing, &more)) return rc;
  int32_t have = t.codes ? t.codes->count : 0;
  CodeString* joined = codeStringCreate(have + more->count, page->objectArena);
  if (!joined) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (have) memcpy(joined->chars, t.codes->chars, sizeof(CodeChar) * static_cast<size_t>(have));
  memcpy(joined->chars + have, more->chars, sizeof(CodeChar) * static_cast<size_t>(more->count));
  joined->count = have + more->count;
  t.codes = joined;
  if (twoByte) t.flags |= 0x100;
  KVOQuad united;
  kvoQuadUnion(&united, &vis->quad, &quad);
  vis->quad = united;
  kvoQuadBBox(&vis->bbox, &vis->quad);
  page->textPen = end;
  page->textPenValid = 1;
  return 0;
}

void resetPen(IPPage* page) {
  if (page) page->textPenValid = 0;
}

int opBT(IPParseContext* ctx) {
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  ipMatrixSetIdentity(&page->gstate.textMatrix);
  ipMatrixSetIdentity(&page->gstate.lineMatrix);
  resetPen(page);
  return 0;
}

int opET(IPParseContext* ctx) {
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  resetPen(page);
  return 0;
}

#define TEXT_NUMBER_OP(fn, field)                    \
  int fn(IPParseContext* ctx) {                      \
    float v;                                         \
    if (int rc = popNumber(ctx, &v)) return rc;      \
    IPPage* page = pageOf(ctx);                      \
    if (!page) return 0;                 \
    page->gstate.field = v;                          \
    return 0;                                        \
  }

TEXT_NUMBER_OP(opTc, charSpacing)
TEXT_NUMBER_OP(opTw, wordSpacing)

int opTL(IPParseContext* ctx) {
  float v;
  if (int rc = popNumber(ctx, &v)) return rc;
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  page->gstate.leading = -v;
  return 0;
}

// Changes that keep the pen where the last string ended.
int opTz(IPParseContext* ctx) {
  float v;
  if (int rc = popNumber(ctx, &v)) return rc;
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  if (v < 0) {
    IPObj* below = ipParseContextPeek(ctx, 0);
    if (below && ipIsNumber(below) && numberOf(*below) > 0) {
      v = numberOf(*below);
      ipParseContextPop(ctx);
    }
  }
  page->gstate.horizScaling = v;
  return 0;
}

int opTs(IPParseContext* ctx) {
  float v;
  if (int rc = popNumber(ctx, &v)) return rc;
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  // The rise moves the pen's height, not its place along the line.
  if (page->textPenValid) {
    IPMatrix before, after;
    textRenderMatrix(page->gstate, &before);
    page->gstate.rise = v;
    textRenderMatrix(page->gstate, &after);
    page->textPen.y += after.f - before.f;
    page->textPen.x += after.e - before.e;
    return 0;
  }
  page->gstate.rise = v;
  return 0;
}

int opTr(IPParseContext* ctx) {
  IPObj v;
  if (int rc = ipPopInto(ctx, &v)) return rc;
  if (v.type != IP_INT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Tr requires an integer");
    return KVO_ERR_TYPE_CHECK;
  }
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  page->gstate.renderMode = static_cast<uint8_t>(v.u.i);
  return 0;
}

int opTf(IPParseContext* ctx) {
  float size;
  if (int rc = popNumber(ctx, &size)) return rc;
  if (size == 0) size = 1.0f;
  IPObj name;
  if (ipParseContextCount(ctx) == 0) return 0;
  ipPopInto(ctx, &name);
  if (name.type != IP_NAME) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Tf requires a name");
    return KVO_ERR_TYPE_CHECK;
  }
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  // A name the resources lack leaves the font unset. A name whose value is no usable font (a
  // reference to no object, not a dictionary, no font to be made of it) shows its text with
  // the standard fallback font. Text shown either way marks the page as not fully read, so its
  // content is kept as it was.
  IPDict* holder = nullptr;
  IPObj* value = ipPageFindResource(page, "Font", ipNameGetStr(name.u.name), &holder);
  IPFont* font = value && value->type == IP_DICT ? ipFontFromDict(page->doc, value->u.dict, nullptr) : nullptr;
  if (!font && holder) font = ipDocGetFallbackFont(page->doc);
  // A name whose value is a reference to no object (or null) would be left out when the page is
  // written, while the content kept still names it: the standard font shown stands in under
  // that name, so what is written keeps a font there.
  if (font && font->fallback && (!value || value->type == IP_NULL)) {
    IPDict* fonts = ipdm::probeDict(holder, "Font");
    IPDict* standIn = fonts && page->doc->fallbackFont ? ipDictDup(page->doc->fallbackFont) : nullptr;
    IPFont* shown = standIn && ipdm::putDict(fonts, ipNameGetStr(name.u.name), standIn) == 0
                        ? ipFontFromDict(page->doc, standIn, nullptr)
                        : nullptr;
    if (shown) {
      shown->fallback = 1;
      font = shown;
    }
  }
  kvoClearError();
  if (!font) {
    page->gstate.font = nullptr;
    return 0;
  }
  page->gstate.font = font;
  page->gstate.fontSize = size;
  return 0;
}

int opTd(IPParseContext* ctx) {
  float tx, ty;
  if (int rc = popNumber(ctx, &ty)) return rc;
  if (int rc = popNumber(ctx, &tx)) return rc;
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  markLarge(page, tx);
  markLarge(page, ty);
  translateText(page->gstate, tx, ty);
  resetPen(page);
  return 0;
}

int opTD(IPParseContext* ctx) {
  IPObj* ty = ipParseContextPeek(ctx, 0);
  float lead = ty && ipIsNumber(ty) ? numberOf(*ty) : 0;
  if (int rc = opTd(ctx)) return rc;
  pageOf(ctx)->gstate.leading = lead;
  return 0;
}

int opTm(IPParseContext* ctx) {
  IPMatrix m;
  if (int rc = ipParseContextPopMatrix(ctx, &m)) return rc;
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  page->gstate.textMatrix = m;
  page->gstate.lineMatrix = m;
  resetPen(page);
  return 0;
}

int nextLine(IPPage* page) {
  translateText(page->gstate, 0, page->gstate.leading);
  resetPen(page);
  return 0;
}

int opTStar(IPParseContext* ctx) {
  IPPage* page = pageOf(ctx);
  return page ? nextLine(page) : 0;
}

int opTj(IPParseContext* ctx) {
  if (ipParseContextCount(ctx) == 0) return 0;
  IPObj s;
  ipPopInto(ctx, &s);
  return ipTextShowString(ctx, &s, 1);
}

int opQuote(IPParseContext* ctx) {
  if (ipParseContextCount(ctx) == 0) return 0;
  IPObj s;
  ipPopInto(ctx, &s);
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  nextLine(page);
  return ipTextShowString(ctx, &s, 1);
}

int opDoubleQuote(IPParseContext* ctx) {
  if (ipParseContextCount(ctx) == 0) return 0;
  IPObj s;
  ipPopInto(ctx, &s);
  if (s.type != IP_STRING) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "String required for \"");
    return KVO_ERR_TYPE_CHECK;
  }
  float ac, aw;
  if (int rc = popNumber(ctx, &ac)) return rc;
  if (int rc = popNumber(ctx, &aw)) return rc;
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  nextLine(page);
  page->gstate.charSpacing = ac;
  page->gstate.wordSpacing = aw;
  return ipTextShowString(ctx, &s, 1);
}

// TJ: one text object per string, except that a string after a small adjustment joins the
// object of the string before it (a trailing space the adjustment takes back is dropped).
int opTJ(IPParseContext* ctx) {
  IPObj arr;
  if (int rc = ipPopInto(ctx, &arr)) return rc;
  if (arr.type != IP_ARRAY || !arr.u.array) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "TJ requires an array");
    return KVO_ERR_TYPE_CHECK;
  }
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  IPGState& gs = page->gstate;
  if (gs.textMatrix.a == 0 && gs.textMatrix.b == 0) return 0;
  bool merge = false, open = false, made = false;
  IPVis* last = nullptr;
  int32_t n = ipArrayGetCount(arr.u.array);
  for (int32_t i = 0; i < n; i++) {
    IPObj* e = ipArrayGet(arr.u.array, i);
    if (!e) continue;
    if (e->type == IP_STRING) {
      uint32_t length = 0;
      if (!ipObjGetString(e, &length) || length == 0) continue;
      if (merge && open && last) {
        if (int rc = appendString(ctx, last, *e)) return rc;
        merge = false;
      } else {
        IPVis* vis = nullptr;
        if (int rc = ipTextShowString(ctx, e, 1, &vis)) return rc;
        open = vis != nullptr;
        if (vis) {
          made = true;
          last = vis;
        }
      }
    } else if (ipIsNumber(e)) {
      float adj = numberOf(*e);
      markLarge(page, adj);
      if (i > 0 && made && last) {
        const CodeString* cs = last->u.text.codes;
        if (cs && cs->count == 1 && adj > 0) merge = false;
        else if (adj > -38 && adj < 195) merge = true;
      }
      IPMatrix trm = penMatrix(page);
      KVOPoint before{trm.e, trm.f};
      bool vertical = gs.font && gs.font->vertical;
      KVOPoint p = vertical ? apply(trm, 0, -adj / 1000.0f) : apply(trm, -adj / 1000.0f, 0);
      page->textPen = p;
      page->textPenValid = 1;
      if (merge && open && last && !vertical) {
        IPMatrix moved = trm;
        moved.e = p.x;
        moved.f = p.y;
        KVOPoint q = apply(moved, gs.charSpacing, 0);
        CodeString* cs = last->u.text.codes;
        if (cs && cs->count > 1 && cs->chars[cs->count - 1].code == 32 && gs.font && !ipFontIsCID(gs.font)) {
          float space = std::trunc(ipFontGetCharWidth(gs.font, 32, nullptr)) + (gs.wordSpacing + gs.charSpacing) * 1000;
          if (space > 0 && space - adj <= 0.2f) cs->count--;
        }
        float dx = q.x - before.x, dy = q.y - before.y;
        if (std::sqrt(dx * dx + dy * dy) > last->u.text.fontSize / 4) merge = false;
      }
    }
  }
  return 0;
}

int opDiscard2(IPParseContext* ctx) {
  for (int i = 0; i < 2 && ctx->opsTop >= 0; i++) ctx->opsTop--;
  return 0;
}

int opDiscard6(IPParseContext* ctx) {
  for (int i = 0; i < 6 && ctx->opsTop >= 0; i++) ctx->opsTop--;
  return 0;
}

}  // namespace

bool ipCodeIsLetterSpacingMarker(const CodeChar& c) {
  return (c.code == IP_CODE_OBJECT_MARK || c.code == IP_CODE_EDGE_MARK) && c.startX == 99 && c.startY == 98 && c.endX == 97 && c.endY == 96;
}

void ipTextPositionChars(IPVis* text, IPMatrix* start) {
  if (!text || text->type != IP_VIS_TEXT || !start || !text->u.text.codes) return;
  IPText& t = text->u.text;
  CodeString* cs = t.codes;
  IPFont* font = t.font;
  float a = font && font->fontMatrix.a != 0 ? font->fontMatrix.a : 0.001f;
  float d = font && font->fontMatrix.d != 0 ? font->fontMatrix.d : 0.001f;
  float tfs = t.setSize != 0 ? t.setSize : 1;
  IPMatrix trm = *start;
  // The pen moves along the baseline: a rise lifts the glyphs, never the next char's start.
  const IPMatrix baseline = trm;
  // A rise lifts the characters across the line by rise x effective size.
  if (t.rise != 0) {
    float len = std::sqrt(trm.c * trm.c + trm.d * trm.d);
    if (len > 0) {
      trm.e += trm.c / len * t.rise * t.fontSize;
      trm.f += trm.d / len * t.rise * t.fontSize;
    }
  }
  float w = 0, s = 0, lastSpacing = 0;
  bool rawCodes = (t.flags & IP_TEXT_RAW_CODES) != 0;
  // A shaped char advances by its cluster glyphs (thousandths of the size), not its own code.
  bool shaped = ipTextIsClusterGlyph(text);
  float clusterWidth = 0;
  if (shaped) ipTextClusterWidth(t.cluster, &clusterWidth, nullptr);
  for (int32_t i = 0; i < cs->count; i++) {
    CodeChar& c = cs->chars[i];
    if (ipCodeIsLetterSpacingMarker(c)) continue;
    float width = shaped ? (i == 0 ? clusterWidth / (1000.0f * a) : 0) : ipFontGetCharWidth(font, c.code, nullptr);
    if (width == 0 && rawCodes) width = 1000;
    KVOPoint p0 = apply(trm, s / tfs + a * w, 0);
    KVOPoint p1 = apply(trm, s / tfs + a * w + a * width, 0);
    c.startX = p0.x;
    c.startY = p0.y;
    c.endX = p1.x;
    c.endY = p1.y;
    w += width;
    bool space = c.code == 32 || c.code == IP_CODE_BLANK_GLYPH;
    lastSpacing = t.charSpacing + (space ? t.wordSpacing : 0);
    s += lastSpacing;
    // A leader object's tab width follows its invisible first glyph.
    if (i == 0 && (t.flags & IP_TEXT_TAB)) s += t.tabAdvance;
  }
  float right = s / tfs + a * w - lastSpacing / tfs;
  float top = d * (font && font->kind == IP_FONT_TYPE3 && std::fabs(d) > 1 ? std::fabs(d) : 1000.0f);
  float bottom = font ? d * font->fontBBox.bottom : -0.2f;
  text->quad.p[0] = apply(trm, 0, bottom);
  text->quad.p[1] = apply(trm, 0, top);
  text->quad.p[2] = apply(trm, right, top);
  text->quad.p[3] = apply(trm, right, bottom);
  kvoQuadBBox(&text->bbox, &text->quad);
  KVOPoint end = apply(baseline, s / tfs + a * w, 0);
  start->e = end.x;
  start->f = end.y;
}

float ipTextStateEffectiveSize(const IPGState* gs, const IPFont* font) {
  if (!gs) return 0;
  IPMatrix trm;
  textRenderMatrix(*gs, &trm);
  KVOPoint o = apply(trm, 0, 0), up = apply(trm, 0, 1);
  float size = static_cast<float>(kvoPointsDistance(&o, &up));
  if (size < 1.0f && font) {
    // A tiny Trm (size folded into the CTM): the font box's height measures better.
    KVOPoint top = apply(trm, 0, font->fontBBox.top - font->fontBBox.bottom);
    float boxSize = static_cast<float>(kvoPointsDistance(&o, &top));
    if (boxSize < 40.0f) size = boxSize;
  }
  return size;
}

IPVis* ipTextCreateFree(IPFont* font, float size, int flip, const KVORect* rect, const CodeString* codes) {
  auto* vis = static_cast<IPVis*>(kvoCalloc(sizeof(IPVis), "ipTextCreateFree"));
  if (!vis) return nullptr;
  vis->type = IP_VIS_TEXT;
  vis->opacity = 1;
  vis->lineWidth = 1;
  ipColourSetGray(&vis->fill, 0);
  ipColourSetGray(&vis->stroke, 0);
  IPText& t = vis->u.text;
  t.font = font;
  t.fontSize = size;
  t.setSize = size;
  t.horizScaling = 100;
  t.codes = const_cast<CodeString*>(codes);
  // Text space at the size, its origin at the rectangle's bottom left (top left when flipped,
  // y running down).
  float left = rect ? rect->left : 0, bottom = rect ? rect->bottom : 0, top = rect ? rect->top : 0;
  t.matrix = {size, 0, 0, flip ? -size : size, left, flip ? top : bottom};
  vis->fontSize = size;
  if (rect) {
    vis->bbox = *rect;
    kvoQuadFromRect(&vis->quad, rect);
  }
  return vis;
}

int ipTextShowsInvisibles(const IPVis* text) {
  return text && text->type == IP_VIS_TEXT ? (text->textRender & 0x10) : 0;
}

int ipTextRenderModeToPaintKind(int mode) {
  switch (mode) {
    case 1:
    case 5: return 15;
    case 2:
    case 6: return 1;
    case 7: return 18;
    default: return 5;
  }
}

float ipFontLookupCharWidth(const IPFont* font, int32_t code, int* blank) {
  if (blank) *blank = 0;
  if (!font || code < 0) return 0;
  if (blank) {
    // Glyphs that may draw nothing: Type 3 procedures, the program's own markers, and control
    // codes of TrueType programs.
    uint8_t kind = font->kind & 0x1E;
    if (kind == IP_FONT_TYPE3 || (font->kind & IP_FONT_UNICODE)) *blank = 1;
    else if (kind == IP_FONT_TRUETYPE && code < 32 && code < font->firstChar) *blank = 1;
  }
  return ipFontGetWidth(font, static_cast<uint32_t>(code));
}

const IPContentKeyword* ipTextKeywords(int* count) {
  static const IPContentKeyword table[] = {
      {"BT", opBT},   {"ET", opET},   {"Tc", opTc}, {"Tw", opTw},     {"Tz", opTz},        {"TL", opTL},
      {"Tf", opTf},   {"Tr", opTr},   {"Ts", opTs}, {"Td", opTd},     {"TD", opTD},        {"Tm", opTm},
      {"T*", opTStar}, {"Tj", opTj}, {"'", opQuote}, {"\"", opDoubleQuote}, {"TJ", opTJ},
      {"d0", opDiscard2}, {"d1", opDiscard6},
  };
  *count = static_cast<int>(sizeof table / sizeof table[0]);
  return table;
}

int ipTextSaveUndo(IPPage* page, IPVis* text) {
  if (!page || !text || !ipDocTLUndoOn(page->doc)) return 0;
  return ipTLUndoSave(ipDocGetSelect(page->doc), text, nullptr, 0, IP_TLUNDO_CONTENT_ID, page->index);
}
