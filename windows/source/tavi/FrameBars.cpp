// The frame's bars: the toolbars the frame builds when the branding library builds none, their
// docking by the dock lists, the View menu's toolbar list, the navigation toolbar's zoom list
// and page box, and the status bar's indicator sets with the security icon. The bars' pictures
// are drawn here. Members of CMainFrame (MainFrm.h); the bars themselves are data in
// ToolbarLayout.
#include <wx/artprov.h>
#include <wx/aui/auibar.h>
#include <wx/bmpbndl.h>
#include <wx/filefn.h>
#include <wx/aui/framemanager.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "global/appshell.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipvisual.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CommandTable.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/ToolbarLabel.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/MainMenu.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/tavi/TaviCommands.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/TextToolBar.h"
#include "windows/source/tavi/ToolbarLayout.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// A toolbar of the frame: its idle update asks the handlers of all its buttons in one command
// round, so the frame reads its command context once for the bar rather than once a button.
class FrameToolBar : public wxAuiToolBar {
 public:
  FrameToolBar(CMainFrame* frame, long style)
      : wxAuiToolBar(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, style), frame_(frame) {}
  void UpdateWindowUI(long flags) override {
    CMainFrame::CommandRound round(frame_);
    wxAuiToolBar::UpdateWindowUI(flags);
  }

 private:
  CMainFrame* frame_;
};

constexpr int kImageSize = 18;
constexpr int kDockUnits = 512;  // 16-bit units of each dock list handed to the branding library

wxString fromUtf8(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// A command's tooltip: the string table's text after its line feed, else the command table's
// text without its access key and ellipsis.
wxString tooltipOf(int id) {
  std::string t = getCorvanString(id);
  size_t nl = t.find('\n');
  if (nl != std::string::npos && nl + 1 < t.size()) return fromUtf8(t.substr(nl + 1));
  const TaviCommandEntry* e = taviFindCommand(id);
  std::string text = e && e->text ? e->text : (nl != std::string::npos ? t.substr(0, nl) : t);
  std::string out;
  for (char c : text)
    if (c != '&') out += c;
  while (!out.empty() && out.back() == '.') out.pop_back();
  return fromUtf8(out);
}

// The pictures of the toolbar commands: an icon of the desktop's theme where a standard one
// fits, else one of the program's own drawings in the installation's "icons" folder.
struct ToolIcon {
  int id;
  const char* art;  // wxArtProvider id or theme icon name, or null
  const char* own;  // name of the program's own icon, or null
};
const ToolIcon kToolIcons[] = {
    {3155, nullptr, "hand"},
    {3156, nullptr, "zoom-tool"},
    {3163, nullptr, "object-pointer"},
    {3164, "object-rotate-right-symbolic", nullptr},
    {3166, "insert-text-symbolic", nullptr},
    {3318, nullptr, "text-plus"},
    {3167, nullptr, "text-chain"},
    {3157, nullptr, "crop"},
    {3160, "insert-link-symbolic", nullptr},
    {40124, "camera-photo-symbolic", nullptr},
    {4451, nullptr, "article"},
    {3165, "color-select-symbolic", nullptr},
    {1273, nullptr, "fill-colour"},
    {4424, nullptr, "arrow-start"},
    {4425, nullptr, "arrow-end"},
    {4628, nullptr, "border"},
    {40371, nullptr, "line-dash"},
    {40377, nullptr, "line-width"},
    {57601, wxART_FILE_OPEN, nullptr},
    {57603, wxART_FILE_SAVE, nullptr},
    {57604, wxART_FILE_SAVE_AS, nullptr},
    {57607, wxART_PRINT, nullptr},
    {3395, "zoom-fit-best-symbolic", nullptr},
    {3396, nullptr, "fit-width"},
    {1677, "zoom-out-symbolic", nullptr},
    {1679, "zoom-in-symbolic", nullptr},
    {3397, "go-top-symbolic", nullptr},
    {3398, "go-up-symbolic", nullptr},
    {3399, "go-down-symbolic", nullptr},
    {3400, "go-bottom-symbolic", nullptr},
    {3401, wxART_GO_BACK, nullptr},
    {3402, wxART_GO_FORWARD, nullptr},
    {40397, nullptr, "text-align"},
    {1720, "format-justify-left-symbolic", "text-align"},
    {1721, "format-justify-center-symbolic", nullptr},
    {1722, "format-justify-center-symbolic", nullptr},
    {1723, "format-justify-right-symbolic", nullptr},
    {1724, "format-justify-fill-symbolic", nullptr},
    {1725, "format-justify-fill-symbolic", nullptr},
    {1726, "format-justify-fill-symbolic", nullptr},
    {1669, nullptr, "line-spacing"},
    {1665, "format-text-bold-symbolic", nullptr},
    {1666, "format-text-italic-symbolic", nullptr},
    {1334, "format-text-underline-symbolic", nullptr},
    {4664, "format-text-strikethrough-symbolic", nullptr},
    {1327, nullptr, "superscript"},
    {1328, nullptr, "subscript"},
    {4474, nullptr, "highlight"},
    {40130, nullptr, "line-spacing"},
    {3224, "format-justify-left-symbolic", nullptr},
    {3225, "format-justify-center-symbolic", nullptr},
    {3226, "format-justify-right-symbolic", nullptr},
    {3221, nullptr, "align-top"},
    {3222, nullptr, "align-middle"},
    {3223, nullptr, "align-bottom"},
    {4786, nullptr, "distribute-across"},
    {4787, nullptr, "distribute-down"},
    {40358, "preferences-desktop-locale-symbolic", nullptr},
    {4803, "send-to-symbolic", nullptr},
    {4804, "document-open-symbolic", nullptr},
    {4805, "folder-download-symbolic", nullptr},
    {3032, "dialog-warning-symbolic", nullptr},
    {4806, "avatar-default-symbolic", nullptr},
    {4686, nullptr, "redact"},
    {4715, "edit-find-replace-symbolic", nullptr},
    {4720, nullptr, "redact-image"},
    {40149, nullptr, "field-text"},
    {40150, nullptr, "field-button"},
    {40151, nullptr, "field-check"},
    {40152, nullptr, "field-combo"},
    {40153, nullptr, "field-radio"},
    {40154, nullptr, "field-list"},
    {40156, nullptr, "form-export"},
    {40157, nullptr, "form-import"},
    {40041, "view-list-bullet-symbolic", nullptr},
    {40045, "format-indent-less-symbolic", nullptr},
    {40044, "format-indent-more-symbolic", nullptr},
    {3147, "object-rotate-right-symbolic", nullptr},
    {3180, "document-new-symbolic", nullptr},
    {3146, nullptr, "extract-pages"},
    {3145, "edit-delete-symbolic", nullptr},
    {3144, "insert-object-symbolic", nullptr},
    {4728, "scanner-symbolic", nullptr},
    {40050, "edit-paste-symbolic", nullptr},
    {3424, "bookmark-new-symbolic", nullptr},
    {3425, "edit-delete-symbolic", nullptr},
    {4650, "font-x-generic-symbolic", nullptr},
    {3064, "view-list-symbolic", nullptr},
    {40008, "edit-find-replace-symbolic", nullptr},
    {4807, "view-dual-symbolic", nullptr},
    {4808, nullptr, "compare-vertical"},
    {40421, "view-reveal-symbolic", nullptr},
    {40425, "view-refresh-symbolic", nullptr},
    {40426, "sidebar-show-right-symbolic", nullptr},
    {3428, nullptr, "note"},
    {3426, nullptr, "note-rectangle"},
    {3427, nullptr, "note-circle"},
    {3429, nullptr, "note-polygon"},
    {3430, nullptr, "note-scribble"},
    {3431, nullptr, "note-line"},
    {3432, nullptr, "stamp"},
};

// The picture of a toolbar command: the drawing tools show their shape, the others their icon.
// The source counts what gave it: 0 the theme, 1 an own icon, 2 a drawn shape, 3 nothing.
wxBitmap toolImage(int id, int* source) {
  for (const ToolIcon& icon : kToolIcons) {
    if (icon.id != id) continue;
    wxBitmap bitmap;
    if (icon.art) bitmap = wxArtProvider::GetBitmap(icon.art, wxART_TOOLBAR, wxSize(kImageSize, kImageSize));
    *source = 0;
    if (!bitmap.IsOk() && icon.own) {
      bitmap = taviOwnIcon(icon.own, kImageSize);
      *source = 1;
    }
    if (bitmap.IsOk()) return bitmap;
    break;
  }
  bool shape = id == ID_DRAWSQUARE || id == ID_DRAWCIRCLE || id == ID_DRAWLINE || id == ID_DRAWPEN || id == ID_DRAWPENCIL;
  *source = shape ? 2 : 3;
  wxBitmap bitmap(kImageSize, kImageSize, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(wxColour(240, 240, 240)));
  dc.Clear();
  dc.SetPen(wxPen(wxColour(40, 40, 40), 1));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  switch (id) {
    case ID_DRAWSQUARE: dc.DrawRectangle(3, 4, 12, 10); break;
    case ID_DRAWCIRCLE: dc.DrawEllipse(2, 4, 14, 10); break;
    case ID_DRAWLINE: dc.DrawLine(3, 14, 15, 4); break;
    case ID_DRAWPEN: {
      wxPoint points[] = {{3, 14}, {6, 4}, {15, 7}, {12, 15}};
      dc.DrawPolygon(4, points);
      break;
    }
    case ID_DRAWPENCIL: {
      wxPoint points[] = {{2, 12}, {5, 6}, {8, 10}, {11, 5}, {15, 9}};
      dc.DrawSpline(5, points);
      break;
    }
    default:
      // A command without a picture (none is known): a plain frame, never a letter.
      dc.DrawRectangle(3, 3, 12, 12);
      break;
  }
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// The status bar's pictures: padlock closed (2886) and open (4679), and the three signature
// states (4838 certified, 4839 problems, 4840 invalid).
wxBitmap paneBitmap(int id) {
  wxBitmap bitmap(16, 16, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  switch (id) {
    case 2886:
    case 4679:
      dc.SetPen(wxPen(wxColour(90, 90, 90), 2));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      if (id == 2886) dc.DrawArc(11, 7, 5, 7, 8, 7);
      else dc.DrawArc(15, 5, 9, 5, 12, 5);
      dc.SetPen(wxPen(wxColour(60, 60, 60), 1));
      dc.SetBrush(wxBrush(id == 2886 ? wxColour(210, 160, 30) : wxColour(170, 170, 170)));
      dc.DrawRectangle(3, 7, 10, 8);
      break;
    default: {
      wxColour colour = id == 4838 ? wxColour(30, 150, 30) : id == 4839 ? wxColour(220, 140, 20) : wxColour(200, 30, 30);
      dc.SetPen(wxPen(colour, 1));
      dc.SetBrush(wxBrush(colour));
      dc.DrawCircle(8, 8, 6);
      break;
    }
  }
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// The leading decimal number of a text (0 without one).
double leadingNumber(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ') p++;
  return strtod(p, nullptr);
}

// The frame's own bars are made when the branding library answers 0; 2 means it made them.
constexpr int kBrandingBuilt = 2;

}  // namespace

wxBitmap CMainFrame::ToolImage(int id) {
  int source = 0;
  return toolImage(id, &source);
}

wxAuiManager* CMainFrame::Docking() {
  // The docking layout: the view in the centre, toolbars and panes around it.
  if (!aui_) {
    aui_ = std::make_unique<wxAuiManager>(this);
    aui_->AddPane(view_, wxAuiPaneInfo().Name("view").CenterPane());
  }
  return aui_.get();
}

bool CMainFrame::CreateNamedToolBar(const char* name) {
  int count = 0;
  const TaviToolbarDef* bars = taviToolbars(&count);
  const TaviToolbarDef* found = nullptr;
  for (int i = 0; i < count && !found; i++)
    if (std::string(bars[i].name) == name) found = &bars[i];
  if (!found || toolbars_.count(name)) return found != nullptr;
  const TaviToolbarDef& def = *found;
  auto* bar = new FrameToolBar(this, wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_GRIPPER);
  bar->SetToolBitmapSize(wxSize(kImageSize, kImageSize));
  for (int k = 0; k < def.buttonCount; k++) {
    int id = def.buttons[k];
    if (id == 0) {
      bar->AddSeparator();
    } else if (id == 1678) {
      zoomList_ = new wxComboBox(bar, toWxCommand(id), "", wxDefaultPosition, wxSize(95, -1), 0, nullptr,
                                 wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
      for (const char* item : {"1600%", "800%", "400%", "200%", "100%", "75%", "50%", "25%", "12%"})
        zoomList_->Append(item);
      zoomList_->SetToolTip(tooltipOf(id));
      zoomList_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnZoomList(); });
      zoomList_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnZoomList(); });
      bar->AddControl(zoomList_);
    } else if (id == 1680) {
      pageBox_ = new wxTextCtrl(bar, toWxCommand(id), "", wxDefaultPosition, wxSize(85, -1),
                                wxTE_CENTRE | wxTE_PROCESS_ENTER);
      pageBox_->SetToolTip(tooltipOf(id));
      pageBox_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnPageBoxEnter(); });
      pageBox_->Bind(wxEVT_SET_FOCUS, &CMainFrame::OnPageBoxSetFocus, this);
      pageBox_->Bind(wxEVT_KILL_FOCUS, &CMainFrame::OnPageBoxKillFocus, this);
      bar->AddControl(pageBox_);
    } else if (id == 1560) {
      // The text format bar's font name, a label in a read-only box of fixed width.
      std::string initial = getCorvanString(1560);
      fontNameLabel_ = new CToolbarLabel(bar, toWxCommand(id), fromUtf8(initial.empty() ? "Font browser" : initial));
      fontNameLabel_->SetToolTip(tooltipOf(id));
      bar->AddControl(fontNameLabel_);
    } else if (id == 1138) {
      // The text format bar's font size box.
      fontSizeBox_ = new wxComboBox(bar, toWxCommand(id), "", wxDefaultPosition, wxSize(55, -1));
      fontSizeBox_->SetToolTip(tooltipOf(id));
      bar->AddControl(fontSizeBox_);
    } else {
      bool tool = IsToolCommand(id);
      int source = 3;
      wxBitmap image = toolImage(id, &source);
      barImageSources_[source]++;
      bar->AddTool(toWxCommand(id), tooltipOf(id), image, tooltipOf(id), tool ? wxITEM_CHECK : wxITEM_NORMAL);
    }
  }
  // A palette button's arrow opens its menu.
  // The toolkit tells of a press anywhere on a menu button: its arrow opens the menu at once,
  // the rest of it is an ordinary click (its command at the release).
  bar->Bind(wxEVT_AUITOOLBAR_TOOL_DROPDOWN, [this](wxAuiToolBarEvent& event) {
    if (!event.IsDropDownClicked() || !ShowPaletteMenu(fromWxCommand(event.GetId()), true)) event.Skip();
  });
  bar->Realize();
  // The reset puts the menu buttons in before the bar is docked, so that its pane takes their
  // width.
  toolbars_[def.name] = bar;
  OnToolbarReset(def.resource);
  wxString title = def.titleString ? fromUtf8(getCorvanString(def.titleString)) : wxString(def.title);
  Docking()->AddPane(bar, wxAuiPaneInfo().Name(def.name).Caption(title).ToolbarPane().Top().Gripper());
  return true;
}

void CMainFrame::OnToolbarReset(int toolbarId) {
  wxAuiToolBar* bar = nullptr;
  for (const auto& [name, made] : toolbars_) {
    const TaviToolbarDef* def = taviFindToolbar(name);
    if (def && def->resource == toolbarId) bar = made;
  }
  if (bar && toolbarId == 2877) {
    SetupTextFormatMenuButtons();
    GetTextToolBar()->OnReset();
  } else if (bar && toolbarId == 40333) {
    // The stamp tool's button opens the stamps menu too.
    if (std::unique_ptr<CBCGPToolbarMenuButton> stamps = MakeStampsMenuButton()) PutMenuButton(bar, 3432, *stamps);
  } else if (bar) {
    int count = 0;
    const TaviPaletteButton* palettes = taviPaletteButtons(toolbarId, &count);
    for (int i = 0; i < count; i++) {
      const TaviPaletteButton& p = palettes[i];
      ReplaceWithPaletteButton(bar, p.command, p.menu, p.textString, p.imageCommand, p.tearOff, p.rows);
    }
  }
  Hooks()->OnResetToolbar(this, static_cast<uintptr_t>(toolbarId), 0);
}

void CMainFrame::SetupTextFormatMenuButtons() {
  auto found = toolbars_.find("TextFormatBar");
  if (found == toolbars_.end()) return;
  int count = 0;
  const TaviPaletteButton* palettes = taviPaletteButtons(2877, &count);
  for (int i = 0; i < count; i++) {
    const TaviPaletteButton& p = palettes[i];
    ReplaceWithPaletteButton(found->second, p.command, p.menu, p.textString, p.imageCommand, p.tearOff, p.rows);
  }
}

std::unique_ptr<CBCGPToolbarMenuButton> CMainFrame::MakePaletteMenuButton(int menu, int textId, int imageCommand,
                                                                          int tearOff, int rows) {
  const TaviPaletteButton* palette = taviPaletteOfMenu(menu);
  if (!palette || palette->itemCount <= 0) return nullptr;
  std::vector<TaviMenuEntry> entries{{kMenuOpen, menu, palette->text}};
  for (int i = 0; i < palette->itemCount; i++) entries.push_back({kMenuItem, palette->items[i], palette->labels[i]});
  entries.push_back({kMenuClose, 0, nullptr});
  std::string text = textId ? getCorvanString(textId) : std::string();
  auto button = std::make_unique<CBCGPToolbarMenuButton>(-1, std::move(entries), imageCommand,
                                                         text.empty() ? palette->text : text);
  button->SetMenuPaletteMode(true, rows);
  if (tearOff != 0) button->SetTearOff(tearOff);
  return button;
}

std::unique_ptr<CBCGPToolbarMenuButton> CMainFrame::MakeStampsMenuButton() {
  int count = 0;
  const TaviMenuEntry* table = taviContextMenu(4464, &count);
  std::vector<TaviMenuEntry> menu = table ? taviFirstSubmenu(table, count) : std::vector<TaviMenuEntry>();
  if (menu.empty()) return nullptr;
  std::string text = getCorvanString(117);
  return std::make_unique<CBCGPToolbarMenuButton>(3432, std::move(menu), 3432, text.empty() ? "Stamps" : text);
}

void CMainFrame::ReplaceWithPaletteButton(wxAuiToolBar* bar, int id, int menu, int textId, int imageCommand,
                                          int tearOff, int rows) {
  if (std::unique_ptr<CBCGPToolbarMenuButton> button = MakePaletteMenuButton(menu, textId, imageCommand, tearOff, rows))
    PutMenuButton(bar, id, *button);
}

void CMainFrame::PutMenuButton(wxAuiToolBar* bar, int id, const CBCGPToolbarMenuButton& button) {
  wxAuiToolBarItem* item = bar ? bar->FindTool(toWxCommand(id)) : nullptr;
  if (!item) return;
  wxString label = fromUtf8(button.GetText());
  int source = 3;
  item->SetBitmap(toolImage(button.GetImageCommand(), &source));
  item->SetShortHelp(label);
  item->SetLongHelp(label);
  // Only plain buttons take an arrow: a tool's button shows its tool current by staying lit.
  if (item->GetKind() != wxITEM_NORMAL) item->SetKind(wxITEM_NORMAL);
  bar->SetToolDropDown(toWxCommand(id), true);
  menuButtons_.erase(id);
  menuButtons_.emplace(id, button);
  paletteImages_[id] = button.GetImageCommand();
  paletteBars_[id] = bar;
  bar->Realize();
  // The arrow widens the button: the bar's docked pane takes the new width.
  if (wxAuiPaneInfo& pane = Docking()->GetPane(bar); pane.IsOk()) {
    bar->InvalidateBestSize();
    pane.BestSize(bar->GetBestSize());
  }
  uiEventLog("menu-button id=%d command=%d image=%d rows=%d tear-off=%d items=%d", id, button.GetCommand(),
             button.GetImageCommand(), button.GetRows(), button.GetTearOff(),
             static_cast<int>(button.GetItemCommands().size()));
}

bool CMainFrame::ShowPaletteMenu(int command, bool fromArrow) {
  auto found = menuButtons_.find(command);
  auto where = paletteBars_.find(command);
  if (found == menuButtons_.end() || where == paletteBars_.end()) return false;
  const CBCGPToolbarMenuButton& button = found->second;
  // A button with a command of its own carries it out; only its arrow opens the menu.
  if (!fromArrow && button.GetCommand() != -1) return false;
  wxAuiToolBar* bar = where->second;
  std::unique_ptr<wxMenu> menu;
  int items = 0;
  if (button.IsPalette()) {
    menu = std::make_unique<wxMenu>();
    for (const TaviMenuEntry& e : button.GetMenu()) {
      if (e.kind != kMenuItem) continue;
      menu->AppendCheckItem(toWxCommand(e.id), wxString::FromUTF8(e.text ? e.text : ""));
      items++;
    }
  } else {
    // Filled and tidied as every popup is (the user stamps are read then).
    std::vector<PopupEntry> entries;
    const std::vector<TaviMenuEntry>& table = button.GetMenu();
    if (!PreparePopup(table.data(), static_cast<int>(table.size()), &entries)) return true;
    for (const PopupEntry& e : entries) items += e.kind == kMenuItem;
    menu.reset(BuildPopupMenu(entries, taviToolkitId));
  }
  uiEventLog("palette %d items=%d", command, items);
  // From the arrow the menu drops down from the button; a click on the button opens it at the
  // pointer (the frame's menu: the toolbar still holds the pointer from the click).
  if (fromArrow) bar->PopupMenu(menu.get(), bar->GetToolRect(toWxCommand(command)).GetBottomLeft());
  else PopupMenu(menu.get(), ScreenToClient(wxGetMousePosition()));
  return true;
}

int CMainFrame::DropDownWidth(wxAuiToolBar* bar) {
  wxAuiToolBarArt* art = bar ? bar->GetArtProvider() : nullptr;
  return art ? art->GetElementSize(wxAUI_TBART_DROPDOWN_SIZE) : 0;
}

int CBCGPToolBar::GetCommandButtons(int id, std::vector<wxAuiToolBarItem*>* buttons) {
  buttons->clear();
  if (CMainFrame* frame = GetMainFrame())
    for (wxWindow* child : frame->GetChildren())
      if (auto* bar = dynamic_cast<wxAuiToolBar*>(child))
        if (wxAuiToolBarItem* item = bar->FindTool(toWxCommand(id))) buttons->push_back(item);
  return static_cast<int>(buttons->size());
}

std::string CBCGPToolbarEditBoxButton::GetContentsAll(int id) {
  std::vector<wxAuiToolBarItem*> buttons;
  CBCGPToolBar::GetCommandButtons(id, &buttons);
  for (wxAuiToolBarItem* item : buttons)
    if (auto* box = dynamic_cast<wxTextCtrl*>(item->GetWindow())) return box->GetValue().utf8_string();
  return std::string();
}

void CMainFrame::UpdateAlignButtonImage(wxAuiToolBar* bar, int id) {
  ShowMenuButtonImage(bar, findMenuButton(bar, 1720), id);
}

void CMainFrame::ShowMenuButtonImage(wxAuiToolBar* bar, const CBCGPToolbarMenuButton* button, int id) {
  if (!bar || !button) return;
  std::vector<int> items = button->GetItemCommands();
  if (std::find(items.begin(), items.end(), id) == items.end()) return;
  for (auto& [command, held] : menuButtons_) {
    if (&held != button) continue;
    if (paletteImages_[command] == id) return;
    wxAuiToolBarItem* item = bar->FindTool(toWxCommand(command));
    if (!item) return;
    int source = 3;
    item->SetBitmap(toolImage(id, &source));
    paletteImages_[command] = id;
    bar->Refresh(false);
    return;
  }
}

const CBCGPToolbarMenuButton* findMenuButton(wxAuiToolBar* toolbar, int id) {
  CMainFrame* frame = GetMainFrame();
  if (!frame || !toolbar) return nullptr;
  for (size_t i = 0; i < toolbar->GetToolCount(); i++) {
    wxAuiToolBarItem* item = toolbar->FindToolByIndex(static_cast<int>(i));
    if (!item) continue;
    int command = fromWxCommand(item->GetId());
    auto button = frame->menuButtons_.find(command);
    auto bar = frame->paletteBars_.find(command);
    if (button == frame->menuButtons_.end() || bar == frame->paletteBars_.end() || bar->second != toolbar) continue;
    std::vector<int> items = button->second.GetItemCommands();
    if (!items.empty() && items.front() == id) return &button->second;
  }
  return nullptr;
}

bool CMainFrame::CreateMenuBar(bool) {
  BuildMenus();
  return GetMenuBar() != nullptr;
}

bool CMainFrame::CreateStatusBar() {
  if (!wxFrame::CreateStatusBar(1)) return false;
  SetStatusIndicators(0);
  return true;
}

bool CMainFrame::CreateRulerBar() {
  MakeRulers();
  return true;
}

bool CMainFrame::HasOpenDocument() { return doc_ && doc_->GetKvoDoc() && doc_->GetPDDoc(); }

bool CMainFrame::GetDocumentPath(std::u16string* path) {
  if (!path) return false;
  path->clear();
  std::string found;
  if (IPDoc* pd = doc_ ? doc_->GetPDDoc() : nullptr) {
    IPDoc* parent = ipDocGetCollectionParent(pd);
    const char* p = ipDocGetPath(parent ? parent : pd);
    if (p) found = p;
  } else if (doc_ && doc_->GetKvoDoc()) {
    found = doc_->GetPathName();
  }
  if (found.empty()) return false;
  *path = utf8ToU16(found);
  return true;
}

std::u16string CMainFrame::GetProductName() { return utf8ToU16(getProductName()); }

bool CMainFrame::CreateToolBars() {
  // A run that prints a file and ends never shows its window: it makes no bars.
  if (wxGetApp().ShellPrinting()) return true;
  int made = plumex_->MainFrameCreateToolbars(this, 1);
  if (made == 1) return false;
  if (made != kBrandingBuilt) {
    // The bars in the order the frame makes them.
    bool ok = CreateTextFormatBar(true, 0) && CreateEditBar(true, 0) && CreateStdBar(true, 0) && CreateRedactBar(true, 0) &&
              CreateNavBar(true, 0) && CreateDrawBar(true, 0) && CreateAnnotBar(true, 0) && CreateFormBar(true, 0) &&
              CreatePagesBar(true, 0) && CreateTransBar(true, 0) && CreateCompareBar(true, 0) &&
              CreateAlignBar(true, 0) && CreateBulletBar(true, 0);
    if (!ok) return false;
    const int* sources = barImageSources_;
    // Every button asked for its picture: where each came from, and the buttons without one.
    int buttons = 0, blank = 0;
    for (const auto& entry : toolbars_)
      for (size_t k = 0; k < entry.second->GetToolCount(); k++) {
        wxAuiToolBarItem* item = entry.second->FindToolByIndex(static_cast<int>(k));
        if (!item || (item->GetKind() != wxITEM_NORMAL && item->GetKind() != wxITEM_CHECK)) continue;
        buttons++;
        if (!item->GetBitmapBundle().IsOk()) blank++;
      }
    uiEventLog("toolbar-icons buttons=%d theme=%d own=%d drawn=%d unknown=%d blank=%d", buttons, sources[0], sources[1],
               sources[2], sources[3], blank);
    // Docking layout: the dock lists (the branding library may change them), then the hidden bars.
    std::u16string lists[3];
    const char* defaults[3] = {kTaviDockTop, kTaviDockBottom, kTaviHiddenBars};
    char16_t buffers[3][kDockUnits] = {};
    for (int i = 0; i < 3; i++)
      for (size_t k = 0; defaults[i][k] && k + 1 < kDockUnits; k++) buffers[i][k] = static_cast<char16_t>(defaults[i][k]);
    plumex_->AdjustToolbarDocks(buffers[0], buffers[1], buffers[2]);
    std::string texts[3];
    for (int i = 0; i < 3; i++)
      for (size_t k = 0; k < kDockUnits && buffers[i][k]; k++)
        if (buffers[i][k] < 0x80) texts[i] += static_cast<char>(buffers[i][k]);
    DockBarRows(&texts[0], true);
    DockBarRows(&texts[1], false);
    HideBars(&texts[2]);
  }
  if (plumex_->MainFrameCreateToolbars(this, 0) == 1) return false;
  // The branding library judges the ribbon it built (and adds its partner's sub-menu).
  if (ribbonBar_) Hooks()->CleanUpRibbon(this);
  // The branding library's menu images go to its menu items (bitmaps given as wxBitmap, which
  // pass to the program with the call).
  plumex_->AddMenuImages(
      [](void* context, void* bitmap, int id) {
        std::unique_ptr<wxBitmap> picture(static_cast<wxBitmap*>(bitmap));
        wxMenuBar* menus = static_cast<CMainFrame*>(context)->GetMenuBar();
        if (wxMenuItem* item = menus ? menus->FindItem(toWxCommand(id)) : nullptr) {
          item->SetBitmap(*picture);
          uiEventLog("menu-image %d size=%dx%d", id, picture->GetWidth(), picture->GetHeight());
        }
      },
      this);
  if (wxMenuBar* bar = GetMenuBar()) {
    std::string titles;
    for (size_t i = 0; i < bar->GetMenuCount(); i++)
      titles += (i ? "," : "") + bar->GetMenuLabelText(i).utf8_string();
    uiEventLog("menu-bar %s", titles.c_str());
  }
  // The View menu lists the toolbars.
  wxMenuBar* menus = GetMenuBar();
  wxMenu* parent = nullptr;
  wxMenuItem* placeholder = menus ? menus->FindItem(toWxCommand(TAVI_MENU_TOOLBARS), &parent) : nullptr;
  if (placeholder && parent) {
    int count = 0;
    const TaviToolbarDef* bars = taviToolbars(&count);
    size_t at = 0;
    for (wxMenuItemList::compatibility_iterator node = parent->GetMenuItems().GetFirst(); node; node = node->GetNext(), at++)
      if (node->GetData() == placeholder) break;
    parent->Destroy(placeholder);
    int listed = 0;
    for (int i = 0; i < count; i++) {
      if (!GetToolBar(bars[i].name)) continue;
      wxString title = bars[i].titleString ? fromUtf8(getCorvanString(bars[i].titleString)) : wxString(bars[i].title);
      parent->InsertCheckItem(at++, toWxCommand(kToolbarListFirst + i), title);
      listed++;
    }
    uiEventLog("toolbar-list items=%d", listed);
  }
  Docking()->Update();
  std::string shown;
  for (const auto& t : toolbars_)
    if (IsToolBarShown(t.first)) shown += (shown.empty() ? "" : ",") + t.first;
  uiEventLog("toolbars shown=%s", shown.c_str());
  return true;
}

void CMainFrame::RestoreToolBarState() {
  // The toolbars the user had shown in the last run (none kept: the layout's defaults).
  std::string shown = profileGetString("Settings", "ShownToolbars", "-");
  if (toolbars_.empty() || shown == "-") return;
  std::vector<std::string> names = taviBarList(&shown);
  for (const auto& t : toolbars_) {
    bool show = std::find(names.begin(), names.end(), t.first) != names.end();
    aui_->GetPane(t.second).Show(show);
  }
  aui_->Update();
  std::string now;
  for (const auto& t : toolbars_)
    if (IsToolBarShown(t.first)) now += (now.empty() ? "" : ",") + t.first;
  uiEventLog("toolbars shown=%s", now.c_str());
}

void CMainFrame::SaveToolBarState() {
  if (toolbars_.empty()) return;
  std::string shown;
  for (const auto& t : toolbars_)
    if (IsToolBarShown(t.first)) shown += (shown.empty() ? "" : ",") + t.first;
  profileWriteString("Settings", "ShownToolbars", shown.c_str());
}

wxAuiToolBar* CMainFrame::GetToolBar(const std::string& name) const {
  auto it = toolbars_.find(name);
  return it == toolbars_.end() ? nullptr : it->second;
}

bool CMainFrame::IsToolBarShown(const std::string& name) const {
  wxAuiToolBar* bar = GetToolBar(name);
  return bar && aui_ && aui_->GetPane(bar).IsShown();
}

void CMainFrame::ShowToolBar(const std::string& name, bool show) {
  wxAuiToolBar* bar = GetToolBar(name);
  if (!bar || IsToolBarShown(name) == show) return;
  aui_->GetPane(bar).Show(show);
  aui_->Update();
  uiEventLog("toolbar %s %s", name.c_str(), show ? "shown" : "hidden");
}

void CMainFrame::ResetToolBar(const std::string& name) {
  const TaviToolbarDef* def = taviFindToolbar(name);
  if (!def || !GetToolBar(name)) return;
  ShowToolBar(name, true);
  OnToolbarReset(def->resource);
  uiEventLog("toolbar %s reset", name.c_str());
}

void CMainFrame::ToggleToolBar(int index) {
  int count = 0;
  const TaviToolbarDef* bars = taviToolbars(&count);
  if (index < 0 || index >= count) return;
  ShowToolBar(bars[index].name, !IsToolBarShown(bars[index].name));
}

void CMainFrame::DockBarRows(std::string* text, bool top) {
  int row = 0;
  for (const std::vector<std::string>& names : taviDockRows(text)) {
    // Each bar goes left of the one docked before it: the row's last name comes first.
    int count = static_cast<int>(names.size());
    for (int k = 0; k < count; k++) {
      wxAuiToolBar* bar = GetToolBar(names[k]);
      if (!bar) continue;
      wxAuiPaneInfo& pane = aui_->GetPane(bar);
      if (top) pane.Top();
      else pane.Bottom();
      pane.Row(row).Position(count - 1 - k);
    }
    row++;
  }
}

void CMainFrame::HideBars(std::string* text) {
  for (const std::string& name : taviBarList(text))
    if (wxAuiToolBar* bar = GetToolBar(name)) aui_->GetPane(bar).Hide();
}

void CMainFrame::UpdateBarsOnIdle() {
  // A document opened, closed or reloaded: the security panes follow it.
  if (doc_->GetPDDoc() != securityDoc_) UpdateSecurityPanes();
  if (GetMenuBar()) {
    int count = 0;
    const TaviToolbarDef* bars = taviToolbars(&count);
    for (int i = 0; i < count; i++)
      if (wxMenuItem* item = GetMenuBar()->FindItem(toWxCommand(kToolbarListFirst + i))) item->Check(IsToolBarShown(bars[i].name));
  }
  bool hasPage = doc_->GetPDDoc() && view_ && view_->GetCurrentPage() >= 0;
  if (hasPage && !controlsLogged_ && pageBox_ && zoomList_ && pageBox_->IsShownOnScreen()) {
    // Where the boxes are on the screen (for the tests that type into them).
    controlsLogged_ = true;
    wxRect p = pageBox_->GetScreenRect(), z = zoomList_->GetScreenRect();
    wxPoint hand(-1, -1), crop(-1, -1), rect(-1, -1), ellipse(-1, -1), pen(-1, -1), pipette(-1, -1), align(-1, -1),
        fill(-1, -1), endArrow(-1, -1), dash(-1, -1), width(-1, -1);
    for (const auto& entry : toolbars_)
      for (auto [id, at] : {std::pair<int, wxPoint*>{ID_MOUSE_HAND, &hand},
                            {ID_MOUSE_CROP, &crop},
                            {ID_DRAWSQUARE, &rect},
                            {ID_DRAWCIRCLE, &ellipse},
                            {ID_DRAWPEN, &pen},
                            {ID_PIPETTE, &pipette},
                            {40397, &align},
                            {1273, &fill},
                            {4425, &endArrow},
                            {40371, &dash},
                            {40377, &width}})
        if (entry.second->FindTool(toWxCommand(id)) && entry.second->IsShownOnScreen()) {
          wxRect r = entry.second->GetToolRect(toWxCommand(id));
          // A menu button's own part, left of its arrow.
          if (entry.second->GetToolDropDown(toWxCommand(id))) r.width -= DropDownWidth(entry.second);
          *at = entry.second->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
        }
    // A window whose pane is hidden yet shows sits in the frame's corner over the toolbars.
    int strays = 0;
    wxAuiPaneInfoArray& panes = Docking()->GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); i++)
      if (!panes[i].IsShown() && panes[i].window && panes[i].window->IsShown()) strays++;
    uiEventLog(
        "bar-controls page-box=%d,%d zoom-list=%d,%d hand=%d,%d crop=%d,%d rect=%d,%d ellipse=%d,%d pen=%d,%d "
        "pipette=%d,%d align=%d,%d fill=%d,%d end-arrow=%d,%d dash=%d,%d width=%d,%d hidden-pane-windows=%d",
        p.x + p.width / 2, p.y + p.height / 2, z.x + z.width / 4, z.y + z.height / 2, hand.x, hand.y, crop.x, crop.y,
        rect.x, rect.y, ellipse.x, ellipse.y, pen.x, pen.y, pipette.x, pipette.y, align.x, align.y, fill.x, fill.y,
        endArrow.x, endArrow.y, dash.x, dash.y, width.x, width.y, strays);
    // The comment and form-field tools and the form data buttons of the shown bars, by command.
    std::string tools;
    for (int id : {3428, 3426, 3427, 3429, 3430, 3431, 3432, 40149, 40150, 40151, 40152, 40153, 40154, 40156, 40157})
      for (const auto& entry : toolbars_)
        if (entry.second->FindTool(toWxCommand(id)) && entry.second->IsShownOnScreen()) {
          wxRect r = entry.second->GetToolRect(toWxCommand(id));
          // A menu button: its own part left of the arrow, and the arrow at its right end.
          const bool menuButton = entry.second->GetToolDropDown(toWxCommand(id));
          const int arrowWidth = menuButton ? DropDownWidth(entry.second) : 0;
          wxPoint at = entry.second->ClientToScreen(wxPoint(r.x + (r.width - arrowWidth) / 2, r.y + r.height / 2));
          tools += " " + std::to_string(id) + "=" + std::to_string(at.x) + "," + std::to_string(at.y);
          if (menuButton) {
            wxPoint arrow = entry.second->ClientToScreen(wxPoint(r.x + r.width - arrowWidth / 2, r.y + r.height / 2));
            tools += " arrow-" + std::to_string(id) + "=" + std::to_string(arrow.x) + "," + std::to_string(arrow.y);
          }
        }
    if (!tools.empty()) uiEventLog("bar-tools%s", tools.c_str());
  }
  OnUpdateZoomList();
  UpdateRibbonOnIdle();
  // The status bar's page pane follows the view's current page, also while the page box has
  // the focus (the view then leaves both alone).
  if (hasPage) UpdatePageNumber(view_->GetCurrentPage(), doc_->GetPageCount());
  else OnUpdatePageLabelPane(-1, 0);
  OnUpdatePageBox();
  UpdateTextFormatBar();
  // The keyboard lock indicators.
  if (GetStatusBar()) {
    SetStatusPaneText(59137, wxGetKeyState(WXK_CAPITAL) ? "CAP" : "");
    SetStatusPaneText(59138, wxGetKeyState(WXK_NUMLOCK) ? "NUM" : "");
    SetStatusPaneText(59139, wxGetKeyState(WXK_SCROLL) ? "SCRL" : "");
  }
}

void CMainFrame::OnUpdateZoomList() {
  // The ribbon shows the display zoom; the zoom list too unless it is being typed in.
  bool hasPage = doc_->GetPDDoc() && view_ && view_->GetCurrentPage() >= 0;
  if (hasPage) ShowZoom(view_->GetDisplayZoom());
  // Every zoom box of the toolbars that is not being typed in shows the zoom.
  wxString zoom = hasPage ? wxString::Format("%d%%", static_cast<int>(view_->GetDisplayZoom() * 100 + 0.5f)) : "";
  std::vector<wxAuiToolBarItem*> buttons;
  CBCGPToolBar::GetCommandButtons(1678, &buttons);
  for (wxAuiToolBarItem* item : buttons) {
    auto* box = dynamic_cast<wxComboBox*>(item->GetWindow());
    if (!box) continue;
    box->Enable(hasPage);
    if (!box->HasFocus() && box->GetValue() != zoom) box->ChangeValue(zoom);
  }
}

void CMainFrame::OnUpdatePageBox() {
  if (!pageBox_) return;
  bool hasPage = doc_->GetPDDoc() && view_ && view_->GetCurrentPage() >= 0;
  pageBox_->Enable(hasPage);
  long long now = wxGetLocalTimeMillis().GetValue();
  if (!pageBox_->HasFocus() && now - pageBoxTime_ >= 100) {
    pageBoxTime_ = now;
    wxString text = hasPage ? wxString::Format("%d / %d", view_->GetCurrentPage() + 1, doc_->GetPageCount()) : "";
    if (pageBox_->GetValue() != text) pageBox_->ChangeValue(text);
  }
}

void CMainFrame::OnPageBoxSetFocus(wxFocusEvent& event) {
  // While typing the box holds the current page's number alone, all of it selected.
  if (view_ && view_->GetCurrentPage() >= 0) {
    pageBox_->ChangeValue(wxString::Format("%d", view_->GetCurrentPage() + 1));
    pageBox_->CallAfter([this] { pageBox_->SelectAll(); });
  }
  event.Skip();
}

void CMainFrame::OnPageBoxKillFocus(wxFocusEvent& event) { event.Skip(); }

void CMainFrame::OnZoomList() {
  if (zoomList_) OnZoomText(zoomList_->GetValue());
}

void CMainFrame::OnZoomText(const wxString& value) {
  std::string text(value.utf8_str());
  if (text.size() > 512) text.resize(512);
  SetZoomFactor(static_cast<float>(leadingNumber(text) / 100.0));
}

void CMainFrame::SetZoomFactor(float factor) {
  if (!doc_->GetKvoDoc() || !view_) return;
  // Exactly 100 % is actual size; anything else a custom zoom of that much of actual size
  // (the view keeps it within its limits). Nothing goes into the navigation history.
  if (factor == 1.0f) view_->SetZoom(view_->DisplayZoomToFactor(1.0f), 0, nullptr, false);
  else view_->SetZoom(view_->DisplayZoomToFactor(factor), 3, nullptr, false);
  view_->Refresh();
  view_->SetFocus();
  uiEventLog("zoom-list %.2f", factor);
}

void CMainFrame::OnPageBoxEnter() {
  if (!pageBox_ || !view_) return;
  std::string text = CBCGPToolbarEditBoxButton::GetContentsAll(1680);
  long n = strtol(text.c_str(), nullptr, 10);
  if (doc_->GetKvoDoc() && n >= 1 && n <= doc_->GetPageCount() && n != view_->GetCurrentPage() + 1) {
    view_->GoToPage(static_cast<int>(n), true);
    doc_->PushViewHistory();
    uiEventLog("page-box %ld", n);
  }
  pageBoxTime_ = 0;
  view_->SetFocus();
}

// ---- status bar ----

int CMainFrame::StatusPaneIndex(int id) const {
  for (size_t i = 0; i < statusPanes_.size(); i++)
    if (statusPanes_[i] == id) return static_cast<int>(i);
  return -1;
}

void CMainFrame::SetStatusPaneText(int id, const wxString& text) {
  int index = StatusPaneIndex(id);
  wxStatusBar* bar = GetStatusBar();
  if (index < 0 || !bar || bar->GetStatusText(index) == text) return;
  // A pane narrower than its text grows to hold it (never below its own width).
  int needed = bar->GetTextExtent(text).x + 2 * bar->GetBorderX() + 14;
  if (id != 0 && needed > bar->GetStatusWidth(index)) {
    std::vector<int> widths(statusPanes_.size());
    for (size_t i = 0; i < widths.size(); i++) widths[i] = bar->GetStatusWidth(static_cast<int>(i));
    widths[index] = needed;
    bar->SetStatusWidths(static_cast<int>(widths.size()), widths.data());
    PlaceStatusWindows();
  }
  wxFrame::SetStatusText(text, index);
}

bool CMainFrame::SetStatusIndicators(int set) {
  wxStatusBar* bar = GetStatusBar();
  if (!bar) return false;
  std::vector<int> ids = taviStatusIndicators(set);
  if (ids.size() == statusPanes_.size()) return true;
  std::vector<wxString> texts(ids.size());
  for (size_t i = 0; i < ids.size(); i++) {
    int old = StatusPaneIndex(ids[i]);
    if (old >= 0) texts[i] = bar->GetStatusText(old);
  }
  std::vector<int> widths;
  for (size_t i = 0; i < ids.size(); i++) {
    // A pane keeps room for the text it holds.
    int width = taviStatusPane(ids[i]).width;
    if (width > 0 && !texts[i].empty()) width = std::max(width, bar->GetTextExtent(texts[i]).x + 2 * bar->GetBorderX() + 14);
    widths.push_back(width);
  }
  bar->SetFieldsCount(static_cast<int>(ids.size()), widths.data());
  statusPanes_ = ids;
  for (size_t i = 0; i < ids.size(); i++) bar->SetStatusText(texts[i], static_cast<int>(i));
  SetStatusBarPane(std::max(StatusPaneIndex(0), 0));  // menu help goes to the message pane too
  PlaceStatusWindows();
  return true;
}

void CMainFrame::PlaceStatusWindows() {
  wxStatusBar* bar = GetStatusBar();
  if (!bar || !securityIcon_) return;
  int index = StatusPaneIndex(4508);
  wxRect r;
  if (index < 0 || !bar->GetFieldRect(index, r)) {
    securityIcon_->Hide();
    return;
  }
  securityIcon_->SetSize(r.x + (r.width - 16) / 2, r.y + (r.height - 16) / 2, 16, 16);
  securityIcon_->Show();
}

void CMainFrame::OnStatusBarSize(wxSizeEvent& event) {
  PlaceStatusWindows();
  event.Skip();
}

void CMainFrame::UpdateSecurityPanes() {
  wxStatusBar* bar = GetStatusBar();
  if (!bar) return;
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  securityDoc_ = doc;
  if (!doc) {
    SetStatusIndicators(0);
    securityBitmap_ = 0;
    PlaceStatusWindows();
    return;
  }
  // The engine reads no signatures yet: a document never shows the signature pane.
  TaviSecurityPanes panes = taviSecurityPanes(ipDocGetEncryption(doc, nullptr) > 0, -1);
  SetStatusIndicators(panes.set);
  if (!securityIcon_) {
    securityIcon_ = new wxStaticBitmap(bar, wxID_ANY, paneBitmap(panes.iconBitmap));
    securityIcon_->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { ExecuteCommand(3150, 0); });
    bar->Bind(wxEVT_SIZE, &CMainFrame::OnStatusBarSize, this);
  } else if (securityBitmap_ != panes.iconBitmap) {
    securityIcon_->SetBitmap(paneBitmap(panes.iconBitmap));
  }
  if (securityBitmap_ != panes.iconBitmap) uiEventLog("security-pane set=%d secured=%d", panes.set, panes.iconBitmap == 2886);
  securityBitmap_ = panes.iconBitmap;
  securityIcon_->SetToolTip(fromUtf8(getCorvanString(panes.iconTip)));
  PlaceStatusWindows();
}

void CMainFrame::UpdateTextFormatBar() {
  // The text format bar takes the font size of the text being edited; the size box shows the
  // bar's size through its update handler. Without an edited text the box is empty.
  TextEditor* editor = view_ ? view_->GetTextEditor() : nullptr;
  // A text box's editor refreshes the bar itself (from its caret and selection).
  if (editor && view_->HasActiveTextBox() && editor->HasChain()) return;
  if (editor && view_->HasActiveTextBox() && editor->GetText()) {
    const IPVis* text = editor->GetText();
    if (text->type == IP_VIS_TEXT) {
      TextToolBar* bar = GetTextToolBar();
      snprintf(bar->fontSizeText, sizeof bar->fontSizeText, "%g", std::round(text->u.text.fontSize * 10) / 10);
    }
    return;
  }
  if (!fontSizeBox_ || fontSizeBox_->HasFocus()) return;
  if (!fontSizeBox_->GetValue().empty()) fontSizeBox_->ChangeValue("");
}
