// The progress dialog of the translation service's work: a title with a "?" that a detail
// (such as the detected source language) replaces once known, and a worker run modally.
// User-interface thread only.
#pragma once
#include <string>

#include "windows/source/tavi/ProgressDialog.h"

struct ProgBar;

class CCorvanProgress : public CProgressDialog {
 public:
  // titleTemplate holds at most one "?".
  CCorvanProgress(wxWindow* parent, const std::string& titleTemplate);
  // The "?" of the title becomes text (an empty text keeps the "?").
  void SetDetail(const std::string& text);
  // A source of the detail, asked at each progress update (null for none).
  void SetDetailSource(const char* text) { detailSource_ = text; }
  void OnUpdateProgress() override;
  // The last message of the first status line.
  const std::string& LastMessage() const { return statusText(0); }

 private:
  std::string template_;
  std::string detail_;
  const char* detailSource_ = nullptr;
};

// A new progress record bound to the dialog (kvoProgressFree frees it).
ProgBar* createOnlineProgress(CCorvanProgress* dialog);
