// Substitute programs: installed fonts by display name, the built-in fonts of "fonts.dir", and
// the CJK fallback.
#include "ipd/ipdiscfont.h"
#include "ipd/iptruetype.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontembed.h"
#include "ipd/iprawfont.h"
#include "ipd/iptype1cparse.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipsettings.h"

struct BuiltinRecord {
  char* family;  // lower-cased, no spaces
  char* file;
  char* weight;
  // The fifth field of the line, lower-cased; an empty string when the line has only four.
  char* fourth;
  uint8_t italic;
  // Null until loadRecord first needs the program, then shared by the fonts that get this record.
  RawFontStruct* rawFont;
};

namespace {

// Atomic, so the hook can be set while another thread is looking up a font.
std::atomic<IPFontNameSubstHook> gHook{nullptr};

struct Substitutes {
  BuiltinRecord* records;
  int32_t count;
  // Set before the first read, so a missing or bad table is reported once and not read again for
  // this document.
  uint8_t tableTried;
  RawFontStruct* cjk;
  char cjkPath[512];
  char cjkName[128];
  // Set by the first search, whatever its outcome; a null cjk beside it means that nothing
  // suitable was found.
  uint8_t cjkTried;
};

// Creates the block on first use. Null comes back for a null document or when memory runs out, so
// callers test the result.
Substitutes* subsOf(IPDoc* doc) {
  if (!doc) return nullptr;
  if (!doc->builtinFonts) doc->builtinFonts = kvoCalloc(sizeof(Substitutes), "Substitutes");
  return static_cast<Substitutes*>(doc->builtinFonts);
}

void lower(char* s) {
  for (; *s; s++) *s = static_cast<char>(tolower(static_cast<unsigned char>(*s)));
}

char* dupText(const char* s) {
  const size_t n = strlen(s);
  char* d = static_cast<char*>(kvoMalloc(n + 1, "fonts.dir"));
  if (d) memcpy(d, s, n + 1);
  return d;
}

// Loads the program of a font file; installed files go through the program cache.
RawFontStruct* loadFile(IPDoc* doc, const char* path, int32_t face, bool installed = false) {
  size_t n = 0;
  uint8_t* bytes = installed ? ipInstalledFontProgram(path, face, &n, &face, nullptr) : ipTTLoadFileToMemory(path, nullptr, &n);
  if (!bytes) return nullptr;
  RawFontStruct* raw = ipRawFontTakeBytes(bytes, n, face, nullptr);
  if (!raw) return nullptr;
  raw->face = face;
  raw->substitute = 1;
  raw->uniqueID = -1;
  ipDocAdoptRawFont(doc, raw);
  return raw;
}

}  // namespace

// ---- program cache ----

namespace {

constexpr char kCacheMagic[] = "TarvoFontProgram 1";

// What must be unchanged in the source file for a cached program to count; it goes into both the
// cache file's name and its header.
struct SourceStamp {
  uint64_t size;
  int64_t mtimeSec, mtimeNsec;
};

// Follows symbolic links and accepts only regular files, so a folder or device is never cached.
bool stampOf(const char* path, SourceStamp* st) {
  struct stat sb;
  if (!path || stat(path, &sb) != 0 || !S_ISREG(sb.st_mode)) return false;
  st->size = static_cast<uint64_t>(sb.st_size);
  st->mtimeSec = static_cast<int64_t>(sb.st_mtim.tv_sec);
  st->mtimeNsec = static_cast<int64_t>(sb.st_mtim.tv_nsec);
  return true;
}

// One step of a chained hash: h is the result of the step before, so the order of calls in
// cacheFileName is part of the file name.
uint64_t fnv1a(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// The cache file name: the font cache file's folder and a hash of the source.
bool cacheFileName(const char* path, int32_t face, const SourceStamp& st, char* out, size_t size) {
  const char* cache = ipGetFontCachePath();
  if (!cache || !*cache || !path) return false;
  std::string folder(cache);
  const size_t slash = folder.rfind('/');
  // "/var/c/list" gives "/var/c", "/list" gives "/", and a bare "list" gives ".".
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash ? slash : 1);
  uint64_t h = 0xCBF29CE484222325ull;
  // The ending zero is hashed too, which marks where the path stops and the stamp begins.
  h = fnv1a(h, path, strlen(path) + 1);
  h = fnv1a(h, &st.size, sizeof st.size);
  h = fnv1a(h, &st.mtimeSec, sizeof st.mtimeSec);
  h = fnv1a(h, &st.mtimeNsec, sizeof st.mtimeNsec);
  h = fnv1a(h, &face, sizeof face);
  const int n = snprintf(out, size, "%s/fontprog-%016llx", folder.c_str(), static_cast<unsigned long long>(h));
  // A name cut short by the buffer counts as failure, since it could belong to another source.
  return n > 0 && static_cast<size_t>(n) < size;
}

// The header line of a cache file.
std::string cacheHeader(const SourceStamp& st, int32_t face, uint64_t programLength, uint64_t dataLength, uint32_t crc) {
  char line[256];
  snprintf(line, sizeof line, "%s %llu %lld %lld %d %llu %llu %08x\n", kCacheMagic,
           static_cast<unsigned long long>(st.size), static_cast<long long>(st.mtimeSec),
           static_cast<long long>(st.mtimeNsec), face, static_cast<unsigned long long>(programLength),
           static_cast<unsigned long long>(dataLength), crc);
  return line;
}

// The program from a cache file that matches the source in every respect, else null (no error).
uint8_t* readCache(const char* name, const SourceStamp& st, int32_t face, size_t* length) {
  // O_NOFOLLOW refuses a symbolic link under the cache name.
  const int fd = open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  uint8_t* program = nullptr;
  struct stat sb;
  char head[256];
  // Reads at most 255 bytes, leaving room for a zero. The header's newline must lie within them,
  // or the file is treated as a miss.
  const ssize_t got = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) ? pread(fd, head, sizeof head - 1, 0) : -1;
  const char* nl = got > 0 ? static_cast<const char*>(memchr(head, '\n', static_cast<size_t>(got))) : nullptr;
  unsigned long long size = 0, programLength = 0, dataLength = 0;
  long long sec = 0, nsec = 0;
  int cachedFace = -1;
  unsigned crc = 0;
  char magic[32] = "";
  char version[8] = "";
  if (nl) {
    head[nl - head] = 0;
    // The magic text holds a space, so it is scanned as two words, which makes nine fields in all.
    const bool parsed = sscanf(head, "%31s %7s %llu %lld %lld %d %llu %llu %x", magic, version, &size, &sec, &nsec,
                               &cachedFace, &programLength, &dataLength, &crc) == 9;
    const size_t headLength = static_cast<size_t>(nl - head) + 1;
    // Only the two lengths and the checksum are taken from the file; size, times and face come
    // from the caller's stamp. Equal text therefore proves that the magic, the version and the
    // source all match.
    const bool matches = parsed && cacheHeader(st, face, programLength, dataLength, crc) ==
                                       std::string(head, static_cast<size_t>(nl - head)) + "\n";
    // The program length is bounded before it is used for an allocation, and the exact file size
    // rules out a truncated file or one with extra bytes at the end.
    if (matches && programLength > 0 && programLength <= (1ull << 31) &&
        static_cast<uint64_t>(sb.st_size) == headLength + dataLength) {
      auto* data = static_cast<uint8_t*>(kvoMalloc(dataLength ? dataLength : 1, "fontProgramCache"));
      if (data && pread(fd, data, dataLength, static_cast<off_t>(headLength)) == static_cast<ssize_t>(dataLength) &&
          crc32(0, data, static_cast<uInt>(dataLength)) == crc) {
        program = static_cast<uint8_t*>(kvoMalloc(programLength, "fontProgramCache"));
        uLongf out = static_cast<uLongf>(programLength);
        // The unpacked length must equal the header's exactly; a shorter result is dropped as a
        // miss too.
        if (program && (uncompress(program, &out, data, static_cast<uLong>(dataLength)) != Z_OK || out != programLength)) {
          free(program);
          program = nullptr;
        }
      }
      free(data);
    }
  }
  close(fd);
  // A miss is normal, so an error left by a failed allocation must not reach the caller, who goes
  // on to read the font file.
  kvoClearError();
  if (program) *length = static_cast<size_t>(programLength);
  return program;
}

// Writes the cache file (a new file renamed into place); false when it cannot be written.
bool writeCache(const char* name, const SourceStamp& st, int32_t face, const uint8_t* program, size_t length) {
  // Starts as the worst-case size and is lowered by compress2 to the real one, which is what the
  // header and the write use.
  uLongf bound = compressBound(static_cast<uLong>(length));
  auto* data = static_cast<uint8_t*>(kvoMalloc(bound, "fontProgramCache"));
  if (!data) return kvoClearError(), false;
  bool ok = compress2(data, &bound, program, static_cast<uLong>(length), Z_BEST_SPEED) == Z_OK;
  // The temporary file sits beside the final name, so the rename stays within one file system and
  // readers see either the old file or the complete new one.
  std::string tmp = std::string(name) + ".XXXXXX";
  const int fd = ok ? mkstemp(tmp.data()) : -1;
  if (fd >= 0) {
    const std::string head = cacheHeader(st, face, length, bound, static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(bound))));
    ok = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
         write(fd, data, bound) == static_cast<ssize_t>(bound);
    // Closing comes first in the expression so that it happens even after a failed write; its own
    // failure also counts, as some write errors show up only then.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), name) == 0;
    if (!ok) unlink(tmp.c_str());
  }
  free(data);
  return fd >= 0 && ok;
}

}  // namespace

// Gives an empty string when the source is not a regular file or no cache path is set. It does not
// apply the minimum size, so a name is no sign that a cache file exists.
char* ipFontProgramCacheFile(const char* path, int32_t face, char* out, size_t size) {
  if (!out || size == 0) return out;
  out[0] = 0;
  SourceStamp st;
  if (!stampOf(path, &st) || !cacheFileName(path, face, st, out, size)) out[0] = 0;
  return out;
}

// Returns heap bytes that the caller takes over, or null with length 0. The caller must go on with
// faceOut rather than the face it asked for: a collection returned whole keeps its index, while a
// face taken out of one has index 0.
uint8_t* ipInstalledFontProgram(const char* path, int32_t face, size_t* length, int32_t* faceOut, int* source) {
  *length = 0;
  if (faceOut) *faceOut = face;
  if (source) *source = IP_PROGRAM_FROM_FILE;
  SourceStamp st{};
  char name[1100];
  // The stamp is taken before the file is read. If the file is replaced in between, the new bytes
  // are stored under the old stamp, which the next lookup no longer asks for.
  const bool cached = stampOf(path, &st) && st.size >= IP_PROGRAM_CACHE_MIN && cacheFileName(path, face, st, name, sizeof name);
  if (cached) {
    if (uint8_t* program = readCache(name, st, face, length)) {
      if (faceOut) *faceOut = 0;
      if (source) *source = IP_PROGRAM_FROM_CACHE;
      return program;
    }
  }
  size_t n = 0;
  uint8_t* bytes = ipTTLoadFileToMemory(path, nullptr, &n);
  // Small files, and those without a cache name, are returned as they are, collections included.
  if (!bytes || !cached) {
    *length = n;
    return bytes;
  }
  // The program: a collection's face as a font of its own, else the file.
  if (ipFontFileFormat(bytes, n) == IP_FONTFILE_COLLECTION) {
    std::string faceBytes;
    if (int rc = ipExtractCollectionFace(bytes, n, face, &faceBytes)) {
      free(bytes);
      // Keeps an error the extraction has already set and adds one only when there is none.
      return kvoErrorCode() ? nullptr : (IP_ERRF(rc, "Array index '%d'", face), nullptr);
    }
    free(bytes);
    n = faceBytes.size();
    bytes = static_cast<uint8_t*>(kvoMalloc(n ? n : 1, "loadBestGuessFont"));
    if (!bytes) return nullptr;
    memcpy(bytes, faceBytes.data(), n);
    if (faceOut) *faceOut = 0;
  }
  // A failed write costs only the caching: the bytes are returned all the same and source stays at
  // "from file".
  if (writeCache(name, st, face, bytes, n) && source) *source = IP_PROGRAM_CACHE_WRITTEN;
  *length = n;
  return bytes;
}

// The order is the given folder, the configured one, then "fonts" under the install folder. Only
// the last uses buffer, and the result may point into it, so buffer must outlive the result. An
// empty string means no folder, which loadTable refuses.
const char* ipBuiltinFontFolder(const char* folder, char* buffer, size_t size) {
  if (folder && *folder) return folder;
  const char* f = ipGetUnicodeFontFolder();
  if (f && *f) return f;
  char install[1024];
  if (getInstallFolder(install, sizeof install) != 0) {
    kvoClearError();
    return "";
  }
  snprintf(buffer, size, "%s/fonts", install);
  return buffer;
}

namespace {

const char* folderOf(const char* folder, char* buffer, size_t size) { return ipBuiltinFontFolder(folder, buffer, size); }

// Reads "fonts.dir" of the folder into the document's table once.
bool loadTable(Substitutes* s, const char* folder) {
  if (s->records) return true;
  if (s->tableTried || !*folder) return false;
  s->tableTried = 1;
  char path[1024];
  snprintf(path, sizeof path, "%s/fonts.dir", folder);
  FILE* f = fopen(path, "r");
  if (!f) {
    IP_ERRF(5, "'%s'", path);
    return false;
  }
  char line[100];
  int count = 0;
  // The first line holds the number of records, accepted from 1 to 10000. It is an upper limit:
  // fewer usable lines are fine.
  if (!fgets(line, sizeof line, f) || (count = atoi(line)) <= 0 || count > 10000) {
    fclose(f);
    IP_ERR(14, "Font directory scanning not implemented");
    return false;
  }
  auto* recs = static_cast<BuiltinRecord*>(kvoCalloc(sizeof(BuiltinRecord) * static_cast<size_t>(count), "fonts.dir"));
  int n = 0;
  while (recs && n < count && fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = 0;
    // Splits at "-". "a.pfb -Times Roman-Bold-Italic-x" gives file "a.pfb", family "timesroman",
    // weight "bold", italic 1 and fourth "x".
    char* fields[5] = {};
    int k = 0;
    for (char* p = line; k < 5 && p;) {
      fields[k++] = p;
      p = strchr(p, '-');
      if (p) *p++ = 0;
    }
    // A line with too few fields is skipped without using up a record.
    if (k < 4) continue;
    // The file name loses a trailing space before its "-".
    size_t fl = strlen(fields[0]);
    while (fl && fields[0][fl - 1] == ' ') fields[0][--fl] = 0;
    char family[100];
    size_t j = 0;
    for (const char* p = fields[1]; *p && j + 1 < sizeof family; p++)
      if (*p != ' ') family[j++] = *p;
    family[j] = 0;
    BuiltinRecord& r = recs[n];
    r.file = dupText(fields[0]);
    r.family = dupText(family);
    r.weight = dupText(fields[2]);
    r.fourth = dupText(k > 4 ? fields[4] : "");
    if (!r.file || !r.family || !r.weight || !r.fourth) break;
    lower(r.family), lower(r.weight), lower(r.fourth);
    r.italic = fields[3][0] == 'i' || fields[3][0] == 'o' || fields[3][0] == 'I' || fields[3][0] == 'O';
    n++;
  }
  fclose(f);
  if (!recs || n == 0) {
    if (recs) {
      // Here n is 0, so this frees record 0 alone, which may be half filled when copying a field
      // failed.
      for (int i = 0; i <= n && i < count; i++)
        free(recs[i].file), free(recs[i].family), free(recs[i].weight), free(recs[i].fourth);
      free(recs);
    }
    IP_ERR(14, "Font directory scanning not implemented");
    return false;
  }
  s->records = recs;
  s->count = n;
  return true;
}

// The standard PostScript name a built-in program goes by: Symbol and ZapfDingbats by family;
// Courier, Helvetica and Times by the record's family, weight and slant; a family of none of
// these by the font (Courier for fixed pitch, Times for serif fonts or without a descriptor,
// else Helvetica).
const char* standardName(const BuiltinRecord* r, const IPFont* font, bool byDescriptor) {
  if (!strcmp(r->family, "symbol")) return "Symbol";
  if (!strcmp(r->family, "zapfdingbats")) return "ZapfDingbats";
  // The weight must equal one of these words; other weights count as regular.
  const bool bold = !strcmp(r->weight, "bold") || !strcmp(r->weight, "demibold");
  const bool italic = r->italic != 0;
  enum { COURIER, HELVETICA, TIMES } kind;
  if (strstr(r->family, "courier")) kind = COURIER;
  else if (strstr(r->family, "helvetica")) kind = HELVETICA;
  else if (strstr(r->family, "times")) kind = TIMES;
  else if (byDescriptor && font && (font->flags & 1)) kind = COURIER;
  else kind = !byDescriptor || (font && (font->kind & 2)) ? TIMES : HELVETICA;
  static const char* const names[3][4] = {
      {"Courier", "Courier-Oblique", "Courier-Bold", "Courier-BoldOblique"},
      {"Helvetica", "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique"},
      {"Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic"}};
  // Bold adds 2 and slant adds 1: a slanted "demibold" Courier record has index 3,
  // "Courier-BoldOblique".
  return names[kind][(bold ? 2 : 0) + (italic ? 1 : 0)];
}

// A built-in Type 1 program run by the interpreter (its eexec section bounded at 2,000,000
// bytes), keyed by its path in the document's Type 1 font directory; null when it does not run
// (the engine's own reader is tried next).
RawFontStruct* runBuiltin(IPDoc* doc, const char* path) {
  size_t n = 0;
  uint8_t* bytes = ipTTLoadFileToMemory(path, nullptr, &n);
  RawFontStruct* raw = nullptr;
  if (bytes && ipFontFileFormat(bytes, n) == IP_FONTFILE_TYPE1 && ipType1RunProgram(doc, bytes, n, 2000000, path) == 0)
    raw = ipType1FontFromProgram(doc, path);
  kvoClearError();
  // Three endings: no font, so the bytes are freed; a font that already has its data, so this copy
  // is freed; or a font without data, which takes these bytes over.
  if (!raw || raw->data) {
    free(bytes);
    return raw;
  }
  raw->data = bytes;
  raw->length = n;
  return raw;
}

RawFontStruct* loadRecord(IPDoc* doc, IPFont* font, BuiltinRecord* r, const char* folder, bool byDescriptor) {
  // The program is loaded and named once. The name depends on the font that asks first, and later
  // fonts sharing the record see that same name.
  if (!r->rawFont) {
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", folder, r->file);
    r->rawFont = runBuiltin(doc, path);
    if (!r->rawFont) r->rawFont = loadFile(doc, path, 0);
    if (!r->rawFont) return nullptr;
    r->rawFont->substitute = 1;
    r->rawFont->builtIn = 1;
    if (FontProgram* prog = r->rawFont->program)
      if (char* name = kvoChainStrdup(prog->chain, standardName(r, font, byDescriptor))) prog->fontName = name;
  }
  // A path the font already has is left alone. The value 2 marks a built-in file, where the
  // installed-font search sets 1.
  if (font && !font->fontFilePath) {
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", folder, r->file);
    font->fontFilePath = dupText(path);
    font->keepFontFile = 2;
  }
  return r->rawFont;
}

bool fixedPitch(const IPFont* font, const char* lname) {
  return strstr(lname, "courier") || (font && (font->flags & 1));
}

bool italicName(const char* lname) { return strstr(lname, "italic") || strstr(lname, "oblique"); }

// The first record whose family contains the word and whose weight and slant fit.
BuiltinRecord* familyWordChoice(Substitutes* s, const char* word, const char* lname, int angle) {
  const bool bold = strstr(lname, "bold") || strstr(lname, "black") || strstr(lname, "demi");
  const bool italic = italicName(lname) || angle != 0;
  for (int i = 0; i < s->count; i++) {
    BuiltinRecord& r = s->records[i];
    if (!strstr(r.family, word)) continue;
    if (!strstr(r.weight, bold ? "bold" : "medium")) continue;
    if ((r.italic != 0) != italic) continue;
    return &r;
  }
  return &s->records[0];
}

// Needs at least one candidate. When none has the wanted slant, the first in table order wins.
BuiltinRecord* italicChoice(BuiltinRecord** cands, int n, const char* lname) {
  const bool want = italicName(lname);
  for (int i = 0; i < n; i++)
    if ((cands[i]->italic != 0) == want) return cands[i];
  return cands[0];
}

// The built-in records the lower-cased name names (a fixed-pitch font only for Courier), those
// with the name's weight word when any has it; the count (0 for none).
int nameCandidates(Substitutes* s, IPFont* font, const char* lname, BuiltinRecord** out) {
  const bool fixed = fixedPitch(font, lname);
  BuiltinRecord* cands[64];
  int n = 0;
  for (int i = 0; i < s->count && n < 64; i++) {
    BuiltinRecord& r = s->records[i];
    // Either the name contains the family, or their first five characters agree: "helveneue"
    // matches "helvetica" through "helve".
    const bool named = strstr(lname, r.family) || strncmp(lname, r.family, 5) == 0;
    if (!named || (strstr(r.family, "courier") && !fixed)) continue;
    cands[n++] = &r;
  }
  int w = 0;
  for (int i = 0; i < n; i++)
    if (cands[i]->weight[0] && strstr(lname, cands[i]->weight)) out[w++] = cands[i];
  if (w) return w;
  for (int i = 0; i < n; i++) out[i] = cands[i];
  return n;
}

bool plainAscii(const char* s) {
  for (; *s; s++)
    if (static_cast<unsigned char>(*s) >= 0x80) return false;
  return true;
}

}  // namespace

// Both the wanted name and the installed names go through this function, so they compare in the
// same form.
char* ipFontSubstituteKey(const char* name, char* out, size_t size) {
  if (!out || size == 0) return out;
  out[0] = 0;
  if (!name) return out;
  ipFontMakeDisplayName(nullptr, out, size, name, nullptr, 0, 1, nullptr);
  lower(out);
  return out;
}

void ipFontNameSubstHook(IPFontNameSubstHook hook) { gHook.store(hook); }

IPFontNameSubstHook ipFontGetNameSubstHook(void) { return gHook.load(); }

RawFontStruct* loadBestGuessFont(IPDoc* doc, IPFont* font, const char* name, bool exactOnly) {
  if (!doc || !name) return nullptr;
  char renamed[256];
  // Read once into a local, so the pointer tested is the one called even if the hook is changed
  // meanwhile.
  IPFontNameSubstHook hook = gHook.load();
  if (hook && hook(name, renamed, sizeof renamed)) name = renamed;
  char key[256];
  ipFontSubstituteKey(name, key, sizeof key);
  // Keys this short, or made of a style word alone, would be contained in the names of many
  // unrelated fonts.
  if (strlen(key) <= 2 || !strcmp(key, "bold") || !strcmp(key, "italic") || !strcmp(key, "bolditalic") ||
      !strcmp(key, "black"))
    return nullptr;
  int32_t count = 0;
  FontListEntry* list = ipGetInstalledFontList(doc, &count);
  if (!list) {
    kvoClearError();
    return nullptr;
  }
  FontListEntry* best = nullptr;
  size_t bestLen = 0;
  for (int32_t i = 0; i < count; i++) {
    char entryKey[256];
    ipFontSubstituteKey(list[i].name, entryKey, sizeof entryKey);
    // An entry must contain the key. An equal key ends the search; otherwise, unless exactOnly is
    // set, the shortest entry wins: for "arial", "arialblack" (10) beats "arialnarrow" (11), and
    // the earlier entry wins a tie.
    if (!strstr(entryKey, key)) continue;
    const size_t len = strlen(entryKey);
    if (strcmp(entryKey, key) == 0) {
      best = &list[i];
      break;
    }
    if (!exactOnly && (!best || len < bestLen)) best = &list[i], bestLen = len;
  }
  if (!best || (exactOnly && bestLen)) return nullptr;
  // The program stays on the list entry, so the file is loaded once for fonts that resolve to it;
  // a failed load is tried again at the next request.
  if (!best->rawFont) {
    best->rawFont = loadFile(doc, best->filePath, best->faceIndex, true);
    if (!best->rawFont) return nullptr;
  }
  if (font && !font->fontFilePath && best->filePath) {
    font->fontFilePath = dupText(best->filePath);
    font->keepFontFile = 1;
  }
  return best->rawFont;
}

namespace {

// The substitute table's candidates for a name (lower-cased into lname): their count, 0 when
// there is no name or the folder's table cannot be read.
int matchCandidates(IPDoc* doc, IPFont* font, const char* name, const char* folder, char (&lname)[256],
                    BuiltinRecord** list) {
  char buffer[1100];
  folder = folderOf(folder, buffer, sizeof buffer);
  Substitutes* s = subsOf(doc);
  if (!s || !name || !loadTable(s, folder)) return 0;
  snprintf(lname, sizeof lname, "%s", name);
  lower(lname);
  return nameCandidates(s, font, lname, list);
}

}  // namespace

BuiltinRecord* ipBuiltinMatchName(IPDoc* doc, IPFont* font, const char* name, const char* folder) {
  char lname[256];
  BuiltinRecord* list[64];
  const int n = matchCandidates(doc, font, name, folder, lname, list);
  return n == 0 ? nullptr : n == 1 ? list[0] : italicChoice(list, n, lname);
}

BuiltinRecord* ipBuiltinMatchDescriptor(IPDoc* doc, IPFont* font, const char* name, IPDict* descriptor,
                                        const char* folder) {
  char lname[256];
  BuiltinRecord* list[64];
  const int n = matchCandidates(doc, font, name, folder, lname, list);
  if (n <= 1) return n ? list[0] : nullptr;
  IPObj* a = descriptor ? ipdm::probeQuiet(descriptor, "ItalicAngle") : nullptr;
  // A nonzero integer angle picks the first slanted candidate even when the name has no slant
  // word. If no candidate is slanted, the name decides as usual.
  if (a && a->type == IP_INT && a->u.i != 0)
    for (int i = 0; i < n; i++)
      if (list[i]->italic) return list[i];
  return italicChoice(list, n, lname);
}

RawFontStruct* loadBestGuessFont(IPDoc* doc, IPFont* font, const char* name, const char* folder) {
  char buffer[1100];
  // Resolved here as well as in the matching, because loadRecord needs the folder to build the
  // file's path.
  folder = folderOf(folder, buffer, sizeof buffer);
  BuiltinRecord* r = ipBuiltinMatchName(doc, font, name, folder);
  return r ? loadRecord(doc, font, r, folder, false) : nullptr;
}

// The last resort: once the table is loaded a record is always chosen, by BaseFont when that
// matches and otherwise by a family word taken from the descriptor or the font.
RawFontStruct* loadBestGuessFont(IPDoc* doc, IPFont* font, IPDict* descriptor, const char* folder) {
  char buffer[1100];
  folder = folderOf(folder, buffer, sizeof buffer);
  Substitutes* s = subsOf(doc);
  if (!s || !loadTable(s, folder)) return nullptr;
  const char* base = font && font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
  char lname[256];
  snprintf(lname, sizeof lname, "%s", base ? base : "");
  lower(lname);
  BuiltinRecord* r = lname[0] ? ipBuiltinMatchDescriptor(doc, font, lname, descriptor, folder) : nullptr;
  if (!r) {
    const bool fixed = fixedPitch(font, lname);
    const char* word;
    int angle = 0;
    if (descriptor) {
      int32_t flags = 1;
      IPObj* f = ipdm::probeQuiet(descriptor, "Flags");
      const bool hasFlags = f && f->type == IP_INT;
      if (hasFlags) flags = f->u.i;
      IPObj* a = ipdm::probeQuiet(descriptor, "ItalicAngle");
      // familyWordChoice only tests the angle for zero, so the exact figure is unimportant: -12
      // becomes -11.5 and is cut to -11, still slanted.
      if (a && a->type == IP_INT) angle = static_cast<int>(a->u.i + 0.5);
      else if (a && a->type == IP_REAL) angle = static_cast<int>(a->u.r + 0.5f);
      // Fixed pitch comes first, then Flags bit 2 for serif; a descriptor without Flags gets
      // Times.
      word = fixed ? "courier" : ((flags & 2) || !hasFlags) ? "times" : "helvetica";
    } else {
      if (fixed) word = "courier";
      else if ((font && (font->kind & 2)) || strstr(lname, "roman")) word = "times";
      else if (strstr(lname, "ding")) word = "zapfdingbats";
      else word = "helvetica";
    }
    r = familyWordChoice(s, word, lname, angle);
  }
  return loadRecord(doc, font, r, folder, true);
}

namespace {

uint64_t fileSize(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A null path counts as a collection, so the size searches skip the entry instead of using the
// path.
bool collectionPath(const char* path) { return !path || strstr(path, "ttc") || strstr(path, ".TTC"); }

// Characters a TrueType program's cmap maps to a real glyph (Basic Multilingual Plane).
int32_t mappedCount(RawFontStruct* raw) {
  if (!raw || (raw->kind != IP_RAW_TRUETYPE && raw->kind != IP_RAW_CIDTRUETYPE)) return 0;
  int32_t n = 0;
  for (uint32_t u = 1; u <= 0xFFFF; u++) n += ipTTCmapLookup(&raw->tt, u) > 0;
  return n;
}

// Points the font at the fallback's file, replacing a different path it may hold, so that path and
// program agree.
void takeFallbackPath(Substitutes* s, IPFont* font) {
  if (!font || !s->cjk) return;
  if (font->fontFilePath && strcmp(font->fontFilePath, s->cjkPath) != 0) {
    free(font->fontFilePath);
    font->fontFilePath = nullptr;
  }
  if (!font->fontFilePath) font->fontFilePath = dupText(s->cjkPath);
  font->keepFontFile = 1;
}

}  // namespace

// The search runs once per document, so the sizeLimit of the first call decides the result for
// later calls too.
RawFontStruct* ipFontLoadCJKFallback(IPDoc* doc, IPFont* font, uint64_t sizeLimit) {
  Substitutes* s = subsOf(doc);
  if (!s) return nullptr;
  if (s->cjk || s->cjkTried) {
    takeFallbackPath(s, font);
    return s->cjk;
  }
  s->cjkTried = 1;
  int32_t count = 0;
  FontListEntry* list = ipGetInstalledFontList(doc, &count);
  if (!list) {
    kvoClearError();
    return nullptr;
  }
  // The largest non-collection file below the limit (SimSun whatever its size); a file that
  // does not load, or that maps fewer than 256 characters, gives way to the next smaller one.
  uint64_t limit = sizeLimit;
  for (int attempt = 0; attempt < 64; attempt++) {
    FontListEntry* choice = nullptr;
    uint64_t bestSize = 0;
    for (int32_t i = 0; i < count; i++) {
      // Only the first round looks for SimSun by name; it replaces any choice already made and may
      // be a collection.
      if (strcmp(list[i].name, "SimSun") == 0 && attempt == 0) {
        choice = &list[i];
        break;
      }
      if (collectionPath(list[i].filePath)) continue;
      const uint64_t size = fileSize(list[i].filePath);
      if (size < limit && size > bestSize) bestSize = size, choice = &list[i];
    }
    const bool simSun = choice && strcmp(choice->name, "SimSun") == 0;
    // Files under 8 MiB (0x800000 bytes) are not considered, SimSun excepted, and reaching that
    // floor ends the search.
    if (!choice || (!simSun && bestSize < 0x800000)) return nullptr;
    if (!choice->rawFont) choice->rawFont = loadFile(doc, choice->filePath, choice->faceIndex, true);
    kvoClearError();
    // Each failed file lowers the limit to its own size. With files of 30, 20 and 9 MiB and a
    // limit of 25, the 20 is tried first, then the 9, then the search gives up. After a failed
    // SimSun the limit starts at sizeLimit.
    limit = simSun ? sizeLimit : bestSize;
    if (!choice->rawFont || (!simSun && mappedCount(choice->rawFont) < 256)) continue;
    s->cjk = choice->rawFont;
    snprintf(s->cjkPath, sizeof s->cjkPath, "%s", choice->filePath);
    // Also settles what ipFontGetCJKFallbackName answers from now on.
    snprintf(s->cjkName, sizeof s->cjkName, "%s", choice->name);
    takeFallbackPath(s, font);
    return s->cjk;
  }
  return nullptr;
}

// Chooses by name and size without loading a program, so it applies neither the 8 MiB floor nor
// the character count. The name found is kept in the document's block and the pointer is valid
// until that block is freed; finding nothing is not remembered.
const char* ipFontGetCJKFallbackName(IPDoc* doc) {
  Substitutes* s = subsOf(doc);
  if (!s) return nullptr;
  if (s->cjkName[0]) return s->cjkName;
  int32_t count = 0;
  FontListEntry* list = ipGetInstalledFontList(doc, &count);
  kvoClearError();
  const FontListEntry* choice = nullptr;
  uint64_t best = 0;
  for (int32_t i = 0; list && i < count; i++) {
    if (!strcmp(list[i].name, "SimSun") || !strcmp(list[i].name, "\xE5\xAE\x8B\xE4\xBD\x93")) {
      choice = &list[i];  // SimSun under its Chinese name too
      break;
    }
    if (collectionPath(list[i].filePath)) continue;
    const uint64_t size = fileSize(list[i].filePath);
    if (size <= 2147483646u && size > best) best = size, choice = &list[i];
  }
  if (!choice) return nullptr;
  snprintf(s->cjkName, sizeof s->cjkName, "%s", choice->name);
  return s->cjkName;
}

IPFont* ipFontLoadCJKFallbackByName(IPDoc* doc) {
  const char* name = ipFontGetCJKFallbackName(doc);
  if (!name) return nullptr;
  char display[256];
  ipFontMakeDisplayName(nullptr, display, sizeof display, name, nullptr, 0, 1, nullptr);
  return ipSystemFontLoadByName(nullptr, 0, doc, display, 1, 0);
}

// Goes from the closest match to the loosest: the exact installed name, exact installed relatives
// of Times, Arial and Helvetica, a built-in font by name, an installed font whose name contains
// this one, and finally a built-in font by descriptor.
RawFontStruct* ipFontLoadSubstitute(IPDoc* doc, IPFont* font, const char* name, IPDict* descriptor,
                                    const char* folder) {
  if (!doc || !name || !*name) return nullptr;
  RawFontStruct* raw = loadBestGuessFont(doc, font, name, true);
  char lname[256], alt[300];
  snprintf(lname, sizeof lname, "%s", name);
  lower(lname);
  const size_t len = strlen(name);
  if (!raw && strstr(lname, "times")) {
    // "Times-Bold" is tried as "TimesNewRoman-Bold" and, failing that, as plain "TimesNewRoman".
    snprintf(alt, sizeof alt, "TimesNewRoman%s", len > 5 ? name + 5 : "");
    raw = loadBestGuessFont(doc, font, alt, true);
    if (!raw) raw = loadBestGuessFont(doc, font, "TimesNewRoman", true);
  }
  if (!raw && strstr(lname, "arial")) {
    snprintf(alt, sizeof alt, "Arial%s", len > 5 ? name + 5 : "");
    raw = loadBestGuessFont(doc, font, alt, true);
    if (!raw) raw = loadBestGuessFont(doc, font, "Arial", true);
  }
  if (!raw && plainAscii(name)) {
    if (const char* h = strstr(lname, "helvetica")) {
      // Lowering works byte by byte, so the offset found in lname also fits name:
      // "NeueHelvetica-Bold" becomes "Neuearial-Bold".
      snprintf(alt, sizeof alt, "%.*sarial%s", static_cast<int>(h - lname), name, name + (h - lname) + 9);
      raw = loadBestGuessFont(doc, font, alt, true);
    }
  }
  if (!raw) raw = loadBestGuessFont(doc, font, name, folder);
  if (!raw) raw = loadBestGuessFont(doc, font, name, false);
  if (!raw) raw = loadBestGuessFont(doc, font, descriptor, folder);
  // Failed attempts along the way may leave errors behind; the outcome is told by the returned
  // pointer alone.
  kvoClearError();
  if (raw) raw->substitute = 1;
  return raw;
}

// Frees the table's text and the block but not the loaded programs. Record pointers from the
// ipBuiltinMatch functions and the fallback name end here. The cleared pointer lets subsOf start
// afresh.
void ipDocFreeBuiltinFonts(IPDoc* doc) {
  if (!doc || !doc->builtinFonts) return;
  auto* s = static_cast<Substitutes*>(doc->builtinFonts);
  for (int i = 0; i < s->count; i++) {
    BuiltinRecord& r = s->records[i];
    free(r.family), free(r.file), free(r.weight), free(r.fourth);
  }
  free(s->records);
  free(s);
  doc->builtinFonts = nullptr;
}
