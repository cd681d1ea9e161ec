// Rich text reader: a group stack of character states over a tokenizer of control words.
#include "windows/source/utils/RtfReader.h"

#include "global/icharconv.h"

#include <iconv.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Limit on saved states, not on accepted input: Run pushes one CharState for each "{" up to this
// many, and beyond that it only counts braces until the excess groups have closed.
constexpr int kMaxDepth = 64;

// What a group saves and restores: "{" pushes a copy and "}" brings the old values back. A
// destination's skip and table flags therefore end with its group, with no closing code of their
// own.
struct CharState {
  // -1 normally matches no font table entry, which leaves the face name empty and makes Decode use
  // the document's code page.
  int font = -1;
  int halfPoints = 24;  // \fs: 12 points until the text sets a size
  bool sizeSet = false;
  int style = 0;
  int riseHalfPoints = 0;
  int colour = 0;  // index into the colour table; 0 the automatic colour
  int skipCount = 1;  // \uc: fallback chars after \u
  int skip = 0;       // the destination is not shown
  int table = 0;      // 1 font table, 2 colour table
};

// Lengths are in twips, 20 to a point. Emit reads them only when a paragraph mark comes, so the
// values in force at the mark decide the paragraph.
struct ParaState {
  int align = RtfChar::kLeft;
  int firstTwips = 0, leftTwips = 0, rightTwips = 0;
};

struct FontEntry {
  std::string name;
  bool serif = false;
  // -1 is no key of Decode's charset table, so an entry without \fcharset falls back to the
  // document's code page.
  int charset = -1;
};

struct Colour {
  int red = 0, green = 0, blue = 0;
  // Tells an entry with no components, which means the automatic colour, from a real black:
  // "\red0\green0\blue0;" is set, a bare ";" is not.
  bool set = false;
};

// Single pass over the bytes that turns rich text into RtfChar values. Run splits the input into
// braces, control words and plain bytes; ControlWord parses a word and its number, and Word
// applies it to the state. Shown characters reach Emit by two ways: Byte for code-page bytes,
// which may need Decode, and Text for characters already known as Unicode. Emit stamps each with
// the state of that moment, so formatting must be applied before the text it governs. An object
// serves one Run, which uses up the input and the output.
class Reader {
 public:
  // The data is not copied, so it must outlive the reader; it needs no final zero, since reads are
  // checked against end_.
  Reader(const char* data, size_t length) : p_(data), end_(data + length) {}

  std::vector<RtfChar> Run() {
    // The signature is only looked at, not consumed, so the first "{" goes through the loop and
    // pushes the default state as the document's own group.
    if (end_ - p_ < 5 || std::strncmp(p_, "{\\rtf", 5) != 0) return {};
    int depth = 0;  // groups open beyond the stack (too deep)
    while (p_ < end_) {
      char c = *p_++;
      if (c == '{') {
        if (static_cast<int>(stack_.size()) >= kMaxDepth) {
          depth++;
          continue;
        }
        stack_.push_back(state_);
        continue;
      }
      if (c == '}') {
        if (depth > 0) {
          depth--;
          continue;
        }
        if (state_.table == 1) EndFontEntry();
        if (stack_.empty()) break;
        state_ = stack_.back();
        stack_.pop_back();
        if (stack_.empty()) break;  // the document's own group closed: nothing after it counts
        continue;
      }
      if (depth > 0) {
        // An escaped brace is text and must not be counted, or the depth would no longer match the
        // real groups; the character after a backslash is therefore stepped over unread.
        if (c == '\\' && p_ < end_) p_++;
        continue;
      }
      if (c == '\\') {
        ControlWord();
        continue;
      }
      // Raw line ends in RTF only wrap the source; paragraph and line breaks come as control
      // words.
      if (c == '\r' || c == '\n') continue;
      Byte(static_cast<unsigned char>(c));
    }
    // (iconv_t)-1 is what iconv_open returns on failure and also the value before the first use,
    // so there is nothing to close then.
    if (iconv_ != reinterpret_cast<iconv_t>(-1)) iconv_close(iconv_);
    return std::move(out_);
  }

 private:
  const char* p_;
  const char* end_;
  std::vector<CharState> stack_;
  CharState state_;
  ParaState para_;
  // The fonts and colours are kept outside the state stack because their table groups close before
  // the text that refers to them.
  std::map<int, FontEntry> fonts_;
  int fontNumber_ = -1;  // the font table entry being read
  std::vector<Colour> colours_;
  Colour colour_;
  std::vector<RtfChar> out_;
  int codePage_ = 1252;
  int pendingSkip_ = 0;  // fallback chars still to skip after \u
  iconv_t iconv_ = reinterpret_cast<iconv_t>(-1);
  int iconvPage_ = 0;

  void EndFontEntry() {
    if (fontNumber_ < 0) return;
    std::string& name = fonts_[fontNumber_].name;
    while (!name.empty() && (name.back() == ';' || name.back() == ' ')) name.pop_back();
    size_t semi = name.find(';');
    if (semi != std::string::npos) name.resize(semi);
    fontNumber_ = -1;
  }

  // A text byte: in the font table a name char, in the colour table ";" ends an entry.
  void Byte(unsigned char c) {
    // Entries are numbered by their ";". In "{\colortbl;\red255\green0\blue0;}" the first ";"
    // stores an unset entry 0 and the second stores red as entry 1, which \cf1 then picks.
    if (state_.table == 2) {
      if (c == ';') {
        colours_.push_back(colour_);
        colour_ = Colour{};
      }
      return;
    }
    if (state_.table == 1) {
      if (fontNumber_ >= 0 && !state_.skip) fonts_[fontNumber_].name.push_back(static_cast<char>(c));
      if (c == ';') EndFontEntry();
      return;
    }
    if (state_.skip) return;
    if (pendingSkip_ > 0) {
      pendingSkip_--;
      return;
    }
    if (c < 0x80) {
      Emit(c);
      return;
    }
    Emit(Decode(c));
  }

  // A byte of the font's or the document's code page as Unicode (U+FFFD when unknown).
  uint32_t Decode(unsigned char c) {
    // The font's character set wins over \ansicpg, since one document can mix scripts by font; a
    // charset that is not in the table keeps the document's page.
    int page = codePage_;
    auto f = fonts_.find(state_.font);
    if (f != fonts_.end()) {
      static const std::map<int, int> kCharsetPages = {{0, 1252}, {128, 932}, {129, 949}, {134, 936}, {136, 950},
                                                        {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255},
                                                        {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},
                                                        {238, 1250}};
      auto cp = kCharsetPages.find(f->second.charset);
      if (cp != kCharsetPages.end()) page = cp->second;
    }
    // The converter is kept from byte to byte and reopened only when the page changes. The page is
    // recorded even when opening fails, so an unknown page is not tried again for each byte; those
    // bytes give U+FFFD.
    if (page != iconvPage_) {
      if (iconv_ != reinterpret_cast<iconv_t>(-1)) iconv_close(iconv_);
      char name[32];
      snprintf(name, sizeof name, "CP%d", page);
      iconv_ = iconv_open("UTF-32LE", name);
      iconvPage_ = page;
    }
    if (iconv_ == reinterpret_cast<iconv_t>(-1)) return 0xFFFD;
    // Double-byte pages take the next \'hh as the second byte.
    char in[2] = {static_cast<char>(c), 0};
    size_t inLen = 1;
    // p_ already stands behind the first byte, so the next escape is only peeked at here and
    // consumed at the end if the pair proves valid.
    if ((page == 932 || page == 936 || page == 949 || page == 950) && end_ - p_ >= 4 && p_[0] == '\\' &&
        p_[1] == '\'' && std::isxdigit(static_cast<unsigned char>(p_[2])) &&
        std::isxdigit(static_cast<unsigned char>(p_[3]))) {
      char hex[3] = {p_[2], p_[3], 0};
      in[1] = static_cast<char>(std::strtol(hex, nullptr, 16));
      inLen = 2;
    }
    // Room for exactly one UTF-32 character. The little-endian form brings no byte-order mark, so
    // on a little-endian machine the four bytes are the code point itself.
    uint32_t u = 0;
    char* ip = in;
    char* op = reinterpret_cast<char*>(&u);
    size_t outLeft = sizeof u;
    size_t left = inLen;
    // Puts the converter back to its initial state, so nothing left from an earlier failed byte
    // affects this one.
    iconv(iconv_, nullptr, nullptr, nullptr, nullptr);
    // Two single-byte characters also land here, because the second does not fit into u. On page
    // 932, \'82\'a0 is a pair and gives U+3042, while \'b1\'b2 fails as a pair and is retried as
    // \'b1 alone, U+FF71.
    if (iconv(iconv_, &ip, &left, &op, &outLeft) == static_cast<size_t>(-1) && inLen == 2) {
      // Not a pair: the single byte alone.
      iconv(iconv_, nullptr, nullptr, nullptr, nullptr);
      ip = in;
      left = 1;
      op = reinterpret_cast<char*>(&u);
      outLeft = sizeof u;
      inLen = 1;
      if (iconv(iconv_, &ip, &left, &op, &outLeft) == static_cast<size_t>(-1)) return 0xFFFD;
    } else if (outLeft == sizeof u) {
      return 0xFFFD;
    }
    // Steps over the second \'hh only when it was used; otherwise the main loop reads it as a
    // character of its own.
    if (inLen == 2) p_ += 4;
    return u;
  }

  void Emit(uint32_t code) {
    if (state_.skip || state_.table) return;
    RtfChar ch;
    ch.code = code;
    // A paragraph mark carries paragraph values in place of font, size and colour. With
    // \li720\fi-360 the first-line indent is (720 - 360) / 20 = 18 points and the hanging offset
    // 360 / 20 = 18, so later lines start at 36.
    if (code == 13) {
      ch.style = para_.align;
      ch.firstIndent = static_cast<float>(para_.leftTwips + para_.firstTwips) / 20.0f;
      ch.offset = static_cast<float>(-para_.firstTwips) / 20.0f;
      ch.rightIndent = static_cast<float>(para_.rightTwips) / 20.0f;
      out_.push_back(ch);
      return;
    }
    ch.style = state_.style;
    auto f = fonts_.find(state_.font);
    if (f != fonts_.end()) {
      ch.font = f->second.name;
      if (f->second.serif) ch.style |= RtfChar::kSerif;
    }
    ch.size = static_cast<float>(state_.halfPoints) / 2.0f;
    ch.rise = static_cast<float>(state_.riseHalfPoints) / 2.0f;
    // Index 0, an index past the table and an unset entry all leave the character without a colour
    // of its own.
    if (state_.colour > 0 && state_.colour < static_cast<int>(colours_.size()) && colours_[state_.colour].set) {
      const Colour& c = colours_[state_.colour];
      ch.coloured = true;
      ch.red = static_cast<uint8_t>(c.red);
      ch.green = static_cast<uint8_t>(c.green);
      ch.blue = static_cast<uint8_t>(c.blue);
    }
    out_.push_back(ch);
  }

  // Called with p_ just behind the backslash. A non-letter makes a one-character control symbol,
  // which takes neither a number nor a delimiting space.
  void ControlWord() {
    if (p_ >= end_) return;
    char c = *p_;
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      p_++;
      switch (c) {
        case '\'': {
          // Without two hex digits only the \' is consumed, and what follows is read as ordinary
          // text.
          if (end_ - p_ < 2 || !std::isxdigit(static_cast<unsigned char>(p_[0])) ||
              !std::isxdigit(static_cast<unsigned char>(p_[1])))
            return;
          char hex[3] = {p_[0], p_[1], 0};
          p_ += 2;
          Byte(static_cast<unsigned char>(std::strtol(hex, nullptr, 16)));
          return;
        }
        case '*': state_.skip = 1; return;  // an optional destination: its text is not shown
        case '~': Text(0xA0); return;
        case '-': Text(0xAD); return;
        case '_': Text(0x2011); return;
        case '\\': case '{': case '}': Byte(static_cast<unsigned char>(c)); return;
        case '\r': case '\n': Text(13); return;  // "\" before a line end is \par
        case '\t': Text(9); return;
        default: return;
      }
    }
    // Letters past the 32nd are read but not kept, so an overlong word matches nothing and its
    // tail does not spill into the text.
    std::string word;
    while (p_ < end_ && std::isalpha(static_cast<unsigned char>(*p_)) && word.size() < 32) word.push_back(*p_++);
    while (p_ < end_ && std::isalpha(static_cast<unsigned char>(*p_))) p_++;
    bool hasArg = false;
    long arg = 0;
    bool negative = false;
    if (p_ < end_ && *p_ == '-') {
      negative = true;
      p_++;
    }
    int digits = 0;
    while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) {
      // Digits after the tenth are consumed without being added, which bounds the value while the
      // whole number still leaves the input.
      if (digits < 10) arg = arg * 10 + (*p_ - '0');
      digits++;
      p_++;
      hasArg = true;
    }
    if (negative) arg = -arg;
    // One space ends the control word and belongs to it; a second one is text.
    if (p_ < end_ && *p_ == ' ') p_++;
    Word(word, hasArg, static_cast<int>(arg));
  }

  // A char the text shows, not a byte of a code page (no fallback skipping).
  void Text(uint32_t code) {
    if (state_.table || state_.skip) return;
    if (pendingSkip_ > 0) {
      pendingSkip_--;
      return;
    }
    Emit(code);
  }

  // "\b" and "\b1" set the bit, "\b0" clears it.
  void Toggle(int bit, bool hasArg, int arg) {
    if (!hasArg || arg != 0) state_.style |= bit;
    else state_.style &= ~bit;
  }

  // The order of the tests matters: skipped destinations and the two table words come first, then
  // a table takes its own words and returns, so that \f inside the font table starts an entry and
  // does not select a font.
  void Word(const std::string& w, bool hasArg, int arg) {
    // Destinations whose text is not shown.
    static const char* const kSkipped[] = {"stylesheet", "info",    "pict",    "header",  "footer",  "headerl",
                                           "headerr",    "headerf", "footerl", "footerr", "footerf", "object",
                                           "fldinst",    "xmlnstbl", "listtable", "listoverridetable",
                                           "revtbl",     "rsidtbl", "generator", "themedata", "colorschememapping",
                                           "latentstyles", "datastore", "filetbl", "private", "bkmkstart",
                                           "bkmkend",    "footnote", "annotation", "atnid", "atnauthor"};
    for (const char* s : kSkipped)
      if (w == s) {
        state_.skip = 1;
        return;
      }
    if (w == "fonttbl") {
      state_.table = 1;
      return;
    }
    if (w == "colortbl") {
      state_.table = 2;
      colours_.clear();
      colour_ = Colour{};
      return;
    }
    if (state_.table == 1) {
      if (w == "f" && hasArg) {
        fontNumber_ = arg;
        // A number defined again replaces the earlier entry, so no old name or charset is left to
        // mix with the new one.
        fonts_[arg] = FontEntry{};
      } else if (w == "froman" && fontNumber_ >= 0) {
        fonts_[fontNumber_].serif = true;
      } else if (w == "fcharset" && fontNumber_ >= 0) {
        fonts_[fontNumber_].charset = arg;
      } else if (w == "panose" || w == "falt") {
        state_.skip = 1;
      }
      return;
    }
    if (state_.table == 2) {
      if (w == "red") colour_.red = arg & 255, colour_.set = true;
      else if (w == "green") colour_.green = arg & 255, colour_.set = true;
      else if (w == "blue") colour_.blue = arg & 255, colour_.set = true;
      return;
    }
    if (w == "ansicpg" && hasArg) codePage_ = arg;
    else if (w == "f" && hasArg) state_.font = arg;
    else if (w == "fs" && hasArg && arg > 0 && arg < 32768) state_.halfPoints = arg;
    else if (w == "b") Toggle(RtfChar::kBold, hasArg, arg);
    else if (w == "i") Toggle(RtfChar::kItalic, hasArg, arg);
    else if (w == "strike" || w == "striked") Toggle(RtfChar::kStrike, hasArg, arg);
    else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "ulth" || w == "uldash")
      Toggle(RtfChar::kUnderline, hasArg, arg);
    else if (w == "ulnone") state_.style &= ~RtfChar::kUnderline;
    else if (w == "sub") state_.style = (state_.style & ~RtfChar::kSuper) | RtfChar::kSub;
    else if (w == "super") state_.style = (state_.style & ~RtfChar::kSub) | RtfChar::kSuper;
    else if (w == "nosupersub") state_.style &= ~(RtfChar::kSub | RtfChar::kSuper);
    else if (w == "up") state_.riseHalfPoints = hasArg ? arg : 6;
    else if (w == "dn") state_.riseHalfPoints = -(hasArg ? arg : 6);
    else if (w == "cf" && hasArg) state_.colour = arg;
    else if (w == "plain") {
      int font = state_.font;
      state_.style = 0;
      state_.halfPoints = 24;
      state_.riseHalfPoints = 0;
      state_.colour = 0;
      state_.font = font;
    } else if (w == "pard") para_ = ParaState{};
    else if (w == "ql") para_.align = RtfChar::kLeft;
    else if (w == "qc") para_.align = RtfChar::kCentre;
    else if (w == "qr") para_.align = RtfChar::kRight;
    else if (w == "qj") para_.align = RtfChar::kJustify;
    else if (w == "fi") para_.firstTwips = arg;
    else if (w == "li") para_.leftTwips = arg;
    else if (w == "ri") para_.rightTwips = arg;
    else if (w == "par") Text(13);
    else if (w == "line") Text(11);
    else if (w == "tab") Text(9);
    else if (w == "emdash") Text(0x2014);
    else if (w == "endash") Text(0x2013);
    else if (w == "bullet") Text(0x2022);
    else if (w == "lquote") Text(0x2018);
    else if (w == "rquote") Text(0x2019);
    else if (w == "ldblquote") Text(0x201C);
    else if (w == "rdblquote") Text(0x201D);
    else if (w == "uc" && hasArg && arg >= 0 && arg < 16) state_.skipCount = arg;
    else if (w == "u" && hasArg) {
      uint32_t u = static_cast<uint32_t>(arg < 0 ? arg + 65536 : arg) & 0xFFFF;
      // A surrogate pair comes as two \u words.
      if (u >= 0xDC00 && u <= 0xDFFF && !out_.empty() && out_.back().code >= 0xD800 && out_.back().code <= 0xDBFF) {
        out_.back().code = 0x10000 + ((out_.back().code - 0xD800) << 10) + (u - 0xDC00);
      } else {
        pendingSkip_ = 0;
        Text(u);
      }
      pendingSkip_ = state_.skipCount;
    }
  }
};

}  // namespace

std::vector<RtfChar> rtfReadChars(const char* data, size_t length) {
  if (!data) return {};
  return Reader(data, length).Run();
}

// Formatting is dropped. Surrogate pairs were joined while reading, so a value still in the
// surrogate range is a lone half and becomes U+FFFD, because UTF-8 cannot carry it; values above
// 0x10FFFF are left out.
std::string rtfPlainText(const std::vector<RtfChar>& chars) {
  std::string out;
  for (const RtfChar& c : chars) {
    if (c.code == 13 || c.code == 11) out.push_back('\n');
    else if (c.code >= 0xD800 && c.code <= 0xDFFF) out += "\xEF\xBF\xBD";
    else if (c.code <= 0x10FFFF) {
      char bytes[8];
      out.append(bytes, static_cast<size_t>(iUTF8EncodePoint(c.code, bytes)));
    }
  }
  return out;
}
