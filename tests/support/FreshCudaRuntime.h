// Test fixture: every test starts and ends with an empty CUDA stand-in runtime whose kernel
// faults end only the synchronisation that ran them, so whatever a failure leaves behind
// shows in that test, and nothing it armed or left reaches the next one.
#pragma once

#include <gtest/gtest.h>

#include "tests/cuda_cpu/CudaCpuControl.h"

namespace testcuda {

class FreshCudaRuntime : public ::testing::Test {
protected:
    // Also for a test that runs several cases and starts each one afresh.
    static void startFresh() {
        cudacpu::reset();
        cudacpu::setStickyFaults(false);
    }
    void SetUp() override { startFresh(); }
    void TearDown() override {
        cudacpu::clearFailures();
        cudacpu::reset();
    }
};

}  // namespace testcuda
