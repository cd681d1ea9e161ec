// Text recognition of pages: PDF pages rendered to images, recognised by the OCR engine
// (platform/ocr) and replaced in place by the engine's one-page PDFs; and image pages (a
// loaded TIFF or a scan) recognised, or kept as images only, and inserted into the document
// or opened as a new document. The pages reach the document through an OcrPageTarget: the
// document view in the program, the command-line tool's own document elsewhere. One Ocr lives
// for the program's run; it makes the engine on first use. Everything runs on the calling
// thread; the engine recognises on a thread of its own, polled every 100 ms. Failures are
// recorded for the calling thread (kvoError) and returned: 31 cancelled, 32 an engine failure.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCorvanTaviView;
class CCreateFromScannerDlg;
class OcrEngine;
struct IPDoc;
struct KVODoc;
struct ProgBar;
struct Runway;

// askOcrTextLoss answers.
constexpr int OCR_ASK_NO = 7;
constexpr int OCR_ASK_YES = 6;
constexpr int OCR_ASK_CANCEL = 40146;

// Where recognised pages go: the view of the open document.
class OcrPageTarget {
 public:
  virtual ~OcrPageTarget() = default;
  // The open document (null when none is open); taken again after every page change.
  virtual KVODoc* GetOcrDocument() = 0;
  // CCorvanTaviView::InsertPages: pages first..last (-1, -1 all) of the PDF file after (or
  // before) the 0-based page; 0 or the error (recorded).
  virtual int InsertPages(IPDoc* doc, const char* path, int32_t at, bool after, int32_t first, int32_t last) = 0;
  // CCorvanTaviView::DeletePages: the 0-based pages; 0 or the error.
  virtual int DeletePages(const int32_t* pages, int32_t count) = 0;
  // askOcrTextLoss (showOcrTaskDlg): a page already holds text: OCR_ASK_NO skips it,
  // OCR_ASK_CANCEL ends the run, anything else recognises it.
  virtual int AskOcrTextLoss(bool first, int32_t page) = 0;
  // Opens the PDF as the program's new untitled document (no document was open); 0 or the
  // error.
  virtual int OpenOcrDocument(const char* path) = 0;
  // The progress dialog is attached to the view while a page is recognised and detached
  // while the document changes; the page number is shown in it.
  virtual void AttachOcrProgress(bool attach) {}
  virtual void ShowOcrPage(int32_t number) {}
};

// A document of its own as the target, for work without a view (the conversion's OCR and the
// command-line tool): pages change in an IPDoc the record owns, with a Runway document over it
// made again after every change. Pages that hold text are recognised only when `yes` is set.
class OcrDocumentTarget : public OcrPageTarget {
 public:
  OcrDocumentTarget();
  ~OcrDocumentTarget() override;
  OcrDocumentTarget(const OcrDocumentTarget&) = delete;
  OcrDocumentTarget& operator=(const OcrDocumentTarget&) = delete;
  // Takes the document (opened by the caller); false when its Runway document cannot be made.
  bool Take(IPDoc* doc);
  // Makes the Runway document over the IPDoc again; false on failure (recorded).
  bool Rebuild();
  // Writes the document to path; 0 or the error (recorded).
  int Save(const char* path);
  KVODoc* GetOcrDocument() override { return kdoc; }
  int InsertPages(IPDoc* doc, const char* path, int32_t at, bool after, int32_t first, int32_t last) override;
  int DeletePages(const int32_t* pages, int32_t count) override;
  int AskOcrTextLoss(bool first, int32_t page) override;
  int OpenOcrDocument(const char* path) override;

  Runway* runway = nullptr;
  IPDoc* ipdoc = nullptr;
  KVODoc* kdoc = nullptr;
  bool yes = false;
  int32_t lastInserted = -1;  // first page of the last insert
};

// The conversion's OCR: every page of the PDF at source recognised in the named language
// (style 0 searchable image, 1 editable text) into a new PDF at target; pages that hold text
// are recognised too. 0, 31 when cancelled, or 32 with the cause (no target is left then).
int ocrConvertPdf(const char* source, const char* target, const char* language, int style, ProgBar* progress);
// The same in the language of the preferences (ocrDefaultLanguage), editable or searchable:
// the conversion driver's OCR (kvoSolidSetOcr).
int ocrConvertForKit(const char* source, const char* target, int editable, ProgBar* progress);

class Ocr {
 public:
  Ocr();
  ~Ocr();
  Ocr(const Ocr&) = delete;
  Ocr& operator=(const Ocr&) = delete;

  // Makes the engine and its objects once: 0, or 32 "OCR engine not available" when the
  // engine's library is missing (later calls then answer 0 and every engine call fails).
  int Init();
  // Recognition of the named language (the table of kOcrLanguageNames) and the PDF style
  // (0 "Searchable Image": page image kept under the text; 1 "Editable Text": text only).
  void SetLanguages(const char* language, int pdfStyle);
  // Pages kept as images only (no recognition).
  void SetImageOnly();
  // RecogniseImages when imageMode is set, else RecognisePdfPages: 0, 31 or the error.
  int Run(ProgBar* progress);
  // Recognises the engine's current image page into pdfPath (share of the progress).
  int RecognisePage(float share, ProgBar* progress);
  int RecognisePdfPages(ProgBar* progress);
  int RecogniseImages(ProgBar* progress);
  // Loads an image file (all its pages) into the engine's image for RecogniseImages; 0 or 32.
  int LoadImages(const char* path);
  // Lists the scanning devices into `devices`; the names joined by "," and the default
  // index (-1 none). 0 or 32.
  int EnumerateScanners(std::string* deviceText, int32_t* defaultIndex);
  // Scans the device's pages (source 0 flatbed, 1 feeder, 2 auto) into the engine's image:
  // 0, or 32 ("Scanning Cancelled" when nothing came).
  int ScanPages(int32_t deviceIndex, int32_t source);
  // Empties the engine's image (and removes a scan's file).
  void UnloadImages();

  // The program's commands (OCRDialogs.cpp, with the dialogs): the OCR of the view's PDF
  // (the page range, language and style chosen in a dialog); a PDF from the scanner (a new
  // document) and pages from the scanner inserted into the view's document; the scan loop of
  // the scanner dialogs' OK. Each answers 0, 31 or an error code.
  int RecognisePdf(CCorvanTaviView* view, KVODoc* doc, const char* fontsFolder, int32_t currentPage);
  int CreateFromScanner(CCorvanTaviView* view);
  int InsertFromScanner(CCorvanTaviView* view);
  int Scan(CCorvanTaviView* view, CCreateFromScannerDlg* dialog);
  // The program's own scanning path, without the engine's image store: the pages the device's
  // source (0 flatbed, 1 feeder, 2 automatic) delivers into a new multi-page TIFF at
  // imagePath. owner is the dialog's window (unused by the scanner library). 0, 31 when
  // nothing was scanned, or 32 with the cause.
  int ScanTwain(const char* imagePath, void* owner, int32_t source, const char* device);

  OcrEngine* Engine() const { return engine.get(); }

  // Fields the callers set before a run.
  bool imageMode = false;
  int32_t insertAfter = 0;
  std::vector<std::string> devices;
  OcrPageTarget* view = nullptr;
  std::string fontsDir;
  int32_t firstPage = 0;
  int32_t lastPage = 0;
  int32_t resolution = 300;
  std::string imagePath;
  std::string pdfPath;
  std::string scanPath;
  uint8_t recognise = 1;
  // Pages done by the last run (replaced or inserted) and skipped.
  int32_t pagesDone = 0;
  int32_t pagesSkipped = 0;

 private:
  int placePages(int32_t pageIndex, int before, bool replace);
  std::unique_ptr<OcrEngine> engine;
  int cfg = 0, ocr = 0, img = 0, svr = 0, scan = 0;
};

// Adds the amount to the progress and answers 31 when the user has cancelled, else 0.
int ocrProgressStep(float amount, ProgBar* progress);
// The English name of the spelling language chosen in the preferences, "English" without one.
std::string ocrDefaultLanguage();
