// The translation service's progress dialog (see CorvanProgress.h).
#include "windows/source/tavi/CorvanProgress.h"

CCorvanProgress::CCorvanProgress(wxWindow* parent, const std::string& titleTemplate)
    : CProgressDialog(parent, titleTemplate), template_(titleTemplate) {}

void CCorvanProgress::SetDetail(const std::string& text) {
  if (text.empty() || text == detail_) return;
  detail_ = text;
  std::string title = template_;
  size_t at = title.find('?');
  if (at != std::string::npos) title.replace(at, 1, text);
  SetTitle(title);
}

void CCorvanProgress::OnUpdateProgress() {
  if (detailSource_ && *detailSource_) SetDetail(detailSource_);
}

ProgBar* createOnlineProgress(CCorvanProgress* dialog) { return progressCreateForDialog(dialog, 100); }
