// ipdtool's command registry and the helpers its commands share. Each command lives in a file of
// its own (ipdtool_<name>.cpp) and registers itself with IPDTOOL_COMMAND; main() in ipdtool.cpp
// looks the command up by name and hands it the whole argument vector (argv[1] is the command's
// name). Exit codes are common to all commands: 0 success, 3 done with problems named on stderr,
// 2 failure with one clear line on stderr.
#pragma once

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

}  // namespace ipdtool

#define IPDTOOL_CONCAT2(a, b) a##b
#define IPDTOOL_CONCAT(a, b) IPDTOOL_CONCAT2(a, b)
#define IPDTOOL_COMMAND(name, run, usage) \
  static ::ipdtool::Command IPDTOOL_CONCAT(ipdtoolCommand_, __LINE__)(name, run, usage)
