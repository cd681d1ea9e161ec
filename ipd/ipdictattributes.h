// Typed dictionary attributes described in XML. The Attributes section of the product
// description lists, per element kind (images use "ImageAttributes"), one or more attribute
// sets; each child element of a set is one attribute whose element name gives its type
// ("Boolean", "Name", "String", "Integer", "Float", "Enum"), with a "key" (the PDF key), a
// "name" (the display name) and its default value as text; an "Enum" has a "type" and
// "Value" children. A dictionary names the set it follows under "KestuTypeName". This module
// builds an editable list of rows (ipDictAttrib) from a set and a dictionary, creates new
// dictionaries from a set, lists the valid type names, and writes edited rows back. Rows, their
// texts and their enumerator arrays are heap blocks owned by the list and freed together by
// ipDictAttribsFree; enumerator strings live in the document's object arena and names are the
// thread's interned names, so a list belongs to the thread that made it. Bad descriptions
// record 36 (35 for an unknown Enum type), missing arguments 10, a missing section 42.
#pragma once
#include <cstdint>

#include "ipd/ipfobject.h"

struct ezxml;
struct IPDict;
struct IPDoc;

// Rows one attribute set may hold, and "Value" children one Enum may hold: an attribute
// dialog lists a few dozen; the bounds keep a hostile description from making huge lists.
constexpr int32_t IP_DICT_ATTRIB_MAX_ROWS = 4096;
constexpr int32_t IP_DICT_ATTRIB_MAX_ENUMS = 4096;
// Strings of this many bytes or more are not shown as a row's value text.
constexpr uint32_t IP_DICT_ATTRIB_MAX_STRING = 512;

struct ipDictAttribEnum {
  IPObj value;      // a name, a string (object arena), an integer (Boolean, Integer) or a real
  char* name;       // display name (heap)
  uint8_t selected; // the "Value" carried a "selected" attribute
};

struct ipDictAttrib {
  char* key;        // PDF key (heap), null for an element that is not an attribute
  char* value;      // current value as text (heap), null when there is none
  uint8_t type;     // IPObj type code: 4, 2, 3, 5 or 6; 0 for no attribute
  char* name;       // display name (heap)
  int32_t enumCount;
  ipDictAttribEnum* enums;  // enumCount entries (heap), null for other types
};

// ---- building ----
// The attribute rows for the dictionary (caller frees with ipDictAttribsFree): the set of the
// kind named typeName (default: the dictionary's "KestuTypeName"; a name equal to the kind
// itself selects a lone unnamed set), or the first set when there is no type name. Null
// document, dictionary, section or kind: 10; no set at all without a type name: 36; a failing
// row: its code. Null without an error when no set has that type name or the set has no
// children. *count is set only when the list is returned.
ipDictAttrib* ipDictGetAttribsArray(IPDoc* doc, IPDict* dict, int32_t* count, ezxml* section,
                                    const char* kind, const char* typeName, const char* defaultName);
// Fills rows[index] from one child element of a set and the dictionary's current value. 0, 36
// for a missing "name", "key" or Enum part, 35 for an unknown Enum type, 28 beyond the
// enumerator bound, 4 when memory runs out. Elements that are not type words leave the row
// empty and give 0.
int ipDictAttribsAddRow(ipDictAttrib* rows, IPDoc* doc, IPDict* dict, ezxml* child, int32_t index,
                        const char* defaultName);
// Sets rows[index]'s key, display name (both copied), value text from the value, and its type
// to the value's type. 0 or 4.
int ipDictAttribsSetFromValue(ipDictAttrib* rows, const char* key, const IPObj* value, const char* name,
                              int32_t index);
// Frees the rows, their texts and enumerators; null is ignored.
void ipDictAttribsFree(ipDictAttrib* rows, int32_t count);

// ---- new dictionaries ----
// A new dictionary of the document holding the default of every attribute of the first set
// of the kind; null with the error recorded on any failure (10, 36, 35, 28, 4).
IPDict* ipKestuDictCreateFromXML(IPDoc* doc, const char* kind, ezxml* section, const char* defaultName);
// Puts the default of one attribute element into the dictionary; other elements are skipped.
// 0 or the error code.
int ipDictAttribsAddKey(IPDoc* doc, IPDict* dict, ezxml* child, const char* defaultName);

// ---- type names ----
// The type names the user may choose: the kind itself for a lone set, else every set's "name"
// attribute in order. The list (caller frees with free()) points into the XML tree and the
// kind text. *selected is the position of the dictionary's "KestuTypeName", else 0. Null with
// 42 when there is no set, 36 when a set of several has no name, 4 when memory runs out.
const char** ipDictAttribsGetValidTypes(const char* kind, ezxml* section, IPDict* dict, int32_t* count,
                                        int32_t* selected);

// ---- row access (index and position are the caller's; negative ones give null or 0) ----
const char* ipDictAttribsGetKey(const ipDictAttrib* rows, int32_t index);
const char* ipDictAttribsGetName(const ipDictAttrib* rows, int32_t index);
int ipDictAttribsGetType(const ipDictAttrib* rows, int32_t index);
int32_t ipDictAttribsGetEnumCount(const ipDictAttrib* rows, int32_t index);
const char* ipDictAttribsGetEnumName(const ipDictAttrib* rows, int32_t index, int32_t position);

// Setters copy the text (null clears) and free the old one: 0, or 4 when memory runs out.
int ipDictAttribsSetKey(ipDictAttrib* rows, int32_t index, const char* text);
int ipDictAttribsSetValue(ipDictAttrib* rows, int32_t index, const char* text);
int ipDictAttribsSetName(ipDictAttrib* rows, int32_t index, const char* text);
int ipDictAttribsSetEnumName(ipDictAttrib* rows, int32_t index, int32_t position, const char* text);
// Sets the row's value text from the enumerator with that display name. 0, 24 when the row
// has no such enumerator, 4 when memory runs out.
int ipDictAttribsSelectEnum(ipDictAttrib* rows, const char* displayName, int32_t index);
// The text to show for the row: the display name of the first enumerator whose value equals
// the value text, else the value text (null when there is none). Borrowed from the row.
const char* ipDictAttribsDisplayValue(const ipDictAttrib* rows, int32_t index);

// ---- writing back ----
// Writes the rows into the dictionary: first puts the dictionary under parentKey of the parent
// (when the parent has no dictionary there) and "KestuTypeName" = typeName (when given), then
// each row's value text converted by its type. Rows without a key or value text, and rows of
// other types, are skipped. 0, 10 for a null document or dictionary, or a failing put's code.
int ipDictAttribsApply(IPDoc* doc, IPDict* dict, ipDictAttrib* rows, int32_t count, const char* parentKey,
                       IPDict* parentDict, const char* typeName);
