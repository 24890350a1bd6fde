// Reading and writing images of the test host: EXR read with OpenEXR, EXR written with tinyexr, and
// PNG written by its own encoder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/host/TestHost.h"

namespace testhost {

// Largest EXR input read: per side, in pixels, and in file bytes.
constexpr long long kMaxExrSide = 65536;
constexpr long long kMaxExrPixels = 64ll * 1024 * 1024;
constexpr long long kMaxExrFileBytes = 1024ll * 1024 * 1024;

// Loads an EXR file from outside as a float RGBA image with rows bottom-up, with OpenEXR
// (ExrReader.cpp). Half and float channels are read: R, G, B and A; a grey file (Y) gives
// R = G = B = Y; a missing alpha is 1 and missing colour channels are 0, so a file of A alone
// gives alpha alone. Integer channels, subsampled channels, images past the limits above and
// damaged files are refused with the reason in `error`.
bool readExr(const std::string& path, Image& image, std::string& error);
// The same for the bytes of a file in memory.
bool decodeExr(const unsigned char* data, size_t size, Image& image, std::string& error);

// Saves a float RGBA image as a 32-bit float RGBA EXR file.
bool writeExr(const std::string& path, const Image& image, std::string& error);

// 8-bit RGBA PNG of a float RGBA image: straight alpha, sRGB-encoded colour, clamped to 0..1;
// NaN counts as 0.
std::vector<unsigned char> encodePng(const Image& image);
bool writePng(const std::string& path, const Image& image, std::string& error);

// The sRGB transfer function for one linear value in 0..1.
float linearToSrgb(float v);

}  // namespace testhost
