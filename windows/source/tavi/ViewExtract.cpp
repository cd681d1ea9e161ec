// The view's extraction operations: exporting a table or image box, snapshots, the box page
// range and resampling images. Members of CCorvanTaviView (CorvanTaviView.h).
#include "corvan3/corvanBox.h"
#include "ipd/ippage.h"
#include "ipd/ipselectquery.h"
#include "runway2/kvoDoc.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanTaviView.h"

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvan3/corvanExtract.h"
#include "global/kvoError.h"
#include "ipd/ipimage.h"
#include "ipd/ipselect.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDownsampleImg.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/strTable.h"

void CCorvanTaviView::FinishSnapshot(const wxPoint& start, const wxPoint& end) {
  KVORange range{};
  if (currentPage_ < 0 || kvoRangeAdd(&range, currentPage_, currentPage_)) return;
  boxRect_.Reset();
  KVOAnnotItem* item = CreateBoxItem(kModeSnapshot, &range, start, end, 1);
  if (!item) {
    AlertLastError();
    return;
  }
  // The snapshot is exported at once and does not stay in the document.
  RefreshPageLinks(currentPage_);
  boxRect_.SetPage(item);
  int rc = boxRect_.Activate();
  boxRect_.Detach();
  boxRect_.Reset();
  DeleteBoxItem(item);
  RefreshPageLinks(currentPage_);
  if (rc != 0 && rc != 31) AlertLastError();
  Refresh();
}

int CCorvanTaviView::RectExportBox(int kind, const KVORect& rect, int number, int pageCount) {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (!doc_ || !Doc() || !prefs) return 31;
  ExportSettings settings;
  corvanSettingsFromValues(&settings, prefs->exportValues);
  settings.doc = doc_->GetKvoDoc();
  settings.progressMode = 0;
  KVORect area = rect;
  int rc;
  if (kind == 3) {
    // A text being edited is closed first: its text is exported as it stands.
    if (textEditor_ && textEditor_->HasTextBox()) textEditor_->EndEditing();
    rc = corvanExportTableBox(&settings, &area, number, pageCount, Doc());
  } else {
    rc = corvanExportImageBox(&settings, &area, number, Doc(), kind == 2);
  }
  if (settings.runway && settings.ownsRunway) runwayFree(settings.runway);
  settings.runway = nullptr;
  uiEventLog("box-export kind=%d rc=%d", kind, rc);
  return rc;
}

int CCorvanTaviView::RectChoosePageRange(int kind, int* count, int* visible, int* ignoreBorders) {
  static const char* const titles[] = {"", "Table box", "Image box", "Crop box"};
  wxDialog dialog(this, wxID_ANY, titles[kind >= 1 && kind <= 3 ? kind : 0]);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* current = new wxRadioButton(&dialog, wxID_ANY, "&Current page", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  auto* toEnd = new wxRadioButton(&dialog, wxID_ANY, "Current page to &end");
  auto* toPage = new wxRadioButton(&dialog, wxID_ANY, "Current page to &page:");
  int last = currentPage_ + std::max(*count, 1);
  auto* page = new wxSpinCtrl(&dialog, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                              currentPage_ + 1, std::max(RectPageCount(), 1), std::min(last, RectPageCount()));
  auto* shown = new wxCheckBox(&dialog, wxID_ANY, "Box is &visible");
  wxCheckBox* borders = kind == 1 ? new wxCheckBox(&dialog, wxID_ANY, "Ignore &borders when calculating table") : nullptr;
  (*count == INT32_MAX ? toEnd : *count <= 1 ? current : toPage)->SetValue(true);
  shown->SetValue(*visible != 0);
  if (borders) borders->SetValue(*ignoreBorders != 0);
  top->Add(current, 0, wxALL, 6);
  top->Add(toEnd, 0, wxALL, 6);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(toPage, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(page);
  top->Add(row, 0, wxALL, 6);
  top->Add(shown, 0, wxALL, 6);
  if (borders) top->Add(borders, 0, wxALL, 6);
  top->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 6);
  dialog.SetSizerAndFit(top);
  dialog.CentreOnParent();
  uiEventLog("box-range-dialog kind=%d", kind);
  if (dialog.ShowModal() != wxID_OK) return 31;
  *count = current->GetValue() ? 1 : toEnd->GetValue() ? INT32_MAX : page->GetValue() - currentPage_;
  *visible = shown->GetValue() ? 1 : 0;
  if (borders) *ignoreBorders = borders->GetValue() ? 1 : 0;
  return 0;
}

void CCorvanTaviView::ResampleImages(const TaviResampleSettings& settings) {
  KVODoc* kdoc = doc_ ? doc_->GetKvoDoc() : nullptr;
  if (!kdoc || !frame_) return;
  IPDownsampleInfo info;
  taviDownsampleInfoFor(settings, &info);
  // The engine reports through the shared Runway's progress record: the dialog's, for the time.
  Runway* runway = getCorvanPreferences()->runway;
  ProgBar* bar = frame_->BeginProgress("Resampling Images");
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
    free(images);
  } else {
    ReleaseObjectSelection();
    for (int32_t index : settings.pages) {
      KVOPage* page = kvoDocGetPage(kdoc, index);
      if (!page || !page->ippage || ipPageParse(page->ippage)) {
        rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MISSING_ARGS;
        kvoPageFree(page);
        break;
      }
      int32_t count = 0;
      KVORect box{};
      rc = kvoDownsamplePageImages(page, &info, &count, &box, &stats);
      resampled += count;
      kvoPageFree(page);
      if (rc) break;
    }
  }
  if (bar && runway) runwaySetProgress(runway, previous);
  frame_->EndProgress(bar);
  if (rc == KVO_DOWNSAMPLE_CANCELLED) rc = 0;  // the images replaced so far stay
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
  if (resampled > 0 || rc) doc_->SetModifiedFlag(true);
  Refresh();
}
