// The font problem report: checks the document's fonts (all text, the text between two
// tokens, or the text fields) against a character set file, lets the engine embed what it can
// from the installed fonts, writes an HTML report and opens it in the browser, then walks the
// user through the text set in fonts that miss characters (Next Problem). OK does not close the
// dialog; its results live until the next OK, the next SetContext or the dialog's end. The
// frame, the view and the preferences record are borrowed. User-interface thread.
#pragma once
#include <cstdint>
#include <string>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class CMainFrame;
struct CorvanPreferences;
struct IPColour;
struct IPFontAudit;
struct IPTokenCheckResult;
struct KVOFind;
class wxButton;
class wxCheckBox;
class wxRadioButton;
class wxTextCtrl;

class FontReportDialog : public CBCGPDialogStyled {
 public:
  explicit FontReportDialog(wxWindow* parent);
  ~FontReportDialog() override;
  // Frees earlier results; takes the character set path and the bold/italic choice from the
  // preferences record. Before DoModal.
  void SetContext(CMainFrame* frame, CCorvanTaviView* view, CorvanPreferences* prefs);
  int DoModal();

  // The check and the report (OK): false when nothing was reported (a missing character set
  // file, a failed check, the file choice cancelled). reportPath is the file to write; empty
  // asks for it.
  bool Report(const std::string& reportPath = std::string());
  // The next text in a font that misses characters, opened in the text editor.
  void NextProblem();
  bool HasMissingCharacters() const;

 private:
  void FreeResults();
  bool Check(const std::string& charset);
  void UpdateTokenEdits();
  // The problem font list: the document's fonts, then the installed ones.
  void FillFontList();

  CMainFrame* frame_ = nullptr;
  CCorvanTaviView* view_ = nullptr;
  CorvanPreferences* prefs_ = nullptr;
  int boldItalic_ = 0;
  // Results of the last OK.
  IPTokenCheckResult* tokens_ = nullptr;
  IPFontAudit* examined_ = nullptr;  // owned unless it is the token result's
  int32_t examinedCount_ = 0;
  IPFontAudit* allFonts_ = nullptr;
  int32_t allFontsCount_ = 0;
  IPColour* colourSpaces_ = nullptr;
  int32_t colourSpaceCount_ = 0;
  KVOFind* find_ = nullptr;
  IPFontAudit* problem_ = nullptr;
  int32_t position_ = 0;
  bool fontsPending_ = false;  // the font list is still to be filled for this showing

  wxRadioButton* allText_ = nullptr;     // 1015
  wxRadioButton* tokenText_ = nullptr;   // 1637
  wxRadioButton* fields_ = nullptr;      // 1638
  wxTextCtrl* startToken_ = nullptr;     // 1639
  wxTextCtrl* endToken_ = nullptr;       // 1640
  wxCheckBox* boldItalicBox_ = nullptr;  // 1091
  wxCheckBox* colourSpacesBox_ = nullptr;  // 1142
  wxTextCtrl* charset_ = nullptr;        // 1656
  wxButton* next_ = nullptr;             // 1235
  CCustFontComboBox* font_ = nullptr;    // 1177
  wxButton* applyAll_ = nullptr;         // 1237
};
