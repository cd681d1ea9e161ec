// The page content writer: walks the display list and writes it as content-stream text,
// emitting a graphics-state operator only when the value it sets changes, brackets for
// groups, optional content, locks and redactions, and the marked content of the list; the
// text is compressed into the page's single Contents stream. Pages whose list holds objects
// this writer cannot reproduce keep their Contents.
#include "ipd/ipcontentwriter.h"
#include "ipd/iptlbidi.h"

#include "ipd/ipborder.h"

#include <charconv>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipcmap.h"
#include "ipd/ipcompress.h"
#include "ipd/ipcontent.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfont.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/iplayers.h"
#include "ipd/iplimits.h"
#include "ipd/ipmarked.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"
#include "ipd/iptextops.h"
#include "ipd/iptlshape.h"
#include "ipd/iptldecorate.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalleyattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptldelete.h"
#include "ipd/iptline.h"
#include "ipd/ipvisual.h"

namespace {

const char* num(double v) { return kvoFloatToStr(v); }
// Path coordinates and line widths in page space: a tenth of a thousandth, so that a path
// written from a scaled form draws on the same pixels as the form did.
const char* coord(double v) { return kvoFormatFloat("%.4f", v); }

// A text origin to four decimals, or where that moves it by more than the float it is held in
// can tell (a step of float rounding, as transforms and their undo leave), in the fewest
// digits that read back as that float: a glyph's origin rounded to four decimals (0.249975
// written 0.25) can cross the quarter pixel at which a renderer places glyphs, and every glyph
// of the run is drawn a little otherwise.
std::string textOrigin(float v) {
  constexpr int kNoiseSteps = 1;        // float steps of a value's rounding noise
  constexpr double kNoiseFloor = 1e-6;  // and at least this, near zero
  std::string four = coord(v);
  double read = 0;
  auto back = std::from_chars(four.data(), four.data() + four.size(), read);
  float step = std::nextafter(std::fabs(v), INFINITY) - std::fabs(v);
  if (back.ec == std::errc() && std::fabs(read - v) <= std::max(kNoiseSteps * static_cast<double>(step), kNoiseFloor))
    return four;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (res.ec != std::errc()) return four;
  std::string text(buf, res.ptr);
  return text == "-0" ? "0" : text;
}

void walk(IPContentWriter& w, IPVis* first, bool top, IPVis* stop = nullptr);

// What the output has established.
struct WriterState {
  IPColour fill;
  IPColour stroke;
  bool fillSet = false, strokeSet = false;
  int join = 0, cap = 0;
  float miter = 10, width = 1;
  IPArray* dash = nullptr;
  float dashPhase = 0;
  bool dashUnknown = false;
  int flatness = 0;
  float tc = 0, tw = 0;  // text state as written (character and word spacing, font size 1)
  int tr = 0;
  IPName* intent = nullptr;  // rendering intent (null: the default)
  IPDict* const* extG = nullptr;  // ExtGState stack written (inside an open q)
  int extGTop = -1;
  const IPMatrix* smaskCTM = nullptr;  // the CTM its soft mask was selected under, or null
  bool extGOpen = false;
};

}  // namespace

struct IPContentWriter {
  IPPage* page;
  IPDict* res = nullptr;  // the Resources the written names belong to
  // A form's content: the ExtGState stack in force at its Do is not written again inside.
  IPDict* const* baseExtG = nullptr;
  int baseExtGTop = -1;
  std::string out;
  std::vector<WriterState> stack;
  WriterState st;
  std::vector<IPDict*> layers;  // open optional-content brackets, outermost first
  int markedDepth = -1;
  int error = 0;
  bool layout = false;  // galley, paragraph and attribute marks are written with the text
  bool lineRuns = false;  // the text being written is a text line's: runs follow the line
  IPVis* stop = nullptr;  // where the walk of the current list ends (a text run stops there too)
  const IPTextDecoration* decoration = nullptr;  // the decoration of the last KvoTDD point written

  void put(const char* text) { out += text; }
  void putName(const char* name) {
    out += '/';
    for (const char* p = name; *p; p++) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c < 33 || c > 126 || strchr("()<>[]{}/%#", c)) {
        char buf[4];
        snprintf(buf, sizeof buf, "#%02X", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  void putNum(double v) {
    out += ' ';
    out += num(v);
  }
  void putObj(const IPObj* v) {
    uint32_t length = 0;
    uint8_t* text = ipObjSerialiseToMem(page->doc, v, &length);
    if (!text) {
      error = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      return;
    }
    out.append(reinterpret_cast<char*>(text), length);
    free(text);
  }
  void save() {
    put("\nq");
    stack.push_back(st);
    st.extGOpen = false;
  }
  void restore() {
    // Optional-content brackets never cross a Q.
    while (!layers.empty()) {
      put("\nEMC\n");
      layers.pop_back();
    }
    put("\nQ");
    if (!stack.empty()) {
      st = stack.back();
      stack.pop_back();
    }
  }
};

namespace {

}  // namespace

int ipColourDiffers(const IPColour* pa, const IPColour* pb) {
  if (!pa || !pb) return pa != pb;
  const IPColour& a = *pa;
  const IPColour& b = *pb;
  if (a.kind != b.kind || a.count != b.count) return 1;
  if (a.kind > 8 && a.kind != IP_COLOUR_SEPARATION && a.kind != IP_COLOUR_DEVICEN) return 1;
  for (int i = 0; i < a.count && i < IP_COLOUR_MAX_COMPONENTS; i++)
    if (std::fabs(a.c[i] - b.c[i]) >= 0.0005f) return 1;
  return a.spaceName == b.spaceName && a.patternName == b.patternName ? 0 : 1;
}

namespace {

// The name of a resource value of the category in the written Resources: the name they hold
// it under, else a pending name (stored with the Resources).
const char* resourceNameOf(IPContentWriter& w, const char* category, const IPObj& v) {
  if (const char* held = ipResDictFindName(w.res, category, &v)) return held;
  IPName* made = ipResDictFindTmp(w.res, &v, category);
  if (!made) made = ipResDictAddTmp(w.res, w.page->doc, &v, category, nullptr);
  kvoClearError();
  return made ? ipNameGetStr(made) : nullptr;
}

const char* resourceName(IPContentWriter& w, const char* category, IPDict* dict) {
  if (!dict || !w.res) return nullptr;
  IPObj v;
  ipObjSetDict(dict, &v);
  if (uint32_t ref = ipDictGetRef(dict)) ipObjSetRef(ref, &v);
  return resourceNameOf(w, category, v);
}

const char* resourceNameOfStream(IPContentWriter& w, const char* category, IPStream* stream, const IPName* fallback) {
  uint32_t ref = stream ? ipStreamGetRef(stream) : 0;
  if (!ref || !w.res) return fallback ? ipNameGetStr(fallback) : nullptr;
  IPObj v;
  ipObjSetRef(ref, &v);
  const char* name = resourceNameOf(w, category, v);
  return name ? name : fallback ? ipNameGetStr(fallback) : nullptr;
}

// A name read from other Resources (a form's) is valid in the written ones only when they hold
// the same value under it: else the value gets its name there.
const char* translatedName(IPContentWriter& w, const char* category, IPDict* holder, const IPName* name) {
  const char* text = name ? ipNameGetStr(name) : nullptr;
  if (!text || !holder || holder == w.res || !w.res) return text;
  IPObj* cat = ipdm::probeRaw(holder, category);
  IPDict* d = cat && cat->type == IP_DICT   ? cat->u.dict
              : cat && cat->type == IP_REF ? ipObjGetDictResolved(w.page->doc, cat)
                                           : nullptr;
  IPObj* v = d ? ipdm::probeRaw(d, text) : nullptr;
  if (!v) return text;
  const char* made = resourceNameOf(w, category, *v);
  return made ? made : text;
}

// The operators of a colour, lower-case for the fill, upper-case for the stroke.
void writeColour(IPContentWriter& w, const IPColour& c, bool stroke) {
  const char* gray = stroke ? " G" : " g";
  const char* rgb = stroke ? " RG" : " rg";
  const char* cmyk = stroke ? " K" : " k";
  bool device = c.kind >= 1 && c.kind <= 6 && !c.spaceName;
  if (device || (!c.spaceName && c.kind != IP_COLOUR_PATTERN)) {
    if (c.count != 1 && c.count != 3 && c.count != 4) return;
    w.put("\n");
    for (int i = 0; i < c.count; i++) w.put(i ? " " : ""), w.put(num(c.c[i]));
    w.put(c.count == 1 ? gray : c.count == 3 ? rgb : cmyk);
    return;
  }
  w.put("\n");
  const char* space = c.spaceName ? translatedName(w, "ColorSpace", c.resources, c.spaceName) : nullptr;
  w.putName(space ? space : "Pattern");
  w.put(stroke ? " CS" : " cs");
  // A pattern colour carries components only for an uncoloured tiling pattern.
  int comps = c.count;
  if (c.kind == IP_COLOUR_PATTERN) {
    IPDict* pd = c.patternDict ? c.patternDict : c.patternStream ? ipStreamGetDict(c.patternStream) : nullptr;
    IPObj* type = pd ? ipDictGet(pd, "PatternType", IP_INT) : nullptr;
    IPObj* paint = type && type->u.i == 1 ? ipDictGet(pd, "PaintType", IP_INT) : nullptr;
    comps = paint && paint->u.i == 2 && c.base ? c.count : 0;
    kvoClearError();
  }
  for (int i = 0; i < comps; i++) {
    float v = c.c[i];
    if (c.kind == IP_COLOUR_LAB) v = i == 0 ? v * 100 : v * 255 - 128;
    w.putNum(v);
  }
  // The pattern by its object (a pattern changed through a copy has no name yet).
  const char* pattern = nullptr;
  if (c.kind == IP_COLOUR_PATTERN) {
    if (c.patternStream) pattern = resourceNameOfStream(w, "Pattern", c.patternStream, nullptr);
    else if (c.patternDict) pattern = resourceName(w, "Pattern", c.patternDict);
  }
  if (!pattern && c.patternName) pattern = ipNameGetStr(c.patternName);
  if (pattern) {
    w.put(" ");
    w.putName(pattern);
    w.put(stroke ? " SCN" : " scn");
  } else {
    w.put(stroke ? " SC" : " sc");
  }
}

}  // namespace

int ipColourWriteFill(IPContentWriter* file, IPPage* page, const IPColour* colour, int* shading) {
  if (shading) *shading = 0;
  if (!file || !colour) return 0;
  (void)page;
  // A shading colour is painted by sh, not set: the caller writes the shading.
  if (colour->kind == IP_COLOUR_SHADE) {
    if (shading) *shading = 1;
    return 0;
  }
  writeColour(*file, *colour, false);
  return file->error;
}

int ipColourWriteStroke(IPContentWriter* file, IPPage* page, const IPColour* colour) {
  if (!file || !colour) return 0;
  (void)page;
  if (colour->kind == IP_COLOUR_SHADE) return 0;
  writeColour(*file, *colour, true);
  return file->error;
}

namespace {

void setFill(IPContentWriter& w, const IPColour& c) {
  if (w.st.fillSet && !ipColourDiffers(&w.st.fill, &c)) return;
  int shading = 0;
  (void)ipColourWriteFill(&w, w.page, &c, &shading);
  w.st.fill = c;
  w.st.fillSet = true;
}

void setStroke(IPContentWriter& w, const IPColour& c) {
  if (w.st.strokeSet && !ipColourDiffers(&w.st.stroke, &c)) return;
  (void)ipColourWriteStroke(&w, w.page, &c);
  w.st.stroke = c;
  w.st.strokeSet = true;
}

void writeMatrixOp(IPContentWriter& w, const IPMatrix& m, const char* op);

bool sameMatrix(const IPMatrix* a, const IPMatrix* b) {
  if (!a || !b) return a == b;
  return a->a == b->a && a->b == b->b && a->c == b->c && a->d == b->d && a->e == b->e && a->f == b->f;
}

// The object's ExtGState stack: the same stack as written needs nothing; another one closes
// the open bracket and opens a new one with its gs operators. A soft mask is selected under
// the CTM it was read with (its group draws in that space), which is undone after the gs.
void writeExtGStates(IPContentWriter& w, const IPVis* vis) {
  // An opacity the object was given ends its stack in a dictionary that carries it.
  if (w.page && ipVisWriteOpacity(w.page, const_cast<IPVis*>(vis)) != 0) kvoClearError();
  IPDict* const* stack = vis->extGStates;
  int top = stack ? vis->extGTop : -1;
  // Inside a form: the entries in force at its Do are left out.
  int from = 0;
  if (w.baseExtGTop >= 0 && top >= w.baseExtGTop) {
    bool within = true;
    for (int i = 0; within && i <= w.baseExtGTop; i++) within = stack[i] == w.baseExtG[i];
    if (within) from = w.baseExtGTop + 1;
  }
  if (from > top) top = -1;
  const IPMatrix* maskCTM = top >= 0 ? vis->smaskCTM : nullptr;
  if (maskCTM && ipMatrixIsIdentity(maskCTM)) maskCTM = nullptr;
  IPMatrix inverse;
  if (maskCTM && calcInverseMatrix(&inverse, maskCTM) != 0) {
    kvoClearError();
    maskCTM = nullptr;
  }
  if (w.st.extGOpen) {
    bool same = top == w.st.extGTop && sameMatrix(maskCTM, w.st.smaskCTM);
    for (int i = 0; same && i <= top; i++) same = stack[i] == w.st.extG[i];
    if (same) return;
    w.restore();
  }
  if (top < 0) return;
  w.save();
  if (maskCTM) writeMatrixOp(w, *maskCTM, " cm");
  for (int i = from; i <= top; i++) {
    const char* name = resourceName(w, "ExtGState", stack[i]);
    if (!name) continue;
    w.put("\n");
    w.putName(name);
    w.put(" gs");
  }
  if (maskCTM) writeMatrixOp(w, inverse, " cm");
  w.st.extGOpen = true;
  w.st.extG = stack;
  w.st.extGTop = top;
  w.st.smaskCTM = maskCTM;
}

// The rendering intent the object was read with.
void setIntent(IPContentWriter& w, IPName* intent) {
  if (intent == w.st.intent) return;
  w.put("\n");
  w.putName(intent ? ipNameGetStr(intent) : "RelativeColorimetric");
  w.put(" ri");
  w.st.intent = intent;
}

void closeExtGStates(IPContentWriter& w) {
  if (w.st.extGOpen) w.restore();
}

// Optional content: the object's layer bracketed by /OC BDC ... EMC inside the brackets of
// the sections it was nested in (its run-time Parent chain, outermost first). Brackets the
// previous object left open stay open as far as both chains agree.
void openLayer(IPContentWriter& w, IPDict* layer) {
  if (!layer) {
    while (!w.layers.empty()) {
      w.put("\nEMC\n");
      w.layers.pop_back();
    }
    return;
  }
  if (!w.layers.empty() && w.layers.back() == layer) return;
  std::vector<IPDict*> chain;
  for (IPDict* d = layer; d && chain.size() < static_cast<size_t>(IP_OC_STACK); d = ipOCGetParent(d)) {
    if (std::find(chain.begin(), chain.end(), d) != chain.end()) break;  // a Parent circle
    chain.push_back(d);
  }
  std::reverse(chain.begin(), chain.end());
  size_t same = 0;
  while (same < w.layers.size() && same < chain.size() && w.layers[same] == chain[same]) same++;
  while (w.layers.size() > same) {
    w.put("\nEMC\n");
    w.layers.pop_back();
  }
  for (size_t i = same; i < chain.size(); i++) {
    const char* name = resourceName(w, "Properties", chain[i]);
    w.put("\n/OC ");
    w.putName(name ? name : "Missing");
    w.put(" BDC\n");
    w.layers.push_back(chain[i]);
  }
}

// ---- paths ----

// One segment: its numbers on a new line, then the operator.
int segment(void* u, std::initializer_list<float> values, const char* op) {
  IPContentWriter& w = *static_cast<IPContentWriter*>(u);
  w.put("\n");
  bool first = true;
  for (float v : values) {
    if (!first) w.out += ' ';
    w.put(coord(v));
    first = false;
  }
  w.put(op);
  return 1;
}
int segMove(const KVOPoint* p, void* u) { return segment(u, {p->x, p->y}, " m"); }
int segLine(const KVOPoint* p, void* u) { return segment(u, {p->x, p->y}, " l"); }
int segCurve(const KVOPoint* a, const KVOPoint* b, const KVOPoint* c, void* u) {
  return segment(u, {a->x, a->y, b->x, b->y, c->x, c->y}, " c");
}
int segV(const KVOPoint* a, const KVOPoint* b, void* u) { return segment(u, {a->x, a->y, b->x, b->y}, " v"); }
int segY(const KVOPoint* a, const KVOPoint* b, void* u) { return segment(u, {a->x, a->y, b->x, b->y}, " y"); }
int segRect(const KVOPoint* a, const KVOPoint* b, void* u) {
  return segment(u, {a->x, a->y, b->x - a->x, b->y - a->y}, " re");
}
// A circle as four curves (kappa 0.5523).
int segCircle(float x, float y, float r, void* u) {
  IPContentWriter& w = *static_cast<IPContentWriter*>(u);
  const float k = 0.5523f * r;
  KVOPoint s{x + r, y};
  segMove(&s, u);
  const float pts[4][6] = {{x + r, y + k, x + k, y + r, x, y + r},
                           {x - k, y + r, x - r, y + k, x - r, y},
                           {x - r, y - k, x - k, y - r, x, y - r},
                           {x + k, y - r, x + r, y - k, x + r, y}};
  for (const auto& p : pts) {
    KVOPoint a{p[0], p[1]}, b{p[2], p[3]}, c{p[4], p[5]};
    segCurve(&a, &b, &c, u);
  }
  w.put("\nh");
  return 1;
}
int segClose(void* u) {
  static_cast<IPContentWriter*>(u)->put("\nh");
  return 1;
}

void writeNodes(IPContentWriter& w, const IPVis* path) {
  IPPathEnumHandlers h{};
  h.move = segMove;
  h.line = segLine;
  h.curve = segCurve;
  h.curveY = segY;
  h.curveV = segV;
  h.rect = segRect;
  h.circle = segCircle;
  h.twoPoints = segV;
  h.close = segClose;
  // A lone move is handed out too.
  const IPPathNode* n = path->u.path.nodes;
  if (n && !n->next && ipPathNodeKind(n) == IP_PATH_NODE_MOVE) {
    KVOPoint p{n->v[0], n->v[1]};
    segMove(&p, &w);
    return;
  }
  ipPathEnum(path, &h, &w);
}

const char* paintOperator(int kind) {
  switch (kind) {
    case 1:
    case 20: return "\nB";
    case 3:
    case 21: return "\nB*";
    case 5:
    case 22: return "\nf";
    case 6:
    case 23: return "\nf*";
    case 10: return "\nn";
    case 15: return "\nS";
    case 18: return "\nW\nn";
    case 19: return "\nW*\nn";
    default: return nullptr;
  }
}

void setDash(IPContentWriter& w, IPArray* dash, float phase) {
  if (!w.st.dashUnknown && dash == w.st.dash && (!dash || phase == w.st.dashPhase)) return;
  w.st.dashUnknown = false;
  w.put("\n[");
  for (int32_t i = 0; dash && i < ipArrayGetCount(dash); i++) {
    IPObj* e = ipArrayGet(dash, i);
    float d = !e ? 0 : e->type == IP_INT ? static_cast<float>(e->u.i) : e->type == IP_REAL ? e->u.r : 0;
    w.put(i ? " " : "");
    w.put(num(d));
  }
  w.put("] ");
  w.put(num(dash ? phase : 0));
  w.put(" d");
  w.st.dash = dash;
  w.st.dashPhase = dash ? phase : 0;
}

void writeLineStyle(IPContentWriter& w, const IPVis* v) {
  const IPPath& p = v->u.path;
  if (p.lineJoin != w.st.join) {
    w.put("\n");
    w.put(std::to_string(p.lineJoin).c_str());
    w.put(" j");
    w.st.join = p.lineJoin;
  }
  if (p.lineCap != w.st.cap) {
    w.put("\n");
    w.put(std::to_string(p.lineCap).c_str());
    w.put(" J");
    w.st.cap = p.lineCap;
  }
  float miter = p.miterLimit == 0 ? 10 : p.miterLimit;
  if (std::fabs(miter - w.st.miter) >= 0.0005f) {
    w.put("\n");
    w.put(num(miter));
    w.put(" M");
    w.st.miter = miter;
  }
  if (std::fabs(p.drawnLineWidth - w.st.width) >= 0.0005f) {
    w.put("\n");
    w.put(p.drawnLineWidth > 0 ? coord(p.drawnLineWidth) : "0");
    w.put(" w");
    w.st.width = p.drawnLineWidth;
  }
  setDash(w, p.dash, p.dashPhase);
}


// A shading fill: the shading under the matrix it was painted with.
void writeShade(IPContentWriter& w, IPVis* v) {
  const IPColour& c = v->fill;
  const char* name = c.patternDict ? resourceName(w, "Shading", c.patternDict) : nullptr;
  if (!name && c.patternName) name = ipNameGetStr(c.patternName);
  if (!name) return;
  writeExtGStates(w, v);
  setIntent(w, v->intent);
  openLayer(w, v->layer);
  if (v->locked) w.put("\n/KestuLock BMC\n");
  w.save();
  writeMatrixOp(w, v->u.path.matrix, " cm");
  w.put("\n");
  w.putName(name);
  w.put(" sh");
  w.restore();
  if (v->locked) w.put("\nEMC\n");
}

}  // namespace

int ipPathWritePaintOp(IPPage* page, IPContentWriter* file, const IPVis* path) {
  (void)page;
  if (!file || !path) return 0;
  const char* op = paintOperator(path->paint);
  if (!op) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, ipGStrTranslate("Unknown Path painting operator"));
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  file->put(op);
  return 0;
}

IPVis* ipPathWriteToFile(IPPage* page, IPVis* v, IPContentWriter* file) {
  if (!file || !v) return nullptr;
  IPContentWriter& w = *file;
  (void)page;
  int kind = v->paint;
  if (kind == IP_PATH_SHADE) {
    writeShade(w, v);
    return w.error ? nullptr : v;
  }
  if (!paintOperator(kind) || v->guideFlags || !v->u.path.nodes) return v;
  // Paths beyond the coordinate range a reader accepts are written all the same: their
  // numbers are finite floats.
  bool painted = kind != 10 && kind != 18 && kind != 19;
  if (painted) {
    writeExtGStates(w, v);
    setIntent(w, v->intent);
  }
  if (kind == 1 || kind == 3 || kind == 5 || kind == 6 || (kind >= 20 && kind <= 23)) setFill(w, v->fill);
  if (kind == 1 || kind == 3 || kind == 15 || kind == 20 || kind == 21) {
    setStroke(w, v->stroke);
    writeLineStyle(w, v);
  }
  bool locked = v->locked != 0, redact = v->u.path.redact != 0;
  openLayer(w, v->layer);
  if (locked) w.put("\n/KestuLock BMC\n");
  if (redact) w.put("\n/Redact BMC\n");
  writeNodes(w, v);
  if (int rc = ipPathWritePaintOp(page, file, v)) w.error = rc;
  if (redact) w.put("\nEMC\n");
  if (locked) w.put("\nEMC\n");
  return w.error ? nullptr : v;
}

namespace {


// A matrix as the six numbers of op: its scale and skew to a millionth (three decimals would
// scale a form by 0.666 instead of 0.66614 and move what it draws far from the origin by a
// tenth of a point), its offsets as path coordinates.
void writeMatrixOp(IPContentWriter& w, const IPMatrix& m, const char* op) {
  w.put("\n");
  w.put(kvoFormatFloat("%.6f", m.a));
  for (float x : {m.b, m.c, m.d}) {
    w.out += ' ';
    w.put(kvoFormatFloat("%.6f", x));
  }
  w.out += ' ';
  w.put(coord(m.e));
  w.out += ' ';
  w.put(coord(m.f));
  w.put(op);
}

}  // namespace

int ipImageWriteInline(IPPage* page, IPVis* v, IPContentWriter* file) {
  if (!file || !v) return 0;
  IPContentWriter& w = *file;
  (void)page;
  IPImage& im = *v->u.image;
  IPSTRING* data = static_cast<IPSTRING*>(im.samples);
  if (!im.stream || !im.stream->dict || !data) return 0;
  w.put("\nBI");
  for (IPDictEntry* e = ipDictFirstEntry(im.stream->dict); e; e = ipDictNextEntry(e)) {
    if (e->value.type == IP_OPERATOR) continue;
    w.put(" ");
    w.putName(e->key);
    w.put(" ");
    w.putObj(&e->value);
  }
  w.put("\nID ");
  w.out.append(reinterpret_cast<const char*>(data->bytes), data->length);
  w.put("\nEI");
  return w.error;
}

namespace {

// What a form drawn by reference inherits at its Do (its content may paint without setting
// its colour space, colour, line style or text state): established inside the form's q, in
// the form's parent space (after its cm).
void writeInherited(IPContentWriter& w, const IPFormInherited& in) {
  if (!in.recorded) return;
  setFill(w, in.fill);
  setStroke(w, in.stroke);
  auto op = [&w](const char* value, const char* name) {
    w.put("\n");
    w.put(value);
    w.put(name);
  };
  if (std::fabs(in.lineWidth - w.st.width) >= 0.0005f) {
    op(in.lineWidth > 0 ? num(in.lineWidth) : "0", " w");
    w.st.width = in.lineWidth;
  }
  if (in.lineJoin != w.st.join) {
    op(std::to_string(in.lineJoin).c_str(), " j");
    w.st.join = in.lineJoin;
  }
  if (in.lineCap != w.st.cap) {
    op(std::to_string(in.lineCap).c_str(), " J");
    w.st.cap = in.lineCap;
  }
  float miter = in.miterLimit == 0 ? 10 : in.miterLimit;
  if (std::fabs(miter - w.st.miter) >= 0.0005f) {
    op(num(miter), " M");
    w.st.miter = miter;
  }
  setDash(w, in.dash, in.dashPhase);
  // The text state: the writer's own text sets Tc, Tw and Tr as it goes and keeps Tz, TL and
  // Ts at their defaults.
  if (in.font) {
    if (const char* font = resourceName(w, "Font", ipFontGetDict(in.font))) {
      w.put("\n");
      w.putName(font);
      w.putNum(in.fontSize);
      w.put(" Tf");
    }
  }
  if (std::fabs(in.charSpacing - w.st.tc) >= 0.00005f) {
    op(num(in.charSpacing), " Tc");
    w.st.tc = in.charSpacing;
  }
  if (std::fabs(in.wordSpacing - w.st.tw) >= 0.00005f) {
    op(num(in.wordSpacing), " Tw");
    w.st.tw = in.wordSpacing;
  }
  if (in.horizScaling != 100) op(num(in.horizScaling), " Tz");
  if (in.leading != 0) op(num(-in.leading), " TL");
  if (in.rise != 0) op(num(in.rise), " Ts");
  if (in.renderMode != w.st.tr) {
    op(std::to_string(in.renderMode).c_str(), " Tr");
    w.st.tr = in.renderMode;
  }
}

// A form: unchanged, it is drawn by reference (its name under its group's matrix); changed,
// a plain form's objects are written in place, any other form's stream is written again
// from its objects (in page space) and drawn with the identity matrix.
}  // namespace

int ipFormWriteToFile(IPPage* page, IPVis* g, IPContentWriter* file) {
  if (!file || !g) return 0;
  IPContentWriter& w = *file;
  (void)page;
  IPFormRecord* rec = ipFormGetRecord(g);
  if (!rec || !rec->stream) {
    walk(w, g->child, false);
    return w.error;
  }
  bool changed = rec->modified || g->hidden || ipFormHasFieldText(g);
  if (changed && ipFormIsPlain(g)) {
    walk(w, g->child, false);
    return w.error;
  }
  if (changed) {
    if (int rc = ipFormModifyStream(w.page, g)) {
      w.error = rc;
      return rc;
    }
  }
  const char* name = resourceNameOfStream(w, "XObject", rec->stream, rec->name);
  if (!name) return 0;
  writeExtGStates(w, g);
  setIntent(w, g->intent);
  // The layer in force where the form was drawn (its own OC entry stays in its dictionary).
  openLayer(w, g->layer);
  w.save();
  IPMatrix m = g->u.group.matrix;
  if (!ipMatrixIsIdentity(&m)) writeMatrixOp(w, m, " cm");
  if (!changed) writeInherited(w, rec->inherited);
  w.put("\n");
  w.putName(name);
  w.put(" Do");
  w.restore();
  return w.error;
}

namespace {

// The codes of a text object as one string, or as a TJ array where a character stands apart
// from where the one before it leaves the pen (text joined across TJ adjustments); markers
// are left out. Positions are compared in the text space of the written Tm (font size 1).

// Whether a string of the text's font shows the code. Letter-spacing markers stand for no
// glyph. A one-byte font's codes are bytes: a code above 255 (the blank glyph that stands for
// a space the font has no glyph for) is none of its codes and is not written; the positions of
// what follows keep its advance.
bool shownCode(const IPText& t, const CodeChar& c) {
  if (ipCodeIsLetterSpacingMarker(c)) return false;
  if (c.code <= 255 || !t.font) return true;
  return (t.flags & 0x100) != 0 || ipFontIsCID(t.font) || (t.font->kind & IP_FONT_UNICODE) != 0;
}

}  // namespace

float computeCommonTc(const IPVis* text, float tc) {
  if (!text || text->type != IP_VIS_TEXT || !text->u.text.codes || !text->u.text.font) return tc;
  const IPText& t = text->u.text;
  const IPMatrix& m = t.matrix;
  float det = m.a * m.d - m.b * m.c;
  if (det == 0 || !std::isfinite(det)) return tc;
  const IPFont* font = t.font;
  float a = font->fontMatrix.a != 0 ? font->fontMatrix.a : 0.001f;
  float d = font->fontMatrix.d != 0 ? font->fontMatrix.d : 0.001f;
  // The gap (thousandths of text space) between where each glyph stands and where the one
  // before it leaves the pen, along the line by the writing mode.
  std::vector<float> gaps;
  bool have = false;
  float expected = 0;
  for (int32_t i = 0; i < t.codes->count; i++) {
    const CodeChar& c = t.codes->chars[i];
    if (!shownCode(t, c)) continue;
    float dx = c.startX - m.e, dy = c.startY - m.f;
    float u = font->vertical ? (m.a * dy - m.b * dx) / det : (m.d * dx - m.c * dy) / det;
    if (have) gaps.push_back((u - expected) * 1000);
    float advance = ipFontGetCharWidth(font, c.code, nullptr) * (font->vertical ? d : a);
    expected = u + advance + (c.code == 32 ? t.wordSpacing / (t.setSize != 0 ? t.setSize : 1) : 0);
    have = true;
  }
  // The most frequent gap (gaps within 0.01 counted together), when it occurs more than once.
  float best = 0;
  size_t bestCount = 1;
  for (size_t i = 0; i < gaps.size(); i++) {
    size_t n = 0;
    for (float g : gaps) n += std::fabs(g - gaps[i]) < 0.01f;
    if (n > bestCount) {
      bestCount = n;
      best = gaps[i];
    }
  }
  return bestCount > 1 ? tc - best / 1000 : tc;
}

namespace {

// The codes first..first+count of the code string (a range within it; false for none) as the
// bytes a string operand shows, written at out (room for two bytes a code): their number in
// *length, and whether a code took two.
bool shownBytes(const IPText& t, const CodeString* codes, int32_t first, int32_t count, uint8_t* out,
                uint32_t* length, bool* twoBytes) {
  *length = 0;
  *twoBytes = false;
  if (!codes || first < 0 || count < 0) return false;
  if (first + count > codes->count) count = codes->count - first;
  // Codes read as two bytes are written as two; so is any code above 255, and any code of a
  // CID-keyed font whose encoding reads its byte as the start of a two-byte code (a char typed
  // in an Identity-H font, such as a space or a bracket, has a code below 256).
  bool twoByteFont = (t.flags & 0x100) != 0;
  const bool cid = t.font && ipFontIsCID(t.font);
  const CMap* cmap = cid ? ipFontGetEncodingCMap(t.font) : nullptr;
  for (int32_t i = first; i < first + count; i++) {
    const CodeChar& c = codes->chars[i];
    if (!shownCode(t, c)) continue;
    if (twoByteFont || c.code > 255 || (cid && ipCMapCodeBytes(cmap, c.code & 0xFF) > 1)) {
      out[(*length)++] = static_cast<uint8_t>(c.code >> 8);
      *twoBytes = true;
    }
    out[(*length)++] = static_cast<uint8_t>(c.code & 0xFF);
  }
  return true;
}

// The same as a string of its own (the caller frees it); null with the error.
IPSTRING* codesToIPString(const IPText& t, const CodeString* codes, int32_t first, int32_t count) {
  if (!codes || first < 0 || count < 0) return nullptr;
  if (first + count > codes->count) count = codes->count - first;
  if (count < 0) count = 0;
  size_t bytes = sizeof(IPSTRING) + 2 * static_cast<size_t>(count);
  auto* str = static_cast<IPSTRING*>(kvoMalloc(bytes, "ipCharStringToIPString"));
  if (!str) return nullptr;
  str->bytes = reinterpret_cast<uint8_t*>(str + 1);
  bool twoBytes = false;
  (void)shownBytes(t, codes, first, count, str->bytes, &str->length, &twoBytes);
  str->hex = twoBytes ? 1 : 0;
  return str;
}

}  // namespace

IPSTRING* ipCharStringToIPString(const IPVis* text, int32_t first, int32_t count) {
  if (!text || text->type != IP_VIS_TEXT) return nullptr;
  return codesToIPString(text->u.text, text->u.text.codes, first, count);
}


namespace {

bool isSpaceMarker(const IPVis* v);
IPVis* collectLineRun(IPPage* page, IPVis* first, IPVis* stop);

void appendHex(std::string* array, const IPSTRING* str) {
  static const char kDigits[] = "0123456789ABCDEF";
  *array += array->empty() ? "<" : " <";
  for (uint32_t k = 0; k < str->length; k++) {
    *array += kDigits[str->bytes[k] >> 4];
    *array += kDigits[str->bytes[k] & 15];
  }
  *array += '>';
}

// The codes of the run from v to last (text objects that share one TJ array; see
// ipTextCollectRun), measured in the text space of v's matrix. A glyph off the baseline (a
// shaped mark's y offset) is shown in a string of its own under the text rise, rise plus its
// offset; the rise goes back to rise after it.
void writeShownCodes(IPContentWriter& w, IPVis* v, IPVis* last, float tc, float tw, float rise) {
  IPText& t = v->u.text;
  const IPMatrix& m = t.matrix;
  // In double precision: a pen summed in floats over a long run drifts by a ten-thousandth of
  // a point, enough to move glyphs across a renderer's quarter-pixel grid.
  const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
  bool measure = det != 0 && std::isfinite(det) && t.font && !t.font->vertical;
  const double a = t.font && t.font->fontMatrix.a != 0 ? t.font->fontMatrix.a : 0.001;
  std::string array;
  bool numbers = false;
  double expected = 0;
  // The bytes shown since the last adjustment: one string, whichever objects they come from.
  std::string pending;
  auto flushPending = [&]() {
    if (pending.empty()) return;
    if (!array.empty()) numbers = true;  // a second string in the array needs the TJ form
    IPSTRING str{};
    str.bytes = reinterpret_cast<uint8_t*>(pending.data());
    str.length = static_cast<uint32_t>(pending.size());
    appendHex(&array, &str);
    pending.clear();
  };
  // The array so far as one show, for a change of the text rise.
  bool shown = false;
  double offset = 0;  // the y offset under which the glyphs are shown
  auto closeShow = [&]() {
    if (array.empty()) return;
    w.put(numbers ? "[" : "");
    w.put(array.c_str());
    w.put(numbers ? "] TJ" : " Tj");
    array.clear();
    numbers = false;
    shown = true;
  };
  for (IPVis* o = v;; o = o->next) {
    if (o != v && isSpaceMarker(o)) {
      if (o == last || !o->next) break;
      continue;
    }
    // A shaped char shows its cluster glyphs.
    CodeString* shaped = ipTextShownCodes(o);
    const CodeString* codes = shaped ? shaped : o->u.text.codes;
    int32_t runStart = 0;
    auto flush = [&](int32_t end) {
      if (end <= runStart) return;
      // Straight onto the pending bytes: a reflowed page writes its chars one by one.
      size_t at = pending.size();
      pending.resize(at + 2 * static_cast<size_t>(end - runStart));
      uint32_t length = 0;
      bool twoBytes = false;
      (void)shownBytes(o->u.text, codes, runStart, end - runStart, reinterpret_cast<uint8_t*>(pending.data() + at),
                       &length, &twoBytes);
      pending.resize(at + length);
    };
    for (int32_t i = 0; codes && i < codes->count; i++) {
      const CodeChar& c = codes->chars[i];
      if (!shownCode(o->u.text, c)) continue;
      if (measure) {
        // The character's origin along the line in text space.
        const double dx = static_cast<double>(c.startX) - m.e, dy = static_cast<double>(c.startY) - m.f;
        const double u = (m.d * dx - m.c * dy) / det;
        // Shown glyphs stand where the char's rise lifts them: the offset is what lies beyond.
        const double across = shaped ? (m.a * dy - m.b * dx) / det - rise : 0;
        if (std::fabs(across - offset) >= 0.0005) {
          flush(i);
          flushPending();
          closeShow();
          runStart = i;
          offset = std::round(across * 100000) / 100000;
          w.put("\n");
          w.put(kvoFormatFloat("%.5f", rise + offset));
          w.put(" Ts\n");
        }
        // expected follows the pen as a reader moves it through what is written, so gaps too
        // small to write do not add up along a long run. Gaps keep two decimals: at 17 pt a
        // tenth of a unit is a thousandth of a point, enough to move a glyph to the next
        // quarter pixel of a renderer's grid; a third decimal would only carry the noise of
        // the positions (a -150 read back as -150.001 puts a space into extracted text).
        const double gap = (u - expected) * 1000;
        if (std::fabs(gap) >= 0.01) {
          flush(i);
          flushPending();
          runStart = i;
          const double written = std::round(gap * 100) / 100;
          array += ' ';
          array += kvoFormatFloat("%.2f", -written);
          numbers = true;
          expected += written / 1000;
        }
        expected += a * ipFontGetCharWidth(t.font, c.code, nullptr) + tc + (c.code == 32 ? tw : 0);
      }
    }
    flush(codes ? codes->count : 0);
    free(shaped);
    if (o == last || !o->next) break;
  }
  flushPending();
  if (array.empty() && !shown) array = "<>";
  closeShow();
  if (offset != 0) {
    w.put("\n");
    w.put(kvoFormatFloat("%.5f", rise));
    w.put(" Ts");
  }
}

// A text object: its font at size 1 under its text rendering matrix, the spacing scaled to
// that size, its codes as one string.
}  // namespace

int ipTextWriteToFile(IPPage* page, IPVis* v, IPContentWriter* file, IPVis** lastWritten) {
  if (lastWritten) *lastWritten = nullptr;
  if (!file || !v) return 0;
  IPContentWriter& w = *file;
  (void)page;
  IPText& t = v->u.text;
  const char* font = t.font ? resourceName(w, "Font", ipFontGetDict(t.font)) : nullptr;
  if (!font || !t.codes || t.codes->count == 0) return 0;
  writeExtGStates(w, v);
  setIntent(w, v->intent);
  // Hidden text (the overflow of a text box) is kept but not painted.
  int mode = ipTextIsInvisible(v) ? 3 : v->textRender & 0x0F;
  if (mode == 0 || mode == 2 || mode == 4 || mode == 6) setFill(w, v->fill);
  if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
    setStroke(w, v->stroke);
    if (std::fabs(v->lineWidth - w.st.width) >= 0.0005f) {
      w.put("\n");
      w.put(v->lineWidth > 0 ? num(v->lineWidth) : "0");
      w.put(" w");
      w.st.width = v->lineWidth;
    }
  }
  openLayer(w, v->layer);
  if (v->locked) w.put("\n/KestuLock BMC\n");
  w.put("\nBT\n");
  w.putName(font);
  w.put(" 1 Tf");
  float size = t.setSize != 0 ? t.setSize : 1;
  float tc = t.charSpacing / size, tw = t.wordSpacing / size;
  // The state keeps the spacing as written (a reader has the written digits), and the glyphs
  // are placed against that: a spacing left unwritten because it is within the rounding of the
  // state's would otherwise shift every glyph of a long run by that rounding.
  if (std::fabs(tc - w.st.tc) >= 0.00005f) {
    const char* text = kvoFormatFloat("%.5f", tc);
    w.put("\n");
    w.put(text);
    w.put(" Tc");
    w.st.tc = std::strtof(text, nullptr);
  }
  if (std::fabs(tw - w.st.tw) >= 0.00005f) {
    const char* text = kvoFormatFloat("%.5f", tw);
    w.put("\n");
    w.put(text);
    w.put(" Tw");
    w.st.tw = std::strtof(text, nullptr);
  }
  tc = w.st.tc;
  tw = w.st.tw;
  if (mode != w.st.tr) {
    w.put("\n");
    w.put(std::to_string(mode).c_str());
    w.put(" Tr");
    w.st.tr = mode;
  }
  IPMatrix m = t.matrix;
  w.put("\n");
  w.put(kvoFormatFloat("%.5f", m.a));
  for (float x : {m.b, m.c, m.d}) {
    w.out += ' ';
    w.put(kvoFormatFloat("%.5f", x));
  }
  // The origin as precisely as it is held: a renderer rounds glyph origins to its pixel grid,
  // and a baseline a ten-thousandth of a point off can fall on the other side of a boundary.
  w.out += ' ';
  w.put(textOrigin(m.e).c_str());
  w.out += ' ';
  w.put(textOrigin(m.f).c_str());
  w.put(" Tm\n");
  // A raised or lowered char of a text line: its matrix stands on the baseline and the rise (a
  // share of its size) is written as the text rise in the matrix's units, then reset (such
  // chars are written one by one). Text as read keeps the rise in its matrix.
  float riseScale = std::sqrt(m.c * m.c + m.d * m.d);
  bool raised = v->line && std::fabs(t.rise) > 0.0005f && riseScale > 0;
  const float rise = raised ? t.rise * t.fontSize / riseScale : 0;
  if (raised) {
    w.put(kvoFormatFloat("%.5f", rise));
    w.put(" Ts\n");
  }
  IPVis* last = w.lineRuns ? collectLineRun(w.page, v, w.stop) : ipTextCollectRun(v, w.stop);
  // Text read with a replacement text keeps it (such an object is a run of its own).
  if (t.actualText) {
    w.put("/Span << /ActualText <");
    char unit[8];
    std::snprintf(unit, sizeof unit, "%02x%02x", 254, 255);
    w.put(unit);
    for (const char16_t* u = t.actualText; *u; u++) {
      std::snprintf(unit, sizeof unit, "%02x%02x", (*u >> 8) & 0xFF, *u & 0xFF);
      w.put(unit);
    }
    w.put("> >> BDC\n");
  }
  writeShownCodes(w, v, last, tc, tw, rise);
  if (t.actualText) w.put("\nEMC");
  if (raised) w.put("\n0 Ts");
  w.put("\nET");
  if (v->locked) w.put("\nEMC\n");
  if (lastWritten) *lastWritten = last;
  return w.error;
}

namespace {

// Whether the text object is underlined or struck through (a record with both off, as an undone
// decoration leaves it, is none).
bool decorated(const IPVis* v) {
  auto* record = static_cast<const IPTextDecoration*>(v->u.text.decoration);
  return record && (ipTDIsOn(record, 0) || ipTDIsOn(record, 1));
}

// Whether a run can start at the text object (see ipTextCollectRun).
bool canStartRun(const IPVis* first) {
  if (!first || first->type != IP_VIS_TEXT || !first->u.text.font || first->u.text.font->vertical ||
      first->opacityFixed)
    return false;
  const IPText& f = first->u.text;
  const IPMatrix& m = f.matrix;
  float det = m.a * m.d - m.b * m.c;
  return det != 0 && std::isfinite(det) && f.rise == 0 && !decorated(first) && !f.actualText;
}

// Whether the text object o can share the TJ array of the run that starts at first.
bool joinsRun(const IPVis* first, const IPVis* o, bool anySpacing = false) {
  if (o->type != IP_VIS_TEXT || o->skipRender || !o->u.text.codes || o->u.text.codes->count == 0 || o->u.text.actualText)
    return false;
  const IPText& f = first->u.text;
  const IPMatrix& m = f.matrix;
  float det = m.a * m.d - m.b * m.c;
  auto near = [](float x, float y) { return std::fabs(x - y) < 0.0005f; };
  int mode = first->textRender & 0x0F;
  bool fills = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  bool strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  float size = f.setSize != 0 ? f.setSize : 1;
  const IPText& t = o->u.text;
  const IPMatrix& n = t.matrix;
  float oSize = t.setSize != 0 ? t.setSize : 1;
  // In a text line the marks read with a char (breaks, spaces, direction) say nothing about how
  // it is shown.
  const uint16_t marks = anySpacing ? static_cast<uint16_t>(IP_TEXT_LINE_BREAK | IP_TEXT_LINE_WRAP | IP_TEXT_TAB_TRAILERS |
                                                            IP_TEXT_PARA_BREAK | IP_TEXT_LINE_HYPHEN | IP_TEXT_ANALYSED |
                                                            IP_TEXT_SPACE | IP_TEXT_LTR | IP_TEXT_RTL)
                                    : 0;
  if (t.font != f.font || (t.flags & ~marks) != (f.flags & ~marks) || t.rise != 0 || decorated(o) || !near(t.fontSize, f.fontSize) ||
      !near(n.a, m.a) || !near(n.b, m.b) || !near(n.c, m.c) || !near(n.d, m.d))
    return false;
  if (!anySpacing &&
      (!near(t.charSpacing / oSize, f.charSpacing / size) || !near(t.wordSpacing / oSize, f.wordSpacing / size)))
    return false;
  // The same baseline: the origin's offset across the line, in text space.
  float dx = n.e - m.e, dy = n.f - m.f;
  if (std::fabs((m.a * dy - m.b * dx) / det) > 0.001f) return false;
  if ((o->textRender & 0x0F) != mode || o->opacityFixed || o->locked != first->locked || o->layer != first->layer ||
      o->intent != first->intent || o->extGTop != first->extGTop || o->smaskCTM != first->smaskCTM)
    return false;
  for (int16_t i = 0; i <= o->extGTop; i++)
    if (!o->extGStates || !first->extGStates || o->extGStates[i] != first->extGStates[i]) return false;
  if (fills && ipColourCompare(&o->fill, &first->fill) != 0) return false;
  if (strokes && (ipColourCompare(&o->stroke, &first->stroke) != 0 || !near(o->lineWidth, first->lineWidth)))
    return false;
  return true;
}

// A word-gap marker of a text line (the program's own space char): not written, its gap is
// kept by the positions of the chars around it.
bool isSpaceMarker(const IPVis* v) {
  if (!ipTLCharIsMarker(v)) return false;
  int32_t code = ipTLCharCode(v);
  return code == static_cast<int32_t>(IP_TL_SPACE_MARK) || code == 32 || code == 160;
}

// The run of a text line's chars from first on: the chars that follow it in the same line with
// no mark between them (ipTLCharContinuesRun) and that can share its TJ array; word-gap markers
// between them are passed over. The last char joined; first itself when none joins.
IPVis* collectLineRun(IPPage* page, IPVis* first, IPVis* stop) {
  if (!canStartRun(first)) return first;
  IPVis* last = first;
  for (IPVis* o = first->next; o && o != stop; o = o->next) {
    if (o->type == IP_VIS_TEXT && o->line == first->line && isSpaceMarker(o)) continue;
    // Each char stands where the run's adjustments put it: the chars' own spacing may differ
    // (a justified line spreads its letters).
    if (!ipTLCharContinuesRun(page, first, o) || !joinsRun(first, o, true)) break;
    last = o;
  }
  return last;
}

}  // namespace

IPVis* ipTextCollectRun(IPVis* first, IPVis* stop) {
  if (!canStartRun(first)) return first;
  IPVis* last = first;
  for (IPVis* o = first->next; o && o != stop && joinsRun(first, o); o = o->next) last = o;
  return last;
}

namespace {

// ---- images and marked content ----

void writeImage(IPContentWriter& w, IPVis* v);
void writeMatrixOp(IPContentWriter& w, const IPMatrix& m, const char* op);

// An image and the strips combined onto it, each as it was read.
}  // namespace

int ipImageWriteToFile(IPPage* page, IPVis* v, IPContentWriter* file) {
  if (!file) return 0;
  (void)page;
  for (int n = 0; v && n < 1000000 && !file->error; v = v->u.image->combined, n++) writeImage(*file, v);
  return file->error;
}

namespace {

void writeImage(IPContentWriter& w, IPVis* v) {
  IPImage& im = *v->u.image;
  writeExtGStates(w, v);
  setIntent(w, v->intent);
  w.save();
  openLayer(w, v->layer);
  if (v->locked) w.put("\n/KestuLock BMC\n");
  if (im.imageMask) setFill(w, v->fill);
  writeMatrixOp(w, im.matrix, " cm");
  const char* name = v->type == IP_VIS_IMAGE ? resourceNameOfStream(w, "XObject", im.stream, im.name) : nullptr;
  if (name) {
    w.put("\n");
    w.putName(name);
    w.put(" Do");
  } else if (v->type == IP_VIS_INLINE_IMAGE && im.stream && im.stream->dict) {
    (void)ipImageWriteInline(w.page, v, &w);
  }
  if (v->locked) w.put("\nEMC\n");
  w.restore();
}

void writeMarked(IPContentWriter& w, IPVis* v) {
  const char* tag = v->tag ? v->tag : "Tag";
  switch (v->type) {
    case IP_VIS_BMC:
      w.put("\n");
      w.putName(tag);
      w.put(" BMC");
      w.markedDepth++;
      break;
    case IP_VIS_BDC:
    case IP_VIS_DP:
      w.put("\n");
      w.putName(tag);
      w.put(" ");
      // A named property list by the name the written Resources hold it under.
      if (v->u.marked.type == IP_NAME && v->markedDict) {
        const char* name = resourceName(w, "Properties", v->markedDict);
        w.putName(name ? name : ipNameGetStr(v->u.marked.u.name));
      } else {
        w.putObj(&v->u.marked);
      }
      w.put(v->type == IP_VIS_BDC ? "\nBDC" : "\nDP");
      if (v->type == IP_VIS_BDC) w.markedDepth++;
      break;
    case IP_VIS_MP:
      w.put("\n");
      w.putName(tag);
      w.put("\nMP");
      break;
    case IP_VIS_EMC:
      if (w.markedDepth >= 0) {
        w.put("\nEMC");
        w.markedDepth--;
      }
      break;
    default:
      break;
  }
}

// The objects from `first` inside a saved graphics state of their own.
void walkSaved(IPContentWriter& w, IPVis* first) {
  closeExtGStates(w);
  w.save();
  walk(w, first, false);
  closeExtGStates(w);
  w.restore();
}

void writeGroup(IPContentWriter& w, IPVis* g) {
  uint8_t kind = g->groupKind;
  if (kind == IP_GROUP_INTERACTIVE) return;
  IPVis* child = g->child;
  if (kind == IP_GROUP_FORM) {
    (void)ipFormWriteToFile(w.page, g, &w);
    return;
  }
  if (kind == IP_GROUP_CLIP || kind == IP_GROUP_SHADE) {
    walkSaved(w, child);
    return;
  }
  if (kind == IP_GROUP_SELECT) {
    closeExtGStates(w);
    w.save();
    bool tagged = g->properties != nullptr;
    if (tagged) {
      w.put("\n/KestuGroup\n<< /KestuGroup /Group");
      IPObj v;
      ipObjSetDict(g->properties, &v);
      for (IPDictEntry* e = ipDictFirstEntry(g->properties); e; e = ipDictNextEntry(e)) {
        uint8_t t = e->value.type;
        if (t != IP_NAME && t != IP_STRING && t != IP_BOOL && t != IP_INT && t != IP_REAL) continue;
        w.put(" ");
        w.putName(e->key);
        w.put(" ");
        w.putObj(&e->value);
      }
      w.put(" >>\nBDC");
    }
    walk(w, child, false);
    closeExtGStates(w);
    if (tagged) w.put("\nEMC");
    w.restore();
    return;
  }
  // A text box drawn among the page's other objects leaves the state as it found it: a form
  // drawn after it would inherit its font (text a form shows with no font of its own, which
  // draws nothing, would show).
  bool among = false;
  for (const IPVis* n = g->next; n && !among; n = n->next)
    among = !(n->type == IP_VIS_GROUP && n->groupKind == IP_GROUP_GALLEY);
  if (kind == IP_GROUP_GALLEY && among) {
    walkSaved(w, child);
    return;
  }
  walk(w, child, false);
}

// A KvoTDD point before a text whose decoration differs from the last one written (an empty
// dictionary ends a decorated run).
void writeDecorationPoint(IPContentWriter& w, IPVis* v) {
  auto* record = static_cast<const IPTextDecoration*>(v->u.text.decoration);
  if (ipTDEqual(record, w.decoration)) return;
  w.decoration = ipTDIsOn(record, 0) || ipTDIsOn(record, 1) ? record : nullptr;
  w.put("\n/KvoTDD <<");
  const char* keys[2] = {"TDUnder", "TDStrike"};
  for (int kind = 0; kind < 2; kind++) {
    if (!ipTDIsOn(record, kind)) continue;
    char* props = ipTDToStr(v, kind);
    if (!props) {
      w.error = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      return;
    }
    w.put(" /");
    w.put(keys[kind]);
    w.put(" << ");
    w.put(props);
    w.put(">>");
    free(props);
  }
  w.put(" >> DP\n");
}

// A KvoTDA point before a decoration path of the decoration pass, naming its uid.
void writeDecorationColourPoint(IPContentWriter& w, IPVis* v) {
  char uid[16] = {0};
  if (!ipPageGetDecorationUid(w.page, v, uid)) return;
  w.put("\n/KvoTDA << /uid ");
  w.putName(uid);
  w.put(" >> DP\n");
}

// The point a marker char of a text line is written as ("" for one written as nothing), or null
// for a char written as text.
const char* markerPoint(const IPVis* v) {
  if (!ipTLCharIsMarker(v)) return nullptr;
  if (isSpaceMarker(v)) return "Space";
  switch (ipTLCharCode(v)) {
    case IP_TL_MARK_TAB:
      return "Tab";
    case IP_TL_MARK_PARA:
      return "ParaBreak";
    case IP_TL_MARK_LINE:
      return "LineBreak";
    case IP_TL_MARK_STYLE:
      return "";
    case 8206:
      return "LTR";
    case 8207:
      return "RTL";
    default:
      return nullptr;
  }
}

// A char of a text line with the galley, paragraph and attribute marks before it; a marker as
// its point; any other char as the run of the line's chars that need no mark between them.
// The last object written.
IPVis* writeLineText(IPContentWriter& w, IPVis* v, IPVis* stop) {
  (void)ipTLWriteAttributesForObject(&w.out, w.page, v);
  (void)ipTLWriteParaMarking(&w.out, w.page, v);
  (void)ipTLWriteTextAttribs(&w.out, w.page, v);
  if (const char* point = markerPoint(v)) {
    if (*point) {
      if (!w.out.empty() && w.out.back() != '\n') w.put("\n");
      w.put("/");
      w.put(point);
      w.put(" MP\n");
    }
    return v;
  }
  IPVis* saved = w.stop;
  w.stop = stop;
  w.lineRuns = true;
  IPVis* last = nullptr;
  (void)ipTextWriteToFile(w.page, v, &w, &last);
  w.lineRuns = false;
  w.stop = saved;
  return last ? last : v;
}

void walk(IPContentWriter& w, IPVis* first, bool top, IPVis* stop) {
  for (IPVis* v = first; v && v != stop && !w.error; v = v->next) {
    if (v->skipRender && v->type != IP_VIS_GROUP) continue;
    switch (v->type) {
      case IP_VIS_TEXT: {
        writeDecorationPoint(w, v);
        if (w.layout && v->line) {
          v = writeLineText(w, v, stop);
          break;
        }
        if (w.layout) (void)ipTLWriteAttributesForObject(&w.out, w.page, v);
        IPVis* saved = w.stop;
        w.stop = stop;
        IPVis* last = nullptr;
        (void)ipTextWriteToFile(w.page, v, &w, &last);
        w.stop = saved;
        if (last) v = last;
        break;
      }
      case IP_VIS_PATH:
        writeDecorationColourPoint(w, v);
        (void)ipPathWriteToFile(w.page, v, &w);
        break;
      case IP_VIS_IMAGE:
      case IP_VIS_INLINE_IMAGE:
        (void)ipImageWriteToFile(w.page, v, &w);
        break;
      case IP_VIS_BDC:
        if (v->next && v->next->type == IP_VIS_EMC) {
          v = v->next;
          break;
        }
        writeMarked(w, v);
        break;
      case IP_VIS_BMC:
      case IP_VIS_MP:
      case IP_VIS_DP:
      case IP_VIS_EMC:
        writeMarked(w, v);
        break;
      case IP_VIS_GROUP:
        openLayer(w, nullptr);
        writeGroup(w, v);
        break;
      default:
        break;
    }
  }
  if (top) openLayer(w, nullptr);
}

}  // namespace

int ipContentWriteObjects(IPPage* page, IPVis* first, IPVis* stop, IPDict* resources, const IPVis* form,
                          std::string* out) {
  IPContentWriter w;
  w.page = page;
  w.res = resources;
  if (form) {
    // Content of its own: nothing of the caller's state is known.
    w.baseExtG = form->extGStates;
    w.baseExtGTop = form->extGStates ? form->extGTop : -1;
    w.st.join = w.st.cap = w.st.tr = -1;
    w.st.miter = w.st.width = w.st.dashPhase = -1;
    w.st.tc = w.st.tw = 1e30f;
    w.st.dashUnknown = true;
  }
  walk(w, first, true, stop);
  closeExtGStates(w);
  while (!w.stack.empty()) w.restore();
  while (w.markedDepth >= 0) {
    w.put("\nEMC");
    w.markedDepth--;
  }
  if (w.error) return w.error;
  w.put("\n");
  *out = std::move(w.out);
  return 0;
}

namespace {
int writePageContent(IPPage* page, std::string* out);
}  // namespace

int ipPageWriteContent(IPPage* page, std::string* out) {
  if (!page) return 0;
  ipPageBidiToVisual(page);  // right-to-left lines are written in display order
  // Decorations, tab leaders and bold strokes are drawn for the writing only.
  bool decorating = !page->decorations;  // a pass in force already belongs to its caller
  if (decorating) ipPageDecorate(page, page->first, nullptr);
  int rc = writePageContent(page, out);
  if (decorating) ipPageUndecorate(page);
  return rc;
}

namespace {

int writePageContent(IPPage* page, std::string* out) {
  if (!ipTLPageGetGalleys(page) || ipGetLayoutInfoLevel() <= 0)
    return ipContentWriteObjects(page, page->first, nullptr, page->resources, nullptr, out);
  // With text boxes and layout information stored: galley points, paragraph and attribute
  // marks go with the text, the galleys without written text at the end, GIDArray afterwards.
  // Each box's text is written in the order of its lines (the marks written with each char
  // name its place in them), not as it was first drawn: a formula's operator drawn before its
  // limits would otherwise take its line's marks elsewhere when read back.
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (g->first && !g->deleted) ipTLRestoreCharOrder(g->first);
  ipTLPageWriteBegin(page);
  IPContentWriter w;
  w.page = page;
  w.res = page->resources;
  w.layout = true;
  walk(w, page->first, true, nullptr);
  closeExtGStates(w);
  while (!w.stack.empty()) w.restore();
  while (w.markedDepth >= 0) {
    w.put("\nEMC");
    w.markedDepth--;
  }
  if (w.error) return w.error;
  w.put("\n");
  (void)ipTLWriteRemainingGalleys(&w.out, page);
  *out = std::move(w.out);
  return ipTLPageWriteEnd(page);
}

}  // namespace

int ipPageStreamModify(IPPage* page) {
  if (!page || !page->dict) return 0;
  if (!page->parsed || !page->contentComplete) return 0;  // the content was not read whole: it stays
  // A changed form that can only be drawn as it stands would lose the change: the content stays.
  if (ipPageKeptFormChanged(page)) return 0;
  std::string text;
  if (int rc = ipPageWriteContent(page, &text)) return rc;
  // The names the content was given join the Resources.
  if (int rc = TmpResFlush(page->resources)) return rc;
  char path[512];
  IPStream* stream = ipCompressData(page->doc, text.data(), text.size(), path, nullptr, "ipPageStreamModify");
  if (!stream) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_WRITE;
  snprintf(page->contentFiles[0], sizeof page->contentFiles[0], "%s", path);
  IPObj v;
  int rc = ipDictPut(page->dict, ipNameFromStr("Contents"), ipObjSetRef(ipDictGetRef(stream->dict), &v));
  if (rc) return rc;
  ipPageSetModified(page);
  return 0;
}

// ---- CMap helpers of the text writer and the CMap reader ----

int ipCMapCodeBytes(const CMap* cmap, int byte) {
  int links = 0;
  const uint32_t b = static_cast<uint32_t>(byte);
  for (const CMap* c = cmap; c && links <= IP_MAX_NESTING; c = c->parent, links++) {
    for (int32_t i = 0; i < c->rangeCount; i++) {
      const CMapRange& r = c->ranges[i];
      if (b >= r.low && b <= r.high) return r.high < 256 ? 1 : 2;
    }
  }
  return 2;
}

int ipCMapGetWMode(const CMap* cmap) { return cmap ? cmap->wmode : 0; }

void ipCMapStackReset(IPParseContext* ctx) {
  if (!ctx) return;
  for (int32_t i = 0; i < IP_CMAPSTACK_SIZE; i++) {
    ipCMapFree(static_cast<CMap*>(ctx->cmapStack[i]));
    ctx->cmapStack[i] = nullptr;
  }
  ctx->cmapTop = -1;
}

CMap* ipCMapStackTop(const IPParseContext* ctx) {
  if (!ctx || ctx->cmapTop < 0 || ctx->cmapTop >= IP_CMAPSTACK_SIZE) return nullptr;
  return static_cast<CMap*>(ctx->cmapStack[ctx->cmapTop]);
}

CMap* ipCMapStackNext(IPParseContext* ctx) {
  if (!ctx) return nullptr;
  const int32_t level = ctx->cmapTop + 1;
  if (level < 0 || level >= IP_CMAPSTACK_SIZE) {
    IP_ERR(KVO_ERR_LIMIT, "CMaps nested too deeply");
    return nullptr;
  }
  CMap* cmap = ipCMapCreate(ctx->doc);
  if (!cmap) return nullptr;
  ipCMapFree(static_cast<CMap*>(ctx->cmapStack[level]));
  ctx->cmapStack[level] = cmap;
  ctx->cmapTop = level;
  return cmap;
}

void ipStreamMarkSourceFeed(IPStream* stream) {
  IPFeed* bottom = ipStreamGetBaseFeed(stream);
  if (bottom && bottom->kind == IP_FEED_FILE) ipFileFeedSetTemporary(bottom, 1);
}

void ipCMapCountRange(CMap* cmap) {
  if (cmap && cmap->rangeCount < IP_CMAP_MAX_RANGES) cmap->rangeCount++;
}
