// The frame's image commands: resampling, editing the selected images in another program,
// writing them to files and their replacement tag. Thin handlers over the view's operations; members of CMainFrame
// (MainFrm.h).
#include "windows/source/tavi/CommandStates.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/DownsampleImgDlg.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviCommands.h"

namespace {
// Ctrl+Alt+A in the object context: the selected image's replacement tag.
constexpr int kImageAttributes = 4760;
}  // namespace

void CMainFrame::OnDownsampleImages() {
  if (!view_ || !CanChangeDocument()) return;
  // With the object tool holding images only those are resampled.
  const bool selected = view_->GetMouseMode() == CCorvanTaviView::kModeObject && view_->CanCarryAttributes();
  DownsampleImgDlg dialog(this);
  dialog.SetDocument(view_, selected);
  dialog.ShowModal();
}

void CMainFrame::OnEditImage() {
  if (view_ && view_->GetMouseMode() == CCorvanTaviView::kModeObject && view_->CanCarryAttributes())
    view_->EditImagesExternally(false);
}

void CMainFrame::OnEditWithImage() {
  if (view_ && view_->GetMouseMode() == CCorvanTaviView::kModeObject && view_->CanCarryAttributes())
    view_->EditImagesExternally(true);
}

void CMainFrame::OnUpdateEditImage(wxUpdateUIEvent& event) {
  event.Enable(HasPageView() && Condition(TaviCondition::CanModify) && view_->CanEditImages());
}

void CMainFrame::OnExtractImages() {
  if (view_) view_->ExtractSelectedImages();
}

void CMainFrame::OnImageAttributes() {
  if (view_) view_->ShowImageAttributes();
}

bool CMainFrame::RunImageCommand(int id) {
  switch (id) {
    case ID_DOWNSAMPLE: OnDownsampleImages(); return true;
    case ID_IMAGE_EDIT: OnEditImage(); return true;
    case ID_IMAGE_EDITWITH: OnEditWithImage(); return true;
    case ID_EXTRACTIMAGES: OnExtractImages(); return true;
    case kImageAttributes: OnImageAttributes(); return true;
    default: return false;
  }
}

bool CMainFrame::UpdateImageCommand(int id, wxUpdateUIEvent& event) {
  switch (id) {
    case ID_IMAGE_EDIT:
    case ID_IMAGE_EDITWITH: OnUpdateEditImage(event); return true;
    // The view decides (the object tool holds images).
    case ID_EXTRACTIMAGES:
    case kImageAttributes: UpdateFromView(event); return true;
    default: return false;
  }
}
