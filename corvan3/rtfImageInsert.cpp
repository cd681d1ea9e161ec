// RTF picture insertion. The RTF file is read whole and written again from the start in one
// pass; a tagged name is replaced only when it names a picture this export wrote in the RTF
// file's folder, so text in the document that happens to hold the tags cannot make the
// rewrite read or delete any other file.
#include "corvan3/rtfImageInsert.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvan3/corvanExtract.h"
#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"

namespace {

// Longer names between tags are dropped together with their tags.
constexpr size_t kMaxImageName = 511;

// One tag expanded through the style, in the file's byte form.
int expandTag(ExportSettings* settings, const char* tag, char** out, const char* which) {
  *out = nullptr;
  int32_t units = 0;
  istr expanded = kvoDocExpandTextC(settings->style, settings->doc, tag, &units);
  if (!expanded) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = 0;
  // The tags are searched for byte by byte, so they have to be in the encoding the RTF text was
  // written in.
  if (settings->characterEncoding == -1) {
    *out = istrtocAlloc(expanded);
    if (!*out) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  } else {
    char* store = static_cast<char*>(kvoMalloc(100, "rtf image tag"));
    if (!store) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "Cannot create store for ICU parsed image ident %s tag", which);
      rc = KVO_ERR_MEMORY;
    } else if (istrtoUTF8(store, 100, expanded) > 0 || istrtoc(store, 100, expanded) == 0) {
      *out = store;
    } else {
      free(store);
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_BUFFER_TOO_SMALL;
    }
  }
  free(expanded);
  return rc;
}

// The resolved form of a path, or "" when it does not exist.
std::string resolved(const char* path) {
  // realpath resolves links and relative steps, so two spellings of one file compare equal.
  char buffer[PATH_MAX];
  return realpath(path, buffer) ? std::string(buffer) : std::string();
}

// True when name is a relative name inside the folder (no ".." step) that the export wrote:
// the Runway's list of written images holds it as given, joined to the folder, or as a path
// to the same file.
bool isWrittenImage(const ExportSettings* settings, const std::string& name, const std::string& imagePath) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  size_t at = 0;
  // Checks the name one path step at a time, with either slash as separator. "a/../b" is refused
  // at its second step, while "..b" passes because only a step that is exactly ".." counts.
  while (at <= name.size()) {
    size_t next = name.find_first_of("/\\", at);
    if (next == std::string::npos) next = name.size();
    if (name.compare(at, next - at, "..") == 0 && next - at == 2) return false;
    at = next + 1;
  }
  std::string imageReal = resolved(imagePath.c_str());
  int32_t count = 0;
  const char* names = settings->runway ? runwayGetImageNames(settings->runway, &count) : nullptr;
  // The names lie one after another, each ending in a zero byte, so the next one starts strlen + 1
  // bytes on. Without a Runway there is no list and nothing matches.
  for (int32_t i = 0; names && i < count; i++, names += strlen(names) + 1) {
    if (imagePath == names || name == names) return true;
    // Resolving touches the disk, so it is tried only after the plain comparisons and only when
    // the picture exists.
    if (!imageReal.empty() && resolved(names) == imageReal) return true;
  }
  return false;
}

void stepProgress(ProgBar* progress, float amount) {
  if (progress && amount > 0) kvoProgressStep(progress, amount);
}

}  // namespace

char* corvanReadRtfFile(const char* path, int64_t* length) {
  *length = -1;
  int64_t size = kvoFileSize(path);
  // A missing or empty file gives null without an error being recorded here.
  if (size <= 0) return nullptr;
  char* buffer = static_cast<char*>(kvoMalloc(static_cast<size_t>(size), "Buffer for the rtf excluding images"));
  if (!buffer) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "RTF Buffer");
    return nullptr;
  }
  FILE* f = fopen(path, "rb");
  if (!f) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Cannot open rtf file '%s'; reason '%s'", path, strerror(errno));
    free(buffer);
    return nullptr;
  }
  size_t got = fread(buffer, 1, static_cast<size_t>(size), f);
  fclose(f);
  // A short read is refused, as the caller rewrites the file from this buffer and would lose the
  // rest. The buffer has no closing zero, so its users must go by length.
  if (got != static_cast<size_t>(size)) {
    KVO_SET_ERROR(KVO_ERR_READ, "Cannot read rtf file '%s'", path);
    free(buffer);
    return nullptr;
  }
  *length = size;
  return buffer;
}

int corvanRtfImageTags(char** start, char** end, ExportSettings* settings) {
  *start = *end = nullptr;
  if (!settings || !settings->doc || !settings->style) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "Cannot create RTF image ident tags");
    return KVO_ERR_INVALID_ARG;
  }
  int rc = expandTag(settings, RTF_IMAGE_START_TAG, start, "start");
  if (rc == 0) rc = expandTag(settings, RTF_IMAGE_END_TAG, end, "end");
  // One tag may have been made before the other failed. Both are freed and cleared, so the caller
  // owns nothing after an error.
  if (rc) {
    free(*start);
    free(*end);
    *start = *end = nullptr;
  }
  return rc;
}

int corvanInsertRtfImages(ExportSettings* settings, const char* path, float share, int32_t number) {
  ProgBar* progress = settings ? settings->progress : nullptr;
  float target = kvoProgressGetDone(progress) + share;
  int64_t length = 0;
  // Clears older errors so that the code returned for a null text belongs to this read.
  kvoClearError();
  char* text = corvanReadRtfFile(path, &length);
  if (!text) return kvoErrorCode();
  // The length is above zero here, because an empty file has already returned. A share of 2 over
  // 1,000 bytes gives 0.002 per byte.
  float perByte = share / static_cast<float>(length);
  char* startTag = nullptr;
  char* endTag = nullptr;
  int rc = corvanRtfImageTags(&startTag, &endTag, settings);
  if (rc) {
    free(text);
    return rc;
  }
  // The folder part is never longer than the path, so a buffer of the path's size holds it. The
  // string is then cut to its real length.
  size_t folderSize = strlen(path) + 1;
  std::string folder(folderSize, '\0');
  kvoSplitPath(folder.data(), nullptr, path);
  folder.resize(strlen(folder.c_str()));

  // Opening for writing empties the file, and from here its text exists only in memory. The text
  // and both tags must therefore be ready first, so that a failure there leaves the file
  // untouched.
  FILE* out = fopen(path, "wb");
  if (!out) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Failed to open '%s' for image addition. %s", path, strerror(errno));
    free(text);
    free(startTag);
    free(endTag);
    return KVO_ERR_OPEN;
  }
  size_t startLen = strlen(startTag), endLen = strlen(endTag);
  const char* pos = text;
  const char* limit = text + length;
  int32_t pictures = 0;
  bool threadMode = settings->threadStart != nullptr;
  while (rc == 0) {
    // memmem works on a length, which suits a buffer without a closing zero. An empty start tag
    // counts as not found, so the text is then copied through unchanged.
    const char* s = startLen ? static_cast<const char*>(memmem(pos, static_cast<size_t>(limit - pos), startTag, startLen))
                             : nullptr;
    if (!s) {
      size_t rest = static_cast<size_t>(limit - pos);
      if (rest && fwrite(pos, 1, rest, out) != rest) {
        KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write '%s'", path);
        rc = KVO_ERR_WRITE;
        break;
      }
      stepProgress(progress, static_cast<float>(rest) * perByte);
      // Only copied text moves the progress, not the tags or picture names, so the remainder is
      // made up here to use the whole share.
      if (progress && kvoProgressGetDone(progress) < target) kvoProgressSetDone(progress, target);
      break;
    }
    const char* nameStart = s + startLen;
    const char* e = endLen ? static_cast<const char*>(memmem(nameStart, static_cast<size_t>(limit - nameStart), endTag, endLen))
                           : nullptr;
    // A start tag without its end tag stops the merge, since the end of the name is unknown.
    if (!e) {
      KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "Cannot locate image footer tag within rtf");
      rc = KVO_ERR_NO_SUCH_OBJECT;
      break;
    }
    size_t before = static_cast<size_t>(s - pos);
    if (before && fwrite(pos, 1, before, out) != before) {
      KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write '%s'", path);
      rc = KVO_ERR_WRITE;
      break;
    }
    // The text in front of the tag is already written at this point, so the picture's digits
    // follow it directly.
    stepProgress(progress, static_cast<float>(before) * perByte);
    pictures++;
    if (number == -1)
      kvoProgressMessage(progress, 0, "Inserting Image %d.", pictures);
    else if (threadMode)
      kvoProgressMessage(progress, 0, "Inserting Image %d in thread %d.", pictures, number + 1);
    else
      kvoProgressMessage(progress, 0, "Inserting Image %d on page %d.", pictures, number + 1);
    if (progress && kvoProgressCheckCancel(progress)) {
      rc = KVO_ERR_CANCEL;
      break;
    }
    // Moving past the end tag before any of the checks below means that each continue drops the
    // tags and the name from the output.
    pos = e + endLen;
    size_t nameLen = static_cast<size_t>(e - nameStart);
    if (nameLen == 0 || nameLen > kMaxImageName) continue;
    std::string raw(nameStart, nameLen);
    ichar* wide = utf8toistrAlloc(raw.c_str());
    char* name = wide ? istrtoUTF8Alloc(wide) : nullptr;
    free(wide);
    if (!name) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      break;
    }
    // Picture names are relative to the RTF file's folder; a path without a folder part uses the
    // name as it is.
    std::string imagePath = folder.empty() ? std::string(name) : folder + "/" + name;
    free(name);
    // A name the export did not write (text of the document holding the tags) is dropped:
    // its file is neither read nor deleted.
    if (!isWrittenImage(settings, raw, imagePath)) continue;
    FILE* image = fopen(imagePath.c_str(), "rb");
    if (!image) {
      KVO_SET_ERROR(KVO_ERR_OPEN, "Cannot open image file\n\t%s\nfor insertion into rtf.\nCannot complete export",
                    imagePath.c_str());
      rc = KVO_ERR_OPEN;
      break;
    }
    unsigned char chunk[4096];
    // Room for one full chunk: 8,192 digits and 64 line feeds, with 2 bytes to spare.
    char hex[4096 * 2 + 4096 / 64 + 2];
    size_t got = 0;
    uint64_t written = 0;
    while ((got = fread(chunk, 1, sizeof chunk, image)) > 0) {
      size_t h = 0;
      for (size_t i = 0; i < got; i++) {
        static const char kDigits[] = "0123456789abcdef";
        hex[h++] = kDigits[chunk[i] >> 4];
        hex[h++] = kDigits[chunk[i] & 15];
        // The count runs on across chunks, so a line feed follows every 64 picture bytes, or 128
        // digits, wherever a chunk ends.
        if (++written % 64 == 0) hex[h++] = '\n';
      }
      if (fwrite(hex, 1, h, out) != h) {
        KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write '%s'", path);
        rc = KVO_ERR_WRITE;
        // Leaves only the read loop. The picture is still closed below, and rc then ends the outer
        // loop.
        break;
      }
    }
    fclose(image);
    // The picture now lives inside the RTF, so its file is removed. After a failed write it is
    // kept.
    if (rc == 0) kvoUnlink(imagePath.c_str());
  }
  // The last buffered bytes may be written only by the close, so its failure counts unless an
  // earlier code is already set.
  if (fclose(out) != 0 && rc == 0) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write '%s'", path);
    rc = KVO_ERR_WRITE;
  }
  free(text);
  free(startTag);
  free(endTag);
  return rc;
}
