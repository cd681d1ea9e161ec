// The font browser's services that other windows use without opening it, on the one instance
// the main frame keeps: the document's and the installed font lists (built by LoadFontLists and
// kept until it runs again) and loading a font into the document by name, with one fallback
// to the last used font name. Its window, the font browser, lists the families of both lists
// (recently used ones first) with their variations, a filter and a large preview of the chosen
// variation, and applies the chosen font to the selected text objects, the edited text's
// selection, or else the text format bar.
#pragma once
#include <cstdint>
#include <string>

class wxWindow;

struct FontListEntry;
struct IPDoc;
struct IPFont;

class FontDlg {
 public:
  // Clears the lists; with a frame and a document view, the view's document's font list and,
  // unless system fonts are forbidden, the installed list (under a wait cursor).
  void LoadFontLists();
  // The font of the name loaded into the active document; null without a frame, view or
  // document, or when neither the name nor the last used font name loads.
  IPFont* LoadFontByName(const std::u16string& name);
  // The font of a UTF-8 name for the document: an installed font of its display name, else the
  // document's font of that name; when neither, the last used font name (shown on the text
  // format bar) the same way, once. A loaded name is recorded as recently added. listIndex
  // (-1: none), kind (1 document-kind) and flags are the loading request's.
  IPFont* FindFont(IPDoc* doc, const char* name, int listIndex, int kind, int flags);

  // The sample text (the selection's; empty for none) and the selection's common font name
  // (empty: "No Common Font") of the next opening.
  void SetSelectionContext(const std::u16string& sample, const std::u16string& fontName);
  // The browser, modal: wxID_OK after the chosen font was applied, else wxID_CANCEL.
  int DoModal(wxWindow* parent);
  const std::u16string& Sample() const { return sample_; }
  const std::string& SelectionFontName() const { return selectionFont_; }
  // The file of the most recent preview rendered in this run.
  std::string lastRendering;

  FontListEntry* documentFonts = nullptr;  // the document's (owned by it)
  int32_t documentCount = 0;
  FontListEntry* installedFonts = nullptr;  // the installed list (kept by the engine)
  int32_t installedCount = 0;

 private:
  IPFont* LoadDisplayName(IPDoc* doc, const char* name);
  std::u16string sample_;
  std::string selectionFont_ = "No Common Font";
};
