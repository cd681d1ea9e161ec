// Copied text over hand-built lines: line ends and soft hyphens in the clip, its plain text,
// its HTML (paragraphs, escaping, superscript runs), a cut; and rich-text flattening of XML
// fragments into text and spans.
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/ezxml.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlcopy.h"
#include "ipd/iptline.h"
#include "ipd/iptlreplace.h"
#include "ipd/iptlrich.h"
#include "ipd/iptlselect.h"
#include "ipd/ipnametree.h"
#include "ipd/ipvisual.h"
#include "ipd/ipcolor.h"
#include "ipd/ipfdict.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

// Takes ownership of a string the library allocated: the characters are copied into a
// std::u16string and the original is released with free. Null gives an empty string, so a test
// that must tell null from empty has to check the pointer first.
std::u16string take(istr s) {
  std::u16string out = s ? std::u16string(s) : u"";
  free(s);
  return out;
}

// Replaces each UTF-16 unit outside ASCII with one '?', so the result has as many chars as the
// input has units and offsets found in it still match. A surrogate pair becomes two question
// marks.
std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Gives these tests a suite name of their own while doc, page, box, line and text come from the
// shared fixture.
class Copying : public TextLines {};

// Covers the ways a line can end: "one" has neither hyphen nor marker and needs a separator, "hy-"
// ends in a soft hyphen that joins it to "phen", and the last line carries its own marker.
TEST_F(Copying, LineEndsBecomeSpacesUnlessHyphenatedOrMarked) {
  galley* g = box(0, 0, 400, 400);
  tline* a = line(g, u"one", 10, 300);
  tline* b = line(g, u"hy-", 10, 285);
  tline* c = line(g, u"phen\n", 10, 270);
  // The attribute on the char is what makes this '-' a soft hyphen; chars[2] is the hyphen of
  // "hy-".
  ASSERT_EQ(ipVisSetAttrInt(doc, b->chars[2], "SoftHyphen", 1), 0);
  IPTLSelection* sel = ipTLCreateSelection(a, a->chars[0], c->chars[4]);
  ASSERT_NE(sel, nullptr);
  IPTLClip* clip = ipTLCopy(sel);
  ASSERT_NE(clip, nullptr);
  // one, a null line end, h y, (soft hyphen left out, no line end), p h e n, the marker.
  EXPECT_EQ(clip->count, 3 + 1 + 2 + 5);
  // Entries 0 to 2 are "one", so the null standing for the line end is at 3. Reading the clip as
  // text turns it into the space before "hyphen", and loops over chars must expect such nulls.
  EXPECT_EQ(clip->chars[3], nullptr);
  EXPECT_EQ(clip->duplicate, 1);
  EXPECT_EQ(take(ipTLClipGetText(clip)), u"one hyphen\n");
  ipTLClipSetMoved(clip);
  EXPECT_EQ(clip->duplicate, 0);
  // A null clip is accepted and ignored.
  ipTLClipSetMoved(nullptr);

  KVOBuffer* buffer = ipTLClipToBuffer(sel);
  ASSERT_NE(buffer, nullptr);
  // The buffer is made from the selection, not from the clip above, and holds one pointer per
  // entry with the null line end counted: 3 + 1 + 2 + 5 = 11.
  EXPECT_EQ(kvoBufferGetLength(buffer), sizeof(void*) * 11);
  kvoBufferFree(buffer);
  free(clip);
  free(sel);
}

TEST_F(Copying, HtmlHasParagraphsEscapesTextAndOpensScriptRuns) {
  galley* g = box(0, 0, 400, 400);
  tline* a = line(g, u"a<b&c2x\n", 10, 300);
  // "2" is a superscript between normal text.
  ASSERT_EQ(ipTextSetProp(doc, a->chars[5], "SuperScript", 1), 0);
  // Indices are a 0, < 1, b 2, & 3, c 4, 2 5, x 6 and the marker 7, so the marker is selected too
  // and closes the paragraph.
  IPTLSelection* sel = ipTLCreateSelection(a, a->chars[0], a->chars[7]);
  IPTLClip* clip = ipTLCopy(sel);
  ASSERT_NE(clip, nullptr);
  std::string html = narrow(take(ipTLClipGetHtml(clip, page)));
  // Searching backwards from position 0 can only match at the start, which makes this a "starts
  // with" check.
  EXPECT_EQ(html.rfind("<p><span style = \"font-family: ", 0), 0u) << html;
  EXPECT_NE(html.find(">a&lt;b&amp;c</span><span "), std::string::npos) << html;
  EXPECT_NE(html.find("<sup>2</sup></span><span "), std::string::npos) << html;
  EXPECT_NE(html.find("x</span></p>\n"), std::string::npos) << html;
  // "</p>\n" is five chars long, so a distance of 5 from its last occurrence to the end means
  // nothing follows it.
  EXPECT_EQ(html.size() - html.rfind("</p>\n"), 5u);
  EXPECT_EQ(html.find("<a"), std::string::npos);
  free(clip);
  free(sel);
}

// A colour change inside a run opens a span of that colour and the run's own colour comes back
// after it; chars of one look stay in one span.
TEST_F(Copying, HtmlSpansFollowTheColour) {
  galley* g = box(0, 0, 400, 400);
  tline* a = line(g, u"abcd\n", 10, 300);
  IPColour red{};
  ipColourFromRGB24(&red, 0xFF0000);
  ipTextSetColours(a->chars[1], &red, nullptr);
  ipTextSetColours(a->chars[2], &red, nullptr);
  IPTLSelection* sel = ipTLCreateSelection(a, a->chars[0], a->chars[4]);
  IPTLClip* clip = ipTLCopy(sel);
  ASSERT_NE(clip, nullptr);
  std::string html = narrow(take(ipTLClipGetHtml(clip, page)));
  EXPECT_NE(html.find("color: #000000;\">a</span>"), std::string::npos) << html;
  // The two chars were coloured by separate calls, yet equal colours must share a span, so "bc" is
  // expected whole.
  EXPECT_NE(html.find("color: #FF0000;\">bc</span>"), std::string::npos) << html;
  EXPECT_NE(html.find("color: #000000;\">d</span>"), std::string::npos) << html;
  free(clip);
  free(sel);
}

TEST_F(Copying, CutTakesTheCharsOutOfTheLine) {
  galley* g = box(0, 0, 400, 400);
  tline* a = line(g, u"keep gone", 10, 300);
  // Both ends are included: chars 4 to 8 are the space and "gone".
  IPTLSelection* sel = ipTLCreateSelection(a, a->chars[4], a->chars[8]);
  IPTLClip* clip = ipTLCut(sel);
  ASSERT_NE(clip, nullptr);
  // The text is read after the cut, so the chars taken out of the line must still exist for as
  // long as the clip is used.
  EXPECT_EQ(take(ipTLClipGetText(clip)), u" gone");
  EXPECT_EQ(text(a), u"keep");
  free(clip);
  free(sel);
}

// ---- rich text ----

struct Flat {
  // Holds "(null)" when the call returned null, so a failure can be told from an empty fragment.
  std::string text;
  KVOBuffer* spans = kvoBufferCreateX();
  // ezxml parses in place and its nodes point into this buffer, so the struct keeps its own copy.
  // It outlives the tree because the destructor body frees root before the members are destroyed.
  std::string xml;
  ezxml* root = nullptr;
  explicit Flat(const char* fragment) : xml(fragment) {
    root = ezxml_parse_str(xml.data(), xml.size());
    char* t = ipTLRichTextFromXml(root, spans);
    text = t ? t : "(null)";
    free(t);
  }
  ~Flat() {
    kvoBufferFree(spans);
    ezxml_free(root);
  }
  int32_t count() const { return static_cast<int32_t>(kvoBufferGetLength(spans) / sizeof(IPRichSpan)); }
  // Reads the buffer as a packed array of spans, so i must be below count().
  const IPRichSpan& at(int32_t i) const { return reinterpret_cast<const IPRichSpan*>(kvoBufferGetData(spans))[i]; }
};

TEST(RichText, FlattensPiecesWithTheirInnermostMarkup) {
  Flat f("<Text><p>Hello <strong>big</strong> world</p></Text>");
  EXPECT_EQ(f.text, "Hello big world");
  ASSERT_EQ(f.count(), 3);
  EXPECT_STREQ(f.at(0).tag, "p");
  EXPECT_EQ(f.at(0).start, 0);
  // The end is inclusive: "Hello " with its space covers 0 to 5, and "big" covers 6 to 8.
  EXPECT_EQ(f.at(0).end, 5);
  EXPECT_STREQ(f.at(1).tag, "strong");
  EXPECT_EQ(f.at(1).bold, 1);
  EXPECT_EQ(f.at(1).start, 6);
  EXPECT_EQ(f.at(1).end, 8);
  EXPECT_STREQ(f.at(2).tag, "p");
  EXPECT_EQ(f.at(2).bold, 0);
  EXPECT_EQ(f.at(0).element, f.at(2).element);  // one paragraph

  // Character data directly inside upper-case UL is dropped, inside ul it is text; positions
  // count 16-bit units (é is one, an emoji two).
  Flat lists("<Text><UL>x<li>a</li></UL><ul>y</ul><p>\xC3\xA9\xF0\x9F\x98\x80z</p></Text>");
  // The x inside UL is gone. That leaves a at 0, y at 1, é at 2, the emoji at 3 and 4 and z at 5,
  // which gives the last span its start of 2 and end of 5.
  EXPECT_EQ(lists.text, "ay\xC3\xA9\xF0\x9F\x98\x80z");
  ASSERT_EQ(lists.count(), 3);
  EXPECT_EQ(lists.at(0).listLevel, 2);  // an item of a list one level deep
  EXPECT_EQ(lists.at(2).start, 2);
  EXPECT_EQ(lists.at(2).end, 5);

  Flat none("<Text></Text>");
  EXPECT_EQ(none.text, "");
  // With neither a tree nor a span buffer the result is still an allocated empty string, which the
  // caller must free.
  char* empty = ipTLRichTextFromXml(nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  free(empty);
}

// Spans the caller keeps out are not appended; the text and the others' places stay as whole.
TEST(RichText, SpansLeftOutKeepTheTextWhole) {
  std::string xml = "<Text><p id=\"1\">ab <em>c</em></p><p id=\"2\">de</p><p id=\"3\">f</p></Text>";
  ezxml* root = ezxml_parse_str(xml.data(), xml.size());
  KVOBuffer* spans = kvoBufferCreateX();
  // A non-zero result keeps the span. The paragraph id is already filled in when the callback
  // runs.
  auto notTwo = [](const IPRichSpan* s, void*) { return s->paraId != 2; };
  char* text = ipTLRichTextFromXml(root, spans, notTwo, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "ab cdef");
  const auto* list = reinterpret_cast<const IPRichSpan*>(kvoBufferGetData(spans));
  ASSERT_EQ(kvoBufferGetLength(spans) / sizeof(IPRichSpan), 3u);
  EXPECT_EQ(list[0].paraId, 1);
  // This span comes from the em, which has no id of its own and takes that of the enclosing
  // paragraph.
  EXPECT_EQ(list[1].paraId, 1);
  EXPECT_EQ(list[2].paraId, 3);
  // "ab " takes 0 to 2, c 3 and de 4 to 5, so f starts at 6: the refused span still counts towards
  // later positions.
  EXPECT_EQ(list[2].start, 6);
  free(text);
  kvoBufferFree(spans);
  ezxml_free(root);
}

TEST(RichText, ReadsStyleText) {
  struct Case {
    const char* style;
    // A style that sets no size leaves size at 0 and relSize at -1. A named size such as x-large
    // fills only relSize, a point size only size.
    float size, relSize;
    // Zero means no alignment was given, while an unknown word such as "sideways" falls back to
    // 'L'.
    int align;
    uint32_t colour;
    // Spaces before the name are skipped, and a comma ends it, so "Courier, monospace" yields
    // "Courier".
    const char* family;
  } cases[] = {
      {"font-size: x-large", 0, 1.71f, 0, 0, ""},
      {"font-size: 9pt;", 9, -1, 0, 0, ""},
      {"text-align: right", 0, -1, 'R', 0, ""},
      {"text-align: justify", 0, -1, 'F', 0, ""},
      {"text-align: justifyAll", 0, -1, 'A', 0, ""},
      {"text-align: sideways", 0, -1, 'L', 0, ""},
      {"color: #FF8000; font-family:  Liberation Sans;", 0, -1, 0, 0xFF8000, "Liberation Sans"},
      {"font: italic bold 14 Courier, monospace", 14, -1, 0, 0, "Courier"},
  };
  for (const Case& c : cases) {
    std::string xml = std::string("<Text><span style=\"") + c.style + "\">t</span></Text>";
    Flat f(xml.c_str());
    ASSERT_EQ(f.count(), 1) << c.style;
    const IPRichSpan& s = f.at(0);
    EXPECT_EQ(s.size, c.size) << c.style;
    EXPECT_FLOAT_EQ(s.relSize, c.relSize) << c.style;
    EXPECT_EQ(s.align, c.align) << c.style;
    EXPECT_EQ(s.colour, c.colour) << c.style;
    EXPECT_STREQ(s.family, c.family) << c.style;
  }
  Flat font("<Text><span style=\"font: italic bold 14 Courier\">t</span></Text>");
  EXPECT_EQ(font.at(0).italic, 1);
  EXPECT_EQ(font.at(0).bold, 1);
  // The innermost element wins.
  Flat nested("<Text><span style=\"color: #00FF00\"><span style=\"color: #0000FF\">t</span></span></Text>");
  EXPECT_EQ(nested.at(0).colour, 0x0000FFu);
  Flat link("<Text><span style=\"link: http://x.test/a;\">t</span><span style=\"link: open\">u</span></Text>");
  EXPECT_STREQ(link.at(0).link, "http://x.test/a");
  EXPECT_STREQ(link.at(1).link, "");  // no ";" after the target
}

TEST(RichText, LongPiecesGrowTheTextByThePiece) {
  std::string big(5000, 'w');
  std::string xml = "<Text><p>" + big + "</p><p>x</p></Text>";
  Flat f(xml.c_str());
  EXPECT_EQ(f.text, big + "x");
  ASSERT_EQ(f.count(), 2);
  // The first piece covers 0 to 4999, so a char lost or repeated while the text grows would shift
  // this start as well as change the text.
  EXPECT_EQ(f.at(1).start, 5000);
}

// ---- the replacement record and name tables ----

TEST_F(Copying, ReplacementNameTablesAndLog) {
  EXPECT_STREQ(ipTLEditTypeName(7), "Multiple");
  EXPECT_STREQ(ipTLEditTypeName(0), "Single");
  EXPECT_EQ(ipTLReflowModeFromName(ipNameFromStr("Para")), 2);
  EXPECT_EQ(ipTLReflowModeFromName(ipNameFromStr("Line")), 1);
  EXPECT_EQ(ipTLReflowModeFromName(ipNameFromStr("Text")), 0);
  EXPECT_STREQ(ipTLReflowModeName(1), "Line");
  // A number outside the table gets the name of mode 0.
  EXPECT_STREQ(ipTLReflowModeName(9), "Text");
  EXPECT_EQ(ipTLCaseFromName(ipNameFromStr("Lower")), 2);
  EXPECT_EQ(ipTLCaseFromName(ipNameFromStr("Title")), 0);
  EXPECT_STREQ(ipTLCaseName(1), "Upper");
  // The second argument is what comes back when the name is not a known edit type.
  EXPECT_EQ(ipTLEditTypeFromName(ipNameFromStr("Other"), 5), 5);

  IPReplaceInfo* info = ipReplaceInfoCreate();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->weight, -1);
  EXPECT_EQ(ipReplaceInfoLogCount(info), 0);
  EXPECT_EQ(ipReplaceInfoLogItem(info, 4, 5, 0, 0), 0);
  // A null selection is not an error: it still adds an entry, the one checked below with kind 1
  // and value -1.
  EXPECT_EQ(ipReplaceInfoLogSelection(info, nullptr), 0);
  EXPECT_EQ(ipReplaceInfoLogCount(info), 2);
  EXPECT_EQ(ipReplaceInfoLogGet(info, 0)->node, 5);
  EXPECT_EQ(ipReplaceInfoLogGet(info, 1)->kind, 1);
  EXPECT_EQ(ipReplaceInfoLogGet(info, 1)->value, -1);
  // An index equal to the count is already out of range and gives null.
  EXPECT_EQ(ipReplaceInfoLogGet(info, 2), nullptr);
  ipReplaceInfoLogClear(info);
  EXPECT_EQ(ipReplaceInfoLogCount(info), 0);
  ipReplaceInfoFree(info);
  ipReplaceInfoFree(nullptr);

  // Zero-filling leaves chars[2].code at 0, and that zero ends the list, so the length is 2 with
  // three elements declared.
  IPInsertCharInfo chars[3] = {};
  chars[0].code = 'a';
  chars[1].code = 0x05D0;  // Hebrew alef
  EXPECT_EQ(ipInsertCharsLength(chars), 2);
  EXPECT_EQ(ipInsertCharsLength(nullptr), 0);
  // Starting at the terminator gives an empty list, so the Hebrew char just before it is not seen.
  EXPECT_FALSE(ipInsertCharsNeedBidi(chars + 2));
}

// Keeping missing glyphs in mode 1: a char with raw codes no font of its own shows moves into
// the missing-glyph font (marked in the font's dictionary), keeps its raw codes and turns red;
// a font that cannot be found is an error.
TEST_F(Copying, MissingGlyphGoesToMissingFontInRed) {
  tarvotest::TempDir dir;
  installedFontsOn(dir);
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"a\n", 10, 300);
  IPVis* a = l->chars[0];
  // Set by hand because the fixture's char has no font, and the raw codes are what the replacement
  // has to preserve.
  a->u.text.flags |= IP_TEXT_RAW_CODES;
  IPTLSelection* sel = ipTLSelectBetween(l, 0, l, 1);
  ASSERT_NE(sel, nullptr);
  // The setter returns the previous mode, which is put back once both calls are done.
  int32_t saved = ipSetKeepMissingGlyphs(1);
  EXPECT_NE(ipTLRichApply(doc, nullptr, sel, 0, 0, nullptr, 1, "No Such Font Anywhere", 0), 0);
  // The failed call must leave the char as it was, since the next call reuses the same selection.
  EXPECT_EQ(a->u.text.font, nullptr);
  ASSERT_EQ(ipTLRichApply(doc, nullptr, sel, 0, 0, nullptr, 1, "DejaVu Sans", 0), 0) << kvoErrorMessage();
  ipSetKeepMissingGlyphs(saved);
  ASSERT_NE(a->u.text.font, nullptr);
  const IPObj* mark = ipdm::probeRaw(ipFontGetDict(a->u.text.font), "KSUID");
  ASSERT_TRUE(mark && mark->type == IP_STRING && mark->u.string);
  // The string is built from bytes and length together, so the comparison does not rely on a
  // terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mark->u.string->bytes), mark->u.string->length),
            "MissingFontTransfx");
  EXPECT_TRUE(a->u.text.flags & IP_TEXT_RAW_CODES);
  EXPECT_EQ(a->fill.kind, IP_COLOUR_RGB);
  EXPECT_EQ(a->fill.c[0], 1.0f);
  EXPECT_EQ(a->fill.c[1], 0.0f);
  EXPECT_EQ(a->textRender & 0x0F, 0);
  free(sel);
  // Switched off while dir is still in scope, so later tests do not run with this font setup.
  installedFontsOff();
}

}  // namespace
