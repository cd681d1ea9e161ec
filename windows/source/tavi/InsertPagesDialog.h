// The insert-pages dialog ("Insert Document"): all or some pages of another PDF file put
// before or after a page of the open document; the range is checked against the file's own
// page count, the reference page against the document's. Also the base of the blank-pages
// dialog, which has no source file. TaviPlacementControls, the "After"/"Before" list with the
// first, last or numbered reference page, serves the re-order dialog too.
#pragma once
#include <string>

#include "windows/source/tavi/PageRangeDialog.h"

class CCorvanTaviView;
class wxChoice;
class wxRadioButton;
class wxSizer;
class wxStaticText;
class wxTextCtrl;
class wxWindow;
struct IPDoc;

// Where pages go: list 1145 ("After" 0, "Before" 1) and the reference page (radios 1253 "&First
// page", 1505 "&Last page", 1508 with box 1032, "of" and the page count 1529).
class TaviPlacementControls {
 public:
  TaviPlacementControls(wxWindow* parent, const char* pageLabel);
  wxSizer* GetSizer() const { return sizer_; }
  // The reference page box shows page (0-based); count is the document's page count.
  void Show(int page, int count);
  // The 0-based reference page and the placement (after when true); false with "Please
  // enter a valid page range" shown (the dialog stays open).
  bool Read(int* index, bool* after) const;
  wxTextCtrl* PageBox() const { return page_; }
  // Radio 1508 picked, the focus in its box.
  void FocusPage();

 private:
  wxWindow* parent_;
  int count_ = 0;
  wxSizer* sizer_;
  wxChoice* placement_;
  wxRadioButton* first_;
  wxRadioButton* last_;
  wxRadioButton* numbered_;
  wxTextCtrl* page_;
  wxStaticText* of_;
};

class InsertPagesDialog : public PageRangeDialog {
 public:
  // withSource: the "Insert Document" form (template 4062) with the file's range; without:
  // the blank-pages form (4094), whose subclass adds its own controls.
  InsertPagesDialog(wxWindow* parent, bool withSource = true);
  ~InsertPagesDialog() override;
  // The view, the target document (the view's when null), the source file (none for blank
  // pages) and the page (0-based) the reference box starts on.
  void SetSource(void* owner, CCorvanTaviView* view, IPDoc* doc, const std::string& path, int startPage);

 protected:
  bool TransferDataToWindow() override;
  // Builds the placement part and, with a source, the file and range parts into top.
  void AddInsertControls(wxSizer* top);
  void SavePosition(const char* name);

  void* owner_ = nullptr;
  IPDoc* doc_ = nullptr;
  std::string path_;
  int targetCount_ = 0;
  int startPage_ = 0;
  TaviPlacementControls* placement_ = nullptr;
  wxStaticText* fileName_ = nullptr;  // 1509

 private:
  void OnOK(wxCommandEvent& event);
  bool withSource_;
};
