/*
 * Drives the modeless editor that turns a drawn rectangle or an existing annotation into a link or
 * an export box. Open has to run before each showing: it stores the view, the item and the two
 * points and fills the controls, and ShowLayout then shows those of the selected type. OnOK checks
 * the page range, has the view make the item and writes border, target or label into its
 * annotation. OK and Cancel hide the window without destroying it, so the same controls serve the
 * next Open.
 */
#include "windows/source/tavi/LinkDialog.h"
#include "windows/source/tavi/CorvanTaviApp.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipdmutil.h"
#include "runway2/kvoAnnotItem.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FileDialogs.h"
#include "global/file.h"
#include "platform/ui/accessible.h"
#include "platform/ui/ui.h"
#include "windows/source/utils/strTable.h"

namespace {
// Link types: the item, the mouse mode of the item made and the link kind (1: a box).
struct LinkType {
  const char* name;
  int mode;
  int linkKind;
  int explanation;  // string number
};
// A row's position is the type number: the choice list is filled in this order, and isBox, Open,
// ShowLayout and OnOK compare with literal positions. Moving or inserting a row means changing all
// of them.
constexpr LinkType kTypes[] = {
    {"Go To View", 6, 2, 203},         {"Kestu Crop Box", 8, 1, 89}, {"Kestu Image Box", 5, 1, 85},
    {"Kestu Table Box", 3, 1, 87},     {"Open File", 6, 5, 353},     {"World Wide Web Link", 6, 4, 354},
};
// The zoom list is sorted: "Fit in Window", "Fit View", "Fixed"; their view kinds and
// descriptions.
constexpr int kZoomKinds[] = {1, 3, 2};
// Both arrays run parallel to the entries put into zoom_: selection 1, "Fit View", gives kind 3
// and string 357.
constexpr int kZoomTexts[] = {355, 357, 356};

// These are the rows of kTypes with linkKind 1; a selection of -1 is no box.
bool isBox(int type) { return type >= 1 && type <= 3; }
}  // namespace

CLinkDialog::CLinkDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Link Properties", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Type:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  type_ = new wxChoice(this, wxID_ANY);
  for (const LinkType& t : kTypes) type_->Append(t.name);
  row->Add(type_, 1);
  top->Add(row, 0, wxEXPAND | wxALL, 8);
  explain_ = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(getCorvanString(352).c_str()));
  top->Add(explain_, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  visible_ = new wxCheckBox(this, wxID_ANY, "Link is always &visible");
  top->Add(visible_, 0, wxALL, 8);
  auto* zoomRow = new wxBoxSizer(wxHORIZONTAL);
  fieldLabel_ = new wxStaticText(this, wxID_ANY, "&Zoom:");
  zoomRow->Add(fieldLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  zoom_ = new wxChoice(this, wxID_ANY);
  for (const char* z : {"Fit in Window", "Fit View", "Fixed"}) zoom_->Append(z);
  zoomRow->Add(zoom_, 1);
  field_ = new wxTextCtrl(this, wxID_ANY);
  zoomRow->Add(field_, 1);
  browse_ = new wxButton(this, 1649, "&Browse...");
  zoomRow->Add(browse_, 0, wxLEFT, 6);
  top->Add(zoomRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  zoomText_ = new wxStaticText(this, wxID_ANY, "");
  top->Add(zoomText_, 0, wxEXPAND | wxALL, 8);
  auto* openRow = new wxBoxSizer(wxHORIZONTAL);
  openRow->Add(new wxStaticText(this, wxID_ANY, "&Open in:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  openIn_ = new wxChoice(this, wxID_ANY);
  for (const char* o : {"Window set by user preference", "New Window", "Existing Window"}) openIn_->Append(o);
  openRow->Add(openIn_, 1);
  top->Add(openRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  // wxRB_GROUP opens the group that the next two radio buttons join, so the three must be created
  // one after another.
  current_ = new wxRadioButton(this, wxID_ANY, "&Current page", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  toEnd_ = new wxRadioButton(this, wxID_ANY, "Current page to &end");
  toPage_ = new wxRadioButton(this, wxID_ANY, "Current page to p&age:");
  auto* pageRow = new wxBoxSizer(wxHORIZONTAL);
  lastPage_ = new wxTextCtrl(this, wxID_ANY, "1");
  // The lists and boxes beside their labels are named by them for screen readers.
  uiSetAccessible(type_, "Type", nullptr);
  uiSetAccessible(field_, "Link target", nullptr);
  uiSetAccessible(openIn_, "Open in", nullptr);
  uiSetAccessible(lastPage_, "Last page", nullptr);
  pageCount_ = new wxStaticText(this, wxID_ANY, "");
  pageRow->Add(toPage_, 0, wxALIGN_CENTER_VERTICAL);
  pageRow->Add(lastPage_, 0, wxLEFT | wxRIGHT, 6);
  pageRow->Add(new wxStaticText(this, wxID_ANY, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  pageRow->Add(pageCount_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(current_, 0, wxLEFT | wxRIGHT, 8);
  top->Add(toEnd_, 0, wxLEFT | wxRIGHT, 8);
  top->Add(pageRow, 0, wxLEFT | wxRIGHT, 8);
  ignoreBorders_ = new wxCheckBox(this, wxID_ANY, "Ignore &borders when calculating table");
  top->Add(ignoreBorders_, 0, wxALL, 8);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  type_->SetSelection(0);
  zoom_->SetSelection(0);
  openIn_->SetSelection(0);
  zoomText_->SetLabel(wxString::FromUTF8(getCorvanString(kZoomTexts[0]).c_str()));
  // The selections are set before this call because ShowLayout reads type_. shownType_ is still
  // -1, so KeepText stores nothing here.
  ShowLayout();
  type_->Bind(wxEVT_CHOICE, &CLinkDialog::OnType, this);
  browse_->Bind(wxEVT_BUTTON, &CLinkDialog::OnBrowse, this);
  zoom_->Bind(wxEVT_CHOICE, &CLinkDialog::OnZoom, this);
  Bind(wxEVT_BUTTON, &CLinkDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CLinkDialog::OnCancel, this, wxID_CANCEL);
  // The close event is not skipped, so closing the window does what Cancel does: the dialog is
  // hidden and kept for the next Open.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    wxCommandEvent cancel;
    OnCancel(cancel);
  });
}

// Without a selection the answer is 1, the page fitted.
int CLinkDialog::GetZoomKind() const {
  int i = zoom_->GetSelection();
  return i >= 0 && i < 3 ? kZoomKinds[i] : 1;
}

int CLinkDialog::GetLinkType() const { return type_->GetSelection(); }

void CLinkDialog::Open(CCorvanTaviView* view, KVOAnnotItem* item, const wxPoint& first, const wxPoint& second) {
  shown_.Start();
  view_ = view;
  item_ = item;
  first_ = first;
  second_ = second;
  page_ = view ? view->GetCurrentPage() : 0;
  pages_ = view ? view->GetPageCount() : 0;
  pageCount_->SetLabel(wxString::Format("%d", pages_));
  lastPage_->SetValue(wxString::Format("%d", item ? page_ + 1 : pages_));
  field_->Clear();
  launchFile_.clear(), webAddress_.clear(), label_.clear();
  // The text box now belongs to no type. ShowLayout below therefore stores nothing from it and
  // loads the text of the selected type, even if that type was also the last one shown; otherwise
  // the box would stay empty.
  shownType_ = -1;
  int count = 1;
  if (item) {
    // An existing link: its kind, range and target are shown.
    const char* kind = nullptr;
    KVORange range{};
    kvoAnnotGetInfo(item, &kind, nullptr, &range, nullptr);
    const char* action = kvoAnnotItemGetAction(item);
    // The action decides first: "URI" gives 5, "Launch" 4, any other action 0. The annotation's
    // kind counts only for an item without an action, and a kind not listed here falls back to 0.
    int type = action && !strcmp(action, "URI")      ? 5
               : action && !strcmp(action, "Launch") ? 4
               : action                              ? 0
               : kind && !strcmp(kind, KVO_ANNOT_IMAGE_BOX) ? 2
               : kind && !strcmp(kind, KVO_ANNOT_TABLE_BOX) ? 3
               : kind && !strcmp(kind, KVO_ANNOT_CROP_BOX)  ? 1
                                                            : 0;
    type_->SetSelection(type);
    // The target goes into the type's own string, not into the text box; ShowLayout copies it
    // there.
    if (item->target) (type == 4 ? launchFile_ : webAddress_) = item->target;
    if (isBox(type) && item->label) label_ = item->label;
    count = kvoRangePartLength(&range, 0);
    page_ = kvoAnnotItemGetPage(item);
    // Visibility is kept as the border width: anything above 0 ticks the box, and OnOK writes 1 or
    // 0 back.
    if (IPDict* annot = kvoAnnotGetIPAnnot(item)) {
      int width = 0, dashed = 0;
      ipAnnotGetBorderWidth(annot, &width, &dashed);
      visible_->SetValue(width > 0);
    }
  }
  // Exactly one of the three conditions holds. In a document of 10 pages a count of 1 selects the
  // current page, 4 the page field and 10 the end; a new rectangle keeps the count of 1.
  current_->SetValue(count <= 1);
  toEnd_->SetValue(count >= 2 && count >= pages_);
  toPage_->SetValue(count >= 2 && count < pages_);
  ShowLayout();
  CentreOnParent();
}

// Files the text under the type shown so far, not the one just selected, so it must run before
// shownType_ changes. Types 0 to 3 share label_: a label typed for an image box survives a switch
// to "Go To View" and on to a table box.
void CLinkDialog::KeepText() {
  std::string text(field_->GetValue().utf8_str());
  if (shownType_ == 4) launchFile_ = text;
  else if (shownType_ == 5) webAddress_ = text;
  else if (shownType_ >= 0) label_ = text;
}

void CLinkDialog::ShowLayout() {
  int type = type_->GetSelection();
  // Each type keeps its own text: the one shown goes back to its type first.
  if (type != shownType_) {
    KeepText();
    const std::string& text = type == 4 ? launchFile_ : type == 5 ? webAddress_ : label_;
    field_->SetValue(wxString::FromUTF8(text.c_str()));
    shownType_ = type;
  }
  bool go = type == 0, file = type == 4, web = type == 5, box = isBox(type);
  // With nothing selected the type is -1, and the first row supplies the explanation so that the
  // array is not read out of bounds.
  explain_->SetLabel(wxString::FromUTF8(getCorvanString(kTypes[type < 0 ? 0 : type].explanation).c_str()));
  zoom_->Show(go);
  zoomText_->Show(go);
  field_->Show(file || web || type == 2 || type == 3);
  browse_->Show(file);
  browse_->Enable(file);
  fieldLabel_->SetLabel(go ? "&Zoom:" : file ? "&File:" : web ? "&URL:" : "&Label:");
  fieldLabel_->Show(type != 1);
  openIn_->Enable(file);
  // The label of this list has no member of its own, so the whole row is shown or hidden through
  // its sizer.
  openIn_->GetContainingSizer()->ShowItems(file);
  for (wxWindow* w : std::initializer_list<wxWindow*>{current_, toEnd_, toPage_, lastPage_, pageCount_}) w->Show(box);
  ignoreBorders_->Show(type == 3);
  Layout();
  // Hidden controls take no room in the sizers, so the window is fitted again after each change of
  // type.
  Fit();
}

void CLinkDialog::OnType(wxCommandEvent&) { ShowLayout(); }

void CLinkDialog::OnBrowse(wxCommandEvent&) {
  const char* title = "Select file to open";  // string 237
  // The loop ends on Cancel or on an existing file. launchFile_ changes only for an existing file,
  // so each new round starts again from the earlier one.
  for (;;) {
    // A path that does not exist comes back here, to be named below (see OFN_FILEMUSTEXIST).
    CBCGPFileDialogExFPath dialog(true, "", launchFile_, OFN_HIDEREADONLY, getCorvanString(317), this);
    dialog.SetTitle(title);
    if (dialog.ShowModal() != wxID_OK) return;
    std::string path = dialog.GetPathName();
    if (kvoFileExists(path.c_str())) {
      // Both copies are set: OnOK reads the text box, while the next Browse starts from
      // launchFile_.
      launchFile_ = path;
      field_->SetValue(wxString::FromUTF8(path.c_str()));
      uiEventLog("link-file %s", path.c_str());
      return;
    }
    uiEventLog("link-file-missing %s", path.c_str());
    taviTellFileNotFound(this, path, title);
  }
}

void CLinkDialog::OnZoom(wxCommandEvent&) {
  int i = zoom_->GetSelection();
  zoomText_->SetLabel(wxString::FromUTF8(getCorvanString(kZoomTexts[i >= 0 && i < 3 ? i : 0]).c_str()));
}

void CLinkDialog::OnOK(wxCommandEvent&) {
  // Without a view or pages there is nothing to link to, and OK does nothing.
  if (!view_ || pages_ <= 0) return;
  int type = type_->GetSelection();
  if (type < 0) return;
  // Links cover their own page; boxes the page range chosen.
  int last = page_;
  if (isBox(type)) {
    if (toEnd_->GetValue()) last = pages_ - 1;
    else if (toPage_->GetValue()) {
      // Not a number: no page, so the range is refused.
      long n = 0;
      // Page numbers are typed from 1, so "5" gives 4. Zero, a negative number or one above
      // INT_MAX gives -1 like a text does; the upper limit is tested before the cast to int.
      last = lastPage_->GetValue().ToLong(&n) && n > 0 && n <= INT_MAX ? static_cast<int>(n) - 1 : -1;
    }
  }
  // The range may end on its own page or later: from page_ 2 in a document of 10 pages, last may
  // be 2 to 9. Returning without Hide keeps the entries for another try.
  if (last >= pages_ || last < page_) {
    wxMessageBox(wxString::FromUTF8(getCorvanString(2534).c_str()), "Tarvo", wxOK | wxICON_WARNING, this);
    return;
  }
  const LinkType& t = kTypes[type];
  // item_ is the link being edited, or null for a new rectangle. When no item comes back, the
  // dialog stays open and item_ is kept.
  KVOAnnotItem* item = view_->MakeEditedLink(item_, t.mode, t.linkKind, page_, last, first_, second_);
  if (!item) {
    AlertLastError();
    return;
  }
  // Forgotten once the view has taken it, so that a later OK cannot hand over the same pointer
  // again.
  item_ = nullptr;
  std::string text = field_->GetValue().utf8_str().data();
  if (IPDict* annot = kvoAnnotGetIPAnnot(item)) {
    ipAnnotSetBorderWidth(annot, visible_->GetValue() ? 1 : 0);
    // Cleared for every type first; only an image or table box with a text gets one again below.
    ipAnnotSetIID(annot, nullptr);
    if (type == 5) {
      ipAnnotSetURL(annot, text.c_str());
    } else if (type == 4) {
      // PDF file specifications separate folders with a slash, so "docs\a.pdf" is stored as
      // "docs/a.pdf".
      for (char& c : text)
        if (c == '\\') c = '/';
      ipAnnotSetLaunchFile(annot, text.c_str());
      int open = openIn_->GetSelection();
      // The setting goes into the link's action dictionary, "A", so this follows
      // ipAnnotSetLaunchFile. No selection counts as 0, the user's preference.
      ipActionSetNewWindow(open == 1 ? 1 : open == 2 ? 2 : 0, ipdm::probeQuietDict(annot, "A"));
    } else if (type == 2 || type == 3) {
      kvoAnnotItemSetLabel(item, text.c_str());
      if (!text.empty()) ipAnnotSetIID(annot, text.c_str());
      if (type == 3) {
        int32_t flags = 0;
        ipLinkGetActionFlags(annot, &flags);
        // Only the bit of value 2 changes: ticked, flags of 5 become 7; unticked, 7 becomes 5 and
        // the other bits stay.
        ipLinkSetActionFlags(annot, ignoreBorders_->GetValue() ? (flags | 2) : (flags & ~2));
      }
    }
    // The item exists by now and the dialog closes either way, so an error left by the calls above
    // is dropped.
    kvoClearError();
  }
  Hide();
  // Mode 6, which the link rows of kTypes also use, is selected whatever type was made.
  view_->SetMouseMode(6, true);
  view_->Refresh();
}

void CLinkDialog::OnCancel(wxCommandEvent&) {
  Hide();
  if (view_) {
    // The entries are written nowhere; the view gets this call with a null item and pages of -1 in
    // place of the one OnOK makes.
    view_->MakeEditedLink(nullptr, 0, 0, -1, -1, wxPoint(), wxPoint());
    view_->Refresh();
  }
}
