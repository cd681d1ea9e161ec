// EPUB 2 container. The package document names each book by a new random urn:uuid, and the
// archive is written to a temporary file beside the target that replaces it only once every
// entry was added: a failed entry abandons the archive, so no partial .epub is left.
#include "runway2/epub.h"

#include <dirent.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoFileNozzle.h"
#include "global/kvoProgress.h"
#include "global/kvoZip.h"
#include "global/nozzle.h"
#include "global/range.h"
#include "global/utils.h"
#include "ipd/ipd.h"
#include "ipd/ipthread.h"
#include "runway2/bookmarks.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/kvoPic.h"
#include "runway2/kvoStyle.h"
#include "runway2/kvoThread.h"
#include "runway2/markup.h"
#include "runway2/styleMacros.h"

namespace {

// kvoNozzlePut's count of units written, or a failure as an error code.
int putText(nozzle* n, const ichar* text) {
  // A write that fails without recording an error still gets a nonzero code here, so callers that
  // test the result for 0 cannot take a failed write for a success.
  if (kvoNozzlePut(n, text) >= 0) return 0;
  if (kvoErrorCode()) return kvoErrorCode();
  KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write the EPUB file");
  return KVO_ERR_WRITE;
}


constexpr int32_t kFileTypeText = 0x54455854;  // "TEXT"

// The macro is filled in when epubWriteFile expands the text. It has to give the same name as the
// package path built in epubMake, or a reader following full-path finds no package document.
const char kContainer[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "\t<rootfiles>\n"
    "\t\t<rootfile full-path=\"OPS/[CLEAN_FILENAME].opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "\t</rootfiles>\n"
    "</container>\n";

// Takes the id, the file name and the image type in that order. The href is relative to the
// package document, which lies in OPS, so images/ means the book's OPS/images folder.
const char kItemFormat[] = "\t\t<item id=\"%s\" href=\"images/%s\" media-type=\"image/%s\" />\n";

// Closes the manifest that packageHead leaves open. The toc and idref values refer to the item ids
// "ncx" and "content" declared there, so a renamed id has to change in both texts.
const char kTail[] = "\t</manifest>\n\t<spine toc=\"ncx\">\n\t\t<itemref idref=\"content\"/>\n\t</spine>\n</package>\n";

// The whole file; "" when it cannot be read.
std::string readWhole(const std::string& path) {
  std::string data;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return data;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
  fclose(f);
  return data;
}

// A new random (version 4) UUID in its text form.
std::string randomUuid() {
  unsigned char b[16] = {};
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // asks for the remainder until all 16 are there. Any other failure leaves got short and leads to
  // the fallback.
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got < sizeof b) {
    // No system randomness: the time and process still make the identifier differ per book.
    uint64_t seed = static_cast<uint64_t>(time(nullptr)) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                    reinterpret_cast<uintptr_t>(&got);
    // Refills all 16 bytes, including those getrandom did deliver. Each byte is the top one of the
    // 64-bit state, because the low bits of such a multiply-and-add generator repeat after short
    // cycles.
    for (unsigned char& c : b) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      c = static_cast<unsigned char>(seed >> 56);
    }
  }
  // The high half of byte 6 holds the version and the top two bits of byte 8 the variant; the
  // other bits stay random. For example 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
  // 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the terminator make 37.
  char text[37];
  snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
           b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

// Gives a template, not finished text: the bracketed macros are filled in when epubWriteText
// expands it, while the identifier is inserted here. unique-identifier has to equal the id of the
// dc:identifier element. The manifest stays open so that epubMake can append the css and image
// items before kTail.
std::string packageHead(const std::string& uuid) {
  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
      "<package version=\"2.0\" unique-identifier=\"PrimaryID\" xmlns=\"http://www.idpf.org/2007/opf\">\n"
      "\t<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:dcterms=\"http://purl.org/dc/terms/\">\n"
      "\t\t<dc:title>[TITLE]</dc:title>\n"
      "\t\t<dc:identifier id=\"PrimaryID\" opf:scheme=\"URN\">urn:uuid:";
  head += uuid;
  head +=
      "</dc:identifier>\n"
      "\t\t<dc:language xsi:type=\"dcterms:RFC4646\">en</dc:language>\n"
      "\t\t<dc:creator opf:role=\"aut\" opf:file-as=\"[AUTHOR]\">[AUTHOR]</dc:creator>\n"
      "\t</metadata>\n"
      "\t<manifest>\n"
      "\t\t<item id=\"ncx\" href=\"[CLEAN_FILENAME].ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
      "\t\t<item id=\"content\" href=\"[CLEAN_FILENAME].html\" media-type=\"application/xhtml+xml\"/>\n";
  return head;
}

// A text expanded with the style and no current page, as UTF-8 of at most limit bytes.
int expandToUtf8(KVODoc* doc, KVOStyle* style, const char* text, std::string* out, size_t limit) {
  int32_t saved = kvoDocGetCurrentPage(doc);
  kvoDocSetCurrentPage(doc, -1);
  int32_t units = 0;
  istr expanded = kvoDocExpandTextC(style, doc, text, &units);
  // The page is put back before the result is tested, so a failed expansion also leaves the
  // document on the page it had.
  kvoDocSetCurrentPage(doc, saved);
  if (!expanded) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // One byte more than the limit, for the terminator.
  std::vector<char> bytes(limit + 1);
  istrtoUTF8(bytes.data(), bytes.size(), expanded);
  free(expanded);
  *out = bytes.data();
  return 0;
}

// Puts the book's identifier into the dtb:uid entry of the navigation file (when it has
// one), so that the navigation file and the package name the same book.
int stampNavigationId(const std::string& path, const std::string& id) {
  // A book without a navigation file, or one whose file has no such entry, is no error: the early
  // returns of 0 leave the file untouched.
  if (!kvoFileExists(path.c_str())) return 0;
  std::string ncx = readWhole(path);
  size_t meta = ncx.find("\"dtb:uid\"");
  if (meta == std::string::npos) return 0;
  // The tag is bounded by the last '<' before the name and the first '>' after it, so the content
  // attribute is found whether it stands before or after the name attribute. A match beyond the
  // closing '>' belongs to another tag and is rejected below.
  size_t open = ncx.rfind('<', meta), close = ncx.find('>', meta);
  if (open == std::string::npos || close == std::string::npos) return 0;
  size_t content = ncx.find("content=\"", open);
  if (content == std::string::npos || content > close) return 0;
  // Skips the 9 characters of the attribute name, equals sign and opening quote. The old value
  // then runs from here up to the next quote, and an empty value is replaced just as well.
  content += 9;
  size_t quote = ncx.find('"', content);
  if (quote == std::string::npos || quote > close) return 0;
  ncx.replace(content, quote - content, id);
  // The file is rewritten as a whole because the new identifier may differ in length from the old
  // value.
  FILE* f = kvoFOpen(path.c_str(), "wb");
  if (!f) return kvoErrorCode();
  bool ok = fwrite(ncx.data(), 1, ncx.size(), f) == ncx.size();
  // The close comes first in the condition so that it also happens after a short write. It can
  // itself report a failure, for instance when buffered data cannot be flushed.
  if (kvoFClose(f) != 0 || !ok) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write '%s'", path.c_str());
    return KVO_ERR_WRITE;
  }
  return 0;
}

// Leaves the archive without putting it in place: the target stays as it was.
void abandonZip(ZipHandle* zip) {
  // The save has to be abandoned before zipClose, since that is also the call that completes a
  // good archive in epubZip. Clearing out keeps zipClose from finding a stream that has already
  // been given up.
  if (zip && zip->writer && zip->writer->save && zip->writer->out) {
    kvoSaveAbandon(zip->writer->save);
    zip->writer->out = nullptr;
  }
  zipClose(zip);
}

// Appends one manifest line per picture found on the pages of the range, expanding item anew for
// each. A null range writes nothing. The share is spread evenly over the pages counted in a first
// pass, and the first error ends the work.
int writeImageItems(nozzle* package, KVODoc* doc, KVOStyle* style, KVOPicStyle* picStyle, const char* item,
                    const KVORange* range, ProgBar* progress, float share) {
  int32_t last = doc->pageCount - 1;
  int32_t pages = 0;
  for (int32_t p = 0; range && p < range->count; p++) {
    // Page indexes count from 0 and a part may reach past the document's end. With 10 pages, last
    // is 9, so a part 3..99 is cut to 3..9 and counts as 7 pages; a part starting at 10 counts
    // none.
    int32_t to = range->parts[p][1] < last ? range->parts[p][1] : last;
    if (to >= range->parts[p][0]) pages += to - range->parts[p][0] + 1;
  }
  // An empty selection leaves the step at 0 instead of dividing by zero.
  float step = pages ? share / static_cast<float>(pages) : 0;
  int32_t saved = kvoDocGetCurrentPage(doc);
  for (int32_t p = 0; range && p < range->count; p++) {
    int32_t to = range->parts[p][1] < last ? range->parts[p][1] : last;
    for (int32_t index = range->parts[p][0] < 0 ? 0 : range->parts[p][0]; index <= to; index++) {
      if (progress) kvoProgressMessage(progress, 0, "Recording Page %d Epub Images", index + 1);
      KVOPage* page = kvoDocGetPage(doc, index);
      if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
      int32_t count = 0;
      DItemPicture** pictures = kvoPageGetImages(page, 0, &count, picStyle);
      // A negative count means that the pictures could not be listed; a count of 0 is a page
      // without pictures and passes as success.
      int rc = count < 0 ? (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY) : 0;
      // Each item line is expanded with the picture as the current item of its page, so that
      // the page and picture macros of the file name take that picture's values.
      for (int32_t i = 0; i < count && rc == 0; i++) {
        int32_t units = 0;
        page->currentItem = &pictures[i]->head;
        page->currentRect = pictures[i]->head.rect;
        istr line = kvoPageExpandTextC(page, style, item, &units);
        // Cleared straight after the expansion, so the page does not keep pointing at a picture
        // once its line is made.
        page->currentItem = nullptr;
        if (!line) {
          rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
          break;
        }
        rc = putText(package, line);
        free(line);
      }
      // Restoring the page and freeing the array and the page come before rc is tested, so a
      // failed picture takes the same cleanup path as a good one. The array goes before the page,
      // and no picture is used after either.
      kvoDocSetCurrentPage(doc, saved);
      free(pictures);
      kvoPageFree(page);
      if (rc) return rc;
      if (progress && step > 0) kvoProgressStep(progress, step);
    }
  }
  return 0;
}

// The manifest items of the picture files this export wrote into the book's OPS/images
// folder (the Runway's written-image list), each once. Analysing the pages again to list their
// pictures would number them anew (the picture number is a running count of the document), so
// the items would not name the files written. Returns false when the list names no such file.
bool writtenImageItems(nozzle* package, KVODoc* doc, const std::string& base, const char* imageType, int* rc) {
  int32_t count = 0;
  const char* names = doc && doc->runway ? runwayGetImageNames(doc->runway, &count) : nullptr;
  std::vector<std::string> listed;
  // The names lie one after another in a single block, each with its own terminator, so stepping
  // over strlen + 1 characters reaches the next. The loop relies on *rc being 0 on entry.
  for (int32_t i = 0; names && i < count && *rc == 0; i++, names += strlen(names) + 1) {
    const char* name = kvoFileNamePart(names);
    // Only the last path component is kept and looked up in this book's folder. A listed picture
    // that was written elsewhere, or no longer exists, is thus passed over.
    if (!name || !*name || !kvoFileExists((base + "/OPS/images/" + name).c_str())) continue;
    bool seen = false;
    for (const std::string& l : listed) seen |= l == name;
    if (seen) continue;
    // Recorded before the item is written, so a failure in the steps below still returns true,
    // with the error in *rc. The caller then reports that error and does not start listing
    // pictures page by page.
    listed.emplace_back(name);
    char item[1024];
    *rc = epubImageItem((std::string("OPS/images/") + name).c_str(), imageType, item, sizeof item);
    // Written as it is: a file name is no template.
    ichar* units = *rc == 0 ? utf8toistrAlloc(item) : nullptr;
    if (*rc == 0 && !units) *rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    if (units) *rc = putText(package, units);
    free(units);
  }
  return !listed.empty();
}

}  // namespace

// The expanded text belongs to this function and is freed whether or not the write succeeds. As in
// expandToUtf8, the document's page is restored before the result is tested.
int epubWriteText(nozzle* n, KVODoc* doc, KVOStyle* style, const char* text) {
  int32_t saved = kvoDocGetCurrentPage(doc);
  kvoDocSetCurrentPage(doc, -1);
  int32_t units = 0;
  istr expanded = kvoDocExpandTextC(style, doc, text, &units);
  kvoDocSetCurrentPage(doc, saved);
  if (!expanded) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = putText(n, expanded);
  free(expanded);
  return rc;
}

int epubWriteFile(const char* path, KVODoc* doc, KVOStyle* style, const char* text) {
  nozzle* n = kvoFileNozzleCreate(path);
  if (!n) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "Failed to create '%s'. %s", path, strerror(errno));
    return KVO_ERR_CREATE;
  }
  kvoFileNozzleSetType(n, kFileTypeText);
  int rc = epubWriteText(n, doc, style, text);
  // The nozzle is closed even when the text failed. The earlier error takes precedence, and a
  // failure of the close is reported when the text itself went well.
  int closed = kvoNozzleClose(n);
  return rc ? rc : closed;
}

// Splits off the folder, then the extension. For "OPS/images/pic_7.jpg" with type "jpeg" the id is
// pic_7, the href images/pic_7.jpg and the media type image/jpeg. Macros in the name are copied
// unexpanded, which lets writeImageItems use the result as a template for each picture. A null
// type counts as "png".
int epubImageItem(const char* imageTemplate, const char* imageType, char* buffer, size_t size) {
  std::string path = imageTemplate ? imageTemplate : "";
  // A part cannot be longer than the whole path, so this size always suffices; the resize after
  // the split drops the unused zero characters.
  std::string name(path.size() + 1, '\0');
  kvoSplitPath(nullptr, name.data(), path.c_str());
  name.resize(strlen(name.c_str()));
  std::string stem(name.size() + 1, '\0');
  kvoSplitExtension(stem.data(), nullptr, name.c_str());
  stem.resize(strlen(stem.c_str()));
  int n = snprintf(buffer, size, kItemFormat, stem.c_str(), name.c_str(), imageType ? imageType : "png");
  // snprintf returns the length the full line needs, so a value equal to size already means that
  // the line was cut.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "Epub image item");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  return 0;
}

// The share is the progress of this one file. The tree functions pass it on undivided, so the
// caller has to divide the total by the number of files it expects.
int epubZipAddFile(ZipHandle* zip, const char* name, const char* path, int method, ProgBar* progress, float share) {
  if (progress) kvoProgressMessage(progress, 0, "Adding %hs", kvoFileNamePart(path) ? kvoFileNamePart(path) : path);
  if (zipAdd(zip, name, path, method) != 0) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "error in saving %s to zipfile\n", name);
    return KVO_ERR_WRITE;
  }
  if (progress && share > 0) kvoProgressStep(progress, share);
  return 0;
}

int epubZipAddTree(ZipHandle* zip, const char* folder, const char* epubPath, const char* prefix, ProgBar* progress,
                   float share) {
  DIR* dir = opendir(folder);
  if (!dir) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Could not open %s", folder);
    return KVO_ERR_OPEN;
  }
  // The names are gathered and the folder closed before anything is added, so the recursion does
  // not hold one open directory per level.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::string epubReal;
  {
    char buffer[PATH_MAX];
    // Resolved paths are compared so that the archive is recognised under another spelling or
    // through a symbolic link. realpath fails while the target does not exist yet; the plain
    // comparison of the two texts in the loop then still applies.
    if (epubPath && realpath(epubPath, buffer)) epubReal = buffer;
  }
  for (const std::string& name : names) {
    std::string path = std::string(folder) + "/" + name;
    std::string entry = prefix && *prefix ? std::string(prefix) + "\\" + name : name;
    int rc = 0;
    if (kvoIsDirectory(path.c_str())) {
      rc = epubZipAddTree(zip, path.c_str(), epubPath, entry.c_str(), progress, share);
    } else {
      char buffer[PATH_MAX];
      if (!epubReal.empty() && realpath(path.c_str(), buffer) && epubReal == buffer) continue;
      if (epubPath && path == epubPath) continue;
      rc = epubZipAddFile(zip, entry.c_str(), path.c_str(), 8, progress, share);
    }
    if (rc) return rc;
  }
  return 0;
}

int epubZip(const char* epubPath, const char* folder, float share, ProgBar* progress) {
  ZipHandle* zip = zipCreate(epubPath);
  if (!zip) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Could not open %s", epubPath);
    return KVO_ERR_OPEN;
  }
  std::string base = folder;
  // The EPUB container format wants this entry first and uncompressed, so that the file type can
  // be read at a fixed position near the start of the archive.
  int rc = epubZipAddFile(zip, "mimetype", (base + "/mimetype").c_str(), 0, progress, share);
  if (rc == 0) rc = epubZipAddTree(zip, (base + "/OPS").c_str(), epubPath, "OPS", progress, share);
  if (rc == 0) rc = epubZipAddTree(zip, (base + "/META-INF").c_str(), epubPath, "META-INF", progress, share);
  // An archive with a failed entry must not reach the zipClose below, which would complete it and
  // put it in place.
  if (rc) {
    abandonZip(zip);
    return rc;
  }
  if (zipClose(zip) != 0) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "error in saving %s to zipfile\n", epubPath);
    return KVO_ERR_WRITE;
  }
  return 0;
}

// Writes the mimetype, container and package files itself. The html, navigation, css and picture
// files that the manifest names have to be in the folder beforehand. An error before the packing
// step returns with the folder still in place; once epubZip has run, the folder is deleted
// whatever the result.
int epubMake(KVODoc* doc, KVOStyle* style, KVOPicStyle* picStyle, const char* epubName, const char* imageTemplate,
             const char* folder, int byThreads, const KVORange* range, int32_t threadCount, const int32_t* threadIds,
             ProgBar* progress, float share) {
  const char* imageType = kvoPicStyleFormatName(picStyle);
  std::string epubPath, base;
  int rc = expandToUtf8(doc, style, epubName, &epubPath, 1023);
  if (rc == 0) rc = expandToUtf8(doc, style, folder, &base, KVO_PATH_SIZE - 1);
  if (rc) return rc;
  if ((rc = kvoMkdirs(base.c_str())) != 0) return rc;

  // mimetype, container and package.
  FILE* mime = kvoFOpen((base + "/mimetype").c_str(), "wb");
  if (!mime) return kvoErrorCode();
  // 20 is the exact length of the text: the file holds neither a line end nor a terminator.
  bool mimeOk = fwrite("application/epub+zip", 1, 20, mime) == 20;
  if (kvoFClose(mime) != 0 || !mimeOk) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write '%s/mimetype'", base.c_str());
    return KVO_ERR_WRITE;
  }
  if ((rc = kvoMkdirs((base + "/META-INF").c_str())) != 0) return rc;
  if ((rc = epubWriteFile((base + "/META-INF/container.xml").c_str(), doc, style, kContainer)) != 0) return rc;
  if ((rc = kvoMkdirs((base + "/OPS").c_str())) != 0) return rc;
  std::string packagePath;
  // Expanded here because the nozzle gets a finished path, while the texts written to it are
  // expanded on the way.
  if ((rc = expandToUtf8(doc, style, (base + "/OPS/[CLEAN_FILENAME].opf").c_str(), &packagePath, KVO_PATH_SIZE - 1)))
    return rc;
  nozzle* package = kvoFileNozzleCreate(packagePath.c_str());
  if (!package) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "'%s' - %s", packagePath.c_str(), strerror(errno));
    return KVO_ERR_CREATE;
  }
  kvoFileNozzleSetType(package, kFileTypeText);
  // Made once and used twice, in the package here and in the navigation file further down, so both
  // carry the same identifier.
  std::string uuid = randomUuid();
  rc = epubWriteText(package, doc, style, packageHead(uuid).c_str());
  const CssStyle* css = style ? style->css : nullptr;
  // The stylesheet item is left out when the style has no css path or the path is "NONE" in any
  // case.
  if (rc == 0 && css && css->path && strcasecmp(css->path, "NONE") != 0)
    rc = epubWriteText(package, doc, style,
                       "\t\t<item id=\"css\" href=\"css/[CLEAN_FILENAME].css\" media-type=\"text/css\"/>\n");
  int32_t images = 0;
  if (rc == 0 && imageTemplate) {
    char item[1024];
    rc = epubImageItem(imageTemplate, imageType, item, sizeof item);
    if (rc == 0 && writtenImageItems(package, doc, base, imageType, &rc)) {
      // The export listed the picture files it wrote: those are the book's pictures.
    } else if (rc == 0 && byThreads) {
      // Pictures are listed per page; the pages of the threads' beads hold them.
      KVORange pagesOfThreads{};
      IPDoc* ipdoc = kvoDocGetIPDoc(doc);
      // Without threadIds the threads 0 to threadCount - 1 are taken. Both loops stop when the
      // fixed array of parts is full, so nothing is written past its end.
      for (int32_t t = 0; t < threadCount && pagesOfThreads.count < KVO_RANGE_MAX_PARTS; t++) {
        if (progress) kvoProgressMessage(progress, 0, "Recording Thread %d Epub Images", t + 1);
        IPDict* thread = ipDocGetThread(ipdoc, threadIds ? threadIds[t] : t);
        int32_t beads = thread ? ipThreadGetBeadCount(thread) : 0;
        for (int32_t b = 0; b < beads && pagesOfThreads.count < KVO_RANGE_MAX_PARTS; b++) {
          int32_t index = ipBeadGetPageIndex(ipdoc, ipThreadGetBead(thread, b));
          // A bead whose page cannot be found is skipped, and its error is cleared so that a later
          // check of kvoErrorCode does not report it for some other step.
          kvoClearError();
          if (index < 0) continue;
          bool listed = false;
          // A page often holds several beads but must be listed once, or its pictures would get
          // repeated items. Beads on pages 4, 4 and 7 give the parts 4..4 and 7..7.
          for (int32_t k = 0; k < pagesOfThreads.count; k++) listed |= pagesOfThreads.parts[k][0] == index;
          if (!listed) {
            pagesOfThreads.parts[pagesOfThreads.count][0] = index;
            pagesOfThreads.parts[pagesOfThreads.count][1] = index;
            pagesOfThreads.count++;
          }
        }
      }
      rc = writeImageItems(package, doc, style, picStyle, item, &pagesOfThreads, progress, share / 2);
    } else if (rc == 0) {
      rc = writeImageItems(package, doc, style, picStyle, item, range, progress, share / 2);
    }
    images = 1;
  }
  if (rc == 0) rc = epubWriteText(package, doc, style, kTail);
  // Closed after a failure too, and before packing, so that the package is completely written when
  // epubZip reads it.
  int closed = kvoNozzleClose(package);
  if (rc == 0) rc = closed;
  if (rc) return rc;

  std::string ncxPath;
  rc = expandToUtf8(doc, style, (base + "/OPS/[CLEAN_FILENAME].ncx").c_str(), &ncxPath, KVO_PATH_SIZE - 1);
  // Has to happen before epubZip, which packs the file as it then stands on disk.
  if (rc == 0) rc = stampNavigationId(ncxPath, "urn:uuid:" + uuid);
  if (rc) return rc;

  if (progress) kvoProgressMessage(progress, 0, "Making Epub Package");
  // With pictures, half of the share is set aside for listing them. The rest is divided by 7
  // files, or 8 with pictures: a share of 80 gives 40 / 8 = 5 per file with pictures and 80 / 7,
  // about 11.4, without.
  float remaining = imageTemplate ? share / 2 : share;
  rc = epubZip(epubPath.c_str(), base.c_str(), remaining / static_cast<float>(images + 7), progress);
  kvoDeleteTree(base.c_str());
  kvoRmdir(base.c_str());
  return rc;
}

int epubWriteThreadIndex(const char* path, KVODoc* doc, KVOStyle* style, int32_t count, const int32_t* threadIds) {
  nozzle* n = kvoFileNozzleCreate(path);
  if (!n) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Failed to open %s", path);
    return KVO_ERR_OPEN;
  }
  int32_t saved = kvoDocGetCurrentPage(doc);
  kvoDocSetCurrentPage(doc, -1);
  // Expands and writes the start or end markup of one link record. A null style or an empty text
  // writes nothing and counts as success, so a style need not fill in every record.
  auto put = [&](int32_t record, bool start) -> int {
    const istr text = style ? (start ? style->links[record].start : style->links[record].end) : nullptr;
    if (!text || !*text) return 0;
    int32_t units = 0;
    istr expanded = kvoDocExpandText(style, doc, text, &units);
    if (!expanded) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    int rc = putText(n, expanded);
    free(expanded);
    return rc;
  };
  BookmarkOutput* out = bookmarkOutputOf(doc);
  int rc = out ? 0 : KVO_ERR_MEMORY;
  if (rc == 0) rc = put(KVO_LINKREC_BOOKMARK, true);
  if (rc == 0) rc = put(KVO_LINKREC_TREE, true);
  for (int32_t i = 0; i < count && rc == 0; i++) {
    int32_t id = threadIds ? threadIds[i] : i;
    // This and the target are set before the entry's markup is expanded, since the expansion works
    // on the document. Targets count from 1, so thread 0 becomes 1.
    out->articleLink = 1;
    doc->bookmarkTarget = id + 1;
    ichar title[THREAD_INFO_UNITS + 1];
    threadTitle(doc, id, title);
    rc = put(KVO_LINKREC_ENTRY, true);
    if (rc == 0) rc = put(KVO_LINKREC_BOOKMARK_SOURCE, true);
    // The title goes out as it is, without expansion, so brackets in it are not taken for macros.
    // An empty title leaves just the markup around it.
    if (rc == 0 && title[0]) rc = putText(n, title);
    if (rc == 0) rc = put(KVO_LINKREC_BOOKMARK_SOURCE, false);
    if (rc == 0) rc = put(KVO_LINKREC_ENTRY, false);
  }
  // Reset after a failure as well, so that later bookmark output of this document does not still
  // count as article links.
  if (out) out->articleLink = 0;
  // The end texts follow in the reverse order of the start texts, which keeps the markup nested.
  // After an error they are skipped, but the page is still restored and the nozzle closed.
  if (rc == 0) rc = put(KVO_LINKREC_TREE, false);
  if (rc == 0) rc = put(KVO_LINKREC_BOOKMARK, false);
  kvoDocSetCurrentPage(doc, saved);
  int closed = kvoNozzleClose(n);
  return rc ? rc : closed;
}
