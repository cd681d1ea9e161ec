// Image box and table box export (see corvanBox.h).
#include "corvan3/corvanBox.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corvan3/corvanExtract.h"
#include "corvan3/corvanPage.h"
#include "corvan3/rtfImageInsert.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMemNozzle.h"
#include "global/kvoProgress.h"
#include "global/kvoQuad.h"
#include "global/range.h"
#include "global/nozzle.h"
#include "global/utils.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocapp.h"
#include "runway2/griddedText.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPageTable.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/runway.h"

namespace {

// Runs two kinds of box export, both by the same steps: ask an installed callback for path and
// format, change the caller's ExportSettings for one run, open the run, write, close it and
// restore the saved fields. Pictures are handled wholly in corvanExportImageBox. Tables pass from
// corvanExportTableBox through corvanSaveTable and corvanWriteTable to corvanTableText, and
// corvanSylkTables joins at corvanSaveTable with a fixed path and format. The callbacks are state
// shared by the whole process, so they must be installed before a box export can ask for a file.
CorvanBoxDialogs dialogs{};

void warn(const char* text) {
  if (dialogs.warning) dialogs.warning(dialogs.context, text);
}

int32_t activePage() {
  if (dialogs.activePage) return dialogs.activePage(dialogs.context);
  int32_t page = ipAppGetActivePageNum();
  return page < 0 ? 0 : page;
}

// The fields a table export changes, kept to be put back.
struct TableSettings {
  // saveTableSettings fills these by position and they all have one type, so a reordered field
  // would compile and restore the wrong setting. Keep this order, that initialiser and
  // corvanRestoreTableSettings in step.
  int32_t ignoreText, outputFormat, retainLayout, filePerPage, preserveLineBreaks, renderPage, imageFormat;
};

TableSettings saveTableSettings(const ExportSettings* s) {
  return {s->ignoreText, s->outputFormat, s->retainLayout, s->filePerPage, s->preserveLineBreaks, s->renderPage,
          s->imageFormat};
}

void corvanRestoreTableSettings(ExportSettings* s, const TableSettings& t) {
  s->ignoreText = t.ignoreText;
  s->outputFormat = t.outputFormat;
  s->retainLayout = t.retainLayout;
  s->filePerPage = t.filePerPage;
  s->preserveLineBreaks = t.preserveLineBreaks;
  s->renderPage = t.renderPage;
  s->imageFormat = t.imageFormat;
}

// The rectangle in the page's space.
KVORect onPage(KVOPage* page, const KVORect* rect) {
  // The transform works on a copy, because corvanTableText applies the caller's one rectangle
  // afresh to each page of the range.
  KVORect r = *rect;
  kvoPageTransformRect(page, &r);
  return r;
}

// Simple HTML keeps the table's layout: the box, in the current page's space, becomes a crop
// box of the Runway for the range ("%d" for one page, "%d-%d" for more), and the run's
// document is made again with the same analysis flags so that the box applies to it.
int addTableCropBox(ExportSettings* s, IPDoc* ipdoc, const KVORect* rect, int32_t current, int32_t pageCount) {
  KVOPage* page = kvoDocGetPage(s->doc, current);
  if (!page) return corvanCurrentCode(KVO_ERR_RANGE);
  KVORect box = onPage(page, rect);
  kvoPageFree(page);
  if (int rc = runwayAddCropBox(s->runway, current, &box)) return rc;
  // The box just added is taken to be the last item, so the walk goes to the tail of the Runway's
  // list.
  KVOAnnotItem* item = s->runway->annotItems;
  while (item && item->next) item = item->next;
  char label[32];
  // Labels are 1-based: first page 2 and last page 4 give "3-5". A request for several pages that
  // is cut to one still gets the range form, such as "5-5".
  if (pageCount < 2)
    snprintf(label, sizeof label, "%d", current + 1);
  else
    snprintf(label, sizeof label, "%d-%d", s->firstPage + 1, s->lastPage + 1);
  kvoAnnotItemSetLabel(item, label);
  // The item's own range is replaced by the run's 0-based pages, so that the box holds for all of
  // them and not just for the current page.
  memset(&item->pages, 0, sizeof item->pages);
  (void)kvoRangeAdd(&item->pages, s->firstPage, s->lastPage);
  uint32_t f1 = 0, f2 = 0;
  kvoDocGetFlags(s->doc, &f1, &f2);
  // Copied into a string because the document that supplies the name is freed a few lines below.
  std::string name = kvoDocGetFileName(s->doc);
  // The Runway must not keep pointing at a document that is about to be freed.
  if (runwayGetCurrentDoc(s->runway) == s->doc) runwaySetCurrentDoc(s->runway, nullptr);
  kvoDocFree(s->doc);
  s->doc = kvoDocCreateFromIPDoc(s->runway, ipdoc, 0);
  if (!s->doc) return corvanCurrentCode(KVO_ERR_MEMORY);
  kvoDocSetFlags(s->doc, f1, f2);
  if (!name.empty()) kvoDocSetFileName(s->doc, name.c_str());
  // The links corvanExportOpen loaded went with the old document, so they are loaded again under
  // the same conditions.
  if (s->hyperlinks && corvanIsTextFormat(s->outputFormat)) return kvoDocLoadLinks(s->doc);
  return 0;
}

// "out/t.rtf" gives "out", and a bare "t.rtf" gives ".", the working directory.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// The structure is copied, so the caller's may go out of scope, but what its context points to
// must stay valid. Null removes all callbacks.
void corvanSetBoxDialogs(const CorvanBoxDialogs* d) { dialogs = d ? *d : CorvanBoxDialogs{}; }

std::string corvanBoxFileName(int32_t number) {
  std::string name = dialogs.activeFileName ? dialogs.activeFileName(dialogs.context) : "";
  char base[512] = "";
  // A name of 512 bytes or more is left out and the base stays empty. With base "report", page
  // index 2 and box 4 the result is "report03-04"; without a base it is "03-04".
  if (name.size() < sizeof base) kvoBaseName(base, name.c_str());
  char out[600];
  snprintf(out, sizeof out, "%s%02d-%02d", base, activePage() + 1, number);
  return out;
}

void corvanShowExportError(int32_t textNumber) {
  const char* format = textNumber == 37 ? "Image extraction failed: %d, %s.\n%s" : "Table extraction failed: %d, %s.\n%s";
  // The code and message are those recorded at this moment, so callers must get here before a
  // later call clears or replaces the error.
  int code = kvoErrorCode();
  char text[2048];
  snprintf(text, sizeof text, ipGStrTranslate(format), code, kvoErrorText(code), kvoErrorMessage());
  warn(text);
}

int corvanExportImageBox(ExportSettings* s, const KVORect* rect, int32_t number, IPDoc* ipdoc, int snapshot) {
  if (!dialogs.imageSave) return KVO_ERR_CANCEL;
  std::string path;
  int32_t format = s->imageFormat;
  const char* title = snapshot ? "Select a filename to save the snapshot to" : "Copy image to file";
  if (int rc = dialogs.imageSave(dialogs.context, ipGStrTranslate(title), corvanBoxFileName(number).c_str(), &format, &path))
    return rc;
  int32_t savedFormat = s->imageFormat;
  // Set before the run opens, because corvanSetupPicStyle derives the picture flags from
  // imageFormat. Each way out below puts the old format back.
  s->imageFormat = format;
  s->progressMode = 1;
  int rc = corvanExportOpen(s, ipdoc, 2);
  if (rc) {
    s->imageFormat = savedFormat;
    corvanExportClose(s);
    return rc;
  }
  KVOPage* page = kvoDocGetPage(s->doc, activePage());
  if (!page) {
    rc = corvanCurrentCode(KVO_ERR_RANGE);
    s->imageFormat = savedFormat;
    corvanExportClose(s);
    return rc;
  }
  if (snapshot) {
    uint32_t f1 = 0, f2 = 0;
    kvoDocGetFlags(s->doc, &f1, &f2);
    kvoDocSetFlags(s->doc, f1 | 0x100, f2);  // the page's text stays in the rendered area
  }
  char* caption = nullptr;
  char* credit = nullptr;
  kvoPicStyleGetCaptions(s->picStyle, &caption, &credit);
  kvoPicStyleSetCaptions(s->picStyle, ipGStrTranslate("From file \"[FILENAME]\" entitled \"[TITLE]\" page [PAGENUM]"),
                         ipGStrTranslate("Rendered image/vector illustration by \"Corvan\" from Dorvanta Technology Ltd"));
  KVORect area = onPage(page, rect);
  KVORect zone;
  kvoRectCopySwapped(&zone, &area);  // the zone render takes Runway order
  KVOZoneRender request{};
  request.page = page;
  request.zone = &zone;
  request.style = s->style;
  request.outputPath = path.c_str();
  request.progress = s->progress;
  rc = kvoPageRenderZone(&request);
  // Shown before the clean-up, while the error of the render is still the recorded one. Cancelling
  // is returned but not announced.
  if (rc && rc != KVO_ERR_CANCEL) corvanShowExportError(37);
  kvoPicStyleSetCaptions(s->picStyle, caption ? caption : "", credit ? credit : "");
  free(caption);
  free(credit);
  s->imageFormat = savedFormat;
  // The page goes before its document, which corvanExportClose frees.
  kvoPageFree(page);
  corvanExportClose(s);
  return rc;
}

istr corvanTableText(ExportSettings* s, const KVORect* rect) {
  nozzle* n = kvoMemNozzleCreate();
  if (!n) return nullptr;
  bool ok = corvanPutDocumentStart(n, s) == 0;
  for (int32_t i = s->firstPage; ok && i <= s->lastPage; i++) {
    s->page = kvoDocGetPage(s->doc, i);
    if (!s->page || corvanPutPageMarkup(n, s, 1)) {
      ok = false;
      break;
    }
    KVORect area = onPage(s->page, rect);
    kvoProgressMessage(s->progress, 0, "Exporting page...%d", i + 1);
    int32_t units = 0;
    istr text = nullptr;
    // The gridded text gets the page's whole share as its progress weight. The other branch steps
    // half the share before the analysis and half after it: a share of 2500 is reported as 1250
    // and 1250.
    if (s->retainLayout && s->outputFormat == CORVAN_HTML_SIMPLE) {
      s->page->progressWeight = s->pageShare;
      text = griddedTextPage(s->page, s->style, &area, &units);
    } else {
      kvoProgressStep(s->progress, s->pageShare / 2);
      if (pageTableAnalyse(s->page)) ok = false;
      kvoProgressStep(s->progress, s->pageShare / 2);
      if (ok) text = tableTextIn(s->page, &area, s->style, &units);
    }
    // A page without table text adds just its start and end markup and does not fail the export.
    if (text && units > 0 && kvoNozzlePut(n, text) < 0) ok = false;
    free(text);
    if (ok && corvanPutPageMarkup(n, s, 0)) ok = false;
    if (ok && kvoProgressCheckCancel(s->progress)) ok = false;
    if (ok && s->outputImages) {
      int32_t count = 0;
      // A negative count means failure. The array is freed here, the pictures in it are not.
      DItemPicture** pictures = tableImagesIn(s->page, &area, &count);
      if (count < 0 || (count > 0 && corvanWritePictures(s, pictures, 10.0f, count))) ok = false;
      free(pictures);
    }
    kvoPageFree(s->page);
    s->page = nullptr;
  }
  if (ok && corvanPutDocumentEnd(n, s)) ok = false;
  int32_t units = 0;
  istr text = ok ? kvoMemNozzleGetText(n, &units) : nullptr;
  kvoNozzleClose(n);
  return text;
}

int corvanWriteTable(ExportSettings* s, const char* path, const KVORect* rect) {
  nozzle* n = corvanCreateFileNozzle(s, path, "Failed to create '%s'. %s");
  if (!n) {
    char text[1024];
    snprintf(text, sizeof text, ipGStrTranslate("Could not write table to file %s"), path);
    warn(text);
    return corvanCurrentCode(KVO_ERR_CREATE);
  }
  istr text = corvanTableText(s, rect);
  int rc = 0;
  if (text) {
    if (kvoNozzlePut(n, text) < 0) rc = corvanCurrentCode(KVO_ERR_WRITE);
  } else {
    corvanShowExportError(38);
    rc = corvanCurrentCode(KVO_ERR_NO_SUCH_OBJECT);
  }
  free(text);
  // Closing can fail too, but its code is used only when nothing failed earlier, so the first
  // cause is the one returned.
  if (kvoNozzleClose(n) && !rc) rc = corvanCurrentCode(KVO_ERR_WRITE);
  if (rc) return rc;
  if (s->outputText) {
    s->outputFolder = folderOf(path);
    if (int css = corvanWriteCss(s)) return css;
  }
  // Done after the file is closed, since the pictures are inserted into the finished file by its
  // path.
  if (!s->outputImages || !corvanIsRtfFamily(s->outputFormat)) return 0;
  return corvanInsertRtfImages(s, path, 10.0f, -1);
}

int corvanSaveTable(ExportSettings* s, IPDoc* ipdoc, const KVORect* rect, int32_t first, int32_t pageCount,
                    const std::string& path, int32_t format) {
  int32_t last = ipDocGetPageCount(ipdoc) - 1;
  if (pageCount < 1) pageCount = 1;
  // Added in 64 bits because pageCount may be INT32_MAX: first 3 gives 2147483649, which a 32-bit
  // sum cannot hold, and a document of 10 pages then ends at index 9.
  int64_t wanted = static_cast<int64_t>(first) + pageCount - 1;
  s->firstPage = first;
  s->lastPage = wanted < last ? static_cast<int32_t>(wanted) : last;
  s->outputFolder = folderOf(path);
  TableSettings saved = saveTableSettings(s);
  s->ignoreText = 0;
  s->filePerPage = 0;
  s->preserveLineBreaks = 0;
  s->renderPage = 0;
  s->outputFormat = format;
  s->progressMode = 1;
  s->retainLayout = format == CORVAN_HTML_SIMPLE ? 1 : 0;
  // Multipage TIFF becomes single TIFF, as the table's pictures go to one file each and this
  // export makes no call to corvanFinishMultipageTiff.
  if (s->imageFormat == 3) s->imageFormat = 2;
  s->extension = corvanFormatExtension(format);
  int rc = corvanExportOpen(s, ipdoc, 2);
  if (rc) {
    corvanExportClose(s);
    corvanRestoreTableSettings(s, saved);
    return rc;
  }
  bool cropped = format == CORVAN_HTML_SIMPLE;
  if (cropped && (rc = addTableCropBox(s, ipdoc, rect, first, pageCount)) != 0) {
    corvanExportClose(s);
    runwayFreeCropBoxes(s->runway);
    corvanRestoreTableSettings(s, saved);
    return rc;
  }
  s->pageShare = s->progressTotal / static_cast<float>(s->lastPage - s->firstPage + 1);
  rc = corvanAnalyseRange(s, 0);
  // Fetched only to prove that the first page exists before corvanWriteTable creates the file;
  // corvanTableText fetches its own pages.
  KVOPage* page = rc ? nullptr : kvoDocGetPage(s->doc, first);
  if (!rc && !page) {
    rc = corvanCurrentCode(KVO_ERR_RANGE);
    char text[1024];
    snprintf(text, sizeof text, "%s\n\n'%s'\n%s", ipGStrTranslate("Error exporting table"), kvoErrorText(rc),
             kvoErrorMessage());
    warn(text);
  }
  if (!rc) rc = corvanWriteTable(s, path.c_str(), rect);
  kvoPageFree(page);
  corvanExportClose(s);
  // After the run's document is gone: its item list ends in the Runway's.
  if (cropped) runwayFreeCropBoxes(s->runway);
  corvanRestoreTableSettings(s, saved);
  return rc;
}

int corvanExportTableBox(ExportSettings* s, const KVORect* rect, int32_t number, int32_t pageCount, IPDoc* ipdoc) {
  if (!ipdoc) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "corvanExportTableBox");
    return KVO_ERR_INVALID_ARG;
  }
  if (!dialogs.tableSave) return 0;
  std::string path;
  int32_t format = s->outputFormat;
  int rc = dialogs.tableSave(dialogs.context, ipGStrTranslate("Copy table to file"), corvanBoxFileName(number).c_str(),
                             &format, &path);
  // Cancelling counts as success here, while corvanExportImageBox hands the cancel code to its
  // caller.
  if (rc == KVO_ERR_CANCEL) return 0;
  if (rc) return rc;
  return corvanSaveTable(s, ipdoc, rect, activePage(), pageCount, path, format);
}

int corvanSylkTables(const char* source, const char* target) {
  IPDoc* ipdoc = ipDocOpen(source);
  if (!ipdoc) return corvanCurrentCode(KVO_ERR_OPEN);
  ExportSettings s;
  // With both outputs off, corvanWriteTable stops after the table itself: no style sheet and no
  // pictures.
  s.outputImages = 0;
  s.outputText = 0;
  // Larger than any page in any rotation: every table of every page.
  const KVORect everything{1e7f, -1e7f, -1e7f, 1e7f};
  int rc = corvanSaveTable(&s, ipdoc, &everything, 0, INT32_MAX, target, CORVAN_SYLK);
  // corvanExportClose leaves the Runway alive, so the one the run created for these local settings
  // is freed here, ahead of the PDF document.
  if (s.runway && s.ownsRunway) runwayFree(s.runway);
  ipDocFree(ipdoc);
  return rc;
}
