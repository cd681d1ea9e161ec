// The frame's object and edit commands on the objects selected with the object tool: hide and
// show, group, drawing order, layers, locks, clipping masks, alignment and distribution,
// opacity, text-box backgrounds and the paste variants. Each handler forwards to one view
// operation (which records the undo step); each update handler asks the view, which decides
// with the same rules it runs by. Members of CMainFrame (MainFrm.h).
#include <wx/menu.h>

#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/iplayers.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/DuplicateAcrossPagesDialog.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/OpacityDialog.h"
#include "windows/source/tavi/Panes.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/utils/strTable.h"

namespace {

// These ids are repeated in the switches below. A new one has to be added to IsObjectCommand, or
// both entry points turn it down, and to RunObjectCommand, whose default case would otherwise do
// nothing and not even log it.
constexpr int kHide = 3044, kShowAll = 3045, kGroup = 3046, kUngroup = 3047, kForward = 4655, kBackward = 4657,
              kToFront = 3052, kToBack = 3053, kLock = 3028, kUnlockAll = 3029, kMakeClip = 3054,
              kReleaseClip = 3055, kAddToClip = 3088, kRemoveFromClip = 3173, kDistributeAcross = 4786,
              kDistributeDown = 4787, kOpacity = 4136, kSendToLayer = 4130, kBackgroundNone = 4633,
              kBackgroundWhite = 4634, kBackgroundBlack = 4635, kPastePlain = 4723, kPasteOriginal = 40073,
              kExtractSelection = 3181;
// Both ends are included, and the six ids from 3221 to 3226 each have a row in kAlignItems.
// IsObjectCommand relies on that when it accepts the range without searching the table.
constexpr int kAlignTop = 3221, kAlignBottom = 3226;

// The alignment commands by id (3221 top ... 3226 right): letter code, item text when aligning to
// the page and otherwise (string ids).
struct AlignItem {
  int id;
  char code;
  int toPage, toEachOther;
};
// Rows are found by id, so their order is free. The letter is passed unchanged to the view's
// AlignSelection.
const AlignItem kAlignItems[] = {
    {3224, 'L', 40346, 40336}, {3225, 'C', 40347, 40337}, {3226, 'R', 40348, 40342},
    {3221, 'T', 40343, 40341}, {3222, 'M', 40344, 40338}, {3223, 'B', 40345, 40340},
};

// Null for an id that is not an alignment, which the callers use as the test for one. The result
// points into the constant table, so it stays valid and nobody frees it.
const AlignItem* alignItem(int id) {
  for (const AlignItem& item : kAlignItems)
    if (item.id == id) return &item;
  return nullptr;
}

// A grey colour (grey space) of that value: white 1, black 0.
bool isGrey(const IPColour& colour, float value) {
  // The comparison is exact and bound to the grey space: a grey of 0.99 is not white, and neither
  // is a white given in RGB. The count is tested before the first component is read.
  return colour.kind == IP_COLOUR_GRAY && colour.count >= 1 && colour.c[0] == value;
}

}  // namespace

// Decides for both RunObjectCommand and UpdateObjectCommand whether an id belongs here, so the two
// cannot disagree about which commands they take.
bool CMainFrame::IsObjectCommand(int id) {
  switch (id) {
    case kHide: case kShowAll: case kGroup: case kUngroup: case kForward: case kBackward: case kToFront:
    case kToBack: case kLock: case kUnlockAll: case kMakeClip: case kReleaseClip: case kAddToClip:
    case kRemoveFromClip: case kDistributeAcross: case kDistributeDown: case kOpacity: case kSendToLayer:
    case kBackgroundNone: case kBackgroundWhite: case kBackgroundBlack: case kPastePlain: case kPasteOriginal:
    case kExtractSelection:
      return true;
    default: return id >= kAlignTop && id <= kAlignBottom;
  }
}

// The result says whether the id belongs here, not whether the command worked. It is true even
// without a view or a document, so the caller treats the command as dealt with.
bool CMainFrame::RunObjectCommand(int id) {
  if (!IsObjectCommand(id)) return false;
  CCorvanTaviView* view = view_;
  if (!view || !doc_->GetPDDoc()) return true;
  // Starts as true so that the commands that report no result (opacity, send to layer, the two
  // pastes, extraction) are not logged as having done nothing.
  bool done = true;
  switch (id) {
    case kHide: done = view->HideSelectedObjects(); break;
    case kShowAll: done = view->ShowAllObjects(); break;
    case kGroup: done = view->GroupSelection(); break;
    case kUngroup: done = view->UngroupSelection(); break;
    case kForward: done = view->BringForward(); break;
    case kBackward: done = view->SendBackward(); break;
    case kToFront: done = view->BringToFront(); break;
    case kToBack: done = view->SendToBack(); break;
    case kLock: done = view->LockSelection(); break;
    case kUnlockAll: done = view->UnlockAll(); break;
    case kMakeClip: done = view->MakeClipMask(); break;
    case kReleaseClip: done = view->ReleaseClipMask(); break;
    case kAddToClip: done = view->AddToClipMask(); break;
    case kRemoveFromClip: done = view->RemoveFromClipMask(); break;
    case kDistributeAcross: done = view->DistributeSelection(1); break;
    case kDistributeDown: done = view->DistributeSelection(2); break;
    case kOpacity: OnOpacity(); break;
    case kSendToLayer: OnSendToLayer(); break;
    // RemoveBackground returns a number, and only 1 counts as done.
    case kBackgroundNone: done = view->RemoveBackground() == 1; break;
    // The argument is the grey value, 1 for white and 0 for black, the same values
    // OnUpdateBackground compares with for the check marks.
    case kBackgroundWhite: done = view->AddBackground(1); break;
    case kBackgroundBlack: done = view->AddBackground(0); break;
    case kPastePlain: OnPastePlainText(); break;
    case kPasteOriginal: OnPasteOriginalPos(); break;
    case kExtractSelection: view->ExtractSelection(); break;
    default:
      // After the test at the top only the alignment ids get this far.
      if (const AlignItem* item = alignItem(id)) done = view->AlignSelection(item->code);
      break;
  }
  // A command that changed nothing leaves a line in the event log; the user gets no message from
  // here.
  if (!done) uiEventLog("object-command %d did nothing", id);
  return true;
}

bool CMainFrame::UpdateObjectCommand(int id, wxUpdateUIEvent& event) {
  if (!IsObjectCommand(id)) return false;
  // Tested first in the conditions below, so that the view is asked only when a page view exists.
  const bool page = HasPageView();
  switch (id) {
    case kForward:
    case kToFront: event.Enable(page && view_->CanBringForward()); break;
    case kBackward:
    case kToBack: event.Enable(page && view_->CanSendBackward()); break;
    case kDistributeAcross:
    case kDistributeDown: event.Enable(page && view_->CanDistribute()); break;
    case kSendToLayer: OnUpdateSendToLayer(event); break;
    case kBackgroundNone:
    case kBackgroundWhite:
    // Gives kind 0, 1 or 2 for none, white or black (4634 - 4633 = 1), which needs the three ids
    // to stay consecutive.
    case kBackgroundBlack: OnUpdateBackground(event, id - kBackgroundNone); break;
    case kPastePlain: {
      // Without a view the mode is -1, which matches neither accepted mode, and the null editor is
      // tested before it is asked.
      const int mode = view_ ? view_->GetMouseMode() : -1;
      TextEditor* editor = view_ ? view_->GetTextEditor() : nullptr;
      event.Enable(Condition(TaviCondition::EditingMode) && page && Condition(TaviCondition::CanModifyOrFill) &&
                   (mode == 10 || mode == 11) && editor && editor->CanPaste());
      break;
    }
    case kPasteOriginal:
      event.Enable(Condition(TaviCondition::EditingMode) && page && Condition(TaviCondition::CanModifyOrFill) &&
                   view_->HasPasteableObjects());
      break;
    case kExtractSelection: event.Enable(page && view_->CanCopy()); break;
    default:
      // Alignment items need their text changed as well as their state. What remains (hiding,
      // grouping, locks, clipping masks, opacity) takes its state from the view.
      if (alignItem(id)) OnUpdateObjectAlign(event);
      else UpdateFromView(event);
      break;
  }
  return true;
}

void CMainFrame::OnDuplicateAcrossPages() {
  if (!view_ || !view_->HasSelectedObjects() || !CanChangeDocument()) return;
  CDuplicateAcrossPagesDialog dialog(this, view_, false);
  dialog.ShowModal();
}

// Uses the same dialog class and the same preconditions as OnDuplicateAcrossPages; the last
// constructor argument selects deletion.
void CMainFrame::OnDeleteAcrossPages() {
  if (!view_ || !view_->HasSelectedObjects() || !CanChangeDocument()) return;
  CDuplicateAcrossPagesDialog dialog(this, view_, true);
  dialog.ShowModal();
}

// Pastes with the preferences as they stand, unlike the two variants below.
void CMainFrame::OnPaste() {
  if (doc_->GetKvoDoc() && view_) view_->Paste();
}

void CMainFrame::OnPastePlainText() { PasteWithPreference(&CorvanPreferences::pasteWithFormatting, 0); }

void CMainFrame::OnPasteOriginalPos() { PasteWithPreference(&CorvanPreferences::pasteInOriginalPos, 1); }

// The member pointer lets one routine serve both variants. The preference is changed only while
// Paste runs: a pasteWithFormatting of 1 becomes 0, the view pastes, and 1 is put back. Paste must
// therefore have read the preference by the time it returns.
void CMainFrame::PasteWithPreference(int CorvanPreferences::*preference, int value) {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (!view_ || !prefs) return;
  const int kept = prefs->*preference;
  prefs->*preference = value;
  view_->Paste();
  prefs->*preference = kept;
}

void CMainFrame::OnUpdateObjectAlign(wxUpdateUIEvent& event) {
  const AlignItem* item = alignItem(fromWxCommand(event.GetId()));
  if (!item) return;
  // Without a page view there is nothing to count, so the item falls back to its "to each other"
  // text and is disabled.
  if (!view_ || !HasPageView()) {
    event.SetText(wxString::FromUTF8(getCorvanString(item->toEachOther)));
    event.Enable(false);
    return;
  }
  // Filled in by CanAlign. For id 3224 a count of 1 shows string 40346, while 0 or 3 shows 40336.
  int count = 0;
  const bool possible = view_->CanAlign(&count);
  // One object aligns to the page, several to each other.
  event.SetText(wxString::FromUTF8(getCorvanString(count == 1 ? item->toPage : item->toEachOther)));
  event.Enable(possible);
}

void CMainFrame::OnOpacity() {
  if (!view_ || !view_->HasSelectedObjects()) return;
  COpacityDialog dialog(this, view_);
  dialog.ShowModal();
}

void CMainFrame::OnSendToLayer() {
  // The cast relies on kPaneLayers being a CClassViewBar. A missing pane is handled like a pane
  // with no layer selected.
  auto* layers = static_cast<CClassViewBar*>(GetPane(kPaneLayers, false));
  IPDict* layer = layers ? layers->GetSelectedLayer() : nullptr;
  if (!layer) {
    // With no layer to send to, a task dialog is shown and the selection stays as it is. A
    // negative result counts as failure, and its error is cleared so that it does not linger.
    if (showSendToLayerTaskDlg(this) < 0) kvoClearError();
    uiEventLog("send-to-layer none");
    return;
  }
  if (view_ && !view_->SetSelectionLayer(layer)) kvoClearError();
}

void CMainFrame::OnUpdateSendToLayer(wxUpdateUIEvent& event) {
  UpdateFromView(event);
  // The view has set the state by now; if it does not give one for this item, the text is left
  // alone.
  if (!HasPageView() || !view_->GetCommandState(event)) return;
  auto* layers = static_cast<CClassViewBar*>(GetPane(kPaneLayers, false));
  IPDict* layer = layers ? layers->GetSelectedLayer() : nullptr;
  // The name is allocated for the caller: it is converted to UTF-8 first and then released with
  // free.
  char16_t* name = layer ? ipLayerGetName(layer) : nullptr;
  // Update handlers run again and again, so an error from the name lookup must not stay set.
  kvoClearError();
  if (name) {
    const std::string utf8(taviFromUtf16(name).utf8_str());
    free(name);
    // String 1002 is a format that takes the layer's name; 1001 is the text used without one.
    event.SetText(wxString::FromUTF8(strFormat(getCorvanString(1002), {utf8})));
  } else {
    event.SetText(wxString::FromUTF8(getCorvanString(1001)));
  }
}

void CMainFrame::OnUpdateBackground(wxUpdateUIEvent& event, int kind) {
  // Without a document only the enabled state changes. The later exits also remove the check mark.
  if (!doc_->GetPDDoc()) {
    event.Enable(false);
    return;
  }
  if (!HasPageView()) {
    event.Enable(false);
    event.Check(false);
    return;
  }
  IPColour colour{};
  bool hasColour = false, textBox = false;
  // An active text box comes before the object selection, so its own background decides the check
  // mark.
  if (view_->HasActiveTextBox()) {
    textBox = true;
    hasColour = view_->GetTextBoxBackground(&colour);
  } else if (view_->HasSelectedObjects()) {
    hasColour = view_->GetSelectionBackground(&colour, &textBox);
    // Backgrounds apply to text only: a selection with neither text objects nor a text box
    // disables all three items.
    if (!view_->SelectionHasTextObjects() && !textBox) {
      event.Enable(false);
      event.Check(false);
      return;
    }
  } else {
    event.Enable(false);
    event.Check(false);
    return;
  }
  bool check = false;
  // "None" is checked when there is no background, white or black only on an exact match. With a
  // red background all three stay unchecked but enabled.
  if (kind == 0) check = !hasColour;
  else if (hasColour) check = isGrey(colour, kind == 1 ? 1.0f : 0.0f);
  event.Check(check);
  event.Enable(true);
}
