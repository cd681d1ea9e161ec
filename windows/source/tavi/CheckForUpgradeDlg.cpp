// The update notice (see CheckForUpgradeDlg.h).
#include "windows/source/tavi/CheckForUpgradeDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "global/kvoError.h"
#include "global/global.h"
#include "platform/ui/ui.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/UpdateCheck.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

// Asks the update service for a newer version and shows the reply. ShowModal queues Start, which
// either refuses the address or launches a worker thread; the worker posts its result back to
// Answer on the interface thread, and both ways end in ShowStatus. The worker uses the dialog
// through its this pointer and stop_, so the destructor sets stop_ and joins before the members
// go.
CCheckForUpgradeDHtmlDialog::CCheckForUpgradeDHtmlDialog(wxWindow* parent)
    : CBCGPDialogStyled(4088, parent, "Check for Updates") {
  LogWhenShown("CheckForUpgrade");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  status_ = new wxStaticText(this, 1000, "Asking the update service for the latest version...");
  status_->SetMinSize(wxSize(FromDIP(340), -1));
  top->Add(status_, 1, wxEXPAND | wxALL, 3 * gap);
  top->Add(taviButtonRow(this, "OK", "Cancel", "", &ok_), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  ok_->Enable(false);
  SetSizerAndFit(top);
  CentreOnParent();
}

CCheckForUpgradeDHtmlDialog::~CCheckForUpgradeDHtmlDialog() {
  // The flag comes first so that the check can see it while join waits. Destroying a thread that
  // is still joinable would end the program.
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

int CCheckForUpgradeDHtmlDialog::ShowModal() {
  // "None" turns the notice off altogether.
  if (readProductRegValue("UpdateAddress", "") == "None") {
    uiEventLog("upgrade-check none");
    return wxID_CANCEL;
  }
  // Queued so that Start runs inside the modal loop, with the dialog already up to show its
  // status.
  CallAfter([this] { Start(); });
  return CBCGPDialogStyled::ShowModal();
}

void CCheckForUpgradeDHtmlDialog::Start() {
  WebJob job;
  job.address = updateCheckAddress();
  job.caFile = readProductRegValue("WebCAFile", "");
  if (job.address.empty() || !webAccessIsSecureUrl(job.address.c_str())) {
    // Nothing is sent to a missing or plain-http address.
    uiEventLog("upgrade-check refused address=%s", job.address.empty() ? "none" : "not-https");
    status_->SetLabel(job.address.empty() ? "No update address is set up for this installation."
                                          : "The update address is not a secure (https) address: nothing was sent.");
    ShowStatus();
    return;
  }
  // The form and the job are prepared on this thread and copied into the worker, which then needs
  // nothing from the application object.
  const std::string form = updateCheckForm(wxGetApp().GetUpdateFacts());
  KVOGlobal* global = kvoGlobalGet();
  worker_ = std::thread([this, job, form, global] {
    kvoGlobalAttach(global);
    std::string notice;
    int rc = updateCheckRun(job, form, &stop_, &notice);
    kvoClearError();
    kvoGlobalThreadDetach();
    // Controls may be touched on the interface thread alone, so the result travels there by value.
    // Nothing is posted once the dialog is closing down.
    if (!stop_) CallAfter([this, rc, notice] { Answer(rc, notice); });
  });
}

void CCheckForUpgradeDHtmlDialog::Answer(int rc, const std::string& notice) {
  version_ = notice;
  uiEventLog("upgrade-check rc=%d version=%s", rc, notice.c_str());
  // A named version wins over rc. Without one, rc 1 means this version is the latest, and any
  // other value is reported as unreachable.
  if (!notice.empty()) {
    status_->SetLabel(wxString::Format("Version %s is available.", wxString::FromUTF8(notice.c_str())));
  } else if (rc == 1) {
    const std::string latest = getCorvanString(553);
    status_->SetLabel(wxString::FromUTF8(latest.empty() ? "You have the latest version of the software." : latest.c_str()));
  } else {
    status_->SetLabel("The update service could not be reached.");
  }
  ShowStatus();
}

void CCheckForUpgradeDHtmlDialog::ShowStatus() {
  // Wrapping changes the text's height, so the dialog is fitted again afterwards. OK was grey
  // until this point.
  status_->Wrap(FromDIP(340));
  GetSizer()->SetSizeHints(this);
  ok_->Enable(true);
  ok_->SetFocus();
}
