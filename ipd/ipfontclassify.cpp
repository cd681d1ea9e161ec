// Font display names, families, style bits, class replacements and the ECNames table.
#include "ipd/ipfontclassify.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipservices.h"
#include "ipd/ipsettings.h"

namespace {

std::string lowerText(const char* s) {
  std::string l = s ? s : "";
  for (char& c : l) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return l;
}

bool hasWord(const char* name, const char* word) { return lowerText(name).find(word) != std::string::npos; }

void copyOut(char* out, size_t size, const std::string& s) {
  if (!out || size == 0) return;
  snprintf(out, size, "%s", s.c_str());
}

bool alnum(char c) { return isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; }

// Cuts the first occurrence (any case) of word out of s.
bool cutWord(std::string* s, const char* word) {
  const std::string l = lowerText(s->c_str()), w = lowerText(word);
  const size_t at = l.find(w);
  if (at == std::string::npos) return false;
  s->erase(at, w.size());
  return true;
}

}  // namespace

const char* ipFontSkipSubsetPrefix(const char* name) {
  if (!name) return "";
  if (strlen(name) > 6 && name[6] == '+' && strcmp(name + 6, "+FPEF") != 0) return name + 7;
  return name;
}

void ipFontRemoveIdentityH(char* name) {
  if (!name) return;
  std::string s = name;
  if (cutWord(&s, "identityh")) memcpy(name, s.c_str(), s.size() + 1);
}

void ipFontStripNumericPrefix(char* name) {
  if (!name) return;
  size_t i = 0;
  while (isdigit(static_cast<unsigned char>(name[i]))) i++;
  if (name[i] == '+') memmove(name, name + i + 1, strlen(name + i + 1) + 1);
}

void ipFontMakeFamilyName(IPFont* font, char* out, size_t size, const char* name) {
  if (font && font->familyName[0]) {
    copyOut(out, size, font->familyName);
    return;
  }
  std::string s = ipFontSkipSubsetPrefix(name);
  for (const char* w : {"Regular", "Oblique", "BoldIt", "Italic", "Roman", "Bold", "Book", "-It", "It"}) cutWord(&s, w);
  if (s.size() > 2 && s.compare(s.size() - 2, 2, "*2") == 0) s.resize(s.size() - 2);
  if (s.size() > 6 && s[s.size() - 5] == '+') s.resize(s.size() - 5);
  std::string kept;
  for (char c : s)
    if (alnum(c)) kept += c;
  if (kept.size() > 2 && kept.compare(kept.size() - 2, 2, "MT") == 0) {
    kept.resize(kept.size() - 2);
    if (kept.size() >= 3 && kept.compare(kept.size() - 2, 2, "PS") == 0) kept.resize(kept.size() - 2);
  }
  if (font) snprintf(font->familyName, sizeof font->familyName, "%s", kept.c_str());
  copyOut(out, size, kept);
}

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
  if (d.empty()) d = bare;
  std::string fam;
  if (givenFamily && *givenFamily) {
    fam = givenFamily;
  } else {
    char buf[512];
    ipFontMakeFamilyName(const_cast<IPFont*>(font), buf, sizeof buf, bare.c_str());
    fam = buf[0] ? buf : bare;
  }
  copyOut(family, familySize, fam);
  if (strip) {
    const size_t at = fam.empty() ? std::string::npos : d.find(fam);
    if (at != std::string::npos) {
      std::string rest = d.substr(at + fam.size()), kept;
      for (size_t i = 0; i < rest.size();) {
        if (i + 1 < rest.size() && ((rest[i] == 'P' && rest[i + 1] == 'S') || (rest[i] == 'M' && rest[i + 1] == 'T'))) {
          i += 2;
          continue;
        }
        kept += rest[i++];
      }
      d = d.substr(0, fam.size()) + kept;
    } else if (d.size() > 3) {
      if (d.size() > 4 && d.compare(d.size() - 4, 4, "PSMT") == 0) d.resize(d.size() - 4);
      else if (d.compare(d.size() - 2, 2, "MT") == 0) d.resize(d.size() - 2);
    }
  }
  copyOut(out, size, d);
}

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
  char* out = static_cast<char*>(kvoMalloc(128, "ipFontComputeFamilyName subFamilyRet"));
  if (out) snprintf(out, 128, "%s", sub.c_str());
  return out;
}

uint32_t ipFontNameStyleBits(const char* name) {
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

uint32_t ipFontStyleBitsCompatible(uint32_t a, uint32_t b) { return ((a ^ b) & 1) ? 0xFFFF : (a & b); }

int ipFontIsBold(const IPFont* font, const int32_t* flags, const char* name) {
  const int32_t f = flags ? *flags : (font ? font->flags : 0);
  if (f & 0x40000) return 1;
  const std::string l = lowerText(name);
  if (l.find("bold") != std::string::npos || l.find("demi") != std::string::npos || l.find("black") != std::string::npos)
    return 1;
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
  if (l.find("serif") != std::string::npos && l.find("san") != std::string::npos) family = 0;
  else if (l.find("serif") == std::string::npos && l.find("mono") != std::string::npos) family = 1;
  else if (l.find("serif") == std::string::npos && (l.find("san") != std::string::npos || !(font->flags & 2))) family = 0;
  else family = (font->flags & 1) ? 1 : 2;
  static const char* const kNames[3][4] = {
      {"Arial", "ArialBold", "ArialItalic", "ArialBoldItalic"},
      {"Courier", "CourierNewBold", "CourierNewItalic", "CourierNewBoldItalic"},
      {"TimesNewRoman", "TimesNewRomanBold", "TimesNewRomanItalic", "TimesNewRomanBoldItalic"}};
  snprintf(out, size, "%s", kNames[family][(bold ? 1 : 0) + (italic ? 2 : 0)]);
  return out;
}

// ---- ECNames ----

int ipReadECNames(void) {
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
  while (p < end && count < runs) {
    while (p < end && (*p == ' ' || *p == '\t' || static_cast<unsigned char>(*p) < 0x20)) p++;
    if (p >= end) break;
    char* lineEnd = p;
    while (lineEnd < end && static_cast<unsigned char>(*lineEnd) >= 0x20) lineEnd++;
    char* colon = static_cast<char*>(memchr(p, ':', static_cast<size_t>(lineEnd - p)));
    if (!colon) break;
    *colon = 0;
    char* local = colon + 1;
    while (local < lineEnd && (*local == ' ' || *local == '\t')) local++;
    *lineEnd = 0;
    pairs[2 * count] = p;
    pairs[2 * count + 1] = local;
    count++;
    p = lineEnd + 1;
  }
  ipSetECNames(pairs, text);
  return 0;
}

const char* ipECNamesGetEnglish(const char* local) {
  if (!local) return nullptr;
  auto** pairs = static_cast<char**>(ipGetECNames(nullptr));
  for (size_t i = 0; pairs && pairs[2 * i]; i++)
    if (strcmp(pairs[2 * i + 1], local) == 0) return pairs[2 * i];
  return nullptr;
}

bool ipECNamesIsLocalName(const char* name) {
  if (!name) return false;
  std::string n = name;
  const size_t plus = n.find('+');
  if (plus != std::string::npos) {
    bool ascii = true;
    for (size_t i = 0; i < plus; i++) ascii = ascii && static_cast<unsigned char>(n[i]) < 0x80;
    n = ascii ? n.substr(plus + 1) : n.substr(0, plus);
  }
  return ipECNamesGetEnglish(n.c_str()) != nullptr;
}
