// Replace over real pages: every match replaced in place with the found text's case carried
// over (checked again after a save and a reopen), redaction of every match (gone from the
// saved text and strings, boxes drawn, the other words in place), a missing glyph leaving its match alone,
// single-line fitting, link targets written back percent-encoded, and the text helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipd.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontembed.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ippage.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipundo.h"
#include "ipd/ipselect.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselect.h"
#include "ipd/iptline.h"
#include "ipd/iptlreplace.h"
#include "ipd/iptlselquery.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoReplace.h"
#include "runway2/runway.h"
#include "support/testsupport.h"

namespace {

// Four pages of one repeated paragraph ("Hello, here is some text without a meaning. ...").
// Read when a test asks, so a test without the corpus is skipped.
std::string samplePath() { return tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"; }
const std::string kLinks = std::string(TARVO_SOURCE_DIR) + "/tests/runway2/data/links.pdf";

std::string utf8(const ichar* text) {
  std::string out;
  for (const ichar* c = text; c && *c; c++) {
    char b[8];
    out.append(b, static_cast<size_t>(iUTF8EncodePoint(*c, b)));
  }
  return out;
}

class ReplaceTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    ipSetMakeTextLines(1);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
    open(samplePath());
  }
  void open(const std::string& path) {
    closeDoc();
    doc = kvoDocOpen(runway, path.c_str(), 0);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  }
  void closeDoc() {
    if (!doc) return;
    // Text chains are freed before their pages go.
    IPDoc* ip = kvoDocGetIPDoc(doc);
    for (int32_t i = 0; ip && ip->pages && i < ip->pageCount; i++)
      for (galley* g = ipTLPageGetGalleys(ip->pages[i]); g; g = g->next)
        if (g->first && !g->first->prev) ipTLChainFreeChars(g->first);
    kvoDocFree(doc);
    doc = nullptr;
  }
  void TearDown() override {
    closeDoc();
    runwayFree(runway);
    ipdTerminate();
  }
  // Matches of a whole-document search (analysed text unless edited is set).
  int count(const char* pattern, int matchCase, int word, int edited = 0) {
    ichar* p = utf8toistrAlloc(pattern);
    KVOFind* f = kvoFindCreate(doc, p, matchCase, word);
    free(p);
    if (!f) return -1;
    kvoFindSetEditText(f, edited);
    int n = 0;
    while (kvoFindNext(f)) n++;
    kvoFindFree(f);
    return n;
  }
  // Replace-all over the whole document; the number replaced, or -1 - the error code.
  int replaceAll(const char* pattern, const char* text, int matchCase, int word, KVOReplaceInfo* info) {
    ichar* p = utf8toistrAlloc(pattern);
    ichar* t = utf8toistrAlloc(text);
    KVOFind* f = kvoFindCreate(doc, p, matchCase, word);
    free(p);
    info->text = t;
    int rc = kvoReplaceAll(f, info);
    info->text = nullptr;
    free(t);
    kvoFindFree(f);
    return rc ? -1 - rc : info->count;
  }
};

TEST_F(ReplaceTest, EditedSearchFindsWhatTheAnalysedSearchFinds) {
  for (const char* w : {"text", "Hello", "meaning"}) {
    SCOPED_TRACE(w);
    int analysed = count(w, 0, 1);
    EXPECT_GT(analysed, 0);
    EXPECT_EQ(count(w, 0, 1, 1), analysed);
  }
  // An edited match carries a selection over exactly the matched chars.
  ichar* p = utf8toistrAlloc("meaning");
  KVOFind* f = kvoFindCreate(doc, p, 1, 1);
  free(p);
  kvoFindSetEditText(f, 1);
  const KVOFindMatch* m = kvoFindNext(f);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->sel, nullptr);
  istr got = ipTLSelectGetStr(m->sel);
  EXPECT_EQ(utf8(got), "meaning");
  free(got);
  EXPECT_LT(m->rect.left, m->rect.right);
  kvoFindFree(f);
}

TEST_F(ReplaceTest, ReplaceAllCarriesCaseAndSurvivesSaving) {
  int lower = count("text", 1, 1), upper = count("Hello", 1, 1);
  ASSERT_GT(lower, 0);
  ASSERT_GT(upper, 0);
  KVOReplaceInfo* info = kvoReplaceInfoCreate();
  ASSERT_NE(info, nullptr);
  info->fitMode = KVO_REPLACE_FIT_LINE;
  EXPECT_EQ(replaceAll("text", "txet", 0, 1, info), lower);
  EXPECT_EQ(ipReplaceInfoLogCount(info->engine), lower);
  kvoReplaceInfoFree(info);
  info = kvoReplaceInfoCreate();
  info->fitMode = KVO_REPLACE_FIT_LINE;
  // Without match case "hello" finds "Hello" and the capital carries over.
  EXPECT_EQ(replaceAll("hello", "hxllo", 0, 1, info), upper);
  EXPECT_EQ(info->overset, 0);
  kvoReplaceInfoFree(info);
  EXPECT_EQ(count("text", 0, 1, 1), 0);
  EXPECT_EQ(count("txet", 1, 1, 1), lower);
  EXPECT_EQ(count("Hxllo", 1, 1, 1), upper);
  char path[] = "/tmp/tarvo-replaceXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(ipDocSave(path, kvoDocGetIPDoc(doc), 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  // The saved file as pdftotext reads it.
  auto saved = [&path](const char* word, bool ignoreCase) {
    std::string command = std::string("pdftotext '") + path + "' - | grep -ow" + (ignoreCase ? "i" : "") + " '" +
                          word + "' | wc -l";
    FILE* pipe = popen(command.c_str(), "r");
    int n = -1;
    if (pipe && fscanf(pipe, "%d", &n) != 1) n = -1;
    if (pipe) pclose(pipe);
    return n;
  };
  EXPECT_EQ(saved("text", true), 0);
  EXPECT_EQ(saved("txet", false), lower);
  EXPECT_EQ(saved("Hxllo", false), upper);
  // Read back, the laid-out lines' word gaps (marker spaces) part the words again.
  open(path);
  unlink(path);
  EXPECT_EQ(count("text", 0, 1), 0);
  EXPECT_EQ(count("txet", 1, 1), lower) << "every replaced word found whole in the re-read page";
  EXPECT_EQ(count("Hxllo", 1, 1), upper);
}

// The saved file's words as pdftotext places them: text, left and bottom (points).
struct PlacedWord {
  std::string text;
  double left, bottom;
};
std::vector<PlacedWord> placedWords(const std::string& path, int page) {
  tarvotest::RunResult r = tarvotest::runProgram(
      {"pdftotext", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page), path, "-"});
  std::vector<PlacedWord> out;
  size_t at = 0;
  while ((at = r.out.find("<word xMin=\"", at)) != std::string::npos) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (sscanf(r.out.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1, &y1) != 4)
      break;
    size_t open = r.out.find('>', at), close = r.out.find("</word>", at);
    if (open == std::string::npos || close == std::string::npos) break;
    out.push_back({r.out.substr(open + 1, close - open - 1), x0, y1});
    at = close;
  }
  return out;
}

// Redact All: every match blanked and boxed in the redaction colour within one undo step, the
// search text recorded so the saved title loses it too; the saved file holds the word nowhere
// (pdftotext, the uncompressed objects), passes qpdf --check, shows the colour at the old
// word's place and keeps every other word where it was.
TEST_F(ReplaceTest, RedactAllRemovesTheWordsAndDrawsTheirBoxes) {
  if (!tarvotest::haveProgram("pdftotext") || !tarvotest::haveProgram("qpdf") || !tarvotest::haveProgram("pdftoppm"))
    GTEST_SKIP() << "poppler-utils or qpdf missing";
  tarvotest::TempDir dir;
  const int before = count("meaning", 0, 1);
  ASSERT_GT(before, 0);
  IPDoc* ip = kvoDocGetIPDoc(doc);
  ASSERT_EQ(ipDocSetInfo(ip, u"A secret meaning", nullptr, nullptr, nullptr), 0);
  std::string original = dir.file("original.pdf");
  ASSERT_EQ(ipDocSave(original.c_str(), ip, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  open(original);
  ip = kvoDocGetIPDoc(doc);
  // Where the first match lies on page 1.
  ichar* p = utf8toistrAlloc("meaning");
  KVOFind* f = kvoFindCreate(doc, p, 0, 1);
  const KVOFindMatch* m = kvoFindNext(f);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->page, 0);
  KVORect box = m->rect;
  kvoFindFree(f);

  ASSERT_EQ(ipSetRedactCol(0, 0, 255), 0);
  ipSetRedactText(nullptr);
  IPSelect* select = ipDocGetSelect(ip);
  ASSERT_EQ(ipSelectUndoBegin(select, "Redact All"), 0);
  KVOReplaceInfo* info = kvoReplaceInfoCreate();
  info->redact = 1;
  f = kvoFindCreate(doc, p, 0, 1);
  free(p);
  EXPECT_EQ(kvoReplaceAll(f, info), 0) << kvoErrorMessage();
  EXPECT_EQ(info->count, before);
  EXPECT_EQ(ipReplaceInfoLogCount(info->engine), before);
  kvoFindFree(f);
  kvoReplaceInfoFree(info);
  ASSERT_EQ(ipSelectUndoEnd(select), 0);
  EXPECT_EQ(count("meaning", 0, 1, 1), 0);
  EXPECT_TRUE(ipDocHasRedactions(ip));

  std::string out = dir.file("redacted.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), ip, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", out}).status, 0);
  std::string text = tarvotest::runProgram({"pdftotext", out, "-"}).out;
  EXPECT_EQ(text.find("meaning"), std::string::npos);
  std::string qdf = tarvotest::runProgram({"qpdf", "--qdf", "--object-streams=disable", out, "-"}).out;
  EXPECT_EQ(qdf.find("meaning"), std::string::npos) << "the title passes through the string filter";
  EXPECT_NE(text.find("Hello"), std::string::npos);

  // Every other word of page 1 keeps its place.
  std::vector<PlacedWord> was = placedWords(original, 1), now = placedWords(out, 1);
  std::vector<PlacedWord> kept;
  for (const PlacedWord& w : was)
    if (w.text.find("meaning") == std::string::npos) kept.push_back(w);
  ASSERT_GT(kept.size(), 10u);
  size_t matched = 0;
  for (const PlacedWord& w : kept)
    for (const PlacedWord& n : now)
      if (n.text == w.text && std::abs(n.left - w.left) <= 0.5 && std::abs(n.bottom - w.bottom) <= 0.5) {
        matched++;
        break;
      }
  EXPECT_EQ(matched, kept.size());

  // The box in the redaction colour at the old word's centre (72 dpi: a pixel a point).
  std::string ppm = tarvotest::runProgram({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", out}).out;
  int w = 0, h = 0, maxv = 0, used = 0;
  ASSERT_EQ(sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxv, &used), 3);
  const auto* px = reinterpret_cast<const unsigned char*>(ppm.data()) + used + 1;
  int x = static_cast<int>((box.left + box.right) / 2), y = h - static_cast<int>((box.top + box.bottom) / 2);
  ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h) << x << "," << y;
  const unsigned char* c = px + (static_cast<size_t>(y) * w + x) * 3;
  EXPECT_LE(c[0], 2);
  EXPECT_LE(c[1], 2);
  EXPECT_GE(c[2], 253);
}

// Redact Next: one shown match redacted through kvoReplaceOne; the search goes on to the next
// match and only the one is gone.
TEST_F(ReplaceTest, RedactOneMatchThenTheSearchGoesOn) {
  const int before = count("meaning", 0, 1);
  ASSERT_GT(before, 1);
  ichar* p = utf8toistrAlloc("meaning");
  KVOFind* f = kvoFindCreate(doc, p, 0, 1);
  free(p);
  kvoFindSetEditText(f, 1);
  const KVOFindMatch* m = kvoFindNext(f);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->sel, nullptr);
  KVOReplaceInfo* info = kvoReplaceInfoCreate();
  info->redact = 1;
  IPSelect* select = ipDocGetSelect(kvoDocGetIPDoc(doc));
  ASSERT_EQ(ipSelectUndoBegin(select, "Redact"), 0);
  EXPECT_EQ(kvoReplaceOne(f, info, m->sel), 0) << kvoErrorMessage();
  ASSERT_EQ(ipSelectUndoEnd(select), 0);
  EXPECT_EQ(info->count, 1);
  const KVOFindMatch* next = kvoFindNext(f);
  ASSERT_NE(next, nullptr);
  istr got = ipTLSelectGetStr(next->sel);
  EXPECT_EQ(utf8(got), "meaning");
  free(got);
  kvoReplaceInfoFree(info);
  kvoFindFree(f);
  EXPECT_EQ(count("meaning", 0, 1, 1), before - 1);
}

int refuse(int32_t kind, IPTLSelection*, IPFont*, void* user) {
  if (kind == KVO_REPLACE_ASK_MISSING) ++*static_cast<int*>(user);
  return 0;
}

TEST_F(ReplaceTest, MissingGlyphLeavesTheMatchAlone) {
  int before = count("meaning", 1, 1);
  KVOReplaceInfo* info = kvoReplaceInfoCreate();
  int asked = 0;
  // The embedded subset has no capital omega.
  info->questionFn = refuse;
  info->user = &asked;
  EXPECT_EQ(replaceAll("meaning", "m\xce\xa9", 1, 1, info), 0);
  EXPECT_EQ(asked, before);
  EXPECT_EQ(info->skipped, before);
  EXPECT_EQ(count("meaning", 1, 1, 1), before);
  // Without a question callback the missing glyph ends the run with 31.
  info->questionFn = nullptr;
  EXPECT_EQ(replaceAll("meaning", "m\xce\xa9", 1, 1, info), -1 - KVO_REPLACE_CANCELLED);
  kvoReplaceInfoFree(info);
}

TEST_F(ReplaceTest, LineFitAndNoFitKeepTheOtherPagesText) {
  for (int32_t fit : {KVO_REPLACE_FIT_NONE, KVO_REPLACE_FIT_LINE}) {
    SCOPED_TRACE(fit);
    open(samplePath());
    int before = count("some", 1, 1), hello = count("Hello", 1, 1);
    KVOReplaceInfo* info = kvoReplaceInfoCreate();
    info->fitMode = fit;
    EXPECT_EQ(replaceAll("some", "one", 1, 1, info), before);
    kvoReplaceInfoFree(info);
    EXPECT_EQ(count("one", 1, 1, 1), before);
    EXPECT_EQ(count("Hello", 1, 1, 1), hello);
  }
}

TEST_F(ReplaceTest, LinkTargetsKeepPercentEncoding) {
  open(kLinks);
  ASSERT_EQ(kvoDocLoadLinks(doc), 0);
  HyperSrc* src = nullptr;
  for (HyperSrc* s = doc->hyperSrc[0]; s; s = s->next) {
    char* url = ipAnnotGetURL(s->annot);
    if (url && strcmp(url, "example.org/a") == 0) src = s;
    free(url);
  }
  ASSERT_NE(src, nullptr);
  ASSERT_EQ(ipAnnotSetURL(src->annot, "http://example.org/a%20b"), 0);
  KVOFind* f = kvoFindCreate(doc, u"a b", 1, 0);
  KVOReplaceInfo* info = kvoReplaceInfoCreate();
  // The link search reads %20 as a space.
  EXPECT_EQ(kvoFindNextLink(f, info), src);
  EXPECT_EQ(kvoFindNextLink(f, info), nullptr);
  kvoFindSetDoc(f, doc);
  info->text = const_cast<ichar*>(u"c d");
  int32_t n = 0;
  EXPECT_EQ(kvoReplaceAllLinks(f, info, &n, nullptr), 0) << kvoErrorMessage();
  EXPECT_EQ(n, 1);
  char* url = ipAnnotGetURL(src->annot);
  EXPECT_STREQ(url, "http://example.org/c%20d");
  free(url);
  EXPECT_STREQ(src->target, "http://example.org/c%20d");
  EXPECT_EQ(kvoReplaceLink(f, info, nullptr), KVO_ERR_TYPE_CHECK);
  info->text = nullptr;
  kvoReplaceInfoFree(info);
  kvoFindFree(f);
}

TEST(ReplaceText, ExpandMissingAndCase) {
  struct Row {
    const char16_t* text;
    uint16_t missing;
    const char* format;
    const char* want;
  } rows[] = {
      {u"a\u03a9b\u03a9", 0x3a9, "<%04X>", "a<03A9>b<03A9>"},
      {u"plain", 0x3a9, "<%04X>", "plain"},
      {u"\u03a9", 0x3a9, "&#%d;", "&#937;"},
  };
  for (const Row& r : rows) {
    istr out = kvoReplaceExpandMissing(r.text, r.missing, r.format);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(utf8(out), r.want);
    free(out);
  }
  KVOReplaceInfo* info = kvoReplaceInfoCreate();
  info->text = const_cast<ichar*>(u"dog");
  // Without a selection the replacement stays as it is.
  istr same = kvoReplaceMatchCase(nullptr, info);
  EXPECT_EQ(utf8(same), "dog");
  free(same);
  info->text = nullptr;
  kvoReplaceInfoFree(info);
}

char* answerWho(int32_t kind, const char* name, void* user) {
  ++*static_cast<int*>(user);
  if (kind == 0 && strcmp(name, "who") == 0) return strdup("Somebody");
  return nullptr;
}

// A text field "who" holding "[who]": the callout search finds the placeholder and the
// template's text callback replaces it by the answer for the callout name; a template fill
// saves its result to a temporary file registered with the caller's document.
TEST_F(ReplaceTest, CalloutPlaceholdersAndTemplateFill) {
  KVOPage* page = kvoDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0);
  galley* gal = nullptr;
  for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
    if (ipTLGalleyGetFirstChar(g)) gal = g;
  ASSERT_NE(gal, nullptr);
  tline* first = ipTLGalleyGetFirstLine(gal);
  IPVis* model = ipTLGalleyGetFirstChar(gal);
  ASSERT_GT(ipTLInsertStr(first, 0, u"[who] ", ipTextGetFont(model), ipTextGetFontSize(model), nullptr, nullptr), 0);
  IPTLSelection* sel = ipTLSelectRange(first, 4, first, 0);
  ASSERT_NE(sel, nullptr);
  IPDict* field = ipTLFieldCreateDict(page->ippage, "who");
  ASSERT_NE(ipTLSelectSetField(field, sel), nullptr);
  free(sel);
  ASSERT_EQ(ipTLReflow(first, nullptr), 0);
  ipPageSetModified(page->ippage);
  kvoPageFree(page);
  char tpl[] = "/tmp/tarvo-templateXXXXXX";
  int fd = mkstemp(tpl);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(ipDocSave(tpl, kvoDocGetIPDoc(doc), 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  // In place: the callout search and the template's text callback.
  int asked = 0;
  KVOTemplateContext ctx{answerWho, &asked, nullptr};
  KVOFind* f = kvoFindCreate(doc, u"[*]", 1, 0);
  kvoFindSetWildcards(f, 1);
  kvoFindSetCallouts(f, 1);
  kvoFindSetIgnoreSpaces(f);
  kvoFindSetStart(f, 0, 0);
  KVOReplaceInfo* info = kvoReplaceInfoCreate();
  info->textFn = kvoCalloutReplaceText;
  info->fitMode = KVO_REPLACE_FIT_REFLOW;
  info->acceptMissing = 1;  // the embedded subset lacks letters of the answer
  info->user = &ctx;
  ctx.info = info;
  EXPECT_EQ(kvoReplaceAllNoOverset(f, info), 0) << kvoErrorMessage();
  EXPECT_EQ(info->count, 1);
  EXPECT_EQ(asked, 1);
  kvoReplaceInfoFree(info);
  kvoFindFree(f);
  EXPECT_EQ(count("Somebody", 1, 1, 1), 1);
  EXPECT_EQ(count("[who]", 1, 0, 1), 0);
  // The fill of the saved template hands back a file registered with the caller's document.
  char out[512];
  ctx.info = nullptr;
  ASSERT_EQ(kvoFillTemplate(doc, tpl, out, sizeof(out), &ctx), 0) << kvoErrorMessage();
  unlink(tpl);
  EXPECT_NE(ipDocIsTempFile(kvoDocGetIPDoc(doc), out), 0);
  Runway* other = runwayCreate(nullptr);
  KVODoc* filled = kvoDocOpen(other, out, 0);
  ASSERT_NE(filled, nullptr);
  // The field survived the template's save: the filled file holds the answer.
  KVODoc* held = doc;
  doc = filled;
  EXPECT_EQ(count("Somebody", 1, 1), 1);
  EXPECT_EQ(count("who", 1, 0), 0);
  doc = held;
  kvoDocFree(filled);
  runwayFree(other);
  // A template that cannot be opened leaves no file.
  EXPECT_NE(kvoFillTemplate(doc, "/nonexistent/template.pdf", out, sizeof(out), &ctx), 0);
  EXPECT_STREQ(out, "");
}

}  // namespace


namespace {

// Words of a format-only search over the first page (edited text): font name pattern (null for
// any) and size (0 for any).
int countFormat(KVODoc* doc, const char* font, float size) {
  KVOFind* f = kvoFindCreate(doc, nullptr, 0, 0);
  if (!f) return -1;
  kvoFindSetEditText(f, 1);
  kvoFindSetStart(f, 0, 0);
  kvoFindSetCriteria(nullptr, kvoFindGetCriteria(f), font, -1, 0, -1, 0, size);
  int n = 0;
  while (kvoFindNext(f)) n++;
  kvoFindFree(f);
  return n;
}

std::string wordsOf(const std::string& path) {
  return tarvotest::runProgram({"pdftotext", "-raw", path, "-"}).out;
}

}  // namespace

// The format replacements: every word of the first page set in the font at 11 pt restyled to another font at
// 14 pt, its text kept. The saved page embeds the new font (pdffonts) and draws every character in it
// at 14 pt (mutool stext),
// reads the same words (pdftotext -raw), and read back holds no 11 pt word, 14 pt ones instead.
TEST_F(ReplaceTest, FormatReplaceSetsFontAndSizeKeepingTheText) {
  if (!tarvotest::haveProgram("pdffonts") || !tarvotest::haveProgram("pdftotext") || !tarvotest::haveProgram("qpdf"))
    GTEST_SKIP() << "poppler-utils or qpdf missing";
  const int words = countFormat(doc, "CMR10", 11);
  ASSERT_GT(words, 0);
  KVOFind* f = kvoFindCreate(doc, nullptr, 0, 0);
  ASSERT_NE(f, nullptr);
  kvoFindSetCriteria(nullptr, kvoFindGetCriteria(f), "CMR10", -1, 0, -1, 0, 11);
  kvoFindSetStart(f, 0, 0);
  KVOReplaceInfo* info = kvoReplaceInfoCreate();
  ASSERT_NE(info, nullptr);
  info->editKind = KVO_REPLACE_EDIT_FORMAT;
  // The new font as the program loads one by name: from the installed list (here one entry).
  const std::string file = tarvotest::runProgram({"fc-match", "-f", "%{file}", "Liberation Serif"}).out;
  if (file.find("LiberationSerif") == std::string::npos) GTEST_SKIP() << "Liberation Serif not installed";
  FontListEntry* list = ipFontListCreate(1);
  snprintf(list[0].name, sizeof list[0].name, "%s", "Liberation Serif");
  list[0].filePath = strdup(file.c_str());
  info->font = ipSystemFontLoadByName(list, 1, kvoDocGetIPDoc(doc), "Liberation Serif", 1, 0);
  ASSERT_NE(info->font, nullptr) << kvoErrorMessage();
  info->fontName = "Liberation Serif";
  info->size = 14;
  info->galleyMode = KVO_REPLACE_GALLEY_ONCE;
  ASSERT_EQ(kvoReplaceAll(f, info), 0) << kvoErrorMessage();
  EXPECT_EQ(info->count, words);
  kvoReplaceInfoFree(info);
  kvoFindFree(f);
  ipFontListFree(list, 1);
  char path[] = "/tmp/tarvo-restyleXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(ipDocSave(path, kvoDocGetIPDoc(doc), 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", path}).status, 0);
  const std::string fonts = tarvotest::runProgram({"pdffonts", "-f", "1", "-l", "1", path}).out;
  EXPECT_NE(fonts.find("LiberationSerif"), std::string::npos) << fonts;
  if (tarvotest::haveProgram("mutool")) {
    // The page's text as drawn: every character in the new font at 14 pt.
    const std::string chars = tarvotest::runProgram({"mutool", "draw", "-F", "stext", "-o", "-", path, "1"}).out;
    EXPECT_EQ(chars.find("CMR10"), std::string::npos);
    size_t at = 0;
    int runs = 0;
    while ((at = chars.find("font name=\"", at)) != std::string::npos) {
      at += 11;
      const std::string name = chars.substr(at, chars.find('"', at) - at);
      const size_t size = chars.find("size=\"", at) + 6;
      EXPECT_EQ(name, "LiberationSerif");
      EXPECT_NEAR(atof(chars.c_str() + size), 14.0, 0.01);
      runs++;
    }
    EXPECT_GT(runs, 0);
  }
  auto squeeze = [](std::string s) {
    std::string out;
    for (char c : s)
      if (!isspace(static_cast<unsigned char>(c))) out += c;
    return out;
  };
  EXPECT_EQ(squeeze(wordsOf(path)), squeeze(wordsOf(samplePath())));
  open(path);
  unlink(path);
  EXPECT_EQ(countFormat(doc, nullptr, 11), 0);
  EXPECT_GT(countFormat(doc, "LiberationSerif", 14), 0);
}

// A size-only replacement keeps each word's font; one that finds nothing changes nothing.
TEST_F(ReplaceTest, FormatReplaceOfSizeKeepsTheFont) {
  KVOFind* f = kvoFindCreate(doc, nullptr, 0, 0);
  ASSERT_NE(f, nullptr);
  kvoFindSetCriteria(nullptr, kvoFindGetCriteria(f), nullptr, -1, 0, -1, 0, 33);
  KVOReplaceInfo* info = kvoReplaceInfoCreate();
  info->editKind = KVO_REPLACE_EDIT_FORMAT;
  info->size = 12;
  EXPECT_EQ(kvoReplaceAll(f, info), 0);
  EXPECT_EQ(info->count, 0);
  kvoFindFree(f);
  const int words = countFormat(doc, nullptr, 11);
  ASSERT_GT(words, 0);
  f = kvoFindCreate(doc, nullptr, 0, 0);
  kvoFindSetCriteria(nullptr, kvoFindGetCriteria(f), nullptr, -1, 0, -1, 0, 11);
  kvoFindSetStart(f, 0, 0);
  info->count = 0;
  info->galleyMode = KVO_REPLACE_GALLEY_ONCE;
  ASSERT_EQ(kvoReplaceAll(f, info), 0) << kvoErrorMessage();
  EXPECT_EQ(info->count, words);
  kvoReplaceInfoFree(info);
  kvoFindFree(f);
  EXPECT_EQ(countFormat(doc, "CMR10", 12), words);
  EXPECT_EQ(countFormat(doc, nullptr, 11), 0);
}
