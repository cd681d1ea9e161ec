// Translation export pieces that the end-to-end export check does not reach: sentence
// splitting, run nesting through the open stack, the thread's single-line wrap option kept
// across a context, a context without a template, and the import's comparison of a paragraph
// with the one the document would export now (in the XML form and in the plain-text form), and
// the plain-text form read as XML.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/ezxml.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "ipd/ipsettings.h"
#include "ipd/iptltransimport.h"
#include "ipd/iptlselect.h"
#include "ipd/iptltranslate.h"
#include "ipd/iptltransmacros.h"
#include "ipdtest.h"
#include "tlinefixture.h"

namespace {

std::string narrow(const char16_t* text, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) out += static_cast<char>(text[i]);
  return out;
}

class Translate : public ipdtest::Engine {};

TEST_F(Translate, SentencesEndAtStopsButNotAtInitials) {
  struct Case {
    const char16_t* text;
    std::vector<std::pair<std::string, int>> sentences;
  };
  const Case cases[] = {
      // A period two places after white space is an initial; "Mr." ends a sentence.
      {u"Mr. J. Smith went home. He left.", {{"Mr.", 1}, {"J. Smith went home.", 1}, {"He left.", 1}}},
      // A sentence of digits has no letter; a repeated stop ends one at its last mark.
      {u"123456 42. Really?? Yes", {{"123456 42.", 0}, {"Really??", 1}, {"Yes", 1}}},
      // Ten characters or fewer: one sentence, flagged without letters.
      {u"Hi. There", {{"Hi. There", 0}}},
  };
  for (const Case& c : cases) {
    int32_t count = 0;
    TransSegment* list = createSegmentArray(c.text, &count);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(count, static_cast<int32_t>(c.sentences.size())) << narrow(c.text, std::char_traits<char16_t>::length(c.text));
    for (int32_t i = 0; i < count; i++) {
      std::u16string s(list[i].text);
      EXPECT_EQ(narrow(s.data(), s.size()), c.sentences[static_cast<size_t>(i)].first);
      EXPECT_EQ(list[i].hasLetter, c.sentences[static_cast<size_t>(i)].second);
    }
    ipTranslateFreeSegments(list, count);
  }
}

TEST_F(Translate, ClosingARunClosesTheRunsOpenedAfterItInnermostFirst) {
  char path[] = "/tmp/translate_templateXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char* text =
      "KESTU PREFS\nOWNER:TARVO\nVERSION:100\n\n"
      "[FONT MARKUP]\nStart=<f>;\nEnd=</f>;\n[-- END --]\n\n"
      "[FONT SIZE MARKUP]\nStart=<s>;\nEnd=</s>;\n[-- END --]\n\n"
      "[COLOUR]\nStart=<c>;\nEnd=</c>;\n[-- END --]\n\n"
      "[BOLD MARKUP]\nStart=<b>;\nEnd=</b>;\n[-- END --]\n";
  ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
  close(fd);
  ipSetWrapSingleLineParas(1);
  IPTranslate* t = ipTranslateBegin(doc, nullptr, path);
  unlink(path);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ipGetWrapSingleLineParas(), 0);  // off while the context lives
  for (int32_t r : {TRANS_FONT, TRANS_FONT_SIZE, TRANS_COLOUR}) ipTranslateRunOpen(t, r);
  ASSERT_EQ(ipTranslateRunsWriteOpens(t), 0);
  ipTranslateRunClose(t, TRANS_FONT_SIZE);
  ipTranslateRunClose(t, TRANS_BOLD);  // not open: closes nothing
  ASSERT_EQ(ipTranslateRunsWriteCloses(t), 0);
  ipTranslateRunOpen(t, TRANS_BOLD);
  ASSERT_EQ(ipTranslateRunsWriteOpens(t), 0);
  ASSERT_EQ(ipTranslateRunsCloseAll(t), 0);
  const auto* units = reinterpret_cast<const char16_t*>(kvoBufferGetData(t->buffer));
  EXPECT_EQ(narrow(units, kvoBufferGetLength(t->buffer) / 2), "<f><s><c></c></s><b></b></f>");
  EXPECT_EQ(t->openTop, -1);
  ipTranslateEnd(t);
  EXPECT_EQ(ipGetWrapSingleLineParas(), 1);  // and as it was afterwards
}

TEST_F(Translate, ATemplateIsRequired) {
  EXPECT_EQ(ipTranslateBegin(doc, nullptr, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_FORMAT);
  // Setters and getters take a null context.
  ipTranslateSetTargetLang(nullptr, "de");
  EXPECT_STREQ(ipTranslateGetTargetLang(nullptr), "");
  EXPECT_EQ(ipTranslateGetDefaultFont(nullptr), nullptr);
}

// XML paragraphs differ by text, links and colours, not by an unknown colour id; plain-text ones
// by text and fonts only.
TEST_F(Translate, ParagraphsDifferInWhatTheirFileFormCarries) {
  auto para = [](const char* link, const char* colid, const char* text) {
    char xml[512];
    snprintf(xml, sizeof xml,
             "<P id=\"3\"><span style=\"link:xref:%s;\"><span style=\"color:#0000ff;\">"
             "<span class=\"colid:%s\">%s</span></span></span></P>",
             link, colid, text);
    return std::string(xml);
  };
  struct Case {
    std::string a, b;
    bool differ;
  } cases[] = {
      {para("8400", "-2", "Go  there"), para("8400", "-2", "Go there"), false},  // spaces only
      {para("8400", "-2", "Go there"), para("8400", "-2", "GO THERE"), true},
      {para("8400", "-2", "Go there"), para("8800", "-2", "Go there"), true},  // another link
      // Written before the document had a colour catalogue, compared after an import made one.
      {para("8400", "-2", "Go there"), para("8400", "1", "Go there"), false},
      {para("8400", "2", "Go there"), para("8400", "1", "Go there"), true},
      // A run holding no text (a glyph without characters) read back elsewhere in its line.
      {"<P id=\"4\"><span style=\"font-family:A;\">x, </span><span style=\"font-family:L;\"></span></P>",
       "<P id=\"4\"><span style=\"font-family:L;\"></span><span style=\"font-family:A;\">x,</span></P>", false},
      {"<P id=\"4\"><span style=\"font-family:A;\">x</span></P>",
       "<P id=\"4\"><span style=\"font-family:B;\">x</span></P>", true},
      // A size written back a rounding step off exports one decimal step away.
      {"<P id=\"5\"><span style=\"font-size:14.3pt;\">Intro</span></P>",
       "<P id=\"5\"><span style=\"font-size:14.4pt;\">Intro</span></P>", false},
      {"<P id=\"5\"><span style=\"font-size:14.3pt;\">Intro</span></P>",
       "<P id=\"5\"><span style=\"font-size:14.6pt;\">Intro</span></P>", true},
  };
  for (const Case& c : cases) {
    std::string a = c.a, b = c.b;
    ezxml* x = ezxml_parse_str(a.data(), a.size());
    ezxml* y = ezxml_parse_str(b.data(), b.size());
    ASSERT_TRUE(x && y);
    EXPECT_EQ(ipTranslateNodesDiffer(x, y), c.differ) << c.a << " / " << c.b;
    EXPECT_EQ(ipTranslateNodesDiffer(y, x), c.differ) << c.b << " / " << c.a;
    ezxml_free(x);
    ezxml_free(y);
  }
  // A paragraph of the plain-text form carries its text and fonts only: it equals the
  // document's paragraph when each piece of text is set in the same font, whatever sizes and
  // styles that paragraph has besides.
  const std::string now =
      "<P id=\"4\" style=\"text-align:Start;\"><span style=\"font-family:CMR10;\"><span style=\"font-size:10.0pt;\">"
      "Official <strong>use</strong></span></span><span style=\"font-family:CMBX7;\"><span style=\"font-size:7.0pt;\">"
      "<span style=\"text-rise:0.5;\">2</span></span></span></P>";
  auto plain = [](const char* first, const char* second) {
    return std::string("<P id=\"4\" style=\"text-align:Auto;\"><span style=\"font-family:CMR10;\">") + first +
           "</span><span style=\"font-family:CMBX7;\">" + second + "</span></P>";
  };
  struct PlainCase {
    std::string plain;
    bool differ;
  } plainCases[] = {
      {plain("Official use", "2"), false},
      {plain("Official  use ", " 2"), false},  // spaces only
      {plain("Official USE", "2"), true},
      {plain("Official us", "e2"), true},  // a letter moved into the other font
      {"<P id=\"4\"><span style=\"font-family:CMR10;\">Official use2</span></P>", true},
      {"<P id=\"4\">Official use2</P>", true},  // no font at all
  };
  for (const PlainCase& c : plainCases) {
    std::string a = now, b = c.plain;
    ezxml* x = ezxml_parse_str(a.data(), a.size());
    ezxml* y = ezxml_parse_str(b.data(), b.size());
    ASSERT_TRUE(x && y);
    EXPECT_EQ(ipTranslatePlainParasDiffer(y, x), c.differ) << c.plain;
    EXPECT_EQ(ipTranslatePlainParasDiffer(x, y), c.differ) << c.plain;
    ezxml_free(x);
    ezxml_free(y);
  }
}

// The plain-text form read as XML: its text is escaped for the XML, the line breaks and tabs
// the export wrote as tags stay tags (escaped, they came in as the text "<BR/>").
TEST_F(Translate, PlainTextKeepsItsBreakTagsAndEscapesItsText) {
  const std::string dir = tarvotest::resourcesDir() + "/translate/";
  IPTranslate* t = ipTranslateBegin(doc, nullptr, (dir + "transXML.cfg").c_str());
  ASSERT_NE(t, nullptr) << kvoErrorMessage();
  ipTranslateSetTextTemplate(t, (dir + "transText.cfg").c_str());
  char table[] = "1FONTS2\n0000Times9F\n";
  ASSERT_EQ(ipTranslateReadFontTable(t, table), 0);
  char* xml = ipTranslatePlainToXML(t, u"1D00D1\n{{D0}}\n\n{{P1}} {{F0}} a < b<BR/>c<TAB/>d &amp; <br/>\n");
  ASSERT_NE(xml, nullptr) << kvoErrorMessage();
  const std::string out = xml;
  free(xml);
  ipTranslateEnd(t);
  EXPECT_NE(out.find("a &lt; b<BR/>c<TAB/>d &amp;amp; &lt;br/&gt;"), std::string::npos) << out;
}

}  // namespace

namespace {

class SelectionCounts : public tlinetest::TextLines {};

// Words and letters of a chain's selection: punctuation and spaces are no words or letters, a
// space the next char is moved back over (a kern written as a space) joins its neighbours.
TEST_F(SelectionCounts, WordsAndLettersOfAChain) {
  struct Case {
    const char16_t* text;
    int32_t words, chars;
  } cases[] = {{u"hello, world", 2, 10}, {u"a1 -- b2!", 2, 4}, {u"", 0, 0}};
  for (const Case& c : cases) {
    tline* l = line(box(0, 0, 600, 100), c.text, 10, 50);
    IPTLSelection* all = ipTLSelectAll(l);
    EXPECT_EQ(ipTLSelectCountWords(all), c.words) << narrow(c.text, std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(ipTLSelectCountChars(all), c.chars) << narrow(c.text, std::char_traits<char16_t>::length(c.text));
    free(all);
  }
  EXPECT_EQ(ipTLSelectCountWords(nullptr), 0);

  // "bva wz" where the space is drawn but "w" starts 0.4 after "a" ends (size 12): one word.
  tline* kern = ipTLGalleyAddLine(box(0, 200, 600, 300));
  const float xs[] = {10, 16, 22, 28, 28.4f, 34.4f};
  const char16_t* text = u"bva wz";
  for (int i = 0; i < 6; i++) ASSERT_EQ(ipTLAppendChar(kern, ch(text[i], xs[i], 250)), 0);
  kern->baseline = 250;
  kern->origin = KVOPoint{10, 250};
  ipTLComputeBox(kern);
  kern->size = ipTLGetFontSize(kern);
  IPTLSelection* all = ipTLSelectAll(kern);
  EXPECT_EQ(ipTLSelectCountWords(all), 1);
  EXPECT_EQ(ipTLSelectCountChars(all), 5);
  free(all);
}

// A hyphen that ends a line between two letters of one case joins the halves of its word; one
// inside a line, or between letters of two cases, stays and parts the words.
TEST_F(SelectionCounts, LineEndHyphensJoinTheirWordOnly) {
  struct Case {
    const char16_t *first, *second;
    int32_t words;
  } cases[] = {{u"ac-", u"cordingly", 1}, {u"well-", u"Known", 2}, {u"a-b c-", u"d", 3}};
  for (const Case& c : cases) {
    galley* g = box(0, 0, 600, 300);
    tline* top = line(g, c.first, 10, 250);
    line(g, c.second, 10, 230, 12, top);
    IPTLSelection* all = ipTLSelectAll(top);
    EXPECT_EQ(ipTLSelectCountWords(all), c.words) << narrow(c.first, std::char_traits<char16_t>::length(c.first));
    free(all);
  }
}

}  // namespace
