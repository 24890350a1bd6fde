// EXR written through tinyexr, PNG written here with zlib: signature, IHDR, one IDAT, IEND.
#include "tests/host/ImageFiles.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include <tinyexr.h>

namespace testhost {

bool writeExr(const std::string& path, const Image& image, std::string& error) {
    const int w = image.width(), h = image.height();
    std::vector<float> topDown(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            std::memcpy(&topDown[(static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4],
                        image.pixel(image.bounds.x1 + x, image.bounds.y2 - 1 - row), 4 * sizeof(float));
    const char* err = nullptr;
    if (SaveEXR(topDown.data(), w, h, 4, 0, path.c_str(), &err) != TINYEXR_SUCCESS) {
        error = err ? err : "cannot write EXR file";
        if (err) FreeEXRErrorMessage(err);
        return false;
    }
    return true;
}

float linearToSrgb(float v) {
    if (!(v > 0.0f)) return 0.0f;  // also NaN
    if (v >= 1.0f) return 1.0f;
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

namespace {

unsigned char toByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<unsigned char>(std::lrint(v * 255.0f));
}

void putBigEndian(std::vector<unsigned char>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void putChunk(std::vector<unsigned char>& out, const char type[4], const std::vector<unsigned char>& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    putBigEndian(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<unsigned char> encodePng(const Image& image) {
    const int w = image.width(), h = image.height();
    const bool premultiplied = image.premultiplication == kOfxImagePreMultiplied;
    // Scanlines top-down, each behind filter type 0.
    std::vector<unsigned char> raw;
    raw.reserve(static_cast<size_t>(h) * (static_cast<size_t>(w) * 4 + 1));
    for (int row = 0; row < h; ++row) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            const float* p = image.pixel(image.bounds.x1 + x, image.bounds.y2 - 1 - row);
            const float a = p[3] > 0.0f ? std::min(p[3], 1.0f) : 0.0f;
            for (int c = 0; c < 3; ++c) {
                float v = p[c];
                if (premultiplied && a > 0.0f) v /= a;
                raw.push_back(toByte(linearToSrgb(v)));
            }
            raw.push_back(toByte(a));
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
    packed.resize(packedSize);

    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> ihdr;
    putBigEndian(ihdr, static_cast<uint32_t>(w));
    putBigEndian(ihdr, static_cast<uint32_t>(h));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filter set 0, no interlace
    putChunk(png, "IHDR", ihdr);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", {});
    return png;
}

bool writePng(const std::string& path, const Image& image, std::string& error) {
    const std::vector<unsigned char> png = encodePng(image);
    if (png.empty()) {
        error = "PNG compression failed";
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace testhost
