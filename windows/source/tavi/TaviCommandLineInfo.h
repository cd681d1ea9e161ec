// Command line of the program: "tarvo [FILE...] [/NAME=VALUE...]" (a switch may also start
// with '-'). Every non-switch argument is joined with single blanks into one text, so a path
// with blanks works without quotes; arguments naming existing non-empty files are also
// collected. Switch names match without regard to case; empty values and unknown switches are
// ignored. A file text "FILE*page=N*ACTION" names a start page and a start command.
#pragma once
#include <string>
#include <vector>

class CTaviCommandLineInfo {
 public:
  std::string action, joined, command, view, look, topic, target;
  int page = -1;
  int wtop = 0, wleft = 0;
  bool positionGiven = false;
  int height = 0, width = 0, numNewPages = 0, newDoc = 0;
  std::vector<std::string> files;  // existing, non-empty files named
  bool shellNewFile = false;       // more than one file: the program starts empty
  // The framework's own switches: "/p FILE" prints the file, "/pt FILE PRINTER DRIVER PORT"
  // prints it on the named printer.
  enum ShellPrint { kNoPrint, kPrint, kPrintTo } shellPrint = kNoPrint;
  std::string printerName, printerDriver, printerPort;

  // Parses argv[1..argc-1].
  void Parse(int argc, const char* const* argv);
  // One argument (a switch without its leading '/' or '-'): collects files, joins the text
  // and reads the switch.
  void ParseParam(const char16_t* arg, bool isSwitch, bool isLast);
  // The narrow form reads the switch only.
  void ParseParam(const char* arg, bool isSwitch, bool isLast);
  void ParseSwitch(const char* arg);

 private:
  void AddArgument(const std::string& arg, bool isSwitch, bool isLast);
  // The framework's switches ("p", "pt"; "dde", "automation" and "embedding" are taken and
  // ignored): true when the argument was one.
  bool ParseShellSwitch(const std::string& arg);
};

// True when the argument (without its leading '/' or '-') is one of the framework's own
// switches: "p", "pt", "dde", "automation", "embedding" (case ignored).
bool isShellSwitch(const char* arg);
// When the argument begins with name and "=" (case ignored), the rest; else "". The value goes
// into *value and is returned (valid while *value is).
const char* matchSwitch(const char* name, const char* arg, std::string* value);
// Leading-integer reading: optional sign and digits, 0 when none.
int leadingInt(const std::string& text);

// The file part and page action of a joined file text (see above).
struct StartRequest {
  std::string file;      // the text before the first '*', or the whole text
  int startPage = -1;    // from "page=N" (0 when the action has no second '*')
  int startCommand = -1; // command of the action text, or -1
};
StartRequest splitStartRequest(const std::string& joined);

// The view switch's command id ("Actual" 3394, "Fit" 3395, "Width" 3396, "Visible" 3020,
// "CompareHoz" 4807, "CompareVert" 4808; exact case) or 0; and back (null for other ids).
int viewSwitchCommand(const char* name);
const char* viewSwitchName(int id);
// The look switch's command (4402-4408) or -1.
int lookSwitchCommand(const char* name);

// The arguments that start a second instance of the program: the file, "/wtop=T",
// "/wleft=L", "/numNewPages=N", "/newDoc=K", then "/view=NAME" when viewId names a view, and
// "/width=W" "/height=H" when both are non-zero. Each is one argument of its own, so paths
// with blanks or quotes need no quoting.
std::vector<std::string> newWindowArguments(const std::string& path, int wtop, int wleft, int numNewPages, int newDoc,
                                            int viewId, int width, int height);
