// The view-side object of one form-field widget (CAnnotWidget): its kind and flags as the
// engine read them, the address of a link button, its clicks (link buttons open their address
// after the user agrees, icon and push buttons run their action, double clicks open the field
// properties), scrolling itself into view, and the push buttons' form actions: submission over
// HTTP (urlencoded or a multipart upload) or by mail, import, reset, hide and show. Also the
// form tools' band (TaviFieldTracker). A submission succeeds only on HTTP status 200 (or the
// mail program's exit 0); https is checked as always, plain http only for a form's own
// address; every failure leaves the reason as the thread's error. GUI-free: messages and
// questions go to the tool view.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "windows/source/tavi/AnnotMaster.h"

struct IPAcroForm;
struct IPDoc;

// What a widget's action does: the engine's IP_ACTION_* (0 none, 1 SubmitForm, 2 ImportData,
// 3 ResetForm, 4 Hide, 5 JavaScript, 6 any other).
using actionKind = int32_t;
// The data a submit action sends (from its Flags).
enum submitFormat : int { kSubmitFDF = 1, kSubmitXFDF = 2, kSubmitHTML = 3, kSubmitPDF = 4 };

// The live control a widget lays over its rectangle so that the field is filled in place (the
// program's WidgetField family; the headless host makes none). The widget owns it.
class CWidgetControl {
 public:
  virtual ~CWidgetControl() = default;
  // The control covers the client rectangle {top, left, bottom, right}.
  virtual void Place(const KVORect& client) = 0;
  // Shows or hides the control (and its inner control).
  virtual void ShowControl(bool show) = 0;
  // Whether the control is shown and covers the client point.
  virtual bool TakesPoint(const KVOPoint& client) const = 0;
  // Takes the keyboard focus; the widget scrolls into view.
  virtual void FocusAndReveal() = 0;
  // Shows the field's value again (after a refused write, a reset or an import).
  virtual void Reload() = 0;
  // Whether the inner control has the keyboard focus or a text is being edited.
  virtual bool IsEditing() const = 0;
  // A text typed but not yet written is written now (before a save), the focus left alone.
  virtual void CommitEdit() {}
};

class CAnnotWidget : public CAnnotMovableRect {
 public:
  CAnnotWidget(CAnnotMaster* master, TaviToolView* view, IPAcroForm* record, int page);
  ~CAnnotWidget() override;
  bool Draw(CAnnotDC* dc) override;
  bool OnContextMenu(int mode, const KVOPoint& point) override { (void)mode, (void)point; return false; }
  // A double click on the widget opens its properties.
  bool OnLButtonDblClk(int mode, const KVOPoint& point) override;
  // Link buttons open their address; icon buttons, and push buttons under the hand tool, run
  // their action; the form tools select the widget.
  bool OnLButtonDown(int mode, const KVOPoint& point) override;
  bool OnLButtonUp() override;
  // After a drag with a form tool: the field takes the rectangle it was moved or resized to.
  void OnMoved() override;
  // The annotation and form tools (modes 24-30) move and resize widgets, not signature fields.
  bool CanStartTrack(int mode) override;
  // The live control shown (hand tool) or hidden.
  void EnableControl(bool enable);
  // ---- the live control ----
  // Whether the field kind has a live control: push buttons, check boxes, radio buttons, text,
  // combo and list boxes.
  bool WantsControl() const;
  // Destroys the live control and makes it afresh at the view's current scale (none without a
  // host that makes them), placed, shown while enabled.
  void MakeControl();
  void DestroyControl();
  // The control follows the widget's rectangle on the screen (moved only when it changed).
  void PlaceControl();
  CWidgetControl* GetControl() const { return control_; }
  // The widget's state (CAnnot::State): a hidden widget hides its control.
  void SetState(int value);
  // Text fields and push buttons take Tab only with a live control that edits (not read-only).
  bool HasEditControl() const;
  // The next widget of the page's tab order with a live control (backwards: the previous one),
  // or null.
  CAnnotWidget* NextWidget(bool backwards);
  // The field's tip: its tooltip (TU), for a radio button without one its on state's name,
  // else the field's name.
  std::string TipText() const;
  // The field's name (UTF-8).
  std::string FieldName() const;
  // Whether the user may change the field's value: not read-only, and the document lets forms
  // be filled (or commented). A refusal is told, naming the field, when tell is set.
  bool CanFill(bool tell);
  // The value written into the document; false when refused or when the engine failed (the
  // user told, naming the field and the cause; the document not marked modified): the control
  // shows the field's value again. The widget's look is rebuilt and repainted on success.
  bool WriteText(const std::u16string& text);
  bool WriteChecked(bool on);
  bool WriteChoice(int32_t index, const std::u16string& text);
  bool WriteSelection(const std::vector<std::u16string>& texts);
  // Radio buttons: the widgets of the other kids of the field (loaded once, dropped with
  // ClearSiblings or when a sibling goes; ReloadSiblings also has the engine read the kids
  // again), and those that are on turned off.
  void LoadSiblings();
  void ReloadSiblings();
  void ClearSiblings();
  void ClearCheckedSiblings();
  const std::vector<CAnnotWidget*>& Siblings() const { return siblings_; }
  // The properties sheet; after its OK the widget takes the field's flags again, its
  // appearance is built afresh and its area repainted.
  void EditProperties();
  // Centres the widget in the window when its centre lies more than half the window's size
  // from the window's centre.
  void EnsureVisible();
  // What a push button does when pressed: its form action (actionKind 1-4), else nothing.
  void DoAction();
  // Runs a form action (1 submit, 2 import, 3 reset, 4 hide) and tells the user the outcome.
  void RunFormAction(actionKind kind);
  // Hides and shows the targets of the widget's hide action on its page.
  void ExecuteHide(IPDoc* doc);
  // Opens the link button's address with the desktop's opener after the user agreed (only
  // http, https and mailto addresses; others are refused, naming them). True when started.
  bool OpenLinkAddress();

  int fieldKind = 0;        // fieldKind, with 7 link button and 11 icon button
  uint32_t fieldFlags = 0;  // Ff
  std::string linkAddress;  // a link button's address
  bool pressed = false;
  bool enabled = false;

 private:
  // The refusal or failure of a write told, naming the field; false.
  bool Refused(const std::string& cause);
  // After a write: the look rebuilt, the area repainted, the view marked modified.
  void Written();
  CWidgetControl* control_ = nullptr;
  KVORect placed_{};
  bool siblingsLoaded_ = false;
  std::vector<CAnnotWidget*> siblings_;
};

// A link button's address as it is opened: an address with a scheme unchanged, a bare one
// ("example.org") with "http://" before it.
std::string widgetLinkAddress(const char* text);
// Whether the address may be handed to the desktop's opener: http, https or mailto.
bool widgetLinkAllowed(const std::string& address);

// Sends the form data that the widget's submit action selects to the action's address: 0 on
// success, else the code recorded for the thread (24 no document, field or address, 14 not a
// submit action or an address of another scheme, 32 the server refused or could not be
// reached, 62 the upload or the mail failed). *status (may be null) gets the HTTP status.
int SubmitForm(IPDoc* doc, IPAcroForm* record, long* status = nullptr);
// The selected fields as FDF (1) or XFDF (2) in a new temporary file of the document; new path
// (caller frees with free()) or null.
char* ExportFormForSubmit(IPDoc* doc, IPAcroForm* record, int format);
// The file to attach to a mail: the document's own file for PDF (4), the HTML query written
// to "form.html" in a fresh temporary folder, else the exported file itself (its format's
// extension kept). "" on failure.
std::string PrepareMailAttachment(IPDoc* doc, const char* path, const char* data, submitFormat format);
// Opens the mail composer with the attachment and subject; true when the composer took it
// (exit 0, or still open after the wait). *exitStatus (may be null) gets the exit status.
bool SendMailWithAttachment(const std::string& path, const std::string& subject, int* exitStatus = nullptr);

// The form-field tool's band while it is dragged: the widget kind it makes, a square band for
// check boxes and radio buttons (and with Shift held for the others).
class TaviFieldTracker : public TaviMouseTracker {
 public:
  TaviFieldTracker(TaviToolView* view, int page, uint8_t fieldKind, bool square)
      : TaviMouseTracker(view, page), fieldKind_(fieldKind), square_(square) {}
  // The button went down at a client point: the band starts there (snapped to the guides).
  void OnButtonDown(int keyFlags, const KVOPoint& client);
  // The pointer moved with the button held (key flags: 4 Shift): with Shift the band's width
  // is the whole units of its height; check boxes and radio buttons get a true square (below).
  void OnMouseMove(int keyFlags, const KVOPoint& client);
  // A square band follows the pointer's larger distance, whole units on both sides (a check
  // box of a width from the height and a height from the pointer would not be square).
  void TrackTo(const KVOPoint& point, bool constrain) override;
  // The button came up: 1 with a band drawn (the result rectangle set, the band's area grown
  // by 8 points repainted), 0 after a click or without the page.
  int OnButtonUp();
  // The finished band in the page's unrotated space, normalised.
  const KVORect& GetResult() const { return result_; }
  uint8_t GetFieldKind() const { return fieldKind_; }

 private:
  uint8_t fieldKind_;
  bool square_;
  KVORect result_{};
};
