// The page thumbnails pane: one 150-pixel cell per page of the edited document, in page order,
// each the page's picture (rendered by a worker from the file it comes from) with its label and
// a shadow, or a blank page until the picture is there or when it could not be made. The pane
// keeps, for every page, where its picture comes from (file and page), so that moved, deleted
// and inserted pages keep or get the right picture without rendering the document again: the
// pictures show the document as last saved. Choosing a cell shows its page; cells are dragged to
// reorder pages, deleted with Delete or Backspace, and PDF files dropped on the pane are inserted
// as pages. A toolbar and a context menu offer the page commands of the frame.
//
// Threads: the entries belong to the user-interface thread. The worker (ThumbnailRenderThread)
// gets its own list of jobs (file, page, entry), renders them with its own engine context,
// Runway and opened copy of each file, and hands its results back through a queue the
// user-interface thread drains; it touches no window and no entry. The render lock is held by
// the worker for its whole run; WaitForRenderThread stops it (keeping the window responsive) and
// returns with the lock held, and the caller releases it (kvoLockUnlock) once the entries are
// changed. Every change of the entries happens with no worker running.
#pragma once
#include <wx/bitmap.h>
#include <wx/vlbox.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "global/kvoGeom.h"
#include "windows/source/tavi/Panes.h"

class CCorvanTaviView;
class ThumbnailList;
class CClassToolBar;
struct KVODoc;
struct KVOLock;
struct KVOGlobal;

// Holds the thumbnail worker for the length of a page command (nothing without a pane).
class ThumbnailHold {
 public:
  explicit ThumbnailHold(ThumbnailPane* pane);
  ~ThumbnailHold();
  ThumbnailHold(const ThumbnailHold&) = delete;
  ThumbnailHold& operator=(const ThumbnailHold&) = delete;

 private:
  ThumbnailPane* pane_;
};

// One page of the edited document.
struct ThumbnailInfo {
  std::string sourcePath;    // file the picture is rendered from; empty: the blank page
  int32_t sourcePage = 0;    // 0-based page in that file
  std::string renderedFile;  // temporary picture file; empty until rendered
  KVORect pageBox{};         // the source page's crop box, turned and normalised
  KVORect thumbnailSize{};   // pixel width and height of the picture (left, right)
  wxRect pictureRect;        // where the picture lies in the cell
  wxBitmap picture;          // the cell: picture, shadow and label, or the blank page
  wxString label;
  bool placeholder = false;  // the cell shows the blank page
  bool failed = false;       // rendering failed: not tried again until the entries are rebuilt
};

// What the worker is handed (rebuilt by every LoadThumbnails).
struct ThumbnailThreadArgs {
  struct Job {
    int32_t entry;
    std::string path;
    int32_t page;
  };
  std::vector<Job> jobs;  // in entry order
  KVOGlobal* global = nullptr;
  std::u16string password;
  std::string fontsDir;  // the Runway's base folder
};

// A finished job of the worker.
struct ThumbnailResult {
  int32_t entry;
  std::string file;  // empty: failed
  KVORect pageBox;
  KVORect size;
};

class ThumbnailPane : public TaviPane {
 public:
  // Cells are this many pixels square; pictures fit a square of kPicture pixels at kInset.
  static constexpr int kCell = 150;
  static constexpr int kPicture = 120;
  static constexpr int kInset = 15;
  // Rows before and after the shown ones whose cells are kept.
  static constexpr size_t kKeptRows = 8;

  ThumbnailPane(wxWindow* parent, CCorvanTaviDoc* doc);
  ~ThumbnailPane() override;
  // Load: LoadThumbnails for the document; Empty: ClearThumbnails with a redraw.
  void Load() override;
  void Empty() override { ClearThumbnails(true); }

  // Builds the entries when there are none (one per page, from the document's file unless
  // noPaths) and starts the worker when the pane is shown.
  void LoadThumbnails(KVODoc* doc, bool noPaths);
  // Stops the worker, drops every entry (their files deleted) and empties the list.
  void ClearThumbnails(bool redraw);
  void ReloadThumbnails(KVODoc* doc, bool noPaths);
  // Selects only that cell and scrolls it into view.
  void SelectPage(int item);
  // The view shows that page: SelectPage unless its cell is selected already.
  void FollowPage(int item);
  // The first and last selected cells; false (both -1) without a selection.
  bool GetSelectedRange(int* first, int* last) const;
  // Stops the worker; returns with the render lock held (the caller releases it).
  void WaitForRenderThread();
  // Gives the render lock back after WaitForRenderThread.
  void ReleaseRenderLock();
  // A page command begins: the worker stops (WaitForRenderThread) and stays stopped, the panes'
  // reloads leaving the entries alone, until the matching ResumeWorker, which releases the lock
  // and loads the thumbnails again. Holds nest.
  void HoldWorker();
  void ResumeWorker();
  // Moves the cells of the ascending pages onto the target cell: after it towards the end,
  // before it towards the start; they stay selected.
  void ReorderPages(CCorvanTaviView* view, std::vector<int32_t> pages, int target);
  // The entries follow pages the engine moved (count pages from `from` to before or after
  // `to`); moved entries keep their pictures and get new labels.
  void MovePageEntries(int from, int count, int to, bool before);
  // Drops the entries of the deleted pages (ascending).
  void RemovePageEntries(const int32_t* pages, int count);
  // Entries for count pages inserted from the file (its pages from firstSource on) at or after
  // `at`; the index of the first new entry, or -1.
  int InsertPageEntries(KVODoc* doc, const std::string& sourcePath, int at, bool before, int count,
                        int firstSource = 0);
  // Every cell is made again with its label.
  void RefreshLabels();
  // Delete or Backspace: asks, refuses to delete every page, deletes the selected pages.
  void DeletePages();
  // The keys of the pane (Delete, Backspace, arrows); true when taken.
  bool PreTranslateMessage(wxKeyEvent& event);
  // PDF files dropped on the pane: inserted into the open document (or the first opened).
  void DropFiles(const wxArrayString& files);

  // For the list control.
  int GetEntryCount() const { return static_cast<int>(entries_.size()); }
  const wxBitmap& CellOf(int item);
  void OnItemSelected(int item);

 private:
  void StartWorker();
  // WaitForRenderThread, dispatching the window's events while waiting when asked.
  void StopWorker(bool pump);
  void DrainResults();
  static void ThumbnailRenderThread(ThumbnailPane* pane, ThumbnailThreadArgs args);
  void DropCell(ThumbnailInfo& entry);
  void DropEntryFile(ThumbnailInfo& entry);
  wxString LabelOf(int item);
  void UpdateCount();
  // Frees the cells of rows more than kKeptRows away from the shown ones.
  void DropFarCells();
  void AdjustLayout();
  // Logs where the list is on the screen (for the window tests) at its next painting, with the
  // milliseconds since the pane was asked to show (-1 for a reload).
  void LogPlace();
  void OnListPaint();

  std::atomic<bool> stop_{false};
  KVOLock* renderLock_ = nullptr;
  ThumbnailList* list_ = nullptr;
  std::vector<ThumbnailInfo> entries_;
  bool workerStarted_ = false;
  bool entriesMade_ = false;
  CClassToolBar* toolbar_ = nullptr;
  ThumbnailThreadArgs args_;
  std::thread worker_;
  std::atomic<bool> workerRunning_{false};
  std::mutex resultsMutex_;
  std::vector<ThumbnailResult> results_;
  std::atomic<bool> drainPosted_{false};
  bool shift_ = false;
  bool placePending_ = false;
  int holds_ = 0;  // HoldWorker without ResumeWorker yet (the user-interface thread holds the lock)
  wxBitmap blank_;
};

// The single column of cells; drags selected cells onto another (the pages move there).
class ThumbnailList : public wxVListBox {
 public:
  ThumbnailList(ThumbnailPane* pane, wxWindowID id);
  // The cells selected, ascending.
  std::vector<int32_t> SelectedItems() const;
  // The cell becomes the current one (the keyboard's place).
  void MakeCurrent(int item) { DoSetCurrent(item); }

 private:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnTimer(wxTimerEvent& event);
  void EndDrag();

  ThumbnailPane* pane_;
  bool dragging_ = false;
  int dragItem_ = -1;
  int dropTarget_ = -1;
  wxPoint downAt_;
  bool pressed_ = false;
  std::vector<int32_t> dragged_;
  wxTimer timer_;
  int ticks_ = 0;
};
