// Small decisions of the render road that need no GPU and no host.
#include "effect/RenderRules.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr char kParamPrefix[] = "param:";
constexpr size_t kParamPrefixLength = sizeof(kParamPrefix) - 1;

constexpr size_t kMinPoolEntries = 2;
constexpr size_t kMaxPoolEntries = 4;

}  // namespace

int executionCountFromText(const std::string& text,
                           const std::function<int(const std::string& paramName)>& readParam) {
    if (text.empty() || text == "1") return 1;
    int count = 1;
    if (text.compare(0, kParamPrefixLength, kParamPrefix) == 0) {
        count = readParam ? readParam(text.substr(kParamPrefixLength)) : 1;
    } else {
        count = std::atoi(text.c_str());
    }
    return std::max(count, 1);
}

PipelineBufferNeeds pipelineBufferNeeds(int effectExecutions, const std::vector<int>& processExecutions) {
    PipelineBufferNeeds needs;
    const bool feedback = effectExecutions > 1;
    needs.effectOutput = feedback;
    const size_t processes = processExecutions.size();
    for (size_t p = 0; p < processes; ++p) {
        const bool last = p + 1 == processes;
        needs.processOutputs.push_back(!last || feedback || processExecutions[p] > 1);
    }
    return needs;
}

PoolCapacity poolCapacity(int width, int height, size_t pipelineBufferCount, bool matteInjectionExpected) {
    PoolCapacity result;
    const uint64_t pixels = static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0));
    // One frame's worth stands for a whole ping-pong set in this estimate.
    result.frameMiB = static_cast<size_t>(pixels * kRgbaFloatBytes / (1024 * 1024));
    result.pipelineMiB = result.frameMiB * pipelineBufferCount;
    result.matteMiB = matteInjectionExpected ? result.frameMiB : 0;
    result.entryMiB = result.frameMiB + result.pipelineMiB + result.matteMiB;
    if (result.entryMiB == 0) {
        result.capacity = kMaxPoolEntries;
    } else {
        result.capacity = std::min(std::max(kPoolBudgetMiB / result.entryMiB, kMinPoolEntries), kMaxPoolEntries);
    }
    return result;
}

bool alphaSourceReadsMatte(int alphaSource) {
    return alphaSource == kAlphaSourceAuto || alphaSource == kAlphaSourceMatteLuminance;
}

int matteInjectionMode(int alphaSource, bool matteAvailable) {
    if (alphaSource == kAlphaSourceOpaque) return kMatteInjectOpaque;
    if (alphaSourceReadsMatte(alphaSource) && matteAvailable) return kMatteInjectLuminance;
    return kMatteInjectNone;
}

bool matteInjectionNeeded(int alphaSource, bool matteFeeds) {
    return matteInjectionMode(alphaSource, matteFeeds) != kMatteInjectNone;
}

bool accumulationUsable(bool accumulationValid, double lastAccumulationTime, double time, double tolerance) {
    return accumulationValid && (lastAccumulationTime < 0 || time >= lastAccumulationTime - tolerance) && time > 0;
}

bool strobeGateOpen(int frame, int interval) {
    if (interval < 2) return true;
    return frame % interval == 0;
}

bool isProxyRender(double renderScaleX, double renderScaleY) { return renderScaleX < 1.0 || renderScaleY < 1.0; }

int deviceBufferElementSize(const std::string& type) {
    if (type == "float" || type == "int" || type == "uint32") return 4;
    if (type == "float2" || type == "uint64") return 8;
    if (type == "float3") return 12;
    if (type == "float4") return 16;
    return 0;
}

int borderModeFromText(const std::string& border) {
    if (border == "repeat") return 1;
    if (border == "mirror") return 2;
    if (border == "black") return 3;
    return 0;
}

const void* blendSourceOrigin(const void* sourcePixels, int sourceRowBytes, const OfxRectI& sourceBounds,
                              const OfxRectI& outputBounds) {
    if (!sourcePixels) return nullptr;
    const bool covers = sourceBounds.x1 <= outputBounds.x1 && sourceBounds.y1 <= outputBounds.y1 &&
                        sourceBounds.x2 >= outputBounds.x2 && sourceBounds.y2 >= outputBounds.y2;
    if (!covers) return nullptr;
    const std::ptrdiff_t offset =
        static_cast<std::ptrdiff_t>(outputBounds.y1 - sourceBounds.y1) * sourceRowBytes +
        static_cast<std::ptrdiff_t>(outputBounds.x1 - sourceBounds.x1) * kRgbaFloatBytes;
    // Pointer arithmetic on an integer: the address may be a device address.
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(sourcePixels) + offset);
}

std::string renderFailureText(const std::string& failure, const std::string& cudaError, bool noUsableGpu) {
    std::string text = "Render failed: " + (failure.empty() ? std::string("unknown error") : failure);
    if (!cudaError.empty() && failure.find(cudaError) == std::string::npos) text += " (CUDA: " + cudaError + ")";
    if (noUsableGpu) text = std::string(kNoUsableGpuText) + " " + text;
    return text;
}
