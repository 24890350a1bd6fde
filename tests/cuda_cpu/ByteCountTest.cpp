// Bytes-moved counters of the CPU stand-in: what a frame's copies, fetches and surface accesses
// add up to is read by the benchmark, so each kind must land in its own counter exactly once.
#include <gtest/gtest.h>

#include <cuda_runtime_api.h>

#include <cstring>
#include <vector>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "cuda/CudaCpuDeviceHooks.h"

namespace {

class ByteCounts : public testing::Test {
protected:
    void SetUp() override { cudacpu::reset(); }
    void TearDown() override { cudacpu::reset(); }
};

}  // namespace

TEST_F(ByteCounts, CopiesCountTheirPayloadByDirectionOnceTheyRun) {
    constexpr size_t kRow = 4 * 16, kRows = 3, kPitch = 128;
    std::vector<unsigned char> host(kRows * kPitch, 7);
    void* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, kRows * kRow), cudaSuccess);
    void* other = nullptr;
    ASSERT_EQ(cudaMalloc(&other, kRows * kRow), cudaSuccess);
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);

    // A padded host pitch: only the payload (row bytes times rows) counts.
    ASSERT_EQ(cudaMemcpy2D(device, kRow, host.data(), kPitch, kRow, kRows, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2DAsync(other, kRow, device, kRow, kRow, kRows, cudaMemcpyDeviceToDevice, stream),
              cudaSuccess);
    EXPECT_EQ(cudacpu::byteCounts().copyDeviceToDevice, 0u) << "queued work counts when it runs";
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2D(host.data(), kPitch, other, kRow, kRow, kRows, cudaMemcpyDeviceToHost), cudaSuccess);
    ASSERT_EQ(cudaMemset(other, 0, 10), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);

    cudacpu::ByteCounts b = cudacpu::byteCounts();
    EXPECT_EQ(b.copyHostToDevice, kRow * kRows);
    EXPECT_EQ(b.copyDeviceToDevice, kRow * kRows);
    EXPECT_EQ(b.copyDeviceToHost, kRow * kRows);
    EXPECT_EQ(b.copyHostToHost, 0u);
    EXPECT_EQ(b.memset, 10u);
    EXPECT_EQ(b.total(), 3 * kRow * kRows + 10);

    cudaStreamDestroy(stream);
    cudaFree(other);
    cudaFree(device);
    cudacpu::reset();
    EXPECT_EQ(cudacpu::byteCounts().total(), 0u);
}

TEST_F(ByteCounts, FetchesCountTheElementAndSurfacesTheirAccess) {
    cudaChannelFormatDesc desc{32, 32, 32, 32, cudaChannelFormatKindFloat};
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &desc, 4, 2, cudaArraySurfaceLoadStore), cudaSuccess);
    cudaResourceDesc res;
    std::memset(&res, 0, sizeof res);
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array;
    cudaTextureDesc tex;
    std::memset(&tex, 0, sizeof tex);
    tex.filterMode = cudaFilterModeLinear;
    tex.normalizedCoords = 1;
    cudaTextureObject_t texture = 0;
    cudaSurfaceObject_t surface = 0;
    ASSERT_EQ(cudaCreateTextureObject(&texture, &res, &tex, nullptr), cudaSuccess);
    ASSERT_EQ(cudaCreateSurfaceObject(&surface, &res), cudaSuccess);

    float v[4] = {1, 2, 3, 4};
    // A filtered fetch between four texels is one element.
    cudacpu::device::fetchTexture2D(texture, 0.4f, 0.6f, v, 4);
    cudacpu::device::writeSurface2D(surface, v, sizeof v, 16, 1, cudaBoundaryModeTrap);
    cudacpu::device::readSurface2D(surface, v, sizeof v, 0, 0, cudaBoundaryModeTrap);
    // A zero-mode access outside the array moves nothing.
    cudacpu::device::writeSurface2D(surface, v, sizeof v, 64, 0, cudaBoundaryModeZero);

    cudacpu::ByteCounts b = cudacpu::byteCounts();
    EXPECT_EQ(b.textureFetch, 16u);
    EXPECT_EQ(b.surfaceWrite, 16u);
    EXPECT_EQ(b.surfaceRead, 16u);
    EXPECT_TRUE(cudacpu::faults().empty());

    cudaDestroySurfaceObject(surface);
    cudaDestroyTextureObject(texture);
    cudaFreeArray(array);
}
