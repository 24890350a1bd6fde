// Bundled texture resources: EXR bytes made here, decoded, uploaded to the CPU CUDA stand-in,
// sampled back, and released.
#include "effect/TextureResources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <tinyexr.h>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "cuda/CudaCpuDeviceHooks.h"
#include "tests/effect/LogCapture.h"
#include "tests/host/ExrBytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// An RGBA float EXR (ZIP-compressed, so zlib is on the road) of the given pixels, row 0 first.
Bytes makeExr(int width, int height, const std::vector<float>& rgba) {
    const size_t count = static_cast<size_t>(width) * height;
    // EXR stores channels sorted by name: A, B, G, R.
    std::vector<float> planes[4];
    for (int c = 0; c < 4; ++c) {
        planes[c].resize(count);
        for (size_t i = 0; i < count; ++i) planes[c][i] = rgba[i * 4 + (3 - c)];
    }
    unsigned char* images[4];
    for (int c = 0; c < 4; ++c) images[c] = reinterpret_cast<unsigned char*>(planes[c].data());

    EXRImage image;
    InitEXRImage(&image);
    image.images = images;
    image.width = width;
    image.height = height;
    image.num_channels = 4;

    EXRHeader header;
    InitEXRHeader(&header);
    EXRChannelInfo channels[4];
    std::memset(channels, 0, sizeof channels);
    const char* names[4] = {"A", "B", "G", "R"};
    int pixelTypes[4];
    int requestedTypes[4];
    for (int c = 0; c < 4; ++c) {
        std::strcpy(channels[c].name, names[c]);
        pixelTypes[c] = TINYEXR_PIXELTYPE_FLOAT;
        requestedTypes[c] = TINYEXR_PIXELTYPE_FLOAT;
    }
    header.num_channels = 4;
    header.channels = channels;
    header.pixel_types = pixelTypes;
    header.requested_pixel_types = requestedTypes;
    header.compression_type = TINYEXR_COMPRESSIONTYPE_ZIP;

    unsigned char* memory = nullptr;
    const char* err = nullptr;
    const size_t size = SaveEXRImageToMemory(&image, &header, &memory, &err);
    if (err) FreeEXRErrorMessage(err);
    Bytes out(memory, memory + size);
    std::free(memory);
    return out;
}

// Pixel (x, y) of the test images: values that tell position and channel apart.
void testPixel(int x, int y, float* out) {
    out[0] = 0.25f + x;
    out[1] = 0.5f + y;
    out[2] = 10.0f * x + y;
    out[3] = 0.75f;
}

Bytes makeTestExr(int width, int height) {
    std::vector<float> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) testPixel(x, y, &rgba[(static_cast<size_t>(y) * width + x) * 4]);
    return makeExr(width, height, rgba);
}

XMLEffectDefinition::ResourceDef resource(const std::string& name, const std::string& file,
                                          const std::string& sampler = "linear", const std::string& wrap = "mirror") {
    XMLEffectDefinition::ResourceDef r;
    r.name = name;
    r.file = file;
    r.sampler = sampler;
    r.wrap = wrap;
    return r;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

class TextureResources : public ::testing::Test {
protected:
    void SetUp() override { cudacpu::reset(); }

    void TearDown() override {
        tyrnFreeBundledResources(caches);
        EXPECT_TRUE(caches.empty());
        const cudacpu::LeakReport leaks = cudacpu::leakReport();
        EXPECT_TRUE(leaks.empty()) << leaks.describe();
    }

    // An entry of the test's own embedded table; its recorded size may differ from the image.
    void addEntry(const std::string& key, Bytes bytes, int width = 3, int height = 2, int channels = 4) {
        data[key] = std::move(bytes);
        const Bytes& stored = data[key];
        table[key] = EmbeddedResource{nullptr, stored.empty() ? nullptr : stored.data(), stored.size(), width, height,
                                      channels};
    }

    EmbeddedResourceLookup lookup() {
        return [this](const std::string& key) -> const EmbeddedResource* {
            requestedKeys.push_back(key);
            auto it = table.find(key);
            return it == table.end() ? nullptr : &it->second;
        };
    }

    size_t load(const std::vector<XMLEffectDefinition::ResourceDef>& resources) {
        return tyrnLoadBundledResources(resources, caches, lookup());
    }

    testlog::LogCapture log{"insta_textures"};
    std::map<std::string, Bytes> data;
    std::map<std::string, EmbeddedResource> table;
    std::vector<std::string> requestedKeys;
    std::vector<BundledResourceCache> caches;
};

TEST_F(TextureResources, LoadedImageSamplesBackAtPixelCentres) {
    addEntry("lut", makeTestExr(3, 2), 3, 2, 3);
    ASSERT_EQ(load({resource("ramp", "lut.exr", "nearest", "repeat")}), 1u);
    ASSERT_EQ(caches.size(), 1u);
    const BundledResourceCache& c = caches[0];
    EXPECT_EQ(c.name, "ramp");
    EXPECT_EQ(c.width, 3);
    EXPECT_EQ(c.height, 2);
    EXPECT_EQ(c.channels, 3);  // the table's count, not the decoded RGBA
    ASSERT_NE(c.texture.get(), 0u);
    ASSERT_NE(c.array.get(), nullptr);

    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            float expected[4];
            testPixel(x, y, expected);
            float got[4] = {-1, -1, -1, -1};
            cudacpu::device::fetchTexture2D(c.texture.get(), (x + 0.5f) / 3, (y + 0.5f) / 2, got, 4);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(got[k], expected[k]) << "pixel (" << x << ", " << y << ") channel " << k;
        }
    }
    EXPECT_TRUE(cudacpu::faults().empty());
    EXPECT_EQ(log.containing("Loaded 1/1 bundled resources successfully").size(), 1u);
    EXPECT_EQ(log.containing("Created CUDA texture for resource 'ramp'").size(), 1u);
}

// The definition's sampler and wrap texts, as the texture samples with them.
struct ModeCase {
    const char* sampler;
    const char* wrap;
    int samplerMode;
    int wrapMode;
    cudaTextureFilterMode filter;
    cudaTextureAddressMode address;
    int columnPastRightEdge;  // column read at u = 1 + half a pixel
};

const ModeCase kModes[] = {
    {"nearest", "repeat", 1, 1, cudaFilterModePoint, cudaAddressModeWrap, 0},
    {"linear", "mirror", 0, 2, cudaFilterModeLinear, cudaAddressModeMirror, 2},
    {"linear", "clamp", 0, 0, cudaFilterModeLinear, cudaAddressModeClamp, 2},
    {"Nearest", "Repeat", 0, 0, cudaFilterModeLinear, cudaAddressModeClamp, 2},  // texts are case-sensitive
    {"bilinear", "wrap", 0, 0, cudaFilterModeLinear, cudaAddressModeClamp, 2},   // unknown texts
};

TEST_F(TextureResources, SamplerAndWrapTextsSetTheTexture) {
    addEntry("lut", makeTestExr(3, 2));
    for (const ModeCase& m : kModes) {
        SCOPED_TRACE(std::string(m.sampler) + " / " + m.wrap);
        ASSERT_EQ(load({resource("r", "lut.exr", m.sampler, m.wrap)}), 1u);
        const BundledResourceCache& c = caches.back();
        EXPECT_EQ(c.samplerMode, m.samplerMode);
        EXPECT_EQ(c.wrapMode, m.wrapMode);

        cudaTextureDesc desc;
        ASSERT_EQ(cudaGetTextureObjectTextureDesc(&desc, c.texture.get()), cudaSuccess);
        EXPECT_EQ(desc.filterMode, m.filter);
        EXPECT_EQ(desc.addressMode[0], m.address);
        EXPECT_EQ(desc.addressMode[1], m.address);
        EXPECT_EQ(desc.readMode, cudaReadModeElementType);
        EXPECT_EQ(desc.normalizedCoords, 1);

        float got[4];
        cudacpu::device::fetchTexture2D(c.texture.get(), 1.0f + 0.5f / 3, 0.25f, got, 4);
        float expected[4];
        testPixel(m.columnPastRightEdge, 0, expected);
        EXPECT_EQ(got[0], expected[0]);
        tyrnFreeBundledResources(caches);
    }
}

TEST_F(TextureResources, MissingResourceIsSkippedAndOnlyTheLastExtensionIsCut) {
    addEntry("lut", makeTestExr(3, 2));
    const size_t loaded =
        load({resource("grain", "grain.tex.exr"), resource("ramp", "lut.exr"), resource("plain", "plain")});
    EXPECT_EQ(loaded, 1u);
    ASSERT_EQ(caches.size(), 1u);
    EXPECT_EQ(caches[0].name, "ramp");
    EXPECT_EQ(requestedKeys, (std::vector<std::string>{"grain.tex", "lut", "plain"}));
    const std::vector<std::string> errors = log.errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "[ERROR] Bundled resource 'grain' (file: grain.tex.exr, lookup: grain.tex) not found in "
                         "embedded data");
    EXPECT_EQ(log.containing("Loaded 1/3 bundled resources successfully").size(), 1u);
}

// Bytes that are not a usable EXR fail alone, before any GPU object is made.
// A 4 x 2 RGBA file without compression that declares `chunks` chunks.
Bytes chunkCountExr(int32_t chunks) {
    exrbytes::File f;
    f.channels = {{"R", exrbytes::kFloat, 0.5f}, {"G", exrbytes::kFloat, 0.5f}, {"B", exrbytes::kFloat, 0.5f},
                  {"A", exrbytes::kFloat, 1.0f}};
    f.chunkCountAttribute = true;
    f.chunkCount = chunks;
    return exrbytes::build(f);
}

TEST_F(TextureResources, UndecodableImagesFailCleanly) {
    const Bytes good = makeTestExr(3, 2);
    Bytes magicThenJunk = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
    magicThenJunk.resize(64, 0xAB);
    struct Case {
        const char* label;
        Bytes bytes;
        const char* reason;  // expected text after the name, or null for tinyexr's own
    };
    const Case cases[] = {
        {"not an EXR", Bytes{'n', 'o', 't', ' ', 'e', 'x', 'r'}, "not an OpenEXR file"},
        {"magic then junk", magicThenJunk, nullptr},
        {"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() * 6 / 10)), nullptr},
        {"empty", Bytes{}, "no image data"},
        {"too wide", makeTestExr(kMaxBundledResourceSide + 1, 1),
         "image size 8193x1 outside 1 to 8192 pixels per side"},
        // A declared chunk count sizes tinyexr's chunk table: negative it throws, huge it
        // allocates without bound. Two lines of one line per chunk hold two chunks.
        {"negative chunk count", chunkCountExr(-5), "chunk count -5 outside 0 to 2 for its data window"},
        {"huge chunk count", chunkCountExr(0x7fffffff), "chunk count 2147483647 outside 0 to 2 for its data window"},
        {"one chunk too many", chunkCountExr(3), "chunk count 3 outside 0 to 2 for its data window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log.mark();
        addEntry("bad", c.bytes);
        EXPECT_EQ(load({resource("bad", "bad.exr")}), 0u);
        EXPECT_TRUE(caches.empty());
        const std::vector<std::string> errors = log.errors();
        ASSERT_EQ(errors.size(), 1u);
        if (c.reason)
            EXPECT_EQ(errors[0], std::string("[ERROR] Failed to decode EXR 'bad': ") + c.reason);
        else
            EXPECT_TRUE(startsWith(errors[0], "[ERROR] Failed to decode EXR 'bad': ")) << errors[0];
    }
    EXPECT_EQ(cudacpu::callCount("cudaMallocArray"), 0);
}

// A failing CUDA step of one resource frees what that resource had made; the next loads.
struct CudaFailureCase {
    const char* function;
    const char* message;
};

const CudaFailureCase kCudaFailures[] = {
    {"cudaMallocArray", "[ERROR] Failed to allocate CUDA array for 'first': "},
    {"cudaMemcpy2DToArray", "[ERROR] Failed to copy data to CUDA array for 'first': "},
    {"cudaCreateTextureObject", "[ERROR] Failed to create CUDA texture object for 'first': "},
};

TEST_F(TextureResources, CudaFailureLeavesNothingBehind) {
    addEntry("lut", makeTestExr(3, 2));
    for (const CudaFailureCase& f : kCudaFailures) {
        SCOPED_TRACE(f.function);
        cudacpu::reset();
        log.mark();
        cudacpu::failNthCall(f.function, 1, cudaErrorMemoryAllocation);
        EXPECT_EQ(load({resource("first", "lut.exr"), resource("second", "lut.exr")}), 1u);
        ASSERT_EQ(caches.size(), 1u);
        EXPECT_EQ(caches[0].name, "second");
        const std::vector<std::string> errors = log.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(startsWith(errors[0], f.message)) << errors[0];
        tyrnFreeBundledResources(caches);
        const cudacpu::LeakReport leaks = cudacpu::leakReport();
        EXPECT_TRUE(leaks.empty()) << leaks.describe();
    }
}

TEST_F(TextureResources, DefinitionWithoutResourcesLoadsNothing) {
    XMLEffectDefinition definition;
    log.mark();
    EXPECT_EQ(tyrnLoadBundledResources(definition, caches), 0u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[DEBUG] [loadBundledResources] Getting resource definitions from XML",
                               "[DEBUG] [loadBundledResources] Got 0 resource definitions",
                               "[DEBUG] No bundled resources to load",
                           }));
    BundledResources record;
    zeroFillRecord(record);
    record.resourceCount = 5;
    tyrnPopulateBundledResources(caches, record);
    EXPECT_EQ(record.resourceCount, 0);
    // This plug-in compiles in no images.
    EXPECT_EQ(findEmbeddedResource("lut"), nullptr);
    EXPECT_EQ(findEmbeddedResource(""), nullptr);
}

TEST_F(TextureResources, PopulationFillsSlotsAndTruncatesBeyondSixteen) {
    addEntry("lut", makeTestExr(3, 2), 3, 2, 1);
    ASSERT_EQ(load({resource("a", "lut.exr", "nearest", "repeat"), resource("b", "lut.exr")}), 2u);
    BundledResources record;
    zeroFillRecord(record);
    tyrnPopulateBundledResources(caches, record);
    ASSERT_EQ(record.resourceCount, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const BundledResource& slot = record.resources[i];
        EXPECT_EQ(slot.texture, caches[i].texture.get());
        EXPECT_EQ(slot.name, caches[i].name.c_str());
        EXPECT_EQ(slot.width, 3);
        EXPECT_EQ(slot.height, 2);
        EXPECT_EQ(slot.channels, 1);
    }
    EXPECT_EQ(record.resources[0].samplerMode, 1);
    EXPECT_EQ(record.resources[0].wrapMode, 1);
    EXPECT_EQ(record.resources[1].wrapMode, 2);
    EXPECT_TRUE(log.errors().empty());
    tyrnFreeBundledResources(caches);

    // Seventeen records (without GPU objects): the first sixteen fill the slots and every
    // population says so.
    for (int i = 0; i < 17; ++i) {
        BundledResourceCache c;
        c.name = "r" + std::to_string(i);
        c.width = i + 1;
        caches.push_back(std::move(c));
    }
    log.mark();
    tyrnPopulateBundledResources(caches, record);
    tyrnPopulateBundledResources(caches, record);
    EXPECT_EQ(record.resourceCount, MAX_BUNDLED_RESOURCES);
    EXPECT_STREQ(record.resources[15].name, "r15");
    EXPECT_EQ(record.resources[15].width, 16);
    const std::vector<std::string> errors = log.errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "[ERROR] WARNING: 17 bundled resources exceed MAX_BUNDLED_RESOURCES (16), truncated");
}

}  // namespace
