// Document > Properties...: the facts of the open PDF (file name or portfolio entry name,
// size, creator, producer, dates, security level, version, pages, linearised, tagged, form,
// resource page, layout records) and the four information entries Title, Subject, Author and
// Keywords to edit. The modification date opens the change log and the security line the
// security dialog; the four entries can be edited only with the document's master rights.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class CXHyperLink;
class wxStaticText;
struct IPDoc;

class DocPropsDialog : public CBCGPDialogStyled {
 public:
  explicit DocPropsDialog(wxWindow* parent);
  // The active document; with usePortfolio a portfolio member's portfolio is shown instead.
  void SetDocument(bool usePortfolio, CCorvanTaviView* frameView, CCorvanTaviView* view);
  // The security line's text and whether the four entries can be edited.
  void UpdateSecurity();
  bool IsInfoEdited() const { return infoEdited_; }

 private:
  void OnInitDialog();
  void OnOK();
  void OnCancel();
  void OnLinkClicked(int id);
  void OnFirstShown() override;

  CXHyperLink* restrictionsLink_ = nullptr;
  CXHyperLink* securityLink_ = nullptr;
  CXHyperLink* modifiedLink_ = nullptr;
  CCorvanTaviView* frameView_ = nullptr;
  CCorvanTaviView* view_ = nullptr;
  IPDoc* doc_ = nullptr;
  IPDoc* active_ = nullptr;
  int encryption_ = 0;
  bool infoEdited_ = false;

  wxStaticText* fileLabel_ = nullptr;
  wxStaticText* portfolioLabel_ = nullptr;
  wxTextCtrl* name_ = nullptr;
  wxStaticText* size_ = nullptr;
  wxTextCtrl* title_ = nullptr;
  wxTextCtrl* subject_ = nullptr;
  wxTextCtrl* author_ = nullptr;
  wxTextCtrl* keywords_ = nullptr;
  wxTextCtrl* creator_ = nullptr;
  wxTextCtrl* producer_ = nullptr;
  wxStaticText* created_ = nullptr;
  wxStaticText* version_ = nullptr;
  wxStaticText* pages_ = nullptr;
  wxStaticText* linearised_ = nullptr;
  wxStaticText* tagged_ = nullptr;
  wxStaticText* form_ = nullptr;
  wxStaticText* resourcePage_ = nullptr;
  wxStaticText* layout_ = nullptr;
};
