// The download dialog (see DownloadDialog.h).
#include "windows/source/tavi/DownloadDialog.h"

#include <wx/time.h>

#include <cstdio>
#include <cstring>

#include "platform/ui/ui.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"

namespace {
// Pending input is handled at most this often while blocks arrive (milliseconds).
constexpr long long kPumpEveryMs = 30;
}  // namespace

CDownloadDialog::CDownloadDialog(const std::string& localPath, const std::string& address, ProgBar* progress,
                                 wxWindow* parent)
    : CProgressDialog(parent, "Downloading File..."), localPath_(localPath), address_(address), progress_(progress) {
  // The close box does nothing while the file comes; Stop ends it.
  closeStops_ = false;
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    int key = e.GetKeyCode();
    if (busy_ && (key == WXK_BACK || key == WXK_ESCAPE || key == WXK_DELETE)) {
      stopRequested_ = true;
      uiEventLog("download-stop key=%d", key);
      return;  // taken: no key reaches the controls
    }
    e.Skip();
  });
}

CDownloadDialog::~CDownloadDialog() { SetStatusTextById(57345); }

std::string CDownloadDialog::ShownName(const std::string& localPath) {
  size_t slash = localPath.find_last_of('/');
  std::string name = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, ".t") == 0) name.resize(name.size() - 2);
  return name;
}

int CDownloadDialog::RunModal() {
  SetTitle(caption);
  SetStatusText(0, "Downloading: " + ShownName(localPath_));
  // A branded edition does not show where its files come from.
  const char* product = getProductName();
  if (!(product && *product && strcmp(product, "Tarvo") != 0)) SetStatusText(1, "From: " + address_);
  SetRange(100);
  SetPercent(0);
  return CProgressDialog::RunModal();
}

int CDownloadDialog::Run() {
  busy_ = true;
  uiEventLog("download-dialog shown name=%s", ShownName(localPath_).c_str());
  result = downloadUrlToFile(address_.c_str(), localPath_.c_str(), progress_);
  if (IsStopRequested()) result = 31;
  busy_ = false;
  taviSavePosition(this, "DownloadDialog");
  uiEventLog("download-dialog result=%d percent=%d", result, percent_);
  return result;
}

void CDownloadDialog::SetPercent(int percent) {
  percent_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  OnUpdateProgress();
}

void CDownloadDialog::OnUpdateProgress() {
  // The base's own updates call back here: one pass at a time.
  if (updating_) return;
  updating_ = true;
  char line[32];
  snprintf(line, sizeof line, "Progress: %d%%", percent_);
  SetStatusText(2, line);
  CProgressDialog::SetPercent(percent_);
  PumpWhenDue();
  updating_ = false;
}

void CDownloadDialog::PumpWhenDue() {
  long long now = wxGetLocalTimeMillis().GetValue();
  if (now - lastPump_ < kPumpEveryMs) return;
  lastPump_ = now;
  Pump();
}
