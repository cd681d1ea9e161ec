// The change-log dialog (see ChangeLog.h).
#include "windows/source/tavi/ChangeLog.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include "ipd/ipcatalog.h"
#include "ipd/ipfarray.h"

// Shows the document's recorded changes in a three-column list, filled entirely in the
// constructor, above a single OK button. Without a document or a change array the list stays
// empty.
CChangeLog::CChangeLog(IPDoc* doc, wxWindow* parent) : CBCGPDialogStyled(4701, parent, "Change Log") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* list = new CBCGPListCtrlStyled(this, wxID_ANY, wxLC_REPORT | wxLC_SINGLE_SEL);
  list->SetMinSize(FromDIP(wxSize(460, 200)));
  list->InsertColumn(0, "User", wxLIST_FORMAT_LEFT, FromDIP(120));
  list->InsertColumn(1, "Date", wxLIST_FORMAT_LEFT, FromDIP(180));
  list->InsertColumn(2, "Pages", wxLIST_FORMAT_LEFT, FromDIP(140));
  IPArray* changes = doc ? ipDocGetChanges(doc) : nullptr;
  int32_t count = changes ? ipArrayGetCount(changes) : 0;
  for (int32_t i = 0; i < count; i++) {
    // The buffers start as empty strings, so a text that is not filled in shows as a blank cell
    // instead of leftover stack bytes.
    char user[256] = "", date[256] = "", pages[1024] = "";
    ipDocGetChangeUser(user, sizeof user, changes, i);
    ipDocGetChangeDate(date, sizeof date, changes, i);
    ipDocGetChangePages(pages, sizeof pages, changes, i);
    // The row number returned here is where the date and pages go.
    long row = list->InsertItem(i, wxString::FromUTF8(user));
    list->SetItem(row, 1, wxString::FromUTF8(date));
    list->SetItem(row, 2, wxString::FromUTF8(pages));
  }
  top->Add(list, 1, wxEXPAND | wxALL, 10);
  wxButton* ok = nullptr;
  wxSizer* buttons = taviButtonRow(this, "OK", "", "", &ok);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);
  // There is no Cancel button, so Escape and the window's close box are made to act as OK.
  SetEscapeId(wxID_OK);
  LogWhenShown("ChangeLog");
}
