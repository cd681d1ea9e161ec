/*
 * Exercises the path, copy, rename, search, temporary-file and save functions against the real
 * file system. Each test starts with a GlobalScope; those that need files build them in a TempDir,
 * make the call, then compare the return value with what is left on disk. Failures are also
 * checked through the error record, read back with kvoErrorCode and kvoErrorMessage. That record
 * outlives the call that set it, so kvoClearError has to come before a check that nothing was
 * recorded. Failures are provoked with real conditions such as missing folders, /proc, /dev/full
 * and a file size limit.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "global/diag.h"
#include "global/file.h"
#include "global/findInDir.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "support/testsupport.h"

using tarvotest::GlobalScope;
using tarvotest::readFile;
using tarvotest::TempDir;
using tarvotest::writeFile;

namespace {

// Uses lstat, so a symbolic link counts as present even when its target is missing; stat would
// report a dangling link as absent.
bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Turns the buffer's raw bytes into a sorted list. The strings are copied out before the array is
// freed. Sorting is needed because directory order is unspecified; it goes by byte value, so
// "B.Pdf" comes before "a.pdf" in the expected lists.
std::vector<std::string> listOf(KVOBuffer* b) {
  int count = 0;
  char** array = makeStringArray(reinterpret_cast<char*>(kvoBufferGetData(b)), kvoBufferGetLength(b), &count);
  std::vector<std::string> out(array, array + count);
  free(array);
  std::sort(out.begin(), out.end());
  return out;
}

// Sets an environment variable for a scope.
struct EnvScope {
  // A null value removes the variable for the scope. Inside the constructor, name means the
  // parameter, which hides the member of the same name.
  EnvScope(const char* name, const char* value) : name(name) {
    const char* old = getenv(name);
    had = old != nullptr;
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    if (had) saved = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Nested scopes unwind innermost first, so an inner TMPDIR change gives way to the outer scope's
  // value before that one is undone in turn.
  ~EnvScope() {
    if (had) setenv(name.c_str(), saved.c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::string name, saved;
  // Tells a variable that was unset from one set to an empty string; saved is empty in both cases,
  // yet one must be removed and the other set again.
  bool had;
};

// A folder on another file system than the temporary folder, when the machine has one.
std::string otherFileSystem(const std::string& from) {
  // An empty result means that the starting folder could not be examined or that no candidate
  // fits; the caller then skips its test.
  struct stat a, b;
  if (stat(from.c_str(), &a) != 0) return "";
  for (const char* candidate : {"/dev/shm", "/run", "/var/tmp"}) {
    // A differing device number is what makes a plain rename fail and forces a copy. Write access
    // is required because the caller creates a folder there.
    if (stat(candidate, &b) == 0 && b.st_dev != a.st_dev && access(candidate, W_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

TEST(File, OpenExamineAndErrors) {
  GlobalScope g;
  TempDir d;
  std::string path = d.file("data.bin");
  FILE* f = kvoFOpen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite("hello", 1, 5, f);
  EXPECT_EQ(kvoFClose(f), 0);
  EXPECT_EQ(kvoFClose(nullptr), 0);
  EXPECT_EQ(kvoFileSize(path.c_str()), 5);
  EXPECT_EQ(kvoFileExists(path.c_str()), 1);
  EXPECT_EQ(kvoIsDirectory(path.c_str()), 0);
  EXPECT_NE(kvoIsDirectory(d.path.c_str()), 0);
  EXPECT_EQ(kvoFileExists(nullptr), 0);
  int64_t mtime = 0;
  ASSERT_EQ(kvoFileModTime(path.c_str(), &mtime), 0);
  // Allows a few seconds between the write and this check, and in either direction, since file
  // time and time() need not agree exactly.
  EXPECT_LT(std::llabs(static_cast<long long>(mtime - time(nullptr))), 5);
  struct stat st;
  EXPECT_EQ(kvoStat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5);
  int fd = kvoOpenFd(path.c_str());
  ASSERT_GE(fd, 0);
  // Close-on-exec keeps the descriptor from leaking into programs started later.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  char bytes[16];
  EXPECT_EQ(kvoReadFull(fd, bytes, sizeof bytes), 5);  // short at the end of the file
  EXPECT_EQ(std::string(bytes, 5), "hello");
  EXPECT_EQ(kvoReadFull(fd, bytes, sizeof bytes), 0);
  close(fd);
  // The descriptor was closed on the line before, so the read fails with -1, distinct from the 0
  // that means end of file.
  EXPECT_EQ(kvoReadFull(fd, bytes, sizeof bytes), -1);
  EXPECT_EQ(errno, EBADF);

  std::string missing = d.file("missing.pdf");
  kvoClearError();
  EXPECT_EQ(kvoFOpen(missing.c_str(), "rb"), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_OPEN);
  EXPECT_NE(strstr(kvoErrorMessage(), "No such file or directory: "), nullptr);
  EXPECT_NE(strstr(kvoErrorMessage(), missing.c_str()), nullptr);
  kvoClearError();
  // The failure comes back as the return value alone. kvoFileSize below does the reverse: it
  // returns 0 and records the error.
  EXPECT_EQ(kvoFileModTime(missing.c_str(), &mtime), KVO_ERR_OPEN);
  EXPECT_EQ(kvoErrorCode(), 0);  // nothing recorded
  EXPECT_EQ(kvoFileSize(missing.c_str()), 0);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_OPEN);
  EXPECT_NE(strstr(kvoErrorMessage(), "Open failed on '"), nullptr);
  EXPECT_EQ(kvoOpenFd(missing.c_str()), -1);
  writeFile(d.file("empty"), "");
  kvoClearError();
  // A size of 0 is ambiguous: an empty file and a missing one both give it. The error code tells
  // them apart, which is why the record is cleared first.
  EXPECT_EQ(kvoFileSize(d.file("empty").c_str()), 0);
  EXPECT_EQ(kvoErrorCode(), 0);
}

TEST(File, MkdirsAndRmdir) {
  GlobalScope g;
  TempDir d;
  // The trailing slash is deliberate: it must not count as one more, nameless folder. The doubled
  // slashes further down test the same for the middle of a path.
  std::string chain = d.path + "/a/b/c/";
  ASSERT_EQ(kvoMkdirs(chain.c_str()), 0);
  EXPECT_TRUE(kvoIsDirectory((d.path + "/a/b/c").c_str()));
  EXPECT_EQ(kvoMkdirs(chain.c_str()), 0);  // all there already
  EXPECT_EQ(kvoMkdirs((d.path + "//x//y").c_str()), 0);
  EXPECT_TRUE(kvoIsDirectory((d.path + "/x/y").c_str()));

  writeFile(d.file("plain"), "x");
  kvoClearError();
  EXPECT_EQ(kvoMkdirs((d.path + "/plain/sub/deeper").c_str()), KVO_ERR_CREATE);
  // The message has to name the component that blocks the way, not the whole requested path. rfind
  // with position 0 tests for a prefix.
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("'" + d.path + "/plain' already exists", 0), 0u);
  EXPECT_FALSE(exists(d.path + "/plain/sub"));

  // A single name of 600 characters is beyond the usual limit of 255 bytes per name, so the system
  // refuses it.
  std::string longPath = d.path + "/" + std::string(600, 'q');
  EXPECT_EQ(kvoMkdirs(longPath.c_str()), KVO_ERR_CREATE);
  EXPECT_NE(strstr(kvoErrorMessage(), "directory '"), nullptr);

  // New folders cannot be made directly under /proc even by root, so this fails whichever user
  // runs the test.
  EXPECT_EQ(kvoMkdirs("/proc/not-allowed-here/x"), KVO_ERR_CREATE);
  EXPECT_NE(strstr(kvoErrorMessage(), "directory '/proc/not-allowed-here' - "), nullptr);

  EXPECT_EQ(kvoMkdir(d.file("one").c_str()), 0);
  // Unlike kvoMkdirs, which accepts folders that are already there, kvoMkdir reports an existing
  // one as a failure.
  EXPECT_NE(kvoMkdir(d.file("one").c_str()), 0);
  EXPECT_EQ(kvoRmdir(d.file("one").c_str()), 0);
  EXPECT_NE(kvoRmdir(d.path.c_str()), 0);  // not empty
}

TEST(File, UnlinkAndRename) {
  GlobalScope g;
  TempDir d;
  kvoClearError();
  // The result 2 means there was nothing to delete, whether the file or its parent folder is
  // missing. A real failure gives -1, as for the folder below.
  EXPECT_EQ(kvoUnlink(d.file("absent").c_str()), 2);
  EXPECT_EQ(kvoUnlink(d.file("absent/deeper").c_str()), 2);
  EXPECT_EQ(kvoErrorCode(), 0);  // nothing recorded
  writeFile(d.file("f"), "x");
  EXPECT_EQ(kvoUnlink(d.file("f").c_str()), 0);
  EXPECT_FALSE(exists(d.file("f")));
  EXPECT_EQ(kvoUnlink(d.path.c_str()), -1);  // a folder is not a file

  // A link goes, its target stays.
  writeFile(d.file("target"), "keep");
  ASSERT_EQ(symlink(d.file("target").c_str(), d.file("link").c_str()), 0);
  EXPECT_EQ(kvoUnlink(d.file("link").c_str()), 0);
  EXPECT_EQ(readFile(d.file("target")), "keep");
  // With a dangling link, code that followed it would see no file and answer 2; the expected 0
  // shows that the link itself is removed.
  ASSERT_EQ(symlink(d.file("nowhere").c_str(), d.file("dangling").c_str()), 0);
  EXPECT_EQ(kvoUnlink(d.file("dangling").c_str()), 0);

  writeFile(d.file("w"), "x");
  std::u16string wide;
  // Widening byte by byte gives correct UTF-16 for ASCII paths; a path with other characters would
  // need real decoding.
  for (char c : d.file("w")) wide.push_back(static_cast<char16_t>(c));
  EXPECT_EQ(kvoUnlinkIstr(wide.c_str()), 0);
  EXPECT_EQ(kvoUnlinkIstr(nullptr), -1);

  writeFile(d.file("old"), "new content");
  writeFile(d.file("new"), "replaced");
  // The new name comes first and the old one second, the reverse of rename(2). Swapping them here
  // would overwrite the wrong file.
  ASSERT_EQ(kvoRename(d.file("new").c_str(), d.file("old").c_str()), 0);
  EXPECT_EQ(readFile(d.file("new")), "new content");
  EXPECT_FALSE(exists(d.file("old")));
  kvoClearError();
  // The old name was moved away just above, so the source is missing and the call must fail.
  EXPECT_EQ(kvoRename(d.file("new2").c_str(), d.file("old").c_str()), -1);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_OPEN);
  EXPECT_NE(strstr(kvoErrorMessage(), "Unable to rename file, No such file or directory"), nullptr);
}

// A move out of the temporary folder onto another file system copies, keeps the file's
// permissions, and removes the original only once the copy is in place.
TEST(File, RenameAcrossFileSystems) {
  GlobalScope g;
  TempDir d;
  std::string other = otherFileSystem(d.path);
  if (other.empty()) GTEST_SKIP() << "no second writable file system";
  char folderTemplate[PATH_MAX];
  snprintf(folderTemplate, sizeof folderTemplate, "%s/tarvo-xdev-XXXXXX", other.c_str());
  ASSERT_NE(mkdtemp(folderTemplate), nullptr);
  std::string far = folderTemplate;

  // The odd 17 bytes make the last block a short one, so a copy that handles full blocks alone
  // would lose the tail. The fixed seed gives the same bytes on each run.
  std::string data(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 rng(3);
  for (char& c : data) c = static_cast<char>(rng());
  std::string src = d.file("big.bin");
  writeFile(src, data);
  // Sets a distinct mode before the move, so that the later check can tell carried-over
  // permissions from default ones.
  chmod(src.c_str(), 0640);
  std::string dst = far + "/moved.bin";
  writeFile(dst, "old target");
  ASSERT_EQ(kvoRename(dst.c_str(), src.c_str()), 0);
  EXPECT_EQ(readFile(dst), data);
  EXPECT_FALSE(exists(src));
  struct stat st;
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  KVOBuffer* listing = kvoBufferCreateX();
  EXPECT_EQ(kvoListFiles(listing, far.c_str(), "*", 0), 1);
  kvoBufferFree(listing);
  // No partial copies left beside the target (hidden names included).
  int entries = 0;
  // Reads the folder directly because kvoListFiles passes over hidden names, so a leftover partial
  // copy with a leading dot would go unnoticed.
  DIR* dir = opendir(far.c_str());
  while (struct dirent* e = readdir(dir))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) entries++;
  closedir(dir);
  EXPECT_EQ(entries, 1);

  // When the copy cannot be made, the original stays as it was.
  writeFile(src, "precious");
  kvoClearError();
  EXPECT_EQ(kvoRename("/proc/tarvo-cannot-live-here", src.c_str()), -1);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_OPEN);
  EXPECT_EQ(readFile(src), "precious");

  // Back the other way, a folder cannot be carried across: refused, nothing lost.
  ASSERT_EQ(mkdir((far + "/dir").c_str(), 0700), 0);
  EXPECT_EQ(kvoRename(d.file("dir").c_str(), (far + "/dir").c_str()), -1);
  EXPECT_TRUE(kvoIsDirectory((far + "/dir").c_str()));

  // The folder lies outside the TempDir and needs its own cleanup. kvoDeleteTree empties it but
  // leaves it standing, hence the rmdir after it.
  ASSERT_EQ(kvoDeleteTree(far.c_str()), 0);
  EXPECT_EQ(rmdir(far.c_str()), 0);
}

TEST(File, DeleteTreeStaysInside) {
  GlobalScope g;
  TempDir d, outside;
  writeFile(outside.file("keep.txt"), "keep");
  std::string root = d.file("root");
  ASSERT_EQ(kvoMkdirs((root + "/sub/deeper/deepest").c_str()), 0);
  writeFile(root + "/a.txt", "1");
  writeFile(root + "/.hidden", "2");
  writeFile(root + "/sub/b.PDF", "3");
  writeFile(root + "/sub/deeper/deepest/c", "4");
  // The link leads to a folder with a file in it. Deleting must remove the link without descending
  // through it, or keep.txt would be lost.
  ASSERT_EQ(symlink(outside.path.c_str(), (root + "/sub/link-to-outside").c_str()), 0);
  ASSERT_EQ(kvoDeleteTree(root.c_str()), 0);
  EXPECT_TRUE(kvoIsDirectory(root.c_str()));  // the folder itself stays
  // rmdir works on empty folders alone, so its success proves that the hidden file, the nested
  // folders and the link are gone too.
  EXPECT_EQ(rmdir(root.c_str()), 0);          // and is empty
  EXPECT_EQ(readFile(outside.file("keep.txt")), "keep");
  EXPECT_EQ(kvoDeleteTree(d.file("no-such-folder").c_str()), 0);
}

TEST(File, ListFilesAndFindInDir) {
  GlobalScope g;
  TempDir d;
  ASSERT_EQ(kvoMkdirs((d.path + "/sub/inner").c_str()), 0);
  ASSERT_EQ(kvoMkdirs((d.path + "/dir.pdf").c_str()), 0);
  for (const char* name : {"a.pdf", "B.Pdf", "c.txt", ".hidden.pdf", "sub/d.PDF", "sub/inner/e.pdf", "dir.pdf/f.pdf"})
    writeFile(d.path + "/" + name, "x");

  KVOBuffer* b = kvoBufferCreateX();
  // Matches a.pdf and B.Pdf. The hidden file is passed over, c.txt does not match, and dir.pdf
  // matches by name but is a folder.
  EXPECT_EQ(kvoListFiles(b, d.path.c_str(), "*.PDF", 0), 2);
  EXPECT_EQ(listOf(b), (std::vector<std::string>{d.path + "/B.Pdf", d.path + "/a.pdf"}));
  kvoBufferClear(b);
  // Recursion adds sub/d.PDF, sub/inner/e.pdf and dir.pdf/f.pdf to the two above, making 5.
  // Folders are entered whether or not their own names fit the pattern.
  EXPECT_EQ(kvoListFiles(b, d.path.c_str(), "*.pdf", 1), 5);
  EXPECT_EQ(listOf(b), (std::vector<std::string>{d.path + "/B.Pdf", d.path + "/a.pdf", d.path + "/dir.pdf/f.pdf",
                                                 d.path + "/sub/d.PDF", d.path + "/sub/inner/e.pdf"}));
  kvoBufferFree(b);

  // Name patterns in capitals match any case; folders come with the flag when asked for.
  char name[64];
  int isFolder = -1;
  std::set<std::string> files, folders;
  std::string spec = d.path + "/*.PDF";
  // The first call already delivers a match into name, so the loop must use it before asking for
  // the next. With the folder argument set to 1, folders come regardless of the pattern, which is
  // why "sub" appears. Hidden names are included here, unlike in kvoListFiles.
  FindInDir* f = findInDirFirst(spec.c_str(), name, sizeof name, 1, &isFolder);
  ASSERT_NE(f, nullptr);
  do {
    (isFolder ? folders : files).insert(name);
  } while (findInDirNext(f, name, sizeof name, &isFolder));
  EXPECT_EQ(findInDirClose(f), 0);
  EXPECT_EQ(files, (std::set<std::string>{"a.pdf", "B.Pdf", ".hidden.pdf"}));
  EXPECT_EQ(folders, (std::set<std::string>{"sub", "dir.pdf"}));

  files.clear();
  // With the argument 0, names are matched without telling folders apart: dir.pdf comes back
  // because it fits the pattern, and the flag stays 0 for it.
  f = findInDirFirst(spec.c_str(), name, sizeof name, 0, &isFolder);
  ASSERT_NE(f, nullptr);
  do {
    EXPECT_EQ(isFolder, 0);
    files.insert(name);
  } while (findInDirNext(f, name, sizeof name, &isFolder));
  findInDirClose(f);
  EXPECT_EQ(files, (std::set<std::string>{"a.pdf", "B.Pdf", ".hidden.pdf", "dir.pdf"}));

  // Names are cut to the buffer and terminated.
  writeFile(d.file("a-rather-long-name.dat"), "x");
  // Room for five characters and the terminator, so "a-rather-long-name.dat" arrives as "a-rat".
  char small[6];
  std::string datSpec = d.path + "/*.DAT";
  f = findInDirFirst(datSpec.c_str(), small, sizeof small, 0, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(small, "a-rat");
  EXPECT_FALSE(findInDirNext(f, small, sizeof small, nullptr));
  findInDirClose(f);

  // No folder part: the current folder.
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The current folder belongs to the whole process, so it is restored right after the search
  // call, before the assertions on the result can leave the test.
  ASSERT_EQ(chdir(d.path.c_str()), 0);
  f = findInDirFirst("c.TXT", name, sizeof name, 0, nullptr);
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(name, "c.txt");
  findInDirClose(f);

  kvoClearError();
  // No match and a missing folder both give null without recording an error; a null file spec is
  // treated as a caller's mistake and does record one.
  EXPECT_EQ(findInDirFirst((d.path + "/*.none").c_str(), name, sizeof name, 0, nullptr), nullptr);
  EXPECT_EQ(findInDirFirst((d.path + "/missing/*").c_str(), name, sizeof name, 1, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
  EXPECT_EQ(findInDirFirst(nullptr, name, sizeof name, 0, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_MISSING_ARGS);
  EXPECT_STREQ(kvoErrorMessage(), "File spec. not given in Find in Dir.");
  EXPECT_EQ(findInDirClose(nullptr), 0);
}

TEST(File, JoinNextSplitAndPdfExtension) {
  GlobalScope g;
  char out[KVO_PATH_SIZE];
  struct {
    const char *folder, *name, *expected;
  } joins[] = {{"/x", "y", "/x/y"}, {"/x/", "y", "/x/y"}, {"/any", "/d/z", "/d/z"}, {"", "n", "n"}};
  // Exactly one slash joins the parts, an absolute name replaces the folder, and an empty folder
  // adds no slash.
  for (auto& j : joins) EXPECT_STREQ(kvoJoinPath(out, j.folder, j.name), j.expected);
  char tiny[5];
  // "/abc/def" needs 9 bytes with its terminator and tiny has 5. The result is emptied rather than
  // cut, so a shortened path cannot be used by mistake.
  EXPECT_EQ(kvoJoinPath(tiny, "/abc", "def", sizeof tiny), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NAME_TOO_LONG);
  EXPECT_STREQ(tiny, "");

  // A number after the last hyphen is counted up and padded to two digits: 07 gives 08, 5 gives
  // 06, 99 grows to 100. Without digits there, as in "a-b" or "report-", a new "-01" is added. The
  // ten-digit number is kept as part of the name and also gets "-01". A backslash counts as a
  // folder separator too, and the last one comes out as a slash.
  struct {
    const char *path, *expected;
  } splits[] = {{"/d/report.pdf", "/d/report-01.pdf"},
                {"/d/report-07.pdf", "/d/report-08.pdf"},
                {"/d/report-99.pdf", "/d/report-100.pdf"},
                {"/d/report-", "/d/report--01.pdf"},
                {"report.pdf", "report-01.pdf"},
                {"/d/a-b.pdf", "/d/a-b-01.pdf"},
                {"/d/x-1234567890.pdf", "/d/x-1234567890-01.pdf"},
                {"/d/-5.pdf", "/d/-06.pdf"},
                {"c:\\d\\report.pdf", "c:\\d/report-01.pdf"}};
  for (auto& s : splits) {
    ASSERT_EQ(kvoNextSplitName(out, s.path), 0) << s.path;
    EXPECT_STREQ(out, s.expected) << s.path;
  }
  EXPECT_EQ(kvoNextSplitName(tiny, "/d/report.pdf", sizeof tiny), KVO_ERR_NAME_TOO_LONG);

  // Just the ending counts, in any letter case: "a.pdf.bak" still gets the extension.
  struct {
    const char *path, *expected;
  } exts[] = {{"A.PDF", "A.PDF"}, {"a.txt", "a.txt.pdf"}, {"a.pdf.bak", "a.pdf.bak.pdf"}, {"", ".pdf"}};
  for (auto& e : exts) {
    snprintf(out, sizeof out, "%s", e.path);
    EXPECT_EQ(kvoEnsurePdfExt(out), 0);
    EXPECT_STREQ(out, e.expected);
  }
  // "abc.txt" and its terminator fill all 8 bytes, while "abc.txt.pdf" would need 12. The call
  // must refuse and leave the name as it was.
  char full[8] = "abc.txt";
  EXPECT_EQ(kvoEnsurePdfExt(full, sizeof full), KVO_ERR_NAME_TOO_LONG);
  EXPECT_STREQ(full, "abc.txt");
}

TEST(File, ReadLine) {
  GlobalScope g;
  TempDir d;
  std::string longLine(600, 'x');
  // The explicit length 9 keeps the zero byte inside the string; built from the bare literal, it
  // would end after "nul".
  std::string content = longLine + "\n" + std::string("nul\0byte\n", 9) + "last";
  writeFile(d.file("lines.txt"), content);
  FILE* f = kvoFOpen(d.file("lines.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  size_t len = 0;
  char* line = kvoReadLine(f, &len);
  ASSERT_NE(line, nullptr);
  // 600 characters plus the line feed, which is part of the returned line. The length must come
  // from len, as strlen would stop at a zero byte such as the one in the next line.
  EXPECT_EQ(len, 601u);
  EXPECT_EQ(std::string(line, len), longLine + "\n");
  free(line);
  line = kvoReadLine(f, &len);
  EXPECT_EQ(std::string(line, len), std::string("nul\0byte\n", 9));
  free(line);
  line = kvoReadLine(f, &len);
  EXPECT_EQ(std::string(line, len), "last");
  free(line);
  line = kvoReadLine(f, &len);
  // At the end of the file the result is an empty allocated string, not null. A reading loop must
  // therefore stop on a length of 0, and still free the string.
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_STREQ(line, "");
  free(line);
  kvoFClose(f);
}

namespace {
// The user pointer is the vector given as the last argument of kvoProgressSetCallbacks; kind and
// text are joined so that one comparison checks both.
void recordMessage(void* user, int kind, const char* text) {
  static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(kind) + ":" + text);
}
}  // namespace

TEST(File, CopyFile) {
  GlobalScope g;
  TempDir d;
  std::string data(2 * 1024 * 1024 + 512 * 1024, '\0');
  std::mt19937 rng(11);
  for (char& c : data) c = static_cast<char>(rng());
  std::string src = d.file("src.bin"), dst = d.file("dst.bin");
  writeFile(src, data);

  std::vector<std::string> messages;
  ProgBar* bar = kvoProgressCreate(100);
  kvoProgressSetCallbacks(bar, recordMessage, nullptr, nullptr, nullptr, &messages);
  ASSERT_EQ(kvoCopyFile(src.c_str(), dst.c_str(), bar), 0);
  kvoProgressFree(bar);
  EXPECT_EQ(readFile(dst), data);
  // 1, 2 and 2.5 MiB of 2.5 MiB.
  EXPECT_EQ(messages, (std::vector<std::string>{"1:Copying file...40%", "1:Copying file...80%", "1:Copying file...100%"}));
  EXPECT_EQ(kvoCopyFile(src.c_str(), dst.c_str(), nullptr), 0);  // no progress record: fine

  // Onto itself, directly or through another name of the same file, nothing changes.
  EXPECT_EQ(kvoCopyFile(src.c_str(), src.c_str(), nullptr), 0);
  EXPECT_EQ(readFile(src), data);
  // A hard link has a different path but the same file behind it, so comparing names would not
  // notice. Truncating the target would then destroy the source.
  ASSERT_EQ(link(src.c_str(), d.file("hard.bin").c_str()), 0);
  EXPECT_EQ(kvoCopyFile(src.c_str(), d.file("hard.bin").c_str(), nullptr), 0);
  EXPECT_EQ(readFile(src), data);

  EXPECT_EQ(kvoCopyFile(d.file("none").c_str(), dst.c_str(), nullptr), KVO_ERR_OPEN);
  EXPECT_NE(strstr(kvoErrorMessage(), "Open failed on '"), nullptr);
  EXPECT_EQ(kvoCopyFile(src.c_str(), d.file("no/such/dir/x").c_str(), nullptr), KVO_ERR_CREATE);
  EXPECT_NE(strstr(kvoErrorMessage(), "Cannot create file '"), nullptr);
  if (kvoFileExists("/dev/full")) {
    // /dev/full opens normally and fails on writing with ENOSPC, which separates a write error
    // from the create error above.
    EXPECT_EQ(kvoCopyFile(src.c_str(), "/dev/full", nullptr), KVO_ERR_WRITE);
    EXPECT_NE(strstr(kvoErrorMessage(), strerror(ENOSPC)), nullptr) << kvoErrorMessage();
    struct stat full;
    EXPECT_TRUE(stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode));  // a device is never removed
  }
  // A copy that stops part-way (the file size limit standing in for a full disk) leaves no
  // half-written target.
  {
    std::string cut = d.file("cut.bin");
    int rc;
    {
      // The source is 2.5 MiB, so the copy runs into the 1 MiB limit part-way. The inner block
      // ends the limit before the checks go on.
      tarvotest::FileSizeLimit full(1024 * 1024);
      rc = kvoCopyFile(src.c_str(), cut.c_str(), nullptr);
    }
    EXPECT_EQ(rc, KVO_ERR_WRITE);
    EXPECT_NE(strstr(kvoErrorMessage(), strerror(EFBIG)), nullptr) << kvoErrorMessage();
    EXPECT_FALSE(kvoFileExists(cut.c_str()));
  }

  FILE* out = kvoFOpen(d.file("append.bin").c_str(), "wb");
  fwrite("head", 1, 4, out);
  writeFile(d.file("small"), "tail");
  // The four bytes of "head" may still sit in the stream's buffer. The copy has to land after
  // them, and the stream stays open for its caller to close.
  EXPECT_EQ(kvoCopyToFile(out, d.file("small").c_str(), nullptr), 0);
  kvoFClose(out);
  EXPECT_EQ(readFile(d.file("append.bin")), "headtail");
}

TEST(File, TemporaryFilesAreCreatedPrivately) {
  GlobalScope g;
  TempDir d;
  // The two trailing slashes must be dropped from the reported folder. Being declared after the
  // TempDir, this scope is undone before the folder goes away.
  EnvScope tmp("TMPDIR", (d.path + "//").c_str());
  char folder[KVO_PATH_SIZE];
  ASSERT_EQ(kvoTmpFolder(folder), 0);
  EXPECT_EQ(std::string(folder), d.path);

  // Names start with a fixed word and the process number, so processes sharing a folder get
  // different prefixes.
  std::string prefix = d.path + "/kestu" + std::to_string(getpid());
  std::set<std::string> names;
  for (int i = 0; i < 50; i++) {
    char path[KVO_PATH_SIZE];
    ASSERT_EQ(kvoTmpName(path, sizeof path), 0);
    std::string p = path;
    EXPECT_EQ(p.rfind(prefix, 0), 0u) << p;
    struct stat st;
    ASSERT_EQ(lstat(path, &st), 0);  // the name belongs to a file made for us
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // The files stay on disk during the loop, so a set of 50 shows that no name was handed out
    // twice.
    names.insert(p);
  }
  EXPECT_EQ(names.size(), 50u);

  char path[KVO_PATH_SIZE];
  ASSERT_EQ(kvoTmpNameExt(path, sizeof path, ".pdf"), 0);
  EXPECT_EQ(std::string(path).substr(strlen(path) - 4), ".pdf");
  EXPECT_TRUE(exists(path));
  ASSERT_EQ(kvoTmpDirCreate(path, sizeof path), 0);
  struct stat st;
  ASSERT_EQ(stat(path, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::string(path).rfind(prefix, 0), 0u);

  char16_t wide[KVO_PATH_SIZE];
  ASSERT_EQ(kvoTmpNameW(wide), 0);
  std::string narrow;
  for (const char16_t* p = wide; *p; p++) narrow.push_back(static_cast<char>(*p));
  EXPECT_EQ(narrow.rfind(prefix, 0), 0u);
  EXPECT_TRUE(exists(narrow));

  char small[8];
  kvoClearError();
  EXPECT_EQ(kvoTmpName(small, sizeof small), KVO_ERR_CREATE);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_CREATE);
  {
    EnvScope gone("TMPDIR", (d.path + "/missing").c_str());
    EXPECT_EQ(kvoTmpName(path, sizeof path), KVO_ERR_CREATE);
    EXPECT_EQ(std::string(kvoErrorMessage()).rfind("Temporary file " + d.path + "/missing/kestu", 0), 0u);
  }
  {
    // With the variable removed altogether, the folder falls back to /tmp.
    EnvScope unset("TMPDIR", nullptr);
    ASSERT_EQ(kvoTmpFolder(folder), 0);
    EXPECT_STREQ(folder, "/tmp");
  }
}

TEST(File, BufferLoadFileGoesThroughTheFileLayer) {
  GlobalScope g;
  TempDir d;
  writeFile(d.file("in.txt"), "content");
  KVOBuffer* b = kvoBufferCreateX();
  ASSERT_EQ(kvoBufferLoadFile(b, d.file("in.txt").c_str()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(kvoBufferGetData(b)), kvoBufferGetLength(b)), "content");
  // The error comes back in the same form as from kvoFileSize and kvoCopyFile, since loading uses
  // the same layer.
  EXPECT_EQ(kvoBufferLoadFile(b, d.file("none").c_str()), KVO_ERR_OPEN);
  EXPECT_NE(strstr(kvoErrorMessage(), "Open failed on '"), nullptr);
  kvoBufferFree(b);
}

// A long save tells the system to start writing what it has been handed while it goes on: the
// hint never reaches bytes the stdio buffer may still hold, a scratch file gets none, and the
// committed file holds exactly what was written.
TEST(File, SaveWritesOutBehindTheWriter) {
  GlobalScope g;
  TempDir dir;
  std::string data(5 * 1024 * 1024 + 123, '\0');
  std::mt19937 random(7);
  for (char& c : data) c = static_cast<char>(random());
  for (bool scratch : {false, true}) {
    SCOPED_TRACE(scratch ? "scratch" : "user's save");
    std::string path = dir.file(scratch ? "scratch.bin" : "save.bin");
    KVOSaveTarget save;
    ASSERT_EQ(kvoSaveOpen(&save, path.c_str(), 0), 0);
    // Set after opening and before the first write, so the whole save runs in one mode.
    save.scratch = scratch;
    off_t written = 0, hinted = 0;
    int hints = 0;
    // 5 MiB and 123 bytes in pieces of 100 KiB make 52 writes, the last one short.
    for (size_t at = 0; at < data.size(); at += 100 * 1024) {
      size_t n = std::min<size_t>(100 * 1024, data.size() - at);
      ASSERT_EQ(fwrite(data.data() + at, 1, n, save.file), n);
      written += static_cast<off_t>(n);
      kvoSaveWriteBehind(&save, written);
      // The last KVO_SAVE_BUFFER bytes may not have reached the system yet, so the mark has to
      // stay at least that far behind the amount written.
      EXPECT_LE(save.writeBehind, written - static_cast<off_t>(KVO_SAVE_BUFFER));
      // A moved mark counts as one hint. Of the 52 calls just 2 may move it in a user's save, so
      // hints go out in large steps; in a scratch save it stays at 0.
      if (save.writeBehind != hinted) hints++;
      hinted = save.writeBehind;
    }
    EXPECT_EQ(hints, scratch ? 0 : 2);
    ASSERT_EQ(kvoSaveCommit(&save), 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
    EXPECT_TRUE(readFile(path) == data);
  }
}

// A scratch save going on from a base file: the committed file is base's bytes and the new ones
// under the target's name (base's name is gone), while a reader of base meanwhile still reads
// its old bytes; abandoned, base is as it was under its own name. A user's save never goes on
// from another file.
TEST(File, ScratchSaveGoesOnFromABaseFile) {
  GlobalScope g;
  TempDir dir;
  const std::string old = "%PDF-1.7\nold objects\n", added = "new objects\n";
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "abandoned");
    std::string base = dir.file("base.pdf"), target = dir.file("next.pdf");
    writeFile(base, old);
    // Opened before the save begins, so the descriptor stays with the old file whatever happens to
    // its name.
    int reader = open(base.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    KVOSaveTarget save;
    ASSERT_EQ(kvoSaveOpen(&save, target.c_str(), 0), 0);
    save.scratch = 1;
    off_t length = 0;
    // Needs the scratch flag set and nothing written yet. It reports the length of base, and the
    // following writes go on after those bytes.
    ASSERT_EQ(kvoSaveStartFrom(&save, base.c_str(), &length), 0);
    EXPECT_EQ(length, static_cast<off_t>(old.size()));
    ASSERT_EQ(fwrite(added.data(), 1, added.size(), save.file), added.size());
    char head[9] = "";
    // Asks for 8 bytes of a 9-byte array, whose last byte stays zero and ends the string. This
    // happens before commit or abandon, while the save is still open.
    EXPECT_EQ(pread(reader, head, 8, 0), 8);
    EXPECT_EQ(std::string(head), "%PDF-1.7");
    if (commit) {
      ASSERT_EQ(kvoSaveCommit(&save), 0);
      EXPECT_EQ(readFile(target), old + added);
      EXPECT_FALSE(exists(base));
      unlink(target.c_str());
    } else {
      kvoSaveAbandon(&save);
      EXPECT_EQ(readFile(base), old);
      EXPECT_FALSE(exists(target));
    }
    close(reader);
    std::vector<std::string> left;
    for (const char* name : {"base.pdf", "next.pdf"})
      if (exists(dir.file(name))) left.push_back(name);
    EXPECT_EQ(left, commit ? std::vector<std::string>{} : std::vector<std::string>{"base.pdf"});
    // After a commit the name is already gone and this does nothing; after an abandoned save it
    // removes base.
    unlink(base.c_str());
  }
  // Not for a user's save, and not once something was written: the save goes on as a whole file.
  std::string base = dir.file("base.pdf"), target = dir.file("user.pdf");
  writeFile(base, old);
  for (bool scratch : {false, true}) {
    KVOSaveTarget save;
    ASSERT_EQ(kvoSaveOpen(&save, target.c_str(), 0), 0);
    save.scratch = scratch;
    // The first pass is refused because it is a user's save, the second because one byte has
    // already been written.
    if (scratch) ASSERT_EQ(fwrite("x", 1, 1, save.file), 1u);
    EXPECT_EQ(kvoSaveStartFrom(&save, base.c_str(), nullptr), -1);
    ASSERT_EQ(fwrite(added.data(), 1, added.size(), save.file), added.size());
    ASSERT_EQ(kvoSaveCommit(&save), 0);
    // After the refusal the stream must still be usable: the target holds "new objects" alone in
    // the first pass and with the "x" before it in the second, and base is untouched in both.
    EXPECT_EQ(readFile(target), (scratch ? "x" : "") + added);
    EXPECT_EQ(readFile(base), old);
  }
}
