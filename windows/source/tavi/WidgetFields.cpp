// The live controls of form fields (see WidgetFields.h).
#include "windows/source/tavi/WidgetFields.h"

#include <wx/dcclient.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdoc.h"
#include "ipd/ipformadd.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/BitmapButtons.h"
#include "windows/source/tavi/ColorListBox.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"

namespace {

// Fills form fields in place on the page. createWidgetField picks a window class by field kind and
// flags; Create then makes the window, has that class's CreateInner build the real control, and
// binds the focus, Tab and size handlers. Reload copies the document's value into the control, and
// the user's change goes back through the widget's Write calls. The text box holds its change
// until Commit or CommitEdit, while the combo and list boxes write on each selection event. One
// destructor still calls into widget_, so the widget must outlive its control.
constexpr int kButtonId = 4732, kEditId = 4730, kComboId = 4733, kListId = 4734;
constexpr int kFormFieldAccel = 4059;
constexpr uint32_t kWhite = 0xFFFFFF;

wxColour colourOf(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// A field colour (three 0-255 components, a first of -1 for none) as 0xBBGGRR.
bool colourRef(const int32_t* rgb, uint32_t* out) {
  // On a false return *out is left as it was, so callers preset it: text colours start at 0 and
  // stay black when the field has none. {255, 128, 0} gives 0x0080FF, red in the low byte.
  if (!rgb || rgb[0] < 0) return false;
  *out = static_cast<uint32_t>(rgb[0] & 0xFF) | static_cast<uint32_t>(rgb[1] & 0xFF) << 8 |
         static_cast<uint32_t>(rgb[2] & 0xFF) << 16;
  return true;
}
// Each component times 0.7, to the nearest whole number.
uint32_t selectedOf(uint32_t c) { return taviDarkenColour(c); }

wxString wx(const char16_t* text) { return text ? taviFromUtf16(text) : wxString(); }
std::u16string u16(const wxString& text) { return taviToUtf16(text); }

// A stored text with its CR LF (or lone CR) line ends as the controls show them.
wxString shownText(const char16_t* text) {
  wxString s = wx(text);
  // CR LF must be replaced before the lone CR, or each pair would turn into two line ends.
  // "a\r\nb\rc" becomes "a\nb\nc".
  s.Replace("\r\n", "\n");
  s.Replace("\r", "\n");
  return s;
}

// The font face of a PDF base font name (the standard families by their common faces).
wxString faceOf(const char* name) {
  // Matching is by substring, so a prefix or style suffix does not matter: "Helvetica-Bold" gives
  // Arial and "Courier-Oblique" gives Courier New. The weight and slant in such names are not
  // carried over. A null or empty name falls to Arial, and an unknown name is tried as a face
  // itself.
  std::string n = name ? name : "";
  if (n.find("Courier") != std::string::npos) return "Courier New";
  if (n.find("Times") != std::string::npos) return "Times New Roman";
  if (n.find("Symbol") != std::string::npos) return "Symbol";
  if (n.empty() || n.find("Helv") != std::string::npos || n.find("Arial") != std::string::npos) return "Arial";
  return wxString::FromUTF8(n);
}

// The options the field shows.
wxArrayString optionsOf(const IPAcroForm* record) {
  wxArrayString items;
  // An option without a text still adds an empty row, so that a row number in the control is the
  // option's index in the record.
  for (int32_t i = 0; i < record->optionCount; i++) items.Add(wx(record->displayTexts ? record->displayTexts[i] : nullptr));
  return items;
}

// The index to select: the current value's, else the option equal to the field's DV.
int initialIndex(const IPAcroForm* record, const wxArrayString& items) {
  int32_t index = ipAcroFormGetSelectedIndex(record);
  // An index outside the shown rows counts as no selection and falls through to the default value.
  if (index >= 0 && index < static_cast<int32_t>(items.size())) return index;
  char16_t* dv = ipAcroFormGetDefaultValueIstr(record);
  int found = -1;
  if (dv) {
    wxString d = wx(dv);
    // The loop stops at the first match, so of two options with equal texts the earlier one is
    // selected. With no match the result stays -1, which the controls take as no selection.
    for (size_t i = 0; i < items.size() && found < 0; i++)
      if (items[i] == d) found = static_cast<int>(i);
    free(dv);
  }
  // Errors left by the lookups are dropped, since a field without a value or default is normal. A
  // stale code would otherwise be picked up later by code that asks kvoErrorCode, as MoveToGroup
  // does.
  kvoClearError();
  return found;
}

}  // namespace

// ---- the common part ----

WidgetField::WidgetField(CAnnotWidget* widget) : widget_(widget) {}

WidgetField::~WidgetField() {
  // The inner control goes first, while this object is whole: its focus loss writes nothing
  // (the widget may be going with its document).
  closing_ = true;
  // The kill-focus handler bound in Create captures this object, so the inner control must be
  // destroyed while the members it uses still exist.
  DestroyChildren();
  inner_ = nullptr;
  // If the focus loss already arrived through the handler, FocusLost cleared editing_ and the mode
  // is not restored twice. This covers a control destroyed without that event.
  if (editing_ && savedAccel_ >= 0) SetAcceleratorMode(savedAccel_);
}

// On false the window may already exist without an inner control; createWidgetField then destroys
// it. The window stays hidden until ShowControl, so it is never seen at its provisional 10 by 10
// size.
bool WidgetField::Create(wxWindow* view) {
  if (!wxWindow::Create(view, kWindowId, wxPoint(0, 0), wxSize(10, 10), wxBORDER_NONE | wxWANTS_CHARS)) return false;
  Hide();
  SetBackgroundColour(*wxWHITE);
  // CreateInner must set inner_ as well as the class's own pointer, because everything after this
  // line works through inner_.
  if (!CreateInner() || !inner_) return false;
  inner_->SetPosition(InnerRect().GetPosition());
  inner_->SetSize(InnerRect());
  MakeFont();
  tip_ = widget_->TipText();
  inner_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
    FocusGained();
    event.Skip();
  });
  // wxWidgets calls the handler bound last first. This one is bound after the text box's own in
  // CreateInner, so FocusLost runs before Commit, and Skip is what lets Commit run at all.
  inner_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
    FocusLost();
    event.Skip();
  });
  // Tab is caught before the inner control sees it (the hook reaches the window from the
  // focused control).
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (!HandleTab(event)) event.Skip();
  });
  // The outer window has nothing to type into, so focus given to it is handed to the inner
  // control.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) {
    if (inner_) inner_->SetFocus();
  });
  // A zoom change reaches the control here: Place gives the window its new size, and the inner
  // rectangle and the font are then worked out again.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    if (inner_) inner_->SetSize(InnerRect());
    MakeFont();
    event.Skip();
  });
  return true;
}

wxRect WidgetField::InnerRect() const { return wxRect(GetClientSize()); }

// Falls back to 1 when the parent is not a document view or reports a zoom that is not positive,
// so callers can multiply by the result without a check.
double WidgetField::Zoom() const {
  auto* view = dynamic_cast<CCorvanTaviView*>(GetParent());
  float zoom = 1;
  if (view) view->GetZoom(&zoom, nullptr);
  return zoom > 0 ? zoom : 1;
}

void WidgetField::MakeFont() {
  if (!inner_) return;
  const IPAcroForm* record = widget_->widget;
  int32_t size = ipAcroFormGetFontSize(record);
  // An automatic size follows the box: most of a one-line box's height, else 12 points.
  double points = size > 0 ? size : 12;
  if (size <= 0 && !(ipAcroFormGetFlags(record) & IP_FF_MULTILINE) && record->rect.top - record->rect.bottom > 0)
    points = std::clamp((record->rect.top - record->rect.bottom) * 0.7, 6.0, 12.0);
  // The font is sized in pixels, not points, so that it scales with the page. A one-line box 14
  // points high with automatic size gives 14 * 0.7 = 9.8 points, and at zoom 1.5 that is 14.7,
  // rounded to 15 pixels. A box 20 points high would give 14, held to 12.
  int pixels = std::max(1, static_cast<int>(std::lround(points * Zoom())));
  wxFont font(wxFontInfo(wxSize(0, pixels)).FaceName(faceOf(ipAcroFormGetFontName(record))));
  // The face named by the field may not yield a usable font; Arial at the same size takes its
  // place.
  if (!font.IsOk()) font = wxFont(wxFontInfo(wxSize(0, pixels)).FaceName("Arial"));
  font_ = font;
  // A one-line text box takes it without a style of its own (see uiSetTextBoxFont).
  if (auto* box = dynamic_cast<wxTextCtrl*>(inner_)) uiSetTextBoxFont(box, font_);
  else inner_->SetFont(font_);
  inner_->Refresh();
}

// The rectangle is in the view's client pixels, cut to whole numbers. Width and height are held to
// at least 1, so a tiny or empty field still gives a valid window.
void WidgetField::Place(const KVORect& client) {
  wxRect r(static_cast<int>(client.left), static_cast<int>(client.top),
           std::max(1, static_cast<int>(client.right - client.left)),
           std::max(1, static_cast<int>(client.bottom - client.top)));
  // An unchanged rectangle sends no size event, which spares rebuilding the font each time the
  // view places its controls.
  if (GetRect() != r) SetSize(r);
  uiEventLog("widget %s at=%d,%d,%d,%d", widget_->FieldName().c_str(), r.x, r.y, r.width, r.height);
}

bool WidgetField::TakesPoint(const KVOPoint& client) const {
  // GetRect is relative to the parent view, so the point must be in the view's client coordinates,
  // not this window's.
  return IsShown() && GetRect().Contains(static_cast<int>(client.x), static_cast<int>(client.y));
}

void WidgetField::ShowControl(bool show, bool inner) {
  if (inner && inner_) inner_->Show(show);
  Show(show);
}

void WidgetField::FocusAndReveal() {
  if (inner_) inner_->SetFocus();
  widget_->EnsureVisible();
}

void WidgetField::ShowTip(const wxPoint& screen, const wxString* text) {
  (void)screen;
  if (!inner_ || !TipAllowed()) return;
  wxString tip = text ? *text : wxString::FromUTF8(tip_);
  // This runs on every mouse move over the control. Setting the same text again is skipped, so the
  // tooltip is not reset while the mouse moves.
  if (tip.empty() || inner_->GetToolTipText() == tip) return;
  inner_->SetToolTip(tip);
}

void WidgetField::OnControlMouseMove(const wxPoint& screen, int flags) {
  (void)flags;
  ShowTip(screen, nullptr);
}

void WidgetField::FocusGained() {
  // A second call while editing must do nothing: it would save kFormFieldAccel itself as the mode
  // to return to, and the view's own accelerators would not come back.
  if (editing_ || closing_) return;
  savedAccel_ = SetAcceleratorMode(kFormFieldAccel);
  editing_ = true;
  Refresh();
  uiEventLog("widget-focus %s", widget_->FieldName().c_str());
}

void WidgetField::FocusLost() {
  // May be called twice for one focus loss, from the handler in Create and from Commit; only the
  // first call restores the accelerators.
  if (!editing_) return;
  if (savedAccel_ >= 0) SetAcceleratorMode(savedAccel_);
  savedAccel_ = -1;
  editing_ = false;
  Refresh();
}

// True means the key is used up, even if the focus cannot move because there is no next widget or
// it has no live control. On false the hook skips the event and the control handles the key
// itself.
bool WidgetField::HandleTab(const wxKeyEvent& event) {
  if (event.GetKeyCode() != WXK_TAB || event.ControlDown() || event.AltDown()) return false;
  // Push buttons and text boxes pass Tab on only when they edit.
  if ((dynamic_cast<WidgetButtonField*>(this) || dynamic_cast<WidgetTextField*>(this)) && !widget_->HasEditControl())
    return false;
  CAnnotWidget* next = widget_->NextWidget(event.ShiftDown());
  if (!next || !next->GetControl()) return true;
  // BeforeTab runs while the focus is still here, so a text box writes its value before the next
  // field takes over.
  BeforeTab();
  next->GetControl()->FocusAndReveal();
  return true;
}

void WidgetField::LogWrite(bool ok) const {
  uiEventLog("widget-value %s %s", widget_->FieldName().c_str(), ok ? "written" : "refused");
}

// ---- push button ----

bool WidgetButtonField::CreateInner() {
  const IPAcroForm* record = widget_->widget;
  wxString caption = wx(record->valueText);
  button_ = new CColouredButton(this, kButtonId, caption, InnerRect().GetSize());
  inner_ = button_;
  button_->SetOwnerField(this);
  uint32_t c = 0;
  if (colourRef(record->textColour, &c)) button_->SetTextColour(c);
  if (colourRef(record->backColour, &c)) button_->SetFaceColour(c);
  if (colourRef(record->borderColour, &c)) button_->SetBorderColour(c);
  // Rounds the width to whole pixels with halves going up: 1.4 becomes 1 and 1.5 becomes 2.
  button_->SetBorderWidth(static_cast<float>(static_cast<int>(ipAcroFormGetBorderWidth(record) + 0.5f)));
  // Enter stops here and counts as a click. Other keys are skipped so that they travel up to this
  // window's own hook, where Tab is handled.
  button_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) OnClicked();
    else event.Skip();
  });
  return true;
}

wxRect WidgetButtonField::InnerRect() const { return wxRect(GetClientSize()).Deflate(1); }

void WidgetButtonField::OnClicked() {
  uiEventLog("widget-click %s", widget_->FieldName().c_str());
  widget_->DoAction();
}

// ---- check box and radio button ----

WidgetRadioField::~WidgetRadioField() { ClearSiblings(); }

bool WidgetRadioField::CreateInner() {
  const IPAcroForm* record = widget_->widget;
  check_ = new CCheckSK(this, kButtonId, "", InnerRect().GetSize());
  inner_ = check_;
  check_->SetOwnerField(this);
  std::u16string character;
  char* ca = ipObjGetUTF8(ipFieldGetCaption(record->widget));
  // The caption character chooses the mark. Without a caption the string stays empty, and
  // SetMarkStyle is told only whether this is a check box (mode 1) or a radio button.
  if (ca && *ca) character = u16(wxString::FromUTF8(ca));
  free(ca);
  kvoClearError();
  check_->SetMarkStyle(mode_ == 1, character);
  uint32_t c = 0;
  if (colourRef(record->backColour, &c)) check_->SetFaceColour(c);
  else check_->SetFaceColour(kWhite);
  if (colourRef(record->borderColour, &c)) check_->SetBorderColour(c);
  if (colourRef(record->textColour, &c)) check_->SetMarkColour(c);
  check_->SetBorderWidth(ipAcroFormGetBorderWidth(record) * Zoom());
  // Reload needs check_ to be set and takes the state from the document, so the control starts
  // with what is stored.
  Reload();
  return true;
}

wxRect WidgetRadioField::InnerRect() const { return wxRect(GetClientSize()).Deflate(1); }

void WidgetRadioField::Reload() {
  // Only the control changes here, nothing is written to the document, so this also serves to undo
  // a click that was refused.
  if (check_) check_->SetCheck(ipAcroFormIsChecked(widget_->widget) ? 1 : 0);
}

// These four only forward to the widget, which holds the sibling list. The destructor calls
// ClearSiblings, so the widget must still exist at that point.
void WidgetRadioField::LoadSiblings() { widget_->LoadSiblings(); }
void WidgetRadioField::ReloadSiblings() { widget_->ReloadSiblings(); }
void WidgetRadioField::ClearSiblings() { widget_->ClearSiblings(); }
void WidgetRadioField::ClearCheckedSiblings() { widget_->ClearCheckedSiblings(); }

void WidgetRadioField::WriteState() {
  bool ok = widget_->WriteChecked(check_->GetCheck() == 1);
  LogWrite(ok);
  // A refused write puts the control back to the document's state, so that the mark does not show
  // a value that was not stored.
  if (!ok) Reload();
}

// Works only on the view's current page, and only if that page is already loaded. Otherwise it
// returns the pending engine error, or KVO_ERR_INVALID_ARG when there is none.
int WidgetRadioField::MoveToGroup(const char* name, bool create) {
  IPDoc* doc = widget_->view ? widget_->view->GetDocument() : nullptr;
  IPPage* page = doc ? ipDocGetLoadedPage(doc, widget_->view->GetCurrentPage()) : nullptr;
  if (!page || !name) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INVALID_ARG;
  // The old group is loaded first so that each member can be told to drop its list, which would
  // still name this widget after the move. Only then is this widget's own list cleared and the
  // group joined. After a failed join the lists stay empty.
  LoadSiblings();
  for (CAnnotWidget* s : widget_->Siblings()) s->ClearSiblings();
  ClearSiblings();
  int rc = ipAcroFormJoinRadioGroup(page, widget_->widget, name, create ? 1 : 0);
  if (rc == 0) widget_->ReloadSiblings();
  return rc;
}

// ---- text box ----

bool WidgetTextField::CreateInner() {
  const IPAcroForm* record = widget_->widget;
  uint32_t flags = ipAcroFormGetFlags(record);
  long style = wxBORDER_NONE;
  // A read-only field, or a document whose form may not be filled, takes no typing.
  if ((flags & IP_FF_READONLY) || !widget_->CanFill(false)) style |= wxTE_READONLY;
  // Multi-line, password and alignment are given as creation styles, so a later change of the
  // field's flags does not show in an existing box.
  if (flags & IP_FF_MULTILINE) style |= wxTE_MULTILINE;
  if (flags & 0x2000) style |= wxTE_PASSWORD;
  int32_t horizontal = 'L', vertical = 'M';
  ipAcroFormGetAlignment(record, &horizontal, &vertical);
  if (horizontal == 'C') style |= wxTE_CENTRE;
  else if (horizontal != 'L') style |= wxTE_RIGHT;
  edit_ = new wxTextCtrl(this, kEditId, "", wxPoint(0, 0), GetClientSize(), style);
  inner_ = edit_;
  int32_t maxLen = ipAcroFormGetMaxLen(record);
  if (maxLen > 0) edit_->SetMaxLength(static_cast<unsigned long>(maxLen));
  uint32_t c = 0;
  if (colourRef(record->textColour, &c)) edit_->SetForegroundColour(colourOf(c));
  edit_->SetBackgroundColour(colourRef(record->backColour, &c) ? colourOf(c) : *wxWHITE);
  Reload();
  // The event is skipped before the commit so that wxWidgets still does its own focus handling.
  edit_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
    event.Skip();
    Commit();
  });
  return true;
}

bool WidgetTextField::TipAllowed() const { return !editing_ && !(edit_ && edit_->HasFocus()); }

WidgetTextField::~WidgetTextField() {
  // The box goes while this object is whole; its focus loss then writes nothing.
  closing_ = true;
  // The box's focus handler calls Commit, a member of this class. Left to the base destructor, the
  // box would go after this part of the object is gone. Deleting it also takes it out of the
  // parent's child list, so DestroyChildren does not meet it again.
  delete edit_;
  edit_ = nullptr;
  inner_ = nullptr;
}

void WidgetTextField::BeforeTab() {
  // Marks the coming Commit as caused by Tab, so it does not queue the return of the focus to the
  // view. Commit resets the mark.
  pendingTab_ = true;
  Commit();
}

void WidgetTextField::Reload() {
  if (!edit_) return;
  // The field's character limit may have been set since the control was made.
  int32_t maxLen = ipAcroFormGetMaxLen(widget_->widget);
  // A length of 0 removes the limit in wxTextCtrl, which undoes an earlier one.
  edit_->SetMaxLength(maxLen > 0 ? static_cast<unsigned long>(maxLen) : 0);
  // ChangeValue, unlike SetValue, sends no text event, so filling the box is not taken for typing.
  edit_->ChangeValue(shownText(widget_->widget->valueText));
}

void WidgetTextField::WriteValue() {
  if (!edit_ || closing_) return;
  wxString now = edit_->GetValue();
  // The comparison uses the same line-end conversion as Reload. Without it a stored "a\r\nb" would
  // differ from the shown "a\nb" and be written back on every focus loss.
  if (now == shownText(widget_->widget->valueText)) return;
  bool ok = widget_->WriteText(u16(now));
  // What was kept (a character limit cuts the text) is what the control shows.
  if (ok) Reload();
  LogWrite(ok);
}

void WidgetTextField::Commit() {
  if (!edit_ || closing_) return;
  FocusLost();
  WriteValue();
  if (pendingTab_) {
    pendingTab_ = false;
  } else if (wxWindow* view = GetParent()) {
    // Once the focus has moved: nowhere (a click on the page) gives it back to the view.
    view->CallAfter([view] {
      if (!wxWindow::FindFocus()) view->SetFocus();
    });
  }
  Refresh();
}

// ---- combo box ----

bool WidgetComboField::CreateInner() {
  const IPAcroForm* record = widget_->widget;
  wxArrayString items = optionsOf(record);
  combo_ = new CColourCombo(this, kComboId, GetClientSize(), items);
  inner_ = combo_;
  combo_->SetOwnerField(this);
  uint32_t text = 0, back = 0;
  bool hasBack = colourRef(record->backColour, &back);
  colourRef(record->textColour, &text);
  combo_->colours.text = text;
  if (hasBack) {
    combo_->colours.background = back;
    combo_->colours.highlightBackground = selectedOf(back);
  }
  // With no text colour of its own the field has text 0, and darkening black leaves it black.
  combo_->colours.highlightText = selectedOf(text);
  // The drop-down shows at most five rows.
  int rows = std::min(static_cast<int>(items.size()), 5);
  // An empty list still gets the height of one row. With 8 options and zoomed rows of 20 pixels
  // the limit is 5 * 20 + 4 = 104.
  combo_->SetPopupMaxHeight(std::max(1, rows) * taviZoomedItemHeight(combo_->itemHeight, Zoom()) + 4);
  // The stored value is selected before the handler below is bound, so showing it cannot be taken
  // for a choice and written back.
  Reload();
  combo_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
    int index = combo_->GetSelection();
    if (index < 0) return;
    bool ok = widget_->WriteChoice(index, u16(combo_->GetString(static_cast<unsigned>(index))));
    LogWrite(ok);
  });
  if (!widget_->CanFill(false)) combo_->Enable(false);
  return true;
}

bool WidgetComboField::TipAllowed() const { return !editing_; }

void WidgetComboField::Reload() {
  if (!combo_) return;
  wxArrayString items;
  // The rows are read back from the control rather than the record, so the index found is valid
  // for what the control holds now.
  for (unsigned i = 0; i < combo_->GetCount(); i++) items.Add(combo_->GetString(i));
  int index = initialIndex(widget_->widget, items);
  combo_->SetSelection(index);
}

// ---- list box ----

bool WidgetListBoxField::CreateInner() {
  const IPAcroForm* record = widget_->widget;
  multiple_ = (ipAcroFormGetFlags(record) & IP_FF_MULTISELECT) != 0;
  list_ = new CColourListBox(this, kListId, InnerRect().GetSize(), multiple_ ? wxLB_MULTIPLE : 0);
  inner_ = list_;
  list_->SetOwnerField(this);
  list_->SetItems(optionsOf(record));
  uint32_t text = 0, back = 0;
  colourRef(record->textColour, &text);
  list_->colours.text = text;
  if (colourRef(record->backColour, &back)) {
    list_->colours.background = back;
    list_->colours.highlightBackground = selectedOf(back);
  }
  list_->colours.highlightText = selectedOf(text);
  int32_t size = ipAcroFormGetFontSize(record);
  // The row height is 1.2 times the font size, with 12 for an automatic size: 10 gives 12, and 12
  // gives 14.4, rounded to 14.
  list_->itemHeight = static_cast<int>(std::lround((size > 0 ? size : 12) * 1.2));
  Reload();
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
    std::vector<std::u16string> texts;
    wxArrayString items;
    // The whole selection is written each time, not just the row that changed. A multiple list is
    // walked with the cookie, since GetSelection serves single selection only. With nothing
    // selected the empty list is written.
    if (multiple_) {
      unsigned long cookie = 0;
      for (int i = list_->GetFirstSelected(cookie); i != wxNOT_FOUND; i = list_->GetNextSelected(cookie))
        texts.push_back(u16(list_->ItemText(static_cast<size_t>(i))));
    } else if (list_->GetSelection() != wxNOT_FOUND) {
      texts.push_back(u16(list_->ItemText(static_cast<size_t>(list_->GetSelection()))));
    }
    bool ok = widget_->WriteSelection(texts);
    LogWrite(ok);
  });
  if (!widget_->CanFill(false)) list_->Enable(false);
  return true;
}

wxRect WidgetListBoxField::InnerRect() const {
  wxRect r(GetClientSize());
  uint32_t c = 0;
  if (colourRef(widget_->widget->borderColour, &c)) {
    // The list leaves room for the border at the current zoom, at least one pixel: a width of 0.3
    // at zoom 1 rounds to 0 and is raised to 1. Without a border colour the list fills the window.
    int border = std::max(1, static_cast<int>(std::lround(ipAcroFormGetBorderWidth(widget_->widget) * Zoom())));
    r.Deflate(border);
  }
  return r;
}

bool WidgetListBoxField::TipAllowed() const { return !editing_; }

void WidgetListBoxField::Reload() {
  if (!list_) return;
  const IPAcroForm* record = widget_->widget;
  wxArrayString items;
  for (size_t i = 0; i < list_->GetItemCount(); i++) items.Add(list_->ItemText(i));
  if (multiple_) {
    // Select only adds rows, so the old selection is cleared first.
    list_->DeselectAll();
    int32_t count = 0;
    int32_t* selected = ipAcroFormGetSelectedIndexes(record, &count);
    if (selected && count > 0) {
      // Stored indexes beyond the rows are ignored. If the record has no index list at all, the
      // single current or default value is used instead.
      for (int32_t i = 0; i < count; i++)
        if (selected[i] >= 0 && static_cast<size_t>(selected[i]) < items.size()) list_->Select(static_cast<size_t>(selected[i]));
    } else {
      int index = initialIndex(record, items);
      if (index >= 0) list_->Select(static_cast<size_t>(index));
    }
  } else {
    list_->SetSelection(initialIndex(record, items));
  }
  int32_t top = ipAcroFormGetTopIndex(record);
  // Scrolling comes after the selection, so that the field's own top row has the last word over
  // any scrolling done to show the selected row.
  if (top > 0) list_->ScrollToRow(static_cast<size_t>(top));
  kvoClearError();
}

// ---- making them ----

WidgetField* createWidgetField(CAnnotWidget* widget, wxWindow* view) {
  // A null result means that the field has no live control, either because its kind has none or
  // because making one failed.
  if (!widget || !widget->widget || !view) return nullptr;
  WidgetField* field = nullptr;
  uint32_t flags = ipAcroFormGetFlags(widget->widget);
  switch (widget->fieldKind) {
    case IP_FIELD_BUTTON:
      // The push-button flag is tested before the radio flag, and a button with neither is a check
      // box. Choice fields without the combo flag become list boxes.
      if (flags & IP_FF_PUSHBUTTON) field = new WidgetButtonField(widget);
      else field = new WidgetRadioField(widget, (flags & IP_FF_RADIO) ? 0 : 1);
      break;
    case IP_FIELD_TEXT: field = new WidgetTextField(widget); break;
    case IP_FIELD_CHOICE:
      if (flags & IP_FF_COMBO) field = new WidgetComboField(widget);
      else field = new WidgetListBoxField(widget);
      break;
    default: return nullptr;
  }
  if (!field->Create(view)) {
    // A wxWindow is taken down with Destroy. A field that was made successfully is a child of the
    // view, which deletes it if nothing else has by then.
    field->Destroy();
    return nullptr;
  }
  return field;
}
