// The view-side annotations (see AnnotMaster.h): the draggable rectangle base and the notes of
// markup annotations. A note's texts live in the note (its popup's edit text while it has one)
// and reach the engine record at every save; a save the engine refuses leaves the note as it
// was and returns the engine's code.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipannoticon.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/ipvisualtransform.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/CloneBitmap.h"
#include "windows/source/tavi/TaviSelectRect.h"
#include "windows/source/tavi/TaviToolView.h"

namespace {

// A new malloc'd copy the engine record takes over (null for an empty text).
char16_t* engineText(const std::u16string& text) {
  if (text.empty()) return nullptr;
  // One unit more than the text holds leaves room for the closing zero written last: "Hi" takes 3
  // units, 6 bytes.
  auto* out = static_cast<char16_t*>(malloc((text.size() + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = 0;
  return out;
}

// A null text reads as an empty string, so the note's own texts need no null checks later.
std::u16string textOf(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// CR LF and LF become CR (the engine's line ends).
std::u16string normalised(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); i++) {
    // The CR of a CR LF pair is dropped and its LF then becomes the CR, so "a\r\nb", "a\nb" and
    // "a\rb" all come out as "a\rb". A lone CR passes unchanged.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out.push_back(text[i] == u'\n' ? u'\r' : text[i]);
  }
  return out;
}

// Packs three components of 0 to 1 as 0xRRGGBB. Clamping comes first, so a value out of range
// cannot spill into the neighbouring byte. {1, 0.5, 0} gives 0xFF8000, because 127.5 rounds up to
// 128.
uint32_t rgbOf(const float* c) {
  auto b = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return (b(c[0]) << 16) | (b(c[1]) << 8) | b(c[2]);
}

// True only when both sides are zero, which also recognises the KVORect{} that FromClient returns
// on failure. A rectangle without width but with some height does not count as empty.
bool emptyRect(const KVORect& r) { return r.left == r.right && r.top == r.bottom; }

}  // namespace

// ---- the draggable rectangle ----

CAnnotMovableRect::CAnnotMovableRect(CAnnotMaster* m, TaviToolView* v, int k) {
  // View and kind are set before the master takes the annotation in, so Add already finds them.
  // With a null master the rectangle joins no list.
  view = v;
  kind = k;
  if (m) m->Add(this);
}

// Converts two opposite corners and sorts the results, because page y grows upwards and client y
// downwards. KVORect is written top, left, bottom, right; the client rectangle returned has top <=
// bottom and left <= right.
KVORect CAnnotMovableRect::ToClient(const KVORect& r) const {
  if (!view) return KVORect{};
  KVOPoint a = view->PageToClient(page, {r.left, r.top});
  KVOPoint b = view->PageToClient(page, {r.right, r.bottom});
  return KVORect{std::min(a.y, b.y), std::min(a.x, b.x), std::max(a.y, b.y), std::max(a.x, b.x)};
}

// The reverse of ToClient, with the larger y as top: page corners (10, 700) and (60, 650) give top
// 700, left 10, bottom 650, right 60. If either corner cannot be converted the result is all zero.
KVORect CAnnotMovableRect::FromClient(const KVORect& c) const {
  KVOPoint a{}, b{};
  if (!view || !view->ClientToPage(page, {c.left, c.top}, &a) || !view->ClientToPage(page, {c.right, c.bottom}, &b))
    return KVORect{};
  return KVORect{std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)};
}

// An XOR outline is removed by drawing it a second time in the same place. dragShown_ must
// therefore always tell whether one is on the screen; a wrong value leaves a stray outline or
// wipes a good one. A null r only removes.
void CAnnotMovableRect::DrawDragRect(const KVORect* r) {
  if (!view) return;
  auto shape = [](const KVORect& c) {
    TaviXorShape s;
    s.kind = TaviXorShape::kPolygon;
    s.points = {{c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}};
    return s;
  };
  if (dragShown_) view->XorDraw(shape(dragRect_));  // the old one goes
  dragShown_ = false;
  if (r) {
    dragRect_ = *r;
    view->XorDraw(shape(dragRect_));
    dragShown_ = true;
  }
}

// Starts a drag of the annotation's own rectangle or of a foreign one, told apart by comparing the
// pointer with &rect. An own drag makes sure the annotation is selected, a foreign one clears the
// selection. The pointer is kept, so the rectangle behind it must live until the button goes up.
void CAnnotMovableRect::BeginTrack(const KVOPoint& point, KVORect* trackedRect, bool unrotated, bool resize) {
  resize_ = resize;
  tracked_ = trackedRect;
  unrotated_ = false;
  bool own = trackedRect == &rect;
  if (own) {
    wasSelected_ = master->IsSelected(this);
    if (!wasSelected_) {
      master->ClearSelection();
      master->Select(this);
    }
  } else {
    master->ClearSelection();
  }
  // OnMouseMove and IsResizing ask the master whether this object is the tracked one, so without
  // this call the drag would not run.
  master->BeginTracking(this);
  hidden_ = false;
  dragShown_ = false;
  KVORect c = ToClient(*trackedRect);
  unrotated_ = unrotated;
  float w = c.right - c.left, h = c.bottom - c.top;
  if (own) {
    w = std::round(w * scale);
    h = std::round(h * scale);
  }
  // Whole pixels from here on: a move keeps exactly this width and height, whatever happens to the
  // tracked rectangle meanwhile.
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  // The offset ties the pointer to the bottom-right corner for a resize and to the top-left one
  // for a move. With left 100, width 50 and a press at x 110 it is 40 or 10; a pointer at 130 then
  // puts the right edge at 170, or the left edge at 120.
  if (resize) grab_ = {c.left + w - point.x, c.top + h - point.y};
  else grab_ = {point.x - c.left, point.y - c.top};
  trackingOther = !own;
}

// A foreign rectangle being dragged does not count, nor does a resize whose tracking the master
// has ended.
bool CAnnotMovableRect::IsResizing() const {
  return resize_ && !trackingOther && master && master->GetTracking() == this;
}

bool CAnnotMovableRect::Draw(CAnnotDC* dc) {
  if (!dc) return false;
  // The repaint has wiped the surface, so the outline HideTracker took off has to be drawn afresh.
  // dragShown_ is cleared first; otherwise DrawDragRect would draw the same outline twice and the
  // two would cancel out.
  if (hidden_ && dragShown_) {
    KVORect again = dragRect_;
    dragShown_ = false;
    DrawDragRect(&again);
    hidden_ = false;
  }
  return true;
}

// Takes the outline off the screen while the drag goes on. dragRect_ and dragShown_ are put back
// after the removal, so OnMouseMove can keep moving the remembered band and the next Draw can show
// it again.
void CAnnotMovableRect::HideTracker() {
  if (hidden_ || !dragShown_) return;
  KVORect keep = dragRect_;
  DrawDragRect(nullptr);
  dragRect_ = keep;
  dragShown_ = true;
  hidden_ = true;
}

bool CAnnotMovableRect::HitTest(const KVOPoint& point) {
  // The point is in client pixels, and the page under it has to be this annotation's own before
  // the converted coordinates mean anything for rect.
  if (!view || view->PageAtPoint(point) != page) return false;
  KVOPoint at{};
  if (!view->ClientToPage(page, point, &at)) return false;
  KVORect r = ipRectNormalised(rect);
  return kvoRectContainsPoint(&r, &at);
}

void CAnnotMovableRect::Invalidate(int) {
  if (!view) return;
  KVORect r = ipRectNormalised(rect);
  // Dividing by the zoom keeps the margin about equal on the screen: 5 page units at zoom 2, 20 at
  // zoom 0.5. The lower bound of 0.01 prevents a division by zero.
  float grow = 10 / std::max(view->GetZoom(), 0.01f);
  view->Invalidate(page, KVORect{r.top + grow, r.left - grow, r.bottom - grow, r.right + grow});
}

bool CAnnotMovableRect::OnLButtonDown(int mode, const KVOPoint& point) {
  if (!HitTest(point) || !CanStartTrack(mode)) return false;
  BeginTrack(point, &rect, false, false);
  return true;
}

bool CAnnotMovableRect::OnMouseMove(int mode, const KVOPoint& point) {
  if (master && master->GetTracking() == this && tracked_) {
    KVORect c = ToClient(*tracked_);
    float w = static_cast<float>(width), h = std::fabs(static_cast<float>(height));
    KVORect n{};
    if (!resize_) {
      n.left = point.x - grab_.x;
      n.top = point.y - grab_.y;
      n.right = n.left + w;
      n.bottom = n.top + h;
    } else {
      n.left = c.left;
      n.top = c.top;
      n.right = point.x + grab_.x;
      n.bottom = point.y + grab_.y;
      // The top-left corner stays put in a resize, so the minimum pushes the right and bottom
      // edges out. With left 100 and minWidth 20, a pointer asking for a right edge at 105 gets
      // 120. A minimum of 0 sets no limit.
      if (minWidth > 0 && n.right - n.left < minWidth) n.right = n.left + minWidth;
      if (minHeight > 0 && n.bottom - n.top < minHeight) n.bottom = n.top + minHeight;
    }
    // While the outline is hidden only the remembered band moves; drawing is left to the next
    // Draw.
    if (!hidden_) DrawDragRect(&n);
    else dragRect_ = n;
    // A field moved by its own rectangle tells where it goes, as the selection frame does.
    if (kind == kWidget && !resize_ && !trackingOther && tracked_ == &rect && view) {
      KVORect to = FromClient(n);
      view->ShowStatus(taviPositionText(view, page, to, KVOPoint{to.left - rect.left, to.top - rect.top}));
    }
    return true;
  }
  if (HitTest(point)) return mode == 0 || mode == kAnnotModeNote || (mode >= kAnnotModeSquare && mode <= kAnnotModeStamp) || mode == -1;
  return false;
}

// Ends the drag: the outline goes, the own rectangle takes the band's place in page units, then
// OnMoved reacts. A press without a move has no outline, so the own rectangle stays as it is and
// OnMoved is not called. For a foreign rectangle OnMoved runs either way.
bool CAnnotMovableRect::OnLButtonUp() {
  bool drawn = dragShown_;
  if (trackingOther || drawn) {
    if (drawn) {
      KVORect client = dragRect_;
      DrawDragRect(nullptr);
      // Invalidate works from rect, so it is called before and after the change to repaint both
      // the old place and the new one.
      if (!trackingOther) Invalidate(0);
      // A foreign rectangle is not written here; OnMoved deals with it.
      if (tracked_ && !trackingOther) *tracked_ = FromClient(client);
      if (!trackingOther) Invalidate(0);
      dragRect_ = client;  // kept for OnMoved
    }
    // Removing the outline cleared the flag. It is raised again just for OnMoved, whose overrides
    // read it: the note passes it on to its popup, and the widget does nothing without it.
    dragShown_ = drawn;
    OnMoved();
    dragShown_ = false;
  }
  unrotated_ = false;
  return true;
}

// ---- notes ----

CAnnotNote::CAnnotNote(const NoteCreateInfo& info) : CAnnotMovableRect(info.master, info.view, kNote) {
  rect = info.rect;
  quad_ = info.quad;
  title = textOf(info.title);
  author = textOf(info.author);
  modified = textOf(info.modified);
  // The edit control wants CR LF.
  for (char16_t ch : textOf(info.contents)) {
    // Each CR grows to CR LF here, so an engine text "a\rb" is held as "a\r\nb". normalised()
    // turns it back before the popup or the engine gets it.
    if (ch == u'\r') contents += u"\r\n";
    else contents.push_back(ch);
  }
  // An existing record with neither a popup nor a popup rectangle gets no popup window. A new
  // note, which has no item yet, does get one, and must have it before CreateItem runs, because
  // that call fails without a popup.
  bool noPopup = info.item && !ipAnnotItemHasPopup(info.item) && emptyRect(info.popupRect);
  popupRect_ = info.popupRect;
  item = info.item;
  subtype = info.subtype;
  page = info.page;
  if (!noPopup && master) {
    popup_ = master->GetHost()->CreateNotePopup(this);
    popupOpen_ = info.popupOpen;
    if (popup_) popup_->SetText(normalised(contents));
  }
  if (item) {
    if (const float* c = ipAnnotItemGetColour(item)) memcpy(colour_, c, sizeof colour_);
    iconKind_ = annotIconKind(ipAnnotItemGetIconName(item));
    object = ipAnnotItemGetDict(item);
    // MakeIcons reads colour_ and iconKind_, so both must be set by now.
    MakeIcons();
  } else {
    CreateItem();
  }
  modDate[0] = 0;
}

// The note owns its popup and takes it along.
CAnnotNote::~CAnnotNote() { delete popup_; }

// Forgets the popup without deleting it, for a popup that is destroyed elsewhere; otherwise the
// destructor would delete it a second time.
void CAnnotNote::DropPopup() { popup_ = nullptr; }

// Makes the engine record of a new note and appends it to the loaded page. Returns 0, or 3 without
// a loaded page, 35 without a user stamp or popup, and the engine's code (35 if it gave none) when
// the record cannot be made. Every failure comes before item is assigned, so a failed note has no
// record and Save passes it over.
int CAnnotNote::CreateItem() {
  TaviToolView* v = view;
  IPDoc* doc = v ? v->GetDocument() : nullptr;
  IPPage* pdfPage = doc ? ipDocGetLoadedPage(doc, page) : nullptr;
  if (!pdfPage) {
    // An error already recorded says more about the cause than this one, so it is kept.
    if (!kvoErrorCode()) KVO_SET_ERROR(3, "Page %d is not loaded", page + 1);
    return 3;
  }
  std::string name;
  bool open = false;
  if (subtype == ANNOT_TEXT) {
    name = master->lastIcon.empty() ? "Note" : master->lastIcon;
    open = true;
  } else if (subtype == ANNOT_STAMP) {
    // A negative currentStamp stands for a user stamp, chosen by userStamp. Its name is an
    // allocated copy, freed as soon as the string holds it.
    if (master->currentStamp < 0) {
      char* user = master->userStamp >= 0 ? ipGetUserStampUTF8(master->userStamp) : nullptr;
      if (!user) {
        KVO_SET_ERROR(35, "%s", "No user stamp is chosen");
        return 35;
      }
      name = user;
      free(user);
    } else if (const char* row = annotStampName(master->currentStamp)) {
      name = row;
    }
  }
  if (!popup_) {
    KVO_SET_ERROR(35, "%s", "The note has no popup window");
    return 35;
  }
  std::u16string text = GetPopupText();
  if (subtype == ANNOT_STAMP && title.empty()) {
    std::string shown = annotStampDisplayName(name);
    title.assign(shown.begin(), shown.end());
  }
  KVORect r = rect;
  AnnotItem* made = ipAnnotItemCreate(doc, page, &r, name.empty() ? nullptr : name.c_str(), engineText(author),
                                      engineText(text), engineText(title), &popupRect_, open ? 1 : 0,
                                      master->lastNoteColour, 0, 1.0f, subtype);
  if (!made) return kvoErrorCode() ? kvoErrorCode() : 35;
  item = made;
  object = ipAnnotItemGetDict(made);
  if (subtype == ANNOT_TEXT) {
    // The engine may settle on another rectangle than the press gave, so the note follows the
    // record.
    rect = made->rect;
  } else {
    // Shapes and stamps start in the press's box until their look sizes them.
    made->rect = rect;
    // The record and the annotation's dictionary each hold a rectangle; whoever changes one here
    // has to change the other, or they drift apart.
    ipAnnotSetRect(object, &rect);
  }
  popupOpen_ = open;
  ipPageAppendAnnotItem(pdfPage, made);
  if (subtype == ANNOT_TEXT) memcpy(colour_, made->colour, sizeof colour_);
  iconKind_ = annotIconKind(name.c_str());
  MakeIcons();
  modDate[0] = 0;
  return 0;
}

CAnnotIcon* CAnnotNote::MakeIcon(const AnnotAppearance* appearance, bool selected) {
  constexpr uint32_t kYellow = 0xFFFF00, kRed = 0xFF0000, kGreen = 0x00FF00;
  // The appearance is only tested for presence, as the pixels come from the host's icon for
  // iconKind_. In that picture yellow takes the note's colour and the transparent colour is left
  // out. The result belongs to the caller; null means there is no icon.
  if (!appearance || !master) return nullptr;
  CCloneBitmap clone;
  if (!master->GetHost()->LoadNoteIcon(iconKind_, selected, &clone)) return nullptr;
  const uint32_t colour = rgbOf(colour_);
  uint32_t transparent = kRed;
  // A red note would vanish with its transparent red: the transparent pixels turn green first.
  if (colour == kRed) {
    clone.ChangeColour(kRed, kGreen);
    transparent = kGreen;
  }
  if (!clone.ChangeColour(kYellow, colour)) return nullptr;
  return master->GetHost()->MakeNoteIcon(clone, transparent);
}

// Has to run again after each change of colour_ or iconKind_. The old pair is dropped first, so a
// failure leaves no icon rather than an outdated one. Subtypes other than text notes have none.
void CAnnotNote::MakeIcons() {
  normalIcon_.reset();
  selectedIcon_.reset();
  if (subtype != ANNOT_TEXT || !item) return;
  normalIcon_.reset(MakeIcon(ipAnnotItemGetNormalAppearance(item), false));
  selectedIcon_.reset(MakeIcon(ipAnnotItemGetDownAppearance(item), true));
}

bool CAnnotNote::Draw(CAnnotDC* dc) {
  if (!dc) return false;
  KVORect c = ToClient(rect);
  bool selected = master && master->IsSelected(this);
  if (subtype == ANNOT_TEXT) {
    // The icon keeps its pixel size at every zoom: the rectangle follows it.
    int w = 18, h = 20;
    annotIconSize(iconKind_, &w, &h);
    dc->DrawNoteIcon({c.left, c.top}, GetIcon(selected), iconKind_, rgbOf(colour_), selected);
    // An icon of 18 by 20 pixels covers half as many page units in each direction when the zoom
    // doubles, so rect depends on the last drawing. Save therefore takes only its top-left corner
    // and works out the size itself.
    KVORect pixels{c.top, c.left, c.top + h, c.left + w};
    KVORect back = FromClient(pixels);
    // A failed conversion comes back all zero; the note then keeps the rectangle it had.
    if (!emptyRect(back)) rect = back;
    width = w;
    height = h;
  } else {
    width = static_cast<int>(c.right - c.left);
    height = static_cast<int>(c.bottom - c.top);
    if (selected) dc->DrawFrame(KVORect{c.top - 1, c.left - 1, c.bottom + 1, c.right + 1}, 0xB4B4B4);
  }
  if (popup_ && popup_->IsShown()) {
    KVORect p = ipRectNormalised(popupRect_);
    // Only the corner is converted. Width and height pass from page units to pixels as plain
    // numbers, so a popup of 200 by 100 stays 200 by 100 pixels at every zoom. GetPopupWindowRect
    // does the same in reverse.
    KVOPoint corner = view->PageToClient(page, {p.left, p.top});
    popup_->Place(KVORect{corner.y, corner.x, corner.y + (p.top - p.bottom), corner.x + (p.right - p.left)});
  }
  return CAnnotMovableRect::Draw(dc);
}

bool CAnnotNote::OnContextMenu(int, const KVOPoint& point) {
  if (!HitTest(point)) return false;
  std::vector<AnnotMenuItem> items;
  if (popup_) items.push_back({2, "Open Note"});
  if (subtype != 0 && (subtype < 14 || subtype > 17)) items.push_back({4, "Properties..."});
  items.push_back({0, ""});
  items.push_back({3, "Delete"});
  switch (master->GetHost()->TrackMenu(items, point)) {
    case 2: OpenNote(); break;
    case 3: Delete(false); break;  // this note may be gone now
    case 4: ShowProperties(); break;
    default: break;
  }
  return true;
}

bool CAnnotNote::OnLButtonDblClk(int, const KVOPoint& point) {
  if (!HitTest(point)) return false;
  master->ClearSelection();
  if (popup_) OpenNote();
  return true;
}

// A running drag belongs to the base class. Otherwise the note shows its text as a tip, but only
// while its popup is closed and the text is not empty; a note without a popup does not claim the
// pointer at all.
bool CAnnotNote::OnMouseMove(int mode, const KVOPoint& point) {
  if (master && master->GetTracking() == this) return CAnnotMovableRect::OnMouseMove(mode, point);
  if (!HitTest(point)) return false;
  if (!popup_) return false;
  if (!popup_->IsShown()) {
    std::u16string text = GetPopupText();
    if (!text.empty()) master->GetHost()->ShowTip(text, point);
  }
  return mode == 0 || mode == kAnnotModeNote || (mode >= kAnnotModeSquare && mode <= kAnnotModeStamp) || mode == -1;
}

bool CAnnotNote::CanStartTrack(int mode) {
  return mode == 0 || mode == kAnnotModeNote || (mode >= kAnnotModeSquare && mode <= kAnnotModeStamp);
}

void CAnnotNote::OpenNote() {
  master->GetHost()->SelectInPane(object);
  master->GetHost()->OpenContents(object);
}

void CAnnotNote::ShowProperties() {
  if (subtype == 1 || subtype == 3 || (subtype >= 4 && subtype <= 8) || subtype == 12 || subtype == 14 || subtype == 13)
    master->GetHost()->ShowProperties(this);
}

// Brings the engine record up to date with the note. No record or no view counts as success. A
// page that is not loaded gives 3 with the error cleared, while a refusal by the engine leaves its
// error set, so the caller has to clear or report it.
int CAnnotNote::Save() {
  if (!item || !view) return 0;
  IPPage* pdfPage = ipDocGetLoadedPage(view->GetDocument(), page);
  if (!pdfPage) {
    kvoClearError();
    return 3;
  }
  // The popup's text wins over contents, so a change made to contents alone is lost here when the
  // note has a popup.
  if (popup_) contents = GetPopupText();
  std::u16string body = normalised(contents);
  KVORect saved = rect;
  if (subtype == ANNOT_TEXT) {
    int w = 18, h = 20;
    annotIconSize(iconKind_, &w, &h);
    // A standard icon is saved without an appearance: readers draw their own, 24 points
    // square from the rectangle's top-left, so the rectangle covers that much.
    if (ipAnnotHasStandardIcon(object)) w = h = std::max(std::max(w, h), 24);
    // The size hangs from the top-left corner, in page units. With top 700, left 100 and an 18 by
    // 20 icon, a standard icon is saved as 24 by 24 (bottom 676, right 124), another one with
    // bottom 680 and right 118.
    saved.bottom = saved.top - static_cast<float>(h);
    saved.right = saved.left + static_cast<float>(w);
  }
  int rc = ipAnnotItemUpdate(pdfPage, item, &saved, &popupRect_, popupOpen_ ? 1 : 0, author.c_str(), body.c_str(),
                             title.empty() ? nullptr : title.c_str(), modDate);
  if (rc) return rc;
  ipPageSetModified(pdfPage);
  master->GetHost()->RefreshInPane(object);
  // Read back after the update, so that quad_ matches what has just been saved.
  ipAnnotItemGetQuad(item, &quad_);
  return 0;
}

// After an own drag rect already holds the new place and only needs saving. After a foreign drag
// the popup finishes the work and learns whether an outline was shown.
void CAnnotNote::OnMoved() {
  if (!trackingOther) {
    if (popup_) popup_->Touch();
    Save();
    return;
  }
  if (popup_) popup_->EndDrag(dragShown_);
}

// Gives the note a drawn look. rect is taken from the adopted shape and not from the drag, which
// is why Touch and Save come after it.
void CAnnotNote::SetShape(IPVis* shape, float lineWidth) {
  if (!item || !shape || !view) return;
  IPPage* pdfPage = ipDocGetLoadedPage(view->GetDocument(), page);
  if (!pdfPage) {
    kvoClearError();
    return;
  }
  KVORect out{};
  ipAnnotItemAdoptVisList(pdfPage, item, shape, &out, lineWidth);
  // The rectangle is the drawn shape's box, its stroke centred on the dragged band: the
  // engine's leaves one line width more above and to the right with the shape half a width in.
  if (IPVis* list = ipAnnotItemGetVisList(item)) {
    // With a line width of 4 the drawing moves 2 to the left and 2 down, and the box then gives up
    // 4 at its right and 4 at its top; its left and bottom edges stay.
    IPMatrix back{1, 0, 0, 1, -lineWidth / 2, -lineWidth / 2};
    if (ipVisListTransform(pdfPage, list, nullptr, 1.0f, &back)) kvoClearError();
    ipAnnotItemUpdateBBox(item);
    out.right -= lineWidth;
    out.top -= lineWidth;
    item->rect = out;
    ipAnnotSetRect(object, &out);
  }
  rect = out;
  if (popup_) popup_->Touch();
  Save();
  Invalidate(0);
}

void CAnnotNote::SetAppearance(IPVis* list, IPVis* down) {
  (void)down;  // one look serves both states
  if (!item || !list || !view) return;
  IPPage* pdfPage = ipDocGetLoadedPage(view->GetDocument(), page);
  if (!pdfPage) {
    kvoClearError();
    return;
  }
  KVORect out{};
  // Unlike in SetShape the box is used as the engine reports it, with no line width to take off.
  ipAnnotItemAdoptVisList(pdfPage, item, list, &out, 0);
  rect = out;
  float c[3] = {0, 0, 0};
  // The colour is read back from the dictionary, so that colour_ agrees with the look; if none can
  // be read the old value stays.
  if (ipAnnotGetColour(object, &c[0], &c[1], &c[2]) == 0) memcpy(colour_, c, sizeof colour_);
  else kvoClearError();
  if (popup_) popup_->Touch();
  Save();
  Invalidate(0);
}

// Works in two ways. Without noUndo it only asks the master, and this note must not be touched
// after that call returns. With noUndo it takes the annotation off the pane, the page and the
// master's list itself.
int CAnnotNote::Delete(bool noUndo) {
  if (!noUndo) {
    // The manager takes it off its page as one undo step (this note is destroyed then).
    return master->DeleteAnnotations({object}, annotDeleteLabel(subtype)) ? 0 : 35;
  }
  IPPage* pdfPage = view ? ipDocGetLoadedPage(view->GetDocument(), page) : nullptr;
  master->GetHost()->RemoveFromPane(object);
  if (pdfPage && item) {
    if (int rc = ipPageDeleteItemAnnot(pdfPage, item)) {
      // A record the page does not know any more counts as deleted. Any other error stops here,
      // with the record still linked and the note still attached to the master.
      if (rc != KVO_ERR_NO_SUCH_OBJECT) return rc;
      kvoClearError();
    }
    Invalidate(0);
    ipPageUnlinkAnnotItem(pdfPage, item, 1);
    // Cleared once the record is unlinked, so that Save and the setters pass over it.
    item = nullptr;
  }
  master->Detach(this, true);
  return 0;
}

void CAnnotNote::MoveTo(const KVOQuad& quad) {
  Invalidate(0);
  // Only the quad's bounding box is kept, so a slanted quad ends up as an upright rectangle.
  kvoQuadBBox(&rect, &quad);
  Invalidate(0);
  if (popup_) popup_->Touch();
  Save();
}

void CAnnotNote::ScaleTo(const KVOQuad& quad) {
  Invalidate(0);
  KVORect n{};
  kvoQuadBBox(&n, &quad);
  n = ipRectNormalised(n);
  KVORect o = ipRectNormalised(rect);
  float ow = o.right - o.left, oh = o.top - o.bottom;
  // The factors relate the new box to the old one: 100 by 50 to 200 by 75 gives sx 2 and sy 1.5.
  // An old side of zero gives 1 instead of a division by zero.
  float sx = ow > 0 ? (n.right - n.left) / ow : 1, sy = oh > 0 ? (n.top - n.bottom) / oh : 1;
  scaled_ = true;
  rect = n;
  IPPage* pdfPage = view ? ipDocGetLoadedPage(view->GetDocument(), page) : nullptr;
  if (pdfPage && item) {
    if (subtype == ANNOT_STAMP) {
      // A stamp scales evenly, by the width alone. The engine gets the product of all steps so
      // far, so doubling and then growing by 1.5 passes 2 and then 3. The other subtypes have
      // their display list transformed by the single step.
      stampScale_ *= sx;
      ipAnnotItemSetScale(item, stampScale_, stampScale_);
    } else {
      IPMatrix m{sx, 0, 0, sy, 0, 0};
      if (ipAnnotTransformDisplayList(pdfPage, item, &m)) kvoClearError();
    }
    item->rect = rect;
    ipAnnotSetRect(object, &rect);
  } else {
    kvoClearError();
  }
  Invalidate(0);
  if (popup_) popup_->Touch();
  Save();
}

void CAnnotNote::PlaceStamp(const KVORect* band) {
  IPDoc* doc = view ? view->GetDocument() : nullptr;
  IPPage* pdfPage = doc ? ipDocGetLoadedPage(doc, page) : nullptr;
  if (!pdfPage || !item) {
    kvoClearError();
    return;
  }
  KVORect r = rect;
  if (ipAnnotItemPlaceStamp(doc, pdfPage, item, &r, master->currentStamp < 0 ? master->userStamp : -1)) {
    // The message is copied before the error is cleared, as it is needed for the box shown below.
    std::string why = kvoErrorMessage() ? kvoErrorMessage() : "";
    kvoClearError();
    char path[1024];
    ipStampFilePath(path, ipAnnotItemGetIconName(item), master->currentStamp < 0 ? master->userStamp : -1);
    master->GetHost()->ShowError(std::string("The stamp cannot be drawn from \"") + path + "\":\n" + why);
    return;
  }
  rect = item->rect;
  if (band && !emptyRect(*band)) {
    // The stamp follows the dragged width and keeps its proportions.
    KVORect b = ipRectNormalised(*band);
    KVORect s = ipRectNormalised(rect);
    float sw = s.right - s.left, sh = s.top - s.bottom;
    if (sw > 0 && b.right > b.left) {
      // The band gives the top-left corner and the width, the stamp its proportions. A stamp of
      // 150 by 50 in a band 300 wide with its top at 700 becomes 300 by 100, with its bottom at
      // 600. A band without width leaves the stamp at its own size.
      KVORect n{b.top, b.left, b.top - (b.right - b.left) / sw * sh, b.right};
      KVOQuad q{};
      kvoQuadFromRect(&q, &n);
      ScaleTo(q);
    }
  }
  if (popup_) popup_->Touch();
  Save();
  Invalidate(0);
}

void CAnnotNote::ChangeIcon(const char* name) {
  if (!name || !item || !view) return;
  IPPage* pdfPage = ipDocGetLoadedPage(view->GetDocument(), page);
  if (!pdfPage) {
    kvoClearError();
    return;
  }
  master->ClearSelection();
  Invalidate(0);
  KVORect r = rect;
  // Taken before the change, because a new stamp is scaled to the height of the old one.
  float oldHeight = rect.top - rect.bottom;
  if (subtype == ANNOT_TEXT) {
    ipAnnotItemSetIcon(pdfPage, item, name, &r);
    iconKind_ = annotIconKind(name);
    MakeIcons();
    rect = item->rect;
  } else if (subtype == ANNOT_STAMP) {
    if (ipAnnotItemSetStamp(pdfPage, item, name, &r, master->currentStamp < 0 ? master->userStamp : -1)) {
      kvoClearError();
    } else {
      rect = item->rect;
      float newHeight = rect.top - rect.bottom;
      // An old height of 50 and a new one of 40 give 1.25, so a new width of 120 becomes 150. The
      // top-left corner stays, and a difference below 0.0005 is not worth a new scale.
      float factor = newHeight != 0 ? oldHeight / newHeight : 1;
      if (std::fabs(factor - 1) >= 0.0005f) {
        // Replaced, not multiplied as in ScaleTo: the new picture starts from its own size.
        stampScale_ = factor;
        scaled_ = true;
        ipAnnotItemSetScale(item, factor, factor);
        rect.bottom = rect.top - (rect.top - rect.bottom) * factor;
        rect.right = rect.left + (rect.right - rect.left) * factor;
        item->rect = rect;
        ipAnnotSetRect(object, &rect);
        Save();
      }
    }
  }
  master->Select(this);
  Invalidate(0);
}

// Sets the note's own copies only. The engine gets title, author and contents at the next Save,
// which takes the contents from the popup when there is one.
void CAnnotNote::SetStrings(const char16_t* t, const char16_t* a, const char16_t* m, const char16_t* c) {
  title = textOf(t);
  author = textOf(a);
  modified = textOf(m);
  contents = textOf(c);
}

void CAnnotNote::GetStrings(std::u16string* t, std::u16string* a, std::u16string* m, std::u16string* c) const {
  if (t) *t = title;
  if (a) *a = author;
  if (m) *m = modified;
  if (c) *c = contents;
}

bool CAnnotNote::SetContents(const char16_t* text, IPDict* dict) {
  // The dictionary names the annotation the text is meant for; for another one nothing changes.
  if (dict != object) return false;
  // A note without a popup window keeps its contents too (they went nowhere before).
  contents = textOf(text);
  // The popup needs the new text before Save runs, because Save reads the contents back from it
  // and would write the old text.
  if (popup_) popup_->SetText(normalised(contents));
  if (Save()) {
    kvoClearError();
    return false;
  }
  if (popup_) popup_->Touch();
  if (view) view->MarkModified();
  return true;
}

void CAnnotNote::SetModifiedText(const char16_t* text) {
  // Text held by the note only; the date Save hands to the engine is modDate.
  modified = textOf(text);
  if (view) view->MarkModified();
}

// A null date is stored as empty, and one too long for the buffer is cut, still ending in a zero.
void CAnnotNote::SetModDate(const char* date) { snprintf(modDate, sizeof modDate, "%s", date ? date : ""); }

bool CAnnotNote::GetPopupWindowRect(KVORect* out) const {
  // Only the window's corner goes through the view's conversion; a window of 200 by 100 pixels
  // gives 200 by 100 page units at any zoom. On failure the caller's rectangle is left untouched.
  KVORect client{};
  KVOPoint corner{};
  if (!popup_ || !view || !popup_->GetWindowRect(&client) || !view->ClientToPage(page, {client.left, client.top}, &corner))
    return false;
  *out = ipRectNormalised(KVORect{corner.y, corner.x, corner.y - (client.bottom - client.top), corner.x + (client.right - client.left)});
  return true;
}

// Without a popup the answer is empty even if contents is not, so Save asks for popup_ before it
// relies on this.
std::u16string CAnnotNote::GetPopupText() const { return popup_ ? popup_->GetText() : std::u16string(); }

void CAnnotNote::SetColour(int r, int g, int b) {
  float c[3] = {r / 255.0f, g / 255.0f, b / 255.0f};
  IPPage* pdfPage = view && item ? ipDocGetLoadedPage(view->GetDocument(), page) : nullptr;
  if (pdfPage && ipAnnotItemRecolour(pdfPage, item, c[0], c[1], c[2])) kvoClearError();
  // The dictionary takes the colour even when the page is not loaded and the record could not be
  // recoloured.
  if (object) ipAnnotSetColour(object, 1, c[0], c[1], c[2]);
  memcpy(colour_, c, sizeof colour_);
  MakeIcons();
  // CreateItem gives this colour to the next new note.
  memcpy(master->lastNoteColour, c, sizeof c);
  Invalidate(0);
}

void CAnnotNote::SetFill(bool on, int r, int g, int b) {
  float c[3] = {r / 255.0f, g / 255.0f, b / 255.0f};
  if (item) ipAnnotItemSetInterior(item, on ? 1 : 0, c);
  Invalidate(0);
}

void CAnnotNote::SetInteriorColour(int r, int g, int b) {
  float c[3] = {r / 255.0f, g / 255.0f, b / 255.0f};
  if (item && ipAnnotItemSetFillColour(item, c)) kvoClearError();
  Invalidate(0);
}

void CAnnotNote::SetStrokeColour(int r, int g, int b) {
  float c[3] = {r / 255.0f, g / 255.0f, b / 255.0f};
  IPPage* pdfPage = view ? ipDocGetLoadedPage(view->GetDocument(), page) : nullptr;
  if (item && ipAnnotItemSetStrokeColour(pdfPage, item, c)) kvoClearError();
  Invalidate(0);
}

void CAnnotNote::SetLineWidth(float w) {
  if (item && ipAnnotItemSetLineWidth(view ? view->GetDocument() : nullptr, item, w)) kvoClearError();
  Invalidate(0);
}

void CAnnotNote::SetOpacity(float opacity) {
  if (item && ipAnnotItemSetOpacity(view ? view->GetDocument() : nullptr, item, opacity)) kvoClearError();
  master->lastOpacity = opacity;
  Invalidate(0);
}

void CAnnotNote::Restore() {
  IPPage* pdfPage = view && item ? ipDocGetLoadedPage(view->GetDocument(), page) : nullptr;
  // The record has to be back on its page before the master takes the note in again; if that fails
  // the note stays detached.
  if (!pdfPage || ipAnnotItemReinsert(pdfPage, item)) {
    kvoClearError();
    return;
  }
  master->Reattach(this);
  master->GetHost()->RefreshInPane(nullptr);
}

void CAnnotNote::RememberIcon(const char* name) {
  // At most 511 characters are kept. A null name empties it, and CreateItem then falls back to
  // "Note".
  master->lastIcon = name ? std::string(name).substr(0, 511) : std::string();
}
