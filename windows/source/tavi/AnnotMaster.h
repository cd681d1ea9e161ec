// The view's annotation manager: the view-side objects of the annotations of the pages in view
// (a note for each markup annotation the page's list holds, a widget for each form field that
// is not hidden), newest first, with the one annotation selection and the queries the view's
// commands ask of them (the note showing an annotation object, the stamp of the selection, the
// form field selected, whether copy and paste go to a note's text). It takes no mouse press,
// key or menu yet: annotations are selected, opened for editing and closed through the view's
// calls only. GUI-free: the view is reached through its tool view (repaints, accelerators).
#pragma once
#include <cstdint>

struct AnnotItem;
struct IPAcroForm;
struct IPDict;
struct IPPage;
class TaviToolView;
class CAnnotMaster;

// One annotation on screen.
class CAnnot {
 public:
  enum Kind { kNote = 1, kWidget = 2 };
  // A note is shown on its page (1) or open for editing (2); 0 hidden.
  enum State { kHidden = 0, kShown = 1, kEditing = 2 };

  CAnnot* next = nullptr;  // the manager's list
  CAnnotMaster* master = nullptr;
  IPDict* object = nullptr;  // the annotation dictionary (the document's)
  int page = -1;             // 0-based
  int kind = kNote;
  int state = kShown;
  uint8_t subtype = 0;           // a note's annotation kind (13 a stamp)
  AnnotItem* item = nullptr;     // a note's record (the page's)
  IPAcroForm* widget = nullptr;  // a widget's record (the page's)
};

class CAnnotMaster {
 public:
  explicit CAnnotMaster(TaviToolView* view) : view_(view) {}
  ~CAnnotMaster() { RemoveAll(); }
  // The view gone (the frame may be gone with it): no repaint or accelerator change.
  void SetView(TaviToolView* view) { view_ = view; }
  CAnnotMaster(const CAnnotMaster&) = delete;
  CAnnotMaster& operator=(const CAnnotMaster&) = delete;

  // The annotations of a page entering the view put at the head of the list: its notes (the
  // page's annotation records, a hidden one in state 0) and its widgets that are not hidden.
  // The number made.
  int AddPage(int page, IPPage* pdfPage);
  // Destroys the annotations of the listed pages (pages that left the view); a removed
  // selection is cleared first. The number destroyed.
  int RemovePages(const int* pages, int count);
  // Clears the selection, destroys every annotation and forgets the copied widget.
  void RemoveAll();
  CAnnot* GetFirst() const { return first_; }

  // The selection: the old one repainted, the new one becomes it (and the last selection),
  // then the frame takes the box tools' accelerators. Null deselects.
  void Select(CAnnot* annot);
  void ClearSelection() { Select(nullptr); }
  CAnnot* GetSelection() const { return selection_; }
  bool HasSelection() const { return selection_ != nullptr; }
  bool IsSelected(const CAnnot* annot) const { return annot && annot == selection_; }
  IPDict* GetSelectionObject() const { return selection_ ? selection_->object : nullptr; }
  CAnnot* GetLastSelection() const { return lastSelection_; }
  // The current annotation is the selection.
  CAnnot* GetCurrent() const { return selection_; }
  void SetCurrent(CAnnot* annot) { Select(annot); }
  // Selects the annotation of the PDF object; false when none shows it.
  bool SelectByObject(IPDict* object);
  // The note (kind 1) showing the annotation dictionary, or null.
  CAnnot* FindNote(IPDict* object) const;
  // The view-side widget of a widget record, or null.
  CAnnot* FindWidget(const IPAcroForm* widget) const;

  // The note is selected and opened for editing; false unless it is a shown note.
  bool OpenNote(CAnnot* note);
  // A note open for editing goes back to shown (its editing closed); false for any other.
  bool CloseNote(CAnnot* note);

  // With a stamp note (subtype 13) selected: its name's index in the built-in stamp table; -1
  // otherwise, and then *userIndex (when given) is the name's index in the user stamp list, or
  // -1.
  int GetSelectedStampIndex(int* userIndex) const;

  // The live controls of the widgets enabled (hand tool) or not.
  void EnableWidgets(bool enable) { widgetsEnabled_ = enable; }
  bool WidgetsEnabled() const { return widgetsEnabled_; }

  // The note popup whose text has the keyboard focus (set and cleared by that popup): while
  // there is one, cut, copy and paste go to it.
  void SetFocusedNoteEditor(void* editor) { focusedEditor_ = editor; }
  bool IsClipboardTarget() const { return focusedEditor_ != nullptr; }

  // Form widgets on the clipboard: with a selected widget, its field kind, object and page are
  // remembered (true); the caller empties the system clipboard so that the next paste pastes it.
  bool CopyWidget(int page);
  IPDict* GetCopiedWidget(uint8_t* kind, int* page) const;

 private:
  void Destroy(CAnnot* annot);
  void Repaint(const CAnnot* annot);

  TaviToolView* view_;
  CAnnot* first_ = nullptr;
  CAnnot* selection_ = nullptr;
  CAnnot* lastSelection_ = nullptr;
  void* focusedEditor_ = nullptr;
  bool widgetsEnabled_ = true;
  IPDict* copiedWidget_ = nullptr;
  uint8_t copiedKind_ = 0;
  int copiedPage_ = -1;
};
