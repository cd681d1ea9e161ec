// Font display names, families, style bits, class replacements and the ECNames table.
#include "ipd/ipfontclassify.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/appshell.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipservices.h"
#include "ipd/ipsettings.h"

namespace {

// Null gives an empty text. Each byte goes through unsigned char because tolower is undefined for
// negative values, which bytes of 0x80 and up would be where char is signed. The length never
// changes, so an offset found in the lowered text also fits the original.
std::string lowerText(const char* s) {
  std::string l = s ? s : "";
  for (char& c : l) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return l;
}

// Only the name is lowered, so word has to be given in lower case. The match is on a substring,
// not on a whole word.
bool hasWord(const char* name, const char* word) { return lowerText(name).find(word) != std::string::npos; }

// Does nothing for a null buffer or a size of 0, which lets callers pass null for a result they do
// not want. A text that is too long is cut, and the result still ends in a zero.
void copyOut(char* out, size_t size, const std::string& s) {
  if (!out || size == 0) return;
  snprintf(out, size, "%s", s.c_str());
}

// Bytes of 0x80 and up count as letters, so the UTF-8 bytes of local names stay when punctuation
// is dropped.
bool alnum(char c) { return isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; }

// Cuts the first occurrence (any case) of word out of s.
bool cutWord(std::string* s, const char* word) {
  // Both texts are lowered byte for byte, so the position found in the copy is the position to
  // erase in s.
  const std::string l = lowerText(s->c_str()), w = lowerText(word);
  const size_t at = l.find(w);
  if (at == std::string::npos) return false;
  s->erase(at, w.size());
  return true;
}

}  // namespace

// The result points into name, or to a constant empty text for null, so it must not be freed and
// lives no longer than name. The six characters before the '+' are not checked: "ABCDEF+Arial"
// gives "Arial", while "Symbol+FPEF" stays whole.
const char* ipFontSkipSubsetPrefix(const char* name) {
  if (!name) return "";
  if (strlen(name) > 6 && name[6] == '+' && strcmp(name + 6, "+FPEF") != 0) return name + 7;
  return name;
}

void ipFontRemoveIdentityH(char* name) {
  if (!name) return;
  std::string s = name;
  // The text only gets shorter, so it fits back into the caller's buffer. The extra byte copies
  // the closing zero.
  if (cutWord(&s, "identityh")) memcpy(name, s.c_str(), s.size() + 1);
}

void ipFontStripNumericPrefix(char* name) {
  if (!name) return;
  size_t i = 0;
  while (isdigit(static_cast<unsigned char>(name[i]))) i++;
  // The digits go only when a '+' follows them: "12+Arial" becomes "Arial", but "12Arial" is left
  // alone. Source and target overlap, hence memmove, and the added 1 moves the closing zero along.
  if (name[i] == '+') memmove(name, name + i + 1, strlen(name + i + 1) + 1);
}

// A family already stored in the font wins and name is then not looked at. Otherwise the family is
// worked out from name and stored, so the first name used for a font decides the answer of later
// calls.
void ipFontMakeFamilyName(IPFont* font, char* out, size_t size, const char* name) {
  if (const char* stored = ipFontGetFamilyName(font)) {
    copyOut(out, size, stored);
    return;
  }
  std::string s = ipFontSkipSubsetPrefix(name);
  for (const char* w : {"Regular", "Oblique", "BoldIt", "Italic", "Roman", "Bold", "Book", "-It", "It"}) cutWord(&s, w);
  // This comes before the '+' test because that test counts from the end: with "*2" still in
  // place, the '+' of a five-character ending would not be fifth from last.
  if (s.size() > 2 && s.compare(s.size() - 2, 2, "*2") == 0) s.resize(s.size() - 2);
  // "Arial+ABCD" has ten characters with the '+' at index 5, so it is cut to "Arial". The size
  // test keeps at least two characters.
  if (s.size() > 6 && s[s.size() - 5] == '+') s.resize(s.size() - 5);
  std::string kept;
  for (char c : s)
    if (alnum(c)) kept += c;
  // Runs after punctuation is gone, so "Arial-BoldMT", by now "ArialMT", ends as "Arial". "PS" is
  // looked for only once "MT" has been dropped, so a name ending in "PS" alone keeps it. Both
  // tests are case-sensitive.
  if (kept.size() > 2 && kept.compare(kept.size() - 2, 2, "MT") == 0) {
    kept.resize(kept.size() - 2);
    if (kept.size() >= 3 && kept.compare(kept.size() - 2, 2, "PS") == 0) kept.resize(kept.size() - 2);
  }
  ipFontSetFamilyName(font, kept.c_str());
  copyOut(out, size, kept);
}

// Cleans the name first, then finds the family, and only then strips the PostScript endings, since
// the family tells where the style part starts. "ABCDEF+Arial-BoldMT" becomes "ArialBoldMT", the
// family is "Arial", and with strip the result is "ArialBold".
void ipFontMakeDisplayName(const IPFont* font, char* out, size_t size, const char* name, char* family,
                           size_t familySize, int strip, const char* givenFamily) {
  const std::string bare = ipFontSkipSubsetPrefix(name);
  std::string s = bare;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, "*2") == 0) s.resize(s.size() - 2);
  if (s.size() > 6 && s[s.size() - 5] == '+') s.resize(s.size() - 5);
  std::string d;
  for (char c : s)
    if (alnum(c)) d += c;
  cutWord(&d, "identityh");
  // A name made up of nothing but removed parts falls back to the name without its prefix, so the
  // result is empty only when that is empty too.
  if (d.empty()) d = bare;
  std::string fam;
  if (givenFamily && *givenFamily) {
    fam = givenFamily;
  } else {
    char buf[512];
    // The const is cast away because finding the family may store it in the font. A caller that
    // gives a family avoids this side effect.
    ipFontMakeFamilyName(const_cast<IPFont*>(font), buf, sizeof buf, bare.c_str());
    fam = buf[0] ? buf : bare;
  }
  copyOut(family, familySize, fam);
  if (strip) {
    // An empty family would be found at position 0 of any text, so it is treated as not found. A
    // family with spaces or hyphens is not found either, because d has none left.
    const size_t at = fam.empty() ? std::string::npos : d.find(fam);
    if (at != std::string::npos) {
      std::string rest = d.substr(at + fam.size()), kept;
      // Every "PS" and "MT" pair after the family is dropped, not just one at the end. For family
      // "Arial" and "ArialBoldMT", the rest "BoldMT" is kept as "Bold".
      for (size_t i = 0; i < rest.size();) {
        if (i + 1 < rest.size() && ((rest[i] == 'P' && rest[i + 1] == 'S') || (rest[i] == 'M' && rest[i + 1] == 'T'))) {
          i += 2;
          continue;
        }
        kept += rest[i++];
      }
      d = d.substr(0, fam.size()) + kept;
    } else if (d.size() > 3) {
      // Without a known family only the ending is touched, and the length tests leave at least one
      // character. "PSMT" is tried first, as testing "MT" first would leave the "PS" behind.
      if (d.size() > 4 && d.compare(d.size() - 4, 4, "PSMT") == 0) d.resize(d.size() - 4);
      else if (d.compare(d.size() - 2, 2, "MT") == 0) d.resize(d.size() - 2);
    }
  }
  copyOut(out, size, d);
}

// The display name is cached in the font, together with the base name and family name it was made
// from. A font without a name gives the empty text set at the start and leaves the cache
// untouched.
void ipFontGetDisplayName(const IPFont* font, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  char name[256];
  if (ipFontGetName(font, name, sizeof name) == 0) return;
  // Comparing both sources means that a change of either the base name or the family name leads to
  // a new display name, with no need for setters to reset displayKnown.
  if (!font->displayKnown || strcmp(font->displayFrom, name) != 0 ||
      strcmp(font->displayFamilyFrom, font->familyName) != 0) {
    ipFontMakeDisplayName(font, font->displayName, sizeof font->displayName, name, nullptr, 0, 1, nullptr);
    copyOut(font->displayFrom, sizeof font->displayFrom, name);
    // Making the name may have stored the family it found.
    copyOut(font->displayFamilyFrom, sizeof font->displayFamilyFrom, font->familyName);
    font->displayKnown = 1;
  }
  copyOut(out, size, font->displayName);
}

// Punctuation is removed from name but not from family, and the search is case-sensitive, so
// family should already be in its cleaned form. "Arial-BoldItalic" with "Arial" gives
// "BoldItalic"; a family that is empty or not found gives "Regular".
char* ipFontComputeFamilyName(const char* name, const char* family) {
  if (!family) return nullptr;
  std::string kept;
  for (const char* p = ipFontSkipSubsetPrefix(name); *p; p++)
    if (alnum(*p)) kept += *p;
  std::string sub = "Regular";
  const size_t at = *family ? kept.find(family) : std::string::npos;
  if (at != std::string::npos) {
    size_t from = at + strlen(family);
    while (from < kept.size() && !alnum(kept[from])) from++;
    if (from < kept.size()) sub = kept.substr(from);
  }
  // The buffer is a fixed 128 bytes, so a longer sub-family is cut to 127. A failed allocation
  // returns null, which callers must tell apart from "Regular".
  char* out = static_cast<char*>(kvoMalloc(128, "ipFontComputeFamilyName subFamilyRet"));
  if (out) snprintf(out, 128, "%s", sub.c_str());
  return out;
}

uint32_t ipFontNameStyleBits(const char* name) {
  // The values match the IP_NAMESTYLE constants of the header and must change with them. Words are
  // matched as substrings and add up: "SemiBold" gives 0x100000 | 0x200 = 0x100200, and
  // "SansSerif" sets the serif bit 0x2 as well.
  static const struct {
    const char* word;
    uint32_t bit;
  } kWords[] = {{"mono", 0x1},     {"serif", 0x2},      {"condensed", 0x10}, {"narrow", 0x10},  {"italic", 0x40},
                {"obliq", 0x40},   {"wide", 0x100},     {"extended", 0x100}, {"bold", 0x200},   {"thin", 0x400},
                {"light", 0x800},  {"medium", 0x1000},  {"black", 0x4000},   {"extra", 0x80000}, {"semi", 0x100000}};
  const std::string l = lowerText(name);
  uint32_t bits = 0;
  for (const auto& w : kWords)
    if (l.find(w.word) != std::string::npos) bits |= w.bit;
  return bits;
}

// The words known to ipFontNameStyleBits cannot add up to 0xFFFF, so the marker does not clash
// with a real result. 0x240 and 0x200 give 0x200, while 0x201 and 0x200 differ in the mono bit and
// give 0xFFFF.
uint32_t ipFontStyleBitsCompatible(uint32_t a, uint32_t b) { return ((a ^ b) & 1) ? 0xFFFF : (a & b); }

int ipFontIsBold(const IPFont* font, const int32_t* flags, const char* name) {
  // Flags passed in replace those of the font, even when they are 0. With neither, only the name
  // decides.
  const int32_t f = flags ? *flags : (font ? font->flags : 0);
  if (f & 0x40000) return 1;
  const std::string l = lowerText(name);
  if (l.find("bold") != std::string::npos || l.find("demi") != std::string::npos || l.find("black") != std::string::npos)
    return 1;
  // For a name containing "MM" the first number in it is taken as the weight: "FooMM_565_600_" has
  // 565, above 475, and is bold, while "FooMM_400_600_" is not. The scan starts at the beginning
  // of the name, so digits ahead of the "MM" would be used.
  if (name && strstr(name, "MM")) {
    const char* p = name;
    while (*p && !isdigit(static_cast<unsigned char>(*p))) p++;
    if (*p && atoi(p) > 475) return 1;
  }
  return 0;
}

int ipFontIsItalic(const IPFont* font, const int16_t* italicAngle, const char* name) {
  const int16_t a = italicAngle ? *italicAngle : 0;
  (void)font;
  // An angle of either sign means italic. A zero or missing angle does not rule it out, as the
  // name may still say so.
  if (italicAngle && a != 0) return 1;
  return hasWord(name, "italic") || hasWord(name, "oblique");
}

char* ipFontClassReplacementName(const IPFont* font, const char* name, char* out, size_t size) {
  if (!out || size == 0) return out;
  out[0] = 0;
  if (!font) return out;
  const bool bold = ipFontIsBold(font, nullptr, name), italic = ipFontIsItalic(font, &font->italicAngle, name);
  const std::string l = lowerText(name);
  int family;  // 0 Arial, 1 Courier, 2 Times
  // The tests run from the most certain to the least. "san" with "serif" is a sans serif name;
  // without "serif", "mono" means Courier, and "san" or a clear flag bit 2 means Arial. What is
  // left is a serif font, where flag bit 1 picks Courier over Times. A plain name with flags 0
  // gives Arial, with 2 Times and with 3 Courier.
  if (l.find("serif") != std::string::npos && l.find("san") != std::string::npos) family = 0;
  else if (l.find("serif") == std::string::npos && l.find("mono") != std::string::npos) family = 1;
  else if (l.find("serif") == std::string::npos && (l.find("san") != std::string::npos || !(font->flags & 2))) family = 0;
  else family = (font->flags & 1) ? 1 : 2;
  // Columns are indexed by bold as 1 plus italic as 2, so bold italic is column 3. Keep that order
  // when adding a family.
  static const char* const kNames[3][4] = {
      {"Arial", "ArialBold", "ArialItalic", "ArialBoldItalic"},
      {"Courier", "CourierNewBold", "CourierNewItalic", "CourierNewBoldItalic"},
      {"TimesNewRoman", "TimesNewRomanBold", "TimesNewRomanItalic", "TimesNewRomanBoldItalic"}};
  snprintf(out, size, "%s", kNames[family][(bold ? 1 : 0) + (italic ? 2 : 0)]);
  return out;
}

// ---- ECNames ----

int ipReadECNames(void) {
  // The configured CMap folder holds the file directly, while the install folder holds it under
  // "fonts". A missing install folder is not a failure: the error is cleared, 0 is returned and
  // the table stays as it was. An open failure returns 5 and lack of memory 4.
  const char* folder = ipGetCMapFolder();
  std::string path;
  if (folder && *folder) {
    path = std::string(folder) + "/ecnames.txt";
  } else {
    char install[1024];
    if (getInstallFolder(install, sizeof install) != 0) {
      kvoClearError();
      return 0;
    }
    path = std::string(install) + "/fonts/ecnames.txt";
  }
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    IP_ERRF(5, "Open failed on '%s'; reason '%s'", path.c_str(), strerror(errno));
    return 5;
  }
  std::string data;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  fclose(f);
  // Room: one pair per run of control characters, and the closing pair.
  size_t runs = 1;
  for (size_t i = 0; i < data.size(); i++)
    if (static_cast<unsigned char>(data[i]) < 0x20 && (i == 0 || static_cast<unsigned char>(data[i - 1]) >= 0x20)) runs++;
  char* text = static_cast<char*>(kvoMalloc(data.size() + 1, "ipReadECNames"));
  // Zeroed memory matters here: the unused pair after the last name stays null and ends the search
  // in ipECNamesGetEnglish.
  auto** pairs = static_cast<char**>(kvoCalloc(sizeof(char*) * 2 * (runs + 1), "ipReadECNames"));
  if (!text || !pairs) {
    free(text);
    free(pairs);
    IP_ERR(4, "ipReadECNames");
    return 4;
  }
  memcpy(text, data.data(), data.size());
  text[data.size()] = 0;
  size_t count = 0;
  char* p = text;
  char* end = text + data.size();
  // The limit on count keeps the writes inside pairs and leaves the closing pair untouched.
  while (p < end && count < runs) {
    while (p < end && (*p == ' ' || *p == '\t' || static_cast<unsigned char>(*p) < 0x20)) p++;
    if (p >= end) break;
    char* lineEnd = p;
    while (lineEnd < end && static_cast<unsigned char>(*lineEnd) >= 0x20) lineEnd++;
    // The search stops at the end of the line, so a colon of a later line is never taken for this
    // one. A line without a colon ends the reading, and the pairs found before it are kept.
    char* colon = static_cast<char*>(memchr(p, ':', static_cast<size_t>(lineEnd - p)));
    if (!colon) break;
    *colon = 0;
    char* local = colon + 1;
    while (local < lineEnd && (*local == ' ' || *local == '\t')) local++;
    *lineEnd = 0;
    // The names are not copied: both pointers lead into text, where the colon and the line end
    // have been overwritten with zeros. For the last line that zero may fall on the extra byte
    // allocated after the data.
    pairs[2 * count] = p;
    pairs[2 * count + 1] = local;
    count++;
    p = lineEnd + 1;
  }
  // The pairs are of use only as long as text exists, so the two are handed over together and
  // neither is freed here.
  ipSetECNames(pairs, text);
  return 0;
}

const char* ipECNamesGetEnglish(const char* local) {
  if (!local) return nullptr;
  auto** pairs = static_cast<char**>(ipGetECNames(nullptr));
  // The English name is at the even index and the local name at the odd one, ending at a null
  // English name. When a local name occurs twice, the first pair wins. A table that was not loaded
  // finds nothing.
  for (size_t i = 0; pairs && pairs[2 * i]; i++)
    if (strcmp(pairs[2 * i + 1], local) == 0) return pairs[2 * i];
  return nullptr;
}

const char* ipECNamesGetEnglishW(const char16_t* local) {
  if (!local) return nullptr;
  char utf8[1024];
  istrtoUTF8(utf8, sizeof utf8, reinterpret_cast<const ichar*>(local));
  // The result points into the table and not into the local buffer, so it stays valid after the
  // return.
  return ipECNamesGetEnglish(utf8);
}

bool ipECNamesIsLocalName(const char* name) {
  if (!name) return false;
  std::string n = name;
  const size_t plus = n.find('+');
  if (plus != std::string::npos) {
    bool ascii = true;
    for (size_t i = 0; i < plus; i++) ascii = ascii && static_cast<unsigned char>(n[i]) < 0x80;
    // An ASCII part before the '+' is taken as a tag and the text after it is looked up. Otherwise
    // the local name itself stands before the '+', and what follows it is dropped.
    n = ascii ? n.substr(plus + 1) : n.substr(0, plus);
  }
  return ipECNamesGetEnglish(n.c_str()) != nullptr;
}

// ---- Noto fonts for a language ----

namespace {

// One font choice for a language. A language may have several rows, and their order decides the
// order of the fonts found. The row with an empty pattern ends the table, so a new row must have a
// pattern and stand before it.
struct LanguageRow {
  const char* code;
  const char* language;
  const char* styleClass;
  // Compared in display form and lower case: "Noto Serif CJK SC" becomes "notoserifcjksc", which
  // is found in "notoserifcjkscregular", the form of "NotoSerifCJKsc-Regular".
  const char* pattern;
};

// Rows with a region column in the original table keep their order; the region is not used.
const LanguageRow kLanguageFonts[] = {
    {"", "", "Sans-Serif Mono", "Noto Sans Mono"},
    {"", "", "Serif", "Noto Serif Regular"},
    {"", "", "Sans-Serif", "Noto Sans Regular"},
    {"am", "Amharic", "Serif", "Noto Serif Ethiopic"},
    {"am", "Amharic", "Sans-Serif", "Noto Sans Ethiopic"},
    {"ar", "Arabic", "Sans-Serif", "Noto Sans Arabic"},
    {"as", "Assamese", "Serif", "Noto Sans Bengali"},
    {"bn", "Bengali", "Serif", "Noto Serif Bengali"},
    {"bn", "Bengali", "Serif", "Noto Serif Bengali"},
    {"bn", "Bengali", "Serif", "Noto Serif Bengali"},
    {"bn", "Bengali", "Sans-Serif", "Noto Sans Bengali"},
    {"bn", "Bengali", "Sans-Serif", "Noto Sans Bengali"},
    {"bn", "Bengali", "Sans-Serif", "Noto Sans Bengali"},
    {"yue", "Cantonese (Traditional)", "Sans-Serif Mono", "Noto Sans Mono CJK TC"},
    {"yue", "Cantonese (Traditional)", "Serif", "Noto Serif CJK TC"},
    {"yue", "Cantonese (Traditional)", "Sans-Serif", "Noto Sans CJK TC"},
    {"zh-Hant", "Chinese (Traditional)", "Sans-Serif Mono", "Noto Sans Mono CJK TC"},
    {"zh-Hant", "Chinese (Traditional)", "Serif", "Noto Serif CJK TC"},
    {"zh-Hant", "Chinese (Traditional)", "Sans-Serif", "Noto Sans CJK TC"},
    {"zh-Hans", "Chinese (Simplified)", "Serif", "Noto Serif CJK SC"},
    {"zh-Hans", "Chinese (Simplified)", "Sans-Serif", "Noto Sans CJK SC"},
    {"gu", "Gujarati", "Serif", "Noto Serif Gujarati"},
    {"gu", "Gujarati", "Sans-Serif", "Noto Sans Gujarati"},
    {"he", "Hebrew", "Serif", "Noto Serif Hebrew"},
    {"he", "Hebrew", "Sans-Serif", "Noto Sans Hebrew"},
    {"hi", "Hindi", "Serif", "Noto Serif Devanagari"},
    {"hi", "Hindi", "Serif", "Noto Serif Devanagari"},
    {"hi", "Hindi", "Sans-Serif", "Noto Sans Devanagari"},
    {"hi", "Hindi", "Sans-Serif", "Noto Sans Devanagari"},
    {"iu", "Inuktituk", "Sans-Serif", "Noto Sans Canadian Aboriginal"},
    {"ja", "Japanese", "Sans-Serif Mono", "Noto Sans Mono CJK JP"},
    {"ja", "Japanese", "Serif", "Noto Serif CJK JP"},
    {"ja", "Japanese", "Sans-Serif", "Noto Sans CJK JP"},
    {"kn", "Kannada", "Sans-Serif", "Noto Sans Kannada"},
    {"ko", "Korean", "Sans-Serif Mono", "Noto Sans Mono CJK KR"},
    {"ko", "Korean", "Serif", "Noto Serif CJK KR"},
    {"ko", "Korean", "Sans-Serif", "Noto Sans CJK KR"},
    {"ko", "KoreanHangul", "Sans-Serif Mono", "Noto Sans Mono CJK KR"},
    {"ko", "KoreanHangul", "Serif", "Noto Serif CJK KR"},
    {"ko", "KoreanHangul", "Sans-Serif", "Noto Sans CJK KR"},
    {"lo", "Lao", "Sans-Serif", "Noto Sans Lao"},
    {"lo", "Lao", "Serif", "Noto Serif Lao"},
    {"ml", "Malayalam", "Serif", "Noto Serif Malayalam"},
    {"ml", "Malayalam", "Sans-Serif", "Noto Sans Malayalam"},
    {"om", "Oromo", "Serif", "Noto Serif Ethiopic"},
    {"om", "Oromo", "Sans-Serif", "Noto Sans Ethiopic"},
    {"fa", "Persian", "Sans-Serif", "Noto Sans Arabic"},
    {"pa", "Punjabi", "Sans-Serif", "Noto Sans Gurmukhi"},
    {"prs", "Dari", "Sans-Serif", "Noto Sans Arabic"},
    {"ps", "Pashto", "Sans-Serif", "Noto Sans Arabic"},
    {"ta", "Tamil", "Serif", "Noto Serif Tamil"},
    {"ta", "Tamil", "Sans-Serif", "Noto Sans Tamil"},
    {"te", "Telugu", "Serif", "Noto Serif Telugu"},
    {"te", "Telugu", "Sans-Serif", "Noto Sans Telugu"},
    {"th", "Thai", "Serif", "Noto Serif Thai"},
    {"th", "Thai", "Sans-Serif", "Noto Sans Thai"},
    {"ti", "Tigrinya", "Serif", "Noto Serif Ethiopic"},
    {"ti", "Tigrinya", "Sans-Serif", "Noto Sans Ethiopic"},
    {"ur", "Urdu", "Sans-Serif", "Noto Sans Arabic"},
    {"", "", "", ""},
};

// Patterns and entry names both pass through here, so spaces, hyphens and case do not matter when
// they are compared. No font is given, so no family gets stored.
std::string lowerDisplay(const char* name) {
  char out[256];
  ipFontMakeDisplayName(nullptr, out, sizeof out, name ? name : "", nullptr, 0, 0, nullptr);
  std::string s(out);
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

int bitCount(uint32_t v) { return __builtin_popcount(v); }

// A new array of the entries the test keeps.
template <typename Keep>
FontListEntry** filter(FontListEntry* const* entries, int32_t n, int32_t* count, Keep keep) {
  *count = 0;
  if (n <= 0) return nullptr;
  auto* out = static_cast<FontListEntry**>(malloc(sizeof(FontListEntry*) * static_cast<size_t>(n)));
  if (!out) {
    IP_ERR(KVO_ERR_MEMORY, "ipFontListFilter");
    return nullptr;
  }
  for (int32_t i = 0; i < n; i++)
    if (keep(i, entries[i])) out[(*count)++] = entries[i];
  // Nothing kept gives null instead of an empty array, so callers need a single test and have
  // nothing to free.
  if (*count == 0) {
    free(out);
    return nullptr;
  }
  return out;
}

// Marks the run of the row's pattern.
void markRun(FontListEntry* const* entries, int32_t n, const char* pattern, std::vector<bool>* marks) {
  int32_t run = 0;
  const int32_t at = ipFontListFindNameRun(entries, n, pattern, &run);
  // A pattern without a match gives -1, which must not be used as an index. The marks need one
  // element for every entry.
  for (int32_t i = at; at >= 0 && i < at + run; i++) (*marks)[i] = true;
}

}  // namespace

uint32_t ipFontListEntryStyleBits(FontListEntry* e) {
  if (!e) return 0;
  // The bits are kept with the entry, so code that changes its name must clear styleBitsValid or
  // the old bits remain in use.
  if (!e->styleBitsValid) {
    e->styleBits = static_cast<int32_t>(ipFontNameStyleBits(e->name));
    e->styleBitsValid = 1;
  }
  return static_cast<uint32_t>(e->styleBits);
}

FontListEntry** ipFontListFilterNoto(FontListEntry* const* entries, int32_t n, int32_t* count) {
  // The new array holds pointers to the same entries, so freeing it leaves them alone, and they
  // must outlive it.
  return filter(entries, n, count, [](int32_t, FontListEntry* e) { return e && strcasestr(e->name, "noto"); });
}

FontListEntry** ipFontListFilterStyleBits(FontListEntry* const* entries, int32_t n, uint32_t bits, int32_t* count) {
  // The bits must be equal, not just include the wanted ones: 0x200 does not select a bold italic
  // entry with 0x240.
  return filter(entries, n, count, [bits](int32_t, FontListEntry* e) { return e && ipFontListEntryStyleBits(e) == bits; });
}

const char* ipFontListBestStyleMatch(FontListEntry* const* entries, int32_t n, uint32_t bits) {
  FontListEntry* best = nullptr;
  int bestShared = 0, bestOwn = 0;
  // The first pass takes only entries sharing a wanted bit. For 0x240, an entry with 0x200 shares
  // one bit and loses to 0x240 with two; 0x1240 also shares two but has three of its own and loses
  // as well. On a full tie the earlier entry stays.
  for (int32_t i = 0; i < n; i++) {
    FontListEntry* e = entries[i];
    if (!e) continue;
    const uint32_t b = ipFontListEntryStyleBits(e);
    if (ipFontStyleBitsCompatible(b, bits) == 0xFFFF) continue;
    const int shared = bitCount(b & bits), own = bitCount(b);
    if (shared == 0) continue;
    if (!best || shared > bestShared || (shared == bestShared && own < bestOwn)) best = e, bestShared = shared, bestOwn = own;
  }
  // Reached when no entry shares a bit, which is always so for wanted bits of 0. The plainest
  // entry with the same mono bit is then chosen.
  if (!best) {
    for (int32_t i = 0; i < n; i++) {
      FontListEntry* e = entries[i];
      if (!e) continue;
      const uint32_t b = ipFontListEntryStyleBits(e);
      if (ipFontStyleBitsCompatible(b, bits) == 0xFFFF) continue;
      if (!best || bitCount(b) < bestOwn) best = e, bestOwn = bitCount(b);
    }
  }
  return best ? best->name : nullptr;
}

// The search ends at the first named entry that does not match, so the list should keep fonts of
// similar names together. Matches further down are not reported.
int32_t ipFontListFindNameRun(FontListEntry* const* entries, int32_t n, const char* pattern, int32_t* runLength) {
  if (runLength) *runLength = 0;
  const std::string want = lowerDisplay(pattern);
  // An empty text is contained in every name, so without this test the whole list would match.
  if (want.empty()) return -1;
  int32_t first = -1, run = 0;
  for (int32_t i = 0; i < n; i++) {
    FontListEntry* e = entries[i];
    if (!e || !e->name[0]) {
      // Counting the nameless entry keeps first + run pointing at the right place: for match,
      // nameless, match the run is 3. Callers therefore have to test the names inside a run
      // themselves.
      if (first >= 0) run++;  // passed over inside a run
      continue;
    }
    const bool has = lowerDisplay(e->name).find(want) != std::string::npos;
    if (first < 0) {
      if (has) first = i, run = 1;
    } else if (has) {
      run++;
    } else {
      break;
    }
  }
  // Trailing entries without a name do not lengthen the run.
  while (first >= 0 && run > 0 && (!entries[first + run - 1] || !entries[first + run - 1]->name[0])) run--;
  if (runLength) *runLength = run;
  return first;
}

FontListEntry** ipFontListFontsForLanguage(FontListEntry* const* entries, int32_t n, const char* language,
                                           int32_t* count) {
  *count = 0;
  if (!language || n <= 0) return nullptr;
  // Fonts are gathered row by row, so they come in table order, not list order. An entry can
  // appear more than once: two "hi" rows have the same pattern and add the same run twice.
  std::vector<FontListEntry*> out;
  for (const LanguageRow* row = kLanguageFonts; row->pattern[0]; row++) {
    // The whole code or language name must match: "ZH-HANT" finds rows, but "zh" alone does not.
    if (strcasecmp(row->code, language) != 0 && strcasecmp(row->language, language) != 0) continue;
    int32_t run = 0;
    const int32_t at = ipFontListFindNameRun(entries, n, row->pattern, &run);
    for (int32_t i = at; at >= 0 && i < at + run; i++)
      if (entries[i] && entries[i]->name[0]) out.push_back(entries[i]);
  }
  if (out.empty()) return nullptr;
  auto* array = static_cast<FontListEntry**>(malloc(sizeof(FontListEntry*) * out.size()));
  if (!array) {
    IP_ERR(KVO_ERR_MEMORY, "ipFontListFontsForLanguage");
    return nullptr;
  }
  memcpy(array, out.data(), sizeof(FontListEntry*) * out.size());
  *count = static_cast<int32_t>(out.size());
  return array;
}

FontListEntry** ipFontListGeneralNotoFonts(FontListEntry* const* entries, int32_t n, int32_t* count) {
  // A negative n would turn into a huge size, so it is treated as 0. The marks use the indexes of
  // entries, the same ones filter passes to its test.
  std::vector<bool> marks(static_cast<size_t>(n > 0 ? n : 0), false);
  // Rows without a code are left out, so fonts matched only by them, such as Noto Sans Regular,
  // remain general fonts.
  for (const LanguageRow* row = kLanguageFonts; row->pattern[0]; row++)
    if (row->code[0]) markRun(entries, n, row->pattern, &marks);
  return filter(entries, n, count,
                [&](int32_t i, FontListEntry* e) { return e && !marks[i] && strcasestr(e->name, "noto"); });
}

const char* ipFontListChooseForLanguage(FontListEntry* list, int32_t count, const char* sourceName,
                                        const char* language) {
  if (!list || count <= 0) return nullptr;
  std::vector<FontListEntry*> all(static_cast<size_t>(count));
  // The helpers work on arrays of pointers, so one is built over the list. The entries stay in
  // place, and their cached style bits last beyond this call.
  for (int32_t i = 0; i < count; i++) all[i] = &list[i];
  int32_t n = 0;
  FontListEntry** candidates = ipFontListFontsForLanguage(all.data(), count, language, &n);
  // Also the way taken for a null language, which gives no candidates of its own.
  if (!candidates) candidates = ipFontListGeneralNotoFonts(all.data(), count, &n);
  if (!candidates) return nullptr;
  const uint32_t want = ipFontNameStyleBits(sourceName ? sourceName : "");
  const char* chosen = nullptr;
  // The first exact match in candidate order wins. For "Arial-Bold" the wanted bits are 0x200, so
  // "NotoSansThai-Bold" fits, while "NotoSerifThai-Bold" has 0x202 and is passed over.
  for (int32_t i = 0; i < n && !chosen; i++)
    if (ipFontListEntryStyleBits(candidates[i]) == want) chosen = candidates[i]->name;
  if (!chosen) chosen = ipFontListBestStyleMatch(candidates, n, want);
  // Only the array of pointers is freed. The chosen name belongs to an entry of list and is valid
  // as long as that entry is.
  free(candidates);
  return chosen;
}
