// Command identifiers of the program's menus, accelerators and posted commands, and the
// accelerator tables that the keyboard contexts select.
#pragma once

enum TaviCommand : int {
  ID_FILE_OPEN = 57601,
  ID_FILE_SAVE = 57603,
  ID_FILE_SAVE_AS = 57604,
  ID_APP_EXIT = 57665,
  ID_ZOOM_PAGEACTUAL = 3394,
  ID_ZOOM_PAGEFIT = 3395,
  ID_ZOOM_PAGEWIDTH = 3396,
  ID_VIEW_FITVISIBLE = 3020,
  ID_ZOOM_IN = 1679,
  ID_ZOOM_OUT = 1677,
  ID_GOTO_PAGE = 3195,
  ID_PAGE_UP = 3190,
  ID_PAGE_DOWN = 3191,
  ID_LINE_UP = 3192,
  ID_LINE_DOWN = 3193,
  ID_NAV_GO_PAGE_FIRST = 3397,
  ID_NAV_GO_PAGE_PREV = 3398,
  ID_NAV_GO_PAGE_NEXT = 3399,
  ID_NAV_GO_PAGE_LAST = 3400,
  ID_NAV_HIST_BACK = 3401,
  ID_MOUSE_HAND = 3155,
  ID_VIEW_ZOOMCUSTOM = 3156,
  ID_NAV_HIST_FORWD = 3402,
  ID_VIEW_BOOKMARKS = 3201,
  ID_VIEW_LAYERS = 3257,
  ID_VIEW_THUMBNAILS = 40334,
  ID_VIEW_COLLECTIONS = 40002,
};

// Keyboard contexts (accelerator tables).
enum TaviAccelTable : int {
  ACCEL_NONE = 999,
  ACCEL_NORMAL = 1001,
  ACCEL_TEXT = 1002,
  ACCEL_OBJECT = 1003,
  ACCEL_FORM_FIELD = 4059,
};
