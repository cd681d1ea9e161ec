// Portfolios. Entries live in one array (kvoCalloc) owned by the portfolio document, in display
// order; their temporary files are the portfolio's temporary files and go with it. An embedded
// name is UTF-8 text of the file's choosing: it is cut at a character boundary to fit the
// entry's field, and only an extension of at most IP_COLLECTION_EXT_MAX letters and digits is
// used for the temporary file's name (any other becomes "bin"), so no embedded name can reach a
// path or overrun a field. Embedded-file streams are deflated copies of the files; their Subtype
// is the MIME type without the table's leading "/". New portfolios carry the KestuSort schema
// field, a Sort on it and each file's place in the given order as its collection item's value.
#include "ipd/ipdoccollection.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "global/appshell.h"
#include "global/file.h"
#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipcompress.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/iperror.h"
#include "ipd/ipfstream.h"
#include "ipd/ippage.h"
#include "ipd/iprestrictions.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"

namespace {

// Links one file extension, without its dot, to the MIME type written for it; the leading "/" in
// the type is dropped only when the type is stored in a stream dictionary.
struct MimeEntry {
  const char* ext;
  const char* mime;
};

// This table also decides which files that do not open as PDF may enter a portfolio, since a path
// counts as supported when its extension has a row here. Matching ignores case, so "PNG" finds the
// "png" row.
constexpr MimeEntry kMime[] = {
    {"pdf", "/application/pdf"},
    {"png", "/image/png"},
    {"tif", "/image/tiff"},
    {"tiff", "/image/tiff"},
    {"jpg", "/image/jpeg"},
    {"jpeg", "/image/jpeg"},
    {"bmp", "/image/bmp"},
    {"mp3", "/audio/mpeg"},
    {"avi", "/video/avi"},
    {"3gp", "/video/3gpp"},
    {"m4v", "/video/x-m4v"},
    {"txt", "/text/plain"},
    {"xls", "/application/vnd.ms-excel"},
    {"odt", "/application/vnd.oasis.opendocument.text"},
    {"ods", "/application/vnd.oasis.opendocument.spreadsheet"},
    {"doc", "/application/msword"},
    {"ppt", "/application/vnd.ms-powerpoint"},
    {"docx", "/application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
};

// The extension of a path or name: the text after the last "." (of the last part), or null.
const char* extOf(const char* path) {
  // The search for the dot starts at the last slash, so a dot in a folder name is not taken for an
  // extension: "a.b/readme" gives null. A name ending in a dot gives an empty string, not null,
  // and callers must tell the two apart.
  const char* slash = strrchr(path, '/');
  const char* dot = strrchr(slash ? slash : path, '.');
  return dot ? dot + 1 : nullptr;
}

// The result points into the argument and lives only as long as it does.
const char* fileName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The kind follows from the name alone; the contents are not looked at. Types such as "txt" or
// "docx" have a MIME type but no kind of their own and fall through to IP_COLLECTION_OTHER.
uint8_t kindOf(const char* name) {
  const char* e = extOf(name);
  if (!e) return IP_COLLECTION_NO_EXT;
  if (!strcasecmp(e, "pdf")) return IP_COLLECTION_PDF;
  for (const char* x : {"png", "tif", "tiff", "jpg", "jpeg", "bmp"})
    if (!strcasecmp(e, x)) return IP_COLLECTION_IMAGE;
  for (const char* x : {"mp3", "avi", "3gp", "m4v"})
    if (!strcasecmp(e, x)) return IP_COLLECTION_MEDIA;
  return IP_COLLECTION_OTHER;
}

// Copies UTF-8 text into a field, cut at a character boundary.
void copyField(char* field, const char* text) {
  // The field must have room for IP_COLLECTION_TEXT bytes, whatever the length of the text, and
  // must not overlap it, because memcpy is used.
  size_t n = strlen(text);
  if (n >= static_cast<size_t>(IP_COLLECTION_TEXT)) {
    // text[n] is the first byte that will be dropped. If it is a continuation byte, the cut splits
    // a character, so n steps back to that character's lead byte and the whole character goes.
    // When the cut falls between the two bytes C3 A9, n moves back by one and C3 is dropped as
    // well.
    n = IP_COLLECTION_TEXT - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
  }
  memcpy(field, text, n);
  field[n] = 0;
}

// The extension used for the temporary file of an embedded name: short and alphanumeric only.
void safeExt(const char* name, char* out) {
  const char* e = extOf(name);
  if (!e) {
    strcpy(out, ".pdf");
    return;
  }
  size_t n = strlen(e);
  // An empty extension fails here, so the name "x." never produces a file name that ends in a bare
  // dot.
  bool ok = n > 0 && n <= static_cast<size_t>(IP_COLLECTION_EXT_MAX);
  for (size_t i = 0; ok && i < n; i++) {
    char c = e[i];
    ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  out[0] = '.';
  // Copying n + 1 bytes brings the terminator along.
  if (ok) memcpy(out + 1, e, n + 1);
  else strcpy(out, ".bin");
}

// The document holds the array as an untyped pointer; the number of valid entries is in
// collectionCount, which has to be changed together with it.
IPCollectionEntry* entriesOf(IPDoc* doc) { return static_cast<IPCollectionEntry*>(doc->collection); }

// The entry name within a key's UTF-8 text: the text after the first ">" when that is longer
// than 4 characters, else the whole text.
const char* entryNameOfText(const char* key) {
  // Only the first ">" counts. "<1>report.pdf" becomes "report.pdf", while "<1>a.b" stays whole
  // because just 3 characters follow the ">".
  const char* gt = strchr(key, '>');
  if (!gt) return key;
  size_t chars = 0;
  // Continuation bytes are not counted, so the limit is in characters: four accented letters take
  // eight bytes but still count as 4.
  for (const char* c = gt + 1; *c; c++) chars += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
  return chars > 4 ? gt + 1 : key;
}

// The entry name of a key string (entryNameOfText). New UTF-8 text or null.
char* entryName(const IPObj* key) {
  char16_t* t = ipString2ichar(key->u.string);
  if (!t) return nullptr;
  char* u = istrtoUTF8Alloc(t);
  free(t);
  if (!u) return nullptr;
  const char* name = entryNameOfText(u);
  // The name is a tail of the same buffer, so the two ranges may overlap and memmove is needed.
  // Moving it to the front keeps the pointer that free expects.
  if (name != u) memmove(u, name, strlen(name) + 1);
  return u;
}

int placeEntryFile(IPDoc* doc, IPCollectionEntry* e, const char* extracted);

}  // namespace

// Unpacks an embedded stream into a new temporary file and returns its path in out, which must
// hold IP_COLLECTION_TEXT bytes. ext includes its dot, and null means ".pdf". The portfolio owns
// the file afterwards, so the caller must not delete it.
int saveEmbeddedFileStream(IPDoc* portfolio, const IPObj* file, const char* ext, char* out) {
  if (!portfolio || !out) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  if (!file || file->type != IP_STREAM || !file->u.stream) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Unexpected embedded file type");
    return KVO_ERR_TYPE_CHECK;
  }
  IPStream* stream = file->u.stream;
  if (kvoTmpNameExt(out, IP_COLLECTION_TEXT, ext ? ext : ".pdf")) return ipdm::errOr(KVO_ERR_CREATE);
  // The stream may have been read before, so it is rewound to deliver the file from its first
  // byte.
  if (ipStreamReset(stream)) return ipdm::errOr(KVO_ERR_READ);
  FILE* f = kvoFOpen(out, "wb");
  if (!f) return ipdm::errOr(KVO_ERR_CREATE);
  // Registered before the first byte is written, so a file left half written by a later error
  // still goes with the portfolio.
  ipDocAddTempFile(portfolio, out);
  std::vector<uint8_t> buffer(32768);
  int rc = 0;
  for (;;) {
    int n = ipStreamRead(stream, buffer.data(), static_cast<int>(buffer.size()));
    if (n <= 0) break;
    if (fwrite(buffer.data(), 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
      rc = KVO_ERR_WRITE;
      break;
    }
  }
  // fwrite may only have filled the buffer, so a full disk can first show up in fclose. An earlier
  // write error is kept rather than overwritten.
  if (fclose(f) && !rc) rc = KVO_ERR_WRITE;
  if (rc) KVO_SET_ERROR(rc, "Cannot write '%s'", out);
  kvoClearError();
  return rc;
}

// Returns the value under EF/F, which is where the embedded file's stream hangs. Its type is not
// checked here; saveEmbeddedFileStream refuses anything that is not a stream. The result belongs
// to the document.
IPObj* ipFilespecGetEF(IPDict* fileSpec) {
  if (!fileSpec) return nullptr;
  IPObj* ef = ipDictGet(fileSpec, "EF", IP_DICT);
  if (!ef) {
    ipdm::errOr(KVO_ERR_MISSING_KEY);
    if (!kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_MISSING_KEY, "/%s Missing from dictionary", "EF");
    return nullptr;
  }
  IPDictEntry* e = ipDictFindEntry(ef->u.dict, ipNameFromStr("F"));
  if (!e) {
    KVO_SET_ERROR(KVO_ERR_MISSING_KEY, "/%s Missing from dictionary", "F");
    return nullptr;
  }
  // A direct value is handed out as a pointer into the dictionary's own entry. A reference is
  // resolved in the document that owns the EF dictionary, and may lead to no object at all.
  if (e->value.type != IP_REF) return &e->value;
  IPObj* v = ipDocGetObj(ef->u.dict->doc, e->value.u.ref);
  if (!v && !kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_MISSING_KEY, "/%s Missing from dictionary", "F");
  return v;
}

// Both pointers are borrowed from the document and are not freed with the entry. item may be null,
// as CI is optional; the entry is then sorted by its name alone.
int ipCollectionGetEntryDicts(IPCollectionEntry* entry, const IPObj* value) {
  if (!entry || !value || value->type != IP_DICT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Unexpected array type in embedded files array");
    return KVO_ERR_TYPE_CHECK;
  }
  entry->fileSpec = value->u.dict;
  entry->item = ipdm::probeQuietDict(value->u.dict, "CI");
  return 0;
}

// Fills one entry from pair n of the Names array: name, dictionaries, kind and files on disk, in
// that order, since the kind comes from the name and the files depend on the kind. After an error
// the entry may be partly filled and must not be used.
int ipDocLoadCollectionEntry(IPDoc* portfolio, IPArray* names, int32_t n, const char* initialName,
                             IPCollectionEntry* e, int32_t* initialIndex) {
  if (!portfolio || !e) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  // Keys and values alternate, so pair n sits at elements 2n and 2n + 1; pair 3 is elements 6 and
  // 7.
  IPObj* key = ipArrayGet(names, 2 * n);
  if (!key || key->type != IP_STRING) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Unexpected array type in embedded files array");
    return KVO_ERR_TYPE_CHECK;
  }
  char* name = entryName(key);
  if (!name) return ipdm::errOr(KVO_ERR_MEMORY);
  copyField(e->name, name);
  // The comparison uses the full name, before the cut made for the field. Without a match the
  // index keeps the caller's value, and when several names match, the last one loaded wins.
  if (initialName && initialIndex && strcmp(name, initialName) == 0) *initialIndex = n;
  free(name);
  if (int rc = ipCollectionGetEntryDicts(e, ipArrayGet(names, 2 * n + 1))) return rc;
  IPObj* f = ipFilespecGetEF(e->fileSpec);
  if (!f) return ipdm::errOr(KVO_ERR_MISSING_KEY);
  e->kind = kindOf(e->name);
  char ext[IP_COLLECTION_EXT_MAX + 2];
  safeExt(e->name, ext);
  char extracted[IP_COLLECTION_TEXT];
  if (int rc = saveEmbeddedFileStream(portfolio, f, ext, extracted)) return rc;
  return placeEntryFile(portfolio, e, extracted);
}

namespace {

// The entry's files from the file holding its data (a temporary file of the portfolio): a PDF
// stands for itself; anything else is the raw file, shown through the placeholder PDF.
int placeEntryFile(IPDoc* doc, IPCollectionEntry* e, const char* extracted) {
  if (e->kind == IP_COLLECTION_PDF) {
    copyField(e->path, extracted);
    // Allows ipDocSaveCollection to store the member back into the portfolio once it has been
    // opened.
    e->writeBack = 1;
    return 0;
  }
  copyField(e->rawPath, extracted);
  char placeholder[IP_COLLECTION_TEXT];
  if (kvoTmpNameExt(placeholder, sizeof placeholder, ".pdf")) return ipdm::errOr(KVO_ERR_CREATE);
  // Registered before it is filled, so the portfolio also removes it if the copy or the blank page
  // fails.
  ipDocAddTempFile(doc, placeholder);
  char media[KVO_PATH_SIZE];
  ipGetResourcePath("media.pdf", media, sizeof media);
  if (kvoCopyFile(media, placeholder, nullptr)) {
    // Without the resource file a blank page of the same size stands in.
    kvoClearError();
    if (int rc = ipDocSaveBlank(placeholder, IP_IMAGE_PAGE_WIDTH, IP_IMAGE_PAGE_HEIGHT, 1)) return rc;
  }
  copyField(e->path, placeholder);
  // The placeholder only stands in for the file on screen; writing it back would replace the
  // embedded data with it.
  e->writeBack = 0;
  return 0;
}

// Orders two collection item values. The result is negative, zero or positive, and decided turns
// false for types that have no order here, which sends the caller on to its next sort key.
int compareValues(const IPObj* a, const IPObj* b, bool* decided) {
  *decided = true;
  if (a->type != b->type) return 1;
  switch (a->type) {
    case IP_NAME:
      return strcmp(ipNameGetStr(a->u.name), ipNameGetStr(b->u.name));
    case IP_STRING: {
      char16_t* x = ipString2ichar(a->u.string);
      char16_t* y = ipString2ichar(b->u.string);
      int r = 0;
      // Strings are ordered by their UTF-16 units, so case matters: "B" comes before "a". If
      // either text cannot be converted the two count as equal and the next key decides.
      if (x && y) {
        size_t i = 0;
        while (x[i] && x[i] == y[i]) i++;
        r = x[i] < y[i] ? -1 : x[i] > y[i] ? 1 : 0;
      }
      free(x);
      free(y);
      return r;
    }
    case IP_INT:
    case IP_REAL: {
      float x = 0, y = 0;
      ipdm::number(a, &x);
      ipdm::number(b, &y);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    default:
      *decided = false;
      return 0;
  }
}

// The comparison the shell sort calls: each entry's sort context holds the keys.
int compareForSort(const void* x, const void* y) {
  auto* a = static_cast<const IPCollectionEntry*>(x);
  auto* b = static_cast<const IPCollectionEntry*>(y);
  return ipCollectionCompareEntries(a, b, static_cast<const IPCollectionSort*>(a->sortContext));
}

// The indirect dictionary under key of holder, made when missing; null on failure.
IPDict* indirectDict(IPDoc* doc, IPDict* holder, const char* key) {
  if (IPDict* d = ipdm::probeQuietDict(holder, key)) return d;
  IPDict* d = ipDocNewDictObj(doc);
  if (!d || ipdm::putRef(holder, key, ipDictGetRef(d))) return nullptr;
  return d;
}

// Makes a PDF string from UTF-8 text in the arena of owner, so it should be stored in that
// dictionary or its document. utf16 chooses which of the two string encoders is used. Null means
// that the text could not be converted or the string not made.
IPSTRING* textString(IPDict* owner, const char* utf8, bool utf16) {
  char16_t* t = utf8toistrAlloc(utf8);
  if (!t) return nullptr;
  uint32_t n = static_cast<uint32_t>(istrlen(t));
  IPSTRING* s = utf16 ? ipStringCreateFromIChar(owner->arena, t, n) : ipStringCreateFromText(owner->arena, t, n);
  free(t);
  return s;
}

// The portfolio's Collection dictionary, made when missing; null with the error.
IPDict* collectionDict(IPDoc* doc) {
  IPDict* catalog = ipDocGetCatalog(doc);
  IPDict* c = catalog ? indirectDict(doc, catalog, "Collection") : nullptr;
  if (!c) ipdm::errOr(KVO_ERR_MEMORY);
  return c;
}

// The portfolio at the top of the document's parent chain.
IPDoc* topOf(IPDoc* doc) {
  // The limit of 64 steps ends the walk even if the parent links should form a ring. A document
  // without a parent is returned as it is, and null stays null.
  for (int depth = 0; doc && doc->parent && depth < 64; depth++) doc = doc->parent;
  return doc;
}

// Entry i gets KestuSort i (CI made when absent). 0 or the error.
int renumber(IPDoc* doc) {
  IPCollectionEntry* e = entriesOf(doc);
  for (int32_t i = 0; i < doc->collectionCount; i++) {
    if (int rc = ipCollectionSetSortValue(doc, e[i].fileSpec, i)) return rc;
    // CI may have been created by the line above. Without a fresh lookup item would stay null, and
    // comparisons would fall back to the name.
    e[i].item = ipdm::probeQuietDict(e[i].fileSpec, "CI");
  }
  return 0;
}

// Whether the path opens as a PDF.
bool opensAsPdf(const char* path) {
  IPDoc* probe = ipDocOpen(path);
  bool pdf = probe != nullptr;
  ipDocFree(probe);
  kvoClearError();
  return pdf;
}

}  // namespace

// ---- sorting ----

int ipDocGetCollectionSort(IPDoc* doc, IPCollectionSort* out) {
  if (!out) return 0;
  *out = IPCollectionSort{};
  IPDict* collection = doc ? ipdm::probeQuietDict(ipDocGetCatalog(doc), "Collection") : nullptr;
  IPDict* sort = ipdm::probeQuietDict(collection, "Sort");
  IPObj* s = ipdm::probeQuiet(sort, "S");
  IPObj* a = ipdm::probeQuiet(sort, "A");
  kvoClearError();
  if (!s || (s->type != IP_NAME && s->type != IP_ARRAY)) return 0;
  int32_t n = s->type == IP_NAME ? 1 : ipArrayGetCount(s->u.array);
  if (n <= 0) return 0;
  out->names = static_cast<IPName**>(kvoCalloc(static_cast<size_t>(n) * sizeof(IPName*), "ExtFileSort names array"));
  out->ascending = static_cast<uint8_t*>(kvoCalloc(static_cast<size_t>(n), "ExtFileSort ascending array"));
  if (!out->names || !out->ascending) {
    ipCollectionSortFree(out);
    return ipdm::errOr(KVO_ERR_MEMORY);
  }
  if (s->type == IP_NAME) {
    out->names[0] = s->u.name;
    // Only an explicit false makes a key descending; a missing A or one of another type means
    // ascending.
    out->ascending[0] = !(a && a->type == IP_BOOL && !a->u.i);
    out->count = 1;
    return 0;
  }
  for (int32_t i = 0; i < n; i++) {
    IPObj* name = ipArrayGet(s->u.array, i);
    // Elements that are not names are skipped without leaving a hole. The direction is still read
    // at position i, so with S holding a name, a number and a name, the second stored key takes
    // its direction from A[2], not A[1].
    if (!name || name->type != IP_NAME) continue;
    IPObj* d = a && a->type == IP_ARRAY ? ipArrayGet(a->u.array, i) : nullptr;
    out->names[out->count] = name->u.name;
    out->ascending[out->count] = !(d && d->type == IP_BOOL && !d->u.i);
    out->count++;
  }
  kvoClearError();
  return 0;
}

// Frees the two arrays but not the names in them. Resetting the structure makes a second call
// harmless.
void ipCollectionSortFree(IPCollectionSort* sort) {
  if (!sort) return;
  free(sort->names);
  free(sort->ascending);
  *sort = IPCollectionSort{};
}

// The first key that decides wins, and the name, compared without case, settles the rest. With
// KestuSort 2 against 0 the values give 1, which stays 1 for an ascending key and becomes -1 for a
// descending one.
int ipCollectionCompareEntries(const IPCollectionEntry* a, const IPCollectionEntry* b, const IPCollectionSort* sort) {
  if (!a || !b) return 0;
  if (a->item && b->item && sort) {
    for (int32_t k = 0; k < sort->count; k++) {
      const char* key = ipNameGetStr(sort->names[k]);
      IPObj* x = ipdm::probeQuiet(a->item, key);
      IPObj* y = ipdm::probeQuiet(b->item, key);
      // A key that either entry lacks says nothing about their order, so the next key is tried.
      if (!x || !y) continue;
      bool decided = false;
      int r = compareValues(x, y, &decided);
      if (decided && r) return sort->ascending[k] ? r : -r;
    }
  }
  return strcasecmp(a->name, b->name);
}

// Sorts the entries in place by the document's own Sort. Pointers to single entries and indexes
// taken before the call no longer fit afterwards, which is why the loader finds the initial
// document again by name.
int ipDocSortCollection(IPDoc* doc, IPCollectionEntry* entries, int32_t count) {
  if (!entries || count < 2) return 0;
  IPCollectionSort sort;
  if (int rc = ipDocGetCollectionSort(doc, &sort)) return rc;
  // All entries share the one structure on this function's stack.
  for (int32_t i = 0; i < count; i++) entries[i].sortContext = &sort;
  int rc = shell_sort(entries, static_cast<size_t>(count), sizeof(IPCollectionEntry), compareForSort);
  // The structure is gone once this function returns, so the pointers are cleared even when the
  // sort failed.
  for (int32_t i = 0; i < count; i++) entries[i].sortContext = nullptr;
  ipCollectionSortFree(&sort);
  return rc;
}

// ---- building blocks of creating and extending ----

int ipDocSetCollectionSchema(IPDoc* doc, IPDict* collection) {
  if (!doc || !collection) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  IPDict* schema = ipdm::probeQuietDict(collection, "Schema");
  if (!schema) {
    schema = ipDocNewDictObj(doc);
    if (!schema || ipdm::putRef(collection, "Schema", ipDictGetRef(schema))) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  IPDict* field = ipDocNewDictObj(doc);
  IPDict* sort = ipDocNewDictObj(doc);
  if (!field || !sort) return ipdm::errOr(KVO_ERR_MEMORY);
  if (int rc = ipdm::putName(field, "Subtype", "N")) return rc;
  if (int rc = ipdm::putName(field, "N", "KestuSort")) return rc;
  if (int rc = ipdm::putBool(field, "E", 1)) return rc;
  if (int rc = ipdm::putRef(schema, "KestuSort", ipDictGetRef(field))) return rc;
  if (int rc = ipdm::putName(sort, "S", "KestuSort")) return rc;
  return ipdm::putRef(collection, "Sort", ipDictGetRef(sort));
}

// Fills a new Collection dictionary. D carries the name of the document to show first, and
// ipDocLoadCollection compares it with entry names, so it has to be the name under which that file
// is added.
int ipDocInitCollection(IPDoc* doc, IPDict* collection, const char* initialName) {
  if (!doc || !collection) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  IPSTRING* d = textString(collection, initialName ? initialName : "", false);
  IPObj v;
  if (!d) return ipdm::errOr(KVO_ERR_MEMORY);
  if (int rc = ipdm::putName(collection, "Type", "Collection")) return rc;
  if (int rc = ipdm::put(collection, "D", ipObjSetString(d, &v))) return rc;
  if (int rc = ipdm::putName(collection, "View", "T")) return rc;
  return ipDocSetCollectionSchema(doc, collection);
}

// Packs the file at path into a new stream and hangs it under F of ef. A PDF is opened and saved
// again rather than copied byte for byte; other files are copied. Both go through a temporary
// file, so the user's file is only read.
int addEmbeddedFileStream(IPDoc* doc, IPDict* ef, const char* path, int asPdf, const char* mime) {
  if (!doc || !ef || !path) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  char ext[IP_COLLECTION_EXT_MAX + 2];
  safeExt(fileName(path), ext);
  char tmp[IP_COLLECTION_TEXT];
  if (kvoTmpNameExt(tmp, sizeof tmp, ext)) return ipdm::errOr(KVO_ERR_CREATE);
  int rc = 0;
  if (asPdf) {
    IPDoc* pdf = ipDocOpen(path);
    if (!pdf) {
      // Until it is registered with the document, the temporary file is this function's to remove,
      // so the error paths above ipDocAddTempFile unlink it themselves.
      unlink(tmp);
      return ipdm::errOr(KVO_ERR_OPEN);
    }
    ipDocSetModified(pdf);
    rc = ipDocSave(tmp, pdf, 0, 0, 0, 0, 1);
    ipDocFree(pdf);
  } else {
    rc = kvoCopyFile(path, tmp, nullptr);
  }
  if (rc) {
    unlink(tmp);
    return rc;
  }
  ipDocAddTempFile(doc, tmp);
  IPStream* s = _compressFile(doc, tmp, nullptr, "addEmbeddedFileStream");
  if (!s) return ipdm::errOr(KVO_ERR_CREATE);
  IPDict* d = ipStreamGetDict(s);
  // Skips the slash, so "/image/png" is stored as the name image/png. An empty type fails the test
  // and leaves Subtype out.
  if (mime && mime[0] == '/') {
    if (int r = ipdm::putName(d, "Subtype", mime + 1)) return r;
  }
  if (int r = ipdm::putName(d, "Type", "EmbeddedFile")) return r;
  return ipdm::putRef(ef, "F", ipStreamGetRef(s));
}

// Changes only the KestuSort value of the file's collection item; other values in CI stay. A
// caller holding an entry for this file must look up its item again, since CI may have been
// created here.
int ipCollectionSetSortValue(IPDoc* doc, IPDict* fileSpec, int32_t value) {
  if (!doc || !fileSpec) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  IPDict* ci = indirectDict(doc, fileSpec, "CI");
  if (!ci) return ipdm::errOr(KVO_ERR_MEMORY);
  return ipdm::putInt(ci, "KestuSort", value);
}

// Adds one file as a key and file specification pair. index counts array elements, not pairs: the
// third file goes in at 4 and fills 4 and 5. sortValue is the place in display order and has
// nothing to do with index.
int ipDocAddEmbeddedFile(IPDoc* doc, IPArray* names, const char* path, int32_t index, const char* name, int asPdf,
                         const char* mime, int32_t sortValue) {
  if (!doc || !names || !path || index < 0) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  // The key as given; F and UF hold the entry name the key stands for.
  char keyText[IP_COLLECTION_TEXT], entry[IP_COLLECTION_TEXT];
  copyField(keyText, name && *name ? name : fileName(path));
  copyField(entry, entryNameOfText(keyText));
  IPDict* spec = ipDocNewDictObj(doc);
  IPDict* ef = ipDictCreate(doc);
  if (!spec || !ef) return ipdm::errOr(KVO_ERR_MEMORY);
  IPSTRING* key = textString(spec, keyText, true);
  IPSTRING* f = textString(spec, entry, false);
  char16_t* units = utf8toistrAlloc(entry);
  size_t chars = units ? istrlen(units) : 0;
  free(units);
  // Desc gets as many bytes as the entry name has UTF-16 units. The vector is one longer so that
  // data() has storage to point to even when the count is 0.
  std::vector<uint8_t> zeros(chars + 1, 0);
  IPSTRING* desc = ipStringCreate(spec->arena, zeros.data(), static_cast<uint32_t>(chars));
  if (!key || !f || !desc) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  // The pair is in the array before the file has been packed, so a later failure leaves an
  // incomplete pair behind. Both callers allow for this: one frees the whole document, the other
  // puts the old array back.
  if (int rc = ipArrayPut(names, index, ipObjSetString(key, &v))) return rc;
  if (int rc = ipArrayPut(names, index + 1, ipObjSetRef(ipDictGetRef(spec), &v))) return rc;
  if (int rc = ipdm::putName(spec, "Type", "Filespec")) return rc;
  if (int rc = ipdm::put(spec, "Desc", ipObjSetString(desc, &v))) return rc;
  if (int rc = ipdm::put(spec, "F", ipObjSetString(f, &v))) return rc;
  if (int rc = ipdm::put(spec, "UF", ipObjSetString(f, &v))) return rc;
  // The layout info level is a setting outside the document, so it is saved, changed only for the
  // packing, and restored before the result is checked; an error cannot leave it altered.
  int32_t level = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(1);
  int rc = addEmbeddedFileStream(doc, ef, path, asPdf, mime);
  ipSetLayoutInfoLevel(level);
  if (rc) return rc;
  if (int r = ipdm::putDict(spec, "EF", ef)) return r;
  return ipCollectionSetSortValue(doc, spec, sortValue);
}

// Turns the given paths into a list of files to add, opening portfolios up into their entries. The
// caller frees the list and takes over each record marked temporary, whose file it must delete or
// register with a document. Null without an error set means no path was usable.
IPCollectionFile* createCollectionData(const char* const* paths, int32_t count, int32_t* outCount, int32_t base,
                                       int32_t* leftOut) {
  if (outCount) *outCount = 0;
  if (!paths || count <= 0 || !outCount) return nullptr;
  std::vector<IPCollectionFile> out;
  auto dropTemporary = [&out]() {
    for (const IPCollectionFile& r : out)
      if (r.temporary) unlink(r.path);
  };
  int32_t j = 0;
  for (int32_t i = 0; i < count; i++) {
    IPDoc* pdf = ipDocOpen(paths[i]);
    if (!pdf) {
      kvoClearError();
      // The extension matters only for files that do not open as PDF. A left out file does not
      // advance j, so the sort values stay without gaps.
      if (!ipCollectionIsSupportedPath(paths[i])) {
        if (leftOut) (*leftOut)++;
        continue;
      }
    }
    if (pdf && ipDocIsCollection(pdf)) {
      int32_t n = 0;
      IPCollectionEntry* e = ipDocGetCollectionEntries(pdf, &n);
      for (int32_t k = 0; k < n; k++) {
        IPCollectionFile r{};
        // For an entry that is not a PDF, path is only the placeholder; its data is in rawPath.
        const char* from = e[k].kind == IP_COLLECTION_PDF ? e[k].path : e[k].rawPath;
        char ext[IP_COLLECTION_EXT_MAX + 2];
        safeExt(e[k].name, ext);
        // The entry's files go with the portfolio freed below, so each record needs a copy of its
        // own.
        if (kvoTmpNameExt(r.path, sizeof r.path, ext) || kvoCopyFile(from, r.path, nullptr)) {
          unlink(r.path);
          ipDocFree(pdf);
          dropTemporary();
          ipdm::errOr(KVO_ERR_CREATE);
          return nullptr;
        }
        copyField(r.name, e[k].name);
        // j is the number of records before this portfolio and k the place inside it. For a PDF, a
        // portfolio of two and a picture with base 0, the values are 0, then 1 and 2, then 3; with
        // base 5 they run from 5 to 8.
        r.sort = base + j + k;
        r.temporary = 1;
        out.push_back(r);
      }
      j += n;
    } else {
      IPCollectionFile r{};
      copyField(r.path, paths[i]);
      copyField(r.name, fileName(paths[i]));
      r.sort = base + j++;
      out.push_back(r);
    }
    ipDocFree(pdf);
  }
  if (out.empty()) return nullptr;
  // The list is put in name order for the Names array, while the sort field keeps the given order
  // for display. Being stable, the sort leaves files with equal names in the order they were
  // given.
  std::stable_sort(out.begin(), out.end(),
                   [](const IPCollectionFile& a, const IPCollectionFile& b) { return strcasecmp(a.name, b.name) < 0; });
  auto* records = static_cast<IPCollectionFile*>(kvoCalloc(out.size() * sizeof(IPCollectionFile), "createCollectionData"));
  if (!records) {
    dropTemporary();
    ipdm::errOr(KVO_ERR_MEMORY);
    return nullptr;
  }
  std::copy(out.begin(), out.end(), records);
  *outCount = static_cast<int32_t>(out.size());
  return records;
}

// Installs an empty Names array with room for the given pairs, creating the dictionaries above it
// as needed. It replaces the reference to the previous array, so a caller that still needs the old
// pairs must fetch that array first.
IPArray* ipDocNewEmbeddedFilesNames(IPDoc* doc, int32_t pairs) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  IPDict* names = catalog ? indirectDict(doc, catalog, "Names") : nullptr;
  IPDict* files = names ? indirectDict(doc, names, "EmbeddedFiles") : nullptr;
  IPArray* array = files && pairs >= 0 ? ipArrayCreateInPool(doc, 2 * pairs, ipDocGetObjArena(doc)) : nullptr;
  IPObj v;
  uint32_t ref = 0;
  IPObj* stored = array ? ipDocAddObj(doc, ipObjSetArray(array, &v), &ref) : nullptr;
  if (!stored || ipdm::putRef(files, "Names", ref)) {
    ipdm::errOr(KVO_ERR_MEMORY);
    return nullptr;
  }
  return stored->u.array;
}

// Returns null when any step of the path from the catalog is absent. The array belongs to the
// document.
IPArray* ipDocGetEmbeddedFilesNames(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  IPDict* names = ipdm::probeQuietDict(catalog, "Names");
  return ipdm::probeQuietArray(ipdm::probeQuietDict(names, "EmbeddedFiles"), "Names");
}

// ---- queries ----

IPDoc* ipDocGetCollectionParent(IPDoc* doc) { return doc ? doc->parent : nullptr; }
void ipDocSetCollectionParent(IPDoc* doc, IPDoc* parent) {
  if (doc) doc->parent = parent;
}
// Judges by the loaded entries, not by the catalog: a document with a Collection dictionary but no
// embedded files is not a portfolio here.
int ipDocIsCollection(IPDoc* doc) { return doc && doc->collectionCount > 0 ? 1 : 0; }
int32_t ipDocGetCollectionCount(IPDoc* doc) { return doc ? doc->collectionCount : 0; }
IPCollectionEntry* ipDocGetCollectionEntries(IPDoc* doc, int32_t* count) {
  if (count) *count = doc ? doc->collectionCount : 0;
  return doc ? entriesOf(doc) : nullptr;
}
int32_t ipDocGetCollectionInitialIndex(IPDoc* doc) { return doc ? doc->collectionInitial : -1; }

// Members are opened on first use and kept in their entry, which owns them; callers must not free
// the result. A failed open is not remembered, so the next call tries again.
IPDoc* ipDocGetCollectionMember(IPDoc* doc, int32_t index) {
  if (!doc || index < 0 || index >= doc->collectionCount) return nullptr;
  IPCollectionEntry* e = &entriesOf(doc)[index];
  if (!e->member) {
    e->member = ipDocOpen(e->path);
    // The parent link is how a member finds its portfolio and siblings, so it is set as soon as
    // the member exists.
    if (e->member) e->member->parent = doc;
  }
  return e->member;
}

// Opens all members that can be opened and leaves them open, unlike ipDocGetCollectionPageCount,
// which closes what it opened for counting.
int32_t ipDocCollectionTotalPages(IPDoc* doc) {
  if (!doc) return 0;
  int32_t total = 0;
  for (int32_t i = 0; i < doc->collectionCount; i++) {
    IPDoc* member = ipDocGetCollectionMember(doc, i);
    // A member that is not a PDF (a picture, a text) has no pages to count.
    if (!member) {
      kvoClearError();
      continue;
    }
    int32_t pages = ipDocGetPageCount(member);
    // A member whose pages would push the total past INT32_MAX is not added, so the sum cannot
    // overflow.
    if (pages > 0 && total <= INT32_MAX - pages) total += pages;
  }
  return total;
}

// An unknown or null extension gives an empty string, not null, so callers can test the first
// character directly.
const char* ipCollectionMimeForExt(const char* ext) {
  for (const MimeEntry& m : kMime)
    if (ext && !strcasecmp(ext, m.ext)) return m.mime;
  return "";
}
const char* ipCollectionMimeForPath(const char* path) { return ipCollectionMimeForExt(path ? extOf(path) : nullptr); }
int ipCollectionIsSupportedExt(const char* ext) { return ipCollectionMimeForExt(ext)[0] != 0; }
int ipCollectionIsSupportedPath(const char* path) { return ipCollectionMimeForPath(path)[0] != 0; }

// ---- loading and freeing ----

int ipDocLoadCollection(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  IPDict* collection = ipdm::probeQuietDict(catalog, "Collection");
  if (!collection) return 0;
  char* initial = nullptr;
  if (IPObj* d = ipdm::probeQuiet(collection, "D"); d && d->type == IP_STRING) initial = ipObjGetUTF8(d);
  IPArray* pairs = ipDocGetEmbeddedFilesNames(doc);
  int32_t count = ipArrayGetCount(pairs) / 2;
  if (count <= 0) {
    free(initial);
    return 0;
  }
  // The count comes from the file, so the multiplication is checked for overflow before anything
  // is allocated.
  size_t bytes = 0;
  auto* entries = kvoSizeMul(static_cast<size_t>(count), sizeof(IPCollectionEntry), &bytes)
                      ? static_cast<IPCollectionEntry*>(kvoCalloc(bytes, "IPExternalFiels"))
                      : nullptr;
  if (!entries) {
    free(initial);
    return ipdm::errOr(KVO_ERR_MEMORY);
  }
  // When D is absent or names no entry, the first pair of the Names array is taken as the initial
  // document.
  int32_t initialIndex = 0;
  int rc = 0;
  // The first entry that fails ends the load with its error. Files already unpacked are registered
  // with the document and go with it.
  for (int32_t n = 0; n < count && !rc; n++) rc = ipDocLoadCollectionEntry(doc, pairs, n, initial, &entries[n], &initialIndex);
  free(initial);
  if (rc) {
    free(entries);
    return rc;
  }
  // The initial document is known by name: find it again after sorting.
  char initialName[IP_COLLECTION_TEXT];
  copyField(initialName, entries[initialIndex].name);
  // Keys that cannot be built leave the entries in the order of the Names array.
  if (ipDocSortCollection(doc, entries, count)) kvoClearError();
  doc->collection = entries;
  doc->collectionCount = count;
  doc->collectionInitial = 0;
  for (int32_t i = 0; i < count; i++)
    if (strcmp(entries[i].name, initialName) == 0) {
      doc->collectionInitial = i;
      break;
    }
  return 0;
}

// Closes the opened members and drops the array. The dictionaries the entries point to belong to
// the document and are left alone.
void ipDocFreeCollection(IPDoc* doc) {
  if (!doc || !doc->collection) return;
  IPCollectionEntry* e = entriesOf(doc);
  for (int32_t i = 0; i < doc->collectionCount; i++) {
    if (!e[i].member) continue;
    // The link is cut first, so the member no longer refers to the portfolio while it is being
    // freed.
    e[i].member->parent = nullptr;
    ipDocFree(e[i].member);
  }
  free(e);
  doc->collection = nullptr;
  doc->collectionCount = 0;
}

// Builds a new portfolio in a document opened from basePath. It writes the dictionaries and
// embedded streams but makes no entry array itself. The caller owns the returned document; leftOut
// receives the number of files that could not be used.
IPDoc* ipDocCreateCollection(const char* const* paths, int32_t count, const char* basePath, int32_t* leftOut) {
  if (leftOut) *leftOut = 0;
  if (!paths || count <= 0 || !basePath) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "ipDocCreateCollection");
    return nullptr;
  }
  kvoClearError();
  int32_t n = 0;
  IPCollectionFile* records = createCollectionData(paths, count, &n, 0, leftOut);
  if (!records) {
    if (!kvoErrorCode()) IP_ERR(KVO_ERR_NOT_EXIST, "No file can go into a portfolio");
    return nullptr;
  }
  IPDoc* doc = ipDocOpen(basePath);
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  int rc = catalog ? 0 : ipdm::errOr(KVO_ERR_OPEN);
  // The one way out for errors after the records exist. It deletes the temporary copies, frees the
  // list and the unfinished document, and replaces whatever error the steps left with the given
  // code and a single message.
  auto cleanup = [&](int code) {
    for (int32_t i = 0; i < n; i++)
      if (records[i].temporary) unlink(records[i].path);
    free(records);
    ipDocFree(doc);
    kvoClearError();
    KVO_SET_ERROR(code, "%s", "Cannot create the portfolio");
    return static_cast<IPDoc*>(nullptr);
  };
  if (rc) return cleanup(rc);
  ipDocClearTemplate(doc);
  IPDict* collection = indirectDict(doc, catalog, "Collection");
  if (!collection) return cleanup(ipdm::errOr(KVO_ERR_MEMORY));
  // The initial document: the first file the user gave.
  const IPCollectionFile* first = &records[0];
  // The records are in name order here, so the first file given is the one with sort value 0, not
  // necessarily records[0]. Given "z.pdf" and then "a.pdf", the record of "z.pdf" comes second but
  // is chosen.
  for (int32_t i = 0; i < n; i++)
    if (records[i].sort == 0) {
      first = &records[i];
      break;
    }
  if (ipDocInitCollection(doc, collection, first->name)) return cleanup(ipdm::errOr(KVO_ERR_MEMORY));
  IPArray* array = ipDocNewEmbeddedFilesNames(doc, n);
  if (!array) return cleanup(ipdm::errOr(KVO_ERR_MEMORY));
  ProgBar* progress = ipGetProgress();
  int32_t index = 0;
  for (int32_t k = 0; k < n; k++) {
    const IPCollectionFile& r = records[k];
    kvoProgressMessage(progress, 0, ipGStrTranslate("Adding sub-file %d of %d"), static_cast<int>(k + 1),
                       static_cast<int>(n));
    kvoProgressSetPercent(progress, static_cast<float>(k), static_cast<float>(n));
    // The contents decide first: a PDF with another extension is still stored as a PDF. Only when
    // it does not open does the name supply the type.
    bool asPdf = opensAsPdf(r.path);
    const char* mime = asPdf ? "/application/pdf" : ipCollectionMimeForPath(r.name);
    if (!asPdf && !mime[0]) return cleanup(KVO_ERR_FORMAT);
    if (int e = ipDocAddEmbeddedFile(doc, array, r.path, index, r.name, asPdf, mime, r.sort)) return cleanup(e);
    index += 2;
    // From here the new document removes the copy when it goes.
    if (r.temporary) ipDocAddTempFile(doc, r.path);
    if (kvoProgressCheckCancel(progress)) return cleanup(KVO_ERR_CANCEL);
  }
  free(records);
  kvoProgressSetPercent(progress, 1, 1);
  ipDocSetModified(doc);
  return doc;
}

// Stores changed members back into their streams and then writes the portfolio. Called with a
// member, it saves the portfolio at the top of the parent chain, not the member alone.
int ipDocSaveCollection(const char* path, IPDoc* doc, int keepPages, int rawCopy, int noSubset, int subsetParam,
                        int) {
  IPDoc* top = doc;
  while (top && top->parent) top = top->parent;
  IPCollectionEntry* e = entriesOf(top);
  for (int32_t i = 0; i < top->collectionCount; i++) {
    if (e[i].kind != IP_COLLECTION_PDF) continue;
    bool hf = ipGetCollectionHF() != nullptr;
    // Without a collection HF setting, only members that were opened and may be written back are
    // packed again; the others keep the stream they have. With the setting, all PDF entries are
    // packed again from the file at their path.
    if (!hf && !(e[i].member && e[i].writeBack)) continue;
    char file[IP_COLLECTION_TEXT];
    snprintf(file, sizeof file, "%s", e[i].path);
    if (!hf) {
      // The member is saved to a new file, not over e[i].path, the file it was opened from.
      if (kvoTmpNameExt(file, sizeof file, ".pdf")) return ipdm::errOr(KVO_ERR_CREATE);
      if (int rc = ipDocSave(file, e[i].member, keepPages, rawCopy, noSubset, subsetParam, 1)) return rc;
      ipDocAddTempFile(top, file);
    }
    char deflate[IP_COLLECTION_TEXT];
    if (kvoTmpNameExt(deflate, sizeof deflate, ".pdf") || kvoCopyFile(file, deflate, nullptr))
      return ipdm::errOr(KVO_ERR_CREATE);
    ipDocAddTempFile(top, deflate);
    IPStream* s = _compressFile(top, deflate, nullptr, "szCollection");
    IPDict* ef = s ? ipdm::probeQuietDict(e[i].fileSpec, "EF") : nullptr;
    if (!ef) return ipdm::errOr(KVO_ERR_CREATE);
    ipdm::putName(ipStreamGetDict(s), "Subtype", "application/pdf");
    if (int rc = ipdm::putRef(ef, "F", ipStreamGetRef(s))) return rc;
    // The Unicode-named copy of the file is the same file: readers that prefer it would
    // otherwise keep seeing the member as it was.
    if (ipdm::probeRaw(ef, "UF"))
      if (int rc = ipdm::putRef(ef, "UF", ipStreamGetRef(s))) return rc;
  }
  return ipDocSave(path, top, keepPages, rawCopy, noSubset, subsetParam, 1);
}

// Finds the entry by the member's address, so only members already opened through the portfolio
// have a name here. The text lies inside the entry array and becomes invalid when adding, moving
// or deleting replaces or shifts it.
const char* ipDocGetCollectionEntryName(IPDoc* doc, IPDoc* portfolio) {
  if (!doc) return nullptr;
  IPDoc* in = portfolio ? portfolio : doc->parent;
  if (!in) return nullptr;
  IPCollectionEntry* e = entriesOf(in);
  for (int32_t i = 0; i < in->collectionCount; i++)
    if (e[i].member == doc) return e[i].name;
  return nullptr;
}

// The index is the current place in display order and changes when entries are moved, deleted or
// added; it should not be kept across such calls.
int32_t ipDocGetCollectionIndex(IPDoc* member) {
  if (!member || !member->parent) return -1;
  IPCollectionEntry* e = entriesOf(member->parent);
  for (int32_t i = 0; i < member->parent->collectionCount; i++)
    if (e[i].member == member) return i;
  return -1;
}

// Searches the portfolio that member belongs to, so a link in one file can be followed to a
// sibling. The comparison is exact, including case, and the first of several equal names is
// returned.
int32_t ipDocFindCollectionEntry(IPDoc* member, const char* name) {
  if (!member || !member->parent || !name) return -1;
  IPCollectionEntry* e = entriesOf(member->parent);
  for (int32_t i = 0; i < member->parent->collectionCount; i++)
    if (strcmp(e[i].name, name) == 0) return i;
  return -1;
}

// Accepts the portfolio or one of its members. Only opened members are asked, since an unopened
// one cannot have been edited; the portfolio's own modified flag plays no part in the answer.
int ipDocCollectionIsModified(IPDoc* doc) {
  IPDoc* top = doc && doc->parent ? doc->parent : doc;
  if (!top) return 0;
  IPCollectionEntry* e = entriesOf(top);
  for (int32_t i = 0; i < top->collectionCount; i++)
    if (e[i].member && ipDocIsModified(e[i].member)) return 1;
  return 0;
}

// An entry not yet open is opened just for the count and closed again, without becoming a member.
// For entries that are not PDFs, path is the placeholder, so its pages are counted. A file that
// does not open counts as 0.
int32_t ipDocGetCollectionEntryPageCount(IPDoc* portfolio, int32_t n) {
  if (!portfolio || n < 0 || n >= portfolio->collectionCount) return 0;
  IPCollectionEntry* e = &entriesOf(portfolio)[n];
  if (e->member) return ipDocGetPageCount(e->member);
  IPDoc* d = ipDocOpen(e->path);
  int32_t pages = d ? ipDocGetPageCount(d) : 0;
  ipDocFree(d);
  kvoClearError();
  return pages > 0 ? pages : 0;
}

int32_t ipDocGetCollectionPageCount(IPDoc* doc) {
  if (!doc) return 0;
  IPDoc* top = topOf(doc);
  // Outside a portfolio the document's own page count is the answer, so callers need not tell the
  // cases apart.
  if (top->collectionCount <= 0) return ipDocGetPageCount(doc);
  int32_t sum = 0;
  for (int32_t i = 0; i < top->collectionCount; i++) sum += ipDocGetCollectionEntryPageCount(top, i);
  return sum;
}

IPDoc* ipDocGetNextCollectionMember(IPDoc* member) {
  int32_t at = ipDocGetCollectionIndex(member);
  if (at < 0) return nullptr;
  IPDoc* parent = member->parent;
  // After the last entry the count wraps to the first: with 3 entries, index 2 leads to (2 + 1) %
  // 3 = 0. A portfolio of one returns the same member. The next entry is opened if needed and may
  // come back null when that fails.
  return ipDocGetCollectionMember(parent, (at + 1) % parent->collectionCount);
}

// Restores the state that loading sets up: PDF entries may be written back, placeholders may not.
void ipDocResetCollectionWriteBack(IPDoc* portfolio) {
  if (!portfolio) return;
  IPCollectionEntry* e = entriesOf(portfolio);
  for (int32_t i = 0; i < portfolio->collectionCount; i++) e[i].writeBack = e[i].kind == IP_COLLECTION_PDF;
}

// Sets the flag for all entries, whichever member was passed. Entries of other kinds get it too,
// but ipDocSaveCollection skips those by kind before it looks at the flag.
void ipDocSetCollectionWriteBack(IPDoc* doc, int value) {
  IPDoc* top = topOf(doc);
  if (!top) return;
  IPCollectionEntry* e = entriesOf(top);
  for (int32_t i = 0; i < top->collectionCount; i++) e[i].writeBack = value ? 1 : 0;
}

// Merges new files into the portfolio. The new Names array is filled from the old pairs and the
// records in turn, while a new entry array keeps the present entries at their places and puts the
// new files after them in the order given.
int ipDocAddToCollection(IPDoc* portfolio, const char* const* paths, int32_t count, int32_t* leftOut) {
  if (leftOut) *leftOut = 0;
  if (!portfolio || !paths || count <= 0) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  IPArray* old = ipDocGetEmbeddedFilesNames(portfolio);
  int32_t existing = ipArrayGetCount(old) / 2;
  kvoClearError();
  int32_t made = 0;
  IPCollectionFile* list = createCollectionData(paths, count, &made, existing, leftOut);
  // The error state was cleared above, so when none of the paths was usable this returns 0 and the
  // portfolio is unchanged; leftOut tells how many were passed over.
  if (!list) return kvoErrorCode();
  std::vector<IPCollectionFile> records(list, list + made);
  free(list);
  auto dropTemporary = [&records]() {
    for (const IPCollectionFile& r : records)
      if (r.temporary) unlink(r.path);
  };
  if (records.empty()) return 0;
  int32_t total = existing + static_cast<int32_t>(records.size());
  // Kept until the merge is done: a failure leaves the old array and entries in place.
  IPObj oldNames;
  IPObj* heldRaw = nullptr;
  IPDict* files = ipdm::probeQuietDict(ipdm::probeQuietDict(ipDocGetCatalog(portfolio), "Names"), "EmbeddedFiles");
  // The raw value is kept, which for an indirect array is the reference itself, so putting it back
  // restores the dictionary as it was.
  if (files) heldRaw = ipdm::probeRaw(files, "Names");
  if (heldRaw) oldNames = *heldRaw;
  IPDict* collection = collectionDict(portfolio);
  IPArray* array = collection ? ipDocNewEmbeddedFilesNames(portfolio, total) : nullptr;
  if (!array || ipDocSetCollectionSchema(portfolio, collection)) {
    dropTemporary();
    return ipdm::errOr(KVO_ERR_MEMORY);
  }
  size_t bytes = 0;
  auto* fresh = kvoSizeMul(static_cast<size_t>(total), sizeof(IPCollectionEntry), &bytes)
                    ? static_cast<IPCollectionEntry*>(kvoCalloc(bytes, "IPExternalFiles reloaded"))
                    : nullptr;
  // filled marks which places of the new array hold an entry. It stops two keys from claiming the
  // same entry and later shows which places to drop.
  std::vector<bool> filled(static_cast<size_t>(total), false);
  IPCollectionEntry* current = entriesOf(portfolio);
  int rc = fresh ? 0 : ipdm::errOr(KVO_ERR_MEMORY);
  int32_t pair = 0, k = 0;  // next existing pair, next record
  int32_t index = 0;        // next free pair of the new array
  while (!rc && (pair < existing || k < static_cast<int32_t>(records.size()))) {
    bool takeExisting = pair < existing;
    char* keyName = nullptr;
    if (takeExisting && k < static_cast<int32_t>(records.size())) {
      IPObj* key = ipArrayGet(old, 2 * pair);
      char16_t* t = key && key->type == IP_STRING ? ipString2ichar(key->u.string) : nullptr;
      keyName = t ? istrtoUTF8Alloc(t) : nullptr;
      free(t);
      // On a tie the existing pair goes first. The whole key is compared here, including any part
      // before a ">", not the shorter entry name.
      takeExisting = keyName && strcmp(keyName, records[k].name) <= 0;
      free(keyName);
    }
    if (takeExisting) {
      IPObj* key = ipArrayGet(old, 2 * pair);
      // Copying the raw value keeps the reference to the file specification, so the new array
      // points to the same object rather than to a copy.
      IPObj* value = ipArrayGetRaw(old, 2 * pair + 1);
      if (ipArrayPut(array, index, key) || ipArrayPut(array, index + 1, value)) {
        rc = ipdm::errOr(KVO_ERR_MEMORY);
        break;
      }
      char* name = key && key->type == IP_STRING ? entryName(key) : nullptr;
      for (int32_t i = 0; name && i < portfolio->collectionCount; i++) {
        // With two files of the same name, the first key takes the first entry and the second key,
        // finding that place filled, goes on to the next one.
        if (strcmp(current[i].name, name) != 0 || filled[static_cast<size_t>(i)]) continue;
        fresh[i] = current[i];
        // The place becomes the sort value, so the order now shown is kept even if the portfolio
        // was sorted by another field until now.
        if ((rc = ipCollectionSetSortValue(portfolio, fresh[i].fileSpec, i)) != 0) break;
        fresh[i].item = ipdm::probeQuietDict(fresh[i].fileSpec, "CI");
        filled[static_cast<size_t>(i)] = true;
        break;
      }
      free(name);
      pair++;
      index += 2;
      continue;
    }
    const IPCollectionFile& r = records[static_cast<size_t>(k)];
    bool asPdf = opensAsPdf(r.path);
    const char* mime = asPdf ? "/application/pdf" : ipCollectionMimeForPath(r.name);
    if (!asPdf && !mime[0]) {
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Not a portfolio file - '%s'", r.name);
      rc = KVO_ERR_FORMAT;
      break;
    }
    if ((rc = ipDocAddEmbeddedFile(portfolio, array, r.path, index, r.name, asPdf, mime, r.sort)) != 0) break;
    // The new entry reads the file it was made from (a copy of it, kept with the portfolio).
    int32_t at = r.sort < total ? r.sort : total - 1;
    IPCollectionEntry* e = &fresh[at];
    copyField(e->name, r.name);
    IPObj* spec = ipArrayGet(array, index + 1);
    e->fileSpec = spec && spec->type == IP_DICT ? spec->u.dict : nullptr;
    e->item = ipdm::probeQuietDict(e->fileSpec, "CI");
    e->kind = kindOf(e->name);
    char ext[IP_COLLECTION_EXT_MAX + 2], copy[IP_COLLECTION_TEXT];
    safeExt(e->name, ext);
    if (kvoTmpNameExt(copy, sizeof copy, ext) || kvoCopyFile(r.path, copy, nullptr)) {
      rc = ipdm::errOr(KVO_ERR_CREATE);
      break;
    }
    ipDocAddTempFile(portfolio, copy);
    if ((rc = placeEntryFile(portfolio, e, copy)) != 0) break;
    filled[static_cast<size_t>(at)] = true;
    // k moves on only after the record is finished. If a step fails before that, the clean-up
    // below starts at this record and deletes its temporary copy, while those of earlier records
    // already belong to the portfolio.
    if (r.temporary) ipDocAddTempFile(portfolio, r.path);
    k++;
    index += 2;
  }
  if (rc) {
    if (files && heldRaw) ipdm::put(files, "Names", &oldNames);
    free(fresh);
    for (size_t i = static_cast<size_t>(k); i < records.size(); i++)
      if (records[i].temporary) unlink(records[i].path);
    return rc;
  }
  // Keys that named no entry leave no hole in the entry array.
  int32_t n = 0;
  // n never runs ahead of i, so entries can be shifted down in the same array without overwriting
  // one that has yet to be read.
  for (int32_t i = 0; i < total; i++)
    if (filled[static_cast<size_t>(i)]) fresh[n++] = fresh[i];
  // Old entries' members moved into the new array; nothing else referred to the old one.
  free(current);
  portfolio->collection = fresh;
  portfolio->collectionCount = n;
  ipDocSetModified(portfolio);
  return 0;
}

// Removes entry n from both the Names array and the entry array. The other files keep their sort
// values; the gap does no harm, since only their relative order counts.
int ipDocDeletePortfolio(IPDoc* portfolio, int32_t n) {
  if (!portfolio || n < 0 || n >= portfolio->collectionCount) {
    IP_ERR(KVO_ERR_RANGE, "bad index for ipDocDeletePortfolio");
    return KVO_ERR_RANGE;
  }
  IPCollectionEntry* e = entriesOf(portfolio);
  IPArray* old = ipDocGetEmbeddedFilesNames(portfolio);
  int32_t pairs = ipArrayGetCount(old) / 2;
  int32_t gone = -1;
  // The entry array is in display order and the Names array is not, so n cannot be used as a pair
  // number; the pair is looked up by its entry name.
  for (int32_t p = 0; p < pairs && gone < 0; p++) {
    IPObj* key = ipArrayGet(old, 2 * p);
    char* name = key && key->type == IP_STRING ? entryName(key) : nullptr;
    if (name && strcmp(name, e[n].name) == 0) gone = p;
    free(name);
  }
  kvoClearError();
  if (gone >= 0) {
    // The old array was fetched earlier and is only read here; the remaining pairs are copied as
    // raw values, which keeps their references.
    IPArray* array = ipDocNewEmbeddedFilesNames(portfolio, pairs - 1);
    if (!array) return ipdm::errOr(KVO_ERR_MEMORY);
    int32_t to = 0;
    for (int32_t p = 0; p < pairs; p++) {
      if (p == gone) continue;
      if (ipArrayPut(array, to, ipArrayGetRaw(old, 2 * p)) || ipArrayPut(array, to + 1, ipArrayGetRaw(old, 2 * p + 1)))
        return ipdm::errOr(KVO_ERR_MEMORY);
      to += 2;
    }
  }
  // An open member is closed before the memmove below overwrites the entry that owns it.
  if (IPDoc* member = e[n].member) {
    member->parent = nullptr;
    ipDocFree(member);
  }
  memmove(&e[n], &e[n + 1], sizeof(IPCollectionEntry) * static_cast<size_t>(portfolio->collectionCount - n - 1));
  portfolio->collectionCount--;
  // The initial index follows its document. With entry 2 initial, deleting entry 1 turns it into
  // 1, and deleting entry 3 leaves it at 2. If the initial document itself goes, the first entry
  // takes over.
  if (portfolio->collectionInitial > n) portfolio->collectionInitial--;
  else if (portfolio->collectionInitial == n) portfolio->collectionInitial = 0;
  ipDocSetModified(portfolio);
  return 0;
}

// Moves one entry next to another, both given by their present indexes. For A B C D with from 0
// and to 2, before gives B A C D and otherwise B C A D.
int ipDocCollectionMoveEntry(IPDoc* portfolio, int32_t from, int32_t to, int before) {
  if (!portfolio || from < 0 || to < 0 || from >= portfolio->collectionCount || to >= portfolio->collectionCount ||
      from == to) {
    IP_ERR(KVO_ERR_RANGE, "bad index for ipDocCollectionMoveEntry");
    return KVO_ERR_RANGE;
  }
  int32_t count = portfolio->collectionCount;
  IPCollectionEntry* e = entriesOf(portfolio);
  size_t bytes = 0;
  auto* moved = kvoSizeMul(static_cast<size_t>(count), sizeof(IPCollectionEntry), &bytes)
                    ? static_cast<IPCollectionEntry*>(kvoCalloc(bytes, "IPExternalFiels"))
                    : nullptr;
  if (!moved) return ipdm::errOr(KVO_ERR_MEMORY);
  // The name is copied out because the old array is freed before the initial document is looked up
  // in the new one.
  char initialName[IP_COLLECTION_TEXT];
  copyField(initialName, e[portfolio->collectionInitial].name);
  int32_t k = 0;
  for (int32_t i = 0; i < count; i++) {
    if (i == from) continue;
    // The moved entry is skipped at its old place and inserted once beside the target. As from and
    // to differ, exactly count entries are written.
    if (i == to && before) moved[k++] = e[from];
    moved[k++] = e[i];
    if (i == to && !before) moved[k++] = e[from];
  }
  free(e);
  portfolio->collection = moved;
  for (int32_t i = 0; i < count; i++)
    if (strcmp(moved[i].name, initialName) == 0) {
      portfolio->collectionInitial = i;
      break;
    }
  IPDict* collection = collectionDict(portfolio);
  if (!collection) return ipdm::errOr(KVO_ERR_MEMORY);
  // The new order lasts only if the file is sorted by KestuSort when it is next loaded, so the
  // sort is switched to that field before the entries are numbered by their new places.
  if (int rc = ipDocSetCollectionSchema(portfolio, collection)) return rc;
  if (int rc = renumber(portfolio)) return rc;
  ipDocSetModified(portfolio);
  return 0;
}
