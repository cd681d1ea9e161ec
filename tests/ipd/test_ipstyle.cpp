// Named styles: galley, paragraph and other private dictionaries read from page content are
// registered (stored galley dictionaries checked as outside input), the store survives a save
// and a reopen as qpdf sees it, paragraph styles are made and numbered, lookups inherit
// through Parent, and the alignment tables map both ways.
#include <cstdio>
#include <cstring>
#include <string>

#include "docfixture.h"
#include "global/kvoError.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipnametree.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"

using doctest::DocTest;
using doctest::PdfBuilder;

namespace {

IPObj* key(IPDict* d, const char* k) {
  IPName* n = ipNameFind(k);
  IPDictEntry* e = n && d ? ipDictFindEntry(d, n) : nullptr;
  return e ? &e->value : nullptr;
}

IPArray* styleArray(IPDoc* doc, const char* type) {
  IPObj* v = key(doc->namedStyles, type);
  return v && v->type == IP_ARRAY ? v->u.array : nullptr;
}

IPDict* entry(IPDoc* doc, IPArray* a, int32_t i) {
  IPObj* v = ipArrayGetRaw(a, i);
  if (v && v->type == IP_REF) v = ipDocGetObj(doc, v->u.ref);
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

int32_t intOf(IPDict* d, const char* k) {
  IPObj* v = key(d, k);
  return v && v->type == IP_INT ? v->u.i : -12345;
}

std::string shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Two pages whose content carries private dictionaries; the private ModDate equals the Info
// ModDate, so the private structure is trusted. Page 1 has the Para resource P1 (object 7).
std::string privateLayoutPdf() {
  const std::string page1 =
      "/KestuObject << /Type /Galley /ID 5 /NextPg 1 /NextID 6 /Quad [0 0 0 10 10 10 10 0] /BBox [1 2] >> DP\n"
      "/KestuObject << /Type /Para /Name /P1 >> DP\n"
      "BT /F1 12 Tf 10 10 Td (a) Tj ET\n";
  const std::string page2 =
      "/KestuObject << /Type /Galley /ID 5 /PrevPg 0 /NextPg 99 /PrevID (x) >> DP\n"
      "/KestuObject << /Type /Bullet /Name /B1 >> DP\n"
      "/KestuObject << /Type /Para >> DP\n"
      "BT /F1 12 Tf 10 10 Td (b) Tj ET\n";
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /Tarvo << /ModDate (D:20260101) /MaxGID 3 >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 8 0 R >> "
        "/Para << /P1 7 0 R >> >> >>");
  b.add(PdfBuilder::stream("", page1));
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R /Resources << /Font << /F1 8 0 R >> >> "
        ">>");
  b.add(PdfBuilder::stream("", page2));
  b.add("<< /Type /Para /Name /Body /FontSize 12 >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.add("<< /ModDate (D:20260101) >>");
  return b.build(1, "", "/Info 9 0 R");
}

}  // namespace

// Galley dictionaries from content: malformed stored values are dropped, page numbers become
// page references, an ID already stored for another page is renumbered (its links dropped),
// the same page read again keeps its ID. Para names find the page's Para resource; other types
// get their own array; a Para without a Name leaves the structure untrusted and the page reads on.
TEST_F(DocTest, PrivateDictionariesFromContentAreRegisteredAndChecked) {
  IPDoc* doc = open(privateLayoutPdf());
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  ASSERT_EQ(ipDocHasValidStructure(doc), 1);
  IPPage* p1 = ipDocGetPage(doc, 0);
  ASSERT_EQ(ipPageParse(p1), 0) << kvoErrorMessage();
  EXPECT_EQ(p1->ownStructure, 1);
  IPPage* p2 = ipDocGetPage(doc, 1);
  ASSERT_EQ(ipPageParse(p2), 0) << kvoErrorMessage();

  IPArray* galleys = styleArray(doc, "Galley");
  ASSERT_EQ(ipArrayGetCount(galleys), 2);
  IPDict* first = entry(doc, galleys, 0);
  EXPECT_EQ(intOf(first, "ID"), 5);
  EXPECT_EQ(intOf(first, "Pg"), 0);
  EXPECT_EQ(intOf(first, "NextID"), 6);
  ASSERT_TRUE(key(first, "NextPg") && key(first, "NextPg")->type == IP_REF);
  EXPECT_EQ(key(first, "NextPg")->u.ref, doc->pageRefs[1]);
  EXPECT_NE(key(first, "Quad"), nullptr);
  EXPECT_EQ(key(first, "BBox"), nullptr);

  IPDict* second = entry(doc, galleys, 1);
  EXPECT_EQ(intOf(second, "ID"), 6);
  EXPECT_EQ(intOf(second, "Pg"), 1);
  EXPECT_EQ(key(second, "PrevID"), nullptr);
  EXPECT_EQ(key(second, "NextPg"), nullptr);
  ASSERT_TRUE(key(second, "PrevPg") && key(second, "PrevPg")->type == IP_REF);
  EXPECT_EQ(key(second, "PrevPg")->u.ref, doc->pageRefs[0]);
  EXPECT_EQ(doc->galleyId, 6);
  EXPECT_EQ(ipDocFindGalleyDict(doc, -5), first);

  IPDict* body = entry(doc, styleArray(doc, "Para"), 0);
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(ipStyleGetName(body, "Name"), "Body");
  EXPECT_STREQ(ipStyleGetName(entry(doc, styleArray(doc, "Bullet"), 0), "Name"), "B1");
  EXPECT_EQ(ipDocHasValidStructure(doc), 0);

  // Page 1 read again: its galley keeps ID 5.
  ipPageRelease(p2);
  ipPageRelease(p1);
  doc->structureValid = 1;
  p1 = ipDocGetPage(doc, 0);
  ASSERT_EQ(ipPageParse(p1), 0) << kvoErrorMessage();
  ASSERT_EQ(ipArrayGetCount(galleys), 3);
  EXPECT_EQ(intOf(entry(doc, galleys, 2), "ID"), 5);
  EXPECT_EQ(doc->galleyId, 6);
  ipPageRelease(p1);
}

TEST_F(DocTest, ParaWithoutNameIsErrorThreeAndUntrusted) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  doc->structureValid = 1;
  IPDict* d = ipDictCreate(doc);
  ASSERT_EQ(ipStyleSetNameValue(d, "Type", "Para"), 0);
  EXPECT_EQ(ipStyleRegister(doc->parseContext, d), 3);
  EXPECT_STREQ(kvoErrorMessage(), "Name for para");
  EXPECT_EQ(ipDocHasValidStructure(doc), 0);
  kvoClearError();
  // No Type or no context: nothing.
  EXPECT_EQ(ipStyleRegister(doc->parseContext, ipDictCreate(doc)), 0);
  EXPECT_EQ(ipStyleRegister(nullptr, d), 0);
}

// The galley counter at open is the larger of MaxGID and the stored IDs; IDs that are no
// usable integers count for nothing.
TEST_F(DocTest, GalleyCounterAtOpenTakesTheLarger) {
  struct Case {
    const char* privateDict;
    int32_t counter;
  } cases[] = {
      {"/MaxGID 20 /NamedStyles << /Galley [<< /ID 12 >>] >>", 20},
      {"/MaxGID 3 /NamedStyles << /Galley [<< /ID -12 >> << /ID 4 >>] >>", 12},
      {"/NamedStyles << /Galley [<< /ID 2147483647 >> << /ID (9) >> 7] >>", 0},
      {"/MaxGID 5 /NamedStyles 7", 5},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    b.add(std::string("<< /Type /Catalog /Pages 2 0 R /Tarvo << ") + c.privateDict + " >> >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(doctest::page(2));
    IPDoc* doc = open(b.build(1));
    ASSERT_NE(doc, nullptr) << c.privateDict;
    EXPECT_EQ(doc->galleyId, c.counter) << c.privateDict;
    EXPECT_EQ(doc->galleyIdAtOpen, c.counter) << c.privateDict;
    ASSERT_NE(doc->namedStyles, nullptr);
    EXPECT_EQ(ipArrayGetCount(styleArray(doc, "Galley")), 0) << c.privateDict;
  }
}

// Paragraph styles: one per font and size, names skip those in use; saved, the store is in the
// file without the galley list or in-memory values, and reads back.
TEST_F(DocTest, ParaStylesAreNumberedSavedAndReadBack) {
  IPDoc* doc = open(doctest::textPagesPdf({"BT /F1 12 Tf 10 10 Td (a) Tj ET"}, 200));
  ASSERT_NE(doc, nullptr);
  IPFont* font = ipFontCreateUnicodeFont(doc);
  ASSERT_NE(font, nullptr);
  IPDict* taken = ipDocNewDictObj(doc);
  ASSERT_EQ(ipStyleSetNameValue(taken, "Name", "PStyle3"), 0);
  ASSERT_EQ(ipStyleArrayAppend("Para", taken), 0);
  doc->paraStyleCounter = 2;

  IPDict* a = ParaStyle(doc, 11.0f, font);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(ipStyleGetName(a, "Name"), "PStyle4");
  EXPECT_STREQ(ipStyleGetName(a, "LeadingMode"), "Auto");
  EXPECT_FLOAT_EQ(ipStyleGetReal(a, "Leading"), 1.2f);
  EXPECT_EQ(ipStyleGetFontValue(a), font);
  EXPECT_EQ(ParaStyle(doc, 11.0004f, font), a);
  IPDict* b = ParaStyle(doc, 12.0f, font);
  EXPECT_STREQ(ipStyleGetName(b, "Name"), "PStyle5");
  EXPECT_EQ(ipDocFindParaStyle(doc, font, 12.0f), b);
  EXPECT_EQ(ipDocNextStyleNumber(doc, "Para"), 4);  // three styles, none with an ID
  EXPECT_EQ(ipDocNextStyleNumber(nullptr, "Para"), -1);
  IPDict* gal = ipDictCreate(doc);
  ASSERT_EQ(ipStyleSetInt(gal, "ID", 41), 0);
  ASSERT_EQ(ipStyleArrayAppend("Galley", gal), 0);
  doc->galleyId = 41;

  std::string out = dir.file("styles.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  std::string check = shell("qpdf --check '" + out + "' 2>&1");
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  std::string json = shell("qpdf --json --json-key=qpdf '" + out + "' 2>&1");
  EXPECT_NE(json.find("\"/NamedStyles\""), std::string::npos);
  EXPECT_NE(json.find("\"/PStyle4\""), std::string::npos);
  EXPECT_NE(json.find("\"/MaxGID\": 41"), std::string::npos);
  EXPECT_EQ(json.find("\"/Galley\""), std::string::npos);
  EXPECT_NE(json.find("\"/LeadingMode\": \"/Auto\""), std::string::npos);

  IPDoc* again = openPath(out);
  ASSERT_NE(again, nullptr) << kvoErrorMessage();
  EXPECT_EQ(again->galleyId, 41);
  IPObj name;
  IPDict* read = ipDocFindStyle(again, "Para", "Name", ipObjSetName("PStyle5", &name));
  ASSERT_NE(read, nullptr);
  EXPECT_FLOAT_EQ(ipStyleGetReal(read, "FontSize"), 12.0f);
  EXPECT_EQ(ipStyleGetFontValue(read), nullptr);
}

// The style of a font and size is the latest one without a parent: a paragraph's own copy of a
// style (it has a parent) is passed over however late it was added.
TEST_F(DocTest, ParaStyleOfAFontIsNoParagraphsOwnCopy) {
  IPDoc* doc = open(doctest::textPagesPdf({"BT /F1 12 Tf 10 10 Td (a) Tj ET"}, 200));
  ASSERT_NE(doc, nullptr);
  IPFont* font = ipFontCreateUnicodeFont(doc);
  ASSERT_NE(font, nullptr);
  IPDict* b = ParaStyle(doc, 12.0f, font);
  ASSERT_NE(b, nullptr);
  IPDict* own = ipDocNewDictObj(doc);
  IPObj parent;
  ASSERT_EQ(ipStyleSet(own, "Parent", ipObjSetDict(b, &parent)), 0);
  ASSERT_EQ(ipStyleSetFont(own, font), 0);
  ASSERT_EQ(ipStyleSetReal(own, "FontSize", 12.0f), 0);
  ASSERT_EQ(ipStyleArrayAppend("Para", own), 0);
  EXPECT_EQ(ipDocFindParaStyle(doc, font, 12.0f), b);
  EXPECT_EQ(ipDocFindParaStyle(doc, font, 13.0f), nullptr);
  EXPECT_EQ(ipDocFindParaStyle(doc, nullptr, 12.0f), nullptr);
}

// Inheritance: a derived style finds what it lacks through Parent; a Parent cycle ends.
// Editable copies keep the named style unchanged.
TEST_F(DocTest, DerivedStylesInheritAndEditableCopiesLeaveTheNamedStyle) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  IPDict* named = ipDocNewNamedStyle(doc, ipNameFromStr("Para"));
  ASSERT_NE(named, nullptr);
  EXPECT_STREQ(ipStyleGetName(named, "Name"), "Para1");
  ASSERT_EQ(ipStyleArrayAppend("Para", named), 0);
  ASSERT_EQ(ipStyleSetReal(named, "Leading", 1.5f), 0);
  ASSERT_EQ(ipStyleSetReal(named, "SpaceAfter", 6.0f), 0);

  IPDict* child = ipStyleDerivePara(named);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(ipStyleGetParent(child), named);
  EXPECT_FLOAT_EQ(ipStyleGetReal(child, "Leading"), 1.5f);
  IPDict* owner = nullptr;
  EXPECT_NE(ipStyleLookup(child, ipNameFromStr("Leading"), &owner), nullptr);
  EXPECT_EQ(owner, named);
  EXPECT_TRUE(ipStyleSameName(child, named));
  ASSERT_EQ(ipStyleSetReal(child, "SpaceAfter", 2.0f), 0);

  IPDict* sibling = ipStyleDerivePara(child);
  ASSERT_NE(sibling, nullptr);
  EXPECT_NE(sibling, child);
  EXPECT_EQ(ipStyleGetParent(sibling), named);
  EXPECT_FLOAT_EQ(ipStyleGetReal(sibling, "SpaceAfter"), 2.0f);
  IPDict* edit = ipStyleMakeEditable(child);
  ASSERT_EQ(ipStyleSetReal(edit, "SpaceAfter", 9.0f), 0);
  EXPECT_FLOAT_EQ(ipStyleGetReal(named, "SpaceAfter"), 6.0f);
  EXPECT_FLOAT_EQ(ipStyleGetReal(child, "SpaceAfter"), 2.0f);
  IPObj v;
  EXPECT_EQ(ipDocFindStyle(doc, "Para", "SpaceAfter", ipObjSetReal(9.0f, &v)), edit);

  IPDict* other = ipDictCreate(doc);
  EXPECT_EQ(ipStyleDerive(child), child);
  IPDict* derived = ipStyleDerive(other);
  EXPECT_EQ(ipStyleGetParent(derived), other);

  // A stored cycle: a -> b -> a.
  IPDict* x = ipDictCreate(doc);
  IPDict* y = ipDictCreate(doc);
  ASSERT_EQ(ipDictPutDict(x, "Parent", y), 0);
  ASSERT_EQ(ipDictPutDict(y, "Parent", x), 0);
  EXPECT_EQ(ipStyleGet(x, "Leading"), nullptr);
  EXPECT_EQ(ipStyleGetIntDefault(x, "Leading", 7), 7);
  EXPECT_EQ(ipStyleGetStr(x, "Leading"), nullptr);
}

TEST_F(DocTest, BulletStylesMatchLooselyAndAlignNamesMapBothWays) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  IPDict* bullet = ipDocNewNamedStyle(doc, ipNameFromStr("Bullet"));
  ASSERT_EQ(ipStyleSetReal(bullet, "Indent", 18.0f), 0);
  ASSERT_EQ(ipStyleSetNameValue(bullet, "FontName", "ArialMT"), 0);
  ASSERT_EQ(ipStyleArrayAppend("Bullet", bullet), 0);
  IPDict* probe = ipDictCreate(doc);
  ASSERT_EQ(ipStyleSetReal(probe, "Indent", 18.9f), 0);
  ASSERT_EQ(ipStyleSetNameValue(probe, "FontName", "arial"), 0);
  ASSERT_EQ(ipStyleSetNameValue(probe, "Name", "Other"), 0);
  EXPECT_EQ(ipDocFindBulletStyle(doc, probe), bullet);
  ASSERT_EQ(ipStyleSetReal(probe, "Indent", 19.5f), 0);
  EXPECT_EQ(ipDocFindBulletStyle(doc, probe), nullptr);
  ASSERT_EQ(ipStyleSetReal(probe, "Indent", 18.0f), 0);
  ASSERT_EQ(ipStyleSetInt(probe, "Level", 1), 0);
  EXPECT_EQ(ipDocFindBulletStyle(doc, probe), nullptr);

  struct Align {
    const char* name;
    int letter;
    const char* css;
  } table[] = {{"Start", 'L', "left"},           {"Center", 'C', "center"},   {"End", 'R', "right"},
               {"Justify", 'F', "justify"},      {"JustifyAll", 'A', "justifyAll"},
               {"JustifyRight", 'f', "justifyRight"}};
  for (const Align& a : table) {
    EXPECT_EQ(ipStyleAlignFromName(a.name), a.letter);
    EXPECT_STREQ(ipStyleAlignName(a.letter), a.name);
    EXPECT_STREQ(ipStyleCssAlignName(a.letter), a.css);
  }
  EXPECT_EQ(ipStyleAlignFromName("Middle"), 0);
  EXPECT_EQ(ipStyleAlignFromName(nullptr), 'L');
  EXPECT_STREQ(ipStyleAlignName(0), "Auto");
  EXPECT_STREQ(ipStyleAlignName('Z'), "Start");
  EXPECT_STREQ(ipStyleCssAlignName('Z'), "left");
  EXPECT_STREQ(ipStyleControlName(1), "DeletePara");
  EXPECT_STREQ(ipStyleControlName(7), "None");
  EXPECT_TRUE(ipStyleIsDeletePara("DeletePara"));
  EXPECT_FALSE(ipStyleIsDeletePara("None"));
}

// Stored geometry follows a page transformation once per geometry count; a malformed box ends
// the step with an error.
TEST_F(DocTest, StoredGalleyGeometryIsTransformedOncePerCount) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  IPDict* gal = ipDictCreate(doc);
  ASSERT_EQ(ipStyleSetInt(gal, "ID", 3), 0);
  KVOQuad q{{{0, 0}, {0, 10}, {20, 10}, {20, 0}}};
  ASSERT_EQ(ipStyleSetQuad(gal, &q), 0);
  ASSERT_EQ(ipStyleArrayAppend("Galley", gal), 0);
  IPDict* stored = ipDocFindGalleyDict(doc, 3);
  ASSERT_NE(stored, nullptr);
  doc->geometryModCount = 1;
  IPMatrix shift{1, 0, 0, 1, 5, 7};
  ASSERT_EQ(ipDocTransformStoredGalley(doc, 3, &shift), 0);
  ASSERT_EQ(ipDocTransformStoredGalley(doc, 3, &shift), 0);  // same count: nothing
  IPArray* quad = key(stored, "Quad")->u.array;
  EXPECT_FLOAT_EQ(ipArrayGet(quad, 4)->u.r, 25.0f);
  EXPECT_FLOAT_EQ(ipArrayGet(quad, 5)->u.r, 17.0f);
  EXPECT_EQ(intOf(stored, "ModCount"), 1);

  doc->geometryModCount = 2;
  IPObj bad;
  ASSERT_EQ(ipStyleSet(stored, "BBox", ipObjSetInt(4, &bad)), 0);
  EXPECT_EQ(ipStyleTransformGeometry(doc, stored, &shift), 35);
  kvoClearError();
}
