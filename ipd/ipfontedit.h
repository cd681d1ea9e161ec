// Font lists: flat arrays of FontListEntry records (the document font list and the installed
// font list), their creation, release, order and accessors. An entry owns its filePath,
// family, subFamily, displayFamily and usedChars; its font belongs to the document.
#pragma once
#include <cstdint>

struct IPDict;
struct IPFont;
struct IPStream;
struct KVOBuffer;
struct RawFontStruct;

struct FontListEntry {
  char name[128];
  IPDict* fontDict;
  IPFont* font;
  IPStream* fontProgram;
  RawFontStruct* rawFont;
  KVOBuffer* usedChars;
  int32_t usedCharCount;
  char* filePath;
  int32_t reserved;
  char* family;
  char* subFamily;
  char* displayFamily;
  int32_t symbolic;
  char displayName[128];
  char tempFile[512];
  int32_t mappableCount;
  int32_t faceIndex;
  int32_t fromResourcePage;
  int32_t styleBits;
  uint8_t styleBitsValid;
};

// Style codes and their names.
enum IPFontStyle { IP_STYLE_REGULAR = 0, IP_STYLE_BOLD = 1, IP_STYLE_ITALIC = 2, IP_STYLE_BOLD_ITALIC = 3 };
const char* ipFontStyleName(int style);

// A zeroed list of count entries; null for count 0 (or with error 4).
FontListEntry* ipFontListCreate(int32_t count);
// Frees the entries' owned texts and buffers, deletes their temporary files, then the array.
void ipFontListFree(FontListEntry* list, int32_t count);
// Order: empty names last, then names beginning with "."; others by name ignoring case.
int ipFontListCompare(const FontListEntry* a, const FontListEntry* b);
void ipFontListSort(FontListEntry* list, int32_t count);
FontListEntry* ipFontListGetEntry(FontListEntry* list, int32_t n);
const char* ipFontListEntryGetPath(const FontListEntry* entry);
