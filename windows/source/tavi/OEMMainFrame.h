// The frame class between the toolkit's frame and CMainFrame that a branding library calls
// into: it declares, in a fixed slot order (the library calls them by position), the
// operations that build the frame's bars, show the panes, report the document, apply colours
// and drive the ribbon and its status bar. Each has a harmless default; CMainFrame overrides
// what it provides. The ribbon bar and the ribbon status bar are children of the frame (the
// toolkit destroys them with it); null until a branding library asks for them.
#pragma once
#include "windows/source/tavi/FrameWnd.h"

#include <string>

class wxAuiToolBar;

class COEMMainFrame : public CBCGPFrameWnd {
 public:
  COEMMainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size)
      : CBCGPFrameWnd(parent, id, title, pos, size) {}

  // 1-17: the frame's bars (true: made or not wanted).
  virtual bool CreateMenuBar(bool /*dockable*/) { return true; }
  // The toolkit's own status bar is still reached as wxFrame::CreateStatusBar.
  virtual bool CreateStatusBar() { return true; }
  virtual bool CreateAlignBar(bool /*dockable*/, int /*alignment*/) { return true; }
  virtual bool CreateTransBar(bool, int) { return true; }
  virtual bool CreateCompareBar(bool, int) { return true; }
  virtual bool CreateExtraBar(bool, int) { return true; }
  virtual bool CreateEditBar(bool, int) { return true; }
  virtual bool CreateNavBar(bool, int) { return true; }
  virtual bool CreateRulerBar() { return true; }
  virtual bool CreateTextFormatBar(bool, int) { return true; }
  virtual bool CreateBulletBar(bool, int) { return true; }
  virtual bool CreateDrawBar(bool, int) { return true; }
  virtual bool CreateStdBar(bool, int) { return true; }
  virtual bool CreateRedactBar(bool, int) { return true; }
  virtual bool CreateAnnotBar(bool, int) { return true; }
  virtual bool CreateFormBar(bool, int) { return true; }
  virtual bool CreatePagesBar(bool, int) { return true; }
  // 18-26: the document, the panes (true hides), the product, the toolbars by name.
  virtual bool HasOpenDocument() { return false; }
  virtual void ShowBookmarksPane(bool /*hide*/) {}
  virtual void ShowAnnotationsPane(bool /*hide*/) {}
  virtual void ShowLayersPane(bool /*hide*/) {}
  virtual void ShowThumbnailsPane(bool /*hide*/) {}
  virtual int GetAppValue() { return 0; }
  // The open document's path (a portfolio member's: the portfolio's); false and "" without.
  virtual bool GetDocumentPath(std::u16string* path) {
    if (path) path->clear();
    return false;
  }
  virtual std::u16string GetProductName() { return std::u16string(); }
  virtual wxAuiToolBar* GetToolBar(const std::string& /*name*/) const { return nullptr; }
  // 27-31: zoom, colours, swatches, the engine thread flag.
  virtual void SetZoomFactor(float /*factor*/) {}
  virtual void ApplySwatchColour(int /*swatch*/, bool /*fill*/) {}
  virtual void ApplyColour(unsigned /*rgb*/, bool /*none*/, bool /*fill*/) {}
  // The document's swatches: the count, with colours (0xRRGGBB) and spot flags allocated with
  // new[] for the caller; 0 and nothing allocated by default.
  virtual int GetDocumentSwatches(unsigned** /*colours*/, unsigned char** /*spot*/) { return 0; }
  virtual void SetEngineThreadFlag(int /*flag*/) {}
  // 32-33: the ribbon and its status bar, made on the branding library's request.
  virtual wxWindow* CreateRibbonBar() { return nullptr; }
  virtual wxWindow* CreateRibbonStatusBar() { return nullptr; }
  // 34-39: values shown in the ribbon and its status bar; nothing without them.
  virtual void ShowZoom(float zoom);
  virtual bool SetPageNumberText(const wxString& text) { return SetRibbonStatusText(3195, text); }
  virtual void SetObjectSizeText(const wxString& text) { SetRibbonStatusText(4510, text); }
  virtual void SetPageSizeText(const wxString& text) { SetRibbonStatusText(4511, text); }
  virtual void SetMessageText(const wxString& text) { SetRibbonStatusText(4861, text); }
  virtual void SetPageLabelText(const wxString& text) { SetRibbonStatusText(4509, text); }
  // 40-43: what a branding library needs of the frame besides: a command posted to the frame
  // (as if chosen from a menu), the input mode (0 mouse, 1 touch) and a string-table text
  // ("" when the table has none).
  virtual void PostFrameCommand(int /*id*/) {}
  virtual int GetInputMode() { return inputMode_; }
  virtual void SetInputMode(int mode) { inputMode_ = mode; }
  virtual std::string GetString(int /*id*/) { return std::string(); }

  wxWindow* GetRibbonBar() const { return ribbonBar_; }
  wxWindow* GetRibbonStatusBar() const { return ribbonStatusBar_; }
  // The zoom text the ribbon shows: the percentage rounded half up ("34%" for 0.335).
  static wxString ZoomText(float zoom);

 protected:
  // The element's text in the ribbon status bar: true when the element exists and took it.
  virtual bool SetRibbonStatusText(int /*id*/, const wxString& /*text*/) { return false; }
  // The zoom text into the ribbon's zoom box and status bar (with its slider).
  virtual void ShowRibbonZoom(const wxString& /*text*/, float /*zoom*/) {}
  wxWindow* ribbonBar_ = nullptr;
  wxWindow* ribbonStatusBar_ = nullptr;
  float lastZoomShown_ = -1.0f;
  int inputMode_ = 0;
};
