// The progress dialog of the content export and of the translation service's work: a title
// with a "?" that a detail (such as the detected source language) replaces once known, and a
// worker run modally. Without a worker of its own the export of its export context is the
// work: its pages, or its article threads. User-interface thread only.
#pragma once
#include <string>

#include "windows/source/tavi/ProgressDialog.h"

struct ExportSettings;
struct ProgBar;

class CCorvanProgress : public CProgressDialog {
 public:
  // titleTemplate holds at most one "?".
  CCorvanProgress(wxWindow* parent, const std::string& titleTemplate);
  // An export run over the context (borrowed; it must outlive the run), of pages by default.
  CCorvanProgress(ExportSettings* context, wxWindow* parent);
  // The worker when one was set; otherwise the export of the context's pages (exportPages)
  // or of its article threads with threadArgument: the export's code, kept as Result().
  int Run() override;
  bool exportPages = true;
  int threadArgument = 0;
  // The "?" of the title becomes text (an empty text keeps the "?").
  void SetDetail(const std::string& text);
  // A source of the detail, asked at each progress update (null for none).
  void SetDetailSource(const char* text) { detailSource_ = text; }
  void OnUpdateProgress() override;
  // The last message of the first status line.
  const std::string& LastMessage() const { return statusText(0); }

 private:
  ExportSettings* context_ = nullptr;
  std::string template_;
  std::string detail_;
  const char* detailSource_ = nullptr;
};

// A new progress record bound to the dialog (kvoProgressFree frees it).
ProgBar* createOnlineProgress(CCorvanProgress* dialog);
