// Fault injection over every CUDA call of a frame: for each runtime function and each of its
// calls in a clean frame, that one call fails (or, for a launch, the kernel faults when it
// runs). The frame must either fail or equal the clean frame, never differ and report success;
// the next frame, without the fault, must equal the clean frame; and once the instance is
// destroyed nothing of the GPU may be left. Host and device images, RGB and CMYK, the contour
// blur off and on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/e2e/RenderHarness.h"
#include "tests/host/TestHost.h"
#include "tests/support/FreshCudaRuntime.h"

namespace {

constexpr int kWidth = 9;
constexpr int kHeight = 6;

// Every runtime function the plug-in calls during a frame. The test host's own allocations of
// device images go through the same runtime and are swept with them; its copies (cudaMemcpy)
// are the host's business and are not.
const char* const kFunctions[] = {
    "cudaMalloc", "cudaFree", "cudaMallocArray", "cudaFreeArray", "cudaMemcpy2DToArray",
    "cudaMemcpy2DToArrayAsync", "cudaMemcpy2DFromArrayAsync", "cudaMemcpy2DAsync", "cudaMemcpyAsync",
    "cudaMemset", "cudaCreateTextureObject", "cudaDestroyTextureObject",
    "cudaCreateSurfaceObject", "cudaDestroySurfaceObject", "cudaGetTextureObjectResourceDesc",
    "cudaPointerGetAttributes", "cudaStreamCreateWithFlags", "cudaStreamSynchronize", "cudaStreamDestroy",
    "cudaEventCreate", "cudaEventRecord", "cudaEventElapsedTime", "cudaEventDestroy", "cudaGetLastError",
    "cudaArrayGetInfo", "cudaLaunchKernel",
};

bool isRelease(const char* f) {
    for (const char* r : {"cudaFree", "cudaFreeArray", "cudaDestroyTextureObject", "cudaDestroySurfaceObject",
                          "cudaStreamDestroy", "cudaEventDestroy"})
        if (std::strcmp(f, r) == 0) return true;
    return false;
}

struct Config {
    const char* name;
    bool deviceImages;
    int outputMode;
    bool blur;
};

const Config kConfigs[] = {
    {"host images, RGB, no blur", false, 0, false}, {"host images, RGB, blur", false, 0, true},
    {"host images, CMYK, no blur", false, 1, false}, {"host images, CMYK, blur", false, 1, true},
    {"device images, RGB, no blur", true, 0, false}, {"device images, RGB, blur", true, 0, true},
    {"device images, CMYK, no blur", true, 1, false}, {"device images, CMYK, blur", true, 1, true},
};

// A faulted kernel ends only its own frame.
class FaultSweep : public testcuda::FreshCudaRuntime {
protected:
    static void SetUpTestSuite() {
        host_ = new testhost::Host(testhost::HostIdentity::nuke());  // offers CUDA renders
        host_->load();
    }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
    }

    static std::unique_ptr<testhost::Instance> instance(const Config& c) {
        auto inst = host_->createInstance(kOfxImageEffectContextFilter);
        if (!inst) return inst;
        inst->clip("Source").setImage(e2e::hostImage(kWidth, kHeight, e2e::gradientPixel));
        reference::Settings s;
        s.outputMode = c.outputMode;
        s.contourEnable = c.blur;
        s.contourSoftness = 2;
        s.frequency = 8;
        e2e::applySettings(*inst, s);
        return inst;
    }
    static testhost::RenderRequest request(const Config& c) {
        testhost::RenderRequest r;
        r.cuda = c.deviceImages;
        return r;
    }
    static testhost::Host* host_;
};

testhost::Host* FaultSweep::host_ = nullptr;

TEST_F(FaultSweep, EveryFailedCallGivesAFailedFrameOrTheCleanOneAndLeavesNothing) {
    int injected = 0;
    for (const Config& c : kConfigs) {
        SCOPED_TRACE(c.name);
        // The clean frame and how often it calls each function.
        startFresh();
        testhost::Image clean;
        std::map<std::string, long> calls;
        {
            auto inst = instance(c);
            ASSERT_TRUE(inst);
            for (const char* f : kFunctions) calls[f] = cudacpu::callCount(f);
            ASSERT_EQ(inst->render(request(c)), kOfxStatOK);
            clean = inst->output();
            for (const char* f : kFunctions) calls[f] = cudacpu::callCount(f) - calls[f];
        }
        ASSERT_GT(calls["cudaLaunchKernel"], 0);

        for (const char* f : kFunctions) {
            const bool launch = std::strcmp(f, "cudaLaunchKernel") == 0;
            for (int faultAtRun = 0; faultAtRun <= (launch ? 1 : 0); ++faultAtRun) {
                for (long n = 1; n <= calls[f]; ++n) {
                    SCOPED_TRACE(::testing::Message() << f << " #" << n << (faultAtRun ? " faults when it runs" : " fails"));
                    startFresh();
                    {
                        auto inst = instance(c);
                        ASSERT_TRUE(inst);
                        if (faultAtRun) cudacpu::failNthLaunchExecution(f, static_cast<int>(n), cudaErrorLaunchFailure);
                        else cudacpu::failNthCall(f, static_cast<int>(n), cudaErrorMemoryAllocation);
                        ++injected;
                        const OfxStatus st = inst->render(request(c));
                        cudacpu::clearFailures();
                        if (st == kOfxStatOK) {
                            EXPECT_TRUE(e2e::sameImage(inst->output(), clean)) << "a changed frame reported as rendered";
                        } else {
                            EXPECT_NE(inst->persistentMessage(), nullptr) << "a failed frame without its reason";
                        }
                        EXPECT_EQ(inst->render(request(c)), kOfxStatOK) << "the next frame did not recover";
                        EXPECT_TRUE(e2e::sameImage(inst->output(), clean)) << "the next frame differs from the clean one";
                        EXPECT_EQ(inst->persistentMessage(), nullptr);
                    }
                    // A release that fails leaves its own object behind, which no caller can mend.
                    const cudacpu::LeakReport leaks = cudacpu::leakReport();
                    if (!isRelease(f)) {
                        EXPECT_TRUE(leaks.empty()) << leaks.describe();
                    }
                    EXPECT_EQ(cudacpu::pendingWork(), 0u);
                }
            }
        }
        EXPECT_TRUE(host_->protocolErrors().empty()) << host_->protocolErrors().front();
    }
    // Every configuration makes dozens of calls; far fewer means the counting went wrong.
    EXPECT_GT(injected, 400);
    std::printf("%d injected faults\n", injected);
}

}  // namespace
