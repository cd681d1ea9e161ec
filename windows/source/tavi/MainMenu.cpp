// Menus from the tables (see MainMenu.h).
#include "windows/source/tavi/MainMenu.h"

#include <wx/menu.h>

#include "windows/source/tavi/CommandStates.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/tavi/CommandTable.h"
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/TaviCommands.h"
#include "windows/source/utils/strTable.h"

namespace {

// Items that show a state with a check mark.
bool isCheckItem(int id) {
  static const int kChecks[] = {ID_VIEW_THUMBNAILS, ID_VIEW_BOOKMARKS, 4479, 40414, ID_VIEW_LAYERS, ID_VIEW_COLLECTIONS,
                                40426, 4807, 4808, 3308, 3005, 4758, 3393, 3309, 3279, 4151, 4144, 4143, 3019,
                                ID_VIEW_STATUS_BAR, 4792, ID_VIEW_FINDRESULTS,
                                // the zoom modes (marked while the mode holds) and the text box's
                                // vertical alignments (marked as the edited box has it)
                                ID_ZOOM_PAGEACTUAL, ID_ZOOM_PAGEFIT, ID_ZOOM_PAGEWIDTH, ID_VIEW_FITVISIBLE,
                                3264, 3265, 3266,
                                // text styles and alignments (marked as the text format bar shows them),
                                // the tools of the menus (marked while in force), marked text boxes,
                                // the image-naming and field-numbering modes
                                1665, 1666, 1334, 4664, 1327, 1328, 1720, 1721, 1722, 1723, 1724, 1725, 1726,
                                4775, 40415, 4735, 3238, 3249,
                                // the text box's background colour and the border widths of the selection
                                4633, 4634, 4635, 4638, 4639, 4640, 4641, 4642,
                                // the edited text box's vertical alignment
                                3264, 3265, 3266};
  for (int c : kChecks)
    if (c == id) return true;
  // The stamps (built-in and user-defined): the chosen one is marked.
  return (id >= 4600 && id <= 4622) || (id >= 20000 && id < 21000);
}

// The prompt shown in the status bar while the item is highlighted: the string table's text of
// the command before its line break, when it has one.
wxString helpOf(int id) {
  std::string t = getCorvanString(id);
  return wxString::FromUTF8(t.substr(0, t.find('\n')).c_str());
}

void append(wxMenu* menu, int id, const char* text, TaviToolkitId toToolkitId) {
  wxString label = wxString::FromUTF8(text);
  int wx = toToolkitId(id);
  if (taviWorkModeOfCommand(id) >= 0)
    menu->AppendRadioItem(wx, label, helpOf(id));
  else if (isCheckItem(id))
    menu->AppendCheckItem(wx, label, helpOf(id));
  else
    menu->Append(wx, label, helpOf(id));
}

// Builds the menus of entries [i, n) at one depth; top-level menus go to the bar, submenus to
// their parent. Returns the index after the closing entry of the innermost menu.
int build(const TaviMenuEntry* e, int i, int n, wxMenu* menu, TaviToolkitId toToolkitId) {
  while (i < n) {
    const TaviMenuEntry& m = e[i++];
    if (m.kind == kMenuClose) return i;
    if (m.kind == kMenuSeparator) menu->AppendSeparator();
    if (m.kind == kMenuItem) append(menu, m.id, m.text, toToolkitId);
    if (m.kind == kMenuOpen) {
      auto* sub = new wxMenu;
      i = build(e, i, n, sub, toToolkitId);
      menu->AppendSubMenu(sub, wxString::FromUTF8(m.text));
    }
  }
  return i;
}

}  // namespace

int CMFCKestuMenuBar::OnDefaultMenuLoaded(Plumex* plumex) { return plumex ? plumex->InsertMenu(this, 30000) : 0; }

CMFCKestuMenuBar* BuildMainMenuBar(TaviToolkitId toToolkitId, const std::vector<std::pair<int, std::string>>& viewTools,
                                   const std::vector<std::pair<std::string, wxMenu*>>& extra) {
  int n = 0;
  const TaviMenuEntry* e = taviMainMenu(&n);
  auto* bar = new CMFCKestuMenuBar;
  for (int i = 0; i < n;) {
    const TaviMenuEntry& top = e[i++];
    if (top.kind != kMenuOpen) continue;
    auto* menu = new wxMenu;
    i = build(e, i, n, menu, toToolkitId);
    if (top.text == std::string("&Help"))
      for (const auto& m : extra) bar->Append(m.second, wxString::FromUTF8(m.first.c_str()));
    if (top.text == std::string("&View") && !viewTools.empty()) {
      // The mouse tools: the toolbars carry them; without toolbars the View menu does.
      menu->AppendSeparator();
      // Check items, not a radio group: the one current tool is checked in every menu that
      // lists tools, the items of the other menus are cleared.
      for (const auto& t : viewTools)
        menu->AppendCheckItem(toToolkitId(t.first), wxString::FromUTF8(t.second.c_str()), helpOf(t.first));
    }
    bar->Append(menu, wxString::FromUTF8(top.text));
  }
  return bar;
}

wxMenu* BuildThumbnailsMenu(TaviToolkitId toToolkitId) {
  int n = 0;
  const TaviMenuEntry* e = taviThumbnailsMenu(&n);
  auto* menu = new wxMenu;
  if (n > 0 && e[0].kind == kMenuOpen) build(e, 1, n, menu, toToolkitId);
  return menu;
}

wxMenu* BuildPopupMenu(const std::vector<PopupEntry>& entries, TaviToolkitId toToolkitId) {
  // The same walk as the tables', over entries that own their texts.
  std::vector<TaviMenuEntry> table;
  table.reserve(entries.size());
  for (const PopupEntry& e : entries) table.push_back({e.kind, e.id, e.text.c_str()});
  auto* menu = new wxMenu;
  if (!table.empty() && table[0].kind == kMenuOpen) build(table.data(), 1, static_cast<int>(table.size()), menu, toToolkitId);
  return menu;
}
