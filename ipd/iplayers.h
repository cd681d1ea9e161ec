// Layers: the optional-content groups (OCG) and membership dictionaries (OCMD) of the
// Catalog's OCProperties. At open every group gets its visibility from the default
// configuration; a run-time State (an in-memory marker, never written) holds each group's
// visibility, which the layers pane switches; and the drawing, content writing and analysis ask
// whether content tied to a group or membership dictionary is visible. Files can nest Order
// arrays inside themselves or link Parent entries in a circle: the walks here keep what they
// have met and bound their depth. One thread per document.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPDict;
struct IPArray;

// Nested Order levels walked at open (deeper lists keep no State).
constexpr int32_t IP_OC_ORDER_MAX_DEPTH = 100;

// The OCProperties D dictionary, or null.
IPDict* ipDocGetOCConfig(IPDoc* doc);
// D's Order array, or null.
IPArray* ipDocGetOCOrder(IPDoc* doc);
// Sets every group's State from D's BaseState, ON and OFF (called by the open).
void ipDocInitOCStates(IPDoc* doc);
// Removes OCProperties from the Catalog. 0, or the error without a Catalog.
int ipDocRemoveOCProperties(IPDoc* doc);
// Item 0 of a nested Order array as new 16-bit text when it is a string, else null.
char16_t* ipOCOrderGetLabel(IPArray* array);
// New 16-bit Name, else "OCMD"; null for a null dictionary. Caller frees.
char16_t* ipLayerGetName(IPDict* dict);
// Name := the text (one byte a character below 128, else UTF-16BE); nothing for empty text.
void ipOCGSetName(IPDict* dict, const char16_t* text);
// State := visible (1) or hidden (0); raises the document's layer-state counter.
void ipOCSetState(IPDict* dict, int visible);
// 1 when content tied to the group or membership dictionary is shown.
int ipOCIsVisible(IPDict* dict);
// 1 when the dictionary and every Parent above it are visible.
int ipOCIsVisibleWithParents(IPDict* dict);
// The run-time Parent, or null (a Parent naming the dictionary itself is removed).
IPDict* ipOCGetParent(IPDict* dict);
// Parent := the dictionary the section is nested in (its object number, a run-time value
// never written to the file); nothing for a null dictionary, one naming itself, or a parent
// that is no indirect object of the same document.
void ipOCSetParent(IPDict* dict, IPDict* parent);
// 1 when the membership's OCGs is the group or an array holding it.
int ipOCMDHasOCG(IPDict* group, IPDict* ocmd);
// 1 when the dictionary is the group, or an OCMD holding it, or this holds for a Parent.
int ipOCIsInGroup(IPDict* group, IPDict* dict);
