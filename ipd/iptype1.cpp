// Type 1 programs, glyph records and the charstring interpreter. A glyph record owns the chain
// its nodes come from; ipFontPathReset empties it between glyphs. The interpreter keeps the
// current point absolute and writes each node as the step from the previous node's end, so the
// node list always starts at the glyph origin. Decrypted Type 1 charstrings and subroutines
// are made per run in the record's chain.
#include "ipd/iptype1.h"
#include "global/kvoError.h"
#include "ipd/ipfilefeed.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipdmutil.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipglyph.h"
#include "ipd/ipnametree.h"
#include "ipd/ipops.h"
#include "ipd/iprawfont.h"
#include "ipd/ipstdfont.h"
#include "ipd/ipstring.h"
#include "ipd/ipttoutline.h"
#include "ipd/iptype1cparse.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"

// ---- glyph record ----

IPFontPath* ipFontPathCreate(void* owner, KVOChain* arena) {
  // The arena decides who owns the chain: without one the record makes its own chain and frees it
  // later, while a lent arena stays with its lender.
  IPFontPath* rec = static_cast<IPFontPath*>(kvoCalloc(sizeof(IPFontPath), " IPFontPath"));
  if (!rec) return nullptr;
  rec->owner = owner;
  rec->chain = arena ? arena : kvoChainCreate(16384);
  // "No dominant stem" is -1 here and in ipFontPathReset, so a zeroed record needs this line; 0
  // would pass for a stem width.
  rec->domVStem = -1;
  if (!rec->chain) {
    free(rec);
    return nullptr;
  }
  rec->ownsChain = arena ? 0 : 1;
  return rec;
}

// Nodes, edges and the path made by ipCharPathEnd live in the chain, so with an owned chain they
// end here together with the record and must not be used afterwards. A null record is accepted.
void ipFontPathFree(IPFontPath* rec) {
  if (!rec) return;
  if (rec->ownsChain) kvoChainFree(rec->chain);
  free(rec);
}

// Makes the record ready for the next glyph. The chain is emptied even when it was lent by the
// caller, so the previous glyph's nodes, path, edges and composite entry must be finished with
// before this call; the pointers to them are cleared for the same reason.
void ipFontPathReset(IPFontPath* rec) {
  if (!rec) return;
  kvoChainReset(rec->chain);
  rec->head = rec->tail = nullptr;
  rec->nodeCount = 0;
  rec->path = nullptr;
  rec->top = rec->bottom = nullptr;
  rec->hEdges = rec->vEdges = nullptr;
  rec->hCount = rec->vCount = 0;
  rec->composite = nullptr;
  rec->seacArgs = 0;
  rec->notes = 0;
  // Width and advance describe one glyph and start again at 0. sumX and sumY are left alone on
  // purpose of use: they add up the advances over the glyphs run with this record.
  rec->width = rec->advX = rec->advY = 0;
  rec->sbX = rec->sbY = 0;
  rec->domVStem = -1;
}

// Appends one node to the record's list. A node holds at most six values, the three point steps of
// a curve; any other count, or lack of memory, gives null and leaves the list as it was.
IPPathNode* ipCharPathAddNode(IPFontPath* rec, uint32_t kind, const float* values, int count) {
  if (count < 0 || count > 6) return nullptr;
  // The node is cut to the values it holds, with room for at least one, so code must not read v
  // beyond the count kept in the header. A line takes two floats, a curve six, a close node one
  // unused float.
  const size_t bytes = offsetof(IPPathNode, v) + sizeof(float) * static_cast<size_t>(count > 0 ? count : 1);
  IPPathNode* node = static_cast<IPPathNode*>(kvoChainAlloc(rec->chain, bytes));
  if (!node) return nullptr;
  // The header packs the kind into the top byte and the value count below it; a curve is
  // IP_PATH_NODE_CURVE << 24 | 6.
  node->header = kind << 24 | static_cast<uint32_t>(count);
  node->next = nullptr;
  for (int i = 0; i < count; i++) node->v[i] = values[i];
  if (rec->tail) rec->tail->next = node;
  else rec->head = node;
  rec->tail = node;
  rec->nodeCount++;
  return node;
}

// Wraps the node list in a path object that takes its paint from the text object. The nodes are
// shared, not copied, and the object lies in the same chain, so it lasts until the next
// ipFontPathReset. A glyph without nodes, such as a space, gives null although its width is still
// in the record.
IPVis* ipCharPathEnd(const IPVis* text, IPFontPath* rec) {
  if (!rec || !rec->head) return nullptr;
  IPVis* vis = ipVisCreate(nullptr, rec->chain, IP_VIS_PATH);
  if (!vis) return nullptr;
  IPPath& p = vis->u.path;
  p.nodes = rec->head;
  p.flatness = 1.0f;
  ipMatrixSetIdentity(&p.matrix);
  ipMatrixSetIdentity(&p.readMatrix);
  int paint = IP_PATH_FILL;
  if (text && text->type == IP_VIS_TEXT) {
    // The low four bits hold the text rendering mode. Modes 5 and 6 paint like 1 and 2, mode 7
    // gives a clip path, and what is not listed is filled.
    switch (text->textRender & 0x0F) {
      case 1: case 5: paint = IP_PATH_STROKE; break;
      case 2: case 6: paint = IP_PATH_FILL_STROKE; break;
      case 7: paint = IP_PATH_CLIP; break;
      default: break;
    }
    vis->lineWidth = text->lineWidth;
    p.lineJoin = text->u.text.lineJoin;
    p.lineCap = text->u.text.lineCap;
    vis->fill = text->fill;
    vis->stroke = text->stroke;
  }
  ipPathSetPaintKind(vis, paint);
  rec->path = vis;
  return vis;
}

// Adds up the steps of the nodes from the origin and takes in each point, curve control points
// included, so the box may be larger than the drawn curve. Steps (100, 0) and (0, 700) give the
// box 100, 0, 100, 700. The box is left unset when the result is false.
bool ipFontPathControlBox(const IPFontPath* rec, float box[4]) {
  if (!rec || !rec->head) return false;
  float x = 0, y = 0;
  bool any = false;
  for (const IPPathNode* n = rec->head; n; n = n->next) {
    const int32_t count = ipPathNodeCount(n);
    // Values come in x, y pairs; a close node has none and leaves the point where it is.
    for (int32_t i = 0; i + 1 < count; i += 2) {
      x += n->v[i];
      y += n->v[i + 1];
      if (!any) box[0] = box[2] = x, box[1] = box[3] = y, any = true;
      if (x < box[0]) box[0] = x;
      if (y < box[1]) box[1] = y;
      if (x > box[2]) box[2] = x;
      if (y > box[3]) box[3] = y;
    }
  }
  return any;
}

// ---- charstring interpreter ----

uint8_t* ipCharStringDecrypt(const uint8_t* data, size_t length, int lenIV, size_t* outLength) {
  // A negative lenIV means the charstring is not encrypted, so it is copied as it stands. The
  // caller frees the result in both cases, which keeps the two paths alike for it.
  if (lenIV < 0) {
    uint8_t* copy = static_cast<uint8_t*>(kvoMalloc(length ? length : 1, "charProc type1"));
    if (copy && length) memcpy(copy, data, length);
    *outLength = length;
    return copy;
  }
  // A charstring shorter than its lenIV leading bytes cannot be decrypted; the result is null and
  // *outLength stays unset, so callers must test the pointer first.
  if (length < static_cast<size_t>(lenIV)) return nullptr;
  // The extra byte keeps the request above zero when the charstring consists of just the leading
  // bytes; the result is then an empty, non-null string.
  uint8_t* out = static_cast<uint8_t*>(kvoMalloc(length - static_cast<size_t>(lenIV) + 1, "charProc type1"));
  if (!out) return nullptr;
  uint16_t r = 4330;
  size_t o = 0;
  for (size_t i = 0; i < length; i++) {
    uint8_t c = data[i];
    uint8_t plain = static_cast<uint8_t>(c ^ (r >> 8));
    // The next key depends on the cipher byte, not on the plain one, and is cut to 16 bits.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    // The first lenIV bytes are random filler. They are dropped from the output but must still go
    // through the key step above, or the bytes after them would decrypt wrongly.
    if (i >= static_cast<size_t>(lenIV)) out[o++] = plain;
  }
  *outLength = o;
  return out;
}

// Gives the caller a block to free, as ipCharStringDecrypt does, for charstrings that carry no
// encryption. Null data is accepted with length 0 and yields an empty, non-null block.
uint8_t* ipCharStringCopy(const uint8_t* data, size_t length, size_t* outLength) {
  if (outLength) *outLength = 0;
  if (!data && length) return nullptr;
  uint8_t* copy = static_cast<uint8_t*>(kvoMalloc(length ? length : 1, "charProc type1c"));
  if (!copy) return nullptr;
  if (length) memcpy(copy, data, length);
  if (outLength) *outLength = length;
  return copy;
}

// State of one charstring run, shared by the main charstring, its subroutines and the components
// of an accented character. Subroutines work on the same operand stack and current point, which is
// why it is passed by pointer through all nested calls.
struct CSRun {
  IPFontPath* rec;
  const FontProgram* prog;
  const FontPrivate* priv;
  int kind;
  float stack[IP_CS_MAX_STACK];
  int n;
  float x, y;    // current point
  float px, py;  // end of the last node
  // Stems declared so far, also those that no longer fit the lists; the length of a Type 2 hint
  // mask is computed from it.
  int hints;
  // Set for Type 2 until the first stack-clearing operator has shown whether a width stands before
  // its operands.
  bool widthPending;
  bool firstMove;
  // Type 1 moves still to be swallowed because they give flex control points rather than start a
  // subpath.
  int flexSkip;
  float minY, maxY;
  // Stem operands as pairs in the order read; hn and vn count single values, so one stem counts
  // two.
  float hstems[IP_CS_MAX_STEMS];
  int hn;
  float vstems[IP_CS_MAX_STEMS];
  int vn;
  bool ended;
  bool open;  // a subpath is open (Type 2 closes it at the next moveto)
  bool inSeac;  // drawing the components of an accented character
};

// Operands beyond the stack limit are dropped, which keeps the index inside the array however many
// numbers a charstring pushes.
void ipCharStringPush(CSRun* r, float v) {
  if (r && r->n < IP_CS_MAX_STACK) r->stack[r->n++] = v;
}

namespace {

void track(CSRun* r, float y) {
  if (y < r->minY) r->minY = y;
  if (y > r->maxY) r->maxY = y;
}

// Draws to an absolute point by storing the step from the end of the last node. If the node cannot
// be added, px and py stay behind while x and y go on, so the next node's step covers the lost one
// and later points keep their places.
void emitTo(CSRun* r, uint32_t kind, float x, float y) {
  float v[2] = {x - r->px, y - r->py};
  if (ipCharPathAddNode(r->rec, kind, v, 2)) r->px = x, r->py = y;
  r->x = x, r->y = y;
  track(r, y);
}

void moveBy(CSRun* r, float dx, float dy) {
  // Inside a Type 1 flex the moves carry control points. They are counted off without moving the
  // current point, because the flex end is given as an absolute point when subroutine 0 is called.
  if (r->kind == IP_RAW_TYPE1 && r->flexSkip > 0) {
    r->flexSkip--;
    return;
  }
  r->firstMove = false;
  emitTo(r, IP_PATH_NODE_MOVE, r->x + dx, r->y + dy);
  r->open = true;
}

void lineBy(CSRun* r, float dx, float dy) { emitTo(r, IP_PATH_NODE_LINE, r->x + dx, r->y + dy); }

// Takes three steps, each from the point before it. The stored first step starts at px, py rather
// than x, y, since the two differ when the current point was moved without a node, as a side
// bearing does.
void curveBy(CSRun* r, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
  float x1 = r->x + dx1, y1 = r->y + dy1, x2 = x1 + dx2, y2 = y1 + dy2, x3 = x2 + dx3, y3 = y2 + dy3;
  float v[6] = {x1 - r->px, y1 - r->py, x2 - x1, y2 - y1, x3 - x2, y3 - y2};
  if (ipCharPathAddNode(r->rec, IP_PATH_NODE_CURVE, v, 6)) r->px = x3, r->py = y3;
  // Control points count towards the top and bottom too, so these may lie outside the curve
  // itself.
  track(r, y1), track(r, y2), track(r, y3);
  r->x = x3, r->y = y3;
}

// Takes operand pairs from the stack into the list of one direction. An odd last operand is
// ignored.
void addStems(CSRun* r, bool horizontal, int from) {
  float* list = horizontal ? r->hstems : r->vstems;
  int* count = horizontal ? &r->hn : &r->vn;
  for (int i = from; i + 1 < r->n; i += 2) {
    if (*count + 2 <= IP_CS_MAX_STEMS) {
      list[(*count)++] = r->stack[i];
      list[(*count)++] = r->stack[i + 1];
    }
    // Counted even when the list is full: a hint mask has one bit per declared stem, and a low
    // count would make the interpreter read mask bytes as operators.
    r->hints++;
  }
}

// The Type 2 width: decided at the first stack-clearing operator.
void type2Width(CSRun* r, int op) {
  if (!r->widthPending) return;
  r->widthPending = false;
  // An extra operand shows that a width is present: hmoveto (22) and vmoveto (4) take one operand,
  // so more than one means a width, while the other operators take an even number. For rmoveto,
  // -20 50 10 has three operands; with a nominal width of 600 the advance is 580 and 50 10 remain.
  bool present = (op == 22 || op == 4) ? r->n > 1 : (r->n % 2 == 1);
  float def = r->priv ? r->priv->defaultWidthX : 0, nom = r->priv ? r->priv->nominalWidthX : 0;
  float adv = def;
  if (present) {
    float w = r->stack[0];
    adv = w == def ? def : nom + w;
    // The width is taken off the bottom of the stack, so that the operator finds its own operands
    // from index 0.
    memmove(r->stack, r->stack + 1, sizeof(float) * static_cast<size_t>(r->n - 1));
    r->n--;
  }
  r->rec->width = adv;
  r->rec->advX = adv;
  r->rec->advY = 0;
  r->rec->sumX += adv;
}


void run(CSRun* r, const uint8_t* p, size_t len, int depth);

// Runs a local subroutine on the caller's stack. Subroutines are encrypted like charstrings, so a
// plain copy is made for this call and freed after it. A missing subroutine or too deep nesting
// makes the call do nothing; the depth limit also ends a subroutine that calls itself.
void callType1Subr(CSRun* r, int32_t index, int depth) {
  uint32_t length;
  const uint8_t* bytes = ipType1cLoadSubr(r->priv ? r->priv->subrs : nullptr, r->priv ? r->priv->subrCount : 0, index, &length);
  if (!bytes || depth >= IP_CS_MAX_DEPTH) return;
  size_t plainLen;
  uint8_t* plain = ipCharStringDecrypt(bytes, length, r->priv->lenIV, &plainLen);
  if (!plain) return;
  run(r, plain, plainLen, depth + 1);
  free(plain);
}

// An accented character (seac): the base glyph at the origin, then the accent moved by
// (dx, dy), both named by their StandardEncoding codes; the composite keeps its own width and
// side bearing. Components are not composed again (a seac inside one draws nothing more).
void composeSeac(CSRun* r, float dx, float dy, int bchar, int achar, int depth) {
  r->rec->notes |= IP_GLYPH_NOTE_SEAC;
  const FontProgram* prog = r->prog;
  // Both components must be found before anything is drawn; otherwise the glyph keeps just the
  // note set above.
  if (!prog || r->inSeac || depth >= IP_CS_MAX_DEPTH) return;
  const char* bname = bchar >= 0 && bchar < 256 ? ipStandardEncodingName(bchar) : nullptr;
  const char* aname = achar >= 0 && achar < 256 ? ipStandardEncodingName(achar) : nullptr;
  const int32_t base = bname ? ipFontProgramGlyphByName(prog, bname) : -1;
  const int32_t accent = aname ? ipFontProgramGlyphByName(prog, aname) : -1;
  if (base < 0 || accent < 0 || base >= prog->glyphCount || accent >= prog->glyphCount) return;
  IPFontPath* rec = r->rec;
  // Each component sets side bearing, advance and sums through its own hsbw, sbw or Type 2 width,
  // so the composite's values are saved here and put back at the end. Without that an accented
  // letter would advance by the accent's width, and the sums would count three glyphs.
  const float sbX = rec->sbX, sbY = rec->sbY, advX = rec->advX, advY = rec->advY, width = rec->width;
  const float sumX = rec->sumX, sumY = rec->sumY;
  const FontPrivate* priv = r->priv;
  r->inSeac = true;
  const int32_t parts[2] = {base, accent};
  for (int k = 0; k < 2; k++) {
    const FontCharString& cs = prog->charStrings[parts[k]];
    r->n = 0;
    // The endchar of the base set this flag; it must be cleared or the accent would not run.
    r->ended = false;
    // Just the current point is moved to the component's origin; px and py keep the end of the
    // last node. If the base ended at (300, 0) and the accent, placed at (120, 200), starts with a
    // move by (10, 5), the node stored is (-170, 205).
    r->x = k ? dx : 0;
    r->y = k ? dy : 0;
    r->flexSkip = 0;
    if (r->kind == IP_RAW_TYPE1) {
      size_t len;
      uint8_t* plain = ipCharStringDecrypt(cs.data, cs.length, prog->priv.lenIV, &len);
      if (!plain) continue;
      run(r, plain, len, depth + 1);
      free(plain);
    } else {
      r->widthPending = true;
      // In a CID-keyed program the component may belong to another Private record, whose
      // subroutines and widths it needs; the composite's own is restored after the run.
      if (const FontPrivate* p = ipType1cGlyphPrivate(const_cast<FontProgram*>(prog), parts[k])) r->priv = p;
      run(r, cs.data, cs.length, depth + 1);
      r->priv = priv;
    }
  }
  r->inSeac = false;
  // The composite's width was settled before its components ran, so the end of the run must not
  // decide it again.
  r->widthPending = false;
  rec->sbX = sbX, rec->sbY = sbY, rec->advX = advX, rec->advY = advY, rec->width = width;
  rec->sumX = sumX, rec->sumY = sumY;
}

// Runs one Type 1 operator. Operands are read from the top of the stack, and leaving the switch by
// break empties the stack, while return keeps it for what follows: callsubr, div and callothersubr
// pass values on.
void type1Op(CSRun* r, int op, int depth) {
  float* s = r->stack;
  int n = r->n;
  // Operands from the top of the stack; an operator short of them is skipped.
  auto need = [&](int k) { return n >= k; };
  switch (op) {
    case 1:  // hstem
    case 3:  // vstem
      if (need(2)) {
        float* list = op == 1 ? r->hstems : r->vstems;
        int* cnt = op == 1 ? &r->hn : &r->vn;
        if (*cnt < 28) list[(*cnt)++] = s[n - 2], list[(*cnt)++] = s[n - 1];
      }
      break;
    case 4: if (need(1)) moveBy(r, 0, s[n - 1]); break;
    case 5: if (need(2)) lineBy(r, s[n - 2], s[n - 1]); break;
    case 6: if (need(1)) lineBy(r, s[n - 1], 0); break;
    case 7: if (need(1)) lineBy(r, 0, s[n - 1]); break;
    case 8: if (need(6)) curveBy(r, s[n - 6], s[n - 5], s[n - 4], s[n - 3], s[n - 2], s[n - 1]); break;
    case 9:
      ipCharPathAddNode(r->rec, IP_PATH_NODE_CLOSE, nullptr, 0);
      break;
    case 10: {
      if (!need(1)) break;
      int32_t index = static_cast<int32_t>(s[--r->n]);
      // Subroutine 0 ends a flex. The stack holds the flex height and the absolute end x and y:
      // with 50 400 20 0 the index 0 is popped and the line goes to (400, 20). The three values
      // are removed, and the subroutine itself is still run below.
      if (index == 0 && r->n >= 3) {
        // End of a flex: one line to the end point (x, y) under the subroutine number.
        float ex = s[r->n - 2], ey = s[r->n - 1];
        emitTo(r, IP_PATH_NODE_LINE, ex, ey);
        r->flexSkip = 0;
        r->rec->notes |= IP_GLYPH_NOTE_FLEX;
        r->n -= 3;
      }
      callType1Subr(r, index, depth);
      return;  // the stack stays
    }
    case 13:  // hsbw
      if (need(2)) {
        r->rec->sbX = s[n - 2], r->rec->sbY = 0;
        r->rec->advX = r->rec->width = s[n - 1], r->rec->advY = 0;
        r->rec->sumX += s[n - 1];
        // The side bearing is added, not assigned, because composeSeac has already put the
        // accent's origin into x. No node is written; the following move carries the shift in its
        // step.
        r->x += s[n - 2];
      }
      break;
    case 14:
      r->ended = true;
      return;
    case 21: if (need(2)) moveBy(r, s[n - 2], s[n - 1]); break;
    case 22: if (need(1)) moveBy(r, s[n - 1], 0); break;
    case 30: if (need(4)) curveBy(r, 0, s[n - 4], s[n - 3], s[n - 2], s[n - 1], 0); break;
    case 31: if (need(4)) curveBy(r, s[n - 4], 0, s[n - 3], s[n - 2], 0, s[n - 1]); break;
    case 1200: break;  // dotsection
    case 1201:
    case 1202:
      if (need(6)) {
        float* list = op == 1201 ? r->vstems : r->hstems;
        int* cnt = op == 1201 ? &r->vn : &r->hn;
        if (*cnt <= (op == 1201 ? 24 : 22))
          for (int k = 6; k > 0; k--) list[(*cnt)++] = s[n - k];
      }
      break;
    case 1206:  // seac asb adx ady bchar achar: the accent's origin moves by adx - asb
      if (need(5)) {
        composeSeac(r, s[n - 4] - s[n - 5], s[n - 3], static_cast<int>(s[n - 2]), static_cast<int>(s[n - 1]), depth);
      } else {
        r->rec->notes |= IP_GLYPH_NOTE_SEAC;
      }
      r->ended = true;
      return;
    case 1207:         // sbw
      if (need(4)) {
        r->rec->sbX = s[n - 4], r->rec->sbY = s[n - 3];
        r->rec->advX = r->rec->width = s[n - 2], r->rec->advY = s[n - 1];
        r->rec->sumX += s[n - 2], r->rec->sumY += s[n - 1];
        // As with hsbw, the side bearing point is added to an origin that may already be set, here
        // in both directions.
        r->x += s[n - 4], r->y += s[n - 3];
      }
      break;
    case 1212:  // div
      if (need(2)) {
        float d = s[n - 1];
        // The quotient replaces both operands and stays on the stack for the next operator: 1501 2
        // div leaves 750.5. A divisor close to zero gives 0 instead of an infinite coordinate.
        s[n - 2] = std::fabs(d) < 0.0005f ? 0 : s[n - 2] / d;
        r->n--;
      }
      return;
    case 1216:  // callothersubr
      if (need(2)) {
        int32_t other = static_cast<int32_t>(s[n - 1]);
        r->n -= 2;
        // OtherSubr 1 starts a flex, which is followed by seven moves: the reference point and six
        // curve points.
        if (other == 1) r->flexSkip = 7;
      }
      return;
    case 1233: break;  // setcurrentpoint
    default:
      return;  // not listed: no effect, stack kept
  }
  r->n = 0;
}

void callType2Subr(CSRun* r, bool global, int depth) {
  if (r->n < 1) return;
  const FontSubr* subrs = global ? (r->prog ? r->prog->gsubrs : nullptr) : (r->priv ? r->priv->subrs : nullptr);
  int32_t count = global ? (r->prog ? r->prog->gsubrCount : 0) : (r->priv ? r->priv->subrCount : 0);
  int32_t bias = global ? (r->prog ? r->prog->gbias : 0) : (r->priv ? r->priv->bias : 0);
  // Type 2 subroutine numbers are stored less a bias so that they fit short operands; with a bias
  // of 107 the operand -100 calls subroutine 7. The number is popped first, and the rest of the
  // stack goes to the subroutine as it is.
  int32_t index = static_cast<int32_t>(r->stack[--r->n]) + bias;
  uint32_t length;
  const uint8_t* bytes = ipType1cLoadSubr(subrs, count, index, &length);
  if (!bytes || depth >= IP_CS_MAX_DEPTH) return;
  run(r, bytes, length, depth + 1);
}

// Type 2 operator; returns the bytes of the hint mask to skip (hintmask, cntrmask), else 0.
int type2Op(CSRun* r, int op, int depth) {
  // Calls, return and the two-byte operators do not decide the width: the operands before a
  // callsubr may belong to an operator inside the subroutine, and arithmetic only prepares
  // operands.
  if (op != 10 && op != 11 && op != 29 && op < 1200) type2Width(r, op);
  float* s = r->stack;
  // The count must be read after type2Width, which may have removed one operand and shifted the
  // others down.
  int n = r->n;
  int skip = 0;
  switch (op) {
    case 1:
    case 18:
    case 3:
    case 23: {
      bool h = op == 1 || op == 18;
      addStems(r, h, 0);
      break;
    }
    case 4: if (n >= 1) moveBy(r, 0, s[0]); break;
    case 21: if (n >= 2) moveBy(r, s[0], s[1]); break;
    case 22: if (n >= 1) moveBy(r, s[0], 0); break;
    case 5:
      for (int i = 0; i + 1 < n; i += 2) lineBy(r, s[i], s[i + 1]);
      break;
    case 6:
    case 7: {
      bool horiz = op == 6;
      // Directions alternate with each operand: hlineto with 10 20 30 draws right 10, up 20, right
      // 30.
      for (int i = 0; i < n; i++, horiz = !horiz) horiz ? lineBy(r, s[i], 0) : lineBy(r, 0, s[i]);
      break;
    }
    case 8:
      for (int i = 0; i + 5 < n; i += 6) curveBy(r, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
      break;
    case 10: callType2Subr(r, false, depth); return 0;
    case 29: callType2Subr(r, true, depth); return 0;
    case 11: return 0;
    case 14:
      // An endchar with four operands left after the width is an accented character: adx ady bchar
      // achar. They are also kept in the record for setComposite, which needs them when nothing
      // could be drawn. Inside a component they are ignored.
      if (n >= 4 && !r->inSeac) {
        r->rec->seacArgs = 4;
        for (int k = 0; k < 4; k++) r->rec->seac[k] = s[n - 4 + k];
        composeSeac(r, s[n - 4], s[n - 3], static_cast<int>(s[n - 2]), static_cast<int>(s[n - 1]), depth);
      }
      r->ended = true;
      return 0;
    case 16: break;
    case 19:
    case 20:
      // Operands still on the stack before a hint mask are vertical stems whose operator was left
      // out. They must be counted before the mask length is computed: 9 stems need (9 + 7) / 8 = 2
      // bytes.
      addStems(r, false, 0);
      skip = (r->hints + 7) / 8;
      if (skip < 1) skip = 1;
      break;
    case 24: {
      int i = 0;
      // Curves are taken while two operands remain for the closing line; eight operands make one
      // curve and one line.
      for (; i + 5 < n - 2; i += 6) curveBy(r, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
      if (i + 1 < n) lineBy(r, s[i], s[i + 1]);
      break;
    }
    case 25: {
      int i = 0;
      // The reverse case: lines are taken while six operands remain for the closing curve, so
      // eight operands make one line and one curve.
      for (; i + 1 < n - 6; i += 2) lineBy(r, s[i], s[i + 1]);
      if (i + 5 < n) curveBy(r, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
      break;
    }
    case 26:
    case 27: {
      int i = 0;
      float first = 0;
      // An odd operand in front is the cross-direction start step of the first curve; it is set to
      // 0 after that curve. With 5 operands the first is this step and the other 4 make the curve.
      if (n % 4 == 1) first = s[i++];
      for (; i + 3 < n; i += 4) {
        if (op == 26) curveBy(r, first, s[i], s[i + 1], s[i + 2], 0, s[i + 3]);
        else curveBy(r, s[i], first, s[i + 1], s[i + 2], s[i + 3], 0);
        first = 0;
      }
      break;
    }
    case 30:
    case 31: {
      bool vert = op == 30;
      int i = 0;
      while (i + 3 < n) {
        // The curves alternate between vertical and horizontal starts and end at right angles to
        // their start. A fifth operand left at the last curve gives its end step in the other
        // direction; with 9 operands the first curve takes four and the second five.
        float last = (n - i == 5) ? s[i + 4] : 0;
        if (vert) curveBy(r, 0, s[i], s[i + 1], s[i + 2], s[i + 3], last);
        else curveBy(r, s[i], 0, s[i + 1], s[i + 2], last, s[i + 3]);
        i += 4;
        vert = !vert;
      }
      break;
    }
    // Arithmetic and stack operators keep the rest of the stack.
    case 1203: if (n >= 2) s[n - 2] = (s[n - 2] != 0 && s[n - 1] != 0), r->n--; return 0;
    case 1204: if (n >= 2) s[n - 2] = (s[n - 2] != 0 || s[n - 1] != 0), r->n--; return 0;
    case 1205: if (n >= 1) s[n - 1] = s[n - 1] == 0; return 0;
    case 1209: if (n >= 1) s[n - 1] = std::fabs(s[n - 1]); return 0;
    case 1210: if (n >= 2) s[n - 2] += s[n - 1], r->n--; return 0;
    case 1211: if (n >= 2) s[n - 2] -= s[n - 1], r->n--; return 0;
    case 1212:
      if (n >= 2) s[n - 2] = std::fabs(s[n - 1]) < 0.0005f ? 0 : s[n - 2] / s[n - 1], r->n--;
      return 0;
    case 1214: if (n >= 1) s[n - 1] = -s[n - 1]; return 0;
    case 1215: if (n >= 2) s[n - 2] = s[n - 2] == s[n - 1], r->n--; return 0;
    case 1218: if (n >= 1) r->n--; return 0;
    case 1220: if (n >= 2) r->n -= 2; return 0;
    case 1221: if (n >= 1) r->n--; return 0;
    // ifelse: of four operands the first is kept if the third is not above the fourth, else the
    // second. 7 8 1 2 leaves 7.
    case 1222: if (n >= 4) s[n - 4] = s[n - 2] <= s[n - 1] ? s[n - 4] : s[n - 3], r->n -= 3; return 0;
    // The random operator pushes the fixed value 1, so a glyph comes out the same in each run.
    case 1223: if (n < 49) ipCharStringPush(r, 1.0f); return 0;
    case 1224: if (n >= 2) s[n - 2] *= s[n - 1], r->n--; return 0;
    case 1226: if (n >= 1) s[n - 1] = s[n - 1] > 0 ? std::sqrt(s[n - 1]) : 0; return 0;
    case 1227: if (n >= 1 && n < 49) ipCharStringPush(r, s[n - 1]); return 0;
    case 1228:
      if (n >= 2) {
        float t = s[n - 1];
        s[n - 1] = s[n - 2], s[n - 2] = t;
      }
      return 0;
    case 1229:
    case 1230:
      if (n >= (op == 1229 ? 1 : 2)) r->n -= op == 1229 ? 1 : 2;  // index, roll: operands dropped
      return 0;
    case 1208: if (n >= 4) r->n -= 4; return 0;
    case 1213: if (n >= 3) r->n -= 3; return 0;
    // Flexes are drawn as one straight line to their end point.
    case 1234:
      r->rec->notes |= IP_GLYPH_NOTE_FLEX;
      // hflex names one vertical step, s[2], which the second curve takes back; it is left out of
      // the sum and the line stays level.
      if (n >= 7) lineBy(r, s[0] + s[1] + s[3] + s[4] + s[5] + s[6], 0);
      break;
    case 1235:
      r->rec->notes |= IP_GLYPH_NOTE_FLEX;
      if (n >= 12) lineBy(r, s[0] + s[2] + s[4] + s[6] + s[8] + s[10], s[1] + s[3] + s[5] + s[7] + s[9] + s[11]);
      break;
    case 1236:
      r->rec->notes |= IP_GLYPH_NOTE_FLEX;
      if (n >= 9) lineBy(r, s[0] + s[2] + s[4] + s[5] + s[6] + s[8], 0);
      break;
    case 1237:
      r->rec->notes |= IP_GLYPH_NOTE_FLEX;
      if (n >= 11) {
        float dx = s[0] + s[2] + s[4] + s[6] + s[8], dy = s[1] + s[3] + s[5] + s[7] + s[9];
        // The last operand of flex1 extends the direction with the larger total, and the other
        // coordinate returns to its start. Totals of 100 and 4 with a last operand of 20 give a
        // level line of 120.
        if (std::fabs(dx) > std::fabs(dy)) lineBy(r, dx + s[10], 0);
        else lineBy(r, 0, dy + s[10]);
      }
      break;
    default:
      return 0;
  }
  r->n = 0;
  return skip;
}

// Reads the bytes in turn: numbers go on the stack, operators act on it. It stops at the end of
// the bytes, at a number cut off by that end, or once the ended flag is set, which an endchar
// inside a subroutine does for the callers as well.
void run(CSRun* r, const uint8_t* p, size_t len, int depth) {
  size_t i = 0;
  bool type1 = r->kind == IP_RAW_TYPE1;
  while (i < len && !r->ended) {
    uint8_t b = p[i++];
    if (b >= 32 || b == 28) {
      float v;
      if (b == 28) {
        if (i + 2 > len) break;
        v = static_cast<int16_t>(p[i] << 8 | p[i + 1]);
        i += 2;
      } else if (b <= 246) {
        v = b - 139.0f;
      } else if (b <= 250) {
        if (i >= len) break;
        // Two-byte numbers continue the one-byte range of -107 to 107: 247 0 is 108 and 250 255 is
        // 1131, while the branch below mirrors them, 251 0 being -108.
        v = (b - 247) * 256.0f + p[i++] + 108;
      } else if (b <= 254) {
        if (i >= len) break;
        v = -(b - 251) * 256.0f - p[i++] - 108;
      } else {
        if (i + 4 > len) break;
        int32_t w = static_cast<int32_t>(static_cast<uint32_t>(p[i]) << 24 | static_cast<uint32_t>(p[i + 1]) << 16 |
                                         static_cast<uint32_t>(p[i + 2]) << 8 | p[i + 3]);
        i += 4;
        // The same five bytes mean a whole number in Type 1 and a 16.16 fixed number in Type 2: 00
        // 01 80 00 is 98304 in the first and 1.5 in the second.
        v = type1 ? static_cast<float>(w) : static_cast<float>(w / 65536.0);
      }
      ipCharStringPush(r, v);
      continue;
    }
    int op = b;
    if (b == 12) {
      if (i >= len) break;
      // Two-byte operators are numbered from 1200, so 12 34 becomes 1234 and cannot clash with the
      // one-byte operators.
      op = 1200 + p[i++];
    }
    if (type1) {
      type1Op(r, op, depth);
    } else {
      int skip = type2Op(r, op, depth);
      // The bytes of a hint mask follow their operator directly and must be stepped over before
      // the next byte is read as a number or an operator.
      i += static_cast<size_t>(skip);
    }
  }
}

}  // namespace

int ipCharStringRun(IPFontPath* rec, const FontProgram* prog, const FontPrivate* priv, int kind,
                    const uint8_t* data, size_t length) {
  // The run state with its stack and stem lists is taken from the heap and freed at the end; what
  // the caller keeps is in the record and its chain. The record is not reset here, so the caller
  // does that first.
  CSRun* r = static_cast<CSRun*>(kvoCalloc(sizeof(CSRun), "charstring run"));
  if (!r) return KVO_ERR_MEMORY;
  r->rec = rec;
  r->prog = prog;
  r->priv = priv;
  r->kind = kind;
  r->widthPending = kind != IP_RAW_TYPE1;
  r->firstMove = true;
  // The limits start the wrong way round, bottom 1200 and top 0, and stay so when nothing is
  // drawn.
  r->minY = 1200;
  r->maxY = 0;
  run(r, data, length, 0);
  // A charstring that ends without a stack-clearing operator still gets its width, judged by the
  // rule for endchar.
  if (r->widthPending) type2Width(r, 14);
  // Stem edges: Type 1 stems are (position, width); Type 2 stems are running sums.
  for (int h = 0; h < 2; h++) {
    float* list = h ? r->hstems : r->vstems;
    int count = h ? r->hn : r->vn;
    if (count < 2) continue;
    // Edges are stored as points, two floats each: x is filled for vertical stems and y for
    // horizontal ones, and the other coordinate stays 0. The count is the number of edges, two per
    // stem.
    float* edges = static_cast<float*>(kvoChainCalloc(rec->chain, sizeof(float) * 2 * static_cast<size_t>(count)));
    if (!edges) break;
    float edge = 0;
    for (int i = 0; i + 1 < count; i += 2) {
      float lo, hi;
      // For the values 50 80 100 70 Type 1 gives the stems 50 to 130 and 100 to 170. Type 2 adds
      // each value to the last edge and gives 50 to 130 and 230 to 300.
      if (kind == IP_RAW_TYPE1) lo = list[i], hi = list[i] + list[i + 1];
      else lo = edge += list[i], hi = edge += list[i + 1];
      // A negative width puts the edges in reverse. Swapping lo and hi leaves the running sum
      // alone, so later Type 2 stems are not moved.
      if (hi < lo) std::swap(lo, hi);
      edges[2 * i + (h ? 1 : 0)] = lo;
      edges[2 * (i + 1) + (h ? 1 : 0)] = hi;
    }
    if (h) rec->hEdges = edges, rec->hCount = count;
    else rec->vEdges = edges, rec->vCount = count;
  }
  if (rec->vCount >= 2 && priv) {
    float dom = priv->hasStdVW ? priv->stdVW : -1;
    // Edges 0 and 1 of the first stem have their x values at index 0 and 2.
    float first = rec->vEdges[2] - rec->vEdges[0];
    float best = -1;
    // The snap width nearest to the first stem takes the place of StdVW: with snaps 70, 84 and 100
    // a stem of 80 gives 84. At equal distance the earlier one stays.
    for (int i = 0; i < priv->stemSnapVCount && i < 20; i++) {
      float d = std::fabs(priv->stemSnapV[i] - first);
      if (best < 0 || d < best) best = d, dom = priv->stemSnapV[i];
    }
    rec->domVStem = dom;
  }
  // Top and bottom are pointers into the chain, valid until the next reset. They stay null when
  // memory runs out, so null means not known.
  int32_t* top = static_cast<int32_t*>(kvoChainAlloc(rec->chain, sizeof(int32_t) * 2));
  if (top) {
    top[0] = static_cast<int32_t>(r->maxY);
    top[1] = static_cast<int32_t>(r->minY);
    rec->top = &top[0];
    rec->bottom = &top[1];
  }
  free(r);
  return 0;
}

// ---- Type 1 programs ----

namespace {

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool isDelim(uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}
int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A token reader over PostScript text with binary strings in it.
struct Lexer {
  const uint8_t* p;
  size_t n;
  size_t pos;
  // Next token into tok (at most 127 characters); false at the end. Names keep their '/'.
  bool next(char* tok, size_t cap) {
    for (;;) {
      while (pos < n && isSpace(p[pos])) pos++;
      // A comment runs to the end of its line. The loop starts again after it, since white space
      // or another comment may follow.
      if (pos < n && p[pos] == '%') {
        while (pos < n && p[pos] != '\n' && p[pos] != '\r') pos++;
        continue;
      }
      break;
    }
    if (pos >= n) return false;
    size_t k = 0;
    uint8_t c = p[pos];
    // A string is stepped over and reported as "()", so that names or brackets inside it are not
    // taken for tokens. Nested parentheses are counted, and a backslash hides the character after
    // it.
    if (c == '(') {
      int depth = 0;
      while (pos < n) {
        uint8_t d = p[pos++];
        if (d == '\\') {
          pos++;
          continue;
        }
        if (d == '(') depth++;
        if (d == ')' && --depth == 0) break;
      }
      snprintf(tok, cap, "()");
      return true;
    }
    if (c == '[' || c == ']' || c == '{' || c == '}') {
      tok[0] = static_cast<char>(c), tok[1] = 0, pos++;
      return true;
    }
    if (c == '/') tok[k++] = '/', pos++;
    while (pos < n && !isSpace(p[pos]) && !isDelim(p[pos])) {
      // A token too long for the buffer is cut, but its remaining characters are still consumed
      // and do not turn up as a token of their own.
      if (k + 1 < cap) tok[k++] = static_cast<char>(p[pos]);
      pos++;
    }
    // Characters such as '<' or ')' yield an empty token. The position must move on here, or the
    // callers' loops would not end.
    if (k == 0 && pos < n) pos++;  // a stray delimiter
    tok[k] = 0;
    return true;
  }
};

// Reads a plain decimal number by hand, so the result does not depend on the locale: 0.001 becomes
// 1 with a scale of 1000. Radix and exponent forms are refused, and *out is left alone on failure.
bool parseNumber(const char* t, float* out) {
  const char* s = t;
  if (*s == '-' || *s == '+') s++;
  if (!*s) return false;
  double v = 0, scale = 1;
  bool point = false, digit = false;
  for (; *s; s++) {
    if (*s == '.' && !point) point = true;
    else if (*s >= '0' && *s <= '9') {
      v = v * 10 + (*s - '0');
      if (point) scale *= 10;
      digit = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  *out = static_cast<float>((t[0] == '-' ? -v : v) / scale);
  return true;
}

// Reads up to max numbers of an array "[ ... ]" or "{ ... }" following the current position.
int readNumberArray(Lexer& lx, float* out, int max) {
  char tok[128];
  // A first token that is no opening bracket is consumed and gives 0 numbers.
  if (!lx.next(tok, sizeof tok) || (strcmp(tok, "[") && strcmp(tok, "{"))) return 0;
  int k = 0;
  while (lx.next(tok, sizeof tok)) {
    if (!strcmp(tok, "]") || !strcmp(tok, "}")) break;
    float v;
    // Words among the numbers are passed over, and numbers beyond max are read but not stored, so
    // the position ends up behind the closing bracket.
    if (parseNumber(tok, &v) && k < max) out[k++] = v;
  }
  return k;
}

// Binary string of `len` bytes after "len RD ": the bytes start one byte after the RD token.
const uint8_t* readBinary(Lexer& lx, int32_t len) {
  char tok[128];
  if (!lx.next(tok, sizeof tok)) return nullptr;  // RD, -| or the like
  // Exactly one separator byte is skipped; skipping white space as usual could eat data bytes that
  // look like it.
  size_t start = lx.pos + 1;
  // The length is compared with what remains after start, a form that cannot overflow, unlike
  // adding it to start first.
  if (len < 0 || start > lx.n || static_cast<size_t>(len) > lx.n - start) return nullptr;
  // Moving past the data by its length keeps binary bytes from being read as tokens.
  lx.pos = start + static_cast<size_t>(len);
  return lx.p + start;
}

}  // namespace

namespace {

// A new, empty Type 1 program record for the raw font (its old one freed): the default matrix,
// Type 1 charstrings, Private defaults and no encoded glyphs. Null for memory.
FontProgram* newType1Program(RawFontStruct* raw) {
  FontProgram* prog = static_cast<FontProgram*>(kvoCalloc(sizeof(FontProgram), "type1 rawfont"));
  if (!prog) return nullptr;
  prog->chain = kvoChainCreate(65536);
  if (!prog->chain) return free(prog), nullptr;
  // The old program is freed after the new one and its chain exist, so lack of memory leaves the
  // raw font as it was. From here on the raw font owns the new program, also when the caller fails
  // later.
  ipFontProgramFree(raw->program);
  raw->program = prog;
  const float defMatrix[6] = {0.001f, 0, 0, 0.001f, 0, 0};
  memcpy(prog->fontMatrix, defMatrix, sizeof defMatrix);
  prog->charStringType = 1;
  ipFontPrivateDefaults(&prog->priv);
  // These entries are literals while others come from the chain, so encoding names must not be
  // freed one by one.
  for (int c = 0; c < 256; c++) prog->encoding[c] = ".notdef";
  return prog;
}

// Ends a Type 1 program record with its charstrings: ".notdef" becomes glyph 0, the names are
// indexed, and the raw font becomes kind 2. 0, or 36 without charstrings.
int finishType1Program(RawFontStruct* raw, FontProgram* prog, FontCharString* cs, int32_t count) {
  if (count == 0) return IP_ERR(KVO_ERR_PARSE, "Cannot parse font file"), KVO_ERR_PARSE;
  for (int32_t g = 1; g < count; g++) {
    if (cs[g].name && !strcmp(cs[g].name, ".notdef")) {
      // The glyph that was first takes the place of ".notdef"; the others keep their numbers. This
      // has to happen before the names are indexed, since the index is built over the final order.
      // Without a ".notdef" the order stays.
      FontCharString t = cs[0];
      cs[0] = cs[g], cs[g] = t;
      break;
    }
  }
  prog->charStrings = cs;
  prog->glyphCount = count;
  if (int rc = ipFontProgramIndexNames(prog)) return rc;
  raw->kind = IP_RAW_TYPE1;
  // Paint type 2 marks a font whose glyphs are stroked outlines and not filled shapes.
  raw->filled = prog->paintType != 2;
  kvoClearError();
  return 0;
}

}  // namespace

int ipType1LoadProgram(RawFontStruct* raw) {
  // Joins or finds the two parts of the font file, removes the eexec encryption, reads the
  // cleartext and then the private part with a token reader, and hands the charstrings to
  // finishType1Program. The charstrings keep their own second encryption, which is removed when a
  // glyph is run.
  const uint8_t* d = raw->data;
  size_t n = raw->length;
  FontProgram* prog = newType1Program(raw);
  if (!prog) return KVO_ERR_MEMORY;

  // Cleartext and cipher text: PFB segments are joined; otherwise the cipher text follows
  // "eexec" and white space.
  uint8_t* clear = nullptr;
  size_t clearLen = 0;
  uint8_t* cipher = nullptr;
  size_t cipherLen = 0;
  if (n >= 6 && d[0] == 0x80 && d[1] == 0x01) {
    // Either part can be at most as long as the file, so two blocks of n bytes hold whatever the
    // segments add up to.
    clear = static_cast<uint8_t*>(kvoChainAlloc(prog->chain, n));
    cipher = static_cast<uint8_t*>(kvoChainAlloc(prog->chain, n));
    if (!clear || !cipher) return KVO_ERR_MEMORY;
    size_t at = 0;
    while (at + 2 <= n && d[at] == 0x80 && d[at + 1] != 3) {
      if (at + 6 > n) break;
      // Each segment starts with 0x80, a type byte and a length with its low byte first; 00 02 00
      // 00 is 512. Type 1 is text, 2 is binary and 3 ends the file. A length beyond the file is
      // cut to what is there.
      uint32_t len = d[at + 2] | d[at + 3] << 8 | d[at + 4] << 16 | static_cast<uint32_t>(d[at + 5]) << 24;
      size_t from = at + 6;
      if (len > n - from) len = static_cast<uint32_t>(n - from);
      // Text after the first binary segment is the trailer of zeros and is left out.
      if (d[at + 1] == 1 && cipherLen == 0) memcpy(clear + clearLen, d + from, len), clearLen += len;
      else if (d[at + 1] == 2) memcpy(cipher + cipherLen, d + from, len), cipherLen += len;
      at = from + len;
    }
  } else {
    const char* key = "eexec";
    size_t e = 0;
    for (; e + 5 <= n; e++)
      if (memcmp(d + e, key, 5) == 0) break;
    if (e + 5 > n) return IP_ERR(KVO_ERR_PARSE, "Cannot parse font file"), KVO_ERR_PARSE;
    clear = const_cast<uint8_t*>(d);
    // Without segments the parts are not copied but point into the raw data, which the parser just
    // reads.
    clearLen = e + 5;
    size_t c = e + 5;
    while (c < n && (d[c] == ' ' || d[c] == '\t' || d[c] == '\r' || d[c] == '\n')) c++;
    cipher = const_cast<uint8_t*>(d + c);
    cipherLen = n - c;
  }
  // Hexadecimal cipher text (four hex digits first) is turned into bytes.
  if (cipherLen >= 4 && hexValue(cipher[0]) >= 0 && hexValue(cipher[1]) >= 0 && hexValue(cipher[2]) >= 0 &&
      hexValue(cipher[3]) >= 0) {
    // Two digits make one byte, and the extra byte covers an odd count.
    uint8_t* bin = static_cast<uint8_t*>(kvoChainAlloc(prog->chain, cipherLen / 2 + 1));
    if (!bin) return KVO_ERR_MEMORY;
    size_t o = 0;
    int hi = -1;
    for (size_t i = 0; i < cipherLen; i++) {
      int h = hexValue(cipher[i]);
      if (h < 0) {
        if (isSpace(cipher[i])) continue;
        // The first character that is neither a digit nor white space ends the cipher text; a
        // single digit left over is dropped.
        break;
      }
      if (hi < 0) hi = h;
      else bin[o++] = static_cast<uint8_t>(hi << 4 | h), hi = -1;
    }
    cipher = bin;
    cipherLen = o;
  }
  if (cipherLen < 4) return IP_ERR(KVO_ERR_PARSE, "Cannot parse font file"), KVO_ERR_PARSE;
  uint8_t* plain = static_cast<uint8_t*>(kvoChainAlloc(prog->chain, cipherLen));
  if (!plain) return KVO_ERR_MEMORY;
  // The eexec part uses the same cipher as the charstrings with another start key. The first four
  // plain bytes are filler, so the reader below starts at position 4.
  uint16_t r = 55665;
  for (size_t i = 0; i < cipherLen; i++) {
    uint8_t c = cipher[i];
    plain[i] = static_cast<uint8_t>(c ^ (r >> 8));
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }

  char tok[128];
  // Cleartext: name, matrix, box, paint type and encoding.
  Lexer lx{clear, clearLen, 0};
  while (lx.next(tok, sizeof tok)) {
    if (!strcmp(tok, "/FontName")) {
      if (lx.next(tok, sizeof tok) && tok[0] == '/') prog->fontName = kvoChainStrdup(prog->chain, tok + 1);
    } else if (!strcmp(tok, "/FontMatrix")) {
      float m[6];
      // The default matrix stays unless six numbers were read.
      if (readNumberArray(lx, m, 6) == 6) memcpy(prog->fontMatrix, m, sizeof m);
    } else if (!strcmp(tok, "/FontBBox")) {
      readNumberArray(lx, prog->fontBBox, 4);
    } else if (!strcmp(tok, "/PaintType")) {
      float v;
      if (lx.next(tok, sizeof tok) && parseNumber(tok, &v)) prog->paintType = static_cast<int32_t>(v);
    } else if (!strcmp(tok, "/Encoding")) {
      if (!lx.next(tok, sizeof tok)) break;
      if (!strcmp(tok, "StandardEncoding")) {
        for (int c = 0; c < 256; c++) prog->encoding[c] = ipType1cStdEncodingName(c);
        continue;
      }
      // "dup CODE /NAME put" entries up to "def" (or "readonly def").
      char prev[2][128] = {{0}, {0}};
      // Keeps the last two tokens, so that at "put" they are the code and the name: "dup 65 /A
      // put" sets entry 65 to A. In the usual loop that fills the array with /.notdef the token
      // before the name is "exch", which is no number, so it changes nothing.
      while (lx.next(tok, sizeof tok) && strcmp(tok, "def")) {
        if (!strcmp(tok, "put") && prev[1][0] == '/') {
          float code;
          if (parseNumber(prev[0], &code) && code >= 0 && code < 256)
            prog->encoding[static_cast<int>(code)] = kvoChainStrdup(prog->chain, prev[1] + 1);
        }
        memcpy(prev[0], prev[1], sizeof prev[0]);
        memcpy(prev[1], tok, sizeof prev[1]);
      }
    }
  }

  // Private part: hints, Subrs and CharStrings.
  Lexer px{plain, cipherLen, 4};
  FontPrivate* priv = &prog->priv;
  int32_t csCap = 0, csCount = 0;
  FontCharString* cs = nullptr;
  // Reads up to and including CharStrings, so values that come after it in the file are not seen.
  // Tokens not named here are passed over.
  while (px.next(tok, sizeof tok)) {
    float v;
    if (!strcmp(tok, "/lenIV")) {
      if (px.next(tok, sizeof tok) && parseNumber(tok, &v)) priv->lenIV = static_cast<int32_t>(v);
    } else if (!strcmp(tok, "/BlueValues")) {
      priv->blueCount = readNumberArray(px, priv->blueValues, IP_FONT_MAX_BLUES);
    } else if (!strcmp(tok, "/StdVW")) {
      priv->hasStdVW = readNumberArray(px, &priv->stdVW, 1) == 1;
    } else if (!strcmp(tok, "/StdHW")) {
      priv->hasStdHW = readNumberArray(px, &priv->stdHW, 1) == 1;
    } else if (!strcmp(tok, "/StemSnapV")) {
      priv->stemSnapVCount = readNumberArray(px, priv->stemSnapV, IP_FONT_MAX_SNAPS);
    } else if (!strcmp(tok, "/StemSnapH")) {
      priv->stemSnapHCount = readNumberArray(px, priv->stemSnapH, IP_FONT_MAX_SNAPS);
    } else if (!strcmp(tok, "/BlueScale")) {
      if (px.next(tok, sizeof tok) && parseNumber(tok, &v)) priv->blueScale = v;
    } else if (!strcmp(tok, "/Subrs") && !priv->subrs) {
      // The count is bounded before it sizes the array; a bad one skips the entry.
      if (!px.next(tok, sizeof tok) || !parseNumber(tok, &v) || v < 0 || v > 65536) continue;
      int32_t count = static_cast<int32_t>(v);
      priv->subrs = static_cast<FontSubr*>(kvoChainCalloc(prog->chain, sizeof(FontSubr) * (count ? count : 1)));
      if (!priv->subrs) return KVO_ERR_MEMORY;
      priv->subrCount = count;
      // dup INDEX LEN RD <bytes> NP
      size_t save = px.pos;
      while (px.next(tok, sizeof tok)) {
        if (strcmp(tok, "dup")) {
          if (!strcmp(tok, "array") || !strcmp(tok, "ND") || !strcmp(tok, "|-") || !strcmp(tok, "noaccess") || !strcmp(tok, "def") ||
              !strcmp(tok, "readonly") || !strcmp(tok, "put") || !strcmp(tok, "NP") || !strcmp(tok, "|"))
            continue;
          // The token that ends the list may be one the outer loop needs, such as /CharStrings, so
          // the reader goes back to the end of the last subroutine.
          px.pos = save;
          break;
        }
        float idx, len;
        if (!px.next(tok, sizeof tok) || !parseNumber(tok, &idx)) break;
        if (!px.next(tok, sizeof tok) || !parseNumber(tok, &len)) break;
        const uint8_t* bytes = readBinary(px, static_cast<int32_t>(len));
        if (!bytes) break;
        // Entries may come in any order or leave gaps; a gap keeps null data and length 0. The
        // bytes are not copied but point into the decrypted text.
        if (idx >= 0 && idx < count) priv->subrs[static_cast<int32_t>(idx)] = {bytes, static_cast<uint32_t>(len)};
        save = px.pos;
      }
    } else if (!strcmp(tok, "/CharStrings")) {
      // /NAME LEN RD <bytes> ND ... end
      while (px.next(tok, sizeof tok) && strcmp(tok, "begin")) {
      }
      while (px.next(tok, sizeof tok) && strcmp(tok, "end")) {
        if (tok[0] != '/') continue;
        char name[128];
        snprintf(name, sizeof name, "%s", tok + 1);
        float len;
        if (!px.next(tok, sizeof tok) || !parseNumber(tok, &len)) continue;
        const uint8_t* bytes = readBinary(px, static_cast<int32_t>(len));
        if (!bytes) break;
        if (csCount == csCap) {
          int32_t cap = csCap ? csCap * 2 : 256;
          // The array doubles from 256 entries. Chain memory is not given back singly, so the
          // smaller arrays stay until the program is freed.
          auto* grown = static_cast<FontCharString*>(kvoChainAlloc(prog->chain, sizeof(FontCharString) * static_cast<size_t>(cap)));
          if (!grown) return KVO_ERR_MEMORY;
          if (cs) memcpy(grown, cs, sizeof(FontCharString) * static_cast<size_t>(csCount));
          cs = grown, csCap = cap;
        }
        cs[csCount++] = {kvoChainStrdup(prog->chain, name), -1, bytes, static_cast<uint32_t>(len)};
      }
      break;
    }
  }
  // Subroutines and charstrings point into this buffer, so it must live as long as they do; being
  // in the program's chain, it does.
  prog->data = plain;
  prog->length = cipherLen;
  return finishType1Program(raw, prog, cs, csCount);
}

// ---- a Type 1 program's font dictionary ----

namespace {

IPObj* entryOf(const IPDict* dict, const char* key) {
  IPName* name = dict ? ipNameFind(key) : nullptr;
  IPDictEntry* e = name ? ipDictFindEntry(dict, name) : nullptr;
  return e ? &e->value : nullptr;
}

// Integers and reals both count as numbers; for any other value *out stays unset.
bool numberOf(const IPObj* v, float* out) {
  if (!v) return false;
  if (v->type == IP_INT) *out = static_cast<float>(v->u.i);
  else if (v->type == IP_REAL) *out = v->u.r;
  else return false;
  return true;
}

// The numbers of an array or procedure value (at most max); the count read.
int numbersOf(const IPObj* v, float* out, int max) {
  // Stops at the first value that is no number and returns how many came before it, unlike
  // readNumberArray, which passes over such values.
  if (!v || (v->type != IP_ARRAY && v->type != IP_PROC) || !v->u.array) return 0;
  const IPArray* a = v->u.array;
  int n = 0;
  for (int32_t i = 0; i < a->count && n < max; i++)
    if (!numberOf(&a->items[i], &out[n++])) return n - 1;
  return n;
}

// Copies a string into the program's chain, so the program does not depend on the dictionary's
// life. An empty string gives a non-null pointer with length 0; null means no string or no memory.
const uint8_t* copyBytes(KVOChain* chain, const IPObj* v, uint32_t* length) {
  if (!v || v->type != IP_STRING || !v->u.string) return nullptr;
  const IPSTRING* s = v->u.string;
  auto* bytes = static_cast<uint8_t*>(kvoChainAlloc(chain, s->length ? s->length : 1));
  if (bytes && s->length) memcpy(bytes, s->bytes, s->length);
  *length = s->length;
  return bytes;
}

}  // namespace

int ipType1ProgramFromDict(RawFontStruct* raw, IPDict* fontDict) {
  // Builds the same record as ipType1LoadProgram from a font dictionary that has already been
  // read. Strings are still encrypted as charstrings and are copied that way; lenIV is used when a
  // glyph is run.
  if (!raw || !fontDict) return KVO_ERR_INVALID_ARG;
  FontProgram* prog = newType1Program(raw);
  if (!prog) return KVO_ERR_MEMORY;

  IPObj* v = entryOf(fontDict, "FontName");
  if (v && v->type == IP_NAME) prog->fontName = kvoChainStrdup(prog->chain, ipNameGetStr(v->u.name));
  float m[6];
  if (numbersOf(entryOf(fontDict, "FontMatrix"), m, 6) == 6) memcpy(prog->fontMatrix, m, sizeof m);
  numbersOf(entryOf(fontDict, "FontBBox"), prog->fontBBox, 4);
  float paint = 0;
  if (numberOf(entryOf(fontDict, "PaintType"), &paint)) prog->paintType = static_cast<int32_t>(paint);
  v = entryOf(fontDict, "Encoding");
  if (v && v->type == IP_ARRAY && v->u.array) {
    const IPArray* a = v->u.array;
    for (int32_t c = 0; c < a->count && c < 256; c++)
      if (a->items[c].type == IP_NAME) prog->encoding[c] = kvoChainStrdup(prog->chain, ipNameGetStr(a->items[c].u.name));
  }

  // Private: hints and subroutines.
  FontPrivate* priv = &prog->priv;
  v = entryOf(fontDict, "Private");
  // Without a Private dictionary the pointer is null, which entryOf accepts, so the lookups below
  // find nothing and lenIV and BlueScale keep their defaults.
  const IPDict* pd = v && v->type == IP_DICT ? v->u.dict : nullptr;
  float f;
  if (numberOf(entryOf(pd, "lenIV"), &f)) priv->lenIV = static_cast<int32_t>(f);
  priv->blueCount = numbersOf(entryOf(pd, "BlueValues"), priv->blueValues, IP_FONT_MAX_BLUES);
  priv->hasStdVW = numbersOf(entryOf(pd, "StdVW"), &priv->stdVW, 1) == 1;
  priv->hasStdHW = numbersOf(entryOf(pd, "StdHW"), &priv->stdHW, 1) == 1;
  priv->stemSnapVCount = numbersOf(entryOf(pd, "StemSnapV"), priv->stemSnapV, IP_FONT_MAX_SNAPS);
  priv->stemSnapHCount = numbersOf(entryOf(pd, "StemSnapH"), priv->stemSnapH, IP_FONT_MAX_SNAPS);
  if (numberOf(entryOf(pd, "BlueScale"), &f)) priv->blueScale = f;
  v = entryOf(pd, "Subrs");
  if (v && v->type == IP_ARRAY && v->u.array && v->u.array->count > 0) {
    const IPArray* a = v->u.array;
    priv->subrs = static_cast<FontSubr*>(kvoChainCalloc(prog->chain, sizeof(FontSubr) * static_cast<size_t>(a->count)));
    if (!priv->subrs) return KVO_ERR_MEMORY;
    priv->subrCount = a->count;
    // An element that is no string keeps its slot with null data, so that the numbers of the later
    // subroutines do not shift.
    for (int32_t i = 0; i < a->count; i++) priv->subrs[i].data = copyBytes(prog->chain, &a->items[i], &priv->subrs[i].length);
  }

  // CharStrings, .notdef first.
  v = entryOf(fontDict, "CharStrings");
  const IPDict* cd = v && v->type == IP_DICT ? v->u.dict : nullptr;
  const int32_t count = cd ? ipDictGetCount(cd) : 0;
  auto* cs = count > 0 ? static_cast<FontCharString*>(kvoChainCalloc(prog->chain, sizeof(FontCharString) * static_cast<size_t>(count)))
                       : nullptr;
  int32_t n = 0;
  for (IPDictEntry* e = cs ? ipDictFirstEntry(cd) : nullptr; e && n < count; e = ipDictNextEntry(e)) {
    uint32_t length = 0;
    const uint8_t* bytes = copyBytes(prog->chain, &e->value, &length);
    // Entries that are not strings are left out, so n may end below the dictionary's count.
    if (!bytes) continue;
    cs[n++] = {kvoChainStrdup(prog->chain, e->key), -1, bytes, length};
  }
  return finishType1Program(raw, prog, cs, n);
}

// ---- glyphs of any program ----

int ipFontGlyphOutline(RawFontStruct* raw, IPFontPath* rec, int32_t gid) {
  // The record is emptied before any test, so after an error it holds no trace of the previous
  // glyph.
  ipFontPathReset(rec);
  if (!raw) return KVO_ERR_INVALID_ARG;
  const bool sfnt = raw->kind == IP_RAW_TRUETYPE || raw->kind == IP_RAW_CIDTRUETYPE;
  // An sfnt font without a program has TrueType outlines. With one, its outlines are charstrings
  // and it goes on below like a CFF font.
  if (sfnt && !raw->program) return ipTTGlyphPath(raw, rec, gid);
  // OpenType programs with CFF outlines run Type 2 charstrings.
  const int csKind = sfnt ? (raw->program->cidKeyed ? IP_RAW_CIDCFF : IP_RAW_TYPE1C) : raw->kind;
  FontProgram* prog = raw->program;
  if (!prog || gid < 0 || gid >= prog->glyphCount) {
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", gid);
    return KVO_ERR_RANGE;
  }
  const FontCharString& cs = prog->charStrings[gid];
  if (raw->kind == IP_RAW_TYPE1) {
    size_t len;
    uint8_t* plain = ipCharStringDecrypt(cs.data, cs.length, prog->priv.lenIV, &len);
    // A charstring that cannot be decrypted counts as an empty glyph, not as an error.
    if (!plain) return 0;
    int rc = ipCharStringRun(rec, prog, &prog->priv, IP_RAW_TYPE1, plain, len);
    free(plain);
    return rc;
  }
  const FontPrivate* priv = ipType1cGlyphPrivate(prog, gid);
  if (!priv) return 0;
  return ipCharStringRun(rec, prog, priv, csKind, cs.data, cs.length);
}

uint8_t* ipFontGlyphCharString(IPFont* font, uint32_t code, RawFontStruct* raw, size_t* length) {
  if (length) *length = 0;
  // Gives the charstring of a code's glyph in a new block that the caller frees. Type 1 data comes
  // back decrypted and without its leading filler, other kinds as stored.
  if (!raw || !raw->program) return nullptr;
  const int32_t gid = ipFontGlyphIndexForCode(font, raw, code);
  FontProgram* prog = raw->program;
  if (gid < 0 || gid >= prog->glyphCount) return nullptr;
  const FontCharString& cs = prog->charStrings[gid];
  size_t n = 0;
  uint8_t* bytes = raw->kind == IP_RAW_TYPE1 ? ipCharStringDecrypt(cs.data, cs.length, prog->priv.lenIV, &n)
                                              : ipCharStringCopy(cs.data, cs.length, &n);
  if (bytes && length) *length = n;
  return bytes;
}

int ipFontEncodingIsEmpty(FontProgram* holder) {
  if (!holder) return 1;
  // The answer is kept in encodingState: 0 not asked yet, 1 empty, 2 in use. Changes to the
  // encoding after the first call are not noticed unless the state is set back to 0.
  if (!holder->encodingState) {
    bool empty = true;
    for (int c = 0; c < 256 && empty; c++)
      if (holder->encoding[c] && strcmp(holder->encoding[c], ".notdef") != 0) empty = false;
    holder->encodingState = empty ? 1 : 2;
  }
  return holder->encodingState == 1 ? 1 : 0;
}

int32_t ipFontCodeOfGlyph(const IPFont* font, FontProgram* holder, uint32_t code) {
  // Finds the code under which the program's own encoding holds the glyph that the font shows for
  // this code. -1 means there is nothing to compare; 0 is a real code as well as the answer for a
  // name that was not found.
  if (!holder || code > 255 || ipFontEncodingIsEmpty(holder)) return -1;
  const char* name = ipFontGetGlyphName(font, static_cast<int>(code));
  if (!name || strcmp(name, ".notdef") == 0) return -1;
  auto find = [&](const char* n) {
    for (int c = 0; c < 256; c++)
      if (holder->encoding[c] && strcmp(holder->encoding[c], n) == 0) return c;
    return -1;
  };
  int c = find(name);
  if (c >= 0) return c;
  static const char* const kAliases[3][2] = {
      {"quoteright", "apostrophemod"}, {"quoteleft", "commaturnedmod"}, {"f_l", "fl"}};
  for (const auto& a : kAliases)
    if (strcmp(name, a[0]) == 0) return (c = find(a[1])) >= 0 ? c : 0;
  // The program's encodings accept code 0 as the fallback.
  return 0;
}

int32_t ipFontCodeOfNamePointer(const IPFont* font, const char* name) {
  if (!font || !name) return 0;
  // Compares pointers, not text: the name must be the very pointer taken from this font's table.
  // An equal string stored elsewhere gives 0, the same as a find at code 0.
  for (int c = 0; c < 256; c++)
    if (font->glyphNames[c] == name) return c;
  return 0;
}

int32_t ipFontGlyphCount(const RawFontStruct* raw) {
  if (!raw) return 0;
  if (raw->kind == IP_RAW_TRUETYPE || raw->kind == IP_RAW_CIDTRUETYPE) return raw->tt.numGlyphs;
  return raw->program ? raw->program->glyphCount : 0;
}

int32_t ipFontGlyphByName(const RawFontStruct* raw, const char* name) {
  if (!raw) return -1;
  if (raw->kind == IP_RAW_TRUETYPE || raw->kind == IP_RAW_CIDTRUETYPE) return ipTTGlyphByName(&raw->tt, name);
  return ipFontProgramGlyphByName(raw->program, name);
}

const char* ipFontGlyphName(const RawFontStruct* raw, int32_t gid) {
  if (!raw || gid < 0) return nullptr;
  if (raw->kind == IP_RAW_TRUETYPE || raw->kind == IP_RAW_CIDTRUETYPE) {
    // The bounds test comes first because the name table is read by index directly after it.
    if (gid >= raw->tt.numGlyphs) return nullptr;
    if (raw->tt.glyphNames) return raw->tt.glyphNames[gid];
    return raw->tt.standardOrder ? ipTTMacGlyphName(gid) : nullptr;
  }
  if (!raw->program || gid >= raw->program->glyphCount) return nullptr;
  return raw->program->charStrings[gid].name;
}

float ipFontUnitScale(const RawFontStruct* raw) {
  if (!raw || raw->kind == IP_RAW_TRUETYPE || raw->kind == IP_RAW_CIDTRUETYPE || !raw->program) return 1;
  // Turns charstring units into thousandths of an em: a matrix of 0.001 gives 1, and 0.0005 gives
  // 0.5.
  return raw->program->fontMatrix[0] * 1000;
}

// ---- glyphs of character codes ----

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int32_t byName(const RawFontStruct* raw, const char* name) {
  if (!name) return -1;
  // A font with a program is asked through it even when it is an sfnt font, for which
  // ipFontGlyphByName would look into the TrueType tables.
  if (raw->program) return ipFontProgramGlyphByName(raw->program, name);
  return ipFontGlyphByName(raw, name);
}

// The first numbered name of the value that the program holds.
int32_t numericGlyph(RawFontStruct* raw, int value) {
  // Styles 1 and 4 of ipFontNumberedNames are hexadecimal. The value 65 is then tried as G41, g41,
  // C41, c41, and in a decimal font as G65 and so on. The second form differs for small values: 7
  // is tried as G07, then as G7.
  const bool hex = (ipFontNumberedNames(raw) & 5) != 0;
  static const char kLetters[4] = {'G', 'g', 'C', 'c'};
  char name[16];
  const char* const hexForms[2] = {"%c%02X", "%c%X"};
  const char* const decForms[2] = {"%c%02d", "%c%d"};
  for (const char* form : hex ? hexForms : decForms) {
    for (char letter : kLetters) {
      snprintf(name, sizeof name, form, letter, value);
      const int32_t g = byName(raw, name);
      if (g >= 0) return g;
    }
  }
  // Last come the names padded to four digits, such as G0041.
  for (char letter : kLetters) {
    snprintf(name, sizeof name, hex ? "%c%04X" : "%c%04d", letter, value);
    const int32_t g = byName(raw, name);
    if (g >= 0) return g;
  }
  return -1;
}

bool cidFont(const IPFont* font) { return font && (font->kind & IP_FONT_CID_MASK); }

// The Unicode value the code stands for (first unit), 0 for none.
uint32_t unicodeOf(IPFont* font, uint32_t code) {
  char16_t u[4];
  const int n = font && font->fontDict ? ipFontGetUnicode(font->fontDict->doc, font, code, u, 4) : 0;
  if (n <= 0) return 0;
  // A surrogate pair is joined into one value: D835 DC00 gives 1D400. Where a code stands for
  // several characters, such as a ligature, just the first one is returned.
  if (n >= 2 && u[0] >= 0xD800 && u[0] < 0xDC00) return 0x10000 + ((u[0] - 0xD800) << 10) + (u[1] - 0xDC00);
  return u[0];
}

}  // namespace

int ipFontNumberedNames(RawFontStruct* raw) {
  if (!raw) return 0;
  if (raw->numberedKnown) return raw->numberedNames;
  // Marked as known before the tests, so that a 0 is remembered too. The program has to be loaded
  // before the first call for that reason.
  raw->numberedKnown = 1;
  raw->numberedNames = 0;
  const FontProgram* p = raw->program;
  if (!p || p->cidKeyed || p->glyphCount == 0) return 0;
  bool hexLetter = false;
  size_t longest = 0;
  int counted = 0;
  for (int32_t g = 0; g < p->glyphCount; g++) {
    const char* n = p->charStrings[g].name;
    if (!n || n[0] == '.') continue;
    const size_t len = strlen(n);
    // One name of another shape means that the font does not number its glyphs, and the result is
    // 0. Names that start with a dot, like .notdef, are not judged.
    if (len < 2 || len > 4 || !strchr("CGcg", n[0])) return 0;
    for (size_t i = 1; i < len; i++) {
      if (!isHex(n[i])) return 0;
      if (!(n[i] >= '0' && n[i] <= '9')) hexLetter = true;
    }
    // Once a hex letter has been seen, numbers are read as hexadecimal, and one of 256 or more is
    // no single-byte code: G1A0 is 416 and ends the test.
    if (hexLetter && strtol(n + 1, nullptr, 16) >= 256) return 0;
    if (len > longest) longest = len;
    counted++;
  }
  if (counted == 0) return 0;
  // G41 and G4A give style 1, hexadecimal; C65 and C66 give style 2, decimal.
  int style = hexLetter && longest <= 3 ? 1 : 2;
  for (int32_t g = 0; g < p->glyphCount; g++) {
    const char* n = p->charStrings[g].name;
    if (!n || n[0] == '.') continue;
    const long v = strtol(n + 1, nullptr, style == 1 ? 16 : 10);
    // Values outside the expected range turn the style into 4 or 8: G0A beside G4A gives 4, since
    // 10 is below 24, and C300 gives 8. The base stays readable from the style, which numericGlyph
    // relies on.
    if (style == 1 && v < 24) style = 4;
    else if (style == 2 && (v < 24 || v > 255)) style = 8;
    if (style >= 4) break;
  }
  raw->numberedNames = static_cast<uint8_t>(style);
  return style;
}

int32_t ipFontGlyphIndexForCode(IPFont* font, RawFontStruct* raw, uint32_t code) {
  if (!raw) return -1;
  const bool sfnt = raw->kind == IP_RAW_TRUETYPE || raw->kind == IP_RAW_CIDTRUETYPE;
  if (raw->kind == IP_RAW_TYPE3 || raw->kind == IP_RAW_UNIFONT) return -1;
  if (sfnt && !raw->program) {
    TrueTypeTables* tt = &raw->tt;
    int32_t g;
    if (raw->substitute && (cidFont(font) || (font && (font->kind & 0x7E) != IP_FONT_TRUETYPE))) {
      // A substitute shows the character the code stands for.
      const uint32_t u = unicodeOf(font, code);
      g = u ? ipTTGlyphForUnicode(font, raw, u) : 0;
      // An identity font with no mapping to Unicode has nothing to look up, so the code itself
      // serves as glyph index.
      if (g <= 0 && cidFont(font) && ipCIDFontIsIdentity(font) && !font->toUnicode && !font->ucsCMap) g = static_cast<int32_t>(code);
    } else if (cidFont(font) || raw->kind == IP_RAW_CIDTRUETYPE) {
      g = font ? ipTTGlyphForCID(tt, font, code) : static_cast<int32_t>(code);
    } else if (font) {
      const char* name = font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
      g = ipTTGlyphForCode(font, raw, code, name);
    } else {
      g = ipTTCmapLookup(tt, code);
    }
    // Whatever way was taken, an index outside the font becomes -1, so callers may use the result
    // directly.
    return g >= 0 && g < tt->numGlyphs ? g : -1;
  }
  FontProgram* p = raw->program;
  if (!p) return -1;
  if (p->cidKeyed || raw->kind == IP_RAW_CIDCFF) {
    // CID-keyed programs know no names: the code becomes a CID through the font, or is taken as
    // one without a font.
    const uint32_t cid = cidFont(font) ? ipCIDFontCIDOfCode(font, code) : code;
    return ipCFFGlyphForCID(raw, static_cast<int32_t>(cid));
  }
  // Name-keyed programs.
  const char* name = nullptr;
  if (code <= 255) {
    // The program's own encoding goes first when the font has none, or has flag 4 set and no
    // differences. Codes above 255 get no name and end at .notdef.
    if (font && (font->noEncoding || ((font->flags & 4) && !font->hasDifferences)) && p->encoding[code] &&
        strcmp(p->encoding[code], ".notdef") != 0)
      name = p->encoding[code];
    if (!name && font) name = ipFontGetGlyphName(font, static_cast<int>(code));
    if (!name && !font) name = p->encoding[code];
  }
  int32_t g = -1;
  if (name && strcmp(name, ".notdef") != 0) g = byName(raw, name);
  if (g < 0 && code <= 255 && (ipFontNumberedNames(raw) || (font && font->namesOutsideList))) g = numericGlyph(raw, static_cast<int>(code));
  if (g < 0 && sfnt) {
    // An OpenType program: the character through its cmap.
    const uint32_t u = name ? ipGlyphNameToUnicode(name) : 0;
    const int32_t c = u ? ipTTCmapLookup(&raw->tt, u) : -1;
    // Glyph 0 is the missing glyph of the cmap and does not count as found.
    if (c > 0 && c < raw->tt.numGlyphs) g = c;
  }
  if (g < 0 && raw->substitute && font && code <= 255) {
    const uint32_t u = unicodeOf(font, code);
    // In a substitute font the glyph names may differ, so the glyphs are searched for a name with
    // the same Unicode value. A value of 0 skips the search.
    for (int32_t i = 0; u && i < p->glyphCount && g < 0; i++)
      if (p->charStrings[i].name && ipGlyphNameToUnicode(p->charStrings[i].name) == u) g = i;
  }
  // The last resort is the .notdef glyph; -1 is left for a program without one.
  if (g < 0) g = byName(raw, ".notdef");
  return g;
}

namespace {

// The composite entry of a glyph that drew nothing: the standard font's entry for its name, or
// for a Type 2 accented glyph (endchar left adx ady bchar achar) a new entry in the record's
// chain naming its base and accent with the accent offset. True when the record has one.
bool setComposite(const IPFont* font, RawFontStruct* raw, IPFontPath* rec, uint32_t code, int32_t gid) {
  const char* name = font && code < 256 ? font->glyphNames[code] : nullptr;
  if (!name) name = ipFontGlyphName(raw, gid);
  const char* std = ipFontBuiltinFontName(font ? font->flags : 0);
  rec->composite = ipStdFontFindComposite(std, name);
  // The four values left by a Type 2 endchar are adx, ady, base code and accent code, as type2Op
  // stored them.
  if (rec->seacArgs == 4) {
    const char* base = ipStandardEncodingName(static_cast<int>(rec->seac[2]));
    const char* accent = ipStandardEncodingName(static_cast<int>(rec->seac[3]));
    char joined[128];
    snprintf(joined, sizeof joined, "%s%s", base, accent);
    auto* entry = static_cast<int32_t*>(kvoChainCalloc(rec->chain, sizeof(int32_t) * IP_COMPOSITE_ENTRY_SIZE));
    if (!entry) return false;
    // The joined name, such as Aacute from A and acute, may be known to the standard font. Its
    // entry then fills the fields not set below; otherwise they stay 0.
    if (const int32_t* known = ipStdFontFindComposite(std, joined))
      memcpy(entry, known, sizeof(int32_t) * IP_COMPOSITE_ENTRY_SIZE);
    entry[1] = ipGlyphListIndex(base);
    entry[4] = ipGlyphListIndex(accent);
    entry[5] = static_cast<int32_t>(rec->seac[0]);
    entry[6] = static_cast<int32_t>(rec->seac[1]);
    rec->composite = entry;
  }
  return rec->composite != nullptr;
}

}  // namespace

IPVis* ipFontGetGlyphPath(IPDoc* doc, const IPVis* text, RawFontStruct* raw, IPFontPath* rec, uint32_t code,
                          uint8_t encoding) {
  (void)doc;
  (void)encoding;
  if (!rec) return nullptr;
  ipFontPathReset(rec);
  if (!raw || raw->kind == IP_RAW_TYPE3) return nullptr;
  if ((raw->kind == IP_RAW_TRUETYPE || raw->kind == IP_RAW_CIDTRUETYPE) && !raw->program) {
    // TrueType glyphs have their own way to a path. An error from it is cleared, since one bad
    // glyph should not fail the whole text.
    IPVis* path = ipTTGetCharPath(text, raw, rec, code);
    kvoClearError();
    return path;
  }
  IPFont* font = text && text->type == IP_VIS_TEXT ? text->u.text.font : nullptr;
  const int32_t g = ipFontGlyphIndexForCode(font, raw, code);
  if (g < 0) {
    if (raw->kind == IP_RAW_TYPE1C && raw->program) {
      // A missing glyph still moves the text on by the default width.
      rec->advX = rec->width = raw->program->priv.defaultWidthX;
      rec->sumX += rec->advX;
    }
    return nullptr;
  }
  if (ipFontGlyphOutline(raw, rec, g) != 0) {
    kvoClearError();
    return nullptr;
  }
  // Null is returned here although the glyph is known: the record's composite entry tells the
  // caller how to draw it from its parts. The advance is in the record as well.
  if (!rec->head && (raw->kind == IP_RAW_TYPE1 || raw->kind == IP_RAW_TYPE1C) && setComposite(font, raw, rec, code, g))
    return nullptr;
  return ipCharPathEnd(text, rec);
}

IPVis* ipFontGetGlyphPathByName(IPDoc* doc, const IPVis* text, RawFontStruct* raw, IPFontPath* rec,
                                const char* name) {
  (void)doc;
  if (!rec) return nullptr;
  ipFontPathReset(rec);
  if (!raw || !name || strcmp(name, ".notdef") == 0) return nullptr;
  // Name lookup is limited to these two kinds; others give null with the record left empty.
  if (raw->kind != IP_RAW_TYPE1 && raw->kind != IP_RAW_TYPE1C) return nullptr;
  const int32_t g = byName(raw, name);
  if (g < 0 || ipFontGlyphOutline(raw, rec, g) != 0) {
    kvoClearError();
    return nullptr;
  }
  return ipCharPathEnd(text, rec);
}

// ---- eexec decryption feed ----

namespace {

// The header must stay the first member, because the functions below turn the IPFeed pointer they
// receive back into an EexecFeed.
struct EexecFeed {
  IPFeed h;
  // The four cipher bytes before the data are kept, so that a reset can rebuild the key without
  // reading them again.
  uint8_t seed[4];
  uint16_t r;
  int64_t limit;  // cipher bytes after the seed, 0 for no bound
};

constexpr uint16_t kEexecKey = 55665;

uint16_t eexecStep(uint16_t r, int c) { return static_cast<uint16_t>((c + r) * 52845u + 22719u); }

int eexecGetc(IPFeed* feed) {
  auto* f = reinterpret_cast<EexecFeed*>(feed);
  // Reaching the limit ends the data without reading the base, so what follows the encrypted part
  // stays unread there.
  if (feed->ended || (f->limit > 0 && feed->position >= f->limit)) return -1;
  const int c = ipFeedGetc(feed->base);
  if (c < 0) {
    feed->ended = 1;
    return -1;
  }
  const int plain = c ^ (f->r >> 8);
  // The key moves on with the cipher byte c, not with the plain one, and once per byte; reading
  // from the base past this function would put the key out of step.
  f->r = eexecStep(f->r, c);
  feed->position++;
  return plain;
}

int eexecRead(IPFeed* feed, uint8_t* buffer, int n) {
  int k = 0;
  for (; k < n; k++) {
    const int c = eexecGetc(feed);
    if (c < 0) break;
    buffer[k] = static_cast<uint8_t>(c);
  }
  // A short count tells of the end after some bytes; -1 is kept for reading none, and a request
  // for 0 bytes gives 0.
  return k == 0 && n > 0 ? -1 : k;
}

int eexecEof(IPFeed* feed) {
  auto* f = reinterpret_cast<EexecFeed*>(feed);
  return feed->ended || (f->limit > 0 && feed->position >= f->limit);
}

void eexecSeed(EexecFeed* f) {
  // The four seed bytes just advance the key; their plain values are filler and are thrown away.
  f->r = kEexecKey;
  for (uint8_t b : f->seed) f->r = eexecStep(f->r, b);
}

// Back to the first byte after the seed.
int eexecReset(IPFeed* feed) {
  auto* f = reinterpret_cast<EexecFeed*>(feed);
  // The key depends on all bytes before it, so the feed goes back to the start by seeking the base
  // and seeding anew. A failed seek returns a nonzero code even when no error was recorded.
  if (ipFeedSeek(feed->base, feed->start, 0) != 0) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ;
  feed->position = 0;
  feed->ended = 0;
  feed->pushed = 0;
  eexecSeed(f);
  return 0;
}

int64_t eexecTell(IPFeed* feed) { return feed->position; }

// Nothing to free: the feed lies in the caller's arena, and the base belongs to its creator.
void eexecFree(IPFeed*) {}

}  // namespace

IPFeed* ipEExecFeedCreate(IPFeed* base, const uint8_t seed[4], int64_t length, KVOChain* arena) {
  if (!base || !arena) return nullptr;
  auto* f = static_cast<EexecFeed*>(kvoChainCalloc(arena, sizeof(EexecFeed)));
  if (!f) return nullptr;
  ipFeedInitHeader(&f->h, IP_FEED_EEXEC, base, length > 0 ? length : 0);
  // The base must stand directly behind the four seed bytes at this point, since eexecReset
  // returns to this position.
  f->h.start = ipFeedTell(base);
  memcpy(f->seed, seed, 4);
  // The length does not include the seed; 0 or less means that the data runs to the end of the
  // base.
  f->limit = length > 0 ? length : 0;
  eexecSeed(f);
  f->h.free = eexecFree;
  f->h.getc = eexecGetc;
  f->h.read = eexecRead;
  f->h.eof = eexecEof;
  f->h.reset = eexecReset;
  f->h.tell = eexecTell;
  return &f->h;
}
