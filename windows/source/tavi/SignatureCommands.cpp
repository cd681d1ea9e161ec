// The frame's signature commands: the trusted certificates used to check digital signatures,
// the stored signatures' delete dialog, and a stored signature inserted on the current page (a
// copy of its appearance file placed in view as a signature group, its placement applied).
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipgroup.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipselectquery.h"
#include "ipd/ipvisual.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/CommandTable.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FrameState.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/tavi/ViewModes.h"
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/DeleteSignaturesDialog.h"
#include "windows/source/tavi/DigitalSigTrustMan.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/SignatureTrustWin.h"
#include "global/appshell.h"

// Runs the signature commands on state shared by the frame and its view. Inserting goes in two
// steps that must keep their order: the view first places a copy of the stored file as the
// selected object, then turns that selection into a signature group and positions it. When the
// user later transforms the object, the view hands its selection and page to the frame, which
// folds the change into the stored signature. The frame's current signature and its index link
// these paths, so the signature chosen last is the one updated.
void CMainFrame::OnManageTrustedCertificates() {
  CDigitalSigTrustMan dialog(wxGetApp().GetSignatureTrust(), this);
  dialog.DoModal();
}

void CMainFrame::OnSignature() {
  CDeleteSignaturesDialog dialog(this);
  dialog.DoModal();
}

void CMainFrame::OnUpdateDeleteSignatures(wxUpdateUIEvent& event) {
  // The list is loaded on demand by whichever update handler runs first, since the enabled state
  // depends on its being filled.
  if (!signaturesLoaded_) LoadSignatureList();
  event.Enable(signatures_ && !signatures_->empty() && doc_ && doc_->GetPDDoc() && view_);
}

void CMainFrame::OnInsertSignature(int id) {
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!view_ || !doc) return;
  // Menu ids run upwards from TAVI_MENU_SIGNATURES, so the id three above it selects index 3. The
  // index is set before SelectCurrentSignature(), and UpdateSignaturePlacement() uses it again
  // later.
  signatureIndex_ = id - TAVI_MENU_SIGNATURES;
  SelectCurrentSignature();
  view_->SetObjectSelectMode();
  if (currentSignature_.path.empty()) return;
  // A copy the document keeps until it is freed (the placed page refers to its file).
  char copy[512] = "";
  // Each step runs only if the one before succeeded: a temporary name, the copied content, then
  // the document's hold on the file. A failure ends the command quietly before the page is
  // touched.
  if (kvoTmpName(copy, sizeof copy) != 0 || kvoCopyFile(currentSignature_.path.c_str(), copy, nullptr) != 0 ||
      ipDocAddTempFile(doc, copy) != 0) {
    kvoClearError();
    return;
  }
  wxBusyCursor wait;
  // Leaves the new object selected, which is where PlaceSignature() looks for it.
  if (!view_->InsertSignatureFile(copy)) return;
  KVORect placed{};
  if (view_->PlaceSignature(currentSignature_.identifier.c_str(), currentSignature_.matrix, &placed))
    uiEventLog("signature inserted id=%s at=%.1f,%.1f,%.1f,%.1f", currentSignature_.identifier.c_str(), placed.left,
               placed.bottom, placed.right, placed.top);
}

void CMainFrame::OnUpdateInsertSignature(wxUpdateUIEvent& event) {
  if (!signaturesLoaded_) LoadSignatureList();
  bool shown = doc_ && doc_->GetPDDoc() && view_ && view_->GetCurrentPage() >= 0;
  // The page test comes first in the chain, so CheckPermission() is called only with a view
  // present.
  event.Enable(signatures_ && !signatures_->empty() && shown && view_->CheckPermission(TAVI_PERM_MODIFY));
}

bool CCorvanTaviView::InsertSignatureFile(const char* path) {
  if (!objectTool_ || !path || currentPage_ < 0) return false;
  // A non-zero result is a failure; the error is logged and cleared here so that it does not
  // linger for a later command.
  if (objectTool_->PlaceFileSelected(path, currentPage_, nullptr) != 0) {
    uiEventLog("insert-image failed %s", kvoErrorMessage());
    kvoClearError();
    return false;
  }
  Refresh();
  return true;
}

// Works on the first selected object, which must be a group on the current, already loaded page.
// The placement supplies four floats, the linear part of a matrix. Returns false when there is no
// such group or the placing fails, and only the second case alerts the user.
bool CCorvanTaviView::PlaceSignature(const char* identifier, const float* placement, KVORect* placed) {
  IPSelect* select = objectTool_ ? objectTool_->GetIPSelect() : nullptr;
  IPVis* group = select ? ipSelectGetFirst(select) : nullptr;
  IPPage* page = Doc() && currentPage_ >= 0 ? ipDocGetLoadedPage(Doc(), currentPage_) : nullptr;
  if (!group || !page || group->type != IP_VIS_GROUP) {
    kvoClearError();
    return false;
  }
  // The part of the page in the window, in page space.
  TaviToolView* tools = annotMaster_->GetView();
  KVORect client = tools->VisibleClientRect();
  KVOPoint a{}, b{};
  tools->ClientToPage(currentPage_, KVOPoint{client.left, client.top}, &a);
  tools->ClientToPage(currentPage_, KVOPoint{client.right, client.bottom}, &b);
  KVORect crop{};
  ipPageGetCropBox(page, &crop);
  crop = ipRectNormalised(crop);
  // KVORect is filled in the order top, left, bottom, right. Page corners (100, 700) and (400,
  // 300) give top 700, left 100, bottom 300, right 400; max and min keep this right when the view
  // is turned.
  KVORect visible = ipRectNormalised(KVORect{std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)});
  // Intersects the window's part with the crop box: a left edge of -50 against a crop edge of 0
  // becomes 0.
  visible = KVORect{std::min(visible.top, crop.top), std::max(visible.left, crop.left),
                    std::max(visible.bottom, crop.bottom), std::min(visible.right, crop.right)};
  // Without any overlap the intersection is empty or inverted, so the whole crop box is used
  // instead.
  if (visible.right <= visible.left || visible.top <= visible.bottom) visible = crop;
  // The translation stays zero, because the position comes from the visible rectangle rather than
  // from the stored signature.
  IPMatrix m{placement[0], placement[1], placement[2], placement[3], 0, 0};
  if (ipGroupMakeSignature(page, group, identifier) != 0 ||
      ipSignaturePlace(page, group, &m, &visible, placed) != 0) {
    AlertLastError();
    return false;
  }
  // Its placement is the signature's own already: only later transforms are kept.
  IPMatrix placedBy{};
  (void)ipSelectTakeSignatureMatrix(page, select, &placedBy, identifier);
  // Scanned artwork's white ground must not hide the page: its images multiply.
  ipVisListMultiplyImages(page, group->child);
  // The two calls before this are best effort: the signature is already placed, so an error from
  // them is dropped.
  kvoClearError();
  objectTool_->UpdateHandles();
  ipPageSetModified(page);
  ipDocSetModified(Doc());
  if (doc_) doc_->SetModifiedFlag(true);
  Refresh();
  return true;
}

// Folds a transform made on the page into the stored signature. Nothing happens unless a signature
// is current and the selection yields a matrix for its identifier.
void CMainFrame::UpdateSignaturePlacement(IPSelect* select, IPPage* page) {
  if (!view_ || !select || !page || currentSignature_.identifier.empty() || !signatures_) return;
  IPMatrix t{};
  if (!ipSelectTakeSignatureMatrix(page, select, &t, currentSignature_.identifier.c_str())) return;
  // Only scale, rotation and skew are carried over; where the object was moved to does not change
  // the stored placement.
  const float linear[4] = {t.a, t.b, t.c, t.d};
  char data[512] = "";
  getUserDataFolder(data, sizeof data);
  if (taviFoldSignatureTransform(std::string(data) + "/signatures", signatures_.get(), signatureIndex_, &currentSignature_, linear))
    uiEventLog("signature placement %.2f %.2f %.2f %.2f", currentSignature_.matrix[0], currentSignature_.matrix[1],
               currentSignature_.matrix[2], currentSignature_.matrix[3]);
}

void CCorvanTaviView::UpdateSignaturePlacement() {
  IPSelect* select = objectTool_ ? objectTool_->GetIPSelect() : nullptr;
  if (!frame_ || !select || ipSelectGetCount(select) <= 0 || !Doc()) return;
  int index = ipSelectGetPage(select);
  // Uses the page the selection lies on, which need not be the current one, and skips the update
  // when it is not loaded.
  IPPage* page = index >= 0 ? ipDocGetLoadedPage(Doc(), index) : nullptr;
  if (page) frame_->UpdateSignaturePlacement(select, page);
  kvoClearError();
}
