// fuzz-lib: tarvo_ipd
// The whole document pipeline over outside bytes: open (with or without a password), load
// every object and read every stream (or leave the loading to the writer), save the document
// into memory (classic table or cross-reference stream, plain or encrypted), open the saved
// bytes again and load every object of that. Saved straight after the open, the writer loads
// each object into its own arena: a damaged object must leave nothing behind when that arena
// is reset. Input: one flag byte (1: a password follows, 2: classic table, 4: encrypt the
// save, 8: AES-256 rather than RC4-128, 16: save before anything was loaded), then when asked
// one length byte and that many password bytes (at most 32, each a character), then the PDF
// file (opened through a memory file's /proc path).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipxref.h"

namespace {

constexpr int64_t kMaxStreamBytes = int64_t{1} << 20;
constexpr size_t kMaxObjects = 5000;
constexpr size_t kMaxPassword = 32;

void loadEverything(IPDoc* doc) {
  tarvofuzz::loadObjects(doc, kMaxObjects, kMaxStreamBytes);
  kvoClearError();
}

IPDoc* openBytes(const uint8_t* data, size_t size, const std::u16string& password) {
  ipSetUserPassword(password.empty() ? nullptr : password.c_str(), static_cast<int32_t>(password.size()));
  ipSetOwnerPassword(nullptr, 0);
  tarvofuzz::MemFile mem("pipeline-fuzz", data, size);
  if (!mem.ok()) return nullptr;
  IPDoc* doc = ipDocOpen(mem.path());
  kvoClearError();
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarvofuzz::engineReady() || size < 1) return 0;
  uint8_t flags = data[0];
  size_t at = 1;
  std::u16string password;
  if (flags & 1) {
    if (size < 2) return 0;
    size_t length = data[1] % (kMaxPassword + 1);
    at = 2 + length;
    if (size < at) return 0;
    for (size_t i = 0; i < length; i++) password.push_back(data[2 + i]);
  }
  IPDoc* doc = openBytes(data + at, size - at, password);
  if (!doc) return 0;
  // Saved straight after the open, the writer loads every object itself, into its own arena.
  if (!(flags & 16)) loadEverything(doc);

  // The settings of a save by the program.
  ipSetAppName("Tarvo");
  ipSetAppVersion("1.0.0");
  ipSetAppPlatform("Linux");
  ipSetAssignUIDs(0);
  ipSetSavePDF14(flags & 2 ? 1 : 0);
  std::u16string savedPassword;
  if (flags & 4) {
    int kind = flags & 8 ? 5 : 2;
    savedPassword = u"user";
    std::u16string owner = u"owner";
    ipDocSetEncryption(doc, kind);
    ipDocSetUserPassword(doc, savedPassword.c_str(), static_cast<int>(savedPassword.size()), 1);
    ipDocSetOwnerPassword(doc, owner.c_str(), static_cast<int>(owner.size()), 1);
  }
  KVOBuffer* saved = kvoBufferCreateX();
  IPSerialise* s = saved ? ipSerialiseCreate(nullptr, doc) : nullptr;
  int rc = -1;
  if (s) {
    ipSerialiseSetOptions(s, 0, 0, 0, 0, 1);
    ipSerialiseSetMemoryOutput(s, saved);
    rc = ipSerialise(s);  // frees the serialiser
  }
  kvoClearError();
  ipDocFree(doc);
  if (rc == 0) {
    IPDoc* again = openBytes(kvoBufferGetData(saved), kvoBufferGetLength(saved), savedPassword);
    if (again) {
      loadEverything(again);
      ipDocFree(again);
    }
  }
  kvoBufferFree(saved);
  ipSetSavePDF14(0);
  kvoClearError();
  return 0;
}
