// A 1920 x 1080 frame of the effect through the test host and the test build of the plug-in
// (CPU kernels): time per frame, and the bytes per pixel the GPU road moves in a steady frame,
// read from the CPU stand-in's counters: copies by direction, texture fetches (one element per
// fetch, as the texture cache serves filtered neighbours) and surface accesses.
//
// With device images (cuda:1) the test host itself copies the Source and the Output up and the
// Output down (48 bytes per pixel); "road B/px" leaves those out. "allocs/frame" counts the
// device allocations (linear memory and arrays) of a steady frame: each stalls a real GPU.
//
// BM_InstanceDeviceMemory renders one default frame and reports the device memory the instance
// then holds between frames (linear memory and arrays, the test host's own device images left
// out), at 1920 x 1080 and 3840 x 2160. At the defaults (one effect execution) that is the
// pooled ping-pong pair, the contour blur's output buffer and, with host images, the Source's
// array: four frames (126.6 MB at 1080p), three with device images.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/PassRunner.h"
#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/host/TestHost.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kPixels = double(kWidth) * double(kHeight);
constexpr double kHostCopiesPerPixel = 3 * 16;  // the test host's own copies of device images
constexpr double kMiB = 1024.0 * 1024.0;

// One host for the process: the plug-in keeps its factory for the process lifetime.
testhost::Host& host() {
    static std::unique_ptr<testhost::Host> h = [] {
        auto made = std::make_unique<testhost::Host>(testhost::HostIdentity::nuke());
        made->load();
        return made;
    }();
    return *h;
}

double deviceMemoryHeld() {
    const cudacpu::LeakReport live = cudacpu::leakReport();
    return double(live.deviceBytes + live.arrayBytes);
}

// An instance over a width x height gradient source, or null after SkipWithError.
std::unique_ptr<testhost::Instance> makeInstance(benchmark::State& state, int width, int height) {
    std::unique_ptr<testhost::Instance> inst;
    try {
        inst = host().createInstance(kOfxImageEffectContextFilter);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
    if (!inst) {
        state.SkipWithError("the effect made no instance");
        return nullptr;
    }
    const std::vector<float> pixels = bench::makeSourceFrame(width, height);
    inst->clip("Source").setImage(testhost::Image::rgbaFloat(width, height, [&](int x, int y) {
        const float* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return std::array<float, 4>{p[0], p[1], p[2], p[3]};
    }));
    return inst;
}

// state.range(0): 0 RGB, 1 CMYK; state.range(1): 0 host images, 1 device images;
// state.range(2): Blend in percent.
void BM_FrameThroughTestHost(benchmark::State& state) {
    const bool cmyk = state.range(0) != 0;
    const bool cuda = state.range(1) != 0;
    std::unique_ptr<testhost::Instance> inst = makeInstance(state, kWidth, kHeight);
    if (!inst) return;
    if (cmyk) inst->setParam("output_mode", 1);
    if (state.range(2) != 100) inst->setParam("Blend", double(state.range(2)) / 100.0);
    testhost::RenderRequest request;
    request.cuda = cuda;
    // The first frame allocates the pool, the work buffers and the input array.
    if (inst->render(request) != kOfxStatOK) {
        state.SkipWithError("the first frame did not render");
        return;
    }
    const cudacpu::ByteCounts before = cudacpu::byteCounts();
    const long allocationsBefore = cudacpu::deviceAllocationCalls();
    for (auto _ : state) {
        if (inst->render(request) != kOfxStatOK) {
            state.SkipWithError("a frame did not render");
            return;
        }
    }
    const cudacpu::ByteCounts after = cudacpu::byteCounts();
    const double frames = double(state.iterations());
    state.counters["allocs/frame"] = double(cudacpu::deviceAllocationCalls() - allocationsBefore) / frames;
    auto perPixel = [&](unsigned long long a, unsigned long long b) { return double(a - b) / (frames * kPixels); };
    const double total = perPixel(after.total(), before.total());
    state.counters["B/px"] = total;
    state.counters["road B/px"] = cuda ? total - kHostCopiesPerPixel : total;
    state.counters["up B/px"] = perPixel(after.copyHostToDevice, before.copyHostToDevice);
    state.counters["down B/px"] = perPixel(after.copyDeviceToHost, before.copyDeviceToHost);
    state.counters["d2d B/px"] = perPixel(after.copyDeviceToDevice, before.copyDeviceToDevice);
    state.counters["fetch B/px"] = perPixel(after.textureFetch, before.textureFetch);
    state.counters["surf B/px"] = perPixel(after.surfaceRead + after.surfaceWrite, before.surfaceRead + before.surfaceWrite);
}
BENCHMARK(BM_FrameThroughTestHost)
    ->ArgNames({"cmyk", "cuda", "blend%"})
    ->Args({0, 0, 100})
    ->Args({1, 0, 100})
    ->Args({0, 1, 100})
    ->Args({0, 0, 50})
    ->Args({0, 1, 50})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// state.range(0) x state.range(1) pixels; state.range(2): 0 host images, 1 device images.
void BM_InstanceDeviceMemory(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const bool cuda = state.range(2) != 0;
    const double before = deviceMemoryHeld();
    std::unique_ptr<testhost::Instance> inst = makeInstance(state, width, height);
    if (!inst) return;
    testhost::RenderRequest request;
    request.cuda = cuda;
    for (auto _ : state) {
        if (inst->render(request) != kOfxStatOK) {
            state.SkipWithError("the frame did not render");
            return;
        }
    }
    // The test host keeps the Source and Output device images of a device-image render.
    const double hostImages = cuda ? 2.0 * 16.0 * double(width) * double(height) : 0.0;
    state.counters["held MB"] = (deviceMemoryHeld() - before - hostImages) / kMiB;
}
BENCHMARK(BM_InstanceDeviceMemory)
    ->ArgNames({"width", "height", "cuda"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
