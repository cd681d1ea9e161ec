// Adding form fields: the form dictionary, its default resources and the fonts in them, and
// the state names of new check boxes and radio buttons. One thread per document.
#pragma once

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
