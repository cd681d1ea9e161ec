// A text control that looks and acts like a web link: coloured text, underlined while the
// mouse is over it (or always, or never), a hand cursor, a tooltip with its target; a click
// (or Return or the space bar when it has the focus) opens the target with the desktop's
// opener and, when asked, tells the parent through wxEVT_XHYPERLINK_CLICKED (the event's id
// and int are the control's id). The control draws its own text.
#pragma once
#include <string>

#include <wx/control.h>
#include <wx/timer.h>

// Sent to the parent after a click when notify parent is on.
wxDECLARE_EVENT(wxEVT_XHYPERLINK_CLICKED, wxCommandEvent);

class CXHyperLink : public wxControl {
 public:
  // Colours are 0xBBGGRR (red in the low byte); -1 for the background: the parent's.
  CXHyperLink(wxWindow* parent, wxWindowID id, const wxString& text, long style = 0);
  // Destroying the window stops the hover timer.
  ~CXHyperLink() override;

  // Sets the target, resizes (auto size) and updates the tooltip.
  void SetURL(const std::string& target);
  const std::string& GetURL() const { return target_; }
  // The link colour; the visited colour becomes blue (0, 0, 255); the hover colour (-1: the
  // system highlight colour). Redraws.
  void SetColours(long link, long ignored, long hover);
  // -1 underlined while hovering, 1 always, 0 never; redraws.
  void SetUnderline(int mode);
  void SetAutoSize(bool on);
  // Rebuilds both fonts from the window's font, with this height in points when not 0.
  void SetFontSize(int height);
  // Replaces the text, repaints at once and resizes.
  void SetWindowText(const wxString& text);
  void SetNotifyParent(bool on) { notifyParent_ = on; }
  void EnableURL(bool open) { openTarget_ = open; }
  void EnableTooltip(bool on);
  void SetBackgroundColour(long colour);
  bool IsVisited() const { return visited_; }
  bool IsHovering() const { return hovering_; }
  // The click's work: opens the target when opening is on (visited on success, a beep
  // otherwise), then notifies the parent. True when the click counted as successful.
  bool Click();
  // A key reaching the focused control before the dialog sees it: Return, Enter and the space
  // bar (no modifier) click the link and are taken (true); others go on. The tooltip is the
  // toolkit's own, which watches the mouse itself.
  bool PreTranslateMessage(wxKeyEvent& event);

 protected:
  wxSize DoGetBestSize() const override;
  bool AcceptsFocus() const override { return true; }

 private:
  void BuildFonts();
  void ResizeToText();
  long TextColour() const;
  void OnPaint(wxPaintEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnTimer(wxTimerEvent& event);
  void StopHover();

  long linkColour_ = 0xEE0000;     // (0, 0, 238)
  long visitedColour_ = 0x8B1A55;  // (85, 26, 139)
  long hoverColour_ = 0x0000FF;    // (255, 0, 0)
  long backgroundColour_ = -1;
  bool hovering_ = false;
  bool visited_ = false;
  int underline_ = -1;
  bool autoSize_ = false;
  wxFont plainFont_, underlinedFont_;
  std::string target_;
  bool tooltip_ = true;
  bool notifyParent_ = false;
  bool openTarget_ = true;
  int fontHeight_ = 0;
  wxTimer hoverTimer_;  // id 100, 100 ms while hovering
};
