// Name trees and number trees: the sorted maps PDF keeps as balanced trees of dictionaries
// (leaves with Names or Nums pairs, inner nodes with Kids, Limits on every node but the root).
// Lookups of named destinations, page labels and the structure ParentTree, ordered insertion
// into number trees and the upkeep of their Limits. Trees come from files: every descent keeps
// the nodes of its path and refuses a node met twice, and no walk goes deeper than
// IP_TREE_MAX_DEPTH, so cyclic or absurdly deep trees end with error 3 instead of looping.
// Errors go to the calling thread's slot; nothing here takes a lock.
#pragma once
#include <cstdint>

#include "ipd/ipfobject.h"

struct IPDict;
struct IPArray;
struct IPDoc;

// Deepest node a tree walk descends to. Trees written by real producers are two to four
// levels deep even for hundreds of thousands of entries; the bound keeps a hostile chain of
// Kids from exhausting the C stack.
constexpr int IP_TREE_MAX_DEPTH = 64;

// ---- name trees ----
// Looks the key (compared byte by byte with the tree's string keys; equal only with the same
// length) up below the node. 0: found, *out holds the value (references resolved) and the
// thread's error is cleared. -1: the key sorts before the node's Limits; 1: after them.
// -2: missing or malformed tree (error 3 recorded, except for an incomplete Limits array).
int ipNameTreeLookup(IPDict* node, const char* key, IPObj* out);
// The value of the key in the tree whose root is the value (a dictionary, or a reference
// resolved through the document): the stored value (references resolved), valid as long as
// the tree; null for any other outcome than 0 of ipNameTreeLookup.
IPObj* ipNameTreeGet(IPDoc* doc, const IPObj* root, const char* key);
// The value of the name in the Catalog's Names/Dests tree, or null. A document without a
// Names dictionary gives null without an error; a Names dictionary without a Dests tree
// records 3 "No 'Dests' name tree".
IPObj* ipDocFindNamedDest(IPDoc* doc, const char* name);

// ---- number trees ----
// Looks the number up below the node. 0: an entry with that key, in the outs, thread's error
// cleared. -2 otherwise with error 3; the outs then hold the entry with the greatest key below
// the number within the leaf searched (page labels use it), or stay empty (value null, key 0).
// outValue and outKey may be null.
int ipNumTreeLookup(IPDict* node, int32_t number, IPObj* outValue, int32_t* outKey);
// Stores the value under the number: an existing entry is overwritten, otherwise the pair is
// inserted in key order into the leaf that covers it and the Limits on the way are renewed.
// 0, -2 for a malformed tree (error 3), or another error code.
int ipNumTreePut(IPDict* node, int32_t number, const IPObj* value);
// Inserts the pair into a Nums array before the first pair whose key is greater than the
// number (appended when there is none). 0 or the error code.
int ipNumTreeInsertPair(IPArray* nums, int32_t number, const IPObj* value);
// 1 when the node has a Limits array of two integers (outs set); 0 when it has none or they
// are of another type (outs 0); the error code when an element is missing.
int ipNumTreeGetLimits(IPDict* node, int32_t* low, int32_t* high);
// Limits := [first key, key of the last pair] of the Nums array (nothing for an empty one). 0
// or the error code of a failed put.
int ipNumTreeSetLimitsFromNums(IPDict* node, IPArray* nums);
// The node's Limits array, made as a two-element array and put under Limits when missing;
// null when it cannot be made.
IPArray* ipNumTreeLimitsArray(IPDict* node);
// Recomputes the Limits of the node and of every node below it. 0, 12 "Invalid kid in Nums
// tree [...]" for a kid that is no dictionary, 3 for a node with neither Kids nor Nums, a
// cycle or a tree deeper than IP_TREE_MAX_DEPTH.
int ipNumTreeUpdateLimits(IPDict* node);
