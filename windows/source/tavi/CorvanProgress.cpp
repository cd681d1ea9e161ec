// The export's and the translation service's progress dialog (see CorvanProgress.h).
#include "windows/source/tavi/CorvanProgress.h"

#include "corvan3/corvanPage.h"
#include "corvan3/corvanThread.h"

CCorvanProgress::CCorvanProgress(wxWindow* parent, const std::string& titleTemplate)
    : CProgressDialog(parent, titleTemplate), template_(titleTemplate) {}

CCorvanProgress::CCorvanProgress(ExportSettings* context, wxWindow* parent)
    : CProgressDialog(parent, "Exporting Document"), context_(context) {}

int CCorvanProgress::Run() {
  // A worker set on the dialog takes precedence and runs in the base class; without a context
  // there is nothing else to run either. Otherwise the export runs right here and its code is
  // kept.
  if (HasWorker() || !context_) return CProgressDialog::Run();
  result_ = exportPages ? corvanExportPages(context_) : corvanExportThreads(context_, threadArgument);
  return result_;
}

void CCorvanProgress::SetDetail(const std::string& text) {
  // Progress updates call this again and again with the same text, so an unchanged detail leaves
  // the title alone.
  if (text.empty() || text == detail_) return;
  detail_ = text;
  // Starting from the template, not the current title, keeps the "?" available when a later detail
  // replaces an earlier one.
  std::string title = template_;
  size_t at = title.find('?');
  if (at != std::string::npos) title.replace(at, 1, text);
  SetTitle(title);
}

void CCorvanProgress::OnUpdateProgress() {
  if (detailSource_ && *detailSource_) SetDetail(detailSource_);
}

ProgBar* createOnlineProgress(CCorvanProgress* dialog) { return progressCreateForDialog(dialog, 100); }
