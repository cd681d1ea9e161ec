// Lists: bullet styles of the document, list attributes and labels of paragraphs, detection of
// bulleted paragraphs in text read from a page.
#include "ipd/iptllist.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipcontent.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptextops.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlspacing.h"
#include "ipd/iptltab.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"

namespace {

constexpr uint32_t kBulletChar = 0x2022;

IPArray* bullets(IPDoc* doc) { return doc ? ipDocGetStyleArray(doc, ipNameFromStr("Bullet")) : nullptr; }

IPDict* bulletAt(IPArray* a, int32_t i) {
  IPObj* v = a ? ipArrayGet(a, i) : nullptr;
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

int32_t countOf(IPArray* a) { return a ? ipArrayGetCount(a) : 0; }

// A null dictionary reads as 0, which lets callers work out indents for a level that has no style.
float realOf(IPDict* d, const char* key) { return d ? ipStyleGetReal(d, key) : 0; }

// A name without its subset prefix ("ABCDEF+").
const char* baseName(const char* name) {
  if (!name) return "";
  const char* plus = strchr(name, '+');
  // Only a plus after exactly six chars counts: "ABCDEF+Arial" gives "Arial", while "AB+Arial"
  // stays whole.
  return plus && plus - name == 6 ? plus + 1 : name;
}

// Two null fonts are equal, one null is not. Otherwise two fonts match by family name, ignoring
// case and subset prefix, so different subsets of a family count as the same.
bool sameBaseName(const IPFont* a, const IPFont* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return strcasecmp(baseName(ipFontGetFamilyName(a)), baseName(ipFontGetFamilyName(b))) == 0;
}

// 0 stands for no galley. ipDocGetBullet and ipDocGetBulletLevel then go by the whole list.
int32_t galleyId(const tline* line) { return line && line->gal ? line->gal->id : 0; }

IPFont* defaultBulletFont(IPDoc* doc) { return ipTLFontForChar(doc, nullptr, kBulletChar); }

// The style's appearance: a copy of the bullet char appended to the page, made into a form
// XObject stored as "AP", its group then taken off the page again. A style without it keeps
// working from its own entries, so a failure only leaves it out.
void makeAppearance(IPDoc* doc, IPPage* page, const IPVis* bullet, IPDict* style) {
  IPVis* copy = page ? ipVisCopy(page, page->objectArena, bullet, 0, 0) : nullptr;
  if (!copy) {
    kvoClearError();
    return;
  }
  // The copy must stand for the bullet alone: without the label flag, ipTextIsListLabel does not
  // take it for the label of a paragraph.
  copy->u.text.decoration = nullptr;
  copy->u.text.flags = static_cast<uint16_t>(copy->u.text.flags & ~IP_TL_CHAR_LIST_LABEL);
  ipPageAppendVisObject(page, copy);
  // The form's name goes into resources of its own: the page does not draw it.
  IPDict* res = ipDictCreate(doc);
  IPVis* form = res ? ipFormCreateFromObjects(doc, page, res, copy, copy, nullptr, 1) : nullptr;
  IPFormRecord* rec = ipFormGetRecord(form);
  if (rec && rec->stream) ipdm::putRef(style, "AP", ipStreamGetRef(rec->stream));
  // Whichever object now stands on the page is taken off: the form when it was made, else the bare
  // copy.
  ipVisUnlink(page, form ? form : copy);
  kvoClearError();
}

// The first text object inside the object, depth first.
const IPVis* firstText(const IPVis* v) {
  // Siblings are followed through next and groups entered by recursion, so a text inside an
  // earlier group wins over a later text beside it.
  for (; v; v = v->next) {
    if (v->type == IP_VIS_TEXT) return v;
    if (v->type == IP_VIS_GROUP)
      if (const IPVis* t = firstText(v->child)) return t;
  }
  return nullptr;
}


}  // namespace

bool ipTextIsListLabel(const IPVis* ch) {
  // The type is tested first because the flags belong to the text part of the object's union.
  return ch && ch->type == IP_VIS_TEXT && (ch->u.text.flags & IP_TL_CHAR_LIST_LABEL) != 0;
}

int32_t ipDocCountBullets(IPDoc* doc) { return countOf(bullets(doc)); }

void ipDocDedupBullets(IPDoc* doc) {
  IPArray* a = bullets(doc);
  // Running from the end keeps the indexes still to visit valid after a delete. Only neighbours
  // are compared, so equal styles with another between them both stay.
  for (int32_t i = countOf(a) - 1; i > 0; i--)
    if (bulletAt(a, i) && bulletAt(a, i - 1) && ipStyleEqualEntries(bulletAt(a, i - 1), bulletAt(a, i)))
      ipArrayDelete(a, i);
}

// Levels count from 1 and are places in the "Bullet" array, not stored numbers. Asking for a level
// the array does not reach yet creates the missing ones, so a lookup can change the document.
IPDict* ipDocGetBullet(IPDoc* doc, int32_t level, int32_t gid) {
  if (!doc || level <= 0) return nullptr;
  int32_t n = std::min(level, IP_LIST_MAX_LEVEL) - 1;
  // A round either returns or adds one style. From an empty array, the highest level takes one
  // round for each level plus one to find it, which stays within this limit.
  for (int32_t rounds = 0; rounds <= IP_LIST_MAX_LEVEL + 1; rounds++) {
    IPArray* a = bullets(doc);
    // The galley's own styles are counted first. With GIDs 7, 3, 7, level 2 in galley 7 is the
    // third entry. When the galley has too few, the place in the whole array decides.
    if (gid != 0) {
      int32_t k = 0;
      for (int32_t i = 0; i < countOf(a); i++)
        if (ipStyleGetInt(bulletAt(a, i), "GID") == gid && k++ == n) return bulletAt(a, i);
    }
    if (n < countOf(a)) return bulletAt(a, n);
    IPDict* made = nullptr;
    if (countOf(a) > 0) {
      IPDict* last = bulletAt(a, countOf(a) - 1);
      made = last ? ipDictDup(last) : nullptr;
      if (!made) return nullptr;
      float start = realOf(last, "StartIndent"), text = realOf(last, "TextIndent"), tab = realOf(last, "TabPos");
      // TextIndent is negative for a hanging bullet, so subtracting it moves the next level in by
      // the same step: 36 and -18 give 54, then 72. The tab moves along, starting from StartIndent
      // when none is set.
      ipStyleSetReal(made, "StartIndent", start - text);
      ipStyleSetReal(made, "TabPos", (tab != 0 ? tab : start) - text);
    } else {
      IPFont* font = defaultBulletFont(doc);
      if (!font) {
        IP_ERRF(15, "No bullet found in default font (%s)", ipGetDefaultFontName() ? ipGetDefaultFontName() : "");
        return nullptr;
      }
      made = ipDocNewNamedStyle(doc, ipNameFromStr("Bullet"));
      if (!made) return nullptr;
      // The first level puts the text 36 from the edge with the bullet hanging 18 before it.
      // FontSize is a ratio to the text size, so 1 means as large as the text.
      ipStyleSetReal(made, "StartIndent", 36);
      ipStyleSetReal(made, "TextIndent", -18);
      ipStyleSetFont(made, font);
      ipStyleSetReal(made, "FontSize", 1.0f);
      ipStyleSetInt(made, "Char", static_cast<int32_t>(kBulletChar));
    }
    // A failed append ends the search, as the next round would find the array unchanged.
    if (int rc = ipStyleArrayAppend("Bullet", made)) {
      (void)rc;
      return nullptr;
    }
  }
  return nullptr;
}

// The reverse of ipDocGetBullet: with GIDs 3, 7, 7, the third entry is level 2 for a line in
// galley 7, but level 3 for a line without a galley. Null gives 1, and a style not in the array
// gives 0. Styles are compared by address, so a copy is not found.
int32_t ipDocGetBulletLevel(IPDoc* doc, IPDict* bullet, tline* line) {
  if (!bullet) return 1;
  IPArray* a = bullets(doc);
  int32_t gid = galleyId(line);
  int32_t k = 0;
  for (int32_t i = 0; i < countOf(a); i++) {
    IPDict* b = bulletAt(a, i);
    if (gid && ipStyleGetInt(b, "GID") == gid) k++;
    if (b == bullet) return gid && k > 0 ? k : i + 1;
  }
  return 0;
}

// Positive when level b is indented further than a. Both lookups may create missing levels.
float ipDocBulletIndentDelta(IPDoc* doc, int32_t a, int32_t b) {
  return realOf(ipDocGetBullet(doc, b, 0), "StartIndent") - realOf(ipDocGetBullet(doc, a, 0), "StartIndent");
}

void ipDocSortBullets(IPDoc* doc) {
  IPArray* a = bullets(doc);
  int32_t n = countOf(a);
  std::vector<IPObj> items;
  // The raw entries are taken, so references are sorted and written back as references rather than
  // as the dictionaries they point to.
  for (int32_t i = 0; i < n; i++) items.push_back(*ipArrayGetRaw(a, i));
  auto indent = [&](const IPObj& o) {
    IPDict* d = o.type == IP_DICT ? o.u.dict : nullptr;
    // The indent has to be read through the reference. An entry that leads to no dictionary counts
    // as 0.
    if (o.type == IP_REF) {
      IPObj* r = ipDocGetObj(doc, o.u.ref);
      d = r && r->type == IP_DICT ? r->u.dict : nullptr;
    }
    return realOf(d, "StartIndent");
  };
  // Levels are places in the array, so sorting by indent makes deeper bullets higher levels. The
  // stable sort keeps styles of equal indent from trading levels.
  std::stable_sort(items.begin(), items.end(), [&](const IPObj& x, const IPObj& y) { return indent(x) < indent(y); });
  for (int32_t i = 0; i < n; i++) ipArrayPut(a, i, &items[static_cast<size_t>(i)]);
}

IPDict* ipDocMakeBulletStyle(int32_t index, tline* line) {
  if (!line || index < 0 || index >= line->count) return nullptr;
  IPDoc* doc = ipTLGetDoc(line);
  // A bullet starts a paragraph, so the text before it is closed first. Indents are computed
  // afresh before the paragraph style is read below, since the line was part of the previous
  // paragraph until now.
  if (line->prev && line->prev->count > 0 && !ipTLEndsWithParaMark(line->prev)) {
    ipTLEndWithMarker(line->prev, IP_TL_MARK_PARA);
    ipTLDetectAlign(line->prev);
    ipTLComputeIndents(line);
  }
  IPDict* ref = ipTLGetParaStyle(line, nullptr);
  IPVis* bullet = line->chars[index];
  int32_t t = index + 1;
  while (t < line->count && (ipTLCharIsMarker(line->chars[t]) || ipTLGetUnicode(line, t) == 32 ||
                             ipTLGetUnicode(line, t) == IP_TL_SPACE_MARK))
    t++;
  // A bullet with no text after it on the line gives no style, since the indents are measured from
  // that text.
  if (t >= line->count) return nullptr;
  IPVis* text = line->chars[t];
  IPDict* s = ipDictCreate(doc);
  if (!s) return nullptr;
  IPObj v;
  ipdm::put(s, "Type", ipObjSetName("Bullet", &v));
  float left = line->gal ? line->gal->group.bbox.left : 0;
  float bx = bullet->bbox.left, tx = text->bbox.left;
  auto round = [](float x) { return std::round(x); };
  // A paragraph that already has a first-line indent keeps its own values, with the bullet's
  // offset from the line's first char added. Otherwise positions decide: galley edge 72, bullet at
  // 90 and text at 108 give StartIndent 36 and TextIndent -18.
  if (round(realOf(ref, "TextIndent")) != 0) {
    ipStyleSetReal(s, "StartIndent", realOf(ref, "StartIndent"));
    ipStyleSetReal(s, "TextIndent", bx - line->chars[0]->bbox.left + realOf(ref, "TextIndent"));
  } else {
    ipStyleSetReal(s, "StartIndent", round(tx) - left);
    ipStyleSetReal(s, "TextIndent", round(bx) - round(tx));
  }
  // TabPos is measured from the galley's edge and TabAbs from the page's origin: 36 and 108 in the
  // same case. Adding 0.5 before the cast rounds positive values.
  ipStyleSetInt(s, "TabPos", static_cast<int32_t>(tx - left + 0.5f));
  ipStyleSetInt(s, "TabAbs", static_cast<int32_t>(tx + 0.5f));
  ipStyleSetFont(s, bullet->u.text.font);
  float textSize = text->u.text.fontSize > 0 ? text->u.text.fontSize : 1;
  // Stored as a ratio so the bullet scales with whatever text it is applied to: an 8 point bullet
  // before 10 point text gives 0.8. The fallback of 1 avoids dividing by zero.
  ipStyleSetReal(s, "FontSize", bullet->u.text.fontSize / textSize);
  ipStyleSetReal(s, "FSze", textSize);
  ipStyleSetReal(s, "TextRise", bullet->u.text.rise);
  ipStyleSetInt(s, "Char", static_cast<int32_t>(ipTLGetUnicode(line, index)));
  ipStyleSetInt(s, "Raw", ipTLCharCode(bullet));
  ipStyleSetInt(s, "GID", galleyId(line));
  const IPColour* shown = ipTextGetShownColour(bullet);
  int32_t rgb = 0;
  // The colour is packed as 0xRRGGBB. A single grey value is repeated in all three bytes: 0.5
  // rounds to 0x80 and gives 0x808080. Without a shown colour it stays 0.
  if (shown && shown->count >= 3)
    for (int k = 0; k < 3; k++) rgb = (rgb << 8) | static_cast<int32_t>(std::lround(shown->c[k] * 255));
  else if (shown && shown->count == 1)
    rgb = static_cast<int32_t>(std::lround(shown->c[0] * 255)) * 0x010101;
  ipStyleSetInt(s, "Col", rgb);
  // A matching style already in the document is used again, so a list of like bullets does not add
  // one style per line.
  if (IPDict* same = ipDocFindBulletStyle(doc, s)) return same;
  IPDict* named = ipDocNewNamedStyle(doc, ipNameFromStr("Bullet"));
  if (!named) return nullptr;
  // The entries go into a style the document has named. Its own "Name" must survive, so that key
  // is skipped.
  for (IPDictEntry* e = ipDictFirstEntry(s); e; e = ipDictNextEntry(e))
    if (strcmp(e->key, "Name") != 0) ipDictPut(named, ipNameFromStr(e->key), &e->value);
  if (ipStyleArrayAppend("Bullet", named)) return nullptr;
  makeAppearance(doc, ipTLGetPage(line), bullet, named);
  // Sorting comes after the append because the new style's indent decides its level, and may shift
  // the levels of others.
  ipDocSortBullets(doc);
  return named;
}

// The bullet's form is read by running it as page content and looking at the first text it yields.
// The reader writes to the page's object list and graphics state, so both are saved first and put
// back after, whether or not a text was found. look is filled only when 1 is returned.
int ipDocGetBulletAppearance(IPPage* page, IPDict* bullet, IPBulletLook* look) {
  if (!page || !bullet || !look || !page->parser || !page->objectArena) return 0;
  IPObj* ap = ipdm::probeQuiet(bullet, "AP");
  if (!ap || ap->type != IP_STREAM) return 0;
  // The current path record lives as long as the page: made before the scratch starts.
  if (!ipPageCurrentPath(page)) return 0;
  IPVis* first = page->first;
  IPVis* last = page->last;
  IPGState saved = page->gstate;
  int32_t groupTop = page->groupTop;
  // Shared state the reader may make in the scratch is put back too.
  auto extGShared = page->extGShared;
  auto extGSharedTop = page->extGSharedTop;
  // The form is read in its own coordinates, untouched by the matrix the page was left with.
  ipMatrixSetIdentity(&page->gstate.ctm);
  IPVis* read = nullptr;
  int rc = ipFormRun(page->parser, ap->u.stream, ipNameFromStr("Bullet"), &read);
  const IPVis* t = rc == 0 && read ? firstText(read->child) : nullptr;
  int found = 0;
  if (t && t->u.text.font) {
    look->font = t->u.text.font;
    look->code = ipTLCharCode(t);
    // -1 marks a bullet without glyphs; ipTLParaApplyList then leaves the label's glyph alone.
    look->glyph = t->glyphs && t->glyphCount > 0 ? t->glyphs[0].code : -1;
    look->textRender = t->textRender;
    look->rise = t->u.text.rise;
    look->fill = t->fill;
    look->stroke = t->stroke;
    found = 1;
  }
  // Whatever the reader appended comes off the page again: the form group may stand after the
  // top-level object holding the page's last object, not at the list's end.
  if (read) ipVisUnlink(page, read);
  page->first = first;
  page->last = last;
  // Cuts off anything still hanging behind the page's old last object. On a page that was empty,
  // first and last are both null again.
  if (last) last->next = nullptr;
  page->gstate = saved;
  page->groupTop = groupTop;
  page->extGShared = extGShared;
  page->extGSharedTop = extGSharedTop;
  ipPageClearPath(page);
  // What the reader made stays in the page's arena until the page is let go: the fonts and
  // colour spaces it loaded are the page's (its resource caches point at them).
  kvoClearError();
  return found;
}

// The first char that is neither marker nor space decides for the whole line. A label already set
// there means the paragraph is a list, so there is nothing to detect. A hit goes through
// ipDocMakeBulletStyle, which may add a style and close the paragraph before.
IPDict* ipTLFindBulletLabel(tline* line) {
  if (!line) return nullptr;
  for (int32_t i = 0; i < line->count; i++) {
    IPVis* c = line->chars[i];
    if (ipTLCharIsMarker(c)) continue;
    if (ipTextIsListLabel(c)) return nullptr;
    uint32_t u = ipTLGetUnicode(line, i);
    if (u == 32 || u == IP_TL_SPACE_MARK) continue;
    bool bullet = u == kBulletChar;
    // Any char of a dingbats font counts when the next char is in another font. A run in that one
    // font is taken as text, and a lone last char has no neighbour to compare.
    if (!bullet && i + 1 < line->count) {
      const char* family = ipFontGetFamilyName(c->u.text.font);
      std::string lower = family ? family : "";
      for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      bullet = lower.find("dingbats") != std::string::npos && line->chars[i + 1]->u.text.font != c->u.text.font;
    }
    return bullet ? ipDocMakeBulletStyle(i, line) : nullptr;
  }
  return nullptr;
}

bool ipTLStyleHasFieldTab(tline* line) {
  IPArray* tabs = ipTLStyleGetTabs(line ? ipTLGetParaStyle(line, nullptr) : nullptr);
  // bulletAt serves here as a plain reader of dictionary entries; the array holds tab stops.
  for (int32_t i = 0; i < countOf(tabs); i++)
    if (!ipTLTabGetInheritsFID(bulletAt(tabs, i))) return true;
  return false;
}

int ipTLParaSetList(tline* line, IPDict* style, int32_t type, int32_t level) {
  int32_t oldLevel = style ? ipStyleGetInt(style, "ListLevel") : 0;
  int32_t oldType = style ? ipStyleGetInt(style, "ListType") : 0;
  kvoClearError();
  if (!style || !line) return 1;
  if (level > IP_LIST_MAX_LEVEL) level = IP_LIST_MAX_LEVEL;
  if (level == oldLevel) return 0;
  if (!ipGetDetectLists()) {
    IP_ERR(26, "Enable 'Do Bullets' to use bullets");
    return 0;
  }
  if (ipTLStyleHasFieldTab(line)) return 0;
  // No type and no level mean the same thing, so either one at 0 clears both.
  if (type == 0) level = 0;
  if (level == 0) type = 0;
  IPDoc* doc = ipTLGetDoc(line);
  tline* first = ipTLGetParaStart(line);
  // Level -1 asks for the level to be found from the bullet at the paragraph's start. No bullet,
  // or a style not in the list, becomes level 1.
  if (level == -1) {
    IPDict* found = ipTLFindBulletLabel(first);
    level = found ? ipDocGetBulletLevel(doc, found, first) : 1;
    if (level <= 0) level = 1;
    if (level > IP_LIST_MAX_LEVEL) level = IP_LIST_MAX_LEVEL;
  }
  // For level 0 the style stays null, which makes both indents below 0. A level whose style cannot
  // be had stops here, before the paragraph is changed.
  IPDict* b = level > 0 ? ipDocGetBullet(doc, level, galleyId(line)) : nullptr;
  if (level > 0 && !b) return 0;
  // The old level's tab stop goes before the new one is added, otherwise the label's tab could
  // stop at the wrong one.
  if (IPDict* old = ipTLTabFindBullet(style)) ipTLTabRemove(style, old);
  ipTLSetParaReal(line, "StartIndent", realOf(b, "StartIndent"));
  ipTLSetParaReal(line, "TextIndent", realOf(b, "TextIndent"));
  // Setting attributes may have given the paragraph a style of its own.
  style = ipTLGetParaStyle(line, nullptr);
  if (!style) return 0;
  if (level > 0) {
    float tab = realOf(b, "TabPos");
    ipTLTabAddBullet(style, tab != 0 ? tab : realOf(b, "StartIndent"));
  }
  // The old type and level were read at the top and are recorded before the style entries are
  // overwritten.
  ipTLRecordList(line, oldType, oldLevel);
  ipStyleSetInt(style, "ListType", type);
  ipStyleSetInt(style, "ListLevel", level);
  // The changed mark is what ipTLChainUpdateLists looks for. When the list is switched off, labels
  // are not removed here but by that later pass.
  ipTLSetParaChanged(line);
  if (level != 0) {
    if (!line->gal || !line->gal->restored) ipTLDetectAlign(line);
    if (level > 0 && ipTLParaApplyList(line, style, type, level) != 0) return 0;
  }
  kvoClearError();
  return 1;
}

// Makes the paragraph's first two chars the label, a bullet and a tab, and then gives the bullet
// its look. A paragraph that already starts with a label keeps those chars and is only restyled,
// so repeated calls do not pile up bullets.
int ipTLParaApplyList(tline* line, IPDict* style, int32_t type, int32_t level) {
  if (!line || line->count == 0 || type == 0) return 0;
  IPDoc* doc = ipTLGetDoc(line);
  IPDict* b = ipDocGetBullet(doc, level, galleyId(line));
  if (!b) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // The bullet as it looked where its style was made (its "AP" form), else the style's entries.
  IPBulletLook look{};
  bool shown = ipDocGetBulletAppearance(ipTLGetPage(line), b, &look) != 0;
  IPFont* font = shown ? look.font : ipStyleGetFont(b);
  kvoClearError();
  if (!font) font = defaultBulletFont(doc);
  if (!font) return KVO_ERR_MEMORY;
  // Entries that are missing or not positive fall back to a bullet as large as the text and to the
  // standard bullet char.
  float ratio = realOf(b, "FontSize") > 0 ? realOf(b, "FontSize") : 1.0f;
  uint32_t bulletChar = ipStyleGetInt(b, "Char") > 0 ? static_cast<uint32_t>(ipStyleGetInt(b, "Char")) : kBulletChar;
  tline* p = ipTLGetParaStart(line);
  if (p->count == 0) return 0;
  if (!ipTextIsListLabel(p->chars[0])) {
    // The last char is kept whatever it is, so the paragraph does not become empty and chars[0]
    // below exists.
    while (p->count > 1 && !ipTLCharIsMarker(p->chars[0]) &&
           (ipTLGetUnicode(p, 0) == 32 || ipTLGetUnicode(p, 0) == IP_TL_SPACE_MARK))
      ipTLDeleteChar(p, 0);
    // A bullet typed as text is removed with the spaces and tabs behind it, else the paragraph
    // would show two. It must match in both char and font family.
    if (p->count > 1 && ipTLGetUnicode(p, 0) == bulletChar && sameBaseName(p->chars[0]->u.text.font, font)) {
      ipTLDeleteChar(p, 0);
      while (p->count > 1 && (ipTLGetUnicode(p, 0) == 32 || ipTLGetUnicode(p, 0) == IP_TL_SPACE_MARK ||
                              ipTextIsTabOrLeader(p->chars[0])))
        ipTLDeleteChar(p, 0);
    }
    IPVis* f = p->chars[0];
    float s = f->u.text.fontSize;
    // A paragraph with no text has only its mark to take a size from, so the text size stored with
    // the style is preferred.
    if (ipTLCharIsMarker(f)) s = realOf(b, "FSze") > 0 ? realOf(b, "FSze") : s;
    if (s <= 0) s = 12;
    IPDict* props = f->u.text.properties;
    // Both inserts go to place 0, so the tab goes in first and the bullet then lands before it:
    // bullet, tab, text.
    if (int rc = ipTLInsertCharInFont(p, 0, IP_TL_MARK_TAB, font, s)) return rc;
    if (int rc = ipTLInsertChar(p, 0, bulletChar, font, s * ratio, nullptr, nullptr)) return rc;
    for (int k = 0; k < 2 && k < p->count; k++) {
      IPText& t = p->chars[k]->u.text;
      // Both chars carry the flag, which is how later calls recognise the label and how
      // ipTLParaRemoveListLabel finds it.
      t.flags = static_cast<uint16_t>(t.flags | IP_TL_CHAR_LIST_LABEL);
      t.properties = props;
      t.decoration = nullptr;
    }
  }
  if (type == 2 && p->count > 1) {
    IPVis* label = p->chars[0];
    IPText& t = label->u.text;
    t.font = font;
    label->ownFont = 0;
    // Place 2 is the first char after bullet and tab. Its current size sets the bullet's: 10 with
    // a ratio of 0.8 gives 8, so the bullet follows when the text is resized.
    float after = p->count > 2 ? p->chars[2]->u.text.fontSize : t.fontSize;
    if (after > 0) ipTextSetSizeAndOrig(label, after * ratio);
    if (shown) {
      t.rise = look.rise;
      // Bit 0x10 stays as the label has it and the low four bits come from the bullet: 0x10 with a
      // look of 2 gives 0x12.
      label->textRender = static_cast<uint8_t>((label->textRender & 0x10) | (look.textRender & 0x0F));
      if (t.codes && t.codes->count > 0 && look.code >= 0) t.codes->chars[0].code = static_cast<uint16_t>(look.code);
      if (label->glyphs && label->glyphCount > 0 && look.glyph >= 0) label->glyphs[0].code = look.glyph;
      label->fill = look.fill;
      label->stroke = look.stroke;
    } else {
      t.rise = realOf(b, "TextRise");
      int32_t raw = ipStyleGetInt(b, "Raw");
      // The code stored from the original char comes first, then the font's code for the bullet,
      // and last the Unicode value itself. The error of a failed lookup is cleared because that
      // last step covers it.
      int32_t code = raw != 0 ? raw : ipFontCodeForUnicode(font, bulletChar);
      kvoClearError();
      if (code < 0) code = static_cast<int32_t>(bulletChar);
      if (t.codes && t.codes->count > 0) t.codes->chars[0].code = static_cast<uint16_t>(code);
      label->textRender = static_cast<uint8_t>(label->textRender & 0x10);
      int32_t col = ipStyleGetInt(b, "Col");
      // 0 leaves the label the colour it has. Otherwise the three bytes are unpacked: 0xFF8000
      // gives 1, about 0.5, and 0.
      if (col != 0) {
        label->fill.count = 3;
        label->fill.c[0] = static_cast<float>((col >> 16) & 0xFF) / 255;
        label->fill.c[1] = static_cast<float>((col >> 8) & 0xFF) / 255;
        label->fill.c[2] = static_cast<float>(col & 0xFF) / 255;
      }
    }
    // A new font or size changes the bullet's width, so the line is positioned again from its
    // first char.
    ipTLRepositionChars(p, 0);
  }
  // Mode 2 spares the label just set and clears label chars elsewhere in the paragraph.
  ipTLParaRemoveListLabel(line, style, 2);
  return 0;
}

// Mode 2 keeps the first two chars of the paragraph's first line; the other modes remove label
// chars there too. Mode 1 also takes the bullet's tab stop out of the style.
void ipTLParaRemoveListLabel(tline* line, IPDict* style, int mode) {
  tline* p = ipTLGetParaStart(line);
  int32_t steps = 0;
  int32_t from = mode == 2 ? 2 : 0;
  for (tline* l = p; l && ++steps < 100000; l = l->next) {
    // Going backwards keeps the places still to visit valid while chars are removed.
    for (int32_t i = l->count - 1; i >= (l == p ? from : 0); i--)
      if (ipTextIsListLabel(l->chars[i])) ipTLRemoveChar(l, i);
    if (ipTLEndsWithParaMark(l)) break;
  }
  if (mode == 1 && style)
    if (IPDict* b = ipTLTabFindBullet(style)) ipTLTabRemove(style, b);
}

// Brings the chars in line with the style: a type other than 0 sets or restyles the label, and
// type 0 takes label and tab stop away. Errors are cleared, so callers are not told of a failure.
void ipTLParaUpdateList(tline* line, IPDict* style) {
  if (!line || line->count == 0 || !style) return;
  int32_t type = ipStyleGetInt(style, "ListType");
  if (type != 0)
    ipTLParaApplyList(line, style, type, ipStyleGetInt(style, "ListLevel"));
  else
    ipTLParaRemoveListLabel(line, style, 1);
  kvoClearError();
}

void ipTLChainUpdateLists(tline* line) {
  // A document without bullet styles is left alone, so this pass does not create the first one
  // through ipTLParaApplyList.
  if (!line || !ipGetDetectLists() || ipTLStyleHasFieldTab(line) || ipDocCountBullets(ipTLGetDoc(line)) == 0) return;
  int32_t steps = 0;
  for (tline* l = ipTLGetFirst(line); l && ++steps < 100000; l = ipTLGetNextPara(l)) {
    IPDict* style = ipTLGetParaStyle(l, nullptr);
    // The "ListType" entry need only be present: a value of 0 must get through too, as it is what
    // removes the label of a list switched off.
    if (style && ipdm::probeRaw(style, "ListType") && l->changed) ipTLParaUpdateList(l, style);
  }
}

int32_t ipTLChainDetectLists(tline* first) {
  if (!first || !ipGetDetectLists()) return 0;
  IPDoc* doc = ipTLGetDoc(first);
  // Repeated styles go first, because levels are places in the array and a double would push later
  // ones up.
  ipDocDedupBullets(doc);
  int32_t converted = 0;
  int32_t steps = 0;
  for (tline* t = first; t && ++steps < 100000; t = t->next) {
    IPDict* b = ipTLFindBulletLabel(t);
    if (!b) continue;
    tline* n = t->next;
    // A paragraph that starts where the bullet's text starts is taken as the rest of the same
    // item. With a bullet StartIndent of 36, one at 37 is joined and one at 38 is not; its first
    // line must not be indented by 1.5 or more, nor begin with a label.
    if (ipTLEndsWithParaMark(t) && n && n->count > 0) {
      IPDict* s2 = ipTLGetParaStyle(n, nullptr);
      if (s2 && realOf(s2, "TextIndent") < 1.5f && std::fabs(realOf(s2, "StartIndent") - realOf(b, "StartIndent")) < 1.5f &&
          !ipTextIsListLabel(n->chars[0])) {
        IPDict* s1 = ipTLGetParaStyle(t, nullptr);
        // The joined paragraph takes the smaller end indent, so the lines of the second part still
        // fit.
        if (realOf(s2, "EndIndent") < realOf(s1, "EndIndent")) ipTLSetParaReal(t, "EndIndent", realOf(s2, "EndIndent"));
        IPVis* mark = nullptr;
        IPDict* carried = ipTLGetParaStyle(n, &mark);
        (void)carried;
        // Setting the end indent may have given the paragraph another style, so it is read again
        // before the second part's mark is pointed at it. Both parts then share one style.
        s1 = ipTLGetParaStyle(t, nullptr);
        if (mark && s1) {
          mark->attributes.type = IP_DICT;
          mark->attributes.u.dict = s1;
        }
        // Turning the paragraph mark into a line mark is what joins the two. It comes last, as the
        // styles above are read while they are still separate paragraphs.
        IPVis* brk = t->chars[t->count - 1];
        if (brk->u.text.codes && brk->u.text.codes->count > 0)
          brk->u.text.codes->chars[0].code = brk->u.text.codes->chars[0].unicode = IP_TL_MARK_LINE;
      }
    }
    if (t->prev && t->prev->count > 0 && !ipTLEndsWithParaMark(t->prev)) {
      ipTLEndWithMarker(t->prev, IP_TL_MARK_PARA);
      ipTLDetectSpaceAfter(t->prev);
    }
    IPDict* style = ipTLGetParaStyle(t, nullptr);
    // Level -1 makes ipTLParaSetList find the bullet again from the paragraph's start and choose
    // the level by its style.
    if (ipTLParaSetList(t, style, 2, -1) == 1) {
      ipTLSetParaReal(t, "EndIndent", ipTLGetParaReal(t, "EndIndent") - 1);
      converted++;
    }
  }
  // The layout runs once after the walk, since a reflow could move text between the lines still to
  // be visited.
  if (converted) ipTLReflow(first, nullptr);
  return converted;
}
