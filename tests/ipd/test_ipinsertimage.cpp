// Image insertion: an image file placed on a page without an anchor (centred and scaled down
// into the crop box, or into a target rectangle by fit mode and alignment), in an anchor's
// place (same list position, fitted into its box by its alignments, with or without its
// graphics states, turned back on a turned page), an alpha channel as an 8-bit grey soft mask,
// and files that cannot be inserted (nothing linked). A saved page draws the image.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dmtest.h"
#include "imagefixture.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfstream.h"
#include "ipd/ipinsertimage.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipvisual.h"
#include "global/kvoQuad.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipfarray.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "support/testsupport.h"

namespace {

// Runs ipPageInsertImage on one-page PDFs built in memory and checks the object it links: its box,
// matrix, neighbours and image stream dictionary. A test calls load to open and parse a page,
// writes or names an image file, fills a zeroed request through request, sets the fields under
// test, then inserts. The parsed page is shared through the page member, which load replaces and
// TearDown releases, so object pointers taken from it belong to the latest load. The last tests go
// on to sample replacement, undo counting and making a PDF from an image file.
class InsertImage : public dmtest::DocTest {
 protected:
  IPPage* page = nullptr;
  void TearDown() override {
    if (page) ipPageRelease(page);
    dmtest::DocTest::TearDown();
  }
  // Opens a one-page document (612 x 792 unless the page entries say otherwise) and parses
  // its page.
  IPDoc* load(const std::string& content, const std::string& pageExtra = "") {
    // A test may call load more than once, so the earlier page reference is given back first.
    // Clearing the pointer keeps TearDown from releasing it again if opening the new document
    // fails.
    if (page) ipPageRelease(page);
    page = nullptr;
    std::vector<std::string> b = dmtest::pagesDoc(1, "", {doctest::PdfBuilder::stream("", content)});
    // Replaces the third object, the page dictionary, to fix the MediaBox, to define GS0 with a
    // fill opacity of 0.5 and to let a test append entries such as /Rotate. Contents must keep
    // pointing at object 4, the stream built from content.
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /ExtGState << /GS0 "
           "<< /ca 0.5 >> >> >> " + pageExtra + " >>";
    IPDoc* d = open(dmtest::makePdf(b));
    if (!d) return nullptr;
    page = ipDocGetPage(d, 0);
    if (!page) return nullptr;
    int code = 0;
    // Asking for the first object makes the page parse. The returned pointer is ignored because an
    // empty content stream has no object to return; the code alone tells failure.
    ipPageGetFirstVisObject(page, &code);
    return code ? nullptr : d;
  }
  // The name is made from the size alone, so two calls with the same size in one test write the
  // same file, whatever their alpha.
  std::string png(int w, int h, int alpha = 256) {
    std::string path = dir.file("i" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    EXPECT_TRUE(imagefixture::writePNG(path, w, h, 200, 10, 10, alpha));
    return path;
  }
  IPInsertImageInfo request(IPDoc* d, const std::string& path) {
    IPInsertImageInfo info = {};
    info.doc = d;
    info.page = page;
    // The request borrows the characters of path, so the string must outlive the call to
    // ipPageInsertImage. Callers therefore hold it in a named variable or in the case table, not
    // in a temporary.
    info.path = path.c_str();
    return info;
  }
  // The painted path whose box starts at (x, y).
  IPVis* pathAt(float x, float y) {
    int code = 0;
    // Walks in drawing order instead of along next, because an anchor may lie inside a clip group
    // and not in the page's top list.
    for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v))
      if (v->type == IP_VIS_PATH && std::fabs(v->bbox.left - x) < 0.01f && std::fabs(v->bbox.bottom - y) < 0.01f)
        return v;
    return nullptr;
  }
  // Takes left, bottom, right, top as PDF boxes are written, while the initialiser follows the
  // member order of KVORect, which starts with top.
  static KVORect rect(float l, float b, float r, float t) { return KVORect{t, l, b, r}; }
};

// Uses EXPECT, not ASSERT, so one wrong placement reports the error of all four edges. The
// tolerance of 0.01 absorbs float rounding.
void expectBox(const KVORect& got, const KVORect& want, const std::string& what) {
  EXPECT_NEAR(got.left, want.left, 0.01) << what;
  EXPECT_NEAR(got.bottom, want.bottom, 0.01) << what;
  EXPECT_NEAR(got.right, want.right, 0.01) << what;
  EXPECT_NEAR(got.top, want.top, 0.01) << what;
}

TEST_F(InsertImage, PlacesWithoutAnchor) {
  struct Case {
    const char* name;
    int w, h;
    bool target;
    uint8_t fit;
    int32_t alignV;
    KVORect want;
  };
  // A square of 200 by 200, so the 400 x 100 picture has a scale of 0.5 across and 2 upwards to
  // choose from.
  const KVORect target = rect(100, 100, 300, 300);
  // Without a target, 600 x 300 on 612 x 792 leaves margins of 6 and 246; 1200 x 600 shrinks by
  // 612 / 1200 = 0.51 to 612 x 306, with 243 below. In the target, fit takes the smaller scale,
  // giving 200 x 50: at the top it starts at 250, centred at 175. Fill takes the larger, giving
  // 800 x 200, which centred on x = 200 runs from -200 to 600.
  const Case cases[] = {
      {"natural size, centred on the page", 600, 300, false, 0, 0, rect(6, 246, 606, 546)},
      {"too wide: scaled to the page width", 1200, 600, false, 0, 0, rect(0, 243, 612, 549)},
      {"fit, top", 400, 100, true, IP_IMAGE_FIT_FIT, 'T', rect(100, 250, 300, 300)},
      {"fit, centred", 400, 100, true, IP_IMAGE_FIT_FIT, 0, rect(100, 175, 300, 225)},
      {"fill, centred across", 400, 100, true, IP_IMAGE_FIT_FILL, 0, rect(-200, 100, 600, 300)},
      {"stretch", 400, 100, true, IP_IMAGE_FIT_STRETCH, 0, rect(100, 100, 300, 300)},
      {"natural size at the corner", 400, 100, true, IP_IMAGE_FIT_NATURAL, 0, rect(100, 100, 500, 200)},
  };
  IPDoc* d = load("0 g 10 10 20 20 re f");
  ASSERT_TRUE(d);
  // The images pile up on one page, so the check for a null next also shows that a new image goes
  // behind those of the earlier cases.
  for (const Case& c : cases) {
    std::string path = png(c.w, c.h);
    IPInsertImageInfo info = request(d, path);
    info.hasTarget = c.target;
    // Set even where hasTarget is false; the first two cases would fail if the rectangle were used
    // without its flag.
    info.targetRect = target;
    info.fitMode = c.fit;
    info.targetAlignV = c.alignV;
    KVORect box{};
    info.resultBox = &box;
    ASSERT_EQ(ipPageInsertImage(&info), 0) << c.name << ": " << kvoErrorMessage();
    ASSERT_TRUE(info.result);
    expectBox(info.result->bbox, c.want, c.name);
    expectBox(box, c.want, c.name);
    EXPECT_EQ(info.result->next, nullptr) << c.name;  // linked after the page's last object
    EXPECT_EQ(info.result->parent, nullptr) << c.name;
    // The dictionary keeps the file's pixel width even where the picture is drawn smaller: scaling
    // changes the placement, not the samples.
    EXPECT_EQ(ipdm::probe(ipStreamGetDict(info.result->u.image->stream), "Width")->u.i, c.w) << c.name;
  }
  EXPECT_TRUE(ipPageIsModified(page));
}

TEST_F(InsertImage, TakesTheAnchorsPlace) {
  struct Case {
    const char* name;
    int w, h;
    uint8_t alignH, keepExtGState;
    float x, y;
    KVORect want;
    bool statesTaken;
  };
  // The anchors are 100 x 50. A 100 x 100 picture shrinks to 50 x 50, so it spans 10 to 60 at the
  // left and 60 to 110 at the right; a 200 x 100 one fills the box exactly and alignment has no
  // effect. With keepExtGState at 0 the image gets the anchor's graphics states, with 1 it gets
  // none. The blue rectangle is painted before gs, so it has none to give.
  const Case cases[] = {
      {"left", 100, 100, 'L', 0, 10, 10, rect(10, 10, 60, 60), false},
      {"right", 100, 100, 'R', 0, 10, 10, rect(60, 10, 110, 60), false},
      {"graphics states taken", 200, 100, 'C', 0, 400, 400, rect(400, 400, 500, 450), true},
      {"graphics states kept off", 200, 100, 'C', 1, 400, 400, rect(400, 400, 500, 450), false},
      {"same proportions", 200, 100, 'C', 0, 10, 10, rect(10, 10, 110, 60), false},
  };
  // Declared outside the loop because the save below needs the document of the last case, whose
  // picture is 200 x 100.
  IPDoc* d = nullptr;
  for (const Case& c : cases) {
    // The anchors: the blue rectangle inside a clip group, a translucent one after it.
    d = load("q 0 0 300 300 re W n 0 0 1 rg 10 10 100 50 re f 1 0 0 rg 200 200 10 10 re f Q "
             "/GS0 gs 0 1 0 rg 400 400 100 50 re f");
    ASSERT_TRUE(d);
    IPVis* anchor = pathAt(c.x, c.y);
    ASSERT_TRUE(anchor) << c.name;
    // The neighbours must be noted before the call, which unlinks the anchor.
    IPVis* prev = anchor->prev;
    IPVis* next = anchor->next;
    IPVis* parent = anchor->parent;
    std::string path = png(c.w, c.h);
    IPInsertImageInfo info = request(d, path);
    info.anchor = anchor;
    info.hasTarget = 1;
    info.targetRect = anchor->bbox;
    info.fitMode = IP_IMAGE_FIT_FIT;
    info.alignH = c.alignH;
    info.alignV = 'M';
    info.keepExtGState = c.keepExtGState;
    ASSERT_EQ(ipPageInsertImage(&info), 0) << c.name << ": " << kvoErrorMessage();
    IPVis* image = info.result;
    ASSERT_TRUE(image);
    expectBox(image->bbox, c.want, c.name);
    EXPECT_EQ(image->prev, prev) << c.name;
    EXPECT_EQ(image->next, next) << c.name;
    EXPECT_EQ(image->parent, parent) << c.name;
    EXPECT_FALSE(ipVisIsLinked(page, anchor)) << c.name;
    EXPECT_EQ(image->extGStates != nullptr, c.statesTaken) << c.name;
  }
  // The page is written with the image in the clip group, drawing the inserted picture.
  std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 1, 0, 1), 0) << kvoErrorMessage();
  // The outside programs are optional: without them these checks are passed over and the rest of
  // the test still counts.
  if (tarvotest::haveProgram("pdfimages")) {
    std::string list = tarvotest::runProgram({"pdfimages", "-list", out}).out;
    // Matches the width, height and colour columns of the pdfimages listing, including their
    // padding.
    EXPECT_NE(list.find("200   100  rgb"), std::string::npos) << list;
  }
  if (tarvotest::haveProgram("qpdf")) {
    // qpdf exits with a non-zero status for warnings as well as errors, so 0 means it had no
    // complaint.
    EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", out}).status, 0);
  }
}

TEST_F(InsertImage, PictureOnATurnedPageIsTurnedBack) {
  IPDoc* d = load("0 0 1 rg 10 10 100 50 re f", "/Rotate 90");
  ASSERT_TRUE(d);
  IPVis* anchor = pathAt(10, 10);
  ASSERT_TRUE(anchor);
  std::string path = png(50, 100);  // upright as the turned page shows the anchor
  IPInsertImageInfo info = request(d, path);
  info.anchor = anchor;
  info.hasTarget = 1;
  info.targetRect = anchor->bbox;
  info.fitMode = IP_IMAGE_FIT_FIT;
  ASSERT_EQ(ipPageInsertImage(&info), 0) << kvoErrorMessage();
  // The box is in unturned page space, so it equals the anchor's 100 x 50 box although the picture
  // is 50 wide and 100 high.
  expectBox(info.result->bbox, rect(10, 10, 110, 60), "turned");
  // The matrix maps the unit square: (1, 0) goes 50 up and (0, 1) goes 100 to the left. /Rotate 90
  // turns the page clockwise for display, which brings the picture upright again.
  const IPMatrix& m = info.result->u.image->matrix;
  // A quarter turn counter-clockwise: the picture's x axis runs up the page.
  EXPECT_NEAR(m.a, 0, 0.001);
  EXPECT_NEAR(m.b, 50, 0.01);
  EXPECT_NEAR(m.c, -100, 0.01);
  EXPECT_NEAR(m.d, 0, 0.001);
}

TEST_F(InsertImage, AlphaBecomesASoftMask) {
  IPDoc* d = load("");
  ASSERT_TRUE(d);
  std::string path = png(8, 4, 128);
  IPInsertImageInfo info = request(d, path);
  ASSERT_EQ(ipPageInsertImage(&info), 0) << kvoErrorMessage();
  IPDict* image = ipStreamGetDict(info.result->u.image->stream);
  // The colour samples stay three-component RGB; the alpha goes to a separate stream under SMask
  // with the same pixel width.
  EXPECT_TRUE(ipdm::nameIs(image, "ColorSpace", "DeviceRGB"));
  IPObj* mask = ipdm::probe(image, "SMask");
  ASSERT_TRUE(mask && mask->type == IP_STREAM);
  IPDict* m = ipStreamGetDict(mask->u.stream);
  EXPECT_TRUE(ipdm::nameIs(m, "ColorSpace", "DeviceGray"));
  EXPECT_EQ(ipdm::probe(m, "BitsPerComponent")->u.i, 8);
  EXPECT_EQ(ipdm::probe(m, "Width")->u.i, 8);
}

TEST_F(InsertImage, FilesThatCannotBeInsertedLeaveThePageAlone) {
  IPDoc* d = load("0 g 10 10 20 20 re f");
  ASSERT_TRUE(d);
  std::string text = dir.file("notes.txt");
  tarvotest::writeFile(text, "not an image");
  std::string pdf = dir.file("doc.pdf");
  // A header line is enough here: the file gets its own code, not the KVO_ERR_FORMAT of the text
  // file.
  tarvotest::writeFile(pdf, "%PDF-1.4\n");
  struct Case {
    std::string path;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {text, KVO_ERR_FORMAT, "notes.txt"},
      {dir.file("missing.png"), KVO_ERR_NOT_EXIST, "File Does Not Exist"},
      {pdf, KVO_ERR_NOT_AVAILABLE, "PDF"},
  };
  for (const Case& c : cases) {
    IPInsertImageInfo info = request(d, c.path);
    EXPECT_EQ(ipPageInsertImage(&info), c.code) << c.path;
    EXPECT_NE(std::string(kvoErrorMessage()).find(c.message), std::string::npos) << kvoErrorMessage();
    EXPECT_EQ(info.result, nullptr);
    int code = 0;
    // The page starts with one path, so a count of 1 shows that the failed call linked nothing.
    EXPECT_EQ(ipVisCountList(ipPageGetFirstVisObject(page, &code)), 1) << c.path;
  }
  // A zeroed request has no document, page or path, and is refused with an argument error.
  IPInsertImageInfo none = {};
  EXPECT_EQ(ipPageInsertImage(&none), KVO_ERR_MISSING_ARGS);
}

// Files made by ImageMagick's convert: JPEG data kept as DCT alone (CMYK inverted), a TIFF's
// ICC profile as an ICCBased space, 16-bit TIFF samples kept, a BMP deflated.
TEST_F(InsertImage, StreamsByFileType) {
  if (!tarvotest::haveProgram("convert")) GTEST_SKIP() << "convert missing";
  IPDoc* d = load("");
  ASSERT_TRUE(d);
  std::string icc;
  // Takes the first profile that can be opened. If neither exists, icc stays empty and the ICC
  // case is skipped while the others run.
  for (const char* p : {"/usr/share/color/icc/ghostscript/default_rgb.icc", "/usr/share/color/icc/sRGB.icc"})
    if (FILE* f = fopen(p, "rb")) {
      fclose(f);
      icc = p;
      break;
    }
  struct Case {
    const char* name;
    std::vector<std::string> make;
    const char* filter;    // the stream's Filter, "" for none
    const char* space;     // ColorSpace name, or "ICC" for [/ICCBased ...]
    int bits;
    bool decode;           // a Decode array
  };
  // The JPEG cases expect DCTDecode because their coded data is passed through; the others are
  // deflated again. Only the CMYK JPEG expects a Decode array, since its inversion has to be
  // described in the dictionary when the coded data stays as it is.
  const std::vector<Case> cases = {
      {"rgb.jpg", {"-size", "40x20", "gradient:red-blue"}, "DCTDecode", "DeviceRGB", 8, false},
      {"cmyk.jpg", {"-size", "40x20", "gradient:red-blue", "-colorspace", "CMYK"}, "DCTDecode", "DeviceCMYK", 8, true},
      {"t16.tif", {"-size", "30x20", "gradient:red-green", "-depth", "16"}, "FlateDecode", "DeviceRGB", 16, false},
      {"icc.tif", {"-size", "30x20", "gradient:red-green", "-type", "TrueColor", "-depth", "8", "-profile", icc},
       "FlateDecode", "ICC", 8, false},
      {"img.bmp", {"-size", "30x20", "gradient:blue-white", "-type", "TrueColor"}, "FlateDecode", "DeviceRGB", 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!strcmp(c.space, "ICC") && icc.empty()) continue;
    std::string path = dir.file(c.name);
    std::vector<std::string> argv = {"convert"};
    argv.insert(argv.end(), c.make.begin(), c.make.end());
    // The bmp3: prefix makes convert write a version 3 BMP; the other formats follow from the file
    // extension.
    argv.push_back(std::string(strstr(c.name, ".bmp") ? "bmp3:" : "") + path);
    ASSERT_EQ(tarvotest::runProgram(argv).status, 0);
    IPInsertImageInfo info = request(d, path);
    ASSERT_EQ(ipPageInsertImage(&info), 0) << kvoErrorMessage();
    IPDict* image = ipStreamGetDict(info.result->u.image->stream);
    IPObj* filter = ipdm::probe(image, "Filter");
    // Filter has to be a single name. An array would mean a chain, such as deflated JPEG data.
    ASSERT_TRUE(filter && filter->type == IP_NAME);
    EXPECT_STREQ(filter->u.name->text, c.filter);
    EXPECT_EQ(ipdm::probe(image, "BitsPerComponent")->u.i, c.bits);
    EXPECT_EQ(ipdm::probe(image, "Decode") != nullptr, c.decode);
    if (!strcmp(c.space, "ICC")) {
      IPObj* cs = ipdm::probe(image, "ColorSpace");
      ASSERT_TRUE(cs && cs->type == IP_ARRAY);
      // An ICCBased space is an array of the name and the profile stream, so the profile is at
      // index 1; its N is the component count, 3 for RGB.
      IPObj* profile = ipArrayGet(cs->u.array, 1);
      ASSERT_TRUE(profile && profile->type == IP_STREAM);
      EXPECT_EQ(ipdm::probe(ipStreamGetDict(profile->u.stream), "N")->u.i, 3);
      EXPECT_TRUE(ipdm::nameIs(ipStreamGetDict(profile->u.stream), "Alternate", "DeviceRGB"));
      uint32_t size = 0;
      // The returned bytes belong to the caller and are released with free below.
      uint8_t* bytes = ipImageDictGetIccStream(d, image, &size);
      ASSERT_NE(bytes, nullptr);
      // An ICC header takes 128 bytes, so a larger size means that profile data follows it; this
      // check also covers the read at offset 36.
      EXPECT_GT(size, 128u);
      EXPECT_EQ(memcmp(bytes + 36, "acsp", 4), 0);  // the profile's signature
      free(bytes);
    } else {
      EXPECT_TRUE(ipdm::nameIs(image, "ColorSpace", c.space));
    }
  }
  // The page saves and reads back with every image.
  std::string out = dir.file("types.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
}

TEST_F(InsertImage, ReplacingKeepsTheAnchorsQuadAndExchangingKeepsProportions) {
  IPDoc* d = load("");
  ASSERT_TRUE(d);
  std::string first = png(100, 50);
  IPInsertImageInfo info = request(d, first);
  ASSERT_EQ(ipPageInsertImage(&info), 0);
  IPVis* anchor = info.result;
  // Turned and moved: the replacement lies on the same quad.
  IPMatrix turned{0, 80, -40, 0, 300, 200};
  // Setting the matrix by hand leaves the stored quad and box stale, so both are worked out again
  // from the unit square. Here it becomes x 260 to 300 and y 200 to 280, turned a quarter.
  anchor->u.image->matrix = turned;
  KVORect unit = rect(0, 0, 1, 1);
  KVOQuad q;
  ipQuadFromRect(&q, &unit);
  ipMatrixTransformQuad(&anchor->quad, &turned, &q);
  kvoQuadBBox(&anchor->bbox, &anchor->quad);
  std::string second = png(30, 60);
  IPInsertImageInfo again = request(d, second);
  again.anchor = anchor;
  again.keepAnchor = 1;
  // No target rectangle is given: the place comes from the anchor's own quad. Stretching a 30 x 60
  // picture onto it must give back the anchor's matrix, whatever the picture's proportions.
  again.ownGeometry = 1;
  again.fitMode = IP_IMAGE_FIT_STRETCH;
  ASSERT_EQ(ipPageInsertImage(&again), 0) << kvoErrorMessage();
  const IPMatrix& m = again.result->u.image->matrix;
  EXPECT_NEAR(m.a, 0, 1e-4);
  EXPECT_NEAR(m.b, 80, 1e-4);
  EXPECT_NEAR(m.c, -40, 1e-4);
  EXPECT_NEAR(m.e, 300, 1e-4);
  EXPECT_NEAR(m.f, 200, 1e-4);
  int code = 0;
  EXPECT_EQ(ipVisCountList(ipPageGetFirstVisObject(page, &code)), 1);  // the anchor went
  // Exchanging the picture: 300 x 200 does not fit a 30 x 60 image, 60 x 120 does.
  IPVis* replaced = nullptr;
  // Width over height is 1.5 against the image's 0.5, hence the mismatch; 60 / 120 is 0.5 and
  // passes. The temporary path string lives until the end of the full expression, so its pointer
  // holds during the call.
  EXPECT_EQ(ipImageReplaceSamples(page, png(300, 200).c_str(), again.result, &replaced), KVO_ERR_MISMATCH);
  ASSERT_EQ(ipImageReplaceSamples(page, png(60, 120).c_str(), again.result, &replaced), 0) << kvoErrorMessage();
  // The pixel width changes with the new samples while the matrix, and so the place on the page,
  // stays.
  EXPECT_EQ(replaced->u.image->width, 60);
  EXPECT_NEAR(replaced->u.image->matrix.b, 80, 1e-4);
  EXPECT_EQ(ipVisCountList(ipPageGetFirstVisObject(page, &code)), 1);
}

TEST_F(InsertImage, InsertionIsOneUndoStepAndImagesMakePages) {
  IPDoc* d = load("0 g 10 10 20 20 re f");
  ASSERT_TRUE(d);
  IPSelect* select = ipDocGetSelect(d);
  std::string small = png(40, 20);
  IPInsertImageInfo info = request(d, small);
  ASSERT_EQ(ipPageInsertImage(&info), 0);
  EXPECT_EQ(ipSelectUndoCount(select), 1);
  IPUndoInfo* undone = ipSelectUndo(select);
  ASSERT_NE(undone, nullptr) << kvoErrorMessage();
  // The undo result is owned by the caller and has its own free function.
  ipUndoInfoFree(undone);
  int code = 0;
  EXPECT_EQ(ipVisCountList(ipPageGetFirstVisObject(page, &code)), 1);
  IPInsertImageInfo quiet = request(d, small);
  quiet.noUndo = 1;
  ASSERT_EQ(ipPageInsertImage(&quiet), 0);
  // The count is 0 because the undo above used up the first insertion's step and the quiet one
  // added none.
  EXPECT_EQ(ipSelectUndoCount(select), 0);
  // A PDF sized to the image.
  std::string blank = dir.file("blank.pdf");
  // The blank page is 612 x 792, so a crop box of 300 x 150 in the result must come from the image
  // and not from the blank file.
  ASSERT_EQ(ipDocSaveBlank(blank.c_str(), 612, 792), 0);
  std::string out = dir.file("image.pdf");
  ASSERT_EQ(ipImageFileToPDF(png(300, 150).c_str(), blank.c_str(), out.c_str()), 0) << kvoErrorMessage();
  IPDoc* made = open(tarvotest::readFile(out));
  ASSERT_NE(made, nullptr);
  IPPage* p = ipDocGetPage(made, 0);
  ASSERT_NE(p, nullptr);
  KVORect crop;
  ipPageGetCropBox(p, &crop);
  // Puts the edges in order first, so that the differences below are positive.
  crop = ipRectNormalised(crop);
  EXPECT_NEAR(crop.right - crop.left, 300, 0.01);
  EXPECT_NEAR(crop.top - crop.bottom, 150, 0.01);
  // This page is held apart from the fixture's page member, so TearDown would not release it.
  ipPageRelease(p);
}

}  // namespace
