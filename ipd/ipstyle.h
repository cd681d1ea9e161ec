// Named styles and the attribute store of the text layout. Every attribute set the layout keeps
// beyond one edit is a PDF dictionary: a galley's attributes, a text field's, a paragraph style,
// a bullet style. They are registered in the document's named styles (the private catalogue
// dictionary's NamedStyles: one array of style dictionaries per Type name) and found there
// again by key. A style dictionary may carry Parent (a dictionary or a reference to one): a key
// it lacks is looked up along the Parent chain and finally in the Layout attributes of the
// structure element it carries as StructDef. Values of type 139 are in-memory values
// (pointers, the loaded Font) that the writer leaves out.
//
// Styles live in the document (indirect dictionaries or direct ones inside the arrays);
// derived styles (with a Parent) are kept in the document's lists, in memory only. Lookups
// record no errors and accept null arguments (null, 0 or the neutral value). Editing thread
// only; nothing here locks.
#pragma once
#include <cstdint>

#include "global/kvoQuad.h"

struct IPDoc;
struct IPDict;
struct IPArray;
struct IPName;
struct IPObj;
struct IPParseContext;
struct IPFont;
struct IPMatrix;

// ---- registration (dictionaries met in page content) ----
// Registers a private attribute dictionary read from content: nothing without a Type name or a
// context; the page being parsed is marked as holding private layout, then by Type: Galley,
// Field, Para (error 3 "Name for para" without a Name, and the document's private structure is
// no longer trusted; with a page, the named Para resource is registered), TextAttribs (the
// parse's current text attributes), any other type appended to its array. 0 or the error.
int ipStyleRegister(IPParseContext* ctx, IPDict* dict);
// A galley dictionary from the page being parsed. Stored values are outside input: a Quad or
// BBox that is not 8 or 4 numbers, a NextPg/PrevPg that names no page, a NextID/PrevID that is
// no integer are dropped; an ID that is no usable integer, one already stored for another page,
// or any ID while the document forces new ones is replaced by a new ID (the chain links go).
// Pg becomes the page's index, the parse's current galley is the ID, the document's counter
// covers it, NextPg/PrevPg become page references; the dictionary is appended to Galley.
int ipStyleRegisterGalley(IPParseContext* ctx, IPDict* dict);
// Appends a reference to the field dictionary (made indirect when it is not) to Field.
int ipStyleRegisterField(IPDict* dict);
// A paragraph style: without Parent appended to Para; with one it becomes the parse's current
// paragraph style (ctx may be null), joins the document's derived paragraph styles and loses
// EditCount.
int ipStyleRegisterPara(IPParseContext* ctx, IPDict* dict);
// Registers the dictionary's Parent as a paragraph style when the Para array lacks it.
int ipStyleRegisterParent(IPParseContext* ctx, IPDict* dict);
// Appends the dictionary to the array of the type (as a reference when it is indirect) of the
// dictionary's document. 0 or the error.
int ipStyleArrayAppend(const char* type, IPDict* dict);
// NextPg and PrevPg of a galley dictionary: an integer page index becomes a reference to that
// page's object; an index naming no page is removed. 0 or the error.
int ipStyleLinkPagesToRefs(IPDoc* doc, IPDict* dict);

// ---- the store at open and save ----
// At open: NamedStyles of the private dictionary becomes the document's named styles (an empty
// dictionary when missing or no dictionary); the galley counter becomes the larger of MaxGID
// and the largest |ID| of the Galley array, which is then emptied (galley dictionaries come
// back from the page content). Returns 0.
int ipDocLoadNamedStyles(IPDoc* doc);
// Before a save, unless saving as final: the Galley entry becomes an in-memory value (not
// written, no longer found as an array); NamedStyles and MaxGID go into the private dictionary.
// 0 or the error.
int ipDocSaveNamedStyles(IPDoc* doc);
// 1 when the private ModDate and the Info ModDate are strings with equal 16-bit texts, else 0.
int ipDocLayoutIsCurrent(IPDoc* doc);
// With layout information stored (level non-zero) the Info ModDate is copied into the private
// dictionary, else the private ModDate is removed; nothing for a final save. 0 or the error.
int ipDocStoreLayoutDate(IPDoc* doc);

// ---- lookup ----
// The type's array, made empty under the type when missing (or not an array); null without a
// document or type, or when it cannot be made.
IPArray* ipDocGetStyleArray(IPDoc* doc, const IPName* type);
// The newest dictionary of the type (last entry first, references resolved) whose key has the
// value's type and equals it; for Para the derived paragraph styles are searched next, first to
// last. Null when none.
IPDict* ipDocFindStyle(IPDoc* doc, const char* type, const char* key, const IPObj* value);
// The stored galley dictionary of ID |id|, or null.
IPDict* ipDocFindGalleyDict(IPDoc* doc, int32_t id);
// The newest field dictionary (named style "Field") of a positive ID, or null.
IPDict* ipDocFindField(IPDoc* doc, int32_t id);
// Frees the document's indexes of galley and field dictionaries by ID.
void ipDocFreeStyleIndexes(IPDoc* doc);
typedef int (*IPStyleEnumFn)(const char* key, IPObj* value, void* user);
// fn("madeUpKey", entry, user) for each entry of the type's array, last to first; the first
// non-zero result stops the walk and is returned.
int ipDocEnumStyles(IPDoc* doc, const char* type, IPStyleEnumFn fn, void* user);
// The newest Para style without Parent whose in-memory Font is the font and whose FontSize is
// within 0.0005 of size.
IPDict* ipDocFindParaStyle(IPDoc* doc, IPFont* font, float size);
// The newest Bullet style that ipStyleEqualEntries finds equal to the dictionary.
IPDict* ipDocFindBulletStyle(IPDoc* doc, IPDict* dict);
// Every entry of dict matches style (looked up with inheritance): Name, references and
// in-memory values are skipped; FontName by the fonts' display names ignoring case; reals
// within 1.0; the rest by ipObjEqual; a key style lacks does not match.
int ipStyleEqualEntries(IPDict* style, IPDict* dict);
// Both have a Name (or a Parent's Name) and it is the same name.
int ipStyleSameName(IPDict* a, IPDict* b);

// ---- making styles ----
// The paragraph style for the font and size: the existing one, else a new indirect "PStyle%d"
// (the counter raised past every used name) with Type Para, FontSize, the font, LeadingMode Auto
// and Leading 1.2, registered. Null on failure.
IPDict* ParaStyle(IPDoc* doc, float size, IPFont* font);
// A new indirect dictionary with Name "<type><next number>" and Type the type; null on failure.
IPDict* ipDocNewNamedStyle(IPDoc* doc, const IPName* type);
// 1 + the largest positive ID of the type's dictionaries, else the array's count + 1; -1 for a
// null document or type.
int32_t ipDocNextStyleNumber(IPDoc* doc, const char* type);
// For a Para style: a new dictionary that is a sibling (the entries of a style with a Parent
// copied) or a child (Parent = the style), kept with the derived paragraph styles. Other types:
// ipStyleDerive. Null on failure.
IPDict* ipStyleDerivePara(IPDict* style);
// The style itself when it has a Parent, else a new child kept with the other derived styles.
IPDict* ipStyleDerive(IPDict* style);
// A local style to edit: with a Parent, a new child of that parent holding every entry of the
// style (reals rounded to thousandths); without, ipStyleDerivePara.
IPDict* ipStyleMakeEditable(IPDict* style);

// ---- typed access (inheritance through ipStyleLookup) ----
// The value and the dictionary holding it (own entry, the Parent chain, then the Layout
// attribute of the StructDef element); null when none. owner may be null.
IPObj* ipStyleLookup(IPDict* dict, const IPName* key, IPDict** owner);
IPObj* ipStyleGet(IPDict* dict, const char* key);
// Parent dictionary or null (clears the thread's error).
IPDict* ipStyleGetParent(IPDict* dict);
int ipStyleHasParent(IPDict* dict);
const char* ipStyleGetType(IPDict* dict);
// A string value as a new C text (tag "ipStyleGetStr", caller frees), null when no string.
char* ipStyleGetStr(IPDict* dict, const char* key);
// A name value's text, null when no name.
const char* ipStyleGetName(IPDict* dict, const char* key);
// An integer (or in-memory) value, else 0 / the default.
int32_t ipStyleGetInt(IPDict* dict, const char* key);
int32_t ipStyleGetIntDefault(IPDict* dict, const char* key, int32_t defaultValue);
// A number as a float, else 0.
float ipStyleGetReal(IPDict* dict, const char* key);
// Setters: 0 or the error (24 without a dictionary or key).
int ipStyleSet(IPDict* dict, const char* key, const IPObj* value);
int ipStyleSetStr(IPDict* dict, const char* key, const char* text);
int ipStyleSetNameValue(IPDict* dict, const char* key, const char* name);
int ipStyleSetInt(IPDict* dict, const char* key, int32_t value);
int ipStyleSetReal(IPDict* dict, const char* key, float value);
int ipStyleSetMemValue(IPDict* dict, const char* key, void* pointer);
// Fills Quad (made with 8 numbers when missing or malformed) from the quad's four points, in
// the stored order top-left, bottom-left, top-right, bottom-right.
int ipStyleSetQuad(IPDict* dict, const KVOQuad* quad);
void ipStyleRemoveTabOrder(IPDict* dict);
// FontName (the font's base name, at most 100 bytes) and the in-memory Font.
int ipStyleSetFont(IPDict* dict, IPFont* font);
IPFont* ipStyleGetFontValue(IPDict* dict);
// The in-memory Font; when missing and load is set, the font named by FontName is found among
// the document's fonts or loaded, and stored. Null when none.
IPFont* ipStyleFindFont(IPDict* dict, int load);
IPFont* ipStyleGetFont(IPDict* dict);

// ---- name tables ----
// Letter of an alignment name (Start L, Center C, End R, Justify F, JustifyAll A,
// JustifyRight f, Auto 0); null gives 'L'; a name not in the table gives 0.
int ipStyleAlignFromName(const char* name);
// Name of a letter; a letter not in the table gives "Start".
const char* ipStyleAlignName(int letter);
// CSS name of a letter; a letter not in the table gives "left".
const char* ipStyleCssAlignName(int letter);
// Paragraph control names: 1 "DeletePara", any other code "None".
const char* ipStyleControlName(int32_t code);
int ipStyleIsDeletePara(const char* name);

// ---- stored geometry ----
// Unless ModCount equals the document's geometry count: BBox and Quad transformed by the matrix
// and written back (a malformed one ends the step with 35), ModCount set. 0 or the error.
int ipStyleTransformGeometry(IPDoc* doc, IPDict* dict, const IPMatrix* m);
// The same for the stored galley dictionary of the ID (0 when none is stored).
int ipDocTransformStoredGalley(IPDoc* doc, int32_t id, const IPMatrix* m);
