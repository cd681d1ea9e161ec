// Editable text from page analysis: analysed lines into engine text lines, analysed galleys
// into text galleys.
#include "runway2/kvoEdit.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipannot.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfannot.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipform.h"
#include "ipd/ipfdict.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlbidi.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlgeometry.h"
#include "ipd/iptlgalleyattr.h"
#include "ipd/iptlchain.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselfont.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlselset.h"
#include "ipd/ipvisualtransform.h"
#include "ipd/iptldecorate.h"
#include "ipd/iptline.h"
#include "ipd/iptllist.h"
#include "ipd/iptlspacing.h"
#include "ipd/iptlmaint.h"
#include "ipd/iptlselect.h"
#include "ipd/ipvisual.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/wordrun.h"

namespace {

// Feature word 1 bits an edit session changes for good.
constexpr uint32_t FEATURE_SPLIT_LINES = 0x200;
constexpr uint32_t FEATURE_DROP_CAPS = 0x40000;
constexpr uint32_t FEATURE_COLLAPSE_SPACES = 0x400000;

// Text render mode of clipping text.
constexpr int RENDER_CLIP = 7;

bool blankWord(const PageWord* w) {
  if (!w || !w->chars) return true;
  for (int32_t i = 0; w->chars[i]; i++)
    if (w->chars[i] != u' ' && w->chars[i] != WORD_INSERTED_SPACE && w->chars[i] != 0xA0) return false;
  return true;
}

// Every word of every line is drawn as clipping text only.
bool clipOnly(const DItemGalley* g) {
  bool any = false;
  for (int32_t p = 0; p < g->paraCount; p++)
    for (const PageLine* l = g->paras[p]; l; l = l->next)
      for (int32_t i = 0; i < l->wordCount; i++) {
        if (!l->words[i] || !l->words[i]->text) continue;
        if (ipTextGetRenderMode(l->words[i]->text) != RENDER_CLIP) return false;
        any = true;
      }
  return any;
}

// Some word of the galley's lines shows more than blanks.
bool showsText(const DItemGalley* g) {
  for (int32_t p = 0; p < g->paraCount; p++)
    for (const PageLine* l = g->paras[p]; l; l = l->next)
      for (int32_t i = 0; i < l->wordCount; i++)
        if (!blankWord(l->words[i])) return true;
  return false;
}

// The part of a text's box its letters fill: the box is the font's, from its descent to its
// ascent, and a clip drawn tight round a page's text cuts into that margin but no letter.
KVORect letterBox(const IPVis* text) {
  KVORect box = ipRectNormalised(text->bbox);
  float margin = 0.25f * (box.top - box.bottom);
  box.top -= margin;
  box.bottom += margin;
  return box;
}

// Some word of the galley is cut by a clip (or lies partly off the page): a box's text is drawn
// outside the clips it was read in, so such text stays as it is drawn (a reflow would show the
// part the clip hid, or text hidden altogether).
bool cutByClip(IPPage* ip, const DItemGalley* g) {
  constexpr float kClipSlack = 1.0f;  // glyph boxes reach a little past the outlines
  for (int32_t p = 0; p < g->paraCount; p++)
    for (const PageLine* l = g->paras[p]; l; l = l->next)
      for (int32_t i = 0; i < l->wordCount; i++) {
        const PageWord* w = l->words[i];
        if (!w || !w->text || blankWord(w)) continue;
        KVORect shown;
        if (!ipVisGetVisibleRect(ip, w->text, &shown)) return true;
        KVORect box = letterBox(w->text);
        // A clip that trims a side bearing or a hair of the last letter (a label a little wider
        // than its frame) cuts no word: a quarter of the text's height.
        KVORect whole = ipRectNormalised(w->text->bbox);
        float slack = std::max(kClipSlack, 0.25f * (whole.top - whole.bottom));
        if (!kvoRectInsideTol(&box, &shown, slack)) return true;
      }
  return false;
}

// Objects numbered in a drawing order, looked up by address (a sorted array: pages hold
// thousands of objects and each is numbered once).
class VisOrder {
 public:
  void reserve(size_t n) { at_.reserve(n); }
  void add(const IPVis* v) { at_.push_back({v, at_.size()}); }
  void seal() { std::sort(at_.begin(), at_.end()); }
  bool empty() const { return at_.empty(); }
  // The object's number, or -1 when it was not numbered.
  int64_t of(const IPVis* v) const {
    auto it = std::lower_bound(at_.begin(), at_.end(), std::pair<const IPVis*, size_t>{v, 0});
    return it != at_.end() && it->first == v ? static_cast<int64_t>(it->second) : -1;
  }
  // The number of the last object that may paint over text (-1 for none): nothing drawn after
  // it can cover what was drawn before.
  int64_t lastPainter = -1;

 private:
  std::vector<std::pair<const IPVis*, size_t>> at_;
};

// The index in `tops` of the top-level object, of those holding the lines' chars, that is
// drawn last (`drawnAt` maps each of `tops` to its index); -1 when none is among them.
int64_t lastDrawnOf(const std::vector<std::pair<tline*, int32_t>>& lines,
                    const VisOrder& drawnAt) {
  int64_t last = -1;
  const IPVis* seen = nullptr;  // a line's chars mostly share one top-level object
  for (const auto& [tl, para] : lines)
    for (int32_t c = 0; c < tl->count; c++) {
      if (!tl->chars[c]) continue;
      const IPVis* top = ipVisGetTopAncestor(tl->chars[c]);
      if (top == seen) continue;
      seen = top;
      last = std::max(last, drawnAt.of(top));
    }
  return last;
}

// The object is a picture or a painted path drawn where it can be seen.
bool paints(const IPVis* v) {
  if (v->hidden || v->skipRender || v->clip) return false;
  return v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE ||
         (v->type == IP_VIS_PATH && (ipPathIsFilled(v) || ipPathIsStroked(v, 0)));
}

// The object is a picture or a painted path over one of the boxes (`all` holds them all).
bool paintsOver(const IPVis* v, const KVORect& all, const std::vector<KVORect>& boxes) {
  constexpr float kCoverMin = 1.0f;  // an overlap thinner than this is a touch, not a cover
  if (!paints(v)) return false;
  KVORect box = ipRectNormalised(v->bbox), cut;
  if (!kvoRectIntersection(&cut, &box, &all)) return false;
  for (const KVORect& d : boxes)
    if (kvoRectIntersection(&cut, &box, &d) && cut.right - cut.left > kCoverMin && cut.top - cut.bottom > kCoverMin &&
        (v->type != IP_VIS_PATH || ipPathHitRect(v, &cut)))  // a frame round the text covers none of it
      return true;
  return false;
}

// Adds a box to the list and to the box holding them all.
void addBox(std::vector<KVORect>* boxes, KVORect* all, const KVORect& box) {
  *all = boxes->empty() ? box
                        : KVORect{std::max(all->top, box.top), std::min(all->left, box.left),
                                  std::min(all->bottom, box.bottom), std::max(all->right, box.right)};
  boxes->push_back(box);
}

// A picture or a painted path drawn after some of the galley's text and before the rest, or
// later within the outermost group holding the last of it (the box goes after that group),
// covers text drawn before it: the box, drawn in one place, would show that text over it (a
// figure laid over another whose lines the analysis joined to its own). Such text stays as
// drawn.
//
// `order` numbers the page's objects in drawing order, made on first use: the walk starts at
// the galley's first char, as nothing drawn before it can cover text drawn before it.
bool coveredBetween(IPPage* ip, const DItemGalley* g, VisOrder* order) {
  // The galley's texts, sorted to be looked up by address (a galley holds a few hundred).
  std::vector<const IPVis*> chars;
  for (int32_t p = 0; p < g->paraCount; p++)
    for (const PageLine* l = g->paras[p]; l; l = l->next)
      for (int32_t i = 0; i < l->wordCount; i++)
        if (l->words[i] && l->words[i]->text && !blankWord(l->words[i])) chars.push_back(l->words[i]->text);
  if (chars.empty()) return false;
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  if (order->empty()) {
    int64_t at = 0;
    for (IPVis* v = ip->first; v; v = ipVisNextInOrder(v), at++) {
      order->add(v);
      if (paints(v)) order->lastPainter = at;
    }
    order->seal();
  }
  IPVis* start = nullptr;
  int64_t startAt = 0;
  for (const IPVis* c : chars) {
    int64_t at = order->of(c);
    if (at >= 0 && (!start || at < startAt)) {
      start = const_cast<IPVis*>(c);
      startAt = at;
    }
  }
  // The walk below meets only objects drawn after the first char.
  if (order->lastPainter <= startAt) return false;
  std::vector<KVORect> drawn;  // boxes of the chars met so far
  KVORect all{};
  size_t left = chars.size();
  const IPVis* lastTop = nullptr;
  for (IPVis* v = start; v; v = ipVisNextInOrder(v)) {
    if (left == 0 && ipVisGetTopAncestor(v) != lastTop) break;
    if (std::binary_search(chars.begin(), chars.end(), v)) {
      if (--left == 0) lastTop = ipVisGetTopAncestor(v);
      addBox(&drawn, &all, ipRectNormalised(v->bbox));
    } else if (!drawn.empty() && paintsOver(v, all, drawn)) {
      return true;
    }
  }
  return false;
}

// A picture or a painted path among the page's top-level objects after `from` up to `to` (as
// read) covers a char of the lines.
bool paintedOver(const std::vector<IPVis*>& tops, size_t from, size_t to,
                 const std::vector<std::pair<tline*, int32_t>>& lines) {
  std::vector<KVORect> boxes;
  KVORect all{};
  for (const auto& [tl, para] : lines)
    for (int32_t c = 0; c < tl->count; c++)
      if (tl->chars[c] && tl->chars[c]->type == IP_VIS_TEXT) addBox(&boxes, &all, ipRectNormalised(tl->chars[c]->bbox));
  if (boxes.empty()) return false;
  for (size_t k = from + 1; k <= to && k < tops.size(); k++)
    for (IPVis* v = tops[k]; v && (v == tops[k] || ipVisGetTopAncestor(v) == tops[k]); v = ipVisNextInOrder(v))
      if (paintsOver(v, all, boxes)) return true;
  return false;
}

bool lineHasRTL(const PageLine* line) {
  for (int32_t i = 0; i < line->textLength; i++)
    if (iisRTL(line->text[i])) return true;
  return false;
}

// The word at j of a line in display order stands further from the next word than the page
// analysis's word gap (the font size over its gap ratio); the last word always does.
// reach (optional) is the word of the current run whose right edge lies furthest right, when
// that is not words[j] (a mark drawn over its letter ends before the letter does).
bool endsWithWordGap(const KVOPage* page, const std::vector<PageWord*>& words, size_t j, const PageWord* reach) {
  const PageWord* w = reach ? reach : words[j];
  const PageWord* next = nullptr;
  for (size_t m = j + 1; m < words.size() && !next; m++)
    if (words[m] && words[m]->text) next = words[m];
  if (!w || !next) return true;
  const Runway* r = page && page->doc ? page->doc->runway : nullptr;
  int32_t ratio = r ? runwayGetLimit(r, RUNWAY_LIMIT_FONT_SIZE_GAP_RATIO) : 0;
  float size = std::max(w->fontSize, next->fontSize);
  float limit = size / (ratio > 0 ? static_cast<float>(ratio) / 10.0f : 7.5f);
  return lineGapToWord(&w->quad, &next->quad) > limit;
}

// A paragraph the analysis found with a drop capital (its first line flagged, the capital its
// first word): the capital's height over the paragraph's font size (the size most of the
// first line's text has), about the number of lines it drops; 0 for other paragraphs.
float dropCapRatio(const PageLine* first) {
  if (!first || !(first->flags & LINE_DROP_CAP) || first->wordCount <= 0 || !first->words[0]) return 0;
  float size = lineModalFontSize(first);
  float height = first->words[0]->box.top - first->words[0]->box.bottom;
  return size > 0 && height > 0 ? height / size : 0;
}

}  // namespace

namespace {

// tlineFromPara; with an arena the line is read only (ipTLReadFromObjects): the page and its
// objects stay as drawn (no list blanks taken out, no script marks set).
tline* lineFromPara(PageLine* line, KVOChain* reading) {
  if (!line || !line->page || !line->page->ippage) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "tlineFromPara");
    return nullptr;
  }
  KVOPage* page = line->page;
  IPPage* ip = page->ippage;
  IPDoc* ipdoc = page->doc ? page->doc->ipdoc : nullptr;
  int32_t n = line->wordCount;
  IPVis** objects = static_cast<IPVis**>(kvoCalloc(sizeof(IPVis*) * static_cast<size_t>(2 * n + 1), "tlineFromPara"));
  if (!objects) return nullptr;
  int32_t k = 0;
  int32_t i = 0;
  if (line->flags & LINE_HELD_LIST) {
    // Deleting leading space from list item.
    for (; i < n && blankWord(line->words[i]); i++)
      if (!reading && line->words[i] && line->words[i]->text) ipVisUnlink(ip, line->words[i]->text);
  }
  // A right-to-left line may be drawn in runs leftwards: its chars go in display order, left
  // to right, as the text layout expects of a line read from a page.
  std::vector<PageWord*> words(line->words + i, line->words + n);
  std::vector<uint8_t> scripts(line->scripts + i, line->scripts + n);
  bool byX = lineHasRTL(line);
  // Display order runs along the line's own baseline: on a turned page, or for text set at an
  // angle, the words are measured turned level as the analysis measured them.
  std::vector<KVORect> level(words.size());
  double view = 0;
  for (const PageWord* w : words)
    if (w && w->text) {
      view = textViewAngle(page, w->text);
      break;
    }
  for (size_t j = 0; j < words.size(); j++)
    if (words[j]) level[j] = std::fabs(view) >= KVO_GEOM_EPSILON ? quadTurnedBox(&words[j]->quad, -view) : words[j]->box;
  if (byX) {
    std::vector<size_t> order(words.size());
    for (size_t j = 0; j < order.size(); j++) order[j] = j;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      float xa = words[a] ? level[a].left : 0, xb = words[b] ? level[b].left : 0;
      return xa < xb;
    });
    std::vector<KVORect> l2;
    std::vector<PageWord*> w2;
    std::vector<uint8_t> s2;
    for (size_t j : order) {
      w2.push_back(words[j]);
      s2.push_back(scripts[j]);
      l2.push_back(level[j]);
    }
    words.swap(w2);
    scripts.swap(s2);
    level.swap(l2);
  }
  const PageWord* reach = nullptr;  // of the words since the last gap, the one reaching furthest right
  float reachRight = 0;
  // A script is set smaller than the line's text (and its size stands for the nominal size
  // over 0.625): a letter raised or lowered in the line's own size (the E of the TeX logo)
  // keeps its rise and its size, and is no script.
  float lineSize = 0;
  for (const PageWord* w : words)
    if (w && w->text && w->text->type == IP_VIS_TEXT) lineSize = std::max(lineSize, w->text->u.text.fontSize);
  for (size_t j = 0; j < words.size(); j++) {
    PageWord* w = words[j];
    if (!w || !w->text) continue;
    if (!reach || level[j].right >= reachRight) {
      reach = w;
      reachRight = level[j].right;
    }
    uint8_t mark = scripts[j] ? scripts[j] : w->script;
    if (w->text->type == IP_VIS_TEXT && w->text->u.text.fontSize >= 0.9f * lineSize) mark = 0;
    if (!reading && mark == WORD_SUPERSCRIPT) ipTextSetProp(ipdoc, w->text, "SuperScript", 1);
    if (!reading && mark == WORD_SUBSCRIPT) ipTextSetProp(ipdoc, w->text, "SuperScript", -1);
    objects[k++] = w->text;
    // The runs of a text object drawn with kerning are words of their own: only a gap wider
    // than the analysis's word gap ends a word.
    if (endsWithWordGap(page, words, j, byX && reach != w ? reach : nullptr)) {
      objects[k++] = nullptr;
      reach = nullptr;
    }
  }
  // A drop capital stays the line's first char at its own size and offset; the line-break
  // marker of a held break is added by the text layout's paragraph builder.
  tline* tl = reading ? ipTLReadFromObjects(ip, objects, k, reading) : ipTLCreateFromObjects(ip, objects, k, page);
  free(objects);
  return tl;
}

}  // namespace

tline* tlineFromPara(PageLine* line) { return lineFromPara(line, nullptr); }

namespace {

// The stored galley a page line's text was read into: the ID its first text object carries,
// when the page's private structure is trusted, the galley's dictionary is stored and the line
// lies within (or near) the stored box; else 0. Text written after a galley's text but outside
// it carries the same ID, so the box decides.
int32_t storedGalleyOf(IPPage* ip, const PageLine* line) {
  if (!ipPageHasValidStructure(ip)) return 0;
  int32_t id = 0;
  for (int32_t i = 0; i < line->wordCount && !id; i++)
    if (line->words[i] && line->words[i]->text) id = ipTextGetGalleyID(line->words[i]->text);
  IPDict* stored = id ? ipDocFindGalleyDict(ip->doc, id) : nullptr;
  // Text objects keep the ID's low 16 bits: the dictionary must be the one read on this page.
  IPObj* pg = stored ? ipStyleGet(stored, "Pg") : nullptr;
  if (!pg || pg->type != IP_INT || pg->u.i != ip->index) return 0;
  // A box stored overset ran its last lines on below its bottom.
  IPObj* overset = ipStyleGet(stored, "Overset");
  bool runsOn = overset && overset->type == IP_BOOL && overset->u.i;
  galley probe{};
  probe.id = id;
  probe.page = ip;
  ipTLGalleyApplyStoredDict(ip->doc, &probe);
  // The stored box as the page is shown, where the analysis found the line.
  KVOQuad shown = probe.group.quad;
  if (ip->quadSpace && ip->quadSpace->transform) kvoQuadRotate(ip->quadSpace, &shown);
  KVORect box, at;
  kvoQuadBBox(&box, &shown);
  kvoQuadBBox(&at, &line->quad);
  kvoRectNormalise(&box);
  kvoRectNormalise(&at);
  if (box.right <= box.left || box.top <= box.bottom) return id;  // no stored box to hold it to
  float margin = std::max(line->firstSize, 1.0f) * 2;
  bool near = at.left >= box.left - margin && at.right <= box.right + margin &&
              (runsOn || at.bottom >= box.bottom - margin) && at.top <= box.top + margin;
  return near ? id : 0;
}

// The stored galley of each part of a line: the analysis may read as one line the text of
// several stored galleys set side by side (pieces of a formula each boxed alone when the page
// was first read). Each run of words whose text carries one stored ID is a part of its own,
// kept by the galley of that ID, when every part's ID holds (storedGalleyOf); else the line
// is one part with its first ID. A run also ends before a word written after a line or
// paragraph break: the box's line ended there when it was saved, though the analysis reads on
// (a formula the first reading cut apart). A part shares the line's arrays.
std::vector<std::pair<int32_t, PageLine>> storedParts(IPPage* ip, PageLine* line) {
  std::vector<std::pair<int32_t, PageLine>> parts;
  int32_t runId = 0, start = 0;
  auto close = [&](int32_t end) {
    if (end <= start) return;
    PageLine part = *line;
    part.words = line->words + start;
    part.scripts = line->scripts + start;
    part.wordCount = end - start;
    KVORect r{};
    bool any = false;
    for (int32_t i = 0; i < part.wordCount; i++) {
      if (!part.words[i]) continue;
      KVORect b;
      kvoQuadBBox(&b, &part.words[i]->quad);
      kvoRectNormalise(&b);
      if (!any) r = b;
      else ipRectAddBox(&r, &b);
      any = true;
    }
    if (any) kvoQuadFromRect(&part.quad, &r);
    parts.push_back({runId, part});
    start = end;
  };
  if (ipPageHasValidStructure(ip)) {
    for (int32_t i = 0; i < line->wordCount; i++) {
      const IPVis* text = line->words[i] ? line->words[i]->text : nullptr;
      int32_t id = text ? ipTextGetGalleyID(text) : 0;
      // Words cut from one text object share it: its break comes before its first word only.
      bool broken = id && id == runId && i > start && ipTextGetLineBreakCount(text) > 0 &&
                    (!line->words[i - 1] || line->words[i - 1]->text != text);
      if (!id || (id == runId && !broken)) continue;
      if (runId) close(i);
      runId = id;
    }
  }
  if (parts.empty()) return {{storedGalleyOf(ip, line), *line}};
  close(line->wordCount);
  for (auto& [id, part] : parts) {
    id = storedGalleyOf(ip, &part);
    if (!id) return {{storedGalleyOf(ip, line), *line}};
  }
  return parts;
}

// Each word of the line with text is a letter drawn again over a held word: the same text at
// the same place (baseline and left edge within a tenth of the size). The line reading of a
// page leaves such a letter out of its line when it directly follows the letter it repeats; a
// page read back from its saved boxes has it written apart from the box that holds the first.
bool overprintsHeld(const PageLine* line, const std::vector<const PageWord*>& held) {
  bool any = false;
  for (int32_t i = 0; i < line->wordCount; i++) {
    const PageWord* w = line->words[i];
    if (!w || !w->text || !w->chars || !w->chars[0]) continue;
    float tenth = std::max(w->fontSize, 1.0f) / 10;
    bool repeats = std::any_of(held.begin(), held.end(), [&](const PageWord* h) {
      return h->chars && istrcmp(h->chars, w->chars) == 0 && std::fabs(h->box.bottom - w->box.bottom) <= tenth &&
             std::fabs(h->box.left - w->box.left) <= tenth;
    });
    if (!repeats) return false;
    any = true;
  }
  return any;
}

// Where a copy's glyph starting at (cx, cy) stands from the text's starting at (ox, oy): in
// thousandths of the text's size along its own axes, false when not a little aside.
bool asideOffset(const IPText& t, float ox, float oy, float cx, float cy, int16_t* x, int16_t* y) {
  const IPMatrix& m = t.matrix;
  float lx = std::sqrt(m.a * m.a + m.b * m.b), ly = std::sqrt(m.c * m.c + m.d * m.d);
  if (!(lx > 0) || !(ly > 0) || !(t.fontSize > 0)) return false;
  float dx = cx - ox, dy = cy - oy;
  float along = (dx * m.a + dy * m.b) / lx, across = (dx * m.c + dy * m.d) / ly;
  long ax = std::lround(along / t.fontSize * 1000), ay = std::lround(across / t.fontSize * 1000);
  if (std::labs(ax) > 100 || std::labs(ay) > 100 || (ax == 0 && ay == 0)) return false;
  *x = static_cast<int16_t>(ax);
  *y = static_cast<int16_t>(ay);
  return true;
}

// Each copy struck a little aside over a word (bold made by striking twice): the word's text
// object notes where it stood, so that its chars, once in a box, draw it with them. Set before
// the words' objects become chars (each char takes its object's note).
void noteAsideRepeats(KVOPage* page) {
  std::unordered_set<const IPVis*> words;
  for (int32_t i = 0; i < page->wordCount; i++)
    if (page->words[i].text) words.insert(page->words[i].text);
  for (PageRepeat* r = page->repeats; r; r = r->next) {
    if (r->aside != 1) continue;
    // A text notes one copy: a further copy of it (a glyph drawn again and again, as the
    // pieces of a long symbol) stays as drawn.
    r->aside = 2;
    if (!r->copy || !r->of || r->copy->type != IP_VIS_TEXT || r->of->type != IP_VIS_TEXT) continue;
    if (words.count(r->copy) || !ipVisIsLinked(page->ippage, r->copy)) continue;
    IPText& t = r->of->u.text;
    float cx = 0, cy = 0, ox = 0, oy = 0;
    if (!ipTextGetStartPoint(r->copy, &cx, &cy) || !ipTextGetStartPoint(r->of, &ox, &oy)) continue;
    int16_t x = 0, y = 0;
    if ((t.overprintX == 0 && t.overprintY == 0) && asideOffset(t, ox, oy, cx, cy, &x, &y)) {
      t.overprintX = x;
      t.overprintY = y;
      r->aside = 1;
    }
  }
}

// The glyph of the text of the same code, font and size that the glyph cg stands a little
// aside of: its index, and the offset, or -1.
int32_t glyphAsideOf(const IPVis* t, const IPVis* copy, const CodeChar& cg, int16_t* x, int16_t* y) {
  if (!t || t->type != IP_VIS_TEXT || !t->u.text.codes || t->u.text.font != copy->u.text.font ||
      std::fabs(t->u.text.fontSize - copy->u.text.fontSize) > 0.01f)
    return -1;
  for (int32_t k = 0; k < t->u.text.codes->count; k++) {
    const CodeChar& hc = t->u.text.codes->chars[k];
    if (hc.code == cg.code && asideOffset(t->u.text, hc.startX, hc.startY, cg.startX, cg.startY, x, y)) return k;
  }
  return -1;
}

// Each word of the line is a copy struck a little aside over glyphs of held words (a page
// read back from its saved boxes, which write such copies after their text).
bool copiesHeldAside(const PageLine* line, const std::vector<const PageWord*>& held) {
  if (line->wordCount <= 0) return false;
  for (int32_t i = 0; i < line->wordCount; i++) {
    const IPVis* w = line->words[i] ? line->words[i]->text : nullptr;
    const CodeString* cs = w && w->type == IP_VIS_TEXT ? w->u.text.codes : nullptr;
    if (!cs || cs->count <= 0) return false;
    for (int32_t g = 0; g < cs->count; g++) {
      int16_t x = 0, y = 0;
      if (!std::any_of(held.begin(), held.end(), [&](const PageWord* h) { return glyphAsideOf(h->text, w, cs->chars[g], &x, &y) >= 0; }))
        return false;
    }
  }
  return true;
}

// Such a copy, once the boxes are made: when each of its glyphs stands aside of a box char,
// the chars note it and the copy goes from the page (the box draws it); else it stays.
void takeCopyOverChars(IPPage* ip, IPVis* copy, const std::vector<IPVis*>& chars) {
  const CodeString* cs = copy && copy->type == IP_VIS_TEXT ? copy->u.text.codes : nullptr;
  if (!cs || cs->count <= 0 || !ipVisIsLinked(ip, copy)) return;
  std::vector<std::pair<IPVis*, std::pair<int16_t, int16_t>>> found;
  for (int32_t g = 0; g < cs->count; g++) {
    IPVis* match = nullptr;
    int16_t x = 0, y = 0;
    for (IPVis* c : chars)
      if (c->u.text.codes && c->u.text.codes->count == 1 && c->u.text.overprintX == 0 && c->u.text.overprintY == 0 &&
          glyphAsideOf(c, copy, cs->chars[g], &x, &y) == 0) {
        match = c;
        break;
      }
    if (!match) return;
    found.push_back({match, {x, y}});
  }
  for (auto& [c, at] : found) {
    c->u.text.overprintX = at.first;
    c->u.text.overprintY = at.second;
  }
  ipFormMarkModified(copy);
  ipVisUnlink(ip, copy);
}

// Copies the analysis left out of the word list as drawn over a word a box took (the same
// text overprinted at the same place, or struck again a little aside) are that word's text as
// much as the word itself: the box draws it, so they go from the page (else they would go on
// showing the old text under the box's). A text object some kept word still stands for stays,
// and a word no box took draws no copy of its own (its copy stays as drawn).
void takeRepeats(KVOPage* page, const std::unordered_set<const IPVis*>& taken) {
  IPPage* ip = page->ippage;
  std::unordered_set<const IPVis*> words;
  for (int32_t i = 0; i < page->wordCount; i++)
    if (page->words[i].text) words.insert(page->words[i].text);
  for (const PageRepeat* r = page->repeats; r; r = r->next) {
    bool stays = !r->copy || r->aside == 2 || !taken.count(r->of) || taken.count(r->copy) || words.count(r->copy) ||
                 !ipVisIsLinked(ip, r->copy);
    if (stays) {
      if (r->aside == 1 && r->of && r->of->type == IP_VIS_TEXT && !taken.count(r->of))
        r->of->u.text.overprintX = r->of->u.text.overprintY = 0;
      continue;
    }
    ipFormMarkModified(r->copy);
    ipVisUnlink(ip, r->copy);
  }
}

// A line that wrapped ends with a word gap, as the words it separates had one.
void endWrappedLinesWithSpace(tline* first) {
  for (tline* l = first; l && l->next; l = l->next)
    if (l->count > 0 && l->next->count > 0 && !ipTLEndsWithBreak(l) && !ipTLEndsWithHyphen(l)) {
      uint32_t u = ipTLGetUnicode(l, l->count - 1);
      if (u != ' ' && u != IP_TL_SPACE_MARK) (void)ipTLEndWithSpace(l, nullptr);
    }
}

// Where a line stands across its own baseline, higher for an earlier line: its baseline as
// displayed when its text runs level as the page is shown; else (a turned page, text set at an
// angle) the centre of its outline in page space turned level by the line's own angle, as the
// text reads down its own frame whichever way the page is shown.
float heightInOwnFrame(const IPPage* ip, const tline* l) {
  if (kvoQuadIsZero(&l->quad)) return l->baseline;
  double angle = kvoQuadAngle(&l->quad);
  double view = std::fmod(std::fabs(angle - (ip ? ip->rotation : 0) * 90.0), 360.0);
  if (std::min(view, 360.0 - view) < 0.5) return l->baseline;
  double cx = 0, cy = 0;
  for (const KVOPoint& p : l->quad.p) {
    cx += p.x / 4;
    cy += p.y / 4;
  }
  double s, c;
  kvoSinCos(kvoDegToRad(-angle), &s, &c);
  return static_cast<float>(cx * s + cy * c);
}

// Where the line's text is drawn first (`drawnAt` numbers the page's objects in drawing
// order); -1 when none of its chars is numbered.
int64_t firstDrawnOf(const tline* l, const VisOrder& drawnAt) {
  int64_t first = -1;
  for (int32_t c = 0; c < l->count; c++) {
    int64_t at = l->chars[c] ? drawnAt.of(l->chars[c]) : -1;
    if (at >= 0 && (first < 0 || at < first)) first = at;
  }
  return first;
}

// The lines of a stored box in the order they were saved: a box writes its lines in chain
// order, so the line drawn first comes first (a formula's second row may stand above its
// first). When some line's text is not among the objects numbered, they go top to bottom; a
// line cut from the same page line as the one before it (lead maps it to that line's first
// piece) keeps its place after it.
void orderStoredLines(const IPPage* ip, std::vector<tline*>& lines,
                      const std::unordered_map<const tline*, const tline*>& lead, const VisOrder& drawnAt) {
  std::vector<std::pair<int64_t, tline*>> saved;
  for (tline* l : lines) {
    int64_t at = firstDrawnOf(l, drawnAt);
    if (at < 0) break;
    saved.emplace_back(at, l);
  }
  if (saved.size() == lines.size()) {
    std::stable_sort(saved.begin(), saved.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < lines.size(); i++) lines[i] = saved[i].second;
    return;
  }
  std::vector<std::pair<float, tline*>> order;
  for (tline* l : lines) {
    auto at = lead.find(l);
    order.emplace_back(heightInOwnFrame(ip, at == lead.end() ? l : at->second), l);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < lines.size(); i++) lines[i] = order[i].second;
}

// The galley of a stored ID made again over its lines (in their saved order,
// orderStoredLines): the stored box, alignment and links, the breaks the content carried, each
// paragraph's stored style.
int restoreGalley(IPPage* ip, IPDoc* doc, int32_t id, std::vector<tline*>& lines,
                  const std::unordered_map<const tline*, const tline*>& lead, const VisOrder& drawnAt) {
  orderStoredLines(ip, lines, lead, drawnAt);
  KVORect rect = lines[0]->box;
  for (size_t i = 1; i < lines.size(); i++) {
    ipRectAddBox(&rect, &lines[i]->box);
    ipTLLink(lines[i - 1], lines[i]);
  }
  tline* first = lines[0];
  if (!ipTLGalleyCreateOverLines(first, &rect, id) && kvoErrorCode()) return kvoErrorCode();
  if (!first->gal) return KVO_ERR_MEMORY;
  endWrappedLinesWithSpace(first);
  tline* last = ipTLGetLast(first);
  if (last && !ipTLEndsWithParaMark(last)) (void)ipTLEndWithMarker(last, IP_TL_MARK_PARA);
  // Each paragraph takes the style its text was read with; one without gets its measures from
  // its lines.
  for (tline* p = first; p;) {
    IPDict* style = nullptr;
    for (tline* l = p; l && !style; l = l->next) {
      for (int32_t c = 0; c < l->count && !style; c++)
        if (l->chars[c]->type == IP_VIS_TEXT) style = l->chars[c]->u.text.paraStyle;
      if (ipTLEndsWithParaMark(l)) break;
    }
    if (style) {
      (void)ipTLSetParaStyle(p, style);
    } else {
      (void)ipTLSetParaStyle(p, ipDictCreate(doc));
      (void)ipTLDetectAlign(p);
      (void)ipTLComputeIndents(p);
    }
    p = ipTLGetNextPara(p);
  }
  // The spacing measured on the lines read back is what their paragraphs ask for, as it was
  // when the boxes were first made.
  ipTLKeepSpacing(first);
  kvoClearError();
  return 0;
}

IPDict* paraStyleOf(tline* para, IPDoc* doc);

// Angles apart by less than half a degree, a whole turn apart counting as none.
bool sameAngle(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d) < 0.5;
}

// A box placed over a rectangle as the page is shown takes the page's turn; text that does not
// turn with its page (drawn level in page space on a turned page, running down or up as shown)
// is laid along its own baseline: the box's corners are taken round until its baseline runs
// the way its lines do.
void turnGalleyToLines(galley* gal) {
  const tline* l = gal->first;
  while (l && l->gal == gal && (l->count <= 0 || kvoQuadIsZero(&l->quad))) l = l->next;
  if (!l || l->gal != gal) return;
  double want = kvoQuadAngle(&l->quad);
  KVOQuad q = gal->group.quad;
  for (int turn = 0; turn < 4 && !sameAngle(kvoQuadAngle(&q), want); turn++) {
    KVOPoint first = q.p[0];
    q.p[0] = q.p[3];
    q.p[3] = q.p[2];
    q.p[2] = q.p[1];
    q.p[1] = first;
  }
  if (!sameAngle(kvoQuadAngle(&q), want)) return;  // not a quarter turn away: kept as shown
  gal->group.quad = q;
  gal->baseQuad = q;
}

// A linked page given its edit session here keeps its text boxes, not the analysis they were
// made from: its engine page stays loaded with a use of its own and the document engine's page
// record (words, lines, galley records), held by the sessions' fetches alone, is freed. The
// page is read again, from its boxes, by whoever asks for it next.
void keepEditedPageOnly(KVODoc* doc, int32_t index) {
  KVOPage* kp = doc->pageMap[index];
  if (!kp || !kp->ippage || !ipTLPageGetGalleys(kp->ippage)) return;
  ipPageAddUse(kp->ippage);
  while (doc->pageMap[index] == kp) kvoPageFree(kp);
}

}  // namespace

int kvoEditMakeGalleys(KVOPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page || !page->ippage) return 0;
  if (!ipGetBuildTextLines()) return 0;
  IPPage* ip = page->ippage;
  if (ipTLPageGetGalleys(ip)) return 0;
  if (int rc = kvoPageAnalyse(page)) return rc;
  if (page->wordCount <= 0 || !page->galleyInfo) return 0;
  int32_t made = 0;
  noteAsideRepeats(page);
  // The private decoration marks apply in content order: read them before the chars move.
  ipPageReadDecorationTags(ip);
  ipPageReadDecorationColours(ip);
  IPDoc* ipdoc = ip->doc;
  GalleyInfo* info = page->galleyInfo;
  // Lines whose text was read into a stored galley are that galley's again; the rest are
  // boxed as the analysis found them.
  std::vector<std::pair<int32_t, std::vector<tline*>>> stored;
  std::vector<std::pair<DItemGalley*, std::vector<std::pair<tline*, int32_t>>>> analysed;
  // The parts of every editable line in the order of the walk below, and the words the stored
  // galleys hold.
  std::vector<std::vector<std::pair<int32_t, PageLine>>> lineParts;
  std::vector<const PageWord*> held;
  std::unordered_map<const tline*, const tline*> lead;
  // The text objects of the words the boxes take.
  std::unordered_set<const IPVis*> taken;
  std::vector<PageLine> asideCopies;
  VisOrder order;  // for coveredBetween
  for (int32_t gi = 0; gi < info->galleyCount; gi++) {
    DItemGalley* g = info->galleys[gi];
    for (int32_t p = 0; p < g->paraCount; p++) {
      if (g->paras[p]->flags & LINE_NOT_EDITABLE) continue;
      for (PageLine* l = g->paras[p]; l; l = l->next) {
        if (l->flags & LINE_NOT_EDITABLE) continue;
        lineParts.push_back(storedParts(ip, l));
        for (const auto& [id, part] : lineParts.back())
          for (int32_t i = 0; id && i < part.wordCount; i++)
            if (part.words[i]) held.push_back(part.words[i]);
      }
    }
  }
  size_t nextParts = 0;
  for (int32_t gi = 0; gi < info->galleyCount; gi++) {
    DItemGalley* g = info->galleys[gi];
    if (g->paraCount <= 0) continue;
    // Blanks alone (spaces drawn apart from the words they separate) stay as they are drawn: a
    // box of nothing visible would be a new paragraph of a page reflowed untouched.
    bool editable = !(g->paras[0]->flags & LINE_NOT_EDITABLE) && !clipOnly(g) && showsText(g) && !cutByClip(ip, g) &&
                    !coveredBetween(ip, g, &order);
    std::vector<std::pair<tline*, int32_t>> rest;  // with the analysis's paragraph index
    for (int32_t p = 0; p < g->paraCount; p++) {
      if (g->paras[p]->flags & LINE_NOT_EDITABLE) continue;
      for (PageLine* l = g->paras[p]; l; l = l->next) {
        if (l->flags & LINE_NOT_EDITABLE) continue;
        const tline* firstPiece = nullptr;  // of this page line's pieces in one stored galley
        int32_t firstPieceId = 0;
        for (auto& [id, part] : lineParts[nextParts++]) {
          if (!id && !editable) continue;
          // Letters drawn again over the letters of a stored box were left out of the box when
          // the page was first read (overprinted): they stay as they are drawn.
          if (!id && overprintsHeld(&part, held)) continue;
          if ((id || editable) && copiesHeldAside(&part, held)) {
            // Copies struck aside over letters of the stored boxes: taken once the boxes
            // are made (else they stay as drawn).
            asideCopies.push_back(part);
            continue;
          }
          for (int32_t i = 0; i < part.wordCount; i++)
            if (part.words[i] && part.words[i]->text) taken.insert(part.words[i]->text);
          tline* tl = tlineFromPara(&part);
          if (!tl) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
          if (!id) {
            rest.push_back({tl, p});
            continue;
          }
          auto it = std::find_if(stored.begin(), stored.end(), [key = id](const auto& e) { return e.first == key; });
          if (it == stored.end()) it = stored.insert(stored.end(), {id, {}});
          it->second.push_back(tl);
          if (firstPiece && firstPieceId == id) {
            lead[tl] = firstPiece;
          } else {
            firstPiece = tl;
            firstPieceId = id;
          }
        }
      }
    }
    if (!rest.empty()) analysed.push_back({g, std::move(rest)});
  }
  order = VisOrder();  // let go before the boxes are made
  // In the order of their IDs, as they were first made.
  std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  VisOrder savedAt;  // the page's objects in drawing order, once its text objects are cut into chars
  if (!stored.empty()) {
    for (IPVis* v = ip->first; v; v = ipVisNextInOrder(v)) savedAt.add(v);
    savedAt.seal();
  }
  for (auto& [id, lines] : stored) {
    if (int rc = restoreGalley(ip, ipdoc, id, lines, lead, savedAt)) return rc;
    made++;
  }
  savedAt = VisOrder();
  if (!asideCopies.empty()) {
    std::vector<IPVis*> boxChars;
    for (galley* g = ipTLPageGetGalleys(ip); g; g = g->next)
      for (tline* l = g->first; l; l = l->next)
        for (int32_t c = 0; c < l->count; c++)
          if (l->chars[c] && l->chars[c]->type == IP_VIS_TEXT && !ipTLCharIsMarker(l->chars[c]))
            boxChars.push_back(l->chars[c]);
    for (PageLine& part : asideCopies)
      for (int32_t i = 0; i < part.wordCount; i++)
        if (part.words[i] && part.words[i]->text) takeCopyOverChars(ip, part.words[i]->text, boxChars);
  }
  IPSelect* select = ipdoc ? ipdoc->select : nullptr;
  // The boxes' rules are searched for among the page's paths gathered once.
  std::unique_ptr<IPTLDecorationScan, void (*)(IPTLDecorationScan*)> scan(ipTLDecorationScanNew(),
                                                                          ipTLDecorationScanFree);
  // The page's top-level objects in drawing order as read: the boxes are placed among them.
  std::vector<IPVis*> tops;
  VisOrder drawnAt;
  size_t topCount = 0;
  for (IPVis* v = analysed.empty() ? nullptr : ip->first; v; v = v->next) topCount++;
  tops.reserve(topCount);
  drawnAt.reserve(topCount);
  for (IPVis* v = analysed.empty() ? nullptr : ip->first; v; v = v->next) {
    drawnAt.add(v);
    tops.push_back(v);
  }
  drawnAt.seal();
  galley* prevBox = nullptr;  // the box placed last, after the object at prevAt
  size_t prevAt = 0;
  for (auto& [g, lines] : analysed) {
    int64_t lastTop = lastDrawnOf(lines, drawnAt);
    IPVis* anchor = lastTop >= 0 ? tops[static_cast<size_t>(lastTop)] : nullptr;
    size_t at = lastTop >= 0 ? static_cast<size_t>(lastTop) : 0;
    galley* gal = ipTLGalleyNew(ip, &g->head.rect);
    if (!gal) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    // The box is drawn where the last of its text was drawn: what was drawn over the text (a
    // picture, a shape) stays over it, and what was drawn under it stays under. A box read
    // after one placed later in the drawing follows that box when nothing drawn in between
    // covers its text: the page's text keeps the order it is read in.
    if (anchor && anchor != &gal->group) {
      ipVisUnlink(ip, &gal->group);
      IPVis* after = anchor;
      if (prevBox && at < prevAt && !paintedOver(tops, at, prevAt, lines)) {
        after = &prevBox->group;
      } else {
        // Boxes placed after the same object before this one keep their order ahead of it.
        while (after->next && after->next->type == IP_VIS_GROUP && after->next->groupKind == IP_GROUP_GALLEY)
          after = after->next;
        prevAt = at;
      }
      ipVisInsertAfter(ip, after, &gal->group);
      if (!gal->group.next) ip->last = &gal->group;
      prevBox = gal;
    }
    // The analysis's rectangle is as the page is shown.
    ipTLGalleySetShownRect(gal, ip, &g->head.rect);
    tline* last = nullptr;
    int32_t lastPara = -1;
    std::vector<std::pair<tline*, float>> dropCaps;  // first line of the paragraph, its ratio
    // The group's last child, so that appending a page of chars does not walk the group each time.
    IPVis* tail = nullptr;
    for (auto [tl, para] : lines) {
      if (para != lastPara) {
        float ratio = dropCapRatio(g->paras[para]);
        // Each paragraph the analysis found ends with its own mark (line spacing alone cannot
        // tell one-line paragraphs apart, nor paragraphs set with the same measures).
        if (last && last->count > 0 && !ipTLEndsWithBreak(last)) (void)ipTLEndWithMarker(last, IP_TL_MARK_PARA);
        if (ratio > 0) dropCaps.push_back({tl, ratio});
        lastPara = para;
      }
      // The chars move into the text galley's group; a form they are drawn in is written
      // again without them (else its stream would still draw them under the box's text).
      for (int32_t c = 0; c < tl->count; c++) {
        ipFormMarkModified(tl->chars[c]);
        ipVisUnlink(ip, tl->chars[c]);
        if (!tail || tail->parent != &gal->group) tail = gal->group.child;
        while (tail && tail->next) tail = tail->next;
        if (tail)
          ipVisInsertAfter(nullptr, tail, tl->chars[c]);
        else
          ipGroupAppendChild(&gal->group, tl->chars[c]);
        tail = tl->chars[c];
        bool lastInGroup = false;
        for (const IPVis* v = ip->last; v && !lastInGroup; v = v->parent) lastInGroup = v == &gal->group;
        if (lastInGroup) ip->last = tl->chars[c];
      }
      tl->gal = gal;
      if (last) {
        ipTLLink(last, tl);
      } else {
        gal->first = tl;
      }
      last = tl;
    }
    turnGalleyToLines(gal);
    if (!dropCaps.empty()) {
      // The paragraph ends where the analysis ended it; it takes its named style and the
      // capital's ratio (outside the undo record: they are part of opening the page).
      if (last && last->count > 0 && !ipTLEndsWithBreak(last)) (void)ipTLEndWithMarker(last, IP_TL_MARK_PARA);
      if (select) ipSelectUndoSuspend(select, 1);
      for (auto [first, ratio] : dropCaps) {
        if (!ipTLGetParaStyle(first, nullptr)) (void)ipTLSetParaStyle(first, paraStyleOf(first, ipdoc));
        (void)ipTLSetParaReal(first, "DropCapRatio", ratio);
      }
      if (select) ipSelectUndoSuspend(select, 0);
      kvoClearError();
    }
    // Rules drawn under or through the box's text become its decorations.
    if (gal->first) ipTLComputeDecorationWith(gal->first, scan.get());
    g->textGalleyId = gal->id;
    made++;
  }
  takeRepeats(page, taken);
  if (!stored.empty()) {
    // Boxes that held no text, and the links of chains, as stored.
    (void)ipPageRecreateEmptyGalleys(ip);
    (void)ipTLLinkDocGalleys(ipdoc);
    kvoClearError();
  }
  if (count) *count = made;
  // Pages that this page's boxes link to (stored box links) get an edit session in turn; their
  // failures do not stop this one.
  int32_t linkedCount = 0;
  if (int32_t* linked = made > 0 && page->doc ? ipPageGetLinkedPages(ip, &linkedCount) : nullptr) {
    KVOEditHooks hooks{};
    kvoDocGetEditHooks(page->doc, &hooks);
    for (int32_t i = 0; i < linkedCount; i++) {
      if (!hooks.beginEdit) break;
      bool wasLoaded = kvoDocIsPageLoaded(page->doc, linked[i]);
      if (hooks.beginEdit(hooks.doc, linked[i]) != 0) {
        kvoClearError();
        continue;
      }
      if (!wasLoaded) keepEditedPageOnly(page->doc, linked[i]);
    }
    free(linked);
  }
  return 0;
}

namespace {

// Arena bytes kept between the boxes of a read page: a box of body text (a few thousand chars)
// fits without new blocks, a page of small print lets its extra blocks go.
constexpr size_t kReadArenaKeep = 1u << 20;

}  // namespace

int kvoEditReadBoxes(KVOPage* page, KVOChain* arena, int (*chain)(tline* first, void* user), void* user,
                     int32_t* stored) {
  if (stored) *stored = 0;
  if (!page || !page->ippage || !arena || !chain) return 0;
  if (!ipGetBuildTextLines()) return 0;
  IPPage* ip = page->ippage;
  // Boxes kept with the page (or already made) are the page's own: only an edit session
  // restores them and the chains they link across pages.
  if (ipTLPageGetGalleys(ip) || ipPageHasValidStructure(ip)) {
    if (stored) *stored = 1;
    return 0;
  }
  // The page is read as an edit session reads it.
  if (KVODoc* doc = page->doc) {
    doc->flags1 &= ~(FEATURE_COLLAPSE_SPACES | FEATURE_DROP_CAPS);
    doc->flags1 |= FEATURE_SPLIT_LINES;
  }
  if (int rc = kvoPageAnalyse(page)) return rc;
  if (page->wordCount <= 0 || !page->galleyInfo) return 0;
  GalleyInfo* info = page->galleyInfo;
  VisOrder order;  // for coveredBetween
  std::vector<tline*> lines;
  auto freeLines = [&lines]() {
    for (tline* l : lines) ipTLReadFree(l);
    lines.clear();
  };
  // The boxes kvoEditMakeGalleys makes of a page without kept boxes: the editable lines of
  // each box the analysis found, each of its paragraphs ended with a mark.
  for (int32_t gi = 0; gi < info->galleyCount; gi++) {
    DItemGalley* g = info->galleys[gi];
    if (g->paraCount <= 0) continue;
    bool editable = !(g->paras[0]->flags & LINE_NOT_EDITABLE) && !clipOnly(g) && showsText(g) && !cutByClip(ip, g) &&
                    !coveredBetween(ip, g, &order);
    if (!editable) continue;
    tline* last = nullptr;
    int32_t lastPara = -1;
    for (int32_t p = 0; p < g->paraCount; p++) {
      if (g->paras[p]->flags & LINE_NOT_EDITABLE) continue;
      for (PageLine* l = g->paras[p]; l; l = l->next) {
        if (l->flags & LINE_NOT_EDITABLE) continue;
        PageLine part = *l;
        tline* tl = lineFromPara(&part, arena);
        if (!tl) {
          freeLines();
          return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
        }
        lines.push_back(tl);
        if (p != lastPara) {
          if (last && ipTLReadEndPara(last, arena)) {
            freeLines();
            return KVO_ERR_MEMORY;
          }
          lastPara = p;
        }
        if (last) {
          last->next = tl;
          tl->prev = last;
        }
        last = tl;
      }
    }
    int rc = lines.empty() ? 0 : chain(lines.front(), user);
    freeLines();
    // A box's chars go once it is read: the page's largest box bounds the memory.
    kvoChainResetKeeping(arena, kReadArenaKeep);
    if (rc) return rc;
  }
  return 0;
}

namespace {

// The document's named paragraph style of the paragraph's font and size (made when missing);
// a plain dictionary when the paragraph has no text char or the style cannot be made.
IPDict* paraStyleOf(tline* para, IPDoc* doc) {
  for (tline* l = para; l; l = l->next) {
    for (int32_t i = 0; i < l->count; i++) {
      IPVis* c = l->chars[i];
      if (ipTLIsMarkerAt(l, i) || !c || c->type != IP_VIS_TEXT || ipTextGetFontSize(c) <= 0) continue;
      if (IPDict* named = ParaStyle(doc, ipTextGetFontSize(c), ipTextGetFont(c))) return named;
      kvoClearError();
      return ipDictCreate(doc);
    }
    if (ipTLEndsWithParaMark(l)) break;
  }
  return ipDictCreate(doc);
}

}  // namespace

namespace {

// A line that starts right of the lines on both sides of it, the line before it short and the
// line after it back at that line's left, is a paragraph's indented first line: the line
// before it ends a paragraph (else the indent would be taken for the whole paragraph's and
// every later line moved in).
int breakBeforeIndentedLines(tline* first) {
  int32_t guard = 0;
  for (tline* t = first; t && t->next && t->next->next && guard < 1000000; t = t->next, guard++) {
    tline *n = t->next, *u = n->next;
    if (ipTLEndsWithParaMark(t) || ipTLEndsWithBreak(n) || ipTLEndsWithParaMark(n) || n->gal != t->gal ||
        u->gal != t->gal || t->count <= 0 || n->count <= 0 || u->count <= 0 || ipTLHasDropCap(t))
      continue;
    float size = std::max(n->size, 1.0f);
    float indent = n->box.left - t->box.left;
    if (std::fabs(u->box.left - t->box.left) > 0.5f || indent < 1.0f || indent > 3 * size) continue;
    if (t->box.right >= n->box.right - 1.0f || std::fabs(u->box.right - n->box.right) > 1.0f) continue;
    IPDict* style = ipTLGetParaStyle(t, nullptr);
    IPDict* copy = style ? ipDictDup(style) : nullptr;
    if (int rc = ipTLEndWithMarker(t, IP_TL_MARK_PARA)) return rc;
    if (copy) {
      if (int rc = ipTLSetParaStyle(n, copy)) return rc;
    }
  }
  return 0;
}

// The width of a line's first word (up to its first space or marker); 0 when none is found.
float firstWordWidth(const tline* l) {
  // From the line's left edge: a line's coordinates may all be negative (the frame of a turned page).
  float right = l->box.left;
  for (int32_t k = 0; k < l->count; k++) {
    uint32_t u = ipTLGetUnicode(l, k);
    if (u == ' ' || u == IP_TL_SPACE_MARK || ipTLIsMarkerAt(l, k)) break;
    KVORect r{};
    kvoQuadBBox(&r, &l->chars[k]->quad);
    right = std::max(right, r.right);
  }
  return right > l->box.left ? right - l->box.left : 0;
}

// A line of a left-aligned paragraph that ended although the next line's first word would
// have fitted in the box after it was ended by hand (a column of short lines, each its own
// line): it ends with a line break, or laying the paragraph out would run those lines together.
void breakLinesEndedShort(tline* first) {
  galley* gal = first ? first->gal : nullptr;
  KVORect gb{};
  if (!gal || !ipTLGalleyGetPageBBox(gal, &gb)) return;
  for (tline* p = first; p; p = ipTLGetNextPara(p)) {
    if (p->gal != gal || ipTLGetParaAlign(p) != 'L' || ipTLParaIsRightToLeft(p)) continue;
    float measure = gb.right - ipTLGetParaReal(p, "EndIndent");
    for (tline* l = p; l && l->next && l->gal == gal && !ipTLEndsWithParaMark(l); l = l->next) {
      tline* n = l->next;
      if (n->gal != gal || l->count <= 0 || n->count <= 0 || ipTLEndsWithBreak(l) || ipTLEndsWithHyphen(l)) continue;
      if (std::fabs(kvoQuadGetAngle(&l->quad)) > 0.01 || std::fabs(kvoQuadGetAngle(&n->quad)) > 0.01) continue;
      float word = firstWordWidth(n);
      float space = 0.25f * std::max(n->size, 1.0f);
      if (word > 0 && l->box.right + space + word < measure - 1.0f) (void)ipTLEndWithMarker(l, IP_TL_MARK_LINE);
    }
  }
}

}  // namespace

void kvoEditInferParagraphs(tline* first, IPDoc* doc) {
  ipTLNormalisePara(first);
  // A box of one line was set to its line: laid out as one unbroken line.
  if (first->gal && ipTLGalleyCountLinesToText(first->gal) <= 1) first->noWrap = 1;
  // Each paragraph the page gave has its named style before its measures are stored in it.
  for (tline* p = first; p; p = ipTLGetNextPara(p))
    if (!ipTLGetParaStyle(p, nullptr)) (void)ipTLSetParaStyle(p, paraStyleOf(p, doc));
  (void)ipTLDetectLeading(first);
  (void)ipTLComputeIndentParaBreaks(first);
  (void)breakBeforeIndentedLines(first);
  // Wrapped lines end with a word gap; a line that ends its paragraph does not.
  endWrappedLinesWithSpace(first);
  tline* last = ipTLGetLast(first);
  if (last && !ipTLEndsWithParaMark(last)) (void)ipTLEndWithMarker(last, IP_TL_MARK_PARA);
  // Every paragraph from its first line, one-line paragraphs included. The indents of a
  // paragraph are measured with those of every later one (each measure is of the paragraph's
  // own lines): one pass from the first, after every paragraph's alignment is known.
  {
    // Each paragraph's alignment tolerance comes from the chain's most common size: the
    // detection changes spacing and styles, no char's font or size, so the chain is counted once.
    IPTLCommonFontScope commonFont;
    for (tline* p = first; p; p = ipTLGetNextPara(p)) {
      if (!ipTLGetParaStyle(p, nullptr)) (void)ipTLSetParaStyle(p, paraStyleOf(p, doc));
      (void)ipTLDetectAlign(p);
    }
  }
  (void)ipTLComputeIndents(first);
  breakLinesEndedShort(first);
  for (tline* p = first; p; p = ipTLGetNextPara(p)) ipTLDetectSpaceAfter(p);
  kvoClearError();
}

namespace {

// A char that draws nothing: a marker, or a blank (a word gap's space stands on the baseline of
// the word before it, a superscript's too).
bool drawsNothing(const tline* l, int32_t i) {
  const IPVis* c = l->chars[i];
  if (c->type != IP_VIS_TEXT || ipTLCharIsMarker(c)) return true;
  uint32_t u = ipTLGetUnicode(l, i);
  return u <= 32 || u == IP_TL_SPACE_MARK;
}

// Whether a line of level text on a page shown unturned holds glyphs stacked over one another
// (a formula's limits under and over its operator: glyphs whose spans overlap, on baselines
// further apart than 0.6 of the line's size), or stands higher than the line before it in its
// box (a formula's lines taken bottom first). Saved as drawn, such lines are read back as other
// lines in another order, so their paragraph is set once on its baselines.
bool stackedLine(const tline* l) {
  if (!l->page || l->page->rotation) return false;  // baselines read upright only
  if (l->prev && l->prev->gal == l->gal && l->prev->count > 0 && l->count > 0 &&
      l->baseline > l->prev->baseline + 0.5f * std::max(l->size, 1.0f))
    return true;
  constexpr int32_t kNear = 8;  // glyphs of a stack stand close together in the line
  const float apart = 0.6f * l->size;
  // Each char is compared with the next kNear: whether it draws is asked once.
  std::vector<uint8_t> blank(static_cast<size_t>(std::max(l->count, 0)));
  for (int32_t i = 0; i < l->count; i++) blank[static_cast<size_t>(i)] = drawsNothing(l, i);
  for (int32_t i = 0; i < l->count; i++) {
    const IPVis* a = l->chars[i];
    if (blank[static_cast<size_t>(i)]) continue;
    const IPMatrix& m = a->u.text.matrix;
    if (std::fabs(m.b) > 1e-4f || std::fabs(m.c) > 1e-4f) return false;
    const KVORect ra = ipRectNormalised(a->bbox);
    for (int32_t j = i + 1; j < l->count && j <= i + kNear; j++) {
      const IPVis* b = l->chars[j];
      if (blank[static_cast<size_t>(j)] || std::fabs(b->u.text.matrix.f - m.f) <= apart) continue;
      const KVORect rb = ipRectNormalised(b->bbox);
      // A glyph within the height of a taller one (a root's index in the crook of its
      // radical, whose origin stands at its top) is not stacked over it.
      if ((ra.bottom >= rb.bottom && ra.top <= rb.top) || (rb.bottom >= ra.bottom && rb.top <= ra.top)) continue;
      float overlap = std::min(ra.right, rb.right) - std::max(ra.left, rb.left);
      float narrower = std::min(ra.right - ra.left, rb.right - rb.left);
      if (narrower > 0 && overlap > 0.3f * narrower) return true;
    }
  }
  return false;
}

}  // namespace

// Each new chain of the page (boxes restored from stored attributes keep theirs) gets its
// paragraphs from the page lines and its lists (when the engine's list setting is on), the
// page's centred lines and columns their alignment, and each new chain is tidied with the
// overset remedy off. No line is set again: every line keeps the breaks, places, sizes and
// rises it was drawn with until an edit marks its paragraph changed (what the inference added,
// such as markers at line ends, leaves no line to be laid out); only a paragraph with a
// stacked line is set once. Undo recording is suspended. 0 or the first layout error.
int kvoEditFirstLayout(IPPage* ip, IPDoc* doc) {
  if (!ip) return 0;
  IPSelect* select = doc ? doc->select : nullptr;
  if (select) ipSelectUndoSuspend(select, 1);
  const int32_t remedy = ipGetOversetRemedy();
  ipSetOversetRemedy(0);
  for (galley* g = ipTLPageGetGalleys(ip); g; g = g->next) {
    if (!g->first || g->first->prev || g->deleted || g->restored) continue;  // new chain heads only
    // Indents, alignment and leading are measured along the lines: a turned chain (or one on
    // a turned page) is measured upright, as it is laid out.
    ipTLChainUpright(g->first);
    kvoEditInferParagraphs(g->first, doc);
    (void)ipTLChainDetectLists(g->first);
    ipTLChainUnUpright(g->first);
  }
  // The page's columns and lines as found: one-line centred paragraphs and columns of lines
  // centred on one axis are centred, a justified box's two-line last paragraph justified. Read
  // from the lines' places, so before any layout moves them.
  (void)ipTLPageDetectColumns(ip);
  ipTLFixTwoLineJustified(ip);
  kvoClearError();
  int rc = 0;
  for (galley* g = ipTLPageGetGalleys(ip); g; g = g->next) {
    if (!g->first || g->first->prev || g->deleted) continue;
    bool stacked = false;
    for (tline* l = g->first; l; l = l->next) l->changed = 0;
    for (tline* l = g->first; l && !g->restored; l = l->next) {
      if (!stackedLine(l)) continue;
      l->changed = 1;
      if (l->prev) l->prev->changed = 1;
      stacked = true;
    }
    if (stacked) {
      int r = ipTLReflow(g->first, nullptr);
      if (r && !rc) rc = r;
    }
    if (!g->restored) ipPageRetidyGalley(g->first);
  }
  ipSetOversetRemedy(remedy);
  if (select) ipSelectUndoSuspend(select, 0);
  return rc;
}

namespace {

// The paragraph styles of the boxes made from the page's analysis name the entity of their
// galley: "Entity", the entity's name, is set in the paragraph's own copy of its font's named
// style (made when the paragraph has the named style itself). Undo recording is suspended.
void nameParagraphEntities(KVOPage* page) {
  const GalleyInfo* info = page ? page->galleyInfo : nullptr;
  IPPage* ip = page ? page->ippage : nullptr;
  const Runway* runway = page && page->doc ? page->doc->runway : nullptr;
  if (!info || !ip || !runway) return;
  IPSelect* select = ip->doc ? ip->doc->select : nullptr;
  if (select) ipSelectUndoSuspend(select, 1);
  for (int32_t gi = 0; gi < info->galleyCount; gi++) {
    const DItemGalley* g = info->galleys[gi];
    if (!g->textGalleyId || g->head.entity == ENTITY_NONE) continue;
    const char* name = entityGetName(runway, g->head.entity);
    galley* gal = ipTLPageGetGalleys(ip);
    while (gal && gal->id != g->textGalleyId) gal = gal->next;
    if (!name || !*name || !gal || gal->restored) continue;
    for (tline* p = gal->first; p && p->gal == gal; p = ipTLGetNextPara(p)) {
      IPDict* style = ipTLGetParaStyle(p, nullptr);
      if (!style) continue;
      if (ipStyleHasParent(style)) {
        // The paragraph's own copy of a named style.
        (void)ipStyleSetNameValue(style, "Entity", name);
        continue;
      }
      const char* type = ipStyleGetType(style);
      if (!type || strcmp(type, "Para") != 0) continue;
      IPDict* child = ipStyleDerivePara(style);
      if (child && ipStyleSetNameValue(child, "Entity", name) == 0) (void)ipTLSetParaStyle(p, child);
    }
  }
  kvoClearError();
  if (select) ipSelectUndoSuspend(select, 0);
}

}  // namespace

namespace {

// The page read again from its IPPage: its boxes taken anew and its analysis thrown away.
void reloadForAnalysis(KVOPage* page) {
  kvoClearError();
  if (page->ippage) (void)kvoPageSyncBoxes(page, page->ippage);
  kvoPageResetAnalysis(page, 1);
}

}  // namespace

int kvoEditAnalysePage(KVOPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page) return 0;
  int rc = kvoPageAnalyse(page);
  if (rc == KVO_ERR_STORY_ACCURACY) {
    reloadForAnalysis(page);
    rc = kvoPageAnalyse(page);
  }
  if (rc) return rc;
  return kvoEditBegin(page, count);
}

int kvoEditBegin(KVOPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page) return 0;
  if (KVODoc* doc = page->doc) {
    doc->flags1 &= ~(FEATURE_COLLAPSE_SPACES | FEATURE_DROP_CAPS);
    doc->flags1 |= FEATURE_SPLIT_LINES;
  }
  IPPage* ip = page->ippage;
  IPDoc* ipdoc = ip ? ip->doc : nullptr;
  bool wasModified = ip && ipPageIsModified(ip);
  // Making the page's text editable is one undo step (dropped again when nothing in it was
  // recorded).
  IPSelect* select = ipdoc ? ipdoc->select : nullptr;
  const int32_t height = select ? select->undoTop : 0;
  bool undoOpen = select && ipSelectUndoBegin(select, "Begin Edit") == 0;
  int32_t made = 0;
  int rc = kvoEditMakeGalleys(page, &made);
  if (rc == KVO_ERR_STORY_ACCURACY && ip) {
    // A corrupt structure is tried once more from a fresh analysis of the page's boxes.
    reloadForAnalysis(page);
    rc = kvoEditMakeGalleys(page, &made);
  }
  // The new boxes get their paragraphs from the page lines and are laid out once. A paragraph
  // that cannot be laid out keeps its lines as they were: the page is editable all the same.
  if (!rc && made > 0 && kvoEditFirstLayout(ip, ipdoc) != 0) kvoClearError();
  if (!rc && made > 0) nameParagraphEntities(page);
  if (undoOpen) {
    (void)ipSelectUndoEnd(select);
    if (!rc) kvoClearError();
    // Made editable is not changed: a document as saved stays as saved.
    ipSelectUndoKeepSaved(select, height);
  }
  if (count) *count = made;
  if (rc) return rc;
  if (ip && !wasModified) ipPageClearModified(ip);
  return 0;
}

KVORect* kvoEditSelectionBoxes(IPTLSelection* sel, KVOPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page || !page->ippage) return nullptr;
  tline* start = nullptr;
  int32_t index = 0;
  ipTLSelectGetStart(sel, &start, &index);
  if (!start) return nullptr;
  return ipTLSelectionGetBBoxes(sel, page->ippage->index, count);
}

int kvoEditCharBox(tline* line, int32_t index, KVORect* rect) {
  if (!line || !rect || index < 0 || index >= line->count) return 0;
  KVORect r{};
  if (!ipTLGetCharBBox(line, index, &r)) {
    kvoClearError();
    return 0;
  }
  *rect = r;
  return 1;
}

galley* kvoEditNewGalley(KVOPage* page, const KVORect* rect, float size, IPFont* font) {
  if (!page || !page->ippage || !rect) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoEditNewGalley");
    return nullptr;
  }
  KVORect r = *rect;
  kvoPageRectToSpace(page, &r);
  KVORect engine{};
  kvoRectCopySwapped(&engine, &r);
  tline* first = ipTLGalleyCreateInRect(page->ippage, &engine, size, font, page);
  return first ? ipTLGetGalley(first) : nullptr;
}

int32_t kvoEditClampIndex(tline* line, int32_t index, int32_t flag) {
  int32_t count = ipTLGetNumChars(line);
  if (!line) return 0;
  if (flag && index < 0) index += count + 1;
  if (index < 0) index = 0;
  if (index > count) index = count;
  if (index == count && count > 0) index--;
  return index;
}

namespace {

// The document's font statistics are rebuilt when a selected char's font and size are not in
// them: they are gathered again on the next analysis.
void refreshStatistics(IPTLSelection* sel, KVODoc* doc) {
  if (!doc) return;
  ipTLSelectEach(sel, [doc](IPVis* ch, tline*, int32_t) {
    if (ipTLCharIsMarker(ch)) return 0;
    char name[128];
    statsFontName(ipTextGetFont(ch), name);
    if (statsFindFont(doc, name, ipTextGetFontSize(ch)) >= 0) return 0;
    statsReset(doc);
    return 1;
  });
  kvoClearError();
}

KVODoc* docOfLines(IPTLSelection* sel, KVOPage* page) {
  if (page) return page->doc;
  // Lines made by an edit session name their KVOPage as owner.
  tline* line = nullptr;
  int32_t index = 0;
  ipTLSelectGetStart(sel, &line, &index);
  auto* owner = line ? static_cast<KVOPage*>(line->owner) : nullptr;
  if (!owner || !line->page || owner->ippage != line->page) return nullptr;
  return owner->doc;
}

}  // namespace

int kvoEditSetFont(IPTLSelection* sel, IPFont* font, int32_t fontOnly, int32_t rawOnly) {
  int changed = 0;
  if (int rc = ipTLSelectSetFont(sel, font, fontOnly, rawOnly, &changed)) return rc;
  refreshStatistics(sel, docOfLines(sel, nullptr));
  return 0;
}

int kvoEditSetSize(IPTLSelection* sel, KVOPage* page, float size) {
  if (int rc = ipTLSelectSetFontSize(sel, size)) return rc;
  refreshStatistics(sel, docOfLines(sel, page));
  return 0;
}

int kvoEditSetAttribute(IPTLSelection* sel, int32_t value, KVOPage* page) {
  tline* line = nullptr;
  int32_t index = 0;
  ipTLSelectGetStart(sel, &line, &index);
  int ok = 1;
  if (int rc = ipTLSelectSetFontStyle(ipTLGetDoc(line), sel, 3, value & 3, &ok)) return rc;
  refreshStatistics(sel, docOfLines(sel, page));
  return 0;
}

int kvoEditRemakeAfterUnlink(KVOPage* page, IPPage* ippage, IPVis* object) {
  if (!page || !ippage || !object) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoEditRemakeAfterUnlink");
    return KVO_ERR_INVALID_ARG;
  }
  ipVisUnlink(ippage, object);
  kvoPageResetAnalysis(page, 1);
  return kvoEditBegin(page, nullptr);
}

namespace {

// The first text galley of the page that holds chars.
galley* firstTextGalley(IPPage* page) {
  galley* found = nullptr;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (!ipTLGalleyIsDeleted(g) && ipTLGalleyGetFirstChar(g)) found = g;  // the oldest one
  return found;
}

}  // namespace

int kvoEditSetFreeText(KVOPage* page, IPPage* ippage, AnnotItem* annot, const char16_t* text) {
  if (!page || !ippage || !annot || !text) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Unable to update free text string due to NULL arguments");
    return KVO_ERR_NOT_EXIST;
  }
  IPVis* appearance = ippage->first ? nullptr : ipFreeTextAttachToPage(ippage, annot);
  if (page->ippage == ippage && kvoEditBegin(page, nullptr)) {
    int rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
    if (appearance) ipVisUnlink(ippage, appearance);
    return rc;
  }
  galley* gal = firstTextGalley(ippage);
  IPVis* model = gal ? ipTLGalleyGetFirstChar(gal) : nullptr;
  if (!model) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Unable to find matching galley for Free Text annot");
    return KVO_ERR_NOT_EXIST;
  }
  float size = ipTextGetFontSize(model);
  int mode = ipTextGetRenderMode(model);
  IPColour fill{}, stroke{};
  ipTextGetColours(model, &fill, &stroke, 0);
  IPFont* font = nullptr;
  char name[256] = "";
  if (ipFontGetName(ipTextGetFont(model), name, sizeof(name)) > 0) {
    const char* plus = strchr(name, '+');
    font = ipDocFindFont(ippage->doc, plus ? plus + 1 : name);
  }
  if (!font) font = ipFreeTextGetFont(ippage, annot);
  if (!font) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Unable to load font for Free Text Annot");
    return KVO_ERR_NOT_EXIST;
  }
  kvoClearError();
  IPTLSelection* all = ipTLGalleySelectAll(gal);
  tline* first = ipTLGalleyGetFirstLine(gal);
  int rc = all ? ipTLSelectDelete(all) : 0;
  free(all);
  first = ipTLGalleyGetFirstLine(gal);
  if (!rc && first) {
    int32_t before = ipTLGetNumChars(first);
    if (ipTLInsertStr(first, 0, text, font, size, &fill, &stroke) < 0) rc = kvoErrorCode() ? kvoErrorCode() : 4;
    for (int32_t i = 0; !rc && i < ipTLGetNumChars(first) - before; i++) ipTextSetRenderMode(first->chars[i], mode);
  }
  if (!rc && first) rc = ipTLReflow(ipTLGetFirst(first), nullptr);
  if (!rc) rc = ipFreeTextAnnotWrite(ippage, &gal->group, annot, text, font);
  return rc;
}

int kvoEditCreateFreeText(KVOPage* page, IPPage* ippage, AnnotItem* annot, const char16_t* text) {
  if (!page || !ippage || !annot || !text || !page->doc) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Unable to update free text string due to NULL arguments");
    return KVO_ERR_NOT_EXIST;
  }
  char* fontName = nullptr;
  int size = 0;
  IPColour colour{};
  if (int rc = ipFreeTextGetDA(ippage, annot, &fontName, &size, &colour)) return rc;
  KVOPlaceText request{};
  request.pageIndex = page->index;
  request.text = text;
  snprintf(request.fontName, sizeof(request.fontName), "%s", fontName ? fontName : "");
  free(fontName);
  request.size = size;
  request.fill = &colour;
  request.align = 'L';
  kvoRectCopySwapped(&request.rect, &annot->rect);
  request.suppress = 1;
  int rc = kvoPagePlaceText(page->doc, &request);
  if (rc) return rc;
  galley* gal = request.box;
  if (!gal || ipGroupGetKind(&gal->group) != IP_GROUP_GALLEY) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Unable to create galley for FreeText annot");
    return KVO_ERR_TYPE_CHECK;
  }
  return ipFreeTextAnnotWrite(ippage, &gal->group, annot, text, ipTextGetFont(ipTLGalleyGetFirstChar(gal)));
}
