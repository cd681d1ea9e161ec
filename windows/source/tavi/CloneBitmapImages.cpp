// The clone's toolkit images (see CloneBitmap.h): the copy of a bitmap, the icon with its
// transparent pixels hidden (by the image's alpha) and the new 32 x 32 bitmap.
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

#include <cstring>

#include "windows/source/tavi/CloneBitmap.h"

// Moves pictures between wxWidgets and the clone's pixel array. CopyFrom unpacks a bitmap into a
// wxImage and passes its top-down bytes to CopyFromRgb; MakeIcon and MakeBitmap go the other way
// through cloneBitmapRgbOf and return new objects, or null after freeing a half-made one.
bool CCloneBitmap::CopyFrom(const wxBitmap& source) {
  if (!source.IsOk()) return false;
  wxImage image = source.ConvertToImage();
  if (!image.IsOk()) return false;
  return CopyFromRgb(image.GetData(), image.GetWidth(), image.GetHeight());
}

wxIcon* CCloneBitmap::MakeIcon(uint32_t transparent) const {
  std::vector<uint32_t> colour, mask;
  if (!IconPixels(transparent, &colour, &mask)) return nullptr;
  std::vector<unsigned char> rgb = cloneBitmapRgbOf(colour.data(), kIconSide, kIconSide);
  std::vector<unsigned char> hidden = cloneBitmapRgbOf(mask.data(), kIconSide, kIconSide);
  wxImage image(kIconSide, kIconSide, false);
  if (!image.IsOk() || rgb.empty() || hidden.empty()) return nullptr;
  // Both sides hold 32 * 32 * 3 = 3,072 bytes, so the image, created without clearing, is
  // overwritten completely.
  memcpy(image.GetData(), rgb.data(), rgb.size());
  image.InitAlpha();
  unsigned char* alpha = image.GetAlpha();
  // A mask pixel is white or 0, so the first of its three bytes decides: 255 gives alpha 0
  // (hidden), 0 gives alpha 255.
  for (int i = 0; i < kIconPixels; i++) alpha[i] = hidden[static_cast<size_t>(i) * 3] ? 0 : 255;
  wxBitmap bitmap(image, 32);
  if (!bitmap.IsOk()) return nullptr;
  auto* icon = new wxIcon;
  icon->CopyFromBitmap(bitmap);
  if (!icon->IsOk()) {
    delete icon;
    return nullptr;
  }
  return icon;
}

wxBitmap* CCloneBitmap::MakeBitmap() const {
  // cloneBitmapRgbOf reads 1,024 pixels from a bare pointer, so the length has to be checked here.
  if (Pixels().size() < static_cast<size_t>(kIconPixels)) return nullptr;
  std::vector<unsigned char> rgb = cloneBitmapRgbOf(Pixels().data(), kIconSide, kIconSide);
  wxImage image(kIconSide, kIconSide, false);
  if (!image.IsOk() || rgb.empty()) return nullptr;
  memcpy(image.GetData(), rgb.data(), rgb.size());
  auto* bitmap = new wxBitmap(image, 32);
  if (!bitmap->IsOk()) {
    delete bitmap;
    return nullptr;
  }
  return bitmap;
}
