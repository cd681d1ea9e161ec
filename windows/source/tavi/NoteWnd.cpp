// The note popup window (see NoteWnd.h).
#include "windows/source/tavi/NoteWnd.h"

#include <wx/datetime.h>
#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <cmath>
#include <ctime>

#include "global/kvoError.h"
#include "global/utils.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"

namespace {
// Shows a note's text in a small popup over the page view, with a painted title bar, close box and
// resize grip around a text edit. Create stores just the place and text; SetShown makes the real
// window through Realise when it is first needed, so edit_ being null means no window exists yet.
// place_ holds the popup's rectangle in view pixels, shown or not. Mouse drags are handed to the
// note, which tracks tracked_ in page coordinates, and EndDrag turns the result back into a place.
// Typing stamps the modification time with Touch and saves the note.
constexpr int kTitleHeight = 16;
constexpr int kMinPopup = 65;     // pixels: the smallest popup a drag leaves
constexpr int kNewPopup = 200;    // pixels: a new note's popup that was not dragged
constexpr int kEditId = 1066;
constexpr int kPopupId = 1293;

// Components outside 0..1 are clamped before scaling, so the bytes cannot wrap round.
wxColour noteColour(const CAnnotNote* note) {
  const float* c = note->GetColour();
  auto b = [](float v) { return static_cast<unsigned char>(std::lround(std::fmin(1, std::fmax(0, v)) * 255)); };
  return wxColour(b(c[0]), b(c[1]), b(c[2]));
}
}  // namespace

CNoteWnd::CNoteWnd(CCorvanTaviView* view, CAnnotNote* note) : view_(view), note_(note) {}

CNoteWnd::~CNoteWnd() = default;

// Makes no window, and so does not fail. Sizes below one pixel are raised to 1, so an empty
// rectangle still gives a usable place.
bool CNoteWnd::Create(const KVORect& client) {
  place_ = wxRect(static_cast<int>(client.left), static_cast<int>(client.top),
                  std::max(1, static_cast<int>(client.right - client.left)),
                  std::max(1, static_cast<int>(client.bottom - client.top)));
  text_ = note_->contents;
  return true;
}

// Can be called repeatedly: edit_ is set only after the window exists, so a failed attempt returns
// false and the next call tries again.
bool CNoteWnd::Realise() {
  // The window is made when it is first shown: the toolkit lays out no hidden child windows.
  if (edit_) return true;
  if (!wxWindow::Create(view_, kPopupId, place_.GetPosition(), place_.GetSize(), wxBORDER_NONE)) return false;
  // wxAutoBufferedPaintDC in OnPaint requires this background style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The 32 pixels are 16 for the title and 16 for the grip strip. A 200 x 200 popup gets a 198 x
  // 168 edit from y = 16 to 184, where the grip begins. OnSize repeats this layout.
  edit_ = new wxTextCtrl(this, kEditId, wxString(), wxPoint(1, kTitleHeight),
                         wxSize(std::max(1, place_.width - 2), std::max(1, place_.height - 32)), wxTE_MULTILINE | wxVSCROLL);
  settingText_ = true;
  edit_->SetValue(taviFromUtf16(text_));
  settingText_ = false;
  Bind(wxEVT_PAINT, &CNoteWnd::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CNoteWnd::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CNoteWnd::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CNoteWnd::OnMotion, this);
  Bind(wxEVT_RIGHT_DOWN, &CNoteWnd::OnRightDown, this);
  // Empty and without Skip, so the release of the right button is used up here; the menu already
  // opens on the press.
  Bind(wxEVT_RIGHT_UP, [](wxMouseEvent&) {});
  Bind(wxEVT_SIZE, &CNoteWnd::OnSize, this);
  // SetValue sends this event as well. Without the settingText_ test, SetText would give the note
  // a new modification time and save it although nobody typed.
  edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    if (settingText_) return;
    Touch();
    note_->Save();
    kvoClearError();
  });
  // Skip lets the edit do its own focus work, such as showing the caret. The registered editor and
  // the accelerator mode are set here and put back when focus leaves, so the two handlers must
  // stay a pair.
  edit_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    e.Skip();
    if (note_->master) note_->master->SetFocusedNoteEditor(static_cast<CNotePopup*>(this));
    if (CMainFrame* frame = GetMainFrame()) frame->SetAcceleratorMode(1002);
  });
  edit_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    e.Skip();
    if (note_->master) note_->master->SetFocusedNoteEditor(nullptr);
    if (CMainFrame* frame = GetMainFrame()) frame->SetAcceleratorMode(1001);
  });
  return true;
}

// The live edit wins over text_, because typing does not update text_. Line ends are normalised
// inside the buffer, and the resize then cuts the string at its first null character.
std::u16string CNoteWnd::GetText() const {
  std::u16string text = edit_ ? taviToUtf16(edit_->GetValue()) : text_;
  istrNormaliseLineEnds(text.data());
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

// Stores the text even without a window, so that Realise can show it later. Carriage returns
// become line feeds: "a\rb" is kept as "a\nb".
void CNoteWnd::SetText(const std::u16string& text) {
  std::u16string shown;
  for (char16_t c : text) shown.push_back(c == u'\r' ? u'\n' : c);
  text_ = shown;
  if (!edit_) return;
  settingText_ = true;
  edit_->SetValue(taviFromUtf16(shown));
  settingText_ = false;
}

// Sets the modification time twice, as a "D:" date string for the record and as readable text for
// the title bar. It does not save, so callers do that themselves. If the local time cannot be
// worked out, the note keeps its old date.
void CNoteWnd::Touch() {
  time_t now = time(nullptr);
  struct tm local {};
  if (!localtime_r(&now, &local)) return;
  char date[100];
  if (!strftime(date, sizeof date, "D:%Y%m%d%H%M%S", &local)) return;
  note_->SetModDate(date);
  wxDateTime when(now);
  wxString shown = when.FormatDate() + " " + when.FormatTime();
  // Falls back to the raw date string when the date or time cannot be formatted for display.
  if (when.FormatDate().empty() || when.FormatTime().empty()) shown = date;
  note_->SetModifiedText(taviToUtf16(shown).c_str());
  if (!edit_) return;
  // The title bar shows the modification time, so it is repainted at once and not at the next idle
  // moment.
  Refresh();
  Update();
}

// Hiding a popup that was never realised needs no work. Before showing, the window catches up with
// place_, because MoveTo leaves a hidden window where it was.
void CNoteWnd::SetShown(bool shown) {
  if (!shown && !edit_) return;
  if (shown && !Realise()) return;
  if (shown && GetRect() != place_) SetSize(place_);
  wxWindow::Show(shown);
}

// The edit_ test comes first because there is no toolkit window to ask before Realise has run.
bool CNoteWnd::IsShown() const { return edit_ && wxWindow::IsShown(); }

void CNoteWnd::Place(const KVORect& client) {
  wxRect r(static_cast<int>(client.left), static_cast<int>(client.top),
           std::max(1, static_cast<int>(client.right - client.left)), std::max(1, static_cast<int>(client.bottom - client.top)));
  MoveTo(r);
}

// Records the place in every case but moves the window only while it is visible; SetShown applies
// the rest.
void CNoteWnd::MoveTo(const wxRect& r) {
  place_ = r;
  if (edit_ && wxWindow::IsShown() && GetRect() != r) SetSize(r);
}

// Adds the popup's origin, since the view is its parent: a click at (5, 4) in a popup at (300,
// 120) is (305, 124) in the view.
KVOPoint CNoteWnd::ToView(const wxPoint& p) const {
  wxPoint at = p + place_.GetPosition();
  return KVOPoint{static_cast<float>(at.x), static_cast<float>(at.y)};
}

// wxRect counts its last pixel as inside, hence the + 1: y = 10 with height 200 has GetBottom 209
// and is reported as 210. The answer comes from place_ and so works without a window.
bool CNoteWnd::GetWindowRect(KVORect* client) const {
  *client = KVORect{static_cast<float>(place_.y), static_cast<float>(place_.x), static_cast<float>(place_.GetBottom() + 1),
                    static_cast<float>(place_.GetRight() + 1)};
  return true;
}

// Lets the user drag out a new note's popup from the point clicked. If that point cannot be mapped
// to the page, it returns before any state has changed.
void CNoteWnd::StartCreateDrag(const KVOPoint& client) {
  TaviToolView* tools = view_->GetAnnotMaster()->GetView();
  KVOPoint p{};
  if (!tools || !tools->ClientToPage(note_->page, client, &p)) return;
  float z = std::max(tools->GetZoom(), 0.01f);
  // A box one screen pixel in size, in page units: at zoom 2 it measures 0.5 a side. Page y grows
  // upwards, so the bottom is p.y minus the step. The lower limit on z prevents a division by
  // zero.
  tracked_ = KVORect{p.y, p.x, p.y - 1 / z, p.x + 1 / z};
  resize_ = true;
  // Makes EndDrag store the result even if it is called with false.
  commit_ = true;
  // The note's size is borrowed for tracking during the drag; EndDrag puts these values back.
  savedWidth_ = note_->width;
  savedHeight_ = note_->height;
  note_->width = note_->height = 1;
  newNote_ = true;
  note_->minWidth = note_->minHeight = -1;
  MoveTo(wxRect(wxPoint(static_cast<int>(client.x), static_cast<int>(client.y)), place_.GetSize()));
  note_->BeginTrack(client, &tracked_, false, true);
}

// Turns the tracked page rectangle into the popup's new place. A drag that is neither committed
// nor creating a note just restores the borrowed size, and the popup stays where it was.
void CNoteWnd::EndDrag(bool commit) {
  commit = commit || commit_;
  if (!commit && !newNote_) {
    note_->width = savedWidth_;
    note_->height = savedHeight_;
    return;
  }
  TaviToolView* tools = view_->GetAnnotMaster()->GetView();
  wxRect r = place_;
  KVOPoint a = tools ? tools->PageToClient(note_->page, {tracked_.left, tracked_.top}) : KVOPoint{};
  KVOPoint b = tools ? tools->PageToClient(note_->page, {tracked_.right, tracked_.bottom}) : KVOPoint{};
  // Sorts the corners, as mapping from page to view can swap left with right or top with bottom.
  wxRect dragged(wxPoint(static_cast<int>(std::min(a.x, b.x)), static_cast<int>(std::min(a.y, b.y))),
                 wxPoint(static_cast<int>(std::max(a.x, b.x)), static_cast<int>(std::max(a.y, b.y))));
  wxRect target = r;
  if (resize_) {
    wxPoint anchor = r.GetPosition();
    // A wxRect built from two equal points is 1 pixel wide, so a limit of 2 treats a plain click,
    // or a slip of one pixel, as no drag and gives the default 200 x 200.
    if (newNote_ && dragged.width <= 2 && dragged.height <= 2) {
      target = wxRect(anchor, wxSize(kNewPopup, kNewPopup));
    } else {
      // Keeps the anchor fixed and the far edge at least 65 pixels away on the side dragged to.
      // With the anchor at 100, an edge at 120 gives 100 to 165, one at 300 gives 100 to 300, and
      // one at 60 gives 35 to 100.
      auto span = [](int anchorAt, int edge) {
        int d = edge - anchorAt;
        if (d < 0) return std::pair<int, int>{std::min(edge, anchorAt - kMinPopup), anchorAt};
        return std::pair<int, int>{anchorAt, anchorAt + std::max(d, kMinPopup)};
      };
      auto h = span(anchor.x, dragged.GetRight());
      auto v = span(anchor.y, dragged.GetBottom());
      target = wxRect(wxPoint(h.first, v.first), wxPoint(h.second, v.second));
    }
  } else {
    // A move takes over only the corner and keeps the old size.
    target.SetPosition(dragged.GetPosition());
  }
  // The borrowed size goes back before Touch and Save, so the tracking size is not what gets
  // saved.
  note_->width = savedWidth_;
  note_->height = savedHeight_;
  newNote_ = false;
  Touch();
  MoveTo(target);
  if (commit) {
    KVORect onPage{};
    if (note_->GetPopupWindowRect(&onPage)) note_->SetPopupRect(onPage);
    note_->Save();
    kvoClearError();
    commit_ = false;
    view_->Refresh();
    // IsShown is true only when edit_ exists, so the pointer needs no test of its own.
    if (IsShown()) edit_->SetFocus();
  }
}

// The frame is drawn from the window size, so the whole popup is repainted and not just the newly
// exposed part.
void CNoteWnd::OnSize(wxSizeEvent& event) {
  wxSize s = GetClientSize();
  if (edit_) edit_->SetSize(1, kTitleHeight, std::max(1, s.x - 2), std::max(1, s.y - 32));
  Refresh();
  event.Skip();
}

// Draws the frame first, then the title text, the white body, the close box and the grip over it.
// Later shapes cover earlier ones, so the order matters.
void CNoteWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  wxSize s = GetClientSize();
  int w = s.x, h = s.y;
  wxColour colour = noteColour(note_);
  wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(wxBrush(colour));
  dc.DrawRectangle(0, 0, w, h);
  // Title: author, title and modification time.
  wxString text;
  wxString author = taviFromUtf16(note_->author), title = taviFromUtf16(note_->title),
           modified = taviFromUtf16(note_->modified);
  if (!title.empty()) text = wxString::Format("%s: '%s'         %s", author, title, modified);
  else text = wxString::Format("%s:              %s", author, modified);
  // Clipping keeps a long title, or a tall font, from running out of the title bar. The text
  // starts at x = 17, just right of the 16 pixel close box.
  dc.SetClippingRegion(0, 0, w, kTitleHeight);
  dc.SetTextBackground(colour);
  dc.SetTextForeground(*wxBLACK);
  dc.SetFont(GetFont());
  dc.DrawText(text, 17, 1);
  dc.DestroyClippingRegion();
  dc.SetBrush(*wxWHITE_BRUSH);
  // Starts at 15, one row above the end of the title bar, so the two outlines share a single line.
  dc.DrawRectangle(0, 15, w, h - 15);
  // Close button with its minus bar.
  dc.SetBrush(wxBrush(closePressed_ ? *wxBLACK : face));
  dc.SetPen(closePressed_ ? *wxWHITE_PEN : *wxBLACK_PEN);
  dc.DrawRectangle(0, 0, 16, 16);
  dc.SetBrush(closePressed_ ? *wxBLACK_BRUSH : *wxWHITE_BRUSH);
  dc.SetPen(closePressed_ ? *wxWHITE_PEN : *wxBLACK_PEN);
  dc.DrawRectangle(3, 7, 10, 3);
  // Resize grip.
  dc.SetBrush(wxBrush(face));
  dc.SetPen(*wxBLACK_PEN);
  dc.DrawRectangle(w - 17, h - 16, 17, 16);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(w - 17, h - 16, 9, 9);
  // The areas the mouse handlers test are stored here, so clicks are judged by what was last
  // painted.
  titleBar_ = wxRect(0, 0, w, kTitleHeight);
  closeButton_ = wxRect(0, 0, 16, 16);
  grip_ = wxRect(w - 17, h - 16, 17, 16);
}

// The close box lies inside the title bar, so it has to be tested first or a press on it would
// start a move. Presses outside box, bar and grip are ignored.
void CNoteWnd::OnLeftDown(wxMouseEvent& event) {
  wxPoint p = event.GetPosition();
  if (closeButton_.Contains(p)) {
    closePressed_ = true;
    Refresh();
    if (!HasCapture()) CaptureMouse();
    return;
  }
  if (titleBar_.Contains(p)) resize_ = false;
  else if (grip_.Contains(p)) resize_ = true;
  else return;
  // Drag state must be complete before BeginTrack, which receives the address of tracked_; being a
  // member, it stays valid for the whole drag.
  note_->GetPopupWindowRect(&tracked_);
  savedWidth_ = note_->width;
  savedHeight_ = note_->height;
  note_->width = place_.width;
  note_->height = place_.height;
  newNote_ = false;
  note_->minWidth = note_->minHeight = kMinPopup;
  note_->trackingOther = true;
  dragging_ = true;
  // With the mouse captured, the drag goes on and its release still arrives when the pointer
  // leaves the popup.
  if (!HasCapture()) CaptureMouse();
  note_->BeginTrack(ToView(p), &tracked_, true, resize_);
}

// Moves are passed on only while the master is tracking this very note, so a drag ended elsewhere
// gets no more of them.
void CNoteWnd::OnMotion(wxMouseEvent& event) {
  if (dragging_ && note_->master && note_->master->GetTracking() == note_) note_->OnMouseMove(0, ToView(event.GetPosition()));
}

// Capture is released before anything else, whatever kind of press began it.
void CNoteWnd::OnLeftUp(wxMouseEvent& event) {
  if (HasCapture()) ReleaseMouse();
  if (closePressed_) {
    closePressed_ = false;
    Refresh();
    // The popup closes only if the button is released over the box, so sliding off it cancels.
    // Hiding keeps window and text, and SetShown can bring them back.
    if (closeButton_.Contains(event.GetPosition())) wxWindow::Hide();
    return;
  }
  if (!dragging_) return;
  dragging_ = false;
  if (note_->master && note_->master->GetTracking() == note_) {
    // Read before OnLButtonUp, so that ending the tracking does not depend on the note afterwards.
    CAnnotMaster* master = note_->master;
    note_->OnLButtonUp();
    master->EndTracking();
  }
}

void CNoteWnd::OnRightDown(wxMouseEvent& event) {
  wxMenu menu;
  menu.Append(1, "Close Note");
  menu.Append(3, "Delete");
  menu.AppendSeparator();
  menu.Append(4, "Properties...");
  // Waits until the menu closes. Dismissing it returns an id that matches none of the entries, so
  // nothing happens.
  int chosen = GetPopupMenuSelectionFromUser(menu, event.GetPosition());
  if (chosen == 1) wxWindow::Hide();
  else if (chosen == 3) {
    // The note destroys this window: it goes once this event is over.
    CCorvanTaviView* view = view_;
    IPDict* dict = note_->object;
    // Queued on the view and not on this window, whose pending calls would be lost with it. The
    // lambda holds copies of the two pointers and so never reaches into the destroyed popup.
    view->CallAfter([view, dict] { view->GetAnnotMaster()->DeleteNote(dict); });
  }
  else if (chosen == 4) note_->ShowProperties();
}
