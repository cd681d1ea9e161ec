// The glyph reader of the remapping dialog's automatic correction: the OCR engine set up for
// reading single glyphs of a document's fonts. A glyph is read on its baseline after "Hx" in
// the document's fallback sans (so that the reader sees its height against a capital and a
// small letter), one line, only the characters of kGlyphReaderAllowed looked for; when the
// line does not begin with "Hx" the glyph is read alone and taken only when the reader is at
// least kGlyphReaderLoneConfidence percent sure of it. The same engine reads the image of a
// whole text line (ReadLine). User-interface thread.
#pragma once
#include <memory>
#include <string>

class OcrEngine;
struct IPFont;
struct IPPage;

extern const char kGlyphReaderAllowed[];
constexpr int kGlyphReaderLoneConfidence = 80;

class GlyphReader {
 public:
  GlyphReader();
  ~GlyphReader();
  GlyphReader(const GlyphReader&) = delete;
  GlyphReader& operator=(const GlyphReader&) = delete;

  // Loads and prepares the engine for the language (its English name; English when null or
  // empty). false when it cannot read: no library, or no recognition data, with the reason in
  // *error (naming the package to install).
  bool Start(const char* language, std::string* error);

  enum Result {
    kEmpty,   // the glyph draws nothing
    kRead,    // *character holds the glyph's character (UTF-16, one or two units)
    kUnsure,  // drawn, but not read with confidence: for the user to review
    kFailed,  // the engine failed (*error says why): the run should end
  };
  Result Read(IPPage* page, IPFont* font, int code, std::u16string* character, std::string* error);
  // Reads the image file of one text line into buffer (at most length - 1 UTF-16 units and a
  // final 0; the text is cut there). false on an engine error, with the reason in *error.
  bool ReadLine(const char* file, char16_t* buffer, int length, std::string* error);

 private:
  // Recognises the PNG file; the text and the first unit's confidence. false on an engine error.
  bool Recognise(const char* file, char16_t* buffer, int length, int* confidence, std::string* error);
  void Release();
  std::unique_ptr<OcrEngine> engine_;
  int cfg_ = 0, ocr_ = 0, img_ = 0;
};
