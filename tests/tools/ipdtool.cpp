// ipdtool: the test driver of the PDF object engine. Opens a PDF (with a password when given)
// and prints facts about it (info), loads every object and reads every stream through its
// filters (check), or writes the decoded data of one stream object (stream). Used by the
// corpus tests and the benchmark; not part of the installed program. Exit codes: 0 success;
// 3 the file needed repair or objects or streams failed (listed on stderr); 2 the file cannot
// be opened (one line: the error's text and message) or the command is wrong. The page count
// walks the catalogue's page tree with a visited set and a depth limit. Several files may be
// given to info and check, and several objects to stream; their outputs are then framed.
// rewrite opens a file and saves it through the PDF writer (optionally as a classic table or
// a cross-reference stream, encrypted, or with other permissions); several IN OUT pairs may be
// given and are then framed like the other commands; 2 for a file that cannot be opened or
// saved ("cannot save" names the second). info also prints the Info dictionary's title and
// author; dests prints where each outline item's destination leads.
// pages deletes, moves and inserts empty pages in the page sequence and saves the result
// (0, or 2 with one line for an edit that does not fit the document or a failed save).
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "global/appshell.h"
#include "global/global.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/range.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "platform/fontfolders.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipxref.h"
#include "platform/fontfolders.h"
#include "ipd/viewDest.h"
#include "tests/tools/ipdtool.h"

namespace ipdtool {
namespace {

struct Entry {
  const char* name;
  Run run;
  const char* usage;
};

// Commands registered from other files; filled by static constructors before main() runs.
std::vector<Entry>& registry() {
  static std::vector<Entry> commands;
  return commands;
}

}  // namespace

Command::Command(const char* name, Run run, const char* usage) {
  registry().push_back({name, run, usage});
}

void printError(const char* what) {
  int code = kvoErrorCode();
  // The working folder the engine notes after file errors says nothing here.
  std::string message = kvoErrorMessage() ? kvoErrorMessage() : "";
  size_t cwd = message.find(" [CWD:");
  if (cwd != std::string::npos) message.erase(cwd);
  // A message that already starts with the code's text ("Write failed on ...") says it once.
  const char* text = code ? kvoErrorText(code) : nullptr;
  if (text && !message.empty() && message.compare(0, strlen(text), text) == 0)
    fprintf(stderr, "ipdtool: %s: %s\n", what, message.c_str());
  else if (code)
    fprintf(stderr, "ipdtool: %s: %s: %s\n", what, text, message.c_str());
  else
    fprintf(stderr, "ipdtool: %s\n", what);
}

bool parseRect(const char* text, float v[4]) {
  if (!text) return false;
  const char* p = text;
  for (int i = 0; i < 4; i++) {
    char* end = nullptr;
    double d = strtod(p, &end);
    if (end == p || !std::isfinite(d) || std::fabs(d) > 1e6) return false;
    v[i] = static_cast<float>(d);
    if (i < 3 && *end != ',') return false;
    p = end + (i < 3 ? 1 : 0);
    if (i == 3 && *end) return false;
  }
  return true;
}

bool outputFolderExists(const char* what, const char* out) {
  std::string folder = out ? out : "";
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  struct stat st;
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  fprintf(stderr, "ipdtool: %s: %s: no such folder\n", what, out ? out : "");
  return false;
}

bool pageRangeIndexes(const char* what, const char* text, int32_t count, std::vector<int32_t>* out) {
  KVORange range;
  if (!text || kvoRangeParse(&range, text) != 0 || range.count == 0) {
    fprintf(stderr, "ipdtool: %s: %s: not a page range\n", what, text ? text : "");
    return false;
  }
  out->clear();
  for (int part = 0; part < range.count; part++) {
    int32_t first = kvoRangePartFirst(&range, part), last = kvoRangePartLast(&range, part);
    if (first == KVO_RANGE_LAST) first = count - 1;
    if (last == KVO_RANGE_LAST) last = count - 1;
    std::string name = first == last ? "page " + std::to_string(first + 1)
                                     : "pages " + std::to_string(first + 1) + "-" + std::to_string(last + 1);
    if (last < first) {
      fprintf(stderr, "ipdtool: %s: %s: the range runs backwards\n", what, name.c_str());
      return false;
    }
    if (first < 0 || last >= count) {
      fprintf(stderr, "ipdtool: %s: %s: the document has %d pages\n", what, name.c_str(), count);
      return false;
    }
    for (int32_t i = first; i <= last; i++) out->push_back(i);
  }
  return true;
}

void useSystemFonts() {
  std::vector<std::string> folders = platformFontFolders();
  std::vector<const char*> paths;
  for (auto& f : folders) paths.push_back(f.c_str());
  if (!paths.empty() && ipSetSystemFontPath(paths.data(), static_cast<int32_t>(paths.size())) == 0)
    ipSetFontCachePath(platformFontCachePath().c_str());
  kvoClearError();
}

int engineStart() {
  kvoGlobalKeysCreate();
  kvoGlobalInit();
  ipdCreateKeys();
  if (ipdInit() != 0) {
    printError("engine");
    return 2;
  }
  // The installation's files (note icons, stamps) as the resource folder; its trailing slash
  // puts the stamp folders inside it.
  char home[512];
  if (!ipGetResourceFolder()[0] && getInstallFolder(home, sizeof home - 1) == 0 && home[0]) {
    std::string folder = home;
    if (folder.back() != '/') folder += '/';
    ipSetResourceFolder(folder.c_str());
  }
  return 0;
}

void engineEnd() {
  fflush(stdout);
  ipdTerminate();
  kvoGlobalThreadEnd();
  kvoGlobalTerm();
}

}  // namespace ipdtool

namespace {

using ipdtool::printError;

// Deepest page-tree node followed: far beyond real trees, and it keeps a hostile chain of
// nested nodes off the C stack's end.
constexpr int kMaxTreeDepth = 256;

int usage() {
  fprintf(stderr,
          "usage: ipdtool info [--password PW] FILE [FILE...]\n"
          "       (options take their values as --name VALUE or --name=VALUE; -- ends the options)\n"
          "       ipdtool check [--password PW] FILE [FILE...]\n"
          "       ipdtool stream [--password PW] FILE OBJNUM [OBJNUM...]\n"
          "       ipdtool dests [--password PW] FILE [FILE...]\n"
          "       ipdtool rewrite [--password PW] [--content] [--classic|--xref-stream] [--encrypt USER OWNER KIND]\n"
          "                       [--permissions P] IN OUT [IN OUT...]\n"
          "               KIND: rc4-40, rc4-128, aes-128 or aes-256\n"
          "       ipdtool pages [--password PW] IN OUT [--delete RANGE] [--move RANGE TO] [--blank AT WxH]...\n");
  for (const auto& c : ipdtool::registry()) fprintf(stderr, "%s\n", c.usage);
  return 2;
}

IPObj* probe(IPDoc* doc, IPDict* dict, const char* key) {
  if (!dict) return nullptr;
  IPName* name = ipNameFind(key);
  IPDictEntry* e = name ? ipDictFindEntry(dict, name) : nullptr;
  if (!e) return nullptr;
  if (e->value.type == IP_REF) return ipDocGetObj(doc, e->value.u.ref);
  return &e->value;
}

struct PageWalk {
  IPDoc* doc;
  std::set<IPDict*> visited;
  int64_t pages = 0;
  bool failed = false;
};

// Counts the leaves under a node: a kid that has Kids is a node, any other dictionary a page.
void walkNode(PageWalk* w, IPDict* node, int depth) {
  if (w->failed) return;
  if (depth > kMaxTreeDepth || !w->visited.insert(node).second) {
    w->failed = true;
    return;
  }
  IPObj* kids = probe(w->doc, node, "Kids");
  IPArray* a = kids && kids->type == IP_ARRAY ? kids->u.array : nullptr;
  int32_t n = ipArrayGetCount(a);
  for (int32_t i = 0; i < n && !w->failed; i++) {
    IPObj* kid = ipArrayGet(a, i);
    if (!kid || kid->type != IP_DICT) continue;
    IPName* kidsName = ipNameFind("Kids");
    if (kidsName && ipDictFindEntry(kid->u.dict, kidsName))
      walkNode(w, kid->u.dict, depth + 1);
    else
      w->pages++;
  }
}

// The page count (0 without a page tree), or -1 when the tree loops or is too deep.
int64_t countPages(IPDoc* doc) {
  IPObj* rootObj = ipDocGetObj(doc, ipXRefGetRoot(doc));
  if (!rootObj || rootObj->type != IP_DICT) return 0;
  IPObj* pages = probe(doc, rootObj->u.dict, "Pages");
  if (!pages || pages->type != IP_DICT) return 0;
  // A catalogue whose Pages names a page or an inner node: climb to the root of the tree.
  std::set<IPDict*> seen;
  IPDict* node = pages->u.dict;
  for (;;) {
    IPObj* parent = probe(doc, node, "Parent");
    if (!parent || parent->type != IP_DICT || !seen.insert(node).second) break;
    node = parent->u.dict;
  }
  PageWalk w;
  w.doc = doc;
  walkNode(&w, node, 0);
  return w.failed ? -1 : w.pages;
}

// Reads a stream to its end into out (when given); false when it could not be read whole.
bool readStream(IPStream* s, std::string* out) {
  // Decoders record what went wrong (a Flate stream that is not zlib data at all ends with an
  // error and no data): any error recorded while the data is read counts.
  kvoClearError();
  if (ipStreamReset(s) != 0) {
    ipStreamCloseFeeds(s);
    return false;
  }
  // One buffer for every stream read, left uncleared: its pages are touched only as far as
  // the streams' data reaches.
  constexpr int kBuffer = 65536;
  static const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBuffer]);
  for (;;) {
    int got = ipStreamRead(s, buffer.get(), kBuffer);
    if (got <= 0) break;
    if (out) out->append(reinterpret_cast<const char*>(buffer.get()), static_cast<size_t>(got));
  }
  bool whole = !ipFeedIsTruncated(ipStreamGetFeed(s)) && kvoErrorCode() == 0;
  ipStreamCloseFeeds(s);
  return whole;
}

std::vector<uint32_t> objectRefs(IPDoc* doc) {
  std::vector<uint32_t> refs;
  int32_t n = ipXRefGetCount(doc);
  for (int32_t i = 0; i < n; i++)
    if (uint32_t ref = ipXRefGetRefAt(doc, i)) refs.push_back(ref);
  return refs;
}

// The Info dictionary's Title and Author as UTF-8 lines (empty when missing).
void printInfoTexts(IPDoc* doc) {
  for (const char* key : {"Title", "Author"}) {
    char16_t* text = ipDocGetInfoStr(doc, key);
    char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
    printf("%c%s: %s\n", key[0] + ('a' - 'A'), key + 1, utf8 ? utf8 : "");
    free(utf8);
    free(text);
  }
}

// Outline destinations: every outline item (First/Next, each object once, depth-bounded) as
// "OBJNUM CODE PAGEINDEX FIT LEFT TOP ZOOM"; PAGEINDEX -1 when the page is not in the document.
int cmdDests(IPDoc* doc) {
  IPObj* outlines = probe(doc, doc->catalog, "Outlines");
  if (!outlines || outlines->type != IP_DICT) return 0;
  std::set<uint32_t> seen;
  std::vector<std::pair<IPObj*, int>> stack;
  if (IPObj* first = ipdm::probeRaw(outlines->u.dict, "First")) stack.push_back({first, 0});
  while (!stack.empty()) {
    auto [raw, depth] = stack.back();
    stack.pop_back();
    if (raw->type != IP_REF || depth > kMaxTreeDepth || !seen.insert(raw->u.ref).second) continue;
    IPObj* item = ipDocGetObj(doc, raw->u.ref);
    if (!item || item->type != IP_DICT) continue;
    if (IPObj* next = ipdm::probeRaw(item->u.dict, "Next")) stack.push_back({next, depth});
    if (IPObj* kid = ipdm::probeRaw(item->u.dict, "First")) stack.push_back({kid, depth + 1});
    ViewDest dest{};
    kvoClearError();
    int code = viewDestFromDict(doc, item->u.dict, &dest);
    int page = dest.pageIndex == VIEWDEST_PAGE_UNKNOWN ? -1 : dest.pageIndex;
    printf("%u %d %d %d %g %g %g\n", ipRefObjNum(raw->u.ref), code, page, dest.fit, static_cast<double>(dest.target.left),
           static_cast<double>(dest.target.top), static_cast<double>(dest.zoom));
  }
  return 0;
}

int cmdInfo(IPDoc* doc) {
  int64_t pages = countPages(doc);
  printf("pages: %lld\n", static_cast<long long>(pages));
  printf("version: %.1f\n", static_cast<double>(doc->version));
  printf("encrypted: %s\n", doc->encrypted ? "yes" : "no");
  printf("objects: %zu\n", objectRefs(doc).size());
  printInfoTexts(doc);
  return 0;
}

int cmdCheck(IPDoc* doc) {
  int failures = 0;
  std::set<uint32_t> done;
  // A rebuild during the pass can add objects: a second pass takes those.
  for (int pass = 0; pass < 2; pass++) {
    uint8_t rebuiltBefore = doc->rebuilt;
    for (uint32_t ref : objectRefs(doc)) {
      if (!done.insert(ref).second) continue;
      kvoClearError();
      IPObj* v = ipDocGetObj(doc, ref);
      char what[64];
      snprintf(what, sizeof what, "object %u %u", ipRefObjNum(ref), ipRefGen(ref));
      if (!v) {
        printError(what);
        failures++;
        continue;
      }
      if (v->type == IP_STREAM && v->u.stream && !readStream(v->u.stream, nullptr)) {
        snprintf(what, sizeof what, "stream %u %u", ipRefObjNum(ref), ipRefGen(ref));
        printError(what);
        failures++;
      }
    }
    if (doc->rebuilt == rebuiltBefore) break;
  }
  if (doc->rebuilt) fprintf(stderr, "ipdtool: the cross-reference table was rebuilt\n");
  return failures || doc->rebuilt ? 3 : 0;
}

// The decoded data of one stream object into out; 0, 3 when it could not be read whole, 2
// when the object is not a stream.
int streamData(IPDoc* doc, long long n, std::string* out) {
  int32_t at = doc->xref ? ipXRefFind(doc->xref, ipRefPack(static_cast<uint32_t>(n), 0)) : -1;
  uint32_t ref = at >= 0 ? doc->xref->entries[at].ref : ipRefPack(static_cast<uint32_t>(n), 0);
  IPObj* v = ipDocGetObj(doc, ref);
  if (!v || v->type != IP_STREAM || !v->u.stream) {
    fprintf(stderr, "ipdtool: object %lld is not a stream\n", n);
    return 2;
  }
  return readStream(v->u.stream, out) ? 0 : 3;
}

// One object: its data on stdout. Several (the corpus tests): each framed as "object: N
// length: L", the L bytes, a line end and "status: S".
int cmdStream(IPDoc* doc, const std::vector<const char*>& numbers) {
  std::vector<long long> objs;
  for (const char* number : numbers) {
    char* end = nullptr;
    long long n = strtoll(number, &end, 10);
    if (!*number || *end || n <= 0 || n > static_cast<long long>(IP_MAX_OBJNUM)) return usage();
    objs.push_back(n);
  }
  int rc = 0;
  for (long long n : objs) {
    std::string data;
    int one = streamData(doc, n, &data);
    if (objs.size() > 1) printf("object: %lld length: %zu\n", n, data.size());
    fwrite(data.data(), 1, data.size(), stdout);
    if (objs.size() > 1) printf("\nstatus: %d\n", one);
    if (one > rc) rc = one;
  }
  return rc;
}


// ---- rewrite: open and save through the writer ----

struct RewriteOptions {
  bool classic = false;
  bool content = false;  // parse every page and write its content back
  bool encrypt = false;
  std::string user, owner, kind;
  bool permissions = false;
  int32_t p = 0;
  std::vector<const char*> files;  // IN OUT pairs
};

// Encryption kinds by name: RC4 40-bit, RC4 128-bit, AES 128-bit (crypt filters), AES 256-bit.
int encryptionKind(const std::string& name, bool* aes) {
  *aes = name == "aes-128";
  if (name == "rc4-40") return 1;
  if (name == "rc4-128") return 2;
  if (name == "aes-128") return 4;
  if (name == "aes-256") return 5;
  return -1;
}

std::u16string utf16(const std::string& utf8) {
  ichar* u = utf8toistrAlloc(utf8.c_str());
  std::u16string text;
  for (int32_t i = 0; u && u[i]; i++) text.push_back(u[i]);
  free(u);
  return text;
}

// Reads the options and the file pairs after the command; false for a wrong command line.
bool parseRewrite(const ipdtool::CommandLine& line, RewriteOptions* o) {
  for (const ipdtool::Option& opt : line.options) {
    std::string a = opt.name;
    if (a == "classic") {
      o->classic = true;
    } else if (a == "content") {
      o->content = true;
    } else if (a == "xref-stream") {
      o->classic = false;
    } else if (a == "encrypt") {
      o->encrypt = true;
      o->user = opt.values[0];
      o->owner = opt.values[1];
      o->kind = opt.values[2];
      bool aes;
      if (encryptionKind(o->kind, &aes) < 0) return false;
    } else if (a == "permissions") {
      char* end = nullptr;
      const char* text = opt.values[0];
      long long v = strtoll(text, &end, 0);
      if (!*text || *end || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)) return false;
      o->permissions = true;
      o->p = static_cast<int32_t>(static_cast<uint32_t>(v));
    }
  }
  o->files = line.operands;
  return !o->files.empty() && o->files.size() % 2 == 0;
}

// As the application does at start: its name, version and platform for the document
// information, and no private ids added to dictionaries.
void rewriteSettings(const RewriteOptions& o) {
  int major = 0, minor = 0, build = 0;
  getProductVersion(&major, &minor, &build);
  char version[32];
  snprintf(version, sizeof version, "%d.%d.%d", major, minor, build);
  ipSetAppName("Tarvo");
  ipSetAppVersion(version);
  ipSetAppPlatform("Linux");
  ipSetAssignUIDs(0);
  ipSetSavePDF14(o.classic ? 1 : 0);
}

int cmdRewrite(IPDoc* doc, const RewriteOptions& o, const char* out) {
  if (o.encrypt) {
    bool aes = false;
    int kind = encryptionKind(o.kind, &aes);
    ipDocSetEncryption(doc, kind);
    if (kind == 4) ipDocSetAES(doc, aes ? 1 : 0);
    std::u16string user = utf16(o.user), owner = utf16(o.owner);
    ipDocSetUserPassword(doc, user.c_str(), static_cast<int>(user.size()), 1);
    ipDocSetOwnerPassword(doc, owner.c_str(), static_cast<int>(owner.size()), 1);
  }
  if (o.permissions) {
    ipDocSaveSettings(doc)->P = o.p;
    ipDocSetModified(doc);
  }
  // With --content every page is parsed and its content written again from the display list;
  // a page whose content was not read to its end keeps it.
  int status = 0;
  std::vector<IPPage*> pages;
  if (o.content) {
    // Parsing and writing a page changes no other page's resources: whether a page shares
    // them is read from the pages once.
    IPPageResourceScope sharing(doc);
    for (int32_t i = 0; i < ipDocGetPageCount(doc); i++) {
      kvoClearError();
      sharing.leave();  // the page before is done with
      sharing.enter(i);
      IPPage* page = ipDocGetPage(doc, i);
      if (!page) {
        fprintf(stderr, "page %d: content kept: %s: %s\n", i + 1, kvoErrorText(kvoErrorCode()), kvoErrorMessage());
        status = 3;
        continue;
      }
      int rc = ipPageParse(page);
      if (rc || !ipPageContentComplete(page)) {
        const char* why = "";
        int code = rc;
        const char* message = kvoErrorMessage();
        if (!rc) {
          code = ipPageContentKeptReason(page, &why);
          message = why;
        }
        fprintf(stderr, "page %d: content kept: %s: %s\n", i + 1, kvoErrorText(code), message);
        status = 3;
        // A page that keeps its content is not needed until the save: its list goes now.
        ipPageRelease(page);
        continue;
      }
      ipPageSetModified(page);
      // The new content is written now and the list goes: only one page's list is held at a
      // time. Should that fail, the page stays modified and the save tries again and reports.
      if (ipPageSaveContentNow(page) == 0) {
        ipPageRelease(page);
        continue;
      }
      pages.push_back(page);
    }
  }
  if (ipdtool::saveDocument(doc, out, pages) != 0) return 2;
  return status;
}

int runRewrite(const RewriteOptions& o, const char* in, const char* out, const ichar* password) {
  int32_t length = 0;
  while (password && password[length]) length++;
  ipSetUserPassword(password, length);
  ipSetOwnerPassword(nullptr, 0);
  IPDoc* doc = ipDocOpen(in);
  if (!doc) {
    printError(in);
    return 2;
  }
  int rc = cmdRewrite(doc, o, out);
  ipDocFree(doc);
  return rc;
}

int runOne(const std::string& command, const char* path, const std::vector<const char*>& numbers,
           const ichar* password) {
  // An open with the owner password leaves the user password in the thread: every file
  // starts from the password given.
  int32_t length = 0;
  while (password && password[length]) length++;
  ipSetUserPassword(password, length);
  ipSetOwnerPassword(nullptr, 0);
  IPDoc* doc = ipDocOpen(path);
  if (!doc) {
    printError(path);
    return 2;
  }
  int rc;
  if (command == "info")
    rc = cmdInfo(doc);
  else if (command == "check")
    rc = cmdCheck(doc);
  else if (command == "dests")
    rc = cmdDests(doc);
  else
    rc = cmdStream(doc, numbers);
  ipdtool::noteRepaired(doc, path);
  ipDocFree(doc);
  return rc;
}

// ---- pages: page list edits, then a save ----

int pagesUsage() {
  fprintf(stderr,
          "usage: ipdtool pages [--password PW] IN OUT OPS...\n"
          "  --delete RANGE          delete the pages of the range (\"1-3,7,10-#\")\n"
          "  --move RANGE TO         move one run of pages in front of page TO (TO past the last\n"
          "                          page: to the end)\n"
          "  --blank AT WIDTHxHEIGHT insert an empty page of that size (points) in front of page\n"
          "                          AT (AT past the last page: at the end)\n"
          "Pages are 1-based and refer to the document as the operations before left it.\n");
  return 2;
}

struct PageOp {
  std::string kind;
  const char* a;
  const char* b;
};

// A 1-based page number ("#" the last page) as a 0-based index; false when it is not one.
bool pageIndex(const char* text, int32_t count, int32_t* out) {
  if (strcmp(text, "#") == 0) {
    *out = count - 1;
    return true;
  }
  char* end = nullptr;
  long n = strtol(text, &end, 10);
  if (!*text || *end || n < 1 || n > 1000000) return false;
  *out = static_cast<int32_t>(n - 1);
  return true;
}

bool pageSize(const char* text, float* w, float* h) {
  char* end = nullptr;
  double x = strtod(text, &end);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* second = end + 1;
  double y = strtod(second, &end);
  if (end == second || *end || !(x > 0 && x <= 14400) || !(y > 0 && y <= 14400)) return false;
  *w = static_cast<float>(x);
  *h = static_cast<float>(y);
  return true;
}

// One edit; 0, or 2 with a line on stderr.
int applyPageOp(IPDoc* doc, const PageOp& op) {
  int32_t count = ipDocGetPageCount(doc);
  std::string what = "--" + op.kind + " " + op.a + (op.b ? std::string(" ") + op.b : std::string());
  int rc = 0;
  if (op.kind == "delete" || op.kind == "move") {
    KVORange range;
    if (kvoRangeParse(&range, op.a) != 0 || range.count == 0) {
      fprintf(stderr, "ipdtool: %s: not a page range\n", what.c_str());
      return 2;
    }
    for (int part = 0; part < range.count; part++) {
      int32_t first = kvoRangePartFirst(&range, part);
      int32_t last = kvoRangePartLast(&range, part);
      if ((first != KVO_RANGE_LAST && first >= count) || (last != KVO_RANGE_LAST && last >= count)) {
        fprintf(stderr, "ipdtool: %s: the document has %d pages\n", what.c_str(), count);
        return 2;
      }
    }
    if (op.kind == "delete") {
      // From the end, so that the indexes still to delete stay where they were.
      for (int32_t i = count - 1; i >= 0 && !rc; i--)
        if (kvoRangeContains(i, count, &range)) rc = ipDocDeletePage(doc, i);
    } else {
      int32_t first = kvoRangePartFirst(&range, 0);
      int32_t last = kvoRangePartLast(&range, 0);
      if (first == KVO_RANGE_LAST) first = count - 1;
      if (last == KVO_RANGE_LAST) last = count - 1;
      int32_t to = 0;
      if (range.count != 1 || first < 0 || last < first || last >= count || !pageIndex(op.b, count, &to) ||
          to > count) {
        fprintf(stderr, "ipdtool: %s: the range must be one run of pages of the document and TO a page\n",
                what.c_str());
        return 2;
      }
      // Past the last page: after the last page.
      rc = to >= count ? ipDocMovePages(doc, first, last - first + 1, count - 1, 0)
                       : ipDocMovePages(doc, first, last - first + 1, to, 1);
    }
  } else {
    int32_t at = 0;
    float w = 0, h = 0;
    if (!pageIndex(op.a, count, &at) || at > count || !pageSize(op.b, &w, &h)) {
      fprintf(stderr, "ipdtool: %s: wants a page number and WIDTHxHEIGHT\n", what.c_str());
      return 2;
    }
    rc = at >= count ? ipDocInsertNewPage(doc, count - 1, 0, -1, w, h) : ipDocInsertNewPage(doc, at, 1, -1, w, h);
  }
  if (rc) {
    printError(what.c_str());
    return 2;
  }
  return 0;
}

int runPages(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"delete", 1}, {"move", 2}, {"blank", 2}}, &line))
    return pagesUsage();
  const char* password = line.value("password");
  std::vector<const char*> files = line.operands;
  std::vector<PageOp> ops;
  for (const ipdtool::Option& o : line.options)
    if (strcmp(o.name, "password") != 0) ops.push_back({o.name, o.values[0], o.values.size() > 1 ? o.values[1] : nullptr});
  if (files.size() != 2 || ops.empty()) return pagesUsage();
  if (!ipdtool::outputFolderExists("pages", files[1])) return 2;

  kvoGlobalKeysCreate();
  kvoGlobalInit();
  ipdCreateKeys();
  int rc = 0;
  if (ipdInit() != 0) {
    printError("engine");
    rc = 2;
  }
  ichar* units = password ? utf8toistrAlloc(password) : nullptr;
  IPDoc* doc = nullptr;
  if (!rc) {
    rewriteSettings(RewriteOptions());
    int32_t length = 0;
    while (units && units[length]) length++;
    ipSetUserPassword(units, length);
    doc = ipDocOpen(files[0]);
    if (!doc) {
      printError(files[0]);
      rc = 2;
    }
  }
  for (size_t i = 0; !rc && i < ops.size(); i++) rc = applyPageOp(doc, ops[i]);
  if (!rc && ipdtool::saveDocument(doc, files[1], {}) != 0) rc = 2;
  ipDocFree(doc);
  free(units);
  ipdTerminate();
  kvoGlobalThreadEnd();
  kvoGlobalTerm();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    for (const auto& c : ipdtool::registry())
      if (strcmp(argv[1], c.name) == 0) return c.run(argc, argv);
  }
  if (argc < 3) return usage();
  if (strcmp(argv[1], "pages") == 0) return runPages(argc, argv);
  std::string command = argv[1];
  ipdtool::CommandLine line;
  bool parsed = command == "rewrite"
                    ? ipdtool::parseCommandLine(argc, argv, 2,
                                                {{"password", 1}, {"classic", 0}, {"xref-stream", 0}, {"content", 0},
                                                 {"encrypt", 3}, {"permissions", 1}},
                                                &line)
                    : ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}}, &line);
  if (!parsed) return usage();
  const char* password = line.value("password");
  const std::vector<const char*>& rest = line.operands;
  bool isStream = command == "stream";
  RewriteOptions rewrite;
  if (command == "rewrite") {
    if (!parseRewrite(line, &rewrite)) return usage();
    for (size_t i = 1; i < rewrite.files.size(); i += 2)
      if (!ipdtool::outputFolderExists("rewrite", rewrite.files[i])) return 2;
  } else {
    if (command != "info" && command != "check" && command != "dests" && !isStream) return usage();
    if (isStream ? rest.size() < 2u : rest.empty()) return usage();
  }

  kvoGlobalKeysCreate();
  kvoGlobalInit();
  ipdCreateKeys();
  if (ipdInit() != 0) {
    printError("engine");
    return 2;
  }
  ichar* units = password ? utf8toistrAlloc(password) : nullptr;
  int rc = 0;
  if (command == "rewrite") {
    rewriteSettings(rewrite);
    size_t pairs = rewrite.files.size() / 2;
    for (size_t i = 0; i < pairs; i++) {
      const char* in = rewrite.files[2 * i];
      if (pairs > 1) {
        printf("file: %s\n", in);
        fprintf(stderr, "file: %s\n", in);
        fflush(stdout);
      }
      int one = runRewrite(rewrite, in, rewrite.files[2 * i + 1], units);
      if (pairs > 1) {
        printf("status: %d\n", one);
        fprintf(stderr, "status: %d\n", one);
        fflush(stdout);
      }
      if (one > rc) rc = one;
    }
  } else if (isStream || rest.size() == 1) {
    rc = runOne(command, rest[0], std::vector<const char*>(rest.begin() + 1, rest.end()), units);
  } else {
    // Several files (the corpus tests run them in batches): each one's output and messages
    // are framed by "file:" and "status:" lines on both streams; the exit code is the highest
    // status.
    for (const char* path : rest) {
      printf("file: %s\n", path);
      fprintf(stderr, "file: %s\n", path);
      fflush(stdout);
      int one = runOne(command, path, {}, units);
      printf("status: %d\n", one);
      fprintf(stderr, "status: %d\n", one);
      fflush(stdout);
      if (one > rc) rc = one;
    }
  }
  free(units);
  fflush(stdout);
  ipdTerminate();
  kvoGlobalThreadEnd();
  kvoGlobalTerm();
  return rc;
}
