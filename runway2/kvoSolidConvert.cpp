// The conversion driver over the conversion kit. The kit's programs do Word, presentation and
// HTML output; PDF/A, page renders, contained images and the OCR PDF are made here, as kit
// converters of this module, from the document engine. A page range goes to the kit as a
// temporary PDF of those pages, made here too.
#include "runway2/kvoSolidConvert.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfobject.h"
#include "ipd/ipimage.h"
#include "ipd/ippage.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "platform/convert/convertkit.h"
#include "rip/rip.h"
#include "runway2/exportPNG.h"
#include "runway2/kvopdfa.h"
#include "runway2/picEnum.h"

namespace {

// Carries out one KVOSolidJob. Convert matches the keyword to a routine, which sets options on a
// converter and passes it to kvoSolidRun; that adds the source, the progress handler, the page
// extractor and the table export, then starts the conversion. The converter classes here do their
// work in Run and report trouble by throwing or by a status per output file. Convert turns both
// into the recorded error, and the state of that record is its answer. The OCR and table routines
// are globals that have to be installed before a job needing them runs.
std::string utf8(const ichar* text) {
  if (!text) return {};
  char* s = istrtoUTF8Alloc(text);
  std::string out = s ? s : "";
  free(s);
  return out;
}

// The engine's last error as a message for an exception.
std::string engineFailure(const char* what) {
  // The engine's message is copied before the error is cleared. Convert records the exception's
  // text afresh as a system error, so nothing is lost by clearing here.
  std::string message = what;
  if (kvoErrorCode()) message += std::string(": ") + kvoErrorMessage();
  kvoClearError();
  return message;
}

// Closes the document when a handle goes out of scope, which is what lets the Run methods throw
// from the middle of a page loop without closing it themselves.
struct DocCloser {
  void operator()(IPDoc* doc) const { ipDocFree(doc); }
};
using DocHandle = std::unique_ptr<IPDoc, DocCloser>;

DocHandle openSource(const std::string& path) {
  DocHandle doc(ipDocOpen(path.c_str()));
  if (!doc) throw std::runtime_error(engineFailure(("cannot open " + path).c_str()));
  return doc;
}

// The pages of the source (every page when none are named), in the document's order, as a new
// unencrypted PDF.
int extractPages(const std::string& source, const std::vector<int32_t>& pages, const std::string& path,
                 std::string* message) {
  // A raw pointer rather than a DocHandle: this function reports by code and message, so every
  // return after the open has to free the document itself.
  IPDoc* doc = ipDocOpen(source.c_str());
  if (!doc) {
    *message = engineFailure("cannot open the source");
    return KVO_ERR_OPEN;
  }
  int32_t count = ipDocGetPageCount(doc);
  // The set sorts the numbers and drops duplicates, so 7, 3, 3 gives pages 3 and 7 in that order.
  std::set<int32_t> keep(pages.begin(), pages.end());
  int rc = 0;
  if (keep.empty())
    for (int32_t p = 1; p <= count; p++) keep.insert(p);
  // The copy is unencrypted: a document whose permissions forbid taking its content out
  // (without its owner password) is not handed over.
  if (doc->encrypted && !ipDocGetCopyPermission(doc) && !ipDocHasOwnerRights(doc)) {
    *message = "the document is protected: extraction is not permitted";
    ipDocFree(doc);
    return KVO_ERR_READ;
  }
  // The set is sorted, so testing its first and last members covers all of them. It is still empty
  // here when the document has no pages, and the message then reads "pages 0-0".
  if (keep.empty() || *keep.begin() < 1 || *keep.rbegin() > count) {
    *message = "pages " + std::to_string(keep.empty() ? 0 : *keep.begin()) + "-" +
               std::to_string(keep.empty() ? 0 : *keep.rbegin()) + ": the document has " + std::to_string(count) +
               " pages";
    rc = KVO_ERR_RANGE;
  }
  // Deletes from the back so that the indexes still to be visited do not shift. With 5 pages and
  // pages 2 and 4 kept, indexes 4, 2 and 0 go in that order; going forwards, deleting index 0
  // would move page 2 into its place. The first failing deletion ends the loop.
  for (int32_t i = count - 1; !rc && i >= 0; i--)
    if (!keep.count(i + 1)) rc = ipDocDeletePage(doc, i);
  if (!rc) {
    // Encryption is dropped before saving, since the copy is meant to be read without a password.
    ipDocSetEncryption(doc, 0);
    rc = ipDocSaveScratch(path.c_str(), doc, 0, 0, 0, 0, 0);
  }
  // The range check has already written its own message, and that one is kept; the engine's error
  // is used for a failed deletion or save.
  if (rc && message->empty()) *message = engineFailure("cannot write the pages");
  ipDocFree(doc);
  return rc;
}

// PDF/A: the document saved in the archive form, its images made compatible.
class PdfAConverter : public SolidFramework::Converters::Converter {
 public:
  PdfAConverter() : Converter(SolidFramework::Converters::Kind::PdfA) {}

 protected:
  void Run(const std::string& source, const std::string& target) override {
    DocHandle doc = openSource(source);
    IPSerialise* s = ipSerialiseCreate(target.c_str(), doc.get());
    if (!s) throw std::runtime_error(engineFailure("cannot save the PDF/A file"));
    ipSerialiseSetOptions(s, 0, 0, 0, 0, 1);
    ipSerialiseSetCallbacks(s, nullptr, kvoMakeImagesPDFACompatible, kvoRenderForPDFA, kvoReplaceObjectByPicture,
                            nullptr);
    // The PDF/A mode is engine state outside this document, so the previous value is put back as
    // soon as ipSerialise returns, before its code is looked at. Throwing first would leave the
    // mode switched on for later work.
    int32_t mode = ipGetPDFAMode();
    ipSetPDFAMode(1);
    int rc = ipSerialise(s);
    ipSetPDFAMode(mode);
    // A cancel gets its own exception so that Convert can record it as a cancel and not as a
    // system failure.
    if (rc == KVO_ERR_CANCEL) throw SolidFramework::Cancelled();
    if (rc) throw std::runtime_error(engineFailure("cannot save the PDF/A file"));
  }
};

// Page images (ConversionType 1, PNG at PageDPI) or the images the pages contain
// (ConversionType 0, PNG at their own size), one file a page or image in the output folder.
class ImageConverter : public SolidFramework::Converters::Converter {
 public:
  ImageConverter() : Converter(SolidFramework::Converters::Kind::Image) {}

 protected:
  void Run(const std::string& source, const std::string&) override {
    DocHandle doc = openSource(source);
    int32_t count = ipDocGetPageCount(doc.get());
    // Without the option the converter extracts images; rendering has to be asked for with the
    // value 1.
    bool render = Option("ConversionType", 0) == 1;
    int dpi = Option("PageDPI", 300);
    for (int32_t i = 0; i < count; i++) {
      // i pages are finished at this point, so the first report is 0 of count. A true result from
      // Report means the user asked to stop.
      if (Report(u"Converting", i, count)) throw SolidFramework::Cancelled();
      // With a page range the source is a PDF of just those pages, so the index no longer gives
      // the original number. For pages 5 and 7, index 0 is named 5 and index 1 is named 7. This
      // relies on the range being ascending, as kvoSolidPageList builds it, because extractPages
      // keeps document order.
      int32_t number = PageRange().empty() ? i + 1 : PageRange()[static_cast<size_t>(i)];
      IPPage* page = ipDocGetPage(doc.get(), i);
      if (!page) throw std::runtime_error(engineFailure("cannot read a page"));
      // Extraction needs the page's parsed objects; a render goes straight to the rasteriser. The
      // page is not held by a handle, so it is released by hand before the throw.
      if (!render && ipPageParse(page) != 0) {
        ipPageRelease(page);
        throw std::runtime_error(engineFailure("cannot read a page"));
      }
      if (render)
        renderPage(doc.get(), page, number, dpi);
      else
        writeImages(page, number);
      ipPageRelease(page);
    }
  }

 private:
  // Builds an output path from a fixed pattern: "page-%04d.png" with 7 gives "page-0007.png", and
  // "image-%04d-%03d.png" with 12 and 3 gives "image-0012-003.png". A pattern with one number
  // ignores b.
  std::string file(const char* format, int32_t a, int32_t b = 0) {
    char name[64];
    snprintf(name, sizeof name, format, a, b);
    return OutputDirectory() + "/" + name;
  }

  void renderPage(IPDoc* doc, IPPage* page, int32_t number, int dpi) {
    std::string path = file("page-%04d.png", number);
    int width = 0, height = 0;
    KVORect area;
    ripPageOutputSize(page, static_cast<float>(dpi), 0, &width, &height, &area);
    RipJob job{};
    job.doc = doc;
    job.page = page;
    snprintf(job.outputPath, sizeof job.outputPath, "%s", path.c_str());
    job.outputFormat = RIP_OUTPUT_PNG;
    job.colourDevice = RIP_DEVICE_RGB;
    job.quality = 85;
    // The job points at the local area and does not copy it, so the job must not be used after
    // this function returns.
    job.area = &area;
    job.width = static_cast<float>(width);
    job.height = static_cast<float>(height);
    job.resolution = dpi;
    job.bandBudget = 20000;
    job.glyphBitmapLimit = 60;
    job.printing = 1;
    job.antiAlias = 1;
    int rc = ripRender(&job);
    // A page drawn with parts left out still counts as a good result, provided the job says it ran
    // to the end.
    if (rc == RIP_ERR_PAGE_PARTLY && job.completed) rc = 0;
    // The outcome travels as the result's status, so the error record is emptied; otherwise
    // engineFailure could attach this page's message to a later, unrelated failure.
    kvoClearError();
    AddResult(path, rc);
  }

  void writeImages(IPPage* page, int32_t number) {
    int32_t count = 0;
    IPVis** images = ipPageGetImageArray(page, &count, 1);
    // Starts the loop with an empty error record, so that the code read below for a picture that
    // cannot be made belongs to that picture.
    kvoClearError();
    for (int32_t k = 0; k < count; k++) {
      // The number is the image's place in the array. A failed image still uses up its number, so
      // the names of the others do not depend on it.
      std::string path = file("image-%04d-%03d.png", number, k + 1);
      IPObj value{};
      IPStream* stream = ipImageGetStreamObj(images[k]);
      // The status that stands when the image has no stream.
      int rc = KVO_ERR_NO_SUCH_OBJECT;
      if (stream) {
        ipObjSetStream(stream, &value);
        PictureInfo* pic = pictureFromStream(page, &value);
        if (pic) {
          pic->image = images[k];
          // The picture's own width and height are passed as the output size, so the image is not
          // scaled to the page.
          rc = generatePNG(page, pic, nullptr, path.c_str(), nullptr, pic->info.width, pic->info.height, 72, 1.0f, 4, 0);
          pictureFree(pic);
        } else {
          // A failure without a recorded error still needs a nonzero status, or it would be listed
          // as a success.
          rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_FORMAT;
        }
      }
      kvoClearError();
      // A failed image becomes a result and not an exception, so the rest of the page is still
      // tried. kvoSolidRun finds the bad status afterwards.
      AddResult(path, rc);
    }
    // Frees the array alone; its entries are not released here.
    free(images);
  }
};

// Whether the source is encrypted (the kit's programs then get a plain copy). A source that
// does not open is left to the converter, which reports it.
bool isEncrypted(const std::string& path) {
  IPDoc* doc = ipDocOpen(path.c_str());
  bool encrypted = doc && doc->encrypted;
  ipDocFree(doc);
  // Drops the error of a failed open, so that this probe leaves no trace and the converter's own
  // open is the one reported.
  kvoClearError();
  return encrypted;
}

// Both pointers stay null until the setters below are called, and both are tested before use.
KVOSolidOcrFn gOcr = nullptr;
KVOSolidTablesFn gTables = nullptr;

// The tables of the source as SYLK, through the table export the program installed.
int writeTables(const std::string& source, const std::string& path, std::string* message) {
  if (!gTables) {
    *message = "no table export installed";
    return KVO_ERR_NOT_READY;
  }
  int rc = gTables(source.c_str(), path.c_str());
  // Falls back to the general text for the code when the export recorded no message. The
  // assignment copies the text, so clearing the error next does no harm.
  if (rc) *message = kvoErrorMessage() && *kvoErrorMessage() ? kvoErrorMessage() : kvoErrorText(rc);
  kvoClearError();
  return rc;
}

// The OCR PDF: pages recognised by the OCR that the program installed. The kit's OCR data
// folder, when it is there, is where the engine finds its languages.
class OcrConverter : public SolidFramework::Converters::Converter {
 public:
  OcrConverter() : Converter(SolidFramework::Converters::Kind::Pdf) {}

 protected:
  void Run(const std::string& source, const std::string& target) override {
    if (!gOcr) throw std::runtime_error("OCR engine not available");
    const std::string& data = SolidFramework::Imaging::Ocr::TesseractDataDirectory();
    struct stat st;
    // Tesseract finds its languages through this variable. It is set just when the folder exists,
    // so a wrong setting does not hide a value already in the environment; when it does exist, it
    // replaces that value for the whole process.
    if (!data.empty() && stat(data.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) setenv("TESSDATA_PREFIX", data.c_str(), 1);
    // The third argument is the editable flag: OcrType 0 gives 1, while type 1, also the default,
    // gives 0 and keeps the page images.
    int rc = gOcr(source.c_str(), target.c_str(), Option("OcrType", 1) == 0, ipGetProgress());
    if (rc == KVO_ERR_CANCEL) throw SolidFramework::Cancelled();
    if (rc) throw std::runtime_error(kvoErrorMessage() && *kvoErrorMessage() ? kvoErrorMessage() : "OCR failed");
  }
};

}  // namespace

// Passing null removes the routine, after which OcrConverter throws before it looks at the source.
void kvoSolidSetOcr(KVOSolidOcrFn ocr) { gOcr = ocr; }

void kvoSolidSetTables(KVOSolidTablesFn tables) { gTables = tables; }

// For 3 to 8, parity 1 gives 4, 6, 8 and parity 2 gives 3, 5, 7; any other parity keeps all six.
// The list is empty when first is greater than last.
std::vector<int32_t> kvoSolidPageList(int32_t first, int32_t last, int32_t parity) {
  std::vector<int32_t> pages;
  for (int32_t p = first; p <= last; p++) {
    if (parity == 1 && p % 2 != 0) continue;
    if (parity == 2 && p % 2 == 0) continue;
    pages.push_back(p);
  }
  return pages;
}

// Compares whole words, unlike the substring tests in Convert, so "docx" is not taken for "doc".
int kvoSolidWordFormat(const char* keyword) {
  if (!keyword) return 0;
  if (!strcmp(keyword, "rtf")) return 1;
  if (!strcmp(keyword, "txt")) return 2;
  if (!strcmp(keyword, "doc")) return 3;
  if (!strcmp(keyword, "docx")) return 4;
  return 0;
}

bool kvoSolidInit(const ichar* libraryFolder, const ichar* ocrFolder) {
  std::string folder = utf8(libraryFolder);
  SolidFramework::Platform::Platform::SupportPlatformIndependentPaths(true);
  if (!SolidFramework::Setup(folder)) {
    KVO_SET_ERROR(KVO_ERR_NOT_READY, "Couldn't initialize SolidFramework @ '%s'", folder.c_str());
    return false;
  }
  // The OCR folder is not checked at this point and cannot make the start fail; OcrConverter::Run
  // tests it when it is needed.
  SolidFramework::Imaging::Ocr::SetTesseractDataDirectoryLocation(utf8(ocrFolder));
  return true;
}

void kvoSolidProgress(ProgBar* progress, SolidFramework::ProgressEventArgs& event) {
  if (!progress) return;
  kvoProgressMessageW(progress, 1, event.GetStatusDescription().c_str());
  // An event without a known total updates the message but leaves the percentage as it was.
  if (event.MaxProgress > 0)
    kvoProgressSetPercent(progress, static_cast<float>(event.Progress), static_cast<float>(event.MaxProgress));
  if (kvoProgressCheckCancel(progress)) event.Cancel();
}

bool kvoSolidRun(SolidFramework::Converters::Converter& converter, const ichar* source, const ichar* target) {
  converter.AddSourceFile(utf8(source));
  ProgBar* progress = ipGetProgress();
  // The record is fetched once on the calling thread and captured, so the handler does not depend
  // on which thread raises the event.
  converter.SetProgressHandler([progress](SolidFramework::ProgressEventArgs& e) { kvoSolidProgress(progress, e); });
  converter.SetPageExtractor(extractPages);
  converter.SetTableWriter(writeTables);
  converter.SetPlainSource(isEncrypted(utf8(source)));
  if (progress) kvoProgressMessage(progress, 0, "%hs", "Processing");
  std::string out = utf8(target);
  int status = 0;
  if (!out.empty()) {
    status = converter.ConvertTo(out, true);
  } else {
    status = converter.Convert();
    // Without a target each output file has its own status, and the first nonzero one fails the
    // run by name. The files already written stay where they are.
    for (const SolidFramework::ConversionResult& r : converter.GetResults())
      if (r.GetStatus() != 0) {
        KVO_SET_ERROR(KVO_ERR_SYSTEM, "SolidFramework: %s: conversion status %d", r.path.c_str(), r.GetStatus());
        return false;
      }
  }
  if (status != 0) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "SolidFramework: conversion status %d", status);
    return false;
  }
  return true;
}

void KVOSolidJob::SetPageRange(SolidFramework::Converters::Converter& converter) {
  if (allPages) return;
  converter.SetPageRange(SolidFramework::PageRange(kvoSolidPageList(firstPage, lastPage, parity)));
}

bool KVOSolidJob::ToHtml() {
  SolidFramework::Converters::PdfToHtmlConverter c;
  c.SetOption("Images", 2);
  c.SetOption("ImageType", 3);
  c.SetOption("ExactMode", 1);
  SetPageRange(c);
  return kvoSolidRun(c, source, target);
}

// The tables come through writeTables, so kvoSolidSetTables must have installed an export
// beforehand; the same holds for ToCsv.
bool KVOSolidJob::ToExcel() {
  SolidFramework::Converters::PdfToExcelConverter c;
  c.SetOption("SingleTable", 0);
  c.SetOption("KeepNonTableContent", 0);
  c.SetOption("DetectTiledPages", 1);
  SetPageRange(c);
  return kvoSolidRun(c, source, target);
}

bool KVOSolidJob::ToCsv() {
  SolidFramework::Converters::PdfToDataConverter c;
  c.SetOption("ExportFormat", 0);
  c.SetOption("DelimiterOption", 0);
  c.SetOption("SingleTable", 0);
  c.SetOption("DetectTiledPages", 1);
  SetPageRange(c);
  return kvoSolidRun(c, source, target);
}

bool KVOSolidJob::ToPowerPoint() {
  SolidFramework::Converters::PdfToPowerPointConverter c;
  c.SetOption("TextAnnotationsAsSpeakerNotes", 1);
  c.SetOption("DetectLists", 1);
  c.SetOption("AutoRotate", 1);
  SetPageRange(c);
  return kvoSolidRun(c, source, target);
}

// SetPageRange is not called, so firstPage, lastPage and parity have no effect here or in
// ToOcrPdf.
bool KVOSolidJob::ToPdfA() {
  PdfAConverter c;
  c.SetOption("ValidationMode", 4);
  return kvoSolidRun(c, source, target);
}

// outputPath is used as a folder here. The empty target makes kvoSolidRun take its Convert branch
// and check each page's status, and ConversionType 1 selects renderPage.
bool KVOSolidJob::RenderPages() {
  ImageConverter c;
  c.SetOutputDirectory(utf8(outputPath));
  c.SetOption("OverwriteMode", 1);
  SetPageRange(c);
  c.SetOption("ConversionType", 1);
  c.SetOption("PageDPI", 300);
  c.SetOption("OutputType", 3);
  return kvoSolidRun(c, source, u"");
}

bool KVOSolidJob::ExtractImages() {
  ImageConverter c;
  c.SetOutputDirectory(utf8(outputPath));
  c.SetOption("OverwriteMode", 1);
  SetPageRange(c);
  c.SetOption("ConversionType", 0);
  c.SetOption("OutputType", 0);
  return kvoSolidRun(c, source, u"");
}

// A keyword with neither form, such as plain "ocr", sets no OcrType, and the converter's default
// of 1 makes a searchable PDF.
bool KVOSolidJob::ToOcrPdf() {
  OcrConverter c;
  if (strstr(keyword, "e-ocr"))
    c.SetOption("OcrType", 0);
  else if (strstr(keyword, "s-ocr"))
    c.SetOption("OcrType", 1);
  c.SetOption("OcrEngine", 2);
  return kvoSolidRun(c, source, target);
}

// The fallback for keywords that match nothing in Convert; one that kvoSolidWordFormat does not
// know arrives here as output type 0.
bool KVOSolidJob::ToWord() {
  SolidFramework::Converters::PdfToWordConverter c;
  c.SetOption("HeaderAndFooterMode", 0);
  c.SetOption("ReconstructionMode", 0);
  c.SetOption("OutputType", kvoSolidWordFormat(keyword));
  SetPageRange(c);
  return kvoSolidRun(c, source, target);
}

bool KVOSolidJob::Convert() {
  target = outputPath;
  bool ok = false;
  try {
    // These are substring tests and the first match wins, so their order matters: a keyword
    // holding both "pdf" and "ocr" would go to ToPdfA. "e-ocr" matches none of the earlier words
    // and reaches ToOcrPdf; "docx" falls through to ToWord.
    if (strstr(keyword, "html"))
      ok = ToHtml();
    else if (strstr(keyword, "xlsx"))
      ok = ToExcel();
    else if (strstr(keyword, "csv"))
      ok = ToCsv();
    else if (strstr(keyword, "pptx"))
      ok = ToPowerPoint();
    else if (strstr(keyword, "pdf"))
      ok = ToPdfA();
    else if (strstr(keyword, "render"))
      ok = RenderPages();
    else if (strstr(keyword, "images"))
      ok = ExtractImages();
    else if (strstr(keyword, "ocr"))
      ok = ToOcrPdf();
    else
      ok = ToWord();
  } catch (const SolidFramework::Cancelled&) {
    // The cancel recorded by the progress record stands.
    if (kvoErrorCode() != KVO_ERR_CANCEL) KVO_SET_ERROR(KVO_ERR_CANCEL, "User cancelled operation");
  } catch (const std::exception& e) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "SolidFramework: %s", e.what());
  }
  // The return value is read from the error record, so an error left over from a step that was
  // recovered must not outlive a successful run.
  if (ok) kvoClearError();
  // A routine that failed without a recorded error still failed.
  if (!ok && !kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_SYSTEM, "SolidFramework: conversion failed");
  return kvoErrorCode() == 0;
}
