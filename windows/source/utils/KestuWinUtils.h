// Small services of the program's shell that its windows, the document and the export code
// share: the program's further folders, system error texts, date and time texts in the
// user's locale, translated form-field type names, code-page repair of list texts, fields of
// a separated text, the system font folder and whole-file reads. GUI-free. Every text handed
// back in a caller's buffer is bounded by that buffer and terminated; texts in a buffer of
// the function's own live in the calling thread's buffer.
#pragma once
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

// ---- folders (UTF-8, no final '/') ----

// The shared data folder (trust store, crash report): the user's data folder, which this
// system uses for both; not created here. 0, or the error of getLocalAppDataFolder.
int getSharedDataFolder(char* out, size_t size = 512);
// Well-known folders by their system numbers, each followed by '/': 0x1C local application
// data ($XDG_DATA_HOME), 0x1A roaming application data ($XDG_CONFIG_HOME), 0x23 common
// application data (the first of $XDG_DATA_DIRS), 0x05 documents, 0x10 desktop (their
// folders under $HOME when they exist, else $HOME), 0x14 fonts (/usr/share/fonts). Another
// number, or a folder that is not there, leaves out unchanged and gives false.
bool getSpecialFolder(char* out, size_t size, int id);
// The spelling dictionaries' folders: the shared one (the installed dictionaries' folder)
// and the user's ("Aspell" in the roaming application data). A buffer whose folder is not
// available stays unchanged.
void getAspellFolders(char* shared, char* user, size_t size = 512);

// ---- system errors and waiting ----

// The system's message for an error number; text 2000 when the system has none.
std::string systemErrorText(int code);
// A new UTF-16 text (freed with free) of the calling thread's last system error (errno);
// null when it is 0.
char16_t* lastSystemErrorText(void);
void sleepSeconds(unsigned n);
void sleepMilliseconds(unsigned n);
// UTF-8 (null gives "") to UTF-16.
std::u16string utf8ToWideString(const char* text);
// The engine's new UTF-16 text (freed here; null gives "") as UTF-8; the engine's error is
// cleared.
std::string takeUtf8(char16_t* text);

// ---- dates and times ----

// The date or time by a pattern of letter runs: d dd ddd dddd (day, two digits, short and
// full day name), M MM MMM MMMM (month likewise), y yy yyyy (year's last digit, last two,
// full), H HH h hh (hour 0-23 and 1-12), m mm s ss (minutes, seconds), t tt (first letter
// of the AM/PM designator, whole designator). Longer runs (and "yyy") give nothing; other
// characters are copied. A null time gives zeros in a date and -1 in a time.
std::string formatTimePattern(const std::string& pattern, const struct tm* t, bool timeOfDay);
// The user's short-date and time patterns: the locale's date and time formats read as such
// patterns.
std::string userShortDatePattern(void);
std::string userTimePattern(void);
// The local date or time of t in the user's patterns.
std::string formatShortDate(time_t t);
std::string formatShortTime(time_t t);

// ---- texts ----

// The translated name of a form-field type ("Text", "Button", "Check Box", "Combo", "Group",
// "List Box", "Choice": texts 822-828) in the calling thread's 64-byte buffer (cut to 63
// bytes on a character boundary); another name is given back itself.
const char* formFieldTypeText(const char* name);
// Field n (from 0) of a text: fields end at each separator; the next field's search starts
// one character after the separator's first character. A final separator makes no empty
// last field. "" when there are fewer fields.
std::string nthField(const std::string& text, const std::string& separator, int n);
// The code-page number of a locale's character set (65001 UTF-8, 1252, 28591 ISO-8859-1,
// ...), 0 when unknown. A null or empty locale name is the user's locale.
int ansiCodePageOfLocale(const char* locale);
// The character set that a code-page number names for iconv, or null.
const char* codePageCharset(int codePage);
// A list text whose characters each hold one byte of the code page, decoded with it; the
// text itself when the code page is 0, 1252 or UTF-8, or the bytes do not decode.
std::u16string recodeAsCodePage(const std::u16string& bytes, int codePage);

// ---- files ----

// The system font folder as a new UTF-8 text (free), or null: /usr/share/fonts, then
// /usr/local/share/fonts, then the one word of "fontpath.txt" in the installation folder.
// Logs what it finds in the diagnostic log.
char* getSystemFontPath(void);
// A whole text file as a new zero-terminated text (free), or null when it does not open.
char* loadFileStr(const char* path);
// The operating system's name ("Linux"), code 0 (no Windows release) and version text
// "%u.%u.%u" of its release numbers. False only for a null argument or when the system
// does not answer (name then "unknown Windows version").
bool getWindowsVersionName(std::string* name, int* code, std::string* version);
// Bounded copy of the file-name part of a path (what follows the last '/') into size bytes,
// always terminated; "" for a null path.
size_t copyFileNamePart(char* out, size_t size, const char* path);

// ---- marks over the page view ----
// Temporary marks (caret outlines, direction arrows, guide lines, text-box frames, selection
// marks) are kept in a list the view paints over its page bitmap, since the toolkit draws
// with no inverting raster operation. An inverting mark drawn again where it already is goes
// away, so a caller moves a mark by drawing it at the old and then at the new place; a mark
// drawn without inversion stays until the list is cleared. Integer device rectangles are
// {left, top, right, bottom}; quads are KVOQuad corners in device coordinates.
struct KVOQuad;

struct MarkPoint {
  int x, y;
  bool operator==(const MarkPoint& o) const { return x == o.x && y == o.y; }
};

struct ViewMark {
  enum Shape : int { kPolyline = 0, kPolygon = 1, kHatchedRect = 2 };
  enum Pen : int { kPenNone = 0, kPenSolid = 1, kPenDotted = 2, kPenContext = 3 };
  int shape = kPolyline;
  int pen = kPenSolid;
  bool inverting = true;  // the mark inverts what lies under it (drawing twice removes it)
  unsigned char rgb[3] = {0, 0, 0};  // pen or fill colour
  std::vector<MarkPoint> points;     // polyline or polygon points; a hatched rectangle's two corners
  bool operator==(const ViewMark& o) const {
    return shape == o.shape && pen == o.pen && inverting == o.inverting && rgb[0] == o.rgb[0] &&
           rgb[1] == o.rgb[1] && rgb[2] == o.rgb[2] && points == o.points;
  }
};

class ViewMarkList {
 public:
  // Draws a mark: an inverting one already in the list is removed, otherwise it is added.
  void Draw(const ViewMark& mark);
  const std::vector<ViewMark>& Marks() const { return marks_; }
  void Clear() { marks_.clear(); }

 private:
  std::vector<ViewMark> marks_;
};

// The closed outline of a rectangle: (left, top), (right, top), (right, bottom), (left,
// bottom), (left, top).
void rectToPolyline(const int rect[4], MarkPoint out[5]);
// The closed outline through the quad's points 1, 2, 3, 0, 1, each cut toward zero.
void quadToPolyline(const KVOQuad& quad, MarkPoint out[5]);
// A rectangle filled with rising diagonal hatching (110, 230, 255), not inverting.
void drawHatchedRect(ViewMarkList* dc, const int rect[4]);
// The quad filled, inverting (points rounded to the nearest integer).
void drawInvertedQuad(ViewMarkList* dc, const KVOQuad& quad);
// The quad's outline (80, 200, 220).
void drawXorQuadOutline(ViewMarkList* dc, const KVOQuad& quad);
// A guide line at y from left - 1 to right + 1, and at x from bottom + 1 to top - 1 (80, 200,
// 220); the coordinate is cut to an integer.
void drawXorHorizontalLine(ViewMarkList* dc, const int rect[4], float y);
void drawXorVerticalLine(ViewMarkList* dc, const int rect[4], float x);
// A line between two points in the caller's pen.
void drawInvertedLine(ViewMarkList* dc, int x1, int y1, int x2, int y2);
// The direction arrow beside the caret of turned text: a triangle with its tip at (x, y), w
// pixels long along the text (negative: the other direction) and 6 high, turned by the angle
// (degrees) about the centre.
void drawInvertedArrow(ViewMarkList* dc, int w, int x, int y, int cx, int cy, double angle);
// A dotted outline (140, 140, 190).
void drawXorDottedRect(ViewMarkList* dc, const int rect[4]);
// The red 8-pixel square at the right edge of a text box, a sixth of its height above its bottom.
void drawXorMarkerBox(ViewMarkList* dc, const int rect[4]);
