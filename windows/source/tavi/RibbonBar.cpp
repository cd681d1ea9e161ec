// The ribbon bar and the ribbon status bar (see RibbonBar.h).
#include "windows/source/tavi/RibbonBar.h"

#include <wx/artprov.h>
#include <wx/aui/framemanager.h>
#include <wx/bmpbuttn.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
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
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/InterfaceLanguages.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/ProgressDialog.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr int kFontButton = 1560, kFontSizeBox = 1138, kZoomBox = 1678;
constexpr int kZoomPane = 1005, kZoomSlider = 4830;
// Buttons with ids in this range take their state from the commands of their items, see
// UpdatePermissionButtons.
constexpr int kPermissionFirst = 49000, kPermissionLast = 49999;
constexpr int kHelpMenu = 52786;
// Palette entries of the colour buttons' menus: private ids, a block per colour button.
constexpr int kPaletteFirst = 31000, kPaletteSlotSize = 100;
// Eight blocks of 100 ids cover 31000 to 31799; entry 5 of slot 2 is 31000 + 2 * 100 + 5 = 31205.
// Indices 0 to 19 of a block are the standard colours and the rest the document's.
constexpr size_t kPaletteSlots = 8;
constexpr int kStandardColours = 20;
const unsigned kPalette[kStandardColours] = {0x000000, 0x7F7F7F, 0x880015, 0xED1C24, 0xFF7F27, 0xFFF200, 0x22B14C,
                                             0x00A2E8, 0x3F48CC, 0xA349A4, 0xFFFFFF, 0xC3C3C3, 0xB97A57, 0xFFAEC9,
                                             0xFFC90E, 0xEFE4B0, 0xB5E61D, 0x99D9EA, 0x7092BE, 0xC8BFE7};

// The fallback stands in when the string table gives an empty text for the id.
wxString textOr(int id, const char* fallback) {
  std::string t = getCorvanString(id);
  return wxString::FromUTF8(t.empty() ? fallback : t.c_str());
}

// The picture of a ribbon button: the toolkit's stock picture for a missing image.
wxBitmap buttonBitmap() { return wxArtProvider::GetBitmap(wxART_EXECUTABLE_FILE, wxART_TOOLBAR, wxSize(24, 24)); }

// The picture of a colour: a framed square of it.
wxBitmap swatchBitmap(unsigned rgb) {
  wxBitmap bitmap(16, 16, 24);
  wxMemoryDC dc(bitmap);
  dc.SetPen(wxPen(wxColour(80, 80, 80)));
  dc.SetBrush(wxBrush(wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)));
  dc.DrawRectangle(0, 0, 16, 16);
  // The bitmap has to be released from the drawing context before it is handed out for use
  // elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// Entries that are neither separators nor have a positive id are left out, as no command could be
// run for them.
void appendItems(wxMenu* menu, const std::vector<RibbonElement>& items) {
  for (const RibbonElement& e : items) {
    if (e.kind == RibbonElement::kSeparator) menu->AppendSeparator();
    else if (e.id > 0) menu->Append(toWxCommand(e.id), wxString::FromUTF8(e.text));
  }
}

}  // namespace

// ---- command state requests ----

bool CButtonCheckCmdUI::Ask(wxWindow* target) {
  // The answer is yes only when a handler both took the event and set the enabled state; a command
  // nobody answers for counts as disabled.
  enabled_ = false;
  if (!target || id_ <= 0) return false;
  wxUpdateUIEvent event(toWxCommand(id_));
  event.SetEventObject(target);
  if (target->ProcessWindowEvent(event) && event.GetSetEnabled()) Enable(event.GetEnabled());
  return enabled_;
}

// ---- the program's buttons ----

wxSize CFontBCGPRibbonButton::OnCalcTextSize(wxDC& dc, const wxString& text) {
  // The first text measured fixes the size for good, so a button keeps its width when its text
  // changes. Later calls return the stored size whatever the text.
  wxSize size = dc.GetTextExtent(text);
  if (textWidth_ || textHeight_) return wxSize(textWidth_, textHeight_);
  textWidth_ = size.x;
  textHeight_ = size.y;
  return size;
}

// The first text fits by definition, because measuring it sets the width. A later, longer one
// loses characters from its end until it fits together with the three dots; in a very narrow
// button only the dots remain.
wxString CFontBCGPRibbonButton::FitText(wxDC& dc, const wxString& text) {
  int width = OnCalcTextSize(dc, text).x;
  if (dc.GetTextExtent(text).x <= width) return text;
  wxString cut = text;
  while (!cut.empty() && dc.GetTextExtent(cut + "...").x > width) cut.RemoveLast();
  return cut + "...";
}

// Stamp i gets command 20000 + i, so the order of the names has to be the one the command handler
// counts in. Without stamps a single entry offers to set the folder. The caller owns the menu.
wxMenu* CUserStampBCGPRibbonButton::OnShowPopupMenu() {
  auto* menu = new wxMenu;
  std::vector<std::string> names = CMainFrame::UserStampNames();
  for (size_t i = 0; i < names.size(); i++)
    menu->Append(toWxCommand(20000 + static_cast<int>(i)), wxString::FromUTF8(names[i]));
  if (names.empty()) menu->Append(toWxCommand(20001), textOr(604, "Set source folder..."));
  return menu;
}

// Puts the signatures between the first fixed item and the others: fixed items A, B, C give A, the
// signatures, B, C. Signature j gets command 15000 + j, which is why items of the definition from
// 15000 up are dropped first. Without a frame there is no menu.
wxMenu* CSignatureBCGPRibbonButton::OnShowPopupMenu() {
  CMainFrame* frame = GetMainFrame();
  if (!frame) return nullptr;
  auto* menu = new wxMenu;
  // The definition's own items below 15000 stay; the list goes in after the first of them.
  std::vector<RibbonElement> fixed;
  for (const RibbonElement& e : fixed_)
    if (e.id < 15000) fixed.push_back(e);
  // The min keeps the head within an empty list, so that head and tail are then both empty.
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

CKestuBCGRibbonBar::CKestuBCGRibbonBar() {
  // One handler takes the whole range of palette ids, since the entries are made anew whenever a
  // menu opens; OnPaletteChoice works out the button and colour from the id.
  Bind(wxEVT_MENU, &CKestuBCGRibbonBar::OnPaletteChoice, this, kPaletteFirst,
       kPaletteFirst + static_cast<int>(kPaletteSlots) * kPaletteSlotSize - 1);
  Bind(wxEVT_RIBBONBAR_HELP_CLICK, &CKestuBCGRibbonBar::OnHelpButton, this);
}

CKestuBCGRibbonBar::~CKestuBCGRibbonBar() = default;

int CKestuBCGRibbonBar::CommandOf(int toolkitId) { return fromWxCommand(toolkitId); }

// Reads into a local definition first, so a text that can't be read leaves the present ribbon as
// it is. The new definition is moved into place before Build, because Build stores pointers into
// it.
bool CKestuBCGRibbonBar::LoadFromXML(const std::string& xml) {
  RibbonDefinition read;
  if (!ribbonRead(xml, &read)) return false;
  int numbered = ribbonPrepare(&read);
  definition_ = std::move(read);
  Build();
  if (fontButton_) SetFontName(textOr(702, "Select Font"));
  // The frame is told after Build, so that it can fill the status bar from the same definition.
  if (CMainFrame* frame = GetMainFrame()) frame->OnRibbonLoaded(this);
  int contexts = 0;
  for (const RibbonElement& category : definition_.categories) contexts += category.context ? 1 : 0;
  uiEventLog("ribbon loaded categories=%d numbered=%d", static_cast<int>(definition_.categories.size()), numbered);
  uiEventLog("ribbon tabs=%d contexts=%d", static_cast<int>(definition_.categories.size()) - contexts, contexts);
  return true;
}

// Makes the pages anew from definition_. The old windows go first and then the maps that pointed
// at them. colours_ is not cleared, so the document colours switched on for a button outlast a
// rebuild.
void CKestuBCGRibbonBar::Build() {
  ClearPages();
  buttons_.clear();
  // The elements are held as pointers into definition_: changing its lists moves them, so a change
  // has to be followed by a rebuild before they are used again.
  elements_.clear();
  programButtons_.clear();
  pageContexts_.clear();
  colourSlots_.clear();
  fontSizeBox_ = zoomBox_ = nullptr;
  fontButton_ = nullptr;
  for (const RibbonElement& category : definition_.categories) {
    // A context's category goes by the context's name: the bar shows no context headings.
    const std::string& label = category.context && !category.contextText.empty() ? category.contextText : category.text;
    auto* page = new wxRibbonPage(this, wxID_ANY, wxString::FromUTF8(label));
    // One entry per page in page order, 0 for an ordinary page, so that index i here is page i of
    // the bar.
    pageContexts_.push_back(category.context);
    for (const RibbonElement& panelDef : category.children) {
      if (panelDef.kind != RibbonElement::kPanel) continue;
      auto* panel = new wxRibbonPanel(page, wxID_ANY, wxString::FromUTF8(panelDef.text), wxNullBitmap,
                                      wxDefaultPosition, wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
      AddControls(panel, panelDef.children);
    }
  }
  // The tab row's help menu: the bar's help button opens it.
  bool help = false;
  for (const RibbonElement& e : definition_.tabs) help = help || e.id == kHelpMenu;
  SetWindowStyleFlag(help ? GetWindowStyleFlag() | wxRIBBON_BAR_SHOW_HELP_BUTTON
                          : GetWindowStyleFlag() & ~wxRIBBON_BAR_SHOW_HELP_BUTTON);
  // Pages are laid out first and the context pages hidden after it; they stay hidden until
  // ShowContextCategories asks for their context.
  Realize();
  for (size_t i = 0; i < pageContexts_.size(); i++)
    if (pageContexts_[i]) HidePage(i);
  for (const RibbonElement& e : definition_.tabs)
    if (e.id == kHelpMenu)
      uiEventLog("ribbon help items=%d first=%s", static_cast<int>(e.children.size()),
                 e.children.empty() ? "" : e.children[0].text.c_str());
  // The docking layout gives the bar the height it now needs.
  if (wxAuiManager* docking = wxAuiManager::GetManager(this)) {
    wxAuiPaneInfo& pane = docking->GetPane(this);
    if (pane.IsOk()) {
      // The minimum height follows the pages just built, as the pane was added with a provisional
      // height of 40.
      pane.MinSize(wxSize(-1, GetBestSize().y)).BestSize(GetBestSize());
      docking->Update();
    }
  }
}

// The button bar pointer is handed through the calls, so neighbouring buttons share one bar while
// a combo box, label or separator ends it.
void CKestuBCGRibbonBar::AddControls(wxWindow* panel, const std::vector<RibbonElement>& controls) {
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  wxRibbonButtonBar* bar = nullptr;
  for (const RibbonElement& e : controls) AddToSizer(panel, sizer, &bar, e);
  panel->SetSizer(sizer);
}

// Adds one element, and the members of a group by calling itself. The bar is passed by address so
// that a bar started inside a group goes on to serve the buttons after it.
void CKestuBCGRibbonBar::AddToSizer(wxWindow* panel, wxSizer* sizer, wxRibbonButtonBar** barOf, const RibbonElement& e) {
  wxRibbonButtonBar*& bar = *barOf;
  if (e.id > 0) elements_[e.id] = &e;
  switch (e.kind) {
    case RibbonElement::kGroup:
      // A group's members stand in the panel in turn.
      for (const RibbonElement& member : e.children) AddToSizer(panel, sizer, barOf, member);
      break;
    case RibbonElement::kButton:
    case RibbonElement::kColour:
    case RibbonElement::kGallery: {
      // A bar is made when the first button needs it, so a panel holding only labels or boxes gets
      // none.
      if (!bar) {
        bar = new wxRibbonButtonBar(panel);
        bar->Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, &CKestuBCGRibbonBar::OnButton, this);
        bar->Bind(wxEVT_RIBBONBUTTONBAR_DROPDOWN_CLICKED, &CKestuBCGRibbonBar::OnDropdown, this);
        sizer->Add(bar, 0, wxALIGN_CENTER_VERTICAL);
      }
      // A button without an id of its own (menu buttons, signature buttons) is reached by a
      // private id.
      int id = e.id > 0 ? e.id : wxWindow::NewControlId();
      if (e.id <= 0) elements_[id] = &e;
      bool popup = !e.children.empty() || !e.items.empty() || e.role == RibbonElement::kSignatures ||
                   e.kind == RibbonElement::kColour;
      wxString label = wxString::FromUTF8(e.text);
      wxBitmap picture = buttonBitmap();
      if (e.kind == RibbonElement::kColour) {
        // Only the colour goes back to the definition's on a rebuild; the chosen entry and the
        // document colour settings stay.
        ColourState& state = colours_[e.id];
        state.rgb = e.colour;
        picture = swatchBitmap(e.colour);
      }
      // A plain button with a command and a menu gets both a click area and an arrow. One that has
      // only a menu opens it wherever it is clicked, and one without a menu just runs its command.
      if (popup && e.id > 0 && e.role == RibbonElement::kPlain && !e.menuOnly)
        bar->AddHybridButton(toWxCommand(id), label, picture);
      else if (popup) bar->AddDropdownButton(e.id > 0 ? toWxCommand(id) : id, label, picture);
      else bar->AddButton(toWxCommand(id), label, picture);
      // Private ids are left out, so FindButton finds only buttons with an id of the definition.
      if (e.id > 0) buttons_[e.id] = bar;
      if (e.role == RibbonElement::kFontButton) {
        // The map owns the button object and fontButton_ only points to it, so Build clears both
        // together.
        auto button = std::make_unique<CFontBCGPRibbonButton>(e.id, bar);
        fontButton_ = button.get();
        programButtons_[e.id] = std::move(button);
      } else if (e.role == RibbonElement::kSignatures) {
        programButtons_[id] = std::make_unique<CSignatureBCGPRibbonButton>(id, bar, e.children);
      }
      // The items inside: reached by their ids; a stamp list lists the stamps when it opens;
      // colour buttons in a menu keep their colour too.
      std::vector<const std::vector<RibbonElement>*> lists{&e.children};
      // Walks the nested lists with a stack of its own, so items at every depth are registered.
      while (!lists.empty()) {
        const std::vector<RibbonElement>* items = lists.back();
        lists.pop_back();
        for (const RibbonElement& item : *items) {
          // The first element with an id keeps it, so a menu item does not displace a button
          // already registered under the same command.
          if (item.id > 0 && !elements_.count(item.id)) elements_[item.id] = &item;
          if (item.role == RibbonElement::kStamps && item.id > 0)
            programButtons_[item.id] = std::make_unique<CUserStampBCGPRibbonButton>(item.id, bar);
          // An entry already there is left alone, so unlike the button above, a colour item in a
          // menu keeps the user's colour through a rebuild.
          if (item.kind == RibbonElement::kColour && item.id > 0 && !colours_.count(item.id)) colours_[item.id].rgb = item.colour;
          if (!item.children.empty()) lists.push_back(&item.children);
        }
      }
      break;
    }
    case RibbonElement::kCombo: {
      // Ending the bar here makes the next button start a new one to the right of the box;
      // otherwise it would join the bar on the left and the order would be lost.
      bar = nullptr;
      int id = e.id > 0 ? toWxCommand(e.id) : wxID_ANY;
      // Without wxTE_PROCESS_ENTER the box would not send the Enter event bound below.
      auto* box = new wxComboBox(panel, id, "", wxDefaultPosition, wxSize(e.id == kZoomBox ? 95 : 70, -1), 0,
                                 nullptr, wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
      for (const std::string& item : e.items) box->Append(wxString::FromUTF8(item));
      if (e.id == kFontSizeBox) fontSizeBox_ = box;
      if (e.id == kZoomBox) zoomBox_ = box;
      int command = e.id;
      // Picking an entry and pressing Enter lead to the same call, so a typed value is handled
      // like a listed one.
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

// Builds a menu level and calls itself for each submenu. The order of the tests matters: a stamp
// list comes first, so that its menu is made from the stamps present now and not from the children
// in the definition.
void CKestuBCGRibbonBar::AppendMenu(wxMenu* menu, const std::vector<RibbonElement>& items) {
  for (const RibbonElement& item : items) {
    wxString text = wxString::FromUTF8(item.text);
    auto stamps = programButtons_.find(item.id);
    if (item.role == RibbonElement::kStamps && stamps != programButtons_.end()) {
      menu->AppendSubMenu(stamps->second->OnShowPopupMenu(), text);
    } else if (item.kind == RibbonElement::kSeparator) {
      // A separator at the top of a menu is left out, as there would be nothing above it to
      // separate.
      if (menu->GetMenuItemCount() > 0) menu->AppendSeparator();
    } else if (item.kind == RibbonElement::kLabel) {
      // A menu's heading.
      if (!item.text.empty()) menu->Append(wxID_ANY, text)->Enable(false);
    } else if (!item.children.empty() || item.kind == RibbonElement::kColour) {
      auto* sub = new wxMenu;
      AppendMenu(sub, item.children);
      if (item.kind == RibbonElement::kColour) AppendPalette(sub, item.id);
      menu->AppendSubMenu(sub, text);
    } else if (item.id > 0) {
      menu->Append(toWxCommand(item.id), text);
    }
  }
}

// Adds the colour entries for one button. The button gets a slot the first time its palette is
// opened and keeps it until the next Build; once the eight slots are taken, a further button gets
// no palette.
void CKestuBCGRibbonBar::AppendPalette(wxMenu* menu, int colourId) {
  auto state = colours_.find(colourId);
  if (state == colours_.end()) return;
  int slot = -1;
  for (size_t i = 0; i < colourSlots_.size(); i++)
    if (colourSlots_[i] == colourId) slot = static_cast<int>(i);
  if (slot < 0 && colourSlots_.size() < kPaletteSlots) {
    slot = static_cast<int>(colourSlots_.size());
    colourSlots_.push_back(colourId);
  }
  if (slot < 0) return;
  if (menu->GetMenuItemCount() > 0) menu->AppendSeparator();
  // The id holds both slot and index, so no table of entries is needed: index 3 in slot 1 is
  // 31103.
  auto addEntry = [&](int index, unsigned rgb, const wxString& label) {
    auto* item = new wxMenuItem(menu, kPaletteFirst + slot * kPaletteSlotSize + index, label);
    item->SetBitmap(swatchBitmap(rgb));
    menu->Append(item);
  };
  for (int i = 0; i < kStandardColours; i++)
    addEntry(i, kPalette[i], wxString::Format("#%06X", kPalette[i]));
  if (!state->second.documentColours) return;
  std::vector<unsigned> swatches;
  // The document's colours are asked for at each opening, as the document may have changed since
  // the last one.
  if (CMainFrame* frame = GetMainFrame()) frame->OnGetDocumentColors(&swatches);
  if (swatches.empty()) return;
  menu->AppendSeparator();
  menu->Append(wxID_ANY, wxString::FromUTF8(state->second.title))->Enable(false);
  // Indices stop below 100 so that they don't run into the next slot: with 20 standard colours, at
  // most 80 of the document's are listed.
  for (size_t i = 0; i < swatches.size() && kStandardColours + static_cast<int>(i) < kPaletteSlotSize; i++)
    addEntry(kStandardColours + static_cast<int>(i), swatches[i], wxString::Format("#%06X", swatches[i]));
}

// Undoes the numbering of AppendPalette: 31123 gives offset 123, so slot 1 and index 23, the
// document colour at place 3. A slot not yet given out is ignored.
void CKestuBCGRibbonBar::OnPaletteChoice(wxCommandEvent& event) {
  int offset = event.GetId() - kPaletteFirst;
  int slot = offset / kPaletteSlotSize, index = offset % kPaletteSlotSize;
  if (offset < 0 || slot >= static_cast<int>(colourSlots_.size())) return;
  int id = colourSlots_[slot];
  ColourState& state = colours_[id];
  state.chosen = index;
  if (index < kStandardColours) {
    SetColourButtonColour(id, kPalette[index]);
  } else {
    std::vector<unsigned> swatches;
    if (CMainFrame* frame = GetMainFrame()) frame->OnGetDocumentColors(&swatches);
    size_t n = static_cast<size_t>(index - kStandardColours);
    // The list is fetched anew and may be shorter than when the menu was made, so the place is
    // checked and the button otherwise keeps its colour.
    if (n < swatches.size()) SetColourButtonColour(id, swatches[n]);
  }
  uiEventLog("ribbon colour %d entry=%d", id, index);
  // The button's command carries the choice to the frame (and the branding library's hooks).
  wxCommandEvent run(wxEVT_MENU, toWxCommand(id));
  run.SetEventObject(this);
  GetParent()->GetEventHandler()->ProcessEvent(run);
}

void CKestuBCGRibbonBar::OnHelpButton(wxRibbonBarEvent&) {
  for (const RibbonElement& e : definition_.tabs) {
    if (e.id != kHelpMenu) continue;
    // The menu can live on the stack because PopupMenu returns only when it has closed.
    wxMenu menu;
    AppendMenu(&menu, e.children);
    wxMenuItemList& items = menu.GetMenuItems();
    wxString first = items.empty() ? wxString() : items.GetFirst()->GetData()->GetItemLabelText();
    uiEventLog("ribbon help-menu items=%d first=%s", static_cast<int>(menu.GetMenuItemCount()),
               static_cast<const char*>(first.utf8_str()));
    PopupMenu(&menu);
    return;
  }
}

RibbonDefinition* CKestuBCGRibbonBar::GetEditableDefinition() { return &definition_; }

// Needed after a change made through GetEditableDefinition, to renew the pages and the pointers
// into the definition. The page that was active is chosen again if it still exists and is shown; a
// context page is hidden by Build and so is not.
void CKestuBCGRibbonBar::RecalcLayout() {
  int active = GetActivePage();
  Build();
  if (active >= 0 && active < static_cast<int>(GetPageCount()) && IsPageShown(active)) SetActivePage(active);
}

bool CKestuBCGRibbonBar::IsCommandPermitted(int id) { return CBCGPToolBar::IsCommandPermitted(id); }

// The pages are checked against both counts, so that a page without a context entry, or an entry
// without a page, is not touched.
void CKestuBCGRibbonBar::HideAllContextCategories() {
  for (size_t i = 0; i < pageContexts_.size() && i < GetPageCount(); i++)
    if (pageContexts_[i]) HidePage(i);
  Realize();
}

// Shows the pages of a context without making one active; context 0 marks ordinary pages and
// matches nothing here. The layout is done once, after the last page.
bool CKestuBCGRibbonBar::ShowContextCategories(int context) {
  bool shown = false;
  for (size_t i = 0; i < pageContexts_.size() && i < GetPageCount(); i++)
    if (context && pageContexts_[i] == context) {
      ShowPage(i, true);
      shown = true;
    }
  if (shown) Realize();
  uiEventLog("ribbon context %d shown=%d", context, shown ? 1 : 0);
  return shown;
}

// Takes the first page of the context that is shown, so ShowContextCategories has to come first; a
// hidden page is passed over and the result is false.
bool CKestuBCGRibbonBar::ActivateContextCategory(int context) {
  for (size_t i = 0; i < pageContexts_.size() && i < GetPageCount(); i++)
    if (context && pageContexts_[i] == context && IsPageShown(i)) {
      bool active = SetActivePage(i);
      uiEventLog("ribbon active %s", static_cast<const char*>(GetPage(i)->GetLabel().utf8_str()));
      return active;
    }
  return false;
}

// Gives 0 on an ordinary page and -1 when there is no active page, so the two can be told apart.
int CKestuBCGRibbonBar::GetActiveContext() {
  int active = GetActivePage();
  if (active < 0 || active >= static_cast<int>(pageContexts_.size())) return -1;
  return pageContexts_[static_cast<size_t>(active)];
}

// The colour is stored even when the id belongs to an item in a menu, which has no button to
// repaint. The mask keeps the 24 colour bits. False means the id is no colour button of the
// ribbon.
bool CKestuBCGRibbonBar::SetColourButtonColour(int id, unsigned rgb) {
  auto state = colours_.find(id);
  if (state == colours_.end()) return false;
  state->second.rgb = rgb & 0xFFFFFF;
  if (wxRibbonButtonBar* bar = FindButton(id)) {
    bar->SetButtonIcon(toWxCommand(id), swatchBitmap(state->second.rgb));
    bar->Refresh();
  }
  return true;
}

// Either output may be null when the caller doesn't want it; both are left untouched when the id
// is unknown.
bool CKestuBCGRibbonBar::GetColourButton(int id, unsigned* rgb, int* chosen) {
  auto state = colours_.find(id);
  if (state == colours_.end()) return false;
  if (rgb) *rgb = state->second.rgb;
  if (chosen) *chosen = state->second.chosen;
  return true;
}

// Works only for colours already registered, so it has to follow the loading of the ribbon. The
// setting is used when the palette is next opened.
bool CKestuBCGRibbonBar::EnableDocumentColours(int id, const char* title) {
  auto state = colours_.find(id);
  if (state == colours_.end()) return false;
  state->second.documentColours = true;
  state->second.title = title ? title : "";
  return true;
}

void CKestuBCGRibbonBar::EnableMinimizeButton(bool on) {
  long style = GetWindowStyleFlag();
  SetWindowStyleFlag(on ? style | wxRIBBON_BAR_SHOW_TOGGLE_BUTTON : style & ~wxRIBBON_BAR_SHOW_TOGGLE_BUTTON);
  Realize();
}

// A click on a program button, or on one whose id lies outside the command range 1 to 65535, opens
// its menu; other clicks go to the parent window as menu commands, so a ribbon button and a menu
// item run the same handler.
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

// Prefers a menu the program builds at this moment, such as the signatures, and falls back on the
// children in the definition.
void CKestuBCGRibbonBar::OnDropdown(wxRibbonButtonBarEvent& event) {
  int command = fromWxCommand(event.GetId());
  std::unique_ptr<wxMenu> menu;
  auto program = programButtons_.find(command);
  // Signature buttons without an id of their own are kept under the toolkit's id, so that one is
  // tried as well.
  if (program == programButtons_.end()) program = programButtons_.find(event.GetId());
  if (program != programButtons_.end()) menu.reset(program->second->OnShowPopupMenu());
  if (!menu) {
    auto element = elements_.find(command);
    if (element == elements_.end()) return;
    menu = std::make_unique<wxMenu>();
    AppendMenu(menu.get(), element->second->children);
    if (element->second->kind == RibbonElement::kColour) AppendPalette(menu.get(), element->second->id);
    for (const std::string& text : element->second->items) menu->Append(wxID_ANY, wxString::FromUTF8(text));
  }
  uiEventLog("ribbon popup %d items=%d", command, static_cast<int>(menu->GetMenuItemCount()));
  // The menu is shown until it closes, and only then does the unique_ptr delete it.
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

// The full name is kept in fontName_ and the button shows it cut to its width, so GetFontName
// gives the name uncut. The same name again returns at once, which saves a new layout.
void CKestuBCGRibbonBar::SetFontName(const wxString& text) {
  if (!fontButton_ || text == fontName_) return;
  fontName_ = text;
  wxRibbonButtonBar* bar = fontButton_->GetButtonBar();
  wxClientDC dc(bar);
  // The cut is measured in the bar's own font, as widths in another font would not match what is
  // drawn.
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

// Gives 1 when the box shows the text afterwards, even if it did before, and 0 when there is no
// box or the user is in it.
int CKestuBCGRibbonBar::SetZoomText(const wxString& text) {
  if (!zoomBox_) return 0;
  // While the user types in the box it is left alone.
  wxWindow* focus = wxWindow::FindFocus();
  // The focus may be on the text part inside the combo box, so its parent is compared as well.
  if (focus && (focus == zoomBox_ || focus->GetParent() == zoomBox_)) return 0;
  // ChangeValue sends no text event, and an equal text is not written again.
  if (zoomBox_->GetValue() != text) {
    zoomBox_->ChangeValue(text);
    zoomBox_->Refresh();
  }
  return 1;
}

void CKestuBCGRibbonBar::GetZoomText(wxString* text) {
  if (text) *text = zoomBox_ ? zoomBox_->GetValue() : wxString();
}

// Sets the state of the split buttons from their items. An id without an element ends up disabled
// and unchecked, and a negative mouseMode checks none.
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
        // Asking sends an event through the frame's handlers, so it stops at the first enabled
        // item.
        if (!enabled) enabled = CButtonCheckCmdUI(item.id).Ask(frame);
        if (!checked) checked = mouseMode >= 0 && CMainFrame::MouseModeOfCommand(item.id) == mouseMode;
        if (enabled && checked) break;
      }
    }
    entry.second->EnableButton(toWxCommand(id), enabled);
    entry.second->ToggleButton(toWxCommand(id), checked);
  }
}

// A ribbon button is not a window, so its rectangle comes from its bar and is turned into screen
// coordinates; a combo box is a window and gives its own. At x 10 with width 24 the centre is 22.
// On false the point is left as it was.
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
  // The stretching space comes first: panes inserted before it stay at the left, and the zoom text
  // and slider added after it are pushed to the right.
  sizer->AddStretchSpacer();
  AddPane(kZoomPane, "100%");
  // The slider runs from 0 to 100 and starts at the place of zoom 1.0, matching the "100%" beside
  // it.
  slider_ = new wxSlider(this, toWxCommand(kZoomSlider), std::lround(ribbonZoomToSlider(1.0f)), 0, 100,
                         wxDefaultPosition, wxSize(140, -1));
  sizer->Add(slider_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
}

void CKestuBCGPRibbonStatusBar::AddPane(int id, const wxString& text) {
  // A pane that already exists is kept with its text, so loading a second definition adds only the
  // new ids.
  if (panes_.count(id)) return;
  auto* pane = new wxStaticText(this, id > 0 ? toWxCommand(id) : wxID_ANY, text);
  // The panes of the definition at the left in their order; the zoom text beside the slider.
  if (id == kZoomPane) GetSizer()->Add(pane, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  else GetSizer()->Insert(leftPanes_++, pane, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  panes_[id] = pane;
}

void CKestuBCGPRibbonStatusBar::AddButton(int id) {
  // The page-moving buttons' pictures; a button without one is left out (no text for icons).
  static const struct {
    int id;
    const char* art;
  } kPictures[] = {{3397, wxART_GOTO_FIRST}, {3398, wxART_GO_UP},   {3399, wxART_GO_DOWN},
                   {3400, wxART_GOTO_LAST},  {3401, wxART_GO_BACK}, {3402, wxART_GO_FORWARD}};
  if (panes_.count(id)) return;
  // Only the ids in the table get a button; another id, or a picture the art provider doesn't
  // have, adds nothing.
  for (const auto& p : kPictures) {
    if (p.id != id) continue;
    wxBitmap picture = wxArtProvider::GetBitmap(p.art, wxART_TOOLBAR, wxSize(16, 16));
    if (!picture.IsOk()) return;
    auto* button = new wxBitmapButton(this, toWxCommand(id), picture, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    std::string tip = getCorvanString(id);
    // The tooltip is the part after the line break: "Go to the first page\nFirst Page" shows
    // "First Page". A text without a break is shown whole.
    button->SetToolTip(wxString::FromUTF8(tip.substr(tip.find('\n') == std::string::npos ? 0 : tip.find('\n') + 1).c_str()));
    button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) {
      wxCommandEvent run(wxEVT_MENU, toWxCommand(id));
      run.SetEventObject(this);
      GetParent()->GetEventHandler()->ProcessEvent(run);
    });
    GetSizer()->Insert(leftPanes_++, button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 1);
    return;
  }
}

// Adds the status elements to the panes already there. Entries without an id are passed over,
// because neither texts nor commands could reach them later.
void CKestuBCGPRibbonStatusBar::Load(const std::vector<RibbonElement>& status) {
  for (const RibbonElement& e : status) {
    if (e.id <= 0) continue;
    if (e.kind == RibbonElement::kPane) {
      AddPane(e.id, wxString::FromUTF8(e.text));
    } else if (e.kind == RibbonElement::kButton && !e.text.empty()) {
      // A button with a text (the page button) shows it and runs its command when clicked.
      AddPane(e.id, wxString::FromUTF8(e.text));
      int id = e.id;
      // A static text sends no button event, so the release of the left mouse button is turned
      // into the command.
      panes_[id]->Bind(wxEVT_LEFT_UP, [this, id](wxMouseEvent&) {
        wxCommandEvent run(wxEVT_MENU, toWxCommand(id));
        run.SetEventObject(this);
        GetParent()->GetEventHandler()->ProcessEvent(run);
      });
    } else if (e.kind == RibbonElement::kButton) {
      AddButton(e.id);
    }
  }
  Layout();
}

// Only the status part of the definition is used; a text that can't be read changes nothing.
bool CKestuBCGPRibbonStatusBar::LoadFromXML(const std::string& xml) {
  RibbonDefinition read;
  if (!ribbonRead(xml, &read)) return false;
  Load(read.status);
  return true;
}

// Setting the slider from the program sends no slider event, so this does not come back through
// OnZoomSlider.
void CKestuBCGPRibbonStatusBar::SetZoom(const wxString& text, float zoom) {
  // The text is set first and its result kept, so that a change of either the text or the position
  // is logged, and a repeated call with the same zoom is not.
  bool changed = SetPaneText(kZoomPane, text);
  int position = static_cast<int>(std::lround(ribbonZoomToSlider(zoom)));
  changed = changed || slider_->GetValue() != position;
  slider_->SetValue(position);
  slider_->Refresh();
  if (changed) uiEventLog("ribbon-zoom %s %d", static_cast<const char*>(text.utf8_str()), position);
}

// An unknown pane or an equal text returns false before the layout is touched. Update paints at
// once, so the text shows even when the program is about to be busy.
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

// Null before the ribbon exists, so callers test it before use.
CKestuBCGRibbonBar* CMainFrame::GetKestuRibbonBar() const { return dynamic_cast<CKestuBCGRibbonBar*>(ribbonBar_); }

// Makes the bar at the first call and returns the same one afterwards. ribbonBar_ is set only once
// the bar has been created and docked, so a failed Create leaves the frame without a ribbon.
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
  // The pane can't be floated, moved or redocked. The height of 40 holds until Build sets the real
  // one.
  Docking()->AddPane(bar, wxAuiPaneInfo().Name("ribbon").Top().Layer(3).CaptionVisible(false).PaneBorder(false)
                              .Floatable(false).Movable(false).Dockable(false).MinSize(wxSize(-1, 40)));
  Docking()->Update();
  ribbonBar_ = bar;
  return bar;
}

// Makes the status bar once, like the ribbon. It may be made before or after the ribbon is loaded:
// here it takes the panes of a loaded one, and OnRibbonLoaded fills it in the other case.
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
    // The new panes can make the bar taller, so the docking layout gets its size again.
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
  // This runs on idle, so it returns unless a position differs from the last one logged; otherwise
  // the log would grow without end.
  if (r == ribbonSliderShown_ && zoom == ribbonZoomBoxShown_) return;
  ribbonSliderShown_ = r;
  ribbonZoomBoxShown_ = zoom;
  uiEventLog("ribbon-controls slider=%d,%d,%d,%d zoom-box=%d,%d", r.x, r.y, r.width, r.height, zoom.x, zoom.y);
}

// Reads the slider's position from 0 to 100 and converts it with the inverse of the function
// SetZoom uses to place the slider.
void CMainFrame::OnZoomSlider() {
  auto* status = dynamic_cast<CKestuBCGPRibbonStatusBar*>(ribbonStatusBar_);
  if (!status) return;
  int position = status->GetSliderPosition();
  uiEventLog("zoom-slider %d", position);
  SetZoomFactor(ribbonSliderToZoom(static_cast<float>(position)));
}

// The one place that brings the zoom box and the status bar to the same zoom; whichever of the two
// doesn't exist is skipped.
void CMainFrame::ShowRibbonZoom(const wxString& text, float zoom) {
  if (CKestuBCGRibbonBar* ribbon = GetKestuRibbonBar()) ribbon->SetZoomText(text);
  if (auto* status = dynamic_cast<CKestuBCGPRibbonStatusBar*>(ribbonStatusBar_)) status->SetZoom(text, zoom);
}

bool CMainFrame::SetRibbonStatusText(int id, const wxString& text) {
  auto* status = dynamic_cast<CKestuBCGPRibbonStatusBar*>(ribbonStatusBar_);
  return status && status->SetPaneText(id, text);
}

// On a count above 0 the caller owns both arrays and frees them with delete[]. On 0 the outputs
// that were given are null, so freeing them does no harm. Nothing is collected while another long
// operation runs.
int CMainFrame::GetDocumentSwatches(unsigned** colours, unsigned char** spot) {
  if (colours) *colours = nullptr;
  if (spot) *spot = nullptr;
  IPDoc* pd = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!pd || !colours || !spot || InLongOperation()) return 0;
  int32_t count = 0;
  IPColourEntry* entries = nullptr;
  // A catalogue that exists is used as it is, which avoids reading the pages and needs no progress
  // dialog.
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
    ProgBar* previous = ipGetProgress();  // ipSetProgress answers the record it installs
    ipSetProgress(bar);
    entries = ipDocBuildColourCatalogue(pd, &count, message.c_str());
    // The earlier progress record is put back before EndProgress closes this one, so the library
    // is not left with a record that has ended.
    ipSetProgress(previous);
    // Whether the user stopped is read before EndProgress. A stopped collection gives no colours
    // instead of part of them.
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
    // A missing colour or a negative result of the conversion becomes black, so each entry has a
    // value and the two arrays stay in step.
    long rgb = colour ? SwatchToRGB(*colour) : 0;
    (*colours)[i] = rgb < 0 ? 0u : static_cast<unsigned>(rgb);
  }
  return count;
}

// Adds to the caller's list without clearing it and frees the two arrays itself. The result is 0
// whatever was found, so callers go by the list.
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

// The command is queued and runs from the event loop after the present handler has returned, where
// ProcessEvent would run it at once.
void CMainFrame::PostFrameCommand(int id) {
  wxCommandEvent command(wxEVT_MENU, toWxCommand(id));
  command.SetEventObject(this);
  wxPostEvent(this, command);
}

std::string CMainFrame::GetString(int id) { return getCorvanString(id); }

void CMainFrame::OnPartnerMenuItem(int id) {
  // The partner is told the interface language ("en" without one).
  const InterfaceLanguage* row = languageRow(wxGetApp().GetLanguageRow());
  std::string iso = row && row->isoCode ? row->isoCode : "en";
  // Each character is widened by itself, which is enough for the plain letters of an ISO language
  // code. The string lives until the call below has returned.
  std::u16string iso16(iso.begin(), iso.end());
  plumex_->ProcessMenuItem(this, id, 30000, iso16.c_str());
}

void CMainFrame::OnBrandingCommand(int id) { Hooks()->OnCommand(this, id); }

void CMainFrame::OnUpdateBrandingCommand(wxUpdateUIEvent& event) { Hooks()->OnUpdateCommandUI(this, &event); }

// Answers the update request for one split button by the rule UpdatePermissionButtons uses for the
// whole ribbon. A button that isn't on the ribbon is disabled.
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
      // Items that are permission buttons themselves are passed over, so the state comes from the
      // commands behind them alone.
      if (item.id <= 0 || (item.id >= 49000 && item.id <= 49999)) continue;
      if (!enabled) enabled = CButtonCheckCmdUI(item.id).Ask(this);
      if (!checked) checked = mode >= 0 && MouseModeOfCommand(item.id) == mode;
      if (enabled && checked) break;
    }
  }
  event.Enable(enabled);
  event.Check(checked);
}

// Checks the gallery button that stands for the current entry: with baseId 4000 and index 2 only
// 4002 is checked. handled is set only when the button is on the ribbon; otherwise the request is
// left untouched.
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
    // A stamp without a name still takes its place in the list, because its command is 20000 plus
    // its index and leaving it out would shift those after it.
    names.push_back(name ? name : "");
    // The library hands over a malloc'd copy of the name, so it is freed once it is in the list.
    free(name);
  }
  return names;
}

// Loads the signature list at the first need. The order of the names is what gives each its
// command in the signature menu, 15000 plus its index; without a list the result is empty.
std::vector<std::string> CMainFrame::SignatureNames() {
  std::vector<std::string> names;
  if (!signaturesLoaded_) LoadSignatureList();
  if (signatures_)
    for (const SignatureEntry& e : *signatures_) names.push_back(e.name);
  return names;
}
