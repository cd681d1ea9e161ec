// Shared helpers for the engine's tests: a per-test global record, temporary folders, paths
// of the shared corpus and running reference tools.
#pragma once
#include <string>
#include <vector>

namespace tarvotest {

// Creates the global record on the calling thread for the lifetime of the object.
struct GlobalScope {
  GlobalScope();
  ~GlobalScope();
};

// A fresh temporary folder removed with its content at the end of the scope.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// Files this process writes may not grow past the given size while the object lives (a full
// disk for the writers under test: writes beyond it fail with EFBIG instead of a signal).
struct FileSizeLimit {
  explicit FileSizeLimit(long bytes);
  ~FileSizeLimit();
  long saved[2];
  void (*savedHandler)(int);
};

// The shared folder: TARVO_SHARED_DIR of the environment when set, else the build's setting
// (../shared beside the source tree).
std::string sharedDir();
// sharedDir()/corpus. Called by a running test while that folder is missing, it ends the test
// as skipped, naming the folder (the one check every corpus test goes through).
std::string corpusDir();
std::string resourcesDir();  // resources/ of the source tree
std::string binaryDir();     // the build folder

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
bool haveProgram(const std::string& name);

struct RunResult {
  int status = -1;  // exit status, or -1 when it could not run
  std::string out;
};
// Runs a program with an argument vector (no shell), capturing stdout; stdin from `input`.
RunResult runProgram(const std::vector<std::string>& argv, const std::string& input = "");

}  // namespace tarvotest
