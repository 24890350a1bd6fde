// EXR files from outside (the render tool's input) are read with OpenEXR, the reference
// implementation, which is made and fuzzed for untrusted files. What a file declares is
// bounded before anything is allocated for it, and every exception becomes an error text.
#include <sys/stat.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <Iex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>

#include "tests/host/ImageFiles.h"

namespace testhost {
namespace {

// The file is read from memory: a stream that refuses to read or seek past its end.
class MemoryStream : public Imf::IStream {
public:
    MemoryStream(const unsigned char* data, size_t size) : Imf::IStream("input"), data_(data), size_(size) {}
    bool read(char c[], int n) override {
        if (n < 0 || static_cast<uint64_t>(n) > size_ - pos_) throw Iex::InputExc("the file ends early");
        std::memcpy(c, data_ + pos_, static_cast<size_t>(n));
        pos_ += static_cast<uint64_t>(n);
        return pos_ < size_;
    }
    uint64_t tellg() override { return pos_; }
    void seekg(uint64_t pos) override {
        if (pos > size_) throw Iex::InputExc("an offset points past the end of the file");
        pos_ = pos;
    }

private:
    const unsigned char* data_;
    uint64_t size_;
    uint64_t pos_ = 0;
};

const char* typeName(Imf::PixelType type) {
    switch (type) {
    case Imf::UINT: return "unsigned int";
    case Imf::HALF: return "half";
    case Imf::FLOAT: return "float";
    default: return "unknown";
    }
}

// The channel a slot of the RGBA image is read from: R, G and B from their own channels, or
// all three from Y in a grey file; A from A. Null when the file has none.
const Imf::Channel* sourceOf(const Imf::ChannelList& channels, char slot, const char*& name) {
    const bool grey = !channels.findChannel("R") && !channels.findChannel("G") && !channels.findChannel("B") &&
                      channels.findChannel("Y");
    static const char* const kNames[] = {"R", "G", "B", "A"};
    name = slot == 'A' ? "A" : (grey ? "Y" : kNames[slot == 'R' ? 0 : slot == 'G' ? 1 : 2]);
    return channels.findChannel(name);
}

// OpenEXR allocates some header attributes at the size the file declares before it reads
// them (texts, vectors, unknown types, previews), so a tiny file can ask for gigabytes. The
// header is walked here first, the way OpenEXR reads it, and every such size must fit in the
// bytes that follow.
class HeaderWalk {
public:
    HeaderWalk(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    bool fits(std::string& error) {
        constexpr uint32_t kLongNames = 0x400, kMultipart = 0x1000;
        if (size_ < 8) return fail(error, "not an OpenEXR file: too short");
        uint32_t version = 0;
        std::memcpy(&version, data_ + 4, 4);
        nameLimit_ = (version & kLongNames) ? 255 : 31;
        pos_ = 8;
        for (;;) {  // one header, or each header of a multi-part file up to an empty one
            bool empty = true;
            for (;;) {
                if (pos_ >= size_) return fail(error, "the file ends in its header");
                if (data_[pos_] == 0) {
                    ++pos_;
                    break;
                }
                empty = false;
                std::string name, type;
                int32_t length = 0;
                if (!text(name, nameLimit_) || !text(type, nameLimit_) || !number(length)) return fail(error, "damaged header");
                if (length < 0 || static_cast<size_t>(length) > size_ - pos_) {
                    return fail(error, "header attribute " + name + " declares " + std::to_string(length) +
                                           " bytes, more than the file holds");
                }
                if (!value(type, static_cast<size_t>(length))) {
                    return fail(error, "header attribute " + name + " does not fit in the file");
                }
            }
            if (!(version & kMultipart) || empty) return true;
        }
    }

private:
    static bool fail(std::string& error, const std::string& text) {
        error = text;
        return false;
    }
    bool skip(size_t n) {
        if (n > size_ - pos_) return false;
        pos_ += n;
        return true;
    }
    bool number(int32_t& v) {
        if (size_ - pos_ < 4) return false;
        std::memcpy(&v, data_ + pos_, 4);
        pos_ += 4;
        return true;
    }
    // A name ending in its zero within limit characters. OpenEXR would cut a longer one and
    // read on from there; such a file is refused, so both readers stay on the same bytes.
    bool text(std::string& out, size_t limit) {
        out.clear();
        for (size_t n = 0; n <= limit && pos_ < size_; ++n) {
            const unsigned char c = data_[pos_++];
            if (c == 0) return true;
            out.push_back(static_cast<char>(c));
        }
        return false;
    }
    // Steps over a value as OpenEXR reads it: fixed-size types by their own size whatever the
    // declared length, a channel list by its entries, the rest by the declared length.
    bool value(const std::string& type, size_t length) {
        static const std::pair<const char*, size_t> kFixed[] = {
            {"box2i", 16}, {"box2f", 16}, {"chromaticities", 32}, {"compression", 1}, {"deepImageState", 1},
            {"double", 8}, {"envmap", 1}, {"float", 4}, {"int", 4}, {"keycode", 28}, {"lineOrder", 1},
            {"m33f", 36}, {"m33d", 72}, {"m44f", 64}, {"m44d", 128}, {"rational", 8}, {"tiledesc", 9},
            {"timecode", 8}, {"v2i", 8}, {"v2f", 8}, {"v2d", 16}, {"v3i", 12}, {"v3f", 12}, {"v3d", 24},
        };
        for (const auto& f : kFixed)
            if (type == f.first) return skip(f.second);
        if (type == "chlist") {
            for (;;) {
                std::string channel;
                if (!text(channel, 255)) return false;
                if (channel.empty()) return true;
                if (!skip(16)) return false;
            }
        }
        if (type == "preview") {  // width and height, then 4 bytes per pixel
            int32_t w = 0, h = 0;
            if (!number(w) || !number(h) || w < 0 || h < 0) return false;
            return skip(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        }
        return skip(length);
    }

    const unsigned char* data_;
    size_t size_;
    size_t pos_ = 0;
    size_t nameLimit_ = 31;
};

bool decode(const unsigned char* data, size_t size, Image& image, std::string& error) {
    if (!HeaderWalk(data, size).fits(error)) return false;
    // OpenEXR refuses larger windows while it reads the header, before it sizes its tables.
    Imf::Header::setMaxImageSize(kMaxExrSide, kMaxExrSide);
    Imf::Header::setMaxTileSize(kMaxExrSide, kMaxExrSide);
    MemoryStream stream(data, size);
    Imf::InputFile file(stream, 0);
    const Imath::Box2i window = file.header().dataWindow();
    const long long width = static_cast<long long>(window.max.x) - window.min.x + 1;
    const long long height = static_cast<long long>(window.max.y) - window.min.y + 1;
    if (width < 1 || height < 1 || width > kMaxExrSide || height > kMaxExrSide || width * height > kMaxExrPixels) {
        error = "image size " + std::to_string(width) + "x" + std::to_string(height) + " is outside what is read (at most " +
                std::to_string(kMaxExrPixels) + " pixels, " + std::to_string(kMaxExrSide) + " per side)";
        return false;
    }

    // A file whose chunk table points past its end or at nothing is refused before its
    // declared size is allocated.
    if (!file.isComplete()) {
        error = "the file is incomplete: some of its chunks are missing";
        return false;
    }

    const Imf::ChannelList& channels = file.header().channels();
    const Imf::Channel* used[4] = {};
    const char* names[4] = {};
    bool any = false;
    for (int c = 0; c < 4; ++c) {
        used[c] = sourceOf(channels, "RGBA"[c], names[c]);
        if (!used[c]) continue;
        any = true;
        if (used[c]->type != Imf::HALF && used[c]->type != Imf::FLOAT) {
            error = std::string("channel ") + names[c] + " holds " + typeName(used[c]->type) +
                    " values; only half and float images are read";
            return false;
        }
        if (used[c]->xSampling != 1 || used[c]->ySampling != 1) {
            error = std::string("channel ") + names[c] + " is subsampled; only full-resolution channels are read";
            return false;
        }
    }
    if (!any) {
        for (auto it = channels.begin(); it != channels.end(); ++it) {
            if (it.channel().type == Imf::UINT) {
                error = std::string("channel ") + it.name() + " holds unsigned int values; only half and float images are read";
                return false;
            }
        }
        error = "the file has no R, G, B, Y or A channel";
        return false;
    }

    // Top-down rows as the file stores them, then turned to the bottom-up rows of OpenFX.
    std::vector<float> rgba(static_cast<size_t>(width * height) * 4, 0.0f);
    const size_t xStride = 4 * sizeof(float);
    const size_t yStride = xStride * static_cast<size_t>(width);
    Imf::FrameBuffer frame;
    for (int c = 0; c < 4; ++c) {
        // A grey file reads Y once, into red; green and blue copy it below.
        if (!used[c] || (c > 0 && c < 3 && names[c] == names[0])) continue;
        frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, &rgba[static_cast<size_t>(c)], window, xStride, yStride));
    }
    if (!used[3]) {
        frame.insert("A", Imf::Slice::Make(Imf::FLOAT, &rgba[3], window, xStride, yStride, 1, 1, 1.0));
    }
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);

    const bool grey = used[0] && names[0][0] == 'Y';
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    image = Image::rgbaFloat(w, h, [&](int x, int y) {
        const float* p = &rgba[(static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        return grey ? std::array<float, 4>{p[0], p[0], p[0], p[3]} : std::array<float, 4>{p[0], p[1], p[2], p[3]};
    });
    return true;
}

}  // namespace

bool decodeExr(const unsigned char* data, size_t size, Image& image, std::string& error) {
    try {
        return decode(data, size, image, error);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the image";
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unreadable EXR file";
    }
    return false;
}

bool readExr(const std::string& path, Image& image, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "no such file";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    if (info.st_size > kMaxExrFileBytes) {
        error = "file larger than " + std::to_string(kMaxExrFileBytes) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(static_cast<size_t>(info.st_size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        error = "cannot read the file";
        return false;
    }
    return decodeExr(bytes.data(), bytes.size(), image, error);
}

}  // namespace testhost
