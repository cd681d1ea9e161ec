// Image properties list. Every text is appended through corvanAddProperty, which refuses texts
// beyond the list's size, so a large OPI dictionary cannot overrun it.
#include "corvan3/corvanImageProps.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipimage.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipstring.h"
#include "ipd/ipvisual.h"

namespace {

// Builds the label and value texts describing one image, followed by the entries of its OPI
// dictionary. corvanImageProperties allocates the pointer array and fills it in order;
// corvanAddProperty formats, copies and counts each text. For the dictionary, addOpiEntry is the
// callback of ipDictEnumContents and starts a new enumeration for each nested dictionary. All
// levels append to the same list and count through pointers, while indent and depth belong to a
// single level.
constexpr size_t kMaxPrefix = 250;

const char* T(const char* text) { return ipGStrTranslate(text); }

// Copying this struct copies the two pointers, so a nested walk still advances the caller's count.
// Only prefix and depth differ from level to level.
struct OpiWalk {
  char** list;
  int32_t* count;
  std::string prefix;
  IPDoc* doc;
  int depth;
};

// A value as one line of text.
std::string valueText(const IPObj* v) {
  char buffer[64];
  // A null pointer is treated as IP_NULL and ends in the default case, so callers need not test
  // the value first.
  switch (v ? v->type : IP_NULL) {
    case IP_NAME:
      return std::string("/") + ipNameGetStr(v->u.name);
    case IP_STRING: {
      const IPSTRING* s = v->u.string;
      std::string text;
      // Stops at 200 characters, and a null string gives an empty text. Bytes outside 32 to 126
      // become dots, so the bytes 65, 10, 66 read "A.B" and the result stays on one line.
      for (uint32_t i = 0; s && i < s->length && text.size() < 200; i++) {
        unsigned char c = s->bytes[i];
        text += c >= 32 && c < 127 ? static_cast<char>(c) : '.';
      }
      return text;
    }
    case IP_BOOL:
      return v->u.i ? "true" : "false";
    case IP_INT:
      snprintf(buffer, sizeof buffer, "%d", v->u.i);
      return buffer;
    case IP_REAL:
      snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v->u.r));
      return buffer;
    case IP_ARRAY:
      snprintf(buffer, sizeof buffer, "[%d entries]", ipArrayGetCount(v->u.array));
      return buffer;
    case IP_REF:
      return "indirect object";
    case IP_STREAM:
      return "stream";
    default:
      return "null";
  }
}

// Returns 0 to go on with the next entry and 1 to end the walk once a text could not be added.
int addOpiEntry(const char* key, IPObj* value, void* data) {
  auto* walk = static_cast<OpiWalk*>(data);
  if (*walk->count >= CORVAN_IMAGE_PROPS_MAX) return 1;  // the list is full: stop
  IPObj* v = value;
  if (v && v->type == IP_REF && walk->doc) {
    IPObj* resolved = ipDocGetObj(walk->doc, v->u.ref);
    // Only a reference to a dictionary is followed. Any other target leaves v as the reference,
    // which valueText shows as "indirect object".
    if (resolved && resolved->type == IP_DICT) v = resolved;
  }
  // Depths 0 to 7 descend. The limit also ends the recursion when a dictionary refers back to
  // itself.
  if (v && v->type == IP_DICT && walk->depth < 8) {
    if (!corvanAddProperty(walk->list, walk->count, "%s%s", walk->prefix.c_str(), key)) return 1;
    // The empty value keeps labels and values in step: the key takes a label's place and the
    // nested entries follow as pairs of their own.
    if (!corvanAddProperty(walk->list, walk->count, "%s", "")) return 1;
    OpiWalk inner = *walk;
    inner.prefix = walk->prefix + "  ";
    if (inner.prefix.size() > kMaxPrefix) inner.prefix.resize(kMaxPrefix);
    inner.depth++;
    int rc = ipDictEnumContents(v->u.dict, addOpiEntry, &inner);
    return rc == 1 ? 1 : rc;
  }
  if (!corvanAddProperty(walk->list, walk->count, "%s%s", walk->prefix.c_str(), key)) return 1;
  if (!corvanAddProperty(walk->list, walk->count, "%s", valueText(v).c_str())) return 1;
  return 0;
}

}  // namespace

char* corvanAddProperty(char** list, int32_t* count, const char* format, ...) {
  if (!list || !count || *count >= CORVAN_IMAGE_PROPS_MAX) return nullptr;
  // vsnprintf cuts longer output to 307 bytes plus the terminator, so the strcpy below copies a
  // text that is always terminated.
  char text[CORVAN_IMAGE_PROP_SIZE + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char* copy = static_cast<char*>(kvoMalloc(strlen(text) + 1, "Image attributes"));
  if (!copy) return nullptr;
  strcpy(copy, text);
  // The count moves only after the copy succeeded, so the slots below *count never hold null.
  list[(*count)++] = copy;
  return copy;
}

char** corvanImageProperties(IPPage* page, IPVis* image, int32_t* count) {
  *count = 0;
  char** list = static_cast<char**>(kvoCalloc(sizeof(char*) * CORVAN_IMAGE_PROPS_MAX, "Image attributes"));
  if (!list) return nullptr;
  IPImageInfo info = ipImageGetInfo(image);
  // The decoded samples' colour wins over the one stored with the image. Without either, the
  // channel count and with it the memory figure become 0.
  const IPColour* colour = info.samples ? &info.samples->colour : (image ? &image->u.image->colour : nullptr);
  int32_t channels = colour ? colour->count : 0;
  int32_t bits = ipImageGetBitsPerComponent(image);

  corvanAddProperty(list, count, "%s", T("Colour space"));
  corvanAddProperty(list, count, "%s", colour ? ipColourKindName(colour->kind) : "");
  corvanAddProperty(list, count, "%s", T("No of channels"));
  // The translated text is itself the format string, so a translation must keep the same
  // conversions in the same order.
  corvanAddProperty(list, count, T("%d channels"), channels);
  corvanAddProperty(list, count, "%s", T("Bits per sample"));
  corvanAddProperty(list, count, T("%d bits/channels"), bits);
  corvanAddProperty(list, count, "%s", "Size(pixels)");
  if (info.decodedWidth)
    corvanAddProperty(list, count, T("%dx%d px"), info.decodedWidth, info.decodedHeight);
  else
    corvanAddProperty(list, count, T("%dx%d px"), static_cast<int>(info.width), static_cast<int>(info.height));
  double dpiX = 0, dpiY = 0, inchesX = 0, inchesY = 0;
  ipImageGetDPI(page, image, &dpiX, &dpiY, &inchesX, &inchesY);
  corvanAddProperty(list, count, "%s", "Size(inches)");
  corvanAddProperty(list, count, T("%.2f(X), %.2f(Y)"), inchesX, inchesY);
  corvanAddProperty(list, count, "%s", "DPI");
  // Adding 0.5 before the cast rounds to the nearest whole number: 299.7 becomes 300.
  corvanAddProperty(list, count, T("%d(X), %d(Y)"), static_cast<int>(dpiX + 0.5), static_cast<int>(dpiY + 0.5));
  corvanAddProperty(list, count, "%s", "Memory");
  // Each row is rounded up to whole bytes before multiplying by the height. At 1 bit, 1 channel
  // and 10 x 100 pixels a row takes (10 + 7) / 8 = 2 bytes, 200 in all. The casts come first so
  // that the product is formed in 64 bits.
  uint64_t bytes = (static_cast<uint64_t>(bits) * static_cast<uint64_t>(channels) * info.width + 7) / 8 * info.height;
  double kilobytes = static_cast<double>(bytes) / 1024.0;
  // Up to 1024 bytes are shown as bytes, then kilobytes up to and including 1024.00, then
  // megabytes: 1536 bytes give "1.50 KBytes".
  if (kilobytes > 1024)
    corvanAddProperty(list, count, T("%.2f MBytes"), kilobytes / 1024.0);
  else if (bytes < 1025)
    corvanAddProperty(list, count, T("%d Bytes"), static_cast<int>(bytes));
  else
    corvanAddProperty(list, count, T("%.2f KBytes"), kilobytes);
  if (colour && colour->base) {
    corvanAddProperty(list, count, T("Sub-space format:%s, %d channels"), ipColourKindName(colour->base->kind),
                      colour->base->count);
    IPColour copy = *colour;
    if (ipColourLoadLookup(page, &copy) == 0 && copy.entryCount)
      corvanAddProperty(list, count, T("Clut:%d entries"), copy.entryCount);
    // A lookup table that cannot be loaded only drops the Clut text; its error must not stay
    // behind for the caller.
    kvoClearError();
  }
  if (ipImageIsInline(image)) {
    corvanAddProperty(list, count, "%s", T("Inline Image (not XObject)"));
  } else if (const char* filter = ipImageGetFilterName(image)) {
    corvanAddProperty(list, count, "%s", "Encoding");
    corvanAddProperty(list, count, "%s", filter);
  }
  corvanAddProperty(list, count, "%s", "Image mask");
  corvanAddProperty(list, count, "%s", ipVisGetSoftMask(image) ? "True" : "False");
  corvanAddProperty(list, count, "%s", "");
  corvanAddProperty(list, count, "%s", "");
  IPDict* opi = ipImageGetOPI(image);
  if (!opi) {
    corvanAddProperty(list, count, "%s", T("No OPI information found"));
  } else {
    OpiWalk walk{list, count, "", ipDictGetDoc(opi), 0};
    int rc = ipDictEnumContents(opi, addOpiEntry, &walk);
    // A return of 1 means the list filled up, which still counts as success. For any other code
    // the texts and the array are released here, so the caller has nothing to free.
    if (rc != 0 && rc != 1) {
      for (int32_t i = 0; i < *count; i++) free(list[i]);
      free(list);
      *count = 0;
      return nullptr;
    }
  }
  return list;
}
