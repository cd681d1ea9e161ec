// Signature fields: whether a document carries signatures (SigFlags bit 1 with a non-empty
// Fields array, bit 2 append-only), and its signature fields in Fields order: FT inherited from
// a parent, a field with widget kids, a merged field and widget, an unsigned field, fields of
// other types left out, a Fields tree that names itself again; what the V dictionary says.
#include <cstring>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdoc.h"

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
    EXPECT_EQ(sigs.count(), c.count) << c.values;
    if (c.rc) EXPECT_TRUE(strstr(kvoErrorMessage(), c.message)) << kvoErrorMessage();
    kvoClearError();
    if (c.rc == 0 && sigs.count() == 2) {
      EXPECT_EQ(sigs.nth(0)->getFieldName(), "A");
      EXPECT_TRUE(dynamic_cast<ipDocDigitalSigDetached*>(sigs.nth(0)));
      EXPECT_TRUE(dynamic_cast<ipDocDigitalSigX509RsaSha1*>(sigs.nth(1)));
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

}  // namespace
