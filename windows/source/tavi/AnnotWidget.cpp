// Form-field widgets on the page, their push-button actions and submission, and the form
// tools' band (see AnnotWidget.h).
#include "windows/source/tavi/AnnotWidget.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdoc.h"
#include "ipd/ipformaction.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/utils/alertText.h"
#include "windows/source/utils/launch.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr const char* kSource = "AnnotWidget";
constexpr const char* kMailSubject = "Exported Form Data";
constexpr int kMailWaitMs = 30000;  // the composer's starter returns once the window is up
constexpr float kRepaintGrow = 8;   // points around a finished band that are painted again

bool startsWith(const char* text, const char* prefix) {
  // Case is ignored, so "MAILTO:" matches "mailto:"; a null text matches nothing.
  return text && strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// The scheme of an address ("http", "mailto", ...), "" without one.
std::string schemeOf(const std::string& address) {
  size_t i = 0;
  while (i < address.size() && (isalnum(static_cast<unsigned char>(address[i])) || address[i] == '+' ||
                                address[i] == '-' || address[i] == '.'))
    i++;
  // A scheme needs two characters or more, a letter first and a colon right after it. "C:x"
  // therefore has none, "host/page" has none because the run stops at the slash, and "MailTo:a"
  // gives "mailto", in lower case so that callers can compare it directly.
  if (i < 2 || i >= address.size() || address[i] != ':' || !isalpha(static_cast<unsigned char>(address[0])))
    return std::string();
  std::string s = address.substr(0, i);
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string tableText(int id, const char* fallback) {
  bool found = false;
  std::string text = getCorvanString(id, &found);
  // The fallback is for an id the table does not know; an entry that is found but empty is
  // returned as it is.
  return found ? text : std::string(fallback);
}

// The multipart part header of the uploaded file.
std::string partHeader(const char* path) {
  // Only the last part of the path is sent: "/tmp/a/form.fdf" is announced as "form.fdf". The
  // empty line at the end of the header separates it from the file's bytes.
  const char* slash = strrchr(path, '/');
  std::string name = slash ? slash + 1 : path;
  return std::string("--") + kWebBoundary + "\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"" +
         name + "\"\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: binary\r\n\r\n";
}

// Records the error for the thread, naming this module, and returns its code.
int fail(int code, const std::string& message) {
  kvoSetError(kSource, __LINE__, code, "%s", message.c_str());
  return code;
}

}  // namespace

std::string widgetLinkAddress(const char* text) {
  if (!text || !*text) return std::string();
  std::string t = text;
  return schemeOf(t).empty() ? "http://" + t : t;
}

bool widgetLinkAllowed(const std::string& address) {
  std::string s = schemeOf(address);
  // Something has to follow the colon: "mailto:" has 7 characters, 6 for the scheme and 1 for the
  // colon, and is refused, while "mailto:a" passes.
  return (s == "http" || s == "https" || s == "mailto") && address.size() > s.size() + 1;
}

namespace {
// The engine's failure as the user reads it.
std::string engineCause() {
  // Reads the thread's current error, so it has to be called before kvoClearError. Refused takes
  // the text as an argument for that reason and clears the error afterwards.
  const char* text = kvoErrorMessage();
  std::string cause = text && *text ? text : "the document could not be changed.";
  return cause;
}
}  // namespace

// ---- the widget ----

CAnnotWidget::CAnnotWidget(CAnnotMaster* m, TaviToolView* v, IPAcroForm* record, int p)
    : CAnnotMovableRect(m, v, kWidget) {
  // Everything MakeControl depends on is copied from the record first: the kind decides whether
  // there is a control, the rectangle where it goes, and enabled whether it shows. fieldFlags is a
  // copy too and must be read again when the record's flags change.
  widget = record;
  object = ipAcroFormGetWidgetDict(record);
  page = p;
  if (const KVORect* r = ipAcroFormGetRect(record)) rect = *r;
  fieldKind = ipAcroFormGetKind(record);
  fieldFlags = ipAcroFormGetFlags(record);
  if (fieldKind == IP_FIELD_LINK_BUTTON) linkAddress = widgetLinkAddress(ipAcroFormGetLinkURL(record));
  enabled = m && m->WidgetsEnabled();
  MakeControl();
}

CAnnotWidget::~CAnnotWidget() {
  // The widgets that know this one forget their lists (they load them again when needed).
  if (master) master->DropWidgetSiblings(this);
  ClearSiblings();
  DestroyControl();
}

// ---- the live control ----

bool CAnnotWidget::WantsControl() const {
  return fieldKind == IP_FIELD_BUTTON || fieldKind == IP_FIELD_TEXT || fieldKind == IP_FIELD_CHOICE;
}

void CAnnotWidget::MakeControl() {
  // The old control goes first, so a widget has one at most and the call can be repeated.
  DestroyControl();
  if (!master || !view || !WantsControl()) return;
  control_ = master->GetHost()->CreateWidgetControl(this);
  if (!control_) return;
  // PlaceControl passes over a rectangle equal to the last one. Forgetting that one makes sure the
  // new control is really placed.
  placed_ = KVORect{};
  PlaceControl();
  control_->ShowControl(enabled && state != kHidden);
}

void CAnnotWidget::DestroyControl() {
  delete control_;
  control_ = nullptr;
}

void CAnnotWidget::PlaceControl() {
  if (!control_ || !view) return;
  KVORect c = ToClient(rect);
  // Rounded to whole pixels, so that the comparison with placed_ holds and a repaint without any
  // change does not move the control.
  c = KVORect{std::round(c.top), std::round(c.left), std::round(c.bottom), std::round(c.right)};
  if (c.top == placed_.top && c.left == placed_.left && c.bottom == placed_.bottom && c.right == placed_.right) return;
  placed_ = c;
  control_->Place(c);
}

// Two switches decide together: the control shows only while widgets are enabled and the state is
// not kHidden. SetState applies the same rule from the other side, so neither can bring back a
// control the other one hides.
void CAnnotWidget::EnableControl(bool enable) {
  enabled = enable;
  if (control_) control_->ShowControl(enable && state != kHidden);
}

void CAnnotWidget::SetState(int value) {
  state = value;
  if (control_) control_->ShowControl(enabled && state != kHidden);
}

bool CAnnotWidget::HasEditControl() const {
  if (!control_) return false;
  // Only a text field loses its edit control to the read-only flag; any other kind that has a
  // control counts, read-only or not.
  if (fieldKind == IP_FIELD_TEXT) return !(fieldFlags & IP_FF_READONLY);
  return true;
}

CAnnotWidget* CAnnotWidget::NextWidget(bool backwards) {
  IPDoc* doc = view ? view->GetDocument() : nullptr;
  IPPage* p = doc ? ipDocGetLoadedPage(doc, page) : nullptr;
  if (!p || !master) {
    kvoClearError();
    return nullptr;
  }
  // Past the widgets without a live control (hidden ones, signatures), once round the page.
  IPAcroForm* at = widget;
  // The walk ends when it comes back to this widget or runs out. The limit stops it if the records
  // form a ring that never passes this one.
  for (int guard = 0; guard < 10000; guard++) {
    at = ipPageGetNextAcroForm(p, at, backwards ? 1 : 0);
    if (!at || at == widget) return nullptr;
    auto* next = static_cast<CAnnotWidget*>(master->FindWidget(at));
    if (next && next->control_ && next->state != kHidden) return next;
  }
  return nullptr;
}

std::string CAnnotWidget::FieldName() const {
  char* name = ipAcroFormGetFieldName(widget);
  std::string text = name ? name : "";
  free(name);
  return text;
}

std::string CAnnotWidget::TipText() const {
  char* tip = ipAcroFormGetToolTipStr(widget);
  std::string text = tip ? tip : "";
  free(tip);
  // The tip is the record's tool tip, then for a radio button its on-state name, then the field
  // name. The on-state comes before the field name because the buttons of a group share the
  // latter.
  if (text.empty() && fieldKind == IP_FIELD_BUTTON && ipAcroFormIsRadio(widget))
    if (const char* on = ipAcroFormGetOnStateName(widget)) text = on;
  if (text.empty()) text = FieldName();
  return text;
}

// The common way out of a refused change: tells the user, clears the error and has the control
// load the record's value again, since it may still show the refused input. It returns false so
// that the writers can return its result directly.
bool CAnnotWidget::Refused(const std::string& cause) {
  if (view) view->ShowMessage("The field \"" + FieldName() + "\" was not changed: " + cause);
  kvoClearError();
  if (control_) control_->Reload();
  return false;
}

bool CAnnotWidget::CanFill(bool tell) {
  // The flag is read from the record itself, not from fieldFlags. Of the two rights tested next
  // one is enough, and without a view they are not tested. With tell false the answer comes
  // without a message.
  if (ipAcroFormGetFlags(widget) & IP_FF_READONLY) return tell ? Refused("it is read-only.") : false;
  if (view && !view->HasRight(0x100) && !view->HasRight(0x20))
    return tell ? Refused("the permissions set for this document do not allow filling in its form.") : false;
  return true;
}

void CAnnotWidget::Written() {
  if (!view) return;
  IPDoc* doc = view->GetDocument();
  // The field's look is built again from its new value (the page shows it when the control
  // is hidden, and it is what the file keeps).
  if (IPPage* p = doc ? ipDocGetLoadedPage(doc, page) : nullptr) {
    if (ipAcroFormRegenerate(p, widget) != 0) kvoClearError();
  } else {
    kvoClearError();
  }
  view->MarkModified();
  // The margin of 4 page units covers what is drawn across the field's edge; top is raised and
  // bottom lowered, as page y grows upwards.
  KVORect area = rect;
  area.left -= 4, area.bottom -= 4, area.right += 4, area.top += 4;
  view->Invalidate(page, area);
}


bool CAnnotWidget::WriteText(const std::u16string& text) {
  IPDoc* doc = view ? view->GetDocument() : nullptr;
  if (!doc || !CanFill(true)) return false;
  // A field with a character limit keeps that many characters (a pair of surrogates is one).
  std::u16string value = text;
  int32_t limit = ipAcroFormGetTextMaxLen(widget);
  if (limit > 0) {
    size_t units = 0;
    // Counts characters, not units. With a limit of 2, a text made of a letter, a surrogate pair
    // and another letter (4 units) keeps 3 units: 1 for the letter and 2 for the pair, which is
    // never cut in half. A limit of 0 or less means none.
    for (int32_t n = 0; n < limit && units < value.size(); n++) {
      bool pair = units + 1 < value.size() && value[units] >= 0xD800 && value[units] <= 0xDBFF;
      units += pair ? 2 : 1;
    }
    value.resize(units);
  }
  if (ipAcroFormSetTextValue(doc, widget, value.c_str()) != 0) return Refused(engineCause());
  Written();
  return true;
}

// Like the other writers, it reloads the control only through Refused; after a success the control
// is left as it is.
bool CAnnotWidget::WriteChecked(bool on) {
  IPDoc* doc = view ? view->GetDocument() : nullptr;
  if (!doc || !CanFill(true)) return false;
  if (ipAcroFormSetChecked(doc, widget, on ? 1 : 0) != 0) return Refused(engineCause());
  Written();
  return true;
}

bool CAnnotWidget::WriteChoice(int32_t index, const std::u16string& text) {
  IPDoc* doc = view ? view->GetDocument() : nullptr;
  if (!doc || !CanFill(true)) return false;
  if (ipAcroFormSetSelectedIndex(doc, widget, index, text.c_str()) != 0) return Refused(engineCause());
  Written();
  return true;
}

bool CAnnotWidget::WriteSelection(const std::vector<std::u16string>& texts) {
  IPDoc* doc = view ? view->GetDocument() : nullptr;
  if (!doc || !CanFill(true)) return false;
  std::vector<char16_t*> items;
  // The cast only fits the engine's parameter type. The pointers stay valid because texts outlives
  // the call. No selection is passed as a count of 0.
  for (const std::u16string& t : texts) items.push_back(const_cast<char16_t*>(t.c_str()));
  if (ipAcroFormSetSelectedIndexes(doc, widget, items.data(), static_cast<int32_t>(items.size())) != 0)
    return Refused(engineCause());
  Written();
  return true;
}

void CAnnotWidget::LoadSiblings() {
  if (siblingsLoaded_ || !master || fieldKind != IP_FIELD_BUTTON || !ipAcroFormIsRadio(widget)) return;
  // Set before the lookup, so that an empty or failed answer is not asked for again until
  // ClearSiblings resets it.
  siblingsLoaded_ = true;
  int32_t count = 0;
  int32_t* refs = ipFieldLoadSiblingsArray(widget, &count);
  // The engine names the siblings by object reference. Each is matched against the widgets the
  // master knows; one without a widget there is left out, and so is this widget itself.
  for (int32_t i = 0; refs && i < count; i++)
    for (CAnnot* a = master->GetFirst(); a; a = a->next)
      if (a != this && a->kind == kWidget && a->widget &&
          ipAcroFormGetRef(a->widget) == static_cast<uint32_t>(refs[i])) {
        siblings_.push_back(static_cast<CAnnotWidget*>(a));
        break;
      }
  kvoClearError();
}

void CAnnotWidget::ClearSiblings() {
  // Only the list: the engine's cached array goes with its record (which may be gone already
  // when a page's widgets are destroyed).
  siblings_.clear();
  siblingsLoaded_ = false;
}

void CAnnotWidget::ReloadSiblings() {
  // The own list goes first, because LoadSiblings returns at once while siblingsLoaded_ is still
  // set.
  ClearSiblings();
  // The group changed: the engine reads the field's kids again.
  ipAcroFormFreeSiblings(widget);
  LoadSiblings();
  // Each sibling found loads its own list afresh too.
  for (CAnnotWidget* s : siblings_) s->ClearSiblings();
}

void CAnnotWidget::ClearCheckedSiblings() {
  IPDoc* doc = view ? view->GetDocument() : nullptr;
  // Asks silently, because the user acted on this button and not on its siblings; a field that may
  // not be filled leaves them as they are.
  if (!doc || !CanFill(false)) return;
  LoadSiblings();
  for (CAnnotWidget* s : siblings_) {
    if (!ipAcroFormIsChecked(s->widget)) continue;
    // A sibling that refuses is passed over so that the others are still cleared.
    if (ipAcroFormSetChecked(doc, s->widget, 0) != 0) {
      kvoClearError();
      continue;
    }
    // Called on the sibling, so that its own page and rectangle are repainted, and then its
    // control shows the cleared state.
    s->Written();
    if (s->control_) s->control_->Reload();
  }
}

bool CAnnotWidget::Draw(CAnnotDC* dc) {
  if (!dc) return false;
  if (master && master->IsSelected(this)) dc->DrawFrame(ToClient(rect), 0xB4B4B4);
  return CAnnotMovableRect::Draw(dc);
}

bool CAnnotWidget::CanStartTrack(int mode) {
  // Widgets are dragged with the form-field tools only, and a signature field never is.
  return mode >= kAnnotModeFieldFirst && mode <= kAnnotModeFieldSignature && fieldKind != IP_FIELD_SIGNATURE;
}

bool CAnnotWidget::OnLButtonDown(int mode, const KVOPoint& point) {
  if (!HitTest(point)) return false;
  bool fieldTool = mode >= kAnnotModeFieldFirst && mode <= kAnnotModeFieldSignature;
  // The form-field tools select a widget (so that a new one can join its field) and drag it:
  // by its bottom-right corner it is resized, elsewhere moved.
  if (fieldTool) {
    // Tested before Select, because only a widget that was selected already can be taken by its
    // corner; the first press on a widget starts a move.
    bool corner = master->IsSelected(this) && master->GetSelectionRectHit(point) == 4;
    master->Select(this);
    // Without this right the widget is still selected, but no drag begins. The master then does
    // not track it.
    if (CanStartTrack(mode) && (!view || view->HasRight(8))) BeginTrack(point, &rect, false, corner);
    return true;
  }
  if (fieldKind == IP_FIELD_LINK_BUTTON) {
    // Lets OnLButtonUp claim the release that belongs to this press. It is set before the address
    // is opened, because that asks the user first.
    pressed = true;
    OpenLinkAddress();
    return true;
  }
  bool push = fieldKind == IP_FIELD_BUTTON && (fieldFlags & IP_FF_PUSHBUTTON);
  // An icon button acts in every mode that gets this far, a push button only in mode 0. Neither
  // acts while its record is hidden.
  if ((fieldKind == IP_FIELD_ICON_BUTTON || (push && mode == 0)) && !ipAcroFormIsHidden(widget)) {
    DoAction();
    return true;
  }
  return false;
}

bool CAnnotWidget::OnLButtonUp() {
  // A drag is ended by the base class, which calls OnMoved; otherwise the release is ours only if
  // a link button was pressed.
  if (master && master->GetTracking() == this) return CAnnotMovableRect::OnLButtonUp();
  bool was = pressed;
  pressed = false;
  return was;
}

void CAnnotWidget::OnMoved() {
  IPDoc* doc = view ? view->GetDocument() : nullptr;
  // The base raises dragShown_ around this call only if a band was really dragged; without one
  // there is nothing to write.
  if (!doc || !dragShown_) return;
  KVORect r = ipRectNormalised(rect);
  // The field takes its new rectangle and its look is built again for the new size.
  if (!ipAcroFormSetRect(doc, widget, &r)) {
    // Here a result of zero means failure, unlike the setters above, where zero is success. rect
    // already holds the dragged place, so it goes back to the record's own rectangle.
    Refused(engineCause());
    if (const KVORect* old = ipAcroFormGetRect(widget)) rect = *old;
    return;
  }
  rect = r;
  Written();
  // The control follows last, as it is placed from the new rect.
  PlaceControl();
}

bool CAnnotWidget::OnLButtonDblClk(int mode, const KVOPoint& point) {
  (void)mode;
  if (!view || !HitTest(point)) return false;
  view->StopAutoScroll();
  EditProperties();
  return true;
}

void CAnnotWidget::EditProperties() {
  // A false answer from the host means nothing was changed, so nothing is read again or marked.
  // After a change the copies of the flags and the rectangle are taken from the record anew and
  // the look is rebuilt.
  if (!master || !master->GetHost()->EditWidgetProperties(this)) return;
  fieldFlags = ipAcroFormGetFlags(widget);
  IPDoc* doc = view ? view->GetDocument() : nullptr;
  if (IPPage* p = doc ? ipDocGetLoadedPage(doc, page) : nullptr) {
    if (const KVORect* r = ipAcroFormGetRect(widget)) rect = *r;
    if (ipAcroFormRegenerate(p, widget) != 0) kvoClearError();
  } else {
    kvoClearError();
  }
  if (!view) return;
  view->MarkModified();
  KVORect area = rect;
  area.left -= 4, area.bottom -= 4, area.right += 4, area.top += 4;
  view->Invalidate(page, area);
}

void CAnnotWidget::EnsureVisible() {
  if (!view || page < 0) return;
  KVORect c = ToClient(rect);
  KVORect window = view->VisibleClientRect();
  float cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
  float wx = (window.left + window.right) / 2, wy = (window.top + window.bottom) / 2;
  float halfW = (window.right - window.left) / 2, halfH = (window.bottom - window.top) / 2;
  // Only the centres count. In a window 800 wide, with its middle at 400, a widget centred at 850
  // is 450 away, more than the half width of 400, and is brought in. One that is partly cut off
  // but has its centre in view stays where it is.
  if (std::fabs(cx - wx) > halfW || std::fabs(cy - wy) > halfH) view->CentreArea(page, rect, 1);
}

bool CAnnotWidget::OpenLinkAddress() {
  if (!view || linkAddress.empty()) return false;
  // The scheme is checked before the question is asked, so the user is offered web and mail
  // addresses only.
  if (!widgetLinkAllowed(linkAddress)) {
    view->ShowMessage("This link is not opened: \"" + linkAddress + "\" is not a web or mail address.");
    return false;
  }
  if (!view->AskYesNo("This form button opens\n\n" + linkAddress + "\n\nDo you want to open it?")) return false;
  // A result above 32 counts as opened, as with ShellExecute.
  if (launchDesktopOpen(linkAddress) > 32) return true;
  // String 526.
  view->ShowMessage("For technical support use:\n\n" + linkAddress);
  return false;
}

void CAnnotWidget::DoAction() {
  actionKind kind = ipAcroFormGetActionType(widget);
  // Relies on the order of actionKind: the kinds from submit to hide have to stay together. Any
  // other kind is ignored.
  if (kind >= IP_ACTION_SUBMIT && kind <= IP_ACTION_HIDE) RunFormAction(kind);
}

void CAnnotWidget::RunFormAction(actionKind kind) {
  IPDoc* doc = view ? view->GetDocument() : nullptr;
  if (!doc) return;
  switch (kind) {
    case IP_ACTION_SUBMIT: {
      // A PDF submission sends the file on disk, so unsaved changes would be missing from it. The
      // other formats are exported from the open document and need no saving first.
      if (ipAcroFormGetSubmitFormat(widget) == kSubmitPDF && ipDocIsModified(doc)) {
        view->ShowMessage(tableText(
            790, "The Document has been modified.\nYou must save the document before you can submit the form."));
        return;
      }
      long status = 0;
      int code = SubmitForm(doc, widget, &status);
      // The host hears of every attempt that reached SubmitForm, failed or not, before the user
      // gets the message.
      if (master) {
        char* url = ipAcroFormGetSubmitURLStr(widget);
        master->GetHost()->FormSubmitted(url ? url : "", status, code);
        free(url);
      }
      if (code != 0) {
        view->ShowMessage(alertMessageText(tableText(792, "Unable to Submit Form"), true));
        kvoClearError();
      } else {
        view->ShowMessage(tableText(791, "The Form has been succesfully submitted."));
      }
      return;
    }
    case IP_ACTION_IMPORT: {
      int changed = 0;
      if (ipAcroFormExecuteImportAction(doc, widget, &changed) != 0) {
        view->ShowMessage(alertMessageText(tableText(782, "Unable to perform Form's Action."), true));
        kvoClearError();
      } else if (changed) {
        view->MarkModified();
        view->Invalidate(page, KVORect{});
        if (master) master->ReloadWidgetControls();
      }
      return;
    }
    case IP_ACTION_RESET:
      if (ipAcroFormExecuteResetAction(doc, widget) != 0) {
        view->ShowMessage(alertMessageText(tableText(782, "Unable to perform Form's Action."), true));
        kvoClearError();
      }
      view->MarkModified();
      view->Invalidate(page, KVORect{});
      if (master) master->ReloadWidgetControls();
      return;
    case IP_ACTION_HIDE: ExecuteHide(doc); return;
    default: return;
  }
}

void CAnnotWidget::ExecuteHide(IPDoc* doc) {
  IPPage* p = doc ? ipDocGetLoadedPage(doc, page) : nullptr;
  if (!p) {
    kvoClearError();
    return;
  }
  int32_t count = 0;
  // The array is allocated for the caller and freed at the end. A target without a widget in the
  // master still has its area repainted.
  HideTarget* targets = ipAcroFormExecuteHideAction(p, widget, &count);
  for (int32_t i = 0; targets && i < count; i++) {
    CAnnot* target = master ? master->FindWidget(targets[i].record) : nullptr;
    if (target) static_cast<CAnnotWidget*>(target)->SetState(targets[i].hide ? CAnnot::kHidden : CAnnot::kShown);
    if (const KVORect* r = ipAcroFormGetRect(targets[i].record)) {
      KVORect area = *r;
      area.left -= 4, area.bottom -= 4, area.right += 4, area.top += 4;
      if (view) view->Invalidate(page, area);
    }
  }
  if (targets && view) view->MarkModified();
  free(targets);
}

// ---- submission ----

char* ExportFormForSubmit(IPDoc* doc, IPAcroForm* record, int format) {
  // Returns the exported file's path in allocated memory that the caller frees, or null on
  // failure.
  return ipAcroFormExportToTempFile(doc, record, format);
}

std::string PrepareMailAttachment(IPDoc* doc, const char* path, const char* data, submitFormat format) {
  // A PDF, or a call without data, is attached as the file it already is. Otherwise the data is
  // written to a form.html in a new temporary folder that is registered with the document. An
  // empty result means failure.
  if (format == kSubmitPDF || !data) return path ? std::string(path) : std::string();
  char folder[KVO_PATH_SIZE];
  if (kvoTmpDirCreate(folder, sizeof folder) != 0 || ipDocAddTempFile(doc, folder) != 0) return std::string();
  std::string file = std::string(folder) + "/form.html";
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) {
    fail(62, "Unable to write " + file);
    return std::string();
  }
  bool written = fwrite(data, 1, strlen(data), f) == strlen(data);
  // fclose comes first in the test, so the file is closed in every case. Its result counts because
  // buffered bytes may fail to reach the disk only there.
  if (fclose(f) != 0 || !written || ipDocAddTempFile(doc, file.c_str()) != 0) {
    fail(62, "Unable to write " + file);
    (void)kvoUnlink(file.c_str());
    return std::string();
  }
  return file;
}

bool SendMailWithAttachment(const std::string& path, const std::string& subject, int* exitStatus) {
  // An empty path never reaches the mail program and is reported as 128. Both 0 and -1 count as
  // success.
  int status = path.empty() ? 128 : launchMailWithAttachmentWait(path, subject, kMailWaitMs);
  if (exitStatus) *exitStatus = status;
  return status == 0 || status == -1;
}

// Returns 0 or an error code that the caller can show. The HTTP status goes to status; it stays 0
// for a mail and for a failure before any exchange.
int SubmitForm(IPDoc* doc, IPAcroForm* record, long* status) {
  if (status) *status = 0;
  if (!doc) return fail(24, "Document invalid for Submit Action");
  if (!record) return fail(24, "Form element invalid for Submit Action");
  if (ipAcroFormGetActionType(record) != IP_ACTION_SUBMIT)
    return fail(14, "form Action incorrect, expected a Submit option");
  auto format = static_cast<submitFormat>(ipAcroFormGetSubmitFormat(record));
  char* url = ipAcroFormGetSubmitURLStr(record);
  // An old error is dropped here, so that the kvoErrorCode() tests below see only what this
  // submission caused.
  kvoClearError();
  if (!url || !*url) {
    free(url);
    // Nothing can be sent: said, not taken for a success.
    return fail(24, "The form's Submit action names no address");
  }
  std::string address = url;
  free(url);
  // An address is either mail or web, and one that is neither ends here, before any form data is
  // exported.
  bool mail = startsWith(address.c_str(), "mailto:");
  bool web = webAccessIsSecureUrl(address.c_str()) || webAccessIsPlainUrl(address.c_str());
  if (!mail && !web) return fail(14, "The form's Submit address \"" + address + "\" is not a web or mail address");
  CWebAccess access;
  access.AllowPlainHttp(true);  // the document's own address; https keeps every check
  access.SetCAFile(readProductRegValue("WebCAFile", ""));
  std::string reply;
  if (format == kSubmitHTML) {
    char* query = ipAcroFormGetSubmitQuery(doc, record);
    if (!query) {
      if (kvoErrorCode()) return kvoErrorCode();
      return 0;
    }
    int rc = 0;
    if (mail) {
      std::string attachment = PrepareMailAttachment(doc, nullptr, query, kSubmitHTML);
      int exit = 0;
      if (attachment.empty()) rc = kvoErrorCode() ? kvoErrorCode() : 62;
      else if (!SendMailWithAttachment(attachment, kMailSubject, &exit))
        rc = fail(62, "Unable to mail the form: xdg-email for " + attachment + " ended with " + std::to_string(exit));
    } else {
      int web = access.PostForm(address.c_str(), query, &reply);
      if (status) *status = access.LastStatus();
      // A last status of 0 means that no answer came, so the message carries the reply text
      // instead of a number.
      if (web != WEB_OK)
        rc = access.LastStatus()
                 ? fail(32, "Unable to connect to server: " + address + " answered with status " +
                                std::to_string(access.LastStatus()))
                 : fail(32, "Unable to connect to server: " + address + ": " + reply);
    }
    free(query);
    return rc;
  }
  std::string path;
  if (format == kSubmitPDF) {
    const char* own = ipDocGetPath(doc);
    if (!own || !*own) return fail(24, "The document has no file to submit");
    path = own;
  } else {
    // Any format left here other than XFDF is exported as FDF.
    char* exported = ExportFormForSubmit(doc, record, format == kSubmitXFDF ? kSubmitXFDF : kSubmitFDF);
    if (!exported) return kvoErrorCode() ? kvoErrorCode() : fail(62, "Unable to upload form");
    path = exported;
    free(exported);
  }
  if (mail) {
    std::string attachment = PrepareMailAttachment(doc, path.c_str(), nullptr, format);
    int exit = 0;
    if (!SendMailWithAttachment(attachment, kMailSubject, &exit))
      return fail(62, "Unable to mail the form: xdg-email for " + attachment + " ended with " + std::to_string(exit));
    return 0;
  }
  int rc = access.uploadFileMultipart(path.c_str(), address.c_str(), partHeader(path.c_str()), &reply, nullptr);
  if (status) *status = access.LastStatus();
  // The exchange completing is not enough: the server must have taken the form.
  if (rc != WEB_OK || access.LastStatus() != 200) {
    // Any status but 200 ends here, even when the exchange itself succeeded; without a status the
    // reply text gives the cause.
    if (access.LastStatus())
      return fail(62, "Unable to upload form: " + address + " answered with status " + std::to_string(access.LastStatus()));
    return fail(62, "Unable to upload form: " + address + ": " + reply);
  }
  return 0;
}

// ---- the form tools' band ----

void TaviFieldTracker::OnButtonDown(int keyFlags, const KVOPoint& client) {
  (void)keyFlags;
  // Emptied at each press, so that a drag that comes to nothing leaves no rectangle from the one
  // before.
  result_ = KVORect{};
  Begin(client);
}

void TaviFieldTracker::OnMouseMove(int keyFlags, const KVOPoint& client) { Move(keyFlags, client); }

void TaviFieldTracker::TrackTo(const KVOPoint& point, bool constrain) {
  if (!square_) {
    TaviMouseTracker::TrackTo(point, constrain);
    return;
  }
  float dx = point.x - anchor_.x, dy = point.y - anchor_.y;
  // The longer side decides and is cut to whole pixels, and each direction keeps its sign. From an
  // anchor at (100, 100), a pointer at (130, 49.3) gives a side of 50 and the corner (150, 50).
  float side = std::trunc(std::max(std::fabs(dx), std::fabs(dy)));
  KVOPoint p{anchor_.x + (dx < 0 ? -side : side), anchor_.y + (dy < 0 ? -side : side)};
  // OnButtonUp yields a rectangle only once this is set, so a plain click makes none.
  if (p.x != current_.x || p.y != current_.y) moved_ = true;
  current_ = p;
  // Runs from the anchor to the pointer, so its sides may be in reverse order until the band is
  // taken at the end.
  band_ = KVORect{anchor_.y, anchor_.x, p.y, p.x};
  if (view_) DrawBand();
}

int TaviFieldTracker::OnButtonUp() {
  IPDoc* doc = view_ ? view_->GetDocument() : nullptr;
  IPPage* p = doc && page_ >= 0 ? ipDocGetPage(doc, page_) : nullptr;
  if (!p) {
    kvoClearError();
    return 0;
  }
  // The page is fetched only to be sure it can be had, and is released at once. Returns 1 with the
  // band in result_, or 0 when there is no page or the pointer did not move.
  ipPageRelease(p);
  view_->StopAutoScroll();
  if (!moved_) return 0;
  EndFeedback();
  // The tracker works in the page's unrotated space already: the band only needs ordering.
  result_ = GetBand();
  KVORect area = result_;
  area.left -= kRepaintGrow, area.bottom -= kRepaintGrow, area.right += kRepaintGrow, area.top += kRepaintGrow;
  view_->Invalidate(page_, area);
  return 1;
}
