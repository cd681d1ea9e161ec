// The program's document (see CorvanTaviDoc.h).
//
// Saving: a backup of the old file ("NAME backup.pdf", when "Backup On Save" is on and the
// file is saved over itself), a safety copy of the old file in the temporary folder, the
// engine's write (a new file beside the target, renamed over it only when complete, so a
// failed write leaves the target as it was), then a reload of the saved file so that the
// document in memory is exactly what is on disk. When the reload fails the safety copy is put
// back (same file) or the old file reopened (other file). The safety copy is deleted only
// after the reload; a same-file save never starts without one. A backup that fails (a full
// disk) leaves no part of itself; its warning is shown after a save that worked, and dropped
// after one that failed, whose own message names the engine's cause.
//
// Opening: an autosave copy newer than the file is offered first ("NAME (recovered).pdf" is
// written and opened; the autosave copy is deleted only once that copy is complete); a
// protected file asks for its password until it fits or the user cancels.
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanSpell.h"

#include <errno.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <initializer_list>

#include "global/appshell.h"
#include "global/diag.h"
#include "global/file.h"
#include "global/history.h"
#include "global/kvoError.h"
#include "ipd/ipbookmarks.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocapp.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipfarray.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipundo.h"
#include "ipd/viewDest.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvopdfa.h"
#include "runway2/runway.h"
#include "platform/fontfolders.h"
#include "global/kvoColor.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/tavi/TaviCommands.h"
#include "windows/source/tavi/ViewModes.h"
#include "windows/source/utils/launch.h"
#include "windows/source/utils/alertText.h"
#include "windows/source/utils/crashReport.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Open flags of the document engine for documents shown in the window.
constexpr uint32_t kOpenFlags = kvoDefaultDocFlags & ~0x400u;
constexpr int kErrCancelled = 31;
constexpr int kErrPassword = 29;
constexpr int kErrPasswordCancelled = 61;

std::string fileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

// Name without its last extension, and the extension without its dot.
void splitName(const std::string& name, std::string* base, std::string* ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    *base = name;
    ext->clear();
  } else {
    *base = name.substr(0, dot);
    *ext = name.substr(dot + 1);
  }
}

std::string withExt(const std::string& stem, const std::string& ext) { return ext.empty() ? stem : stem + "." + ext; }



// A progress dialog with its record installed in the shared Runway for one engine call; the
// previous record comes back afterwards.
class ProgressScope {
 public:
  ProgressScope(TaviDocUi* ui, Runway* runway, const std::string& title) : ui_(ui), runway_(runway) {
    bar_ = ui_->BeginProgress(title);
    previous_ = runwayGetProgress(runway_);
    if (bar_) runwaySetProgress(runway_, bar_);
  }
  ~ProgressScope() {
    if (bar_) runwaySetProgress(runway_, previous_);
    ui_->EndProgress(bar_);
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  TaviDocUi* ui_;
  Runway* runway_;
  ProgBar* bar_ = nullptr;
  ProgBar* previous_ = nullptr;
};

bool hasExtension(const std::string& path, const char* ext) {
  size_t n = strlen(ext);
  return path.size() > n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
}

// Both files exist and hold the same bytes.
bool sameFileBytes(const char* a, const char* b) {
  FILE* fa = fopen(a, "rb");
  FILE* fb = fopen(b, "rb");
  bool same = fa && fb;
  char ba[65536], bb[65536];
  while (same) {
    size_t na = fread(ba, 1, sizeof ba, fa), nb = fread(bb, 1, sizeof bb, fb);
    if (na != nb || memcmp(ba, bb, na) != 0) same = false;
    if (na == 0 || na < sizeof ba) break;
  }
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  return same;
}

// The last error as the engine's code text and message.
std::string lastErrorText() {
  int code = kvoErrorCode();
  std::string text = loadEngineErrorTextC(code);
  const char* message = kvoErrorMessage();
  if (message && *message) text += text.empty() ? message : std::string(", ") + message;
  return text;
}

}  // namespace

CCorvanTaviDoc::CCorvanTaviDoc(TaviDocUi* ui) : ui_(ui) {
  clock = [] { return static_cast<int64_t>(time(nullptr)); };
}

CCorvanTaviDoc::~CCorvanTaviDoc() {
  EndHistory();
  LoadSignatures(nullptr);
  if (kvodoc_) kvoDocFree(kvodoc_);
  kvodoc_ = nullptr;
  FreeEngine();
}

KVODoc* CCorvanTaviDoc::GetKvoDoc() const { return loadState_ == 1 ? kvodoc_ : nullptr; }
IPDoc* CCorvanTaviDoc::GetPDDoc() const { return GetKvoDoc() ? kvoDocGetIPDoc(kvodoc_) : nullptr; }

bool CCorvanTaviDoc::IsModified() const {
  if (modified_) return true;
  IPDoc* ipdoc = edited_ ? GetPDDoc() : nullptr;
  IPSelect* select = ipdoc ? ipDocGetSelect(ipdoc) : nullptr;
  return select && !ipSelectUndoIsAtSaved(select);
}

void CCorvanTaviDoc::SetModifiedFlag(bool modified) {
  if (!modified) {
    ClearModified();
    return;
  }
  if (!AskBeforeFirstEdit()) return;
  modified_ = true;
  IPDoc* ipdoc = GetPDDoc();
  if (IPSelect* select = ipdoc ? ipDocGetSelect(ipdoc) : nullptr) undoTopSeen_ = select->undoTop;
}

void CCorvanTaviDoc::MarkEdited() {
  if (!AskBeforeFirstEdit()) return;
  IPDoc* ipdoc = GetPDDoc();
  IPSelect* select = ipdoc ? ipDocGetSelect(ipdoc) : nullptr;
  // Steps recorded (or undone) since the last look: the stack says whether they stand.
  if (select && select->undoTop != undoTopSeen_) edited_ = true;
  else modified_ = true;
  if (select) undoTopSeen_ = select->undoTop;
}

void CCorvanTaviDoc::ClearModified() {
  modified_ = false;
  edited_ = false;
  undoTopSeen_ = 0;
  IPDoc* ipdoc = GetPDDoc();
  if (IPSelect* select = ipdoc ? ipDocGetSelect(ipdoc) : nullptr) {
    ipSelectUndoMarkSaved(select);
    undoTopSeen_ = select->undoTop;
  }
}

bool CCorvanTaviDoc::AskBeforeFirstEdit() {
  // The rest of a command whose first change the user chose to revert asks nothing again.
  if (revertPending_) return false;
  // Without a file of its own there is nothing to go back to.
  if (!askBeforeFirstEdit_ || pathName_.empty() || !SignaturesValid()) return true;
  if (showSignatureRevertTaskDlg(nullptr) == TAVI_IDYES) {
    // The signed file comes back once the current command has finished.
    revertPending_ = true;
    ui_->PostCommand(ID_RELOAD_DOCUMENT, 0);
    return false;
  }
  askBeforeFirstEdit_ = false;
  return true;
}

bool CCorvanTaviDoc::SetAskBeforeFirstEdit(bool ask) {
  bool was = askBeforeFirstEdit_;
  askBeforeFirstEdit_ = ask;
  return was;
}

void CCorvanTaviDoc::LoadSignatures(IPDoc* ipdoc) {
  signatures_.reset();
  signedDoc_ = nullptr;
  if (!ipdoc || !ipDocHasSignatures(ipdoc, nullptr)) return;
  signatures_ = std::make_unique<ipDocDigitalSigs>(ipdoc);
  signedDoc_ = ipdoc;
}

bool CCorvanTaviDoc::SignaturesValid() {
  // While the engine document is rebuilt over the same IPDoc (page deletion) the verifier's
  // IPDoc is still the document's.
  IPDoc* ipdoc = signedDoc_;
  if (!signatures_ || !ipdoc || (GetKvoDoc() && GetPDDoc() != ipdoc) || !ipDocHasSignatures(ipdoc, nullptr))
    return false;
  int status = 2;
  if (signatures_->getStatus(&status, ui_->GetSignatureTrust()) != 0) {
    kvoClearError();
    return false;
  }
  return status == 0 || status == 1;
}

void CCorvanTaviDoc::Alert(int stringId, bool withError, int flags) {
  bool found = false;
  std::string text = getCorvanString(stringId, &found);
  ui_->MessageBox(alertMessageText(found ? text : "There has been an error", withError), flags);
}

void CCorvanTaviDoc::SetPageCount(int count) {
  if (count == pageCount_) return;
  pageCount_ = count;
  ui_->DocumentLoaded();
}

bool CCorvanTaviDoc::AttachKvoDoc(IPDoc* ipdoc) {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (!ipdoc || (!prefs->runway && InitEngine() != 0)) return false;
  // Another IPDoc than the one the verifier reads (a portfolio shown again): no verifier.
  if (ipdoc != signedDoc_) LoadSignatures(nullptr);
  KVODoc* doc = kvoDocCreateFromIPDoc(prefs->runway, ipdoc, kOpenFlags);
  if (!doc) return false;
  kvoDocSetOwnsIPDoc(doc, 1);
  kvodoc_ = doc;
  loadState_ = 1;
  return true;
}

IPDoc* CCorvanTaviDoc::ReleaseKvoDoc() {
  if (!kvodoc_) return nullptr;
  IPDoc* ipdoc = kvoDocGetIPDoc(kvodoc_);
  kvoDocFreeKeepIPDoc(kvodoc_);
  kvodoc_ = nullptr;
  loadState_ = 0;
  return ipdoc;
}

void CCorvanTaviDoc::MakeUntitled() {
  pathName_.clear();
  title_ = "Untitled";
}

bool CCorvanTaviDoc::RebuildKvoDoc() { return ReattachKvoDoc(ReleaseKvoDoc()); }

int CCorvanTaviDoc::DeletePages(const int32_t* pages, int32_t count, const std::function<void(int32_t)>& deleting,
                                int32_t* deleted, std::string* error) {
  *deleted = 0;
  if (!GetKvoDoc() || !pages || count <= 0) return 0;
  IPDoc* ipdoc = ReleaseKvoDoc();
  int rc = 0;
  for (int32_t i = count - 1; i >= 0; i--) {
    if (deleting) deleting(pages[i]);
    if ((rc = ipDocDeletePage(ipdoc, pages[i])) != 0) {
      const char* message = kvoErrorMessage();
      if (error) *error = message ? message : "";
      kvoClearError();
      break;
    }
    ++*deleted;
  }
  if (*deleted) SetModifiedFlag(true);
  if (!ReattachKvoDoc(ipdoc) && !rc) rc = KVO_ERR_MEMORY;
  return rc;
}

bool CCorvanTaviDoc::ReattachKvoDoc(IPDoc* ipdoc) {
  if (!ipdoc) return false;
  if (AttachKvoDoc(ipdoc)) {
    SetPageCount(kvoDocGetNumPages(kvodoc_));
    return true;
  }
  // Without a new engine document nothing is shown any more; the IPDoc is freed (a document
  // left without pages was freed by the failed attempt already).
  int code = kvoErrorCode();
  ui_->DocumentClosing();
  if (code != 5) ipDocFree(ipdoc);
  CloseNow(false);
  return false;
}

// ---- engine ----

namespace {
void (*g_engineStarted)(void) = nullptr;
}  // namespace

void setEngineResourcePaths(const char* install, const char* data) {
  if (install && install[0]) {
    std::string cmaps = std::string(install) + "/cmaps";
    if (kvoIsDirectory(cmaps.c_str()) && ipSetCMapFolder(cmaps.c_str()) != 0) kvoClearError();
    std::string unimaps = std::string(install) + "/unimaps/unifont";
    if (kvoIsDirectory(unimaps.c_str()) && ipSetUnicodeFontFolder(unimaps.c_str()) != 0) kvoClearError();
    ipSetObscureFile((std::string(install) + "/tarvoObscure.pdf").c_str());
  }
  ipSetDefaultFontName("Arial");
  if (data && data[0]) ipSetLastFileFolder(data);
  // The system's font folders (the engine finds installed fonts there).
  std::vector<std::string> folders = platformFontFolders();
  std::vector<const char*> list;
  for (const std::string& f : folders) list.push_back(f.c_str());
  if (!list.empty() && ipSetSystemFontPath(list.data(), static_cast<int32_t>(list.size())) != 0) kvoClearError();
}

int CCorvanTaviDoc::InitEngine() {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (prefs->runway) return 0;
  prefs->runway = runwayCreate(nullptr);
  if (!prefs->runway) return kvoErrorCode() ? kvoErrorCode() : 4;
  // Hyphenated words are joined when the spelling dictionary knows the whole word.
  prefs->runway->wordCheck = corvanIsDictionaryWord;
  prefs->runway->wordCheckContext = nullptr;
  if (!prefs->fontFolder.empty()) ipSetResourceFolder(prefs->fontFolder.c_str());
  // The preferences' text-analysis switches for this thread.
  ipSetRemoveRedundantClips(prefs->removeRedundantClips);
  (void)ipSetSubsetFonts(prefs->subsetFonts);
  ipSetIncludeCroppedText(prefs->includeCroppedText);
  ipSetDetectBold(prefs->detectBold);
  (void)ipSetDetectTabs(prefs->detectTabs);
  ipSetDetectLists(prefs->detectLists);
  ipSetDetectUnderlines(prefs->detectUnderlines);
  ipSetMakeTextLines(1);
  ipSetSmoothLines(prefs->smoothLines);
  (void)ipSetDetectTables(0);
  ipSetBidi(1);
  if (prefs->inputMap) ipSetInputMap(prefs->inputMap);
  char install[512] = "", data[512] = "";
  getInstallFolder(install, sizeof install);
  getUserDataFolder(data, sizeof data);
  // Colour management through the installation's CMYK profile, when it carries one (else the
  // simple conversion formulas stay). A profile that cannot be read ends the set-up.
  std::string profile = std::string(install) + "/profiles/USWebCoatedSWOP.icc";
  if (install[0] && kvoFileExists(profile.c_str())) {
    int rc = kvoColorInit(profile.c_str());
    if (rc != 0) {
      FreeEngine();
      return rc;
    }
  }
  kvoClearError();
  runwaySetLimit(prefs->runway, RUNWAY_LIMIT_PARA_FONT_DIFF, 2);
  runwaySetLimit(prefs->runway, RUNWAY_LIMIT_TABLE_SPACING, 20);
  if (!prefs->wordMapPath.empty() && kvoFileExists(prefs->wordMapPath.c_str()) &&
      runwayLoadWordMap(prefs->runway, prefs->wordMapPath.c_str()) != 0)
    kvoClearError();
  kvoClearError();
  const TaviChangeColour& colour = taviChangeColour(prefs->changeColour);
  (void)ipSetChangeCol(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f);
  setEngineResourcePaths(install, data);
  ipSetShowInvisibles(prefs->showInvisibles);
  ipSetSmartQuotes(prefs->smartQuotes);
  // The first set-up tells the program (which starts the font examples).
  if (g_engineStarted) g_engineStarted();
  return 0;
}

void setEngineStartedHook(void (*hook)(void)) { g_engineStarted = hook; }

const TaviChangeColour& taviChangeColour(int index) {
  static const TaviChangeColour kTable[11] = {{255, 0, 0},     {0, 255, 0},     {0, 0, 255},   {255, 200, 200},
                                              {200, 255, 200}, {200, 200, 255}, {255, 255, 0}, {255, 128, 0},
                                              {128, 0, 255},   {0, 0, 0},       {255, 255, 255}};
  return kTable[index >= 0 && index < 11 ? index : 0];
}

void CCorvanTaviDoc::FreeEngine() {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (prefs->runway) runwayFree(prefs->runway);
  prefs->runway = nullptr;
}

// ---- opening ----

bool CCorvanTaviDoc::OnOpenDocument(const char* rawPath) {
  std::string path = rawPath ? rawPath : "";
  while (!path.empty() && static_cast<unsigned char>(path.back()) <= 32) path.pop_back();
  // A picture becomes a new document with one page for it.
  if (!takeOver_ && IsPictureName(path.c_str())) {
    if (!NewPictureDocument({path})) return false;
    ui_->PostCommand(3394, 0);
    ui_->PostCommand(3395, 0);
    return true;
  }
  // A PDF-printer project: its PDF opens as a new, modified document whose pages all count
  // as changed; the project's files go when the document is closed.
  if (!takeOver_ && hasExtension(path, ".ini")) {
    std::string pdf = readIniValue(path.c_str(), "PDF", "File0", "");
    if (pdf.empty() || pdf.size() > 255) return false;
    int rc = OpenFile(pdf.c_str());
    if (rc != 0) {
      if (rc != kErrCancelled) {
        std::string shown = strFormat(getCorvanString(115), {pdf, lastErrorText()});
        kvoClearError();
        ui_->MessageBox(shown, TAVI_MB_OK | TAVI_MB_ICONERROR);
      }
      return false;
    }
    ipDocMarkAllPagesChanged(GetPDDoc());
    modified_ = true;
    printerProject_ = true;
    pathName_.clear();
    title_ = "Untitled";
    projectBase_ = path.substr(0, path.size() - 4);
    if (readProductRegValue("QuickSave", "false") == "true") ui_->PostCommand(57665, 0);
    ui_->PostCommand(3195, 1);
    return true;
  }
  int rc = OpenFile(path.c_str());
  if (rc != 0) {
    if (rc != kErrCancelled) {
      std::string format = getCorvanString(115);
      std::string shown = strFormat(format, {path, lastErrorText()});
      kvoClearError();
      ui_->MessageBox(shown, TAVI_MB_OK | TAVI_MB_ICONERROR);
    }
    ui_->Repaint();
    return false;
  }
  // A portfolio shows its initial member (whose own open posts the start commands).
  if (!replacingByMember_ && IsPortfolio()) {
    IPDoc* doc = GetPDDoc();
    IPDoc* portfolio = ipDocGetCollectionParent(doc) ? ipDocGetCollectionParent(doc) : doc;
    OpenCollectionItem(ipDocGetCollectionInitialIndex(portfolio));
    if (GetPDDoc() != doc) return true;
  }
  // The document's open action, unless the preferences override it; else the initial zoom
  // of the preferences. The action runs once the view is ready (posted like the zoom).
  CorvanPreferences* prefs = getCorvanPreferences();
  const ViewDest* action = prefs->overrideOpenAction ? nullptr : ipDocGetOpenAction(GetPDDoc());
  if (action) {
    ui_->PostCommand(TAVI_CMD_OPEN_ACTION, 0);
  } else {
    switch (prefs->defaultZoom) {
      case 0: ui_->PostCommand(3394, 0); break;
      case 1: {
        // A page ten times as tall as it is wide is shown at fit width.
        KVORect box{};
        IPPage* first = ipDocGetPage(GetPDDoc(), 0);
        if (first) {
          ipPageGetCropBox(first, &box);
          ipPageRelease(first);
        }
        kvoClearError();
        float w = std::fabs(box.right - box.left), h = std::fabs(box.top - box.bottom);
        ui_->PostCommand(w > 0 && h >= 10 * w ? 3396 : 3395, 0);
        break;
      }
      case 2: ui_->PostCommand(3396, 0); break;
      case 4: ui_->PostCommand(3395, 0); ui_->PostCommand(3020, 0); break;
      default: break;
    }
  }
  // Start requests of the command line: the start view first, so that the start page is
  // shown from its top at the zoom it asked for. Without a start page the open action's page
  // is the start page.
  if (startView != -1) ui_->PostCommand(startView, 0);
  int page = startPage;
  if (page < 1) page = (action && action->pageIndex != VIEWDEST_PAGE_UNKNOWN ? action->pageIndex : 0) + 1;
  ui_->PostCommand(3195, page);
  if (startCommand != -1) ui_->PostCommand(startCommand, 0);
  startPage = startCommand = startView = -1;
  return true;
}

namespace {
// Whether one of the extensions appears anywhere in the name, letter case ignored.
bool containsExtension(const std::string& name, std::initializer_list<const char*> extensions) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (const char* ext : extensions)
    if (lower.find(ext) != std::string::npos) return true;
  return false;
}
}  // namespace

bool IsPictureName(const char* name) { return containsExtension(name ? name : "", {".jpg", ".jpeg", ".png", ".tif", ".bmp"}); }

bool IsMostlyPictures(const std::vector<std::string>& names) {
  size_t pictures = 0;
  for (const std::string& n : names) pictures += IsPictureName(n.c_str()) ? 1 : 0;
  return !names.empty() && 2 * pictures >= names.size();
}

bool IsTranslationFile(const std::vector<std::string>& names) {
  return !names.empty() && containsExtension(names[0], {".xlf", ".xlif", ".xliff"});
}

bool IsDroppedPdfName(const std::string& name, const char* templateExtension) {
  if (name.find(".pdf") != std::string::npos || name.find(".PDF") != std::string::npos) return true;
  // The last three characters against the template extension: the first exactly, the other
  // two ignoring case ("Scan.Pdf" is not a PDF this way).
  std::string ext = templateExtension ? templateExtension : "pdf";
  if (ext.size() != 3 || name.size() < 3) return false;
  const char* tail = name.c_str() + name.size() - 3;
  return tail[0] == ext[0] && strncasecmp(tail + 1, ext.c_str() + 1, 2) == 0;
}

// ---- destinations and history ----

namespace {
// History records keep the zoom relative to actual size in hundred-thousandths.
constexpr float kHistoryZoomScale = 100000.0f;
}  // namespace

bool CCorvanTaviDoc::OnCmdMsg(int id, int code, int /*extra*/, wxUpdateUIEvent* /*state*/) {
  if (code != kCmdExecute || id != TAVI_CMD_OPEN_ACTION) return false;
  if (GetKvoDoc()) DoOpenAction();
  return true;
}

void CCorvanTaviDoc::DoOpenAction() {
  const ViewDest* action = GetPDDoc() ? ipDocGetOpenAction(GetPDDoc()) : nullptr;
  if (action) DoLinkAction(action, nullptr, false);
}

int CCorvanTaviDoc::DoLinkAction(const ViewDest* destIn, const TaviLinkNode* linkIn, bool pushHistory) {
  if (!destIn) return 0;
  // Copies: the caller's records may go while the action runs (a document replaced).
  ViewDest dest = *destIn;
  TaviLinkNode link;
  bool hasLink = linkIn != nullptr && !linkIn->target.empty();
  if (linkIn) link = *linkIn;
  if (!pushHistory) historyMuted_++;
  switch (dest.kind) {
    case VIEWDEST_KIND_RESOLVED: {
      if (!GetPDDoc() || dest.pageIndex == VIEWDEST_PAGE_UNKNOWN || dest.pageIndex >= pageCount_) break;
      int page = dest.pageIndex;
      bool moved = page != ui_->ViewCurrentPage();
      if (moved) ui_->ViewGoToPage(page + 1);
      switch (dest.fit) {
        case VIEWDEST_FIT_OTHER: ui_->ViewSetZoom(0, 1); break;
        case VIEWDEST_FIT_XYZ:
          if (dest.zoom > 0) ui_->ViewSetZoom(ui_->ViewDisplayZoomToFactor(dest.zoom), 3);
          // Without a position the page is shown from its top (going to the page did that;
          // on the current page it is done here), never the document's start.
          if (dest.target.left != -1 || dest.target.top != -1) {
            ui_->ViewScrollToPDFPoint(page, dest.target.left, dest.target.top);
          } else if (!moved || dest.zoom > 0) {
            ui_->ViewGoToPage(page + 1);
          }
          break;
        case VIEWDEST_FIT_R:
          ui_->ViewScrollToPageRect(page, dest.target);
          if (pushHistory) PushViewHistory();
          break;
        case VIEWDEST_FIT_BH: ui_->PostCommand(3020, 0); break;
        case VIEWDEST_FIT_H: ui_->PostCommand(3396, 0); break;
        default: break;
      }
      ui_->Repaint();
      break;
    }
    case 4:
      if (hasLink && ConfirmLinkTarget(link.target)) {
        ui_->ShowNotice(getCorvanString(679));
        int result = ui_->OpenWithDesktop(link.target);
        if (result <= 32)
          ui_->MessageBox(strFormat(getCorvanString(727), {link.target, std::to_string(result)}),
                          TAVI_MB_OK | TAVI_MB_ICONWARNING);
      }
      break;
    case 3:
    case 5: {
      if (!hasLink) break;
      std::string target = link.target;
      std::string lower = target;
      for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".pdf") != 0) {
        // A relative name is the document's neighbour, for the desktop as for the check.
        std::string local = launchTargetLocalPath(target, pathName_.empty() ? std::string() : folderOf(pathName_));
        if (!local.empty() && target.find(':') == std::string::npos) target = local;
        if (!ConfirmLinkTarget(target)) break;
        int result = ui_->OpenWithDesktop(target);
        if (result <= 32)
          ui_->MessageBox(strFormat(getCorvanString(727), {target, std::to_string(result)}),
                          TAVI_MB_OK | TAVI_MB_ICONWARNING);
        break;
      }
      // A relative name is the document's neighbour.
      if (target[0] != '/' && !pathName_.empty()) target = folderOf(pathName_) + "/" + target;
      if (!kvoFileExists(target.c_str())) {
        kvoClearError();
        break;  // a missing file is ignored
      }
      if (link.newWindow) {
        ui_->OpenInNewWindow(target);
      } else if (ui_->SaveModified()) {
        OnOpenDocument(target.c_str());
        ui_->Repaint();
      }
      break;
    }
    default: break;
  }
  if (!pushHistory) historyMuted_--;
  return 0;
}

bool CCorvanTaviDoc::ConfirmLinkTarget(const std::string& target) {
  // A document's link never starts a program; anything else leaves the program only when the
  // user agrees, seeing where it goes.
  if (launchTargetIsProgram(target, pathName_.empty() ? std::string() : folderOf(pathName_))) {
    ui_->MessageBox(strFormat(getCorvanString(9701), {target}), TAVI_MB_OK | TAVI_MB_ICONWARNING);
    return false;
  }
  return ui_->MessageBox(strFormat(getCorvanString(9700), {target}), TAVI_MB_YESNO | TAVI_MB_ICONQUESTION) ==
         TAVI_IDYES;
}

int CCorvanTaviDoc::GoToTarget(const char* name, const char* type) {
  if (type && *type && strcmp(type, "bookmark") != 0) {
    ui_->MessageBox(getCorvanString(127) + "'" + type + "'", TAVI_MB_OK);
    return 0;
  }
  IPDoc* doc = GetPDDoc();
  int32_t count = 0;
  IPObj** found = doc && name ? ipBookmarkFindByTitle(doc, name, &count) : nullptr;
  ViewDest dest{};
  bool shown = false;
  if (found && count > 0 && found[0]->type == IP_DICT && viewDestFromDict(doc, found[0]->u.dict, &dest) == 0) {
    dest.kind = VIEWDEST_KIND_RESOLVED;
    DoLinkAction(&dest, nullptr, true);
    shown = true;
  }
  free(found);
  kvoClearError();
  if (!shown) ui_->MessageBox(strFormat(getCorvanString(2494), {name ? name : ""}), TAVI_MB_OK);
  ui_->PostCommand(3020, 0);
  return 0;
}

void CCorvanTaviDoc::StartHistory() {
  EndHistory();
  history_ = kvoHistoryCreate();
  if (!history_) kvoClearError();
}

void CCorvanTaviDoc::EndHistory() {
  if (history_) kvoHistoryFree();
  history_ = nullptr;
}

void CCorvanTaviDoc::PushViewHistory() {
  if (!history_ || historyMuted_ > 0) return;
  int page = -1, kind = 0;
  float zoom = 0;
  KVORect visible{};
  if (!ui_->ViewGetHistoryState(&page, &kind, &zoom, &visible) || page < 0) return;
  HistoryPos pos{};
  pos.kind = VIEWDEST_KIND_RESOLVED;
  pos.zoomMode = kind == 1 ? VIEWDEST_FIT_OTHER : kind == 3 ? VIEWDEST_FIT_R : kind <= 4 ? VIEWDEST_FIT_XYZ : 0;
  pos.page = static_cast<int16_t>(page);
  pos.area[0] = static_cast<int32_t>(std::lround(visible.top));
  pos.area[1] = static_cast<int32_t>(std::lround(visible.left));
  pos.area[2] = static_cast<int32_t>(std::lround(visible.bottom));
  pos.area[3] = static_cast<int32_t>(std::lround(visible.right));
  pos.zoom = static_cast<int32_t>(std::lround(zoom * kHistoryZoomScale));
  HistoryNode* added = kvoHistoryAdd(history_, &pos);
  if (!added) {
    std::string text = strFormat(getCorvanString(2343), {loadEngineErrorTextC(kvoErrorCode()),
                                                         kvoErrorMessage() ? kvoErrorMessage() : ""});
    kvoClearError();
    ui_->MessageBox(text, TAVI_MB_OK | TAVI_MB_ICONERROR);
    return;
  }
  history_ = added;
}

bool CCorvanTaviDoc::StepHistory(bool back) {
  if (!GetKvoDoc() || !history_) return false;
  HistoryNode* next = back ? kvoHistoryBack(history_) : kvoHistoryForward(history_);
  if (!next) return false;
  history_ = next;
  const HistoryPos* pos = kvoHistoryGetPos(next);
  if (!pos) return false;
  ViewDest dest{};
  dest.kind = pos->kind;
  dest.fit = pos->zoomMode;
  dest.pageIndex = static_cast<uint16_t>(pos->page);
  dest.target = KVORect{static_cast<float>(pos->area[0]), static_cast<float>(pos->area[1]),
                        static_cast<float>(pos->area[2]), static_cast<float>(pos->area[3])};
  dest.zoom = pos->zoom / kHistoryZoomScale;
  DoLinkAction(&dest, nullptr, false);
  return true;
}

bool CCorvanTaviDoc::HistoryBack() { return StepHistory(true); }
bool CCorvanTaviDoc::HistoryForward() { return StepHistory(false); }
bool CCorvanTaviDoc::CanGoBack() const { return GetKvoDoc() && history_ && kvoHistoryCanBack(history_); }
bool CCorvanTaviDoc::CanGoForward() const { return GetKvoDoc() && history_ && kvoHistoryCanForward(history_); }

int CCorvanTaviDoc::OpenFile(const char* path) {
  if (!path || (!takeOver_ && !kvoFileExists(path))) {
    KVO_SET_ERROR(5, "File does not exist");
    return 5;
  }
  int rc = loadPDFutf8(path);
  if (rc != 0) return rc;
  UpdateTitle();
  // A document that cannot be changed says so when it is opened for editing (the program's
  // own guides excepted); one that allows form filling offers that instead.
  IPDoc* ipdoc = GetPDDoc();
  if (ui_->WorkMode() == 2 && !checkDocPermission(ipdoc, 2, 8) && !strstr(path, "quickstart.pdf") &&
      !strstr(path, "manual.pdf")) {
    if (checkDocPermission(ipdoc, 2, 256)) (void)showFormFillOnlyTaskDlg(nullptr);
    else ui_->MessageBox(getCorvanString(200) + "\n\n" + getCorvanString(IsPreview() ? 2522 : 2520),
                         TAVI_MB_OK | TAVI_MB_ICONWARNING);
  }
  return 0;
}

int CCorvanTaviDoc::loadPDFutf8(const char* path) {
  kvoDiagPrintf(__FILE__, __LINE__, __func__, "IN: Loading PDF: utf8Name='%s'", path);
  int rc = InitEngine();
  if (rc != 0) return rc;
  CorvanPreferences* prefs = getCorvanPreferences();
  ui_->SetStatusText(getCorvanString(2527));
  char16_t saved[IP_PASSWORD_MAX + 1];
  int32_t savedLength = ipGetUserPassword(saved);
  ipSetUserPassword(nullptr, 0);
  ipSetOwnerPassword(nullptr, 0);

  // An autosave copy newer than the file is offered first.
  char autosave[512] = "";
  if (!takeOver_ && ipDocHasNewerAutosave(autosave, path) &&
      ui_->MessageBox(getCorvanString(126), TAVI_MB_YESNO | TAVI_MB_ICONQUESTION) == TAVI_IDYES) {
    std::string base, ext;
    splitName(fileNameOf(path), &base, &ext);
    // Proposed beside the document it recovers.
    std::string chosen =
        ui_->ChooseSavePath(getCorvanString(949), folderOf(path) + "/" + base + " (recovered).pdf", getCorvanString(2323));
    if (!chosen.empty()) {
      if (kvoCopyFile(autosave, chosen.c_str(), nullptr) == 0) {
        // The recovered copy is complete: only now the autosave copy may go.
        if (unlink(autosave) != 0) kvoClearError();
        ipSetUserPassword(saved, savedLength);
        return loadPDFutf8(chosen.c_str());
      }
      Alert(4633, true, TAVI_MB_OK | TAVI_MB_ICONERROR);
      kvoClearError();
    }
  }

  kvoClearError();
  KVODoc* doc = nullptr;
  if (takeOver_) {
    // A portfolio member already open in its portfolio: a new engine document over it, which
    // owns it from now on (freeing a member frees its whole portfolio).
    doc = kvoDocCreateFromIPDoc(prefs->runway, takeOver_, kOpenFlags);
    if (doc) kvoDocSetOwnsIPDoc(doc, 1);
  } else {
    ProgressScope progress(ui_, prefs->runway, getCorvanString(2527));
    doc = kvoDocOpen(prefs->runway, path, kOpenFlags);
  }
  if (!doc && kvoErrorCode() == kErrPassword && strstr(path, "(autosave)")) {
    Alert(2481, false, TAVI_MB_OK | TAVI_MB_ICONWARNING);
  }
  int tries = 0;
  std::u16string typed;
  while (!doc && kvoErrorCode() == kErrPassword) {
    std::u16string password;
    if (!ui_->AskPassword(tries, &password)) {
      KVO_SET_ERROR(kErrPasswordCancelled, "Password entry cancelled");
      break;
    }
    tries++;
    typed = password;
    ipSetUserPassword(password.c_str(), static_cast<int32_t>(password.size()));
    passwordUsed_ = true;
    kvoClearError();
    ProgressScope progress(ui_, prefs->runway, getCorvanString(2527));
    doc = kvoDocOpen(prefs->runway, path, kOpenFlags);
  }
  if (!doc) {
    rc = kvoErrorCode() ? kvoErrorCode() : 14;
    if (!kvodoc_) {
      std::string keepMessage = kvoErrorMessage() ? kvoErrorMessage() : "";
      FreeEngine();
      kvoSetError(__FILE__, __LINE__, rc, "%s", keepMessage.c_str());
    }
    ui_->SetStatusText(getCorvanString(57345));
    ipSetUserPassword(saved, savedLength);
    return rc;
  }
  // The new document replaces the old one (unless a find still searches the old one).
  if (kvodoc_ && !ClosePDF(false)) {
    kvoDocFree(doc);
    ipSetUserPassword(saved, savedLength);
    KVO_SET_ERROR(kErrCancelled, "Find operation running");
    return kErrCancelled;
  }
  kvodoc_ = doc;
  loadState_ = 1;
  pageCount_ = kvoDocGetNumPages(doc);
  IPDoc* ipdoc = kvoDocGetIPDoc(doc);
  const IPSecurity& security = ipdoc->fileSecurity;
  userPassword_ = security.userPasswordLength > 0 ? std::u16string(security.userPassword, security.userPasswordLength) : typed;
  ownerPassword_ = security.ownerPasswordLength > 0 ? std::u16string(security.ownerPassword, security.ownerPasswordLength)
                                                     : std::u16string();
  // A new document (opened from the file it was made in) has no path of its own.
  pathName_ = path == NewDocumentTemplatePath() ? std::string() : std::string(path);
  ClearModified();
  LoadSignatures(ipdoc);
  askBeforeFirstEdit_ = true;
  revertPending_ = false;
  autosaveUndoCount_ = ipDocGetUndoChangeCount(ipdoc);
  crashSetLastOpened(path);
  // The document's font list is built when it is first needed (a font menu, a text edit):
  // built here it would load every page's fonts before the first page is shown.
  WarnAboutContent();
  if (untitledProject) {
    std::string user = getUserName();
    std::u16string author = utf8ToU16(user);
    if (ipDocSetInfoCreator(ipdoc, "Tarvo PDF Printer", author.empty() ? nullptr : author.c_str()) != 0) kvoClearError();
    untitledProject = false;
  }
  ipSetLayoutInfoLevel(prefs->addProductInfo);
  ipSetShowFields(prefs->showFields);
  StartHistory();
  ui_->DocumentReadFromFile();
  ui_->DocumentLoaded();
  ui_->SetStatusText(getCorvanString(57345));
  kvoDiagPrintf(__FILE__, __LINE__, __func__, "OUT: PDF Load complete");
  return 0;
}

bool CCorvanTaviDoc::IsPreview() {
  IPDoc* ipdoc = GetPDDoc();
  return ipdoc && ui_->IsPreviewDocument(ipdoc);
}

void CCorvanTaviDoc::WarnAboutContent() {
  IPDict* catalog = ipDocGetCatalog(GetPDDoc());
  IPObj* form = catalog ? ipDictGet(catalog, "AcroForm", IP_DICT) : nullptr;
  kvoClearError();
  ignoreXFA_ = false;
  auto has = [](const IPDict* dict, const char* key) { return ipDictFindEntry(dict, ipNameFromStr(key)) != nullptr; };
  if (form && has(form->u.dict, "XFA")) {
    // An XML form: the user chooses whether its pages are shown from the PDF form instead.
    ignoreXFA_ = showLiveCycleTaskDlg(nullptr) == 1;
  } else if (form) {
    IPObj* fields = ipDictGet(form->u.dict, "Fields", IP_ARRAY);
    IPObj* names = ipDictGet(catalog, "Names", IP_DICT);
    bool script = names && has(names->u.dict, "JavaScript");
    if (fields && fields->u.array && ipArrayGetCount(fields->u.array) > 0 && script)
      ui_->MessageBox(getCorvanString(852) + "\n\n" + getCorvanString(853), TAVI_MB_OK | TAVI_MB_ICONWARNING);
  }
  kvoClearError();
}

void CCorvanTaviDoc::UpdateTitle() {
  // A portfolio member is shown by its name in the portfolio, under the portfolio's path.
  if (!memberName_.empty() && GetPDDoc() && ipDocGetCollectionParent(GetPDDoc())) {
    title_ = memberName_;
    return;
  }
  memberName_.clear();
  title_ = pathName_.empty() ? "Untitled" : fileNameOf(pathName_);
}

std::string CCorvanTaviDoc::NewDocumentTemplatePath() {
  char data[512] = "";
  getUserDataFolder(data, sizeof data);
  std::string folder = data[0] ? std::string(data) : folderOf(getCorvanPreferences()->settingsPath);
  return folder + "/New Document.pdt";
}

bool CCorvanTaviDoc::NewDocument(float width, float height, int count) { return MakeNewDocument(width, height, count, {}); }

bool CCorvanTaviDoc::NewPictureDocument(const std::vector<std::string>& pictures) {
  return !pictures.empty() && MakeNewDocument(594, 828, static_cast<int>(pictures.size()), pictures);
}

bool CCorvanTaviDoc::MakeNewDocument(float width, float height, int count, const std::vector<std::string>& pictures) {
  if (width <= 0 || height <= 0) width = 594, height = 828;
  if (count < 1) count = 1;
  // The new document's pages are written to the template file first, then opened from it
  // like any file; the document keeps no path, so its first save asks for one.
  IPDoc* blank = ipDocNew();
  int rc = blank ? 0 : 4;
  for (int i = 0; i < count && rc == 0; i++) {
    if (i > 0) ui_->SetStatusText(strFormat(getCorvanString(141), {std::to_string(i + 1), std::to_string(count)}));
    rc = ipDocAppendBlankPage(blank, width, height);
  }
  // One picture per page, fitted into it; a picture that cannot be read ends the placing.
  for (size_t i = 0; i < pictures.size() && rc == 0; i++) {
    ui_->SetStatusText(strFormat(getCorvanString(142), {std::to_string(i + 1), std::to_string(pictures.size())}));
    IPPage* page = ipDocGetPage(blank, static_cast<int32_t>(i));
    KVORect frame{};
    if (page) ipPageGetCropBox(page, &frame);
    if (!page || ipPageInsertImage(page, pictures[i].c_str(), &frame, nullptr) != 0) {
      std::string text = strFormat(getCorvanString(115), {pictures[i], lastErrorText()});
      kvoClearError();
      ui_->MessageBox(text, TAVI_MB_OK | TAVI_MB_ICONERROR);
      if (page) ipPageRelease(page);
      break;
    }
    ipPageRelease(page);
  }
  return ShowMadeDocument(blank, rc);
}

bool CCorvanTaviDoc::NewJoinedDocument(const std::vector<std::string>& files, const std::string& templatePath) {
  if (files.empty()) return false;
  std::vector<const char*> paths;
  for (const std::string& f : files) paths.push_back(f.c_str());
  IPDoc* joined = ipDocJoinFiles(paths.data(), static_cast<int32_t>(paths.size()),
                                 templatePath.empty() ? nullptr : templatePath.c_str(), nullptr, 1);
  if (!joined) {
    std::string text = lastErrorText();
    kvoClearError();
    ui_->MessageBox(text, TAVI_MB_OK | TAVI_MB_ICONERROR);
    return false;
  }
  return ShowMadeDocument(joined, 0);
}

bool CCorvanTaviDoc::ShowMadeDocument(IPDoc* made, int rc) {
  std::string path = NewDocumentTemplatePath();
  if (rc == 0) rc = made ? ipDocSave(path.c_str(), made, 0, 0, 0, 0, 1) : 4;
  if (made) ipDocFree(made);
  if (rc == 0) rc = OpenFile(path.c_str());
  if (rc != 0) {
    Alert(2344, true, TAVI_MB_OK | TAVI_MB_ICONERROR);
    kvoClearError();
    return false;
  }
  std::string user = getUserName();
  std::u16string author = utf8ToU16(user);
  if (ipDocSetInfoCreator(GetPDDoc(), "Tarvo PDF Editor", author.empty() ? nullptr : author.c_str()) != 0) kvoClearError();
  autosaveUndoCount_ = 0;
  ClearModified();
  ui_->PostCommand(3395, 0);
  ui_->PostCommand(3396, 0);
  ui_->PostCommand(3195, 1);
  return true;
}

bool CCorvanTaviDoc::IsPortfolio() const {
  IPDoc* doc = GetPDDoc();
  return doc && (ipDocIsCollection(doc) || ipDocGetCollectionParent(doc));
}

void CCorvanTaviDoc::OpenCollectionItem(int index) {
  IPDoc* shown = GetPDDoc();
  if (!shown) return;
  IPDoc* portfolio = ipDocGetCollectionParent(shown) ? ipDocGetCollectionParent(shown) : shown;
  if (index < 0 || index >= ipDocGetCollectionCount(portfolio)) return;
  // The member is opened before the shown document goes: a member that cannot be opened
  // leaves the window as it was.
  IPDoc* member = ipDocGetCollectionMember(portfolio, index);
  if (!member) {
    Alert(115, true, TAVI_MB_OK | TAVI_MB_ICONERROR);
    kvoClearError();
    return;
  }
  if (member == shown) return;
  int32_t count = 0;
  std::string name = ipDocGetCollectionEntries(portfolio, &count)[index].name;
  std::string portfolioPath = pathName_;
  // The changes stay in the portfolio's member, which the portfolio's save writes: they are
  // still to be saved once another member is shown.
  const bool changed = IsModified();
  ui_->BeginWait();
  replacingByMember_ = true;
  ClosePDF(true);
  takeOver_ = member;
  memberName_ = name;
  bool shownNow = OnOpenDocument(name.c_str());
  takeOver_ = nullptr;
  replacingByMember_ = false;
  if (shownNow) {
    ipDocSetCollectionParent(GetPDDoc(), portfolio);
    pathName_ = portfolioPath;
    if (changed) modified_ = true;
    UpdateTitle();
  } else {
    memberName_.clear();
  }
  ui_->EndWait();
}

// ---- saving ----

std::string makeBackupName(const char* path, bool make) {
  if (!path || !*path) return std::string();
  std::string folder = folderOf(path);
  std::string base, ext;
  splitName(fileNameOf(path), &base, &ext);
  std::string name = folder + "/" + withExt(base + " backup", ext);
  if (!make) return name;
  if (!kvoIsDirectory(folder.c_str())) kvoMkdirs(folder.c_str());
  for (int counter = 0; kvoFileExists(name.c_str()); counter++) {
    if (unlink(name.c_str()) == 0) break;
    if (counter >= 10) {
      KVO_SET_ERROR(22, "Cannot write backup file '%s'", name.c_str());
      return std::string();
    }
    char numbered[32];
    snprintf(numbered, sizeof numbered, " backup%02d", counter + 1);
    name = folder + "/" + withExt(base + numbered, ext);
  }
  return name;
}

int CCorvanTaviDoc::MakeBackup(const char* path, int* systemError) {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (systemError) *systemError = 0;
  if (!prefs->backupOnSave || ipIsSilentSave()) return 0;
  if (!path || !*path) {
    KVO_SET_ERROR(6, "Invalid filename for backup");
    return 6;
  }
  std::string name = makeBackupName(path, true);
  if (name.empty()) return kvoErrorCode() ? kvoErrorCode() : 22;
  ui_->SetStatusText(getCorvanString(2528));
  int rc = 0;
  if (kvoFileExists(name.c_str())) {
    if (systemError) *systemError = EEXIST;
    KVO_SET_ERROR(22, "Cannot write backup file '%s'", name.c_str());
    rc = 22;
  } else if ((backupCopy ? backupCopy(path, name.c_str()) : kvoCopyFile(path, name.c_str(), nullptr)) != 0) {
    int e = errno;
    if (systemError) *systemError = e;
    // The name was free: what is there now is this copy cut short (a full disk), never a backup.
    struct stat st;
    if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(name.c_str());
    KVO_SET_ERROR(22, "Cannot write backup file '%s'", name.c_str());
    rc = 22;
  }
  ui_->SetStatusText(getCorvanString(57345));
  return rc;
}

int saveKvoDocToFile(const char* path, KVODoc* doc, int64_t writeLimit) {
  IPDoc* ipdoc = kvoDocGetIPDoc(doc);
  IPSerialise* s = ipSerialiseCreate(path, ipdoc);
  if (!s) return kvoErrorCode() ? kvoErrorCode() : 5;
  ipSerialiseSetOptions(s, 0, ipDocIsRawCopy(ipdoc), 0, 0, 0);
  // A PDF/A save draws what PDF/A cannot hold into pictures through the document engine.
  if (ipGetPDFAMode())
    ipSerialiseSetCallbacks(s, nullptr, kvoMakeImagesPDFACompatible, kvoRenderForPDFA, kvoReplaceObjectByPicture, doc);
  if (writeLimit >= 0) ipSerialiseSetWriteLimit(s, writeLimit);
  return ipSerialise(s);
}

bool CCorvanTaviDoc::DoSave(const char* newPath) {
  if (!GetKvoDoc()) return false;
  if (!hasUserName()) {
    std::string name;
    if (!ui_->AskUserName(&name) || name.empty()) return false;
    setUserName(name.c_str());
  }
  // A 3-character user password cannot protect 128-bit (or stronger) encryption.
  IPDoc* ipdoc = GetPDDoc();
  if (ipdoc->saveSecurity.encrypted && ipdoc->saveSecurity.R > 2 && ipdoc->saveSecurity.userPasswordLength == 3) {
    ui_->MessageBox(getCorvanString(2460) + getCorvanString(2458), TAVI_MB_OKCANCEL | TAVI_MB_ICONWARNING);
    return false;
  }
  if (!ui_->CheckBeforeSave(ipdoc)) return false;
  std::string path = newPath && *newPath ? newPath : pathName_;
  if (path.empty()) return false;
  try {
    return OnSaveDocument(path.c_str());
  } catch (const std::exception&) {
    Alert(4632, false, TAVI_MB_OK | TAVI_MB_ICONERROR);
    return false;
  }
}

bool CCorvanTaviDoc::OnSaveDocument(const char* target) {
  if (!GetKvoDoc() || !target || !*target) return false;
  if (resampleStep_) {
    std::function<void()> step = std::move(resampleStep_);
    resampleStep_ = nullptr;
    step();
  }
  CorvanPreferences* prefs = getCorvanPreferences();
  std::string path = target;
  const bool sameFile = path == pathName_;
  const bool silent = ipIsSilentSave() != 0;
  TaviViewState view = ui_->GetViewState();
  std::string backupWarning;

  if (sameFile) {
    // Redactions: the backup would keep what they hide; the user decides.
    if (prefs->backupOnSave && ipDocHasRedactions(GetPDDoc())) {
      std::string backup = makeBackupName(path.c_str(), false);
      int answer = showRedactTaskDlg(nullptr, backup.c_str());
      if (answer == 40146) return false;
      if (answer == 10) prefs->backupOnSave = 0;
    }
    int systemError = 0;
    if (MakeBackup(path.c_str(), &systemError) != 0) {
      // Shown once the save is done: when the save fails too, its own message (which names
      // the cause, a full disk often failing both) is the only one.
      backupWarning = strFormat(getCorvanString(2453), {lastErrorText(), systemError ? strerror(systemError) : ""});
      kvoClearError();
    }
  }
  ui_->SetStatusText(getCorvanString(2526));

  // Safety copy of the file as it is now.
  char safety[KVO_PATH_SIZE] = "";
  if (kvoTmpNameExt(safety, sizeof safety, ".pdf") != 0) {
    Alert(2349, true, TAVI_MB_OK | TAVI_MB_ICONERROR);
    kvoClearError();
    ui_->SetStatusText(getCorvanString(57345));
    return false;
  }
  bool haveSafety = false;
  if (!pathName_.empty() && !silent && kvoFileExists(pathName_.c_str())) {
    if (kvoCopyFile(pathName_.c_str(), safety, nullptr) == 0) {
      haveSafety = true;
    } else {
      Alert(2350, true, TAVI_MB_OK | TAVI_MB_ICONERROR);
      kvoClearError();
      if (sameFile) {
        // Without a copy of the old file a failed reload could not give it back.
        unlink(safety);
        ui_->SetStatusText(getCorvanString(57345));
        return false;
      }
    }
  }

  // The engine encrypts with the document's own passwords and stamps the user's name.
  std::string user = getUserName();
  std::u16string userWide = utf8ToU16(user);
  ipSetUserName(userWide.empty() ? nullptr : userWide.c_str());
  ipSetUserPassword(userPassword_.empty() ? nullptr : userPassword_.c_str(), static_cast<int32_t>(userPassword_.size()));
  ipSetOwnerPassword(ownerPassword_.empty() ? nullptr : ownerPassword_.c_str(), static_cast<int32_t>(ownerPassword_.size()));
  kvoDiagPrintf(__FILE__, __LINE__, __func__, "Saving PDF to '%s'", path.c_str());

  kvoClearError();
  int rc;
  {
    ProgressScope progress(ui_, prefs->runway, getCorvanString(520));
    rc = writer ? writer(path.c_str(), kvodoc_) : saveKvoDocToFile(path.c_str(), kvodoc_, saveWriteLimit);
  }
  saveWriteLimit = -1;
  // What went wrong, in the engine's words (a full disk: "No space left on device").
  std::string cause;
  if (rc != 0 && kvoErrorMessage() && *kvoErrorMessage()) {
    cause = kvoErrorMessage();
    size_t cwd = cause.find(" [CWD:");
    if (cwd != std::string::npos) cause.erase(cwd);
  }
  std::string prepared;
  bool ok = false;
  bool keepSafety = false;
  if (rc != 0) {
    // The document in memory stays as it was. A write that failed part-way over the file
    // itself (a file with several names is written in place) is undone from the safety copy;
    // when even that fails the safety copy is kept and named in the message.
    ipDocResetChangeMarks(GetPDDoc());
    if (sameFile && haveSafety && !sameFileBytes(path.c_str(), safety)) {
      kvoClearError();
      if (kvoCopyFile(safety, path.c_str(), nullptr) != 0 || !sameFileBytes(path.c_str(), safety)) {
        prepared = getCorvanString(2351) + "\n\n'" + loadEngineErrorTextC(rc) + "'\n\n" + safety;
        haveSafety = false;  // kept: it is the only good copy
        keepSafety = true;
      }
    }
  } else {
    ReleaseDocument(false);
    loadState_ = 0;
    kvoDiagPrintf(__FILE__, __LINE__, __func__, "Reloading doc after save from '%s'", path.c_str());
    KVODoc* reloaded = kvoDocOpen(prefs->runway, path.c_str(), kOpenFlags);
    if (reloaded) {
      kvodoc_ = reloaded;
      loadState_ = 1;
      pageCount_ = kvoDocGetNumPages(reloaded);
      // The saved file's signatures (a signature just added among them) are checked anew.
      LoadSignatures(kvoDocGetIPDoc(reloaded));
      pathName_ = path;
      UpdateTitle();
      ui_->DocumentReadFromFile();
      ui_->DocumentLoaded();
      // The view returns to where it was once the reloaded document's links are read.
      if (LoadLinks() == 0) ui_->SetViewState(view);
      else kvoClearError();
      ok = true;
    } else {
      int code = kvoErrorCode();
      prepared = strFormat(getCorvanString(2454), {loadEngineErrorTextC(code), kvoErrorMessage() ? kvoErrorMessage() : ""});
      std::string reopen = pathName_;
      if (sameFile && haveSafety) {
        // Put the old file back before opening it again.
        if (kvoRename(path.c_str(), safety) == 0) haveSafety = false;
      }
      kvoClearError();
      pathName_.clear();
      if (!reopen.empty() && loadPDFutf8(reopen.c_str()) == 0) {
        UpdateTitle();
        ClearModified();
      }
      kvoSetError(__FILE__, __LINE__, code ? code : 14, "%s", prepared.c_str());
    }
  }
  if (haveSafety) unlink(safety);
  else if (!keepSafety && (!kvoFileExists(safety) || kvoFileSize(safety) == 0)) unlink(safety);
  kvoClearError();
  const std::string& warning = backupWarning;
  if (ok) {
    ClearModified();
    // A saved portfolio member comes back as its portfolio, which shows its initial member.
    if (ipDocIsCollection(GetPDDoc())) OpenCollectionItem(ipDocGetCollectionInitialIndex(GetPDDoc()));
    ui_->SetStatusText(getCorvanString(57345));
    kvoDiagPrintf(__FILE__, __LINE__, __func__, "OUT: Save Complete");
    if (!warning.empty()) ui_->MessageBox(warning, TAVI_MB_OK | TAVI_MB_ICONWARNING);
    return true;
  }
  ui_->SetStatusText(getCorvanString(57345));
  if (!prepared.empty()) {
    ui_->MessageBox(prepared, TAVI_MB_OK | TAVI_MB_ICONWARNING);
  } else if (rc != kErrCancelled) {
    std::string text = getCorvanString(2351) + "\n\n'" + loadEngineErrorTextC(rc) + "'";
    if (!cause.empty()) text += "\n\n" + cause;
    ui_->MessageBox(text, TAVI_MB_OK | TAVI_MB_ICONERROR);
  }
  return false;
}

void CCorvanTaviDoc::AutoSave() {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (!prefs->doAutoSave || !GetKvoDoc()) return;
  int64_t now = clock();
  IPDoc* ipdoc = GetPDDoc();
  int32_t undo = ipDocGetUndoChangeCount(ipdoc);
  bool modified = modified_ || ipDocIsModified(ipdoc);
  if (modified && undo != autosaveUndoCount_) {
    if (firstAutosaveCheck_) {
      autosaveTime_ = now;
      firstAutosaveCheck_ = false;
    }
    if (now - autosaveTime_ < static_cast<int64_t>(prefs->autoSaveInterval) * 60) return;
    ui_->SetStatusText(getCorvanString(2449));
    if (ipDocAutosave(ipdoc, pathName_.c_str(), 0, nullptr) != 0) kvoClearError();
    ui_->Repaint();
    ipDocResetChangeMarks(ipdoc);
    ui_->SetStatusText(getCorvanString(57345));
    autosaveUndoCount_ = undo;
  }
  autosaveTime_ = now;
}

void CCorvanTaviDoc::ResetAutosaveTimer() { autosaveTime_ = clock(); }

// ---- closing ----

int CCorvanTaviDoc::LoadLinks() {
  if (!kvodoc_) return 0;
  int rc = kvoDocLoadLinks(kvodoc_);
  return rc == 31 ? 0 : rc;
}

bool CCorvanTaviDoc::ClosePDF(bool keep) {
  if (kvodoc_ && !keep && ui_->FindRunning()) {
    Alert(594, false, TAVI_MB_OK | TAVI_MB_ICONERROR);
    // A revert that cannot go leaves the changes made meanwhile to be saved.
    if (revertPending_) {
      revertPending_ = false;
      modified_ = true;
    }
    return false;
  }
  CloseNow(keep);
  return true;
}

void CCorvanTaviDoc::ReleaseDocument(bool keep) {
  // The verifier reads the engine document: it goes first (a kept IPDoc is the caller's now,
  // and one freed by a failed rebuild is gone already).
  LoadSignatures(nullptr);
  if (!kvodoc_) return;
  ui_->DocumentClosing();
  if (keep) kvoDocFreeKeepIPDoc(kvodoc_);
  else kvoDocFree(kvodoc_);
  kvodoc_ = nullptr;
}

void CCorvanTaviDoc::CloseNow(bool keep) {
  EndHistory();
  revertPending_ = false;
  ReleaseDocument(keep);
  loadState_ = 0;
  pageCount_ = 0;
  pathName_.clear();
  title_.clear();
  ClearModified();
  if (!projectBase_.empty()) {
    for (const char* ext : {".pdf", ".ini"})
      if (unlink((projectBase_ + ext).c_str()) != 0) kvoClearError();
    projectBase_.clear();
  }
}

void CCorvanTaviDoc::OnCloseDocument() {
  CloseNow(false);
  FreeEngine();
}
