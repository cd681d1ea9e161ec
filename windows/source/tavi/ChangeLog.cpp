// The Change Log dialog (see ChangeLog.h).
#include "windows/source/tavi/ChangeLog.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

#include "global/kvoError.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {
enum : int { kList = 1207, kAppLine = 1635, kAppLabel = 1520, kHelp = 3153 };
constexpr const char kPosition[] = "ChangeLog";

// A pages text of 104 characters or more shows its first 96 and "...".
std::string shortPages(const std::string& pages) { return pages.size() >= 104 ? pages.substr(0, 96) + "..." : pages; }
}  // namespace

CChangeLog::CChangeLog(IPDoc* doc, wxWindow* parent) : CBCGPDialogStyled(4051, parent, "Change Log") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* appRow = new wxBoxSizer(wxHORIZONTAL);
  auto* appLabel = new wxStaticText(this, kAppLabel, "Last modified using:");
  auto* appLine = new wxStaticText(this, kAppLine, "");
  appRow->Add(appLabel, 0, wxRIGHT, 6);
  appRow->Add(appLine, 1);
  top->Add(appRow, 0, wxEXPAND | wxALL, 10);
  list_ = new CBCGPListCtrlStyled(this, kList, wxLC_REPORT);
  list_->SetName("Changes");
  list_->InsertColumn(0, wxString::FromUTF8(getCorvanString(342)), wxLIST_FORMAT_RIGHT, FromDIP(160));
  list_->InsertColumn(1, wxString::FromUTF8(getCorvanString(343)), wxLIST_FORMAT_CENTRE, FromDIP(100));
  list_->InsertColumn(2, wxString::FromUTF8(getCorvanString(150)), wxLIST_FORMAT_CENTRE, FromDIP(80));
  list_->SetMinSize(FromDIP(wxSize(360, 200)));
  top->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kHelp, "&Help"), 0);
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(ok, 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);

  // The program that saved the document last, from its information dictionary.
  IPDict* info = doc ? ipDocGetInfoDict(doc) : nullptr;
  char name[256] = "", version[128] = "", platform[128] = "";
  if (info && ipDictGetUTF8(info, "KVOAppName", name, sizeof name) > 0) {
    ipDictGetUTF8(info, "KVOAppVersion", version, sizeof version);
    ipDictGetUTF8(info, "KVOAppPlatform", platform, sizeof platform);
    appLine->SetLabel(wxString::FromUTF8(std::string(name) + " " + version + ", " + platform));
  } else {
    appLabel->Hide();
    appLine->Hide();
  }
  kvoClearError();

  IPArray* changes = doc ? ipDocGetChanges(doc) : nullptr;
  int32_t count = changes ? ipArrayGetCount(changes) : 0;
  for (int32_t i = 0; i < count; i++) {
    char date[128] = "", user[256] = "", pages[1024] = "";
    ipDocGetChangeDate(date, sizeof date, changes, i);
    ipDocGetChangeUser(user, sizeof user, changes, i);
    ipDocGetChangePages(pages, sizeof pages, changes, i);
    long row = list_->InsertItem(list_->GetItemCount(), wxString::FromUTF8(date));
    list_->SetItem(row, 1, wxString::FromUTF8(user[0] ? user : "(unknown)"));
    list_->SetItem(row, 2, wxString::FromUTF8(shortPages(pages)));
    uiEventLog("changelog row %s|%s|%s", date, user[0] ? user : "(unknown)", shortPages(pages).c_str());
  }
  kvoClearError();
  if (count == 0) {
    // Never saved by this program: one row saying so, in the running product's name.
    std::string text = getCorvanString(344);
    std::string product = getProductName();
    size_t at = text.find("Tarvo");
    if (at != std::string::npos && !product.empty()) text.replace(at, 5, product);
    list_->InsertItem(0, wxString::FromUTF8(text));
    list_->SetColumnWidth(0, wxLIST_AUTOSIZE);
    uiEventLog("changelog none");
  }
  // The list shows no selection: a row selected is deselected at once.
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
    list_->SetItemState(e.GetIndex(), 0, wxLIST_STATE_SELECTED);
  });
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help topic=ChangeLog"); }, kHelp);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
    wxRect r = GetRect();
    saveWindowPosition(kPosition, r.x, r.y, r.width, r.height, false);
    e.Skip();
  }, wxID_OK);
  SetEscapeId(wxID_OK);
  SetSizerAndFit(top);
  restoreWindowPosition(kPosition, this);
  LogWhenShown("ChangeLog");
}

int CChangeLog::RowCount() const { return list_->GetItemCount(); }
