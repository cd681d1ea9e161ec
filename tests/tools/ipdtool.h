// ipdtool's command registry and the helpers its commands share. Each command lives in a file of
// its own (ipdtool_<name>.cpp) and registers itself with IPDTOOL_COMMAND; main() in ipdtool.cpp
// looks the command up by name and hands it the whole argument vector (argv[1] is the command's
// name). Exit codes are common to all commands: 0 success, 3 done with problems named on stderr,
// 2 failure with one clear line on stderr.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

struct IPDoc;
struct IPPage;

namespace ipdtool {

using Run = int (*)(int argc, char** argv);

// Registers a command at start-up; `usage` is one or more lines printed by `ipdtool` without
// arguments (each line starting with "ipdtool NAME").
struct Command {
  Command(const char* name, Run run, const char* usage);
};

// Prints "ipdtool: WHAT: ERROR TEXT: MESSAGE" for the thread's last engine error (or
// "ipdtool: WHAT" when there is none) on stderr.
void printError(const char* what);

// Starts the utility base and the PDF engine on this thread (0, or 2 after printing the error);
// engineEnd() undoes it.
int engineStart();
void engineEnd();
// Installed fonts come from the system's font folders (through the cache file); after engineStart.
void useSystemFonts();

// Opens the document with the user password (UTF-8, may be null) after clearing the thread's
// passwords; null after printing the error.
struct IPDoc* openDocument(const char* path, const char* password);

// When the document's cross-reference had to be rebuilt (a damaged file), says so once on
// stderr: "ipdtool: PATH: the file is damaged: it was repaired while reading".
void noteRepaired(struct IPDoc* doc, const char* path);

// Saves the document to OUT (a full save; with noSubset the fonts are written as they are),
// then releases the pages the command kept; 0, or 2 after printing "cannot save OUT". A failed
// save leaves OUT as it was.
int saveDocument(struct IPDoc* doc, const char* out, const std::vector<struct IPPage*>& pages, int noSubset = 0);

// True when the folder that OUT names (its path up to the last "/", the working folder
// without one) exists; otherwise prints "ipdtool: WHAT: OUT: no such folder" and gives false.
// Commands check every output path with it before they open or write anything: no folder is
// ever made for an output.
bool outputFolderExists(const char* what, const char* out);

// A rectangle "L,B,R,T" of four finite numbers (at most 1e6 in size) into v; false otherwise.
bool parseRect(const char* text, float v[4]);

// The 0-based page indexes of a page range text ("1-3,7,10-#") in a document of count pages,
// in the order given. False after one line on stderr: "ipdtool: WHAT: RANGE: not a page range",
// "ipdtool: WHAT: pages A-B: the range runs backwards" or "ipdtool: WHAT: pages A-B: the
// document has N pages" (for a part past the last page).
bool pageRangeIndexes(const char* what, const char* text, int32_t count, std::vector<int32_t>* out);

// Command-line options, GNU style: a long option that takes values is given either as
// "--name VALUE..." or as "--name=VALUE" followed by its other values; "--" ends the options
// (what follows is operands even when it starts with "--"). Anything else not starting with
// "--" is an operand ("-" included). Options and operands may be mixed; each keeps its order.
struct OptionSpec {
  const char* name;  // without the leading "--"
  int values;        // values the option takes (0: a flag)
};

struct Option {
  const char* name;                  // the spec's name
  std::vector<const char*> values;   // as many as the spec says
};

struct CommandLine {
  std::vector<Option> options;       // in the order given
  std::vector<const char*> operands;
  // The last occurrence of an option, or null.
  const Option* last(const char* name) const;
  // Its first value at the last occurrence, or fallback.
  const char* value(const char* name, const char* fallback = nullptr) const;
  bool has(const char* name) const { return last(name) != nullptr; }
};

// Reads argv[first...] against the specs. False after one line on stderr ("ipdtool: unknown
// option --x", "ipdtool: option --x wants N values", "ipdtool: option --x takes no value").
bool parseCommandLine(int argc, char** argv, int first, std::initializer_list<OptionSpec> specs, CommandLine* out);

}  // namespace ipdtool

#define IPDTOOL_CONCAT2(a, b) a##b
#define IPDTOOL_CONCAT(a, b) IPDTOOL_CONCAT2(a, b)
#define IPDTOOL_COMMAND(name, run, usage) \
  static ::ipdtool::Command IPDTOOL_CONCAT(ipdtoolCommand_, __LINE__)(name, run, usage)
