// The frame's menu bar and the thumbnails pane's menu, made from the menu tables of
// CommandTable: check items for the commands that show a state (panes, view options, the
// status bar), a radio group for the work modes, and the mouse tools the program has as a
// radio group at the end of the View menu. Item ids go through the frame's mapping to the
// toolkit's id range.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include <wx/menu.h>

class wxMenu;
class wxMenuBar;

using TaviToolkitId = int (*)(int id);
class Plumex;

// The frame's menu bar. Once it holds its default menu, the branding library may put its
// partner menu into it (commands 30000-30200, carried out by the library).
class CMFCKestuMenuBar : public wxMenuBar {
 public:
  // Asks the library to insert its partner menu; the library's answer (0 when there is none).
  int OnDefaultMenuLoaded(Plumex* plumex);
};

// The menu bar of menu 999. viewTools: mouse-tool commands with their menu texts, put at the end of the View menu;
// extra: menus of the program's own (title, menu) put before Help, as long as the toolbars
// that would carry their commands are not built. The bar takes the menus.
CMFCKestuMenuBar* BuildMainMenuBar(TaviToolkitId toToolkitId, const std::vector<std::pair<int, std::string>>& viewTools,
                            const std::vector<std::pair<std::string, wxMenu*>>& extra);
wxMenu* BuildThumbnailsMenu(TaviToolkitId toToolkitId);
// A popup menu from prepared entries (ContextMenus.h): the entries inside its first, opening
// entry.
struct PopupEntry;
wxMenu* BuildPopupMenu(const std::vector<PopupEntry>& entries, TaviToolkitId toToolkitId);
