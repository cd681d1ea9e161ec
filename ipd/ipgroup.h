// Group objects: the payload of a display-list group (its matrix, private group dictionary
// and, for forms, the form record). Its kind and first child live in the object's header.
#pragma once
#include <cstdint>

#include "ipd/ipmatrix.h"

struct IPDict;

struct IPGroup {
  IPMatrix matrix;       // concatenated with every transform of the group
  IPDict* dict;          // private group dictionary, or null
  IPMatrix sigMatrix;    // signature groups: linear part of the last transform
  int32_t pictureBox;    // 1 for a select group framing a clipped image
  void* form;            // form groups: the form XObject and its state
  float formOpacity;
  IPMatrix formMatrix;
};
