// Colour management: conversions between RGB, CMYK and CIE Lab, as single colours (floats 0 to
// 1 or bytes) and as pixel rows (bytes). After kvoColorInit the conversions go through ICC
// transforms (sRGB, Lab D50 and a CMYK profile read from a file) kept in the global record and
// shared by every thread; without them each conversion uses its simple formula, and the
// one-pixel conversions that have no formula leave the destination alone. Also here: colour
// texts in hexadecimal, grey values, HSV on bytes and a one-bit dithering of grey rows.
//
// Lab bytes: L* scaled to 0..255, a* and b* offset by 128.
#pragma once
#include <cstddef>
#include <cstdint>

// Tears down what exists, then makes the sRGB and Lab profiles, the CMYK profile from
// cmykProfilePath (null or empty: none) and the transforms between them. Returns 0, 5 (a
// profile could not be made or opened) or 16 (a transform could not be made); on failure
// nothing is left set up. Call on the user-interface thread while no conversion runs.
int kvoColorInit(const char* cmykProfilePath);
// Deletes every transform and closes every profile. Safe when nothing is set up.
void kvoColorTerm(void);

// Documents' own ICC profiles (ICCBased colour spaces): a transform from the profile, given as
// its bytes, to sRGB (relative colorimetric, floats), made on the first request for those bytes
// and kept, one per distinct profile, for the life of the process: documents and threads share
// it, and it needs no set-up. *components receives the profile's component count (1 gray,
// 3 RGB, 4 CMYK). Null when the bytes are no gray, RGB or CMYK profile that can be read.
const void* kvoColorProfileTransform(const uint8_t* profile, size_t length, int* components);
// The profile's components (0..1 each, as many as the profile has) as RGB 0..1.
void kvoColorProfileToRGB(const void* transform, const float* in, float rgb[3]);

// 0xRRGGBB from a colour text such as "#FF8000"; leading characters that are neither letters
// nor digits are skipped, "black" gives 0, at most six hexadecimal digits are read, ending at
// ';', at the end, or at the first other character.
uint32_t kvoColorFromHexStr(const char* text);
void kvoUnpackRGB(uint32_t rgb, uint8_t* r, uint8_t* g, uint8_t* b);
// Grey value of count components (3: RGB, 4: CMYK; otherwise the first value).
float kvoColorGrey(int count, const float* values);

// Single colours as floats 0..1 (values outside are clamped when they become bytes).
void kvoCMYKToRGB(float rgb[3], const float cmyk[4]);
void kvoRGBToCMYK(float cmyk[4], const float rgb[3]);
// L 0..1 stands for 0..100; a and b 0..1 stand for the Lab bytes 0..255.
void kvoLabToRGB(float* r, float* g, float* b, float L, float a, float bLab);

// Rows: count is the number of source bytes (whole pixels only; a partial pixel at the end is
// ignored). Source and destination may be the same buffer; the destination receives 3 bytes a
// pixel. Return 0, or 4 when the temporary copy of an in-place source cannot be made.
int convertLabtoRGB(uint8_t* dst, const uint8_t* src, size_t count);
int convertCMYKtoRGB(uint8_t* dst, const uint8_t* src, size_t count);
// One pixel; source and destination may be the same buffer.
void convertRGBtoCMYK(uint8_t dst[4], const uint8_t src[3]);
// One pixel through the transform; nothing happens when it is not set up.
void convertRGBtoLab(uint8_t dst[3], const uint8_t src[3]);
void convertCMYKtoLAB(uint8_t dst[3], const uint8_t src[4]);
void convertLABtoCMYK(uint8_t dst[4], const uint8_t src[3]);

// HSV on bytes: hue 0..255 in six sectors of 43.
void kvoRGBToHSV(uint8_t hsv[3], const uint8_t rgb[3]);
void kvoHSVToRGB(uint8_t rgb[3], const uint8_t hsv[3]);

// Floyd-Steinberg to one bit a pixel. row holds count grey bytes on entry and receives
// (count + 7) / 8 bytes of bits (most significant bit first; a bit is set for a value above
// 128). errors (count entries) carries the error diffused to the next row: it is added to the
// work row (count entries) unless *noError says the previous row left none, then cleared and
// refilled. *noError is set to 1 when no pixel of this row left an error, else 0.
void kvoDitherRow(uint8_t* row, int32_t* errors, int32_t* work, int count, int* noError);
