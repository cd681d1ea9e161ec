// Mouse tools and keyboard contexts of the frame, without a window: the table that joins tool
// commands to the view's mouse modes, the accelerator tables of the keyboard contexts as data
// (1001 normal, 1002 text editing, 1003 object tool, 4059 form field; 999 is none), the user's
// changes to the normal table kept in the profile section "Keyboard", and the switch between
// contexts that saves those changes before leaving the normal table and applies them again on
// returning to it. GUI-free, so tests need no display.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- mouse tools ----

struct MouseToolRow {
  int command;  // tool command id
  int mode;     // the view's mouse mode; -1 ends the table
};

// The rows in order, ended by {0, -1}.
const MouseToolRow* mouseToolTable(void);
// The first row's mode for a tool command, or -1 for a command that is no tool.
int mouseModeForTool(int command);
// The first row's tool command for a mouse mode, or 0 when no tool selects that mode.
int toolForMouseMode(int mode);

// ---- accelerator tables ----

// Modifier bits of a key.
enum : uint8_t { ACCEL_MOD_CTRL = 1, ACCEL_MOD_SHIFT = 2, ACCEL_MOD_ALT = 4 };

// One key of a table: modifiers, a virtual-key code and the command it gives.
struct AccelKey {
  uint8_t mods;
  uint16_t vk;
  int command;
};

// Virtual-key codes the tables use besides letters and digits (their ASCII upper case).
enum : uint16_t {
  VKEY_BACK = 8, VKEY_TAB = 9, VKEY_RETURN = 13, VKEY_ESCAPE = 27, VKEY_SPACE = 32, VKEY_PRIOR = 33,
  VKEY_NEXT = 34, VKEY_END = 35, VKEY_HOME = 36, VKEY_LEFT = 37, VKEY_UP = 38, VKEY_RIGHT = 39,
  VKEY_DOWN = 40, VKEY_INSERT = 45, VKEY_DELETE = 46, VKEY_NUMPAD0 = 96, VKEY_ADD = 107,
  VKEY_SUBTRACT = 109, VKEY_F1 = 112, VKEY_F24 = 135, VKEY_OEM_1 = 186, VKEY_OEM_PLUS = 187,
  VKEY_OEM_COMMA = 188, VKEY_OEM_MINUS = 189, VKEY_OEM_PERIOD = 190, VKEY_OEM_4 = 219, VKEY_OEM_6 = 221,
  VKEY_OEM_7 = 222,
};

// A table's keys in resource order; false for an id with no table (999 among them).
bool loadAccelTable(int table, std::vector<AccelKey>* keys);
// The command a key gives in a list of keys: the first entry with that key wins; 0 for none.
int accelCommand(const std::vector<AccelKey>& keys, uint8_t mods, uint16_t vk);

// A key as text, "Ctrl+Alt+Shift+K", "F5", "PageDown", "Ctrl+VK_OEM_4", and back. Parsing
// gives false for a text that names no key.
std::string accelKeyText(uint8_t mods, uint16_t vk);
bool parseAccelKey(const std::string& text, uint8_t* mods, uint16_t* vk);

// ---- the user's changes to the normal table ----

// The keyboard manager: the user's changes to table 1001, each a key and the command it gives
// from now on (0: the key gives nothing). They are kept in the profile, section "Keyboard",
// key "1001", as "KEY=ID" items separated by ';'; an item that does not parse is skipped.
class KeyboardManager {
 public:
  struct Change {
    uint8_t mods;
    uint16_t vk;
    int command;
  };
  // Reads the saved changes (replacing those held).
  void LoadState();
  // Writes the changes held; 0, or the profile's error.
  int SaveState() const;
  // The changes applied to a copy of table 1001: a changed key's entries are replaced by one
  // entry at the front (or removed for command 0).
  void Apply(std::vector<AccelKey>* keys) const;
  // Changes one key (a customisation by the user).
  void SetKey(uint8_t mods, uint16_t vk, int command);
  const std::vector<Change>& Changes() const { return changes_; }

 private:
  std::vector<Change> changes_;
};

// The keyboard context of the frame: which table is in force. Install receives the keys of a
// table that was loaded (with the user's changes for 1001) and gives whether it took them; a
// table that does not exist (999) installs no keys.
class KeyboardContext {
 public:
  using Install = std::function<bool(int table, const std::vector<AccelKey>* keys)>;
  explicit KeyboardContext(Install install) : install_(std::move(install)) {}
  // Puts table id in force and gives the previous id. Entering 1001 (or switching between the
  // other tables) loads the table, and for 1001 the saved changes are applied again; leaving
  // 1001 for another table saves the changes first.
  int Switch(int id);
  int Current() const { return current_; }
  // The keys in force (empty without a table).
  const std::vector<AccelKey>& Keys() const { return keys_; }
  // Saves the changes when table 1001 is in force; nothing otherwise.
  void SaveState();
  KeyboardManager& Manager() { return manager_; }

 private:
  void Load(int id);
  Install install_;
  KeyboardManager manager_;
  std::vector<AccelKey> keys_;
  int current_ = 0;
};
