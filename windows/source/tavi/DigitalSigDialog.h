// The "Sign Document" dialog (dialog 4834), opened when a signature field has been dragged out
// with Digitally Sign: the certificate to sign with (a PKCS#12 file, remembered in the profile
// section "DigitalSig", or a certificate of the user's token store), an appearance template
// (the ".pdf" files of the installation's "sigtemp" folder) and a stored signature image. On
// Sign the chosen identity is loaded at once (the file's password or the token's PIN asked as
// needed): one that does not load is named and the dialog stays, so a closed dialog always
// hands over an identity that signs. User-interface thread only.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "windows/source/tavi/StyledBases.h"

class ipDigitalSig;
class ipDigitalSigWinCert;
class wxChoice;
class wxTextCtrl;

// The item data of a certificate entry.
struct CertificateData {
  int kind = 0;           // 0 file, 1 token store
  std::string path;       // a file entry's path (UTF-8)
  std::unique_ptr<ipDigitalSigWinCert> identity;  // a store entry's identity
  std::string display, organisation, validFrom, validTo;
  std::string password;   // a file entry's password once accepted (never stored)
  CertificateData();
  ~CertificateData();
};

class DigitalSigDialog : public CBCGPDialogStyled {
 public:
  explicit DigitalSigDialog(wxWindow* parent);
  ~DigitalSigDialog() override;
  int DoModal();
  // The identity loaded on Sign (the caller owns it), null before or after Cancel; given once.
  ipDigitalSig* GetSigningIdentity();
  // The chosen appearance template's path: the entry's name with ".pdf" in the installation's
  // template folder ("" when there is none).
  std::string GetAppearanceFile() const;
  // The chosen stored signature's name ("" when none).
  std::string GetSignatureImage() const { return signatureImage_; }

  // Adds a certificate file at the top of the list (its password asked while refused); false
  // when it was not added (the user was told why, or cancelled).
  bool AddCertificateFile(const std::string& path);
  // Fills the display text and the details of a record from a certificate; false without a
  // display name.
  static bool AddToCombo(void* cert, CertificateData* record);

 private:
  void OnInitDialog();
  void LoadCertificateData(const char* key, std::string CertificateData::*field);
  void ShowDetails();
  void FitCertificateList();
  void OnBrowse();
  void OnOK();
  void OnDefine();
  void FillSignatureImages();
  void Remember();
  void InsertEntry(size_t at, std::unique_ptr<CertificateData> record);
  // The password of a file tried with an empty one first, then asked (attempt 0, 1, ...):
  // true with the accepted password; false when the user cancelled.
  bool loadPfxWithPassword(const std::string& path, std::string* password, int* status);

  std::vector<std::unique_ptr<CertificateData>> records_;  // in list order
  std::vector<std::string> templates_;
  std::unique_ptr<ipDigitalSig> chosen_;
  std::string appearanceFile_, signatureImage_;
  wxChoice *certificates_ = nullptr, *appearances_ = nullptr, *images_ = nullptr;
  wxTextCtrl *organisation_ = nullptr, *validFrom_ = nullptr, *validTo_ = nullptr;
};

// The folder of appearance templates: "sigtemp" in the installation folder.
std::string appearanceTemplateFolder();
