// Tests of the application's security settings: edit levels and the modify/comment answers
// by level and V, print, copy and accessibility bits by revision, encryption kinds, password
// tests on real encrypted files, and a change of permissions alone on an AES-256 file (the
// kept keys with a new P and Perms, checked by qpdf).
#include <gtest/gtest.h>

#include <string>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdecrypt.h"
#include "ipd/ipdoc.h"
#include "ipd/ipnametree.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "support/testsupport.h"

namespace {

using tarvotest::runProgram;
using tarvotest::TempDir;

std::u16string u16(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; p++) out.push_back(static_cast<char16_t>(static_cast<uint8_t>(*p)));
  return out;
}

class SaveSecurity : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  IPDoc* doc = nullptr;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    ipSetAssignUIDs(0);
    doc = ipDocNew();
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    ipDocFree(doc);
    ipdTerminate();
  }
  IPSecurity* settings() { return ipDocSaveSettings(doc); }
  void setRevision(int v, int r, int32_t p) {
    settings()->V = static_cast<uint8_t>(v);
    settings()->R = static_cast<uint8_t>(r);
    settings()->P = p;
  }
  IPDoc* open(const char* name, const char* password) {
    std::u16string pw = u16(password);
    ipSetUserPassword(pw.c_str(), static_cast<int32_t>(pw.size()));
    IPDoc* d = ipDocOpen((tarvotest::corpusDir() + "/" + name).c_str());
    ipSetUserPassword(nullptr, 0);
    return d;
  }
};

TEST_F(SaveSecurity, EditLevelsByRevision) {
  // R 3: every level reads back; R 2 has no assembly or form-only levels.
  for (int level = 0; level <= 5; level++) {
    setRevision(2, 3, 0xFFFC);
    ipDocSetEditLevel(doc, level);
    EXPECT_EQ(ipDocGetEditLevel(doc), level) << level;
  }
  setRevision(1, 2, 0xFFFC);
  ipDocSetEditLevel(doc, 2);
  EXPECT_EQ(settings()->P & (0x8 | 0x20 | 0x100 | 0x400), 0);
  EXPECT_EQ(ipDocGetEditLevel(doc), 0);
  ipDocSetEditLevel(doc, 5);
  EXPECT_EQ(settings()->P & 0x128, 0x128);
  EXPECT_TRUE(ipDocCanEditContent(doc));
}

TEST_F(SaveSecurity, ModifyAndCommentByLevelAndVersion) {
  // level: {modify with V != 2, with V 2, comment with V != 2, with V 2}
  const int table[6][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {1, 1, 1, 1}};
  for (int level = 0; level <= 5; level++) {
    for (int v2 = 0; v2 < 2; v2++) {
      setRevision(v2 ? 2 : 4, v2 ? 3 : 4, 0xFFFC);
      ipDocSetEditLevel(doc, level);
      EXPECT_EQ(ipDocCanModify(doc), table[level][v2]) << level << " V2 " << v2;
      EXPECT_EQ(ipDocCanComment(doc), table[level][2 + v2]) << level << " V2 " << v2;
      // The program's questions: page changes as modify; comments and fields by level.
      EXPECT_EQ(ipDocUserMayChangePages(doc), table[level][v2]) << level << " V2 " << v2;
      int annotate = v2 ? (level == 4 || level == 5) : (level != 2 && level != 3);
      EXPECT_EQ(ipDocUserMayAnnotate(doc), annotate) << level << " V2 " << v2;
    }
  }
}

TEST_F(SaveSecurity, PrintCopyAndAccessibilityBits) {
  for (int r : {2, 3}) {
    setRevision(r == 2 ? 1 : 2, r, 0xFFFC);
    ipDocSetPrintPermission(doc, 1, 0);
    int high = -1;
    EXPECT_EQ(ipDocGetPrintPermission(doc, &high), 1);
    EXPECT_EQ(settings()->P & 0x4, 0x4);
    EXPECT_EQ(settings()->P & 0x800, 0);
    EXPECT_EQ(high, r == 2 ? 1 : 0) << r;
    ipDocSetPrintPermission(doc, 0, 1);
    EXPECT_EQ(ipDocGetPrintPermission(doc, nullptr), 0);
    ipDocSetAccessibilityPermission(doc, 0);
    EXPECT_EQ(settings()->P & (r == 2 ? 0x10 : 0x200), 0);
    EXPECT_EQ(ipDocGetAccessibilityPermission(doc), 0);
    ipDocSetCopyPermission(doc, 1);
    EXPECT_EQ(ipDocGetCopyPermission(doc), 1);
  }
  // Extraction: always from a document that is not encrypted, else by the copy bit.
  settings()->encrypted = 0;
  settings()->P = 0;
  EXPECT_EQ(ipDocCanExtract(doc), 1);
  settings()->encrypted = 1;
  EXPECT_EQ(ipDocCanExtract(doc), 0);
  ipDocSetCopyPermission(doc, 1);
  EXPECT_EQ(ipDocCanExtract(doc), 1);
  EXPECT_EQ(ipDocCanExtract(nullptr), 0);
}

TEST_F(SaveSecurity, EncryptionKinds) {
  struct Case {
    int kind, v, r, method;
  } cases[] = {{1, 1, 2, 0}, {2, 2, 3, 0}, {3, 3, 3, 0}, {4, 4, 4, 2}, {5, 5, 6, 3}};
  for (const Case& c : cases) {
    ipDocSetEncryption(doc, c.kind);
    if (c.kind == 4) ipDocSetAES(doc, 1);
    int r = 0;
    EXPECT_EQ(ipDocGetEncryption(doc, &r), c.v);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(settings()->encrypted, 1);
    EXPECT_EQ(settings()->encryptMetadata, 1);
    if (c.method) {
      EXPECT_EQ(settings()->filters[2].method, c.method);
      EXPECT_STREQ(ipNameGetStr(settings()->filters[2].name), "StdCF");
    }
    ipDocSetEncryption(doc, 0);
    EXPECT_EQ(settings()->encrypted, 0);
  }
  EXPECT_TRUE(ipDocIsModified(doc));
}

TEST_F(SaveSecurity, PasswordsOfAnOpenedFile) {
  // Opens without a user password: the user password reads as empty.
  IPDoc* d = open("qpdf/enc-R2,V1,O=master.pdf", "");
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  char16_t out[128];
  EXPECT_EQ(ipDocGetUserPassword(d, out), 0);
  EXPECT_TRUE(ipDocUserPasswordEmpty(d));
  EXPECT_FALSE(ipDocCheckOwnerPassword(d, u"wrong", 5));
  EXPECT_TRUE(ipDocCheckOwnerPassword(d, u"master", 6));
  EXPECT_TRUE(ipDocHasOwnerRights(d));
  // A new owner password is checked against itself, no longer against the file.
  ipDocSetOwnerPassword(d, u"fresh", 5, 1);
  EXPECT_TRUE(ipDocCheckOwnerPassword(d, u"fresh", 5));
  EXPECT_FALSE(ipDocCheckOwnerPassword(d, u"master", 6));
  ipDocFree(d);

  d = open("qpdf/enc-R3,V2,U=view,O=master.pdf", "view");
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  EXPECT_FALSE(ipDocUserPasswordEmpty(d));
  EXPECT_EQ(ipDocGetUserPassword(d, out), 4);
  EXPECT_EQ(std::u16string(out), u"view");
  EXPECT_FALSE(ipDocHasOwnerRights(d));
  EXPECT_FALSE(ipDocHasOwnerRights(d));  // the refusal is kept...
  EXPECT_TRUE(ipDocCheckOwnerPassword(d, u"master", 6));
  EXPECT_TRUE(ipDocHasOwnerRights(d));  // ...until the owner password is proved
  ipDocFree(d);
  // A refusal is asked again once the passwords change.
  d = open("qpdf/enc-R3,V2,U=view,O=master.pdf", "view");
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  EXPECT_FALSE(ipDocHasOwnerRights(d));
  ipDocSetOwnerPassword(d, u"fresh", 5, 1);
  EXPECT_TRUE(ipDocHasOwnerRights(d));
  ipDocFree(d);
}

TEST_F(SaveSecurity, PermissionsAloneOnAES256FileAreWritten) {
  TempDir dir;
  IPDoc* d = open("qpdf/enc-XI-R6,V5,O=master.pdf", "");
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  ASSERT_EQ(ipDocGetPrintPermission(d, nullptr), 0);
  ipDocSetPrintPermission(d, 1, 1);
  ipDocSetCopyPermission(d, 1);
  int32_t wanted = ipDocSaveSettings(d)->P;
  std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(d);
  tarvotest::RunResult r = runProgram({"qpdf", "--show-encryption", out});
  EXPECT_NE(r.out.find("R = 6"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("P = " + std::to_string(wanted | 0xF0C0)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("print high resolution: allowed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("extract for any purpose: allowed"), std::string::npos) << r.out;
  EXPECT_EQ(runProgram({"qpdf", "--check", out}).status, 0);
  d = ipDocOpen(out.c_str());  // Perms validates against the new P
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPrintPermission(d, nullptr), 1);
  ipDocFree(d);
}

}  // namespace
