// Text replacement: selected text replaced by new text (a plain string or styled chars), or
// restyled in place, for find-and-replace, the document engine's replace, the translation
// import and paste-with-formatting. One request record carries the new text, optional font,
// size, style, colour and spacing overrides, the reflow mode and alignment, and a log of what
// was replaced. ipTLReplace inserts the new text after the old, deletes the old, selects the
// new, gives it the spacing of the text it replaced and, for a one-line replacement that is
// not reflowed, keeps the line's alignment by shifting the new text. Also the name tables of
// reflow modes, letter case and edit types. Editing thread only.
#pragma once
#include <cstdint>

#include "ipd/ipcolor.h"
#include "ipd/iptlinsert.h"

struct IPFont;
struct IPName;
struct IPTLSelection;
struct KVOBuffer;
struct tline;

struct IPReplaceInfo {
  char16_t* text;            // new text (the caller's); null with null chars: attributes only
  IPInsertCharInfo* chars;   // new styled chars ended by a code-0 entry, used instead of text
  IPFont* font;              // target font, or the font found for family
  char fontName[256];        // name used to note a font loaded from disc
  char family[512];          // target family (takes precedence over font)
  int32_t weight;            // 0 Normal, 1 Bold, 2 Italic, 3 Bold Italic; -1 none
  float size;                // target size; 0 none
  IPColour fill;             // new fill colour (kind 0: none)
  void* fillOwner[3];        // kept for the callers
  IPColour stroke;           // new stroke colour (kind 0: none)
  void* strokeOwner[3];      // kept for the callers
  int32_t removeStroke;
  int32_t removeFill;
  uint8_t ownerFlag;         // kept for the callers
  int32_t align;             // 'L', 'C' or another letter; 0 none
  int32_t reflowMode;        // 0 "Text", 1 "Line", 2 "Para"
  int32_t editType;          // kept for the callers (the find engine's state)
  void* findState;           // kept for the callers
  void* ownerBlock;          // freed with the record
  void* ownerData;           // kept for the callers
  uint8_t charSpaceGiven, wordSpaceGiven, scaleGiven;
  float charSpace, wordSpace;  // per mille of the scaled size
  float horizScale;            // percent
  int32_t ownerValue;          // kept for the callers
  uint8_t done;                // set when the replacement applied its attributes
  void* ownerPointer;          // kept for the callers
  KVOBuffer* log;              // fixed-size log entries
  void* callback;              // the find engine's and the dialogs' hooks (not called here)
  void* userData;
};

// A log entry: kind 1 a replaced selection (unused field, -1, a copy of the new text's
// selection); kind 2 an item noted by the document engine (its item and node).
struct IPReplaceLogEntry {
  int32_t kind;
  int32_t unused;
  int32_t value;
  int32_t item;
  int32_t node;
  int32_t a, b;
  tline* line;
  IPVis* first;
  IPVis* last;
  int32_t count;
};

// ---- the request record ----
IPReplaceInfo* ipReplaceInfoCreate(void);
void ipReplaceInfoFree(IPReplaceInfo* info);
// Appends a kind-1 (kind-2) entry; 0 or the current error code.
int ipReplaceInfoLogSelection(IPReplaceInfo* info, const IPTLSelection* sel);
int ipReplaceInfoLogItem(IPReplaceInfo* info, int32_t item, int32_t node, int32_t a, int32_t b);
int32_t ipReplaceInfoLogCount(const IPReplaceInfo* info);
// The n-th entry, null out of range.
IPReplaceLogEntry* ipReplaceInfoLogGet(IPReplaceInfo* info, int32_t n);
void ipReplaceInfoLogClear(IPReplaceInfo* info);
// Reflow mode and alignment from the field the first selected char belongs to ("ReflowMode"
// shared by the selection, "Align").
void ipReplaceInfoFromField(IPTLSelection* sel, IPReplaceInfo* info);

// ---- replacing ----
// 0 or the current error code; on success the selection covers the new text. A failure after
// the new text was inserted removes it again (the old text stays as it was).
int ipTLReplace(IPTLSelection* sel, IPReplaceInfo* info);
// The record's size, family, font, weight and colours applied to the selection; changed
// (may be null) says whether a size or font changed. 0 or the error code.
int ipTLReplaceAttributes(IPTLSelection* sel, IPReplaceInfo* info, int* changed);
// Applies one styled char's style (bits 1 bold, 2 italic, 4 strike-through, 8 subscript,
// 0x10 superscript, 0x20 underline; a paragraph mark's low bits its alignment) to the char
// just inserted from it.
// (A paragraph mark without alignment bits keeps its paragraph's alignment.)
void ipTLApplyInsertStyle(tline* line, IPVis* ch, const IPInsertCharInfo* info);
// The style bits of a char as a record gives them (face, decorations, rise's sign).
uint16_t ipTLCharInsertStyle(const IPVis* ch);
// The style bits that keep the look of the char that text typed at the position copies.
uint16_t ipTLInsertStyleAt(tline* line, int32_t index);
// Bidirectional text is on and the codes before the code-0 entry are not all left-to-right.
bool ipInsertCharsNeedBidi(const IPInsertCharInfo* chars);
int32_t ipInsertCharsLength(const IPInsertCharInfo* chars);

// ---- name tables ----
const char* ipTLReflowModeName(int32_t mode);
int32_t ipTLReflowModeFromName(const IPName* name);
const char* ipTLCaseName(int32_t mode);
int32_t ipTLCaseFromName(const IPName* name);
const char* ipTLEditTypeName(int32_t type);
int32_t ipTLEditTypeFromName(const IPName* name, int32_t fallback);
