// The main frame: the window that hosts the page view with the menu bar, the status bar and
// the accelerator table of the keyboard context in force; it routes every command id to its
// handler and update handler through its event table, and answers the document's questions
// (TaviDocUi). One frame per program; a process-wide pointer to it backs the free frame
// services (null before it exists and after it is gone).
#pragma once
#include <wx/frame.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "windows/source/tavi/CorvanTaviDoc.h"

class CCorvanTaviView;
class OEMMainFrameOD;
class Plumex;

class CMainFrame : public wxFrame, public TaviDocUi {
 public:
  CMainFrame(Plumex* plumex);
  ~CMainFrame() override;

  CCorvanTaviView* GetTaviView() const { return view_; }
  CCorvanTaviDoc* GetDocument() const { return doc_.get(); }
  OEMMainFrameOD* Hooks() const;

  // Loads the accelerator table of the keyboard context; returns the previous one.
  int SetAcceleratorMode(int table);
  int GetAcceleratorMode() const { return accelMode_; }
  // Status text with the 250 ms rule: a text within 250 ms of the last update is shown when
  // that time is up (the last one wins), so a final "Ready" is never lost.
  bool SetStatusTextNow(const std::string& text);
  void UpdatePageNumber(int index, int count);
  void UpdateSizePanes();
  // Carries out a command (menus, accelerators, posted commands); value is its argument.
  void ExecuteCommand(int id, int value);
  void UpdateFrameTitle();

  // ---- TaviDocUi ----
  int MessageBox(const std::string& text, int flags) override;
  bool AskPassword(int failedTries, std::u16string* password) override;
  bool AskUserName(std::string* name) override;
  std::string ChooseSavePath(const std::string& title, const std::string& proposed, const std::string& filter) override;
  void SetStatusText(const std::string& text) override { SetStatusTextNow(text); }
  void DocumentLoaded() override;
  void DocumentClosing() override;
  void PostCommand(int id, int value) override;
  TaviViewState GetViewState() override;
  void SetViewState(const TaviViewState& state) override;
  void Repaint() override;
  int ViewCurrentPage() override;
  void ViewGoToPage(int number) override;
  void ViewSetZoom(float factor, int kind) override;
  float ViewDisplayZoomToFactor(float zoom) override;
  void ViewScrollToPDFPoint(int page, float x, float y) override;
  void ViewScrollToPageRect(int page, const KVORect& rect) override;
  bool ViewGetHistoryState(int* page, int* zoomKind, float* displayZoom, KVORect* visible) override;
  bool SaveModified() override { return SaveModifiedDocument(); }
  int OpenWithDesktop(const std::string& target) override;
  void OpenInNewWindow(const std::string& path) override;
  void ShowNotice(const std::string& text) override { SetStatusTextNow(text); }

 private:
  void BuildMenus();
  void OnCommand(wxCommandEvent& event);
  void OnUpdateCommand(wxUpdateUIEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnStatusTimer(wxTimerEvent& event);
  void OnIdle(wxIdleEvent& event);
  void OnFileOpen();
  void OnFileSaveAs();
  void SetViewZoomMode(int id);
  bool SaveModifiedDocument();

  Plumex* plumex_;
  std::unique_ptr<CCorvanTaviDoc> doc_;
  CCorvanTaviView* view_ = nullptr;
  int accelMode_ = 0;
  wxTimer statusTimer_;
  long long lastStatusTime_ = 0;
  std::string lastStatus_, pendingStatus_;
  bool hasPendingStatus_ = false;
  std::vector<std::pair<int, int>> posted_;

  wxDECLARE_EVENT_TABLE();
};

// The frame, or null when there is none.
CMainFrame* GetMainFrame(void);
// Frame services for every window; without a frame they do nothing and give 0.
int SetAcceleratorMode(int table);
bool SetStatusTextById(int id);
