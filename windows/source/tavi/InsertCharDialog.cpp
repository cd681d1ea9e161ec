// The character palette (see InsertCharDialog.h).
#include "windows/source/tavi/InsertCharDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "global/kvoError.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipglyph.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselfont.h"
#include "ipd/iptlselquery.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/FontDlg.h"
#include "windows/source/tavi/InsertCharWnd.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/strTable.h"

namespace {

// These numbers are window ids, except kNextControl and kPreviousControl, which are the directions
// FocusNextControl takes.
enum : int {
  kFontList = 1177, kPrevious = 1191, kNext = 1196, kCounter = 1260, kGridArea = 1175, kGlyph = 1243,
  kCharacter = 1181, kFontInfo = 1244, kInvert = 1188, kInsert = 3, kHelp = 1189,
  kSearchText = 1169, kSearch = 1192, kResetSearch = 1193,
  kNextControl = 3213, kPreviousControl = 3214, kInsertCommand = 3215
};
// One key serves both saving and restoring, so the palette and the remapping dialog share the same
// remembered place.
constexpr const char kPosition[] = "FontEncodingDialog";

// Whether the font can show a code: Type 1 and compact Type 1 fonts by the code's glyph name
// (none: no), the others by the code's Unicode value, or the raw code itself (symbolic fonts).
// visible is set to 0 for a character drawn as a blank.
bool fontShows(IPDoc* doc, IPFont* font, uint32_t code, bool rawCode, int* visible) {
  int kind = ipFontGetRawType(font);
  const char* glyph = nullptr;
  if (kind == 2 || kind == 3) {
    glyph = ipFontGetCodeGlyphName(font, code);
    // Without a glyph name such a font can't show the code. A raw code passes, because the check
    // below is then made without a glyph name.
    if (!glyph && !rawCode) return false;
  }
  uint32_t value = code;
  if (!rawCode) {
    char16_t unicode[4] = {};
    // The first UTF-16 unit of the mapping replaces the code: code 1 mapped to U+0041 is checked
    // as 0x41. An unmapped code goes on under its own number only if a glyph name was found.
    if (ipFontGetUnicode(doc, font, code, unicode, 4) > 0) value = unicode[0];
    else if (!glyph) {
      kvoClearError();
      return false;
    }
  }
  bool ok = ipFontCheckChar(font, value, rawCode ? nullptr : glyph, visible, 0) == 0;
  // A font that lacks the character is an ordinary answer here, so the error it left must not
  // reach a later alert.
  kvoClearError();
  return ok;
}

}  // namespace

// No controls are made here. SetContext builds them, so a derived dialog can set remapMode_ first
// and its virtual functions are already in force when Build calls them.
InsertCharDialog::InsertCharDialog(int templateId, int comboStyle, wxWindow* parent)
    : CBCGPDialogStyled(templateId, parent, templateId == 4045 ? "Character Palette" : "Remap Font"),
      templateId_(templateId),
      comboStyle_(comboStyle) {}

// The list is still held only if the dialog goes without passing through OnCloseDialog, which
// frees it and clears the pointer.
InsertCharDialog::~InsertCharDialog() {
  if (selectionFonts_) ipFontListFree(selectionFonts_, selectionFontCount_);
}

// Call this before each showing: FillFonts reads the editor, the document and the font name from
// here. A null frame, or one without an active document, leaves doc_ null, and the font list is
// then not filled.
void InsertCharDialog::SetContext(int templateId, CCorvanTaviView* view, CMainFrame* frame, TextEditor* editor,
                                  const char16_t* fontName) {
  templateId_ = templateId;
  view_ = view;
  frame_ = frame;
  editor_ = editor;
  fontName_ = fontName ? fontName : u"";
  lastShown_.clear();
  doc_ = frame && frame->GetActiveDocument() ? frame->GetActiveDocument()->GetPDDoc() : nullptr;
  // The controls are built once and kept, so captions that depend on remapMode_ are fixed by the
  // first call.
  if (!fontList_) Build();
}

void InsertCharDialog::Build() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* fontRow = new wxBoxSizer(wxHORIZONTAL);
  fontRow->Add(new wxStaticText(this, wxID_ANY, "&Font:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  fontList_ = new CCustFontComboBox(comboStyle_);
  fontList_->Create(this, kFontList, wxEmptyString, wxDefaultPosition, wxSize(220, -1), 0, nullptr, wxCB_READONLY);
  fontList_->SetName("Font list");
  fontRow->Add(fontList_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  previous_ = new wxButton(this, kPrevious, "<<", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  previous_->SetToolTip("Previous font");
  next_ = new wxButton(this, kNext, ">>", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  next_->SetToolTip("Next font");
  fontRow->Add(previous_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
  fontRow->Add(next_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  // The widest expected text reserves the counter's room in the first layout; UpdateButtons writes
  // the real numbers.
  counter_ = new wxStaticText(this, kCounter, "999/999");
  fontRow->Add(counter_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(fontRow, 0, wxEXPAND | wxALL, 10);

  // The grid's place: five columns and three rows of square cells.
  gridArea_ = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxSize(5 * 64 + 16, 3 * 64));
  gridArea_->SetMinSize(FromDIP(wxSize(5 * 64 + 16, 3 * 64)));
  top->Add(gridArea_, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);

  auto* info = new wxFlexGridSizer(2, 4, 8);
  info->AddGrowableCol(1, 1);
  // The three labels keep the size the layout gives them and shorten a long text with an ellipsis,
  // so a long glyph or font name doesn't push the dialog wider.
  glyph_ = new wxStaticText(this, kGlyph, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  character_ = new wxStaticText(this, kCharacter, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  fontInfo_ = new wxStaticText(this, kFontInfo, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  info->Add(new wxStaticText(this, wxID_ANY, "Glyph:"));
  info->Add(glyph_, 1, wxEXPAND);
  info->Add(new wxStaticText(this, wxID_ANY, "Character:"));
  info->Add(character_, 1, wxEXPAND);
  info->Add(new wxStaticText(this, wxID_ANY, "Font:"));
  info->Add(fontInfo_, 1, wxEXPAND);
  top->Add(info, 0, wxEXPAND | wxALL, 10);

  auto* searchRow = new wxBoxSizer(wxHORIZONTAL);
  // The remapping dialog's label has no mnemonic, which is why OnLabelMnemonic ignores Alt+D in
  // that mode.
  searchRow->Add(new wxStaticText(this, wxID_ANY, remapMode_ ? "Find characters:" : "Fin&d characters:"), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  searchText_ = new wxTextCtrl(this, kSearchText, "", wxDefaultPosition, wxSize(120, -1));
  searchRow->Add(searchText_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  search_ = new wxButton(this, kSearch, "&Search");
  resetSearch_ = new wxButton(this, kResetSearch, "R&eset Search");
  searchRow->Add(search_, 0, wxRIGHT, 6);
  searchRow->Add(resetSearch_, 0);
  top->Add(searchRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

  AddRemapControls(top);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  help_ = new wxButton(this, kHelp, remapMode_ ? "Hel&p" : "&Help");
  invert_ = new wxButton(this, kInvert, "In&vert");
  // Command 40046 lies beyond the toolkit's window ids: the button takes one of its own.
  remap_ = new wxButton(this, wxID_ANY, "&Remap...");
  buttons->Add(help_, 0, wxRIGHT, 6);
  buttons->Add(invert_, 0, wxRIGHT, 6);
  buttons->Add(remap_, 0);
  buttons->AddStretchSpacer();
  insert_ = new wxButton(this, kInsert, remapMode_ ? "&OK" : "&Insert");
  close_ = new wxButton(this, wxID_CANCEL, remapMode_ ? "&Cancel" : "Close");
  if (remapMode_) {
    // The remapping dialog applies on OK only: Cancel is its default button, and it has no
    // Invert or Remap of its own.
    close_->SetDefault();
    // The button is hidden but still exists, because UpdateButtons and ResetForShowing use remap_
    // without checking the mode.
    remap_->Hide();
  }
  // GTK order: the dialog's own action last, Close before it.
  buttons->Add(close_, 0, wxRIGHT, 6);
  buttons->Add(insert_, 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(top);
  SetEscapeId(wxID_CANCEL);

  Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { ChooseFont(fontList_->GetSelection()); }, kFontList);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    int i = current_ - 1;
    // The separator is an entry of the list but no font, so the step goes over it: from entry 4
    // with the separator at 3 it lands on 2. A result below 0 means there is no earlier font and
    // nothing changes.
    if (i == fontList_->GetSeparator()) i--;
    if (i >= 0) ChooseFont(i);
  }, kPrevious);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    int i = current_ + 1;
    // The same step forwards: from entry 2 with the separator at 3 it lands on 4, and past the
    // last entry nothing happens.
    if (i == fontList_->GetSeparator()) i++;
    if (i < EntryCount()) ChooseFont(i);
  }, kNext);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (!grid_) return;
    grid_->ToggleInvert();
    grid_->Refresh();
  }, kInvert);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnInsertButton(); }, kInsert);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    uiEventLog(remapMode_ ? "help topic=Remappingfonts" : "help topic=CharacterpaletteSpecialcharacter");
  }, kHelp);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // The remapping dialog opens for the current entry once the palette has closed.
    remapRequest_ = utf8ToU16(GetSelectedFontName());
    uiEventLog(("charpalette remap font=" + GetSelectedFontName()).c_str());
    OnCloseDialog(wxID_CANCEL);
  }, remap_->GetId());
  Bind(wxEVT_TEXT, [this](wxCommandEvent&) { search_->Enable(!searchText_->GetValue().empty()); }, kSearchText);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Search(taviToUtf16(searchText_->GetValue())); }, kSearch);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ResetSearch(); }, kResetSearch);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCloseButton(); }, wxID_CANCEL);
  // The window's own close box takes the same way as the Close button, so the position is saved
  // and the borrowed fonts are dropped there too.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCloseButton(); });
  // The dialog's accelerators: Enter inserts from anywhere but the search box, Tab and
  // Shift+Tab move between controls (the grid takes the arrows itself).
  Bind(wxEVT_CHAR_HOOK, &InsertCharDialog::OnKey, this);
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) {
    // The init event arrives before the modal loop runs, so ending the dialog is put off until the
    // loop can be ended.
    if (!OnInitDialog()) CallAfter([this] { EndModal(wxID_CANCEL); });
  });
  LogWhenShown(templateId_ == 4045 ? "InsertCharDialog" : "FontEncodingDlg");
}

// The hook sees a key before the focused control does. What it handles ends with a return; the
// rest must be skipped, or the control would never receive it.
void InsertCharDialog::OnKey(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers()) {
    wxWindow* focus = FindFocus();
    // Insert is left out because Enter on it should follow the rules below: insert in the palette,
    // move on in the remapping dialog.
    if (focus && focus->IsKindOf(wxCLASSINFO(wxButton)) && focus != insert_) {
      event.Skip();  // a focused button takes Enter as a click
      return;
    }
    if (remapMode_) {
      FocusNextControl(kNextControl);  // the remapping dialog: Enter moves on
    } else if (focus == searchText_) {
      // In the search box Enter searches and never inserts; with an empty box the key is simply
      // swallowed.
      if (search_->IsEnabled()) Search(taviToUtf16(searchText_->GetValue()));
    } else if (insert_->IsEnabled()) {
      InsertSelected();
    }
    return;
  }
  // Alt together with Ctrl is not treated as a mnemonic. A letter that no label claims falls
  // through to the toolkit, which handles the buttons' own mnemonics.
  if (event.AltDown() && !event.ControlDown() && OnLabelMnemonic(key)) return;
  if (key == WXK_TAB && !event.ControlDown() && !event.AltDown() && grid_ && FindFocus() == grid_) {
    // The grid takes every key: Tab leaves it as it leaves the other controls.
    FocusNextControl(event.ShiftDown() ? kPreviousControl : kNextControl);
    return;
  }
  event.Skip();
}

bool InsertCharDialog::OnLabelMnemonic(int key) {
  // The labels' mnemonics reach the boxes they name.
  if (key == 'F') {
    fontList_->SetFocus();
    return true;
  }
  if (key == 'D' && !remapMode_) {
    searchText_->SetFocus();
    return true;
  }
  return false;
}

void InsertCharDialog::FocusNextControl(int command) {
  wxWindow* from = FindFocus();
  // When the focus is nowhere or in another window, the move starts from the dialog itself. A
  // command other than kPreviousControl goes forward.
  if (!from || !IsDescendant(from)) from = this;
  from->Navigate(command == kPreviousControl ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
}

bool InsertCharDialog::OnInitDialog() {
  // The grid is made at the first showing and kept; later showings only reset the state around it.
  if (grid_) {
    ResetForShowing();
  } else {
    grid_ = new CInsertCharWnd(this);
    wxRect area = gridArea_->GetRect();
    if (!grid_->Create(this, area)) {
      delete grid_;
      // The dialog stays open without a grid and without fonts, so the other methods test grid_
      // before using it. The placeholder is still in the layout, and the next showing tries again.
      grid_ = nullptr;
      char text[200];
      snprintf(text, sizeof text, getCorvanString(2331).c_str(), 4);
      AlertWarning(text);
      return true;
    }
    // The grid takes the area's place in the layout (tab order after the font row).
    GetSizer()->Replace(gridArea_, grid_);
    gridArea_->Destroy();
    gridArea_ = nullptr;
    grid_->SetMinSize(area.GetSize());
    grid_->MoveAfterInTabOrder(counter_);
    Layout();
  }
  if (remapMode_) {
    std::string caption = getCorvanString(editor_ ? 98 : 99);
    // A title has no mnemonics, so a '&' in the string would be shown as it is.
    caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
    SetTitle(wxString::FromUTF8(caption));
  }
  // FillFonts fails only when the remapping dialog gets no fonts for a selection; the init handler
  // then cancels the dialog.
  if (doc_ && !FillFonts()) return false;
  restoreWindowPosition(kPosition, this);
  // UpdateButtons already respects this setting, but it has not run when there is no document.
  if (!remapAllowed_) remap_->Disable();
  search_->Disable();
  resetSearch_->Disable();
  return true;
}

void InsertCharDialog::ResetForShowing() {
  // With -1 the first ChooseFont counts as a change even for the font shown last time. Otherwise
  // ShowFont would be left out and the grid, emptied at closing, would stay empty.
  current_ = -1;
  remapRequest_.clear();
  searchText_->ChangeValue("");
  for (wxWindow* w : std::initializer_list<wxWindow*>{grid_, glyph_, character_, fontInfo_}) w->Show();
  for (wxStaticText* t : {glyph_, character_, fontInfo_}) t->SetLabel("");
  for (wxButton* b : {insert_, remap_, next_, previous_}) b->Enable();
  // The toolkit keeps the control focused at the closing: the first control takes it, as
  // in a dialog just made.
  fontList_->SetFocus();
}

// The separator counts as an entry: three document fonts and two installed ones give 6.
int InsertCharDialog::EntryCount() const { return fontList_ ? static_cast<int>(fontList_->GetCount()) : 0; }
int InsertCharDialog::Separator() const { return fontList_ ? fontList_->GetSeparator() : -1; }

// Fills the list from the selection's fonts or from the font dialog's two lists, then picks the
// entry to start with. An empty list is no failure: the dialog opens with its font buttons off.
bool InsertCharDialog::FillFonts() {
  FontDlg* fonts = frame_ ? frame_->GetFontDlg() : nullptr;
  if (selectionFonts_) ipFontListFree(selectionFonts_, selectionFontCount_);
  selectionFonts_ = nullptr;
  selectionFontCount_ = 0;
  if (remapMode_ && editor_ && editor_->GetSelection()) {
    // Only the fonts of the selected characters.
    selectionFonts_ = ipTLSelectGetFontList(doc_, editor_->GetSelection(), &selectionFontCount_);
    if (!selectionFonts_ || selectionFontCount_ <= 0) {
      kvoClearError();
      AlertWarning(getCorvanString(477));
      return false;
    }
    // This list is passed alone, and ShowFont uses the list's index directly in selectionFonts_,
    // so both must keep the same order.
    fontList_->Initialise(selectionFonts_, selectionFontCount_, nullptr, 0, u"", 0);
  } else {
    // The arrays belong to the font dialog and must be loaded before the list takes them; the list
    // only borrows them.
    if (fonts) fonts->LoadFontLists();
    fontList_->Initialise(fonts ? fonts->documentFonts : nullptr, fonts ? fonts->documentCount : 0,
                          fonts ? fonts->installedFonts : nullptr, fonts ? fonts->installedCount : 0, u"", 0);
  }
  // The font to show first: the given name, else the edited text's common font.
  std::u16string wanted = fontName_;
  if (wanted.empty() && editor_ && editor_->GetCaretLine()) {
    // The selection's common font, else that of the word at the caret.
    IPTLSelection* sel = editor_->GetSelection();
    IPTLSelection* word = sel ? nullptr : ipTLSelectWord(editor_->GetCaretLine(), editor_->GetCaretIndex());
    IPTLSelection* from = sel ? sel : word;
    IPFont* common = from ? ipTLSelectGetCommonFont(from, nullptr) : nullptr;
    // Only the word selection was made here; the editor's own selection is not ours to free. When
    // there was a selection, word is null and this does nothing.
    free(word);
    kvoClearError();
    if (common) {
      char name[512] = "";
      ipFontGetName(common, name, sizeof name);
      wanted = utf8ToU16(name);
    }
  }
  // The separator alone is as good as an empty list, as it can't be chosen.
  if (EntryCount() == 0 || (EntryCount() == 1 && fontList_->GetSeparator() == 0)) {
    for (wxButton* b : {insert_, remap_, next_, previous_}) b->Disable();
    current_ = -1;
    counter_->SetLabel("0/0");
    return true;
  }
  int index = -1;
  // "EditControl" is treated as no wish at all. The search stops at the first match, so a document
  // font wins over an installed one of the same name further down.
  if (!wanted.empty() && wanted != u"EditControl") {
    for (int i = 0; i < EntryCount(); i++) {
      if (i == fontList_->GetSeparator()) continue;
      FontListEntry* e = fontList_->GetFontEntry(i);
      if (!e) continue;
      if (utf8ToU16(e->name) == wanted) {
        index = i;
        break;
      }
    }
  }
  if (index < 0) {
    // With the separator in row 0 there are no document fonts, and the first real font is in row
    // 1.
    index = fontList_->GetSeparator() == 0 ? 1 : 0;
    if (!remapMode_) insert_->Disable();
  }
  ChooseFont(index);
  if (!remapMode_ && editor_ && !wanted.empty() && wanted != u"EditControl") insert_->Enable();
  return true;
}

void InsertCharDialog::ChooseFont(int index) {
  int sep = fontList_->GetSeparator();
  // Landing on the separator carries on in the direction of travel. With it at 3, coming from
  // entry 5 gives 2 and coming from entry 1 gives 4; a separator in row 0 always leads to row 1.
  if (index == sep) index = (current_ > sep && sep > 0) ? sep - 1 : sep + 1;
  if (index < 0 || index >= EntryCount()) return;
  bool changed = index != current_;
  current_ = index;
  fontList_->SetSelection(index);
  insert_->Enable(editor_ != nullptr || remapMode_);
  // Choosing the current font again doesn't refill the grid, but the buttons are brought up to
  // date in any case.
  if (changed) ShowFont(index);
  UpdateButtons();
}

void InsertCharDialog::UpdateButtons() {
  int count = EntryCount(), sep = fontList_->GetSeparator();
  // Next is off on the last entry and also when only the separator follows; Previous is the mirror
  // case with the separator in row 0.
  next_->Enable(count > 1 && current_ < count - 1 && !(current_ == count - 2 && sep == count - 1));
  previous_->Enable(current_ > 0 && !(current_ == 1 && sep == 0));
  // Only fonts before the separator, the document's own, can be remapped.
  remap_->Enable(remapAllowed_ && current_ >= 0 && (sep < 0 || current_ < sep));
  int shownCount = remapMode_ || sep < 0 ? count : count - 1;
  // The separator is left out of the count. With three document fonts, the separator at 3 and two
  // installed fonts, entry 4 has position 4 + 1 - 1 and reads "4/5".
  int position = current_ + 1 - (sep >= 0 && current_ > sep ? 1 : 0);
  counter_->SetLabel(wxString::Format("%d/%d", position, shownCount));
  Layout();
}

void InsertCharDialog::ShowFont(int index) {
  if (!doc_ || !view_ || !grid_) return;
  IPPage* page = view_->GetCurrentIPPage();
  FontListEntry* entry = fontList_->GetFontEntry(index);
  int sep = fontList_->GetSeparator();
  std::vector<IPFont*> shown;
  if (entry && (sep < 0 || index < sep)) {
    lastShown_ = entry->name;
    int32_t n = 0;
    // A document can hold several fonts under one name, so all matches go to the grid together.
    // The array is freed here while the font pointers stay in use; the entry's own font stands in
    // when nothing matches.
    IPFont** matching = ipSystemFontGetMatchingFontsArray(doc_, &n, entry->name, -1, -1, 1);
    if (matching) shown.assign(matching, matching + n);
    free(matching);
    if (shown.empty() && entry->font) shown.push_back(entry->font);
    kvoClearError();
  } else if (entry) {
    lastShown_ = entry->name;
    FontDlg* fonts = frame_ ? frame_->GetFontDlg() : nullptr;
    // The position comes from pointer arithmetic, so the list must hand back entries of the
    // installedFonts array itself, not copies. The range test rejects a position outside the array
    // before the font is loaded into the document.
    int n = fonts ? static_cast<int>(entry - fonts->installedFonts) : -1;
    if (fonts && n >= 0 && n < fonts->installedCount && !ipFontListLoadEntry(fonts->installedFonts, n, doc_)) {
      AlertWarning(std::string("Unable to Parse Font, ") + (kvoErrorMessage() ? kvoErrorMessage() : ""));
      kvoClearError();
    }
    if (entry->font) shown.push_back(entry->font);
  }
  // This is also the way out after a failed load that left the entry without a font.
  if (shown.empty() || !page) {
    grid_->Hide();
    for (wxStaticText* t : {glyph_, character_, fontInfo_}) t->Hide();
    return;
  }
  if (selectionFonts_ && index < selectionFontCount_) {
    // The selected characters of this font only.
    int32_t n = 0;
    IPUsedChar* used = ipFontListLoadICharArray(selectionFonts_, index, &n);
    std::vector<IPMappedChar> chars;
    // The codes and fonts are copied, so the engine's array can be freed before the grid is
    // filled.
    for (int32_t i = 0; i < n; i++) chars.push_back(IPMappedChar{used[i].code, used[i].font});
    free(used);
    kvoClearError();
    setIPVFontandPage(grid_, shown.data(), static_cast<int32_t>(shown.size()), page, chars.data(),
                      static_cast<int32_t>(chars.size()));
  } else {
    setIPVFontandPage(grid_, shown.data(), static_cast<int32_t>(shown.size()), page, nullptr, 0);
  }
  for (wxStaticText* t : {glyph_, character_, fontInfo_}) t->Show();
  if (remapMode_) {
    bool embedded = false;
    // One embedded font among those shown is enough to offer the correction.
    for (IPFont* f : shown) embedded = embedded || ipFontIsEmbedded(doc_, f);
    ShowAutoCorrect(embedded);
  }
  uiEventLog(("charpalette font=" + lastShown_ + " chars=" + std::to_string(grid_->chars.size())).c_str());
}

std::string InsertCharDialog::GetSelectedFontName() const {
  FontListEntry* e = fontList_ ? fontList_->GetFontEntry(current_) : nullptr;
  return e ? e->name : "";
}

// An installed font is loaded when ShowFont first shows it, so its entry may have no font before
// that.
IPFont* InsertCharDialog::GetFontAt(int index) const {
  FontListEntry* e = fontList_ ? fontList_->GetFontEntry(index) : nullptr;
  return e ? e->font : nullptr;
}

IPFont* InsertCharDialog::GetSelectedFont() const { return GetFontAt(current_); }

int InsertCharDialog::InsertSelected() {
  if (!grid_ || !editor_ || grid_->GetSelected() < 0) return 0;
  // The selection is an index into the characters now shown, which during a search are the hits
  // only.
  int sel = grid_->GetSelected();
  uint32_t code = grid_->chars[static_cast<size_t>(sel)].code;
  IPFont* font = nullptr;
  if (grid_->fonts.size() == 1) {
    font = grid_->fonts[0];
  } else {
    IPFont* firstAble = nullptr;
    // The last font that draws the character visibly wins, else the first that has it only as a
    // blank, else the first font of all. For fonts A (blank), B and C (both visible) the choice is
    // C; if all three are blank it is A.
    for (IPFont* f : grid_->fonts) {
      int visible = 1;
      if (!fontShows(doc_, f, code, false, &visible)) continue;
      if (!firstAble) firstAble = f;
      if (visible) font = f;
    }
    if (!font) font = firstAble ? firstAble : grid_->fonts.front();
  }
  if (!font) return 0;
  int kind = ipFontGetRawType(font);
  bool symbolic = ipFontIsSymbolic(font) != 0;
  // The chosen font is checked once more, because a single font or the last resort above was taken
  // untested. A symbolic font is asked for the raw code instead of the Unicode value.
  if (((kind == 2 || kind == 3) && !ipFontGetCodeGlyphName(font, code)) ||
      !fontShows(doc_, font, code, symbolic, nullptr)) {
    AlertWarning(getCorvanString(439));
    return 439;
  }
  int rc = editor_->InsertSymbol(code, font);
  uiEventLog(("charpalette insert code=" + std::to_string(code) + " rc=" + std::to_string(rc)).c_str());
  // An engine failure is shown to the user, but the result stays 0; only the refusal above returns
  // a string id.
  if (rc) AlertLastError();
  return 0;
}

void InsertCharDialog::Search(const std::u16string& text) {
  if (!grid_ || text.empty()) return;
  // A new search must start from the full set, not from the previous hits. The reset also empties
  // the search box, while the text being searched for is kept in the caller's string.
  if (grid_->searching) ResetSearch();
  std::vector<IPMappedChar> all = grid_->chars;
  std::vector<uint32_t> flags = grid_->failed;
  // The mapping is read from the grid by index, so the grid's characters may be replaced only
  // after the search has finished.
  std::vector<int> hits = taviCharSearch(text, static_cast<int>(all.size()), [&](int i) {
    std::u16string mapped;
    getMappedIchar(grid_, i, true, &mapped);
    return mapped;
  });
  grid_->savedChars = all;
  grid_->savedFailed = flags;
  grid_->searching = true;
  grid_->chars.clear();
  grid_->failed.clear();
  // The two lists run in parallel and are cut down together, or the flags would belong to other
  // cells. Hits 2 and 5 become cells 0 and 1.
  for (int i : hits) {
    grid_->chars.push_back(all[static_cast<size_t>(i)]);
    grid_->failed.push_back(flags[static_cast<size_t>(i)]);
  }
  grid_->Layout();
  resetSearch_->Enable();
  uiEventLog(("charpalette search hits=" + std::to_string(hits.size())).c_str());
}

void InsertCharDialog::ResetSearch() {
  if (!grid_ || !grid_->searching) return;
  grid_->chars = grid_->savedChars;
  grid_->failed = grid_->savedFailed;
  grid_->savedChars.clear();
  grid_->savedFailed.clear();
  grid_->searching = false;
  grid_->Layout();
  resetSearch_->Disable();
  searchText_->ChangeValue("");
  // ChangeValue sends no text event, so the handler that normally switches the Search button
  // doesn't run and it is disabled here.
  search_->Disable();
}

void InsertCharDialog::SetGlyphText(const wxString& text) {
  if (glyph_) glyph_->SetLabel(text);
}
void InsertCharDialog::SetCharacterText(const wxString& text) {
  if (character_) character_->SetLabel(text);
}
void InsertCharDialog::SetFontText(const wxString& text) {
  if (fontInfo_) fontInfo_->SetLabel(text);
}

// Both ways of closing end here. The place is saved first, then everything borrowed is released,
// and only then does the window close.
void InsertCharDialog::OnCloseDialog(int code) {
  wxRect r = GetRect();
  saveWindowPosition(kPosition, r.x, r.y, r.width, r.height, false);
  // The dialog may be kept for its next showing: what it borrowed from the document goes.
  if (grid_) grid_->Forget();
  // The list is emptied before the selection's fonts are freed, since its entries come from that
  // array.
  fontList_->Initialise(nullptr, 0, nullptr, 0, u"", 0);
  if (selectionFonts_) ipFontListFree(selectionFonts_, selectionFontCount_);
  selectionFonts_ = nullptr;
  selectionFontCount_ = 0;
  // The same dialog may run modal or not; without a modal loop it is only hidden and stays ready
  // for its next showing.
  if (IsModal()) EndModal(code);
  else Hide();
}

void InsertCharDialog::OnFirstShown() {
  if (!grid_) return;
  wxRect r = grid_->GetScreenRect();
  uiEventLog("charpalette grid %d %d %d %d", r.x, r.y, r.width, r.height);
  // The Insert button's screen rectangle is logged in the same order as the grid's: left, top,
  // width, height.
  r = insert_->GetScreenRect();
  uiEventLog("charpalette button %d %d %d %d", r.x, r.y, r.width, r.height);
}
