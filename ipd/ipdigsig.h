// Signature fields of a document as far as they can be read without verifying anything: whether
// the document carries signatures, and its signature fields (FT Sig, inherited along Parent) in
// the order of the interactive form's Fields tree, each with its widget, the page of the widget,
// whether it is signed (a V dictionary) and what that dictionary says: signer name, signing
// time, reason and location. Verification is the signature handler's, not done here. Reads
// only; a missing or malformed entry gives an empty answer and records nothing. One thread per
// document.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct IPDict;
struct IPDoc;

// The AcroForm's SigFlags has bit 1 (signatures exist) and its Fields array is not empty;
// *appendOnly (may be null) gets bit 2.
bool ipDocHasSignatures(IPDoc* doc, int* appendOnly);

// One signature field.
struct ipDocDigitalSig {
  IPDict* field;    // the field dictionary (the widget itself for a merged field and widget)
  IPDict* widget;   // its (first) widget annotation; null when it has none
  int32_t page;     // 0-based page of the widget, -1 when no page holds it
  IPDict* value;    // the V signature dictionary, null while unsigned
  bool isSigned() const { return value != nullptr; }
  // The V entries as UTF-8 ("" when missing): Name, Reason, Location; the field's T.
  std::string getSignerName() const;
  std::string getReason() const;
  std::string getLocation() const;
  std::string getFieldName() const;
  // M as "YYYY-MM-DD HH:MM:SS" (as far as the date gives; "" when missing or not a date).
  std::string getSigningTime() const;
};

// The document's signature fields, read at construction (none without signatures, see
// ipDocHasSignatures). The Fields tree is walked depth first, at most 32 levels deep, each
// dictionary once.
class ipDocDigitalSigs {
 public:
  explicit ipDocDigitalSigs(IPDoc* doc);
  int32_t getCount() const { return static_cast<int32_t>(sigs_.size()); }
  // Field n, null outside the list.
  const ipDocDigitalSig* getNth(int32_t n) const;

 private:
  std::vector<ipDocDigitalSig> sigs_;
};
