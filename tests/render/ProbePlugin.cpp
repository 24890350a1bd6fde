// The probe plug-in's own parts: the definition a test hands over, the probe kernel behind
// both registered kernel names, the pass record, and the hooks tests call through dlsym.
#include "cuda/DeviceCompat.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Logger.h"
#include "cuda/KernelLaunchers.h"
#include "effect/GenericEffect.h"
#include "cuda/TextureRead.h"
#include "effects/EmbeddedDefinition.h"
#include "tests/render/ProbePlugin.h"

// Hooks marked this way get C linkage and default visibility, so dlsym finds them under the plain
// names listed in probe::k* even when the plug-in hides its other symbols.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The definition text: filled by the test before the host loads the plug-in, read by the
// factory and by every instance.
char definitionText[probe::kMaxDefinitionBytes] = "";

// Guards passes and slotChoices, which the launchers read or append to and the hooks change or
// clear.
std::mutex probeMutex;
// Passes are appended in launch order and cleared only by renderProbeReset.
std::vector<probe::Pass> passes;
// kernel -> effect execution (-1: any) -> slot name
std::map<std::string, std::map<int, std::string>> slotChoices;

__global__ void probeKernel(int width, int height, cudaTextureObject_t slotTexture, cudaTextureObject_t inputTexture,
                            int pass, cudaSurfaceObject_t output) {
    // One thread per pixel, from the 16×16 blocks launched in probePass.
    const int x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    // Threads of the rounded-up grid that fall past the right or bottom edge write nothing.
    if (x >= width || y >= height) return;
    // Samples at pixel centres in normalized coordinates: with width 4, x = 0 gives u = 0.125 and
    // x = 3 gives u = 0.875.
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    // Pass 0 reads the chosen source slot, and every later pass reads the ping-pong input, so red,
    // green and alpha carry the slot's content through.
    float4 texel = pass == 0 ? readTextureOrZero(slotTexture, u, v) : readTextureOrZero(inputTexture, u, v);
    // Blue gains one per pass, so after three passes a source blue of 0.5 reads 3.5.
    texel.z += 1.0f;
    // Surface x is given in bytes, so pixel 3 of a float4 row is written at byte 48.
    surf2Dwrite(texel, output, x * static_cast<int>(sizeof(float4)), y);
}

// Picks the slot index to sample: a choice for this exact execution wins over the -1 entry, and
// with no choice at all the first slot is used if there is any source.
int chosenSlot(const std::string& kernel, const SystemParameters& system, const SourceConnections& sources) {
    std::string wanted;
    auto byKernel = slotChoices.find(kernel);
    // No choice for this kernel: slot 0 when there is any source, else -1.
    if (byKernel == slotChoices.end()) return sources.sourceCount > 0 ? 0 : -1;
    // With choices {-1: "a", 2: "b"}, execution 2 samples "b" and execution 0 samples "a".
    auto exact = byKernel->second.find(system.currentPipelineExecution);
    auto any = byKernel->second.find(-1);
    if (exact != byKernel->second.end()) {
        wanted = exact->second;
    } else if (any != byKernel->second.end()) {
        wanted = any->second;
    } else {
        return sources.sourceCount > 0 ? 0 : -1;
    }
    // Bounded by kMaxSourceConnections as well as sourceCount, so a count above the array size
    // stops at the array's end; slots without a name never match.
    for (int i = 0; i < sources.sourceCount && i < kMaxSourceConnections; ++i) {
        if (sources.sources[i].name && wanted == sources.sources[i].name) return i;
    }
    // A chosen name that no slot carries gives -1, and pass 0 then reads texture 0.
    return -1;
}

// Copies the records the launcher received into a probe::Pass, then launches probeKernel on the
// given stream.
void probePass(const char* kernel, cudaStream_t stream, const SystemParameters* system,
               const PipelineParameters* pipeline, const SourceConnections* sources,
               const AnimatedParameters* animated, const BundledResources* resources,
               const DeviceBuffers* deviceBuffers, cudaTextureObject_t inputTexture,
               cudaSurfaceObject_t outputSurface) {
    probe::Pass record;
    record.kernel = kernel;
    record.system = *system;
    // A null effect name is stored as an empty string, as are null slot names below.
    record.effectName = pipeline->effectName ? pipeline->effectName : "";
    for (int i = 0; i < sources->sourceCount && i < kMaxSourceConnections; ++i) {
        const SourceConnection& s = sources->sources[i];
        record.slots.push_back({s.name ? s.name : "", s.texture, s.isConnected != 0, s.borderMode, s.noInputMode});
    }
    record.animated = *animated;
    record.resourceCount = resources->resourceCount;
    record.deviceBuffers = *deviceBuffers;
    record.inputTexture = inputTexture;
    {
        // chosenSlot reads slotChoices, so it runs under the same lock as the push; the copies
        // above touch only this call's data.
        std::lock_guard<std::mutex> lock(probeMutex);
        record.sampledSlot = chosenSlot(kernel, *system, *sources);
        passes.push_back(record);
    }
    // With no sampled slot, the kernel gets texture object 0.
    const cudaTextureObject_t slotTexture =
        record.sampledSlot >= 0 ? sources->sources[record.sampledSlot].texture : 0;
    const dim3 block(16, 16);
    // Ceiling division: 1920×1080 gives 120×68 blocks, and the kernel's bounds check drops the
    // half block row past 1080.
    const dim3 grid((static_cast<unsigned>(system->width) + 15) / 16, (static_cast<unsigned>(system->height) + 15) / 16);
    // system->currentPass decides inside the kernel whether the slot or the input texture is read.
    TYRN_LAUNCH(probeKernel, grid, block, stream, system->width, system->height, slotTexture, inputTexture,
                system->currentPass, outputSurface);
}

}  // namespace

// --- the replaced parts of the plug-in ---------------------------------------------------------

const char* const EMBEDDED_XML = definitionText;

// Returns the buffer itself, so the factory sees whatever renderProbeSetDefinition has written
// when it asks, and an empty string before that.
const char* embeddedEffectDefinitionXml() { return definitionText; }

// Length up to the first NUL, so at most kMaxDefinitionBytes - 1 after renderProbeSetDefinition.
std::size_t embeddedEffectDefinitionXmlSize() { return std::strlen(definitionText); }

// Both launchers ignore the trailing name and pointer arguments and differ only in the kernel name
// recorded and used to look up slot choices.
extern "C" void call_contour_blur_kernel_Pass(cudaStream_t stream, const SystemParameters* systemParams,
                                              const PipelineParameters* pipelineParams,
                                              const SourceConnections* sources,
                                              const AnimatedParameters* animatedParams,
                                              const BundledResources* resources,
                                              const DeviceBuffers* deviceBuffers, const char*,
                                              cudaTextureObject_t inputTexture,
                                              cudaSurfaceObject_t outputSurface, void*) {
    probePass("contour_blur", stream, systemParams, pipelineParams, sources, animatedParams, resources, deviceBuffers,
              inputTexture, outputSurface);
}

extern "C" void call_quorvel_kernel_Pass(cudaStream_t stream, const SystemParameters* systemParams,
                                         const PipelineParameters* pipelineParams,
                                         const SourceConnections* sources,
                                         const AnimatedParameters* animatedParams,
                                         const BundledResources* resources,
                                         const DeviceBuffers* deviceBuffers, const char*,
                                         cudaTextureObject_t inputTexture,
                                         cudaSurfaceObject_t outputSurface, void*) {
    probePass("quorvel", stream, systemParams, pipelineParams, sources, animatedParams, resources, deviceBuffers,
              inputTexture, outputSurface);
}

// --- hooks -----------------------------------------------------------------------------------

// The instance's buffer pool, for tests that hand it destinations of their own.
namespace {

// Null when instanceData is null or the effect is not a GenericEffect; every hook below then does
// nothing or returns 0.
GenericEffect* effectOf(void* instanceData) {
    return dynamic_cast<GenericEffect*>(static_cast<OFX::ImageEffect*>(instanceData));
}

}  // namespace

PROBE_EXPORT void* renderProbePoolLookup(void* instanceData, const void* destination, int width, int height) {
    GenericEffect* effect = effectOf(instanceData);
    // Returns null when there is no effect.
    return effect ? effect->getOrCreateBufferMgr(destination, width, height) : nullptr;
}

PROBE_EXPORT void renderProbePoolFlush(void* instanceData, const void* keep) {
    GenericEffect* effect = effectOf(instanceData);
    if (effect) effect->flushBufferPoolExcept(effect->pool().find(keep));
}

PROBE_EXPORT size_t renderProbePoolKeys(void* instanceData, const void** keys, size_t maxKeys) {
    GenericEffect* effect = effectOf(instanceData);
    if (!effect) return 0;
    const std::vector<const void*> all = effect->pool().destinations();
    for (size_t i = 0; i < all.size() && i < maxKeys; ++i) keys[i] = all[i];
    // Returns the full number of destinations, not the number copied: with 20 destinations and
    // maxKeys 16 it returns 20 and fills 16, which the harness trims with std::min.
    return all.size();
}

PROBE_EXPORT int renderProbePoolStats(void* instanceData, void* stats) {
    GenericEffect* effect = effectOf(instanceData);
    // 0 for no effect or no output buffer; 1 after the stats are copied.
    if (!effect || !stats) return 0;
    *static_cast<BufferPool::Stats*>(stats) = effect->pool().stats();
    return 1;
}

PROBE_EXPORT int renderProbeTextureCounts(void* instanceData, void* counts) {
    GenericEffect* effect = effectOf(instanceData);
    if (!effect || !counts) return 0;
    *static_cast<InputTextureCache::Counts*>(counts) = effect->inputTextureCache().counts();
    return 1;
}

PROBE_EXPORT int renderProbeAccumulationState(void* instanceData, int* valid, double* lastTime) {
    GenericEffect* effect = effectOf(instanceData);
    if (!effect || !valid || !lastTime) return 0;
    // Reports only validity and last time; valid is written as 0 or 1.
    const AccumulationState& state = effect->buffers().accumulation.state();
    *valid = state.valid ? 1 : 0;
    *lastTime = state.lastTime;
    return 1;
}

PROBE_EXPORT void renderProbeSetVisualizer(void* instanceData, const void* record) {
    GenericEffect* effect = effectOf(instanceData);
    if (effect && record) effect->setVisualizerData(*static_cast<const AudioVisualizerData*>(record));
}

PROBE_EXPORT void renderProbeSetDefinition(const char* xml) {
    // Copies at most kMaxDefinitionBytes - 1 bytes; longer text is cut, and the next line ends it
    // because strncpy adds no terminator when the source fills the count.
    std::strncpy(definitionText, xml, sizeof(definitionText) - 1);
    definitionText[sizeof(definitionText) - 1] = '\0';
}

PROBE_EXPORT void renderProbeSetLogName(const char* name, int debug) {
    Logger::getInstance()->setEffectName(name);
    Logger::getInstance()->setDebugLevel(debug ? LogLevel::DEBUG : LogLevel::INFO);
}

PROBE_EXPORT void renderProbeFlushLog() { Logger::getInstance()->flush(); }

PROBE_EXPORT void renderProbeSampleSlot(const char* kernel, int effectExecution, const char* slotName) {
    std::lock_guard<std::mutex> lock(probeMutex);
    // A later call for the same kernel and execution replaces the earlier slot name.
    slotChoices[kernel][effectExecution] = slotName;
}

PROBE_EXPORT void renderProbeReset() {
    std::lock_guard<std::mutex> lock(probeMutex);
    passes.clear();
    // Clears both the record and the slot choices, unlike ProbeSession::clearPasses, which only
    // moves its start mark.
    slotChoices.clear();
}

// Returns the live vector, not a copy; later passes keep appending to it, and the harness slices
// it by a saved count.
extern "C" __attribute__((visibility("default"))) const std::vector<probe::Pass>& renderProbePasses() { return passes; }
