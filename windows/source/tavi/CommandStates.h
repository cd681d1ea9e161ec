// Which commands the program carries out, and the state (enabled, checked) of the ones this
// module answers for, from a snapshot of the frame's situation; the work mode's commands. No
// window code: the frame fills the snapshot and applies the answer. Commands of the table that
// nothing carries out yet are shown greyed.
#pragma once

struct TaviCommandContext {
  bool document = false;             // an engine document is open
  bool view = false;                 // the frame has a view
  bool untitled = false;             // the document is new and has never been saved
  bool problemReportRunning = false;
  bool statusBarShown = true;
  int workMode = 2;                  // 0 viewing, 1 commenting, 2 editing
  bool pageShown = false;            // the view has a current page
  bool findIdle = true;              // no find dialog is busy searching
  bool findCriteria = false;         // the find dialog holds a search text
  bool objectSelection = false;      // the object tool has objects selected (no tag-order display)
  bool lockLeft = false;             // the document's user restriction "LockLeft"
  bool noTextResize = false;         // the document's user restriction "NoTextResize"
};

struct TaviCommandState {
  bool enable = false;
  int check = -1;  // -1: no check mark handled, else 0 or 1
};

// The work modes and their commands (a radio group).
constexpr int TAVI_WORKMODE_FIRST = 4745;
constexpr int TAVI_WORKMODE_LAST = 4747;
// The work mode a command selects, or -1.
int taviWorkModeOfCommand(int id);

// True for the commands this module answers for; *out gets their state.
bool taviCommandState(int id, const TaviCommandContext& context, TaviCommandState* out);
// True for every command the program carries out (here or in the frame); commands of the
// table and the menus that are not among them are greyed.
bool taviCommandBuilt(int id);
// Items that stay enabled in every situation.
bool taviCommandAlwaysEnabled(int id);
