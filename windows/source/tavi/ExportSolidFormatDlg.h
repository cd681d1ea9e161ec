// Export through the conversion kit: the format dialog, the choice of the output file or
// folder, the worker that readies the kit and runs the conversion driver inside the progress
// dialog, and the texts of the kit's progress messages. The format table is string 943:
// entries "description:keyword:extension" separated by "|". User-interface thread only.
#pragma once
#include <wx/dialog.h>

#include <string>

#include "global/ichar.h"
#include "runway2/kvoSolidConvert.h"

class CProgressDialog;
class wxChoice;
class wxRadioButton;
class wxTextCtrl;

// Format table lookups (exact, case-sensitive; "" when not found).
std::string solidFormatDescription(const std::string& keyword);
std::string solidFormatKeyword(const std::string& description);
std::string solidFormatExtension(const std::string& keyword);

// The output name proposed for a document: its file name without folder and extension, with
// "-%03d" (first page) or "-%03d-%03d" unless every page is converted, and "-KEYWORD" when the
// extension is "pdf".
std::string solidDefaultName(const KVOSolidJob& job, const std::string& documentPath);
// The chosen path with "." and the extension appended unless it already holds them.
std::string solidWithExtension(const std::string& path, const std::string& extension);

// Dialog 4867 "Export PDF": a format, or the document's images or its pages as images, and a
// page range with an even/odd restriction, for a document of pageCount pages whose current
// page (0-based) is currentPage.
class ExportSolidFormatDlg : public wxDialog {
 public:
  ExportSolidFormatDlg(wxWindow* parent, const std::string& documentPath, int pageCount, int currentPage);
  // Preselects a format without showing the dialog.
  void SelectFormat(const char* keyword);
  KVOSolidJob& Job() { return job_; }
  const std::string& Description() const { return description_; }

 private:
  void OnInitDialog();
  void OnFormatChange();
  void OnOK();
  std::string documentPath_;
  std::string description_;
  KVOSolidJob job_{};
  int pageCount_;
  int currentPage_;
  wxRadioButton* format_ = nullptr;
  wxRadioButton* images_ = nullptr;
  wxRadioButton* pages_ = nullptr;
  wxChoice* list_ = nullptr;
  wxRadioButton* current_ = nullptr;
  wxRadioButton* all_ = nullptr;
  wxRadioButton* range_ = nullptr;
  wxTextCtrl* first_ = nullptr;
  wxTextCtrl* last_ = nullptr;
  wxChoice* restrict_ = nullptr;
};

// The output file (a save dialog) or folder (a folder picker for image output) for the request;
// a new istr (free()) or null when the user cancels.
istr chooseSolidOutput(wxWindow* parent, KVOSolidJob* job, const std::string& documentPath,
                       const std::string& description);
// The progress dialog's worker: readies the kit and converts. 0 or the error code.
int exportSolidWorker(CProgressDialog* dialog, KVOSolidJob* job);
// The wide-message callback of the export's progress record: the kit's message keys become
// the program's texts on the dialog's status line.
void exportSolidMessage(void* dialog, int line, const char16_t* text);
// The kit's program folder (the setting "Conversion Kit Folder"; empty: PATH) and its OCR data
// folder, each at most 512 units with the terminator.
void solidKitFolders(ichar* libraryFolder, ichar* ocrFolder);
