// The application profile and the product's machine settings. The profile is an INI file
// "$XDG_CONFIG_HOME/tarvo/profile.ini" (default ~/.config): "[Section]" lines and
// "key=value" lines, read once and written back whole after every change through a new file
// beside it that is synced and renamed over it, so a crash never leaves half a profile.
// Machine settings are read from the section "Machine" of the user's profile, then of
// "tarvo/machine.ini" in the first folder of $XDG_CONFIG_DIRS (default /etc/xdg).
// User-interface thread only.
#pragma once
#include <string>
#include <vector>

// Uses another profile file from now on (tests; "" goes back to the default path). The
// in-memory copy is dropped.
void profileSetPath(const char* path);
// The profile file in use.
std::string profileGetPath(void);

std::string profileGetString(const char* section, const char* key, const char* def = "");
int profileGetInt(const char* section, const char* key, int def);
// 0, or 22 when the file cannot be written (the value stays set in memory).
int profileWriteString(const char* section, const char* key, const char* value);
int profileWriteInt(const char* section, const char* key, int value);

// A machine setting of the product (see above), or def.
std::string readProductRegValue(const char* name, const char* def);
// The value of key in [section] of another settings file of the same form (names compared
// without regard to case); def when the file, the section or the key is missing.
std::string readIniValue(const char* path, const char* section, const char* key, const char* def);

// "GeneralInfo"/"UserName".
bool hasUserName(void);
std::string getUserName(void);
int setUserName(const char* name);

// Window placement under "Window Positions"/name ("left top width height") and
// "Window Maximised"/name ("TRUE"/"FALSE"). Left or top edges between -19 and -1 are stored
// as 0.
int saveWindowPosition(const char* name, int left, int top, int width, int height, bool maximised);
// True when a position is stored; state is 1 maximised, -1 minimised, else 0 (set always).
bool readWindowPosition(const char* name, int* left, int* top, int* width, int* height, int* state);

// Screen rectangles of the display monitors and their work areas (edges exclusive).
struct ProfileRect {
  int left, top, right, bottom;
};
// Where a stored window goes: unchanged when one monitor holds it whole, else into the work
// area of the monitor that shares most of it (or lies closest), clamped so that its left and
// top edges stay inside. False without monitors.
bool placeOnMonitors(int* left, int* top, int width, int height, const std::vector<ProfileRect>& monitors,
                     const std::vector<ProfileRect>& workAreas);

// Languages of document translation under "GeneralInfo" ("SourceLang", "TargetLang", or the
// "_Auto" pair for automatic translation). An empty text leaves the stored value.
void getTranslationLangKeys(bool automatic, const char** source, const char** target);
void getTranslationLangs(std::string* source, std::string* target, bool automatic);
void setTranslationLangs(const char* source, const char* target, bool automatic);
