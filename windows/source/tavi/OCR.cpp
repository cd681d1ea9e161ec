// Text recognition of PDF pages and of image pages through the OCR engine.
#include "windows/source/tavi/OCR.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "global/appshell.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "platform/ocr/ocrengine.h"
#include "platform/scan/sanescan.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPic.h"
#include "runway2/runway.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/utils/strTable.h"

namespace {

// Decodes UTF-8 into the UTF-16 the engine's calls take. The lead byte tells how many bytes
// follow, and a sequence cut off by the end of the string stops there.
std::u16string wide(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t u = c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Drops the length bits of the lead byte. For the bytes C3 A9, extra is 1 and C3 & 1F gives 3;
    // the loop below then makes (3 << 6) | 29 = E9.
    if (extra) u &= (0x3F >> extra);
    i++;
    for (int k = 0; k < extra && i < s.size(); k++, i++) u = (u << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    if (u >= 0x10000) {
      // Values past 16 bits become a surrogate pair: 1F600 less 10000 is F600, which gives D83D
      // and DE00.
      u -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (u >> 10));
      out += static_cast<char16_t>(0xDC00 + (u & 0x3FF));
    } else {
      out += static_cast<char16_t>(u);
    }
  }
  return out;
}

// A new temporary file name with the extension (the file is created empty).
std::string tempName(const char* extension) {
  char path[512];
  // A failure gives an empty name, which callers must test before they use the path.
  if (kvoTmpNameExt(path, sizeof path, extension)) return std::string();
  return path;
}

std::string text(int id) { return getCorvanString(id); }

// The engine's detail after a failing call.
std::string detail(OcrEngine* engine) {
  if (!engine || engine->LastErrorText().empty()) return std::string();
  return ": " + engine->LastErrorText();
}

}  // namespace

int ocrProgressStep(float amount, ProgBar* progress) {
  // The step is booked before the cancel is asked for, so a cancelled run still shows the progress
  // made. The caller must clean up when this returns KVO_ERR_CANCEL.
  kvoProgressStep(progress, amount);
  return kvoProgressCheckCancel(progress) ? KVO_ERR_CANCEL : 0;
}

std::string ocrDefaultLanguage() {
  const LanguageRow* row = nullptr;
  CorvanPreferences* prefs = getCorvanPreferences();
  // The preferences may be absent, hold no language row or give an empty name; each of these falls
  // through to English.
  if (prefs && prefsGetLanguage(prefs, &row) >= 0 && row) {
    const char* name = prefsLanguageName(row);
    if (name && *name) return name;
  }
  return "English";
}

OcrDocumentTarget::OcrDocumentTarget() = default;

OcrDocumentTarget::~OcrDocumentTarget() {
  // The KVODoc is built over the IPDoc and made in the runway, so it goes first. Its free call
  // leaves the IPDoc alone, which is why that is freed separately.
  if (kdoc) kvoDocFreeKeepIPDoc(kdoc);
  if (ipdoc) ipDocFree(ipdoc);
  if (runway) runwayFree(runway);
}

bool OcrDocumentTarget::Rebuild() {
  // The KVODoc is thrown away and made anew after each change of the pages, so a pointer to it, or
  // to a page of it, must not be kept across InsertPages, DeletePages or Take. Without an IPDoc
  // there is nothing to build, which counts as success.
  if (kdoc) kvoDocFreeKeepIPDoc(kdoc);
  kdoc = nullptr;
  if (!ipdoc) return true;
  if (!runway) runway = runwayCreate(nullptr);
  kdoc = runway ? kvoDocCreateFromIPDoc(runway, ipdoc, 0) : nullptr;
  return kdoc != nullptr;
}

bool OcrDocumentTarget::Take(IPDoc* doc) {
  if (ipdoc && ipdoc != doc) {
    if (kdoc) kvoDocFreeKeepIPDoc(kdoc);
    kdoc = nullptr;
    ipDocFree(ipdoc);
  }
  // Ownership passes here, before Rebuild can fail. A caller that gets false must not free the
  // document, as the destructor will do it.
  ipdoc = doc;
  return Rebuild();
}

int OcrDocumentTarget::Save(const char* path) {
  if (!ipdoc) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "No document to save");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  // The KVODoc is dropped before saving and not rebuilt, so kdoc stays null after Save until the
  // next Rebuild.
  if (kdoc) kvoDocFreeKeepIPDoc(kdoc);
  kdoc = nullptr;
  int rc = ipDocSave(path, ipdoc, 0, 0, 0, 0, 1);
  if (rc) return kvoErrorCode() ? kvoErrorCode() : rc;
  return 0;
}

int OcrDocumentTarget::InsertPages(IPDoc* doc, const char* path, int32_t at, bool after, int32_t first,
                                   int32_t last) {
  int32_t inserted = -1;
  // The call takes a "before" flag, the reverse of the after parameter, hence 0 for after and 1
  // for before.
  int rc = ipDocInsertPagesFromFile(doc, path, at, after ? 0 : 1, &inserted, first, last, 1);
  // Rebuild runs even when the insertion failed, so kdoc matches whatever state the IPDoc is in.
  // The insertion's own error wins over one from Rebuild.
  if (!Rebuild() && !rc) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (rc) return rc;
  lastInserted = inserted;
  return 0;
}

int OcrDocumentTarget::DeletePages(const int32_t* pages, int32_t count) {
  std::vector<int32_t> order(pages, pages + count);
  std::sort(order.rbegin(), order.rend());  // later pages first: the indexes stay valid
  int rc = 0;
  for (int32_t p : order) {
    rc = ipDocDeletePage(ipdoc, p);
    // The first failure stops the loop; pages deleted up to then stay deleted, and Rebuild still
    // runs to show that.
    if (rc) break;
  }
  if (!Rebuild() && !rc) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  return rc;
}

// Nobody is asked: the answer is fixed by the yes member and is never a cancel.
int OcrDocumentTarget::AskOcrTextLoss(bool, int32_t) { return yes ? OCR_ASK_YES : OCR_ASK_NO; }

int OcrDocumentTarget::OpenOcrDocument(const char* path) {
  IPDoc* doc = ipDocOpen(path);
  if (!doc) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ;
  // On failure the document already belongs to this object, so it is not freed here.
  if (!Take(doc)) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  lastInserted = 0;
  return 0;
}

// Opens the source, has each page replaced by its recognised version in memory and saves the
// result to the target. The source file is only read from. Apart from a cancel, every failure
// comes out as KVO_ERR_SYSTEM.
int ocrConvertPdf(const char* source, const char* target, const char* language, int style, ProgBar* progress) {
  OcrDocumentTarget doc;
  doc.yes = true;
  IPDoc* in = source ? ipDocOpen(source) : nullptr;
  if (!in || !doc.Take(in)) {
    // If the file opened but Take failed, no new error is set, so the one from Take is not covered
    // by a wrong reason.
    if (!in) KVO_SET_ERROR(KVO_ERR_SYSTEM, "Cannot open %s", source ? source : "");
    return KVO_ERR_SYSTEM;
  }
  Ocr ocr;
  ocr.view = &doc;
  int rc = ocr.Init();
  if (!rc) {
    ocr.SetLanguages(language, style);
    ocr.firstPage = 0;
    // A document without pages gives -1; Run then does nothing, the check below is passed over and
    // the document is saved as it is.
    ocr.lastPage = ipDocGetPageCount(doc.ipdoc) - 1;
    rc = ocr.Run(progress);
  }
  // Run also returns 0 when it could fetch no page at all, so the count has to be looked at to
  // tell that from success.
  if (!rc && ocr.pagesDone == 0 && ocr.lastPage >= 0) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "No page was recognised");
    rc = KVO_ERR_SYSTEM;
  }
  if (!rc) rc = doc.Save(target);
  if (rc && rc != KVO_ERR_CANCEL && rc != KVO_ERR_SYSTEM) {
    // Any other failure of the run is the conversion's failure.
    std::string message = kvoErrorMessage() ? kvoErrorMessage() : "";
    // The message was copied into a string first, because setting the new error may overwrite the
    // text it came from.
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "%s", message.c_str());
    rc = KVO_ERR_SYSTEM;
  }
  if (rc) kvoUnlink(target);
  return rc;
}

int ocrConvertForKit(const char* source, const char* target, int editable, ProgBar* progress) {
  // Style 0 keeps the image layer in the PDF; an editable result asks for style 1, which turns
  // that layer off.
  return ocrConvertPdf(source, target, ocrDefaultLanguage().c_str(), editable ? 1 : 0, progress);
}

Ocr::Ocr() = default;

Ocr::~Ocr() {
  if (!engine) return;
  // Handles exist only if the engine's library was loaded. They must go before
  // Engine_Uninitialize, and the engine object last, since it carries these calls. RecognisePage
  // destroys its own saver and sets svr to 0, so normally none is left here.
  if (engine->Loaded()) {
    if (img) engine->Img_Destroy(img);
    if (ocr) engine->Ocr_Destroy(ocr);
    if (cfg) engine->Cfg_Destroy(cfg);
    if (svr) engine->Svr_Destroy(svr);
    if (scan) engine->Scan_Destroy(scan);
    engine->Engine_Uninitialize();
  }
  engine.reset();
}

int Ocr::Init() {
  // ScanPages and EnumerateScanners call Init as well, so a second call must not create the
  // handles again.
  if (engine) return 0;
  engine = std::make_unique<OcrEngine>();
  if (!engine->Loaded()) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "OCR engine not available");
    return KVO_ERR_SYSTEM;
  }
  engine->Engine_Initialize();
  engine->Cfg_Create(&cfg);
  char folder[512];
  if (getInstallFolder(folder, sizeof folder) == 0) {
    std::string options = std::string(folder) + "/OCR/Config.dat";
    // The options go into cfg before the recogniser is created from it. The file is optional:
    // neither a missing folder nor a failing load stops Init.
    engine->Cfg_LoadOptions(cfg, options.c_str());
  }
  engine->Ocr_Create(cfg, &ocr);
  engine->Img_Create(ocr, &img);
  engine->Scan_Create(cfg, &scan);
  return 0;
}

void Ocr::SetLanguages(const char* language, int pdfStyle) {
  if (!engine) return;
  // Each known language is switched off first, because options stay set in cfg and a language from
  // an earlier call would otherwise remain on beside the new one.
  for (const char* name : kOcrLanguageNames) {
    engine->Cfg_SetOption(cfg, 0, wide(std::string("Languages/") + name).c_str(), u"0");
  }
  engine->Cfg_SetOption(cfg, 0, wide(std::string("Languages/") + (language ? language : "English")).c_str(), u"1");
  engine->Cfg_SetOption(cfg, 0, u"Saver/PDF/ImageLayer", pdfStyle == 0 ? u"1" : u"0");
  recognise = 1;
}

void Ocr::SetImageOnly() {
  recognise = 0;
  // The page has no recognised text in this mode, so the image layer must be on to carry its
  // content.
  if (engine) engine->Cfg_SetOption(cfg, 0, u"Saver/PDF/ImageLayer", u"1");
}

int Ocr::Run(ProgBar* progress) {
  // The counts cover one run only; ocrConvertPdf relies on this to see whether any page was
  // recognised.
  pagesDone = 0;
  pagesSkipped = 0;
  return imageMode ? RecogniseImages(progress) : RecognisePdfPages(progress);
}

// Expects the page to be loaded in img already. The share is this page's part of the progress in
// percent: nine tenths go to the recognition and one tenth to the saving. On success pdfPath names
// a temporary one-page PDF, which the caller must place and remove.
int Ocr::RecognisePage(float share, ProgBar* progress) {
  if (!engine) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "OCR engine not available");
    return KVO_ERR_SYSTEM;
  }
  // 1. Without recognition one empty block keeps the page an image.
  if (!recognise) engine->Img_AddBlock(img, 0, 0, 0, 0);
  // 2.-3. Recognition on the engine's thread, polled.
  uint32_t answer = engine->Img_OCR(img, 0, 255, OCR_RUN_START);
  // The starting point is kept so that the recognition's part can be filled up exactly after the
  // loop.
  float d0 = kvoProgressGetDone(progress);
  uint32_t last = 0;
  // If the start already failed, the loop is passed over and that answer is reported below.
  while (!ocrAnswerFailed(answer)) {
    uint32_t result = engine->Img_OCR(img, 0, 0, OCR_RUN_RESULT);
    if (result != OCR_ANSWER_RUNNING) {
      // The final result is judged as well: a recognition that failed is a failure.
      answer = result;
      break;
    }
    // The recognition runs on its own thread; the pause keeps this loop from using a whole
    // processor while it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uint32_t percent = engine->Img_OCR(img, 0, 0, OCR_RUN_PERCENT);
    if (ocrAnswerFailed(percent)) {
      engine->Img_OCR(img, 0, 0, OCR_RUN_CANCEL);
      answer = percent;
      break;
    }
    if (percent != last) {
      // Only the difference since the last poll is booked. With a share of 50, going from 20 to 30
      // percent adds 10 * 0.9 * 50 / 100 = 4.5.
      if (ocrProgressStep((static_cast<float>(percent) - static_cast<float>(last)) * 0.9f * share / 100.0f, progress)) {
        engine->Img_OCR(img, 0, 0, OCR_RUN_CANCEL);
        return KVO_ERR_CANCEL;
      }
      last = percent;
    }
  }
  // 4.
  float done = kvoProgressGetDone(progress);
  // A quick recognition may end before 100 percent was ever polled, so the rest is added here.
  // Starting at 10 with a share of 50, the progress is brought to 55.
  if (done < d0 + 0.9f * share) kvoProgressStep(progress, d0 + 0.9f * share - done);
  // 5.
  if (ocrAnswerFailed(answer)) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "OCR Failed on %s%s", imagePath.c_str(), detail(engine.get()).c_str());
    return KVO_ERR_SYSTEM;
  }
  // 6.-8. The page as a one-page PDF.
  answer = engine->Svr_Create(cfg, OCR_SAVER_PDF, &svr);
  if (ocrAnswerFailed(answer)) {
    // A failed creation must not leave a handle that the destructor would then destroy.
    svr = 0;
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "Svr_Create %x", answer);
    return KVO_ERR_SYSTEM;
  }
  answer = engine->Svr_NewDocument(svr);
  if (!ocrAnswerFailed(answer)) answer = engine->Svr_AddPage(svr, img, 0);
  if (ocrAnswerFailed(answer)) {
    // The detail is read before Svr_Destroy, as a further engine call may replace it.
    std::string why = detail(engine.get());
    engine->Svr_Destroy(svr);
    svr = 0;
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "Svr_AddPage %x%s", answer, why.c_str());
    return KVO_ERR_SYSTEM;
  }
  pdfPath = tempName(".pdf");
  // A missing temporary name is turned into an I/O answer, so that it takes the same way out as a
  // failed save and the saver is still destroyed.
  answer = pdfPath.empty() ? OCR_ANSWER_IO : engine->Svr_SaveToFile(svr, wide(pdfPath).c_str());
  std::string why = detail(engine.get());
  engine->Svr_Destroy(svr);
  svr = 0;
  if (ocrAnswerFailed(answer)) {
    // The temporary file exists from the moment its name was made, so it has to be removed even if
    // nothing was written to it.
    if (!pdfPath.empty()) kvoUnlink(pdfPath.c_str());
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "Svr_SaveToFile %x%s", answer, why.c_str());
    return KVO_ERR_SYSTEM;
  }
  // 9.
  return ocrProgressStep(0.1f * share, progress);
}

// Puts the one-page PDF of pdfPath at the page: after it (before it with the flag), and with
// replace the old page removed once the new one is in place. pdfPath is removed.
int Ocr::placePages(int32_t pageIndex, int before, bool replace) {
  KVODoc* doc = view ? view->GetOcrDocument() : nullptr;
  IPDoc* ipdoc = kvoDocGetIPDoc(doc);
  // The engine's file must hold the one page: anything else leaves the document as it is.
  IPDoc* made = ipDocOpen(pdfPath.c_str());
  int32_t count = made ? ipDocGetPageCount(made) : 0;
  if (made) ipDocFree(made);
  // A file that cannot be opened counts as 0 pages and ends here too.
  if (count != 1) {
    kvoUnlink(pdfPath.c_str());
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "OCR engine gave %d pages for one page", count);
    return KVO_ERR_SYSTEM;
  }
  int rc = view->InsertPages(ipdoc, pdfPath.c_str(), pageIndex, before == 0, -1, -1);
  kvoUnlink(pdfPath.c_str());
  // The old page is still there when the insertion fails, so no content is lost.
  if (rc) return rc;
  // Replacing needs before to be 0. For page 3 the new page lands at 4, page 3 is deleted and the
  // new one moves up to 3. Inserted before it, the new page would itself be at 3 and be deleted.
  // The page count stays the same, so the caller's loop can go on by index.
  if (replace) {
    // The new page follows the old one, which goes now.
    rc = view->DeletePages(&pageIndex, 1);
    if (rc) return rc;
  }
  pagesDone++;
  return 0;
}

// Each page of the range is rendered to a temporary image, loaded into the engine, recognised and
// replaced in the document before the next one starts. An error or a cancel therefore leaves the
// earlier pages replaced and the later ones untouched.
int Ocr::RecognisePdfPages(ProgBar* progress) {
  kvoProgressMessage(progress, 1, "%hs", text(583).c_str());
  kvoProgressSetPercent(progress, 0, 100);
  KVODoc* doc = view ? view->GetOcrDocument() : nullptr;
  if (!doc || !kvoDocGetIPDoc(doc)) return 0;
  if (lastPage < firstPage) return 0;
  // Both ends count: pages 0 to 3 give 25 percent each.
  float share = 100.0f / static_cast<float>(lastPage - firstPage + 1);
  bool first = true;
  for (int32_t i = firstPage; i <= lastPage; i++) {
    KVOPage* page = kvoDocGetPage(doc, i);
    if (!page) {
      // A page that cannot be fetched is passed over, and its error is cleared so that it is not
      // taken for the run's own later.
      kvoClearError();
      continue;
    }
    view->AttachOcrProgress(true);
    view->ShowOcrPage(i + 1);
    int32_t imageDpi = 0, kind = 4;
    int noText = kvoPageOcrInfo(page, &imageDpi, &kind);
    if (!noText) {
      // The first flag is true only for the first question of a run, so the view can tell it from
      // the following ones.
      int answer = view->AskOcrTextLoss(first, i);
      first = false;
      if (answer == OCR_ASK_NO) {
        kvoPageFree(page);
        pagesSkipped++;
        if (ocrProgressStep(share, progress)) return KVO_ERR_CANCEL;
        continue;
      }
      if (answer == OCR_ASK_CANCEL) {
        kvoPageFree(page);
        // This cancel ends the run with 0 and not with KVO_ERR_CANCEL, so the pages done so far
        // count as a success.
        return 0;
      }
    }
    int32_t dpi = resolution;
    // The page's own image resolution can lower the value but never raise it: with a resolution of
    // 300, an image of 200 gives 200 and one of 600 leaves 300. An imageDpi of 0 leaves it
    // unchanged.
    if (imageDpi > 0 && imageDpi <= dpi) dpi = imageDpi;
    dpi = kvoPageFitResolution(page, dpi, kind);
    if (dpi <= 0) {
      kvoPageFree(page);
      return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_SYSTEM;
    }
    imagePath = tempName(".tif");
    if (imagePath.empty()) {
      kvoPageFree(page);
      return kvoErrorCode();
    }
    RenderPageRequest request{};
    request.page = page;
    request.outputPath = imagePath.c_str();
    request.colourKind = kind;
    request.formatBits = 4;
    request.option = 4;
    request.resolutionX = static_cast<float>(dpi);
    request.resolutionY = static_cast<float>(dpi);
    request.baseFolder = fontsDir.empty() ? nullptr : fontsDir.c_str();
    // The outline preview is a global setting. It is off while the page is rendered and restored
    // before the result is looked at, so a failure cannot leave it changed.
    int32_t outline = ipGetOutlinePreview();
    ipSetOutlinePreview(0);
    // Rendering gets one eleventh of the page's share and the recognition ten: a share of 22
    // splits into 2 and 20.
    int rc = renderPageToImage(nullptr, &request, share / 11.0f, progress);
    ipSetOutlinePreview(outline);
    // The page belongs to the KVODoc that placePages may cause to be rebuilt, so it must be freed
    // before that.
    kvoPageFree(page);
    if (rc) {
      kvoUnlink(imagePath.c_str());
      return rc;
    }
    // String 584 must contain "%d"; without it find gives npos and replace throws
    // std::out_of_range.
    kvoProgressMessage(progress, 1, "%hs", std::string(text(584)).replace(text(584).find("%d"), 2, std::to_string(i + 1)).c_str());
    if (ocrAnswerFailed(engine ? engine->Img_LoadFile(img, wide(imagePath).c_str()) : OCR_ANSWER_NOT_LOADED)) {
      std::string why = detail(engine.get());
      kvoUnlink(imagePath.c_str());
      KVO_SET_ERROR(KVO_ERR_SYSTEM, "OCR Failed to load %s%s", imagePath.c_str(), why.c_str());
      return KVO_ERR_SYSTEM;
    }
    rc = RecognisePage(10.0f * share / 11.0f, progress);
    // Unloaded on success and failure alike, before the image file is removed and the next page is
    // loaded.
    engine->Img_Unload(img);
    kvoUnlink(imagePath.c_str());
    if (rc) {
      // A cancel in RecognisePage's last step comes when the PDF is already written. Its other
      // failures have removed the file themselves.
      if (!pdfPath.empty() && rc == KVO_ERR_CANCEL) kvoUnlink(pdfPath.c_str());
      return rc;
    }
    // The position is noted here and put back after placePages, so that progress moved by the view
    // while it changes the document does not shift the pages to come.
    float done = kvoProgressGetDone(progress);
    view->AttachOcrProgress(false);
    rc = placePages(i, 0, true);
    kvoProgressSetDone(progress, done);
    if (rc) return rc;
    // Inserting and deleting may have replaced the KVODoc, as OcrDocumentTarget does, so the old
    // pointer must not be used for the next page.
    doc = view->GetOcrDocument();
    if (!doc) return 0;
  }
  return 0;
}

// Works on the images already in img, put there by LoadImages or ScanPages. Each one becomes a new
// page after insertAfter; no existing page is replaced.
int Ocr::RecogniseImages(ProgBar* progress) {
  uint32_t count = engine ? engine->Img_GetPageCount(img) : OCR_ANSWER_NOT_LOADED;
  if (ocrAnswerFailed(count) || count == 0) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "Img_GetPageCount %x%s", count, detail(engine.get()).c_str());
    return KVO_ERR_SYSTEM;
  }
  int32_t n = static_cast<int32_t>(count);
  float share = 100.0f / static_cast<float>(n);
  kvoProgressMessage(progress, 1, "%hs", text(recognise ? 583 : 591).c_str());
  kvoProgressSetPercent(progress, 0, 100);
  int32_t placed = 0;
  int rc = 0;
  for (int32_t i = 0; i < n && !rc; i++) {
    if (view) {
      view->AttachOcrProgress(true);
      // Page numbers shown start at 1. With insertAfter 4 the first image becomes index 5, shown
      // as 6; with -1 it is shown as 1.
      view->ShowOcrPage(insertAfter + i + 2);
    }
    uint32_t answer = engine->Img_SetPage(img, i);
    if (ocrAnswerFailed(answer)) {
      KVO_SET_ERROR(KVO_ERR_SYSTEM, "Img_SetPage %x%s", answer, detail(engine.get()).c_str());
      rc = KVO_ERR_SYSTEM;
      break;
    }
    rc = RecognisePage(share, progress);
    if (rc) break;
    float done = kvoProgressGetDone(progress);
    if (view) view->AttachOcrProgress(false);
    KVODoc* doc = view ? view->GetOcrDocument() : nullptr;
    if (doc) {
      int32_t p = i + insertAfter;
      // An insertAfter of -1 means the front: the first image has p = -1 and goes before page 0,
      // the second has p = 0 and goes after it, so the order is kept.
      rc = p < 0 ? placePages(0, 1, false) : placePages(p, 0, false);
    } else if (view) {
      // Without a document the first image's PDF is opened as the new one, and the following
      // images are inserted into it.
      rc = view->OpenOcrDocument(pdfPath.c_str());
      kvoUnlink(pdfPath.c_str());
      if (!rc) pagesDone++;
    } else {
      kvoUnlink(pdfPath.c_str());
    }
    if (!rc) placed++;
    kvoProgressSetDone(progress, done);
  }
  // Later passes follow the pages placed by this one.
  insertAfter += placed;
  // After an error insertAfter has still moved past the pages placed before it, so a further pass
  // continues behind them.
  return rc;
}

int Ocr::LoadImages(const char* path) {
  if (!engine) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "OCR engine not available");
    return KVO_ERR_SYSTEM;
  }
  // Only loads the file into img; the recognition starts with Run in image mode.
  uint32_t answer = engine->Img_LoadFile(img, wide(path ? path : "").c_str());
  if (ocrAnswerFailed(answer)) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "OCR Failed to load %s%s", path ? path : "", detail(engine.get()).c_str());
    return KVO_ERR_SYSTEM;
  }
  return 0;
}

void Ocr::UnloadImages() {
  if (engine && engine->Loaded()) engine->Img_Unload(img);
  // The scan's file goes after the engine has let go of it. Clearing the path makes a second call
  // harmless.
  if (!scanPath.empty()) {
    kvoUnlink(scanPath.c_str());
    scanPath.clear();
  }
}

int Ocr::EnumerateScanners(std::string* deviceText, int32_t* defaultIndex) {
  // Both results are reset before anything can fail, so a caller never reads old values after an
  // error.
  if (deviceText) deviceText->clear();
  if (defaultIndex) *defaultIndex = -1;
  int rc = Init();
  if (rc) return rc;
  // Asked without a buffer, the engine gives the length of the list. The second call fills a
  // buffer of that length plus one for the terminator.
  uint32_t length = engine->Scan_Enumerate(scan, nullptr, 0, 0);
  if (ocrAnswerFailed(length)) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "Scan_Enumerate %x%s", length, detail(engine.get()).c_str());
    return KVO_ERR_SYSTEM;
  }
  devices.clear();
  if (length == 0) return 0;
  std::u16string buffer(length + 1, u'\0');
  uint32_t answer = engine->Scan_Enumerate(scan, buffer.data(), static_cast<int>(length + 1), 0);
  if (ocrAnswerFailed(answer)) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "Scan_Enumerate %x%s", answer, detail(engine.get()).c_str());
    return KVO_ERR_SYSTEM;
  }
  std::string all;
  // Characters outside ASCII become '?', so the names kept are for showing; ScanPages picks a
  // device by its index.
  for (size_t i = 0; i < length && buffer[i]; i++) all += static_cast<char>(buffer[i] < 0x80 ? buffer[i] : '?');
  size_t start = 0;
  // Empty entries are left out: "A,,B" gives A and B. At the last entry comma is set to the end of
  // the text, so start passes the size and the loop ends.
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    if (comma > start) devices.push_back(all.substr(start, comma - start));
    start = comma + 1;
  }
  if (deviceText) *deviceText = all;
  answer = engine->Scan_Enumerate(scan, nullptr, 0, 1);
  // Tested before the general failure check, because having no default scanner is a normal result
  // and not an error.
  if (answer == OCR_ANSWER_NO_DEFAULT) {
    if (defaultIndex) *defaultIndex = -1;
  } else if (ocrAnswerFailed(answer)) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "Scan_Enumerate (1) %x", answer);
    return KVO_ERR_SYSTEM;
  } else if (defaultIndex) {
    *defaultIndex = static_cast<int32_t>(answer);
  }
  return 0;
}

int Ocr::ScanPages(int32_t deviceIndex, int32_t source) {
  int rc = Init();
  if (rc) return rc;
  int flags = source == 1 ? 2 : source == 2 ? 4 : 0;
  // The scanned pages land in img, where RecogniseImages reads them.
  uint32_t answer = engine->Scan_ScanToImg(scan, img, deviceIndex, flags);
  if (ocrAnswerFailed(answer)) {
    // A cancel gets its own text but still returns KVO_ERR_SYSTEM, whereas ScanTwain returns
    // KVO_ERR_CANCEL.
    if (answer == OCR_ANSWER_CANCELLED) {
      KVO_SET_ERROR(KVO_ERR_SYSTEM, "%s", text(588).c_str());
    } else {
      KVO_SET_ERROR(KVO_ERR_SYSTEM, "Scan_ScanToImg %x%s", answer, detail(engine.get()).c_str());
    }
    return KVO_ERR_SYSTEM;
  }
  return 0;
}

// Scans into the file imagePath, which here is the parameter and not the member of that name. Each
// step runs only if the one before it succeeded, and rc carries the first failure to the end.
int Ocr::ScanTwain(const char* imagePath, void*, int32_t source, const char* device) {
  std::string error;
  int rc = twLoadSourceManager();
  if (rc == SCAN_OK) rc = twProbeSource(device, &error);
  int pages = 0, more = 0;
  if (rc == SCAN_OK) rc = twAcquire(device, source, imagePath, &pages, &more, &error);
  // Runs after a failure too, so no way out leaves the source manager loaded.
  twUnloadSourceManager();
  if (rc == SCAN_OK) return 0;
  if (rc == SCAN_CANCELLED) {
    KVO_SET_ERROR(KVO_ERR_CANCEL, "User cancelled operation");
    return KVO_ERR_CANCEL;
  }
  // The general text is used only when no step gave a reason of its own.
  if (rc == SCAN_NOT_LOADED && error.empty()) error = "the scanner access library is not installed (package libsane1)";
  KVO_SET_ERROR(KVO_ERR_SYSTEM, "Scan: %s", error.c_str());
  return KVO_ERR_SYSTEM;
}

