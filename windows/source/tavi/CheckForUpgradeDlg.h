// The update notice (dialog 4088): sends the program's version facts (product, version
// numbers, build text, languages) to the update address of the machine settings and shows
// the service's answer: a newer version, or that this one is the latest. The conversation is
// https only and runs on a worker thread while the dialog stays responsive; an address "None"
// ends the dialog at once as cancelled, a missing or plain-http address sends nothing and
// says so. Nothing is downloaded or run: OK hands a newer version to the caller, which offers
// its page. Modal.
#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "windows/source/tavi/StyledBases.h"

class wxStaticText;

class CCheckForUpgradeDHtmlDialog : public CBCGPDialogStyled {
 public:
  explicit CCheckForUpgradeDHtmlDialog(wxWindow* parent);
  ~CCheckForUpgradeDHtmlDialog() override;
  int ShowModal() override;
  // The newer version the service named ("" when none).
  const std::string& GetVersion() const { return version_; }

 private:
  void Start();
  void Answer(int rc, const std::string& notice);
  // The status text wrapped to the dialog's width, the dialog fitted, OK offered.
  void ShowStatus();

  std::string version_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
  wxStaticText* status_ = nullptr;
  wxButton* ok_ = nullptr;
};
