// The glyph reader (see GlyphReader.h).
#include "windows/source/tavi/GlyphReader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "global/kvoError.h"
#include "ipd/ipfont.h"
#include "ipd/ippage.h"
#include "platform/ocr/ocrengine.h"
#include "rip/rip.h"

const char kGlyphReaderAllowed[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

namespace {

// Glyph size in pixels an em, and the resolution the image claims (about 15 points).
constexpr float kGlyphPixels = 64;
constexpr int kGlyphResolution = 300;

std::u16string wide(const std::string& s) {
  std::u16string out;
  for (unsigned char c : s) out += static_cast<char16_t>(c);
  return out;
}

// A glyph's text without the spaces the engine puts between words: the lead letters and the
// glyph (or a glyph's parts) may be taken for words of their own.
std::u16string glyphText(const char16_t* read) {
  std::u16string text(read);
  text.erase(std::remove(text.begin(), text.end(), u' '), text.end());
  return text;
}

}  // namespace

GlyphReader::GlyphReader() = default;

GlyphReader::~GlyphReader() { Release(); }

void GlyphReader::Release() {
  if (!engine_) return;
  // Image, recogniser, configuration, engine, in this order.
  if (img_) engine_->Img_Destroy(img_);
  if (ocr_) engine_->Ocr_Destroy(ocr_);
  if (cfg_) engine_->Cfg_Destroy(cfg_);
  engine_->Engine_Uninitialize();
  img_ = ocr_ = cfg_ = 0;
  engine_.reset();
}

bool GlyphReader::Start(const char* language, std::string* error) {
  Release();
  engine_ = std::make_unique<OcrEngine>();
  auto failed = [&](const std::string& why) {
    if (error) *error = why;
    Release();
    return false;
  };
  if (!engine_->Loaded() || ocrAnswerFailed(engine_->Engine_Initialize()))
    return failed(engine_->LastErrorText().empty() ? "the text recognition library is not installed" : engine_->LastErrorText());
  if (ocrAnswerFailed(engine_->Cfg_Create(&cfg_))) return failed("the recognition settings could not be made");
  for (const char* name : kOcrLanguageNames) engine_->Cfg_SetOption(cfg_, 0, wide(std::string("Languages/") + name).c_str(), u"0");
  std::string chosen = language && *language ? language : "English";
  engine_->Cfg_SetOption(cfg_, 0, wide("Languages/" + chosen).c_str(), u"1");
  engine_->Cfg_SetOption(cfg_, 0, u"Recognition/SingleLine", u"1");
  engine_->Cfg_SetOption(cfg_, 0, u"Recognition/Whitelist", wide(kGlyphReaderAllowed).c_str());
  if (ocrAnswerFailed(engine_->Ocr_Create(cfg_, &ocr_)) || ocrAnswerFailed(engine_->Img_Create(ocr_, &img_)))
    return failed("the recogniser could not be made");
  if (ocrAnswerFailed(engine_->Img_Prepare(img_))) return failed(engine_->LastErrorText());
  return true;
}

bool GlyphReader::Recognise(const char* file, char16_t* buffer, int length, int* confidence, std::string* error) {
  std::u16string path = wide(file);
  uint32_t rc = engine_->Img_LoadFile(img_, path.c_str());
  if (!ocrAnswerFailed(rc)) rc = engine_->Img_OCR(img_, 0, 255, OCR_RUN_WAIT);
  if (ocrAnswerFailed(rc)) {
    if (error) *error = engine_->LastErrorText();
    engine_->Img_Unload(img_);
    return false;
  }
  buffer[0] = 0;
  engine_->Img_GetImgText(img_, buffer, length, 0);
  if (confidence) {
    uint32_t c = engine_->Img_GetCharConfidence(img_, 0);
    *confidence = ocrAnswerFailed(c) ? 0 : static_cast<int>(c);
  }
  engine_->Img_Unload(img_);
  return true;
}

bool GlyphReader::ReadLine(const char* file, char16_t* buffer, int length, std::string* error) {
  if (!engine_ || !file || !buffer || length < 1) {
    if (error) *error = "the glyph reader is not started";
    return false;
  }
  // The recogniser joins the words of a line when the space is not among the characters it
  // looks for: the line's gaps are what pairs its text with the line's chars.
  engine_->Cfg_SetOption(cfg_, 0, u"Recognition/Whitelist", wide(std::string(kGlyphReaderAllowed) + " ").c_str());
  bool ok = Recognise(file, buffer, length, nullptr, error);
  engine_->Cfg_SetOption(cfg_, 0, u"Recognition/Whitelist", wide(kGlyphReaderAllowed).c_str());
  return ok;
}

GlyphReader::Result GlyphReader::Read(IPPage* page, IPFont* font, int code, std::u16string* character, std::string* error) {
  character->clear();
  if (!engine_ || !page || !font) {
    if (error) *error = "the glyph reader is not started";
    return kFailed;
  }
  IPDoc* doc = ipPageGetDoc(page);
  IPFont* sans = doc ? ipDocGetFallbackFont(doc) : nullptr;
  const int lead[2] = {'H', 'x'};
  // A glyph that draws nothing on its own is empty; one the lead letters cannot accompany is
  // read alone.
  char* alone = ripGetCharacterLineImage(page, nullptr, nullptr, 0, font, kGlyphPixels, code, kGlyphResolution);
  kvoClearError();
  if (!alone) return kEmpty;
  char* line = sans ? ripGetCharacterLineImage(page, sans, lead, 2, font, kGlyphPixels, code, kGlyphResolution) : nullptr;
  kvoClearError();
  std::u16string text;
  char16_t buffer[10] = {};
  int confidence = 0;
  bool ok = true;
  if (line) {
    ok = Recognise(line, buffer, 10, &confidence, error);
    text = glyphText(buffer);
    unlink(line);
    free(line);
    if (ok && text.size() > 2 && text[0] == u'H' && text[1] == u'x') {
      std::u16string rest = text.substr(2);
      size_t n = rest[0] >= 0xD800 && rest[0] < 0xDC00 && rest.size() > 1 ? 2 : 1;
      *character = rest.substr(0, n);
      // A ligature's glyph is read as its letters: it stands for the ligature's character.
      static const struct {
        const char16_t* letters;
        char16_t ligature;
      } kLigatures[] = {{u"ff", 0xFB00}, {u"fi", 0xFB01}, {u"fl", 0xFB02}, {u"ffi", 0xFB03}, {u"ffl", 0xFB04}};
      for (const auto& l : kLigatures)
        if (rest == l.letters) *character = std::u16string(1, l.ligature);
      unlink(alone);
      free(alone);
      return kRead;
    }
  }
  if (ok) {
    ok = Recognise(alone, buffer, 10, &confidence, error);
    text = glyphText(buffer);
  }
  unlink(alone);
  free(alone);
  if (!ok) return kFailed;
  // Alone, a glyph is taken only when it was read as one sure character.
  size_t n = !text.empty() && text[0] >= 0xD800 && text[0] < 0xDC00 && text.size() > 1 ? 2 : 1;
  if (text.empty() || text.size() != n || confidence < kGlyphReaderLoneConfidence) return kUnsure;
  *character = text;
  return kRead;
}
