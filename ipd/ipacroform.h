// Form-widget records: the least of the record the form layer keeps for each form-field widget
// of a page (its kind, rectangle, widget dictionary and the display list of its appearance once
// read), and the widget's normal appearance stream. The record points at dictionaries the
// document owns. One thread per document.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPDict;
struct IPPage;
struct IPStream;
struct IPVis;

// Field kinds.
constexpr uint8_t IP_FIELD_BUTTON = 1;
constexpr uint8_t IP_FIELD_TEXT = 2;
constexpr uint8_t IP_FIELD_CHOICE = 3;
constexpr uint8_t IP_FIELD_SIGNATURE = 5;
constexpr uint8_t IP_FIELD_IMAGE = 6;
constexpr uint8_t IP_FIELD_LINK_BUTTON = 7;
constexpr uint8_t IP_FIELD_ICON_BUTTON = 11;

// One widget record (zero-filled by its maker).
struct IPAcroForm {
  uint8_t kind;          // IP_FIELD_*
  KVORect rect;          // the widget's Rect, normalised, in page space
  IPDict* widget;        // the widget annotation
  IPVis* appearance;     // the normal appearance as a display list, null until read
  IPAcroForm* next;      // the next record of the page's list
};

// The stream of the widget's AP N, or null when it is not a stream (no error recorded).
IPStream* ipWidgetGetNormalAppearance(IPPage* page, IPAcroForm* record);
