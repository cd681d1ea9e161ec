// Text recognition through the Ocr with a document of its own, and the scanner layer's page
// writer fed frames of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoImageStream.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "platform/ocr/ocrengine.h"
#include "platform/scan/sanescan.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"
#include "support/testsupport.h"
#include "windows/source/tavi/GlyphReader.h"
#include "windows/source/tavi/OCR.h"

namespace {

// ---- the page writer

struct FakeFrames : ScanFrameSource {
  std::vector<ScanFrameFormat> formats;
  std::vector<std::vector<uint8_t>> data;
  // Index of the next frame to start, so the one being read is data[frame - 1]; Read must
  // therefore follow a successful StartFrame.
  size_t frame = 0;
  size_t offset = 0;
  bool StartFrame(ScanFrameFormat* f, std::string* error) override {
    if (frame >= formats.size()) {
      *error = "no frame";
      return false;
    }
    *f = formats[frame];
    offset = 0;
    frame++;
    return true;
  }
  long Read(uint8_t* buffer, long size) override {
    const std::vector<uint8_t>& d = data[frame - 1];
    // Hands out at most what is left of the frame, so 0 marks its end: 30 bytes asked for 20 at a
    // time come as 20, 10, 0.
    long n = std::min<long>(size, static_cast<long>(d.size() - offset));
    if (n > 0) memcpy(buffer, d.data() + offset, static_cast<size_t>(n));
    offset += static_cast<size_t>(n);
    return n;
  }
};

struct FrameCase {
  const char* name;
  // In order: frame kind (0 grey, 1 RGB, 2 to 4 the single colours), last-frame flag, bytes per
  // line, pixels per line, lines (-1 when unknown) and bits per sample.
  std::vector<ScanFrameFormat> formats;
  std::vector<size_t> bytes;  // delivered per frame
  int expected;
};

// A good frame delivers bytes per line times lines: 10 * 3 = 30 for "grey", so 29 and 31 both
// fail. With the height unknown, whole lines are enough: 40 bytes make 4 lines, while 35 stop
// inside one. "depth 4" has consistent sizes (20 pixels in 10 bytes), which leaves the depth
// itself as the reason to refuse it.
TEST(ScanWritePage, FramesBecomeOnePageOrFail) {
  const FrameCase cases[] = {
      {"grey", {{0, 1, 10, 10, 3, 8}}, {30}, SCAN_OK},
      {"bilevel", {{0, 1, 2, 10, 3, 1}}, {6}, SCAN_OK},
      {"grey 16", {{0, 1, 20, 10, 3, 16}}, {60}, SCAN_OK},
      {"rgb", {{1, 1, 30, 10, 2, 8}}, {60}, SCAN_OK},
      {"three frames", {{2, 0, 10, 10, 2, 8}, {3, 0, 10, 10, 2, 8}, {4, 1, 10, 10, 2, 8}}, {20, 20, 20}, SCAN_OK},
      {"height unknown", {{0, 1, 10, 10, -1, 8}}, {40}, SCAN_OK},
      {"short read", {{0, 1, 10, 10, 3, 8}}, {29}, SCAN_FAILED},
      {"too much", {{0, 1, 10, 10, 3, 8}}, {31}, SCAN_FAILED},
      {"partial line", {{0, 1, 10, 10, -1, 8}}, {35}, SCAN_FAILED},
      {"line shorter than pixels", {{1, 1, 10, 10, 3, 8}}, {30}, SCAN_FAILED},
      {"depth 4", {{0, 1, 10, 20, 3, 4}}, {30}, SCAN_FAILED},
      {"frames differ", {{2, 0, 10, 10, 2, 8}, {3, 1, 12, 12, 2, 8}}, {20, 24}, SCAN_FAILED},
      {"colour frame missing", {{2, 0, 10, 10, 2, 8}, {3, 1, 10, 10, 2, 8}}, {20, 20}, SCAN_FAILED},
      {"huge", {{0, 1, 1 << 30, 1 << 30, 1 << 20, 8}}, {0}, SCAN_FAILED},
      {"empty", {{0, 1, 10, 10, 0, 8}}, {0}, SCAN_FAILED},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFrames frames;
    frames.formats = c.formats;
    // One buffer per frame, in step with formats. The fill value does not matter, since the checks
    // look at the result and the error, not at the picture.
    for (size_t b : c.bytes) frames.data.emplace_back(b, 0x5A);
    tarvotest::TempDir dir;
    std::string path = dir.file("page.tif");
    KVOImageStream* tiff = kvoImageStreamCreate(KVO_IMAGE_TIFF, path.c_str());
    ASSERT_NE(tiff, nullptr);
    std::string error;
    EXPECT_EQ(scanWritePage(&frames, tiff, 75, &error), c.expected) << error;
    // The error text must be set exactly when the call fails, so a failure without a message is
    // caught as well.
    EXPECT_EQ(error.empty(), c.expected == SCAN_OK) << error;
    kvoImageStreamClose(tiff);
  }
}

// ---- the engine without its library

TEST(OcrEngine, MissingLibraryAnswersNotLoaded) {
  // No library has this name, so the engine object exists unloaded, and each call below must
  // return the not-loaded answer instead of reaching for a missing function.
  OcrEngine engine("libtarvo-no-such-recogniser.so");
  EXPECT_FALSE(engine.Loaded());
  int cfg = 0, img = 0;
  EXPECT_EQ(engine.Engine_Initialize(), OCR_ANSWER_NOT_LOADED);
  EXPECT_NE(engine.LastErrorText().find("not installed"), std::string::npos);
  EXPECT_EQ(engine.Cfg_Create(&cfg), OCR_ANSWER_NOT_LOADED);
  EXPECT_EQ(engine.Img_OCR(img, 0, 255, OCR_RUN_START), OCR_ANSWER_NOT_LOADED);
  EXPECT_EQ(engine.Svr_SaveToFile(1, u"x.pdf"), OCR_ANSWER_NOT_LOADED);
  EXPECT_EQ(engine.Scan_Enumerate(1, nullptr, 0, 0), OCR_ANSWER_NOT_LOADED);
}

// ---- recognition of a document's pages

// A document of blank pages standing in for the view; insertion can be made to fail.
struct DocTarget : OcrPageTarget {
  Runway* runway = runwayCreate(nullptr);
  IPDoc* ipdoc = nullptr;
  KVODoc* kdoc = nullptr;
  bool failInsert = false;
  int deletes = 0;
  // Each page is 10 wider than the one before (200, 210, 220), so a test can tell from the width
  // which page stands at an index.
  explicit DocTarget(int pages) {
    ipdoc = ipDocNew();
    for (int i = 0; i < pages; i++) ipDocAppendBlankPage(ipdoc, 200 + 10 * i, 100);
    rebuild();
  }
  // The KVODoc was built over ipdoc and runway, so it goes first, by the call that leaves ipdoc
  // alone for the next line to free.
  ~DocTarget() override {
    kvoDocFreeKeepIPDoc(kdoc);
    ipDocFree(ipdoc);
    runwayFree(runway);
  }
  // Makes a new KVODoc after each change of pages; a pointer fetched earlier from GetOcrDocument
  // is dead once InsertPages or DeletePages has got this far.
  void rebuild() {
    if (kdoc) kvoDocFreeKeepIPDoc(kdoc);
    kdoc = kvoDocCreateFromIPDoc(runway, ipdoc, 0);
  }
  KVODoc* GetOcrDocument() override { return kdoc; }
  int InsertPages(IPDoc* doc, const char* path, int32_t at, bool after, int32_t first, int32_t last) override {
    // Fails before touching the document, so the page count afterwards shows what the caller did
    // on its own.
    if (failInsert) {
      KVO_SET_ERROR(16, "Unable To Insert Page/s into Document");
      return 16;
    }
    int32_t inserted = -1;
    // The flag passed here is the reverse of after: 0 when the pages go behind the given one.
    int rc = ipDocInsertPagesFromFile(doc, path, at, after ? 0 : 1, &inserted, first, last, 1);
    rebuild();
    return rc;
  }
  int DeletePages(const int32_t* pages, int32_t count) override {
    deletes++;
    // Counts down so that, with ascending indices, a deletion does not shift those still to come:
    // for {1, 2}, removing 1 first would turn page 2 into page 1.
    for (int32_t i = count - 1; i >= 0; i--) ipDocDeletePage(ipdoc, pages[i]);
    rebuild();
    return 0;
  }
  // Agrees at once, so a run goes through without a user.
  int AskOcrTextLoss(bool, int32_t) override { return OCR_ASK_YES; }
  int OpenOcrDocument(const char*) override { return 0; }
  // A page that cannot be fetched gives width 0 from the zeroed box; a fetched one is released
  // before returning.
  float width(int32_t index) {
    IPPage* page = ipDocGetPage(ipdoc, index);
    KVORect box{};
    if (page) ipPageGetCropBox(page, &box);
    if (page) ipPageRelease(page);
    return box.right - box.left;
  }
};

class OcrRun : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  void SetUp() override {
    OcrEngine probe;
    // The tests of this fixture need the real recognition library; without it they are skipped,
    // not failed.
    if (!probe.Loaded()) GTEST_SKIP() << "no text recognition library";
    ASSERT_EQ(ipdInit(), 0);
    started = true;
  }
  void TearDown() override {
    if (started) ipdTerminate();
  }
  // Googletest calls TearDown even after SetUp has skipped or failed, so this records whether
  // ipdInit succeeded and has to be undone.
  bool started = false;
};

TEST_F(OcrRun, PageIsReplacedInPlace) {
  DocTarget doc(3);
  Ocr ocr;
  ASSERT_EQ(ocr.Init(), 0);
  ocr.SetLanguages("English", 1);
  ocr.view = &doc;
  ocr.resolution = 72;
  // Page indices start at 0, so this run covers just the middle page, the one 210 wide.
  ocr.firstPage = ocr.lastPage = 1;
  EXPECT_EQ(ocr.Run(nullptr), 0) << kvoErrorMessage();
  EXPECT_EQ(ocr.pagesDone, 1);
  ASSERT_EQ(ipDocGetPageCount(doc.ipdoc), 3);
  // The recognised page keeps the old page's place and size; its neighbours are untouched.
  EXPECT_NEAR(doc.width(0), 200, 0.5);
  // The replaced page gets a wider tolerance than its neighbours, but one still far below the step
  // of 10 between pages, so a page in the wrong place would show.
  EXPECT_NEAR(doc.width(1), 210, 1.5);
  EXPECT_NEAR(doc.width(2), 220, 0.5);
}

// Run must hand back the insertion's own code, 16, and must not have called DeletePages: the old
// page may go only once its replacement is in, or its content would be lost.
TEST_F(OcrRun, FailedInsertKeepsThePage) {
  DocTarget doc(2);
  doc.failInsert = true;
  Ocr ocr;
  ASSERT_EQ(ocr.Init(), 0);
  ocr.SetLanguages("English", 0);
  ocr.view = &doc;
  ocr.resolution = 72;
  ocr.firstPage = 0;
  ocr.lastPage = 1;
  EXPECT_EQ(ocr.Run(nullptr), 16);
  EXPECT_EQ(doc.deletes, 0);
  EXPECT_EQ(ipDocGetPageCount(doc.ipdoc), 2);
  EXPECT_EQ(ocr.pagesDone, 0);
}

TEST_F(OcrRun, MissingLanguageDataNamesItsPackage) {
  tarvotest::TempDir empty;
  const char* old = getenv("TESSDATA_PREFIX");
  // Copied because the later setenv may invalidate the text getenv returned; after that, old only
  // tells whether the variable was set at all.
  std::string saved = old ? old : "";
  setenv("TESSDATA_PREFIX", empty.path.c_str(), 1);
  DocTarget doc(1);
  Ocr ocr;
  ASSERT_EQ(ocr.Init(), 0);
  ocr.SetLanguages("German", 0);
  ocr.view = &doc;
  ocr.resolution = 72;
  EXPECT_EQ(ocr.Run(nullptr), KVO_ERR_SYSTEM);
  EXPECT_NE(std::string(kvoErrorMessage()).find("tesseract-ocr-deu"), std::string::npos) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(doc.ipdoc), 1);
  if (old) setenv("TESSDATA_PREFIX", saved.c_str(), 1);
  else unsetenv("TESSDATA_PREFIX");
}

// A page of one Times line, for the glyphs of its font.
class GlyphRead : public OcrRun {
 protected:
  void open() {
    // The doubled backslash leaves \256 for the PDF reader, an octal code that the font's standard
    // encoding maps to the fi ligature.
    const std::string content = "BT /F1 14 Tf 10 40 Td (Hamburg 1972.\\256) Tj ET";
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"};
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); i++) {
      // Taken before the object is appended, so it is the byte position where the object starts,
      // as the cross-reference table requires.
      offsets.push_back(pdf.size());
      pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    // Six entries: the free entry 0, then the five objects in order.
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (size_t off : offsets) {
      char line[32];
      // A cross-reference entry is exactly 20 bytes long, and the blank before the newline is part
      // of that; readers find entries by this fixed size.
      snprintf(line, sizeof line, "%010zu 00000 n \n", off);
      pdf += line;
    }
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::string path = dir.path + "/times.pdf";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(pdf.data(), 1, pdf.size(), f);
    fclose(f);
    doc = ipDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    page = ipDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    IPVis* v = ipPageGetFirstVisObject(page, nullptr);
    while (v && v->type != IP_VIS_TEXT) v = v->next;
    ASSERT_NE(v, nullptr);
    font = v->u.text.font;
  }
  // The page goes before its document, and the base class shuts the library down last. Both
  // pointers are still null when the fixture was skipped and open never ran.
  void TearDown() override {
    if (page) ipPageRelease(page);
    if (doc) ipDocFree(doc);
    OcrRun::TearDown();
  }
  tarvotest::TempDir dir;
  IPDoc* doc = nullptr;
  IPPage* page = nullptr;
  IPFont* font = nullptr;
};

TEST_F(GlyphRead, GlyphsAreReadAgainstTheLeadLetters) {
  open();
  GlyphReader reader;
  std::string error;
  if (!reader.Start("English", &error)) GTEST_SKIP() << error;
  // Letters whose case only the lead letters tell (o, x, s), a descender, digits, a full stop.
  for (char code : std::string("Hamburgoxs1972.ifjIt")) {
    std::u16string got;
    GlyphReader::Result r = reader.Read(page, font, static_cast<unsigned char>(code), &got, &error);
    EXPECT_EQ(r, GlyphReader::kRead) << "code " << code << ": " << error;
    EXPECT_EQ(got, std::u16string(1, static_cast<char16_t>(code))) << "code " << code;
  }
  // The fi ligature (its code in the standard encoding) stands for the ligature's character.
  std::u16string got;
  EXPECT_EQ(reader.Read(page, font, 0256, &got, &error), GlyphReader::kRead) << error;
  EXPECT_EQ(got, u"\uFB01");
  // Filled beforehand so that the check below shows Read clearing the text for a glyph without
  // ink, not merely leaving it alone.
  got = u"?";
  EXPECT_EQ(reader.Read(page, font, ' ', &got, &error), GlyphReader::kEmpty);
  EXPECT_TRUE(got.empty());
}

TEST_F(GlyphRead, MissingDataRefusesToStartNamingThePackage) {
  tarvotest::TempDir empty;
  const char* old = getenv("TESSDATA_PREFIX");
  std::string saved = old ? old : "";
  setenv("TESSDATA_PREFIX", empty.path.c_str(), 1);
  GlyphReader reader;
  std::string error;
  // With no language given, the missing package named is the English one.
  EXPECT_FALSE(reader.Start(nullptr, &error));
  EXPECT_NE(error.find("tesseract-ocr-eng"), std::string::npos) << error;
  if (old) setenv("TESSDATA_PREFIX", saved.c_str(), 1);
  else unsetenv("TESSDATA_PREFIX");
}

}  // namespace
