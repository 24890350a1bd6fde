// Memory of the CPU stand-in: the allocation registry, pointer queries, copy kinds and bounds,
// and the report of what is still alive.
#include <cuda_runtime.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/cuda_cpu/CudaCpuControl.h"

namespace {

class Memory : public ::testing::Test {
protected:
    void SetUp() override { cudacpu::reset(); }
    void TearDown() override { cudacpu::reset(); }
};

TEST_F(Memory, PointerQueriesTellDeviceHostAndUnregisteredMemoryApart) {
    void* dev = nullptr;
    void* pinned = nullptr;
    ASSERT_EQ(cudaMalloc(&dev, 256), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 256), cudaSuccess);
    std::vector<char> registered(256), plain(256);
    ASSERT_EQ(cudaHostRegister(registered.data(), registered.size(), cudaHostRegisterDefault), cudaSuccess);

    struct Case {
        const void* ptr;
        cudaMemoryType type;
        bool hasDevicePointer, hasHostPointer;
        const char* why;
    };
    const Case cases[] = {
        {dev, cudaMemoryTypeDevice, true, false, "device allocation"},
        {static_cast<char*>(dev) + 100, cudaMemoryTypeDevice, true, false, "inside a device allocation"},
        {pinned, cudaMemoryTypeHost, true, true, "page-locked allocation"},
        {registered.data() + 10, cudaMemoryTypeHost, true, true, "inside a registered range"},
        {plain.data(), cudaMemoryTypeUnregistered, false, true, "ordinary host memory"},
        {static_cast<char*>(dev) + 256, cudaMemoryTypeUnregistered, false, true, "just past a device allocation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        cudaPointerAttributes attr{};
        ASSERT_EQ(cudaPointerGetAttributes(&attr, c.ptr), cudaSuccess);
        EXPECT_EQ(attr.type, c.type);
        EXPECT_EQ(attr.devicePointer != nullptr, c.hasDevicePointer);
        EXPECT_EQ(attr.hostPointer != nullptr, c.hasHostPointer);
    }

    ASSERT_EQ(cudaFree(dev), cudaSuccess);
    cudaPointerAttributes attr{};
    ASSERT_EQ(cudaPointerGetAttributes(&attr, dev), cudaSuccess);
    EXPECT_EQ(attr.type, cudaMemoryTypeUnregistered) << "freed memory is no longer device memory";
    EXPECT_EQ(cudaHostUnregister(registered.data()), cudaSuccess);
    EXPECT_EQ(cudaHostUnregister(registered.data()), cudaErrorHostMemoryNotRegistered);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
}

TEST_F(Memory, CopiesAreCheckedAgainstTheirKindAndTheAllocations) {
    void* dev = nullptr;
    ASSERT_EQ(cudaMalloc(&dev, 64), cudaSuccess);
    char* d = static_cast<char*>(dev);
    std::vector<char> host(256);
    cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &desc, 2, 2), cudaSuccess);  // rows of 32 bytes

    struct Case {
        cudaError_t result;
        cudaError_t expected;
        const char* why;
    };
    const Case cases[] = {
        {cudaMemcpy(d, host.data(), 64, cudaMemcpyHostToDevice), cudaSuccess, "host to device"},
        {cudaMemcpy(d, host.data(), 64, cudaMemcpyDefault), cudaSuccess, "kind inferred from the pointers"},
        {cudaMemcpy(d, d + 32, 32, cudaMemcpyHostToDevice), cudaErrorInvalidValue, "device source for a host kind"},
        {cudaMemcpy(host.data(), d, 64, cudaMemcpyHostToDevice), cudaErrorInvalidValue, "pointers swapped"},
        {cudaMemcpy(d + 32, host.data(), 64, cudaMemcpyHostToDevice), cudaErrorInvalidValue, "past the allocation"},
        {cudaMemcpy(d, host.data(), 64, static_cast<cudaMemcpyKind>(7)), cudaErrorInvalidMemcpyDirection,
         "no such kind"},
        {cudaMemcpy2D(d, 16, host.data(), 32, 32, 2, cudaMemcpyHostToDevice), cudaErrorInvalidPitchValue,
         "rows wider than the destination pitch"},
        {cudaMemcpy2DToArray(array, 0, 0, host.data(), 32, 32, 2, cudaMemcpyHostToDevice), cudaSuccess,
         "whole array"},
        {cudaMemcpy2DToArray(array, 16, 0, host.data(), 32, 32, 2, cudaMemcpyHostToDevice), cudaErrorInvalidValue,
         "column offset pushes rows past the array"},
        {cudaMemcpy2DToArray(array, 0, 0, host.data(), 32, 32, 2, cudaMemcpyDeviceToHost),
         cudaErrorInvalidMemcpyDirection, "an array is never the host side"},
        {cudaMemcpy2DFromArray(host.data(), 32, array, 0, 0, 32, 2, cudaMemcpyHostToDevice),
         cudaErrorInvalidMemcpyDirection, "an array is never the host side"},
        {cudaMemcpy2DFromArray(host.data(), 32, array, 0, 0, 32, 2, cudaMemcpyDeviceToDevice), cudaErrorInvalidValue,
         "device-to-device into host memory"},
        {cudaMemcpy2DFromArray(host.data(), 32, reinterpret_cast<cudaArray_const_t>(d), 0, 0, 32, 2,
                               cudaMemcpyDeviceToHost),
         cudaErrorInvalidResourceHandle, "not an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.result, c.expected);
    }
    cudaFreeArray(array);
    cudaFree(dev);
}

TEST_F(Memory, PitchedImagesSurviveARoundTripThroughAnArray) {
    const int w = 5, h = 3;  // 80-byte rows
    std::vector<float4> in(w * h), out(w * h);
    for (int i = 0; i < w * h; ++i) in[i] = make_float4(i, -i, 0.25f * i, 1.0f);
    void* dev = nullptr;
    size_t pitch = 0;
    ASSERT_EQ(cudaMallocPitch(&dev, &pitch, w * sizeof(float4), h), cudaSuccess);
    ASSERT_NE(pitch, w * sizeof(float4)) << "a padded pitch makes pitch mistakes visible";
    cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &desc, w, h), cudaSuccess);

    const size_t row = w * sizeof(float4);
    ASSERT_EQ(cudaMemcpy2D(dev, pitch, in.data(), row, row, h, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2DToArray(array, 0, 0, dev, pitch, row, h, cudaMemcpyDeviceToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2DFromArray(out.data(), row, array, 0, 0, row, h, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(std::memcmp(in.data(), out.data(), row * h), 0);

    cudaChannelFormatDesc got{};
    cudaExtent extent{};
    unsigned flags = 99;
    ASSERT_EQ(cudaArrayGetInfo(&got, &extent, &flags, array), cudaSuccess);
    EXPECT_EQ(extent.width, size_t(w));
    EXPECT_EQ(extent.height, size_t(h));
    EXPECT_EQ(got.w, 32);
    EXPECT_EQ(flags, 0u);
}

TEST_F(Memory, FreshDeviceMemoryIsNotZero) {
    // Code that relies on new buffers being cleared reads NaN here instead of passing by luck.
    void* dev = nullptr;
    ASSERT_EQ(cudaMalloc(&dev, sizeof(float)), cudaSuccess);
    float value = 0.0f;
    ASSERT_EQ(cudaMemcpy(&value, dev, sizeof value, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_TRUE(std::isnan(value));
    ASSERT_EQ(cudaMemset(dev, 0, sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(&value, dev, sizeof value, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(value, 0.0f);
}

TEST_F(Memory, ReleasingUnknownOrAlreadyReleasedObjectsFails) {
    void* dev = nullptr;
    ASSERT_EQ(cudaMalloc(&dev, 64), cudaSuccess);
    EXPECT_EQ(cudaFree(static_cast<char*>(dev) + 16), cudaErrorInvalidValue) << "inside, not the start";
    EXPECT_EQ(cudaFreeHost(dev), cudaErrorInvalidValue) << "device memory is not page-locked host memory";
    EXPECT_EQ(cudaFree(dev), cudaSuccess);
    EXPECT_EQ(cudaFree(dev), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(nullptr), cudaSuccess) << "the context warm-up";

    cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &desc, 1, 1), cudaSuccess);
    EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
    EXPECT_EQ(cudaFreeArray(array), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaArrayGetInfo(nullptr, nullptr, nullptr, array), cudaErrorInvalidResourceHandle);
}

TEST_F(Memory, ArraysTakeOnlyTheFormatsTheStandInSamples) {
    struct Case {
        cudaChannelFormatDesc desc;
        size_t width;
        unsigned flags;
        cudaError_t expected;
    };
    const Case cases[] = {
        {cudaCreateChannelDesc<float4>(), 8, cudaArraySurfaceLoadStore, cudaSuccess},
        {cudaCreateChannelDesc<float2>(), 8, cudaArrayDefault, cudaSuccess},
        {cudaCreateChannelDesc(32, 32, 32, 0, cudaChannelFormatKindFloat), 8, 0, cudaErrorInvalidChannelDescriptor},
        {cudaCreateChannelDesc<float4>(), 0, 0, cudaErrorInvalidValue},
        {cudaCreateChannelDesc<uchar4>(), 8, 0, cudaErrorNotSupported},
    };
    for (const Case& c : cases) {
        cudaArray_t a = nullptr;
        EXPECT_EQ(cudaMallocArray(&a, &c.desc, c.width, 4, c.flags), c.expected);
        if (a) cudaFreeArray(a);
    }
}

TEST_F(Memory, LeakReportListsEveryLiveObjectUntilReleased) {
    void* dev = nullptr;
    void* pinned = nullptr;
    cudaArray_t array = nullptr;
    cudaStream_t stream = nullptr;
    cudaEvent_t event = nullptr;
    cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
    ASSERT_EQ(cudaMalloc(&dev, 100), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 10), cudaSuccess);
    ASSERT_EQ(cudaMallocArray(&array, &desc, 4, 4, cudaArraySurfaceLoadStore), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&event), cudaSuccess);
    cudaResourceDesc r{};
    r.resType = cudaResourceTypeArray;
    r.res.array.array = array;
    cudaTextureDesc t{};
    cudaTextureObject_t tex = 0;
    cudaSurfaceObject_t surf = 0;
    ASSERT_EQ(cudaCreateTextureObject(&tex, &r, &t, nullptr), cudaSuccess);
    ASSERT_EQ(cudaCreateSurfaceObject(&surf, &r), cudaSuccess);

    cudacpu::LeakReport live = cudacpu::leakReport();
    EXPECT_EQ(live.deviceAllocations, 1u);
    EXPECT_EQ(live.deviceBytes, 100u);
    EXPECT_EQ(live.pinnedAllocations, 1u);
    EXPECT_EQ(live.arrays, 1u);
    EXPECT_EQ(live.arrayBytes, 4u * 4u * 16u);
    EXPECT_EQ(live.textures, 1u);
    EXPECT_EQ(live.surfaces, 1u);
    EXPECT_EQ(live.streams, 1u);
    EXPECT_EQ(live.events, 1u);
    EXPECT_EQ(live.details.size(), 7u) << live.describe();

    cudaDestroySurfaceObject(surf);
    cudaDestroyTextureObject(tex);
    cudaFreeArray(array);
    cudaEventDestroy(event);
    cudaStreamDestroy(stream);
    cudaFreeHost(pinned);
    cudaFree(dev);
    EXPECT_TRUE(cudacpu::leakReport().empty()) << cudacpu::leakReport().describe();
}

}  // namespace
