// The kind pages of the form-field properties sheet: a text field's options, a choice field's
// options, a push button's label and action, a check box's style (see WidgetPrefs.h).
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipstring.h"
#include "platform/ui/accessible.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/AnnotWidget.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/ResetOptions.h"
#include "windows/source/tavi/SubmitOptions.h"
#include "windows/source/tavi/WidgetPrefs.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
// The profile section shared by the pages here that remember their choices.
constexpr const char* kSection = "WidgetPrefs";
// The five flag bits this page has check boxes for. Apply clears exactly these and sets them again
// from the boxes, so a bit missing here could be set but not cleared.
constexpr uint32_t kTextBits = 0x1000 | 0x2000 | 0x100000 | 0x400000 | 0x800000;

// Takes ownership of an array the engine allocated: the entries are copied out and the array is
// freed here, so the caller must not touch it again. A null array gives an empty list, whatever
// the count.
std::vector<ResetFieldEntry> takeList(ResetFieldEntry* a, int32_t count) {
  std::vector<ResetFieldEntry> out;
  if (a) out.assign(a, a + count);
  free(a);
  return out;
}
}  // namespace

// ---- text options ----

CWidgetPrefsTextOptions::CWidgetPrefsTextOptions(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget)
    : CWidgetPrefsPage(parent, doc, widget) {
  wxFlexGridSizer* grid = NewGrid();
  align_ = new wxChoice(this, 1220);
  align_->SetName("Alignment");
  for (const char* a : {"Left", "Center", "Right"}) align_->Append(a);
  AddRow(grid, "&Alignment:", align_);
  defaultValue_ = new wxTextCtrl(this, 4735);
  defaultValue_->SetName("Default Value");
  AddRow(grid, "&Default Value:", defaultValue_);
  multiLine_ = new wxCheckBox(this, 4736, "&Multi-line text field");
  scroll_ = new wxCheckBox(this, 4737, "&Scroll long text");
  limit_ = new wxCheckBox(this, 4738, "&Character limit:");
  maxLen_ = new wxSpinCtrl(this, 4739, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100000, 0);
  maxLen_->SetName("Character limit");
  uiSetAccessible(maxLen_, "Character limit", nullptr);
  password_ = new wxCheckBox(this, 1490, "Field is a &password");
  fileSelect_ = new wxCheckBox(this, 1491, "&Field is used for file selection");
  spelling_ = new wxCheckBox(this, 1492, "Chec&k spelling");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  for (wxCheckBox* b : {multiLine_, scroll_}) top->Add(b, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  auto* limitRow = new wxBoxSizer(wxHORIZONTAL);
  limitRow->Add(limit_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  limitRow->Add(maxLen_, 0);
  top->Add(limitRow, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  for (wxCheckBox* b : {password_, fileSelect_, spelling_}) top->Add(b, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizer(top);

  // Left is the starting value, shown if the call leaves h alone. Anything other than 'L' or 'C'
  // is shown as Right.
  int32_t h = 'L', v = 'M';
  ipAcroFormGetAlignment(record_, &h, &v);
  align_->SetSelection(h == 'L' ? 0 : h == 'C' ? 1 : 2);
  if (char* dv = ipAcroFormGetDefaultValueStr(record_)) {
    defaultValue_->SetValue(wxString::FromUTF8(dv));
    free(dv);
  }
  uint32_t ff = ipAcroFormGetFlags(record_);
  multiLine_->SetValue(ff & 0x1000);
  // This bit, like 0x400000 for spelling below, means "do not", so the box shows its opposite and
  // Apply sets the bit when the box is clear.
  scroll_->SetValue(!(ff & 0x800000));
  int32_t maxLen = ipAcroFormGetTextMaxLen(record_);
  // A length of 0 or less means no limit: the box is clear and the spin control shows 0 and is
  // disabled.
  limit_->SetValue(maxLen > 0);
  maxLen_->SetValue(maxLen > 0 ? maxLen : 0);
  maxLen_->Enable(maxLen > 0);
  // Multi-line wins over password when both bits are set. A field with 0x3000 opens with
  // Multi-line checked and Password clear, and an OK without further edits writes back 0x1000 of
  // the two.
  password_->SetValue(!(ff & 0x1000) && (ff & 0x2000));
  fileSelect_->SetValue(ff & 0x100000);
  spelling_->SetValue(!(ff & 0x400000));
  // Drops any error the reads above left, so that it is not mistaken for the outcome of a later
  // step.
  kvoClearError();
  limit_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { maxLen_->Enable(limit_->GetValue()); });
}

// Writes alignment, default text, length limit and flags in that order. Each setter reports
// through c, which is reset before the call, and the result is or-ed into *changed so that a true
// from an earlier page or step survives. A refusal leaves at once; what was already written is not
// rolled back here.
bool CWidgetPrefsTextOptions::Apply(bool* changed) {
  int c = 0;
  // The multi-line state comes from the check box because the field's own flags are not updated
  // until the end of this method. The max turns "no selection" (-1) into Left.
  if (ipAcroFormSetQuadding(record_, std::max(0, align_->GetSelection()), multiLine_->GetValue(), &c) != 0)
    return Refused();
  *changed |= c != 0;
  profileWriteInt(kSection, "newAlign", std::max(0, align_->GetSelection()));
  c = 0;
  if (ipAcroFormSetDefaultText(doc_, record_, std::string(defaultValue_->GetValue().utf8_str()).c_str(), &c) != 0)
    return Refused();
  *changed |= c != 0;
  // The spin control keeps its number when the limit is switched off, so the check box decides: 12
  // with the box checked writes 12, with the box clear it writes 0.
  int maxLen = limit_->GetValue() ? maxLen_->GetValue() : 0;
  c = 0;
  if (ipAcroFormSetMaxLen(record_, maxLen, &c) != 0) return Refused();
  *changed |= c != 0;
  profileWriteInt(kSection, "maxLen", maxLen);
  // From the field's current word: a Read Only or Required change of the General page stays.
  uint32_t ff = ipAcroFormGetFlags(record_) & ~kTextBits;
  // For example, a read-only field with 0x800001 is down to 0x1 after the mask; with Multi-line,
  // Scroll and Spelling checked and the rest clear, the word becomes 0x1001.
  if (multiLine_->GetValue()) ff |= 0x1000;
  if (password_->GetValue()) ff |= 0x2000;
  if (fileSelect_->GetValue()) ff |= 0x100000;
  if (!spelling_->GetValue()) ff |= 0x400000;
  if (!scroll_->GetValue()) ff |= 0x800000;
  c = 0;
  if (ipAcroFormSetFlags(record_, ff, &c) != 0) return Refused();
  *changed |= c != 0;
  // Remembers the whole word, including the bits outside kTextBits that came from the field.
  profileWriteInt(kSection, "textFf", static_cast<int>(ff));
  return true;
}

// ---- choice options ----

namespace {
// The bits for sort, custom text, multiple selection and no spell check. Apply rewrites these four
// and carries the others over from the field.
constexpr uint32_t kChoiceBits = 0x40000 | 0x80000 | 0x200000 | 0x400000;
// Converts engine UTF-16 text for a control. The intermediate UTF-8 buffer is freed here, while
// the source text stays with the caller; null or a failed conversion gives an empty string.
wxString fromIstr(const char16_t* text) {
  if (!text) return wxString();
  char* utf8 = istrtoUTF8Alloc(text);
  wxString out = utf8 ? wxString::FromUTF8(utf8) : wxString();
  free(utf8);
  return out;
}
// The widget's MK CA as UTF-8 ("" without one).
std::string captionOf(IPDict* widget) {
  std::string caption;
  if (IPObj* ca = ipFieldGetCaption(widget)) {
    if (char* t = ipObjGetUTF8(ca)) {
      caption = t;
      free(t);
    }
  }
  // A widget without a caption is an ordinary case here, so an error from looking for one must not
  // linger.
  kvoClearError();
  return caption;
}
// Frees each string and then the array itself. The test of texts inside the loop condition lets a
// null array through even with a nonzero count.
void freeTexts(char16_t** texts, int32_t count) {
  for (int32_t i = 0; texts && i < count; i++) free(texts[i]);
  free(texts);
}
}  // namespace

CWidgetPrefsComboOptions::CWidgetPrefsComboOptions(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget)
    : CWidgetPrefsPage(parent, doc, widget) {
  // Builds the controls, fills them from the field, and binds the handlers last, so loading does
  // not run them. From then on the list control itself holds the options being edited; there is no
  // second copy, and the field is untouched until Apply reads the rows back.
  wxFlexGridSizer* grid = NewGrid();
  label_ = new wxTextCtrl(this, 4730);
  label_->SetName("Label");
  export_ = new wxTextCtrl(this, 1574);
  export_->SetName("Export Value");
  AddRow(grid, "Label:", label_);
  AddRow(grid, "Export Value:", export_);
  add_ = new wxButton(this, 1232, "&Add");
  items_ = new wxListCtrl(this, 4731, wxDefaultPosition, wxSize(260, 140), wxLC_REPORT | wxLC_NO_HEADER);
  items_->SetName("Items");
  items_->AppendColumn("Label", wxLIST_FORMAT_LEFT, 240);
  // A zero-width column carries the export value of each row out of sight, so it travels with the
  // row and can be read back by the handlers, Move and Apply.
  items_->AppendColumn("Export", wxLIST_FORMAT_LEFT, 0);
  up_ = new wxButton(this, 1613, "&Up");
  down_ = new wxButton(this, 1614, "Do&wn");
  delete_ = new wxButton(this, 1262, "&Delete");
  defaultItem_ = new wxTextCtrl(this, 1575);
  defaultItem_->SetName("Default item");
  // The user cannot type here; the text comes from the field or from the Set button.
  defaultItem_->Disable();
  set_ = new wxButton(this, 1616, "&Set");
  sort_ = new wxCheckBox(this, 4742, "S&ort items");
  custom_ = new wxCheckBox(this, 4743, "Allow user to enter &custom text");
  multiple_ = new wxCheckBox(this, 4744, "Allow &multiple selection");
  spelling_ = new wxCheckBox(this, 1492, "Check s&pelling");

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* upper = new wxBoxSizer(wxHORIZONTAL);
  upper->Add(grid, 1, wxEXPAND | wxRIGHT, 6);
  upper->Add(add_, 0, wxALIGN_BOTTOM);
  top->Add(upper, 0, wxEXPAND | wxALL, 10);
  auto* listRow = new wxBoxSizer(wxHORIZONTAL);
  listRow->Add(items_, 1, wxEXPAND | wxRIGHT, 6);
  auto* moves = new wxBoxSizer(wxVERTICAL);
  for (wxButton* b : {up_, down_, delete_}) moves->Add(b, 0, wxEXPAND | wxBOTTOM, 4);
  listRow->Add(moves, 0);
  top->Add(new wxStaticText(this, wxID_ANY, "Items"), 0, wxLEFT | wxRIGHT, 10);
  top->Add(listRow, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  auto* defaultRow = new wxBoxSizer(wxHORIZONTAL);
  defaultRow->Add(new wxStaticText(this, wxID_ANY, "Default item:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  defaultRow->Add(defaultItem_, 1, wxRIGHT, 6);
  defaultRow->Add(set_, 0);
  top->Add(defaultRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  for (wxCheckBox* c : {sort_, custom_, multiple_, spelling_}) top->Add(c, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizer(top);

  int32_t n = 0, m = 0;
  char16_t** shown = ipAcroFormGetOptions(record_, &n);
  char16_t** values = ipAcroFormGetOptionValues(record_, &m);
  for (int32_t i = 0; i < n; i++) {
    long row = items_->InsertItem(i, fromIstr(shown[i]));
    // A field may have fewer export values than display texts. With n = 3 and m = 2, the third row
    // exports its own display text.
    items_->SetItem(row, 1, i < m ? fromIstr(values[i]) : fromIstr(shown[i]));
  }
  freeTexts(shown, n);
  freeTexts(values, m);
  if (char16_t* dv = ipAcroFormGetDefaultValueIstr(record_)) {
    defaultItem_->SetValue(fromIstr(dv));
    free(dv);
  }
  uint32_t ff = ipAcroFormGetFlags(record_);
  sort_->SetValue(ff & 0x80000);
  bool combo = ff & IP_FF_COMBO;
  // Custom text applies to a combo box and multiple selection to a list box, so one of the two
  // boxes is hidden. Apply relies on this through IsShown.
  custom_->Show(combo);
  multiple_->Show(!combo);
  custom_->SetValue(combo && (ff & 0x40000));
  multiple_->SetValue(!combo && (ff & 0x200000));
  spelling_->SetValue(!(ff & 0x400000));
  kvoClearError();
  UpdateButtons();

  label_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateButtons(); });
  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // An existing label takes the export value; a new one is appended.
    int row = RowOf(label_->GetValue());
    if (row >= 0) {
      items_->SetItem(row, 1, export_->GetValue());
    } else {
      long at = items_->InsertItem(items_->GetItemCount(), label_->GetValue());
      // With the export box empty, a new row exports its label: "Red" alone becomes the pair Red,
      // Red.
      items_->SetItem(at, 1, export_->GetValue().empty() ? label_->GetValue() : export_->GetValue());
      items_->EnsureVisible(at);
    }
    UpdateButtons();
  });
  items_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
    // ChangeValue sends no text event, unlike SetValue. Both boxes are therefore filled before
    // UpdateButtons runs, once, below.
    label_->ChangeValue(items_->GetItemText(e.GetIndex(), 0));
    export_->ChangeValue(items_->GetItemText(e.GetIndex(), 1));
    UpdateButtons();
  });
  items_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
  items_->Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& e) {
    if (e.GetKeyCode() == WXK_DELETE || e.GetKeyCode() == WXK_BACK) {
      // The keys go through the Delete button's own handler, so there is one deletion path. With
      // no row selected, that handler removes nothing.
      wxCommandEvent press(wxEVT_BUTTON, delete_->GetId());
      delete_->ProcessWindowEvent(press);
    }
  });
  up_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Move(-1); });
  down_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Move(1); });
  delete_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    long last = -1;
    // Goes from the bottom up so that a deletion does not shift the rows still to be checked.
    // Afterwards last is the topmost deleted row.
    for (long row = items_->GetItemCount() - 1; row >= 0; row--)
      if (items_->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) {
        items_->DeleteItem(row);
        last = row;
      }
    // Selects the row that moved into the gap, or the new last row. Deleting rows 1 and 3 of five
    // leaves three and selects min(1, 2) = 1; deleting row 4 of five selects min(4, 3) = 3.
    if (last >= 0 && items_->GetItemCount() > 0)
      items_->SetItemState(std::min<long>(last, items_->GetItemCount() - 1), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    UpdateButtons();
  });
  set_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    defaultItem_->SetValue(label_->GetValue());
    UpdateButtons();
  });
}

// Exact, case-sensitive match on the display text. With duplicate labels the first row is found;
// -1 means none.
int CWidgetPrefsComboOptions::RowOf(const wxString& label) const {
  for (int row = 0; row < items_->GetItemCount(); row++)
    if (items_->GetItemText(row, 0) == label) return row;
  return -1;
}

// Derives every button state afresh from the label box, the rows, the selection and the default
// item, so it has to run after a change to any of them. With rows Red and Blue and the default
// Red, typing "Blue" gives Change with Set enabled, "Red" gives Change with Set disabled, and
// "Green" gives Add with Set disabled.
void CWidgetPrefsComboOptions::UpdateButtons() {
  wxString label = label_->GetValue();
  int row = label.empty() ? -1 : RowOf(label);
  add_->SetLabel(row >= 0 ? "Change" : "&Add");
  add_->Enable(!label.empty());
  set_->Enable(row >= 0 && label != defaultItem_->GetValue());
  int selected = items_->GetSelectedItemCount();
  // Up and Down do not look at the position; at the first or last row it is Move that declines.
  up_->Enable(selected > 0 && items_->GetItemCount() >= 2);
  down_->Enable(selected > 0 && items_->GetItemCount() >= 2);
  delete_->Enable(selected > 0);
  // The Add button's text may have changed its width, so the sizers are run again.
  Layout();
}

// Moves the first selected row by one place, -1 for up and 1 for down. The row is deleted and
// inserted again, and to needs no correction for the deletion: moving C down in A B C D leaves A B
// D, and inserting at 3 gives A B D C.
void CWidgetPrefsComboOptions::Move(int by) {
  long row = items_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  long to = row + by;
  // The test of row is needed on its own: with nothing selected row is -1, and moving down would
  // make to a valid-looking 0.
  if (row < 0 || to < 0 || to >= items_->GetItemCount()) return;
  // Both texts are read before the deletion, since the hidden export value would be lost with the
  // row.
  wxString text = items_->GetItemText(row, 0), value = items_->GetItemText(row, 1);
  items_->DeleteItem(row);
  items_->InsertItem(to, text);
  items_->SetItem(to, 1, value);
  // The new row starts unselected; selecting it again lets the user press Up or Down repeatedly on
  // the same item.
  items_->SetItemState(to, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  items_->EnsureVisible(to);
  UpdateButtons();
}

bool CWidgetPrefsComboOptions::Apply(bool* changed) {
  // (display text, export value) pairs in list order.
  std::vector<std::u16string> texts;
  for (int row = 0; row < items_->GetItemCount(); row++)
    for (int column = 0; column < 2; column++) {
      texts.push_back(taviToUtf16(items_->GetItemText(row, column)));
    }
  std::vector<char16_t*> items;
  // The pointers are taken in a second loop, once texts has stopped growing. A push_back may move
  // the strings, and a short string keeps its characters inside itself, so earlier pointers would
  // dangle.
  for (std::u16string& t : texts) items.push_back(t.data());
  int c = 0;
  // The count is in pairs, not strings: three rows give six pointers and a count of 3.
  if (ipFieldSetOptions(doc_, record_, items.data(), static_cast<int32_t>(texts.size() / 2), &c) != 0) return Refused();
  *changed |= c != 0;
  c = 0;
  if (ipAcroFormSetDefaultText(doc_, record_, std::string(defaultItem_->GetValue().utf8_str()).c_str(), &c) != 0)
    return Refused();
  *changed |= c != 0;
  uint32_t ff = ipAcroFormGetFlags(record_) & ~kChoiceBits;
  if (sort_->GetValue()) ff |= 0x80000;
  // IsShown reports the control's own flag, not whether it is visible on screen, so this works
  // while another page is in front. A hidden box adds no bit.
  if (custom_->IsShown() && custom_->GetValue()) ff |= 0x40000;
  if (multiple_->IsShown() && multiple_->GetValue()) ff |= 0x200000;
  if (!spelling_->GetValue()) ff |= 0x400000;
  c = 0;
  if (ipAcroFormSetFlags(record_, ff, &c) != 0) return Refused();
  *changed |= c != 0;
  profileWriteInt(kSection, "comboFf", static_cast<int>(ff));
  return true;
}

// ---- push-button label ----

CWidgetPrefsButtonOptions::CWidgetPrefsButtonOptions(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget)
    : CWidgetPrefsPage(parent, doc, widget) {
  caption_ = new wxTextCtrl(this, 4743);
  caption_->SetName("Label");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Label:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(caption_, 1);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  SetSizer(top);
  // Kept as the UTF-8 baseline that Apply compares with.
  loaded_ = captionOf(widget->object);
  caption_->SetValue(wxString::FromUTF8(loaded_.c_str()));
}

bool CWidgetPrefsButtonOptions::Apply(bool* changed) {
  std::string text(caption_->GetValue().utf8_str());
  // An unedited label skips the engine call, so *changed is left as it was.
  if (text == loaded_) return true;
  int c = 0;
  if (ipAcroFormSetCaption(doc_, record_, text.c_str(), &c) != 0) return Refused();
  *changed |= c != 0;
  return true;
}

// ---- check style ----

namespace {
// The check styles and their ZapfDingbats characters.
const struct {
  // The row order is also the index in the choice: the constructor appends the names in this order
  // and Apply looks up the selection here. Index 3 shows Diamond and writes "u".
  const char* name;
  const char* character;
} kCheckStyles[] = {{"Check", "4"}, {"Circle", "l"}, {"Cross", "8"}, {"Diamond", "u"}, {"Square", "n"}, {"Star", "H"}};
}  // namespace

CWidgetPrefsRadioOptions::CWidgetPrefsRadioOptions(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget)
    : CWidgetPrefsPage(parent, doc, widget) {
  style_ = new wxChoice(this, 1210);
  style_->SetName("Check Style");
  for (const auto& s : kCheckStyles) style_->Append(s.name);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Check Style:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(style_, 1);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  SetSizer(top);
  std::string caption = captionOf(widget->object);
  // No caption, or one of no style: "Circle" for a radio button, "Check" otherwise.
  int row0 = ipAcroFormIsRadio(record_) ? 1 : 0;
  // The whole caption must equal the character. "l" selects index 1, Circle; a caption that
  // matches no row leaves the fallback set above.
  for (size_t i = 0; i < sizeof kCheckStyles / sizeof kCheckStyles[0]; i++)
    if (caption == kCheckStyles[i].character) row0 = static_cast<int>(i);
  style_->SetSelection(row0);
}

bool CWidgetPrefsRadioOptions::Apply(bool* changed) {
  // With no selection GetSelection returns -1, which must not be used as an index into the table.
  int row = std::max(0, style_->GetSelection());
  int c = 0;
  // Called even if the user did not touch the choice, so the fallback style shown for a field
  // without a caption is written on OK too.
  if (ipAcroFormSetCaption(doc_, record_, kCheckStyles[row].character, &c) != 0) return Refused();
  // The style is remembered as a default when the engine reports a real change, not on each OK.
  if (c) {
    *changed = true;
    profileWriteString(kSection, "caStr", kCheckStyles[row].character);
  }
  return true;
}

// ---- action ----

CWidgetPrefsAction::CWidgetPrefsAction(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget)
    : CWidgetPrefsPage(parent, doc, widget) {
  action_ = new wxChoice(this, 4744);
  action_->SetName("Select Action");
  // The order is fixed: update, OnProperties and Apply compare the selected index with 0 to 3, and
  // the loaded action kind is used directly as an index.
  for (const char* a : {"None", "Submit form data", "Import form data", "Reset a form"}) action_->Append(a);
  properties_ = new wxButton(this, 4746, "Properties...");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Select Action:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(action_, 1, wxRIGHT, 6);
  row->Add(properties_, 0);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  SetSizer(top);
  kind_ = ipAcroFormGetActionType(record_);
  if (kind_ == IP_ACTION_JAVASCRIPT || kind_ == IP_ACTION_OTHER) {
    // The page cannot edit these kinds, so a fifth entry, index 4, stands for the present action.
    // It exists just for such a field, and Properties is disabled on it.
    action_->Append("Unchanged");
    action_->SetSelection(4);
  } else {
    action_->SetSelection(kind_ >= 1 && kind_ <= 3 ? kind_ : 0);
  }
  // Loading the present file name lets Apply write it again when the user presses OK without
  // opening Properties.
  if (kind_ == IP_ACTION_IMPORT) {
    if (char* f = ipAcroFormGetImportFile(record_)) {
      importFile_ = f;
      free(f);
    }
  }
  kvoClearError();
  // The lambda captures the page pointer by value and is copied into the handler, so it may
  // outlive this constructor.
  auto update = [this] {
    int s = action_->GetSelection();
    properties_->Enable(s >= 1 && s <= 3);
  };
  update();
  action_->Bind(wxEVT_CHOICE, [update](wxCommandEvent&) { update(); });
  properties_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnProperties(); });
}

// Opens the dialog for the selected action and keeps its results in members; the document is not
// written before Apply. Cancel returns before the chosen values are stored.
void CWidgetPrefsAction::OnProperties() {
  int s = action_->GetSelection();
  if (s == 1) {
    // The field's own list is read until the first OK in the dialog. After that the members hold
    // the user's choices, and reading again would discard them.
    if (!submitConfirmed_ && kind_ == IP_ACTION_SUBMIT) {
      int32_t n = 0;
      int exclude = 0;
      ResetFieldEntry* list = ipAcroFormGetResetWidgetArray(record_, &n, &exclude, IP_ACTION_SUBMIT);
      submitFields_ = takeList(list, n);
      submitExclude_ = exclude != 0;
      kvoClearError();
    }
    SubmitOptions dialog(this, doc_, record_, submitFields_, submitExclude_);
    if (dialog.ShowModal() != wxID_OK) return;
    submitFields_ = dialog.GetFields();
    submitExclude_ = dialog.GetExclude();
    url_ = dialog.GetURL();
    format_ = dialog.GetFormat();
    // Tells Apply that url_ and format_ come from the dialog. Until then they hold their initial
    // values, not those of an existing submit action.
    submitConfirmed_ = true;
    uiEventLog("submit-options url=%s format=%d fields=%d", url_.c_str(), format_, static_cast<int>(submitFields_.size()));
  } else if (s == 2) {
    // A missing file is told by the dialog, which asks again.
    CBCGPFileDialogExFPath dialog(true, "fdf", "", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "FDF (*.FDF)|*.fdf||", this);
    dialog.SetTitle("Select FDF file to import");
    if (dialog.ShowModal() != wxID_OK) return;
    std::string path = dialog.GetPathName();
    // Keeps the name after the last slash: "/forms/in/data.fdf" becomes "data.fdf", and a path
    // without a slash is kept whole.
    size_t slash = path.rfind('/');
    importFile_ = slash == std::string::npos ? path : path.substr(slash + 1);
  } else if (s == 3) {
    if (!resetChosen_ && kind_ == IP_ACTION_RESET) {
      int32_t n = 0;
      int exclude = 0;
      ResetFieldEntry* list = ipAcroFormGetResetWidgetArray(record_, &n, &exclude, IP_ACTION_RESET);
      resetFields_ = takeList(list, n);
      kvoClearError();
    }
    ResetOptions dialog(this, doc_, record_, resetFields_, false, 0);
    if (dialog.ShowModal() != wxID_OK) return;
    resetFields_ = dialog.GetFields();
    resetChosen_ = true;
  }
}

// Carries out the selected action from the members OnProperties filled. These engine calls have no
// change flag, so a successful write counts as a change; the early returns leave *changed alone.
bool CWidgetPrefsAction::Apply(bool* changed) {
  int s = action_->GetSelection();
  int rc = 0;
  if (s == 0) {
    // There was no action and none is wanted, so the document is not marked as changed.
    if (kind_ == IP_ACTION_NONE) return true;
    rc = ipAcroFormRemoveAction(doc_, record_);
  } else if (s == 1 || s == 4) {
    // Without a confirmed dialog there is no URL to write, and an existing action stays as it is.
    if (!submitConfirmed_) return true;
    rc = ipAcroFormAddSubmitAction(doc_, record_, format_, url_.c_str(), submitFields_.data(),
                                   static_cast<int32_t>(submitFields_.size()));
  } else if (s == 2) {
    if (importFile_.empty()) return true;  // no file chosen: nothing to write
    rc = ipAcroFormAddImportAction(doc_, record_, importFile_.c_str());
  } else if (s == 3) {
    // Without a choice this sheet, an existing reset keeps its fields.
    if (!resetChosen_ && kind_ == IP_ACTION_RESET) return true;
    // If Reset was newly selected and Properties not confirmed, the list is empty and the count
    // passed is 0.
    rc = ipAcroFormAddResetAction(doc_, record_, resetFields_.data(), static_cast<int32_t>(resetFields_.size()));
  }
  if (rc) return Refused();
  *changed = true;
  return true;
}
