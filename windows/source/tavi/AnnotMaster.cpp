// The annotation manager (see AnnotMaster.h): its list, the tools' gestures, the widgets, the
// tables of the comment tools and the records of its undo steps. A gesture lives from the press
// to the release (a polygon to its finish); every path frees its tracker.
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/AnnotWidget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipannot.h"
#include "ipd/ipannoticon.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipformadd.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/utils/profile.h"

namespace {
// The Hidden bit of a PDF annotation's F entry, tested in AddPage.
constexpr int32_t kAnnotFlagHidden = 2;
constexpr int kBoxToolAccelerators = 1003;
constexpr float kMinFieldBand = 2.0f;  // a smaller band makes no form field

// Delete labels of the subtypes, in subtype order.
const struct {
  uint8_t subtype;
  const char* label;
} kDeleteLabels[] = {
    {1, "delete sticky note"}, {3, "delete free text"}, {4, "delete square"},     {5, "delete scribble"},
    {6, "delete circle"},      {7, "delete line"},      {8, "delete polygon"},    {12, "delete highlight"},
    {13, "delete stamp"},      {14, "delete strikeout"}, {15, "delete underline"}, {16, "delete caret"},
    {17, "delete squiggly"},
};

// Sticky-note icons: names and pixel sizes of kinds 1 to 7.
const struct {
  const char* name;
  int width, height;
} kIcons[] = {
    {"Note", 18, 20},   {"Comment", 19, 20},      {"Help", 21, 23},      {"Insert", 12, 13},
    {"Key", 25, 13},    {"NewParagraph", 21, 24}, {"Paragraph", 21, 24},
};

// The position in this table is the index that annotStampName takes, so a new name belongs at the
// end if stored indexes are to keep their meaning.
const char* const kStampNames[] = {"Approved",     "AsIs",          "Completed",        "Confidential",
                                   "Departmental", "Draft",         "Experimental",     "Expired",
                                   "Final",        "ForComment",    "ForPublicRelease", "InformationOnly",
                                   "NotApproved",  "NotForPublicRelease", "PreliminaryResults", "Sold",
                                   "TopSecret",    "Void",          "InitialHere",      "SignHere",
                                   "Witness",      "Accepted",      "Rejected"};

// The headless popup: the note's text, nothing shown.
class TextPopup : public CNotePopup {
 public:
  std::u16string GetText() const override { return text_; }
  void SetText(const std::u16string& text) override { text_ = text; }
  // Touch and Place are empty because this popup has no window to refresh or move.
  void Touch() override {}
  void SetShown(bool shown) override { shown_ = shown; }
  bool IsShown() const override { return shown_; }
  void Place(const KVORect&) override {}

 private:
  std::u16string text_;
  bool shown_ = false;
};

void rgbColour(IPColour* out, const float* c) {
  memset(out, 0, sizeof *out);
  ipColourSetRGB(out, c[0], c[1], c[2]);
}

// A profile colour component 0-255.
void readRGB(const char* section, const char* r, const char* g, const char* b, int* out) {
  // The value already in out serves as the default, so the caller must have set all three
  // components; a missing key leaves its component unchanged.
  out[0] = profileGetInt(section, r, out[0]);
  out[1] = profileGetInt(section, g, out[1]);
  out[2] = profileGetInt(section, b, out[2]);
}

// Takes an annotation off its page's Annots (kept for undo); false when the page lacks it.
bool takeOff(IPPage* page, IPDict* dict, int32_t* index, bool keep) {
  *index = ipPageFindAnnotIndex(page, dict);
  // The index is stored before this test, so the caller reads a negative value when the page lacks
  // the annotation. On success it is the old position, which putBack needs.
  if (*index < 0) return false;
  // A refusal by the engine is an ordinary answer here, so its error is cleared and does not turn
  // up in a later alert.
  if (ipPageDeleteAnnot(page, *index, keep ? 1 : 0)) {
    kvoClearError();
    return false;
  }
  return true;
}

// Puts the dictionary back into the page's Annots at the index (at the end when past it).
int putBack(IPPage* page, IPDict* dict, int32_t index) {
  // A page may have no Annots array at all; the engine's own add call then deals with it, and the
  // index has no meaning.
  IPArray* annots = ipdm::probeQuietArray(ipPageGetDict(page), "Annots");
  if (!annots) return ipPageAddAnnot(page, dict);
  IPObj v;
  ipObjSetRef(ipDictGetRef(dict), &v);
  int32_t n = ipArrayGetCount(annots);
  // The append makes the array one longer before anything moves. With A B C and index 1 it gives A
  // B C X, the loop then makes A B B C, and the last put gives A X B C. A negative index, or one
  // at or past the old count, leaves X at the end.
  int rc = ipArrayAppend(annots, &v);
  if (!rc && index >= 0 && index < n) {
    // Back to its old place: the items after it move up one.
    for (int32_t i = n; i > index && !rc; i--) {
      // Taken as a copy because the next call writes into the same array.
      IPObj moved = *ipArrayGetRaw(annots, i - 1);
      rc = ipArrayPut(annots, i, &moved);
    }
    if (!rc) rc = ipArrayPut(annots, index, &v);
  }
  if (!rc) ipPageSetModified(page);
  return rc;
}

}  // namespace

// ---- tables ----

uint8_t annotToolSubtype(int mode) {
  switch (mode) {
    case kAnnotModeNote: return ANNOT_TEXT;
    case kAnnotModeSquare: return ANNOT_SQUARE;
    case kAnnotModeCircle: return ANNOT_CIRCLE;
    case kAnnotModePolygon: return ANNOT_POLYGON;
    case kAnnotModeScribble: return ANNOT_INK;
    case kAnnotModeLine: return ANNOT_LINE;
    case kAnnotModeStamp: return ANNOT_STAMP;
    default: return 0;
  }
}

// The kinds are looked up by distance from kAnnotModeFieldFirst, so the table must keep the order
// of the field modes. squareBand is filled in even when the mode is no field tool and the result
// is 0.
uint8_t annotToolWidgetKind(int mode, bool* squareBand) {
  static const uint8_t kKinds[] = {IP_ADD_TEXT, IP_ADD_PUSH, IP_ADD_CHECK, IP_ADD_COMBO,
                                   IP_ADD_RADIO, IP_ADD_LIST, IP_ADD_SIGNATURE};
  if (squareBand) *squareBand = mode == 26 || mode == 28;
  if (mode < kAnnotModeFieldFirst || mode > kAnnotModeFieldSignature) return 0;
  return kKinds[mode - kAnnotModeFieldFirst];
}

const char* annotDeleteLabel(uint8_t subtype) {
  for (const auto& row : kDeleteLabels)
    if (row.subtype == subtype) return row.label;
  return "delete annotation";
}

// Kinds count from 1, one more than the row in kIcons. A null or unknown name gives 1, the "Note"
// icon, so a caller always gets a kind that has a size and a name.
int annotIconKind(const char* name) {
  for (int i = 0; name && i < 7; i++)
    if (!strcmp(name, kIcons[i].name)) return i + 1;
  return 1;
}

const char* annotIconName(int kind) { return kind >= 1 && kind <= 7 ? kIcons[kind - 1].name : kIcons[0].name; }

void annotIconSize(int kind, int* width, int* height) {
  if (kind < 1 || kind > 7) kind = 1;
  *width = kIcons[kind - 1].width;
  *height = kIcons[kind - 1].height;
}

// Names that read well already, such as "Draft", are not in the table and come back unchanged.
std::string annotStampDisplayName(const std::string& name) {
  static const char* const kShown[][2] = {
      {"AsIs", "As Is"}, {"ForComment", "For Comment"}, {"ForPublicRelease", "For Public Release"},
      {"NotApproved", "Not Approved"}, {"NotForPublicRelease", "Not For Public Release"}, {"TopSecret", "Top Secret"},
      {"SignHere", "Sign Here"}, {"InitialHere", "Initial Here"}, {"PreliminaryResults", "Preliminary Results"},
      {"InformationOnly", "Information Only"}};
  for (const auto& row : kShown)
    if (name == row[0]) return row[1];
  return name;
}

// Null past the last name lets a caller walk the list from 0 without knowing its length.
const char* annotStampName(int index) {
  return index >= 0 && index < static_cast<int>(sizeof kStampNames / sizeof kStampNames[0]) ? kStampNames[index]
                                                                                            : nullptr;
}

// By the numbers in kDeleteLabels this takes in square, scribble, circle, line, polygon and the
// markup and stamp kinds, and leaves out the sticky note (1) and free text (3).
bool annotIsResizableShape(uint8_t subtype) { return (subtype >= 4 && subtype <= 8) || (subtype >= 10 && subtype <= 17); }

void readWidgetPrefs(WidgetPrefs* p) {
  const char* s = "WidgetPrefs";
  readRGB(s, "BGR", "BGG", "BGB", p->background);
  readRGB(s, "BCR", "BCG", "BCB", p->border);
  p->borderStyle = profileGetInt(s, "BS", -1);
  // Reads one font name. "Unchanged" means no choice was stored and becomes Helvetica; the short
  // "Helv" is replaced for FontName alone, while BaseFont keeps it. The result is cut to 127
  // characters.
  auto font = [&](const char* key, bool helv) {
    std::string v = profileGetString(s, key, "Helvetica");
    if (v == "Unchanged" || (helv && v == "Helv")) v = "Helvetica";
    if (v.size() > 127) v.resize(127);
    return v;
  };
  p->fontName = font("FontName", true);
  p->baseFont = font("BaseFont", false);
  p->fontSize = profileGetInt(s, "FontSize", 12);
  readRGB(s, "FontR", "FontG", "FontB", p->text);
  p->flags = profileGetInt(s, "F", 4);
  p->readOnly = profileGetInt(s, "readOnly", -1);
  p->required = profileGetInt(s, "required", -1);
  p->align = profileGetInt(s, "newAlign", -1);
  p->maxLen = profileGetInt(s, "maxLen", -1);
  p->textFlags = profileGetInt(s, "textFf", -1);
  p->choiceFlags = profileGetInt(s, "comboFf", -1);
  p->caption = profileGetString(s, "caStr", "");
  if (p->caption.size() > 99) p->caption.resize(99);
  p->captionFlag = false;
  // One negative component is enough to count a colour as missing. The grey 192 background with a
  // black border is put in only when both colours are missing; when just one is, it keeps its
  // negative components and the stored one stays as read.
  bool bgMissing = p->background[0] < 0 || p->background[1] < 0 || p->background[2] < 0;
  bool bcMissing = p->border[0] < 0 || p->border[1] < 0 || p->border[2] < 0;
  if (bgMissing && bcMissing) {
    for (int i = 0; i < 3; i++) {
      p->background[i] = 192;
      p->border[i] = 0;
    }
  }
}

// The default host has no windows, so notes get a popup that just holds text. A host with a user
// interface overrides this.
CNotePopup* CAnnotHost::CreateNotePopup(CAnnotNote*) { return new TextPopup; }

void makeRGBColour(IPColour* out, const float* rgb) { rgbColour(out, rgb); }

// With the fill off the record is all zeros, which differs from black set through ipColourSetRGB.
void makeOptionalRGBColour(IPColour* out, const float* rgb, bool fillOn) {
  if (fillOn) rgbColour(out, rgb);
  else memset(out, 0, sizeof *out);
}

// ---- the manager ----

CAnnotMaster::CAnnotMaster(TaviToolView* view) : view_(view), headless_(new CAnnotHost) {
  // The manager's own host stands in until SetHost gives another, so host_ is not null and its
  // calls need no test.
  host_ = headless_.get();
  // The profile keeps percentages: 100 is read as 1.0 and 35 as 0.35. SetHighlightColour writes
  // them back the same way.
  highlight[0] = profileGetInt("Highlight", "highlightR", 100) / 100.0f;
  highlight[1] = profileGetInt("Highlight", "highlightG", 100) / 100.0f;
  highlight[2] = profileGetInt("Highlight", "highlightB", 0) / 100.0f;
  highlight[3] = profileGetInt("Highlight", "highlightOpacity", 100) / 100.0f;
}

CAnnotMaster::~CAnnotMaster() {
  RemoveAll();
  undo_.clear();
}

// Null goes back to the manager's own host. An outside host must call this with null before it is
// destroyed, since the manager keeps just the pointer.
void CAnnotMaster::SetHost(CAnnotHost* host) { host_ = host ? host : headless_.get(); }

// Looks among the loaded pages and does not load one. Null is a normal answer for a page that is
// not loaded, so the engine's error is cleared.
IPPage* CAnnotMaster::PageRecord(int page) {
  IPDoc* doc = view_ ? view_->GetDocument() : nullptr;
  IPPage* p = doc ? ipDocGetLoadedPage(doc, page) : nullptr;
  if (!p) kvoClearError();
  return p;
}

// New annotations go to the front of the list, so the searches, hit tests and drawing meet the
// newest first. Any old next pointer is overwritten, which means the annotation must not be in
// another list at the time.
void CAnnotMaster::Add(CAnnot* annot) {
  if (!annot) return;
  annot->master = this;
  annot->next = first_;
  first_ = annot;
}

// Builds the view objects from the page's two engine lists. They are not stored here, because each
// one enters the manager's list through the master it is given. The number made is returned.
int CAnnotMaster::AddPage(int page, IPPage* pdfPage) {
  if (!pdfPage) return 0;
  int made = 0;
  for (AnnotItem* item = ipPageGetAnnotList(pdfPage); item; item = ipAnnotItemGetNext(item)) {
    NoteCreateInfo info = InfoOf(item, page);
    auto* note = new CAnnotNote(info);
    float flags = 0;
    // A hidden note still gets its object, marked kHidden so that drawing and the mouse pass over
    // it. A hidden widget gets no object at all.
    bool hidden = ipAnnotGetFlags(note->object, &flags) && (static_cast<int32_t>(flags) & kAnnotFlagHidden);
    note->state = hidden ? CAnnot::kHidden : CAnnot::kShown;
    made++;
  }
  for (IPAcroForm* record = ipPageGetAcroFormList(pdfPage); record; record = ipAcroFormGetNext(record)) {
    if (ipAcroFormIsHidden(record)) continue;
    new CAnnotWidget(this, view_, record, page);
    made++;
  }
  kvoClearError();
  return made;
}

// Clears each pointer the manager may hold to the annotation before freeing it. The caller must
// have taken it out of its list first. The selection goes first, while the object is alive,
// because Select repaints the old selection.
void CAnnotMaster::Destroy(CAnnot* annot) {
  if (annot == selection_) Select(nullptr);
  if (annot == lastSelection_) lastSelection_ = nullptr;
  if (annot == tracking_) tracking_ = nullptr;
  if (annot == underCreation_) underCreation_ = nullptr;
  if (annot == stampUnderPlacement_) stampUnderPlacement_ = nullptr;
  delete annot;
}

int CAnnotMaster::RemovePages(const int* pages, int count) {
  int removed = 0;
  // link is the address of the pointer that leads to the current annotation, so removing the first
  // one needs no special case. After a removal link stays where it is, as it now leads to the next
  // annotation.
  for (CAnnot** link = &first_; *link;) {
    CAnnot* annot = *link;
    bool leaving = false;
    for (int i = 0; i < count && !leaving; i++) leaving = pages[i] == annot->page;
    if (!leaving) {
      link = &annot->next;
      continue;
    }
    *link = annot->next;
    Destroy(annot);
    removed++;
  }
  return removed;
}

// Besides the listed annotations this frees the detached ones of the page, which RemovePages
// leaves alone. Any tracking or field band ends as well, whichever page it was on.
int CAnnotMaster::RemovePage(int page) {
  int removed = RemovePages(&page, 1);
  for (CAnnot** link = &detached_; *link;) {
    CAnnot* annot = *link;
    if (annot->page != page) {
      link = &annot->next;
      continue;
    }
    *link = annot->next;
    delete annot;
  }
  tracking_ = nullptr;
  fieldTracker_.reset();
  return removed;
}

// The selection is dropped before the lists are freed, because Select still repaints the old
// selection. The trackers go before the annotations they may be working on.
void CAnnotMaster::RemoveAll() {
  Select(nullptr);
  lastSelection_ = nullptr;
  tracking_ = nullptr;
  FreeTrackers();
  for (CAnnot** list : {&first_, &detached_}) {
    while (*list) {
      CAnnot* annot = *list;
      *list = annot->next;
      delete annot;
    }
  }
  underCreation_ = stampUnderPlacement_ = nullptr;
  // The copied widget is forgotten too, so a later paste does not start from a dictionary of a
  // document that has gone.
  copiedWidget_ = nullptr;
  copiedKind_ = 0;
  copiedPage_ = -1;
}

void CAnnotMaster::FreeTrackers() {
  tracker_.reset();
  trackerMode_ = -1;
  fieldTracker_.reset();
}

bool CAnnotMaster::Draw(CAnnotDC* dc, int page) {
  if (!dc) return false;
  // The annotation being made is left out: its tracker shows the band until FinishShape gives it a
  // shape. The first annotation that fails to draw ends the pass with false.
  for (CAnnot* a = first_; a; a = a->next) {
    if (a->page != page || a == underCreation_ || a->state == CAnnot::kHidden) continue;
    if (!a->Draw(dc)) return false;
  }
  return true;
}

void CAnnotMaster::Repaint(const CAnnot* annot) {
  if (view_ && annot) const_cast<CAnnot*>(annot)->Invalidate(0);
}

void CAnnotMaster::Select(CAnnot* annot) {
  // The old selection is repainted even when nothing changes, so selecting the same annotation
  // again serves as a refresh.
  if (selection_) Repaint(selection_);
  if (annot == selection_) return;
  selection_ = annot;
  // Clearing the selection leaves lastSelection_ alone. AddField relies on that: the press of a
  // field tool clears the selection, yet the new widget can still join the field of the widget
  // selected last.
  if (annot) lastSelection_ = annot;
  if (annot && annot->kind == CAnnot::kNote) host_->SelectInPane(annot->object);
  Repaint(annot);
  if (view_) view_->SetAcceleratorMode(kBoxToolAccelerators);
}

// Searches the attached list alone, so a note that Detach has set aside is not found. FindWidget
// works in the same way.
CAnnot* CAnnotMaster::FindNote(IPDict* object) const {
  if (!object) return nullptr;
  for (CAnnot* a = first_; a; a = a->next)
    if (a->kind == CAnnot::kNote && a->object == object) return a;
  return nullptr;
}

CAnnot* CAnnotMaster::FindWidget(const IPAcroForm* widget) const {
  if (!widget) return nullptr;
  for (CAnnot* a = first_; a; a = a->next)
    if (a->kind == CAnnot::kWidget && a->widget == widget) return a;
  return nullptr;
}

// Takes the first annotation with this dictionary, whether note or widget.
bool CAnnotMaster::SelectByObject(IPDict* object) {
  if (!object) return false;
  for (CAnnot* a = first_; a; a = a->next) {
    if (a->object != object) continue;
    Select(a);
    return true;
  }
  return false;
}

// A note goes from kShown to kEditing here and back in CloseNote. A hidden note and one already
// open are refused, so a second call returns false.
bool CAnnotMaster::OpenNote(CAnnot* note) {
  if (!note || note->kind != CAnnot::kNote || note->state != CAnnot::kShown) return false;
  Select(note);
  note->state = CAnnot::kEditing;
  return true;
}

bool CAnnotMaster::CloseNote(CAnnot* note) {
  if (!note || note->state != CAnnot::kEditing) return false;
  note->state = CAnnot::kShown;
  Repaint(note);
  return true;
}

// Takes the annotation out of the list and either frees it or moves it to the detached list, from
// which Reattach can bring it back. Nothing happens when it is not in the list.
void CAnnotMaster::Detach(CAnnot* annot, bool destroy) {
  for (CAnnot** link = &first_; *link; link = &(*link)->next) {
    if (*link != annot) continue;
    *link = annot->next;
    // Cleared directly and not through Select, so nothing is repainted. Destroy then finds no
    // selection left to drop.
    if (annot == selection_ || annot == underCreation_) {
      selection_ = nullptr;
      lastSelection_ = nullptr;
    }
    if (destroy) {
      Destroy(annot);
    } else {
      if (annot == tracking_) tracking_ = nullptr;
      annot->next = detached_;
      detached_ = annot;
      if (annot->kind == CAnnot::kWidget) {
        // A detached widget must not keep a live control on the page. The sibling lists of all
        // widgets are dropped because they may still name this one.
        static_cast<CAnnotWidget*>(annot)->EnableControl(false);
        DropWidgetSiblings(nullptr);
      }
    }
    return;
  }
}

// Unlinked before Add, since Add overwrites the next pointer that the detached list needs. The
// annotation returns to the front, not to its old place.
void CAnnotMaster::Reattach(CAnnot* annot) {
  for (CAnnot** link = &detached_; *link; link = &(*link)->next) {
    if (*link != annot) continue;
    *link = annot->next;
    Add(annot);
    return;
  }
}

void CAnnotMaster::BeginTracking(CAnnot* annot) {
  tracking_ = annot;
  if (view_) view_->StartAutoScroll();
}

void CAnnotMaster::EndTracking() {
  tracking_ = nullptr;
  if (view_) view_->StopAutoScroll();
}

// True for any unfinished gesture, which includes a polygon waiting for its next click with no
// button held.
bool CAnnotMaster::IsTracking() const {
  return tracking_ || tracker_ || fieldTracker_ || stampUnderPlacement_;
}

void CAnnotMaster::HideTracker() {
  if (tracking_) tracking_->HideTracker();
}

void CAnnotMaster::EnableWidgets(bool enable) {
  // Remembered as well as applied, so the manager knows the setting after the widgets have
  // changed.
  widgetsEnabled_ = enable;
  for (CAnnot* a = first_; a; a = a->next)
    if (a->kind == CAnnot::kWidget) static_cast<CAnnotWidget*>(a)->EnableControl(enable);
}

// A widget may have no control, so each is tested for null before it is asked about the point.
bool CAnnotMaster::HitWidget(const KVOPoint& point) const {
  for (CAnnot* a = first_; a; a = a->next)
    if (a->kind == CAnnot::kWidget)
      if (CWidgetControl* c = static_cast<CAnnotWidget*>(a)->GetControl(); c && c->TakesPoint(point)) return true;
  return false;
}

void CAnnotMaster::SetWidgetsState(int value) {
  for (CAnnot* a = first_; a; a = a->next)
    if (a->kind == CAnnot::kWidget) static_cast<CAnnotWidget*>(a)->SetState(value);
}

void CAnnotMaster::LoadWidgetSiblings() {
  for (CAnnot* a = first_; a; a = a->next)
    if (a->kind == CAnnot::kWidget) static_cast<CAnnotWidget*>(a)->LoadSiblings();
}

// Goes through the detached list too, because those widgets can come back with Reattach and would
// bring stale siblings with them. Null as the exception clears them all.
void CAnnotMaster::DropWidgetSiblings(const CAnnot* except) {
  for (CAnnot* list : {first_, detached_})
    for (CAnnot* a = list; a; a = a->next)
      if (a != except && a->kind == CAnnot::kWidget) static_cast<CAnnotWidget*>(a)->ClearSiblings();
}

void CAnnotMaster::RebuildWidgetControls() {
  for (CAnnot* a = first_; a; a = a->next) {
    if (a->kind != CAnnot::kWidget) continue;
    auto* w = static_cast<CAnnotWidget*>(a);
    bool push = w->fieldKind == IP_FIELD_BUTTON && (w->fieldFlags & IP_FF_PUSHBUTTON);
    // Widgets with no field kind, signatures, images and push buttons are merely placed again. The
    // others get a new control and a repaint.
    if (w->fieldKind == 0 || w->fieldKind == IP_FIELD_SIGNATURE || w->fieldKind == IP_FIELD_IMAGE || push) {
      w->PlaceControl();
      continue;
    }
    w->MakeControl();
    if (view_) {
      // Turns a margin of 4 screen pixels into page units: at zoom 2 it is 2 units. The lower
      // limit of 0.01 keeps a zoom of 0 from dividing by zero. Page y grows upwards, so the margin
      // is added to top and taken from bottom.
      float grow = 4 / std::max(view_->GetZoom(), 0.01f);
      KVORect r = ipRectNormalised(w->rect);
      view_->Invalidate(w->page, KVORect{r.top + grow, r.left - grow, r.bottom - grow, r.right + grow});
    }
  }
}

void CAnnotMaster::PlaceWidgetControls() {
  for (CAnnot* a = first_; a; a = a->next)
    if (a->kind == CAnnot::kWidget) static_cast<CAnnotWidget*>(a)->PlaceControl();
}

void CAnnotMaster::ReloadWidgetControls() {
  for (CAnnot* a = first_; a; a = a->next)
    if (a->kind == CAnnot::kWidget)
      if (CWidgetControl* c = static_cast<CAnnotWidget*>(a)->GetControl()) c->Reload();
}

void CAnnotMaster::CommitWidgetControls() {
  // Only controls being edited are committed; a commit on the others would write values nobody
  // changed.
  for (CAnnot* a = first_; a; a = a->next)
    if (a->kind == CAnnot::kWidget)
      if (CWidgetControl* c = static_cast<CAnnotWidget*>(a)->GetControl(); c && c->IsEditing()) c->CommitEdit();
}

// Gives the code of the resize handle under the point, or 0. It works in client pixels with a
// reach of 4 on each side, and just for a selection that is a movable rectangle.
int CAnnotMaster::GetSelectionRectHit(const KVOPoint& point) const {
  auto* box = dynamic_cast<CAnnotMovableRect*>(selection_);
  if (!box || !view_) return 0;
  // The movable annotations are resized by their bottom-right corner.
  if (box->IsResizing()) return 4;
  // The page is compared first, since a point on another page cannot belong to this box.
  if (box->page < 0 || view_->PageAtPoint(point) != box->page) return 0;
  KVORect c = box->ClientRect();
  float midX = (c.left + c.right) / 2, midY = (c.top + c.bottom) / 2;
  const struct {
    int code;
    float x, y;
  } handles[] = {{1, c.left, c.top},  {2, c.right, c.top}, {3, c.left, c.bottom}, {4, c.right, c.bottom},
                 {5, c.left, midY},   {6, c.right, midY},  {7, midX, c.bottom},   {8, midX, c.top}};
  // The first match wins, and corners stand before edges in the table. On a box so small that
  // handles overlap, the corner is taken.
  for (const auto& h : handles)
    if (std::fabs(point.x - h.x) <= 4 && std::fabs(point.y - h.y) <= 4) return h.code;
  return 0;
}

// ---- the mouse ----

bool CAnnotMaster::OnLButtonDown(int mode, const KVOPoint& point) {
  if (!view_ || !view_->GetDocument()) return false;
  if (tracker_ && trackerMode_ == kAnnotModePolygon) {
    KVOPoint at{};
    // While a polygon is being drawn it takes each press, even one that falls off its page. Click
    // answers true when this point closes the polygon.
    auto* polygon = static_cast<PolygonTracker*>(tracker_.get());
    if (view_->ClientToPage(polygon->GetPage(), point, &at) && polygon->Click(at)) FinishPolygon();
    return true;
  }
  for (CAnnot* a = first_; a; a = a->next) {
    if (a->state == CAnnot::kHidden) continue;
    if (a->OnLButtonDown(mode, point)) return true;
  }
  bool noteTool = mode == kAnnotModeNote || (mode >= kAnnotModeSquare && mode <= kAnnotModeStamp);
  bool fieldTool = mode >= kAnnotModeFieldFirst && mode <= kAnnotModeFieldSignature;
  if (!noteTool && !fieldTool) return false;
  int page = view_->PageAtPoint(point);
  if (page < 0) return false;
  // Every comment and form field carries its author: none stored, the user is asked first and
  // this click makes nothing.
  std::string user = profileGetString("GeneralInfo", "UserName", "");
  if (user.empty()) {
    host_->AskUserName();
    return true;
  }
  float zoom = view_->GetZoom() > 0 ? view_->GetZoom() : 1;
  KVOPoint click{point.x - 1, point.y - 1};
  KVOPoint at{};
  // The icon of a sticky note is moved 11 pixels up and left, so that it sits around the pointer
  // and not below and right of it.
  KVOPoint iconAt = mode == kAnnotModeNote ? KVOPoint{click.x - 11, click.y - 11} : click;
  if (!view_->ClientToPage(page, iconAt, &at)) return false;
  (void)zoom;
  // The first box in page units, in the order top, left, bottom, right. A point at (100, 700)
  // gives top 700, left 100, bottom 678 and right 118. Shapes and stamps get their real size at
  // the release.
  KVORect box{at.y, at.x, at.y - 22, at.x + 18};

  if (fieldTool) {
    bool square = false;
    uint8_t kind = annotToolWidgetKind(mode, &square);
    selection_ = nullptr;  // the last selection stays: a new widget may join its field
    auto tracker = std::make_unique<TaviFieldTracker>(view_, page, kind, square);
    tracker->OnButtonDown(0, point);
    fieldTracker_ = std::move(tracker);
    fieldKind_ = kind;
    return true;
  }
  ClearSelection();
  float popupSize = 200;
  bool open = false;
  // The shape tools get their tracker before the annotation exists. The note needs none, and the
  // stamp gets its band further down, once its annotation has been made.
  switch (mode) {
    case kAnnotModeSquare: tracker_ = std::make_unique<RectTracker>(view_, page); break;
    case kAnnotModeCircle: tracker_ = std::make_unique<EllipseTracker>(view_, page); break;
    case kAnnotModePolygon: tracker_ = std::make_unique<PolygonTracker>(view_, page); break;
    case kAnnotModeScribble: tracker_ = std::make_unique<FreehandTracker>(view_, page); break;
    case kAnnotModeLine: tracker_ = std::make_unique<LineTracker>(view_, page); break;
    case kAnnotModeNote:
      popupSize = 1;
      open = true;
      break;
    default: break;
  }
  if (tracker_) {
    trackerMode_ = mode;
    tracker_->Begin(point);
  }
  std::u16string author(user.begin(), user.end());
  {
    // The user name is UTF-8: the UTF-16 copy is made properly.
    author.clear();
    for (size_t i = 0; i < user.size();) {
      unsigned char c = static_cast<unsigned char>(user[i]);
      uint32_t cp = c;
      // The high bits of the first byte give the length of the sequence, and the mask keeps its
      // payload bits. For C3 A9 the length is 2, C3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9. The
      // size test in the loop stops a cut-off sequence from reading past the end.
      int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      if (n > 1) cp = c & (0xFF >> (n + 1));
      for (int k = 1; k < n && i + k < user.size(); k++) cp = (cp << 6) | (static_cast<unsigned char>(user[i + k]) & 0x3F);
      i += n;
      // A character above 0xFFFF needs two UTF-16 units: 0x1F600 less 0x10000 is 0xF600, which
      // splits into D83D and DE00.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        author.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        author.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        author.push_back(static_cast<char16_t>(cp));
      }
    }
  }
  NoteCreateInfo info;
  info.rect = box;
  kvoQuadFromRect(&info.quad, &box);
  info.master = this;
  // Points into the local author text, which must live until the note has been constructed.
  info.author = author.c_str();
  info.popupOpen = open;
  info.popupRect = KVORect{at.y, at.x, at.y - popupSize, at.x + popupSize};
  info.view = view_;
  info.subtype = annotToolSubtype(mode);
  info.page = page;
  auto* note = new CAnnotNote(info);
  // The constructor reports failure through a missing item. The object is already in the list, so
  // Detach is what frees it.
  if (!note->item) {
    // The engine refused the annotation: nothing is left of it.
    std::string why = kvoErrorMessage() ? kvoErrorMessage() : "";
    kvoClearError();
    Detach(note, true);
    FreeTrackers();
    if (!why.empty()) host_->ShowError(why);
    return true;
  }
  if (mode == kAnnotModeNote) {
    if (CNotePopup* popup = note->GetPopup()) {
      popup->StartCreateDrag(point);
      popup->SetShown(false);
    }
    // A sticky note is complete at the press, so its undo step is recorded now. The button is
    // still down, and tracking lets the same gesture drag the note to its place.
    BeginTracking(note);
    CAnnotUndo* record = NewUndo(true);
    // An entry holds the page, the dictionary, its popup, two positions and the widget mark. The
    // positions stay -1 for an added annotation, because undoing it takes it off and needs no old
    // place.
    record->entries.push_back({page, note->object, ipdm::probeQuietDict(note->object, "Popup"), -1, -1, false});
    host_->RecordUndo(page, record, "add sticky note");
    host_->OpenContents(note->object);
  } else if (mode == kAnnotModeStamp) {
    stampUnderPlacement_ = note;
    // The band dragged while the button is held sizes the stamp at the release.
    tracker_ = std::make_unique<RectTracker>(view_, page);
    trackerMode_ = mode;
    tracker_->Begin(point);
  } else {
    // Left out of drawing until the release, when FinishShape gives the note its shape or deletes
    // it.
    underCreation_ = note;
  }
  return true;
}

// Ends a shape gesture: the tracker turns its points into a visual, which becomes the appearance
// of the note made at the press. False means that no shape came of it.
bool CAnnotMaster::FinishShape(TaviMouseTracker* tracker, int mode) {
  IPDoc* doc = view_ ? view_->GetDocument() : nullptr;
  const ShapeStyle* style = mode == kAnnotModeSquare    ? &squareStyle
                            : mode == kAnnotModeCircle   ? &circleStyle
                            : mode == kAnnotModePolygon  ? &polygonStyle
                            : mode == kAnnotModeScribble ? &scribbleStyle
                                                         : &lineStyle;
  IPColour stroke{}, fill{};
  makeRGBColour(&stroke, style->stroke);
  makeOptionalRGBColour(&fill, style->fill, style->fillOn);
  // A line has no inside, so it gets no fill whatever its style says. Null tells the tracker that
  // there is no fill at all.
  const IPColour* fillOrNone = style->fillOn && mode != kAnnotModeLine ? &fill : nullptr;
  IPVis* shape = nullptr;
  switch (mode) {
    case kAnnotModeSquare: shape = static_cast<RectTracker*>(tracker)->End(doc, &stroke, fillOrNone, lineWidth); break;
    case kAnnotModeCircle: shape = static_cast<EllipseTracker*>(tracker)->End(doc, &stroke, fillOrNone, lineWidth); break;
    case kAnnotModeLine: shape = static_cast<LineTracker*>(tracker)->End(doc, &stroke, nullptr, lineWidth); break;
    case kAnnotModeScribble: shape = static_cast<FreehandTracker*>(tracker)->End(doc, &stroke, fillOrNone, lineWidth); break;
    case kAnnotModePolygon: shape = static_cast<PolygonTracker*>(tracker)->Finish(doc, &stroke, fillOrNone, lineWidth); break;
    default: break;
  }
  CAnnotNote* note = underCreation_;
  // Taken out before anything else runs, so no path below leaves the manager with a note still
  // marked as being made.
  underCreation_ = nullptr;
  if (!note) return false;
  if (!shape) {
    // A click draws nothing: the note goes again without an undo step.
    note->Delete(true);
    return false;
  }
  note->SetShape(shape, lineWidth);
  note->SetOpacity(lastOpacity);
  Select(note);
  // Indexed by distance from kAnnotModeSquare, so the labels must stay in the order of the modes:
  // square, circle, polygon, scribble, line.
  static const char* const kLabels[] = {"add square", "add ellipse", "add polygon", "add scribble", "add line"};
  CAnnotUndo* record = NewUndo(true);
  record->entries.push_back({note->page, note->object, ipdm::probeQuietDict(note->object, "Popup"), -1, -1, false});
  host_->RecordUndo(note->page, record, kLabels[mode - kAnnotModeSquare]);
  if (view_) view_->MarkModified();
  return true;
}

void CAnnotMaster::FinishPolygon() {
  if (!tracker_ || trackerMode_ != kAnnotModePolygon) return;
  // The tracker is moved out first, so calls that come back to the manager while the shape is
  // finished see no polygon in progress. It is freed when this method ends.
  std::unique_ptr<TaviMouseTracker> tracker = std::move(tracker_);
  trackerMode_ = -1;
  FinishShape(tracker.get(), kAnnotModePolygon);
}

// Looks at the unfinished gestures in a fixed order: a stamp being placed, an annotation being
// dragged, a shape, and last a field band. The stamp comes before the shape because it also uses
// tracker_.
bool CAnnotMaster::OnLButtonUp(int mode, const KVOPoint& point) {
  if (!view_) return false;
  if (stampUnderPlacement_) {
    CAnnotNote* stamp = stampUnderPlacement_;
    stampUnderPlacement_ = nullptr;
    KVORect band{};
    bool dragged = false;
    if (tracker_) {
      auto* rect = static_cast<RectTracker*>(tracker_.get());
      // Read before the final Move, so that this Move cannot itself turn a plain click into a
      // drag. The band is read again after it and so reaches to the release point.
      dragged = rect->HasMoved();
      band = rect->GetBand();
      tracker_->Move(0, point);
      band = rect->GetBand();
      rect->End(nullptr, nullptr, nullptr, 0);
    }
    tracker_.reset();
    trackerMode_ = -1;
    // A null band means a click, and the stamp then chooses its own size.
    stamp->PlaceStamp(dragged ? &band : nullptr);
    CAnnotUndo* record = NewUndo(true);
    record->entries.push_back({stamp->page, stamp->object, ipdm::probeQuietDict(stamp->object, "Popup"), -1, -1, false});
    host_->RecordUndo(stamp->page, record, "add stamp");
    Select(stamp);
    EndTracking();
    return false;
  }
  if (tracking_) {
    CAnnot* annot = tracking_;
    // A drag ends where the button is let go, which on a busy program lies past the last
    // motion seen.
    if (annot->HasDragged()) annot->OnMouseMove(mode, point);
    annot->OnLButtonUp();
    // OnLButtonUp may have ended the tracking itself; the test avoids ending it twice.
    if (tracking_ == annot) EndTracking();
    return false;
  }
  if (tracker_ && trackerMode_ != kAnnotModePolygon) {
    std::unique_ptr<TaviMouseTracker> tracker = std::move(tracker_);
    int m = trackerMode_;
    trackerMode_ = -1;
    // The release point is fed in as a last motion, so the shape ends there even when no motion
    // event was seen for it.
    tracker->Move(0, point);
    FinishShape(tracker.get(), m);
    return true;
  }
  if (tracker_) return true;  // the polygon ends with its finish
  bool fieldTool = mode >= kAnnotModeFieldFirst && mode <= kAnnotModeFieldSignature;
  if (!fieldTool || !fieldTracker_) return false;
  std::unique_ptr<TaviMouseTracker> owned = std::move(fieldTracker_);
  auto* tracker = static_cast<TaviFieldTracker*>(owned.get());
  // As with the shapes, the release counts as the last motion. A band under 2 page units wide or
  // high is dropped without a message, so a stray click makes no field.
  tracker->OnMouseMove(0, point);
  if (!tracker->OnButtonUp()) return true;
  KVORect band = tracker->GetResult();
  if (band.right - band.left >= kMinFieldBand && band.top - band.bottom >= kMinFieldBand)
    AddField(tracker->GetPage(), tracker->GetFieldKind(), band);
  return true;
}

bool CAnnotMaster::AddField(int page, uint8_t fieldKind, const KVORect& band) {
  IPPage* pdfPage = PageRecord(page);
  if (!pdfPage) return false;
  WidgetPrefs prefs;
  readWidgetPrefs(&prefs);
  // The widget selected last is passed as the parent, so the engine can join the new widget to its
  // field. This works although the press has already cleared the selection.
  IPAcroForm* parent = lastSelection_ && lastSelection_->kind == CAnnot::kWidget ? lastSelection_->widget : nullptr;
  // The signature comes first, and the host may fill in prefs on the way, so this must run before
  // prefs is copied into props. A false without an engine error ends quietly; with one, the user
  // is told.
  if (fieldKind == IP_ADD_SIGNATURE && !host_->SignField(page, &prefs)) {
    if (kvoErrorCode()) {
      host_->ShowError(std::string("Unable to add Signature:\n") + (kvoErrorMessage() ? kvoErrorMessage() : ""));
      kvoClearError();
    }
    return false;
  }
  FieldProperties props;
  ipFieldPropertiesInit(&props);
  for (int i = 0; i < 3; i++) {
    props.backColour[i] = prefs.background[i];
    props.borderColour[i] = prefs.border[i];
    props.textColour[i] = prefs.text[i];
  }
  props.borderWidth = prefs.borderStyle;
  // The target is unsigned, so a negative size from the profile is raised to 0 instead of wrapping
  // to a huge number.
  props.fontSize = static_cast<uint32_t>(std::max(0, prefs.fontSize));
  props.annotFlags = static_cast<uint32_t>(prefs.flags);
  props.readOnly = prefs.readOnly;
  props.required = prefs.required;
  props.quadding = prefs.align;
  props.maxLen = prefs.maxLen;
  props.textFlags = prefs.textFlags;
  props.choiceFlags = prefs.choiceFlags;
  snprintf(props.appearanceFile, sizeof props.appearanceFile, "%s", prefs.appearanceFile.c_str());
  KVORect rect = band;
  IPAcroForm* record = ipAcroFormAddField(pdfPage, &props, fieldKind, &rect, parent);
  if (!record) {
    host_->ShowError(std::string("Unable to insert form element:\n") + (kvoErrorMessage() ? kvoErrorMessage() : ""));
    kvoClearError();
    return false;
  }
  // A signature appended to a signed document leaves the other signatures valid: adding its
  // field asks nothing.
  bool ask = fieldKind == IP_ADD_SIGNATURE && host_->SetAskBeforeFirstEdit(false);
  CAnnot* annot = AddWidget(record, page, rect, "add form element");
  if (fieldKind == IP_ADD_SIGNATURE) {
    host_->SetAskBeforeFirstEdit(ask);
    ClearSelection();
    // The new signature is kept only once it is saved: the user is asked, and a save that
    // fails takes the field (and the signature with it) away again.
    if (host_->AskSaveSignature() && !host_->SaveDocument()) {
      // The view object goes first because it refers to the record. The widget's dictionary is
      // read from the record before the record itself is removed.
      Detach(annot, true);
      int32_t at = -1;
      takeOff(pdfPage, ipAcroFormGetWidgetDict(record), &at, false);
      if (ipPageRemoveAcroForm(pdfPage, record, 1)) kvoClearError();
      host_->DropSignature();
      if (view_) view_->Invalidate(page, rect);
      return false;
    }
  }
  return true;
}

bool CAnnotMaster::OnMouseMove(int mode, int keyFlags, const KVOPoint& point) {
  // An annotation being dragged gets each motion, whatever lies under the pointer. After it comes
  // the shape tracker, and without either the tool mode decides who is asked.
  if (tracking_) return tracking_->OnMouseMove(mode, point);
  if (tracker_) {
    tracker_->Move(keyFlags, point);
    return true;
  }
  bool fieldTool = mode >= kAnnotModeFieldFirst && mode <= kAnnotModeFieldSignature;
  if (!fieldTool) {
    for (CAnnot* a = first_; a; a = a->next)
      if (a->state != CAnnot::kHidden && a->OnMouseMove(mode, point)) return true;
    return false;
  }
  if (fieldTracker_) {
    static_cast<TaviFieldTracker*>(fieldTracker_.get())->OnMouseMove(keyFlags, point);
    return true;
  }
  return false;
}

// Asks the annotations whatever the tool is and leaves the trackers alone, so hovering does not
// stretch a band.
bool CAnnotMaster::OnHover(int mode, const KVOPoint& point) {
  for (CAnnot* a = first_; a; a = a->next)
    if (a->state != CAnnot::kHidden && a->OnMouseMove(mode, point)) return true;
  return false;
}

bool CAnnotMaster::OnLButtonDblClk(const KVOPoint& point) {
  // A double click is the way to end a polygon and does not reach an annotation that lies under
  // the pointer.
  if (tracker_ && trackerMode_ == kAnnotModePolygon) {
    FinishPolygon();
    return true;
  }
  for (CAnnot* a = first_; a; a = a->next)
    if (a->state != CAnnot::kHidden && a->OnLButtonDblClk(0, point)) return true;
  return false;
}

bool CAnnotMaster::OnContextMenu(const KVOPoint& point) {
  // Swallowed while a polygon is being drawn, so no menu opens in the middle of the gesture.
  if (tracker_ && trackerMode_ == kAnnotModePolygon) return true;
  for (CAnnot* a = first_; a; a = a->next)
    if (a->state != CAnnot::kHidden && a->OnContextMenu(0, point)) return true;
  return false;
}

bool CAnnotMaster::HitTest(const KVOPoint& point) {
  for (CAnnot* a = first_; a; a = a->next)
    if (a->state != CAnnot::kHidden && a->HitTest(point)) return true;
  return false;
}

// The tool decides what the key may delete: notes in the note modes, widgets with a field tool. A
// selection of the other kind stays as it is, and so does everything while a polygon is in
// progress.
void CAnnotMaster::OnDeleteKey(int mode) {
  if (tracker_ && trackerMode_ == kAnnotModePolygon) return;
  bool noteMode = mode == 0 || mode == 12 || mode == kAnnotModeNote || (mode >= kAnnotModeSquare && mode <= kAnnotModeStamp);
  if (noteMode) {
    if (selection_ && selection_->kind == CAnnot::kNote) static_cast<CAnnotNote*>(selection_)->Delete(false);
    return;
  }
  bool fieldTool = mode >= kAnnotModeFieldFirst && mode <= kAnnotModeFieldSignature;
  if (fieldTool && selection_ && selection_->kind == CAnnot::kWidget)
    DeleteAnnotations({selection_->object}, "delete form element");
}

bool CAnnotMaster::DeleteNote(IPDict* object) {
  auto* note = static_cast<CAnnotNote*>(FindNote(object));
  // Delete answers 0 for success. An object without a note gives false.
  return note && note->Delete(false) == 0;
}

// Goes through the view object when there is one. Otherwise the item is taken from the current
// page directly, so it must be an item of that page.
void CAnnotMaster::DeleteByItem(AnnotItem* item) {
  for (CAnnot* a = first_; a; a = a->next)
    if (a->kind == CAnnot::kNote && a->item == item) {
      static_cast<CAnnotNote*>(a)->Delete(true);
      return;
    }
  IPPage* page = view_ ? PageRecord(view_->GetCurrentPage()) : nullptr;
  if (!page || !item) return;
  if (ipPageDeleteItemAnnot(page, item)) kvoClearError();
  ipPageUnlinkAnnotItem(page, item, 0);
}

void CAnnotMaster::OnArrowKey(int key, bool shift) {
  if (!view_ || !view_->HasRight(8)) return;
  switch (key) {
    // The Windows key codes for left, up, right and down become directions 1, 3, 2 and 4.
    case 0x25: NudgeSelection(1, shift); break;
    case 0x26: NudgeSelection(3, shift); break;
    case 0x27: NudgeSelection(2, shift); break;
    case 0x28: NudgeSelection(4, shift); break;
    default: break;
  }
}

void CAnnotMaster::NudgeSelection(int direction, bool shift) {
  if (!selection_ || selection_->kind != CAnnot::kNote) return;
  auto* note = static_cast<CAnnotNote*>(selection_);
  float step = shift ? 10.0f : 1.0f;
  // One page unit, or ten with shift. Page y grows upwards, so up adds to it: shift and up turn a
  // top of 700 into 710. Width and height stay the same, as both edges move together.
  float dx = direction == 1 ? -step : direction == 2 ? step : 0;
  float dy = direction == 3 ? step : direction == 4 ? -step : 0;
  KVORect r = note->rect;
  r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
  KVOQuad q{};
  kvoQuadFromRect(&q, &r);
  note->MoveTo(q);
}

void CAnnotMaster::CopyNoteText() {
  if (!focusedEditor_) return;
  // Either of the two rights is enough; copying is refused only when the document grants neither.
  if (view_ && !view_->HasRight(16) && !view_->HasRight(256)) {
    host_->ShowError("The permissions set for this document do not allow copying");
    return;
  }
  host_->EditCommand(focusedEditor_, 0);
}

void CAnnotMaster::CutNoteText() {
  if (!focusedEditor_) return;
  if (view_ && !view_->HasRight(16) && !view_->HasRight(256)) {
    host_->ShowError("The permissions set for this document do not allow copying");
    return;
  }
  host_->EditCommand(focusedEditor_, 1);
}

void CAnnotMaster::PasteNoteText() {
  // Paste without the needed rights does nothing and shows no message, unlike copy and cut.
  if (!focusedEditor_ || (view_ && !view_->HasRight(8) && !view_->HasRight(256))) return;
  host_->EditCommand(focusedEditor_, 2);
}

bool CAnnotMaster::HasHighlightAt(int page, const KVOPoint* points, int count, int* closedPopup) {
  IPPage* pdfPage = PageRecord(page);
  bool found = false;
  for (CAnnot* a = first_; a && pdfPage; a = a->next) {
    if (a->page != page || a->kind != CAnnot::kNote || a->subtype != ANNOT_HIGHLIGHT || !a->item) continue;
    for (int i = 0; i < count; i++) {
      if (!ipAnnotItemHitTest(pdfPage, a->item, &points[i])) continue;
      found = true;
      // Without closedPopup the first hit settles the answer. With it the walk goes on, because
      // any later highlight could have its popup closed. The flag is only ever set to 1, so the
      // caller must start it at 0.
      if (!closedPopup) return true;
      CNotePopup* popup = static_cast<CAnnotNote*>(a)->GetPopup();
      if (!popup || !popup->IsShown()) *closedPopup = 1;
      break;
    }
  }
  return found;
}

CAnnotNote** CAnnotMaster::GetHighlightsThatIntersectWithPts(int page, const KVOPoint* points, int count, int* found) {
  *found = 0;
  IPPage* pdfPage = PageRecord(page);
  std::vector<CAnnotNote*> hits;
  for (CAnnot* a = first_; a && pdfPage; a = a->next) {
    if (a->page != page || a->kind != CAnnot::kNote || a->subtype != ANNOT_HIGHLIGHT || !a->item) continue;
    // One point inside is enough, and the break keeps a highlight hit by several points from being
    // listed twice.
    for (int i = 0; i < count; i++)
      if (ipAnnotItemHitTest(pdfPage, a->item, &points[i])) {
        hits.push_back(static_cast<CAnnotNote*>(a));
        break;
      }
  }
  if (hits.empty()) return nullptr;
  // The array comes from malloc, so the caller releases it with free. The notes in it still belong
  // to the manager. With no hit the result is null and the count 0.
  auto** out = static_cast<CAnnotNote**>(malloc(hits.size() * sizeof(CAnnotNote*)));
  if (!out) return nullptr;
  memcpy(out, hits.data(), hits.size() * sizeof(CAnnotNote*));
  *found = static_cast<int>(hits.size());
  return out;
}

void CAnnotMaster::RecordAdded(CAnnotNote* note, const char* label) {
  if (!note || !note->object) return;
  CAnnotUndo* record = NewUndo(true);
  record->entries.push_back({note->page, note->object, ipdm::probeQuietDict(note->object, "Popup"), -1, -1, false});
  host_->RecordUndo(note->page, record, label);
}

bool CAnnotMaster::CutWidget(int page) {
  // CopyWidget also proves that the selection is a widget, so the next line can use it untested.
  // The dictionary remembered for pasting is the one being deleted, which is kept for the undo
  // step.
  if (!CopyWidget(page)) return false;
  return DeleteAnnotations({selection_->object}, "cut form element");
}

bool CAnnotMaster::PasteWidget(IPDoc* doc, int page, const KVORect* area) {
  if (!copiedWidget_ || !doc) return false;
  IPAcroForm* record = ipDocPasteWidget(doc, page, copiedWidget_, copiedKind_, area);
  if (!record) {
    host_->ShowError(std::string("Unable to insert form element:\n") + (kvoErrorMessage() ? kvoErrorMessage() : ""));
    kvoClearError();
    return false;
  }
  const KVORect* r = ipAcroFormGetRect(record);
  CAnnot* made = AddWidget(record, page, r ? *r : KVORect{}, "paste form element");
  // The next paste starts from the widget just made and not from the one first copied.
  copiedWidget_ = made ? made->object : copiedWidget_;
  return made != nullptr;
}

// The common end of adding and pasting: it makes the view object, records the undo step, selects
// the widget and repaints it with a margin of 4 units. The engine's record must exist already.
CAnnot* CAnnotMaster::AddWidget(IPAcroForm* record, int page, const KVORect& rect, const char* label) {
  if (!record) return nullptr;
  auto* annot = new CAnnotWidget(this, view_, record, page);
  annot->LoadSiblings();
  annot->EnableControl(false);
  CAnnotUndo* undo = NewUndo(true);
  undo->entries.push_back({page, annot->object, nullptr, -1, -1, true});
  host_->RecordUndo(page, undo, label);
  Select(annot);
  if (view_) {
    view_->MarkModified();
    view_->Invalidate(page, KVORect{rect.top + 4, rect.left - 4, rect.bottom - 4, rect.right + 4});
  }
  return annot;
}

// ---- undo ----

CAnnotUndo* CAnnotMaster::NewUndo(bool added) {
  // The host keeps the address returned here and hands it back to Undo, so undo_ must be a
  // container whose elements stay put when others are added or erased.
  undo_.emplace_back();
  undo_.back().added = added;
  return &undo_.back();
}

NoteCreateInfo CAnnotMaster::InfoOf(AnnotItem* item, int page) {
  NoteCreateInfo info;
  info.master = this;
  info.view = view_;
  info.item = item;
  info.subtype = item->kind;
  info.page = page;
  info.rect = item->rect;
  // The texts are pointers into the engine's item, so the item must outlive the use of this
  // record.
  info.author = item->title;
  info.title = item->subject;
  info.contents = item->contents;
  info.popupOpen = item->open != 0;
  info.popupRect = item->popupRect;
  return info;
}

// Frees the view object before the engine's item, because the object points at the item. The loop
// has to stop there, as the annotation it stands on is gone.
void CAnnotMaster::DropItem(IPPage* page, IPDict* dict) {
  AnnotItem* item = ipPageFindAnnotItem(page, dict);
  if (!item) return;
  for (CAnnot* a = first_; a; a = a->next)
    if (a->item == item) {
      Detach(a, true);
      break;
    }
  ipPageUnlinkAnnotItem(page, item, 1);
}

void CAnnotMaster::AddItem(int pageIndex, IPPage* page, IPDict* dict, bool shown) {
  AnnotKind kind = ipAnnotGetKind(dict);
  // Links, popups, widgets and unknown kinds are not notes and get no item here.
  if (kind == ANNOT_OTHER || kind == ANNOT_LINK || kind == ANNOT_POPUP || kind == ANNOT_WIDGET) return;
  AnnotItem* item = nullptr;
  if (!page->annots) {
    // No list (none read, or it was emptied): read now, it holds the annotation.
    ipPageGetAnnotList(page);
    item = ipPageFindAnnotItem(page, dict);
  } else {
    // The page's list exists already and does not yet hold this annotation, so just this one is
    // parsed and appended.
    item = parseTextAnnot(page, dict, nullptr, kind);
    if (item) ipPageAppendAnnotItem(page, item);
  }
  kvoClearError();
  if (!item) return;
  // A page out of view gets the engine's item but no view object; AddPage can build that later
  // from the page's list.
  if (shown) new CAnnotNote(InfoOf(item, pageIndex));
}

bool CAnnotMaster::DeleteAnnotations(const std::vector<IPDict*>& annots, const char* label) {
  IPDoc* doc = view_ ? view_->GetDocument() : nullptr;
  if (!doc) return false;
  CAnnotUndo record;
  for (IPDict* dict : annots) {
    // Each annotation goes from the page that holds it, in view or not.
    int32_t pageIndex = ipDocFindAnnotPage(doc, dict);
    if (pageIndex < 0) continue;
    IPPage* page = ipDocGetPage(doc, pageIndex);
    if (!page) {
      kvoClearError();
      continue;
    }
    host_->RemoveFromPane(dict);
    CAnnotUndo::Entry e;
    e.page = pageIndex;
    e.dict = dict;
    e.widget = ipAnnotGetKind(dict) == ANNOT_WIDGET;
    IPDict* popup = ipdm::probeQuietDict(dict, "Popup");
    kvoClearError();
    // The popup goes first, and the annotation's index is taken after that. Undo puts them back in
    // the reverse order, so both land in their old places: from P N the popup gives 0 and N gives
    // 0, then N returns to 0 and P to 0, which makes P N again.
    if (popup && takeOff(page, popup, &e.popupIndex, true)) e.popup = popup;
    if (takeOff(page, dict, &e.index, true)) {
      // Only annotations that really came off enter the record, so one the engine refuses does not
      // appear in the undo step.
      record.entries.push_back(e);
      if (e.widget) {
        for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r))
          if (ipAcroFormGetWidgetDict(r) == dict) {
            // The view object goes before the record it refers to. The loop must end after the
            // removal, since it could not step on from a removed record.
            if (CAnnot* a = FindWidget(r)) Detach(a, true);
            // The widget's object stays for the undo step.
            if (ipPageRemoveAcroForm(page, r, 1, 1)) kvoClearError();
            break;
          }
      } else {
        DropItem(page, dict);
      }
      KVORect area{};
      ipAnnotGetRect(dict, &area);
      area = ipRectNormalised(area);
      view_->Invalidate(pageIndex, KVORect{area.top + 2, area.left - 2, area.bottom - 2, area.right + 2});
    } else if (e.popup) {
      // The annotation stayed although its popup had come off, so the popup is put back and the
      // pair remains whole.
      putBack(page, popup, e.popupIndex);
    }
    kvoClearError();
    ipPageRelease(page);
  }
  // Nothing came off, so there is no undo step and the document is not marked as changed.
  if (record.entries.empty()) return false;
  undo_.push_back(record);
  host_->RecordUndo(record.entries.front().page, &undo_.back(), label);
  ipDocSetModified(doc);
  view_->MarkModified();
  return true;
}

bool CAnnotMaster::Undo(void* recordPointer) {
  // Compares addresses and does not read through the pointer, so a record of another kind is
  // simply not found. False then tells the caller that the step is not one of these.
  auto found = std::find_if(undo_.begin(), undo_.end(), [&](const CAnnotUndo& r) { return &r == recordPointer; });
  if (found == undo_.end()) return false;
  IPDoc* doc = view_ ? view_->GetDocument() : nullptr;
  if (!doc) return true;
  std::vector<int> shown = view_->ShownPages();
  ClearSelection();
  // Backwards, because each index was measured after the earlier deletions. With A B C, deleting A
  // and then B stores 0 and 0; B returns to 0 first and then A to 0, which gives A B C.
  for (auto e = found->entries.rbegin(); e != found->entries.rend(); ++e) {
    IPPage* page = ipDocGetPage(doc, e->page);
    if (!page) {
      kvoClearError();
      continue;
    }
    int32_t at = -1;
    if (found->added) {
      // Made by the step: taken off again, popup and all.
      if (e->widget) {
        for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r))
          if (ipAcroFormGetWidgetDict(r) == e->dict) {
            if (CAnnot* a = FindWidget(r)) Detach(a, true);
            // Done before the record is removed, while the record and its dictionary still belong
            // together.
            takeOff(page, e->dict, &at, false);
            if (ipPageRemoveAcroForm(page, r, 1)) kvoClearError();
            break;
          }
      } else {
        DropItem(page, e->dict);
        if (e->popup) takeOff(page, e->popup, &at, false);
        takeOff(page, e->dict, &at, false);
      }
    } else {
      putBack(page, e->dict, e->index);
      if (e->popup) putBack(page, e->popup, e->popupIndex);
      bool onScreen = std::find(shown.begin(), shown.end(), e->page) != shown.end();
      if (!e->widget) {
        AddItem(e->page, page, e->dict, onScreen);
      } else {
        // A deleted widget gets its record (its field entered in the form again at the save)
        // and, on a page in view, its view object back.
        IPDict* parent = ipdm::probeQuietDict(e->dict, "Parent");
        // A widget that is part of a larger field hangs under its Parent; any other goes directly
        // under the document's form.
        IPDict* form = parent ? parent : ipDocGetOrCreateAcroForm(doc);
        IPAcroForm* r = form ? ipPageAddAcroForm(page, e->dict, form) : nullptr;
        if (r) {
          ipPageMarkNewWidgets(page);
          if (onScreen && !ipAcroFormIsHidden(r)) new CAnnotWidget(this, view_, r, e->page);
        }
      }
    }
    kvoClearError();
    KVORect area{};
    ipAnnotGetRect(e->dict, &area);
    area = ipRectNormalised(area);
    view_->Invalidate(e->page, KVORect{area.top + 2, area.left - 2, area.bottom - 2, area.right + 2});
    ipPageRelease(page);
  }
  host_->RefreshInPane(nullptr);
  // A record serves once: from here on the pointer the host holds must not be used again.
  undo_.erase(found);
  ipDocSetModified(doc);
  view_->MarkModified();
  return true;
}

// ---- styles ----

namespace {
// A null colour keeps the one set before, while the fill switch is always taken over.
void setStyle(CAnnotMaster::ShapeStyle* s, const float* stroke, const float* fill, bool fillOn) {
  if (stroke) memcpy(s->stroke, stroke, sizeof s->stroke);
  if (fill) memcpy(s->fill, fill, sizeof s->fill);
  s->fillOn = fillOn;
}
}  // namespace

// The width is stored in one lineWidth shared by all shape tools, so the style set last decides it
// for the others too. The four setters below do the same.
void CAnnotMaster::SetSquareStyle(const float* stroke, const float* fill, bool fillOn, float width) {
  setStyle(&squareStyle, stroke, fill, fillOn);
  lineWidth = width;
}
void CAnnotMaster::SetEllipseStyle(const float* stroke, const float* fill, bool fillOn, float width) {
  setStyle(&circleStyle, stroke, fill, fillOn);
  lineWidth = width;
}
void CAnnotMaster::SetPolygonStyle(const float* stroke, const float* fill, bool fillOn, float width) {
  setStyle(&polygonStyle, stroke, fill, fillOn);
  lineWidth = width;
}
void CAnnotMaster::SetScribbleStyle(const float* stroke, const float* fill, bool fillOn, float width) {
  setStyle(&scribbleStyle, stroke, fill, fillOn);
  lineWidth = width;
}
void CAnnotMaster::SetLineStyle(float width, const float* stroke) {
  // Lines have no fill, so the stored fill colour is kept and the fill is switched off.
  setStyle(&lineStyle, stroke, nullptr, false);
  lineWidth = width;
}
void CAnnotMaster::SetHighlightColour(float opacity, const float* colour) {
  if (colour) memcpy(highlight, colour, 3 * sizeof(float));
  highlight[3] = opacity;
  const char* keys[] = {"highlightR", "highlightG", "highlightB", "highlightOpacity"};
  // Stored as rounded percentages, which the constructor divides by 100: 0.354 is written as 35
  // and comes back as 0.35 in the next manager.
  for (int i = 0; i < 4; i++) profileWriteInt("Highlight", keys[i], static_cast<int>(std::lround(highlight[i] * 100)));
}

// ---- stamps and widgets ----

int CAnnotMaster::GetSelectedStampIndex(int* userIndex) const {
  if (userIndex) *userIndex = -1;
  const CAnnot* s = selection_;
  if (!s || s->kind != CAnnot::kNote || s->subtype != ANNOT_STAMP || !s->item) return -1;
  const char* name = ipAnnotItemGetIconName(s->item);
  if (!name || !name[0]) return -1;
  int builtIn = taviBuiltInStampIndex(name);
  if (builtIn >= 0 || !userIndex) return builtIn;
  int32_t count = 0;
  ipGetUserStamps(&count);
  for (int32_t i = 0; i < count && *userIndex < 0; i++) {
    char* user = ipGetUserStampUTF8(i);
    if (user && strcmp(user, name) == 0) *userIndex = i;
    // Each name is an allocated copy, so it is freed on every pass, the matching one included.
    free(user);
  }
  return -1;
}

bool CAnnotMaster::CopyWidget(int page) {
  if (!selection_ || selection_->kind != CAnnot::kWidget || !selection_->widget) return false;
  copiedKind_ = ipAcroFormGetKind(selection_->widget);
  // Keeps a pointer to the widget's dictionary and makes no copy, so changes made to the widget
  // before a paste show in what is pasted.
  copiedWidget_ = selection_->object;
  copiedPage_ = page;
  return true;
}

IPDict* CAnnotMaster::GetCopiedWidget(uint8_t* kind, int* page) const {
  if (kind) *kind = copiedKind_;
  if (page) *page = copiedPage_;
  return copiedWidget_;
}
