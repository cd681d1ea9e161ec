// The link editor ("Link Properties"): the frame's modeless dialog in which a rectangle drawn
// with the link tool becomes a link to a view of the document, a file or a web address, or one
// of the program's export boxes over a range of pages. It stays open while the user moves
// through the document, so a "Go To View" link takes the page and view current at OK.
#pragma once
#include <wx/dialog.h>

#include <string>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;
struct KVOAnnotItem;

class CLinkDialog : public wxDialog {
 public:
  explicit CLinkDialog(wxWindow* parent);

  // Prepares the dialog for a new rectangle between two scroll-area points of the view's
  // current page (item null), or for the existing link item; the frame shows it afterwards.
  void Open(CCorvanTaviView* view, KVOAnnotItem* item, const wxPoint& first, const wxPoint& second);
  // The view kind of a "Go To View" link: 1 the page fitted, 2 the view's point and zoom
  // ("Fixed"), 3 the visible rectangle ("Fit View").
  int GetZoomKind() const;
  // The link type shown (0 "Go To View", 1 crop box, 2 image box, 3 table box, 4 "Open File",
  // 5 "World Wide Web Link").
  int GetLinkType() const;

 private:
  void OnType(wxCommandEvent& event);
  // "Browse...": the launch file chosen in an open dialog, asked again while it is missing.
  void OnBrowse(wxCommandEvent& event);
  // The text box's text kept as the text of the type shown so far.
  void KeepText();
  void OnZoom(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void ShowLayout();

  CCorvanTaviView* view_ = nullptr;
  KVOAnnotItem* item_ = nullptr;
  int page_ = 0;   // the link's page (0-based)
  int pages_ = 0;  // the document's page count
  wxPoint first_, second_;
  wxChoice* type_ = nullptr;
  wxChoice* zoom_ = nullptr;
  wxChoice* openIn_ = nullptr;
  wxStaticText* explain_ = nullptr;
  wxStaticText* zoomText_ = nullptr;
  wxStaticText* fieldLabel_ = nullptr;
  wxTextCtrl* field_ = nullptr;
  class wxButton* browse_ = nullptr;
  int shownType_ = -1;  // the type whose text the text box holds (-1 before the first)
  std::string launchFile_, webAddress_, label_;  // each type's text, kept across type changes
  wxCheckBox* visible_ = nullptr;
  wxCheckBox* ignoreBorders_ = nullptr;
  wxRadioButton* current_ = nullptr;
  wxRadioButton* toEnd_ = nullptr;
  wxRadioButton* toPage_ = nullptr;
  wxTextCtrl* lastPage_ = nullptr;
  wxStaticText* pageCount_ = nullptr;
  TaviShownTimer shown_{this, "LinkProperties"};  // each showing's time, from Open
};
