// Paragraph stages of page analysis: line flags that begin paragraphs or hold line breaks, the
// joining and splitting of paragraphs and lines, and gappy lines.
#include "runway2/para.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <unordered_map>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "ipd/ipsettings.h"
#include "runway2/ditem.h"
#include "runway2/galley.h"
#include "runway2/galley2.h"
#include "runway2/geom_collect.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/wordrun.h"

namespace {

constexpr uint32_t FLAG_GAPPY = 0x200;
// Strict mode drops the lower bound of 10 in lineGappyIndex and lets lineSplitGappy work when
// columnState is 1.
constexpr uint32_t FLAG_STRICT = 0x2000;
constexpr uint32_t FLAG_QUOTE_DASH = 0x100000;
constexpr uint32_t FLAG2_LISTS = 0x1;
// Lines of one chain a walk takes at most (guards a broken chain).
constexpr int32_t CHAIN_GUARD = 1000000;

KVORect box(const PageLine* l) {
  KVORect b;
  kvoQuadBBox(&b, &l->quad);
  return b;
}
float leftOf(const PageLine* l) { return box(l).left; }
float rightOf(const PageLine* l) { return box(l).right; }
// A null page or one without a document reads as no flags set, so the stages that depend on a flag
// stay off.
uint32_t flags1(const KVOPage* p) { return p && p->doc ? p->doc->flags1 : 0; }
uint32_t flags2(const KVOPage* p) { return p && p->doc ? p->doc->flags2 : 0; }
Runway* runwayOf(const KVOPage* p) { return p && p->doc ? p->doc->runway : nullptr; }

int32_t wordLen(const PageWord* w) {
  int32_t n = 0;
  while (w && w->chars && w->chars[n]) n++;
  return n;
}

PageLine* chainLast(PageLine* l) {
  int32_t guard = 0;
  while (l && l->next && guard++ < CHAIN_GUARD) l = l->next;
  return l;
}

// The first character of the line's text that is not a separator or space.
ichar firstChar(const PageLine* l) {
  // A result of 0 means the line has no visible text; callers also use it as a test for that.
  for (int32_t i = 0; i < l->textLength && l->text[i]; i++)
    if (l->text[i] != WORD_SEPARATOR && l->text[i] != WORD_INSERTED_SPACE && l->text[i] != u' ') return l->text[i];
  return 0;
}

// The line ends a sentence: its text ends in a full stop, question or exclamation mark, colon,
// or a closing quotation mark or bracket after one of them.
bool endsSentence(const PageLine* l) {
  int32_t n = 0;
  ichar tail[3] = {0, 0, 0};
  for (int32_t i = 0; i < l->textLength && l->text[i]; i++) {
    ichar c = l->text[i];
    if (c == WORD_SEPARATOR || c == WORD_INSERTED_SPACE || c == u' ') continue;
    // A sliding window over the visible characters: a line ending in end." leaves d, full stop and
    // quotation mark, so the mark is seen through to the stop. One closing mark is looked through,
    // not two.
    tail[0] = tail[1];
    tail[1] = tail[2];
    tail[2] = c;
    n++;
  }
  if (n == 0) return false;
  auto stop = [](ichar c) { return c == u'.' || c == u'?' || c == u'!' || c == u':' || c == 0x3002; };
  ichar c = tail[2];
  if (stop(c)) return true;
  bool closing = c == u'"' || c == u'\'' || c == 0x201D || c == 0x2019 || c == u')' || c == u']';
  return closing && stop(tail[1]);
}

// The line starts a sentence: an upper-case letter, a digit, or an opening quotation mark.
bool startsSentence(const PageLine* l) {
  ichar c = firstChar(l);
  if (!c) return false;
  if (c >= u'A' && c <= u'Z') return true;
  if (c >= u'0' && c <= u'9') return true;
  // Accented Latin letters count as upper case when mapping them to upper case changes nothing;
  // characters without case pass the same test.
  if (c > 0xBF && c < 0x250) return c == static_cast<ichar>(std::towupper(c));
  return c == u'"' || c == 0x201C || c == 0x2018 || c == 0xAB;
}

// The chain is right-to-left: only with the bidirectional option, on a page read right to left.
bool chainRtl(const KVOPage* page) { return ipGetBidi() && page && page->rightToLeft; }

// The next paragraph after (g, p) along the chain: the galley's next paragraph, else the first of
// the chained galley. False at the end.
bool nextPara(DItemGalley** g, int32_t* p) {
  // The galley and index are changed only when there is a next paragraph, so after false the
  // caller still holds its old position. Empty galleys in the chain are stepped over.
  if (*p + 1 < (*g)->paraCount) {
    (*p)++;
    return true;
  }
  DItemGalley* n = (*g)->nextInChain;
  while (n && n->paraCount == 0) n = n->nextInChain;
  if (!n) return false;
  *g = n;
  *p = 0;
  return true;
}

// Unlinks the block whose chain starts at first from the page's block list and frees the block
// record (not its lines).
void blockDrop(KVOPage* page, const PageLine* first) {
  // Walking the links instead of the blocks lets the head of the list be removed in the same way
  // as a block in the middle. If no block starts at this line, nothing changes.
  for (DItemBlock** p = &page->blocks; *p; p = &(*p)->nextBlock) {
    if ((*p)->firstLine != first) continue;
    DItemBlock* b = *p;
    *p = b->nextBlock;
    free(b);
    page->blockCount--;
    return;
  }
}

void recomputeQuad(PageLine* l) {
  if (l->wordCount <= 0) return;
  KVOQuad q = l->words[0] ? l->words[0]->quad : l->quad;
  for (int32_t i = 1; i < l->wordCount; i++) {
    if (!l->words[i]) continue;
    KVOQuad u;
    kvoQuadUnion(&u, &q, &l->words[i]->quad);
    q = u;
  }
  l->quad = q;
}

// Rebuilds the line text from its words (word, separator; an inserted space between words).
void rebuildText(PageLine* l) {
  // Each word needs its length plus a separator and a possible inserted space, and the text needs
  // one closing zero. Words of 2 and 3 units reserve 1 + 4 + 5 = 10 and use 8 plus the zero.
  int32_t need = 1;
  for (int32_t i = 0; i < l->wordCount; i++) need += wordLen(l->words[i]) + 2;
  // the text's own room, or the old room when it cannot grow (the text is cut there)
  const int32_t room = pageLineReserve(l, l->wordCount, need) ? LINE_TEXT_UNITS : l->textRoom;
  int32_t n = 0;
  for (int32_t i = 0; i < l->wordCount; i++) {
    const PageWord* w = l->words[i];
    int32_t len = wordLen(w);
    if (i > 0 && n + 1 < room - 2) l->text[n++] = WORD_INSERTED_SPACE;
    // A word that does not fit is left out whole, with the words after it, so the text is never
    // cut inside a word.
    if (n + len + 1 > room - 2) break;
    if (len) std::memcpy(l->text + n, w->chars, sizeof(ichar) * static_cast<size_t>(len));
    n += len;
    l->text[n++] = WORD_SEPARATOR;
  }
  l->text[n] = 0;
  l->textLength = n;
}

// Closes the gap in the pointer array; the lines of the removed paragraph are not freed, since
// paraJoin hangs them on another chain.
void paraRemoveAt(DItemGalley* g, int32_t p) {
  std::memmove(&g->paras[p], &g->paras[p + 1], sizeof(PageLine*) * static_cast<size_t>(g->paraCount - p - 1));
  g->paraCount--;
}

template <typename F>
void forEachGalley(KVOPage* page, F f) {
  if (!page || !page->galleyInfo) return;
  for (int32_t i = 0; i < page->galleyInfo->galleyCount; i++) f(page->galleyInfo->galleys[i]);
}

// Average character width of the lines together (width over text units).
float avgCharWidth(const PageLine* a, const PageLine* b) {
  float w = (rightOf(a) - leftOf(a)) + (rightOf(b) - leftOf(b));
  // The text length includes separators and inserted spaces, so the average comes out a little
  // below the width of a printed character.
  int32_t n = a->textLength + b->textLength;
  return n > 0 ? w / static_cast<float>(n) : 0;
}

}  // namespace

// ---- measures

const char* lineDominantFont(const PageLine* line, float* size) {
  // The size is cleared first, so each null return leaves it at 0. Counting runs from the given
  // line to the end of its chain, so passing the first line measures the whole paragraph.
  if (size) *size = 0;
  if (!line || !line->page || !line->page->doc) return nullptr;
  constexpr int32_t N = 49;
  const char* names[N];
  float sizes[N];
  int32_t counts[N];
  int32_t n = 0;
  int32_t guard = 0;
  for (const PageLine* l = line; l && guard++ < CHAIN_GUARD; l = l->next)
    for (int32_t i = 0; i < l->wordCount; i++) {
      const PageWord* w = l->words[i];
      if (!w) continue;
      const char* name = w->fontName ? w->fontName : "";
      int32_t k = 0;
      while (k < n && !(sizes[k] == w->fontSize && std::strcmp(names[k], name) == 0)) k++;
      if (k == n) {
        // With the table full, words in further font and size pairs are not counted, while pairs
        // already listed go on counting.
        if (n == N) continue;
        names[n] = name;
        sizes[n] = w->fontSize;
        counts[n++] = 0;
      }
      counts[k] += wordLen(w);
    }
  // The comparison is strict, so on a tie the pair met first wins.
  int32_t best = -1;
  for (int32_t k = 0; k < n; k++)
    if (best < 0 || counts[k] > counts[best]) best = k;
  if (best < 0) return nullptr;
  const KVODoc* doc = line->page->doc;
  // The answer comes from the document's font statistics, not from the words: the name belongs to
  // the document, and a font absent from the statistics gives null.
  int32_t idx = statsFindFont(doc, names[best], sizes[best]);
  if (idx < 0) return nullptr;
  if (size) *size = doc->stats.fonts[idx]->size;
  return doc->stats.fonts[idx]->name;
}

// Tells whether the line opens with a short lead, such as a bullet, set off from its text by a
// gap. On success index names the word where that text begins; without the list flag the answer is
// false.
bool runInLead(int* bullet, const PageLine* line, int32_t* index) {
  if (bullet) *bullet = 0;
  if (index) *index = 0;
  if (!line || !(flags2(line->page) & FLAG2_LISTS) || line->wordCount < 2) return false;
  int32_t b = 0;
  while (b < line->wordCount && firstChar(line) && line->words[b] && line->words[b]->chars &&
         (line->words[b]->chars[0] == u' ' || line->words[b]->chars[0] == 0))
    b++;
  if (b >= line->wordCount || !line->words[b] || !line->words[b]->chars) return false;
  // gaps[i] is the space before word i, so the search starts at the word after the lead. On equal
  // gaps the earlier word is kept.
  int32_t widest = b + 1;
  for (int32_t i = b + 1; i < line->wordCount; i++)
    if (line->gaps[i] > line->gaps[widest]) widest = i;
  ichar c = line->words[b]->chars[0];
  // Digits are refused here; parasListItems tries numbered markers such as "1." through
  // listMarkerKind.
  if ((c >= u'0' && c <= u'9') || c == u'*') return false;
  const PageWord* lead = line->words[b];
  if (iisBullet(c)) {
    // This is set before the remaining tests, so bullet may be 1 although the function returns
    // false.
    if (bullet) *bullet = 1;
  } else {
    // A lead that is no bullet must stand out by its font: it has to differ from the next word's
    // font and from the dominant font of the lines from here on.
    const PageWord* second = b + 1 < line->wordCount ? line->words[b + 1] : nullptr;
    const char* f0 = lead->fontName ? lead->fontName : "";
    if (second && std::strcmp(f0, second->fontName ? second->fontName : "") == 0) return false;
    float ds = 0;
    const char* dom = lineDominantFont(line, &ds);
    if (dom && std::strcmp(dom, f0) == 0) return false;
  }
  // The lead may have at most 3 characters, and the widest gap must come before the first or
  // second word after it. A wide gap further on belongs to the text, not to a marker.
  if (wordLen(lead) > 3 || widest > b + 2) return false;
  int32_t k = widest;
  while (k < line->wordCount && line->words[k] && line->words[k]->chars && line->words[k]->chars[0] == u' ') k++;
  if (k >= line->wordCount) return false;
  if (index) *index = k;
  return true;
}

// Returns 1 for centred, 2 for justified and 1024 for neither. The walk runs from the given line
// to the chain's end, so callers pass a paragraph's first line. Margins are measured against the
// galley, or against the lines' common box when no galley holds them.
int32_t paraAlignment(const PageLine* line) {
  if (!line) return 1024;
  int32_t para = 0;
  DItemGalley* g = lineGalley(line, &para);
  KVORect frame;
  if (g) {
    frame = g->head.rect;
  } else {
    frame = box(line);
    for (const PageLine* l = line->next; l; l = l->next) {
      KVORect b = box(l);
      kvoRectUnionRaw(&frame, &frame, &b);
    }
  }
  bool centred = true;
  float sum = 0;
  int32_t n = 0;
  bool justified = true;
  for (const PageLine* l = line; l; l = l->next) {
    KVORect b = box(l);
    float ml = b.left - frame.left, mr = frame.right - b.right;
    bool big = ml > 3 && mr > 3, small = ml <= 3 && mr <= 3;
    // In a centred paragraph each line is either clear of both edges or touches both; one line
    // with a single wide margin rules it out.
    if (!big && !small) centred = false;
    sum += ml + mr;
    n++;
    // The last line may end short, so only its left margin counts.
    if (l->next ? (ml > 3 || mr > 3) : ml > 3) justified = false;
  }
  // The average keeps full-width text from passing as centred. In a frame from 0 to 100, lines at
  // 10 to 90 and 0 to 100 give (20 + 0) / 2 = 10, so centred; two lines at 0 to 100 give 0 and
  // fall through to justified.
  if (centred && n > 0 && sum / n >= 3) return 1;
  return justified ? 2 : 1024;
}

// Gives the mean drop from line to line; count is the number of steps, not of lines. Lines at 700,
// 688 and 676 give 12 with count 2. A single line gives its own height with count 1.
float paraLinePitch(const PageLine* line, int32_t* count) {
  if (count) *count = 0;
  if (!line) return 0;
  if (!line->next) {
    if (count) *count = 1;
    KVORect b = box(line);
    return b.top - b.bottom;
  }
  float sum = 0;
  int32_t n = 0;
  const PageLine* prev = line;
  for (const PageLine* l = line->next; l; prev = l, l = l->next) {
    float step = prev->quad.p[0].y - l->quad.p[0].y;
    // A line that is not lower than the one before, as at the top of a new column, ends the
    // measuring, so the jump does not spoil the mean.
    if (step <= 0) break;
    sum += step;
    n++;
  }
  if (count) *count = n;
  return n ? sum / n : 0;
}

// ---- joining and splitting

void paraSplitAfter(DItemGalley* galley, int32_t para, PageLine* line) {
  if (!galley || !line || !line->next || galley->paraCount >= GALLEY_MAX_PARAS) return;
  // Room is reserved before the chain is cut, so a failure here leaves the paragraph whole.
  // Callers get no result and must not assume that a split took place.
  if (para < 0 || para >= galley->paraCount || !galleyReserveParas(galley, galley->paraCount + 1)) return;
  PageLine* rest = line->next;
  line->next = nullptr;
  // Opens a slot right after para. With 5 paragraphs and a split in number 1, the three pointers
  // from 2 on move to 3, and slot 2 takes the cut-off lines.
  std::memmove(&galley->paras[para + 2], &galley->paras[para + 1],
               sizeof(PageLine*) * static_cast<size_t>(galley->paraCount - para - 1));
  galley->paras[para + 1] = rest;
  galley->paraCount++;
  KVOPage* page = line->page ? line->page : galley->head.page;
  if (page && !kvoPageAddFragment(page, rest)) {
    // No block record: the lines stay owned by the block of the paragraph before.
    for (PageLine* l = rest; l; l = l->next) l->owner = line->owner;
  }
}

// The reverse of paraSplitAfter: first's chain is hung behind the chain that last belongs to. last
// may be any line of its paragraph, because the true tail is looked up.
void paraJoin(PageLine* last, PageLine* first, DItemGalley* galley) {
  if (!last || !first || last == first) return;
  KVOPage* page = first->page ? first->page : (galley ? galley->head.page : nullptr);
  PageLine* tail = chainLast(last);
  // The block that starts at first must go, because its lines will be reached through the earlier
  // block; keeping both would make block walks meet them twice.
  if (page) blockDrop(page, first);
  if (galley)
    for (int32_t p = 0; p < galley->paraCount; p++)
      if (galley->paras[p] == first) {
        paraRemoveAt(galley, p);
        break;
      }
  tail->next = first;
  // The moved lines take the owner of the paragraph they now belong to.
  for (PageLine* l = first; l; l = l->next) l->owner = tail->owner;
}

// Appends next to line and frees next, so the caller must not touch next after true. The size
// tests and the reserve come before any word is moved, so after false both lines still hold their
// own words and text.
bool linesJoin(PageLine* line, PageLine* next) {
  if (!line || !next) return false;
  if (line->wordCount + next->wordCount >= LINE_MAX_WORDS) return false;
  if (line->textLength + next->textLength >= LINE_TEXT_UNITS) return false;
  if (!pageLineReserve(line, line->wordCount + next->wordCount + 1, line->textLength + next->textLength + 1))
    return false;
  // The line's last word stood at its end, where no space is counted after a word; across the
  // gap to the next line's first word a space is counted as line building counts one inside a
  // line (a gap wider than the size over FontSizeGapRatio, no space at either side).
  PageWord* tail = line->wordCount > 0 ? line->words[line->wordCount - 1] : nullptr;
  const PageWord* head = next->wordCount > 0 ? next->words[0] : nullptr;
  if (tail && head && tail->chars && head->chars && tail->chars[0] && head->chars[0]) {
    float gap = head->box.left - tail->box.right;
    bool spaced = head->chars[0] == u' ' || tail->chars[istrlen(tail->chars) - 1] == u' ';
    const KVOPage* page = line->page ? line->page : next->page;
    float size = line->lastSize > 0 ? line->lastSize : tail->fontSize;
    if (!spaced && gap > lineSpaceThreshold(page, size)) tail->spaceAfter = 1;
  }
  for (int32_t i = 0; i < next->wordCount; i++) {
    int32_t k = line->wordCount + i;
    line->words[k] = next->words[i];
    line->gaps[k] = next->gaps[i];
    line->offsets[k] = next->offsets[i];
    line->scripts[k] = next->scripts[i];
  }
  // The copied gap was measured for a word at the start of a line. It becomes the real distance: a
  // last word ending at 200 and a next word starting at 214 give 14.
  if (line->wordCount > 0 && next->wordCount > 0 && line->words[line->wordCount - 1] && next->words[0])
    line->gaps[line->wordCount] = next->words[0]->box.left - line->words[line->wordCount - 1]->box.right;
  line->wordCount += next->wordCount;
  std::memcpy(line->text + line->textLength, next->text, sizeof(ichar) * static_cast<size_t>(next->textLength));
  line->textLength += next->textLength;
  line->text[line->textLength] = 0;
  KVOQuad u;
  kvoQuadUnion(&u, &line->quad, &next->quad);
  line->quad = u;
  line->lastSize = next->lastSize;
  std::memcpy(line->lastFont, next->lastFont, sizeof(line->lastFont));
  line->width += next->width;
  // next must directly follow line in the chain, or the lines between them would be lost.
  // galleysJoinSplitLines calls paraJoin first for this reason.
  line->next = next->next;
  pageLineFree(next);
  return true;
}

// Moves the words from index on into newLine, which must have room for them. Both sides keep at
// least one word, or nothing is done. The chain links are left alone; linking the new line is the
// caller's task.
void lineSplitAt(PageLine* newLine, PageLine* line, int32_t index) {
  if (!newLine || !line || index <= 0 || index >= line->wordCount) return;
  int32_t moved = line->wordCount - index;
  float share = line->wordCount ? line->width * static_cast<float>(moved) / static_cast<float>(line->wordCount) : 0;
  for (int32_t i = 0; i < moved; i++) {
    newLine->words[i] = line->words[index + i];
    // The first word of a line has no gap before it; the wide gap that caused the split disappears
    // here.
    newLine->gaps[i] = i ? line->gaps[index + i] : 0;
    newLine->scripts[i] = line->scripts[index + i];
  }
  newLine->wordCount = moved;
  line->wordCount = index;
  newLine->flags = line->flags | LINE_SPLIT;
  newLine->owner = line->owner;
  newLine->page = line->page;
  newLine->firstSize = newLine->words[0] ? newLine->words[0]->fontSize : line->firstSize;
  std::snprintf(newLine->firstFont, sizeof(newLine->firstFont), "%s",
                newLine->words[0] && newLine->words[0]->fontName ? newLine->words[0]->fontName : line->firstFont);
  // The old end of the line is now the new line's end, so these values must be copied before the
  // old line takes its own from the word before the cut.
  newLine->lastSize = line->lastSize;
  std::memcpy(newLine->lastFont, line->lastFont, sizeof(line->lastFont));
  const PageWord* lw = line->words[index - 1];
  line->lastSize = lw ? lw->fontSize : line->lastSize;
  if (lw && lw->fontName) std::snprintf(line->lastFont, sizeof(line->lastFont), "%s", lw->fontName);
  newLine->width = share;
  line->width -= share;
  recomputeQuad(line);
  recomputeQuad(newLine);
  // Offsets count from the new line's left edge, so its quad has to be recomputed first.
  KVORect nb = box(newLine);
  for (int32_t i = 0; i < moved; i++) newLine->offsets[i] = newLine->words[i] ? newLine->words[i]->box.left - nb.left : 0;
  rebuildText(line);
  rebuildText(newLine);
}

// Returns the first word, from start on, with an unusually wide gap before it, or -1. The
// threshold follows the line's own character width, so large type tolerates larger gaps.
int32_t lineGappyIndex(const Runway* runway, const PageLine* line, int32_t start) {
  if (!line || line->wordCount < 2 || line->textLength <= 0) return -1;
  uint32_t f = flags1(line->page);
  float r = runway ? static_cast<float>(runwayGetLimit(runway, RUNWAY_LIMIT_BIG_GAP_RATIO)) : 4;
  float minimum = 10;
  if (f & FLAG_STRICT) {
    minimum = 0;
    // The strict default applies only when the limit was not set explicitly; a set limit is kept.
    if (!(runway && runwayLimitIsSet(runway, RUNWAY_LIMIT_BIG_GAP_RATIO))) r = 1.2f;
  }
  KVORect b = box(line);
  float gaps = 0;
  for (int32_t i = 1; i < line->wordCount; i++) gaps += line->gaps[i];
  float d = ((b.right - b.left) - gaps) / static_cast<float>(line->textLength) * r;
  if (d < minimum) d = minimum;
  for (int32_t i = start < 1 ? 1 : start; i < line->wordCount; i++)
    if (line->gaps[i] > d) return i;
  return -1;
}

bool lineGappySplits(const PageLine* line, int32_t index, uint32_t flags) {
  if (!line || index <= 0 || index >= line->wordCount) return false;
  // Words of one "P" structure element stay together once structure lookups reach analysis.
  if (line->gaps[index] > 72) return true;
  (void)flags;  // the list-marker rule (word placement's listMarkerKind) joins here when it lands
  const PageWord* before = line->words[index - 1];
  if (before && before->chars && before->chars[0] == u' ') return false;
  // At least one visible character must follow the gap; otherwise the split would produce a line
  // of nothing but spaces.
  for (int32_t i = index; i < line->wordCount; i++) {
    const PageWord* w = line->words[i];
    for (int32_t k = 0; w && w->chars && w->chars[k]; k++)
      if (w->chars[k] != u' ') return true;
  }
  return false;
}

// Works on the page's last line while the page is being built, cutting it at each wide gap that
// lineGappySplits accepts. Each piece ends up in a block of its own.
void lineSplitGappy(KVOPage* page) {
  if (!page || !page->lastLine) return;
  uint32_t f = flags1(page);
  if (!(f & FLAG_GAPPY) || page->rightToLeft) return;
  if (page->columnState == 1 && !(f & FLAG_STRICT)) return;
  // Dotted leaders (textIsDottedLeader) stay whole once that test is on this branch.
  Runway* runway = runwayOf(page);
  PageLine* line = page->lastLine;
  int32_t start = 1;
  for (;;) {
    int32_t index = lineGappyIndex(runway, line, start);
    if (index < 0) return;
    if (!lineGappySplits(line, index, f)) {
      // A refused gap is passed over and the search goes on in the same line.
      start = index + 1;
      continue;
    }
    PageLine* split = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "Gappy Line Split");
    if (!split) return;
    lineSplitAt(split, line, index);
    page->lineCount++;
    // The old block closes; the split line starts the next one.
    if (blockEnd(page)) {
      pageLineFree(split);
      return;
    }
    // The split piece becomes the page's current line, so the next blockEnd closes it and not the
    // line already dealt with.
    page->firstLine = page->lastLine = split;
    page->lineStarted = 1;
    // The right-hand piece is measured afresh: without the words cut off, its average width and
    // threshold may differ.
    line = split;
    start = 1;
  }
}

// Searches the paragraph chains of the line's page, comparing pointers. The cost grows with the
// lines on the page, so for many lookups galleysOfLines builds a map once. Without a match the
// result is null and para is -1.
DItemGalley* lineGalley(const PageLine* line, int32_t* para) {
  if (para) *para = -1;
  if (!line || !line->page || !line->page->galleyInfo) return nullptr;
  GalleyInfo* info = line->page->galleyInfo;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    for (int32_t p = 0; p < g->paraCount; p++)
      for (const PageLine* l = g->paras[p]; l; l = l->next)
        if (l == line) {
          if (para) *para = p;
          return g;
        }
  }
  return nullptr;
}

PageLine* blockFirstLineOf(const KVOPage* page, const PageLine* line) {
  if (!page || !line) return nullptr;
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock)
    for (const PageLine* l = b->firstLine; l; l = l->next)
      if (l == line) return b->firstLine;
  return nullptr;
}

// The last word cannot be removed this way. The four arrays move together so that they stay in
// step; the text, quad and width are left as they were, and the word itself is not freed.
void lineRemoveWordAt(PageLine* line, int32_t index) {
  if (!line || index < 0 || index >= line->wordCount - 1) return;
  int32_t n = line->wordCount - index - 1;
  std::memmove(&line->gaps[index], &line->gaps[index + 1], sizeof(float) * static_cast<size_t>(n));
  std::memmove(&line->offsets[index], &line->offsets[index + 1], sizeof(float) * static_cast<size_t>(n));
  std::memmove(&line->words[index], &line->words[index + 1], sizeof(PageWord*) * static_cast<size_t>(n));
  std::memmove(&line->scripts[index], &line->scripts[index + 1], static_cast<size_t>(n));
  line->wordCount--;
}

// ---- stages

void parasIndentBreaksLtr(KVOPage* page) {
  if (!page || !page->galleyInfo) return;
  GalleyInfo* info = page->galleyInfo;
  for (int32_t c = 0; c < info->chainCount; c++) {
    DItemGalley* g = info->chains[c];
    if (!g || g->paraCount == 0) continue;
    int32_t p = 0;
    int32_t guard = 0;
    for (;;) {
      if (guard++ > CHAIN_GUARD) break;
      PageLine* first = g->paras[p];
      // The widest line sets the tolerance for the next paragraph's indent, and the last line is
      // what that paragraph is compared with.
      float widest = 0;
      PageLine* last = first;
      for (PageLine* l = first; l; l = l->next) {
        KVORect b = box(l);
        if (b.right - b.left > widest) widest = b.right - b.left;
        last = l;
      }
      DItemGalley* ng = g;
      int32_t np = p;
      // Ends at the last paragraph, or when the chain leads back to its first galley.
      if (!nextPara(&ng, &np) || (ng == info->chains[c] && np == 0)) break;
      PageLine* nf = ng->paras[np];
      // An indent mark is withdrawn when the next paragraph starts almost level with the line
      // before it. With a widest line of 300 the limit is 300 / 60 = 5. A line with a run-in lead
      // keeps its mark.
      if ((nf->flags & LINE_BREAK_INDENT) && std::fabs(leftOf(nf) - leftOf(last)) < widest / 60) {
        int bullet = 0;
        int32_t idx = 0;
        if (!runInLead(&bullet, nf, &idx)) nf->flags &= ~(LINE_PARA_START | LINE_BREAK_INDENT);
      }
      g = ng;
      p = np;
    }
  }
}

void parasIndentBreaksRtl(KVOPage* page) {
  if (!page || !chainRtl(page)) return;
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock) {
    int32_t n = 0;
    // Right-to-left lines begin at the right, so the rightmost edge in the block stands for the
    // margin.
    float common = -1e30f;
    for (PageLine* l = b->firstLine; l; l = l->next, n++) common = std::fmax(common, rightOf(l));
    if (n < 2) continue;
    float ds = 0;
    lineDominantFont(b->firstLine, &ds);
    if (ds <= 0) ds = b->firstLine->firstSize;
    // A quarter of the dominant size is allowed as raggedness: 3 for 12-point type.
    float slack = ds / 4;
    int32_t near = 0;
    for (PageLine* l = b->firstLine; l; l = l->next)
      if (common - rightOf(l) <= slack) near++;
    // The margin is believed only when more than 65 percent of the lines reach it. Of 10 lines, 7
    // are enough (700 > 650) and 6 are not.
    if (near * 100 <= n * 65) continue;
    for (PageLine* l = b->firstLine; l; l = l->next) {
      if (common - rightOf(l) <= slack) continue;
      if (l->next && std::fabs(rightOf(l->next) - rightOf(l)) < 1) break;  // a hanging indent
      l->flags |= LINE_PARA_START | LINE_BREAK_INDENT;
    }
  }
}

void parasContinueAcross(KVOPage* page) {
  Runway* runway = runwayOf(page);
  // A limit of 0 switches the comparison of font names off; the size comparison still applies.
  int32_t fontDiff = runway ? runwayGetLimit(runway, RUNWAY_LIMIT_PARA_FONT_DIFF) : 0;
  float sizeDiff = static_cast<float>(runway ? runwayGetLimit(runway, RUNWAY_LIMIT_FONT_SIZE_DIFF) : 18);
  forEachGalley(page, [&](DItemGalley* g) {
    // After a join p stays put, because paraJoin has removed this slot and the following paragraph
    // has moved into it.
    for (int32_t p = 1; p < g->paraCount;) {
      PageLine* P = g->paras[p];
      PageLine* L = chainLast(g->paras[p - 1]);
      bool joined = false;
      if ((P->flags & LINE_BREAK_INDENT) && !(P->flags & LINE_MERGED) && L->wordCount > 0 && firstChar(L) &&
          (fontDiff == 0 || std::strcmp(L->lastFont, P->firstFont) == 0) && std::fabs(L->lastSize - P->lastSize) <= sizeDiff) {
        KVORect lb = box(L), pb = box(P);
        float dl = pb.left - lb.left, dr = pb.right - lb.right;
        float cw = avgCharWidth(L, P);
        // Both edges must shift in the same direction by more than a character. From 100 to 300
        // and then 120 to 320 with a character width of 5 shifts both by 20, so this is a
        // displaced line, not a first-line indent, which would move the left edge alone.
        bool sameWay = (dl > cw && dr > cw) || (dl < -cw && dr < -cw);
        bool oneLine = g->paras[p - 1]->next == nullptr;
        if (sameWay && std::fabs(dl - dr) < cw && (oneLine || paraAlignment(g->paras[p - 1]) == 1)) {
          // The marks must go before the lines join; otherwise a later parasCutAtBreaks would cut
          // at the same place again.
          P->flags &= ~(LINE_PARA_START | LINE_BREAK_INDENT);
          paraJoin(L, P, g);
          joined = true;
        }
      }
      if (!joined) p++;
    }
  });
}

void parasListItems(KVOPage* page) {
  if (!page || chainRtl(page)) return;
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock) {
    bool firstIsItem = false;
    // The last line without a lead tells whether a lead follows a finished sentence or merely
    // stands at a line start in running text.
    const PageLine* lastOrdinary = nullptr;
    for (PageLine* l = b->firstLine; l; l = l->next) {
      int bullet = 0;
      int32_t idx = 0;
      bool lead = runInLead(&bullet, l, &idx) || (l->flags & LINE_LIST_ITEM);
      if (!lead && l->wordCount > 0 && l->words[0] && listMarkerKind(page->doc, l->words[0]->chars, l->words[0])) {
        // a first word that is a list marker by itself ("1.", "a)", "iv.") is the line's lead:
        // the item's text starts at the word after it (a bare line number before code is not)
        lead = true;
        idx = l->wordCount > 1 ? 1 : 0;
      }
      if (!lead) {
        lastOrdinary = l;
        continue;
      }
      // A lead counts as an item if no ordinary line came before it, if it is a bullet, if the
      // ordinary text before it ended a sentence, or if the block itself opened with a lead.
      bool item = !lastOrdinary || bullet || endsSentence(lastOrdinary) || firstIsItem;
      if (l == b->firstLine) firstIsItem = true;
      if (!item) continue;
      // The continuation lines must align with the item's text, not its marker. With a bullet at
      // 72 and text at 90, a line starting at 90.3 fits and one at 91 rejects the item.
      float anchor = idx > 0 && idx < l->wordCount && l->words[idx] ? l->words[idx]->box.left : leftOf(l);
      bool aligned = true;
      for (PageLine* m = l->next; m; m = m->next) {
        int mb = 0;
        int32_t mi = 0;
        if (runInLead(&mb, m, &mi)) break;
        int32_t k = 0;
        while (k < m->wordCount && m->words[k] && m->words[k]->chars && m->words[k]->chars[0] == u' ') k++;
        if (k >= m->wordCount || !m->words[k] || std::fabs(m->words[k]->box.left - anchor) > 0.5f) {
          aligned = false;
          break;
        }
      }
      if (aligned) l->flags |= LINE_HELD_LIST | LINE_PARA_START;
    }
    // Lines opening with consecutive characters ("a ", "b ", "c ") in one font.
    PageLine* f = b->firstLine;
    if (!f || !f->next) continue;
    bool sequence = true;
    for (PageLine* l = f; l && l->next && sequence; l = l->next) {
      PageLine* m = l->next;
      const PageWord* a = l->wordCount ? l->words[0] : nullptr;
      const PageWord* c = m->wordCount ? m->words[0] : nullptr;
      if (!a || !c || !a->chars || !c->chars || !a->chars[0] || !c->chars[0]) {
        sequence = false;
        break;
      }
      bool spaced = l->text[wordLen(a)] == WORD_SEPARATOR && m->text[wordLen(c)] == WORD_SEPARATOR && wordLen(a) == 1 &&
                    wordLen(c) == 1;
      // Each neighbouring pair must step by exactly one character in the same font and size; one
      // failing pair rejects the whole block, so a stray one-letter word marks nothing.
      sequence = spaced && c->chars[0] == a->chars[0] + 1 && a->fontSize == c->fontSize &&
                 std::strcmp(a->fontName ? a->fontName : "", c->fontName ? c->fontName : "") == 0;
    }
    if (sequence)
      for (PageLine* l = f->next; l; l = l->next) l->flags |= LINE_PARA_START;
  }
}

// Repairs lines that were cut in two and ended up in neighbouring galleys. A merge changes the
// galley list, so the scan starts over after each one and ends when a full pass merges nothing.
void galleysJoinSplitLines(KVOPage* page) {
  if (!page || !page->galleyInfo) return;
  for (bool merged = true; merged;) {
    merged = false;
    GalleyInfo* info = page->galleyInfo;
    for (int32_t i = 0; i + 1 < info->galleyCount; i++) {
      DItemGalley* a = info->galleys[i];
      DItemGalley* b = info->galleys[i + 1];
      if (!a->paraCount || !b->paraCount) continue;
      PageLine* last = chainLast(a->paras[a->paraCount - 1]);
      PageLine* first = b->paras[0];
      if (last->wordCount == 0 || first->wordCount == 0) continue;
      if (std::fabs(last->firstSize - first->firstSize) >= 0.0005f || std::strcmp(last->firstFont, first->firstFont) != 0)
        continue;
      // The boxes of the two whole paragraphs must meet, not just the two line pieces, which lie
      // side by side with a space between them.
      KVORect pa = box(a->paras[a->paraCount - 1]), pb = box(first);
      for (PageLine* l = a->paras[a->paraCount - 1]; l; l = l->next) {
        KVORect x = box(l);
        kvoRectUnionRaw(&pa, &pa, &x);
      }
      for (PageLine* l = first; l; l = l->next) {
        KVORect x = box(l);
        kvoRectUnionRaw(&pb, &pb, &x);
      }
      if (!kvoRectsIntersect(&pa, &pb)) continue;
      if (std::fabs(last->quad.p[0].y - first->quad.p[0].y) >= 0.0005f) continue;
      if (!(rightOf(last) < leftOf(first))) continue;
      if (a->paraCount + b->paraCount > GALLEY_MAX_PARAS) continue;
      int32_t before = info->galleyCount;
      galleysMerge(page, i);
      // galleysMerge is judged by its effect: an unchanged count means the galleys are still
      // separate, and joining their lines would mix two galleys.
      if (info->galleyCount == before) continue;
      // The paragraphs join and the two line pieces become one line.
      paraJoin(last, first, a);
      // If the joined line would be too long, the pieces stay two lines, but they already share
      // one paragraph.
      linesJoin(last, first);
      merged = true;
      break;
    }
  }
}

namespace {

// The galley lineGalley gives each line: the first, in galley order, whose paragraph chains
// reach it. A walk stops at a line already placed: the rest of its chain was walked before,
// for this galley or an earlier one. Every line is read once (asking lineGalley per block
// walked every chain again from each paragraph).
std::unordered_map<const PageLine*, DItemGalley*> galleysOfLines(const KVOPage* page) {
  std::unordered_map<const PageLine*, DItemGalley*> of;
  const GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; info && i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    for (int32_t p = 0; p < g->paraCount; p++)
      for (const PageLine* l = g->paras[p]; l && of.emplace(l, g).second; l = l->next) {
      }
  }
  return of;
}

}  // namespace

// Judges each line end by whether the next word would have fitted. If it would, the break was
// intended and the next line either starts a paragraph or keeps its break.
void parasLineEndBreaks(KVOPage* page) {
  if (!page) return;
  // The paragraph statistics record each chain's dominant font and width.
  if (page->galleyInfo && page->doc)
    for (int32_t c = 0; c < page->galleyInfo->chainCount; c++) {
      DItemGalley* g = page->galleyInfo->chains[c];
      if (!g) continue;
      float size = 0;
      const char* font = galleyChainFont(g, &size);
      if (font && *font) statsAddGalleyWidth(page->doc, font, size, g->head.rect.right - g->head.rect.left);
    }
  bool rtl = chainRtl(page);
  const std::unordered_map<const PageLine*, DItemGalley*> galleyOf = galleysOfLines(page);
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock) {
    PageLine* f = b->firstLine;
    if (!f || (f->flags & LINE_DROP_CAP)) continue;
    DItemGalley* g = nullptr;
    // The map covers this page's galleys only, so a line that names another page is looked up
    // there.
    if (f->page == page) {
      auto found = galleyOf.find(f);
      if (found != galleyOf.end()) g = found->second;
    } else {
      g = lineGalley(f, nullptr);
    }
    float right = g ? g->head.rect.right : b->head.rect.right;
    if (rtl) {
      for (PageLine* l = f; l && l->next; l = l->next) {
        PageLine* m = l->next;
        // Right-to-left lines run out at the left, so the free room is measured there.
        float room = leftOf(l) - (g ? g->head.rect.left : b->head.rect.left);
        const PageWord* lw = m->wordCount ? m->words[m->wordCount - 1] : nullptr;
        if (lw && room > lw->box.right - lw->box.left) m->flags |= LINE_PARA_START | LINE_BREAK_INDENT;
      }
      continue;
    }
    for (PageLine* prev = f, *l = f->next; l; prev = l, l = l->next) {
      const PageWord* w = l->wordCount ? l->words[0] : nullptr;
      if (!w) continue;
      float wordWidth = w->box.right - w->box.left;
      // With the right edge at 300 and a first word 30 wide, a line ending at 250 needs 250 + 36 =
      // 286, so the word had room and the break was meant. A line ending at 270 needs 306, so it
      // simply wrapped.
      if (!(rightOf(prev) + 1.2f * wordWidth < right)) continue;
      if (endsSentence(prev) && startsSentence(l)) {
        l->flags |= LINE_PARA_START;
        l->flags &= ~LINE_BREAK_HELD;
      } else {
        l->flags |= LINE_BREAK_HELD;
      }
    }
  }
  // Runs last because it counts the marks set above.
  parasAssumeLineBreaks(page);
}

// Treats a short block as set line by line, like an address, once most of its undecided breaks are
// held.
void parasAssumeLineBreaks(KVOPage* page) {
  if (!page || chainRtl(page)) return;
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock) {
    PageLine* f = b->firstLine;
    if (!f || !f->next || (f->flags & LINE_DROP_CAP)) continue;
    int32_t chars = 0, held = 0, open = 0;
    for (PageLine* l = f; l; l = l->next) chars += l->textLength;
    for (PageLine* l = f->next; l; l = l->next) {
      if (l->flags & LINE_PARA_START) continue;
      open++;
      if (l->flags & LINE_BREAK_HELD) held++;
    }
    // With 5 lines of which one starts a paragraph, 3 breaks are open; 2 held ones give 4 > 3, and
    // the whole block is marked, its first line included. With no open break the test fails.
    if (chars < 100 && held * 2 > open)
      for (PageLine* l = f; l; l = l->next) l->flags |= LINE_BREAK_HELD;
  }
}

// Turns the LINE_PARA_START marks left by other stages into separate paragraphs. Marks set after
// this has run have no effect on the paragraphs until it runs again.
void parasCutAtBreaks(KVOPage* page) {
  forEachGalley(page, [](DItemGalley* g) {
    for (int32_t p = 0; p < g->paraCount; p++)
      for (PageLine* l = g->paras[p]; l && l->next; l = l->next)
        if (l->next->flags & LINE_PARA_START) {
          // A full galley ends the work for that galley alone; the next one is still handled.
          if (g->paraCount >= GALLEY_MAX_PARAS) return;
          paraSplitAfter(g, p, l);
          break;  // the next paragraph is looked at in its turn
        }
  });
}

// Rejoins a one-line paragraph with an indented one after it, as in a hanging indent. After a join
// the first paragraph has a second line, so it cannot take in another.
void parasJoinHangingIndent(KVOPage* page) {
  bool rtl = chainRtl(page);
  forEachGalley(page, [&](DItemGalley* g) {
    for (int32_t p = 1; p < g->paraCount;) {
      PageLine* P = g->paras[p];
      PageLine* H = g->paras[p - 1];
      bool joined = false;
      if ((P->flags & LINE_BREAK_INDENT) && !H->next && !(P->flags & (LINE_LIST_ITEM | LINE_HELD_LIST))) {
        // The indent is measured on the side where reading starts. A head at 72 and a body at 90
        // give 18, above the limit of 5.
        float indent = rtl ? rightOf(H) - rightOf(P) : leftOf(P) - leftOf(H);
        if (indent > 5) {
          P->flags &= ~(LINE_PARA_START | LINE_BREAK_INDENT);
          // Lines whose right ends differ by more than 10 do not look like filled text, so the
          // break between them is kept inside the joined paragraph.
          if (std::fabs(rightOf(P) - rightOf(H)) > 10) P->flags |= LINE_BREAK_HELD;
          paraJoin(H, P, g);
          joined = true;
        }
      }
      if (!joined) p++;
    }
  });
}

void parasQuoteDashBreaks(KVOPage* page) {
  if (!page || !(flags1(page) & FLAG_QUOTE_DASH)) return;
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock) {
    PageLine* f = b->firstLine;
    if (!f) continue;
    // Quotation marks depend on how the block's first line ends, while dashes further down depend
    // on the line directly before.
    bool firstEnds = endsSentence(f);
    for (PageLine* prev = f, *l = f->next; l; prev = l, l = l->next) {
      ichar c = firstChar(l);
      // The second visible character is needed to recognise two single quotation marks typed as
      // one double mark.
      ichar c2 = 0;
      for (int32_t i = 0, seen = 0; i < l->textLength && l->text[i]; i++)
        if (l->text[i] != WORD_SEPARATOR && l->text[i] != WORD_INSERTED_SPACE && l->text[i] != u' ' && seen++ == 1) {
          c2 = l->text[i];
          break;
        }
      bool quote = c == u'"' || c == 0x201C || c == 0x201D || (c == u'\'' && c2 == u'\'') || (c == 0x2018 && c2 == 0x2018);
      if (quote && firstEnds) l->flags |= LINE_PARA_START;
      if ((c == 0x2013 || c == 0x2014) && endsSentence(prev)) l->flags |= LINE_PARA_START;
    }
  }
}
