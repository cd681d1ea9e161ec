// The frame's docking panes over the open document (the bookmarks pane is BookmarkPane.h's,
// the thumbnails ThumbnailPane.h's, the portfolio CollectionPane.h's): layers (the
// optional-content groups of the document's Order with their visibility, which a tick switches), the
// comments (the document's annotations by page, type and author; choosing one goes to it) and
// the differences of the last comparison (choosing one goes to its page or its place) and the
// signature fields (signed or not, by whom; choosing one goes to its widget).
// Each pane is refilled from the document by Load and emptied without one. User-interface
// thread only.
#pragma once
#include <wx/panel.h>
#include <wx/time.h>
#include <wx/splitter.h>
#include <wx/treebase.h>

#include <memory>
#include <string>
#include <vector>

class CCorvanTaviDoc;
class CCorvanTaviView;
class ipDocDigitalSig;
class wxButton;
class wxStaticText;
struct x509_st;
class wxListBox;
class wxTreeCtrl;
class CXHtmlTreeWnd;
class wxImageList;
struct XHtmlTreeItem;
class wxTreeEvent;
struct IPDict;
struct IPDoc;
struct KVODifference;
struct KVODoc;
struct KVOPicStyle;
struct KVOStyle;
struct PaneListItem;

class TaviPane : public wxPanel {
 public:
  TaviPane(wxWindow* parent, CCorvanTaviDoc* doc) : wxPanel(parent), doc_(doc) {}
  // Refills the pane from the document (empties it without one).
  virtual void Load() = 0;
  // Forgets the document (before it is closed: nothing of it may stay in the pane).
  virtual void Empty() = 0;
  // When the frame was asked to show the pane (the showing's time in the event log).
  void NoteShowAsked(wxLongLong at) { showAsked_ = at; }

 protected:
  CCorvanTaviDoc* doc_;
  wxLongLong showAsked_ = 0;
};

// The layers pane (LayersPane.cpp): the document's optional-content groups as a tree with check
// boxes in the order and grouping of the default configuration's Order. A tick switches the
// layer's visibility and repaints the view; editing a label renames the layer. Group labels of
// the Order are rows without a layer. Checking a row checks its children and the rows above it;
// unchecking unchecks its children.
class CClassViewBar : public TaviPane {
 public:
  CClassViewBar(wxWindow* parent, CCorvanTaviDoc* doc);
  // Load: ShowDocument with the frame's view; Empty: Clear.
  void Load() override;
  void Empty() override;
  // Rebuilds the tree from the document's Order (every layer given its initial visibility from
  // the default configuration first) and remembers the view to repaint.
  void ShowDocument(CCorvanTaviView* view, CCorvanTaviDoc* doc);
  // Deletes all rows.
  void Clear();
  // Without a layer, clears the selection; otherwise selects, in tree order, every row whose
  // layer matches it (ipOCIsInGroup).
  void SelectLayer(IPDict* layer);
  // The layer of the selected row, or null.
  IPDict* GetSelectedLayer() const;
  // Switches row n (tree order) as its check box does; false outside the tree.
  bool SetLayerVisible(int n, bool visible);

 private:
  // Sets the check of a row: the rows below take it, the rows above count it; every row whose
  // mark changed gives its layer the new state. Repaints the view once.
  void SetCheck(XHtmlTreeItem* item, bool checked);
  // A label edited to the text (an empty one is refused).
  bool Rename(XHtmlTreeItem* item, const wxString& text);
  void LogRows();
  CXHtmlTreeWnd* tree_;
  bool filling_ = false;
  int changed_ = 0;
  CCorvanTaviView* view_ = nullptr;
};

// A tree filled from plain lists (PaneLists.h); each item keeps its list item.
class ListTreePane : public TaviPane {
 public:
  ListTreePane(wxWindow* parent, CCorvanTaviDoc* doc);
  ~ListTreePane() override;
  wxTreeCtrl* GetTree() const { return tree_; }
  // Selects the first item with that text (depth first) as a click does; false when none has it.
  bool ChooseItem(const wxString& text);

 protected:
  // Replaces the tree by the lists (expanded); the markers' colours are drawn as small squares.
  void Show(const std::vector<PaneListItem>& roots, bool markers);
  void Clear();
  // The list item of a tree item (null for none).
  const PaneListItem* ItemOf(const wxTreeItemId& id) const;
  virtual void OnChosen(const PaneListItem& item) = 0;
  // Logs the screen centre of the first leaf (for the window tests), once the tree is laid out.
  void LogFirstLeaf(const char* pane);
  wxTreeCtrl* tree_;
  bool filling_ = false;

 private:
  std::vector<std::unique_ptr<PaneListItem>> items_;  // copies, one per tree item with data
};

// The comments pane: refilled when it is shown, when the document changes and when the frame
// says the annotations changed; filled only while shown (or when forced).
class CAnnotView : public ListTreePane {
 public:
  CAnnotView(wxWindow* parent, CCorvanTaviDoc* doc);
  void Load() override;
  void Empty() override { Clear(); }
  void Clear();
  // Empties the pane and fills it for the document; remembers the caller's key.
  void Refill(int key, IPDoc* doc);
  void Fill(IPDoc* doc, bool forced);
  // Refills for the document: forced when `forced` is 1.
  void Refresh(IPDoc* doc, int forced);
  // The annotation changed: its items take their text and colour again (refilled when none has
  // it).
  void RefreshAnnotation(IPDict* annot, IPDoc* doc);
  // Shows the annotation's page with its rectangle in view; false when no page holds it.
  bool GoToAnnotation(IPDict* annot);
  bool IsFilled() const { return filled_; }
  // The contents dialog (4842) of the annotation: OK sets its contents, "Properties..." opens
  // its properties. Runs without the pane too (a new sticky note asks for its text).
  static void OpenContentsDialog(CCorvanTaviView* view, IPDict* annot);
  // The annotation's item selected, the view shown there, and its contents set (through the
  // view's note when it has one).
  void SetContents(IPDict* annot, const std::u16string& text);
  void ShowProperties(IPDoc* doc, IPDict* annot);
  // The annotation's items selected (null: none), as the page's selection asks.
  void SelectAnnotation(IPDict* annot);
  // The items of the annotation taken out of the tree.
  void RemoveNodes(IPDict* annot);
  // The selected item's comments (a group's: every comment below it, after the question)
  // deleted as one undo step; outside the editing work mode refused. "Delete currently
  // selected comment" (40015) and Delete or Backspace in the tree.
  void DeleteSelected();
  // Whether a comment item is selected (the command's state).
  bool HasSelectedComment() const;
  // Find and replace in comments: the item's annotation takes the text (through the view when
  // the page is on the screen, else its record or its dictionary); its contents (new text the
  // caller frees, null for an item without annotation); the next item depth first; the item of
  // an annotation (from the selected item's parent onwards, then from the root).
  void ReplaceContents(IPDoc* doc, const wxTreeItemId& item, const std::u16string& text);
  char16_t* GetContents(const wxTreeItemId& item) const;
  wxTreeItemId GetNextNode(const wxTreeItemId& item) const;
  wxTreeItemId FindNode(IPDict* annot) const;
  // The annotation of an item (null for a group).
  IPDict* AnnotOf(const wxTreeItemId& item) const;

 private:
  void OnChosen(const PaneListItem& item) override;
  void LogRows(const std::vector<PaneListItem>& roots);
  int key_ = 0;
  bool filled_ = false;
  bool navigate_ = true;
};

// The differences pane: the results of the last comparison, until the document closes.
class CDifferenceView : public ListTreePane {
 public:
  CDifferenceView(wxWindow* parent, CCorvanTaviDoc* doc);
  void Load() override {}
  void Empty() override { Clear(); }
  void Clear();
  // Mode 0: per-page difference percentages; the view goes to a chosen page.
  void Fill(const float* values, int count);
  // Mode 1: text differences (kept by the caller while shown); the view goes to the chosen one.
  void FillText(const KVODifference* records, int count);

 private:
  void OnChosen(const PaneListItem& item) override;
  bool filled_ = false;
};

class CSignatureView;

// The signatures pane's detail form: the chosen signature's signer, signing time, reason and
// certificate chain (root first); Add trusts the chosen certificate of the chain (a user
// anchor, saved) and the pane verifies the document again. Logs "sigform shown signer=S
// chain=N add=X,Y" and "sigform added CERT result=R".
class CSignatureDetailForm : public wxPanel {
 public:
  CSignatureDetailForm(wxWindow* parent, CSignatureView* pane);
  ~CSignatureDetailForm() override;
  // Shows the signature (null empties the form) with the certificate of that chain index
  // chosen in the chain list (-1: the root).
  void ShowSignature(ipDocDigitalSig* sig, int chain = -1);
  void OnAdd();

 private:
  void Release();
  CSignatureView* pane_;
  wxStaticText* signer_;
  wxStaticText* time_;
  wxStaticText* reason_;
  wxListBox* chain_;
  wxButton* add_;
  std::vector<x509_st*> certs_;  // own references, in the list's order
  std::vector<int> chainOf_;     // the chain index of each
};

// Divides the signatures pane into the tree above and the detail form below; a selection
// change of the top pane's tree goes to the pane (CSignatureView::OnTreeSelChange).
class CPaneSplitter : public wxSplitterWindow {
 public:
  explicit CPaneSplitter(CSignatureView* owner);
  // Makes window the top pane at that size; false without a window.
  bool CreateTopPane(wxWindow* window, long style, int width, int height, void* context);
  // Makes a detail form the bottom pane at that height; null without a top pane.
  CSignatureDetailForm* CreateBottomPane(int width, int height);
  // A tree's message: the selection change of the top pane's tree goes to the pane and is
  // handled (true); any other message, or one from another window, goes on as usual.
  bool OnNotify(wxWindow* from, int message, XHtmlTreeItem* item);

 private:
  CSignatureView* owner_;
};

// What a row of the signatures tree stands for: the signature (its index in the document's
// signature list), the level (0 the signature and its status lines, 1 a certificate of its
// chain) and, for a certificate, its index in the chain (-1 at level 0).
struct SignatureTreeItem {
  int signature = 0;
  int level = 0;
  int chain = -1;
};

// The signatures pane: an HTML-text tree (CXHtmlTreeWnd) of the document's signatures as
// verified when filled, above the detail form; filled only while shown. Signer names and chain
// texts come from the file and go into the tree's markup escaped.
class CSignatureView : public TaviPane {
 public:
  CSignatureView(wxWindow* parent, CCorvanTaviDoc* doc);
  ~CSignatureView() override;
  // The tree's selection is changing to the row: the view goes to its signature's widget and
  // the detail form shows the signature (ignored while clearing and for a row without record).
  void OnTreeSelChange(XHtmlTreeItem* item);
  CSignatureDetailForm* GetDetailForm() const { return form_; }
  CXHtmlTreeWnd* GetTree() const { return tree_; }
  void Load() override;
  void Empty() override { ClearSignatures(); }
  // Empties the pane and fills it for the document (while shown).
  void ShowDocument(IPDoc* doc);
  void Refresh(IPDoc* doc) { ShowDocument(doc); }
  // Frees the rows' records, deletes the rows and empties the detail form.
  void ClearSignatures();
  // The document's signatures as verified against the application's trust store: one branch
  // per signature (its image green when intact and trusted, orange when intact but not
  // trusted, red when changed), its status lines and the certificates of its chain from the
  // root down. Logs "sigpane N COLOUR TEXT" per signature. Nothing without signatures.
  void fillSignatureTree(IPDoc* doc);
  // Shows the widget's page with the widget in view (not for hidden widgets); false when none.
  bool GoToSignature(IPDict* widget);

 private:
  CXHtmlTreeWnd* tree_ = nullptr;
  std::unique_ptr<wxImageList> images_;
  std::vector<std::unique_ptr<SignatureTreeItem>> records_;
  bool filled_ = false;
  bool clearing_ = false;
  bool goToSignature_ = true;  // a selection shows the signature's widget
  CPaneSplitter* splitter_ = nullptr;
  CSignatureDetailForm* form_ = nullptr;
};
