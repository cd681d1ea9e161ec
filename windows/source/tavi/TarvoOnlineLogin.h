// The four windows of the online translation service: the login (dialog 4737), the choice of
// languages for an XLIFF export (4744), the Buy Final window (4749) and the choice of a
// translated XLIFF to import (4740). The remembered user name and server are profile values
// ("GeneralInfo" "TarvoUserName" / "TarvoUserName3"); the remembered password lives only in
// the desktop's secret store, so without one running nothing of it is remembered.
// User-interface thread only.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "windows/source/tavi/OnlineService.h"
#include "windows/source/tavi/StyledBases.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

class TarvoOnlineLogin : public CBCGPDialogStyled {
 public:
  TarvoOnlineLogin(OnlineSession* session, const std::string& user, const std::string& password, int forceDialog,
                   const char* server, bool serverEditable, wxWindow* parent);
  // The login request with the dialog's fields (session id or the error text filled).
  bool remoteLogin(std::string* error);
  // A silent login with the prefilled fields unless the force flag is set.
  bool tryRememberedLogin(std::string* sessionIdOut);
  int DoModal();

  std::string userName, password, server, sessionId;
  int forceLoginDialog = 0;
  bool serverEditable = true;

 private:
  void OnInitDialog();
  void UpdateLoginButton();
  void OnServerLeft();
  void OnLogin();
  void OpenAccountPage(const char* path);
  OnlineSession* session_;
  wxTextCtrl *email_ = nullptr, *password_ = nullptr, *server_ = nullptr;
  wxCheckBox* remember_ = nullptr;
  wxButton *login_ = nullptr, *reset_ = nullptr;
};

class TarvoOnlineExport : public CBCGPDialogStyled {
 public:
  TarvoOnlineExport(const OnlineLanguage* table, int count, bool automatic, wxWindow* parent);
  int DoModal() { return ShowModal(); }
  // Results after OK.
  int sourceLangId = 0, targetLangId = 0;
  std::string sourceLangCode, targetLangCode, targetText;

 private:
  void OnExport();
  const OnlineLanguage* table_;
  int count_;
  std::vector<int> sourceRows_, targetRows_;
  wxChoice *source_ = nullptr, *target_ = nullptr;
};

class TarvoOnlineBuyFinal : public CBCGPDialogStyled {
 public:
  TarvoOnlineBuyFinal(OnlineSession* session, int credit, int cost, int targetId, int mode, int ocrsUsed, int ocrCredit,
                      wxWindow* parent);
  void setExplanation(const std::string& text);
  int DoModal();

 private:
  void ShowTotals();
  void OnRefresh();
  void OnBuyCredits();
  OnlineSession* session_;
  int credit_, cost_, target_, mode_, ocrsUsed_, ocrCredit_;
  bool enough_ = false;
  std::string explanation_;
  wxStaticText *cost_text_ = nullptr, *credit_text_ = nullptr, *balance_ = nullptr, *balanceLabel_ = nullptr,
               *why_ = nullptr;
  wxButton *refresh_ = nullptr, *buyCredits_ = nullptr, *buy_ = nullptr;
};

class TarvoOnlineUploadXLIFF : public CBCGPDialogStyled {
 public:
  explicit TarvoOnlineUploadXLIFF(wxWindow* parent);
  int DoModal() { return ShowModal(); }
  std::string path;  // UTF-8, after OK

 private:
  void OnBrowse();
  void OnImport();
  wxTextCtrl* edit_ = nullptr;
};
