// The view's extraction operations: exporting a table or image box, snapshots, the box page
// range, resampling images, and the form data written out and read in. Members of CCorvanTaviView (CorvanTaviView.h).
#include "corvan3/corvanBox.h"
#include "ipd/ippage.h"
#include "ipd/ipselectquery.h"
#include "global/kvoProgress.h"
#include "runway2/kvoDoc.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanTaviView.h"

#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/utils.h>

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvan3/corvanExtract.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipdocextract.h"
#include "ipd/ipformextract.h"
#include "ipd/iprespage.h"
#include "ipd/ipimage.h"
#include "ipd/ipselect.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDownsampleImg.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/InsertImageDialog.h"
#include "ipd/iptextoutline.h"
#include "runway2/kvoPic.h"
#include "windows/source/tavi/ExportContent.h"
#include "windows/source/tavi/ProgressDialog.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

void CCorvanTaviView::FinishSnapshot(const wxPoint& start, const wxPoint& end) {
  KVORange range{};
  // The range holds just the current page. Without a page, or if the range cannot be made, nothing
  // happens.
  if (currentPage_ < 0 || kvoRangeAdd(&range, currentPage_, currentPage_)) return;
  boxRect_.Reset();
  KVOAnnotItem* item = CreateBoxItem(kModeSnapshot, &range, start, end, 1);
  if (!item) {
    AlertLastError();
    return;
  }
  // The snapshot is exported at once and does not stay in the document.
  RefreshPageLinks(currentPage_);
  // The item must be set before Activate. Detach and Reset then come before the deletion, so
  // boxRect_ no longer refers to the item when it goes.
  boxRect_.SetPage(item);
  int rc = boxRect_.Activate();
  boxRect_.Detach();
  boxRect_.Reset();
  DeleteBoxItem(item);
  // The page's items have changed a second time with the deletion, so its links are built again.
  RefreshPageLinks(currentPage_);
  // A result of 31 stays silent like 0; RectExportBox gives it when there is no document or no
  // preferences.
  if (rc != 0 && rc != 31) AlertLastError();
  Refresh();
}

// Kind 3 exports a table, other kinds an image, where kind 2 switches on the last argument of the
// image export. The settings are filled anew from the preferences for each box.
int CCorvanTaviView::RectExportBox(int kind, const KVORect& rect, int number, int pageCount) {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (!doc_ || !Doc() || !prefs) return 31;
  ExportSettings settings;
  corvanSettingsFromValues(&settings, prefs->exportValues);
  settings.doc = doc_->GetKvoDoc();
  settings.progressMode = 0;
  // The box exports report in the status bar; Escape stops them.
  settings.progress = progressCreateForStatusBar(10001);
  // The exports take a pointer to the area, so they get a copy and the caller's rectangle cannot
  // change.
  KVORect area = rect;
  int rc;
  if (kind == 3) {
    // A text being edited is closed first: its text is exported as it stands.
    if (textEditor_ && textEditor_->HasTextBox()) textEditor_->EndEditing();
    rc = corvanExportTableBox(&settings, &area, number, pageCount, Doc());
  } else {
    rc = corvanExportImageBox(&settings, &area, number, Doc(), kind == 2);
  }
  kvoProgressFree(settings.progress);  // freed by the export unless it never began
  settings.progress = nullptr;
  // Only a Runway that the settings own is freed; a shared one stays with its owner.
  if (settings.runway && settings.ownsRunway) runwayFree(settings.runway);
  settings.runway = nullptr;
  uiEventLog("box-export kind=%d rc=%d", kind, rc);
  return rc;
}

// The visible choice travels as bit 0 of the flags. The count and that choice are written back
// only on success, so after a cancel or an error the caller's two values stand.
int CCorvanTaviView::RectChoosePageRange(int kind, int* count, int* visible, int* ignoreBorders) {
  uint32_t flags = *visible ? 1u : 0u;
  int32_t pages = *count;
  int rc = runPageRangeChoice(this, &pages, &flags, ignoreBorders, kind, currentPage_, RectPageCount());
  if (rc) return rc;
  *count = pages;
  *visible = (flags & 1u) ? 1 : 0;
  return 0;
}

// Resamples either the images of the object selection or those on the listed pages, then shows one
// summary for both cases.
void CCorvanTaviView::ResampleImages(const TaviResampleSettings& settings) {
  KVODoc* kdoc = doc_ ? doc_->GetKvoDoc() : nullptr;
  if (!kdoc || !frame_) return;
  IPDownsampleInfo info;
  taviDownsampleInfoFor(settings, &info);
  // The engine reports through the shared Runway's progress record: the dialog's, for the time.
  Runway* runway = getCorvanPreferences()->runway;
  ProgBar* bar = frame_->BeginProgress("Resampling Images");
  // The record in use until now is kept and put back before EndProgress, so the Runway is not left
  // pointing at a bar that has ended.
  ProgBar* previous = runway ? runwayGetProgress(runway) : nullptr;
  if (bar && runway) runwaySetProgress(runway, bar);
  IPDownsampleStats stats{};
  int32_t resampled = 0;
  int rc = 0;
  if (settings.selectedOnly) {
    int32_t count = 0;
    IPSelect* select = objectTool_ ? objectTool_->GetIPSelect() : nullptr;
    IPVis** images = select ? ipSelectGetImageArray(select, &count, 0) : nullptr;
    if (images && count > 0) {
      KVOPage* page = kvoDocGetPage(kdoc, objectTool_->GetPage());
      KVORect box{};
      rc = page ? kvoDownsampleImages(images, count, &info, &resampled, &box, &stats, page) : KVO_ERR_MISSING_ARGS;
      kvoPageFree(page);
    }
    // Only the array is freed here, not the images it points to; free also accepts the null of an
    // empty selection.
    free(images);
  } else {
    // The loop replaces images that the selection may refer to, so the selection is let go first.
    ReleaseObjectSelection();
    for (int32_t index : settings.pages) {
      KVOPage* page = kvoDocGetPage(kdoc, index);
      // A page must be parsed before its images can be visited. If that fails without an error
      // code, a missing argument is reported instead, so rc cannot stay 0 and hide the failure.
      if (!page || !page->ippage || ipPageParse(page->ippage)) {
        rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MISSING_ARGS;
        kvoPageFree(page);
        break;
      }
      int32_t count = 0;
      KVORect box{};
      rc = kvoDownsamplePageImages(page, &info, &count, &box, &stats);
      // Added before rc is tested, so images replaced on a page that then failed or was cancelled
      // are counted too.
      resampled += count;
      kvoPageFree(page);
      if (rc) break;
    }
  }
  if (bar && runway) runwaySetProgress(runway, previous);
  frame_->EndProgress(bar);
  if (rc == KVO_DOWNSAMPLE_CANCELLED) rc = 0;  // the images replaced so far stay
  // The summary still follows after an error, because images may have been replaced before it
  // happened.
  if (rc) AlertMessage("Unable to resample images\n", false, true);
  kvoClearError();
  uiEventLog("resampled images=%d ignored=%d", resampled, stats.skipped);
  char text[400];
  if (stats.skipped == 0)
    snprintf(text, sizeof text, "Resampled %d images", resampled);
  else
    snprintf(text, sizeof text,
             "%03d Resampled images\n\n%03d Ignored images\n\t%03d image masks\n\t%03d images with indexed "
             "colour-spaces\n\t%03d 1-bpc CMYK images\n",
             resampled, stats.skipped, stats.imageMasks, stats.indexed, stats.oneBitCMYK);
  uiMessageBox(frame_, text, getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION);
  frame_->SetStatusText("");
  // An error marks the document as well: if the third page fails, the first two may already be
  // changed.
  if (resampled > 0 || rc) doc_->SetModifiedFlag(true);
  Refresh();
}

// ---- pages into new files ----

namespace {
// The folder and the base name (without extension) of the active document's path.
void docFolderAndBase(std::string* folder, std::string* base) {
  const char* path = getActiveDocPath();
  std::string p = path ? path : "";
  // Each buffer is as long as the whole path plus its ending zero, so neither part can outgrow it.
  std::string f(p.size() + 1, '\0'), n(p.size() + 1, '\0');
  kvoSplitPath(f.data(), n.data(), p.c_str());
  // The name is cut in place, and the extension is not wanted: report.pdf leaves report.
  kvoSplitExtension(n.data(), nullptr, n.c_str());
  *folder = f.c_str();
  *base = n.c_str();
  // A document without a path still needs a base to build file names from.
  if (base->empty()) *base = "Untitled";
}

// The folder dialog of the page extractions, starting in the document's folder; "" when
// cancelled.
std::string chooseFolder(wxWindow* parent, const std::string& start) {
  wxDirDialog dialog(parent, wxString::FromUTF8(getCorvanString(552).c_str()), wxString::FromUTF8(start.c_str()),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  uiEventLog("folder-dialog start=%s", start.c_str());
  if (dialog.ShowModal() != wxID_OK) return std::string();
  return std::string(dialog.GetPath().utf8_str());
}

// Files of a batch that exist already: the user says whether they are replaced (nothing is
// written over a file without that). True when the batch may go on.
bool mayReplace(wxWindow* parent, const std::string& folder, const std::vector<std::string>& names) {
  std::string existing;
  int n = 0;
  for (const std::string& name : names) {
    struct stat st;
    // A name that stat cannot reach counts as free. A folder of that name counts as existing, just
    // like a file.
    if (stat((folder + "/" + name).c_str(), &st) != 0) continue;
    // All the existing files are counted, but only ten are listed: with 12 the question shows ten
    // names and then dots.
    if (n++ < 10) existing += name + "\n";
  }
  if (!n) return true;
  if (n > 10) existing += "...\n";
  uiEventLog("extract-existing count=%d", n);
  // One question covers the whole batch, and only Yes lets it go on.
  return uiMessageBox(parent, strFormat(getCorvanString(2564), {folder, existing}), getCorvanString(2002),
                      UI_MB_YESNO | UI_MB_ICONQUESTION) == UI_IDYES;
}

// Writes pages first..first+count-1 of the document to path with the editing layer's hooks
// (edits not yet in the page contents go with them). 0 or the engine's error.
int writePages(CCorvanTaviDoc* doc, const std::string& path, int first, int count) {
  // Zeroed first, and handed on only if the document has a KVODoc; otherwise the extraction gets
  // null.
  KVOEditHooks hooks{};
  if (KVODoc* kdoc = doc->GetKvoDoc()) kvoDocGetEditHooks(kdoc, &hooks);
  return ipDocExtractPages(doc->GetPDDoc(), path.c_str(), first, count, 0, 0, 0, doc->GetKvoDoc() ? &hooks : nullptr);
}
}  // namespace

// The count picks the way: several pages with filePerPage give one file each in a chosen folder,
// one or more pages otherwise give a single file, and a count below 1 extracts the resource pages.
// It works on the active document.
void CCorvanTaviView::ExtractPages(int first, int count, bool filePerPage) {
  CCorvanTaviDoc* doc = getActiveDocument();
  CMainFrame* frame = GetMainFrame();
  if (!doc || !doc->GetPDDoc() || !frame) return;
  std::string folder, base;
  docFolderAndBase(&folder, &base);
  if (count > 1 && filePerPage) {
    const std::string chosen = chooseFolder(frame, folder);
    if (chosen.empty()) return;
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) {
      char name[64];
      // Pages count from 0 inside and from 1 in names: with first = 4 the first file ends in
      // -005.pdf.
      snprintf(name, sizeof name, "-%03d.pdf", first + 1 + i);
      names.push_back(base + name);
    }
    if (!mayReplace(frame, chosen, names)) return;
    wxBusyCursor wait;
    int written = 0;
    // A page that fails is reported and left out while the others go on, so the number written can
    // be smaller than count.
    for (int i = 0; i < count; i++) {
      int rc = writePages(doc, chosen + "/" + names[i], first + i, 1);
      if (rc) {
        AlertMessage("Unable To Extract Page/s from Document\n", false, true);
        kvoClearError();
        continue;
      }
      written++;
    }
    uiEventLog("pages-extracted files=%d folder=%s", written, chosen.c_str());
    AlertMessage(strFormat("Extracted %s pages", {std::to_string(written)}), false, false);
    return;
  }
  // With first = 2 and count = 3 a base of report gives report-003-005.pdf. A very long base is
  // cut to fit the buffer.
  char proposed[600];
  if (count < 1) snprintf(proposed, sizeof proposed, "%s-resource.pdf", base.c_str());
  else if (count == 1) snprintf(proposed, sizeof proposed, "%s-%03d.pdf", base.c_str(), first + 1);
  else snprintf(proposed, sizeof proposed, "%s-%03d-%03d.pdf", base.c_str(), first + 1, first + count);
  wxFileDialog dialog(frame, "Choose a filename for the extracted page(s)", wxString::FromUTF8(folder.c_str()),
                      wxString::FromUTF8(proposed), "PDF (*.pdf)|*.pdf;*.PDF|All Files (*.*)|*",
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  uiEventLog("save-dialog name=%s", proposed);
  if (dialog.ShowModal() != wxID_OK) return;
  char path[KVO_PATH_SIZE];
  // A path that does not fit is refused, since a shortened one would name a different file.
  if (snprintf(path, sizeof path, "%s", static_cast<const char*>(dialog.GetPath().utf8_str())) >= static_cast<int>(sizeof path) ||
      kvoEnsurePdfExt(path, sizeof path)) {
    AlertMessage("Unable To Extract Page/s from Document\n", false, true);
    kvoClearError();
    return;
  }
  int rc;
  {
    // The inner block ends the busy cursor before a message or a new window appears.
    wxBusyCursor wait;
    rc = count < 1 ? ipDocExtractResourcePages(doc->GetPDDoc(), path, nullptr) : writePages(doc, path, first, count);
  }
  if (rc) {
    AlertMessage(count < 1 ? "Unable To Extract Resource Page from Document\n" : "Unable To Extract Page/s from Document\n",
                 false, true);
    kvoClearError();
    return;
  }
  uiEventLog("pages-extracted files=1 path=%s", path);
  openInNewWindow(path, 1, 0, 0, 0, 0);
}

// The path goes both ways: an empty one is filled with a temporary name, a given one is used as it
// is. The caller must set at least path[0] and provide room for 512 characters.
int CCorvanTaviView::ExtractCurrentPage(char path[512]) {
  if (!doc_ || !Doc() || currentPage_ < 0) return KVO_ERR_MISSING_ARGS;
  if (!path[0]) {
    if (int rc = kvoTmpName(path, 512)) return rc;
  }
  return writePages(doc_, path, currentPage_, 1);
}

void CCorvanTaviView::SplitDocument(int pagesPerFile) {
  if (!doc_ || !Doc() || pagesPerFile < 1) return;
  const int count = doc_->GetPageCount();
  if (count < 1) return;
  // Rounded up so that a rest gets its own file: 10 pages by 4 give (10 + 3) / 4 = 3 files.
  const int files = (count + pagesPerFile - 1) / pagesPerFile;
  std::string folder, base;
  docFolderAndBase(&folder, &base);
  wxWindow* parent = frame_ ? static_cast<wxWindow*>(frame_) : this;
  const std::string chosen = chooseFolder(parent, folder);
  if (chosen.empty()) return;
  std::vector<std::string> names;
  for (int d = 0; d < files; d++) {
    // The last file may be shorter: with 10 pages by 4 the third starts at 9 and ends at min(12,
    // 10) = 10.
    const int first = d * pagesPerFile + 1, last = std::min(first + pagesPerFile - 1, count);
    char name[64];
    snprintf(name, sizeof name, "-%03d-%03d.pdf", first, last);
    names.push_back(base + name);
  }
  if (!mayReplace(parent, chosen, names)) return;
  // The dialog ends itself (End destroys its window or deletes it).
  CProgressDialog& progress = *new CProgressDialog(parent, getCorvanString(747));
  progress.SetRange(100);
  progress.Begin();
  int written = 0, rc = 0;
  // The first error ends the split, unlike the page files of ExtractPages, where the remaining
  // pages are still tried.
  for (int d = 0; d < files && !rc; d++) {
    const int first = d * pagesPerFile + 1, last = std::min(first + pagesPerFile - 1, count);
    progress.SetStatusText(0, strFormat("extracting pages %s to %s", {std::to_string(first), std::to_string(last)}));
    // Counts the file about to be written, so three files show 33, 66 and 100 percent, the last
    // before its pages are written.
    progress.SetPercent(100 * (d + 1) / files);
    // A stop takes effect between two files; those already written stay in the folder.
    if (progress.Pump()) break;
    // The names count pages from 1 but writePages from 0, hence first - 1; both ends belong to the
    // file, hence the added 1.
    rc = writePages(doc_, chosen + "/" + names[d], first - 1, last - first + 1);
    if (!rc) written++;
  }
  // Read before End, after which the dialog may no longer exist.
  const bool stopped = progress.IsStopped();
  progress.Finish();
  progress.End();
  uiEventLog("split files=%d of=%d stopped=%d rc=%d folder=%s", written, files, stopped ? 1 : 0, rc, chosen.c_str());
  if (rc) {
    AlertMessage("Unable To Extract Page/s from Document\n", false, true);
    kvoClearError();
    return;
  }
  // A user who stopped the split gets no message; otherwise every file has been written at this
  // point.
  if (!stopped) AlertMessage(strFormat(getCorvanString(805), {std::to_string(files)}), false, false);
}

void CCorvanTaviView::ExtractFormData() {
  CCorvanTaviDoc* doc = getActiveDocument();
  CMainFrame* frame = GetMainFrame();
  if (!doc || !doc->GetPDDoc() || !frame) return;
  std::string folder, base;
  docFolderAndBase(&folder, &base);
  // A stored "1" is the FDF row; anything else opens on the XML row last chosen.
  std::string stored = profileGetString("Extract Form Data Dialog", "Extract Form Format", "1");
  CBCGPFileDialogExFPath dialog(false, "fdf", base + "-data", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                "FDF (*.FDF)|*.fdf|XML (*.XML)|*.xml||", frame);
  dialog.SetTitle("Enter filename for extracted form data");
  // The dialog counts its rows from 0 while the profile stores them from 1, so the row is shifted
  // by one on reading and on writing.
  dialog.SetFilterIndex(stored == "1" ? 0 : 1);
  int answer = dialog.ShowModal();
  int index = dialog.GetFilterIndex() + 1;
  // Stored before the answer is looked at, so the chosen row is remembered even after a cancel.
  profileWriteString("Extract Form Data Dialog", "Extract Form Format", std::to_string(index).c_str());
  if (answer != wxID_OK) return;
  std::string path = dialog.GetPathName();
  const char* suffix = index == 2 ? ".xml" : ".fdf";
  // The length is tested first so that the comparison does not start before the text. Case is
  // ignored: data.FDF stays as it is, while data.xml on the FDF row becomes data.xml.fdf.
  if (path.size() < 4 || strcasecmp(path.c_str() + path.size() - 4, suffix) != 0) path += suffix;
  int rc;
  {
    wxBusyCursor wait;
    rc = ipDocExtractFormToFile(doc->GetPDDoc(), path.c_str(), index == 2 ? 2 : 1, 1, nullptr, 0, 0);
  }
  if (rc) {
    AlertMessage("Unable To Extract Form data from Document\n", false, true);
    kvoClearError();
    return;
  }
  uiEventLog("form-exported path=%s", path.c_str());
}

void CCorvanTaviView::ImportFormData() {
  CCorvanTaviDoc* doc = getActiveDocument();
  CMainFrame* frame = GetMainFrame();
  if (!doc || !doc->GetPDDoc() || !frame) return;
  // A missing file is told by the dialog, which asks again.
  CBCGPFileDialogExFPath dialog(true, "fdf", "", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "FDF (*.FDF)|*.fdf||", frame);
  dialog.SetTitle("Select FDF file to import");
  if (dialog.ShowModal() != wxID_OK) return;
  std::string path = dialog.GetPathName();
  // The tool in use is left before the field values change beneath it.
  SetHandMode();
  int changed = 0;
  int rc;
  {
    wxBusyCursor wait;
    rc = ipDocImportForm(doc->GetPDDoc(), path.c_str(), &changed);
  }
  if (rc) {
    AlertMessage("Unable To Import Form data into Document\n", false, true);
    kvoClearError();
    return;
  }
  uiEventLog("form-imported path=%s changed=%d", path.c_str(), changed);
  // A file that changes no field leaves the document unmodified and spares the repaint.
  if (changed) {
    doc->SetModifiedFlag(true);
    InvalidateAll();
  }
}

// ---- the selection, images and outlines into new files ----

namespace {
// The image writers of the extraction dialog's filter rows (PNG, JPEG, TIFF, BMP).
constexpr const char* kImageFilter = "PNG (*.PNG)|*.png|JPEG (*.JPG; *.JPEG)|*.jpg; *.jpeg|TIFF (*.TIF)|*.tif|BMP (*.BMP)|*.bmp||";
// In the same order as the rows of kImageFilter, since the row number picks the writer; a new
// format has to go into both at the same place.
constexpr int kImageWriters[] = {KVO_PIC_PNG, KVO_PIC_JPEG, KVO_PIC_TIFF, KVO_PIC_BMP};
// The file name of the document shown (no folder).
std::string docFileName(CCorvanTaviDoc* doc) {
  // Empty for a missing document or one without a path; a path without a slash is returned whole.
  std::string path = doc ? doc->GetPathName() : std::string();
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

// The object tool holds the selection and writes it out itself, so without the tool nothing
// happens. The new file is then opened in its own window.
void CCorvanTaviView::ExtractSelection() {
  TaviSelectObj* tool = GetObjectTool();
  if (!tool || !doc_) return;
  CBCGPFileDialogExFPath dialog(false, "pdf", "selection from " + docFileName(doc_),
                                OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "PDF (*.PDF)|*.pdf|All Files (*.*)|*.*||",
                                frame_ ? static_cast<wxWindow*>(frame_) : this);
  dialog.SetTitle("Select filename to save extracted selection to");
  if (dialog.ShowModal() != wxID_OK) return;
  // The final name is settled here once, so the file written and the file opened are the same.
  const std::string path = taviSelectionPdfName(dialog.GetPathName());
  int rc;
  {
    wxBusyCursor wait;
    rc = tool->ExtractSelection(path, 0);
  }
  if (rc) {
    AlertMessage("Unable To Extract Page/s from Document\n", false, true);
    kvoClearError();
    return;
  }
  uiEventLog("selection-extracted path=%s", path.c_str());
  openInNewWindow(path, 1, 0, 0, 0, 0);
}

void CCorvanTaviView::ExtractSelectedImages() {
  TaviSelectObj* tool = GetObjectTool();
  IPSelect* select = tool ? tool->GetIPSelect() : nullptr;
  if (!select || tool->GetSelectedCount() <= 0) return;
  int32_t count = 0;
  IPVis** images = ipSelectGetImageArray(select, &count, 0);
  if (images && count > 0) ExtractImages(images, count);
  // ExtractImages is done with the array when it returns, so it can be freed at once.
  free(images);
  kvoClearError();
}

void CCorvanTaviView::ExtractImages(IPVis* const* images, int count) {
  KVODoc* kdoc = doc_ ? doc_->GetKvoDoc() : nullptr;
  if (!kdoc || !images || count < 1) return;
  std::string folder, base;
  docFolderAndBase(&folder, &base);
  int filterIndex = taviImageFilterIndex(profileGetString("Image Dialog", "Image Format", "1"));
  // Selected images lie on the object tool's page, which need not be the current one; the current
  // page serves when the tool has none.
  const int page = objectTool_ && objectTool_->GetPage() >= 0 ? objectTool_->GetPage() : currentPage_;
  std::string proposed;
  if (count == 1) {
    // A single image is proposed under its own name if it has one: Im3 in report gives image from
    // report-Im3. Several images share the page number, so page index 4 gives image from report-5.
    const char* own = ipImageGetName(images[0]);
    std::string name = own && *own ? own : base + "-" + std::to_string(page + 1);
    proposed = "image from " + base + "-" + name;
  } else {
    proposed = "image from " + base + "-" + std::to_string(page + 1);
  }
  // Names from the document never carry a folder into the proposal.
  for (char& c : proposed)
    if (c == '/') c = '_';
  // The dialog starts in the folder a file was last chosen in (the dialog remembers it).
  InsertImageDialog dialog(false, "", proposed, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kImageFilter,
                           frame_ ? static_cast<wxWindow*>(frame_) : this);
  dialog.SetTitle(count == 1 ? "Enter filename for extracted image" : "Enter filename prefix for extracted images");
  // The index counts from 1. A stored value beyond the four rows is not passed on, and the dialog
  // keeps its own starting row.
  if (filterIndex <= 4) dialog.SetFilterIndex(filterIndex - 1);
  int answer = dialog.ShowModal();
  filterIndex = dialog.GetFilterIndex() + 1;
  if (answer != wxID_OK) return;
  const std::string chosen = dialog.GetPathName();
  // Row 3 takes entry 2, the TIFF writer; an index outside 1 to 4 falls back to PNG.
  const int writer = kImageWriters[filterIndex >= 1 && filterIndex <= 4 ? filterIndex - 1 : 0];
  // One page object serves all the images, so it is freed only after the loop.
  KVOPage* kpage = kvoDocGetPage(kdoc, page);
  if (!kpage) {
    AlertMessage("Unable To Extract Image from Document\n", false, true);
    kvoClearError();
    return;
  }
  const std::string user = getUserName();
  int written = 0;
  {
    wxBusyCursor wait;
    for (int i = 0; i < count; i++) {
      // The chosen name serves as a prefix when there are several images; the position and the
      // count go in to build each file's path.
      const std::string path = taviImageFileName(chosen, i, count, filterIndex);
      // A result other than 0 is a failure. It is reported for that image alone, and the remaining
      // ones are still tried.
      if (kvoImageExtract(kpage, images[i], nullptr, path.c_str(), writer, user.c_str(), kvoDocGetFileName(kdoc), 0,
                          0)) {
        AlertMessage("Unable To Extract Image from Document\n", false, true);
        kvoClearError();
        continue;
      }
      written++;
      uiEventLog("image-extracted path=%s", path.c_str());
    }
  }
  kvoPageFree(kpage);
  // Stored only after a run, so a cancelled dialog leaves the remembered format alone.
  profileWriteString("Image Dialog", "Image Format", std::to_string(filterIndex).c_str());
  uiEventLog("images-extracted count=%d of=%d", written, count);
}

// The conversion works on the open document itself, not on a copy, and the result is then saved
// under the chosen name.
void CCorvanTaviView::CreateTextOutlines() {
  IPDoc* doc = Doc();
  if (!doc || !doc_) return;
  std::string folder, base;
  docFolderAndBase(&folder, &base);
  CBCGPFileDialogExFPath dialog(false, "pdf", "outlines from " + base + ".pdf", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                "PDF (*.PDF)|*.pdf|All Files (*.*)|*.*||", frame_ ? static_cast<wxWindow*>(frame_) : this);
  dialog.SetTitle("Select filename for converted pages");
  if (dialog.ShowModal() != wxID_OK) return;
  std::string path = dialog.GetPathName();
  if (path.find(".pdf") == std::string::npos && path.find(".PDF") == std::string::npos) path += ".pdf";
  bool ok;
  {
    wxBusyCursor wait;
    // The conversion replaces page contents that the selection may refer to, so the selection is
    // released before it.
    ReleaseObjectSelection();
    ok = ipDocCreateTextOutlines(doc) == 0;
    if (ok) {
      // Marked before the save, so the document still counts as changed if the save fails.
      doc_->SetModifiedFlag(true);
      ok = doc_->DoSave(path.c_str());
    }
  }
  // Repainted after a failure too, because the pages may already have been converted when the save
  // went wrong.
  InvalidateAll();
  if (!ok) {
    AlertMessage("Unable To create text outlines from Document\n", false, true);
    kvoClearError();
    return;
  }
  uiEventLog("outlines path=%s", path.c_str());
}
