// The frame's handlers of the text format bar's commands: whether a command applies to the
// text being edited or to the selected text objects, and the text format bar's operation it
// calls; the update handlers show the current text's states.
#include <wx/aui/auibar.h>
#include <wx/combobox.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipnametree.h"
#include "ipd/ipselgalley.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselquery.h"
#include "ipd/iptlselset.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ChangeLog.h"
#include "windows/source/tavi/CommandStates.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FontDlg.h"
#include "windows/source/tavi/DocumentFonts.h"
#include "windows/source/tavi/FontEncodingDlg.h"
#include "windows/source/tavi/FontReportDialog.h"
#include "windows/source/tavi/FontSizeDlg.h"
#include "windows/source/tavi/HorizScaleDlg.h"
#include "windows/source/tavi/InsertCharDialog.h"
#include "windows/source/tavi/LetterSpaceDlg.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/OversetWarning.h"
#include "windows/source/tavi/RedactStyle.h"
#include "windows/source/tavi/ToolbarLabel.h"
#include "windows/source/tavi/RibbonBar.h"
#include "windows/source/tavi/SpaceAfterDlg.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/SpellCheckDialog.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/TextRiseDlg.h"
#include "windows/source/tavi/DecorationDlg.h"
#include "windows/source/tavi/TextSpacingDlg.h"
#include "windows/source/tavi/TextToolBar.h"
#include "windows/source/utils/strTable.h"

namespace {

// These ids are shared by RunTextFormatCommand and UpdateTextFormatCommand, which must agree on
// them. A control's window id is a different number: toWxCommand and fromWxCommand convert between
// the two, so never compare an event's id with these directly.
constexpr int kBold = 1665, kItalic = 1666, kUnderline = 1334, kStrike = 4664, kSuper = 1327, kSub = 1328;
// The seven alignment items form the closed range 1720 to 1726, tested as a range after the
// switches; a new id placed inside it would be taken for an alignment.
constexpr int kAlignFirst = 1720, kAlignLast = 1726, kAlignButton = 40397, kSpacingButton = 40130;
constexpr int kBullets = 40041, kNumbers = 40042, kIndent = 40044, kOutdent = 40045;
constexpr int kSpacingSingle = 1669, kSpacingOneAndHalf = 1670, kSpacingDouble = 1671, kSpacingOther = 3080;
// The last id of the range is also the "other size" item. Ids 3090 to 3106 stand for entries 0 to
// 16 of the size box, while 3107 opens the size dialog, so it has to be told apart before an index
// is computed.
constexpr int kSizeItemFirst = 3090, kSizeItemLast = 3107, kSizeOther = 3107;
constexpr int kFontSizeBox = 1138;
constexpr int kSplitParagraphs = 3229, kDisconnect = 4761;
constexpr int kJoinGalleys = 3230, kOversetWarning = 40142;
constexpr int kRebuild = 3383, kRebuildFromSelection = 3504;
constexpr int kFonts = 40113, kFontName = 1560;
// An item's position in the popup font list is its id minus 10000, so the range has room for
// indexes 0 to 1000.
constexpr int kFontListFirst = 10000, kFontListLast = 11000;
constexpr int kIncreaseFontSize = 3269, kDecreaseFontSize = 3268;
constexpr int kCaseUpper = 40374, kCaseLower = 40375, kCaseTitle = 40376;
constexpr int kCheckSpelling = 3073;
constexpr int kTextSpacing = 4800, kLetterSpacing = 3125, kSpaceAfter = 3126, kHorizScale = 3285, kTextRise = 4473;
constexpr int kHighlight = 4474, kRemoveHighlight = 4475, kHighlightProperties = 4793, kHighlightPopups = 4794;
constexpr int kCharacterPalette = 3127, kSpecialCharacters = 4708, kRemapSelection = 3050, kDocumentFonts = 3009,
              kFontReport = 3244, kChangeLog = 3141;
constexpr int kUnderlineOptions = 3139, kStrikethroughOptions = 3140;
constexpr int kRedactText = 4686, kRedactSelectedText = 4709;
constexpr int kRedactStyle = 4729, kRedactStyleMenu = 4772, kNoHyphenate = 4792;
constexpr int kManualLineWidth = 3118, kAutomaticLineWidth = 3119, kLineWidthHelp = 40127;
// Word and story moves of the caret (Ctrl with Left, Right, Home, End), and with Shift.
struct CaretMove {
  // The key is a Windows virtual key code (37 Left, 39 Right, 36 Home, 35 End), and extend is 1
  // where the move stretches the selection instead of only placing the caret.
  int id, key, extend;
};
// The ids have a gap (3135 is not among them), so key and extend cannot be computed from the id
// and are looked up here.
constexpr CaretMove kCaretMoves[] = {{3130, 37, 0}, {3131, 39, 0}, {3132, 36, 0}, {3133, 35, 0},
                                     {3134, 37, 1}, {3136, 39, 1}, {3137, 36, 1}, {3138, 35, 1}};
// Returns null for an id that is no caret move, which lets UpdateTextFormatCommand use it as a
// plain membership test. The pointer refers to the static table and is never freed.
const CaretMove* caretMove(int id) {
  for (const CaretMove& m : kCaretMoves)
    if (m.id == id) return &m;
  return nullptr;
}

}  // namespace

// The combo box of a command on the shown toolbars (the first one), or null.
wxComboBox* findToolbarComboBox(int id) {
  // The search covers the frame's whole window tree. A window with this id that is not a combo box
  // gives null through the dynamic_cast, and a hidden box counts as absent, so callers have to
  // cope with null even when the toolbar exists.
  CMainFrame* frame = GetMainFrame();
  if (!frame) return nullptr;
  wxComboBox* box = dynamic_cast<wxComboBox*>(wxWindow::FindWindowById(toWxCommand(id), frame));
  return box && box->IsShown() ? box : nullptr;
}

// Case matters in the codes: 1724 gives 'F' and 1726 gives 'f'. Ids 1721 and 1722 share 'C', so a
// code cannot always be turned back into a single id. 1720 has no case of its own and gets 'L'
// from the default, as does any id outside the range.
char CMainFrame::AlignCodeForCommand(int id) {
  switch (id) {
    case 1721:
    case 1722: return 'C';
    case 1723: return 'R';
    case 1724: return 'F';
    case 1725: return 'A';
    case 1726: return 'f';
    default: return 'L';
  }
}

namespace {

// The frame's text format bar: the edited text is the active view's, and the font name shows
// on the bar's font label and the ribbon's font control.
class FrameTextToolBar : public TextToolBar {
 protected:
  // Null unless a text box is open for editing, even if the view does hold an editor. The view
  // attached to the bar comes first, and the active view stands in while none is attached; the
  // other overrides pick their view the same way.
  TextEditor* Editor() const override {
    CCorvanTaviView* v = view ? view : getActiveView();
    if (!v || !v->IsTextEditMode() || !v->HasActiveTextBox()) return nullptr;
    return v->GetTextEditor();
  }
  TaviSelectObj* ObjectTool() const override {
    CCorvanTaviView* v = view ? view : getActiveView();
    return v ? v->TextBlockTool() : nullptr;
  }
  // The label and the ribbon are independent of each other: either may be missing, and each one
  // present gets the name, converted from UTF-8.
  void ShowFontName(const char* name) override {
    uiEventLog("format-bar font=%s", name);
    CMainFrame* frame = GetMainFrame();
    if (CToolbarLabel* label = frame ? frame->GetFontNameLabel() : nullptr) label->SetText(wxString::FromUTF8(name));
    if (CKestuBCGRibbonBar* ribbon = frame ? frame->GetKestuRibbonBar() : nullptr)
      ribbon->SetFontName(wxString::FromUTF8(name));
  }
  void Refreshed() override {
    if (CMainFrame* frame = GetMainFrame()) frame->RefreshTextSpacing(view ? view : getActiveView());
  }
  // Goes through the frame so that lookups by name use the same FontDlg as the font window. Null
  // means no frame, no open document or no such font.
  IPFont* LoadFontByName(const std::u16string& name) override {
    CMainFrame* frame = GetMainFrame();
    return frame ? frame->FindFontByName(name) : nullptr;
  }
  // The ribbon's field wins over the toolbar's combo box when both exist, the same order as in
  // OnFontSizeBox. If neither is there the result is false and *text keeps its old content.
  bool SizeBoxText(std::string* text) const override {
    CMainFrame* frame = GetMainFrame();
    wxString value;
    if (CKestuBCGRibbonBar* ribbon = frame ? frame->GetKestuRibbonBar() : nullptr) {
      ribbon->GetFontSizeText(&value);
    } else if (wxComboBox* box = findToolbarComboBox(kFontSizeBox)) {
      value = box->GetValue();
    } else {
      return false;
    }
    *text = value.utf8_string();
    return true;
  }
  void FocusView() override {
    if (CCorvanTaviView* v = view ? view : getActiveView()) v->SetFocus();
  }
  void OnReset() override {
    TextToolBar::OnReset();
    // The size box lists the bar's sizes and is wide enough for "999.9" and its button.
    wxComboBox* box = findToolbarComboBox(kFontSizeBox);
    if (!box) return;
    // A reset can happen more than once, so the old entries go first; otherwise the sizes would be
    // listed twice. The order of the entries matters too, because OnFontSizeItem and
    // OnUpdateFontSizeItem address them by position.
    box->Clear();
    for (const char* size : kTextBarFontSizes) box->Append(size);
    // GetSizeFromTextSize adds the room for the border and the drop button to the bare text width.
    // The result is kept to at least 60 device-independent pixels, and -1 leaves the height to the
    // control.
    const wxSize want = box->GetSizeFromTextSize(box->GetTextExtent("999.9").x);
    box->SetMinSize(wxSize(std::max(want.x, box->FromDIP(60)), -1));
    box->SetSize(box->GetMinSize().x, -1);
    if (auto* bar = dynamic_cast<wxAuiToolBar*>(box->GetParent())) {
      // The toolbar lays its controls out by the size stored in the item, not by the window's own,
      // so the item gets the new minimum as well and Realize then recomputes the layout.
      if (wxAuiToolBarItem* item = bar->FindTool(box->GetId())) item->SetMinSize(box->GetMinSize());
      bar->Realize();
    }
  }
};

}  // namespace

// Created at the first request and kept by the frame, so callers must not delete it. The view is
// attached only while the bar has none; a bar that already has a view keeps it.
TextToolBar* CMainFrame::GetTextToolBar() {
  if (!textBar_) textBar_ = std::make_unique<FrameTextToolBar>();
  if (!textBar_->view) textBar_->Attach(view_);
  return textBar_.get();
}

// One dialog object serves both the font window (OnFonts) and each lookup by name
// (FindFontByName), so what it has loaded is shared between them. The frame owns it.
FontDlg* CMainFrame::GetFontDlg() {
  if (!fontDlg_) fontDlg_ = std::make_unique<FontDlg>();
  return fontDlg_.get();
}

// Returns null without a view or an open PDF document, so callers have to test the result before
// using the font.
IPFont* CMainFrame::FindFontByName(const std::u16string& name) {
  return view_ && doc_->GetPDDoc() ? GetFontDlg()->LoadFontByName(name) : nullptr;
}

// Applies a font picked from the popup list. The id becomes an index (10003 gives 3), the index a
// name from PopupFontNames, and the name a loaded font. The list is fetched anew here, so an index
// beyond its current end is dropped.
void CMainFrame::OnFontListItem(int id) {
  if (!view_ || !doc_->GetPDDoc() || !(view_->IsTextEditMode() || view_->HasSelectedObjects())) return;
  const int index = id - kFontListFirst;
  // Picking the item that was applied last does nothing.
  if (index == fontListIndex_) return;
  std::vector<std::string> names;
  if (!PopupFontNames(&names) || index < 0 || index >= static_cast<int>(names.size())) return;
  const std::u16string name = utf8ToU16(names[index]);
  TextToolBar* bar = GetTextToolBar();
  // Filled only while empty, so the cost of loading the font lists is paid at most once here as
  // long as the bar keeps its names.
  if (bar->fontNames.empty()) {
    // The bar's list: the document's fonts, then the installed ones.
    FontDlg* fonts = GetFontDlg();
    fonts->LoadFontLists();
    for (int32_t i = 0; i < fonts->documentCount; i++) bar->fontNames.push_back(fonts->documentFonts[i].name);
    for (int32_t i = 0; i < fonts->installedCount; i++) bar->fontNames.push_back(fonts->installedFonts[i].name);
  }
  // A name the bar does not list is not loaded. It is kept as the pending name, which
  // OnUpdateFontListItem ticks in the popup, and the text and fontListIndex_ stay as they were.
  if (bar->FindFont(name.c_str()) < 0) {
    pendingFontName_ = names[index].substr(0, 100);
    uiEventLog("font-list pending=%s", pendingFontName_.c_str());
    return;
  }
  // The wait cursor lasts until the method returns, by whichever path, since the object's
  // destructor restores the normal one.
  wxBusyCursor wait;
  IPFont* font = FindFontByName(name);
  if (!font) return;
  bool done = false;
  // Selected objects take precedence over edited text. The two calls report differently:
  // SetObjectFont gives a bool, while for ChangeFont only a result of 1 counts as done.
  if (view_->HasSelectedObjects()) done = view_->SetObjectFont(font);
  else if (TextEditor* editor = view_->GetTextEditor()) done = editor->ChangeFont(font, nullptr, 0) == 1;
  // Remembered only after success, so a pick that failed can be tried again with the same item
  // instead of being dropped as a repeat.
  if (done) fontListIndex_ = index;
  pendingFontName_.clear();
  kvoClearError();
  uiEventLog("font-list font=%s done=%d", names[index].c_str(), done ? 1 : 0);
}

// The tick marks a pending font, not the font of the current text. Testing pendingFontName_ first
// keeps the font names from being fetched at each update round when nothing is pending. For
// enabling, either of the permissions 8 and 256 is enough.
void CMainFrame::OnUpdateFontListItem(wxUpdateUIEvent& event) {
  std::vector<std::string> names;
  const int index = fromWxCommand(event.GetId()) - kFontListFirst;
  event.Check(!pendingFontName_.empty() && PopupFontNames(&names) && index >= 0 &&
              index < static_cast<int>(names.size()) && names[index] == pendingFontName_);
  event.Enable(doc_->GetKvoDoc() && view_ && (IsEditingText() || TextObjectsSelected()) &&
               (view_->CheckPermission(8) || view_->CheckPermission(256)));
}

void CMainFrame::OnFonts() {
  if (!view_ || !doc_->GetPDDoc()) return;
  // The sample and the font name: the edited text's selection (or the char at the caret).
  std::u16string sample, fontName;
  // Without a selection both strings stay empty and the font window still opens, just without a
  // sample.
  IPTLSelection* selection = IsEditingText() && view_->GetTextEditor() ? view_->GetTextEditor()->GetSelection() : nullptr;
  if (selection) {
    // The strings handed out by the ip calls belong to the caller: each is copied into a
    // std::u16string and then released with free, not delete.
    if (istr text = ipTLSelectGetStr(selection)) {
      sample = text;
      free(text);
    }
    int fromStyle = 0;
    if (char* name = ipTLSelectGetFontName(selection, &fromStyle)) {
      if (char16_t* wide = utf8toistrAlloc(name)) {
        fontName = wide;
        free(wide);
      }
      free(name);
    }
    kvoClearError();
  }
  FontDlg* browser = GetFontDlg();
  // The dialog object outlives each showing, so the lists and the selection's context are set
  // again before every DoModal; otherwise it would show those of an earlier selection.
  browser->LoadFontLists();
  browser->SetSelectionContext(sample, fontName);
  browser->DoModal(this);
}

// A true result guarantees an open document and a non-null view_, and many callers use view_ right
// after it on that ground. It says nothing about the editor or its selection, which is why they
// test GetTextEditor() separately. doc_ itself must be set before any of these methods runs.
bool CMainFrame::IsEditingText() const {
  return doc_->GetKvoDoc() && view_ && view_->IsTextEditMode() && view_->HasActiveTextBox();
}

// Like IsEditingText, a true result guarantees that view_ is not null. It asks both that the
// selected objects may be changed and that there is text among them.
bool CMainFrame::TextObjectsSelected() const {
  return doc_->GetKvoDoc() && view_ && view_->CanModifySelectedObjects() && view_->SelectionHasTextObjects();
}

// The result says whether the id is one of the text format commands, not whether anything
// happened: a command without a target still returns true. Only false tells the caller that the id
// is someone else's. Single ids are matched in the switch, then the ranges.
bool CMainFrame::RunTextFormatCommand(int id) {
  switch (id) {
    case 3264:
    case 3265:
    case 3266:
      // The same letters T, M and B are compared in OnUpdateTextBlockAlign, so a change here needs
      // the same change there.
      if (view_ && doc_->GetKvoDoc()) view_->SetTextBlockAlignment(id == 3264 ? 'T' : id == 3265 ? 'M' : 'B');
      return true;
    case 3309: OnToggleTextFrames(); return true;
    case kBold: OnBold(); return true;
    case kItalic: OnItalic(); return true;
    case kUnderline: OnUnderline(); return true;
    case kStrike: OnStrikeThrough(); return true;
    case kSuper:
    case kSub: OnScript(id); return true;
    case kHighlight: OnTextHighlight(); return true;
    case kRemoveHighlight:
    case kHighlightProperties:
    case kHighlightPopups:
      // This test also covers view_ being null for the three calls below.
      if (!IsEditingText()) return true;
      if (id == kRemoveHighlight) view_->RemoveHighlight();
      else if (id == kHighlightProperties) view_->EditHighlightProperties();
      else view_->EditHighlightColour();
      return true;
    case kBullets: OnBulletList(); return true;
    case kNumbers: OnNumberedList(); return true;
    case kIndent: OnIndent(); return true;
    case kOutdent: OnOutdent(); return true;
    case kSpacingSingle: OnLineSpacingSingle(); return true;
    case kSpacingOneAndHalf: OnLineSpacingOneAndHalf(); return true;
    case kSpacingDouble: OnLineSpacingDouble(); return true;
    // "Other" in the spacing list and the text spacing command open the same window.
    case kSpacingOther:
    case kTextSpacing: OnTextSpacing(); return true;
    case kLetterSpacing: OnLetterSpacing(); return true;
    case kSpaceAfter: OnSpaceAfter(); return true;
    case kHorizScale: OnHorizScale(); return true;
    case kTextRise: OnTextRise(); return true;
    case kUnderlineOptions: OnDecorationOptions(0); return true;
    case kRedactText:
    case kRedactSelectedText: OnRedactSelectedText(); return true;
    case kRedactStyle:
    case kRedactStyleMenu: OnRedactStyle(); return true;
    case kNoHyphenate: OnToggleNoHyphenate(); return true;
    case kManualLineWidth:
    case kAutomaticLineWidth:
      if (IsEditingText()) {
        const int manual = id == kManualLineWidth ? 1 : 0;
        const int done = view_->GetTextEditor()->SetManualLineWidth(manual);
        uiEventLog("line-width manual=%d done=%d", manual, done);
      }
      return true;
    case kLineWidthHelp: ShowHelpTopic("Flowingtextaroundshapes"); return true;
    case kStrikethroughOptions: OnDecorationOptions(1); return true;
    case kCheckSpelling: OnSpellCheck(); return true;
    case kCaseUpper:
    case kCaseLower:
    case kCaseTitle: OnChangeTextCase(id); return true;
    case kFontSizeBox: OnFontSizeBox(); return true;
    case kFontName:
    case kFonts: OnFonts(); return true;
    case kCharacterPalette:
    case kSpecialCharacters: OnCharacterPalette(); return true;
    case kRemapSelection: OnRemapSelection(); return true;
    case kDocumentFonts: OnDocumentFonts(); return true;
    case kFontReport: OnFontReport(); return true;
    case kChangeLog: OnViewChangeLog(); return true;
    case kSplitParagraphs:
      if (doc_->GetKvoDoc() && view_) view_->SplitTextBlocks();
      return true;
    case kDisconnect: OnDisconnectTextBoxes(); return true;
    case kJoinGalleys:
      if (doc_->GetKvoDoc() && view_) view_->JoinSelectedTextBlocks();
      return true;
    case kOversetWarning: OnTextBlockAlignFull(); return true;
    case kRebuild:
    case kRebuildFromSelection:
      // The id is passed on because the view has to tell a rebuild of the box from one of the
      // selection; CanRebuildTextBox gets it for the same reason.
      if (doc_->GetKvoDoc() && view_) view_->RebuildTextBox(id);
      return true;
    default: break;
  }
  if (id >= kAlignFirst && id <= kAlignLast) {
    OnParagraphAlign(id);
    return true;
  }
  // A caret id is consumed even when no text is being edited; it then simply has no effect.
  if (const CaretMove* move = caretMove(id)) {
    if (doc_->GetKvoDoc() && view_ && view_->IsTextEditMode() && view_->GetTextEditor())
      view_->GetTextEditor()->MoveByCommand(move->key, move->extend);
    return true;
  }
  if (id >= kSizeItemFirst && id <= kSizeItemLast) {
    OnFontSizeItem(id);
    return true;
  }
  if (id == kIncreaseFontSize || id == kDecreaseFontSize) {
    // One size step of the edited text's selection, unless the document forbids resizing.
    if (IsEditingText() && !view_->RestrictNoTextResize()) {
      if (id == kIncreaseFontSize) GetTextToolBar()->IncreaseFontSize();
      else GetTextToolBar()->DecreaseFontSize();
      uiEventLog("font-size-step %s size=%s", id == kIncreaseFontSize ? "up" : "down", GetTextToolBar()->fontSizeText);
    }
    return true;
  }
  if (id >= kFontListFirst && id <= kFontListLast) {
    OnFontListItem(id);
    return true;
  }
  return false;
}

// Counterpart of RunTextFormatCommand: true means the state has been dealt with here, false that
// the event was not touched. The two sets of ids differ. Indent, outdent, the fonts command and
// the two size steps run there but have no state here, while the two palette buttons have a state
// here and no command there.
bool CMainFrame::UpdateTextFormatCommand(int id, wxUpdateUIEvent& event) {
  switch (id) {
    case 3264:
    case 3265:
    case 3266: OnUpdateTextBlockAlign(event); return true;
    case 3309: OnUpdateToggleTextFrames(event); return true;
    case kBold:
    case kItalic:
    case kUnderline:
    case kStrike:
    case kSuper:
    case kSub:
    case kBullets:
    case kNumbers: OnUpdateTextStyle(event); return true;
    case kHighlight: OnUpdateTextHighlight(event); return true;
    case kRemoveHighlight:
    case kHighlightProperties:
    // IsEditingText is tested first since the view may be null. The null argument is for callers
    // that want only the yes or no.
    case kHighlightPopups: event.Enable(IsEditingText() && view_->SelectionHasHighlights(nullptr)); return true;
    case kSpacingSingle:
    case kSpacingOneAndHalf:
    case kSpacingDouble:
    case kSpacingOther: OnUpdateLineSpacing(event); return true;
    case kFontSizeBox: OnUpdateFontSizeBox(event); return true;
    case kTextSpacing: event.Enable(doc_->GetKvoDoc() && view_ && view_->GetCurrentPage() >= 0); return true;
    case kCheckSpelling: event.Enable(doc_->GetKvoDoc() && view_ && view_->Doc()); return true;
    case kLetterSpacing:
    case kHorizScale:
    case kTextRise:
    case kCaseUpper:
    case kCaseLower:
    case kCaseTitle:
      // A caret alone is not enough for these commands: they are grey until some text is selected
      // and permission 8 is given.
      event.Enable(IsEditingText() && view_->GetTextEditor() && view_->GetTextEditor()->GetSelection() &&
                   view_->CheckPermission(8));
      return true;
    case kSpaceAfter: event.Enable(IsEditingText() && view_->CheckPermission(8)); return true;
    case kUnderlineOptions:
    case kStrikethroughOptions: event.Enable(IsEditingText() && view_->CheckPermission(8)); return true;
    case kRedactText:
    case kRedactSelectedText:
      event.Enable(IsEditingText() && view_->GetTextEditor() && view_->GetTextEditor()->GetSelection() &&
                   view_->CheckPermission(8));
      return true;
    case kRedactStyle:
    case kRedactStyleMenu: OnUpdateRedactStyle(event); return true;
    case kManualLineWidth:
    case kAutomaticLineWidth:
    case kLineWidthHelp:
      event.Enable(doc_->GetKvoDoc() && view_ && view_->IsTextEditMode() && view_->CheckPermission(8));
      return true;
    case kNoHyphenate: {
      // Enabling needs only an editor and the permission, but the tick needs the galley that holds
      // the caret. Without a caret line edited is null and the item is shown unticked.
      TextEditor* editor = IsEditingText() ? view_->GetTextEditor() : nullptr;
      galley* edited = editor && editor->GetCaretLine() ? ipTLGetGalley(editor->GetCaretLine()) : nullptr;
      event.Enable(editor && view_->CheckPermission(8));
      event.Check(edited && ipGalleyGetNoHyphenate(edited) != 0);
      return true;
    }
    case kCharacterPalette:
    case kSpecialCharacters:
      // The view decides: a text box being edited.
      if (doc_->GetKvoDoc() && view_) view_->GetCommandState(event);
      else event.Enable(false);
      return true;
    case kRemapSelection: OnUpdateRemapSelection(event); return true;
    case kDocumentFonts:
    case kFontReport:
    case kChangeLog: event.Enable(doc_->GetKvoDoc() != nullptr); return true;
    case kSplitParagraphs: event.Enable(doc_->GetKvoDoc() && view_ && view_->CanSplitTextBlocks()); return true;
    case kDisconnect: event.Enable(doc_->GetKvoDoc() && view_ && view_->CanSplitOrDisconnect()); return true;
    case kJoinGalleys: event.Enable(doc_->GetKvoDoc() && view_ && view_->CanJoinTextBlocks()); return true;
    case kRebuild:
    case kRebuildFromSelection:
      event.Enable(doc_->GetKvoDoc() && view_ && view_->CanRebuildTextBox(id) && view_->CheckPermission(8));
      return true;
    default: break;
  }
  if (id >= kAlignFirst && id <= kAlignLast) {
    OnUpdateParagraphAlign(event);
    return true;
  }
  // All caret moves are enabled in text edit mode, even where a particular move would lead
  // nowhere.
  if (caretMove(id)) {
    event.Enable(doc_->GetKvoDoc() && view_ && view_->IsTextEditMode());
    return true;
  }
  if (id == kAlignButton || id == kSpacingButton) {
    // The palette buttons always open (their items decide); the alignment button shows the
    // current alignment's picture.
    event.Enable(true);
    if (id == kSpacingButton) return true;
    // The same target test as in OnUpdateParagraphAlign, so the button's picture and the ticked
    // item follow the same text.
    bool target = doc_->GetKvoDoc() && view_ && ((IsEditingText() && view_->CheckPermission(8)) || TextObjectsSelected());
    int code = target ? CurrentAlignment() : 0;
    auto bar = toolbars_.find("TextFormatBar");
    // Stops at the first item whose code matches: for 'C' that is 1721, although 1722 has the same
    // code. A code of 0 (no target, or no known alignment) skips the loop and leaves the last
    // picture in place.
    for (int align = kAlignFirst; code > 0 && align <= kAlignLast && bar != toolbars_.end(); align++)
      if (AlignCodeForCommand(align) == code) {
        UpdateAlignButtonImage(bar->second, align);
        break;
      }
    return true;
  }
  if (id >= kSizeItemFirst && id <= kSizeItemLast) {
    OnUpdateFontSizeItem(event);
    return true;
  }
  if (id >= kFontListFirst && id <= kFontListLast) {
    OnUpdateFontListItem(event);
    return true;
  }
  return false;
}

// ---- commands ----

void CMainFrame::OnDisconnectTextBoxes() {
  // The chain picked with the text-chain tool, else the open text box's chain.
  if (doc_->GetKvoDoc() && view_) view_->SplitOrDisconnect(kDisconnect);
}

// Despite its name this aligns nothing: it shows the overset text warning, unless the user has
// switched that off. The result of the dialog is not used.
void CMainFrame::OnTextBlockAlignFull() {
  if (OversetWarning::DontAskAgain()) return;
  OversetWarning warning(this, true);
  warning.ShowModal();
}

// Wider than IsEditingText() || TextObjectsSelected(): any selected objects count here, with no
// question whether they hold text or may be changed. The update handlers use the stricter tests to
// grey the items.
bool CMainFrame::StyleTargetPresent() const {
  return doc_->GetKvoDoc() && view_ && (IsEditingText() || view_->HasSelectedObjects());
}

void CMainFrame::OnBold() {
  if (StyleTargetPresent()) GetTextToolBar()->ToggleBold();
}

void CMainFrame::OnItalic() {
  if (StyleTargetPresent()) GetTextToolBar()->ToggleItalic();
}

void CMainFrame::OnUnderline() {
  // The argument is the kind of decoration: 0 underline, 1 strikethrough, the same numbers
  // OnDecorationOptions takes.
  if (StyleTargetPresent()) GetTextToolBar()->ToggleDecoration(0);
}

void CMainFrame::OnStrikeThrough() {
  if (StyleTargetPresent()) GetTextToolBar()->ToggleDecoration(1);
}

void CMainFrame::OnScript(int id) {
  if (StyleTargetPresent()) {
    if (id == kSuper) GetTextToolBar()->ToggleSuperscript();
    else GetTextToolBar()->ToggleSubscript();
  }
}

void CMainFrame::OnParagraphAlign(int id) {
  if (StyleTargetPresent()) GetTextToolBar()->SetAlignment(AlignCodeForCommand(id));
}

void CMainFrame::OnBulletList() {
  // Lists and indents apply to paragraphs being edited; selected objects are no target for them,
  // unlike the style and alignment commands.
  if (IsEditingText()) GetTextToolBar()->ToggleBullets();
}

void CMainFrame::OnNumberedList() {
  if (IsEditingText()) GetTextToolBar()->ToggleNumbering();
}

void CMainFrame::OnIndent() {
  // True moves the paragraphs in and false moves them out; OnOutdent is the same call with the
  // other value.
  if (IsEditingText()) GetTextToolBar()->ShiftIndent(true);
}

void CMainFrame::OnOutdent() {
  if (IsEditingText()) GetTextToolBar()->ShiftIndent(false);
}

void CMainFrame::OnLineSpacingSingle() {
  // The three spacing commands ask only for a document and a view here and do not test for edited
  // text or selected objects.
  if (doc_->GetKvoDoc() && view_) GetTextToolBar()->SetLineSpacing("Single");
}

void CMainFrame::OnLineSpacingOneAndHalf() {
  if (doc_->GetKvoDoc() && view_) GetTextToolBar()->SetLineSpacing("1.5 Line");
}

void CMainFrame::OnLineSpacingDouble() {
  if (doc_->GetKvoDoc() && view_) GetTextToolBar()->SetLineSpacing("Double");
}

// Selected text objects are asked for their common size, edited text gives the number shown by the
// bar. The result is 0 when there is neither, or when the bar's text is empty or no number,
// because atof then returns 0. Callers have to read 0 as "unknown".
float CMainFrame::CurrentTextSize() {
  float size = 0;
  if (TextObjectsSelected()) {
    TaviSelectObj* tool = view_->GetObjectTool();
    IPSelect* select = tool ? tool->GetIPSelect() : nullptr;
    if (select) size = ipSelectGetCommonFontSize(select, view_->GetCurrentPage());
  } else if (IsEditingText()) {
    size = static_cast<float>(atof(GetTextToolBar()->fontSizeText));
  }
  return size;
}

void CMainFrame::OnFontSizeItem(int id) {
  if (!StyleTargetPresent()) return;
  // Tested before the index is computed: 3107 lies in the item range and would otherwise be looked
  // up as entry 17 of the size box.
  if (id == kSizeOther) {
    // The size dialog: only a size above 0 is taken; anything else is refused with a message.
    float current = CurrentTextSize();
    // An unknown size goes to the dialog as -1, so that 0 is not offered as the current size.
    CFontSizeDlg dialog(current > 0 ? current : -1.0f, this);
    if (dialog.ShowModal() != wxID_OK) return;
    const float size = dialog.size;
    // A size of 0 would make the text vanish: refused like a negative one.
    if (!(size > 0)) {
      uiEventLog("font-size refused");
      std::string message = getCorvanString(2380);
      AlertMessage(message.empty() ? "Please enter a positive number" : message, false, false);
      return;
    }
    char text[32];
    // The bar takes its size as text, and this gives it one decimal: 12.34 becomes "12.3" and 12
    // becomes "12.0".
    snprintf(text, sizeof text, "%.1f", size);
    GetTextToolBar()->SetFontSize(text);
    return;
  }
  wxComboBox* box = findToolbarComboBox(kFontSizeBox);
  int item = id - kSizeItemFirst;
  // 3090 is entry 0 and 3095 entry 5. An item past the end of the box, or no shown box at all, is
  // ignored.
  if (!box || item >= static_cast<int>(box->GetCount())) return;
  GetTextToolBar()->SetFontSize(box->GetString(item).utf8_str());
}

void CMainFrame::OnFontSizeBox() {
  wxString text;
  if (CKestuBCGRibbonBar* ribbon = GetKestuRibbonBar()) {
    ribbon->GetFontSizeText(&text);
  } else if (wxComboBox* box = findToolbarComboBox(kFontSizeBox)) {
    text = box->GetValue();
  } else {
    return;
  }
  std::string size(text.utf8_str());
  // Caps what is parsed, logged and handed on at 512 bytes, however much was typed or pasted into
  // the field.
  if (size.size() > 512) size.resize(512);
  float value = 0;
  // Sizes above 0 only: the text format bar never gets a zero or negative size.
  if (taviParsePositiveNumber(size, &value)) GetTextToolBar()->SetFontSize(size.c_str());
  uiEventLog("font-size-box %s", size.c_str());
  // Moving the focus out of the field also lets OnUpdateFontSizeBox write to the combo box again,
  // since it leaves a focused box alone. The view comes last so that typing continues in the
  // document.
  SetFocus();
  if (view_) view_->SetFocus();
}

// ---- spacing windows ----

void CMainFrame::OnTextSpacing() {
  if (!view_ || !doc_->GetKvoDoc()) return;
  // A modeless window: it is made once with the frame as its parent and then reused, so the user
  // can go on editing while it is open. Refresh gives it the current view each time the command is
  // used.
  if (!textSpacing_) textSpacing_ = new TextSpacingDlg(this);
  textSpacing_->Show();
  textSpacing_->Raise();
  textSpacing_->Refresh(view_);
}

void CMainFrame::OnLetterSpacing() {
  if (!IsEditingText() || !view_->GetTextEditor()) return;
  CLetterSpaceDlg dialog(view_);
  // Leaving with OK but without a change opens no undo group, so no empty step ends up in the undo
  // history.
  if (dialog.ShowModal() != wxID_OK || (!dialog.letterChanged && !dialog.wordChanged)) return;
  TextEditor* editor = view_->GetTextEditor();
  std::string label = getCorvanString(420);
  // Letter and word spacing share one undo group, so a single undo takes back both. Each
  // BeginUndoGroup needs its EndUndoGroup, so do not add a return between them. The English label
  // is used if the string table has no entry.
  view_->BeginUndoGroup(utf8ToU16(label.empty() ? "Letter Spacing" : label).c_str());
  if (dialog.letterChanged) editor->SetLetterSpacing(dialog.letterValue);
  if (dialog.wordChanged) editor->SetWordSpacing(dialog.wordValue);
  view_->EndUndoGroup();
  kvoClearError();
  // In the log -1.00 stands for a value that was not changed.
  uiEventLog("letter-spacing letter=%.2f word=%.2f", dialog.letterChanged ? dialog.letterValue : -1.0f,
             dialog.wordChanged ? dialog.wordValue : -1.0f);
}

void CMainFrame::OnSpaceAfter() {
  TextEditor* editor = IsEditingText() ? view_->GetTextEditor() : nullptr;
  if (!editor || !editor->GetCaretLine()) return;
  // The paragraphs' common space after (-10000: they differ or have none); without a selection
  // the caret's paragraph's.
  float start = -10000.0f;
  // A temporary selection of the word at the caret is made only when the user has none, just to
  // have something to ask. This method owns it and must free it; the editor's own selection must
  // not be freed here.
  IPTLSelection* own = editor->GetSelection() ? nullptr
                                              : TextEditor::SelectWordAt(editor->GetCaretLine(), editor->GetCaretIndex());
  IPTLSelection* target = editor->GetSelection() ? editor->GetSelection() : own;
  // A failed query sets the marker value again, so a partly written start cannot reach the dialog.
  if (!target || !taviParaNumber(target, "SpaceAfter", "%.2f", &start)) start = -10000.0f;
  // When the editor had a selection, own is null and free does nothing. From here on target may
  // point to freed memory and must not be used.
  free(own);
  kvoClearError();
  CSpaceAfterDlg dialog(start, this);
  // A change below 0.0005 counts as none: from 6.00 to 6.0003 nothing happens, to 6.01 is applied.
  // If the paragraphs differed, start is -10000, so any ordinary value the user confirms counts as
  // a change.
  if (dialog.ShowModal() != wxID_OK || std::fabs(dialog.value - start) < 0.0005f) return;
  std::string label = getCorvanString(421);
  view_->BeginUndoGroup(utf8ToU16(label.empty() ? "Paragraph Spacing" : label).c_str());
  int rc = editor->SetParagraphNumber(dialog.value, "SpaceAfter");
  view_->EndUndoGroup();
  kvoClearError();
  uiEventLog("space-after %.2f rc=%d", dialog.value, rc);
}

void CMainFrame::OnHorizScale() {
  if (!IsEditingText() || !view_->GetTextEditor()) return;
  // The result of the dialog is ignored and nothing is applied here, unlike in OnLetterSpacing;
  // OnTextRise works the same way.
  CHorizScaleDlg dialog(view_);
  dialog.ShowModal();
}

void CMainFrame::OnTextRise() {
  if (!IsEditingText() || !view_->GetTextEditor()) return;
  CTextRiseDlg dialog(view_);
  dialog.ShowModal();
}

// The kind is 0 for underline and 1 for strikethrough. The settings are stored only after OK, and
// only if the dialog really has a record to give.
void CMainFrame::OnDecorationOptions(int kind) {
  if (!IsEditingText() || !view_->GetTextEditor()) return;
  CDecorationDlg dialog(view_, static_cast<uint8_t>(kind));
  if (dialog.ShowModal() == wxID_OK && dialog.GetRecord()) SetDecorationSettings(kind, dialog.GetRecord());
}

void CMainFrame::OnRedactSelectedText() {
  if (!IsEditingText() || !view_->GetTextEditor()) return;
  TextEditor* editor = view_->GetTextEditor();
  const int done = editor->Redact();
  uiEventLog("redact-text done=%d", done);
  // A message appears only if the editor has given a reason; a redaction that did nothing without
  // a reason passes silently apart from the log.
  if (!done && !editor->GetLastProblem().empty())
    uiMessageBox(this, editor->GetLastProblem(), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
}

void CMainFrame::OnRedactStyle() {
  if (!IsEditingText() || !view_->GetTextEditor()) return;
  CRedactStyle style(this, getCorvanPreferences());
  // OK in the style dialog does more than set the style: the selected text is redacted at once.
  // Cancel leaves the text alone.
  if (style.ShowModal() == wxID_OK) OnRedactSelectedText();
}

// The two ids open the same dialog but have different conditions. kRedactStyle needs only text
// edit mode and the permission, the menu variant also an active text box with selected text.
void CMainFrame::OnUpdateRedactStyle(wxUpdateUIEvent& event) {
  const bool editing = doc_->GetKvoDoc() && view_ && view_->IsTextEditMode() && view_->CheckPermission(8);
  if (fromWxCommand(event.GetId()) == kRedactStyle) event.Enable(editing);
  else event.Enable(editing && IsEditingText() && view_->GetTextEditor() && view_->GetTextEditor()->GetSelection());
}

void CMainFrame::OnToggleNoHyphenate() {
  TextEditor* editor = IsEditingText() ? view_->GetTextEditor() : nullptr;
  galley* edited = editor && editor->GetCaretLine() ? ipTLGetGalley(editor->GetCaretLine()) : nullptr;
  // A galley is found only through the editor's caret line, so past this test editor is known to
  // be non-null as well.
  if (!edited) return;
  IPObj value;
  // The new value is the opposite of the current one, and it is set through the editor instead of
  // directly on the galley. The log line below reads the galley again, so it shows the state after
  // the call, not the one asked for.
  ipObjSetInt(ipGalleyGetNoHyphenate(edited) ? 0 : 1, &value);
  const int done = editor->SetGalleyAttribute("NoHyphenate", &value);
  uiEventLog("no-hyphenate %d done=%d", ipGalleyGetNoHyphenate(edited), done);
  if (!done && !editor->GetLastProblem().empty()) AlertMessage(editor->GetLastProblem(), false, false);
}

void CMainFrame::OnSpellCheck() {
  if (!doc_->GetKvoDoc() || !view_ || !view_->Doc()) return;
  CSpellCheckDialog dialog(view_);
  // If Start fails, the dialog is never shown. The frame is redrawn in either case.
  if (dialog.Start()) dialog.ShowModal();
  Refresh();
}

void CMainFrame::OnChangeTextCase(int id) {
  TextEditor* editor = IsEditingText() ? view_->GetTextEditor() : nullptr;
  if (!editor || !editor->GetSelection() || !view_->CheckPermission(8)) return;
  // Upper is 0, lower 1 and title 2, the numbers passed to ipTLSelectChangeCase. The 3 is for any
  // other id, and RunTextFormatCommand never sends one.
  const int mode = id == kCaseUpper ? 0 : id == kCaseLower ? 1 : id == kCaseTitle ? 2 : 3;
  std::string label = getCorvanString(861);
  if (label.empty()) label = "Change Letter Case";
  TextEditor::TextCommand record;
  record.label = label.c_str();
  record.editOnly = true;
  // The lambda works on the selection that ApplyToSelection hands it, not on one captured earlier,
  // and takes mode by value. A result of 1 means success; for anything else the editor's message
  // is shown, if it has one.
  int rc = editor->ApplyToSelection(nullptr, [mode](IPDoc*, IPTLSelection* sel, TextEditor::TextCommand*) {
    return ipTLSelectChangeCase(sel, mode);
  }, &record);
  if (rc != 1 && !editor->GetLastProblem().empty()) AlertMessage(editor->GetLastProblem(), false, false);
  editor->UpdateStyleUI();
  uiEventLog("change-case mode=%d rc=%d", mode, rc);
}

void CMainFrame::OnTextHighlight() {
  if (!IsEditingText()) return;
  // The highlight toggles: one under the selection is taken away, else one is added.
  if (view_->SelectionHasHighlights(nullptr)) view_->RemoveHighlight();
  else view_->AddHighlight();
}

// ---- command states ----

void CMainFrame::OnUpdateTextHighlight(wxUpdateUIEvent& event) {
  // Highlights are governed by the right to add comments, not by permission 8 as the text styles
  // are. The selection is asked only when enabled is true, because view_ may be null otherwise,
  // and a disabled item keeps its last caption.
  bool on = false;
  bool enabled = doc_->GetKvoDoc() && view_ && view_->CanAddComments() && IsEditingText();
  if (enabled) on = view_->SelectionHasHighlights(nullptr);
  event.Enable(enabled);
  event.Check(on);
  if (enabled) event.SetText(wxString::FromUTF8(getCorvanString(on ? 466 : 465)));
}

void CMainFrame::OnUpdateTextStyle(wxUpdateUIEvent& event) {
  int id = fromWxCommand(event.GetId());
  TextToolBar* bar = GetTextToolBar();
  if (id == kBullets || id == kNumbers) {
    // The list items depend on an open document and on list detection, not on a text box being
    // open; their handlers do nothing until one is.
    event.Enable(doc_->GetKvoDoc() && ipGetDetectLists() != 0);
    // In the bar's state a list type of 2 means bullets and 1 numbers, so at most one of the two
    // items is ticked.
    event.Check(bar->listType == (id == kBullets ? 2 : 1));
    return;
  }
  bool editing = IsEditingText() && view_->CheckPermission(8);
  // Superscript and subscript are offered for edited text only, so selected objects do not enable
  // them.
  bool objects = TextObjectsSelected() && id != kSuper && id != kSub;
  event.Enable(editing || objects);
  // The states are read from the bar as last refreshed, not from the text, which keeps this
  // handler cheap enough to run often.
  int flag = 0;
  switch (id) {
    case kBold: flag = bar->bold; break;
    case kItalic: flag = bar->italic; break;
    case kUnderline: flag = bar->underline; break;
    case kStrike: flag = bar->strikeThrough; break;
    case kSuper: flag = bar->superscript; break;
    case kSub: flag = bar->subscript; break;
    default: break;
  }
  event.Check(flag != 0);
}

void CMainFrame::OnUpdateParagraphAlign(wxUpdateUIEvent& event) {
  if (!doc_->GetKvoDoc() || !view_) {
    event.Check(false);
    event.Enable(false);
    return;
  }
  bool target = (IsEditingText() && view_->CheckPermission(8)) || TextObjectsSelected();
  int id = fromWxCommand(event.GetId());
  event.Enable(target);
  // 'C' belongs to both 1721 and 1722, so both are ticked for centred text. Only a ticked item
  // changes the button's picture; without a match the old one stays.
  bool on = target && CurrentAlignment() == AlignCodeForCommand(id);
  if (on) {
    auto bar = toolbars_.find("TextFormatBar");
    if (bar != toolbars_.end()) UpdateAlignButtonImage(bar->second, id);
  }
  event.Check(on);
}

// Returns 0 when there is no editor, which matches none of the letter codes, so no item is ticked.
// The caret's line and index are passed along because the selection may be null.
int CMainFrame::CurrentAlignment() {
  TextEditor* editor = view_ ? view_->GetTextEditor() : nullptr;
  if (!editor) return 0;
  return view_->GetTextAlignment(editor->GetSelection(), editor->GetCaretLine(), editor->GetCaretIndex());
}

void CMainFrame::OnUpdateLineSpacing(wxUpdateUIEvent& event) {
  // The spacing items follow the text format bar's line-spacing button: without it they are
  // left as they are.
  auto toolbar = toolbars_.find("TextFormatBar");
  wxAuiToolBar* formatBar = toolbar != toolbars_.end() ? toolbar->second : nullptr;
  // The menu button is found by the id of its first item, kSpacingSingle, whichever of the four
  // items is being updated.
  const CBCGPToolbarMenuButton* button = findMenuButton(formatBar, kSpacingSingle);
  if (!button) return;
  TextToolBar* bar = GetTextToolBar();
  int id = fromWxCommand(event.GetId());
  bool enabled = false;
  if (doc_->GetKvoDoc() && view_ && view_->IsTextEditMode()) {
    enabled = view_->HasActiveTextBox() && view_->CheckPermission(8);
    // The spacing of the text being edited: the selection's paragraphs, else the caret's
    // paragraph through a selection made for the question.
    TextEditor* editor = view_->GetTextEditor();
    if (editor && editor->GetCaretLine()) {
      IPTLSelection* selection = editor->GetSelection();
      IPTLSelection* paragraph = nullptr;
      // The function hands back two allocations. The returned one is of no use here and is freed
      // at once; the selection comes through the out parameter and is freed after the query. If
      // the user has a selection, paragraph stays null and the second free does nothing.
      if (!selection) free(TextEditor::SelectParagraphAt(editor->GetCaretLine(), editor->GetCaretIndex(), &paragraph));
      bar->UpdateLeadingFromText(selection ? selection : paragraph);
      free(paragraph);
    }
  } else if (TextObjectsSelected()) {
    enabled = true;
    TaviSelectObj* tool = view_->GetObjectTool();
    IPSelect* select = tool ? tool->GetIPSelect() : nullptr;
    // These stand for objects that have no common value: the defaults stay unless an attribute is
    // found with the expected type. An object of type 2 is read as a name and types 5 and 6 as
    // numbers.
    const char* mode = "Exactly";
    float leading = -1.0f;
    if (select) {
      IPObj* m = ipSelectGetCommonAttrib(select, view_->GetCurrentPage(), "LeadingMode");
      if (m && ipObjGetType(m) == 2) mode = ipNameGetStr(ipObjGetName(m));
      IPObj* l = ipSelectGetCommonAttrib(select, view_->GetCurrentPage(), "Leading");
      if (l && (ipObjGetType(l) == 5 || ipObjGetType(l) == 6)) leading = ipObjGetReal(l);
    }
    bar->SetLineSpacingState(taviLineSpacingKind(mode, leading));
  }
  // Kept as flags in the bar, the spacing falls through to "Other" when none of the three is set.
  // With neither edited text nor text objects the flags are those of the last query, but the item
  // is disabled and therefore not ticked.
  int current = bar->lineSingle ? kSpacingSingle : bar->lineOneAndHalf ? kSpacingOneAndHalf
                : bar->lineDouble ? kSpacingDouble : kSpacingOther;
  // The button shows the current spacing's picture.
  if (id == current) ShowMenuButtonImage(formatBar, button, id);
  event.Enable(enabled);
  event.Check(enabled && id == current);
}

void CMainFrame::OnUpdateFontSizeBox(wxUpdateUIEvent& event) {
  // When target is true view_ is known to be non-null, so the restriction can be asked after it.
  bool target = IsEditingText() || TextObjectsSelected();
  if (!target || view_->RestrictNoTextResize()) {
    event.Enable(false);
    return;
  }
  // A text box that fits its text automatically has no size of its own: the box shows the
  // scale its text is drawn at instead, and takes no size.
  wxString shown;
  bool autofit = false;
  TextEditor* editor = IsEditingText() ? view_->GetTextEditor() : nullptr;
  galley* edited = editor && editor->GetCaretLine() ? ipTLGetGalley(editor->GetCaretLine()) : nullptr;
  // Mode 3 is the one treated as automatic fit. The scale is shown as a rounded percentage in
  // brackets: 0.85 gives "(85%)" and 0.666 gives "(67%)".
  if (edited && ipTLAutoFitMode(edited) == 3) {
    autofit = true;
    shown.Printf("(%d%%)", static_cast<int>(lround(ipTLGalleyGetTextScale(edited) * 100)));
  } else {
    shown = wxString::FromUTF8(GetTextToolBar()->fontSizeText);
  }
  // What the user is typing into a box stays.
  if (wxComboBox* box = findToolbarComboBox(kFontSizeBox)) {
    if (!box->HasFocus() && (box->GetValue() != shown || shown.empty())) {
      // A listed size is selected so that the list opens at it. The scale text is never looked up,
      // since it is no size to choose.
      int item = autofit ? wxNOT_FOUND : box->FindString(shown, true);
      if (item != wxNOT_FOUND) box->SetSelection(item);
      // ChangeValue, unlike SetValue, sends no text event, so this refresh is not mistaken for
      // typing.
      if (box->GetValue() != shown) box->ChangeValue(shown);
    }
  }
  if (CKestuBCGRibbonBar* ribbon = GetKestuRibbonBar()) {
    wxString current;
    ribbon->GetFontSizeText(&current);
    // Compared first because this handler runs again and again; the field is written only when its
    // text is out of date.
    if (current != shown) ribbon->SetFontSizeText(shown);
  }
  event.Enable(!autofit);
}

void CMainFrame::OnUpdateFontSizeItem(wxUpdateUIEvent& event) {
  if (NoTextResize()) {
    event.Enable(false);
    return;
  }
  // From here on the rules are those of the font list: a target, and either permission 8 or 256.
  int id = fromWxCommand(event.GetId());
  bool target = IsEditingText() || TextObjectsSelected();
  event.Enable(target && (view_->CheckPermission(8) || view_->CheckPermission(256)));
  wxComboBox* box = findToolbarComboBox(kFontSizeBox);
  if (!box) {
    event.Check(false);
    return;
  }
  wxString size = wxString::FromUTF8(GetTextToolBar()->fontSizeText);
  if (id == kSizeOther) {
    // "Other" is ticked when the current size is not among the entries of the box.
    event.Check(box->FindString(size, true) == wxNOT_FOUND);
  } else {
    int item = id - kSizeItemFirst;
    // The sizes are compared as text, so "12" and "12.0" would not match. The count is checked
    // first because the ids may reach past the entries.
    event.Check(item < static_cast<int>(box->GetCount()) && box->GetString(item) == size);
  }
}

// One palette is kept for the frame's lifetime and reused. The reference stays the frame's
// property. Call this only when the palette is about to be shown, because a reused one has its
// clock restarted.
InsertCharDialog& CMainFrame::KeptCharacterPalette() {
  if (palette_) palette_->RestartShownClock();
  else palette_ = std::make_unique<InsertCharDialog>(4045, 1, this);
  return *palette_;
}

// The same arrangement as for the character palette, used by both ways into the remapping:
// OnRemapSelection and EditCharacterMap.
FontEncodingDlg& CMainFrame::KeptRemapDialog() {
  if (remapDialog_) remapDialog_->RestartShownClock();
  else remapDialog_ = std::make_unique<FontEncodingDlg>(this);
  return *remapDialog_;
}

void CMainFrame::OnCharacterPalette() {
  if (!doc_->GetKvoDoc() || !view_) return;
  // The kept dialog must not run ShowModal a second time while it is open, so a repeated command
  // is ignored.
  if (palette_ && palette_->IsShown()) return;
  InsertCharDialog& palette = KeptCharacterPalette();
  palette.AllowRemap(true);
  // The view and the editor can differ from one opening to the next, so the kept palette gets them
  // each time. The editor may be null.
  palette.SetContext(4045, view_, this, view_->GetTextEditor(), nullptr);
  palette.ShowModal();
  // "&Remap..." closed the palette for the remapping of its current font.
  const std::u16string remap = palette.RemapRequest();
  if (!remap.empty()) EditCharacterMap(remap);
}

void CMainFrame::OnRemapSelection() {
  if (!doc_->GetKvoDoc() || !view_) return;
  // The editor is passed only if text is selected. Otherwise the dialog gets null and opens
  // without a selection to work from.
  TextEditor* editor = view_->IsTextEditMode() && view_->GetTextEditor() && view_->GetTextEditor()->GetSelection()
                           ? view_->GetTextEditor()
                           : nullptr;
  // Tested before KeptRemapDialog, which would restart the clock of a dialog that is still open.
  if (remapDialog_ && remapDialog_->IsShown()) return;
  FontEncodingDlg& dialog = KeptRemapDialog();
  dialog.SetContext(view_, this, editor, nullptr);
  dialog.ShowModal();
  view_->Refresh();
}

void CMainFrame::OnUpdateRemapSelection(wxUpdateUIEvent& event) {
  bool pageShown = doc_->GetKvoDoc() && view_ && view_->GetCurrentIPPage();
  bool selection = pageShown && view_->IsTextEditMode() && view_->GetTextEditor() &&
                   view_->GetTextEditor()->GetSelection();
  // Without a selection the command stays available as long as a page is shown; only its caption
  // changes, 98 with selected text and 99 without.
  event.Enable(pageShown);
  event.SetText(wxString::FromUTF8(getCorvanString(selection ? 98 : 99)));
}

// Opens the remapping for a font given by name instead of a selection, so the editor argument is
// null. It is reached from the character palette and from the list of document fonts once those
// have closed.
void CMainFrame::EditCharacterMap(const std::u16string& fontName) {
  if (!doc_->GetKvoDoc() || !view_) return;
  if (remapDialog_ && remapDialog_->IsShown()) return;
  FontEncodingDlg& dialog = KeptRemapDialog();
  dialog.SetContext(view_, this, nullptr, fontName.c_str());
  dialog.ShowModal();
  view_->Refresh();
}

void CMainFrame::OnDocumentFonts() {
  if (!doc_->GetKvoDoc()) return;
  std::string remap;
  {
    // The block destroys the font list before the remap dialog opens, which is why the request is
    // copied to a variable outside it.
    CDocumentFonts dialog(this, doc_->GetPDDoc());
    // Remapping is offered only with a view, because EditCharacterMap returns without doing
    // anything when there is none.
    dialog.ShowRemap(view_ != nullptr);
    dialog.ShowModal();
    remap = dialog.RemapRequest();
  }
  if (!remap.empty()) EditCharacterMap(utf8ToU16(remap));
}

void CMainFrame::OnFontReport() {
  if (!doc_->GetKvoDoc()) return;
  // The report window is kept for reuse, and its context is set at each opening because the view
  // may have changed since.
  if (!fontReport_) fontReport_ = std::make_unique<FontReportDialog>(this);
  fontReport_->SetContext(this, view_, getCorvanPreferences());
  fontReport_->DoModal();
}

void CMainFrame::OnViewChangeLog() {
  if (!doc_->GetKvoDoc()) return;
  CChangeLog dialog(doc_->GetPDDoc(), this);
  dialog.ShowModal();
}

void CMainFrame::OnUpdateTextBlockAlign(wxUpdateUIEvent& event) {
  const int id = fromWxCommand(event.GetId());
  // An active text box is enough here; neither text edit mode nor a permission is asked for.
  const bool active = doc_->GetKvoDoc() && view_ && view_->HasActiveTextBox();
  TextEditor* editor = active ? view_->GetTextEditor() : nullptr;
  galley* edited = editor && editor->GetCaretLine() ? ipTLGetGalley(editor->GetCaretLine()) : nullptr;
  const int letter = id == 3264 ? 'T' : id == 3265 ? 'M' : 'B';
  event.Enable(active);
  // Without a caret line there is no galley and none of the three items is ticked.
  event.Check(edited && ipTLGalleyGetVAlign(edited) == letter);
}

void CMainFrame::OnToggleTextFrames() {
  CorvanPreferences* prefs = getCorvanPreferences();
  // While markForExport is set the preference is left alone, in step with
  // OnUpdateToggleTextFrames, which greys the item then.
  if (!prefs || prefs->markForExport) return;
  prefs->showTextBoxes = prefs->showTextBoxes ? 0 : 1;
  // The frames are drawn by the view, so it has to be repainted before the change can be seen.
  if (view_) view_->Refresh();
  uiEventLog("show-text-boxes %d", prefs->showTextBoxes);
}

void CMainFrame::OnUpdateToggleTextFrames(wxUpdateUIEvent& event) {
  CorvanPreferences* prefs = getCorvanPreferences();
  // While text boxes are marked for translation their frames are always drawn.
  if (prefs && prefs->markForExport) {
    event.Check(true);
    event.Enable(false);
    return;
  }
  // Without preferences the item is shown unticked, and OnToggleTextFrames then returns without a
  // change.
  event.Check(prefs && prefs->showTextBoxes);
  event.Enable(true);
}
