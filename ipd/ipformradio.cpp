// Check box and radio button appearances (see ipformradio.h).
#include "ipd/ipformradio.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipcolor.h"
#include "ipd/ipcontent.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipformadd.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgroup.h"
#include "ipd/ippage.h"
#include "ipd/ipshapes.h"
#include "ipd/ipstring.h"
#include "ipd/ipvisual.h"
#include "ipd/ipwidgetform.h"

// The builder's state: the appearance job and what the four writes share.
struct CheckBoxJob {
  // writeState copies this job for each stream and changes just the widget, so the list, page,
  // rectangle and font set here reach all the writes.
  AppearanceJob job;
  char style[100];
  IPVis* background;  // the object whose fill the down states change
  IPVis* last;        // the last object of the list (the border)
  IPVis* text;        // the ZapfDingbats text of the check mark
  // Components run from 0 to 255. They are zero both for black and for no colour, so hasBg and
  // hasBc must be tested before they are used.
  int32_t bg[3];
  int32_t bc[3];
  bool hasBg, hasBc;
  float borderWidth;
  IPDict* resources;  // shared by the four streams
  IPDict* form;
};

namespace {


IPColour gray(float g) {
  IPColour c{};
  ipColourSetGray(&c, g);
  return c;
}

IPColour rgb(const int32_t* c, float factor) {
  IPColour out{};
  ipColourSetRGB(&out, c[0] * factor / 255.0f, c[1] * factor / 255.0f, c[2] * factor / 255.0f);
  return out;
}

// Appends one object at the end of the list. Its next pointer is cut, so a chain cannot be passed.
// A null object is ignored and leaves b->last alone, which the builder relies on to notice that a
// border could not be made.
void link(CheckBoxJob* b, IPVis* v) {
  if (!v) return;
  v->next = nullptr;
  v->prev = b->last;
  if (b->last) b->last->next = v;
  else b->job.list = v;
  b->last = v;
}

// A line is painted half to each side of its path, so moving the path in by half the width keeps
// the stroke inside the rectangle: width 2 gives 1, and the stroke covers 0 to 2. Width 0 still
// gets 0.5.
float inset(float width) { return width == 0 ? 0.5f : width / 2; }

// The largest square in the middle of the box, in the stream's own coordinates. A box of 30 by 20
// gives s = 20, x = 5, y = 0, so the square runs from (5, 0) to (25, 20).
KVORect centredSquare(float w, float h) {
  float s = std::fmin(w, h);
  float x = (w - s) / 2, y = (h - s) / 2;
  return ipFormRectLBRT(x, y, x + s, y + s);
}

// Writes the list as a new stream under the state name in the state dictionary.
int writeState(CheckBoxJob* b, IPDict* states, const char* state) {
  IPDoc* doc = b->job.doc;
  // The write goes to a scratch widget, so that the real AP stays until all four exist.
  IPDict* scratch = ipDictCreate(doc);
  if (!scratch) return ipdm::errOr(4);
  // The copy shares the object list with the builder, so the list can grow and be written again
  // for the next state.
  AppearanceJob job = b->job;
  job.widget = scratch;
  if (int rc = ipAppearanceJobWrite(&job)) return rc;
  IPDict* ap = ipdm::probeQuietDict(scratch, "AP");
  IPObj* n = ap ? ipdm::probeRaw(ap, "N") : nullptr;
  // The state dictionary is to point at this stream, which needs an object number; a direct N is
  // therefore an error.
  if (!n || n->type != IP_REF) return ipdm::errOr(KVO_ERR_NOT_EXIST);
  uint32_t ref = n->u.ref;
  IPObj* stream = ipDocGetObj(doc, ref);
  if (!stream || stream->type != IP_STREAM) return ipdm::errOr(KVO_ERR_NOT_EXIST);
  if (int rc = ipdm::putDict(stream->u.stream->dict, "Resources", b->resources)) return rc;
  // The number was read above, so the scratch entry can go; from here the state dictionary refers
  // to the stream.
  ipdm::remove(ap, "N");
  return ipdm::putRef(states, state, ref);
}

// The ZapfDingbats font as ZaDb in the form's default resources (added when they lack it) and
// in the appearance's resources: readers that draw a box's caption themselves (a form that asks
// for appearances to be made) look the font up there. The font, or null with the error.
IPFont* zapfDingbats(CheckBoxJob* b) {
  IPDoc* doc = b->job.doc;
  IPDict* dr = ipdm::probeQuietDict(b->form, "DR");
  IPDict* fonts = dr ? ipdm::probeQuietDict(dr, "Font") : nullptr;
  IPDict* fd = fonts ? ipdm::probeQuietDict(fonts, "ZaDb") : nullptr;
  // A form without DR, Font or ZaDb is a normal case, so an error left by the lookups is dropped.
  kvoClearError();
  // A ZaDb entry that names another base font is handled like a missing one.
  if (!fd || !ipdm::nameIs(fd, "BaseFont", "ZapfDingbats")) {
    const char* fontText = "<< /BaseFont /ZapfDingbats /Name /ZaDb /Subtype /Type1 /Type /Font >>";
    if (ipFormAddFont(doc, b->form, "ZaDb", fontText, nullptr)) return nullptr;
    // The lookups are repeated because the call may have created DR or Font, which leaves the
    // earlier pointers null or out of date.
    dr = ipdm::probeQuietDict(b->form, "DR");
    fonts = dr ? ipdm::probeQuietDict(dr, "Font") : nullptr;
    fd = fonts ? ipdm::probeQuietDict(fonts, "ZaDb") : nullptr;
  }
  IPObj* entry = fonts ? ipdm::probeRaw(fonts, "ZaDb") : nullptr;
  IPFont* font = fd ? ipFontFromDict(doc, fd, nullptr) : nullptr;
  IPDict* shared = ipdm::probeQuietDict(b->resources, "Font");
  // The entry is taken raw, so an indirect font stays a reference and both resource dictionaries
  // name the same object. Calling this twice puts the same entry again.
  if (!font || !entry || !shared || ipdm::put(shared, "ZaDb", entry)) return nullptr;
  return font;
}

// Lays the check mark out as centred text through a temporary record that carries just a size, a
// rectangle and no colours, then appends it inside a clip group.
int addCheckMark(CheckBoxJob* b, float w, float h) {
  IPPage* page = b->job.page;
  IPFont* font = zapfDingbats(b);
  if (!font) return ipdm::errOr(KVO_ERR_NOT_EXIST);
  IPAcroForm mark{};
  // The size is cut to a whole number: a height of 20 gives 17.4 and so 17.
  mark.fontSize = static_cast<int32_t>(h * 0.87f);
  mark.backColour[0] = mark.borderColour[0] = -1;
  mark.backColour[1] = mark.borderColour[1] = -1;
  mark.backColour[2] = mark.borderColour[2] = -1;
  mark.rect = ipFormRectLBRT(0, 0, w, h);
  // The layout box is moved up by 8 percent of the height: for a height of 20 it runs from 1.6 to
  // 21.6.
  KVORect box = ipFormRectLBRT(0, 0.08f * h, w, 1.08f * h);
  static const char16_t kCheck[] = u"4";
  b->text = ipAcroFormLayoutText(page, &mark, kCheck, 'C', 'M', font, &box, 0);
  if (!b->text) return ipdm::errOr(KVO_ERR_NOT_EXIST);
  KVORect clip = ipFormRectLBRT(1, 1, w - 1, h - 1);
  IPVis* group = ipGroupMakeRectClip(page, b->text, &clip);
  if (!group) return ipdm::errOr(4);
  // The group goes into the list in place of the text; b->text keeps the text itself, whose layout
  // data has to be released separately at the end of the build.
  link(b, group);
  b->job.font = font;
  b->job.fontResName = "ZaDb";
  return 0;
}

}  // namespace

// Draws the mark as a filled or stroked shape, for all styles but "4", which goes through
// addCheckMark. An empty style means the circle.
int ipCheckBoxAddShapeStream(CheckBoxJob* b) {
  if (!b) return KVO_ERR_MISSING_ARGS;
  IPPage* page = b->job.page;
  KVORect r = ipRectNormalised(b->job.rect);
  float w = r.right - r.left, h = r.top - r.bottom;
  char style = b->style[0] ? b->style[0] : 'l';
  // The divisor sets the margin as a part of the square's side. 0 means no margin and -1 an
  // unknown style.
  int divisor = style == 'l' ? 4 : style == '8' ? 0 : (style == 'u' || style == 'n') ? 6 : style == 'H' ? 8 : -1;
  if (divisor < 0 || (b->style[0] && b->style[1])) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Unknown check type for ipCheckBoxAddShapeStream");
    return KVO_ERR_TYPE_CHECK;
  }
  KVORect sq = centredSquare(w, h);
  float s = sq.right - sq.left;
  // With a square of 20, "l" has a margin of 5 and a circle from 5 to 15, "H" a margin of 2.5, and
  // "8" keeps the full square, which also avoids dividing by 0.
  if (divisor) {
    float d = s / static_cast<float>(divisor);
    sq = ipFormRectLBRT(sq.left + d, sq.bottom + d, sq.right - d, sq.top - d);
  }
  float cx = (sq.left + sq.right) / 2, cy = (sq.bottom + sq.top) / 2;
  IPColour black = gray(0);
  IPVis* mark = nullptr;
  switch (style) {
    case 'l': mark = ipPageAddEllipse(page, &sq, nullptr, IP_SHAPE_DETACHED, nullptr, &black, 0); break;
    case 'n': mark = ipPageAddRectangle(page, &sq, nullptr, nullptr, IP_SHAPE_DETACHED, nullptr, &black, 0); break;
    case '8': {
      KVOPoint a[2] = {{sq.left, sq.top}, {sq.right, sq.bottom}};
      KVOPoint c[2] = {{sq.right, sq.top}, {sq.left, sq.bottom}};
      IPVis* one = ipPageAddLine(page, a, nullptr, IP_SHAPE_DETACHED, &black, nullptr, 1);
      if (!one) return ipdm::errOr(4);
      // The cross needs two objects. The first diagonal is linked here, the second by the common
      // code after the switch.
      link(b, one);
      mark = ipPageAddLine(page, c, nullptr, IP_SHAPE_DETACHED, &black, nullptr, 1);
      break;
    }
    default: {
      // Eleven points are the most needed: the ten corners of the star and its first corner again.
      // The diamond uses five.
      KVOPoint pts[11];
      int32_t count = 0;
      if (style == 'u') {
        KVOPoint d[5] = {{cx, sq.top}, {sq.left, cy}, {cx, sq.bottom}, {sq.right, cy}, {cx, sq.top}};
        for (const KVOPoint& p : d) pts[count++] = p;
      } else {
        float big = s / 2, small = 0.4f * big;
        if (divisor) big = (sq.right - sq.left) / 2, small = 0.4f * big;
        // Even steps lie on the outer radius and odd ones on the inner. Step 0 is the top, (cx, cy
        // + big), each step turns 36 degrees, and step 10 is back at the top. For a square of 20
        // the radii are 7.5 and 3.
        for (int k = 0; k < 11; k++) {
          double a = k * 36.0 * M_PI / 180.0;
          float rad = (k % 2) ? small : big;
          pts[count++] = KVOPoint{cx - rad * static_cast<float>(std::sin(a)), cy + rad * static_cast<float>(std::cos(a))};
        }
      }
      IPPolygonRequest req{};
      req.points = pts;
      req.count = count;
      req.add = IP_SHAPE_DETACHED;
      req.fill = &black;
      req.closed = 1;
      mark = ipPageAddPolygon(page, &req);
      break;
    }
  }
  if (!mark) return ipdm::errOr(4);
  link(b, mark);
  return 0;
}

void ipCheckBoxFreeText(IPVis* text) { ipVisListFreeGalleys(text); }

// One object list serves all four streams: background and border are written as both Off states,
// then the mark is added and both on states are written. The widget's AP is replaced last, so an
// error before that leaves the old one. Once the arena and mode are changed, errors must travel
// through rc instead of returning, or the restoring code at the end would be skipped.
int ipCheckBoxBuildAppearances(IPDoc* doc, IPPage* page, IPDict* widget, const KVORect* rect, IPDict* form,
                               const int32_t* background, const int32_t* border, float borderWidth, int kind,
                               const char* style) {
  if (!doc || !page || !widget || !rect) return KVO_ERR_MISSING_ARGS;
  bool radio = kind == 9;
  CheckBoxJob b{};
  snprintf(b.style, sizeof b.style, "%s", style ? style : "");
  const char* known = "4l8unH";
  // The first character is tested for zero before strchr, which would otherwise find the
  // terminating zero of the list.
  if (b.style[0] && (b.style[1] || !strchr(known, b.style[0]))) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Unknown check type for ipCheckBoxAddShapeStream");
    return KVO_ERR_TYPE_CHECK;
  }
  b.hasBg = background && background[0] >= 0;
  b.hasBc = border && border[0] >= 0;
  for (int i = 0; i < 3; i++) {
    b.bg[i] = b.hasBg ? background[i] : 0;
    b.bc[i] = b.hasBc ? border[i] : 0;
  }
  b.borderWidth = borderWidth < 0 ? 0 : borderWidth;
  b.form = form ? form : ipDocGetOrCreateAcroForm(doc);
  if (!b.form) return ipdm::errOr(4);
  if (!ipdm::probeQuietDict(b.form, "DR"))
    if (int rc = ipFormMakeDefaultDR(doc, b.form)) return rc;
  b.job.doc = doc;
  b.job.page = page;
  b.job.widget = widget;
  b.job.rect = ipRectNormalised(*rect);
  b.job.kind = kind;
  IPDict* fonts = ipDictCreate(doc);
  IPArray* procSet = ipArrayCreate(doc, 0);
  b.resources = ipDictCreate(doc);
  if (!fonts || !procSet || !b.resources) return ipdm::errOr(4);
  IPObj v;
  ipArrayAppend(procSet, ipObjSetName("PDF", &v));
  ipArrayAppend(procSet, ipObjSetName("Text", &v));
  if (ipdm::putDict(b.resources, "Font", fonts) || ipdm::putArray(b.resources, "ProcSet", procSet))
    return ipdm::errOr(4);
  if (!zapfDingbats(&b)) return ipdm::errOr(KVO_ERR_NOT_EXIST);
  float w = b.job.rect.right - b.job.rect.left, h = b.job.rect.top - b.job.rect.bottom;
  // The lists live in a scratch arena for the time of the build.
  ipFormReadyPage(page);
  KVOChain* arena = kvoChainCreate(0x4000);
  if (!arena) return ipdm::errOr(4);
  KVOChain* savedArena = page->objectArena;
  page->objectArena = arena;
  int mode = ipDocGetAppearanceMode(doc);
  ipDocSetAppearanceMode(doc, 1);
  IPColour bg = b.hasBg ? rgb(b.bg, 1) : gray(1);
  IPColour bc = b.hasBc ? rgb(b.bc, 1) : gray(0);
  float bw = b.borderWidth;
  IPDict* normal = ipDictCreate(doc);
  IPDict* down = ipDictCreate(doc);
  // A widget that already has an on state keeps its name (the field's value refers to it).
  IPDict* oldAP = ipdm::probeQuietDict(widget, "AP");
  IPDict* oldN = oldAP ? ipdm::probeQuietDict(oldAP, "N") : nullptr;
  kvoClearError();
  // The name comes back as owned memory in each branch and is freed at the end.
  char* onName = oldN ? ipWidgetGetOnState(widget) : nullptr;
  // "Yes" without such an entry in N is not a state the widget has, so it is dropped; a radio
  // button then gets a new name of its own.
  if (onName && strcmp(onName, "Yes") == 0 && !ipdm::probeRaw(oldN, "Yes")) {
    free(onName);
    onName = nullptr;
  }
  if (!onName) onName = radio ? ipWidgetGetDefaultName(doc, widget) : strdup("Yes");
  int rc = normal && down && onName ? 0 : ipdm::errOr(4);
  if (!rc) {
    // Just a radio button with the default or "l" style has a round border. A check box with "l"
    // gets a circle inside a rectangular frame.
    bool circle = radio && (b.style[0] == 0 || b.style[0] == 'l');
    if (circle) {
      KVORect sq = centredSquare(w, h);
      float in = inset(bw);
      // For a 20 by 20 box with border 2 the ring's path runs from 1 to 19 and its stroke reaches
      // the edge of the filled disc.
      KVORect ring = ipFormRectLBRT(sq.left + in, sq.bottom + in, sq.right - in, sq.top - in);
      b.background = ipPageAddEllipse(page, &sq, nullptr, IP_SHAPE_DETACHED, nullptr, &bg, 0);
      link(&b, b.background);
      link(&b, ipPageAddEllipse(page, &ring, nullptr, IP_SHAPE_DETACHED, &bc, nullptr, bw));
    } else {
      KVORect full = ipFormRectLBRT(0, 0, w, h);
      float in = inset(bw);
      KVORect frame = ipFormRectLBRT(in, in, w - in, h - in);
      b.background = ipPageAddRectangle(page, &full, nullptr, nullptr, IP_SHAPE_DETACHED, nullptr, &bg, 0);
      link(&b, b.background);
      link(&b, ipPageAddRectangle(page, &frame, nullptr, nullptr, IP_SHAPE_DETACHED, &bc, nullptr, bw));
    }
    // link skips null objects, so last still equal to background means that the border is missing.
    if (!b.background || !b.last || b.last == b.background) rc = ipdm::errOr(4);
  }
  if (!rc) rc = writeState(&b, normal, "Off");
  if (!rc) {
    // Down states use half the background's brightness, or a light gray where the normal state is
    // white. The list holds a pointer to this object, so changing its fill is enough.
    b.background->fill = b.hasBg ? rgb(b.bg, 0.5f) : gray(0.76f);
    rc = writeState(&b, down, "Off");
  }
  if (!rc) {
    // Without a style a check box gets the check mark, while a radio button goes on to the shapes
    // and gets the circle.
    bool check = b.style[0] == '4' || (!radio && b.style[0] == 0);
    rc = check ? addCheckMark(&b, w, h) : ipCheckBoxAddShapeStream(&b);
  }
  if (!rc) rc = writeState(&b, down, onName);
  if (!rc) {
    // The fill goes back to its normal colour before the last stream is written.
    b.background->fill = bg;
    rc = writeState(&b, normal, onName);
  }
  if (!rc) {
    IPDict* ap = ipDictCreate(doc);
    if (!ap || ipdm::putDict(ap, "N", normal) || ipdm::putDict(ap, "D", down) || ipdm::putDict(widget, "AP", ap))
      rc = ipdm::errOr(4);
  }
  // Runs after failures too; the text is null when no check mark was laid out.
  ipCheckBoxFreeText(b.text);
  free(onName);
  ipDocSetAppearanceMode(doc, mode);
  // The page gets its own arena back before the scratch one is freed, so it is not left pointing
  // at released memory.
  page->objectArena = savedArena;
  kvoChainFree(arena);
  return rc;
}

int updateCheckboxAppearanceStream(IPPage* page, IPAcroForm* r) {
  if (!page || !r) return KVO_ERR_MISSING_ARGS;
  // The radio flag is looked at first: a record with both flags counts as a radio button, and a
  // push button without it is refused.
  if (r->kind != IP_FIELD_BUTTON || (!(r->flags & IP_FF_RADIO) && (r->flags & IP_FF_PUSHBUTTON))) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "vform not checkbox or radio for updateCheckboxAppearanceStream");
    return KVO_ERR_TYPE_CHECK;
  }
  IPDoc* doc = ipPageGetDoc(page);
  IPDict* form = r->form ? r->form : ipDocGetOrCreateAcroForm(doc);
  if (!form) return ipdm::errOr(4);
  std::string style;
  char buf[8];
  // The caption is UTF-16 and the style UTF-8. The loop can pass 99 bytes with its last character,
  // hence the cut below, which matches the builder's buffer of 100 with its terminator.
  for (const char16_t* p = r->valueText; p && *p && style.size() < 99; p++)
    style.append(buf, static_cast<size_t>(iUTF8Encode(*p, buf)));
  if (style.size() > 99) style.resize(99);
  bool radio = (r->flags & IP_FF_RADIO) != 0;
  // The page's own state name stays: the record's on state is written with the new streams.
  IPSTRING* da = ipStringCreate(ipDocGetObjArena(doc), "/ZaDb 0 Tf 0 g", 14);
  IPObj v;
  // In a DA string size 0 leaves the font size to the reader, and "0 g" is black.
  if (!da || ipdm::put(r->widget, "DA", ipObjSetString(da, &v))) return ipdm::errOr(4);
  // A first component below 0 in the record means no colour, which the builder takes as a null
  // pointer.
  return ipCheckBoxBuildAppearances(doc, page, r->widget, &r->rect, form, r->backColour[0] >= 0 ? r->backColour : nullptr,
                                    r->borderColour[0] >= 0 ? r->borderColour : nullptr, r->borderWidth,
                                    radio ? 9 : 8, style.empty() ? nullptr : style.c_str());
}
