// The portfolio pane: the members of the shown portfolio as a list of 150 x 150 pictures with
// the member's name under each, a toolbar (add, remove, export, properties), drops of files from
// the desktop, reordering by dragging rows, and the member of a chosen row shown in the view.
// PDF members get a thumbnail of their first page (longer side 105 pixels) rendered on a worker
// thread with an engine instance of its own; other members show a picture for their kind.
//
// Records (PortfolioThumbInfo) are owned by the pane, one per member in member order. The pane
// lock "CollectionPane" is held by the worker for a whole rendering pass and by the
// user-interface thread whenever it changes the record array (StopThumbnailThread returns with
// it held). While a pass runs the worker writes only a record's kind and its thumbnail file,
// published through atomics; row pictures and labels are made on the user-interface thread
// when the list asks for a row. The worker reads a copy of the members' paths made when it is
// started, never the portfolio document itself. A member that cannot be rendered keeps the
// placeholder and the pass goes on.
#pragma once
#include <wx/listctrl.h>
#include <wx/timer.h>
#include <wx/aui/auibar.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "global/kvoGeom.h"
#include "windows/source/tavi/ClassToolBar.h"
#include "windows/source/tavi/Panes.h"

class CCorvanTaviView;
class CollectionPane;
class wxImageList;
struct KVODoc;
struct KVOGlobal;
struct KVOLock;
struct KVOPicStyle;
struct KVOStyle;
struct IPCollectionEntry;
struct IPDoc;

struct PortfolioThumbInfo {
  std::atomic<uint8_t> kind{0};       // 0 until the worker visited the member, then its kind
  std::string thumbnailFile;          // written by the worker before `rendered` is set
  std::atomic<bool> rendered{false};  // the thumbnail file is there
  std::atomic<bool> failed{false};    // the member could not be rendered: placeholder
  KVORect pageRect{};                 // first page's crop box turned as shown
  KVORect thumbRect{};                // (0, 0) to the thumbnail's size, longer side 105
  wxRect placement;                   // the picture inside the row bitmap
  std::unique_ptr<wxBitmap> rowBitmap;  // with its mask
  wxString label;
  bool placeholder = false;
  ~PortfolioThumbInfo();
};

struct PortfolioThreadArgs {
  std::vector<std::string> paths;      // the member PDF paths, copied at start
  std::vector<uint8_t> kinds;
  std::vector<PortfolioThumbInfo*> infos;  // alive while the worker holds the pane lock
  CollectionPane* pane = nullptr;
  KVOGlobal* global = nullptr;
  std::string fontsDir;
};

class CollectionList : public wxListCtrl {
 public:
  CollectionList(CollectionPane* pane, int id);
  wxString OnGetItemText(long item, long column) const override;
  int OnGetItemImage(long item) const override;
  void BeginDrag(wxListEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnLButtonUp(wxMouseEvent& event);
  void OnTimer(wxTimerEvent& event);
  // The selected rows in ascending order.
  std::vector<int> SelectedRows() const;
  bool IsDragging() const { return dragging_; }

 private:
  void EndDrag();
  CollectionPane* pane_;
  wxTimer timer_;
  int ticks_ = 0;
  std::vector<int> draggedRows_;
  int dragRow_ = -1;
  int dropRow_ = -1;
  bool dragging_ = false;
};

class CollectionPane : public TaviPane {
 public:
  CollectionPane(wxWindow* parent, CCorvanTaviDoc* doc);
  ~CollectionPane() override;
  // TaviPane: the shown document's portfolio (records kept when the members are the same).
  void Load() override;
  void Empty() override;

  void LoadPortfolio(KVODoc* doc);
  void Clear(bool redraw);
  void Reload(KVODoc* doc);
  // Returns with the pane lock held (the worker's pass over); the caller releases it.
  void StopThumbnailThread();
  void ReleaseLock();
  void ReorderCollections(CCorvanTaviView* view, const int* rows, int count, int drop);
  void MoveInfoRecord(int from, int to, int before);
  void RemoveInfoRecords(const int* rows, int count);
  void DeleteCollections();
  void OnDropFiles(const std::vector<std::string>& names);
  // The list asks for row n's picture: image slot 0 gets it.
  void OnGetDispInfo(long row);
  void OnItemChanged(wxListEvent& event);
  void OnAddItems();
  void OnItemProperties();
  void MoveSelection(int key);
  // Shows member n (as choosing its row does).
  void ChooseMember(int n);
  int GetCount() const { return static_cast<int>(infos_.size()); }
  CollectionList* GetList() const { return list_; }

  // The worker's render style for a member document (also used by the page thumbnails): an
  // output style on the document's Runway with a new picture style handed out; null when either
  // cannot be made. The caller frees both (kvoPicStyleFree, kvoStyleFree).
  static KVOStyle* MakeThumbnailStyle(KVODoc* doc, IPDoc* ipdoc, KVOPicStyle** picStyle);

 private:
  static void ThumbnailThread(PortfolioThreadArgs* args);
  static int MakeThumbnail(PortfolioThreadArgs* args, size_t index);
  static int LoadThumbnails(PortfolioThumbInfo* info, KVODoc* doc, KVOStyle* style, KVOPicStyle* pic);
  bool LoadThumbnailBitmap(PortfolioThumbInfo* info);
  bool LoadKindBitmap(PortfolioThumbInfo* info, int kind);
  void MakeLabelAndMask(PortfolioThumbInfo* info, int row);
  void JoinWorker();
  void RefreshRecord(PortfolioThumbInfo* info);
  void OnKey(wxKeyEvent& event);
  void LogRows();
  IPDoc* Portfolio() const;
  // What the records stand for: the portfolio, its path and its members' names and files.
  static std::string MembersKey(IPDoc* portfolio);
  IPCollectionEntry* Entry(int row) const;

  std::atomic<int> stop_{0};
  std::atomic<bool> workerRunning_{false};
  KVOLock* lock_ = nullptr;
  CollectionList* list_ = nullptr;
  std::vector<std::unique_ptr<PortfolioThumbInfo>> infos_;
  wxImageList* images_ = nullptr;
  CClassToolBar* toolbar_ = nullptr;
  PortfolioThreadArgs args_;
  std::thread worker_;
  bool shift_ = false;
  long lastKeyTime_ = 0;
  int lastKey_ = 0;
  std::string membersKey_;
  bool filling_ = false;
};
