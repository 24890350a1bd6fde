// The CUDA buffer and copy layer on the CPU stand-in: ping-pong set allocation and release,
// copies between linear buffers and arrays in every direction, and failures.
#include "cuda/RenderBufferManager_CUDA.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <cuda_runtime_api.h>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/effect/LogCapture.h"

namespace {

using namespace RenderBufferManagerCUDA;

// One ping-pong set as the render buffer manager holds it, with two linear device buffers of
// the test's own (rows padded as for pitch-2D textures) to copy to and from. Every field
// starts as a recognisable non-zero value so a test can see whether it was written.
struct PingPongSet {
    // A failed initialize must leave these values untouched: untouched() compares the whole set
    // byte for byte against a default-constructed one.
    float* bufferA = reinterpret_cast<float*>(0xA1);
    float* bufferB = reinterpret_cast<float*>(0xB1);
    // Overwritten only after initialize succeeds, so a set whose initialize failed still holds
    // this starting value.
    size_t pitch = 7;
    cudaTextureObject_t texA = 0xA2;
    cudaTextureObject_t texB = 0xB2;
    cudaSurfaceObject_t surfA = 0xA3;
    cudaSurfaceObject_t surfB = 0xB3;
    cudaArray_t arrayA = reinterpret_cast<cudaArray_t>(0xA4);
    cudaArray_t arrayB = reinterpret_cast<cudaArray_t>(0xB4);

    // initialize runs first, and on failure init returns before touching pitch or the buffers.
    // That is why untouched() can check whether initialize itself left its outputs alone.
    bool init(int width, int height) {
        if (!initialize(&texA, &texB, &surfA, &surfB, &arrayA, &arrayB, nullptr, width, height, nullptr, 1))
            return false;
        // Each test buffer is pitch * height bytes, with rows spaced like the arrays' pitch-2D
        // layout, so a copy to or from them uses set.pitch.
        pitch = texturePitchBytes(width);
        void* a = nullptr;
        void* b = nullptr;
        // If the first cudaMalloc fails, the && skips the second. Both pointers are stored either
        // way, and cudaFree(nullptr) does nothing, so release() can free whatever was made.
        const bool made = cudaMalloc(&a, pitch * height) == cudaSuccess && cudaMalloc(&b, pitch * height) == cudaSuccess;
        bufferA = static_cast<float*>(a);
        bufferB = static_cast<float*>(b);
        return made;
    }
    void release() {
        // The handles go back through the layer's own cleanup, and the test's two linear buffers
        // are freed separately; the leak report needs both.
        cleanup(true, texA, texB, surfA, surfB, arrayA, arrayB);
        cudaFree(bufferA);
        cudaFree(bufferB);
    }
    // All fields are pointers or integer handles, so a byte comparison with a fresh set shows
    // whether any field was written.
    bool untouched() const {
        const PingPongSet fresh;
        return std::memcmp(this, &fresh, sizeof fresh) == 0;
    }
};

class CopyLayerTest : public ::testing::Test {
protected:
    void SetUp() override { cudacpu::reset(); }
    void TearDown() override {
        cudacpu::clearFailures();
        const cudacpu::LeakReport leaks = cudacpu::leakReport();
        EXPECT_TRUE(leaks.empty()) << leaks.describe();
    }
    // Loops call log.mark() before each case, so errors() and containing() are compared only
    // against that case's lines.
    testlog::LogCapture log{"QuorvelCopyLayerTest"};
};

// A host image of RGBA floats whose rows are `pitch` bytes apart; the padding
// bytes hold a marker so a copy that ignores the pitch shows.
struct HostImage {
    int width, height;
    size_t pitch;
    std::vector<unsigned char> bytes;

    // Every byte starts as 0xEE, and fillPattern overwrites only the pixel bytes, so the padding
    // past width * 16 in each row keeps the marker.
    HostImage(int w, int h, size_t p) : width(w), height(h), pitch(p), bytes(p * h, 0xEE) {}
    float* data() { return reinterpret_cast<float*>(bytes.data()); }
    // 16 bytes per pixel: four 4-byte float channels.
    float* pixel(int x, int y) { return reinterpret_cast<float*>(bytes.data() + y * pitch + x * 16); }
    // Each channel gets a distinct value 1000*y + 10*x + c; for example, pixel (2, 1) channel 3 is
    // 1023. The values stay unique while x < 100, and the widest image here is 17.
    void fillPattern() {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c) pixel(x, y)[c] = static_cast<float>(1000 * y + 10 * x + c);
    }
};

// Copies move bytes unchanged, so channels are compared exactly. An ASSERT in this void helper
// ends the helper at the first mismatch, not the calling test.
void expectSamePixels(HostImage& expected, HostImage& actual) {
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(actual.pixel(x, y)[c], expected.pixel(x, y)[c])
                    << "pixel (" << x << ", " << y << ") channel " << c;
}

// For example, width 3 with pitch 96 gives row bytes 0..47 of pixels, and bytes 48..95 must still
// be 0xEE.
void expectPaddingKept(const HostImage& image) {
    const size_t rowBytes = static_cast<size_t>(image.width) * 16;
    for (int y = 0; y < image.height; ++y)
        for (size_t b = rowBytes; b < image.pitch; ++b)
            ASSERT_EQ(image.bytes[y * image.pitch + b], 0xEE) << "padding byte " << b << " of row " << y;
}

TEST_F(CopyLayerTest, RowPitchSuitsPitch2DTexturesForEveryWidth) {
    struct Case { int width; size_t pitch; };
    // Rows are rounded up to a multiple of 512 bytes: width 32 is 512 bytes exactly, width 33 is
    // 528 bytes and becomes 1024, and width 1920 is 30720 bytes. Zero and negative widths give 0.
    const Case cases[] = {
        {1, 512}, {3, 512}, {32, 512}, {33, 1024},
        {1920, 30720},  // already a multiple: no padding
        {0, 0}, {-4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(texturePitchBytes(c.width), c.pitch);
    }
}

TEST_F(CopyLayerTest, InitializeMakesAReadyPingPongSetAndCleanupFreesIt) {
    struct Size { int width, height; };
    const Size sizes[] = {{1, 1}, {3, 2}, {17, 5}, {64, 4}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        PingPongSet set;
        // Each size is made, inspected and released within its own iteration, so the leak check
        // after release() sees only that set.
        ASSERT_TRUE(set.init(s.width, s.height));
        EXPECT_NE(set.arrayA, set.arrayB);
        EXPECT_NE(set.texA, set.texB);
        EXPECT_NE(set.surfA, set.surfB);
        // The passes chain through the arrays alone: the set holds no linear memory (the two
        // allocations are this test's own buffers).
        const cudacpu::LeakReport live = cudacpu::leakReport();
        // Two arrays, A and B, from initialize; the two device allocations are bufferA and bufferB
        // from init().
        EXPECT_EQ(live.arrays, 2u);
        EXPECT_EQ(live.deviceAllocations, 2u);

        // Texture A samples array A the way the kernels expect.
        cudaResourceDesc resource = {};
        ASSERT_EQ(cudaGetTextureObjectResourceDesc(&resource, set.texA), cudaSuccess);
        EXPECT_EQ(resource.resType, cudaResourceTypeArray);
        EXPECT_EQ(resource.res.array.array, set.arrayA);
        cudaTextureDesc desc = {};
        ASSERT_EQ(cudaGetTextureObjectTextureDesc(&desc, set.texA), cudaSuccess);
        // Clamped addressing, linear filtering and normalized coordinates: the kernels sample with
        // coordinates in [0, 1], and reads past an edge repeat the edge pixel.
        EXPECT_EQ(desc.addressMode[0], cudaAddressModeClamp);
        EXPECT_EQ(desc.addressMode[1], cudaAddressModeClamp);
        EXPECT_EQ(desc.filterMode, cudaFilterModeLinear);
        EXPECT_EQ(desc.readMode, cudaReadModeElementType);
        EXPECT_EQ(desc.normalizedCoords, 1);

        set.release();
        const cudacpu::LeakReport leaks = cudacpu::leakReport();
        EXPECT_TRUE(leaks.empty()) << leaks.describe();
    }
}

TEST_F(CopyLayerTest, CopiesRoundTripInEveryDirectionWithTheirOwnPitches) {
    // Host buffers get odd, padded pitches; device buffers use the set's pitch.
    struct Case { int width, height; bool deviceSource, deviceDestination; };
    // Each case moves the pattern into array B from host memory or from bufferA, then back out to
    // host memory directly or through bufferB. The round trip checks both copy directions.
    const Case cases[] = {
        {3, 2, false, false}, {3, 2, false, true}, {3, 2, true, false}, {3, 2, true, true},
        {17, 5, false, true}, {17, 5, true, false},
        {1, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.deviceSource ? " device" : " host") + " ->" +
                     (c.deviceDestination ? " device" : " host"));
        PingPongSet set;
        ASSERT_TRUE(set.init(c.width, c.height));
        const size_t rowBytes = static_cast<size_t>(c.width) * 16;

        // Width 3, for example, gives 48 row bytes, an input pitch of 64 and an output pitch of
        // 96, while set.pitch is 512. A copy that used the wrong pitch would shift rows.
        HostImage input(c.width, c.height, rowBytes + 16);
        input.fillPattern();
        const float* source = input.data();
        size_t sourcePitch = input.pitch;
        if (c.deviceSource) {
            // Only rowBytes of each row are uploaded; the padding in bufferA is never read back.
            ASSERT_EQ(cudaMemcpy2D(set.bufferA, set.pitch, input.data(), input.pitch, rowBytes, c.height,
                                   cudaMemcpyHostToDevice),
                      cudaSuccess);
            source = set.bufferA;
            sourcePitch = set.pitch;
        }
        ASSERT_TRUE(copyBufferToArray(nullptr, source, set.arrayB, c.width, c.height, sourcePitch));

        HostImage output(c.width, c.height, rowBytes + 48);
        if (c.deviceDestination) {
            ASSERT_TRUE(copyArrayToBuffer(nullptr, set.arrayB, set.bufferB, c.width, c.height, set.pitch));
            // The download reads bufferB at set.pitch into the host image's wider pitch, so
            // expectPaddingKept also covers this path.
            ASSERT_EQ(cudaMemcpy2D(output.data(), output.pitch, set.bufferB, set.pitch, rowBytes, c.height,
                                   cudaMemcpyDeviceToHost),
                      cudaSuccess);
        } else {
            ASSERT_TRUE(copyArrayToBuffer(nullptr, set.arrayB, output.data(), c.width, c.height, output.pitch));
        }
        expectSamePixels(input, output);
        expectPaddingKept(output);
        // A successful copy logs no ERROR line.
        EXPECT_TRUE(log.errors().empty());
        set.release();
    }
}

TEST_F(CopyLayerTest, DeviceCopiesRunOnTheCallersStream) {
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
    PingPongSet set;
    ASSERT_TRUE(set.init(5, 3));
    ASSERT_EQ(cudaMemset2D(set.bufferA, set.pitch, 0, 5 * 16, 3), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);  // the memset is not ordered with `stream`
    // Counted after the device-wide synchronize, so only the copies' own waits are counted.
    const long syncsBefore = cudacpu::callCount("cudaStreamSynchronize");

    EXPECT_TRUE(copyBufferToArray(stream, set.bufferA, set.arrayA, 5, 3, set.pitch));
    EXPECT_TRUE(copyArrayToBuffer(stream, set.arrayA, set.bufferB, 5, 3, set.pitch));
    // Device-to-device copies are not timed, and each waits for its stream.
    EXPECT_EQ(cudacpu::callCount("cudaEventCreate"), 0);
    // Each of the two copies waits on the caller's stream once.
    EXPECT_EQ(cudacpu::callCount("cudaStreamSynchronize") - syncsBefore, 2);
    // Nothing stays queued once both copies have returned.
    EXPECT_EQ(cudacpu::pendingWork(), 0u);

    set.release();
    cudaStreamDestroy(stream);
}

// The copy back to host memory runs on the default stream, which does not wait for a
// non-blocking stream: the work the caller queued on its stream must be finished first.
TEST_F(CopyLayerTest, ACopyToTheHostWaitsForTheWorkOnTheCallersStream) {
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
    PingPongSet set;
    ASSERT_TRUE(set.init(3, 2));
    HostImage input(3, 2, 48), output(3, 2, 64);
    input.fillPattern();
    ASSERT_EQ(cudaMemcpy2D(set.bufferA, set.pitch, input.data(), input.pitch, 48, 2, cudaMemcpyHostToDevice),
              cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    // Stands for the last pass that fills the array: queued on the caller's stream, not yet run.
    ASSERT_EQ(cudaMemcpy2DToArrayAsync(set.arrayA, 0, 0, set.bufferA, set.pitch, 48, 2, cudaMemcpyDeviceToDevice,
                                       stream),
              cudaSuccess);
    // The queued copy has not run yet, so array A does not hold the pattern at this point.
    ASSERT_EQ(cudacpu::pendingWork(), 1u);

    // The pixels can match only if copyArrayToBuffer waited for the queued copy on `stream` before
    // reading array A.
    EXPECT_TRUE(copyArrayToBuffer(stream, set.arrayA, output.data(), 3, 2, output.pitch));
    expectSamePixels(input, output);
    expectPaddingKept(output);

    set.release();
    cudaStreamDestroy(stream);
}

TEST_F(CopyLayerTest, CopyKindFollowsTheMemoryOfTheBuffer) {
    float* device = nullptr;
    float* pinned = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&device), 64), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(reinterpret_cast<void**>(&pinned), 64), cudaSuccess);
    std::vector<float> pageable(16);

    struct Case { const char* name; const void* buffer; cudaMemcpyKind toArray, fromArray; };
    const Case cases[] = {
        {"device", device, cudaMemcpyDeviceToDevice, cudaMemcpyDeviceToDevice},
        {"pinned host", pinned, cudaMemcpyHostToDevice, cudaMemcpyDeviceToHost},
        {"pageable host", pageable.data(), cudaMemcpyHostToDevice, cudaMemcpyDeviceToHost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag picks the direction: false gives the kind for buffer-to-array, true for
        // array-to-buffer. Pinned and pageable memory both count as host memory.
        EXPECT_EQ(getMemcpyKindForBuffer(c.buffer, false), c.toArray);
        EXPECT_EQ(getMemcpyKindForBuffer(c.buffer, true), c.fromArray);
    }
    cudaFree(device);
    cudaFreeHost(pinned);
}

TEST_F(CopyLayerTest, ABufferThePointerQueryRejectsIsTakenAsDeviceMemory) {
    PingPongSet set;
    ASSERT_TRUE(set.init(4, 2));
    ASSERT_EQ(cudaMemset2D(set.bufferA, set.pitch, 0, 4 * 16, 2), cudaSuccess);
    // Only the first pointer query fails, with invalid value.
    cudacpu::failNthCall("cudaPointerGetAttributes", 1, cudaErrorInvalidValue);

    // The copy still succeeds, treating the buffer as device memory; bufferA really is device
    // memory.
    EXPECT_TRUE(copyBufferToArray(nullptr, set.bufferA, set.arrayA, 4, 2, set.pitch));
    EXPECT_EQ(cudacpu::callCount("cudaEventCreate"), 0);  // not the timed host path
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);       // the failed query leaves no error behind
    // The rejected query is logged once.
    EXPECT_EQ(log.containing("cudaPointerGetAttributes failed for").size(), 1u);
    set.release();
}

// Every step of initialize can fail; each failure writes one ERROR line, leaves
// the outputs as they were and frees everything made before it.
TEST_F(CopyLayerTest, AFailedInitializationLeavesNothingBehind) {
    struct Case { const char* function; int nth; const char* line; };
    const Case cases[] = {
        {"cudaMallocArray", 1, "[ERROR] Failed to allocate CUDA array A: out of memory"},
        {"cudaMallocArray", 2, "[ERROR] Failed to allocate CUDA array B: out of memory"},
        {"cudaCreateTextureObject", 1, "[ERROR] Failed to create texture object A: out of memory"},
        {"cudaCreateTextureObject", 2, "[ERROR] Failed to create texture object B: out of memory"},
        {"cudaCreateSurfaceObject", 1, "[ERROR] Failed to create surface object A: out of memory"},
        {"cudaCreateSurfaceObject", 2, "[ERROR] Failed to create surface object B: out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " #" + std::to_string(c.nth));
        // Reset per case so the nth-call count starts afresh and the leak report covers only this
        // case.
        cudacpu::reset();
        log.mark();
        // The cases fail each allocation in turn; a failure at B means A's matching object was
        // already made and must be freed.
        cudacpu::failNthCall(c.function, c.nth, cudaErrorMemoryAllocation);

        PingPongSet set;
        // Because initialize fails, init() returns before its own cudaMalloc calls, so both the
        // leak report and untouched() reflect initialize alone.
        EXPECT_FALSE(set.init(7, 3));
        EXPECT_TRUE(set.untouched());
        const cudacpu::LeakReport leaks = cudacpu::leakReport();
        EXPECT_TRUE(leaks.empty()) << leaks.describe();
        EXPECT_EQ(log.errors(), std::vector<std::string>{c.line});
    }
}

TEST_F(CopyLayerTest, RejectsAnEmptyOrNegativeSizeWithoutAllocating) {
    // Heights 0 and -3 are rejected before any array is allocated.
    for (int height : {0, -3}) {
        PingPongSet set;
        EXPECT_FALSE(set.init(4, height));
        EXPECT_TRUE(set.untouched());
    }
    EXPECT_EQ(cudacpu::callCount("cudaMallocArray"), 0);
    // One ERROR line per rejected size.
    EXPECT_EQ(log.errors().size(), 2u);
}

TEST_F(CopyLayerTest, CleanupOfAnEmptySetReleasesNothing) {
    // All-zero handles and null arrays: nothing is freed, yet the cleanup line is still logged
    // once.
    cleanup(false, 0, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(cudacpu::callCount("cudaFreeArray"), 0);
    EXPECT_EQ(cudacpu::callCount("cudaDestroyTextureObject"), 0);
    EXPECT_EQ(log.containing("[DEBUG] RenderBufferManager CUDA: Cleaned up").size(), 1u);
}

// A copy's result is its own: an unrelated error left pending before it does
// not fail it, and timing trouble never stops it.
TEST_F(CopyLayerTest, AGoodCopySucceedsDespiteAStaleErrorOrFailedTiming) {
    struct Case { const char* name; const char* failing; };
    const Case cases[] = {
        {"stale error", nullptr},
        {"no start event", "cudaEventCreate"},
        {"no elapsed time", "cudaEventElapsedTime"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PingPongSet set;
        ASSERT_TRUE(set.init(3, 2));
        HostImage input(3, 2, 48), output(3, 2, 48);
        input.fillPattern();
        log.mark();

        int bogus = 0;
        EXPECT_NE(cudaFree(&bogus), cudaSuccess);  // leaves an error pending
        // A failure is armed before each copy: the first copy's attempt uses it up, so the second
        // copy needs its own.
        if (c.failing) cudacpu::failNthCall(c.failing, 1, cudaErrorUnknown);
        EXPECT_TRUE(copyBufferToArray(nullptr, input.data(), set.arrayA, 3, 2, input.pitch));
        if (c.failing) cudacpu::failNthCall(c.failing, 1, cudaErrorUnknown);
        EXPECT_TRUE(copyArrayToBuffer(nullptr, set.arrayA, output.data(), 3, 2, output.pitch));
        expectSamePixels(input, output);
        EXPECT_TRUE(log.errors().empty());
        // Clears the pending error from cudaFree so it does not reach the next case or TearDown's
        // checks.
        cudaGetLastError();
        set.release();
    }
}

TEST_F(CopyLayerTest, AFailedCopyReportsItsKindAndLeavesNoErrorPending) {
    struct Case { const char* failing; bool deviceSide; bool toArray; const char* line; };
    // copyKind is the cudaMemcpyKind value: 1 is host-to-device, 2 device-to-host and 3
    // device-to-device. The last case fails only the stream wait, yet it is reported as a failed
    // FromArray copy.
    const Case cases[] = {
        {"cudaMemcpy2DToArrayAsync", false, true,
         "[ERROR] cudaMemcpy2DToArray failed: invalid argument (copyKind=1)"},
        {"cudaMemcpy2DToArrayAsync", true, true,
         "[ERROR] cudaMemcpy2DToArray failed: invalid argument (copyKind=3)"},
        {"cudaMemcpy2DFromArrayAsync", false, false,
         "[ERROR] cudaMemcpy2DFromArray failed: invalid argument (copyKind=2)"},
        {"cudaStreamSynchronize", true, false,
         "[ERROR] cudaMemcpy2DFromArray failed: invalid argument (copyKind=3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PingPongSet set;
        ASSERT_TRUE(set.init(3, 2));
        HostImage host(3, 2, 48);
        float* buffer = c.deviceSide ? set.bufferA : host.data();
        const size_t pitch = c.deviceSide ? set.pitch : host.pitch;
        log.mark();

        cudacpu::failNthCall(c.failing, 1, cudaErrorInvalidValue);
        const bool ok = c.toArray ? copyBufferToArray(nullptr, buffer, set.arrayA, 3, 2, pitch)
                                  : copyArrayToBuffer(nullptr, set.arrayA, buffer, 3, 2, pitch);
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.errors(), std::vector<std::string>{c.line});
        // The layer clears the failed call's error, so nothing stays pending for later calls.
        EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
        // Cleared before synchronizing, so the synchronize below is not hit by the injected
        // failure.
        cudacpu::clearFailures();
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);  // a copy whose wait failed may still be queued
        set.release();
    }
}

}  // namespace
