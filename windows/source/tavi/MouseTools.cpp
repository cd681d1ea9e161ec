// Mouse tools and keyboard contexts without a window (see MouseTools.h).
#include "windows/source/tavi/MouseTools.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "windows/source/utils/profile.h"

namespace {

// Turns constant rows and texts into answers about mouse tools and accelerator keys. Table text
// runs through parseTable and parseAccelKey into AccelKey lists, and the saved user changes use
// the same key spelling, written by accelKeyText. KeyboardContext drives the rest: Switch stores
// the changes when table 1001 is left, then Load parses the new table, puts the changes in front
// of it for 1001 and hands the list to the install callback. Lookups take the first match, so the
// order of rows and items carries meaning.
const MouseToolRow kMouseTools[] = {
    {3155, 0},  {3156, 1},  {3163, 12}, {3164, 13}, {3166, 10}, {3318, 11}, {4766, 11},
    {3167, 9},  {3157, 8},  {3428, 22}, {3159, 3},  {3297, 4},  {3161, 5},  {3160, 6},
    {40124, 7}, {4451, 2},  {3165, 23}, {3206, 14},
    {3426, 31}, {3427, 32}, {3429, 33}, {3430, 34}, {3431, 35}, {3432, 36},
    {40149, 24}, {40150, 25}, {40151, 26}, {40152, 27}, {40153, 28}, {40154, 29},
    {40415, 30},  // Digitally Sign: a signature field dragged out, then the Sign Document dialog
    {0, -1},
};

// The accelerator tables as their resources list them: "KEY COMMAND" items in order.
const char* const kTable1001 =
    "Ctrl+0 3395, Ctrl+1 3394, Ctrl+2 3396, Ctrl+3 3020, Ctrl+6 3219, A 4451, Ctrl+A 3203, "
    "Ctrl+Shift+A 3059, B 3159, C 3157, Ctrl+C 57634, Shift+C 3225, Ctrl+D 3149, Ctrl+Alt+D 3174, "
    "Ctrl+Shift+D 3056, Ctrl+E 4469, Ctrl+Alt+E 3245, Ctrl+Shift+E 4470, F 3206, Ctrl+F 57636, "
    "Ctrl+Alt+F 4758, Ctrl+G 3046, H 3155, Ctrl+H 3071, Ctrl+Alt+H 3309, Ctrl+Shift+H 3259, Ctrl+I 3206, "
    "Ctrl+Alt+I 3305, Shift+J 40415, Ctrl+K 3185, L 3160, Ctrl+L 3028, Ctrl+Alt+L 3005, "
    "Ctrl+Shift+L 3029, M 3432, Shift+M 3222, Ctrl+N 3195, Ctrl+Shift+N 3180, Ctrl+O 57601, "
    "Ctrl+Shift+O 3182, P 3407, Ctrl+P 57607, Ctrl+Q 57665, R 3164, Ctrl+R 3147, Ctrl+Alt+R 4700, "
    "Ctrl+Alt+R 4715, S 3428, Ctrl+S 57603, Ctrl+Shift+S 57604, T 3166, Ctrl+T 3003, Ctrl+Alt+T 3279, "
    "Shift+T 3318, Ctrl+U 3047, V 3163, Ctrl+V 57637, Ctrl+Alt+V 3393, Ctrl+Shift+V 40073, "
    "Ctrl+VK_ADD 1679, Ctrl+Delete 3145, Shift+Delete 57635, Down 3193, Ctrl+Down 3223, End 3400, "
    "Ctrl+End 3400, F10 3066, F11 3067, F12 3044, Shift+F12 3045, F3 57640, F4 3261, Ctrl+F4 3128, "
    "F6 57680, Shift+F6 57681, F7 3073, F8 40334, F9 3201, Ctrl+F9 4479, Shift+F9 3257, Home 3397, "
    "Ctrl+Home 3397, Ctrl+Insert 57634, Shift+Insert 57637, Left 3398, Ctrl+Left 3401, Ctrl+Left 3224, "
    "PageDown 3191, Alt+VK_OEM_1 4151, Ctrl+VK_OEM_4 3053, Ctrl+VK_OEM_6 3052, Alt+VK_OEM_7 4144, "
    "Alt+Shift+VK_OEM_7 4143, Ctrl+VK_OEM_MINUS 1677, Ctrl+VK_OEM_PLUS 1679, PageUp 3190, Enter 4799, "
    "Enter 4464, Right 3399, Ctrl+Right 3402, Ctrl+Right 3226, Ctrl+VK_SUBTRACT 1677, Ctrl+Tab 3298, "
    "Up 3192, Ctrl+Up 3221, Ctrl+W 3128, Ctrl+X 57635, Ctrl+Alt+Y 3308, Z 3156, Ctrl+Z 57643, "
    "Ctrl+Shift+Z 3148";
// No item here is a bare letter, digit, Enter or Tab, so plain typing gives no command. Some keys
// are listed twice: Ctrl+W stands first with 3128 and later with 3119, and accelCommand answers
// 3128. Moving items can therefore change what a key does.
const char* const kTable1002 =
    "F3 57640, PageDown 3191, PageUp 3190, F7 3073, F5 3423, F9 3201, F11 3067, F10 3066, F4 3261, "
    "F8 40334, Ctrl+6 3219, Ctrl+Q 57665, Ctrl+End 3133, Ctrl+Home 3132, Ctrl+Left 3130, "
    "Ctrl+Right 3131, Ctrl+D 3149, Ctrl+C 57634, Ctrl+Insert 57634, Ctrl+X 57635, Ctrl+F 57636, "
    "Ctrl+V 57637, Ctrl+A 3203, Ctrl+Z 57643, Ctrl+F4 3128, Ctrl+W 3128, Ctrl+O 57601, Ctrl+E 4469, "
    "Ctrl+P 57607, Ctrl+S 57603, Ctrl+N 3195, Ctrl+9 3087, Ctrl+8 3086, Ctrl+7 3085, Ctrl+K 3185, "
    "Ctrl+Y 3118, Ctrl+G 4474, Ctrl+H 3071, Ctrl+W 3119, Ctrl+Down 3266, Ctrl+M 3265, Ctrl+Up 3264, "
    "Ctrl+F9 4479, Ctrl+3 3020, Ctrl+Tab 3298, Ctrl+T 3003, Ctrl+1 3394, Ctrl+0 3395, Ctrl+2 3396, "
    "Ctrl+B 1665, Ctrl+I 1666, Ctrl+VK_ADD 1679, Ctrl+VK_OEM_PLUS 1679, Ctrl+VK_OEM_MINUS 1677, "
    "Ctrl+VK_SUBTRACT 1677, Ctrl+J 1724, Ctrl+L 1720, Ctrl+R 1723, Ctrl+U 1334, Alt+VK_OEM_1 4151, "
    "Alt+VK_OEM_7 4144, Ctrl+Alt+R 4700, Ctrl+Alt+F 4758, Ctrl+Alt+B 3300, Ctrl+Alt+A 3299, "
    "Ctrl+Alt+S 3140, Ctrl+Alt+U 3139, Ctrl+Alt+R 4715, Ctrl+Alt+E 3245, Ctrl+Alt+I 3305, "
    "Ctrl+Alt+Y 3308, Ctrl+Alt+D 3174, Ctrl+Alt+V 3393, Ctrl+Alt+H 3309, Ctrl+Alt+T 3279, "
    "Shift+Delete 57635, Shift+Insert 57637, Shift+F9 3257, Ctrl+Shift+End 3138, Ctrl+Shift+Home 3137, "
    "Ctrl+Shift+Left 3134, Ctrl+Shift+Right 3136, Ctrl+Shift+VK_OEM_COMMA 3268, "
    "Ctrl+Shift+VK_OEM_4 3271, Ctrl+Shift+VK_OEM_1 3275, Ctrl+Shift+N 3180, Ctrl+Shift+Z 3148, "
    "Ctrl+Shift+H 3259, Ctrl+Shift+D 3056, Ctrl+Shift+V 4723, Ctrl+Shift+R 4709, Ctrl+Shift+A 3059, "
    "Ctrl+Shift+E 4470, Ctrl+Shift+O 3182, Ctrl+Shift+S 57604, Ctrl+Shift+I 3206, "
    "Ctrl+Shift+VK_OEM_PERIOD 3269, Ctrl+Shift+VK_OEM_6 3270, Ctrl+Shift+VK_OEM_7 3274, "
    "Ctrl+Shift+B 3383, Ctrl+Shift+J 3230, Ctrl+Shift+R 4686, Ctrl+Shift+P 3229, Ctrl+Shift+F 3434, "
    "Ctrl+Shift+C 1722, Alt+Shift+VK_OEM_7 4143, Ctrl+Space 3504";
// The same key may give another command than in the other tables: Ctrl+E is 3114 here but 4469 in
// tables 1001 and 1002.
const char* const kTable1003 =
    "Ctrl+6 3219, M 3432, Ctrl+Q 57665, A 4451, Ctrl+VK_OEM_4 4657, Ctrl+Shift+N 3180, Ctrl+D 3149, "
    "Ctrl+Shift+Z 3148, Ctrl+R 3147, Ctrl+Shift+B 4628, Ctrl+Shift+VK_OEM_6 3052, Ctrl+C 57634, "
    "Ctrl+Insert 57634, Shift+Delete 57635, Ctrl+X 57635, Ctrl+F 57636, Ctrl+Alt+R 4700, "
    "Ctrl+Shift+H 3259, Ctrl+G 3046, Ctrl+B 3064, Ctrl+Shift+D 3056, Ctrl+7 3054, Ctrl+V 57637, "
    "Shift+Insert 57637, Ctrl+Shift+V 40073, F3 57640, Ctrl+E 3114, Ctrl+A 3203, Ctrl+Shift+A 3059, "
    "Ctrl+Shift+VK_OEM_4 3053, Ctrl+Z 57643, Ctrl+U 3047, Ctrl+Shift+E 4470, Ctrl+F4 3128, Ctrl+W 3128, "
    "Ctrl+W 3128, Ctrl+O 57601, Ctrl+Shift+O 3182, Ctrl+P 57607, Ctrl+S 57603, Ctrl+Shift+S 57604, "
    "F 3206, Ctrl+Shift+I 3206, Ctrl+Alt+F 4758, Ctrl+VK_OEM_6 4655, Ctrl+N 3195, Alt+VK_OEM_1 4151, "
    "Alt+VK_OEM_7 4144, Alt+Shift+VK_OEM_7 4143, F12 3044, Ctrl+Alt+A 4760, L 3160, C 3157, H 3155, "
    "B 3159, T 3166, Home 3397, End 3400, S 3428, Ctrl+Down 3223, Ctrl+Shift+C 3225, Ctrl+Left 3224, "
    "Ctrl+M 3222, Ctrl+Right 3226, Ctrl+Up 3221, Ctrl+L 3028, Ctrl+Shift+R 3021, Ctrl+Alt+S 3023, "
    "Ctrl+Shift+L 3029, R 3164, V 3163, Ctrl+K 3185, PageDown 3191, PageUp 3190, F7 3073, "
    "Shift+F12 3045, Ctrl+W 3118, Ctrl+Shift+J 3230, Shift+T 3318, Ctrl+H 3071, Ctrl+Shift+P 3229, "
    "Ctrl+Y 3119, Ctrl+Alt+R 4715, Ctrl+F9 4479, F9 3201, Ctrl+Alt+L 3005, Ctrl+3 3020, Ctrl+Tab 3298, "
    "F11 3067, F10 3066, Shift+F9 3257, Ctrl+Alt+Y 3308, Ctrl+Alt+D 3174, F4 3261, Ctrl+T 3003, "
    "Ctrl+Alt+T 3279, F8 40334, Z 3156, Ctrl+1 3394, Ctrl+0 3395, Ctrl+2 3396, Ctrl+VK_ADD 1679, "
    "Ctrl+VK_OEM_PLUS 1679, Ctrl+VK_OEM_MINUS 1677, Ctrl+VK_SUBTRACT 1677";
const char* const kTable4059 = "Enter 3215";
// Tab and Shift+Tab need an item each because accelCommand compares the modifiers exactly.
const char* const kTable4033 = "Tab 3213, Shift+Tab 3214, Enter 3215";
const char* const kTable40040 = "Enter 3215";

// A key name and its code, searched by name in keyNamed and by code in accelKeyText. Both names
// and codes must stay unique, or a key written as text would not read back as itself.
struct NamedKey {
  const char* name;
  uint16_t vk;
};
const NamedKey kNamedKeys[] = {
    {"Backspace", VKEY_BACK},   {"Tab", VKEY_TAB},         {"Enter", VKEY_RETURN},
    {"Escape", VKEY_ESCAPE},    {"Space", VKEY_SPACE},     {"PageUp", VKEY_PRIOR},
    {"PageDown", VKEY_NEXT},    {"End", VKEY_END},         {"Home", VKEY_HOME},
    {"Left", VKEY_LEFT},        {"Up", VKEY_UP},           {"Right", VKEY_RIGHT},
    {"Down", VKEY_DOWN},        {"Insert", VKEY_INSERT},   {"Delete", VKEY_DELETE},
    {"VK_ADD", VKEY_ADD},       {"VK_SUBTRACT", VKEY_SUBTRACT}, {"VK_OEM_1", VKEY_OEM_1},
    {"VK_OEM_PLUS", VKEY_OEM_PLUS}, {"VK_OEM_COMMA", VKEY_OEM_COMMA}, {"VK_OEM_MINUS", VKEY_OEM_MINUS},
    {"VK_OEM_PERIOD", VKEY_OEM_PERIOD}, {"VK_OEM_4", VKEY_OEM_4}, {"VK_OEM_6", VKEY_OEM_6},
    {"VK_OEM_7", VKEY_OEM_7},
};

// Finds the code for a key name without modifiers. *vk is written only when the result is true.
bool keyNamed(const std::string& name, uint16_t* vk) {
  // Upper case only: the code of "A" is its ASCII value 65, while a lower-case "a" would be 97,
  // which is the code of numpad key 1.
  if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) {
    *vk = static_cast<uint16_t>(name[0]);
    return true;
  }
  // A lone "F" was already taken as the letter, so at least one digit follows here. "F5" gives 112
  // + 5 - 1 = 116.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
    int n = std::atoi(name.c_str() + 1);
    // Writing the number back and comparing refuses trailing characters that atoi ignores: "F1x"
    // reads as 1, but "1" differs from "1x".
    if (n < 1 || n > 24 || std::to_string(n) != name.substr(1)) return false;
    *vk = static_cast<uint16_t>(VKEY_F1 + n - 1);
    return true;
  }
  // "VK_NUMPAD7" gives 96 + 7 = 103; exactly one digit may follow the prefix.
  if (name.size() == 10 && name.compare(0, 9, "VK_NUMPAD") == 0 && name[9] >= '0' && name[9] <= '9') {
    *vk = static_cast<uint16_t>(VKEY_NUMPAD0 + (name[9] - '0'));
    return true;
  }
  for (const NamedKey& k : kNamedKeys)
    if (name == k.name) {
      *vk = k.vk;
      return true;
    }
  return false;
}

// "KEY COMMAND, KEY COMMAND, ..." into keys; items that do not parse are skipped.
void parseTable(const char* text, std::vector<AccelKey>* keys) {
  const char* p = text;
  while (*p) {
    const char* end = std::strchr(p, ',');
    std::string item(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    // The last item has no comma, so p moves to the terminating zero and the loop ends.
    p = end ? end + 1 : p + std::strlen(p);
    size_t first = item.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    item.erase(0, first);
    size_t space = item.find(' ');
    uint8_t mods = 0;
    uint16_t vk = 0;
    // The first space ends the key, which is why no key name may contain one; the space bar is
    // spelled "Space". "Ctrl+0 3395" becomes modifier bit 1, code 48 and command 3395.
    if (space == std::string::npos || !parseAccelKey(item.substr(0, space), &mods, &vk)) continue;
    int command = std::atoi(item.c_str() + space + 1);
    // atoi gives 0 for text that is not a number, so such an item is dropped here.
    if (command > 0) keys->push_back(AccelKey{mods, vk, command});
  }
}

}  // namespace

const MouseToolRow* mouseToolTable(void) { return kMouseTools; }

// The walk ends on mode -1, not on command 0, so a real row must never carry mode -1. Mode 0 is a
// valid answer (command 3155).
int mouseModeForTool(int command) {
  for (const MouseToolRow* row = kMouseTools; row->mode != -1; row++)
    if (row->command == command) return row->mode;
  return -1;
}

// Several commands may share a mode, and the earlier row answers. Mode 11 belongs to 3318 and
// 4766, so going from 4766 to its mode and back gives 3318.
int toolForMouseMode(int mode) {
  if (mode == -1) return 0;
  for (const MouseToolRow* row = kMouseTools; row->mode != -1; row++)
    if (row->mode == mode) return row->command;
  return 0;
}

// An unknown id returns before the list is cleared, so the caller's keys stay as they were.
bool loadAccelTable(int table, std::vector<AccelKey>* keys) {
  const char* text = nullptr;
  switch (table) {
    case 1001: text = kTable1001; break;
    case 1002: text = kTable1002; break;
    case 1003: text = kTable1003; break;
    case 4059: text = kTable4059; break;
    case 4033: text = kTable4033; break;
    case 40040: text = kTable40040; break;
    default: return false;
  }
  keys->clear();
  parseTable(text, keys);
  return true;
}

// Modifiers must match exactly: Ctrl+Shift+A does not fall back to Ctrl+A. Since the first match
// wins, entries that Apply puts in front override the table.
int accelCommand(const std::vector<AccelKey>& keys, uint8_t mods, uint16_t vk) {
  for (const AccelKey& k : keys)
    if (k.mods == mods && k.vk == vk) return k.command;
  return 0;
}

// Writes modifiers in the fixed order Ctrl, Alt, Shift, whereas parseAccelKey takes them in any
// order.
std::string accelKeyText(uint8_t mods, uint16_t vk) {
  std::string text;
  if (mods & ACCEL_MOD_CTRL) text += "Ctrl+";
  if (mods & ACCEL_MOD_ALT) text += "Alt+";
  if (mods & ACCEL_MOD_SHIFT) text += "Shift+";
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return text + static_cast<char>(vk);
  if (vk >= VKEY_F1 && vk <= VKEY_F24) return text + "F" + std::to_string(vk - VKEY_F1 + 1);
  if (vk >= VKEY_NUMPAD0 && vk <= VKEY_NUMPAD0 + 9) return text + "VK_NUMPAD" + std::to_string(vk - VKEY_NUMPAD0);
  for (const NamedKey& k : kNamedKeys)
    if (k.vk == vk) return text + k.name;
  // A code without a name is written in decimal, such as "VK_145", a form that parseAccelKey reads
  // back.
  return text + "VK_" + std::to_string(vk);
}

// Peels modifiers off at each '+' and takes the rest as the key name: "Ctrl+Shift+VK_OEM_4" gives
// modifier bits 1 + 2 = 3 and code 219. The outputs are written only on success, and names are
// case-sensitive.
bool parseAccelKey(const std::string& text, uint8_t* mods, uint16_t* vk) {
  uint8_t m = 0;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    // A trailing "+" is no key name ("Ctrl+" alone).
    if (plus == std::string::npos || plus + 1 >= text.size()) break;
    std::string part = text.substr(start, plus - start);
    if (part == "Ctrl") m |= ACCEL_MOD_CTRL;
    else if (part == "Shift") m |= ACCEL_MOD_SHIFT;
    else if (part == "Alt") m |= ACCEL_MOD_ALT;
    else return false;
    start = plus + 1;
  }
  std::string name = text.substr(start);
  // Only digits after "VK_" make this the decimal form; "VK_OEM_4" has letters there and goes on
  // to keyNamed.
  if (name.compare(0, 3, "VK_") == 0 && name.size() > 3 && name.find_first_not_of("0123456789", 3) == std::string::npos) {
    long code = std::strtol(name.c_str() + 3, nullptr, 10);
    if (code <= 0 || code > 254) return false;
    *vk = static_cast<uint16_t>(code);
    *mods = m;
    return true;
  }
  if (!keyNamed(name, vk)) return false;
  *mods = m;
  return true;
}

// ---- keyboard manager ----

void KeyboardManager::LoadState() {
  changes_.clear();
  std::string saved = profileGetString("Keyboard", "1001", "");
  size_t start = 0;
  while (start < saved.size()) {
    size_t end = saved.find(';', start);
    if (end == std::string::npos) end = saved.size();
    std::string item = saved.substr(start, end - start);
    start = end + 1;
    // The last '=' separates key and command, and an item without one is skipped.
    size_t eq = item.rfind('=');
    uint8_t mods = 0;
    uint16_t vk = 0;
    if (eq == std::string::npos || !parseAccelKey(item.substr(0, eq), &mods, &vk)) continue;
    std::string number = item.substr(eq + 1);
    // At most nine digits keeps the value within an int for atoi. A command of 0 passes, because
    // it means that the key gives nothing.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) continue;
    // Going through SetKey keeps one change per key; when the saved text repeats a key, the later
    // item wins.
    SetKey(mods, vk, std::atoi(number.c_str()));
  }
}

// Writes items such as "Ctrl+K=3185;F5=0", the form LoadState reads. With no changes the saved
// text becomes empty.
int KeyboardManager::SaveState() const {
  std::string text;
  for (const Change& c : changes_) {
    if (!text.empty()) text += ';';
    text += accelKeyText(c.mods, c.vk) + "=" + std::to_string(c.command);
  }
  return profileWriteString("Keyboard", "1001", text.c_str());
}

// Holds at most one change for each pair of modifiers and code: a repeated key gets the new
// command in its old place.
void KeyboardManager::SetKey(uint8_t mods, uint16_t vk, int command) {
  for (Change& c : changes_)
    if (c.mods == mods && c.vk == vk) {
      c.command = command;
      return;
    }
  changes_.push_back(Change{mods, vk, command});
}

// Every entry of a changed key has to go, not just the first. Table 1001 lists Ctrl+Alt+R with
// 4700 and then 4715, so removing only the first would bring 4715 into force.
void KeyboardManager::Apply(std::vector<AccelKey>* keys) const {
  for (const Change& c : changes_) {
    std::vector<AccelKey> kept;
    if (c.command > 0) kept.push_back(AccelKey{c.mods, c.vk, c.command});
    for (const AccelKey& k : *keys)
      if (k.mods != c.mods || k.vk != c.vk) kept.push_back(k);
    keys->swap(kept);
  }
}

// ---- keyboard context ----

void KeyboardContext::Load(int id) {
  // loadAccelTable leaves the list alone for an unknown id, so clearing first is what makes Keys()
  // empty then.
  keys_.clear();
  bool exists = loadAccelTable(id, &keys_);
  if (exists && id == 1001) {
    // Replaces the changes held in memory with the saved ones, so changes that are to survive must
    // be saved before this runs.
    manager_.LoadState();
    manager_.Apply(&keys_);
  }
  // The callback gets a pointer to this object's own list, whose contents the next Load replaces,
  // or null when there is no table. Its answer is not used here.
  install_(id, exists ? &keys_ : nullptr);
}

int KeyboardContext::Switch(int id) {
  int previous = current_;
  // Saving must come before Load, since a later return to 1001 reads the changes from the profile
  // again. A failed save does not stop the switch; its error is dropped.
  if (id != 1001 && previous == 1001 && manager_.SaveState() != 0) kvoClearError();
  Load(id);
  // Set after Load, so an install callback that asks Current() still sees the previous id.
  current_ = id;
  return previous;
}

void KeyboardContext::SaveState() {
  if (current_ == 1001 && manager_.SaveState() != 0) kvoClearError();
}
