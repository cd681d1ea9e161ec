// Form and image XObjects painted by Do during the page parse.
#pragma once
#include "ipd/ipcolor.h"
#include "ipd/ipfobject.h"
#include "ipd/ipmatrix.h"

struct IPVis;
struct IPName;
struct IPStream;
struct IPDoc;
struct IPPage;
struct IPFont;
struct IPArray;

// The graphics state in force at a form's Do, which the form's own content inherits: what it
// draws without setting its colours, line style or text state draws with these.
struct IPFormInherited {
  uint8_t recorded;  // 0 for a form made here, whose content sets what it uses
  IPColour fill, stroke;
  float lineWidth;  // the operand of w in force (user space at the Do)
  uint8_t lineJoin, lineCap, renderMode;
  float miterLimit;
  IPArray* dash;  // null for a solid line
  float dashPhase;
  IPFont* font;  // null when no font was selected
  float fontSize, charSpacing, wordSpacing, horizScaling, leading, rise;
};

// What a form group keeps of its form: the stream, the resource name it was drawn under, the
// CTM at the Do and the state the form inherits there.
struct IPFormRecord {
  IPStream* stream;
  IPName* name;
  IPMatrix ctm;
  IPFormInherited inherited;
  uint8_t modified;
  // Its stream shows what its objects cannot write back (text without a usable font): the form
  // is only ever drawn by reference, as it stands.
  uint8_t kept;
  IPDict* writing;  // while its stream is written again: the Resources of the new stream
};

IPFormRecord* ipFormGetRecord(const IPVis* group);
// Marks the innermost form being run in the page's parse as kept: 1, or 0 when no form is
// being run (the page's own content holds what cannot be written back).
int ipFormKeepCurrent(IPPage* page);
// Whether a form of the page is kept (ipFormKeepCurrent), and whether one of them was changed or
// holds field text: such a page cannot be written again without losing what the form shows.
int ipPageHasKeptForm(const IPPage* page);
int ipPageKeptFormChanged(const IPPage* page);
// Runs the form nested in the parse under a new form group (out, may be null). 20 "Too many
// nested forms" past 50 nested forms, else the interpreter's result.
int ipFormRun(IPParseContext* ctx, IPStream* stream, IPName* name, IPVis** out);
// Runs the form's stream through the page's parse context (the page's change identifier kept):
// the interpreter's result; 0 when the stream cannot be reset (the form draws nothing).
int ipFormRunStream(IPPage* page, IPStream* stream);
// Opens a clip group whose clip path is the form's BBox under the CTM in force (even-odd, no
// painting), in front of the objects the form will draw: the group, or null when the form has
// no usable BBox, a path is under construction, or an allocation fails (nothing is left then).
IPVis* ipFormAddBBoxClip(IPPage* page, IPDict* form);
// Applies the form stream's Matrix (its inverse with undo set) to the shading paths of the shade
// groups among the form group's children and inside its clip groups. 0 or the error (19 for a
// matrix that cannot be inverted, 12 for a malformed one).
int ipFormApplyMatrixToShadings(IPVis* group, int undo);
// Do: a form is run, an image becomes an image object, an unknown name or other kind is
// skipped.
int ipOpDo(IPParseContext* ctx);

// ---- changed forms ----
// Marks every form group enclosing the object changed (not while ipGetFormEditFlag is set).
void ipFormMarkModified(IPVis* vis);
// Clears the changed mark of every form group of the page.
void ipPageClearFormModified(IPPage* page);
// The nearest form group enclosing the object, or null.
IPVis* ipVisGetEnclosingForm(const IPVis* vis);
// The Resources of the form's stream (of its new stream while that is written), or null.
IPDict* ipFormGetResources(const IPVis* group);
// Stores the pending resource names of the form's Resources. 0 or the error.
int ipFormFlushTmpResources(const IPVis* group);
// The tests that decide how a changed form is saved: a widget's appearance; a stream with a
// Group entry; an ExtGState stack whose constant opacities multiply to other than 1; text
// with a field identifier (an integer FID in its attributes). A plain form is written as
// page content in place: not plain are unlocked widget, transparency-group or translucent
// forms, and forms holding field text.
int ipFormIsWidget(const IPVis* group);
int ipFormHasGroup(const IPVis* group);
int ipFormIsTranslucent(const IPVis* group);
int ipFormHasFieldText(const IPVis* group);
int ipFormIsPlain(const IPVis* group);
// Registers the object (a dictionary or stream, by reference) as a pending resource of the
// category in the Resources of the nearest enclosing form that is not plain, else of the
// page; the name carries the 1-based page number ("XObject3-0"). 0 or the error.
int ipFormAddTmpResource(IPPage* page, IPVis* vis, const IPObj* value, const char* category, IPName** name);
// The name under which the form stream's Resources hold the ExtGState value, or null.
const char* ipFormFindExtGStateName(IPDict* formDict, const IPObj* extGState);
// The name of the dictionary as a resource of the category in the Resources of the nearest
// enclosing form of the object that is not plain, else of the page's; null when it has none.
const char* ipFormFindResourceName(IPPage* page, IPVis* vis, IPDict* dict, const char* category);
// The name of the value in the nearest editable enclosing form's Resources, else through the
// forms being read and the page (ipPageFindResourceName); null when none.
const char* ipFormFindResourceNameByValue(IPPage* page, IPVis* vis, const IPObj* value, const char* category);
// The name of a pending entry holding the packed reference in the nearest editable enclosing
// form's Resources, else in the page's; null when none.
IPName* ipFormFindTmpResourceName(IPPage* page, IPVis* vis, uint32_t ref, const char* category);
// The stream dictionary of the form XObject of that name: the XObject categories of the
// editable enclosing forms, innermost first, then the page's; null when none.
IPDict* ipFormFindXObject(IPPage* page, IPVis* vis, const IPName* name);
// Whether the dictionary is one of the form dictionaries being read or the Resources of one.
int ipPageIsStackedResources(const IPDict* dict, const IPPage* page);
// Writes a changed form's stream again from its group: a new stream with the old one's
// entries (Filter, Length and DecodeParms made anew), BBox the group's box, Matrix the
// identity (the objects are in page space), registered under a new name (pending) in the
// nearest enclosing form that is not plain, or the page. The group draws the new stream. 0
// or the error (the old stream stays).
int ipFormModifyStream(IPPage* page, IPVis* group);
// Writes the objects from first up to stop into the stream's data (its Resources name them).
// 0 or the error.
int ipFormCreateContentStream(IPPage* page, IPStream* stream, IPVis* first, IPVis* stop);
// Gathers a run of sibling objects (first .. last) under a new form group drawing a form
// XObject: an existing stream (which must have a Name) is registered in the resources and
// scaled from its BBox onto the objects' box; else a new form is written from the objects
// (with origin set, moved so that its box starts at 0 0, the group's matrix moving it back)
// and registered as a pending XObject. The group, or null with the error.
IPVis* ipFormCreateFromObjects(IPDoc* doc, IPPage* page, IPDict* resources, IPVis* first, IPVis* last,
                               IPStream* existing, int origin);
