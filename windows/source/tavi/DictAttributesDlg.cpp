// The dictionary attributes dialog (see DictAttributesDlg.h).
#include "windows/source/tavi/DictAttributesDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipdictattributes.h"
#include "ipd/ipfobject.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {
// Value texts are kept as at most this many bytes.
constexpr size_t kMaxValue = 512;

// The limit counts UTF-8 bytes, not characters: 600 ASCII letters are cut to 512, and accented
// text reaches the limit sooner.
std::string cut(const wxString& text) {
  std::string out(text.utf8_str());
  if (out.size() > kMaxValue) out.resize(kMaxValue);
  return out;
}
}  // namespace

// Only builds the controls and binds their events. The types and rows are read in
// TransferDataToWindow, which wxWidgets calls as the dialog is initialised.
DictAttributesDlg::DictAttributesDlg(IPDoc* doc, IPDict* dict, IPVis* object, const char* section,
                                     const wxString& caption, CCorvanTaviView* view, wxWindow* parent)
    : CBCGPDialogStyled(4097, parent, "Dictionary Attributes"),
      view_(view),
      section_(section ? section : ""),
      object_(object),
      dict_(dict),
      doc_(doc),
      description_(CCorvanTaviView::GetAttributeDefinitions()),
      caption_(caption) {
  LogWhenShown("DictAttributes");
  std::string t = getCorvanString(338), f = getCorvanString(339);
  // An empty string from the table leaves the member's own default in place.
  if (!t.empty()) trueText_ = wxString::FromUTF8(t.c_str());
  if (!f.empty()) falseText_ = wxString::FromUTF8(f.c_str());
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* typeRow = new wxBoxSizer(wxHORIZONTAL);
  typeRow->Add(new wxStaticText(this, wxID_ANY, "&Type:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  type_ = new wxChoice(this, 1214);
  typeRow->Add(type_, 1);
  top->Add(typeRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  list_ = new wxListView(this, 1495, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
  list_->AppendColumn("Property", wxLIST_FORMAT_LEFT, FromDIP(130));
  list_->AppendColumn("Value", wxLIST_FORMAT_LEFT, FromDIP(288));
  list_->SetMinSize(wxSize(FromDIP(430), FromDIP(200)));
  top->Add(list_, 1, wxEXPAND | wxALL, 2 * gap);
  auto* grid = new wxFlexGridSizer(2, gap, 2 * gap);
  grid->AddGrowableCol(1, 1);
  grid->Add(new wxStaticText(this, wxID_ANY, "Property:"), 0, wxALIGN_CENTER_VERTICAL);
  name_ = new wxStaticText(this, 1501, "");
  grid->Add(name_, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Value:"), 0, wxALIGN_CENTER_VERTICAL);
  // The three editors share one place: one of them is shown at a time.
  auto* editors = new wxBoxSizer(wxHORIZONTAL);
  value_ = new wxTextCtrl(this, 1304, "");
  boolean_ = new wxChoice(this, 1211);
  // The order matters: ShowEditor and CommitValue take index 0 as true and index 1 as false.
  boolean_->Append(trueText_);
  boolean_->Append(falseText_);
  choices_ = new wxChoice(this, 1213);
  for (wxWindow* w : {static_cast<wxWindow*>(value_), static_cast<wxWindow*>(boolean_), static_cast<wxWindow*>(choices_)})
    editors->Add(w, 1, wxEXPAND);
  grid->Add(editors, 1, wxEXPAND);
  top->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 2 * gap);
  top->Add(taviButtonRow(this, "OK", "Cancel", ""), 0, wxEXPAND | wxALL, 2 * gap);
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, &DictAttributesDlg::OnRowSelected, this);
  // ShowEditor and CommitValue raise filling_ while they load the field, so that their own changes
  // are not taken for the user's typing.
  value_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    if (!filling_) CommitValue();
  });
  boolean_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { CommitValue(); });
  choices_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { CommitValue(); });
  // Another type means another set of rows, so the old rows and the values held in them are freed.
  // If the new ones cannot be read, the dialog closes as cancelled.
  type_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    if (!FillList(type_->GetStringSelection().utf8_str())) EndModal(wxID_CANCEL);
  });
  Bind(wxEVT_BUTTON, &DictAttributesDlg::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &DictAttributesDlg::OnCancel, this, wxID_CANCEL);
  SetSizerAndFit(top);
  CentreOnParent();
}

DictAttributesDlg::~DictAttributesDlg() { FreeLists(); }

// Resets the pointers and counts as well, so it can run again: OnOK and OnCancel call it, and the
// destructor calls it once more. The type names are released as one block.
void DictAttributesDlg::FreeLists() {
  ipDictAttribsFree(rows_, rowCount_);
  rows_ = nullptr;
  rowCount_ = 0;
  free(types_);
  types_ = nullptr;
  typeCount_ = 0;
}

// Loads the type names, makes sure there is a dictionary, and fills the list. It returns true on
// failure too, and closes the dialog by a deferred call instead.
bool DictAttributesDlg::TransferDataToWindow() {
  row_ = 0;
  SetTitle(caption_);
  int32_t selected = 0;
  types_ = ipDictAttribsGetValidTypes(section_.c_str(), description_, dict_, &typeCount_, &selected);
  if (!types_) {
    uiMessageBox(this, std::string("Unable to create attributes dict\n") + kvoErrorMessage(), getCorvanString(2002),
                 UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
    // Deferred because the dialog is still being set up at this point; CallAfter runs the close
    // once events are handled again.
    CallAfter([this] { EndModal(wxID_CANCEL); });
    return true;
  }
  for (int32_t i = 0; i < typeCount_; i++) type_->Append(wxString::FromUTF8(types_[i]));
  if (typeCount_ > 0) type_->SetSelection(selected);
  // One type name needs no choice.
  type_->GetContainingSizer()->Show(typeCount_ >= 2);
  // Without a dictionary from the caller, a new one is made from the section's definitions, and
  // OnOK applies the rows to that one.
  if (!dict_) dict_ = ipKestuDictCreateFromXML(doc_, section_.c_str(), description_, nullptr);
  // A null type name is passed on as null, so the library picks the rows without a choice from
  // this dialog.
  if (!dict_ || !FillList(nullptr)) {
    kvoClearError();
    CallAfter([this] { EndModal(wxID_CANCEL); });
    return true;
  }
  Layout();
  list_->SetFocus();
  return true;
}

wxString DictAttributesDlg::RowText(int row) const {
  int type = ipDictAttribsGetType(rows_, row);
  const char* shown = ipDictAttribsDisplayValue(rows_, row);
  // Compares with the library's fixed word "True" and returns the text in the user's language.
  // Anything else, null included, reads as false.
  if (type == IP_BOOL) return shown && strcmp(shown, "True") == 0 ? trueText_ : falseText_;
  return wxString::FromUTF8(shown ? shown : "");
}

// Replaces the rows with those of the given type. On failure it returns false with rows_ null and
// rowCount_ 0, a state that the range checks in ShowEditor and CommitValue turn away.
bool DictAttributesDlg::FillList(const char* typeName) {
  ipDictAttribsFree(rows_, rowCount_);
  rowCount_ = 0;
  rows_ = ipDictGetAttribsArray(doc_, dict_, &rowCount_, description_, section_.c_str(),
                                typeName && *typeName ? typeName : nullptr, nullptr);
  if (!rows_) {
    rowCount_ = 0;
    kvoClearError();
    return false;
  }
  // The list is cleared only once the new rows are there.
  list_->DeleteAllItems();
  for (int32_t i = 0; i < rowCount_; i++) {
    const char* key = ipDictAttribsGetKey(rows_, i);
    long at = list_->InsertItem(i, wxString::FromUTF8(key ? key : ""));
    list_->SetItem(at, 1, RowText(i));
  }
  uiEventLog("dict-attributes rows=%d section=%s", static_cast<int>(rowCount_), section_.c_str());
  if (rowCount_ > 0) {
    list_->Select(0);
    // Called directly so that the editor matches row 0 without waiting for the list's selection
    // event.
    ShowEditor(0);
  }
  return true;
}

// Makes the row current and shows the one editor that suits it. A list of choices comes before the
// type, so a boolean row with choices gets the choice box; CommitValue must test in the same order
// to read the editor that is visible.
void DictAttributesDlg::ShowEditor(int row) {
  if (row < 0 || row >= rowCount_) return;
  row_ = row;
  const char* key = ipDictAttribsGetKey(rows_, row);
  name_->SetLabel(wxString::FromUTF8(key ? key : ""));
  int type = ipDictAttribsGetType(rows_, row);
  int32_t choices = ipDictAttribsGetEnumCount(rows_, row);
  // The text comes from the list, where booleans are already translated, which is why it can be
  // compared with trueText_ below.
  wxString text = list_->GetItemText(row, 1);
  filling_ = true;
  if (choices > 0) {
    choices_->Clear();
    for (int32_t i = 0; i < choices; i++) {
      const char* n = ipDictAttribsGetEnumName(rows_, row, i);
      choices_->Append(wxString::FromUTF8(n ? n : ""));
    }
    choices_->SetStringSelection(text);
    choices_->Show();
    boolean_->Hide();
    value_->Hide();
  } else if (type == IP_BOOL) {
    boolean_->SetSelection(text == trueText_ ? 0 : 1);
    boolean_->Show();
    choices_->Hide();
    value_->Hide();
  } else {
    value_->ChangeValue(text);
    // A row of another type shows its text but cannot be edited.
    value_->Enable(type == IP_NAME || type == IP_STRING || type == IP_INT || type == IP_REAL);
    value_->Show();
    boolean_->Hide();
    choices_->Hide();
  }
  filling_ = false;
  Layout();
}

// Moves the visible editor's value into rows_ and the list. For the text field this happens at
// each change, so there is no separate step when the user goes to another row. The apply call is
// left to OnOK, and OnCancel frees the rows without making it.
void DictAttributesDlg::CommitValue() {
  if (row_ < 0 || row_ >= rowCount_) return;
  int type = ipDictAttribsGetType(rows_, row_);
  if (ipDictAttribsGetEnumCount(rows_, row_) > 0) {
    std::string chosen = cut(choices_->GetStringSelection());
    // The list changes only when the library accepts the choice, so both keep showing the same
    // value.
    if (ipDictAttribsSelectEnum(rows_, chosen.c_str(), row_) == 0) list_->SetItem(row_, 1, wxString::FromUTF8(chosen.c_str()));
    kvoClearError();
    return;
  }
  if (type == IP_BOOL) {
    bool yes = boolean_->GetSelection() == 0;
    // The fixed English word is stored and the translated one shown; RowText does the reverse when
    // it reads the row.
    ipDictAttribsSetValue(rows_, row_, yes ? "True" : "False");
    list_->SetItem(row_, 1, yes ? trueText_ : falseText_);
    return;
  }
  std::string text = cut(value_->GetValue());
  // An empty text is let through even for numbers, so the user can clear the field before typing a
  // new value.
  if (!text.empty() && ((type == IP_INT && !kvoIsInteger(text.c_str())) || (type == IP_REAL && !kvoIsNumber(text.c_str())))) {
    uiEventLog("dict-attributes refused %s", text.c_str());
    uiMessageBox(this, "Please insert a number in the text box", getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    // The stored value again.
    filling_ = true;
    const char* stored = ipDictAttribsDisplayValue(rows_, row_);
    value_->ChangeValue(wxString::FromUTF8(stored ? stored : ""));
    filling_ = false;
    return;
  }
  ipDictAttribsSetValue(rows_, row_, text.c_str());
  list_->SetItem(row_, 1, wxString::FromUTF8(text.c_str()));
}

void DictAttributesDlg::OnRowSelected(wxListEvent& event) {
  long row = event.GetIndex();
  if (row >= 0 && row < rowCount_) ShowEditor(static_cast<int>(row));
}

void DictAttributesDlg::OnOK(wxCommandEvent&) {
  // The name is passed only when the user had a choice. With fewer than two types the row was
  // hidden and null goes to the library.
  std::string typeName = typeCount_ >= 2 ? std::string(type_->GetStringSelection().utf8_str()) : std::string();
  // The keys go into the object's dictionary as it stands (an image is not written again).
  int rc = ipDictAttribsApply(doc_, dict_, rows_, rowCount_, section_.c_str(), parentDict_,
                              typeName.empty() ? nullptr : typeName.c_str());
  // The rows are kept and the dialog stays open, so the user can change a value and try again.
  if (rc != 0) {
    uiMessageBox(this, std::string("Unable to create attributes dict\n") + kvoErrorMessage(), getCorvanString(2002),
                 UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
    return;
  }
  uiEventLog("dict-attributes applied rows=%d object=%d", static_cast<int>(rowCount_), object_ ? 1 : 0);
  if (view_ && view_->GetDocument()) view_->GetDocument()->SetModifiedFlag(true);
  // With rowCount_ back at 0, a late event from an editor finds no valid row and does nothing.
  FreeLists();
  EndModal(wxID_OK);
}

void DictAttributesDlg::OnCancel(wxCommandEvent&) {
  FreeLists();
  EndModal(wxID_CANCEL);
}
