// Arrow heads on stroked lines of the page content: a line and its heads live in a group of
// kind 8 ("Arrows") whose dictionary records the start and end styles ("SA", "EA", 0 none,
// 1-10 bar, squares, circles, arrows and triangles); the line is shortened at each end so that
// it stops inside or at the base of its head, and the heads are rebuilt from the styles
// whenever the line changes. One thread per page.
#pragma once
#include <cstdint>

struct IPPage;
struct IPVis;
struct IPDict;

// The group kind that holds a line and its heads.
constexpr uint8_t IP_GROUP_ARROWS = 8;

// Each style -1 (keep) or 0..10; 19 "Start Arrow head" / "End Arrow head" outside. 0 or error.
int ipArrowSetStyles(IPPage* page, IPVis* path, int startStyle, int endStyle);
void ipArrowGetStyles(const IPVis* path, int* startStyle, int* endStyle);
void ipArrowApply(IPPage* page, IPVis* path);
// The lock state when the line is locked (nothing done), else 0 or the error.
int ipArrowRemoveHeads(IPPage* page, IPVis* path);
void ipArrowRepaintHeads(IPVis* group, IPVis* member);
IPVis* ipArrowGroupOf(const IPVis* path);
int ipArrowIsHead(const IPVis* path);
// A new group of the kind around the child when group is null; the group gets a new
// dictionary with "Type" = the name. The group, or null with the error.
IPVis* ipGroupMakeTyped(IPPage* page, IPVis* group, uint8_t kind, IPVis* child, const char* typeName);
int ipDictSetIntKey(IPDict* dict, const char* key, int32_t value);
// The integer under the key, or -1.
int32_t ipDictGetIntKey(IPDict* dict, const char* key);
