// The keyboard-shortcut list: every key of the normal table with the command it gives, in the
// table's order, read-only. Close (or Escape) ends it.
#pragma once
#include <wx/dialog.h>

class CShortcuts : public wxDialog {
 public:
  explicit CShortcuts(wxWindow* parent);
  // The rows shown.
  int RowCount() const { return rows_; }

 private:
  int rows_ = 0;
};
