// The form-field properties sheet, its General and Appearance pages (see WidgetPrefs.h).
#include "windows/source/tavi/WidgetPrefs.h"

#include <wx/bookctrl.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "platform/ui/accessible.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/AnnotWidget.h"
#include "windows/source/tavi/ColourButton.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/utils/profile.h"

namespace {

// Edits the properties of one form field in a modal sheet. The sheet picks its pages from the
// field's kind and flags, and each page loads its controls from the record when it is built.
// Nothing reaches the document until OK, when Run calls Apply on the pages in order and stops at
// the first refusal. Apply compares the controls with the loaded values, sends the differences to
// the engine and sets the shared changed flag. The values used are also stored in the profile
// section named here, with the page last open.
constexpr const char* kSection = "WidgetPrefs";

// The font list: entry (the resource name) and the base font written.
struct StandardFont {
  const char* entry;
  const char* baseFont;
};
// The order is that of the font list, which has "Unchanged" in front: row r of the list is entry r
// - 1 here. The two names differ for some faces, as in "Courier-Bold-Oblique" and
// "Courier-BoldOblique".
const StandardFont kStandardFonts[] = {
    {"Courier", "Courier"}, {"Courier-Oblique", "Courier-Oblique"}, {"Courier-Bold", "Courier-Bold"},
    {"Courier-Bold-Oblique", "Courier-BoldOblique"}, {"Helvetica", "Helvetica"},
    {"Helvetica-Oblique", "Helvetica-Oblique"}, {"Helvetica-Bold", "Helvetica-Bold"},
    {"Helvetica-Bold-Oblique", "Helvetica-BoldOblique"}, {"Times-Roman", "Times-Roman"},
    {"Times-Italic", "Times-Italic"}, {"Times-Bold", "Times-Bold"}, {"Times-Bold-Italic", "Times-BoldItalic"},
};
// The rows returned by sizeRow are indexes into this array, so the two must change together. A
// size of 11 gives row 4, shown as 12.
const int kSizes[] = {6, 8, 9, 10, 12, 14, 18};

// The size list's row of a DA size: up to 6 "6", 7-8 "8", 9, 10, 11-12 "12", 13-14 "14", else "18".
int sizeRow(int size) {
  if (size <= 6) return 0;
  if (size <= 8) return 1;
  if (size == 9) return 2;
  if (size == 10) return 3;
  if (size <= 12) return 4;
  if (size <= 14) return 5;
  return 6;
}
// "Thin" below 1, "Medium" up to 2.5, else "Thick".
int borderClass(float width) { return width < 1 ? 0 : width < 2.5f ? 1 : 2; }

// A colour button's colour (0xBBGGRR) as red, green and blue.
void componentsOf(uint32_t c, int out[3]) {
  // The inverse of colourOf below: 0x0080FF gives 255, 128, 0.
  out[0] = static_cast<int>(c & 0xFF), out[1] = static_cast<int>((c >> 8) & 0xFF), out[2] = static_cast<int>((c >> 16) & 0xFF);
}
uint32_t colourOf(const int c[3]) {
  // Nothing is masked, so each component must lie in 0 to 255; a -1 for no colour would fill the
  // other bytes.
  return static_cast<uint32_t>(c[0]) | (static_cast<uint32_t>(c[1]) << 8) | (static_cast<uint32_t>(c[2]) << 16);
}
// The swatch BUTTON opens the system colour chooser titled CAPTION at its colour (its custom
// colours CUSTOM); OK shows the choice on it.
void bindChooser(CColourButton* button, const char* caption, CustomColours* custom) {
  // The handler keeps the pointers to the caption and the custom colours, so both must live as
  // long as the button; the callers pass literals and static objects. Only the swatch changes
  // here. The document waits for Apply.
  button->Bind(wxEVT_BUTTON, [button, caption, custom](wxCommandEvent&) {
    uint32_t colour = button->GetColour();
    if (chooseSystemColour(button->GetParent(), caption, &colour, custom)) button->SetColour(colour);
  });
}
void storeColour(const char* r, const char* g, const char* b, const int c[3]) {
  // The components are stored under separate keys. Callers pass -1 for all three to record that
  // there is no colour.
  profileWriteInt(kSection, r, c[0]);
  profileWriteInt(kSection, g, c[1]);
  profileWriteInt(kSection, b, c[2]);
}

}  // namespace

// ---- the pages' base ----

CWidgetPrefsPage::CWidgetPrefsPage(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget)
    : wxPanel(parent), doc_(doc), widget_(widget), record_(widget ? widget->widget : nullptr) {}

// Two columns, labels and controls, with gaps of 6 pixels between rows and 8 between columns. The
// control column takes the spare width.
wxFlexGridSizer* CWidgetPrefsPage::NewGrid() {
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  return grid;
}

void CWidgetPrefsPage::AddRow(wxFlexGridSizer* grid, const char* label, wxWindow* control) {
  grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(control, 1, wxEXPAND);
  // Screen readers (and the accessibility tree) name the control by its label.
  std::string name = label;
  // The closing colon is for the eye only and is left out of the spoken name: "Font Size:" becomes
  // "Font Size".
  if (!name.empty() && name.back() == ':') name.pop_back();
  uiSetAccessible(control, name, nullptr);
}

// The common end of a failed write. The engine's message is logged before the error is cleared,
// and the constant false lets Apply return this call directly, which stops the pages after it.
bool CWidgetPrefsPage::Refused() {
  uiEventLog("widget-refused %s", kvoErrorMessage() ? kvoErrorMessage() : "");
  AlertMessage("Unable to update form elements properties", false, true);
  kvoClearError();
  return false;
}

// ---- General ----

CWidgetPrefsGeneral::CWidgetPrefsGeneral(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget)
    : CWidgetPrefsPage(parent, doc, widget) {
  wxFlexGridSizer* grid = NewGrid();
  name_ = new wxTextCtrl(this, 1035);
  name_->SetName("Name");
  tooltip_ = new wxTextCtrl(this, 1303);
  tooltip_->SetName("Tooltip");
  visibility_ = new wxChoice(this, 4732);
  visibility_->SetName("Form Field");
  for (const char* v : {"Visible", "Hidden", "Visible but doesn't print", "Hidden but printable"}) visibility_->Append(v);
  AddRow(grid, "&Name:", name_);
  AddRow(grid, "&Tooltip:", tooltip_);
  AddRow(grid, "&Form Field:", visibility_);
  readOnly_ = new wxCheckBox(this, 4734, "&Read Only");
  required_ = new wxCheckBox(this, 4733, "Re&quired");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  top->Add(readOnly_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  top->Add(required_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizer(top);

  // The engine hands over an allocated string that must be freed here. A null leaves the box
  // empty.
  if (char* n = ipAcroFormGetFieldName(record_)) {
    name_->SetValue(wxString::FromUTF8(n));
    free(n);
  }
  if (char* t = ipAcroFormGetToolTipStr(record_)) {
    tooltip_->SetValue(wxString::FromUTF8(t));
    free(t);
  }
  int f = ipAcroFormGetAnnotFlags(record_);
  // The annotation flags are 2 hidden, 4 print and 32 no view. Hidden wins over the rest: 6 gives
  // "Hidden", 36 gives "Hidden but printable", 4 gives "Visible" and 0 gives "Visible but doesn't
  // print". No view without print, 32, is shown as "Hidden".
  visibility_->SetSelection((f & 2) ? 1 : (f & 32) ? ((f & 4) ? 3 : 1) : (f & 4) ? 0 : 2);
  uint32_t ff = ipAcroFormGetFlags(record_);
  readOnly_->SetValue(ff & IP_FF_READONLY);
  required_->SetValue(ff & IP_FF_REQUIRED);
  // A field without a name or tooltip may leave an error behind; it is dropped so that it is not
  // taken for a failure of a later call.
  kvoClearError();
}

// Each setter reports in c whether it altered anything. Changes made before a refusal stay in the
// document and stay counted in *changed, so the caller still learns of them.
bool CWidgetPrefsGeneral::Apply(bool* changed) {
  int c = 0;
  std::string name(name_->GetValue().utf8_str());
  char* old = ipAcroFormGetFieldName(record_);
  // A field with no name yet counts as renamed. An emptied name box is passed over and the old
  // name stays, while the rest of the page is still applied.
  bool renamed = !old || name != old;
  free(old);
  if (renamed && !name.empty() && ipAcroFormRename(doc_, record_, name.c_str(), &c) != 0) return Refused();
  *changed |= c != 0;
  c = 0;
  // The temporary string lives until the end of the whole condition, so the pointer is valid
  // throughout the call.
  if (ipAcroFormSetToolTip(doc_, record_, std::string(tooltip_->GetValue().utf8_str()).c_str(), &c) != 0)
    return Refused();
  *changed |= c != 0;
  // Indexed by the row of the visibility list, so the order must match the texts appended in the
  // constructor. Each value loads back to its own row. With no row selected, -1 is raised to 0,
  // "Visible".
  static const int kFlags[] = {4, 6, 0, 36};
  int flags = kFlags[std::max(0, visibility_->GetSelection())];
  c = 0;
  if (ipAcroFormSetAnnotFlags(record_, flags, &c) != 0) return Refused();
  *changed |= c != 0;
  // The profile is written only after the engine has accepted the value, so a refused setting is
  // not remembered.
  profileWriteInt(kSection, "F", flags);
  c = 0;
  if (ipAcroFormSetReadOnlyRequired(record_, readOnly_->GetValue(), required_->GetValue(), &c) != 0) return Refused();
  *changed |= c != 0;
  profileWriteInt(kSection, "readOnly", readOnly_->GetValue() ? 1 : 0);
  profileWriteInt(kSection, "required", required_->GetValue() ? 1 : 0);
  return true;
}

// ---- Appearance ----

CWidgetPrefsAppear::CWidgetPrefsAppear(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget)
    : CWidgetPrefsPage(parent, doc, widget) {
  int kind = ipAcroFormGetKind(record_);
  uint32_t ff = ipAcroFormGetFlags(record_);
  bool button = kind == IP_FIELD_BUTTON;
  bool push = button && (ff & IP_FF_PUSHBUTTON);
  // Kinds other than button, text and choice have nothing to edit here: all controls are disabled
  // below and Apply leaves them alone. textGroup_ narrows this to fields that show text, which
  // leaves out check boxes and radio buttons.
  bool any = kind == IP_FIELD_BUTTON || kind == IP_FIELD_TEXT || kind == IP_FIELD_CHOICE;
  textGroup_ = kind == IP_FIELD_TEXT || kind == IP_FIELD_CHOICE || push;

  wxFlexGridSizer* grid = NewGrid();
  fill_ = new wxCheckBox(this, 1115, "Fill Colour:");
  fillColour_ = new CColourButton(this, 1273);
  fillColour_->SetName("Fill Colour");
  line_ = new wxCheckBox(this, 1116, "Line Colour:");
  lineColour_ = new CColourButton(this, 1684);
  lineColour_->SetName("Line Colour");
  grid->Add(fill_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(fillColour_, 0);
  grid->Add(line_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(lineColour_, 0);
  thickness_ = new wxChoice(this, 4735);
  thickness_->SetName("Line Thickness");
  for (const char* t : {"Thin", "Medium", "Thick"}) thickness_->Append(t);
  AddRow(grid, "Line &Thickness:", thickness_);
  size_ = new wxChoice(this, 1138);
  size_->SetName("Font Size");
  for (int s : kSizes) size_->Append(wxString::Format("%d", s));
  AddRow(grid, "Font Size:", size_);
  textColour_ = new CColourButton(this, 1654);
  textColour_->SetName("Text Colour");
  AddRow(grid, "Text &Colour:", textColour_);
  font_ = new wxChoice(this, 1147);
  font_->SetName("Font");
  // Row 0 stands for keeping the field's font. It is the one selected at the start, so the sheet
  // does not need to find the current font among the standard ones.
  font_->Append("Unchanged");
  for (const StandardFont& f : kStandardFonts) font_->Append(f.entry);
  AddRow(grid, "Font:", font_);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  SetSizer(top);

  if (any) {
    const int32_t* bg = ipAcroFormGetBackColour(record_);
    // A null colour means that the field has no fill. Whether there was one is kept apart from the
    // colour itself, because Apply must tell adding a fill from changing it.
    hadFill_ = bg != nullptr;
    if (bg) loadedFill_[0] = bg[0], loadedFill_[1] = bg[1], loadedFill_[2] = bg[2];
    const int32_t* bc = ipAcroFormGetBorderColour(record_);
    hadBorder_ = bc != nullptr;
    if (bc) loadedBorder_[0] = bc[0], loadedBorder_[1] = bc[1], loadedBorder_[2] = bc[2];
    loadedClass_ = borderClass(ipAcroFormGetBorderWidth(record_));
  }
  fill_->SetValue(hadFill_);
  fillColour_->SetColour(colourOf(loadedFill_));
  line_->SetValue(hadBorder_);
  lineColour_->SetColour(colourOf(loadedBorder_));
  thickness_->SetSelection(loadedClass_);
  if (textGroup_) {
    if (const int32_t* t = ipAcroFormGetTextColour(record_)) loadedText_[0] = t[0], loadedText_[1] = t[1], loadedText_[2] = t[2];
    // The row is kept, not the size, and Apply compares rows. A size of 11 shown as 12 is
    // therefore no change as long as the list is left alone.
    loadedSize_ = sizeRow(ipAcroFormGetFontSize(record_));
  }
  textColour_->SetColour(colourOf(loadedText_));
  size_->SetSelection(loadedSize_);
  font_->SetSelection(0);
  kvoClearError();
  if (!any) {
    // UpdateStates is not called in this case, since it would enable some of these controls again.
    for (wxWindow* w : GetChildren()) w->Disable();
  } else if (!textGroup_) {
    // UpdateStates does not touch these three, so they stay disabled however the check boxes are
    // set.
    for (wxWindow* w : std::initializer_list<wxWindow*>{size_, textColour_, font_}) w->Disable();
  }
  // Each swatch keeps its own custom colours while the program runs.
  static CustomColours fillCustom, lineCustom, textCustom;
  bindChooser(fillColour_, "Choose Fill Colour", &fillCustom);
  bindChooser(lineColour_, "Choose Line Colour", &lineCustom);
  bindChooser(textColour_, "Choose Fill Colour", &textCustom);
  fill_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateStates(); });
  line_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateStates(); });
  if (any) UpdateStates();
}

void CWidgetPrefsAppear::UpdateStates() {
  // A swatch keeps its colour while disabled, so ticking the box again brings back the same
  // choice.
  fillColour_->Enable(fill_->GetValue());
  lineColour_->Enable(line_->GetValue());
  thickness_->Enable(line_->GetValue());
}

bool CWidgetPrefsAppear::Apply(bool* changed) {
  int kind = ipAcroFormGetKind(record_);
  // Returning true without doing anything lets Run go on to the pages that follow.
  if (kind != IP_FIELD_BUTTON && kind != IP_FIELD_TEXT && kind != IP_FIELD_CHOICE) return true;
  int32_t page = widget_->page;
  int fill[3];
  componentsOf(fillColour_->GetColour(), fill);
  // A fill that was there and is now unticked is removed by passing null, and -1 is stored for
  // each component. Otherwise the engine is called only for a ticked fill that is new or has
  // another colour.
  if (hadFill_ && !fill_->GetValue()) {
    if (ipAcroFormSetBackColour(doc_, record_, nullptr, page) != 0) return Refused();
    static const int kNone[3] = {-1, -1, -1};
    storeColour("BGR", "BGG", "BGB", kNone);
    *changed = true;
  } else {
    bool differs = memcmp(fill, loadedFill_, sizeof fill) != 0;
    if (fill_->GetValue() && (!hadFill_ || differs)) {
      int32_t c[3] = {fill[0], fill[1], fill[2]};
      if (ipAcroFormSetBackColour(doc_, record_, c, page) != 0) return Refused();
      *changed = true;
    }
    storeColour("BGR", "BGG", "BGB", fill);
  }
  int border[3];
  componentsOf(lineColour_->GetColour(), border);
  if (line_->GetValue()) {
    int cls = thickness_->GetSelection();
    float width = ipAcroFormGetBorderWidth(record_);
    // The width is written only for a new border or another class, so a width of 1.5, shown as
    // "Medium", stays 1.5 if the list is not changed. Choosing "Thick" writes 2 + 1 = 3.
    if (!(cls == loadedClass_ && hadBorder_)) {
      width = static_cast<float>(cls + 1);
      if (ipAcroFormSetBorderWidth(doc_, record_, width, page) != 0) return Refused();
      *changed = true;
    }
    // Holds the width now in force, cut to a whole number: an untouched 1.5 is stored as 1.
    profileWriteInt(kSection, "BS", static_cast<int>(width));
    if (!hadBorder_ || memcmp(border, loadedBorder_, sizeof border) != 0) {
      int32_t c[3] = {border[0], border[1], border[2]};
      if (ipAcroFormSetBorderColour(doc_, record_, c, page) != 0) return Refused();
      *changed = true;
    }
    storeColour("BCR", "BCG", "BCB", border);
  } else if (hadBorder_) {
    // Removing the border takes two calls, null for the colour and -1 for the width. If the first
    // is refused, the second is not tried.
    if (ipAcroFormSetBorderColour(doc_, record_, nullptr, page) != 0 ||
        ipAcroFormSetBorderWidth(doc_, record_, -1, page) != 0)
      return Refused();
    static const int kNone[3] = {-1, -1, -1};
    storeColour("BCR", "BCG", "BCB", kNone);
    profileWriteInt(kSection, "BS", -1);
    *changed = true;
  }
  // Check boxes and radio buttons end here, so the font values in the profile are not overwritten
  // by controls that were disabled.
  if (!textGroup_) return true;
  int text[3];
  componentsOf(textColour_->GetColour(), text);
  int row = std::max(0, size_->GetSelection());
  bool sizeChanged = row != loadedSize_, colourChanged = memcmp(text, loadedText_, sizeof text) != 0;
  int fontRow = font_->GetSelection();
  // Size, colour and font go to the engine in a single call, so a change to one of them sends all
  // of them.
  if (fontRow > 0 || sizeChanged || colourChanged) {
    int32_t c[3] = {text[0], text[1], text[2]};
    // With "Unchanged" the record's own resource and base font names are passed back, which keeps
    // the font while the size or colour changes.
    const char* res = fontRow > 0 ? kStandardFonts[fontRow - 1].entry : record_->fontResName;
    const char* base = fontRow > 0 ? kStandardFonts[fontRow - 1].baseFont : record_->fontName;
    if (ipAcroFormSetDA(doc_, record_, kSizes[row], c, res, base, page) != 0) return Refused();
    *changed = true;
    // The font names are stored only when one was chosen, while the size and colour below are
    // stored each time.
    if (fontRow > 0) {
      profileWriteString(kSection, "FontName", kStandardFonts[fontRow - 1].entry);
      profileWriteString(kSection, "BaseFont", kStandardFonts[fontRow - 1].baseFont);
    }
  }
  profileWriteInt(kSection, "FontSize", kSizes[row]);
  storeColour("FontR", "FontG", "FontB", text);
  return true;
}

// ---- the sheet ----

CWidgetPrefsSheet::CWidgetPrefsSheet(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget) {
  // The style decides which kind of book control is made, so it must be set before Create. The
  // order after that matters too: buttons, then pages, then LayoutDialog, which fits the dialog to
  // the pages it finds.
  SetSheetStyle(wxPROPSHEET_LISTBOOK);
  // Without a widget the kind is 0, which gives the general caption and just the first two pages.
  int kind = widget ? ipAcroFormGetKind(widget->widget) : 0;
  uint32_t ff = widget ? ipAcroFormGetFlags(widget->widget) : 0;
  const char* caption = "Field Preferences";
  // The radio flag is tested before the push-button flag, and a button with neither is a check
  // box.
  if (kind == IP_FIELD_BUTTON)
    caption = (ff & IP_FF_RADIO) ? "Radio Field Properties"
              : (ff & IP_FF_PUSHBUTTON) ? "Button Field Properties" : "Checkbox Field Properties";
  else if (kind == IP_FIELD_TEXT) caption = "Text Field Properties";
  else if (kind == IP_FIELD_CHOICE) caption = (ff & IP_FF_COMBO) ? "Combo box Field Properties" : "List box Field Properties";
  else if (kind == IP_FIELD_SIGNATURE) caption = "Signature Field Properties";
  Create(parent, wxID_ANY, caption);
  CreateButtons(wxOK | wxCANCEL);
  wxBookCtrlBase* book = GetBookCtrl();
  auto add = [&](CWidgetPrefsPage* page, const char* name) {
    // pages_ fixes the order in which Run applies the pages. The windows themselves are children
    // of the book, which deletes them.
    pages_.push_back(page);
    book->AddPage(page, name);
  };
  add(new CWidgetPrefsGeneral(book, doc, widget), "General");
  add(new CWidgetPrefsAppear(book, doc, widget), "Appearance");
  // A push button has four pages and other buttons, text and choice fields have three, so the same
  // page index can exist for one field and not for another.
  if (kind == IP_FIELD_BUTTON && (ff & IP_FF_PUSHBUTTON)) {
    add(new CWidgetPrefsButtonOptions(book, doc, widget), "Options");
    add(new CWidgetPrefsAction(book, doc, widget), "Action");
  } else if (kind == IP_FIELD_BUTTON) {
    add(new CWidgetPrefsRadioOptions(book, doc, widget), "Options");
  }
  if (kind == IP_FIELD_TEXT) add(new CWidgetPrefsTextOptions(book, doc, widget), "Options");
  if (kind == IP_FIELD_CHOICE) add(new CWidgetPrefsComboOptions(book, doc, widget), "Options");
  LayoutDialog();
  lastPage_ = profileGetInt(kSection, "LastPane", 0);
  // A page index this field's sheet lacks leaves the first page.
  if (lastPage_ >= 0 && lastPage_ < static_cast<int>(book->GetPageCount())) book->SetSelection(lastPage_);
  else lastPage_ = 0;
  // Bound after the stored page has been selected, so the handler sees only later page changes.
  // The opening page is logged separately below.
  book->Bind(wxEVT_LISTBOOK_PAGE_CHANGED, [this, book](wxBookCtrlEvent&) {
    lastPage_ = book->GetSelection();
    uiEventLog("widget-sheet page=%d", lastPage_);
  });
  if (auto* list = dynamic_cast<wxListbook*>(book)) {
    uiEventLog("widget-sheet page=%d list=%d", lastPage_, list->GetListView()->GetId());
    taviLogFocusChanges(this, "WidgetPrefs", &focusTimer_);
  }
  CentreOnParent();
}

// Runs after Cancel as well as OK, so the page is remembered either way.
CWidgetPrefsSheet::~CWidgetPrefsSheet() { profileWriteInt(kSection, "LastPane", lastPage_); }

// True means that the document was changed, not that all went well: if the second page is refused
// after the first made a change, the result is still true. Cancel returns false with nothing
// applied.
bool CWidgetPrefsSheet::Run() {
  logDialogFit(this);
  if (ShowModal() != wxID_OK) return false;
  bool changed = false;
  for (CWidgetPrefsPage* page : pages_)
    if (!page->Apply(&changed)) break;
  return changed;
}
