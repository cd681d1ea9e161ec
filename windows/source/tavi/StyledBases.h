// The thin bases of the program's dialogs and lists, the colour lookup of owner-drawn controls
// and small controls several dialogs and views share: edits that take a dropped file, the
// caption with a document's file name, the font list drawn in the fonts' own faces and the
// toolbar whose colour button shows the current fill and stroke. On wxWidgets; what they
// decide lives in ControlModels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/odcombo.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include "windows/source/tavi/ControlModels.h"

class wxBrush;
class wxButton;
class wxSizer;
struct FontListEntry;
struct IPDoc;

// A UTF-16 text as a window text (taviToUtf16 in FindDialogs is the way back).
wxString taviFromUtf16(const std::u16string& text);
// One of the program's own icons (icons/NAME.svg of the installation folder) drawn at size by
// size pixels; an invalid bitmap when the file is missing or unreadable.
wxBitmap taviOwnIcon(const char* name, int size);

// The colour of a colour number (the system colour indexes: 1 desktop, 2/29 caption, 3/17
// grey text, 4/5 window background, 8/18 text, 13 highlight, 14 highlight text, 15 button
// face, 16 shadow, 20 button highlight, 21 dark shadow, 22 light) as 0xBBGGRR; another number
// is logged as "Missing colour id value: %d" and answers 0 (black).
uint32_t GetVisualManagerColour(int number);
// The colour of a solid brush (0xBBGGRR); -1 for any other brush.
long getSolidBrushColour(const wxBrush& brush);
// The dialog background of the window (0xBBGGRR); -1 when it is not a plain colour.
long GetDialogBackgroundColour(wxWindow* window);

// The base of the program's dialogs: the system's dialog colours.
class CBCGPDialogStyled : public wxDialog {
 public:
  CBCGPDialogStyled(int templateId, wxWindow* parent, const wxString& title = wxString());
  // Once the dialog is first on screen the event log gets "dialog-shown NAME ms=T cut=N": the
  // milliseconds since it was made and the number of shown controls that reach outside their
  // parent's client area or are smaller than they ask to be, each named after it.
  void LogWhenShown(const char* name);
  // A dialog kept for its next showing: its clock starts now, and that showing is logged as
  // the first was (after LogWhenShown).
  void RestartShownClock();

 protected:
  // Called once, right after that log line (screen places of controls for the tests).
  virtual void OnFirstShown() {}
  // Ends the layout: an OK button (with the label, the default) and Cancel in the desktop's
  // order below the sizer's contents; the dialog takes its size and goes over its parent.
  void FinishWithOkCancel(wxSizer* top, const wxString& okLabel);

 private:
  wxLongLong made_;
  std::string name_;
  bool logged_ = false;
  bool watching_ = false;  // the focus and Tab handlers are bound
  wxTimer focusTimer_;
  wxWindow* focusSeen_ = nullptr;
};

// A key handler (wxEVT_CHAR) for digits-only boxes: digits, editing and movement keys go in,
// keys with Alt or Ctrl go on to the dialog (a digits validator swallows Alt+letter, so the
// dialog's mnemonics did nothing from such a box).
void taviDigitsOnly(wxKeyEvent& event);

// A page-number box: digits only (taviDigitsOnly), at most 9 of them, as wide as six digits.
wxTextCtrl* taviPageBox(wxWindow* parent, int id, const wxString& text = wxString());
// The window's place and size stored under name (profile section "Window Positions").
void taviSavePosition(wxWindow* window, const char* name);

// The shown controls of a window (and of its panels, each against its own parent) that reach
// outside their parent's client area or are smaller than they ask to be; names, when given,
// gets " CLASS=WxH<BWxBH" for each.
int taviCountCutControls(wxWindow* parent, std::string* names);
// Notes in the event log "dialog-focus NAME id=N" each time the keyboard focus moves to
// another control of the dialog (id 0 when it is inside a drop-down list), polled every 40 ms
// with the timer, which the dialog keeps (tests walk property sheets with Tab against it).
void taviLogFocusChanges(wxDialog* dialog, const char* name, wxTimer* timer);
// For dialogs that are no CBCGPDialogStyled (questions, the print and drop choices): once the
// dialog is on screen the event log gets "dialog TITLE cut=0|1" and the cut controls' names.
void logDialogFit(wxDialog* dialog);

// The "dialog-shown NAME ms=T cut=N" line of CBCGPDialogStyled for other windows (a property
// sheet, a modeless dialog shown again): T the milliseconds from the clock's start (the
// timer's making, else the latest Start) to the window's next idle time on screen. A member
// of the window it times.
class TaviShownTimer {
 public:
  TaviShownTimer(wxWindow* window, const char* name);
  // The clock starts now for the next showing, unless a showing is still awaited (its start
  // stays: a window made for the showing counts its making).
  void Start();

 private:
  void OnIdle(wxIdleEvent& event);
  wxWindow* window_;
  std::string name_;
  wxLongLong start_;
  bool pending_ = true;
};

// The base of the program's lists: report lists in the system's window colours.
class CBCGPListCtrlStyled : public wxListCtrl {
 public:
  CBCGPListCtrlStyled(wxWindow* parent, wxWindowID id = wxID_ANY, long style = wxLC_REPORT);
};

// An edit that takes a file dropped on it (the first of several) when AcceptFile agrees, and
// then shows its name.
class CDropFileEdit : public wxTextCtrl {
 public:
  CDropFileEdit(wxWindow* parent, wxWindowID id = wxID_ANY);
  virtual bool AcceptFile(const std::string& path) = 0;
  // Shows the name part of the path (after its last "\" or "/") and keeps the whole path.
  void SetPath(const std::string& path);
  const std::string& GetPath() const { return path_; }
  // A file dropped on the edit: true when it was taken.
  bool DropFile(const std::string& path);

 private:
  std::string path_;
};

// Whether the first ".pdf" of the name (any case) ends it: "a.PDF" yes, "a.pdf.bak" and
// "a.pdf.pdf" no.
bool taviFirstPdfEndsName(const std::string& name);
// Whether the file opens as a PDF (opened and closed again; the failure is cleared).
bool taviOpensAsPdf(const std::string& path);

// The button row of a dialog in the desktop's order: Help (when helpLabel is not empty), then
// Cancel (when cancelLabel is not empty) and the default OK button with okLabel, which ok
// receives (may be null).
wxSizer* taviButtonRow(wxDialog* dialog, const wxString& okLabel, const wxString& cancelLabel,
                       const wxString& helpLabel, wxButton** ok = nullptr);

// Takes PDF files: the path ends at its first ".pdf" (any case) and the file opens as a PDF.
class CDropPDFEdit : public CDropFileEdit {
 public:
  using CDropFileEdit::CDropFileEdit;
  bool AcceptFile(const std::string& path) override;
};

// The caption with a document's file name, in the owner's lower-left corner.
class CFileNameWindow : public wxWindow {
 public:
  CFileNameWindow(wxWindow* owner, wxWindow* second, const std::string& utf8Path);
  // A disabled child (id 4851) of the owner: 20 pixels from its left, its bottom 20 pixels
  // above the owner's, 20 pixels high, as wide as the name plus 20.
  bool Create();
  bool Show(bool show = true) override;
  const wxString& GetFileName() const { return name_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnOwnerSize(wxSizeEvent& event);
  wxWindow* owner_;
  wxWindow* second_;
  wxString name_;
  wxFont font_;
};

// The font list: the current font, the document's fonts, a separator, then the installed
// fonts drawn in their own faces (symbol fonts with a sample after their name).
class CCustFontComboBox : public wxOwnerDrawnComboBox {
 public:
  explicit CCustFontComboBox(int listOption = 0) : listOption_(listOption) {}
  ~CCustFontComboBox() override;
  // Fills the list: the selected name as the current-font entry (when given), the document's
  // fonts (its list is borrowed), the separator, the installed fonts (borrowed).
  void Initialise(FontListEntry* documentFonts, int documentCount, FontListEntry* installed, int installedCount,
                  const std::u16string& selectedName, int flags);
  // Lists the installed fonts (the list is the combo's own); false when none was found.
  bool FillWithInstalledFonts(IPDoc* doc);
  // The font entry of the selection; null for none, the separator or the current-font entry.
  FontListEntry* GetSelectedFont() const;
  // The font entry of a list index, the same way.
  FontListEntry* GetFontEntry(int index) const;
  // The separator's index between the document's and the installed fonts (-1 without).
  int GetSeparator() const { return entries_.separator; }
  // The display name of the selection; empty for none or the separator.
  void GetSelectedFontName(std::u16string* out) const;
  void SelectFontByName(const std::u16string& name);
  void SelectExactFont(const std::u16string& name);

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;

 private:
  void Refill();
  int listOption_;
  TaviFontEntries entries_;
  FontListEntry* documentFonts_ = nullptr;
  int documentCount_ = 0;
  FontListEntry* installed_ = nullptr;
  int installedCount_ = 0;
  bool ownsList_ = false;
};

// The main frame's toolbar with the colour button (command 1273) showing the current fill and
// stroke.
class CJuxToolBar : public wxToolBar {
 public:
  static constexpr int kColourCommand = 1273;
  CJuxToolBar(wxWindow* parent, wxWindowID id = wxID_ANY);
  // Colours 0..1 (a fill red of -1: no fill, a stroke red of -1: no stroke); the first call
  // always updates, later ones only when a component changed by 0.0005 or more.
  void SetCurrentColours(float fillR, float fillG, float fillB, float strokeR, float strokeG, float strokeB,
                         bool keepFill, bool keepStroke, bool once);
  int GetUpdates() const { return updates_; }

 private:
  TaviColourMemory memory_;
  float fill_[3] = {0, 0, 0}, stroke_[3] = {0, 0, 0};
  wxBitmap image_;  // the button's own picture, under the colours
  int updates_ = 0;
};
