// Line records, the new-block decision and the page's line chain.
#include "runway2/wordrun.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/ipglyph.h"
#include "ipd/ipmatrix.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/line.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/wordList.h"

namespace {

// Units a line text holds at most (its array keeps room for a separator and the terminator).
constexpr int32_t LINE_TEXT_LIMIT = 698;
// While this bit is set, isNewParagraph answers 1 for any word and createNewLine proposes no drop
// capital.
constexpr uint32_t FLAG_PLAIN = 0x2000000;
constexpr uint32_t FLAG_STORIES = 0x20;
// With this bit clear listMarkerKind reports no markers for the document; a null document leaves
// detection on.
constexpr uint32_t FLAG2_LISTS = 0x1;
// Set, it switches off test 9 of isNewParagraph, so text from different groups may share a
// paragraph.
constexpr uint32_t FLAG2_MIX_GROUPS = 0x4;

// The fallback has neither FLAG_PLAIN nor FLAG_STORIES set; the one in flags2 has list detection
// and mixed groups on.
uint32_t flags1(const KVOPage* page) { return page && page->doc ? page->doc->flags1 : 0x740401u; }
uint32_t flags2(const KVOPage* page) { return page && page->doc ? page->doc->flags2 : 7u; }

int32_t ulen(const ichar* t) { return t ? static_cast<int32_t>(istrlen(t)) : 0; }

KVORect quadBox(const KVOQuad* q) {
  KVORect r;
  kvoQuadBBox(&r, q);
  return r;
}

// Last unit of a text other than spaces and U+E000, or 0.
ichar lastNonSpace(const ichar* t) {
  int32_t n = ulen(t);
  for (int32_t i = n - 1; i >= 0; i--)
    if (t[i] != u' ' && t[i] != WORD_SEPARATOR && t[i] != WORD_INSERTED_SPACE) return t[i];
  return 0;
}

// Compares the directions of the two text axes, so rotation alone does not count: at 30 degrees
// both give 30. A matrix with a = 1, b = 0, c = 0.2, d = 1 gives 0 and about -11.3, which is
// slanted.
bool slanted(const IPVis* text) {
  IPMatrix m = ipTextGetMatrix(text);
  // shear of the text matrix in degrees
  double a = atan2(m.b, m.a) * 180.0 / M_PI;
  double d = atan2(-m.c, m.d) * 180.0 / M_PI;
  return fabs(a - d) > 1.0;
}

}  // namespace

float lineSpaceThreshold(const KVOPage* page, float size) {
  const Runway* r = page && page->doc ? page->doc->runway : nullptr;
  int32_t ratio = r ? runwayGetLimit(r, RUNWAY_LIMIT_FONT_SIZE_GAP_RATIO) : 75;
  return ratio > 0 ? size / (static_cast<float>(ratio) / 10.0f) : size / 8.9f;
}

// A text ends a sentence when its last character other than spaces and U+E000 is not a
// letter, digit or one of # $ & ( * + , - < @ [ { ~ and U+00AD; three full stops ending at
// the fifth unit or later do not count.
bool istrEndsSentence(const ichar* t) {
  int32_t n = ulen(t);
  int32_t i = n - 1;
  while (i >= 0 && (t[i] == u' ' || t[i] == WORD_SEPARATOR || t[i] == WORD_INSERTED_SPACE)) i--;
  if (i < 0) return false;
  ichar c = t[i];
  if (iisalpha(c) || iisdigit(c)) return false;
  if (c && strchr("#$&(*+,-<@[{~", static_cast<int>(c < 128 ? c : 1)) && c < 128) return false;
  if (c == 0xAD) return false;
  // "ab..." has its last stop at index 4 and ends no sentence; "a..." has it at index 3 and does.
  if (c == u'.' && i >= 4 && t[i - 1] == u'.' && t[i - 2] == u'.') return false;
  return true;
}

// A text starts a sentence when its first character other than spaces is not lower case.
bool istrStartsSentence(const ichar* t) {
  // Digits, punctuation and letters without case count as a start, since only lower case is
  // refused. Null, empty or blank text gives false.
  for (; t && *t; t++) {
    if (*t == u' ' || *t == WORD_SEPARATOR || *t == WORD_INSERTED_SPACE) continue;
    return !iislower(*t);
  }
  return false;
}

namespace {

// Room of a new line from createNewLine: most lines hold a few words.
constexpr int32_t LINE_FIRST_WORDS = 8;
constexpr int32_t LINE_FIRST_UNITS = 64;

// The name cut to the field as snprintf with "%s" cuts it; run for every word placed, where
// the format parsing cost more than the copy.
void copyFontName(char* to, size_t room, const char* name) {
  // A null name leaves an empty string. The room must be at least 1, because the terminator is
  // written in every case.
  size_t n = name ? strnlen(name, room - 1) : 0;
  if (n) memcpy(to, name, n);
  to[n] = 0;
}

int32_t clampRoom(int32_t n, int32_t limit) { return n < 1 ? 1 : (n > limit ? limit : n); }

// Lays the arrays out in one cleared block (pointers, floats, units, bytes); false on failure.
bool lineArraysMake(PageLine* line, int32_t words, int32_t units, const char* tag) {
  // The element types go from the strictest alignment to the loosest, so no padding is needed
  // between the arrays. With 8-byte pointers, 8 words take 8 * (8 + 8 + 1) = 136 bytes, and the
  // text units come on top.
  size_t w = static_cast<size_t>(words);
  size_t size = w * (sizeof(PageWord*) + 2 * sizeof(float) + 1) + static_cast<size_t>(units) * sizeof(ichar);
  auto* block = static_cast<unsigned char*>(kvoCalloc(size, tag));
  // Failing here leaves the line's old arrays in place and usable.
  if (!block) return false;
  auto* wordsAt = reinterpret_cast<PageWord**>(block);
  auto* gapsAt = reinterpret_cast<float*>(block + w * sizeof(PageWord*));
  float* offsetsAt = gapsAt + w;
  auto* textAt = reinterpret_cast<ichar*>(offsetsAt + w);
  auto* scriptsAt = reinterpret_cast<uint8_t*>(textAt + units);
  if (line->words) {
    // The whole old room is copied, not just the used part, so the new room must not be smaller
    // than the old one; pageLineReserve sees to that.
    size_t n = static_cast<size_t>(line->wordRoom);
    memcpy(wordsAt, line->words, n * sizeof(PageWord*));
    memcpy(gapsAt, line->gaps, n * sizeof(float));
    memcpy(offsetsAt, line->offsets, n * sizeof(float));
    memcpy(scriptsAt, line->scripts, n);
    memcpy(textAt, line->text, static_cast<size_t>(line->textRoom) * sizeof(ichar));
    // The word array starts the block, so freeing it releases the other four arrays too. Pointers
    // taken into the old arrays are stale from here on.
    free(line->words);
  }
  line->words = wordsAt;
  line->gaps = gapsAt;
  line->offsets = offsetsAt;
  line->text = textAt;
  line->scripts = scriptsAt;
  line->wordRoom = words;
  line->textRoom = units;
  return true;
}

}  // namespace

PageLine* pageLineNew(int32_t words, int32_t units, const char* tag) {
  auto* line = static_cast<PageLine*>(kvoCalloc(sizeof(PageLine), tag));
  if (!line) return nullptr;
  if (!lineArraysMake(line, clampRoom(words, LINE_MAX_WORDS), clampRoom(units, LINE_TEXT_UNITS), tag)) {
    free(line);
    return nullptr;
  }
  return line;
}

// Requests are cut to the line limits first, so true does not promise the full amount asked for;
// pageLineAddWord checks the limits itself.
bool pageLineReserve(PageLine* line, int32_t words, int32_t units) {
  if (!line) return false;
  words = clampRoom(words, LINE_MAX_WORDS);
  units = clampRoom(units, LINE_TEXT_UNITS);
  if (words <= line->wordRoom && units <= line->textRoom) return true;
  int32_t w = line->wordRoom, u = line->textRoom;
  // Growth at least doubles the room, which keeps copying rare: from 8 words, asking for 9 gives
  // 16 and asking for 20 gives 20, within LINE_MAX_WORDS.
  if (words > w) w = clampRoom(words > 2 * w ? words : 2 * w, LINE_MAX_WORDS);
  if (units > u) u = clampRoom(units > 2 * u ? units : 2 * u, LINE_TEXT_UNITS);
  return lineArraysMake(line, w, u, "createNewLine");
}

// Releases the line and its array block but not the words, which the line only points to. It does
// not unlink the line from its page's chain.
void pageLineFree(PageLine* line) {
  if (!line) return;
  free(line->words);
  free(line);
}

PageLine* createNewLine(KVOPage* page, PageWord* word) {
  PageLine* line = pageLineNew(LINE_FIRST_WORDS, LINE_FIRST_UNITS, "createNewLine");
  if (!line) return nullptr;
  // The page must be set before the word is added, because pageLineAddWord takes the space
  // threshold from it.
  line->page = page;
  if (word) {
    pageLineAddWord(line, word);
    line->quad = word->quad;
  }
  // The first word has just set lastFont unless it is a subscript or superscript, so the line
  // starts with both names equal.
  memcpy(line->firstFont, line->lastFont, sizeof(line->firstFont));
  if (page) {
    if (page->lastLine) {
      // A line added to an existing chain takes over the owner of the line before it.
      line->owner = page->lastLine->owner;
      page->lastLine->next = line;
    } else {
      page->firstLine = line;
    }
    page->lastLine = line;
    page->lineCount++;
    page->lineStarted = 1;
    // A line holding a single character, not counting a trailing separator, may be a drop capital:
    // "T" alone has length 1, and "T" with a separator has 2 - 1 = 1.
    if (line->textLength - (line->textLength && line->text[line->textLength - 1] == WORD_SEPARATOR ? 1 : 0) == 1 &&
        !(flags1(page) & FLAG_PLAIN))
      page->dropCapCandidate = 1;
  }
  return line;
}

const char* wordLastFont(const KVOPage* page, const PageWord* word, float* size) {
  // the runs of one text object share its font here: the word's own font and size
  (void)page;
  if (size) *size = word->fontSize;
  return word->fontName;
}

// Appends a word: measures its gap to the line, decides on a space, then records the word, its
// text and the widened quad. Nothing is returned, so a caller can tell a refused word (line full,
// no memory, overprinted letter, no text) only by the unchanged word count.
void pageLineAddWord(PageLine* line, PageWord* word) {
  if (!line || !word) return;
  const KVOPage* page = line->page;
  // lastSize comes from words that are neither subscript nor superscript, so a small raised figure
  // does not shrink the threshold for the word after it.
  float d = lineSpaceThreshold(page, line->wordCount ? line->lastSize : word->fontSize);
  if (line->wordCount >= LINE_MAX_WORDS || line->textLength > LINE_TEXT_LIMIT) return;
  // room for the word, its gap past it, a separator, a space and the terminator
  if (!pageLineReserve(line, line->wordCount + 2, line->textLength + ulen(word->chars) + 4)) return;
  // Cleared here because the word after this one sets it when it finds a gap.
  word->spaceAfter = 0;
  float gap = 0;
  PageWord* last = line->wordCount ? line->words[line->wordCount - 1] : nullptr;
  if (last) {
    // Must be measured before the line's quad grows to include this word.
    gap = lineGapToWord(&line->quad, &word->quad);
    ichar first = word->chars ? word->chars[0] : 0;
    // A right-to-left mark standing off by less than its font size is treated as touching, so no
    // space splits it from its letter.
    if (gap > d && gap < word->fontSize && iisdiacritic(first) && iisRTL(first)) gap = 0;
    // The last unit is looked at first so that two separators do not stand next to each other.
    if (line->textLength > 0 && line->text[line->textLength - 1] != WORD_SEPARATOR && line->textLength < LINE_TEXT_LIMIT)
      line->text[line->textLength++] = WORD_SEPARATOR;
  }
  if (word->script == WORD_SUBSCRIPT) {
    // a subscript goes on without a space decision
  } else if (last && gap <= d && d > 0) {
    // the word continues the previous one
    KVORect lb = quadBox(&line->quad);
    // A letter printed twice for a bold effect is kept once. This is tried only while the line has
    // one word: same first unit, same bottom, and left edges within an eighth of the letter's
    // width, so 1 unit for a letter 8 wide.
    if (line->wordCount == 1 && ulen(word->chars) == 1 && last->chars && last->chars[0] == word->chars[0] &&
        fabsf(word->box.bottom - last->box.bottom) < KVO_GEOM_EPSILON &&
        fabsf(word->box.left - lb.left) <= (word->box.right - word->box.left) / 8) {
      return;  // "Overprinted letter ignored"
    }
    if (slanted(word->text) == slanted(last->text) && line->textLength >= 2 &&
        line->text[line->textLength - 1] == WORD_SEPARATOR && line->text[line->textLength - 2] == u' ') {
      float prevGap = line->gaps[line->wordCount - 1];
      // Here the line ends in a space and the word reaches back over it. With d = 1.6 and gap =
      // -3, a previous gap of 0.5 gives -2.5, below -1.6, and the space goes; a previous gap of 2
      // gives -1 and it stays.
      if (gap < -d && -d > prevGap + gap) {
        // the trailing space is taken back
        line->text[line->textLength - 2] = WORD_SEPARATOR;
        line->textLength--;
        line->text[line->textLength] = 0;
        // If the last word was nothing but that space, it leaves the line as well, and a separator
        // left alone in the text goes with it.
        if (last->chars && last->chars[0] == u' ' && last->chars[1] == 0) {
          line->wordCount--;
          if (line->textLength == 1) line->textLength = 0;
          line->text[line->textLength] = 0;
        }
      }
    }
    // Moves the word's own pointer past the space, so later readers such as lineBuildText do not
    // see it either.
    if (last && wordSpaceAfterLigature(last, word) && word->chars && word->chars[0]) word->chars++;
  } else if (last) {
    bool wordStartsSpace = word->chars && word->chars[0] == u' ';
    bool lastEndsSpace = last->chars && ulen(last->chars) > 0 && last->chars[ulen(last->chars) - 1] == u' ';
    // A space is inserted only when neither neighbour brings one. It goes into the line text as
    // WORD_INSERTED_SPACE, and spaceAfter tells lineBuildText to write a real space there.
    if (!wordStartsSpace && !lastEndsSpace && line->textLength < LINE_TEXT_LIMIT) {
      line->text[line->textLength++] = WORD_INSERTED_SPACE;
      last->spaceAfter = 1;
    }
  }
  // Read only now, since taking back a lone space may have lowered the count. At zero the new word
  // becomes the first one and its quad replaces the line's.
  int32_t k = line->wordCount;
  if (k == 0) {
    line->gaps[0] = 0;
    line->offsets[0] = 0;
  } else {
    line->gaps[k] = gap;
    // Measured from corner 1 of the line's quad as it stood before this word joined.
    line->offsets[k] = word->box.left - line->quad.p[1].x;
  }
  if (word->script == 0) {
    float size = word->fontSize;
    const char* name = wordLastFont(page, word, &size);
    line->lastSize = size;
    copyFontName(line->lastFont, sizeof(line->lastFont), name);
    // textLength does not include this word yet, so the line's first size and font are still open
    // only at its very start.
    if (line->textLength < 2 && fabsf(line->lastSize - line->firstSize) > KVO_GEOM_EPSILON) {
      line->firstSize = line->lastSize;
      memcpy(line->firstFont, line->lastFont, sizeof(line->firstFont));
    }
  }
  line->words[k] = word;
  int32_t n = ulen(word->chars);
  // A word that does not fit is cut in the line text only: at length 690 a word of 12 units adds
  // 8. The word keeps its full text.
  int32_t room = LINE_TEXT_LIMIT - line->textLength;
  int32_t take = n < room ? n : room;
  // An empty word, or one with no room left, returns before the count is raised, so the slot
  // written above stays outside the line.
  if (take <= 0) {
    line->text[line->textLength] = 0;
    return;
  }
  memcpy(line->text + line->textLength, word->chars, sizeof(ichar) * static_cast<size_t>(take));
  line->textLength += take;
  line->text[line->textLength] = 0;
  // An estimate from units times font size, not a measured width.
  line->width += static_cast<float>(take) * line->lastSize;
  if (k == 0) {
    line->quad = word->quad;
  } else {
    KVOQuad u;
    kvoQuadUnion(&u, &line->quad, &word->quad);
    line->quad = u;
  }
  line->scripts[k] = word->script;
  line->wordCount++;
}

// The baseline angle as seen on the turned page, brought into the range above -180 up to 180: a
// baseline of -170 with rotation code 1 gives -260, which becomes 100.
double textViewAngle(const KVOPage* page, const IPVis* text) {
  double a = textBaselineAngle(text) - kvoPageGetRotationCode(page) * 90.0;
  while (a <= -180) a += 360;
  while (a > 180) a -= 360;
  return a;
}

// Turns counter-clockwise about the origin of page space, not about the quad's centre, so the
// result compares only with boxes turned by the same angle.
KVORect quadTurnedBox(const KVOQuad* quad, double degrees) {
  double s, c;
  kvoSinCos(kvoDegToRad(degrees), &s, &c);
  KVOQuad q = *quad;
  for (KVOPoint& p : q.p) {
    // Both new coordinates are worked out before either is stored, as each needs the old x and y.
    float x = static_cast<float>(p.x * c - p.y * s);
    float y = static_cast<float>(p.x * s + p.y * c);
    p.x = x;
    p.y = y;
  }
  KVORect out;
  kvoQuadBBox(&out, &q);
  return out;
}

// Gives the upright box around the turned rectangle, so it can grow: a 10 by 10 square turned by
// 45 degrees becomes about 14.1 by 14.1. Turning back does not restore it.
void rectTurn(KVORect* rect, double degrees) {
  KVOQuad q;
  kvoQuadFromRect(&q, rect);
  *rect = quadTurnedBox(&q, degrees);
}

bool textIsMirrored(const IPVis* text) {
  if (!text) return false;
  IPMatrix m = ipTextGetMatrix(text);
  // A negative determinant means one axis is flipped; plain rotation and scaling by positive
  // factors keep it positive.
  return static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c < 0;
}

double textBaselineAngle(const IPVis* text) {
  if (!text) return 0;
  IPMatrix m = ipTextGetMatrix(text);
  // The direction is reversed for mirrored text, so a matrix with a = -1, b = 0, d = 1 counts as
  // level rather than as turned by 180 degrees.
  if (static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c < 0)  // mirrored
    return atan2(-static_cast<double>(m.b), -static_cast<double>(m.a)) * 180.0 / M_PI;
  // Level text, asked for every word tried against a line: the arc tangent of a zero rise over
  // a positive run is that zero, its sign kept.
  if (m.b == 0 && m.a > 0) return std::copysign(0.0, static_cast<double>(m.b));
  return ipTextGetAngle(text);
}

// Turns both quads level by the line's angle and takes the word's leftmost corner minus the line's
// rightmost: 103 against 100 gives 3, and 98 gives -2, an overlap.
float lineGapToWord(const KVOQuad* lineQuad, const KVOQuad* wordQuad) {
  double a = kvoQuadGetAngle(lineQuad), b = kvoQuadGetAngle(wordQuad);
  // Quads at different angles give 0, which pageLineAddWord treats as touching.
  if (fabs(a - b) >= KVO_GEOM_EPSILON) return 0;
  double r = -a * M_PI / 180.0;
  double c = cos(r), s = sin(r);
  auto turnX = [&](const KVOPoint& p) { return static_cast<float>(p.x * c - p.y * s); };
  float lineRight = turnX(lineQuad->p[0]);
  for (int i = 1; i < 4; i++) lineRight = fmaxf(lineRight, turnX(lineQuad->p[i]));
  float wordLeft = turnX(wordQuad->p[0]);
  for (int i = 1; i < 4; i++) wordLeft = fminf(wordLeft, turnX(wordQuad->p[i]));
  return wordLeft - lineRight;
}

float lineModalFontSize(const PageLine* line) {
  if (!line || line->wordCount == 0) return line ? line->firstSize : 0;
  float sizes[LINE_MAX_WORDS];
  int32_t counts[LINE_MAX_WORDS];
  int32_t n = 0;
  sizes[n] = line->firstSize;
  counts[n++] = 0;
  for (int32_t i = 0; i < line->wordCount; i++) {
    const PageWord* w = line->words[i];
    int32_t k = 0;
    while (k < n && fabsf(sizes[k] - w->fontSize) > KVO_GEOM_EPSILON) k++;
    if (k == n) {
      sizes[n] = w->fontSize;
      counts[n++] = 0;
    }
    counts[k] += ulen(w->chars);
  }
  int32_t best = 0;
  for (int32_t k = 1; k < n; k++)
    if (counts[k] > counts[best]) best = k;
  return sizes[best];
}

// Tries the marker forms in a fixed order and returns the first that fits, after skipping opening
// brackets. Roman numerals come before single letters, so "i." is LIST_ROMAN while "a." is
// LIST_LETTER.
int listMarkerKind(const KVODoc* doc, const ichar* text, const PageWord* word) {
  (void)word;
  if (!text || (doc && !(doc->flags2 & FLAG2_LISTS))) return 0;
  const ichar* t = text;
  while (*t == u'(' || *t == u'[' || *t == u'{') t++;
  ichar c = *t;
  if (c == u'*' || c == 0x80 || c == 0xB7 || c == 0x2022) return LIST_BULLET;
  auto closer = [](ichar x) { return x == u')' || x == u'.' || x == u']'; };
  // digits followed by a closer, value below 100
  {
    const ichar* p = t;
    int32_t value = 0, digits = 0;
    // Separators are passed over, so a number split between two words is still read whole. "12."
    // is a marker; "2024." is not, its value being 100 or more.
    while (iisdigit(*p) || *p == WORD_SEPARATOR) {
      if (*p != WORD_SEPARATOR) {
        value = value * 10 + (*p - u'0');
        digits++;
        // Stops long digit strings before the value can overflow. The unit stopped at is a digit,
        // so the closer test below fails.
        if (value > 100000) break;
      }
      p++;
    }
    if (digits && closer(*p) && value < 100) return LIST_NUMBER;
  }
  // roman numerals
  {
    const ichar* p = t;
    int32_t n = 0;
    while (*p && strchr("ilvxILVX", static_cast<int>(*p < 128 ? *p : 1)) && *p < 128) {
      p++;
      n++;
    }
    if (n && closer(*p)) return LIST_ROMAN;
  }
  if (iisalpha(t[0]) && closer(t[1])) {
    // Keeps abbreviations such as "e.g." from passing as a lettered item.
    if (ulen(t) > 3 && t[3] == u'.') return 0;
    return LIST_LETTER;
  }
  // a number from 2 to 99, a space, then a sentence start
  {
    const ichar* p = t;
    int32_t value = 0, digits = 0;
    // Three digits are enough to rule out larger numbers, since "202" from "2024" is already above
    // 99. "5 Results" passes; "5 results" fails on the lower case and "1 Result" on the value.
    while (iisdigit(*p) && digits < 3) {
      value = value * 10 + (*p - u'0');
      digits++;
      p++;
    }
    if (digits && value >= 2 && value <= 99) {
      if (*p == WORD_SEPARATOR) p++;
      if (*p == u' ' || *p == WORD_INSERTED_SPACE) {
        while (*p == u' ' || *p == WORD_INSERTED_SPACE) p++;
        if (*p && istrStartsSentence(p)) return LIST_NUMBER;
      }
    }
  }
  // A hyphen needs a space and a sentence start after it: "- Item" counts, "-Item" and "- item" do
  // not.
  if (iishyphen(c)) {
    const ichar* p = t + 1;
    int32_t spaces = 0;
    while (*p == u' ' || *p == WORD_SEPARATOR || *p == WORD_INSERTED_SPACE) {
      if (*p != WORD_SEPARATOR) spaces++;
      p++;
    }
    if (spaces && *p && istrStartsSentence(p)) return LIST_NUMBER;
  }
  return 0;
}

bool textIsDottedLeader(const ichar* text) {
  ichar leader = 0;
  int32_t run = 0;
  for (const ichar* t = text; t && *t; t++) {
    ichar c = *t;
    if (c == u' ' || c == WORD_SEPARATOR || c == WORD_INSERTED_SPACE) continue;
    if (c == u'-' || c == u'.' || c == u'_') {
      // Five of the same character make a leader. Spaces between them do not break the run, so ".
      // . . . ." counts, but changing to another leader character starts again at 1.
      run = c == leader ? run + 1 : 1;
      leader = c;
      if (run >= 5) return true;
    } else {
      run = 0;
      leader = 0;
    }
  }
  return false;
}

// Builds the text from the words rather than from line->text, so the limit on a line's length does
// not cut it. The caller owns the result; null means a null line or no memory.
istr lineBuildText(PageLine* line) {
  if (!line) return nullptr;
  size_t units = 1;
  // Two extra units per word leave room for a space and a separator.
  for (int32_t i = 0; i < line->wordCount; i++) units += static_cast<size_t>(ulen(line->words[i]->chars)) + 2;
  istr out = static_cast<istr>(kvoMalloc(sizeof(ichar) * units, "Line text"));
  if (!out) return nullptr;
  size_t k = 0;
  for (int32_t i = 0; i < line->wordCount; i++) {
    const PageWord* w = line->words[i];
    for (const ichar* c = w->chars; c && *c; c++) out[k++] = *c;
    bool last = i == line->wordCount - 1;
    // The last word of a line that has a successor gets a space, so the texts of wrapped lines can
    // be joined without running words together.
    if (w->spaceAfter || (last && line->next)) out[k++] = u' ';
    out[k++] = WORD_SEPARATOR;
  }
  out[k] = 0;
  return out;
}

int32_t blankLinesBetween(const KVOPage* page, uint32_t flags, const KVORect* upper, const KVORect* lower, float size) {
  (void)flags;
  if (!upper || !lower || size <= 0) return 0;
  // Counts in lines of 1.2 times the font size. At size 10 a gap of 30 is 2.5 lines and gives 2,
  // while a gap of 8 is about 0.67 and is raised to 1 by the next test.
  float lines = (upper->bottom - lower->top) / (1.2f * size);
  if (lines >= 0.65f && lines < 1) return 1;
  const Runway* r = page && page->doc ? page->doc->runway : nullptr;
  bool round = r && r->currentStyle && false;  // the output style's rounding flag is not kept yet
  int32_t n = round ? static_cast<int32_t>(lroundf(lines)) : static_cast<int32_t>(lines);
  return n < 0 ? 0 : n;
}

bool lineIsBold(const PageLine* line) {
  if (!line || line->wordCount == 0) return false;
  auto bold = [](const PageWord* w) {
    if (!w->font) return false;
    char name[256];
    ipFontGetName(w->font, name, sizeof(name));
    return ipFontIsBold(w->font, nullptr, name) != 0;
  };
  // Only the two end words are asked, so a line with regular words between bold ones still counts
  // as bold.
  return bold(line->words[0]) && bold(line->words[line->wordCount - 1]);
}

bool blockIsList(const KVOPage* page) {
  if (!page || !page->firstLine) return false;
  const PageLine* first = page->firstLine;
  return (first->flags & LINE_LIST_ITEM) || listMarkerKind(page->doc, first->text, nullptr) != 0;
}

// Recognises entries that each open with the same word in a special font, such as a bold "Note"
// before regular text. When that word returns in the same font, the next entry begins.
bool blockRepeatsLead(const PageLine* first, const PageWord* word) {
  // a run-in lead: the first word of a line of several, set in another font than the second
  if (!first || !word || first->wordCount < 2) return false;
  const PageWord* lead = first->words[0];
  const PageWord* second = first->words[1];
  if (!lead->fontName || !word->fontName || !lead->chars || !word->chars) return false;
  if (second->fontName && !strcmp(second->fontName, lead->fontName)) return false;
  if (listMarkerKind(first->page ? first->page->doc : nullptr, lead->chars, lead)) return false;
  if (strcmp(word->fontName, lead->fontName)) return false;
  if (second->fontName && !strcmp(word->fontName, second->fontName)) return false;
  return istrcmp(word->chars, lead->chars) == 0;
}

namespace {

bool hasVisibleUnit(const PageWord* w) {
  for (const ichar* c = w->chars; c && *c; c++)
    if (*c != u' ' && *c != WORD_SEPARATOR && *c != WORD_INSERTED_SPACE) return true;
  return false;
}

}  // namespace

bool lineIsBlank(const PageLine* line) {
  if (!line) return true;
  // Asked for a block's first line at every line start: a word found drawing before answers
  // while it stays in the line unchanged (its glyphs need not be looked up again).
  auto& drawn = const_cast<PageLine*>(line)->drawn;
  // Pointers are compared, not contents, and all of word, text object, characters and font must
  // match. A font whose kind has bit 0x80 set does not use this shortcut, as the scan below skips
  // such words.
  if (drawn.word)
    for (int32_t i = 0; i < line->wordCount; i++) {
      const PageWord* w = line->words[i];
      if (w != drawn.word) continue;
      if (w->text == drawn.text && w->chars == drawn.chars && w->font == drawn.font &&
          !(w->font && (ipFontGetKind(w->font) & 0x80)) && hasVisibleUnit(w))
        return false;
      break;
    }
  // Dropped before the scan, so a line found blank keeps no old answer.
  drawn.word = nullptr;
  for (int32_t i = 0; i < line->wordCount; i++) {
    const PageWord* w = line->words[i];
    if (w->font && (ipFontGetKind(w->font) & 0x80)) continue;
    if (!hasVisibleUnit(w)) continue;
    // characters whose glyphs draw nothing count as spaces; spaces by their Unicode values (a
    // subset font numbers its glyphs from 1, so a raw code of 32 or less may be a letter)
    IPDoc* doc = line->page && line->page->doc ? line->page->doc->ipdoc : nullptr;
    CodeString* codes = w->text ? ipTextGetUnicode(doc, w->text, nullptr) : nullptr;
    // Without codes the glyphs cannot be checked, so the line counts as not blank.
    if (!codes) return false;
    bool any = ipFontDrawsAnyGlyph(w->font, codes);
    free(codes);
    if (any) {
      // Remembered through the const line purely as a cache for the next call.
      drawn = {w, w->text, w->chars, w->font};
      return false;
    }
  }
  return true;
}

bool textsInDifferentGroups(const IPVis* a, const IPVis* b) {
  if (!a || !b) return false;
  IPVis* pa = ipVisGetParent(a);
  IPVis* pb = ipVisGetParent(b);
  // From here the parents differ. Two clip groups still count as one place, while a group against
  // no group at all counts as different.
  if (pa == pb) return false;
  if (pa && pb && pa->groupKind == IP_GROUP_CLIP && pb->groupKind == IP_GROUP_CLIP) return false;
  return true;
}

// The chain links forwards only, so this walks from the page's first line. The first line, or a
// line that is not in the chain, gives null.
PageLine* linePrevious(const PageLine* line) {
  if (!line || !line->page) return nullptr;
  for (PageLine* l = line->page->firstLine; l; l = l->next)
    if (l->next == line) return l;
  return nullptr;
}

namespace {

// The nearest enclosing form group of an object, or null.
const IPVis* enclosingForm(const IPVis* v) {
  for (const IPVis* p = v ? ipVisGetParent(v) : nullptr; p; p = ipVisGetParent(p))
    if (p->type == IP_VIS_GROUP && p->groupKind == IP_GROUP_FORM) return p;
  return nullptr;
}

// Render mode 7 in PDF adds the glyphs to the clipping path without painting them.
bool isClipText(const IPVis* v) { return ipTextGetRenderMode(v) == 7; }

bool headingFont(const KVODoc* doc, const char* name, float size) {
  return doc && name && statsGetFontRank(doc, name, size) > 0;
}

}  // namespace

// Returns 1 when the word must start a new paragraph, 0 when it continues the block. The tests run
// in order and the first that decides ends the call. Several return 1 without writing *code, so
// the caller must set it beforehand. The call is not a pure query: getting as far as step 18
// clears page->dropCapValid.
int isNewParagraph(KVOPage* page, PageWord* word, uint32_t* code, int skipRegion) {
  uint32_t f1 = flags1(page);
  // 1. plain mode, 2. no line yet
  if (f1 & FLAG_PLAIN) return 1;
  PageLine* tail = page->lastLine;
  if (!tail || tail->wordCount == 0) return 1;
  const PageWord* first = tail->words[0];
  const PageWord* lastWord = tail->words[tail->wordCount - 1];
  // 3. clip-only text
  bool clipA = isClipText(word->text), clipB = isClipText(first->text);
  if (clipA || clipB) {
    // Two clip-only texts under one parent stay together whatever their position; clip-only text
    // does not mix with any other.
    if (clipA && clipB && ipVisGetParent(word->text) == ipVisGetParent(first->text)) return 0;
    *code = BREAK_OTHER;
    return 1;
  }
  // 4. different form XObjects
  if (enclosingForm(word->text) != enclosingForm(first->text)) return 1;
  // 6. optional-content groups
  if (word->text->layer != first->text->layer) {
    *code = BREAK_REGION;
    return 1;
  }
  KVORect tailBox = quadBox(&tail->quad);
  // tailBox covers the last line only and blockBox the whole chain; the later tests compare the
  // word with one or the other.
  KVORect blockBox = lineChainBox(page->firstLine);
  KVORect wb = word->box;
  // 7. zones and ruling lines
  if (!skipRegion) {
    // stage: the zone of the block box against the word's zone (zoneIdOfRect)
    if (ruleSeparates(page, tailBox, wb)) {
      *code = BREAK_REGION;
      return 1;
    }
  }
  // 8. angle change; mirrored text (glyphs advancing leftwards) and text drawn the usual way
  // are no one paragraph: set again, one direction would serve both
  if (fabs(textBaselineAngle(word->text) - textBaselineAngle(lastWord->text)) > 0.1 ||
      textIsMirrored(word->text) != textIsMirrored(lastWord->text)) {
    *code = BREAK_SPACING;
    return 1;
  }
  // 9. different groups at the top level
  if (!(flags2(page) & FLAG2_MIX_GROUPS) && textsInDifferentGroups(lastWord->text, word->text) &&
      !enclosingForm(lastWord->text) && !enclosingForm(word->text)) {
    *code = BREAK_REGION;
    return 1;
  }
  // 10. text at an angle to the view (in whole degrees): the boxes turned level for the tests below
  double view = textViewAngle(page, word->text);
  // The fraction is cut off after negative angles are moved up by 360, so 0.7 counts as level
  // while -0.5 becomes 359 and is turned.
  if (static_cast<int>(view < 0 ? view + 360 : view) % 360 != 0) {
    // The three boxes must be turned by the same angle, or the distances between them would mean
    // nothing.
    tailBox = quadTurnedBox(&tail->quad, -view);
    rectTurn(&blockBox, -view);
    wb = quadTurnedBox(&word->quad, -view);
  }
  // 11. a blank first line
  if (lineIsBlank(page->firstLine)) {
    *code = BREAK_OTHER;
    return 1;
  }
  float B = lineModalFontSize(tail);
  // B divides in the tests below, so it must not be zero.
  if (B <= 0) B = word->fontSize > 0 ? word->fontSize : 1;
  // Distance between the bottoms in units of the line's main font size: 700 and 688 at size 10
  // give 1.2. A negative value means the word stands higher than the line.
  float C = (tailBox.bottom - wb.bottom) / B;
  // 12. vertical writing
  if (word->font && ipFontGetWMode(word->font)) {
    // Columns advance leftwards, so a step right or of more than two font sizes breaks. Otherwise
    // the word's top is compared with the block's: at size 10 a shift above about 5.6 is an
    // indent.
    float dl = tailBox.left - wb.left;
    if (dl > 2 * word->fontSize || dl < 0) return 1;
    return fabsf(wb.top - blockBox.top) > word->fontSize / 1.8f ? 1 : 0;
  }
  // 13. line spacing
  const KVODoc* doc = page->doc;
  float S1 = statsGetLineSpacing(doc, tail->firstSize), SB = statsGetLineSpacing(doc, B);
  bool above = wb.bottom > tailBox.top || C < 0;
  // The distance must exceed both expected spacings, for the line's first size and for its main
  // size. With 1.2 expected for both, 1.6 breaks and 1.4 does not. A word above the line breaks
  // regardless of spacing.
  if ((C - S1 > 0.3f || above) && (C - SB > 0.3f || above)) {
    *code = BREAK_SPACING;
    return 1;
  }
  // 14. spacing unlike the previous line's
  PageLine* prev = linePrevious(tail);
  if (prev) {
    KVORect pb = quadBox(&prev->quad);
    // A changed spacing alone is not enough. After a spacing of 1.2, one of 1.35 breaks only if a
    // sentence ends and another starts here, or if the font size differs by more than 25 percent.
    if (fabsf((pb.bottom - tailBox.bottom) / B - C) > 0.1f) {
      int percent = static_cast<int>(fabsf(word->fontSize - B) * 100 / B);
      if ((istrEndsSentence(tail->text) && istrStartsSentence(word->chars)) || percent > 25) {
        // A line ending in a subscript that simply wraps is kept together, provided font and size
        // are the same.
        if (lastWord->script == WORD_SUBSCRIPT && lastWord->font == word->font &&
            fabsf(lastWord->fontSize - word->fontSize) <= KVO_GEOM_EPSILON)
          return 0;  // "Wrapped sub-script"
        *code = BREAK_SPACING;
        return 1;
      }
    }
  }
  // 15. a bold one-line block before a word that is not bold
  if (page->firstLine == tail && lineIsBold(tail) && word->font) {
    char name[256];
    ipFontGetName(word->font, name, sizeof(name));
    if (!ipFontIsBold(word->font, nullptr, name)) return 1;
  }
  // 16. inside the drop capital's rectangle
  if (page->dropCapValid && wb.top <= page->dropCapRect.top + 1 && wb.bottom >= page->dropCapRect.bottom - 1) return 0;
  // 17. indents (left-to-right text)
  float F = (blockBox.right - blockBox.left) / 60;
  ichar w0 = word->chars ? word->chars[0] : 0;
  // F is a sixtieth of the block's width, so 5 for a block 300 wide. If the line before opens with
  // a list marker, the shift is its hanging indent and not a new paragraph.
  if (wb.left - tailBox.left > F && !iislower(w0) && !iispunct(w0)) {
    if (!listMarkerKind(doc, tail->text, first)) {
      *code = listMarkerKind(doc, word->chars, word) ? BREAK_LIST : BREAK_INDENT;
      return 1;
    }
  }
  // From the second line on, a shift in either direction counts, but only after the end of a
  // sentence.
  if (page->firstLine != tail && fabsf(tailBox.left - wb.left) > F && istrEndsSentence(tail->text)) {
    *code = BREAK_INDENT;
    return 1;
  }
  if (tailBox.left - wb.right > (tailBox.right - tailBox.left) / 2) {
    *code = BREAK_INDENT;
    return 1;
  }
  {
    // Difference of the bottoms in percent of the font size. Under 3 the word stands level with
    // the line it did not join, so it is separate text. A word wholly to the left is allowed up to
    // 10.
    float K = fabsf(wb.bottom - tailBox.bottom) * 100 / B;
    if (K < 3 || (wb.right < tailBox.left && K < 10)) {
      *code = BREAK_PARA;
      return 1;
    }
  }
  // 18.
  page->dropCapValid = 0;
  if (word->chars && word->chars[0] == u' ' && word->chars[1] == u' ') {
    *code = BREAK_INDENT;
    return 1;
  }
  // 0xB6 is the pilcrow, the paragraph sign.
  if (w0 == 0xB6) {
    *code = BREAK_SPACING;
    return 1;
  }
  // 19. size change
  const PageWord* q = tail->words[0];
  // Looks back for the last word that is neither a lone space nor a subscript or superscript, as
  // their sizes say little about the line. If there is none, the first word serves.
  for (int32_t i = tail->wordCount - 1; i >= 0; i--) {
    const PageWord* c = tail->words[i];
    bool space = c->chars && c->chars[0] == u' ' && c->chars[1] == 0;
    if (!space && !c->script) {
      q = c;
      break;
    }
  }
  float I = fabsf(q->fontSize - word->fontSize);
  if (I > 3) return 1;
  // A moderate change of size breaks only after a sentence end; a change above 3 has already done
  // so.
  if (I > 1.5f && I < 3 && istrEndsSentence(tail->text)) return 1;
  // 20. heading fonts
  if (headingFont(doc, q->fontName, q->fontSize) && headingFont(doc, tail->firstFont, tail->firstSize)) {
    // Both the start and the end of the line must be in heading fonts. A word in a font without a
    // rank then ends the heading, as does another heading font differing by at least 1 in size.
    if (!headingFont(doc, word->fontName, word->fontSize)) return 1;
    if (q->fontName && word->fontName && strcmp(q->fontName, word->fontName) && I >= 1) return 1;
  }
  // 21. another font
  const Runway* runway = doc ? doc->runway : nullptr;
  // A limit other than zero turns on breaking at any change of font name.
  if (runway && runwayGetLimit(runway, RUNWAY_LIMIT_PARA_FONT_DIFF) != 0 && word->fontName &&
      strcmp(word->fontName, tail->lastFont))
    return 1;
  // 22. list markers
  if (listMarkerKind(doc, word->chars, word) && (istrEndsSentence(tail->text) || blockIsList(page))) {
    *code = BREAK_LIST;
    return 1;
  }
  // 23. dotted leaders
  if (textIsDottedLeader(tail->text)) {
    *code = BREAK_HELD;
    return 1;
  }
  // 24. outside the block box
  if (wb.left > blockBox.right) return 1;
  // A block of three or more lines has a settled left edge, so a word starting over 44 units
  // outside it, between two sentences, is new text.
  if (blockBox.left - wb.left > 44 && chainLineCount(page->firstLine) > 2 && istrEndsSentence(tail->text) &&
      istrStartsSentence(word->chars))
    return 1;
  // 25. a lone font space
  if (tail->wordCount == 1 && first->chars && first->chars[0] == u' ' && first->chars[1] == 0 &&
      wordIsFontSpace(runway, first)) {
    *code = BREAK_SPACING;
    return 1;
  }
  // 26. a repeated lead
  if (blockRepeatsLead(page->firstLine, word)) {
    *code = BREAK_LIST;
    return 1;
  }
  (void)f1;
  (void)FLAG_STORIES;
  return 0;
}

// ---- chains

int32_t chainLineCount(const PageLine* first) {
  int32_t n = 0;
  for (; first; first = first->next) n++;
  return n;
}

// Counts spaces too, both real and inserted; only the separators are left out.
int32_t chainCharCount(const PageLine* first) {
  int32_t n = 0;
  for (; first; first = first->next)
    for (int32_t i = 0; i < first->textLength; i++)
      if (first->text[i] != WORD_SEPARATOR) n++;
  return n;
}

int32_t chainWordCount(const PageLine* first) {
  int32_t n = 0;
  for (; first; first = first->next) {
    // Starts afresh on each line, so a word divided between two lines counts twice.
    bool in = false;
    for (int32_t i = 0; i < first->textLength; i++) {
      ichar c = first->text[i];
      bool gap = c == u' ' || c == WORD_INSERTED_SPACE;
      // A separator does not end a word, so pieces set as separate text objects with no space
      // between them count as one.
      if (c == WORD_SEPARATOR) continue;
      if (!gap && !in) n++;
      in = !gap;
    }
  }
  return n;
}

// The first box is taken as it is, because a union with the zero rectangle would pull in the
// origin. An empty chain gives that zero rectangle.
KVORect lineChainBox(const PageLine* first) {
  KVORect box{};
  bool have = false;
  for (; first; first = first->next) {
    KVORect r = quadBox(&first->quad);
    if (have) {
      kvoRectUnionRaw(&box, &box, &r);
    } else {
      box = r;
      have = true;
    }
  }
  return box;
}

// Frees the lines but leaves the page's pointers to them alone; lineChainReset clears those.
void lineChainFree(PageLine* first) {
  while (first) {
    // Read before the line is freed.
    PageLine* next = first->next;
    pageLineFree(first);
    first = next;
  }
}

// Forgets the chain without freeing it, so the lines must be freed or held elsewhere. lineCount is
// left as it is.
void lineChainReset(KVOPage* page) {
  if (!page) return;
  page->firstLine = page->lastLine = nullptr;
  page->lineStarted = 0;
}
