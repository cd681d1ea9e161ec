// The image properties dialog: facts about one image object of a page (colour space, sizes,
// resolution, encoding, mask and OPI entries), label and value per row, as the engine lists
// them. Modal, with "OK" only.
#pragma once
#include <wx/dialog.h>

struct IPPage;
struct IPVis;

class TaviPicProps : public wxDialog {
 public:
  TaviPicProps(wxWindow* parent, IPPage* page, IPVis* image);
};
