// Other programs the program starts on the user's behalf: the desktop's opener for web
// addresses and files that are not PDF, and a second instance of the program for a PDF that
// a link wants in a new window. Both run with an argument vector (no shell in between) and
// are waited for in the background, so no finished child is left behind.
#pragma once
#include <string>
#include <vector>

// Hands the target to the desktop's opener ("xdg-open"); 42 when it was started, else a
// code of 32 or less (the errno of the failed start).
int launchDesktopOpen(const std::string& target);
// Starts the program the user chose (a path, or a name found on PATH) with the file as its one
// argument; 42 when it was started, else the errno of the failed start.
int launchProgramWithFile(const std::string& program, const std::string& file);
// Whether a link target from a document names a program (which the program never starts): a
// local file (no address scheme, or a file: address; a relative name taken below baseFolder)
// that is executable or begins as a script or a binary ("#!", ELF), or whose name ends in an
// extension of programs and installers (".exe", ".sh", ".desktop", ...), letter case ignored.
// Web and mail addresses are never programs.
bool launchTargetIsProgram(const std::string& target, const std::string& baseFolder);
// The local file a link target names: the path of a file: address (percent escapes decoded),
// a relative name below baseFolder, an absolute name as it is; "" for an address of another
// scheme (http:, mailto:, ...).
std::string launchTargetLocalPath(const std::string& target, const std::string& baseFolder);
// Starts this program on the file; 42 when started, else the errno.
int launchProgramInstance(const std::string& path);
// Starts this program with the arguments (each passed as it is); 42 when started, else the errno.
int launchProgramInstanceWith(const std::vector<std::string>& args);
// Opens the desktop's mail composer with the file attached ("xdg-email --attach FILE");
// 42 when it was started, else the errno of the failed start.
int launchMailWithAttachment(const std::string& path);
// The same, with the subject, waiting up to timeoutMs for the composer's starter to finish:
// its exit status (0 when the composer took the mail), -1 when it did not finish in time (it
// is left running), or 128 + the errno of a failed start.
int launchMailWithAttachmentWait(const std::string& path, const std::string& subject, int timeoutMs);
// Shows the file selected in the desktop's file manager (D-Bus
// org.freedesktop.FileManager1.ShowItems); when no file manager answers, its folder is opened
// instead. Returns at once; 42 when the request was started.
int launchShowInFileManager(const std::string& path);
