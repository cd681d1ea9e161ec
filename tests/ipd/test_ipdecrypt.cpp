// The standard security handler on files encrypted by qpdf (40 and 128-bit RC4, AES-128,
// AES-256 of revisions 5 and 6) with user, owner and wrong passwords, on hand-made Encrypt
// dictionaries (Identity filters, keys shorter than the algorithms read, Perms), on AES
// strings, SASLprep, PDFDocEncoding of passwords, and the save set-up checked by the reading
// side's own password checks.
#include <cstring>

#include "ipd/ipdecrypt.h"
#include "ipd/ipdecryptv5.h"
#include "ipd/ipfarray.h"
#include "ipd/ipparsecontext.h"
#include "xreftest.h"

namespace {

using xreftest::Files;
using xreftest::key;
using xreftest::PdfText;
using xreftest::streamData;
using xreftest::text;

const char kContent[] = "BT /F1 12 Tf 72 720 Td (Hello) Tj ET";

class Security : public Files {
 protected:
  std::string plainFile() {
    PdfText pdf;
    pdf.obj(1, "<< /Type /Catalog /Pages 2 0 R /Secret 5 0 R >>");
    pdf.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    pdf.obj(4, "<< /Length " + std::to_string(strlen(kContent)) + " >>\nstream\n" + kContent + "\nendstream");
    pdf.obj(5, "(secret text)");
    pdf.classicAll("/ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
    return write(pdf.data);
  }
  // The file encrypted by qpdf with the user password "user" and owner password "owner".
  std::string encrypted(const std::vector<std::string>& how) {
    std::string in = plainFile();
    std::string out = dir.file("enc" + std::to_string(serial++) + ".pdf");
    std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner"};
    argv.insert(argv.end(), how.begin(), how.end());
    argv.push_back(in);
    argv.push_back(out);
    tarvotest::RunResult r = tarvotest::runProgram(argv);
    EXPECT_TRUE(r.status == 0 || r.status == 3) << "qpdf " << r.status;
    return out;
  }
  static void expectReadable(IPDoc* doc) {
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    IPObj* secret = key(doc->catalog, "Secret");
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(text(ipDocGetObj(doc, secret->u.ref)), "secret text");
    IPObj* pages = ipDocGetObj(doc, key(doc->catalog, "Pages")->u.ref);
    IPObj* kids = key(pages->u.dict, "Kids");
    IPObj* page = ipArrayGet(kids->u.array, 0);
    IPObj* contents = ipDocGetObj(doc, key(page->u.dict, "Contents")->u.ref);
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(streamData(contents->u.stream), kContent);
  }
};

TEST_F(Security, FilesEncryptedByQpdf) {
  if (!tarvotest::haveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  struct Case {
    std::vector<std::string> how;
    int V, R, keyLength;
  } cases[] = {
      {{"40", "--"}, 1, 2, 5},
      {{"128", "--use-aes=n", "--"}, 2, 3, 16},
      {{"128", "--use-aes=y", "--"}, 4, 4, 16},
      {{"256", "--force-R5", "--"}, 5, 5, 32},
      {{"256", "--"}, 5, 6, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how[0] + " " + c.how[1]);
    std::string path = encrypted(c.how);
    setPassword(u"user");
    IPDoc* doc = openFile(path);
    expectReadable(doc);
    if (!doc) continue;
    EXPECT_EQ(doc->encrypted, 1);
    EXPECT_EQ(doc->fileSecurity.V, c.V);
    EXPECT_EQ(doc->fileSecurity.R, c.R);
    EXPECT_EQ(doc->fileSecurity.keyLength, c.keyLength);
    EXPECT_EQ(std::u16string(doc->fileSecurity.userPassword), u"user");
    EXPECT_EQ(memcmp(&doc->saveSecurity, &doc->fileSecurity, sizeof(IPSecurity)), 0);

    setPassword(u"owner");
    doc = openFile(path);
    expectReadable(doc);
    if (doc && c.V < 5) {
      // The user password decrypted from O: "user" and the padding, 32 units.
      char16_t thread[IP_PASSWORD_MAX + 1];
      ASSERT_EQ(ipGetUserPassword(thread), 32);
      EXPECT_EQ(std::u16string(thread, 4), u"user");
      EXPECT_EQ(thread[4], kIPPasswordPadding[0]);
      EXPECT_EQ(std::u16string(doc->fileSecurity.ownerPassword), u"owner");
    } else if (doc) {
      EXPECT_EQ(std::u16string(doc->fileSecurity.userPassword), u"owner");
    }

    // A wrong password, or none, names the password an opener asks for, at every revision.
    for (const char16_t* wrong : {u"wrong", u""}) {
      setPassword(wrong);
      EXPECT_EQ(openFile(path), nullptr);
      EXPECT_EQ(kvoErrorCode(), KVO_ERR_MISMATCH);
      EXPECT_STREQ(kvoErrorMessage(), "Invalid user password");
    }
  }
}

TEST_F(Security, TrailerWithoutID) {
  if (!tarvotest::haveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  // Encrypted with an empty identifier and written without /ID (a real producer's file): the
  // empty password opens it and the content decrypts.
  std::string corpusFile = tarvotest::corpusDir() + "/qpdf/invalid-id-xref.pdf";
  setPassword(u"");
  IPDoc* doc = openFile(corpusFile);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  IPObj* contents = ipDocGetObj(doc, ipRefPack(4, 0));
  ASSERT_TRUE(contents && contents->type == IP_STREAM);
  EXPECT_NE(streamData(contents->u.stream).find("(Potato) Tj"), std::string::npos);

  // A file whose keys hash its /ID, with the /ID taken out: no password fits, and the missing
  // /ID is the error.
  std::string data = tarvotest::readFile(encrypted({"128", "--use-aes=n", "--"}));
  size_t id = data.rfind("/ID [");
  ASSERT_NE(id, std::string::npos);
  size_t end = data.find(']', id);
  data.replace(id, end + 1 - id, std::string(end + 1 - id, ' '));
  setPassword(u"user");
  EXPECT_EQ(open(data), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_MISSING_KEY);
  EXPECT_STREQ(kvoErrorMessage(), "/ID missing from trailer. Cannot decrypt");
}

// A file whose Encrypt dictionary is `encrypt` (object 9) and whose object 5 is (plain).
std::string withEncrypt(const std::string& encrypt) {
  PdfText pdf;
  pdf.obj(1, "<< /Type /Catalog /Pages 2 0 R /Secret 5 0 R >>");
  pdf.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.obj(5, "(plain)");
  pdf.obj(9, encrypt);
  std::vector<int> nums = {1, 2, 5, 9};
  pdf.classic(nums, "<< /Size 10 /Root 1 0 R /Encrypt 9 0 R /ID [<0011> <0011>] >>");
  return pdf.data;
}

TEST_F(Security, IdentityFiltersKeepTheRealPasswords) {
  // StmF and StrF Identity: nothing is encrypted and no password is needed. O and U are
  // hashes; they never become the passwords (a save would otherwise break the user password).
  std::string data = withEncrypt(
      "<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4 /CF << /StdCF << /CFM /AESV2 /Length 16 >> >>"
      " /StmF /Identity /StrF /Identity /EFF /StdCF /O <0102030405060708090a0b0c0d0e0f10> /U <11121314> >>");
  setPassword(u"anything");
  IPDoc* doc = open(data);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(text(ipDocGetObj(doc, key(doc->catalog, "Secret")->u.ref)), "plain");
  EXPECT_EQ(doc->fileSecurity.userPasswordLength, 0);
  EXPECT_EQ(doc->fileSecurity.ownerPasswordLength, 0);
  EXPECT_EQ(doc->saveSecurity.userPasswordLength, 0);
}

TEST_F(Security, ShortKeysAreRefused) {
  struct Case {
    std::string encrypt;
    int code;
    const char* message;
  } cases[] = {
      {"<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <0102> /U <0102> >>", KVO_ERR_SYNTAX,
       "Owner key not correct length"},
      {"<< /Filter /Standard /V 5 /R 6 /P -4 /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF /StrF /StdCF"
       " /O <0102> /U <0102> /OE <01> /UE <01> /Perms <01> >>",
       KVO_ERR_SYNTAX, "Owner key not correct length"},
      {"<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <" + std::string(64, 'a') + "> /U <0102> >>",
       KVO_ERR_SYNTAX, "User key not correct length"},
      {"<< /Filter /Standard /V 2 /R 3 /P -4 /U <0102> >>", KVO_ERR_MISSING_KEY, "No owner key in encrypt dict"},
      {"<< /Filter /Other /V 2 /R 3 >>", KVO_ERR_INVALID_ARG, "Encryption filter 'Other' not supported"},
      {"<< /Filter /Standard /R 3 >>", KVO_ERR_MISSING_KEY, "/V (Version) missing from encryption"},
      {"<< /Filter /Standard /V 4 /R 4 >>", KVO_ERR_MISSING_KEY, "/CF missing from Encrypt V4 dictionary"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open(withEncrypt(c.encrypt)), nullptr) << c.encrypt;
    EXPECT_EQ(kvoErrorCode(), c.code) << c.encrypt;
    EXPECT_STREQ(kvoErrorMessage(), c.message);
  }
}

// An Encrypt dictionary made in a new document from PDF text.
IPDict* dictOf(IPDoc* doc, const std::string& source) {
  ipParseContextReset(doc->parseContext);
  IPSTRING* s = ipStringCreate(nullptr, source.data(), static_cast<uint32_t>(source.size()));
  IPStream* st = ipStreamCreate(nullptr, nullptr);
  ipStreamSetFeed(st, ipStringFeedCreate(s, nullptr));
  ipInterpretFeed(doc->parseContext, st, 1);
  ipStreamFreeFeeds(st);
  ipStreamFree(st);
  free(s);
  IPObj* v = ipParseContextPop(doc->parseContext);
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

std::string hexOf(const uint8_t* b, size_t n) {
  std::string out = "<";
  char two[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(two, sizeof two, "%02x", b[i]);
    out += two;
  }
  return out + ">";
}

TEST_F(Security, PermsCheck) {
  IPDoc* doc = ipDocNew();
  IPSecurity sec = {};
  for (int i = 0; i < 32; i++) sec.fileKey[i] = static_cast<uint8_t>(i * 7);
  uint8_t block[16] = {0xfc, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 'T', 'a', 'd', 'b', 1, 2, 3, 4};
  uint8_t perms[16];
  CRijndael aes;
  aes.setKey(sec.fileKey, nullptr, 32);
  aes.encryptBlock(block, perms);
  CRijndael cipher;
  IPDict* good = dictOf(doc, "<< /P -4 /Perms " + hexOf(perms, 16) + " >>");
  EXPECT_EQ(ipSecurityCheckPerms(&sec, &cipher, good), 0);
  EXPECT_EQ(sec.P, -4);
  IPDict* otherP = dictOf(doc, "<< /P -8 /Perms " + hexOf(perms, 16) + " >>");
  EXPECT_EQ(ipSecurityCheckPerms(&sec, &cipher, otherP), KVO_ERR_PARSE);
  EXPECT_STREQ(kvoErrorMessage(), "P key validation error");
  block[9] = 'x';
  aes.encryptBlock(block, perms);
  IPDict* bad = dictOf(doc, "<< /P -4 /Perms " + hexOf(perms, 16) + " >>");
  EXPECT_EQ(ipSecurityCheckPerms(&sec, &cipher, bad), KVO_ERR_PARSE);
  EXPECT_STREQ(kvoErrorMessage(), "Decrypted Permissions validation Error");
  IPDict* shortPerms = dictOf(doc, "<< /P -4 /Perms <0102030405> >>");
  EXPECT_EQ(ipSecurityCheckPerms(&sec, &cipher, shortPerms), KVO_ERR_SYNTAX);
  ipDocFree(doc);
}

TEST_F(Security, ShortV5KeysAreRefused) {
  // A U that accepts the empty password, with UE, OE and Perms too short to read.
  IPDoc* doc = ipDocNew();
  uint8_t salts[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t u[48];
  ipSecurityHashV5(reinterpret_cast<const uint8_t*>(""), 0, salts, nullptr, u, 6);
  memcpy(u + 32, salts, 16);
  IPDict* encrypt = dictOf(doc, "<< /P -4 /U " + hexOf(u, 48) + " /UE <0102> /Perms <01> >>");
  IPSecurity sec = {};
  sec.V = 5;
  sec.R = 6;
  EXPECT_EQ(ipSecurityCheckUserV5(&sec, encrypt, u"", 0), KVO_ERR_SYNTAX);
  EXPECT_STREQ(kvoErrorMessage(), "UE key not correct length");
  EXPECT_EQ(ipSecurityCheckUserV5(&sec, encrypt, u"x", 1), KVO_ERR_MISMATCH);
  IPDict* u40 = dictOf(doc, "<< /P -4 /U " + hexOf(u, 40) + " >>");
  EXPECT_EQ(ipSecurityCheckUserV5(&sec, u40, u"", 0), KVO_ERR_SYNTAX);
  EXPECT_STREQ(kvoErrorMessage(), "User key not correct length");
  // An O that accepts the empty owner password, with OE too short to read.
  uint8_t o[48];
  memcpy(o + 32, salts, 16);
  ipSecurityHashV5(reinterpret_cast<const uint8_t*>(""), 0, o + 32, u, o, 6);
  IPDict* shortOE = dictOf(doc, "<< /P -4 /O " + hexOf(o, 48) + " /U " + hexOf(u, 48) + " /OE <0102> >>");
  EXPECT_EQ(ipSecurityCheckOwnerV5(&sec, shortOE, u"", 0), KVO_ERR_SYNTAX);
  EXPECT_STREQ(kvoErrorMessage(), "OE key not correct length");
  ipDocFree(doc);
}

TEST_F(Security, AesStrings) {
  uint8_t key[32];
  for (int i = 0; i < 32; i++) key[i] = static_cast<uint8_t>(i);
  uint32_t n = 16;
  uint8_t sixteen[16] = {0};
  uint8_t* e = aesEncrypt(key, 32, sixteen, &n);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(n, 48u);  // IV, one data block, one block of padding
  free(e);
  n = 0;
  e = aesEncrypt(key, 32, sixteen, &n);
  EXPECT_EQ(n, 32u);

  IPDoc* doc = ipDocNew();
  doc->fileSecurity.V = 5;
  doc->fileSecurity.filters[2].method = IP_CRYPT_AES256;
  memcpy(doc->fileSecurity.fileKey, key, 32);
  // IV plus a block of padding only: the plaintext is empty.
  IPSTRING* s = ipStringCreate(nullptr, e, n);
  ASSERT_EQ(ipSecurityDecryptString(doc, s, 1, 0), 0);
  EXPECT_EQ(s->length, 0u);
  free(s);
  free(e);
  // Exactly 16 bytes (the vector only) stay as they are.
  s = ipStringCreate(nullptr, sixteen, 16);
  ipSecurityDecryptString(doc, s, 1, 0);
  EXPECT_EQ(s->length, 16u);
  free(s);
  // A round trip, and a tail that is not a whole block is dropped without being read past.
  const char* msg = "an AES string of some length";
  n = static_cast<uint32_t>(strlen(msg));
  e = aesEncrypt(key, 32, reinterpret_cast<const uint8_t*>(msg), &n);
  s = ipStringCreate(nullptr, e, n);
  ipSecurityDecryptString(doc, s, 1, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s->bytes), s->length), msg);
  free(s);
  s = ipStringCreate(nullptr, e, n - 5);
  ipSecurityDecryptString(doc, s, 1, 0);
  EXPECT_EQ(s->length % 16, 0u);
  EXPECT_LT(s->length, 32u);
  free(s);
  free(e);
  ipDocFree(doc);
}

TEST_F(Security, PasswordPreparation) {
  uint8_t out[128];
  ASSERT_EQ(ipSecuritySASLprep(u"p\u00e4ss", 4, out), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "p\xc3\xa4ss");
  // Non-ASCII space maps to space.
  ASSERT_EQ(ipSecuritySASLprep(u"a\u00a0b", 3, out), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "a b");
  // 127 characters of two UTF-8 bytes each: cut to 127 bytes.
  std::u16string longPw(127, u'\u00e9');
  ASSERT_EQ(ipSecuritySASLprep(longPw.c_str(), 127, out), 0);
  EXPECT_EQ(strlen(reinterpret_cast<char*>(out)), 127u);
  // A prohibited control character.
  EXPECT_EQ(ipSecuritySASLprep(u"a\u0007", 2, out), KVO_ERR_PASSWORD);
  EXPECT_STREQ(kvoErrorMessage(), "Could not convert password using RFC 3454");
  // Printable ASCII is kept as it is (the empty password too, and cut to 127 bytes); DEL and
  // the characters around the printable range go through the profile.
  struct {
    std::u16string in;
    std::string out;
    int rc;
  } cases[] = {{u"", "", 0},
               {u" !\"#azAZ09~", " !\"#azAZ09~", 0},
               {std::u16string(128, u'x'), std::string(127, 'x'), 0},
               {u"a\u007f", "", KVO_ERR_PASSWORD},
               {u"a\u001f", "", KVO_ERR_PASSWORD},
               {u"\u00adab", "ab", 0}};  // soft hyphen maps to nothing
  for (const auto& c : cases) {
    out[0] = 'z';
    EXPECT_EQ(ipSecuritySASLprep(c.in.c_str(), static_cast<int32_t>(c.in.size()), out), c.rc);
    if (c.rc == 0) EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), c.out);
  }

  EXPECT_EQ(ipUnicodeToPDFDoc(u'A'), 'A');
  EXPECT_EQ(ipUnicodeToPDFDoc(0x2022), 0x80);
  EXPECT_EQ(ipUnicodeToPDFDoc(0x20AC), 0xA0);
  EXPECT_EQ(ipUnicodeToPDFDoc(0xFB01), 0x93);
  EXPECT_EQ(ipUnicodeToPDFDoc(0x02D8), 0x18);
  EXPECT_EQ(ipUnicodeToPDFDoc(0x4E2D), 127);
  std::u16string pw33(33, u'x');
  int32_t n = 33;
  char* bytes = convertiPassword2PDFDocEnc(pw33.c_str(), &n);
  EXPECT_EQ(n, 32);
  EXPECT_EQ(strlen(bytes), 32u);
  free(bytes);
}

TEST_F(Security, SaveSetupMakesKeysTheChecksAccept) {
  struct Case {
    int V, R;
  } cases[] = {{1, 2}, {2, 3}, {4, 4}, {5, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.R);
    IPDoc* doc = ipDocNew();
    doc->xref->trailer = dictOf(doc, "<< /ID [<aabbccdd> <aabbccdd>] >>");
    IPSecurity& save = doc->saveSecurity;
    save.V = static_cast<uint8_t>(c.V);
    save.R = static_cast<uint8_t>(c.R);
    save.encryptMetadata = 1;
    save.P = -4;
    save.changed = 1;
    memcpy(save.userPassword, u"u-pw", 8);
    save.userPasswordLength = 4;
    memcpy(save.ownerPassword, u"o-pw", 8);
    save.ownerPasswordLength = 4;
    save.filterCount = 3;
    save.filters[0].name = ipNameFromStr("Identity");
    if (c.V >= 4) {
      IPCryptFilter std = {c.V == 4 ? IP_CRYPT_AES128 : IP_CRYPT_AES256, 0, 0, ipNameFromStr("StdCF")};
      save.filters[1] = save.filters[2] = std;
    } else {
      save.filters[1].method = save.filters[2].method = IP_CRYPT_RC4;
    }
    ASSERT_EQ(ipSecuritySetupSave(doc, &save), 0) << kvoErrorMessage();
    IPObj* encObj = ipDocGetObj(doc, ipXRefGetEncryptRef(doc));
    ASSERT_NE(encObj, nullptr);
    IPDict* encrypt = encObj->u.dict;
    EXPECT_EQ(key(encrypt, "R")->u.i, c.R);
    if (c.V >= 4) {
      EXPECT_NE(key(encrypt, "CF"), nullptr);
    }
    IPSecurity check = {};
    check.V = save.V;
    check.R = save.R;
    check.keyLength = save.keyLength;
    check.encryptMetadata = 1;
    ASSERT_EQ(ipSecurityCheckUserPassword(&check, doc->xref->trailer, encrypt, u"u-pw", 4), 0) << kvoErrorMessage();
    EXPECT_EQ(memcmp(check.fileKey, save.fileKey, save.keyLength), 0);
    IPSecurity owner = check;
    owner.userPasswordLength = 0;
    ASSERT_EQ(ipSecurityCheckOwnerPassword(&owner, doc->xref->trailer, encrypt, u"o-pw", 4), 0) << kvoErrorMessage();
    EXPECT_EQ(memcmp(owner.fileKey, save.fileKey, save.keyLength), 0);
    EXPECT_EQ(ipSecurityCheckUserPassword(&check, doc->xref->trailer, encrypt, u"o-pw!", 5), KVO_ERR_MISMATCH);
    ipDocFree(doc);
  }
}

TEST_F(Security, UnknownCryptFilterFallsBackToTheStreamFilter) {
  IPSecurity sec = {};
  sec.filterCount = 3;
  sec.filters[0].name = ipNameFromStr("Identity");
  sec.filters[1].name = ipNameFromStr("StdCF");
  sec.filters[1].method = IP_CRYPT_AES128;
  EXPECT_EQ(ipSecurityFindCryptFilter(&sec, ipNameFromStr("Missing")), &sec.filters[1]);
  EXPECT_EQ(ipSecurityFindCryptFilter(&sec, ipNameFromStr("Identity")), &sec.filters[0]);
}

}  // namespace
