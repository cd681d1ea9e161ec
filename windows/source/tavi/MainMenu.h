// The frame's menu bar and the thumbnails pane's menu, made from the menu tables of
// CommandTable: check items for the commands that show a state (panes, view options, the
// status bar), a radio group for the work modes, and the mouse tools the program has as a
// radio group at the end of the View menu. Item ids go through the frame's mapping to the
// toolkit's id range.
#pragma once
#include <string>
#include <utility>
#include <vector>

class wxMenu;
class wxMenuBar;

using TaviToolkitId = int (*)(int id);

// viewTools: mouse-tool commands with their menu texts, put at the end of the View menu;
// extra: menus of the program's own (title, menu) put before Help, as long as the toolbars
// that would carry their commands are not built. The bar takes the menus.
wxMenuBar* BuildMainMenuBar(TaviToolkitId toToolkitId, const std::vector<std::pair<int, std::string>>& viewTools,
                            const std::vector<std::pair<std::string, wxMenu*>>& extra);
wxMenu* BuildThumbnailsMenu(TaviToolkitId toToolkitId);
// A popup menu from prepared entries (ContextMenus.h): the entries inside its first, opening
// entry.
struct PopupEntry;
wxMenu* BuildPopupMenu(const std::vector<PopupEntry>& entries, TaviToolkitId toToolkitId);
