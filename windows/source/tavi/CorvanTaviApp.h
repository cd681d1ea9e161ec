// The application object: starts the program inside its crash guard, brings up the engine for
// the user-interface thread, binds the branding library, loads the interface language and the
// preferences, applies the command line, creates the frame with its view and document and
// opens the first document. A start-up step that fails shows its alert, writes the same line
// to standard error and ends the program with exit code 1.
#pragma once
#include <wx/app.h>

#include <memory>
#include <string>

#include "windows/source/tavi/TaviCommandLineInfo.h"

class Plumex;
class CMainFrame;
class SignatureTrustWin;
class TaviBackgroundChecks;
class wxIdleEvent;

class CCorvanTaviApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
  void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                       const wxChar* msg) override;
  bool OnCmdLineParsed(wxCmdLineParser&) override { return true; }
  void OnInitCmdLine(wxCmdLineParser&) override {}

  Plumex* GetPlumex() const { return plumex_.get(); }
  // The start-up failed (exit code 1).
  bool StartFailed() const { return startFailed_; }
  bool IsReady() const { return ready_; }
  // The window was placed by the command line (its action "manual").
  bool PlacedByCommandLine() const { return cmdInfo_.action == "manual"; }
  // The signature trust store (made once the frame exists; null before).
  SignatureTrustWin* GetSignatureTrust() const { return trust_.get(); }
  // The row of the interface-language table in use.
  int GetLanguageRow() const { return languageRow_; }
  // Index of the ruler units in the units table (from the preferences at start).
  int GetRulerUnitIndex() const { return rulerUnitIndex_; }
  // The check-for-updates command is offered ("RemoveCheckForUpdates" is not "true").
  bool ShowsCheckForUpdates() const { return showCheckForUpdates_; }
  // Offers a newer version that the update check found (once per check).
  void ShowUpdateNotice();

  // Conversion through the kit: "Pages As (Solid)..." (the format dialog), "Recognise Text
  // (Solid OCR)..." (the OCR-mode question), "PDF/A (Solid)..." (refused for an encrypted
  // document), and the run they share (a keyword converts every page without the dialog).
  void OnSolidExport();
  void OnSolidOcr();
  void SaveAsPdfA();
  void OnExportSolid(const char* keyword);

 private:
  void FailStart(const std::string& message);
  void StartBackgroundChecks();
  void OnAppIdle(wxIdleEvent& event);

  std::unique_ptr<Plumex> plumex_;
  CTaviCommandLineInfo cmdInfo_;
  CMainFrame* frame_ = nullptr;
  bool ready_ = false;
  bool startFailed_ = false;
  bool engineUp_ = false;
  int languageRow_ = 0;
  int rulerUnitIndex_ = 1;
  bool showCheckForUpdates_ = true;
  std::unique_ptr<SignatureTrustWin> trust_;
  std::unique_ptr<TaviBackgroundChecks> checks_;
};

wxDECLARE_APP(CCorvanTaviApp);

// The product name of this program.
const char* getProductName(void);
// First line (at most 63 characters, trimmed) of "build.txt" in the installation folder;
// "Unknown" when it cannot be read.
std::string getBuildText(void);
// The file path of the shown document, or null.
const char* getActiveDocPath(void);
// The platform text of the installation.
const char* getPlatformName(void);
// String id of the branding library's resources when it has it, else of the program's own
// (the branding libraries of this platform carry no strings).
std::string loadBrandedString(int id);
// Makes sure the product name is known (dialogs call it first).
void loadProductName(void);
// The application's branding-library binder; null without the application.
Plumex* getPlumex(void);
