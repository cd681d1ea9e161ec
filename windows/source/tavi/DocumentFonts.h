// The Document Fonts dialog: a table of every font the document uses (full name, type, the
// font actually used or "Embedded", whether it has a Unicode map, its number of glyphs), the
// count, and Remap, which hands the selected font to the glyph remapping dialog once this one
// has closed. The table is sized to its columns. The document's font list is borrowed.
// User-interface thread.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

struct IPDoc;
class wxButton;
class wxStaticText;

class CDocumentFontsTable;

class CDocumentFonts : public CBCGPDialogStyled {
 public:
  CDocumentFonts(wxWindow* parent, IPDoc* doc);
  // Shows "Re&map..." (the frame does).
  void ShowRemap(bool shown);
  // After the dialog: the full name of the font to remap, empty for none.
  const std::string& RemapRequest() const { return remapRequest_; }
  int FontCount() const { return count_; }

 private:
  void Fill();
  void SizeColumns();
  IPDoc* doc_;
  int count_ = 0;
  std::string remapRequest_;
  CDocumentFontsTable* list_ = nullptr;  // 1202
  wxStaticText* number_ = nullptr;       // 1337
  wxButton* replace_ = nullptr;          // 1247
  wxButton* remap_ = nullptr;            // 40046
};
