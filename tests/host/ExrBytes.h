// Small EXR files written byte by byte, so tests and fuzz seeds can be well-formed or damaged
// on purpose: single-part scanline files without compression, one line per chunk.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace exrbytes {

enum PixelType { kUint = 0, kHalf = 1, kFloat = 2 };

struct Channel {
    std::string name;
    PixelType type = kFloat;
    float value = 0.5f;  // every pixel of the channel
};

struct File {
    std::vector<Channel> channels;  // written in name order, as EXR requires
    int32_t minX = 0, minY = 0, maxX = 3, maxY = 1;  // the data window, corners included
    bool chunkCountAttribute = false;                 // a "chunkCount" attribute with chunkCount
    int32_t chunkCount = 0;
    size_t truncateTo = 0;  // bytes kept; 0 keeps the whole file
};

class Writer {
public:
    void u8(uint8_t v) { bytes.push_back(v); }
    void i32(int32_t v) { raw(&v, 4); }
    void u64(uint64_t v) { raw(&v, 8); }
    void f32(float v) { raw(&v, 4); }
    void str(const std::string& s) { raw(s.c_str(), s.size() + 1); }
    void raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void attribute(const std::string& name, const std::string& type, const std::vector<uint8_t>& value) {
        str(name);
        str(type);
        i32(static_cast<int32_t>(value.size()));
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    std::vector<uint8_t> bytes;
};

inline uint16_t halfOf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000u;
    const int exp = static_cast<int>((x >> 23) & 0xff) - 127 + 15;
    const uint32_t mant = (x >> 13) & 0x3ffu;
    if (exp <= 0) return static_cast<uint16_t>(sign);
    if (exp >= 31) return static_cast<uint16_t>(sign | 0x7c00u);
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exp) << 10) | mant);
}

inline std::vector<uint8_t> build(File f) {
    std::sort(f.channels.begin(), f.channels.end(), [](const Channel& a, const Channel& b) { return a.name < b.name; });
    Writer w;
    w.i32(20000630);
    w.i32(2);
    Writer v;
    for (const Channel& c : f.channels) {
        v.str(c.name);
        v.i32(c.type);
        v.u8(0); v.u8(0); v.u8(0); v.u8(0);
        v.i32(1);
        v.i32(1);
    }
    v.u8(0);
    w.attribute("channels", "chlist", v.bytes);
    w.attribute("compression", "compression", {0});
    Writer box;
    box.i32(f.minX); box.i32(f.minY); box.i32(f.maxX); box.i32(f.maxY);
    w.attribute("dataWindow", "box2i", box.bytes);
    w.attribute("displayWindow", "box2i", box.bytes);
    w.attribute("lineOrder", "lineOrder", {0});
    Writer one; one.f32(1.0f);
    w.attribute("pixelAspectRatio", "float", one.bytes);
    Writer centre; centre.f32(0); centre.f32(0);
    w.attribute("screenWindowCenter", "v2f", centre.bytes);
    w.attribute("screenWindowWidth", "float", one.bytes);
    if (f.chunkCountAttribute) {
        Writer n; n.i32(f.chunkCount);
        w.attribute("chunkCount", "int", n.bytes);
    }
    w.u8(0);
    const long long width = static_cast<long long>(f.maxX) - f.minX + 1;
    const long long height = static_cast<long long>(f.maxY) - f.minY + 1;
    // Only small windows get their pixels; a huge declared window gets four lines of one pixel.
    const long long lines = height > 0 && height <= 4096 && width > 0 && width <= 4096 ? height : 4;
    size_t lineBytes = 0;
    for (const Channel& c : f.channels) lineBytes += static_cast<size_t>(width > 0 && width <= 4096 ? width : 1) * (c.type == kHalf ? 2 : 4);
    const uint64_t tableEnd = w.bytes.size() + static_cast<uint64_t>(lines) * 8;
    for (long long y = 0; y < lines; ++y) w.u64(tableEnd + static_cast<uint64_t>(y) * (8 + lineBytes));
    for (long long y = 0; y < lines; ++y) {
        w.i32(static_cast<int32_t>(f.minY + y));
        w.i32(static_cast<int32_t>(lineBytes));
        for (const Channel& c : f.channels) {
            for (long long x = 0; x < (width > 0 && width <= 4096 ? width : 1); ++x) {
                if (c.type == kHalf) { const uint16_t hv = halfOf(c.value); w.raw(&hv, 2); }
                else if (c.type == kFloat) w.f32(c.value);
                else w.i32(static_cast<int32_t>(c.value));
            }
        }
    }
    if (f.truncateTo && f.truncateTo < w.bytes.size()) w.bytes.resize(f.truncateTo);
    return std::move(w.bytes);
}

}  // namespace exrbytes
