// Command-line record (see TaviCommandLineInfo.h).
#include "windows/source/tavi/TaviCommandLineInfo.h"

#include <strings.h>

#include <cstring>

#include "global/file.h"
#include "global/icharconv.h"

// Turns program arguments into the fields of a start record and builds such arguments for a new
// window. Parse decides whether each argument is a switch or a file and passes it to AddArgument,
// which tries shell switches, printer details and file names before ParseSwitch looks for
// name=value pairs through matchSwitch. Order counts: printer details are recognised only after
// the pt switch and a file. splitStartRequest takes a joined text apart into file, page and
// action, and the small tables translate view and look names to command numbers.
const char* matchSwitch(const char* name, const char* arg, std::string* value) {
  size_t n = strlen(name);
  if (strncasecmp(arg, name, n) == 0 && arg[n] == '=') *value = arg + n + 1;
  else value->clear();
  return value->c_str();
}

// Reads blanks, one sign and digits, and stops at the first other character: "12abc" gives 12,
// text without digits gives 0. Values too large are held at 2147483647, or its negative.
int leadingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  long long v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 2147483648LL) v = v * 10 + (text[i++] - '0');
  if (v > 2147483647LL) v = 2147483647LL;
  return static_cast<int>(neg ? -v : v);
}

namespace {
std::string toUtf8(const char16_t* text) {
  std::string out;
  for (; *text; text++) {
    uint32_t cp = *text;
    // Joins a surrogate pair: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. Looking at
    // text[1] stays in bounds, as it is at worst the terminating zero.
    if (cp >= 0xD800 && cp < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[1] - 0xDC00);
      text++;
    }
    char bytes[8];
    int n = iUTF8EncodePoint(cp, bytes);
    out.append(bytes, n > 0 ? static_cast<size_t>(n) : 0);
  }
  return out;
}
}  // namespace

// Starts at 1 to pass over the program name. "/home/a.pdf" is taken as a file, "/page=3" as a
// switch unless a file of that name exists, and a leading '-' always marks a switch.
void CTaviCommandLineInfo::Parse(int argc, const char* const* argv) {
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    bool isSwitch = a[0] == '/' || a[0] == '-';
    // An absolute path starts with '/' too: it is a file when it names one or has no '='.
    if (a[0] == '/' && (kvoFileExists(a) || (!strchr(a, '=') && !isShellSwitch(a + 1)))) isSwitch = false;
    // The bytes as given: a file name need not be UTF-8.
    AddArgument(isSwitch ? a + 1 : a, isSwitch, i == argc - 1);
  }
}

void CTaviCommandLineInfo::ParseParam(const char16_t* wide, bool isSwitch, bool isLast) {
  AddArgument(toUtf8(wide), isSwitch, isLast);
}

// The whole word has to match, in any case, so "page=3" is not mistaken for "p".
bool isShellSwitch(const char* arg) {
  for (const char* name : {"p", "pt", "dde", "automation", "embedding"})
    if (strcasecmp(arg, name) == 0) return true;
  return false;
}

// The other three words set nothing but still return true, which keeps AddArgument from treating
// them further.
bool CTaviCommandLineInfo::ParseShellSwitch(const std::string& arg) {
  if (!isShellSwitch(arg.c_str())) return false;
  if (strcasecmp(arg.c_str(), "p") == 0) shellPrint = kPrint;
  else if (strcasecmp(arg.c_str(), "pt") == 0) shellPrint = kPrintTo;
  return true;
}

void CTaviCommandLineInfo::AddArgument(const std::string& arg, bool isSwitch, bool isLast) {
  if (isSwitch && ParseShellSwitch(arg)) return;
  // After "/pt FILE" come the printer, its driver and its port.
  if (!isSwitch && shellPrint == kPrintTo && !joined.empty()) {
    // The first empty field takes the argument, so printer, driver and port fill in that order. A
    // fourth one finds no slot and is handled as a file name.
    std::string* slot = printerName.empty() ? &printerName : printerDriver.empty() ? &printerDriver
                        : printerPort.empty() ? &printerPort : nullptr;
    if (slot) {
      *slot = arg;
      return;
    }
  }
  if (!isSwitch) {
    // files receives only existing, non-empty files, while joined collects every plain argument
    // that reaches this point, so a name split at its blanks, such as "My" and "plan.pdf", is put
    // together again.
    if (kvoFileExists(arg.c_str()) && !kvoIsDirectory(arg.c_str()) && kvoFileSize(arg.c_str()) > 0) {
      files.push_back(arg);
      if (files.size() > 1) shellNewFile = true;
    }
    joined += arg;
    if (!isLast) joined += ' ';
  }
  // Plain arguments come here too, so "page=3" without a slash sets page as well as being added to
  // joined.
  ParseSwitch(arg.c_str());
}

// This entry skips the file, printer and shell switch handling of AddArgument.
void CTaviCommandLineInfo::ParseParam(const char* arg, bool, bool) { ParseSwitch(arg); }

// At most one field is set per argument, as the first match returns. An empty value such as
// "page=" counts as no match and leaves the field as it was.
void CTaviCommandLineInfo::ParseSwitch(const char* arg) {
  struct Text {
    const char* name;
    std::string CTaviCommandLineInfo::*field;
  };
  struct Number {
    const char* name;
    int CTaviCommandLineInfo::*field;
  };
  static const Text texts1[] = {{"action", &CTaviCommandLineInfo::action},
                                {"topic", &CTaviCommandLineInfo::topic},
                                {"target", &CTaviCommandLineInfo::target}};
  static const Number numbers[] = {{"page", &CTaviCommandLineInfo::page},
                                   {"newDoc", &CTaviCommandLineInfo::newDoc},
                                   {"width", &CTaviCommandLineInfo::width},
                                   {"height", &CTaviCommandLineInfo::height},
                                   {"numNewPages", &CTaviCommandLineInfo::numNewPages},
                                   {"wleft", &CTaviCommandLineInfo::wleft},
                                   {"wtop", &CTaviCommandLineInfo::wtop}};
  static const Text texts2[] = {{"command", &CTaviCommandLineInfo::command},
                                {"view", &CTaviCommandLineInfo::view},
                                {"look", &CTaviCommandLineInfo::look}};
  for (const Text& t : texts1) {
    std::string v;
    matchSwitch(t.name, arg, &v);
    if (!v.empty()) {
      this->*t.field = v;
      return;
    }
  }
  for (const Number& n : numbers) {
    std::string v;
    matchSwitch(n.name, arg, &v);
    if (!v.empty()) {
      this->*n.field = leadingInt(v);
      // Recorded separately, so that a given position of 0 can be told from none.
      if (n.field == &CTaviCommandLineInfo::wleft || n.field == &CTaviCommandLineInfo::wtop) positionGiven = true;
      return;
    }
  }
  for (const Text& t : texts2) {
    std::string v;
    matchSwitch(t.name, arg, &v);
    if (!v.empty()) {
      this->*t.field = v;
      return;
    }
  }
}

// "a.pdf*page=3*Crop" gives file "a.pdf", startPage 3 and startCommand 3157. Without a star the
// whole text is the file.
StartRequest splitStartRequest(const std::string& joined) {
  StartRequest r;
  size_t star = joined.find('*');
  if (star == std::string::npos) {
    r.file = joined;
    return r;
  }
  r.file = joined.substr(0, star);
  std::string rest = joined.substr(star + 1);
  if (rest.compare(0, 5, "page=") != 0) return r;
  size_t second = rest.find('*', 5);
  if (second == std::string::npos) {
    r.startPage = 0;
    return r;
  }
  r.startPage = leadingInt(rest.substr(5, second - 5));
  std::string act = rest.substr(second + 1);
  // Only ASCII letters are lowered, which is enough for the action texts below; an unknown action
  // leaves startCommand at its default.
  for (char& c : act)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static const struct {
    const char* text;
    int command;
  } actions[] = {{"insert picture", 3056}, {"add link", 3160},        {"crop", 3157},
                 {"insert page", 3180},    {"delete page", 3145},     {"clockwise rotate", 856},
                 {"counterclockwise rotation", 855}};
  for (const auto& a : actions)
    if (act == a.text) r.startCommand = a.command;
  return r;
}

namespace {
const struct {
  const char* name;
  int id;
} kViews[] = {{"Actual", 3394}, {"Fit", 3395}, {"Width", 3396}, {"Visible", 3020}, {"CompareHoz", 4807}, {"CompareVert", 4808}};
}

// Case matters here, unlike in the switch names. Null or an unknown name gives 0.
int viewSwitchCommand(const char* name) {
  for (const auto& v : kViews)
    if (name && strcmp(name, v.name) == 0) return v.id;
  return 0;
}

const char* viewSwitchName(int id) {
  for (const auto& v : kViews)
    if (v.id == id) return v.name;
  return nullptr;
}

// The position in the list makes the number, so its order must not change: "OfficeXP" is at 1 and
// gives 4403. An unknown name gives -1.
int lookSwitchCommand(const char* name) {
  static const char* const looks[] = {"Office2000", "OfficeXP", "Office2003", "VS2005", "WindowsXP", "Office2007", "Windows7"};
  for (int i = 0; i < 7; i++)
    if (name && strcmp(name, looks[i]) == 0) return 4402 + i;
  return -1;
}

std::vector<std::string> newWindowArguments(const std::string& path, int wtop, int wleft, int numNewPages, int newDoc,
                                            int viewId, int width, int height) {
  // A path that would read as a switch is made relative to the current folder first.
  std::string file = !path.empty() && path[0] == '-' ? "./" + path : path;
  // The file comes first; the rest start with '/' and contain '=', the form Parse accepts as
  // switches.
  std::vector<std::string> args = {file, "/wtop=" + std::to_string(wtop), "/wleft=" + std::to_string(wleft),
                                   "/numNewPages=" + std::to_string(numNewPages), "/newDoc=" + std::to_string(newDoc)};
  // A view number that is not in kViews adds no argument.
  if (const char* view = viewSwitchName(viewId)) args.push_back(std::string("/view=") + view);
  // The size is sent only as a pair: width 800 with height 0 sends neither.
  if (width != 0 && height != 0) {
    args.push_back("/width=" + std::to_string(width));
    args.push_back("/height=" + std::to_string(height));
  }
  return args;
}
