// The one helper through which CUDA runtime results are checked and failures logged.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include <cuda_runtime_api.h>

#include "core/Logger.h"

// The first CUDA failure this thread met since forgetCudaFailure(): its code and the runtime's
// own text ("no CUDA-capable device is detected", ...), which the render road passes on to the
// artist. Code cudaSuccess and no text when there was none.
struct CudaFailure {
    cudaError_t code = cudaSuccess;
    std::string text;
};
inline CudaFailure& firstCudaFailureSlot() {
    static thread_local CudaFailure failure;
    return failure;
}
inline void noteCudaFailure(cudaError_t err) {
    CudaFailure& first = firstCudaFailureSlot();
    if (err != cudaSuccess && first.code == cudaSuccess) first = CudaFailure{err, cudaGetErrorString(err)};
}
inline void forgetCudaFailure() { firstCudaFailureSlot() = CudaFailure{}; }
inline CudaFailure firstCudaFailure() { return firstCudaFailureSlot(); }

// Answers meaning that this machine offers no GPU to render on at all (no driver or only its
// stub, no device, a driver that does not match its kernel module, every device taken), as
// opposed to a fault of one frame. Without any driver the runtime says its version is
// "insufficient", which reads as "update the driver".
inline bool cudaFailureMeansNoUsableGpu(cudaError_t err) {
    switch (err) {
        case cudaErrorInsufficientDriver:
        case cudaErrorNoDevice:
        case cudaErrorStubLibrary:
        case cudaErrorSystemDriverMismatch:
        case cudaErrorDevicesUnavailable:
            return true;
        default:
            return false;
    }
}

// Returns true when err is cudaSuccess. Otherwise writes one ERROR line made
// from fmt and its arguments and returns false. The runtime's text goes in as
// an ordinary argument (cudaGetErrorString(err)), so every message keeps its
// own wording and the compiler checks the format at each call site:
//
//   if (!checkCuda(err, "Failed to allocate CUDA array A: %s", cudaGetErrorString(err)))
//       return false;
//
// The format is always a literal of ours; outside text enters only as an argument.
inline bool checkCuda(cudaError_t err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

inline bool checkCuda(cudaError_t err, const char* fmt, ...) {
    if (err == cudaSuccess) return true;
    noteCudaFailure(err);
    va_list args;
    va_start(args, fmt);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, fmt, args);
    va_end(args);
    Logger::getInstance()->logMessage(LogLevel::ERROR, "%s", text.c_str());
    return false;
}
