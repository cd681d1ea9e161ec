// The clone's pixel work (see CloneBitmap.h): copies, recolouring and the icon's colour and
// mask images. Sizes are checked before anything is allocated; nothing here draws.
#include "windows/source/tavi/CloneBitmap.h"

namespace {
// The largest side taken: the clone is for small pictures (icons and list images).
constexpr int kMaxSide = 4096;
}  // namespace

// The new pixels are built in a local vector and swapped in at the end, so a refused picture
// leaves the old clone and its size as they were.
bool CCloneBitmap::CopyFromRgb(const unsigned char* rgb, int width, int height) {
  if (!rgb || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; y++) {
    const unsigned char* row = rgb + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
    // Turns the rows upside down: with height 32, source row 0 is written to stored row 31.
    uint32_t* out = pixels.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width);
    for (int x = 0; x < width; x++, row += 3)
      out[x] = (static_cast<uint32_t>(row[0]) << 16) | (static_cast<uint32_t>(row[1]) << 8) | row[2];
  }
  pixels_.swap(pixels);
  width_ = width;
  height_ = height;
  return true;
}

int CCloneBitmap::ChangeColour(uint32_t from, uint32_t to) {
  if (pixels_.empty() || width_ <= 0 || height_ <= 0) return 0;
  // The whole 32-bit value is compared. Pixels copied in have a zero top byte, so a from with bits
  // there matches none of them.
  for (uint32_t& p : pixels_)
    if (p == from) p = to;
  return 1;
}

bool CCloneBitmap::IconPixels(uint32_t transparent, std::vector<uint32_t>* colour, std::vector<uint32_t>* mask) const {
  if (!colour || !mask || pixels_.size() < static_cast<size_t>(kIconPixels)) return false;
  colour->assign(kIconPixels, 0);
  mask->assign(kIconPixels, 0);
  // Takes the pixels in stored order without looking at width_. A clone 64 wide would give its
  // bottom 16 rows, read as 32 rows of 32.
  for (int i = 0; i < kIconPixels; i++) {
    uint32_t p = pixels_[static_cast<size_t>(i)];
    if (p == transparent) (*mask)[static_cast<size_t>(i)] = 0xFFFFFF;
    else (*colour)[static_cast<size_t>(i)] = p;
  }
  return true;
}

uint32_t CCloneBitmap::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // In a 32 x 32 clone the top left pixel (0, 0) is at 31 * 32 + 0 = 992, the start of the last
  // stored row.
  return pixels_[static_cast<size_t>(height_ - 1 - y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

// The reverse of CopyFromRgb: 0x00112233 becomes the bytes 11 22 33, and the last stored row comes
// out first. A refused size or null pointer gives an empty vector, which the callers test for. The
// pointer carries no length, so the caller must make sure that width x height pixels are there.
std::vector<unsigned char> cloneBitmapRgbOf(const uint32_t* pixels, int width, int height) {
  std::vector<unsigned char> rgb;
  if (!pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return rgb;
  rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  unsigned char* out = rgb.data();
  for (int y = 0; y < height; y++) {
    const uint32_t* row = pixels + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width);
    for (int x = 0; x < width; x++) {
      *out++ = static_cast<unsigned char>(row[x] >> 16);
      *out++ = static_cast<unsigned char>(row[x] >> 8);
      *out++ = static_cast<unsigned char>(row[x]);
    }
  }
  return rgb;
}
