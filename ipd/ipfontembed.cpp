// Installed font list and the font cache file. Font files are mapped read-only, so reading a
// face's names touches only its table directory, name and cmap tables. The cache is written to
// a temporary file beside it and renamed into place; "(null)" marks a missing family or style
// and reads back as none.
#include "ipd/ipfontembed.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/global.h"
#include "global/kvoMalloc.h"
#include "global/kvoThreads.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/iperror.h"
#include "ipd/ipfontbytes.h"
#include "ipd/ipfontedit.h"
#include "ipd/iprawfont.h"
#include "ipd/ipsettings.h"
#include "ipd/iptruetype.h"

namespace {

// Longest cache line read; longer lines are cut.
constexpr int kCacheLine = 512;
// Marker of a missing family or style in the cache file.
constexpr const char* kNoName = "(null)";
// Folder depth followed below a font folder.
constexpr int kMaxFolderDepth = 32;

// A font file mapped read-only.
struct Mapped {
  const uint8_t* p = nullptr;
  size_t n = 0;
  // Any failure leaves p null and n zero, which is what the callers test. Empty files are turned
  // away with the non-regular ones, since mmap refuses a length of zero.
  explicit Mapped(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (m != MAP_FAILED) p = static_cast<const uint8_t*>(m), n = static_cast<size_t>(st.st_size);
    }
    // The mapping outlives the descriptor, so the file can be closed at once whether or not the
    // mapping worked.
    close(fd);
  }
  // Keep a Mapped as a plain local: a copy would unmap the same range a second time.
  ~Mapped() {
    if (p) munmap(const_cast<uint8_t*>(p), n);
  }
};

// Looks for the text anywhere in the path, not just at its end, and with exact case: "a.ttc" and
// "A.TTC" match ".ttc"/".TTC", "a.Ttc" does not.
bool hasPart(const char* path, const char* a, const char* b) { return strstr(path, a) || strstr(path, b); }

// Collects regular files below the folder, depth first. The start folder has depth 0, so folders
// down to depth 32 are read. A folder that cannot be opened adds nothing and raises no error.
void walk(const std::string& folder, int depth, std::vector<std::string>* out) {
  if (depth > kMaxFolderDepth) return;
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    // Besides hidden files this skips "." and "..", without which the walk would descend into
    // itself and its parent.
    if (e->d_name[0] == '.') continue;
    std::string path = folder + "/" + e->d_name;
    unsigned char type = e->d_type;
    // Some file systems report no type, and a link says nothing about its target, so stat decides.
    // A link to a regular file is collected like the file itself.
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      // Linked folders are not followed, so a walk stays inside its folder.
      type = S_ISDIR(st.st_mode) ? (e->d_type == DT_LNK ? DT_LNK : DT_DIR) : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) walk(path, depth + 1, out);
    else if (type == DT_REG) out->push_back(path);
  }
  closedir(d);
}

char* dupText(const char* s) { return s ? kvoStrdup(s, "System FontList file name") : nullptr; }

// Reads a line without its trailing control characters; false at the end.
bool readLine(FILE* f, char* buf) {
  if (!fgets(buf, kCacheLine, f)) return false;
  size_t n = strlen(buf);
  // A longer line is cut here; the rest is passed over.
  if (n == kCacheLine - 1 && buf[n - 1] != '\n') {
    // An int, so that EOF stays distinct from the byte 0xFF. Passing over the rest of the line
    // keeps the six-line cache entries in step: the next call starts at the next real line.
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
  }
  while (n > 0 && static_cast<unsigned char>(buf[n - 1]) < 32) buf[--n] = 0;
  return true;
}

}  // namespace

// The result is 64 bits wide so that -1 cannot be confused with a 32-bit offset from the file.
int64_t ipTTCSeekFace(const uint8_t* data, size_t length, int32_t face) {
  if (ipFontFileFormat(data, length) != IP_FONTFILE_COLLECTION) {
    if (face == 0) return 0;
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", face);
    return -1;
  }
  IPByteView v{data, length};
  if (face < 0 || face >= ipFontCollectionFaceCount(data, length)) {
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", face);
    return -1;
  }
  // The offsets start at byte 12, four bytes per face, so face 2 is read at byte 20. The
  // directory's own 12-byte header must also lie within the data.
  uint32_t off = v.u32(12 + 4 * static_cast<size_t>(face));
  if (v.bad || !v.has(off, 12)) {
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", face);
    return -1;
  }
  return off;
}

// Owns family and subFamily from the moment of the call, so a caller must not free them
// afterwards, not even when the arguments are rejected. The name and path remain the caller's.
int ipFontListAddInstalled(FontListEntry* list, const char* name, const char* path, char* family, char* subFamily,
                           int32_t index, int32_t faceIndex, int symbolic) {
  if (!list || index < 0) {
    free(family), free(subFamily);
    IP_ERR(KVO_ERR_INVALID_ARG, "ipFontListAddInstalled");
    return KVO_ERR_INVALID_ARG;
  }
  FontListEntry* e = &list[index];
  // The name goes into a fixed array: a longer one is cut, and a null one becomes the empty
  // string.
  snprintf(e->name, sizeof e->name, "%s", name ? name : "");
  e->filePath = dupText(path);
  e->family = family;
  e->subFamily = subFamily;
  e->displayFamily = family ? kvoStrdup(family, "System FontList internal family name") : nullptr;
  e->faceIndex = faceIndex;
  e->symbolic = symbolic;
  return path && !e->filePath ? KVO_ERR_MEMORY : 0;
}

// Faces that cannot be read leave no gap in the list but keep their numbering. With first 10 and
// face 1 of three unreadable, entries 10 and 11 hold faces 0 and 2.
int32_t ipFontListAddCollection(FontListEntry* list, const char* path, int32_t first, int32_t room) {
  const int32_t faces = ipTTCGetFaceCount(path);
  int32_t added = 0;
  for (int32_t face = 0; face < faces && added < room; face++) {
    char *name = nullptr, *family = nullptr, *style = nullptr;
    int symbolic = 0;
    if (ipReadFontFileNames(path, face, &name, &family, &style, &symbolic) != 0 || !name || !name[0]) {
      free(name), free(family), free(style);
      // One bad face must not leave an error behind for a call that otherwise succeeds.
      kvoClearError();
      continue;
    }
    if (ipFontListAddInstalled(list, name, path, family, style, first + added, face, symbolic) == 0) added++;
    free(name);
  }
  return added;
}

// Each file already counts as one entry in the caller's total, so a collection of four faces adds
// 3 and one of a single face adds nothing. Adding stops once the sum has reached a million.
int32_t ipCountExtraCollectionFaces(char* const* files, int32_t count) {
  int32_t extra = 0;
  for (int32_t i = 0; files && i < count; i++) {
    if (!files[i] || !hasPart(files[i], ".ttc", ".TTC")) continue;
    const int32_t faces = ipTTCGetFaceCount(files[i]);
    if (faces > 1 && extra < 1000000) extra += faces - 1;
  }
  return extra;
}

// Joins the paths without separators, appends the byte 0x75 and three zeros, and mixes the bytes
// as little-endian 16-bit units up to the first zero unit. The tail lets the last path byte count
// for odd and even lengths alike. For an empty list the one unit is 0x0075, and 12345 becomes
// 0x199DC ^ 0x75 = 104873. The strings must not be null.
int32_t createFontCacheHash(char* const* files, int32_t count) {
  std::string bytes;
  for (int32_t i = 0; i < count; i++) bytes += files[i];
  bytes += '\x75';
  bytes += std::string(3, '\0');
  uint32_t h = 12345;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t u = static_cast<uint8_t>(bytes[i]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    if (u == 0) break;
    // The right shift works on the signed value and so copies the top bit. An unsigned shift would
    // give other results for large values and make existing cache files look stale.
    int32_t hs = static_cast<int32_t>(h);
    h = u ^ ((h << 3) | static_cast<uint32_t>(hs >> 1));
  }
  return static_cast<int32_t>(h);
}

int32_t ipTTCGetFaceCount(const char* path) {
  if (!hasPart(path, ".ttc", ".TTC")) return 0;
  Mapped m(path);
  if (!m.p || ipFontFileFormat(m.p, m.n) != IP_FONTFILE_COLLECTION) return 0;
  return ipFontCollectionFaceCount(m.p, m.n);
}

// The face index counts for collections alone; an ".otf" file is read at offset 0. The bad flag is
// tested after the read, so a file too short for the tag gives false.
bool ipFontFileIsCFF(const char* path, int32_t faceIndex) {
  bool ttc = hasPart(path, ".ttc", ".TTC");
  if (!ttc && !hasPart(path, ".otf", ".OTF")) return false;
  Mapped m(path);
  if (!m.p) return false;
  int64_t off = ttc ? ipTTCSeekFace(m.p, m.n, faceIndex) : 0;
  IPByteView v{m.p, m.n};
  return off >= 0 && v.u32(static_cast<size_t>(off)) == 0x4F54544F && !v.bad;
}

// The three results are set to null before anything can fail, so callers may pass uninitialised
// pointers and free them after any return code.
int ipReadFontFileNames(const char* path, int32_t faceIndex, char** name, char** family, char** subFamily,
                        int* symbolic) {
  *name = *family = *subFamily = nullptr;
  Mapped m(path);
  if (!m.p) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "'%s'", path);
    return KVO_ERR_OPEN;
  }
  int64_t off = ipTTCSeekFace(m.p, m.n, faceIndex);
  if (off < 0) return KVO_ERR_RANGE;
  return ipGetTTFontNameFromFile(m.p, m.n, static_cast<uint32_t>(off), path, name, family, subFamily, symbolic);
}

// The file holds three header lines (hash, number of font files, number of entries), then six
// lines per entry: path, name, family, style, face index and symbol flag. ipFontListWriteToCache
// must keep the same order.
FontListEntry* ipFontListLoadFromCache(IPDoc* doc, const char* path, char* const* files, int32_t fileCount,
                                       int32_t* count) {
  *count = 0;
  FILE* f = fopen(path, "r");
  if (!f) return nullptr;
  int32_t hash = createFontCacheHash(files, fileCount);
  char line[kCacheLine];
  if (hash == -1 || !readLine(f, line)) return fclose(f), nullptr;
  long cachedHash = strtol(line, nullptr, 10);
  if (!readLine(f, line)) return fclose(f), nullptr;
  long cachedFiles = strtol(line, nullptr, 10);
  if (cachedHash != hash || cachedFiles != fileCount) {
    fclose(f);
    unlink(path);
    IP_TRACE("Not using fontcache since it looks out of date\n");
    return nullptr;
  }
  if (!readLine(f, line)) return fclose(f), nullptr;
  long n = strtol(line, nullptr, 10);
  // The entry count comes from the file, so it is bounded before a list of that size is allocated.
  if (n <= 0 || n > 10000000) return fclose(f), nullptr;
  FontListEntry* list = ipFontListCreate(static_cast<int32_t>(n));
  if (!list) return fclose(f), nullptr;
  for (long i = 0; i < n; i++) {
    FontListEntry* e = &list[i];
    char lines[6][kCacheLine];
    bool ok = true;
    for (int k = 0; k < 6 && ok; k++) ok = readLine(f, lines[k]);
    if (!ok) {
      fclose(f);
      ipFontListFree(list, static_cast<int32_t>(n));
      IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
      return nullptr;
    }
    // One missing font file discards the whole list, and the caller then builds it anew. The list
    // is freed with the size it was created with, not the number of entries filled so far.
    if (access(lines[0], F_OK) != 0) {
      fclose(f);
      ipFontListFree(list, static_cast<int32_t>(n));
      KVO_SET_ERROR(KVO_ERR_OPEN, "Font Cache entry-'%s'", lines[0]);
      return nullptr;
    }
    char* family = strcmp(lines[2], kNoName) ? dupText(lines[2]) : nullptr;
    char* style = strcmp(lines[3], kNoName) ? dupText(lines[3]) : nullptr;
    ipFontListAddInstalled(list, lines[1], lines[0], family, style, static_cast<int32_t>(i),
                           static_cast<int32_t>(strtol(lines[4], nullptr, 10)), static_cast<int>(strtol(lines[5], nullptr, 10)));
    // The display family is not kept in the cache.
    free(e->displayFamily);
    e->displayFamily = nullptr;
  }
  fclose(f);
  *count = static_cast<int32_t>(n);
  // The cache holds the fonts' own names; the application's replacements apply as it is read.
  ipFontListApplyNameHook(list, *count);
  // From here the document holds the list, and a later _ipCreateInstalledFontList for it returns
  // the same one.
  if (doc) ipDocSetFontList2(doc, reinterpret_cast<void**>(list), *count, 1);
  return list;
}

int ipFontListWriteToCache(const char* path, const FontListEntry* list, int32_t count, char* const* files,
                           int32_t fileCount) {
  int32_t hash = createFontCacheHash(files, fileCount);
  if (hash == -1) return 0;
  // The temporary file lies in the same folder because rename replaces a file in one step only
  // within a file system.
  std::string tmp = std::string(path) + ".XXXXXX";
  // The cache folder is made when missing.
  std::string folder = path;
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    folder.resize(slash);
    // For "/a/b/c/cache" this makes "/a" and "/a/b", and the call after the loop makes "/a/b/c".
    // Results are ignored: existing folders fail harmlessly, and a folder that is really missing
    // shows when mkstemp fails.
    for (size_t at = 1; (at = folder.find('/', at)) != std::string::npos; at++) mkdir(folder.substr(0, at).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
  }
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "'%s'", path);
    return KVO_ERR_CREATE;
  }
  FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    unlink(tmp.c_str());
    KVO_SET_ERROR(KVO_ERR_CREATE, "'%s'", path);
    return KVO_ERR_CREATE;
  }
  fprintf(f, "%ld\n%ld\n%ld\n", static_cast<long>(hash), static_cast<long>(fileCount), static_cast<long>(count));
  for (int32_t i = 0; i < count; i++) {
    const FontListEntry* e = &list[i];
    fprintf(f, "%s\n%s\n%s\n%s\n%d\n%d\n", e->filePath ? e->filePath : "", e->name, e->family ? e->family : kNoName,
            e->subFamily ? e->subFamily : kNoName, e->faceIndex, e->symbolic);
  }
  // The data is forced to disk before the rename; otherwise a crash could leave the final name on
  // an incomplete file.
  bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
  // fclose stands first so that the file is closed even when flushing failed.
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path) != 0) {
    unlink(tmp.c_str());
    KVO_SET_ERROR(KVO_ERR_WRITE, "'%s'", path);
    return KVO_ERR_WRITE;
  }
  ipSetFontCachePath(path);
  return 0;
}

// Takes no lock itself; ipGetInstalledFontList wraps it in the global one. Tries the document's
// list first, then the cache file, and reads the fonts only when both fail.
FontListEntry* _ipCreateInstalledFontList(IPDoc* doc, int32_t* count) {
  *count = 0;
  if (ipGetNoSystemFonts()) return nullptr;
  if (doc) {
    int32_t n = 0;
    void** held = ipDocGetFontList2(doc, &n);
    if (held) {
      *count = n;
      return reinterpret_cast<FontListEntry*>(held);
    }
  }
  int32_t folderCount = 0;
  char** folders = ipGetSystemFontPaths(&folderCount);
  if (!folders || folderCount == 0) return nullptr;
  std::vector<std::string> found;
  for (int32_t i = 0; i < folderCount; i++) walk(folders[i], 0, &found);
  // A fixed order, so the fingerprint does not change with the order folders list files in.
  std::sort(found.begin(), found.end());
  std::vector<char*> files;
  // These pointers lead into the strings of found, which must not be changed or resorted from here
  // on.
  for (auto& s : found) files.push_back(s.data());
  int32_t fileCount = static_cast<int32_t>(files.size());
  const char* cache = ipGetFontCachePath();
  if (cache && cache[0]) {
    int32_t n = 0;
    FontListEntry* list = ipFontListLoadFromCache(doc, cache, files.data(), fileCount, &n);
    if (list) {
      *count = n;
      return list;
    }
    kvoClearError();
  }
  if (fileCount == 0) return nullptr;
  // One entry per face: collections may add several.
  int64_t total = static_cast<int64_t>(fileCount) + ipCountExtraCollectionFaces(files.data(), fileCount);
  // This is an upper bound, since files that are no fonts count too. A ".ttf", a ".txt" and a
  // four-face ".ttc" give 3 + 3 = 6 slots, of which at most 5 are used.
  if (total > 1000000) total = 1000000;
  FontListEntry* list = ipFontListCreate(static_cast<int32_t>(total ? total : 1));
  if (!list) return nullptr;
  int32_t added = 0;
  for (size_t i = 0; i < files.size() && added < total; i++) {
    const char* path = files[i];
    bool single = hasPart(path, ".ttf", ".TTF") || hasPart(path, ".otf", ".OTF");
    bool collection = hasPart(path, ".ttc", ".TTC");
    if (!single && !collection) continue;
    if (!single) {
      added += ipFontListAddCollection(list, path, added, static_cast<int32_t>(total - added));
      continue;
    }
    char *name, *family, *style;
    int symbolic = 0;
    if (ipReadFontFileNames(path, 0, &name, &family, &style, &symbolic) != 0 || !name || !name[0]) {
      free(name), free(family), free(style);
      kvoClearError();
      continue;
    }
    if (ipFontListAddInstalled(list, name, path, family, style, added, 0, symbolic) == 0) added++;
    free(name);
  }
  int32_t kept = added;
  if (kept > 1) ipFontListSort(list, kept);
  // Drops entries with an empty name or one starting with a dot from the end of the list; the
  // first other name stops the loop, so the sort has to come before it.
  while (kept > 0 && (!list[kept - 1].name[0] || list[kept - 1].name[0] == '.')) {
    FontListEntry* e = &list[--kept];
    free(e->filePath), free(e->family), free(e->subFamily), free(e->displayFamily);
    // Clearing the entry keeps the later ipFontListFree, which runs over the full size, from
    // freeing the same strings again.
    memset(e, 0, sizeof *e);
  }
  if (kept == 0) {
    ipFontListFree(list, static_cast<int32_t>(total ? total : 1));
    return nullptr;
  }
  *count = kept;
  // A cache that cannot be written costs the next start a full build, nothing more.
  if (cache && cache[0] && ipFontListWriteToCache(cache, list, kept, files.data(), fileCount) != 0) {
    IP_TRACE("ipFontListWriteToCache failed: %s\n", "");
    kvoClearError();
  }
  // The cache was written with the fonts' own names; the list takes the replaced ones.
  ipFontListApplyNameHook(list, kept);
  if (doc) ipDocSetFontList2(doc, reinterpret_cast<void**>(list), kept, 1);
  return list;
}

FontListEntry* ipGetInstalledFontList(IPDoc* doc, int32_t* count) {
  *count = 0;
  KVOGlobal* g = kvoGlobalGet();
  KVOLock* lock = g ? g->lock : nullptr;
  // The lock is held for the whole build, so two threads do not scan the folders and write the
  // cache at the same time. Without a global lock the build simply runs unlocked.
  if (lock && kvoLockWrite(lock, __FILE__, __LINE__) != 0) return nullptr;
  FontListEntry* list = _ipCreateInstalledFontList(doc, count);
  if (lock) (void)kvoLockUnlock(lock);
  return list;
}
