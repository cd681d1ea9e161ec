// The typed attributes the application keeps in an object's dictionary for later automatic
// processing (a text block's "GalleyAttributes", a page's "PageAttributes", an area's
// "AreaAttributes"), as the attribute description of the product lists them: Property/Value
// rows, the selected row's value edited with a control of its type (a text, True/False, or the
// allowed values), written into the dictionary on OK.
#pragma once
#include <cstdint>
#include <string>

#include <wx/string.h>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxChoice;
class wxListEvent;
class wxListView;
class wxStaticText;
class wxTextCtrl;
struct IPDict;
struct IPDoc;
struct IPVis;
struct ezxml;
struct ipDictAttrib;

class DictAttributesDlg : public CBCGPDialogStyled {
 public:
  // The section names the attribute set ("PageAttributes", ...); the dictionary may be null
  // (one is then made from the description); object is the text block or image, may be null.
  DictAttributesDlg(IPDoc* doc, IPDict* dict, IPVis* object, const char* section, const wxString& caption,
                    CCorvanTaviView* view, wxWindow* parent);
  ~DictAttributesDlg() override;
  // The rows of the dictionary for the type name (empty: the dictionary's own or the first
  // set); false (the dialog closes as cancelled) without rows.
  bool FillList(const char* typeName);
  // The editor of the row's type shown for the row.
  void ShowEditor(int row);
  // The shown editor's value into the current row (numbers checked first).
  void CommitValue();
  // The dictionary written to (made from the description when none was given).
  IPDict* GetDictionary() const { return dict_; }

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnRowSelected(wxListEvent& event);
  void FreeLists();
  // The text a row shows for its value.
  wxString RowText(int row) const;

  wxListView* list_ = nullptr;
  CCorvanTaviView* view_;
  std::string section_;
  IPVis* object_;
  IPDict* dict_;
  IPDict* parentDict_ = nullptr;
  IPDoc* doc_;
  int row_ = 0;
  ipDictAttrib* rows_ = nullptr;
  int32_t rowCount_ = 0;
  const char** types_ = nullptr;
  int32_t typeCount_ = 0;
  ezxml* description_ = nullptr;
  wxString caption_;
  wxString trueText_ = "True", falseText_ = "False";
  wxStaticText* name_ = nullptr;
  wxTextCtrl* value_ = nullptr;
  wxChoice* boolean_ = nullptr;
  wxChoice* choices_ = nullptr;
  wxChoice* type_ = nullptr;
  bool filling_ = false;
};
