// Popup menus of the frame and the view's right click (see MainFrm.h, CorvanTaviView.h). The
// menus are the tables of ContextMenus; their items travel as every menu command does, from
// the view up to the frame's command table, and their states come from the same update
// handlers. Each popup is logged ("popup ID items=N", "popup none mode=M") for the GUI tests.
#include <wx/combobox.h>
#include <wx/menu.h>

#include "global/appshell.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/MainMenu.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/utils/strTable.h"

bool CMainFrame::LoadSignatureList() {
  signaturesLoaded_ = true;
  if (!signatures_) signatures_ = std::make_unique<std::vector<SignatureEntry>>();
  char data[512] = "";
  getUserDataFolder(data, sizeof data);
  return data[0] && taviLoadSignatureList(std::string(data) + "/signatures", signatures_.get());
}

bool CMainFrame::SelectCurrentSignature() {
  char data[512] = "";
  getUserDataFolder(data, sizeof data);
  if (signatureIndex_ != -1 && !signaturesLoaded_) LoadSignatureList();
  static const std::vector<SignatureEntry> kNone;
  return taviSelectSignature(std::string(data) + "/signatures", signatures_ ? *signatures_ : kNone, signatureIndex_,
                             &currentSignature_);
}

bool CMainFrame::LoadUserStamps() {
  CorvanPreferences* prefs = getCorvanPreferences();
  return prefs && taviLoadUserStamps(prefs->userStampsDir.c_str());
}

bool CMainFrame::OnShowPopupMenu(int menuId, std::vector<PopupEntry>* entries) {
  int count = 0;
  const TaviMenuEntry* table = taviContextMenu(menuId, &count);
  if (!table || Hooks()->OnShowPopupMenu(entries) == 0) return false;
  return PreparePopup(table, count, entries);
}

bool CMainFrame::FillStampsMenu(PopupMenuLevel* menu) {
  std::vector<std::string> names;
  int32_t stamps = 0;
  ipGetUserStamps(&stamps);
  for (int32_t i = 0; i < stamps; i++) {
    char* name = ipGetUserStampUTF8(i);
    names.push_back(name ? name : "");
    free(name);
  }
  FillRunTimeList(menu, 20000, names, 604, "Set source folder...");
  return true;
}

bool CMainFrame::FillSignaturesMenu(PopupMenuLevel* menu) {
  if (!signaturesLoaded_) LoadSignatureList();
  std::vector<std::string> names;
  if (signatures_)
    for (const SignatureEntry& e : *signatures_) names.push_back(e.name);
  FillRunTimeList(menu, 15000, names, 605, "No Signatures Defined");
  return true;
}

bool CMainFrame::PopupFontNames(std::vector<std::string>* names) {
  wxComboBox* box = findToolbarComboBox(1560);
  if (!box) return false;
  for (unsigned i = 0; i < box->GetCount(); i++) names->push_back(box->GetString(i).utf8_string());
  return true;
}

wxMenu* CMainFrame::MakePopupMenu(int menuId) {
  std::vector<PopupEntry> entries;
  if (!OnShowPopupMenu(menuId, &entries)) return nullptr;
  return BuildPopupMenu(entries, taviToolkitId);
}

bool CCorvanTaviView::ShowPopupMenu(int menuId, const wxPoint& screen) {
  std::unique_ptr<wxMenu> menu(frame_->MakePopupMenu(menuId));
  if (!menu) return false;
  uiEventLog("popup %d items=%d", menuId, static_cast<int>(menu->GetMenuItemCount()));
  PopupMenu(menu.get(), ScreenToClient(screen));
  return true;
}

void CCorvanTaviView::OnContextMenu(wxContextMenuEvent& event) {
  uiEventLog("context-menu mode=%d page=%d", mouseMode_, GetCurrentPage());
  if (!doc_->GetKvoDoc() || GetCurrentPage() < 0) return;
  wxPoint screen = event.GetPosition();
  if (screen == wxDefaultPosition) screen = ClientToScreen(wxPoint(GetClientSize().x / 2, GetClientSize().y / 2));
  // While text boxes are linked (mode 9 with a chain picked) the linking menu applies; the
  // annotation manager, once it exists, goes before the mode's menu.
  wxPoint client = ScreenToClient(screen);
  if ((mouseMode_ == kModeHand || IsNoteToolMode(mouseMode_) || IsFieldToolMode(mouseMode_)) &&
      GetAnnotMaster()->OnContextMenu(KVOPoint{static_cast<float>(client.x), static_cast<float>(client.y)})) {
    Refresh(false);
    return;
  }
  int menu = taviContextMenuForMode(mouseMode_, IsLinkingTextBoxes(), CheckPermission(8));
  if (menu == 0 || !ShowPopupMenu(menu, screen)) uiEventLog("popup none mode=%d", mouseMode_);
}
