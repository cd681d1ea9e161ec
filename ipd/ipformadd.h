// Adding form fields: the form dictionary, its default resources and the fonts in them, and
// the state names of new check boxes and radio buttons. One thread per document.
#pragma once
#include <cstdint>

struct IPDict;
struct IPDoc;

// The encoding of the form fonts (PDFDocEncoding codes) as PDF text.
extern const char* const IP_FORM_ENCODING_TEXT;

// The catalog's AcroForm; when missing a new empty indirect dictionary entered there. Null with
// the error on failure.
IPDict* ipDocGetOrCreateAcroForm(IPDoc* doc);
// Gives the form its default resources (Encoding PDFDocEncoding and Font Helv, each a new
// indirect object). 0 or the error.
int ipFormMakeDefaultDR(IPDoc* doc, IPDict* form);
// Parses the font text into a new indirect dictionary and enters it as DR Font name (replacing
// one of that name); with an encoding text, that becomes a new indirect encoding object the
// font refers to (and DR Encoding PDFDocEncoding when DR had no Encoding). The form must have
// DR. 0 or the error.
int ipFormAddFont(IPDoc* doc, IPDict* form, const char* name, const char* fontText, const char* encodingText);
// A new string (free()): the first key of AP N other than "off" in any case, else "Yes".
char* ipWidgetGetOnState(IPDict* widget);
// A new string (free()): "Choice" and the smallest n >= 1 that no kid of the widget's parent
// uses as an AP N entry; "Choice1" without a parent that has Kids.
char* ipWidgetGetDefaultName(IPDoc* doc, IPDict* widget);

struct IPAcroForm;
struct IPPage;
struct KVORect;

// What the caller gives a new field (colours 0-255, -1 in the first component for none).
struct FieldProperties {
  int32_t backColour[3];
  int32_t borderColour[3];
  int32_t borderWidth;       // -1 for none
  char fontResName[256];     // "Helv" by default
  uint32_t fontSize;         // 12 by default
  int32_t textColour[3];     // 0 0 0 by default
  uint32_t annotFlags;       // F
  int32_t readOnly;          // -1 not set, 0 no, other yes
  int32_t required;
  int32_t quadding;          // Q, -1 for none
  int32_t maxLen;            // 0 or -1 for none
  int32_t textFlags;         // -1 for none
  char appearanceFile[512];  // signature fields: a one-page PDF
  char checkStyle[100];      // ZapfDingbats character; empty for the default
  int32_t choiceFlags;       // -1 for none
};
// Properties with no colours, no border width, the default appearance and no flags.
void ipFieldPropertiesInit(FieldProperties* props);

// Kinds of the add operation.
constexpr int IP_ADD_PUSH = 1;
constexpr int IP_ADD_TEXT = 2;
constexpr int IP_ADD_COMBO = 3;
constexpr int IP_ADD_SIGNATURE = 5;
constexpr int IP_ADD_CHECK = 8;
constexpr int IP_ADD_RADIO = 9;
constexpr int IP_ADD_LIST = 10;

// A new field and widget on the page: the widget dictionary filled, its default appearance and
// (buttons, check boxes, radio buttons, text fields) appearances, and a record appended to the
// page's list with its changed flag set; the page is marked modified and as having new
// widgets (entered in Annots and Fields at the next save). A radio button joins the group of
// radioSource when that lies on the same page, else a new group. Null with the error.
IPAcroForm* ipAcroFormAddField(IPPage* page, const FieldProperties* props, int kind, const KVORect* rect,
                               IPAcroForm* radioSource);
// Fills a new widget dictionary (F, FT, MK, Ff, kind entries, T, Subtype, Type, P, Rect); the
// radio parent, when one was joined or made, in *radioParent. 0 or the error.
int ipWidgetFillDict(IPPage* page, IPDict* widget, const FieldProperties* props, IPDict* form, int kind,
                     const KVORect* rect, IPAcroForm* radioSource, IPDict** radioParent);
// A new radio group: DA "/ZaDb 0 Tf 0 g", FT Btn, Ff 0xC000, a new T and Kids [widget].
IPDict* ipRadioMakeParent(IPPage* page, IPDict* widget);
// DA and the appearances of a new widget (DR made first when the form has none). 0 or the error.
int ipWidgetSetAppearance(IPPage* page, IPDict* widget, const FieldProperties* props, IPDict* form, int kind,
                          const KVORect* rect, const char* checkStyle);
// "Word-PAGE-N": the first N that no top-level field and no widget record of the page uses. A
// new string (free()), or null.
char* ipFieldNewName(IPPage* page, int kind);
int ipFieldSetDV(IPDoc* doc, const char* text, IPDict* dict);
int ipFieldSetMaxLen(IPDict* dict, int32_t value);
// Enters the widgets of pages with new widgets in the page's Annots and the form's Fields
// (radio widgets by their group, once); widgets already listed there are skipped. 3
// "AcroForm missing from document" when there is no form.
int ipDocCommitWidgets(IPDoc* doc);
// A direct copy of the widget dictionary (for the clipboard); null with the error.
IPDict* ipAcroFormCopyDict(IPAcroForm* record);
int ipAcroFormHasKind(const IPAcroForm* record);
