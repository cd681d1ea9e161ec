// The ribbon bar and the ribbon status bar (see RibbonBar.h).
#include "windows/source/tavi/RibbonBar.h"

#include <wx/artprov.h>
#include <wx/aui/framemanager.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <cmath>

#include "ipd/ipcolourarray.h"
#include "ipd/ipd.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/ProgressDialog.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr int kFontButton = 1560, kFontSizeBox = 1138, kZoomBox = 1678;
constexpr int kZoomPane = 1005, kZoomSlider = 4830;
constexpr int kPermissionFirst = 49000, kPermissionLast = 49999;

wxString textOr(int id, const char* fallback) {
  std::string t = getCorvanString(id);
  return wxString::FromUTF8(t.empty() ? fallback : t.c_str());
}

// The picture of a ribbon button: the toolkit's stock picture for a missing image.
wxBitmap buttonBitmap() { return wxArtProvider::GetBitmap(wxART_EXECUTABLE_FILE, wxART_TOOLBAR, wxSize(24, 24)); }

void appendItems(wxMenu* menu, const std::vector<RibbonElement>& items) {
  for (const RibbonElement& e : items) {
    if (e.kind == RibbonElement::kSeparator) menu->AppendSeparator();
    else if (e.id > 0) menu->Append(toWxCommand(e.id), wxString::FromUTF8(e.text));
  }
}

}  // namespace

// ---- command state requests ----

bool CButtonCheckCmdUI::Ask(wxWindow* target) {
  enabled_ = false;
  if (!target || id_ <= 0) return false;
  wxUpdateUIEvent event(toWxCommand(id_));
  event.SetEventObject(target);
  if (target->ProcessWindowEvent(event) && event.GetSetEnabled()) Enable(event.GetEnabled());
  return enabled_;
}

// ---- the program's buttons ----

wxSize CFontBCGPRibbonButton::OnCalcTextSize(wxDC& dc, const wxString& text) {
  wxSize size = dc.GetTextExtent(text);
  if (textWidth_ || textHeight_) return wxSize(textWidth_, textHeight_);
  textWidth_ = size.x;
  textHeight_ = size.y;
  return size;
}

wxString CFontBCGPRibbonButton::FitText(wxDC& dc, const wxString& text) {
  int width = OnCalcTextSize(dc, text).x;
  if (dc.GetTextExtent(text).x <= width) return text;
  wxString cut = text;
  while (!cut.empty() && dc.GetTextExtent(cut + "...").x > width) cut.RemoveLast();
  return cut + "...";
}

wxMenu* CUserStampBCGPRibbonButton::OnShowPopupMenu() {
  auto* menu = new wxMenu;
  std::vector<std::string> names = CMainFrame::UserStampNames();
  for (size_t i = 0; i < names.size(); i++)
    menu->Append(toWxCommand(20000 + static_cast<int>(i)), wxString::FromUTF8(names[i]));
  if (names.empty()) menu->Append(toWxCommand(20001), textOr(604, "Set source folder..."));
  return menu;
}

wxMenu* CSignatureBCGPRibbonButton::OnShowPopupMenu() {
  CMainFrame* frame = GetMainFrame();
  if (!frame) return nullptr;
  auto* menu = new wxMenu;
  // The definition's own items below 15000 stay; the list goes in after the first of them.
  std::vector<RibbonElement> fixed;
  for (const RibbonElement& e : fixed_)
    if (e.id < 15000) fixed.push_back(e);
  std::vector<RibbonElement> head(fixed.begin(), fixed.begin() + std::min<size_t>(1, fixed.size()));
  std::vector<RibbonElement> tail(fixed.begin() + head.size(), fixed.end());
  appendItems(menu, head);
  std::vector<std::string> names = frame->SignatureNames();
  for (size_t j = 0; j < names.size(); j++)
    menu->Append(toWxCommand(15000 + static_cast<int>(j)), wxString::FromUTF8(names[j]));
  if (names.empty()) menu->Append(toWxCommand(15000), textOr(605, "No Signatures Defined"));
  appendItems(menu, tail);
  return menu;
}

// ---- the ribbon bar ----

CKestuBCGRibbonBar::~CKestuBCGRibbonBar() = default;

int CKestuBCGRibbonBar::CommandOf(int toolkitId) { return fromWxCommand(toolkitId); }

bool CKestuBCGRibbonBar::LoadFromXML(const std::string& xml) {
  RibbonDefinition read;
  if (!ribbonRead(xml, &read)) return false;
  int numbered = ribbonPrepare(&read);
  definition_ = std::move(read);
  Build();
  if (fontButton_) SetFontName(textOr(702, "Select Font"));
  if (CMainFrame* frame = GetMainFrame()) frame->OnRibbonLoaded(this);
  uiEventLog("ribbon loaded categories=%d numbered=%d", static_cast<int>(definition_.categories.size()), numbered);
  return true;
}

void CKestuBCGRibbonBar::Build() {
  ClearPages();
  buttons_.clear();
  elements_.clear();
  programButtons_.clear();
  fontSizeBox_ = zoomBox_ = nullptr;
  fontButton_ = nullptr;
  for (const RibbonElement& category : definition_.categories) {
    auto* page = new wxRibbonPage(this, wxID_ANY, wxString::FromUTF8(category.text));
    for (const RibbonElement& panelDef : category.children) {
      if (panelDef.kind != RibbonElement::kPanel) continue;
      auto* panel = new wxRibbonPanel(page, wxID_ANY, wxString::FromUTF8(panelDef.text), wxNullBitmap,
                                      wxDefaultPosition, wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
      AddControls(panel, panelDef.children);
    }
  }
  Realize();
  // The docking layout gives the bar the height it now needs.
  if (wxAuiManager* docking = wxAuiManager::GetManager(this)) {
    wxAuiPaneInfo& pane = docking->GetPane(this);
    if (pane.IsOk()) {
      pane.MinSize(wxSize(-1, GetBestSize().y)).BestSize(GetBestSize());
      docking->Update();
    }
  }
}

void CKestuBCGRibbonBar::AddControls(wxWindow* panel, const std::vector<RibbonElement>& controls) {
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  wxRibbonButtonBar* bar = nullptr;
  for (const RibbonElement& e : controls) {
    if (e.id > 0) elements_[e.id] = &e;
    switch (e.kind) {
      case RibbonElement::kButton:
      case RibbonElement::kGallery: {
        if (!bar) {
          bar = new wxRibbonButtonBar(panel);
          bar->Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, &CKestuBCGRibbonBar::OnButton, this);
          bar->Bind(wxEVT_RIBBONBUTTONBAR_DROPDOWN_CLICKED, &CKestuBCGRibbonBar::OnDropdown, this);
          sizer->Add(bar, 0, wxALIGN_CENTER_VERTICAL);
        }
        // A button without an id of its own (signature buttons lose theirs) is reached by a
        // private id.
        int id = e.id > 0 ? e.id : wxWindow::NewControlId();
        bool popup = !e.children.empty() || !e.items.empty() || e.role == RibbonElement::kSignatures;
        wxString label = wxString::FromUTF8(e.text);
        if (popup && e.id > 0 && e.role == RibbonElement::kPlain) bar->AddHybridButton(toWxCommand(id), label, buttonBitmap());
        else if (popup) bar->AddDropdownButton(e.id > 0 ? toWxCommand(id) : id, label, buttonBitmap());
        else bar->AddButton(toWxCommand(id), label, buttonBitmap());
        if (e.id > 0) buttons_[e.id] = bar;
        if (e.role == RibbonElement::kFontButton) {
          auto button = std::make_unique<CFontBCGPRibbonButton>(e.id, bar);
          fontButton_ = button.get();
          programButtons_[e.id] = std::move(button);
        } else if (e.role == RibbonElement::kSignatures) {
          programButtons_[id] = std::make_unique<CSignatureBCGPRibbonButton>(id, bar, e.children);
        }
        // The stamp list items inside: each keeps its id and lists the stamps when it opens.
        for (const RibbonElement& item : e.children) {
          if (item.id > 0) elements_[item.id] = &item;
          if (item.role == RibbonElement::kStamps && item.id > 0)
            programButtons_[item.id] = std::make_unique<CUserStampBCGPRibbonButton>(item.id, bar);
        }
        break;
      }
      case RibbonElement::kCombo: {
        bar = nullptr;
        int id = e.id > 0 ? toWxCommand(e.id) : wxID_ANY;
        auto* box = new wxComboBox(panel, id, "", wxDefaultPosition, wxSize(e.id == kZoomBox ? 95 : 70, -1), 0,
                                   nullptr, wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
        for (const std::string& item : e.items) box->Append(wxString::FromUTF8(item));
        if (e.id == kFontSizeBox) fontSizeBox_ = box;
        if (e.id == kZoomBox) zoomBox_ = box;
        int command = e.id;
        box->Bind(wxEVT_COMBOBOX, [this, command, box](wxCommandEvent&) { OnCombo(command, box); });
        box->Bind(wxEVT_TEXT_ENTER, [this, command, box](wxCommandEvent&) { OnCombo(command, box); });
        sizer->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
        break;
      }
      case RibbonElement::kLabel:
        bar = nullptr;
        sizer->Add(new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(e.text)), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
        break;
      case RibbonElement::kSeparator:
        bar = nullptr;
        sizer->AddSpacer(6);
        break;
      default:
        break;
    }
  }
  panel->SetSizer(sizer);
}

void CKestuBCGRibbonBar::OnButton(wxRibbonButtonBarEvent& event) {
  int command = fromWxCommand(event.GetId());
  auto found = programButtons_.find(command);
  if (found != programButtons_.end() || command <= 0 || command > 65535) {
    OnDropdown(event);
    return;
  }
  uiEventLog("ribbon command %d", command);
  wxCommandEvent run(wxEVT_MENU, event.GetId());
  run.SetEventObject(this);
  GetParent()->GetEventHandler()->ProcessEvent(run);
}

void CKestuBCGRibbonBar::OnDropdown(wxRibbonButtonBarEvent& event) {
  int command = fromWxCommand(event.GetId());
  std::unique_ptr<wxMenu> menu;
  auto program = programButtons_.find(command);
  if (program == programButtons_.end()) program = programButtons_.find(event.GetId());
  if (program != programButtons_.end()) menu.reset(program->second->OnShowPopupMenu());
  if (!menu) {
    auto element = elements_.find(command);
    if (element == elements_.end()) return;
    menu = std::make_unique<wxMenu>();
    for (const RibbonElement& item : element->second->children) {
      auto stamps = programButtons_.find(item.id);
      if (item.role == RibbonElement::kStamps && stamps != programButtons_.end())
        menu->AppendSubMenu(stamps->second->OnShowPopupMenu(), wxString::FromUTF8(item.text));
      else if (item.kind == RibbonElement::kSeparator)
        menu->AppendSeparator();
      else if (item.id > 0)
        menu->Append(toWxCommand(item.id), wxString::FromUTF8(item.text));
    }
    for (const std::string& text : element->second->items) menu->Append(wxID_ANY, wxString::FromUTF8(text));
  }
  uiEventLog("ribbon popup %d items=%d", command, static_cast<int>(menu->GetMenuItemCount()));
  event.PopupMenu(menu.get());
}

void CKestuBCGRibbonBar::OnCombo(int id, wxComboBox* box) {
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  if (id == kZoomBox) frame->OnZoomText(box->GetValue());
  else if (id == kFontSizeBox) frame->OnFontSizeBox();
}

const RibbonElement* CKestuBCGRibbonBar::FindElement(int id) const {
  auto found = elements_.find(id);
  return found == elements_.end() ? nullptr : found->second;
}

wxRibbonButtonBar* CKestuBCGRibbonBar::FindButton(int id) const {
  auto found = buttons_.find(id);
  return found == buttons_.end() ? nullptr : found->second;
}

void CKestuBCGRibbonBar::SetFontName(const wxString& text) {
  if (!fontButton_ || text == fontName_) return;
  fontName_ = text;
  wxRibbonButtonBar* bar = fontButton_->GetButtonBar();
  wxClientDC dc(bar);
  dc.SetFont(bar->GetFont());
  bar->SetButtonText(toWxCommand(fontButton_->GetId()), fontButton_->FitText(dc, text));
  bar->Realize();
  bar->Refresh();
}

wxString CKestuBCGRibbonBar::GetFontName() const { return fontName_; }

void CKestuBCGRibbonBar::SetFontSizeText(const wxString& text) {
  // While the user types in the box it is left alone.
  if (!fontSizeBox_ || fontSizeBox_->GetValue() == text || fontSizeBox_->HasFocus()) return;
  fontSizeBox_->ChangeValue(text);
  fontSizeBox_->Refresh();
}

void CKestuBCGRibbonBar::GetFontSizeText(wxString* text) {
  if (text) *text = fontSizeBox_ ? fontSizeBox_->GetValue() : wxString();
}

int CKestuBCGRibbonBar::SetZoomText(const wxString& text) {
  if (!zoomBox_) return 0;
  // While the user types in the box it is left alone.
  wxWindow* focus = wxWindow::FindFocus();
  if (focus && (focus == zoomBox_ || focus->GetParent() == zoomBox_)) return 0;
  if (zoomBox_->GetValue() != text) {
    zoomBox_->ChangeValue(text);
    zoomBox_->Refresh();
  }
  return 1;
}

void CKestuBCGRibbonBar::GetZoomText(wxString* text) {
  if (text) *text = zoomBox_ ? zoomBox_->GetValue() : wxString();
}

void CKestuBCGRibbonBar::UpdatePermissionButtons(wxWindow* frame, int mouseMode) {
  for (const auto& entry : buttons_) {
    int id = entry.first;
    if (id < kPermissionFirst || id > kPermissionLast) continue;
    const RibbonElement* element = FindElement(id);
    bool enabled = false, checked = false;
    if (element) {
      // Enabled when any item's command is; checked while one of its mouse tools is current.
      for (const RibbonElement& item : element->children) {
        if (item.id <= 0) continue;
        if (!enabled) enabled = CButtonCheckCmdUI(item.id).Ask(frame);
        if (!checked) checked = mouseMode >= 0 && CMainFrame::MouseModeOfCommand(item.id) == mouseMode;
        if (enabled && checked) break;
      }
    }
    entry.second->EnableButton(toWxCommand(id), enabled);
    entry.second->ToggleButton(toWxCommand(id), checked);
  }
}

bool CKestuBCGRibbonBar::ScreenCentre(int id, wxPoint* at) const {
  if (wxRibbonButtonBar* bar = FindButton(id)) {
    wxRect r = bar->GetItemRect(toWxCommand(id));
    if (r.IsEmpty()) return false;
    *at = bar->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    return true;
  }
  wxWindow* control = FindWindow(toWxCommand(id));
  if (!control || !control->IsShownOnScreen()) return false;
  wxRect r = control->GetScreenRect();
  *at = wxPoint(r.x + r.width / 2, r.y + r.height / 2);
  return true;
}

// ---- the ribbon status bar ----

CKestuBCGPRibbonStatusBar::CKestuBCGPRibbonStatusBar(wxWindow* parent, int id) : wxPanel(parent, id) {
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(sizer);
  sizer->AddStretchSpacer();
  AddPane(kZoomPane, "100%");
  slider_ = new wxSlider(this, toWxCommand(kZoomSlider), std::lround(ribbonZoomToSlider(1.0f)), 0, 100,
                         wxDefaultPosition, wxSize(140, -1));
  sizer->Add(slider_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
}

void CKestuBCGPRibbonStatusBar::AddPane(int id, const wxString& text) {
  if (panes_.count(id)) return;
  auto* pane = new wxStaticText(this, id > 0 ? toWxCommand(id) : wxID_ANY, text);
  // The panes of the definition at the left in their order; the zoom text beside the slider.
  if (id == kZoomPane) GetSizer()->Add(pane, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  else GetSizer()->Insert(leftPanes_++, pane, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  panes_[id] = pane;
}

void CKestuBCGPRibbonStatusBar::Load(const std::vector<RibbonElement>& status) {
  for (const RibbonElement& e : status)
    if (e.kind == RibbonElement::kPane && e.id > 0) AddPane(e.id, wxString::FromUTF8(e.text));
  Layout();
}

void CKestuBCGPRibbonStatusBar::SetZoom(const wxString& text, float zoom) {
  bool changed = SetPaneText(kZoomPane, text);
  int position = static_cast<int>(std::lround(ribbonZoomToSlider(zoom)));
  changed = changed || slider_->GetValue() != position;
  slider_->SetValue(position);
  slider_->Refresh();
  if (changed) uiEventLog("ribbon-zoom %s %d", static_cast<const char*>(text.utf8_str()), position);
}

bool CKestuBCGPRibbonStatusBar::SetPaneText(int id, const wxString& text) {
  auto found = panes_.find(id);
  if (found == panes_.end() || found->second->GetLabel() == text) return false;
  found->second->SetLabel(text);
  Layout();
  Refresh();
  Update();
  return true;
}

int CKestuBCGPRibbonStatusBar::GetSliderPosition() const { return slider_->GetValue(); }

// ---- the frame's side of the ribbon ----

namespace {

constexpr int kRibbonBarId = 59398, kRibbonStatusBarId = 59393;

}  // namespace

CKestuBCGRibbonBar* CMainFrame::GetKestuRibbonBar() const { return dynamic_cast<CKestuBCGRibbonBar*>(ribbonBar_); }

wxWindow* CMainFrame::CreateRibbonBar() {
  if (ribbonBar_) return ribbonBar_;
  auto* bar = new CKestuBCGRibbonBar();
  if (!bar->Create(this, toWxCommand(kRibbonBarId), wxDefaultPosition, wxDefaultSize,
                   wxRIBBON_BAR_FLOW_HORIZONTAL | wxRIBBON_BAR_SHOW_PAGE_LABELS | wxRIBBON_BAR_SHOW_PANEL_EXT_BUTTONS)) {
    delete bar;
    return nullptr;
  }
  bar->Bind(wxEVT_RIBBONBAR_PAGE_CHANGED, [this](wxRibbonBarEvent& event) {
    OnChangeRibbonCategory();
    event.Skip();
  });
  Docking()->AddPane(bar, wxAuiPaneInfo().Name("ribbon").Top().Layer(3).CaptionVisible(false).PaneBorder(false)
                              .Floatable(false).Movable(false).Dockable(false).MinSize(wxSize(-1, 40)));
  Docking()->Update();
  ribbonBar_ = bar;
  return bar;
}

wxWindow* CMainFrame::CreateRibbonStatusBar() {
  if (ribbonStatusBar_) return ribbonStatusBar_;
  auto* bar = new CKestuBCGPRibbonStatusBar(this, toWxCommand(kRibbonStatusBarId));
  bar->GetSlider()->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnZoomSlider(); });
  Docking()->AddPane(bar, wxAuiPaneInfo().Name("ribbon-status").Bottom().Layer(3).CaptionVisible(false)
                              .PaneBorder(false).Floatable(false).Movable(false).Dockable(false)
                              .MinSize(bar->GetBestSize()));
  Docking()->Update();
  ribbonStatusBar_ = bar;
  // The panes of a ribbon already loaded.
  if (CKestuBCGRibbonBar* ribbon = GetKestuRibbonBar()) bar->Load(ribbon->Definition().status);
  return bar;
}

void CMainFrame::OnRibbonLoaded(CKestuBCGRibbonBar* ribbon) {
  if (auto* status = dynamic_cast<CKestuBCGPRibbonStatusBar*>(ribbonStatusBar_)) {
    status->Load(ribbon->Definition().status);
    Docking()->GetPane(status).MinSize(status->GetBestSize());
    Docking()->Update();
  }
}

void CMainFrame::UpdateRibbonOnIdle() {
  auto* status = dynamic_cast<CKestuBCGPRibbonStatusBar*>(ribbonStatusBar_);
  if (!status || !status->GetSlider()->IsShownOnScreen() || !doc_->GetPDDoc()) return;
  // Where the slider and the zoom box are on the screen, whenever that changes (for the tests
  // that move them).
  wxRect r = status->GetSlider()->GetScreenRect();
  wxPoint zoom(-1, -1);
  if (CKestuBCGRibbonBar* ribbon = GetKestuRibbonBar()) ribbon->ScreenCentre(1678, &zoom);
  if (r == ribbonSliderShown_ && zoom == ribbonZoomBoxShown_) return;
  ribbonSliderShown_ = r;
  ribbonZoomBoxShown_ = zoom;
  uiEventLog("ribbon-controls slider=%d,%d,%d,%d zoom-box=%d,%d", r.x, r.y, r.width, r.height, zoom.x, zoom.y);
}

void CMainFrame::OnZoomSlider() {
  auto* status = dynamic_cast<CKestuBCGPRibbonStatusBar*>(ribbonStatusBar_);
  if (!status) return;
  int position = status->GetSliderPosition();
  uiEventLog("zoom-slider %d", position);
  SetZoomFactor(ribbonSliderToZoom(static_cast<float>(position)));
}

void CMainFrame::ShowRibbonZoom(const wxString& text, float zoom) {
  if (CKestuBCGRibbonBar* ribbon = GetKestuRibbonBar()) ribbon->SetZoomText(text);
  if (auto* status = dynamic_cast<CKestuBCGPRibbonStatusBar*>(ribbonStatusBar_)) status->SetZoom(text, zoom);
}

bool CMainFrame::SetRibbonStatusText(int id, const wxString& text) {
  auto* status = dynamic_cast<CKestuBCGPRibbonStatusBar*>(ribbonStatusBar_);
  return status && status->SetPaneText(id, text);
}

int CMainFrame::GetDocumentSwatches(unsigned** colours, unsigned char** spot) {
  if (colours) *colours = nullptr;
  if (spot) *spot = nullptr;
  IPDoc* pd = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!pd || !colours || !spot || InLongOperation()) return 0;
  int32_t count = 0;
  IPColourEntry* entries = nullptr;
  if (ipDocHasColourCatalogue(pd)) {
    entries = ipDocGetColourCatalogue(pd, &count);
  } else {
    // Collecting them reads the pages: under the progress dialog, which may stop it.
    wxBusyCursor wait;
    std::string title = getCorvanString(873), message = getCorvanString(872);
    if (title.empty()) title = "Collecting swatches...";
    if (message.empty()) message = "Building swatches catalogue";
    ProgBar* bar = BeginProgress(title);
    if (!bar) return 0;
    ProgBar* previous = ipSetProgress(bar);
    entries = ipDocBuildColourCatalogue(pd, &count, message.c_str());
    ipSetProgress(previous);
    bool stopped = progress_ && progress_->IsStopped();
    EndProgress(bar);
    if (stopped) return 0;
  }
  if (!entries || count <= 0 || doc_->GetPageCount() <= 0) return 0;
  *colours = new unsigned[count];
  *spot = new unsigned char[count];
  for (int32_t i = 0; i < count; i++) {
    const IPColour* colour = entries[i].colour;
    (*spot)[i] = colour && colour->kind == IP_COLOUR_SEPARATION ? 1 : 0;
    long rgb = colour ? SwatchToRGB(*colour) : 0;
    (*colours)[i] = rgb < 0 ? 0u : static_cast<unsigned>(rgb);
  }
  return count;
}

int CMainFrame::OnGetDocumentColors(std::vector<unsigned>* list) {
  if (!list) return 0;
  unsigned* colours = nullptr;
  unsigned char* spot = nullptr;
  int count = GetDocumentSwatches(&colours, &spot);
  for (int i = 0; i < count; i++) list->push_back(colours[i]);
  delete[] colours;
  delete[] spot;
  return 0;
}

void CMainFrame::OnChangeRibbonCategory() { Hooks()->OnChangeRibbonCategory(this); }

void CMainFrame::OnUpdatePermissionButtons(wxUpdateUIEvent& event) {
  int id = fromWxCommand(event.GetId());
  CKestuBCGRibbonBar* ribbon = GetKestuRibbonBar();
  const RibbonElement* element = ribbon && ribbon->FindButton(id) ? ribbon->FindElement(id) : nullptr;
  bool enabled = false, checked = false;
  if (element) {
    // A split button is enabled when any of its items is, and checked while one of its mouse
    // tools is the current one.
    int mode = doc_->GetKvoDoc() && view_ ? view_->GetMouseMode() : -1;
    for (const RibbonElement& item : element->children) {
      if (item.id <= 0 || (item.id >= 49000 && item.id <= 49999)) continue;
      if (!enabled) enabled = CButtonCheckCmdUI(item.id).Ask(this);
      if (!checked) checked = mode >= 0 && MouseModeOfCommand(item.id) == mode;
      if (enabled && checked) break;
    }
  }
  event.Enable(enabled);
  event.Check(checked);
}

void CMainFrame::UpdatePaletteGallery(wxUpdateUIEvent& state, int* handled, int baseId, int index) {
  CKestuBCGRibbonBar* ribbon = GetKestuRibbonBar();
  int id = fromWxCommand(state.GetId());
  if (!ribbon || !ribbon->FindButton(id)) return;
  if (handled) *handled = 1;
  state.Check(baseId + index == id);
}

std::vector<std::string> CMainFrame::UserStampNames() {
  std::vector<std::string> names;
  int32_t stamps = 0;
  ipGetUserStamps(&stamps);
  for (int32_t i = 0; i < stamps; i++) {
    char* name = ipGetUserStampUTF8(i);
    names.push_back(name ? name : "");
    free(name);
  }
  return names;
}

std::vector<std::string> CMainFrame::SignatureNames() {
  std::vector<std::string> names;
  if (!signaturesLoaded_) LoadSignatureList();
  if (signatures_)
    for (const SignatureEntry& e : *signatures_) names.push_back(e.name);
  return names;
}
