// Form data files: the values of a document's form fields written out as FDF, XFDF or an HTML
// query string (name=value pairs joined with "&"). Every format is escaped as it must be: FDF
// names and strings in PDF syntax (parentheses and backslashes escaped, text outside ASCII as
// UTF-16BE hexadecimal strings, names with #xx escapes), XFDF texts and attributes as XML with
// element names reduced to XML name characters, query names and values percent-encoded. Lines
// end with CR LF. One thread per document.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPAcroForm;
struct IPArray;
struct IPDict;
struct IPDoc;
struct KVOBuffer;

// One field's value on its way out.
struct FormValue {
  char name[512];     // the field name's bytes, cut to 511
  char* value;        // UTF-8, owned (null for a multiple selection)
  char** values;      // UTF-8 texts of a multiple selection, owned, or null
  int32_t valueCount;
  int32_t kind;       // 1 button (the value is a state name), 2 text, 3 choice
  int32_t nameLength; // bytes of the name (a UTF-16 name holds zero bytes)
};

// Formats: 1 FDF, 2 XFDF, other values the HTML query.
constexpr int IP_FORM_FDF = 1;
constexpr int IP_FORM_XFDF = 2;
constexpr int IP_FORM_QUERY = 3;

// The page's values, record by record (see the selection rules at ipFieldListSelects); the
// caller frees them with ipFormValuesFree. Null and *count 0 for none.
FormValue* ipPageCollectFormValues(IPAcroForm* first, int32_t* count, int exclude, IPArray* fields, int32_t listCount,
                                   int withPush);
void ipFormValuesFree(FormValue* values, int32_t count);
// 1 when the record named name (widget dictionary for references) takes part: without a list
// only when exclude is 1; with a list when (exclude 0) an item names it or (exclude 1) none does.
// name is the field's name as text (UTF-8); an item names it with the same bytes or the same
// text in a PDF text string's encoding (UTF-16 with its mark, PDFDocEncoding).
int ipFieldListSelects(IPDict* widget, const char* name, IPArray* fields, int32_t listCount, int exclude);
// A new copy of the record's field name bytes (own name, else the nearest T), terminated.
char* ipAcroFormGetMatchName(const IPAcroForm* record);
// Copies it into the entry's name (cut to 511 bytes).
void ipAcroFormCopyMatchName(const IPAcroForm* record, FormValue* entry);
// Appends one page's entries to the buffer in the format; 0 or an error code.
int ipPageExtractFormToFDF(IPAcroForm* first, KVOBuffer* buffer, int format, int exclude, IPArray* fields,
                           int32_t listCount, int withPush);
// The whole form data as a new zero-terminated text (caller frees), or null (24 "Document
// invalid for Extract Form" for a null document, 4).
char* ipDocExtractForm(IPDoc* doc, int format, int exclude, IPArray* fields, int32_t listCount, int withPush);
// Writes it to path (the file is written only once the text is complete). 0, 24, or the open
// or write error.
int ipDocExtractFormToFile(IPDoc* doc, const char* path, int format, int exclude, IPArray* fields, int32_t listCount,
                           int withPush);
// The HTML query of the selected fields, push buttons included (caller frees); null with 24
// for a null document.
char* ipDocExtractFormQuery(IPDoc* doc, int exclude, IPArray* fields, int32_t listCount);

// Finds the FDF's Fields array by tokens: the first name /Fields outside strings and comments,
// the "[" after it and the "]" that closes it (brackets inside strings do not count). *start
// and *end bound the array text (end exclusive). 0, 35 "/Fields array missing from FDF file",
// or 12 "Unexpected keyword in FDF Fields array" for a bare word other than true, false, null
// and R inside it (the text is given to the interpreter only when it holds nothing else).
int ipFDFFindFieldsArray(const char* text, size_t length, size_t* start, size_t* end);
// Reads an FDF file into the fields: every dictionary of its Fields array with a T (name or
// string) and a V gives its value to every record of that field name on every page. 0, 24
// "Document invalid for Importt Form", 5, 35, 12, or a setter's error; *changed 1 when a field
// took a value. An empty file imports nothing.
int ipDocImportForm(IPDoc* doc, const char* path, int* changed);
