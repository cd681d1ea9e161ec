// The content reader and writer together: what a content stream becomes in the display list,
// and that writing it back and reading that again gives the same objects.
#include "ipd/ipcontent.h"

#include <string>
#include <vector>

#include "contentfixture.h"
#include "ipd/iptextops.h"
#include "ipd/ipcatalog.h"
#include "global/icharconv.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ippath.h"
#include "ipd/ipserialise.h"
#include "ipd/ipstring.h"

namespace {

using contenttest::ContentPage;

// A path's paint kind and node kinds with their data, for comparing lists.
std::string describe(const IPVis* v, int depth = 0) {
  std::string out;
  for (; v; v = v->next) {
    out += std::string(static_cast<size_t>(depth), ' ');
    char buf[64];
    snprintf(buf, sizeof buf, "t%d", v->type);
    out += buf;
    if (v->type == IP_VIS_PATH) {
      snprintf(buf, sizeof buf, " k%d", v->paint);
      out += buf;
      for (const IPPathNode* n = v->u.path.nodes; n; n = n->next) {
        snprintf(buf, sizeof buf, " n%d", ipPathNodeKind(n));
        out += buf;
        for (int i = 0; i < ipPathNodeCount(n); i++) {
          snprintf(buf, sizeof buf, ":%.2f", n->v[i]);
          out += buf;
        }
      }
    }
    if (v->type == IP_VIS_GROUP) {
      snprintf(buf, sizeof buf, " g%d\n", v->groupKind);
      out += buf;
      out += describe(v->child, depth + 1);
      continue;
    }
    out += "\n";
  }
  return out;
}

// Reads, writes, reads again: the second list must equal the first.
void roundTrip(ContentPage* t, const std::string& content, const std::string& resources, std::string* first,
               std::string* written) {
  ASSERT_EQ(t->load(content, resources), 0);
  *first = describe(t->page->first);
  *written = t->write();
  ASSERT_EQ(t->load(*written), 0);
  EXPECT_EQ(describe(t->page->first), *first) << *written;
}

TEST_F(ContentPage, PathsInPageSpace) {
  ASSERT_EQ(load("2 0 0 2 10 10 cm 10 10 m 20 20 m 30 30 l S 0 0 100 50 re f 1 1 m h 5 5 l h h b"), 0);
  std::string d = describe(page->first);
  EXPECT_EQ(d,
            "t2 k15 n9:50.00:50.00 n8:70.00:70.00\n"
            "t2 k5 n9:10.00:10.00 n8:210.00:10.00 n8:210.00:110.00 n8:10.00:110.00 n7\n"
            "t2 k1 n9:12.00:12.00 n8:20.00:20.00 n7\n");
}

TEST_F(ContentPage, ClipsOpenGroupsUntilTheirStateEnds) {
  ASSERT_EQ(load("q 0 0 100 100 re W n 1 0 0 rg 10 10 20 20 re f Q 5 5 m 10 5 l h W n 0 0 m 1 1 l S"), 0);
  std::string d = describe(page->first);
  // The clip group holds the clip path and the fill; the single-line clip makes no group.
  EXPECT_NE(d.find("t16 g2\n t2 k18"), std::string::npos) << d;
  EXPECT_NE(d.find(" t2 k5"), std::string::npos) << d;
  EXPECT_EQ(d.find("g2", d.find("k5") + 1), std::string::npos) << d;
}

TEST_F(ContentPage, RoundTripKeepsTheList) {
  std::string first, written;
  roundTrip(this,
            "q 0.5 0 0 0.5 0 0 cm 0 0 1 rg 1 0 0 RG 4 w 1 j 2 J [3 1] 0 d 0 0 m 100 0 l 100 100 50 50 0 0 c "
            "100 0 v 0 0 y h B* Q q 0 0 300 300 re W* n 20 20 40 40 re f Q 0 0 m 1 1 l S",
            "<< >>", &first, &written);
  EXPECT_NE(first.find("g2"), std::string::npos);
  // Line style written once per change.
  EXPECT_NE(written.find("[3 1] 0 d"), std::string::npos) << written;
  EXPECT_NE(written.find("1 j"), std::string::npos) << written;
}

TEST_F(ContentPage, WriterBalancesBracketsOfUnbalancedContent) {
  std::string out;
  ASSERT_EQ(load("q q /Tag BMC 0 0 m 1 1 l S /P <</MCID 0>> BDC 2 2 m 3 3 l S"), 0);
  out = write();
  int q = 0, bdc = 0;
  for (size_t i = 0; (i = out.find("\nq", i)) != std::string::npos; i++) q++;
  for (size_t i = 0; (i = out.find("\nQ", i)) != std::string::npos; i++) q--;
  for (const char* open : {"BMC", "BDC"})
    for (size_t i = 0; (i = out.find(open, i)) != std::string::npos; i++) bdc++;
  for (size_t i = 0; (i = out.find("EMC", i)) != std::string::npos; i++) bdc--;
  EXPECT_EQ(q, 0) << out;
  EXPECT_EQ(bdc, 0) << out;
}

// A changed page's content written before the save: the page counts as unchanged, its
// Contents is the new stream, and the page read again from it writes the same text. A page
// that was not changed is left alone.
TEST_F(ContentPage, ContentWrittenBeforeTheSaveIsReadBack) {
  ASSERT_EQ(load("q 1 0 0 rg 0 0 10 10 re f Q 0 0 m 5 5 l S"), 0);
  const uint32_t original = ipdm::probeRaw(page->dict, "Contents")->u.ref;
  EXPECT_EQ(ipPageSaveContentNow(page), 0);
  EXPECT_EQ(ipdm::probeRaw(page->dict, "Contents")->u.ref, original);
  std::string expected = write();
  ipPageSetModified(page);
  ASSERT_EQ(ipPageSaveContentNow(page), 0) << kvoErrorMessage();
  EXPECT_EQ(ipPageIsModified(page), 0);
  IPObj* contents = ipdm::probeRaw(page->dict, "Contents");
  ASSERT_EQ(contents->type, IP_REF);
  EXPECT_NE(contents->u.ref, original);
  IPDoc* d = doc;
  drop();
  page = ipDocGetPage(d, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ipPageIsParsed(page), 0);  // the record was released with its list
  ASSERT_EQ(ipPageParse(page), 0);
  EXPECT_EQ(write(), expected);
  // The save's change record still lists the page.
  IPDict* entry = ipDictCreate(d);
  ASSERT_EQ(ipDocMergeChangePages(d, entry, nullptr, 0), 0);
  IPObj* pages = ipdm::probeRaw(entry, "Pages");
  ASSERT_TRUE(pages && pages->type == IP_STRING);
  char* listed = ipString2char(pages->u.string);
  EXPECT_STREQ(listed, "1");
  free(listed);
}

TEST_F(ContentPage, LayersLocksAndRedactions) {
  std::string res =
      "<< /Properties << /L1 << /Type /OCG /Name (one) >> /L2 << /Type /OCG /Name (two) >> >> >>";
  ASSERT_EQ(load("/OC /L1 BDC 0 0 m 1 1 l S /OC /L2 BDC 2 2 m 3 3 l S EMC EMC "
                 "/KestuLock BMC 4 4 m 5 5 l S EMC /Redact BMC 6 6 10 10 re f EMC 7 7 m 8 8 l S",
                 res),
            0);
  std::vector<IPVis*> paths;
  for (IPVis* v = page->first; v; v = v->next)
    if (v->type == IP_VIS_PATH) paths.push_back(v);
  ASSERT_EQ(paths.size(), 5u);
  ASSERT_NE(paths[0]->layer, nullptr);
  ASSERT_NE(paths[1]->layer, nullptr);
  EXPECT_NE(paths[0]->layer, paths[1]->layer);
  EXPECT_EQ(paths[4]->layer, nullptr);
  EXPECT_TRUE(paths[2]->locked);
  EXPECT_TRUE(paths[3]->u.path.redact);
  std::string out = write();
  EXPECT_NE(out.find("/OC /L1 BDC"), std::string::npos) << out;
  EXPECT_NE(out.find("/OC /L2 BDC"), std::string::npos) << out;
  EXPECT_EQ(out.find("Missing"), std::string::npos) << out;
  ASSERT_EQ(load(out, res), 0);
  std::vector<IPVis*> again;
  for (IPVis* v = page->first; v; v = v->next)
    if (v->type == IP_VIS_PATH) again.push_back(v);
  ASSERT_EQ(again.size(), 5u);
  ASSERT_NE(again[0]->layer, nullptr);
  ASSERT_NE(again[1]->layer, nullptr);
  EXPECT_NE(again[0]->layer, again[1]->layer);
  EXPECT_EQ(again[4]->layer, nullptr);
  EXPECT_TRUE(again[2]->locked) << out;
  EXPECT_TRUE(again[3]->u.path.redact);
}

TEST_F(ContentPage, DeepOptionalContentPopsOnlyWhatItPushed) {
  std::string res = "<< /Properties << /A << /Type /OCG >> >> >>";
  std::string content;
  for (int i = 0; i < 3; i++) content += "/OC /A BDC ";
  content += "0 0 m 1 1 l S EMC 2 2 m 3 3 l S EMC EMC 4 4 m 5 5 l S";
  ASSERT_EQ(load(content, res), 0);
  std::vector<IPVis*> paths;
  for (IPVis* v = page->first; v; v = v->next)
    if (v->type == IP_VIS_PATH) paths.push_back(v);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_NE(paths[0]->layer, nullptr);
  EXPECT_NE(paths[1]->layer, nullptr);  // the repeated sections pushed nothing
  EXPECT_EQ(paths[2]->layer, nullptr);
}

TEST_F(ContentPage, SelfDrawingFormStopsAtTheNestingLimit) {
  ASSERT_EQ(load("/F Do", "<< /XObject << /F 5 0 R >> >>",
                 {{"<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "0 0 m 1 1 l S /F Do"}}),
            0);
  int depth = 0;
  for (IPVis* g = page->first; g && g->type == IP_VIS_GROUP && g->groupKind == IP_GROUP_FORM; depth++) {
    IPVis* inner = nullptr;
    for (IPVis* c = g->child; c; c = c->next) {
      if (c->type != IP_VIS_GROUP) continue;
      inner = c;
      if (c->groupKind == IP_GROUP_CLIP)  // the form's BBox clip holds its objects
        for (IPVis* d = c->child; d; d = d->next)
          if (d->type == IP_VIS_GROUP) inner = d;
    }
    g = inner;
  }
  EXPECT_EQ(depth, 50);
  EXPECT_EQ(page->formTop, -1);
  // Drawn by reference, the form is written as its Do.
  std::string out = write();
  EXPECT_NE(out.find("/F Do"), std::string::npos) << out;
}

// Text takes its font from the page's Font resources: characters are placed by the font's
// widths, written back with the same font, and read again at the same places. A font name
// the resources lack leaves the text without a font, and the page says why it keeps its content.
// A name whose value is no font (a reference to no object, a number, a dictionary without
// Subtype) shows its text with the standard fallback font, so its codes map through the
// standard encoding, and the page keeps its content too.
TEST_F(ContentPage, TextTakesItsFontFromTheResources) {
  std::string res =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 "
      "/Widths [500 600] >> >> >>";
  struct Case {
    const char* content;
    std::vector<float> starts;  // x of each character start, then the end of the last
  } cases[] = {
      {"BT /F1 10 Tf 100 200 Td (AB) Tj ET", {100, 105, 111}},
      {"BT /F1 0 Tf 100 200 Td (A) Tj ET", {100, 100.5f}},  // size 0 selects 1
      {"2 0 0 2 0 0 cm BT /F1 10 Tf 1 Tc 50 100 Td (BA) Tj ET", {100, 114, 124}},
      {"BT /F1 10 Tf 100 200 Td [(A) -1000 (B)] TJ ET", {100, 115, 121}},
  };
  for (const Case& c : cases) {
    for (int pass = 0; pass < 2; pass++) {
      std::string content = c.content;
      if (pass == 1) {
        ASSERT_EQ(load(content, res), 0);
        content = write();
        EXPECT_NE(content.find("/F1 1 Tf"), std::string::npos) << content;
      }
      ASSERT_EQ(load(content, res), 0) << content;
      if (pass == 0) {
        EXPECT_TRUE(ipPageContentComplete(page)) << content;
      }
      std::vector<float> xs;
      for (IPVis* v = page->first; v; v = v->next) {
        if (v->type != IP_VIS_TEXT) continue;
        ASSERT_NE(v->u.text.font, nullptr);
        for (int32_t i = 0; i < v->u.text.codes->count; i++) {
          const CodeChar& ch = v->u.text.codes->chars[i];
          EXPECT_NEAR(ch.startY, 200, 0.01);
          xs.push_back(ch.startX);
          if (i == v->u.text.codes->count - 1 && !v->next) xs.push_back(ch.endX);
        }
      }
      ASSERT_EQ(xs.size(), c.starts.size()) << c.content << " pass " << pass;
      for (size_t i = 0; i < xs.size(); i++) EXPECT_NEAR(xs[i], c.starts[i], 0.01) << c.content << " pass " << pass;
    }
  }
  ASSERT_EQ(load("BT /Nope 10 Tf (A) Tj ET", res), 0);
  EXPECT_FALSE(ipPageContentComplete(page));
  const char* why = nullptr;
  EXPECT_NE(ipPageContentKeptReason(page, &why), 0);
  EXPECT_STREQ(why, "Text shown without a loaded font");

  for (const char* broken : {"99 0 R", "7", "<< /Type /Font /BaseFont /Courier >>"}) {
    ASSERT_EQ(load("BT /F9 10 Tf 100 200 Td (Pot\\251to) Tj ET", std::string("<< /Font << /F9 ") + broken + " >> >>"), 0);
    IPVis* v = page->first;
    ASSERT_TRUE(v && v->type == IP_VIS_TEXT) << broken;
    ASSERT_NE(v->u.text.font, nullptr) << broken;
    EXPECT_TRUE(v->u.text.font->fallback);
    int unmapped = -1;
    CodeString* u = ipTextGetUnicode(doc, v, &unmapped);
    ASSERT_NE(u, nullptr);
    std::u16string got;
    for (int32_t i = 0; i < u->count; i++) got += static_cast<char16_t>(u->chars[i].unicode);
    free(u);
    EXPECT_EQ(got, u"Pot'to") << broken;  // standard encoding: 251 is quotesingle (WinAnsi: copyright)
    EXPECT_EQ(unmapped, 0);
    EXPECT_FALSE(ipPageContentComplete(page)) << broken;
    EXPECT_EQ(ipPageContentKeptReason(page, &why), KVO_ERR_NOT_AVAILABLE);
  }
}


// A font name whose value is a reference to no object is saved with the standard font its text
// was shown with, under the same name: the content kept still names it, so a page saved changed
// or not keeps its text readable (it used to lose the entry). A value that is there but makes no
// font is written as it was. Written from the list, the content names the stand-in as F9 too.
TEST_F(ContentPage, UnusableFontResourceIsSavedUnderItsName) {
  for (const char* broken : {"99 0 R", "<< /Type /Font /BaseFont /Courier >>"}) {
    const std::string content = "BT /F9 24 Tf 72 720 Td (Potato) Tj ET";
    ASSERT_EQ(load(content, std::string("<< /Font << /F9 ") + broken + " >> >>"), 0);
    ASSERT_TRUE(page->first && page->first->type == IP_VIS_TEXT);
    EXPECT_TRUE(page->first->u.text.font->fallback);
    EXPECT_FALSE(ipPageContentComplete(page));
    bool missing = broken[0] != '<';
    if (missing) {
      std::string written = write();
      EXPECT_NE(written.find("/F9 1 Tf"), std::string::npos) << written;
    }
    ipPageSetModified(page);
    drop();
    std::string out = dir.file("unusable.pdf");
    ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 1, 0, 1), 0) << kvoErrorMessage();
    IPDoc* again = openPath(out);
    ASSERT_NE(again, nullptr);
    IPPage* p = ipDocGetPage(again, 0);
    ASSERT_NE(p, nullptr);
    IPDict* f9 = ipdm::probeDict(ipdm::probeDict(ipdm::probeDict(p->dict, "Resources"), "Font"), "F9");
    ASSERT_NE(f9, nullptr) << broken;
    EXPECT_STREQ(ipdm::probeName(f9, "BaseFont"), missing ? "Helvetica" : "Courier");
    EXPECT_EQ(ipdm::probeName(f9, "Subtype") != nullptr, missing);
    ASSERT_EQ(ipPageParse(p), 0);
    EXPECT_EQ(ipPageContentComplete(p) != 0, missing) << broken;
    ipPageRelease(p);
    if (missing && tarvotest::haveProgram("pdftotext"))
      EXPECT_EQ(tarvotest::runProgram({"pdftotext", "-q", out, "-"}).out.find("Potato"), 0u);
  }
}

// TJ: a string after a small adjustment joins the object before it (not after a one-character
// object moved right, not across a large gap); a trailing space the adjustment takes back is
// dropped. Letter-spaced text gets markers between its characters that are never written.
// Written back and read again, every character stays where it was.
TEST_F(ContentPage, TextJoinsAcrossSmallAdjustments) {
  auto res = [](int space) {
    return "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 67 /Widths [" +
           std::to_string(space) + " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 500 600 700] >> >> >>";
  };
  struct Case {
    const char* content;
    int space;
    size_t objects;
    int markers;
    std::vector<float> starts;  // x of each character shown
  } cases[] = {
      {"[(AB) -30 (C)] TJ", 180, 1, 0, {100, 105, 111.3f}},
      {"[(AB) -120 (C)] TJ", 180, 2, 0, {100, 105, 112.2f}},
      {"[(A) 20 (B)] TJ", 180, 2, 0, {100, 104.8f}},
      {"[(AB) 20 (C)] TJ", 180, 1, 0, {100, 105, 110.8f}},
      {"[(A ) 180 (B)] TJ", 180, 1, 0, {100, 105}},
      {"[(A ) 250 (B)] TJ", 250, 2, 0, {100, 105, 105}},
      {"4 Tc (ABC) Tj", 180, 3, 0, {100, 109, 119}},  // gap placeholders split the run
      {"4 Tc (A C) Tj", 180, 1, 0, {100, 109, 114.8f}},
      {"0 0 0 0 100 200 Tm [(A)] TJ", 180, 0, 0, {}},
  };
  for (const Case& c : cases) {
    std::string content = std::string("BT /F1 10 Tf 100 200 Td ") + c.content + " ET";
    for (int pass = 0; pass < 2; pass++) {
      SCOPED_TRACE(content);
      ASSERT_EQ(load(content, res(c.space)), 0);
      std::vector<float> xs;
      size_t objects = 0;
      int markers = 0;
      for (IPVis* v = page->first; v; v = v->next) {
        if (v->type != IP_VIS_TEXT) continue;
        objects++;
        for (int32_t i = 0; i < v->u.text.codes->count; i++) {
          const CodeChar& ch = v->u.text.codes->chars[i];
          if (ipCodeIsLetterSpacingMarker(ch)) {
            markers++;
            continue;
          }
          xs.push_back(ch.startX);
        }
      }
      if (pass == 0) {
        EXPECT_EQ(objects, c.objects);
      }
      EXPECT_EQ(markers, c.markers);
      ASSERT_EQ(xs.size(), c.starts.size());
      for (size_t i = 0; i < xs.size(); i++) EXPECT_NEAR(xs[i], c.starts[i], 0.01) << "character " << i;
      content = write();
      EXPECT_EQ(content.find("FFFC"), std::string::npos) << content;
    }
  }
}


// The streams of a Contents array read as one content: a string or an image's data running
// on into the next stream reads whole, while an operator, number or comment ends with its
// stream. Written back, the page is one stream with the same objects.
TEST_F(ContentPage, ContentsArrayReadsAsOneContent) {
  std::string res =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  struct Case {
    std::vector<std::string> parts;
    const char* list;     // the display list
    const char* written;  // a piece of the text written back
  } cases[] = {
      {{"BT /F1 10 Tf 100 200 Td (Pot", "ato) Tj ET"}, "t1\n", "<506F7461746F> Tj"},
      {{"0 0 10 10 re", "f 1 0 0 RG 0 0 m", "", "5 5 l S"},
       "t2 k5 n9:0.00:0.00 n8:10.00:0.00 n8:10.00:10.00 n8:0.00:10.00 n7\nt2 k15 n9:0.00:0.00 n8:5.00:5.00\n",
       "1 0 0 RG"},
      {{"% a comment without its line end", "0 0 m 5 5 l S"}, "t2 k15 n9:0.00:0.00 n8:5.00:5.00\n", " l\n"},
      {{"BI /W 3 /H 1 /BPC 8 /CS /G ID \x01\n", "\x03 EI 0 0 m 5 5 l S"},
       "t6\nt2 k15 n9:0.00:0.00 n8:5.00:5.00\n", "ID \x01\n\x03\nEI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts[0]);
    ASSERT_EQ(loadParts(c.parts, res), 0);
    EXPECT_TRUE(ipPageContentComplete(page));
    EXPECT_EQ(describe(page->first), c.list);
    std::string out = write();
    EXPECT_NE(out.find(c.written), std::string::npos) << out;
    for (IPVis* v = page->first; v; v = v->next) {
      if (v->type != IP_VIS_INLINE_IMAGE) continue;
      const IPSTRING* data = static_cast<const IPSTRING*>(v->u.image->samples);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->bytes), data->length), "\x01\n\x03");
    }
  }
}

}  // namespace
