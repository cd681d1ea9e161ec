// Shell services (see KestuWinUtils.h). Folders follow the XDG base directories; locale
// texts come from the user's LC_TIME and LC_CTYPE settings (newlocale on "", so the
// process's own locale is left alone).
#include "windows/source/utils/KestuWinUtils.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "global/appshell.h"
#include "global/diag.h"
#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "global/utils.h"
#include "windows/source/utils/strTable.h"

namespace {

// Answers questions about the system (folders, error texts, locale patterns, code pages, fonts,
// version) and records marks to be drawn over a page view. For dates and times, the locale's
// strftime format becomes a pattern of letter runs, which formatTimePattern() splits and
// formatRun() fills in. Locale objects live for one call, so texts taken from them are copied or
// used up before they are freed. The drawing functions paint nothing themselves: they build a
// ViewMark and hand it to a ViewMarkList, where repeating an inverting mark takes it away again.
bool isFolder(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// An absolute environment folder, else fallback under $HOME ("" without a home).
std::string xdgFolder(const char* variable, const char* underHome) {
  const char* v = getenv(variable);
  // A relative value is ignored, as the XDG rules ask.
  if (v && v[0] == '/') return v;
  const char* home = getenv("HOME");
  if (!home || home[0] != '/') return std::string();
  // A home of "/" is turned into "" so that the result is "/.config" and not "//.config".
  return std::string(strcmp(home, "/") == 0 ? "" : home) + "/" + underHome;
}

std::string homeFolder() {
  const char* home = getenv("HOME");
  return home && home[0] == '/' ? home : "";
}

// The user's locale for one category (the C locale when the settings name none that exists).
locale_t userLocale(int mask, const char* name = "") {
  // The empty name makes newlocale read the environment. The caller owns the result and must pass
  // it to freelocale.
  locale_t l = newlocale(mask, name ? name : "", static_cast<locale_t>(0));
  return l ? l : newlocale(mask, "C", static_cast<locale_t>(0));
}

std::string twoDigits(int v) {
  char b[16];
  snprintf(b, sizeof b, "%02d", v);
  return b;
}

// A name of the locale by strftime (%a %A %b %B) for the day or month of t.
std::string localeName(const struct tm* t, const char* format) {
  if (!t) return std::string();
  locale_t l = userLocale(LC_TIME_MASK);
  char b[128] = "";
  strftime_l(b, sizeof b, format, t, l);
  freelocale(l);
  return b;
}

std::string designator(int hour) {
  locale_t l = userLocale(LC_TIME_MASK);
  // Copied into a string before freelocale, because the text belongs to the locale object.
  std::string d = nl_langinfo_l(hour >= 12 ? PM_STR : AM_STR, l);
  freelocale(l);
  // Locales with a 24-hour clock often have no designators, so the English ones stand in.
  if (d.empty()) d = hour >= 12 ? "PM" : "AM";
  return d;
}

// One run of a pattern letter.
std::string formatRun(char letter, size_t run, const struct tm* t, bool timeOfDay) {
  if (!timeOfDay) {
    // Without a time the numbers become 0, so a date that could not be converted still prints, as
    // in "00/00/0".
    int day = t ? t->tm_mday : 0, month = t ? t->tm_mon + 1 : 0, year = t ? t->tm_year + 1900 : 0;
    switch (letter) {
      case 'd':
        if (run == 1) return std::to_string(day);
        if (run == 2) return twoDigits(day);
        if (run == 3) return localeName(t, "%a");
        if (run == 4) return localeName(t, "%A");
        return std::string();
      case 'M':
        if (run == 1) return std::to_string(month);
        if (run == 2) return twoDigits(month);
        if (run == 3) return localeName(t, "%b");
        if (run == 4) return localeName(t, "%B");
        return std::string();
      case 'y':
        // For 2024 the runs give "4", "24" and "2024"; a run of three, or of more than four, gives
        // nothing.
        if (run == 1) return std::to_string(year % 10);
        if (run == 2) return twoDigits(year % 100);
        if (run == 4) return std::to_string(year);
        return std::string();
      default: return std::string(run, letter);
    }
  }
  // Here -1 marks a missing time, since 0 is a valid hour, minute and second.
  int hour = t ? t->tm_hour : -1, minute = t ? t->tm_min : -1, second = t ? t->tm_sec : -1;
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  int hour12 = hour < 0 ? -1 : (hour % 12 == 0 ? 12 : hour % 12);
  if (run > 2) return (letter == 'H' || letter == 'h' || letter == 'm' || letter == 's' || letter == 't')
                          ? std::string()
                          : std::string(run, letter);
  switch (letter) {
    case 'H': return run == 1 ? std::to_string(hour) : twoDigits(hour);
    case 'h': return run == 1 ? std::to_string(hour12) : twoDigits(hour12);
    case 'm': return run == 1 ? std::to_string(minute) : twoDigits(minute);
    case 's': return run == 1 ? std::to_string(second) : twoDigits(second);
    case 't': {
      if (hour < 0) return std::string();
      std::string d = designator(hour);
      if (run == 2) return d;
      // Takes the whole first character of the designator: bytes of the form 10xxxxxx continue a
      // UTF-8 character, so cutting after one byte could leave a broken one.
      size_t n = 1;
      while (n < d.size() && (static_cast<unsigned char>(d[n]) & 0xC0) == 0x80) n++;
      return d.substr(0, n);
    }
    default: return std::string(run, letter);
  }
}

// A strftime format of the locale as a letter-run pattern.
std::string patternFromStrftime(const char* format) {
  // "%m/%d/%Y" becomes "MM/dd/yyyy". Text outside the % codes is copied as it stands.
  std::string out;
  for (const char* p = format; p && *p; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    // Steps over the % and then over the E and O modifiers and the padding and case flags, which a
    // pattern cannot express: "%-d" gives "dd" just like "%d".
    p++;
    while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') p++;
    switch (*p) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "MM"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      case 'b': case 'h': out += "MMM"; break;
      case 'B': out += "MMMM"; break;
      case 'a': out += "ddd"; break;
      case 'A': out += "dddd"; break;
      case 'H': out += "HH"; break;
      case 'k': out += "H"; break;
      case 'I': out += "hh"; break;
      case 'l': out += "h"; break;
      case 'M': out += "mm"; break;
      case 'S': out += "ss"; break;
      case 'p': case 'P': out += "tt"; break;
      case 'D': out += "MM/dd/yy"; break;
      case 'F': out += "yyyy-MM-dd"; break;
      case 'T': out += "HH:mm:ss"; break;
      case 'R': out += "HH:mm"; break;
      case 'r': out += "hh:mm:ss tt"; break;
      case '%': out += '%'; break;
      // The format ended in the middle of a code. Returning here keeps the loop's own step from
      // moving past the terminator.
      case 0: return out;
      default: break;  // zone names and the like have no pattern letter
    }
  }
  return out;
}

std::string localePattern(nl_item item) {
  locale_t l = userLocale(LC_TIME_MASK);
  // The format string belongs to l, so it is turned into a pattern before l is freed.
  std::string pattern = patternFromStrftime(nl_langinfo_l(item, l));
  freelocale(l);
  return pattern;
}

struct CodePage {
  const char* charset;
  int number;
};
// Searched in both directions: by charset name without regard to case, and by number. The names
// must also be ones iconv knows, as recodeAsCodePage() opens its converter with them.
// ANSI_X3.4-1968 is what glibc reports for plain ASCII.
const CodePage kCodePages[] = {
    {"UTF-8", 65001},      {"ANSI_X3.4-1968", 20127}, {"ISO-8859-1", 28591}, {"ISO-8859-2", 28592},
    {"ISO-8859-5", 28595}, {"ISO-8859-7", 28597},     {"ISO-8859-9", 28599}, {"ISO-8859-15", 28605},
    {"CP1250", 1250},      {"CP1251", 1251},          {"CP1252", 1252},      {"KOI8-R", 20866},
    {"EUC-JP", 20932},     {"GB2312", 936},           {"BIG5", 950},         {"SHIFT_JIS", 932},
    {"EUC-KR", 949},
};

}  // namespace

int getSharedDataFolder(char* out, size_t size) {
  char local[1024];
  // The error code is handed on, and the buffer is emptied so that the caller does not read an old
  // path.
  if (int rc = getLocalAppDataFolder(local, sizeof local)) {
    if (out && size) out[0] = 0;
    return rc;
  }
  return kvoStrcpyWhole(out, size, (std::string(local) + "/tarvo").c_str());
}

bool getSpecialFolder(char* out, size_t size, int id) {
  std::string folder;
  switch (id) {
    case 0x1C: folder = xdgFolder("XDG_DATA_HOME", ".local/share"); break;
    case 0x1A: folder = xdgFolder("XDG_CONFIG_HOME", ".config"); break;
    case 0x23: {
      const char* dirs = getenv("XDG_DATA_DIRS");
      std::string list = dirs && dirs[0] == '/' ? dirs : "/usr/local/share:/usr/share";
      // The variable holds a list separated by colons, and its first entry has the highest
      // priority. Without a colon, find() gives npos and the whole text is taken.
      folder = list.substr(0, list.find(':'));
      break;
    }
    case 0x05:
    case 0x10: {
      std::string home = homeFolder();
      if (home.empty()) break;
      std::string named = home + (id == 0x05 ? "/Documents" : "/Desktop");
      // Falls back to the home folder itself when the named folder is missing or cannot be
      // entered.
      folder = isFolder(named) ? named : home;
      break;
    }
    case 0x14: folder = "/usr/share/fonts"; break;
    default: break;
  }
  // The two per-user folders are returned even when they do not exist yet; the others must exist.
  if (!isFolder(folder) && !(id == 0x1C || id == 0x1A)) return false;
  if (folder.empty()) return false;
  // The result ends in a slash, so callers can append a name directly, as getAspellFolders() does.
  return kvoStrcpyWhole(out, size, (folder + "/").c_str()) == 0;
}

// Either output may be null. One whose folder is not found is left untouched, so the caller should
// set both buffers beforehand.
void getAspellFolders(char* shared, char* user, size_t size) {
  // The installed dictionaries of this system's Aspell.
  for (const char* folder : {"/usr/lib/aspell", "/usr/lib/x86_64-linux-gnu/aspell", "/usr/share/aspell"})
    if (shared && isFolder(folder)) {
      kvoStrcpyWhole(shared, size, folder);
      break;
    }
  char roaming[1024];
  if (user && getSpecialFolder(roaming, sizeof roaming, 0x1A))
    kvoStrcpyWhole(user, size, (std::string(roaming) + "Aspell").c_str());
}

std::string systemErrorText(int code) {
  // Gives the untranslated description, or null for a number that is no known error code.
  const char* text = strerrordesc_np(code);
  if (text) {
    std::string t(text);
    return t.substr(0, t.find('\r'));
  }
  // The fallback message gets the code twice, in full and cut to its low 16 bits: 70000 gives
  // "70000" and "4464".
  return strFormat(getCorvanString(2000), {std::to_string(code), std::to_string(code & 0xFFFF)});
}

char16_t* lastSystemErrorText(void) {
  // Read before anything else, since later library calls may change errno. With no error pending
  // the result is null.
  int code = errno;
  if (code == 0) return nullptr;
  const char* text = strerrordesc_np(code);
  return text ? utf8toistrAlloc(text) : nullptr;
}

// The 64-bit factor keeps the product from wrapping: 5,000,000 seconds are 5,000,000,000 ms, more
// than 32 bits hold.
void sleepSeconds(unsigned n) { std::this_thread::sleep_for(std::chrono::milliseconds(1000ull * n)); }

void sleepMilliseconds(unsigned n) { std::this_thread::sleep_for(std::chrono::milliseconds(n)); }

std::u16string utf8ToWideString(const char* text) { return text ? utf8ToU16(text) : std::u16string(); }

std::string formatTimePattern(const std::string& pattern, const struct tm* t, bool timeOfDay) {
  static const char kDateLetters[] = "dMy", kTimeLetters[] = "Hhmst";
  // Letters of the other kind are plain text here, so an 'H' in a date pattern is copied
  // unchanged.
  const char* letters = timeOfDay ? kTimeLetters : kDateLetters;
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    if (!strchr(letters, c)) {
      out += c;
      i++;
      continue;
    }
    // Equal neighbouring letters form one run: "dd/MM/yyyy" for 5 March 2024 is handled as "05",
    // "/", "03", "/" and "2024".
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) run++;
    out += formatRun(c, run, t, timeOfDay);
    i += run;
  }
  return out;
}

// Takes over text and releases it with free(), so it must come from malloc and not be used
// afterwards. Null, or a conversion that gives null, yields an empty string, and the error state
// is cleared in either case.
std::string takeUtf8(char16_t* text) {
  char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
  std::string out = utf8 ? utf8 : "";
  free(utf8);
  free(text);
  kvoClearError();
  return out;
}

std::string userShortDatePattern(void) { return localePattern(D_FMT); }

std::string userTimePattern(void) { return localePattern(T_FMT); }

std::string formatShortDate(time_t t) {
  struct tm local;
  // localtime_r fails when the year does not fit its field; the null passed on then makes
  // formatRun() use its placeholder numbers.
  bool ok = localtime_r(&t, &local) != nullptr;
  return formatTimePattern(userShortDatePattern(), ok ? &local : nullptr, false);
}

std::string formatShortTime(time_t t) {
  struct tm local;
  bool ok = localtime_r(&t, &local) != nullptr;
  return formatTimePattern(userTimePattern(), ok ? &local : nullptr, true);
}

const char* formFieldTypeText(const char* name) {
  static const char* const kNames[] = {"Text", "Button", "Check Box", "Combo", "Group", "List Box", "Choice"};
  // The result may point into this buffer, which the next call on the same thread overwrites; copy
  // it to keep it. In the other cases the caller's own pointer comes back.
  thread_local char buffer[64];
  if (!name) return name;
  for (int i = 0; i < 7; i++) {
    if (strcmp(name, kNames[i]) != 0) continue;
    bool found = false;
    // The order of kNames must match the string table: "Check Box" is entry 2 and so takes string
    // 824.
    std::string text = getCorvanString(822 + i, &found);
    if (!found) return name;
    copyUTF8Bounded(buffer, text.c_str(), sizeof buffer);
    return buffer;
  }
  return name;
}

std::string nthField(const std::string& text, const std::string& separator, int n) {
  if (n < 0) return std::string();
  size_t pos = 0;
  for (int field = 0;; field++) {
    // An empty separator splits nothing, so the whole text is field 0.
    size_t at = separator.empty() ? std::string::npos : text.find(separator, pos);
    if (at == std::string::npos) {
      // The last field; a text ending in a separator has none after it.
      if (field == n && (pos < text.size() || field == 0)) return text.substr(pos);
      return std::string();
    }
    if (field == n) return text.substr(pos, at - pos);
    pos = at + 1;
  }
}

int ansiCodePageOfLocale(const char* locale) {
  // Null means the user's own locale. Unlike userLocale(), this does not fall back to the C
  // locale, so an unknown name gives 0 and not the code page of ASCII.
  locale_t l = newlocale(LC_CTYPE_MASK, locale ? locale : "", static_cast<locale_t>(0));
  if (!l) return 0;
  std::string charset = nl_langinfo_l(CODESET, l);
  freelocale(l);
  for (const CodePage& c : kCodePages)
    if (strcasecmp(c.charset, charset.c_str()) == 0) return c.number;
  return 0;
}

const char* codePageCharset(int codePage) {
  for (const CodePage& c : kCodePages)
    if (c.number == codePage) return c.charset;
  return nullptr;
}

// Each element of the input holds one byte of a text in the given code page. With 1251, the
// element 0xCF becomes U+041F. Whenever the conversion cannot be done, the input comes back
// unchanged.
std::u16string recodeAsCodePage(const std::u16string& bytes, int codePage) {
  const char* charset = codePageCharset(codePage);
  // These two code pages are passed through without conversion, as is a number missing from the
  // table.
  if (!charset || codePage == 1252 || codePage == 65001) return bytes;
  std::string in;
  for (char16_t c : bytes) {
    if (c > 0xFF) return bytes;  // not a text of bytes
    in += static_cast<char>(c);
  }
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
  // A UTF-8 character takes at most 4 bytes and uses up at least one input byte, so the output
  // cannot run out of room.
  std::string out(in.size() * 4 + 4, '\0');
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // An invalid or cut-off sequence discards the whole conversion, so no half-converted text is
  // returned.
  if (rc == static_cast<size_t>(-1)) return bytes;
  // Cuts off the unused tail, which would otherwise become zero characters at the end of the text.
  out.resize(out.size() - dstLeft);
  return utf8ToU16(out);
}

// The usual folders are tried first, then the first word of fontpath.txt. The caller frees the
// result; null means that neither gave a path.
char* getSystemFontPath(void) {
  for (const char* folder : {"/usr/share/fonts", "/usr/local/share/fonts"}) {
    KVO_DIAG("getSystemFontPath() = '%s'", folder);
    if (isFolder(folder)) {
      KVO_DIAG("Font Path Exists: %s", folder);
      return strdup(folder);
    }
  }
  char install[1024];
  if (getInstallFolder(install, sizeof install) == 0) {
    FILE* f = fopen((std::string(install) + "/fontpath.txt").c_str(), "r");
    if (f) {
      char word[1024];
      // The width of 1023 leaves room for the terminator in word.
      int got = fscanf(f, "%1023s", word);
      fclose(f);
      if (got == 1) return strdup(word);
    }
  }
  KVO_DIAG("Cannot determine system font path: write it into 'fontpath.txt' in the installation folder");
  return nullptr;
}

// Reads until fread gives nothing, so the size need not be known beforehand. The caller frees the
// copy, which ends in a zero byte. An empty file gives "", while null means that the file could
// not be opened or memory ran out.
char* loadFileStr(const char* path) {
  FILE* f = path ? kvoFOpen(path, "r") : nullptr;
  if (!f) return nullptr;
  std::string text;
  char piece[1024];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, f)) > 0) text.append(piece, n);
  fclose(f);
  char* copy = static_cast<char*>(malloc(text.size() + 1));
  if (!copy) return nullptr;
  memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  return copy;
}

bool getWindowsVersionName(std::string* name, int* code, std::string* version) {
  if (!name || !code || !version) return false;
  *name = "unknown Windows version";
  *code = 0;
  struct utsname u;
  if (uname(&u) != 0) return false;
  // Parts missing from the release text stay 0. "5.15.0-91-generic" gives 5, 15 and 0, as scanning
  // stops at the dash.
  unsigned major = 0, minor = 0, build = 0;
  sscanf(u.release, "%u.%u.%u", &major, &minor, &build);
  char text[48];
  snprintf(text, sizeof text, "%u.%u.%u", major, minor, build & 0xFFFF);
  *version = text;
  *name = u.sysname;
  return true;
}

size_t copyFileNamePart(char* out, size_t size, const char* path) {
  if (!out || size == 0) return 0;
  const char* slash = path ? strrchr(path, '/') : nullptr;
  // "/a/b.txt" gives "b.txt"; a path ending in a slash and a null path both give an empty name.
  return copyUTF8Bounded(out, path ? (slash ? slash + 1 : path) : "", size);
}

// ---- marks over the page view ----

void ViewMarkList::Draw(const ViewMark& mark) {
  // Imitates drawing by inversion, where the same shape drawn twice restores the picture: an equal
  // inverting mark is removed. An equal mark that does not invert stays in the list once. The
  // return after erase() is needed because the iterator is no longer valid.
  for (auto it = marks_.begin(); it != marks_.end(); ++it)
    if (*it == mark) {
      if (mark.inverting) marks_.erase(it);
      return;
    }
  marks_.push_back(mark);
}

void rectToPolyline(const int rect[4], MarkPoint out[5]) {
  // {10, 20, 50, 40} gives (10, 20), (50, 20), (50, 40), (10, 40) and (10, 20) again; the repeated
  // first point closes the outline.
  out[0] = {rect[0], rect[1]};
  out[1] = {rect[2], rect[1]};
  out[2] = {rect[2], rect[3]};
  out[3] = {rect[0], rect[3]};
  out[4] = out[0];
}

void quadToPolyline(const KVOQuad& quad, MarkPoint out[5]) {
  // Starts and ends at corner 1 to close the outline. The casts below drop the fraction, so 10.9
  // becomes 10, unlike the rounding in drawInvertedQuad().
  const int order[5] = {1, 2, 3, 0, 1};
  for (int i = 0; i < 5; i++)
    out[i] = {static_cast<int>(quad.p[order[i]].x), static_cast<int>(quad.p[order[i]].y)};
}

namespace {

ViewMark markOf(int shape, int pen, bool inverting, unsigned char r, unsigned char g, unsigned char b) {
  ViewMark m;
  m.shape = shape;
  m.pen = pen;
  m.inverting = inverting;
  m.rgb[0] = r;
  m.rgb[1] = g;
  m.rgb[2] = b;
  return m;
}

void drawOutline(ViewMarkList* dc, const MarkPoint points[5], int pen, unsigned char r, unsigned char g, unsigned char b) {
  if (!dc) return;
  // The mark inverts, so a second call with the same values takes the outline away again.
  ViewMark m = markOf(ViewMark::kPolyline, pen, true, r, g, b);
  m.points.assign(points, points + 5);
  dc->Draw(m);
}

void drawGuide(ViewMarkList* dc, MarkPoint a, MarkPoint b) {
  if (!dc) return;
  ViewMark m = markOf(ViewMark::kPolyline, ViewMark::kPenSolid, true, 80, 200, 220);
  m.points = {a, b};
  dc->Draw(m);
}

// A point turned about a centre by an angle in degrees.
KVOPoint turned(KVOPoint p, double cx, double cy, double degrees) {
  double s, c;
  kvoSinCos(kvoDegToRad(degrees), &s, &c);
  // Turning (1, 0) about (0, 0) by 90 degrees gives (0, 1), which points down where y grows
  // downwards.
  double dx = p.x - cx, dy = p.y - cy;
  return KVOPoint{static_cast<float>(cx + dx * c - dy * s), static_cast<float>(cy + dx * s + dy * c)};
}

int rounded(float v) { return static_cast<int>(v + 0.5f); }

}  // namespace

void drawHatchedRect(ViewMarkList* dc, const int rect[4]) {
  if (!dc) return;
  // This mark does not invert, so drawing it again leaves it in place. Its two points are opposite
  // corners, not an outline.
  ViewMark m = markOf(ViewMark::kHatchedRect, ViewMark::kPenContext, false, 110, 230, 255);
  m.points = {{rect[0], rect[1]}, {rect[2], rect[3]}};
  dc->Draw(m);
}

void drawInvertedQuad(ViewMarkList* dc, const KVOQuad& quad) {
  if (!dc) return;
  ViewMark m = markOf(ViewMark::kPolygon, ViewMark::kPenNone, true, 0, 60, 255);
  // Four corners are enough here, as a polygon closes itself.
  for (int i : {1, 2, 3, 0}) m.points.push_back({static_cast<int>(std::lround(quad.p[i].x)), static_cast<int>(std::lround(quad.p[i].y))});
  dc->Draw(m);
}

void drawXorQuadOutline(ViewMarkList* dc, const KVOQuad& quad) {
  MarkPoint points[5];
  quadToPolyline(quad, points);
  drawOutline(dc, points, ViewMark::kPenSolid, 80, 200, 220);
}

void drawXorHorizontalLine(ViewMarkList* dc, const int rect[4], float y) {
  int at = static_cast<int>(y);
  // The guide reaches one pixel past the rectangle on both sides: {10, 20, 50, 40} with y 30.7
  // runs from (9, 30) to (51, 30).
  drawGuide(dc, {rect[0] - 1, at}, {rect[2] + 1, at});
}

void drawXorVerticalLine(ViewMarkList* dc, const int rect[4], float x) {
  int at = static_cast<int>(x);
  drawGuide(dc, {at, rect[3] + 1}, {at, rect[1] - 1});
}

void drawInvertedLine(ViewMarkList* dc, int x1, int y1, int x2, int y2) {
  if (!dc) return;
  ViewMark m = markOf(ViewMark::kPolyline, ViewMark::kPenContext, true, 0, 0, 0);
  m.points = {{x1, y1}, {x2, y2}};
  dc->Draw(m);
}

void drawInvertedArrow(ViewMarkList* dc, int w, int x, int y, int cx, int cy, double angle) {
  if (!dc) return;
  // The point is turned back by the angle, the two other corners are offset along the unturned
  // axes, and these are then turned forward again, so the arrow follows the rotation about (cx,
  // cy). With angle 0, w 10 and the point (100, 50), the corners are (100, 50), (90, 50) and (100,
  // 56).
  KVOPoint p = turned(KVOPoint{static_cast<float>(x), static_cast<float>(y)}, cx, cy, -angle);
  KVOPoint q = turned(KVOPoint{p.x - static_cast<float>(w), p.y}, cx, cy, angle);
  KVOPoint r = turned(KVOPoint{p.x, p.y + 6}, cx, cy, angle);
  ViewMark m = markOf(ViewMark::kPolygon, ViewMark::kPenContext, true, 0, 0, 0);
  // A negative w puts the second corner on the other side, and the first is then moved one pixel
  // to the right.
  m.points = {{w < 0 ? x + 1 : x, y}, {rounded(q.x), rounded(q.y)}, {rounded(r.x), rounded(r.y)}};
  dc->Draw(m);
}

void drawXorDottedRect(ViewMarkList* dc, const int rect[4]) {
  MarkPoint points[5];
  rectToPolyline(rect, points);
  drawOutline(dc, points, ViewMark::kPenDotted, 140, 140, 190);
}

void drawXorMarkerBox(ViewMarkList* dc, const int rect[4]) {
  // The box is centred on the edge at rect[2], one sixth of the height back from rect[3]. For {0,
  // 0, 60, 60}, y is 60 - 10 = 50 and the box is {56, 46, 64, 54}.
  float y = static_cast<float>(rect[3]) - static_cast<float>(rect[3] - rect[1]) / 6;
  int box[4] = {static_cast<int>(static_cast<float>(rect[2]) - 4), static_cast<int>(y - 4),
                static_cast<int>(static_cast<float>(rect[2]) + 4), static_cast<int>(y + 4)};
  if (box[0] > box[2]) std::swap(box[0], box[2]);
  if (box[1] > box[3]) std::swap(box[1], box[3]);
  MarkPoint points[5];
  rectToPolyline(box, points);
  drawOutline(dc, points, ViewMark::kPenSolid, 255, 0, 0);
}
