// Check box and radio button appearances: the four streams (N and D, on state and Off) of a
// widget built from its rectangle, colours, border width and check style (the ZapfDingbats
// character of its caption). One thread per document.
#pragma once
#include <cstdint>

struct IPAcroForm;
struct IPDict;
struct IPDoc;
struct IPPage;
struct IPVis;
struct KVORect;
struct CheckBoxJob;

// Builds N and D (Off and on state) for a check box (kind 8, on state "Yes") or radio button
// (kind 9, on state a new "ChoiceN") and replaces the widget's AP with them once all four are
// written. Colours 0-255 (null or a first component of -1: none). Styles "4" (check), "l"
// (circle), "8" (cross), "u" (diamond), "n" (square), "H" (star); null for the kind's default;
// any other is 35 "Unknown check type for ipCheckBoxAddShapeStream". 0 or the error.
int ipCheckBoxBuildAppearances(IPDoc* doc, IPPage* page, IPDict* widget, const KVORect* rect, IPDict* form,
                               const int32_t* background, const int32_t* border, float borderWidth, int kind,
                               const char* style);
// Rebuilds a check box's or radio button's appearances from its record (35 for other records)
// and sets DA "/ZaDb 0 Tf 0 g".
int updateCheckboxAppearanceStream(IPPage* page, IPAcroForm* record);
// Appends the shape mark of the builder's style after its border. 0 or 35.
int ipCheckBoxAddShapeStream(CheckBoxJob* job);
// Releases the layout data of the ZapfDingbats text.
void ipCheckBoxFreeText(IPVis* text);
