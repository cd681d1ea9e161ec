// The popup window of a note: a small child window of the page view, in the note's colour, with
// a title bar (author, title, modification time), a close button, the note's contents in a
// multi-line edit and a resize grip. Its title bar moves it and its grip resizes it through the
// note's drag rectangle; each change of the text touches the note and saves it. The note owns
// the window (it is destroyed with the note). User-interface thread.
#pragma once
#include <wx/window.h>

#include <string>

#include "windows/source/tavi/AnnotMaster.h"

class CCorvanTaviView;
class wxTextCtrl;

class CNoteWnd : public wxWindow, public CNotePopup {
 public:
  CNoteWnd(CCorvanTaviView* view, CAnnotNote* note);
  ~CNoteWnd() override;
  // The popup (hidden) at the client rectangle of the view, holding the note's contents; its
  // window and edit (1066) are made when it is first shown (Realise).
  bool Create(const KVORect& client);
  bool Realise();

  std::u16string GetText() const override;
  void SetText(const std::u16string& text) override;
  void Touch() override;
  void SetShown(bool shown) override;
  bool IsShown() const override;
  void Place(const KVORect& client) override;
  bool GetWindowRect(KVORect* client) const override;
  void StartCreateDrag(const KVOPoint& client) override;
  void EndDrag(bool commit) override;
  wxTextCtrl* GetEdit() const { return edit_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnSize(wxSizeEvent& event);
  KVOPoint ToView(const wxPoint& p) const;
  // The window's place on the view (applied at once while it is shown).
  void MoveTo(const wxRect& r);

  CCorvanTaviView* view_;
  CAnnotNote* note_;
  wxTextCtrl* edit_ = nullptr;
  bool closePressed_ = false;
  wxRect titleBar_, closeButton_, grip_;
  KVORect tracked_{};
  bool resize_ = false;
  bool commit_ = false;
  int savedWidth_ = 0, savedHeight_ = 0;
  bool newNote_ = false;
  bool dragging_ = false;
  bool settingText_ = false;
  wxRect place_;
  std::u16string text_;  // the contents while there is no edit
};
