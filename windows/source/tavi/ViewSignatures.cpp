// The view's stored signatures: a signature appearance made from the selected objects or from
// a picture or PDF file, kept as NAME.pdf with NAME.txt (the appearance's ModDate, then the
// placement 1 0 0 1) in the signatures folder of the user data folder.
#include <wx/utils.h>

#include <cstdio>
#include <string>
#include <vector>

#include "global/appshell.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipfdict.h"
#include "platform/ui/ui.h"
#include "runway2/kvoPic.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/FrameState.h"
#include "windows/source/tavi/InsertImageDialog.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/SignatureDialog.h"
#include "windows/source/tavi/SignatureNameDlg.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/utils/profile.h"

namespace {

// The buffer starts empty, so a lookup that writes nothing gives an empty string here and not the
// path "/signatures" at the root. Callers test for empty before they create the folder.
std::string signaturesFolder() {
  char data[512] = "";
  getUserDataFolder(data, sizeof data);
  return data[0] ? std::string(data) + "/signatures" : std::string();
}

// The cast to unsigned char matters: tolower is undefined for negative values, which the bytes of
// a non-ASCII path can be where char is signed.
std::string lowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The size test must come first. Sizes are unsigned, so for a string shorter than the tail the
// subtraction would wrap round. With "a.pdf" and ".pdf" the comparison starts at 5 - 4 = 1.
bool endsWith(const std::string& s, const char* tail) {
  std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The name dialog over the folder's stored names; empty after Cancel.
std::string askSignatureName(wxWindow* parent, const std::string& folder, const std::string& proposed) {
  std::vector<SignatureEntry> list;
  taviLoadSignatureList(folder, &list);
  std::vector<std::string> names;
  for (const SignatureEntry& e : list) names.push_back(e.name);
  CSignatureNameDlg dialog(parent, proposed, names);
  return dialog.DoModal() == wxID_OK ? dialog.name : std::string();
}

// NAME.txt beside NAME.pdf: the appearance's ModDate, then the identity placement.
bool writeSignatureInfo(const std::string& folder, const std::string& name) {
  // Stays empty when the PDF does not open or has no ModDate. The first line of the text file is
  // then blank, and the placement still begins on the second.
  char date[128] = "";
  if (IPDoc* doc = ipDocOpen(storedSignature(folder, name, ".pdf").c_str())) {
    if (IPDict* info = ipDocGetInfoDict(doc)) ipDictGetUTF8(info, "ModDate", date, sizeof date);
    ipDocFree(doc);
  }
  // A missing date does not stop the file from being written, so its error is dropped here.
  kvoClearError();
  FILE* f = fopen(storedSignature(folder, name, ".txt").c_str(), "w");
  if (!f) return false;
  fprintf(f, "%s\n", date);
  fputs("1\n0\n0\n1\n", f);
  // Buffered text may reach the disk only on closing, so a full disk can first show in the result
  // of fclose.
  return fclose(f) == 0;
}

void signaturesChanged(const std::string& name) {
  if (CMainFrame* frame = GetMainFrame()) frame->LoadSignatureList();
  uiEventLog("signature defined %s", name.c_str());
}

}  // namespace

// Selected objects take precedence and open the signature dialog on this view. With nothing
// selected, or no object tool, the user picks a file instead.
void CCorvanTaviView::CreateSignature() {
  TaviSelectObj* tool = GetObjectTool();
  if (tool && tool->GetSelectedCount() > 0) {
    SignatureDialog dialog(this, frame_ ? static_cast<wxWindow*>(frame_) : this);
    dialog.DoModal();
    return;
  }
  SignatureFromFile();
}

// Reports its own failure, so SignatureFromFile just returns when this answers false.
bool CCorvanTaviView::MakeImageDocument(const char* pdfPath, const char* imagePath) {
  wxBusyCursor wait;
  // The picture on the page of the built-in blank document.
  const char* fonts = wxGetApp().GetBuiltInFontsDir();
  const std::string templatePath = std::string(fonts ? fonts : "") + "/New Document.pdt";
  int rc = kvoMakeImageDocument(imagePath, templatePath.c_str(), pdfPath);
  if (rc == 0) return true;
  char text[1024];
  snprintf(text, sizeof text, "%s\n%s", "Unable to define signature", kvoErrorText(rc));
  kvoClearError();
  uiMessageBox(GetMainFrame(), text, "Tarvo", UI_MB_OK | UI_MB_ICONINFORMATION);
  return false;
}

// Runs in a fixed order: pick an existing file, ask for a name, put the PDF in the folder, write
// its info file, remember the choices, then reload the list. Cancel in either dialog ends it
// before a signature file is written.
void CCorvanTaviView::SignatureFromFile() {
  InsertImageDialog dialog(true, "", "", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                           "All Types (*.JPG;*.TIF;*.BMP;*.PNG;*.PDF)|*.png; *.bmp; *.tif; *.jpg; *.pdf|JPEG (*.JPG)|*.jpg|"
                           "TIFF (*.TIF)|*.tif|BMP (*.BMP)|*.bmp|PNG  (*.PNG)|*.png|PDF  (*.PDF)|*.pdf||",
                           this, getOpenFileNameSize());
  dialog.SetMessage("Select file to use as the signature");
  // The profile holds the filter index plus one, so that 0 can mean nothing stored: 3 selects
  // index 2, the TIFF filter.
  int stored = profileGetInt("Signature Dialog", "Signature Format", 0);
  if (stored > 0 && stored < 6) dialog.SetFilterIndex(stored - 1);
  std::string path;
  // The dialog comes back after a name that does not exist; only an existing file or Cancel ends
  // the loop.
  for (;;) {
    if (dialog.ShowModal() != wxID_OK) return;
    path = dialog.GetPathName();
    if (kvoFileExists(path.c_str())) break;
    uiMessageBox(GetMainFrame(), path + "\nFile not found\nPlease verify the correct file name was given",
                 "Select file to use as the signature", UI_MB_OK | UI_MB_ICONWARNING);
  }
  const std::string folder = signaturesFolder();
  if (folder.empty() || kvoMkdirs(folder.c_str()) != 0) kvoClearError();
  // The proposal: the file's name without its last four characters.
  std::string base = path.substr(path.find_last_of('/') + 1);
  // "scan.jpg" proposes "scan"; a name of four characters or fewer is proposed whole, since
  // nothing would be left of it.
  std::string name = askSignatureName(GetMainFrame(), folder, base.size() > 4 ? base.substr(0, base.size() - 4) : base);
  if (name.empty()) return;
  wxBusyCursor wait;
  const std::string target = storedSignature(folder, name, ".pdf");
  // Lowered for the extension test only, so "A.PDF" counts as a PDF. The file itself is opened by
  // the path as chosen, because file names can be case-sensitive.
  const std::string lower = lowerCase(path);
  bool made = false;
  if (endsWith(lower, ".pdf")) {
    // A PDF is taken over as it is, with all its pages; only pictures are placed on the blank
    // document.
    int rc = kvoCopyFile(path.c_str(), target.c_str(), nullptr);
    made = rc == 0;
    if (!made) {
      uiMessageBox(GetMainFrame(), std::string("Unable to define signature\n") + kvoErrorText(rc), "Tarvo",
                   UI_MB_OK | UI_MB_ICONINFORMATION);
      kvoClearError();
    }
  } else {
    made = MakeImageDocument(target.c_str(), path.c_str());
  }
  if (!made) return;
  // Must follow the copy or conversion, because the ModDate is read back from the stored PDF.
  writeSignatureInfo(folder, name);
  if (dialog.GetFilterIndex() >= 0 &&
      profileWriteInt("Signature Dialog", "Signature Format", dialog.GetFilterIndex() + 1) != 0)
    kvoClearError();
  // The new signature becomes the remembered one. A profile that cannot be written costs only that
  // memory, not the signature, so the error is cleared.
  if (profileWriteString("DigitalSig", "SignatureImage", name.c_str()) != 0) kvoClearError();
  signaturesChanged(name);
}

// Like SignatureFromFile, but the PDF is extracted from the selected objects, and neither the file
// format nor the current signature's name is written to the profile.
void CCorvanTaviView::SignatureFromSelection() {
  TaviSelectObj* tool = GetObjectTool();
  if (!tool) return;
  const std::string folder = signaturesFolder();
  if (folder.empty() || kvoMkdirs(folder.c_str()) != 0) kvoClearError();
  std::string name = askSignatureName(GetMainFrame(), folder, "signature");
  if (name.empty()) return;
  wxBusyCursor wait;
  int rc = tool->ExtractSelection(storedSignature(folder, name, ".pdf"), 0);
  // After a failed extraction no info file is written and the list is not reloaded. The error text
  // is fetched before the error is cleared.
  if (rc != 0) {
    uiMessageBox(GetMainFrame(), std::string("Unable To Extract Signature from Document\n") + kvoErrorText(rc), "Tarvo",
                 UI_MB_OK | UI_MB_ICONERROR);
    kvoClearError();
    return;
  }
  writeSignatureInfo(folder, name);
  signaturesChanged(name);
}

void CMainFrame::OnCreateSignature() {
  if (!view_) return;
  view_->CreateSignature();
  // Runs after a cancelled dialog too, because CreateSignature does not tell whether a signature
  // was made.
  SelectCurrentSignature();
}
