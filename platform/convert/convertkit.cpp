// The conversion kit's programs and the converter frame around them. Each program runs in a
// process group of its own so that a time-out or a cancel ends it with every child it made;
// its standard error is kept in a temporary file whose last line goes into a failure message.
#include "platform/convert/convertkit.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/urlescape.h"

// Converts one source file by running outside programs and checking the files they leave.
// ConvertTo and Convert first let prepareSource choose the source itself or a temporary extract of
// its pages, then call Run, which picks a program by the converter's kind and works in a temporary
// folder. The office kinds go through runOffice and HTML calls RunProgram directly; both find the
// program through the folder given to Setup, else PATH. RunProgram polls until the program ends,
// reporting progress and watching for a cancel or the time limit. Failures travel as exceptions,
// and temporary files are removed before these leave.
extern char** environ;

namespace SolidFramework {

namespace {

// Process-wide settings shared by every converter. An empty gFolder means programs are looked for
// on PATH alone.
std::string gFolder;
std::string gTessdata;
// Seconds one program may run, not a whole conversion. RunProgram reads it at each poll, so a
// change also reaches a program already running.
int gTimeout = 600;

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isExecutable(const std::string& path) {
  struct stat st;
  // The regular-file test matters because a folder normally passes the X_OK check too.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Size in bytes, or -1 when the path is missing or not a regular file. Callers rely on the
// difference: >= 0 means a file exists, even an empty one, while <= 0 means there is no usable
// output.
int64_t fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

// The program in the kit folder, else on PATH; empty when neither has it.
std::string findProgram(const std::string& name) {
  if (!gFolder.empty() && isExecutable(gFolder + "/" + name)) return gFolder + "/" + name;
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  // Empty PATH entries are skipped, so the current folder is not searched for them as a shell
  // would do.
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && isExecutable(dir + "/" + name)) return dir + "/" + name;
  return {};
}

// The last non-empty line, cut to 200 bytes to keep failure messages short; empty when the file
// cannot be opened or holds no text.
std::string lastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  if (last.size() > 200) last.resize(200);
  return last;
}

std::string makeTempDir() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-convert-XXXXXX";
  // mkdtemp replaces the X's in the string itself, so pattern holds the real name afterwards. The
  // folder is created with mode 0700.
  if (!mkdtemp(pattern.data())) throw std::runtime_error(std::string("cannot make a temporary folder: ") + strerror(errno));
  return pattern;
}

void removeTree(const std::string& dir) {
  if (dir.empty()) return;
  pid_t pid = 0;
  // No shell is involved, so spaces and quotes in the path need no escaping, and "--" keeps the
  // path from being read as an option.
  const char* argv[] = {"rm", "-rf", "--", dir.c_str(), nullptr};
  // A failed removal is ignored: inTempDir also calls this while an exception is on its way, and
  // that error is the one to report.
  if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
  }
}

// Copies a file (the folders may lie on different devices).
void copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  // Closed before the check so that an error in flushing the last bytes, such as a full disk, is
  // counted as a failure. Copying an empty file also fails here, since inserting no characters
  // sets the stream's fail bit; callers test for a size above 0 first.
  out.close();
  if (!in || !out) throw std::runtime_error("cannot write " + to);
}

// The file name without folder and last extension: "/d/report.v2.pdf" gives "report.v2". runOffice
// uses it to predict the name of the suite's output, so both must drop the extension alike.
std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// A file URL of an absolute path, bytes outside the unreserved set percent-encoded.
std::string fileUrl(const std::string& path) { return "file://" + percentEncode(path, "/"); }

// Runs the office suite headless with a private profile on source, importing it with the
// filter, converting to the format ("EXT" or "EXT:FILTER:OPTIONS"), and copies what it wrote
// into target. The suite ends with status 0 also when it could not load the source: a missing
// or empty result is a failure, with the last line of its standard error.
void runOffice(Converters::Converter* c, const std::string& work, const std::string& source, const std::string& target,
               const std::string& filter, const std::string& format, const char* package) {
  // The part before the first colon, or the whole format when it has none: "csv:Text - txt - csv
  // (StarCalc):44,34,76" gives "csv".
  std::string extension = format.substr(0, format.find(':'));
  std::string said = RunProgram(c, "soffice", package,
                                {"--headless", "--norestore", "-env:UserInstallation=" + fileUrl(work + "/profile"),
                                 "--infilter=" + filter, "--convert-to", format, "--outdir", work + "/out", source});
  // The suite is told only the output folder and names the file after the source: report.pdf
  // converted to docx is expected at work/out/report.docx.
  std::string produced = work + "/out/" + baseName(source) + "." + extension;
  if (fileSize(produced) <= 0)
    throw std::runtime_error("soffice wrote no " + extension + " file" + (said.empty() ? "" : " (" + said + ")"));
  copyFile(produced, target);
}

// Runs the work in a private temporary folder, removed afterwards on every path.
template <typename Work>
void inTempDir(Work work) {
  // Made outside the try: if this throws there is no folder to remove yet.
  std::string dir = makeTempDir();
  try {
    work(dir);
  } catch (...) {
    removeTree(dir);
    throw;
  }
  removeTree(dir);
}

}  // namespace

// An unusable folder returns false and leaves the earlier setting in place. An empty one is
// accepted and goes back to PATH alone.
bool Setup(const std::string& folder) {
  if (!folder.empty() && !isDirectory(folder)) return false;
  gFolder = folder;
  return true;
}

const std::string& Folder() { return gFolder; }

// The argument is ignored; the call changes nothing.
void Platform::Platform::SupportPlatformIndependentPaths(bool) {}

void Imaging::Ocr::SetTesseractDataDirectoryLocation(const std::string& folder) { gTessdata = folder; }

const std::string& Imaging::Ocr::TesseractDataDirectory() { return gTessdata; }

// Zero or a negative value restores the default of 600 seconds instead of ending programs at once.
void SetTimeout(int seconds) { gTimeout = seconds > 0 ? seconds : 600; }

int Converters::Converter::Option(const std::string& name, int fallback) const {
  auto it = options_.find(name);
  return it == options_.end() ? fallback : it->second;
}

// Returns true when the handler asked to cancel. Without a handler nothing can cancel, so the
// answer is false.
bool Converters::Converter::Report(const std::u16string& status, int64_t done, int64_t whole) {
  if (!progress_) return false;
  ProgressEventArgs args;
  args.statusDescription = status;
  args.Progress = done;
  args.MaxProgress = whole;
  progress_(args);
  return args.cancelled;
}

// Returns the path to convert. *temporary is set only when a new file was made, and the caller
// must then delete that file; it stays empty when the source is used directly.
std::string Converters::Converter::prepareSource(std::string* temporary) {
  if (sources_.size() != 1) throw std::runtime_error("a conversion takes one source file");
  if (pages_.empty() && !plainSource_) return sources_[0];
  if (!extractor_) throw std::runtime_error(pages_.empty() ? "no page extractor for a plain copy of the source"
                                                           : "no page extractor for a page range");
  const char* tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-pages-XXXXXX.pdf";
  // The 4 is the length of ".pdf", which mkstemps keeps after the replaced X's. The descriptor is
  // closed at once because the extractor gets the path and writes there itself.
  int fd = mkstemps(path.data(), 4);
  if (fd < 0) throw std::runtime_error(std::string("cannot make a temporary file: ") + strerror(errno));
  close(fd);
  *temporary = path;
  std::string message;
  if (extractor_(sources_[0], pages_, path, &message) != 0) {
    unlink(path.c_str());
    // Cleared because the file is already gone, so the caller has nothing left to delete.
    temporary->clear();
    throw std::runtime_error("cannot extract the pages: " + message);
  }
  return path;
}

int Converters::Converter::ConvertTo(const std::string& target, bool overwrite) {
  if (target.empty()) throw std::runtime_error("no target file");
  // Checked before the pages are extracted, so a refused target costs no work. An existing empty
  // file is refused too.
  if (!overwrite && fileSize(target) >= 0) throw std::runtime_error(target + " exists");
  results_.clear();
  std::string temporary;
  // Stands outside the try because prepareSource deletes its own file when extraction fails.
  std::string source = prepareSource(&temporary);
  try {
    Run(source, target);
  } catch (...) {
    if (!temporary.empty()) unlink(temporary.c_str());
    throw;
  }
  if (!temporary.empty()) unlink(temporary.c_str());
  if (fileSize(target) <= 0) throw std::runtime_error("the conversion wrote no output");
  return 0;
}

// Unlike ConvertTo, names no target: Run gets an empty one, and the outcome is kept per file in
// results_.
int Converters::Converter::Convert() {
  if (!isDirectory(outputDirectory_)) throw std::runtime_error("no output folder " + outputDirectory_);
  results_.clear();
  std::string temporary;
  std::string source = prepareSource(&temporary);
  try {
    Run(source, "");
  } catch (...) {
    if (!temporary.empty()) unlink(temporary.c_str());
    throw;
  }
  if (!temporary.empty()) unlink(temporary.c_str());
  for (const ConversionResult& r : results_)
    if (r.status == 0 && fileSize(r.path) <= 0) AddResult(r.path, 1);
  return 0;
}

// Picks the program, import filter and output format by kind. The package names serve only the
// message shown when a program is not found.
void Converters::Converter::Run(const std::string& source, const std::string& target) {
  using Converters::Kind;
  switch (kind_) {
    case Kind::Word: {
      int type = Option("OutputType", 0);
      const char* ext = type == 1 ? "rtf" : type == 2 ? "txt" : type == 3 ? "doc" : "docx";
      inTempDir([&](const std::string& work) {
        runOffice(this, work, source, target, "writer_pdf_import", ext, "libreoffice-writer-nogui");
      });
      return;
    }
    case Kind::PowerPoint:
      inTempDir([&](const std::string& work) {
        runOffice(this, work, source, target, "impress_pdf_import", "pptx", "libreoffice-impress-nogui");
      });
      return;
    case Kind::Excel:
    case Kind::Data: {
      // The tables as SYLK, read by the spreadsheet and written as a workbook or as CSV
      // (comma-separated, double quotes, UTF-8).
      if (!tables_) throw std::runtime_error("no table writer for spreadsheet output");
      inTempDir([&](const std::string& work) {
        // Named after the source because the suite's output takes its name from this file:
        // report.pdf becomes report.slk, then out/report.xlsx or out/report.csv.
        std::string sylk = work + "/" + baseName(source) + ".slk";
        std::string message;
        if (int rc = tables_(source, sylk, &message))
          throw std::runtime_error("cannot write the tables (" + std::to_string(rc) + "): " + message);
        runOffice(this, work, sylk, target, "SYLK",
                  kind_ == Kind::Excel ? "xlsx" : "csv:Text - txt - csv (StarCalc):44,34,76", "libreoffice-calc-nogui");
      });
      return;
    }
    case Kind::Html:
      inTempDir([&](const std::string& work) {
        RunProgram(this, "pdftohtml", "poppler-utils", {"-q", "-s", "-noframes", source, work + "/out"});
        // pdftohtml adds ".html" to the output name it was given.
        std::string produced = work + "/out.html";
        if (fileSize(produced) <= 0) throw std::runtime_error("pdftohtml wrote no HTML file");
        copyFile(produced, target);
      });
      return;
    default: throw std::runtime_error("this converter is not available");
  }
}

// Returns the last line of the program's standard error even on success, since runOffice needs it
// when the suite ends with status 0 but writes nothing. A null converter means no progress reports
// and no cancel.
std::string RunProgram(Converters::Converter* converter, const std::string& program, const std::string& package,
                       const std::vector<std::string>& args) {
  std::string path = findProgram(program);
  if (path.empty()) throw std::runtime_error(program + " not found: install " + package);
  const char* tmp = getenv("TMPDIR");
  std::string log = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-convert-log-XXXXXX";
  int logFd = mkstemp(log.data());
  if (logFd < 0) throw std::runtime_error(std::string("cannot make a temporary file: ") + strerror(errno));
  // The pointers refer to path and args, which must stay unchanged until posix_spawn returns; the
  // null ends the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The child's standard error becomes the log file, and its spare copy of the descriptor is then
  // closed.
  posix_spawn_file_actions_adddup2(&actions, logFd, 2);
  posix_spawn_file_actions_addclose(&actions, logFd);
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group whose id is its own pid, which is what lets
  // kill(-pid) below reach its children.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(logFd);
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
  if (rc != 0) {
    unlink(log.c_str());
    throw std::runtime_error(program + " cannot be started: " + strerror(rc));
  }
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  std::string failure;
  bool cancelled = false;
  for (;;) {
    // WNOHANG gives 0 while the program still runs, so the loop can go on to check the time and
    // the handler.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      failure = program + " was lost: " + strerror(errno);
      break;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    bool timedOut = elapsed.count() > static_cast<int64_t>(gTimeout) * 1000;
    // Progress is time used against the limit in milliseconds, not work done: 30 seconds into the
    // default limit reports 30000 of 600000.
    if (converter && converter->Report(u"Converting", elapsed.count(), static_cast<int64_t>(gTimeout) * 1000))
      cancelled = true;
    if (cancelled || timedOut) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      // Reaps the killed program so it does not remain as a zombie.
      waitpid(pid, &status, 0);
      // When a cancel and the time-out fall in the same poll, the cancel wins and no failure is
      // recorded.
      if (!cancelled) failure = program + " timed out";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Read before the log is deleted, and deleted before any of the throws below, so no outcome
  // leaves the log behind.
  std::string last = lastLine(log);
  unlink(log.c_str());
  // Has its own exception type so that callers can tell a cancel from a failure.
  if (cancelled) throw Cancelled();
  if (!failure.empty()) throw std::runtime_error(failure);
  if (WIFSIGNALED(status))
    throw std::runtime_error(program + " was killed by signal " + std::to_string(WTERMSIG(status)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(program + " exited with status " + std::to_string(WEXITSTATUS(status)) +
                             (last.empty() ? "" : ": " + last));
  return last;
}

}  // namespace SolidFramework
