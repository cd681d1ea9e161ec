// The facts the image properties dialog lists for one image object of a page: label and value
// texts in a fixed order (colour space, channels, bits, sizes, resolution, memory, sub-space
// and lookup table, encoding, mask), then the entries of the image's OPI dictionary. The list
// holds at most CORVAN_IMAGE_PROPS_MAX texts; OPI entries beyond it are left out.
#pragma once
#include <cstdint>

struct IPPage;
struct IPVis;

constexpr int32_t CORVAN_IMAGE_PROPS_MAX = 100;
// Longest text of the list, in bytes without the terminator.
constexpr int32_t CORVAN_IMAGE_PROP_SIZE = 307;

// New array (tag "Image attributes") of new texts; *count gets their number. The caller frees
// the texts and the array. Null when memory runs out or the OPI dictionary cannot be read.
char** corvanImageProperties(IPPage* page, IPVis* image, int32_t* count);
// Formats one text (printf style, at most CORVAN_IMAGE_PROP_SIZE bytes) and appends it while
// the list has room. The new text, or null (full list or no memory).
char* corvanAddProperty(char** list, int32_t* count, const char* format, ...);
