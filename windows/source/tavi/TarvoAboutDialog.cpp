// The About box (see TarvoAboutDialog.h).
#include "windows/source/tavi/TarvoAboutDialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <ctime>

#include "global/appshell.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/tavi/XHyperLink.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
// The product's own page, when the installation names none.
constexpr const char* kProductPage = "https://www.tarvo.app";
}  // namespace

// Joins the two texts with fixed spacing: "1.2" and "App 3" give "1.2 App 3 ( BIDI )". Empty
// arguments still leave their spaces.
std::string aboutVersionLine(const std::string& given, const std::string& application) {
  return given + " " + application + " ( " + "BIDI " + ")";
}

// Builds the whole box in the constructor, so the caller only has to show it. version_ comes from
// the base class, which receives the version argument.
CTarvoAboutDialog::CTarvoAboutDialog(const wxString& version, wxWindow* parent) : CAboutDialog(version, parent) {
  LogWhenShown("About");
  loadProductName();
  const int gap = FromDIP(6);
  // The caption from the main window's title.
  if (CMainFrame* frame = GetMainFrame(); frame && !frame->GetTitle().empty()) {
    // The table text serves as a format, so it needs exactly one %s for the window title. Without
    // a main window, or with an empty title, the base class's caption stays.
    std::string caption = getCorvanString(476);
    if (caption.empty()) caption = "About %s";
    SetTitle(wxString::Format(wxString::FromUTF8(caption.c_str()), frame->GetTitle()));
  }
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // The picture: the branding library's application bitmap, else the themed program icon.
  wxBitmap picture;
  void* branded = nullptr;
  // The library's bitmap counts only when the call returns 2 and has set the pointer. It is copied
  // into picture, and this code does not free the original.
  if (Plumex* plumex = getPlumex(); plumex && plumex->GetAppBitmap(&branded) == 2 && branded)
    picture = *static_cast<wxBitmap*>(branded);
  // Each fallback runs only while picture is still invalid: first the themed icon, then the stock
  // information icon.
  if (!picture.IsOk()) picture = wxArtProvider::GetBitmap("application-pdf", wxART_MESSAGE_BOX);
  if (!picture.IsOk()) picture = wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX);
  row->Add(new wxStaticBitmap(this, branded ? 1401 : 1404, picture), 0, wxALIGN_TOP | wxRIGHT, 3 * gap);
  auto* texts = new wxBoxSizer(wxVERTICAL);
  const wxString product = wxString::FromUTF8(getProductName()) + " - PDF editor";
  auto* name = new wxStaticText(this, 1129, product);
  name->SetFont(name->GetFont().Bold());
  texts->Add(name, 0, wxBOTTOM, gap);
  auto* versionRow = new wxBoxSizer(wxHORIZONTAL);
  versionRow->Add(new wxStaticText(this, 1077, "Version:"), 0, wxRIGHT, gap);
  versionRow->Add(new wxStaticText(this, 1080, wxString::FromUTF8(aboutVersionLine(std::string(version_.utf8_str()),
                                                                                     getBuildText()).c_str())));
  texts->Add(versionRow, 0, wxBOTTOM, gap);
  // Kept in a member because GetWebAddress returns a reference to it; an empty setting selects the
  // built-in page.
  address_ = readProductRegValue("WebSiteAddress", "");
  if (address_.empty()) address_ = kProductPage;
  link_ = new CXHyperLink(this, 4729, wxString::FromUTF8(address_.c_str()));
  link_->SetURL(address_);
  link_->SetUnderline(1);
  link_->SetAutoSize(true);
  texts->Add(link_, 0, wxBOTTOM, gap);
  const time_t now = time(nullptr);
  struct tm parts {};
  localtime_r(&now, &parts);
  // tm_year counts from 1900, so 125 prints as 2025. The year follows the local clock, not the
  // build.
  texts->Add(new wxStaticText(this, 1033, wxString::Format("Copyright %d the %s developers", parts.tm_year + 1900,
                                                           wxString::FromUTF8(getProductName()))));
  row->Add(texts, 1);
  top->Add(row, 1, wxEXPAND | wxALL, 3 * gap);
  wxButton* ok = nullptr;
  top->Add(taviButtonRow(this, "OK", "", "", &ok), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  // There is no Cancel button, so Escape is mapped to OK to keep the keyboard way out.
  SetEscapeId(wxID_OK);
  SetSizerAndFit(top);
  // Placed after SetSizerAndFit because centring needs the final size.
  if (GetMainFrame()) CentreOnParent();
  ok->SetFocus();
  uiEventLog("about %s", std::string(version_.utf8_str()).c_str());
}
