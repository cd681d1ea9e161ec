// Signature fields: whether a document carries signatures (SigFlags bit 1 with a non-empty
// Fields array, bit 2 append-only), and its signature fields in Fields order: FT inherited from
// a parent, a field with widget kids, a merged field and widget, an unsigned field, fields of
// other types left out, a Fields tree that names itself again; what the V dictionary says.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipfdict.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipformadd.h"
#include "ipd/ipfstream.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"

namespace {

class DigSig : public dmtest::DocTest {};

// Two pages (3, 4); the AcroForm is object 5.
std::string sigDoc(const std::string& form) {
  std::vector<std::string> b = dmtest::pagesDoc(
      2, "/AcroForm 5 0 R",
      {
          form,  // 5
          // 6: signed, merged field and widget on page 2.
          "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) /Rect [0 0 10 10] /P 4 0 R /V 7 0 R >>",
          "<< /Type /Sig /Name (Jane Signer) /M (D:20240305143000+01'00') /Reason (Agreed) >>",  // 7
          // 8: a parent giving FT to 9 (a field with a widget kid, unsigned) and a text field 11.
          "<< /FT /Sig /T (Group) /Kids [9 0 R 11 0 R] >>",
          "<< /T (Witness) /Parent 8 0 R /Kids [10 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [0 0 5 5] >>",  // 10, on page 1
          "<< /T (Name) /FT /Tx /Parent 8 0 R >>",                              // 11
      });
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R] >>";
  b[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>";
  return dmtest::makePdf(b);
}

TEST_F(DigSig, DocumentCarriesSignatures) {
  struct Case {
    const char* form;
    bool has;
    int appendOnly;
  } cases[] = {
      {"<< /SigFlags 3 /Fields [6 0 R] >>", true, 1},
      {"<< /SigFlags 1 /Fields [6 0 R] >>", true, 0},
      {"<< /SigFlags 2 /Fields [6 0 R] >>", false, 1},  // bit 1 missing
      {"<< /SigFlags 1 /Fields [] >>", false, 0},
      {"<< /Fields [6 0 R] >>", false, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    IPDoc* d = open(sigDoc(c.form), "s" + std::to_string(n++) + ".pdf");
    ASSERT_TRUE(d);
    int appendOnly = -1;
    EXPECT_EQ(ipDocHasSignatures(d, &appendOnly), c.has) << c.form;
    EXPECT_EQ(appendOnly, c.appendOnly) << c.form;
    if (!c.has) {
      EXPECT_EQ(ipDocSignatureFields(d).getCount(), 0) << c.form;
    }
  }
  EXPECT_FALSE(ipDocHasSignatures(nullptr, nullptr));
}

TEST_F(DigSig, FieldsInOrderWithTheirState) {
  // The Fields array names field 8 twice and itself through a cycle: each field once.
  IPDoc* d = open(sigDoc("<< /SigFlags 1 /Fields [6 0 R 8 0 R 8 0 R] >>"));
  ASSERT_TRUE(d);
  ipDocSignatureFields sigs(d);
  ASSERT_EQ(sigs.getCount(), 2);
  const ipDocSignatureField* a = sigs.getNth(0);
  EXPECT_TRUE(a->isSigned());
  EXPECT_EQ(a->getFieldName(), "Approval");
  EXPECT_EQ(a->getSignerName(), "Jane Signer");
  EXPECT_EQ(a->getReason(), "Agreed");
  EXPECT_EQ(a->getLocation(), "");
  EXPECT_EQ(a->getSigningTime(), "2024-03-05 14:30:00");
  EXPECT_EQ(a->page, 1);
  EXPECT_EQ(a->widget, a->field);
  const ipDocSignatureField* b = sigs.getNth(1);
  EXPECT_FALSE(b->isSigned());
  EXPECT_EQ(b->getFieldName(), "Witness");
  EXPECT_EQ(b->getSignerName(), "");
  EXPECT_EQ(b->getSigningTime(), "");
  EXPECT_EQ(b->widget, dict(d, 10));
  EXPECT_EQ(b->page, 0);
  EXPECT_EQ(sigs.getNth(2), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
}


// Loading the signatures to verify: signed signature fields of Fields and their Kids, each
// SubFilter its class, DocTimeStamp accepted and not listed, the errors of the load.
TEST_F(DigSig, LoadChoosesClassesAndReportsErrors) {
  auto doc = [&](const std::string& values, const std::string& name) {
    // 5: a parent with kids 6 and 7 (a signed field, a time stamp); 8: a top-level signed field.
    std::vector<std::string> b = dmtest::pagesDoc(
        1, "/AcroForm 4 0 R",
        {"<< /SigFlags 3 /Fields [5 0 R 8 0 R] >>",
         "<< /FT /Sig /T (Group) /Kids [6 0 R 7 0 R] >>",
         "<< /Subtype /Widget /T (A) /Parent 5 0 R /Rect [0 0 0 0] /V " + values.substr(0, values.find('|')) + " >>",
         "<< /Subtype /Widget /T (B) /Parent 5 0 R /Rect [0 0 0 0] /V << /Filter /Adobe.PPKLite /Type "
         "/DocTimeStamp /SubFilter /ETSI.RFC3161 >> >>",
         "<< /Subtype /Widget /FT /Sig /T (C) /Rect [0 0 0 0] /V " + values.substr(values.find('|') + 1) + " >>"});
    return open(dmtest::makePdf(b), name);
  };
  const char* detached = "<< /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 1 2] /Contents <00> >>";
  struct Case {
    std::string values;
    int rc;
    int count;
    const char* message;
  } cases[] = {
      // No Type counts as Sig; the kid under the parent is found; the time stamp is not listed.
      {std::string(detached) + "|<< /Filter /Adobe.PPKLite /SubFilter /adbe.x509.rsa_sha1 >>", 0, 2, ""},
      {std::string(detached) + "|<< /SubFilter /adbe.pkcs7.sha1 >>", KVO_ERR_PARSE, 1, "Filter missing"},
      {std::string(detached) + "|<< /Filter /F /SubFilter /x.y >>", KVO_ERR_PARSE, 1, "SubFilter x.y is not valid"},
      {std::string(detached) + "|<< /Filter /F /Type /Odd /SubFilter /adbe.pkcs7.sha1 >>", KVO_ERR_PARSE, 1, "Type is Odd"},
  };
  int n = 0;
  for (const Case& c : cases) {
    IPDoc* d = doc(c.values, "l" + std::to_string(n++) + ".pdf");
    ASSERT_TRUE(d);
    ipDocDigitalSigs sigs(d);
    EXPECT_EQ(sigs.load(), c.rc) << c.values << ": " << kvoErrorMessage();
    EXPECT_EQ(sigs.getCount(), c.count) << c.values;
    if (c.rc) EXPECT_TRUE(strstr(kvoErrorMessage(), c.message)) << kvoErrorMessage();
    kvoClearError();
    if (c.rc == 0 && sigs.getCount() == 2) {
      EXPECT_EQ(sigs.getNth(0)->getFieldName(), "A");
      EXPECT_TRUE(dynamic_cast<ipDocDigitalSigDetached*>(sigs.getNth(0)));
      EXPECT_TRUE(dynamic_cast<ipDocDigitalSigX509RsaSha1*>(sigs.getNth(1)));
      // Verifying: Contents that are not CMS stop the run with 36; the status stays 2.
      int status = -1;
      EXPECT_EQ(sigs.verify(&status, nullptr, nullptr, nullptr), KVO_ERR_PARSE);
      EXPECT_TRUE(strstr(kvoErrorMessage(), "Could not load CMS"));
      EXPECT_EQ(status, 2);
      kvoClearError();
    }
  }
  // A document without signed fields.
  IPDoc* plain = open(sigDoc("<< /SigFlags 1 /Fields [8 0 R] >>"), "none.pdf");
  ASSERT_TRUE(plain);
  ipDocDigitalSigs none(plain);
  int status = -1;
  EXPECT_EQ(none.verify(&status, nullptr, nullptr, nullptr), KVO_ERR_PARSE);
  EXPECT_TRUE(strstr(kvoErrorMessage(), "No signature fields"));
  EXPECT_EQ(status, 2);
  kvoClearError();
}

// ---- signing ----

// A certificate authority and an RSA and an ECDSA signer made with the openssl program, each
// signer as a PKCS#12 file with the password "secret" holding the CA as its chain. Empty when
// openssl is missing.
class Signing : public DigSig {
 protected:
  std::string p12(const std::string& kind) {
    if (!tarvotest::haveProgram("openssl")) return std::string();
    std::string d = dir.path;
    auto sh = [&](const std::string& cmd) { return system(("cd '" + d + "' && " + cmd + " >/dev/null 2>&1").c_str()) == 0; };
    struct stat st;
    if (stat((d + "/ca.pem").c_str(), &st) != 0 &&
        !sh("openssl req -batch -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj /CN=CA "
            "-addext basicConstraints=critical,CA:TRUE"))
      return std::string();
    std::string key = kind == "ec" ? "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1" : "-newkey rsa:2048";
    bool ok = sh("openssl req -batch " + key + " -nodes -keyout " + kind + ".key -out " + kind + ".csr -subj /CN=" + kind) &&
              sh("openssl x509 -req -in " + kind + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -out " + kind +
                 ".pem") &&
              sh("openssl pkcs12 -export -inkey " + kind + ".key -in " + kind + ".pem -certfile ca.pem -passout pass:secret -out " +
                 kind + ".p12");
    return ok ? d + "/" + kind + ".p12" : std::string();
  }

  // Adds a signature field to page 1 and saves the document; the saved file's bytes.
  std::string signAndSave(IPDoc* d, const std::string& out) {
    IPPage* page = ipDocGetPage(d, 0);
    if (!page) return std::string();
    FieldProperties props;
    ipFieldPropertiesInit(&props);
    KVORect rect{};
    rect.left = 100;
    rect.bottom = 100;
    rect.right = 300;
    rect.top = 150;
    IPAcroForm* r = ipAcroFormAddField(page, &props, IP_ADD_SIGNATURE, &rect, nullptr);
    EXPECT_TRUE(r) << kvoErrorMessage();
    int rc = ipDocSave(out.c_str(), d, 0, 0, 0, 0, 1);
    ipPageRelease(page);
    EXPECT_EQ(rc, 0) << kvoErrorMessage();
    return rc == 0 ? tarvotest::readFile(out) : std::string();
  }
};

// The ByteRange numbers of the n-th signature dictionary of a file (-1: the last).
std::vector<long long> byteRange(const std::string& file, int n = -1) {
  std::vector<size_t> at;
  for (size_t p = file.find("/ByteRange ["); p != std::string::npos; p = file.find("/ByteRange [", p + 1)) at.push_back(p);
  if (at.empty()) return {};
  size_t p = at[n < 0 ? at.size() - 1 : static_cast<size_t>(n)] + strlen("/ByteRange [");
  long long v[4];
  if (sscanf(file.c_str() + p, "%lld %lld %lld %lld", &v[0], &v[1], &v[2], &v[3]) != 4) return {};
  return {v[0], v[1], v[2], v[3]};
}

TEST_F(Signing, Pkcs12LoadStatus) {
  std::string good = p12("rsa");
  if (good.empty()) GTEST_SKIP() << "openssl is not available";
  std::string text = dir.file("not.p12");
  tarvotest::writeFile(text, "not a PKCS#12 file");
  struct Case {
    std::string path;
    const char* password;
    int status;
  } cases[] = {{good, "secret", 0}, {good, "wrong", 61}, {text, "secret", 12}, {dir.file("missing.p12"), "secret", 5}};
  for (const Case& c : cases) {
    ipDigitalSigPfx id(c.path.c_str(), c.password);
    EXPECT_EQ(id.status, c.status) << c.path << " " << c.password;
    EXPECT_EQ(id.key != nullptr && id.cert != nullptr, c.status == 0);
  }
}

TEST_F(Signing, ReaderReplacesThePlaceholder) {
  std::string path = dir.file("r.bin");
  tarvotest::writeFile(path, "HEAD.....TAIL");
  readPDFtoBeSigned unread;
  uint8_t buffer[3];
  size_t n = 9;
  EXPECT_EQ(unread.read(buffer, sizeof buffer, &n), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NO_SUCH_OBJECT);
  EXPECT_EQ(unread.init(path.c_str(), nullptr, 0, 4, 5), KVO_ERR_SYNTAX);
  readPDFtoBeSigned reader;
  ASSERT_EQ(reader.init(path.c_str(), "ab", 2, 4, 5), 0);
  std::string out;
  while (reader.read(buffer, sizeof buffer, &n) && n) out.append(reinterpret_cast<char*>(buffer), n);
  EXPECT_EQ(out, "HEADabTAIL");
}

TEST_F(Signing, InsertionFillsThePlaceholderExactly) {
  std::string id = p12("rsa");
  if (id.empty()) GTEST_SKIP() << "openssl is not available";
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_TRUE(d);
  std::string path = dir.file("placeholder.bin");
  std::string before(20000, 'x');
  before.replace(1000, 8000, std::string(8000, ' '));
  tarvotest::writeFile(path, before);
  // No identity: nothing happens to the file.
  EXPECT_EQ(ipDocDigitalSigs::insertDigitalSignature(path.c_str(), d, 1000, 8000), KVO_ERR_MISSING_ARGS);
  EXPECT_EQ(tarvotest::readFile(path), before);
  ipDocSetDigitalSig(d, new ipDigitalSigPfx(id.c_str(), "secret"));
  // A placeholder too small for the signature leaves the file as it was.
  EXPECT_EQ(ipDocDigitalSigs::insertDigitalSignature(path.c_str(), d, 1000, 300), KVO_ERR_CREATE);
  EXPECT_EQ(tarvotest::readFile(path), before);
  ASSERT_EQ(ipDocDigitalSigs::insertDigitalSignature(path.c_str(), d, 1000, 8000), 0) << kvoErrorMessage();
  std::string after = tarvotest::readFile(path);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 1000), before.substr(0, 1000));
  EXPECT_EQ(after.substr(9000), before.substr(9000));
  EXPECT_EQ(after.substr(1000, 74), "[0 1074 9000 11000]" + std::string(44, ' ') + "\n/Contents ");
  EXPECT_EQ(after[1074], '<');
  EXPECT_EQ(after[8999], '>');
  EXPECT_EQ(after.substr(1075, 2), "30");  // a DER sequence
  EXPECT_EQ(after.find_first_not_of("0123456789abcdef", 1075), 8999u);
}

TEST_F(Signing, SignedSaveAndAppendedSignature) {
  std::string rsa = p12("rsa"), ec = p12("ec");
  if (rsa.empty() || ec.empty()) GTEST_SKIP() << "openssl is not available";
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_TRUE(d);
  // Without an identity a new signature field is left unsigned.
  IPDoc* plain = open(dmtest::makePdf(dmtest::pagesDoc(1)), "plain.pdf");
  std::string unsignedFile = signAndSave(plain, dir.file("unsigned.pdf"));
  EXPECT_EQ(unsignedFile.find("/ByteRange"), std::string::npos);
  EXPECT_NE(unsignedFile.find("/FT /Sig"), std::string::npos);

  ipDocSetDigitalSig(d, new ipDigitalSigPfx(rsa.c_str(), "secret"));
  std::string first = signAndSave(d, dir.file("one.pdf"));
  std::vector<long long> r = byteRange(first);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(static_cast<size_t>(r[2] + r[3]), first.size());
  EXPECT_EQ(first.substr(static_cast<size_t>(r[1]) - 10, 10), "/Contents ");
  EXPECT_EQ(first[static_cast<size_t>(r[1])], '<');
  EXPECT_EQ(first[static_cast<size_t>(r[2]) - 1], '>');
  EXPECT_NE(first.find("/TransformMethod /DocMDP"), std::string::npos);
  EXPECT_NE(first.find("/SigFlags 3"), std::string::npos);

  // A second signature by an appended update: the first file stays byte for byte in front.
  IPDoc* d2 = openPath(dir.file("one.pdf"));
  ASSERT_TRUE(d2);
  ipDocSetDigitalSig(d2, new ipDigitalSigPfx(ec.c_str(), "secret"));
  ipDocSetSignedSave(d2, 1);
  std::string second = signAndSave(d2, dir.file("two.pdf"));
  ASSERT_GT(second.size(), first.size());
  EXPECT_EQ(second.substr(0, first.size()), first);
  std::vector<long long> r2 = byteRange(second);
  ASSERT_EQ(r2.size(), 4u);
  EXPECT_EQ(static_cast<size_t>(r2[2] + r2[3]), second.size());
  EXPECT_GT(r2[1], static_cast<long long>(first.size()));
  EXPECT_EQ(second.find("/TransformMethod", first.size()), std::string::npos);

  IPDoc* check = openPath(dir.file("two.pdf"));
  ASSERT_TRUE(check);
  ipDocDigitalSigs sigs(check);
  int status = -1;
  ASSERT_EQ(sigs.verify(&status, nullptr, nullptr, nullptr), 0) << kvoErrorMessage();
  ASSERT_EQ(sigs.getCount(), 2);
  int whole = 0;
  for (int i = 0; i < 2; i++) {
    ipDocDigitalSig* s = sigs.getNth(i);
    if (s->coversWholeFile()) {
      whole++;
      EXPECT_TRUE(s->contentsOk());
    }
  }
  EXPECT_EQ(whole, 1);
}

TEST_F(Signing, AppendedUpdateSignsAnExistingKidField) {
  std::string id = p12("rsa");
  if (id.empty()) GTEST_SKIP() << "openssl is not available";
  // Witness (9) is an unsigned signature field whose widget kid 10 lies on page 1; no Info.
  std::string file = sigDoc("<< /SigFlags 1 /Fields [8 0 R] >>");
  IPDoc* d = open(file, "kid.pdf");
  ASSERT_TRUE(d);
  ipDocSetDigitalSig(d, new ipDigitalSigPfx(id.c_str(), "secret"));
  ipDocSetSignedSave(d, 1);
  IPPage* page = ipDocGetPage(d, 0);
  ASSERT_TRUE(page);
  KVORect rect{};
  rect.right = 5;
  rect.top = 5;
  ASSERT_EQ(ipDocAddSignatureValue(d, page, dict(d, 10), &rect, dict(d, 5), ""), 0) << kvoErrorMessage();
  std::string out = dir.file("kid-signed.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipPageRelease(page);
  std::string saved = tarvotest::readFile(out);
  EXPECT_EQ(saved.substr(0, file.size()), file);
  IPDoc* check = openPath(out);
  ASSERT_TRUE(check);
  ipDocDigitalSigs sigs(check);
  int status = -1;
  ASSERT_EQ(sigs.verify(&status, nullptr, nullptr, nullptr), 0) << kvoErrorMessage();
  bool found = false;
  for (int i = 0; i < sigs.getCount(); i++)
    if (sigs.getNth(i)->getFieldName() == "Witness") {
      found = true;
      EXPECT_TRUE(sigs.getNth(i)->contentsOk());
      EXPECT_TRUE(sigs.getNth(i)->coversWholeFile());
    }
  EXPECT_TRUE(found);
}

TEST_F(Signing, AppearanceFromAPdfMultipliesItsImages) {
  std::string id = p12("rsa");
  std::string picture = tarvotest::corpusDir() + "/samples/003-pdflatex-image_pdflatex-image.pdf";
  struct stat st;
  if (id.empty() || stat(picture.c_str(), &st) != 0) GTEST_SKIP() << "openssl or the corpus is not available";
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_TRUE(d);
  ipDocSetDigitalSig(d, new ipDigitalSigPfx(id.c_str(), "secret"));
  IPPage* page = ipDocGetPage(d, 0);
  FieldProperties props;
  ipFieldPropertiesInit(&props);
  snprintf(props.appearanceFile, sizeof props.appearanceFile, "%s", picture.c_str());
  KVORect rect{};
  rect.left = 100;
  rect.bottom = 100;
  rect.right = 300;
  rect.top = 200;
  IPAcroForm* r = ipAcroFormAddField(page, &props, IP_ADD_SIGNATURE, &rect, nullptr);
  ASSERT_TRUE(r) << kvoErrorMessage();
  IPDict* ap = ipdm::probeQuietDict(r->widget, "AP");
  ASSERT_TRUE(ap);
  EXPECT_EQ(ipDictGetRef(ap), 0u);  // direct, N only
  IPObj* n = ipdm::probeQuiet(ap, "N");
  ASSERT_TRUE(n && n->type == IP_STREAM);
  IPDict* gs = ipdm::probeQuietDict(ipdm::probeQuietDict(ipStreamGetDict(n->u.stream), "Resources"), "ExtGState");
  ASSERT_TRUE(gs);
  bool multiply = false;
  for (IPDictEntry* e = ipDictFirstEntry(gs); e; e = ipDictNextEntry(e)) {
    IPObj* v = e->value.type == IP_REF ? ipDocGetObj(d, e->value.u.ref) : &e->value;
    if (v && v->type == IP_DICT && ipdm::nameIs(v->u.dict, "BM", "Multiply")) multiply = true;
  }
  EXPECT_TRUE(multiply);
  ipPageRelease(page);
}

}  // namespace
