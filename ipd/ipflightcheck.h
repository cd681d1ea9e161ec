// Flight check: inspects a document before output and lists its problems as result records that
// the interface shows and can jump to: images that are neither CMYK nor gray and images below
// 300 dpi (full mode), and text boxes whose text does not fit or whose automatic fitting changed
// the text size by more than 10 %. A portfolio is checked member by member.
// One thread per document.
#pragma once
#include <cstdint>

#include "global/kvoQuad.h"

struct IPDoc;
struct IPPage;
struct IPVis;
struct KVOBuffer;

// Result kinds.
constexpr int32_t IP_FC_NOT_CMYK = 0;
constexpr int32_t IP_FC_LOW_RESOLUTION = 1;
constexpr int32_t IP_FC_OVERSET = 2;
constexpr int32_t IP_FC_AUTOFIT = 3;
constexpr int32_t IP_FC_KINDS = 4;
// Resolution below which an image is reported, in dots per inch.
constexpr float IP_FC_MIN_DPI = 300.0f;
// Size change of automatic fitting above which a text box is reported (a fraction).
constexpr float IP_FC_AUTOFIT_LIMIT = 0.1f;

struct IPFlightCheckItem {
  IPDoc* doc;
  uint32_t serial;
  KVOQuad quad;
  int32_t type;
  int32_t groupKind;
  int32_t page;
  int32_t kind;
  int32_t value;
  char label[32];
};

// Called with (user data, page index): before a page is checked, and after a page the check
// loaded itself (second, then third).
struct IPFlightCheckHooks {
  void* user;
  void (*before)(void* user, int32_t page);
  void (*afterLoaded)(void* user, int32_t page);
  void (*afterReleased)(void* user, int32_t page);
};

struct IPFlightCheck {
  int32_t mode;  // 1: text boxes only; 0: images too
  KVOBuffer* records;
  IPFlightCheckItem* list;  // the records' data after the run
  int32_t count;
  IPFlightCheckHooks* hooks;
  int32_t counts[IP_FC_KINDS];
};

// An empty list in mode 0; null when memory runs out.
IPFlightCheck* ipFlightCheckCreate(void);
// Checks the document (through its top portfolio for a member; a portfolio through its members)
// into a new list in mode 1. The list when the check failed or found records (free it); null
// when it succeeded without records.
IPFlightCheck* ipFlightCheckRun(IPDoc* doc, int loadPages, IPFlightCheckHooks* hooks);
// Checks into the given list (its mode decides the image checks). 0 or the error.
int ipFlightCheckDoc(IPFlightCheck* fc, IPDoc* doc, int loadPages);
void ipFlightCheckFree(IPFlightCheck* fc);
// Record n, or null when out of range.
IPFlightCheckItem* ipFlightCheckGetItem(IPFlightCheck* fc, int32_t n);
// Records of a kind; -1 for no list.
int32_t ipFlightCheckGetKindCount(IPFlightCheck* fc, int32_t kind);
// The kind's text (translated); kind 3 is formatted into a shared buffer the next call overwrites.
const char* ipFlightCheckItemText(const IPFlightCheckItem* item);
// The first object in drawing order with the record's type (and group kind) whose quad equals
// the record's (each point within 0.0005); null when absent.
IPVis* ipFlightCheckFindObject(IPPage* page, const IPFlightCheckItem* item);
// The size change of automatic fitting in percent (rounded), or 0 when it is within the limit:
// shrinking counts first, then growing.
int32_t ipFlightCheckSizeChange(int shrinkAllowed, int growAllowed, float scale);
// Image checks of one object: whether its colour space is CMYK-like or gray-like, and its
// effective resolution (dots per inch across and up).
int ipFlightCheckImageColourOK(IPPage* page, IPVis* image);
// The colour space of an image object read from its dictionary (ColorSpace or CS; the fill
// colour for a stencil mask); kind 0 when it names none. 0 or the parse's error.
struct IPColour;
int ipImageGetColourSpace(IPPage* page, const IPVis* image, IPColour* out);
void ipFlightCheckImageDpi(const IPVis* image, float* horizontal, float* vertical);
