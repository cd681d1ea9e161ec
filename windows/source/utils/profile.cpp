// Application profile (see profile.h): one in-memory copy of the INI file, kept in file order
// so that a rewrite changes only what was set.
#include "windows/source/utils/profile.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/file.h"

namespace {

// Keeps settings as sections of key and value pairs, parsed from INI text and searched without
// regard to letter case. The shared profile is read on first access through loaded(), and each
// write changes the memory copy and then rewrites the file. Window positions, user name and
// translation languages are thin layers over the same string getters and setters. Other INI files
// go through the same parser into temporary lists and leave the shared copy alone.
struct Entry {
  std::string key, value;
};
struct Section {
  std::string name;
  std::vector<Entry> entries;
};
// The loaded flag tells whether sections reflects the file at the current path; changing the path
// must clear both.
struct Profile {
  bool loaded = false;
  std::string path;  // "" = default
  std::vector<Section> sections;
};

Profile& profile() {
  static Profile p;
  return p;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) b++;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) e--;
  return s.substr(b, e - b);
}

bool sameKey(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string configFolder() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, and without a usable HOME the folder falls under /tmp.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/tarvo";
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/tarvo";
}

// Appends to sections what it finds in text. Entries ahead of the first section header have
// nowhere to go and are dropped.
void parseInto(std::vector<Section>& sections, const std::string& text) {
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // A lone "[" fails the test on the last character, so the line has at least two characters
    // here and size() - 2 can't wrap around.
    if (line[0] == '[' && line.back() == ']') {
      sections.push_back({line.substr(1, line.size() - 2), {}});
      // push_back may move the sections, so the pointer is taken afresh after each one.
      current = &sections.back();
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || !current) continue;
    // Only the first '=' splits the line: "a = b=c" gives key "a" and value "b=c".
    current->entries.push_back({trim(line.substr(0, eq)), trim(line.substr(eq + 1))});
  }
}

bool readFile(const std::string& path, std::string& text) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  return true;
}

Profile& loaded() {
  Profile& p = profile();
  if (!p.loaded) {
    // Set before the read, so a missing file counts as an empty profile and is not tried again
    // until profileSetPath clears the flag.
    p.loaded = true;
    p.sections.clear();
    std::string text;
    if (readFile(profileGetPath(), text)) parseInto(p.sections, text);
  }
  return p;
}

// The first match in file order wins, and a section without the key does not end the search if
// another of the same name follows. The pointer leads into sections, so callers copy the value
// before anything changes the list.
const std::string* find(const std::vector<Section>& sections, const char* section, const char* key) {
  for (const Section& s : sections)
    if (sameKey(s.name, section))
      for (const Entry& e : s.entries)
        if (sameKey(e.key, key)) return &e.value;
  return nullptr;
}

int writeProfile(const Profile& p) {
  std::string text;
  for (const Section& s : p.sections) {
    text += "[" + s.name + "]\n";
    for (const Entry& e : s.entries) text += e.key + "=" + e.value + "\n";
    text += "\n";
  }
  std::string path = profileGetPath();
  std::string folder = path.substr(0, path.rfind('/'));
  kvoMkdirs(folder.c_str());
  // The temporary file sits in the same folder because rename replaces a file atomically only
  // within one file system.
  std::string temp = path + ".XXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs a writable, zero-terminated
  // buffer.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) return 22;
  size_t off = 0;
  bool ok = true;
  while (off < text.size()) {
    // write may take fewer bytes than asked for, so the loop goes on from the offset reached.
    ssize_t n = write(fd, text.data() + off, text.size() - off);
    if (n <= 0) {
      ok = false;
      break;
    }
    off += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // incomplete contents.
  if (fsync(fd) != 0) ok = false;
  close(fd);
  // On failure the temporary file is removed and the previous profile stays in place.
  if (!ok || rename(name.data(), path.c_str()) != 0) {
    unlink(name.data());
    return 22;
  }
  return 0;
}

// One value in its user's text form, limited to a line.
std::string oneLine(const char* value) {
  // A line break inside a value would be parsed as a separate line at the next read, so breaks
  // turn into spaces. Null is stored as an empty value.
  std::string v = value ? value : "";
  for (char& c : v)
    if (c == '\n' || c == '\r') c = ' ';
  return trim(v);
}

}  // namespace

void profileSetPath(const char* path) {
  Profile& p = profile();
  p.path = path ? path : "";
  p.loaded = false;
  p.sections.clear();
}

std::string profileGetPath(void) {
  const Profile& p = profile();
  if (!p.path.empty()) return p.path;
  return configFolder() + "/profile.ini";
}

std::string profileGetString(const char* section, const char* key, const char* def) {
  const std::string* v = find(loaded().sections, section, key);
  return v ? *v : std::string(def ? def : "");
}

int profileGetInt(const char* section, const char* key, int def) {
  const std::string* v = find(loaded().sections, section, key);
  if (!v || v->empty()) return def;
  char* end = nullptr;
  long n = strtol(v->c_str(), &end, 10);
  // Trailing text is tolerated: "12px" gives 12, while "px" consumes no digits and gives def.
  return end == v->c_str() ? def : static_cast<int>(n);
}

int profileWriteString(const char* section, const char* key, const char* value) {
  // The existing contents must be loaded first, because writeProfile replaces the whole file with
  // what is in memory.
  Profile& p = loaded();
  std::string v = oneLine(value);
  Section* target = nullptr;
  for (Section& s : p.sections)
    if (sameKey(s.name, section)) target = &s;
  if (!target) {
    p.sections.push_back({section, {}});
    target = &p.sections.back();
  }
  bool set = false;
  for (Entry& e : target->entries)
    if (sameKey(e.key, key)) {
      e.value = v;
      set = true;
    }
  if (!set) target->entries.push_back({key, v});
  return writeProfile(p);
}

int profileWriteInt(const char* section, const char* key, int value) {
  return profileWriteString(section, key, std::to_string(value).c_str());
}

std::string readIniValue(const char* path, const char* section, const char* key, const char* def) {
  std::string text;
  std::vector<Section> sections;
  if (path && readFile(path, text)) parseInto(sections, text);
  const std::string* v = find(sections, section, key);
  return v ? *v : (def ? def : "");
}

std::string readProductRegValue(const char* name, const char* def) {
  // An entry that is present but empty still wins here, since find returns null only when the key
  // is absent.
  const std::string* v = find(loaded().sections, "Machine", name);
  if (v) return *v;
  const char* dirs = getenv("XDG_CONFIG_DIRS");
  // Without a colon, find gives npos and substr takes the whole text; "/a:/b" gives "/a".
  std::string first = dirs && *dirs ? std::string(dirs).substr(0, std::string(dirs).find(':')) : "/etc/xdg";
  std::string text;
  if (readFile(first + "/tarvo/machine.ini", text)) {
    std::vector<Section> machine;
    parseInto(machine, text);
    if (const std::string* m = find(machine, "Machine", name)) return *m;
  }
  return def ? def : "";
}

bool hasUserName(void) { return !getUserName().empty(); }
std::string getUserName(void) { return profileGetString("GeneralInfo", "UserName", ""); }
int setUserName(const char* name) { return profileWriteString("GeneralInfo", "UserName", name); }

int saveWindowPosition(const char* name, int left, int top, int width, int height, bool maximised) {
  // The size is taken from the adjusted edges: the right and bottom edges stay.
  if (left < 0 && left > -20) {
    width += left;
    left = 0;
  }
  if (top < 0 && top > -20) {
    height += top;
    top = 0;
  }
  char text[100];
  snprintf(text, sizeof text, "%d %d %d %d", left, top, width, height);
  // Each call rewrites the file. The second is made even if the first fails, and the first error
  // is the one returned.
  int rc = profileWriteString("Window Positions", name, text);
  int rc2 = profileWriteString("Window Maximised", name, maximised ? "TRUE" : "FALSE");
  return rc ? rc : rc2;
}

bool readWindowPosition(const char* name, int* left, int* top, int* width, int* height, int* state) {
  if (state) {
    *state = profileGetString("Window Maximised", name) == "TRUE"   ? 1
             : profileGetString("Window Minimised", name) == "TRUE" ? -1
                                                                     : 0;
  }
  std::string text = profileGetString("Window Positions", name).substr(0, 100);
  if (text.empty()) return false;
  int l = 0, t = 0, w = 0, h = 0;
  // Parsing goes into locals, so the caller's four numbers stay untouched unless all of them were
  // read.
  if (sscanf(text.c_str(), "%d %d %d %d", &l, &t, &w, &h) != 4) return false;
  if (left) *left = l;
  if (top) *top = t;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

// monitors[i] and workAreas[i] must describe the same monitor; differing list lengths are refused.
bool placeOnMonitors(int* left, int* top, int width, int height, const std::vector<ProfileRect>& monitors,
                     const std::vector<ProfileRect>& workAreas) {
  if (monitors.empty() || workAreas.size() != monitors.size()) return false;
  ProfileRect r{*left, *top, *left + width, *top + height};
  for (const ProfileRect& m : monitors)
    if (r.left >= m.left && r.top >= m.top && r.right <= m.right && r.bottom <= m.bottom) return true;
  // Not wholly on one monitor: into the work area of the nearest one (the one sharing most
  // of the rectangle; without any overlap, the closest).
  size_t nearest = 0;
  // Starting at -1 lets the first monitor always be taken, even with no overlap. Distance then
  // decides only while no monitor overlaps the window.
  long long bestOverlap = -1, bestDistance = -1;
  for (size_t i = 0; i < monitors.size(); i++) {
    const ProfileRect& m = monitors[i];
    long long ox = std::max(0, std::min(r.right, m.right) - std::max(r.left, m.left));
    long long oy = std::max(0, std::min(r.bottom, m.bottom) - std::max(r.top, m.top));
    // This is the horizontal gap, 0 when the ranges overlap or touch. A window spanning 2000 to
    // 2800 lies 80 from a monitor ending at 1920.
    long long dx = std::max({0, m.left - r.right, r.left - m.right});
    long long dy = std::max({0, m.top - r.bottom, r.top - m.bottom});
    long long overlap = ox * oy, distance = dx * dx + dy * dy;
    if (overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && distance < bestDistance)) {
      bestOverlap = overlap;
      bestDistance = distance;
      nearest = i;
    }
  }
  // The outer max comes last, so a window too large for the area keeps its left and top edges
  // inside. In an area from 0 to 1920, left 1500 with width 800 moves to 1120, and width 2000
  // gives 0.
  const ProfileRect& w = workAreas[nearest];
  *left = std::max(w.left, std::min(*left, w.right - width));
  *top = std::max(w.top, std::min(*top, w.bottom - height));
  return true;
}

// The pointers handed out are string literals, so they stay valid and must not be freed.
void getTranslationLangKeys(bool automatic, const char** source, const char** target) {
  *source = automatic ? "SourceLang_Auto" : "SourceLang";
  *target = automatic ? "TargetLang_Auto" : "TargetLang";
}

void getTranslationLangs(std::string* source, std::string* target, bool automatic) {
  const char *s = nullptr, *t = nullptr;
  getTranslationLangKeys(automatic, &s, &t);
  *source = profileGetString("GeneralInfo", s, "");
  *target = profileGetString("GeneralInfo", t, "");
}

void setTranslationLangs(const char* source, const char* target, bool automatic) {
  const char *s = nullptr, *t = nullptr;
  getTranslationLangKeys(automatic, &s, &t);
  // Null is treated like an empty text, so one language can be changed without the other.
  if (source && *source) profileWriteString("GeneralInfo", s, source);
  if (target && *target) profileWriteString("GeneralInfo", t, target);
}
