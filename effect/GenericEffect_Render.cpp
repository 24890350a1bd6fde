// The render road of one frame: entry checks, per-frame set-up, the effect executions with
// feedback, final processing and the accumulation copies.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include <cuda_runtime_api.h>

#include "core/AuxRouting.h"
#include "core/Logger.h"
#include "cuda/CudaCheck.h"
#include "effect/GenericEffect.h"
#include "effect/InputTextures.h"
#include "effect/KernelSlots.h"
#include "effect/ProcessRun.h"
#include "effect/RenderRules.h"
#include "effect/SourceSlots.h"
#include "effect/TextureResources.h"
#include "ofx/OfxException.h"
#include "core/ParamNames.h"

namespace {

// Shorthand for the process-wide logger instance, so each log call below stays on one line.
Logger& logger() { return *Logger::getInstance(); }

// The output clip's name, also used as the output image's key in frame.images.
constexpr char kOutputKey[] = "output";
constexpr char kEffectOutput[] = "effectOutput";
// Internal buffer textures are keyed by these prefixes plus the process index or the accumulation
// buffer's name, for example pipelineOutput_0.
constexpr char kPipelineOutputPrefix[] = "pipelineOutput_";
constexpr char kAccumulationPrefix[] = "accum_";

// Hash of the calling thread's id, used only in log lines to tell concurrent renders apart.
unsigned long threadHash() {
    return static_cast<unsigned long>(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

// Float RGBA images with rows at least as long as the image is wide: anything else would
// be read or written past its rows by the GPU copies.
void requireFloatRgba(const OFX::Image& image) {
    const OfxRectI b = image.getBounds();
    // Computed in long long so a wide image times the pixel size cannot overflow int. Inverted
    // bounds give a negative width, and the bounds tests in the same condition reject them.
    const long long minRowBytes = static_cast<long long>(b.x2 - b.x1) * kRgbaFloatBytes;
    if (image.getPixelDepth() != OFX::eBitDepthFloat || image.getPixelComponents() != OFX::ePixelComponentRGBA ||
        image.getRowBytes() < minRowBytes || b.x2 < b.x1 || b.y2 < b.y1) {
        logger().logMessage(LogLevel::ERROR, "Unsupported pixel format");
        throw OFX::Exception::Suite(kOfxStatErrUnsupported, "Unsupported pixel format");
    }
}

// One line of the first render's parameter dump: the value as its type reads it.
void logFirstRenderValue(const XMLEffectDefinition::ParameterDef& param, const ParameterValue& v) {
    const char* name = param.name.c_str();
    const char* type = param.type.c_str();
    using Type = XMLEffectDefinition::ParameterType;
    // Choice prints as an integer like Int, and Color prints three components like Vec3;
    // ColorRGBA, String and the other types print only "(complex type)".
    switch (param.valueType) {
    case Type::Float:
    case Type::Double:
        logger().logMessage(LogLevel::INFO, "  %s [%s]: %.4f (default=%.4f)", name, type, v.asDouble(), param.defaultValue);
        break;
    case Type::Int:
    case Type::Choice:
        logger().logMessage(LogLevel::INFO, "  %s [%s]: %d (default=%d)", name, type, v.asInt(),
                            static_cast<int>(param.defaultValue));
        break;
    case Type::Bool:
        logger().logMessage(LogLevel::INFO, "  %s [%s]: %s (default=%s)", name, type, v.asBool() ? "true" : "false",
                            param.defaultBool ? "true" : "false");
        break;
    case Type::Vec2: {
        float x = 0, y = 0;
        v.asVec2(x, y);
        logger().logMessage(LogLevel::INFO, "  %s [%s]: (%.4f, %.4f)", name, type, x, y);
        break;
    }
    case Type::Vec3:
    case Type::Color: {
        float x = 0, y = 0, z = 0;
        v.asVec3(x, y, z);
        logger().logMessage(LogLevel::INFO, "  %s [%s]: (%.4f, %.4f, %.4f)", name, type, x, y, z);
        break;
    }
    default: logger().logMessage(LogLevel::INFO, "  %s [%s]: (complex type)", name, type); break;
    }
}

// The image of the first required input; with optionalToo, else of the first optional one.
OFX::Image* firstSourceImage(const XMLEffectDefinition& definition, const std::map<std::string, OFX::Image*>& images,
                             bool optionalToo) {
    // Two passes: first the required inputs in definition order, then the optional ones, but only
    // with optionalToo. A missing or null image is passed over. With inputs A (optional) and B
    // (required), B wins even though A comes first.
    for (bool optional : {false, true}) {
        if (optional && !optionalToo) break;
        for (const XMLEffectDefinition::InputDef& input : definition.getInputs()) {
            if (input.optional != optional) continue;
            auto it = images.find(input.name);
            if (it != images.end() && it->second) return it->second;
        }
    }
    return nullptr;
}

// The host's values at `time` of the vector and colour parameters that have a kernel slot.
std::map<std::string, HostVector> readKernelVectors(OFX::ImageEffect& effect, const XMLEffectDefinition& definition,
                                                    double time) {
    std::map<std::string, HostVector> vectors;
    const std::vector<XMLEffectDefinition::ParameterDef>& params = definition.getParameters();
    // slots[i] is read as the kernel slot of params[i]. Parameters whose slot is not a vector or
    // colour are skipped by the continue and get no map entry.
    const std::vector<KernelSlot> slots = assignKernelSlots(definition);
    for (size_t i = 0; i < params.size(); ++i) {
        const std::string& name = params[i].name;
        HostVector value;
        double* v = value.components;
        try {
            switch (slots[i].kind) {
            case KernelSlotKind::Vec2: effect.fetchDouble2DParam(name)->getValueAtTime(time, v[0], v[1]); break;
            case KernelSlotKind::Vec3: effect.fetchDouble3DParam(name)->getValueAtTime(time, v[0], v[1], v[2]); break;
            case KernelSlotKind::Color: effect.fetchRGBParam(name)->getValueAtTime(time, v[0], v[1], v[2]); break;
            case KernelSlotKind::ColorRGBA:
                effect.fetchRGBAParam(name)->getValueAtTime(time, v[0], v[1], v[2], v[3]);
                break;
            default: continue;
            }
            value.read = true;
        } catch (const std::exception& e) {
            // A failed fetch or read stores a default record that carries the error text instead
            // of values. The kernel record can then tell a failed read apart from a parameter with
            // no vector slot.
            value = HostVector{};
            value.error = e.what();
        }
        vectors[name] = value;
    }
    return vectors;
}

// Keeps activeRenders balanced however the render leaves.
class ActiveRenderCount {
public:
    // The constructor increments the counter, and value keeps the count including this render. The
    // destructor decrements it even when the render throws.
    explicit ActiveRenderCount(std::atomic<int32_t>& count) : counter(count), value(++count) {}
    ~ActiveRenderCount() { --counter; }
    ActiveRenderCount(const ActiveRenderCount&) = delete;
    ActiveRenderCount& operator=(const ActiveRenderCount&) = delete;
    int current() const { return value; }

private:
    std::atomic<int32_t>& counter;
    int value;
};

// activeBufferManager is only set while a frame runs.
class ActiveManagerScope {
public:
    // Holds a reference to the member pointer itself, so the destructor nulls the instance's
    // activeBufferManager however the frame ends.
    explicit ActiveManagerScope(RenderBufferManager*& manager) : slot(manager) {}
    ~ActiveManagerScope() { slot = nullptr; }
    ActiveManagerScope(const ActiveManagerScope&) = delete;
    ActiveManagerScope& operator=(const ActiveManagerScope&) = delete;

private:
    RenderBufferManager*& slot;
};

}  // namespace

// Everything one frame gathers; the fetched images are released when it goes, on every path.
struct GenericEffect::RenderFrame {
    // args is held by reference, so a RenderFrame must not outlive the render call's arguments.
    explicit RenderFrame(const OFX::RenderArguments& renderArgs) : args(renderArgs), time(renderArgs.time) {}

    const OFX::RenderArguments& args;
    double time;
    // The output image is owned here. images holds raw pointers into output and holders, and those
    // pointers are valid only while the frame lives.
    std::unique_ptr<OFX::Image> output;
    std::map<std::string, OFX::Image*> images;
    // Owns every input and matte image that was fetched. Moving an image in keeps the raw pointer
    // stored in images valid, because the pointee does not move.
    std::map<std::string, std::unique_ptr<OFX::Image>> holders;
    std::map<std::string, cudaTextureObject_t> textures;
    std::map<std::string, bool> connectionStatus;
    std::map<std::string, ParameterValue> paramValues;
    int width = 0;
    int height = 0;
    OfxRectI outputBounds{0, 0, 0, 0};
    float* outputPixels = nullptr;
    int outputRowBytes = 0;
    std::string platform;
    int effectExecutions = 1;
    // The execution count of each process ({1} without a <pipeline>), read once per frame so
    // the buffers made for the frame and the runs it makes agree.
    std::vector<int> processExecutions;
    bool bypass = false;
    // Copies into accumulation buffers right after a process. Their effect on the
    // validity waits for the frame's end, so every run of the frame decides its strobe
    // gates and validity from the same state.
    int processCopies = 0;
    bool processCopyFailed = false;
};

// --- entry -----------------------------------------------------------------------------------

void GenericEffect::render(const OFX::RenderArguments& args) {
    // The message is posted and cleared here, outside the render lock: both are host calls.
    try {
        runRender(args);
    } catch (const std::exception& e) {
        // On failure, the first recorded CUDA failure is folded into the host message. The
        // exception is then rethrown, so the host still sees the render fail.
        const CudaFailure cuda = firstCudaFailure();
        showRenderFailure(renderFailureText(e.what(), cuda.text, cudaFailureMeansNoUsableGpu(cuda.code)));
        throw;
    }
    // Reached only on success, where it removes a message left by an earlier failed frame.
    clearRenderFailure();
}

// renderFailureShown is set only when the host accepted the message, so clearRenderFailure clears
// only what was actually posted.
void GenericEffect::showRenderFailure(const std::string& reason) {
    // Never a modal message: a render may run in a batch with nobody to close it.
    if (setPersistentMessage(OFX::eMessageError, kMessageRenderFailed, reason)) renderFailureShown = true;
}

void GenericEffect::clearRenderFailure() {
    // exchange clears the flag and reports its old value in one atomic step, so two renders
    // finishing together clear the message only once.
    if (renderFailureShown.exchange(false)) clearPersistentMessage();
}

void GenericEffect::runRender(const OFX::RenderArguments& args) {
    // Forgets any CUDA failure recorded by an earlier frame, so this frame's message names only
    // its own failure.
    forgetCudaFailure();
    bool fetchNeeded = false;
    {
        std::lock_guard<std::mutex> lock(paramMutex);
        // This is the same emptiness test as ensureParametersFetched: the handles are fetched on
        // the first render that finds none.
        fetchNeeded = paramHandles.empty();
    }
    if (fetchNeeded) fetchParametersLazily();
    ensureDynamicDropdownsPopulated();

    OFX::Clip* outputClip = clipHandle(kOutputKey);
    if (!outputClip) {
        logger().logMessage(LogLevel::ERROR, "No output clip found");
        throw OFX::Exception::Suite(kOfxStatErrValue, "No output clip found");
    }
    // Checked on the clip before any image is fetched; requireFloatRgba checks each fetched image
    // again.
    if (outputClip->getPixelDepth() != OFX::eBitDepthFloat ||
        outputClip->getPixelComponents() != OFX::ePixelComponentRGBA) {
        logger().logMessage(LogLevel::ERROR, "Unsupported pixel format");
        throw OFX::Exception::Suite(kOfxStatErrUnsupported, "Unsupported pixel format");
    }
    setupAndProcess(args);
}

bool GenericEffect::isTransition() const { return definition.isTransition(); }

double GenericEffect::getTransitionProgress(double time) {
    // Without a transition parameter handle, the progress is 0, the start of the transition.
    if (!transitionParam) return 0.0;
    return transitionParam->getValueAtTime(time);
}

cudaStream_t GenericEffect::selectCudaStream(void* stream) const {
    return selectCudaStream(static_cast<cudaStream_t>(stream));
}

cudaStream_t GenericEffect::selectCudaStream(cudaStream_t stream) const {
    // Under the host's CUDA fallback, once the plugin stream exists it wins over whatever the host
    // passed, including a real host stream.
    if (hostCapabilities.cudaFallback && pluginStream.get()) return pluginStream.get();
    return stream;
}

TextureUploadContext GenericEffect::textureUploadContext() const {
    TextureUploadContext context;
    context.cudaFallback = hostCapabilities.cudaFallback;
    context.deviceCopyStream = pluginStream.get();
    return context;
}

cudaStream_t GenericEffect::copyStream(const OFX::RenderArguments& args) const {
    // The host stream comes first, and the plugin stream is used when the host gave none;
    // selectCudaStream may still replace either with the plugin stream.
    cudaStream_t stream = static_cast<cudaStream_t>(args.pCudaStream);
    if (!stream) stream = pluginStream.get();
    return selectCudaStream(stream);
}

void GenericEffect::setupAndProcess(const OFX::RenderArguments& args) {
    // Counted before renderMutex is taken, so a second render that is still waiting on the lock
    // already shows as concurrent.
    ActiveRenderCount renders(activeRenders);
    const unsigned long thread = threadHash();
    if (renders.current() > 1) {
        logger().logMessage(LogLevel::ERROR, "⚠️  CONCURRENT RENDER DETECTED on instance %p! active=%d thread=%lx time=%.1f",
                            static_cast<void*>(this), renders.current(), thread, args.time);
    }
    logger().logMessage(LogLevel::DEBUG, "[setupAndProcess] ENTRY — CUDA=%d OpenCL=%d Metal=%d stream=%p renders=%d thread=%lx",
                        args.isEnabledCudaRender ? 1 : 0, args.isEnabledOpenCLRender ? 1 : 0,
                        args.isEnabledMetalRender ? 1 : 0, args.pCudaStream, renders.current(), thread);
    // Only one frame runs at a time per instance. Everything below shares the instance's buffers,
    // textures and accumulation state.
    std::lock_guard<std::mutex> renderLock(renderMutex);
    // Runs under the render lock, before any buffer is maintained or read for this frame.
    applyRequestedAccumulationFlush();
    // Declared after the lock, so it is destroyed first and activeBufferManager is nulled while
    // the lock is still held.
    ActiveManagerScope managerScope(activeBufferManager);
    try {
        // Errors are per thread and stay until read: one left by an earlier failure of this
        // thread must not be taken for a failure of this frame's first launch.
        const cudaError_t stale = cudaGetLastError();
        if (stale != cudaSuccess) {
            logger().logMessage(LogLevel::DEBUG, "Cleared stale CUDA error before the frame: %s", cudaGetErrorString(stale));
        }
        // The order matters. Inputs come before the alpha matte, which adds to the same maps.
        // Parameter values and execution counts come before the work buffers they size, and work
        // buffers before their textures are added. Final processing comes before the final
        // accumulation copy, so the history holds the finished image.
        RenderFrame frame(args);
        prepareFrameResources(frame);
        fetchFrameInputs(frame);
        prepareAlphaMatte(frame);
        logger().logMessage(LogLevel::DEBUG, "Images: %d, Textures: %d (base inputs only)",
                            static_cast<int>(frame.images.size()), static_cast<int>(frame.textures.size()));
        readFrameParameters(frame);
        prepareWorkBuffers(frame);
        addInternalBufferTextures(frame);
        // bypass skips only the effect executions; final processing still runs and receives
        // visualizerData.
        if (!frame.bypass) runEffectExecutions(frame);
        runFinalProcessing(frame);
        copyFinalOutputToAccumulation(frame);
    } catch (const std::exception& e) {
        logger().logMessage(LogLevel::ERROR, "ERROR in setupAndProcess: %s", e.what());
        throw;
    }
}

// --- set-up ----------------------------------------------------------------------------------

void GenericEffect::prepareFrameResources(RenderFrame& frame) {
    OFX::Clip* outputClip = clipHandle(kOutputKey);
    if (outputClip) frame.output.reset(outputClip->fetchImage(frame.time));
    // A missing output clip and a null image both end the frame here.
    if (!frame.output) throw std::runtime_error("Failed to fetch output image");
    requireFloatRgba(*frame.output);
    frame.outputBounds = frame.output->getBounds();
    // Width and height come from the bounds: bounds (0,0)-(1920,1080) give 1920 by 1080, and an
    // offset window such as (100,50)-(740,530) gives 640 by 480.
    frame.width = frame.outputBounds.x2 - frame.outputBounds.x1;
    frame.height = frame.outputBounds.y2 - frame.outputBounds.y1;
    frame.outputPixels = static_cast<float*>(frame.output->getPixelData());
    frame.outputRowBytes = frame.output->getRowBytes();

    // The default textures are made once, at the size of the first frame that succeeds in making
    // them.
    if (!inputTextures.defaultTexturesCreated()) {
        logger().logMessage(LogLevel::INFO, "Creating default textures for noinput feature");
        if (inputTextures.createDefaultTextures(frame.width, frame.height)) {
            logger().logMessage(LogLevel::INFO, "Default textures created successfully");
        } else {
            logger().logMessage(LogLevel::ERROR, "Failed to create default textures");
            cudaGetLastError();
            // An input without its image would read black instead of its colour: the frame
            // fails, and the next frame tries again (the flag stays unset).
            throw std::runtime_error("Failed to create default textures");
        }
    }

    if (!bundledResourcesLoaded) {
        logger().logMessage(LogLevel::DEBUG, "[setupAndProcess] Loading bundled resources");
        // The resource copies are synchronous, so the stream choice does not matter here.
        if (!loadBundledResources()) logger().logMessage(LogLevel::ERROR, "Failed to load bundled resources");
        cudaGetLastError();  // a resource that failed alone leaves its error behind
    }

    // The platform is cuda when the host enabled CUDA and metal when it enabled Metal. Otherwise
    // it is cuda only when the definition has cuda kernels and no opencl ones; every other case
    // picks opencl. A definition with both cuda and opencl kernels, under a host with no GPU flag,
    // runs as opencl.
    if (frame.args.isEnabledCudaRender) {
        frame.platform = "cuda";
    } else if (frame.args.isEnabledMetalRender) {
        frame.platform = "metal";
    } else {
        bool hasCuda = false;
        bool hasOpenCL = false;
        // In the multi-pipeline form, the kernels of every process are counted; otherwise the
        // definition's per-platform kernel lists decide.
        if (definition.hasMultiPipeline()) {
            for (const XMLEffectDefinition::PipelineDef& process : definition.getPipelines()) {
                for (const XMLEffectDefinition::KernelDef& k : process.kernels) {
                    hasCuda = hasCuda || k.platform == "cuda";
                    hasOpenCL = hasOpenCL || k.platform == "opencl";
                }
            }
        } else {
            hasCuda = !definition.getKernelsForPlatform("cuda").empty();
            hasOpenCL = !definition.getKernelsForPlatform("opencl").empty();
        }
        if (hasCuda && !hasOpenCL) {
            logger().logMessage(LogLevel::INFO, "Host doesn't report CUDA support, but plugin has CUDA kernels - using CUDA fallback");
            frame.platform = "cuda";
        } else {
            frame.platform = "opencl";
        }
    }

    // Acquired from the pool on every frame, keyed by the output pixel pointer; ActiveManagerScope
    // clears it when setupAndProcess leaves.
    activeBufferManager = getOrCreateBufferMgr(frame.outputPixels, frame.width, frame.height);
    logger().logMessage(LogLevel::DEBUG, "Phase B: Using buffer pool for dstImgBuffer=%p (pool size=%zu)",
                        static_cast<void*>(frame.outputPixels), bufferPool.stats().entries);


    // The output is listed beside the inputs under "output" so it can be found by key; it gets no
    // entry in frame.textures.
    frame.images[kOutputKey] = frame.output.get();
}

bool GenericEffect::obtainInputTexture(RenderFrame& frame, const std::string& name, const OFX::Image& image) {
    const OfxRectI b = image.getBounds();
    // obtainTexture is given the name, size, pixels and row bytes. A zero texture is reported as
    // false, and nothing is stored for the name.
    const cudaTextureObject_t texture = inputTextures.obtainTexture(name, b.x2 - b.x1, b.y2 - b.y1, image.getPixelData(),
                                                                    image.getRowBytes(), textureUploadContext());
    if (!texture) return false;
    frame.textures[name] = texture;
    return true;
}

void GenericEffect::fetchFrameInputs(RenderFrame& frame) {
    // The clips follow the host's context (the clip set-up fetched them by it).
    if (getContext() == OFX::eContextTransition) {
        logger().logMessage(LogLevel::DEBUG, "Fetching transition clip images");
        for (const char* name : {kClipSourceFrom, kClipSourceTo}) {
            OFX::Clip* clip = clipHandle(name);
            // A missing or disconnected side leaves no entry at all, not even a false connection
            // status.
            if (!clip || !clip->isConnected()) continue;
            frame.connectionStatus[name] = true;
            std::unique_ptr<OFX::Image> image(clip->fetchImage(frame.time));
            // A null image from a connected side is skipped without error, and its texture stays
            // out of the map.
            if (!image) continue;
            requireFloatRgba(*image);
            frame.images[name] = image.get();
            const OfxRectI b = image->getBounds();
            // Transitions always get a fresh texture: both sides change every frame.
            if (!inputTextures.createTexture(name, b.x2 - b.x1, b.y2 - b.y1, image->getPixelData(),
                                             image->getRowBytes(), textureUploadContext())) {
                throw std::runtime_error(std::string("Failed to create texture for input: ") + name);
            }
            // The texture is read back from inputTextures by name after it is created.
            frame.textures[name] = inputTextures.texture(name);
            frame.holders[name] = std::move(image);
            logger().logMessage(LogLevel::DEBUG, "Fetched %s image", name);
        }
        // Gives raw pixel pointers for the log line only, null for a side that was not fetched.
        auto imageOf = [&frame](const char* name) -> void* {
            auto it = frame.images.find(name);
            return it == frame.images.end() ? nullptr : it->second->getPixelData();
        };
        logger().logMessage(LogLevel::DEBUG, "Transition inputs: SourceFrom=%p, SourceTo=%p", imageOf(kClipSourceFrom),
                            imageOf(kClipSourceTo));
        return;
    }

    for (const XMLEffectDefinition::InputDef& input : definition.getInputs()) {
        const std::string& name = input.name;
        logger().logMessage(LogLevel::DEBUG, "Processing input: %s", name.c_str());
        OFX::Clip* clip = clipHandle(name);
        if (!clip) {
            // A required input without a clip handle fails the frame; an optional one is skipped
            // with no connection entry.
            if (!input.optional) throw std::runtime_error("Required input " + name + " not available");
            continue;
        }
        const bool connected = clip->isConnected();
        frame.connectionStatus[name] = connected;
        // A disconnected optional input has false in connectionStatus and no image or texture, so
        // its source slot falls back to a default texture.
        if (input.optional && !connected) {
            logger().logMessage(LogLevel::DEBUG, "Optional input %s not connected", name.c_str());
            continue;
        }
        std::unique_ptr<OFX::Image> image(clip->fetchImage(frame.time));
        if (!image) {
            if (!input.optional) {
                logger().logMessage(LogLevel::ERROR, "fetchImage returned NULL for required input '%s' at time %f — aborting render",
                                    name.c_str(), frame.time);
                throw std::runtime_error("Failed to fetch input image: " + name);
            }
            logger().logMessage(LogLevel::ERROR,
                                "fetchImage returned NULL for optional input '%s' at time %f — falling back to noinput default texture",
                                name.c_str(), frame.time);
            // Marked as disconnected so the source slots treat it like an unconnected input.
            frame.connectionStatus[name] = false;
            continue;
        }
        requireFloatRgba(*image);
        frame.images[name] = image.get();
        // Moved after the raw pointer is stored; the image itself does not move, so the entry in
        // images stays valid.
        frame.holders[name] = std::move(image);
        // A connected input whose image cannot reach the GPU would render as if it were
        // unconnected (black, or its default colour): that frame is not the effect.
        if (!obtainInputTexture(frame, name, *frame.images[name])) {
            throw std::runtime_error("Failed to create texture for input: " + name);
        }
    }
}

void GenericEffect::prepareAlphaMatte(RenderFrame& frame) {
    // Reset on every frame. It stays 0 when the router is inactive or the choice cannot be read.
    auxInput2Feeds = 0;
    auxRouterActive = auxRouterExists(definition, hostCapabilities, getContext() == OFX::eContextGeneral);
    if (auxRouterActive) {
        try {
            auxInput2Feeds = fetchChoiceParam(kParamAuxInput2Feeds)->getValueAtTime(frame.time);
        } catch (const std::exception& e) {
            logger().logMessage(LogLevel::DEBUG, "Aux routing: could not read %s: %s", kParamAuxInput2Feeds, e.what());
        }
    }

    fetchAlphaMatteState();
    // Clears the once-per-frame injection state, so injectMatte tries again during this frame.
    inputTextures.resetMatteInjection();
    // Input 2 routed to the slot after the definition's inputs is the matte.
    const bool auxFeedsMatte = auxInput2Feeds == static_cast<int>(definition.getInputs().size());
    // Example: with two definition inputs, an aux choice of 2 routes input 2 to the matte slot.
    // When neither the Matte clip nor that routing needs an injection, the pool entry's injection
    // buffer is released.
    if (!matteInjectionNeeded(alphaSource, matteConnected || auxFeedsMatte) && activeBufferManager) {
        activeBufferManager->releaseMatteInjectBuffer();
    }

    // Only a connected Matte clip whose alpha source reads the matte is fetched here; the
    // aux-routed matte does not pass through this path.
    if (!matteConnected || !alphaSourceReadsMatte(alphaSource)) return;
    OFX::Clip* matteClip = nullptr;
    try {
        // A clip the host cannot give is treated as no matte, and the frame goes on without one.
        matteClip = fetchClip(kClipMatte);
    } catch (const std::exception&) {
        matteClip = nullptr;
    }
    if (!matteClip || !matteClip->isConnected()) {
        logger().logMessage(LogLevel::DEBUG, "Matte clip not connected — skipping image fetch");
        return;
    }
    std::unique_ptr<OFX::Image> image(matteClip->fetchImage(frame.time));
    // A null matte image leaves the frame without a matte texture; nothing fails.
    if (!image) {
        logger().logMessage(LogLevel::DEBUG, "fetchImage returned NULL for 'Matte' at time %f — skipping injection this frame",
                            frame.time);
        return;
    }
    requireFloatRgba(*image);
    frame.images[kClipMatte] = image.get();
    frame.holders[kClipMatte] = std::move(image);
    if (!obtainInputTexture(frame, kClipMatte, *frame.images[kClipMatte])) {
        throw std::runtime_error("Failed to create texture for input: Matte");
    }
}

void GenericEffect::prepareWorkBuffers(RenderFrame& frame) {
    // After the frame's execution counts are read: which pipeline buffers are made depends on them.
    workBuffers.pipeline.maintain(frame.width, frame.height,
                                  pipelineBufferNeeds(frame.effectExecutions, frame.processExecutions));
    // A proxy render never allocates or resizes the accumulation buffers.
    const std::vector<XMLEffectDefinition::AccumulationBufferDef>& accumulationDefs = definition.getAccumulationBuffers();
    // isProxyRender decides from both render scale components; accumulation buffers are kept at
    // full-scale sizes only.
    if (!accumulationDefs.empty() && !isProxyRender(frame.args.renderScale.x, frame.args.renderScale.y)) {
        workBuffers.accumulation.maintain(accumulationDefs, frame.width, frame.height);
    }
    // The device buffers are maintained with the frame time as well as its size.
    maintainDeviceBuffers(frame.width, frame.height, frame.time);
    workBuffers.launchSetup.maintain();
}

void GenericEffect::addInternalBufferTextures(RenderFrame& frame) {
    // Every internal buffer gets its key, with texture 0 when the frame does not use it:
    // kernels find their sources by slot position, so a buffer that was not made must not
    // move the later buffers into its slot (kernels read texture 0 as nothing).
    const PipelineBuffers& pipeline = workBuffers.pipeline;
    // The count comes from the pipeline buffers themselves. effectOutput and pipelineOutput_0 up
    // to pipelineOutput_(count-1) are all keyed, even when a texture is 0.
    const size_t processes = pipeline.processCount();
    if (processes > 0) {
        frame.textures[kEffectOutput] = pipeline.effectOutputTexture();
        for (size_t i = 0; i < processes; ++i) {
            frame.textures[kPipelineOutputPrefix + std::to_string(i)] = pipeline.processOutputTexture(i);
        }
        logger().logMessage(LogLevel::DEBUG, "Phase 3a.3: Using %d cached CUDA texture objects (effectOutput + %d pipelines)",
                            static_cast<int>(processes) + 1, static_cast<int>(processes));
    }
    const AccumulationBuffers& accumulation = workBuffers.accumulation;
    for (size_t i = 0; i < accumulation.size(); ++i) {
        // The accumulation textures are keyed by accum_ plus the buffer's name, in accumulation
        // index order.
        frame.textures[kAccumulationPrefix + accumulation.name(i)] = accumulation.texture(i);
        logger().logMessage(LogLevel::DEBUG, "Added accumulation buffer '%s' to texture map", accumulation.name(i).c_str());
    }
    logger().logMessage(LogLevel::DEBUG, "Final texture count: %d", static_cast<int>(frame.textures.size()));
}

void GenericEffect::readFrameParameters(RenderFrame& frame) {
    // A value that cannot be read stays out of the map; the kernel record then gives its slot
    // the definition's default, so no other parameter moves.
    for (const XMLEffectDefinition::ParameterDef& param : definition.getParameters()) {
        // Parameters without a fetched handle are skipped before getParameterValue, which would
        // otherwise log each one as not found on every frame.
        if (!paramHandle(param.name)) continue;
        try {
            // An unsupported type comes back as an empty ParameterValue without throwing, and that
            // empty value is stored. Only an exception keeps the name out of the map.
            frame.paramValues[param.name] = getParameterValue(param.name, frame.time);
        } catch (const std::exception& e) {
            logger().logMessage(LogLevel::ERROR, "Cannot read parameter %s: %s", param.name.c_str(), e.what());
        }
    }

    // The dump runs once per instance, on its first render that gets this far; the flag is set
    // before the logging.
    if (!parameterDumpDone) {
        parameterDumpDone = true;
        logger().logMessage(LogLevel::INFO, "=== FIRST RENDER PARAMETER DUMP ===");
        for (const XMLEffectDefinition::ParameterDef& param : definition.getParameters()) {
            const char* name = param.name.c_str();
            const char* type = param.type.c_str();
            auto it = frame.paramValues.find(param.name);
            if (it == frame.paramValues.end()) {
                logger().logMessage(LogLevel::INFO, "  %s [%s]: NOT FOUND", name, type);
                continue;
            }
            logFirstRenderValue(param, it->second);
        }
        logger().logMessage(LogLevel::INFO, "=== END PARAMETER DUMP ===");
    }

    pickUpAudio(frame);

    // Any parameter the effect execution text names is read through getIntParameter, which gives
    // at least 1 and no more than the parameter's declared maximum.
    frame.effectExecutions = executionCountFromText(definition.getEffectExecutions(), [&](const std::string& paramName) {
        const int count = getIntParameter(paramName, frame.time);
        logger().logMessage(LogLevel::DEBUG, "Dynamic effect executions from parameter '%s': %d", paramName.c_str(), count);
        return count;
    });
    frame.processExecutions.clear();
    if (definition.hasMultiPipeline()) {
        for (const XMLEffectDefinition::PipelineDef& process : definition.getPipelines()) {
            // One count per process, in definition order, so index p here matches processes[p] in
            // runEffectExecutions.
            frame.processExecutions.push_back(executionCountFromText(
                process.executions, [&](const std::string& name) { return getIntParameter(name, frame.time); }));
        }
    } else {
        frame.processExecutions.push_back(1);
    }

    // visualizerData was just refreshed by pickUpAudio, so the bypass follows this frame's monitor
    // switches.
    if (visualizerData.showMonitor && !visualizerData.showDimmedEffect) {
        logger().logMessage(LogLevel::DEBUG, "Audio visualizer active (no dimmed backdrop) — bypassing effect pipeline");
        frame.bypass = true;
    }
}

void GenericEffect::pickUpAudio(RenderFrame& frame) {
    // After the parameter values are read and before the executions are counted: the
    // modulation changes frame.paramValues and the monitor switches decide the bypass.
    pollAudioAnalysis(frame.paramValues, frame.time);
    // The overlays read the monitor from this copy, never from the record a render is filling.
    publishVisualizerData();
}

// --- effect executions -----------------------------------------------------------------------

ProcessRun GenericEffect::frameRecord(const RenderFrame& frame) {
    ProcessRun run(definition);
    run.args = frame.args;
    run.output = frame.output.get();
    // cpuSource is the first required input's image; optional inputs never become it.
    run.cpuSource = firstSourceImage(definition, frame.images, false);
    run.parameters = frame.paramValues;
    // Vector and colour values are read from the host again here, not taken from paramValues.
    run.vectors = readKernelVectors(*this, definition, frame.time);
    try {
        // A host that cannot report a frame rate gives 0.
        run.frameRate = getFrameRate();
    } catch (const std::exception&) {
        run.frameRate = 0.0;
    }
    run.missingValuesLogged = &missingValuesLogged;
    // The kernels' clock is the render time narrowed to float; the values they see are read there.
    const double kernelTime = static_cast<double>(static_cast<float>(frame.time));
    run.globalBlend = globalBlendAt(kernelTime);
    if (isTransition()) {
        run.transition = true;
        // Progress is read only for transition definitions; other definitions keep the record's
        // default.
        run.transitionProgress = static_cast<float>(getTransitionProgress(kernelTime));
    }
    logger().logMessage(LogLevel::DEBUG, "GenericProcessor: Set %d images", static_cast<int>(frame.images.size()));
    logger().logMessage(LogLevel::DEBUG, "GenericProcessor: Set %d parameters", static_cast<int>(run.parameters.size()));
    return run;
}

SourceSlots GenericEffect::frameSourceSlots(const RenderFrame& frame) {
    logger().logMessage(LogLevel::DEBUG, "GenericProcessor: Set %d texture objects", static_cast<int>(frame.textures.size()));
    logger().logMessage(LogLevel::DEBUG, "GenericProcessor: Set connection status for %d inputs",
                        static_cast<int>(frame.connectionStatus.size()));
    logger().logMessage(LogLevel::DEBUG, "GenericProcessor: Input 2 feeds aux source index %d", auxInput2Feeds);
    SourceSlotInputs in;
    in.definition = &definition;
    in.textures = &frame.textures;
    in.connectionStatus = &frame.connectionStatus;
    in.auxRoutingActive = auxRouterActive;
    in.auxInput2Feeds = auxInput2Feeds;
    in.alphaSource = alphaSource;
    in.matteConnected = matteConnected;
    // resolveSourceSlots asks for a default texture by an input's no-input mode; these are the
    // textures made in prepareFrameResources.
    in.defaultTexture = [this](int noInputMode) { return inputTextures.getDefaultTexture(noInputMode); };
    return resolveSourceSlots(in);
}

float GenericEffect::globalBlendAt(double time) {
    try {
        // The blend is read only when the parameter exists; a missing parameter also gives 1.0.
        if (paramExists(kParamBlend)) return static_cast<float>(fetchDoubleParam(kParamBlend)->getValueAtTime(time));
    } catch (const std::exception&) {
        // A Blend the host cannot give leaves the effect at full strength.
    }
    return 1.0f;
}

void GenericEffect::runEffectExecutions(RenderFrame& frame) {
    using Clock = std::chrono::steady_clock;
    const int executions = frame.effectExecutions;
    // The packed row pitch of the internal buffers, used for every non-final write; the host image
    // keeps its own row bytes.
    const int packedPitch = static_cast<int>(RenderBufferManagerCUDA::texturePitchBytes(frame.width));
    const bool fullScale = !isProxyRender(frame.args.renderScale.x, frame.args.renderScale.y);
    // The sources and values stay the same for every run of the frame.
    const ProcessRun frameRun = frameRecord(frame);
    const SourceSlots slots = frameSourceSlots(frame);

    for (int e = 0; e < executions; ++e) {
        if (executions > 1) logger().logMessage(LogLevel::DEBUG, "Effect execution %d/%d starting", e + 1, executions);
        const Clock::time_point start = Clock::now();
        const bool lastExecution = e == executions - 1;

        if (definition.hasMultiPipeline()) {
            const std::vector<XMLEffectDefinition::PipelineDef>& processes = definition.getPipelines();
            const int processCount = static_cast<int>(processes.size());
            logger().logMessage(LogLevel::DEBUG, "Phase 3a.4: Multi-pipeline loop - %zu pipelines", processes.size());
            for (int p = 0; p < processCount; ++p) {
                const XMLEffectDefinition::PipelineDef& process = processes[static_cast<size_t>(p)];
                std::vector<XMLEffectDefinition::KernelDef> kernels;
                for (const XMLEffectDefinition::KernelDef& k : process.kernels) {
                    // Only kernels for the frame's platform are kept; kernels for other platforms
                    // in the same process are ignored.
                    if (k.platform == frame.platform) kernels.push_back(k);
                }
                if (kernels.empty()) {
                    // Later processes (or the host) would read what this one never wrote.
                    logger().logMessage(LogLevel::ERROR, "Phase 3a.4: Pipeline %d '%s' has no kernels for %s - skipping", p,
                                        process.name.c_str(), frame.platform.c_str());
                    throw std::runtime_error("Process '" + process.name + "' has no kernels for " + frame.platform);
                }
                const int processExecutions = frame.processExecutions[static_cast<size_t>(p)];
                logger().logMessage(LogLevel::DEBUG, "🚀 Executing pipeline %d/%zu '%s' (%zu kernels, %d pipeline_executions from '%s')",
                                    p + 1, processes.size(), process.name.c_str(), kernels.size(), processExecutions,
                                    process.executions.c_str());
                for (int k = 0; k < processExecutions; ++k) {
                    if (processExecutions > 1) {
                        logger().logMessage(LogLevel::DEBUG, "🔁 Pipeline '%s' iteration %d/%d (effect iter %d/%d)",
                                            process.name.c_str(), k + 1, processExecutions, e + 1, executions);
                    }
                    // Only the very last run writes the host image. With 2 effect executions and 3
                    // processes, where the last process runs twice, finalRun holds only at e=1,
                    // p=2, k=1.
                    const bool finalRun = lastExecution && p == processCount - 1 && k == processExecutions - 1;
                    void* target = nullptr;
                    int pitch = 0;
                    if (finalRun) {
                        logger().logMessage(LogLevel::DEBUG, "CUDA Pipeline %d: Writing to _dstImg (final output)", p);
                        target = frame.outputPixels;
                        pitch = frame.outputRowBytes;
                    } else {
                        // Non-final runs write the process's own buffer, and repeated iterations
                        // of one process overwrite that same buffer.
                        target = workBuffers.pipeline.processOutput(static_cast<size_t>(p));
                        pitch = packedPitch;
                        logger().logMessage(LogLevel::DEBUG, "CUDA Pipeline %d: Writing to pipelineOutput[%d] array (%p)", p, p,
                                            target);
                    }
                    runSinglePipeline(frameRun, slots, kernels, RunPosition{p, processCount, e, executions, k, processExecutions},
                                      target, pitch);
                }
                // Runs after all iterations of the process, at full scale only. fromOutputImage is
                // true for the last process of the last execution, because its final iteration
                // wrote the host image and not processOutput(p).
                if (!workBuffers.accumulation.empty() && fullScale) {
                    copyProcessOutputToAccumulation(frame, process.name, p, lastExecution && p == processCount - 1);
                }
                logger().logMessage(LogLevel::DEBUG, "Phase 3a.4: Pipeline %d '%s' complete (%d executions)", p,
                                    process.name.c_str(), processExecutions);
            }
        } else {
            const std::vector<XMLEffectDefinition::KernelDef> kernels = definition.getKernelsForPlatform(frame.platform);
            logger().logMessage(LogLevel::DEBUG, "Phase 3a.4: Single pipeline (old format) - %zu kernels", kernels.size());
            // Earlier executions write pipelineOutput[0], which the feedback copy reads;
            // only the last one writes the host's image.
            void* target = lastExecution ? static_cast<void*>(frame.outputPixels) : workBuffers.pipeline.processOutput(0);
            const int pitch = lastExecution ? frame.outputRowBytes : packedPitch;
            // Single form: one process at index 0 with one iteration, so only the effect execution
            // index varies.
            runSinglePipeline(frameRun, slots, kernels, RunPosition{0, 1, e, executions, 0, 1}, target, pitch);
        }

        const long long ms = static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (executions < 2) {
            logger().logMessage(LogLevel::DEBUG, "Total pipeline execution: %lldms", ms);
        } else {
            logger().logMessage(LogLevel::DEBUG, "Effect execution %d/%d: pipeline execution took %lldms", e + 1,
                                executions, ms);
        }

        if (!lastExecution) {
            // The last process's output (pipelineOutput_0 in the single form) is fed back; a false
            // result fails the frame.
            const int index = definition.hasMultiPipeline() ? static_cast<int>(definition.getPipelines().size()) - 1 : 0;
            // The next execution reads "effectOutput"; without the copy it would read stale data.
            if (!workBuffers.pipeline.feedBack(index, copyStream(frame.args))) {
                throw std::runtime_error("Feedback copy between effect executions failed");
            }
        }
    }
}

// --- accumulation copies ---------------------------------------------------------------------

namespace {

// Device-to-device unless the query positively says host memory; a failed query keeps
// device-to-device.
cudaMemcpyKind copyKindFrom(const void* source, int* typeOut) {
    const PointerKind kind = queryPointerKind(source);
    // typeOut receives the queried type even when the query did not succeed.
    if (typeOut) *typeOut = static_cast<int>(kind.type);
    if (kind.known && kind.type != cudaMemoryTypeDevice && kind.type != cudaMemoryTypeManaged) return cudaMemcpyHostToDevice;
    return cudaMemcpyDeviceToDevice;
}

}  // namespace

void GenericEffect::copyProcessOutputToAccumulation(RenderFrame& frame, const std::string& processName, int processIndex,
                                                    bool fromOutputImage) {
    const size_t packedPitch = RenderBufferManagerCUDA::texturePitchBytes(frame.width);
    const std::vector<XMLEffectDefinition::AccumulationBufferDef>& defs = definition.getAccumulationBuffers();
    const AccumulationBuffers& accumulation = workBuffers.accumulation;
    for (size_t i = 0; i < defs.size() && i < accumulation.size(); ++i) {
        if (defs[i].sourceProcess != processName) continue;
        // The source is the host image when this process's last run wrote it, and otherwise the
        // process's packed buffer; the pitch follows the same choice.
        const void* source = fromOutputImage ? static_cast<const void*>(frame.outputPixels)
                                             : workBuffers.pipeline.processOutput(static_cast<size_t>(processIndex));
        const size_t sourcePitch = fromOutputImage ? static_cast<size_t>(frame.outputRowBytes) : packedPitch;
        logger().logMessage(LogLevel::INFO, "ACCUM DEFERRED COPY: buffer '%s' <- process '%s' (pipeline %d), frame=%.0f",
                            defs[i].name.c_str(), processName.c_str(), processIndex, frame.time);
        const cudaStream_t stream = copyStream(frame.args);
        const cudaMemcpyKind kind = copyKindFrom(source, nullptr);
        // Each row copies width times the RGBA float pixel size, written into the buffer at the
        // packed pitch.
        cudaError_t err = cudaMemcpy2DAsync(accumulation.buffer(i), packedPitch, source, sourcePitch,
                                            static_cast<size_t>(frame.width) * kRgbaFloatBytes,
                                            static_cast<size_t>(frame.height), kind, stream);
        // Each copy is synchronised at once, so the next process can overwrite this process's
        // buffer right afterwards.
        if (err == cudaSuccess) err = cudaStreamSynchronize(stream);
        // Counted whether or not the copy succeeded.
        ++frame.processCopies;
        // A failure only marks the frame, and validity is settled in
        // copyFinalOutputToAccumulation. The error is read off so later checks do not see it.
        if (!checkCuda(err, "ACCUM DEFERRED COPY FAILED: buffer '%s': %s", defs[i].name.c_str(), cudaGetErrorString(err))) {
            frame.processCopyFailed = true;
            cudaGetLastError();
        }
    }
}

void GenericEffect::copyFinalOutputToAccumulation(RenderFrame& frame) {
    const AccumulationBuffers& accumulation = workBuffers.accumulation;
    if (accumulation.empty()) return;
    AccumulationState& state = workBuffers.accumulation.state();
    const double sx = frame.args.renderScale.x;
    const double sy = frame.args.renderScale.y;
    // A proxy frame changes neither valid nor lastTime, so the full-scale history stays as it was.
    if (isProxyRender(sx, sy)) {
        logger().logMessage(LogLevel::INFO, "ACCUM SKIP [%p]: proxy render frame=%.1f, renderScale=%.2f,%.2f, valid=%d, lastRendered=%.1f",
                            static_cast<void*>(this), frame.time, sx, sy, state.valid ? 1 : 0, state.lastTime);
        return;
    }
    int memoryType = 0;
    const cudaMemcpyKind kind = copyKindFrom(frame.outputPixels, &memoryType);
    if (kind == cudaMemcpyHostToDevice) {
        logger().logMessage(LogLevel::DEBUG, "Accumulation copy: source is host memory (type=%d), using HostToDevice", memoryType);
    }
    cudaStream_t stream = static_cast<cudaStream_t>(frame.args.pCudaStream);
    // A device copy with no host stream goes on the plugin stream; a host-to-device copy with no
    // host stream stays on the null stream. selectCudaStream may still replace either with the
    // plugin stream.
    if (!stream && kind == cudaMemcpyDeviceToDevice) stream = pluginStream.get();
    stream = selectCudaStream(stream);

    const size_t packedPitch = RenderBufferManagerCUDA::texturePitchBytes(frame.width);
    const std::vector<XMLEffectDefinition::AccumulationBufferDef>& defs = definition.getAccumulationBuffers();
    bool issued = false;
    bool failed = false;
    for (size_t i = 0; i < accumulation.size() && i < defs.size(); ++i) {
        // Buffers fed by a process were copied right after that process; only buffers with no
        // source process take the final image.
        if (!defs[i].sourceProcess.empty()) continue;
        // A closed strobe gate skips the copy; an index beyond the gate list counts as open.
        if (i < state.strobeGates.size() && !state.strobeGates[i]) continue;
        const cudaError_t err = cudaMemcpy2DAsync(accumulation.buffer(i), packedPitch, frame.outputPixels,
                                                  static_cast<size_t>(frame.outputRowBytes),
                                                  static_cast<size_t>(frame.width) * kRgbaFloatBytes,
                                                  static_cast<size_t>(frame.height), kind, stream);
        issued = true;
        if (!checkCuda(err, "Accumulation buffer copy failed for '%s': %s", accumulation.name(i).c_str(),
                       cudaGetErrorString(err))) {
            failed = true;
        }
    }
    // One synchronise covers every copy issued above, so all of them have finished when validity
    // is set.
    if (issued) {
        const cudaError_t err = cudaStreamSynchronize(stream);
        if (!checkCuda(err, "Accumulation copy failed: %s", cudaGetErrorString(err))) failed = true;
    }
    // When nothing was issued (no final-image buffers, or every gate closed), the history still
    // becomes valid unless a process copy failed.
    if (issued && failed) {
        logger().logMessage(LogLevel::ERROR, "Accumulation copy failed — buffer remains invalid");
        state.valid = false;
        cudaGetLastError();
    } else {
        state.valid = true;
    }
    // A buffer that a copy after a process did not fill must not be read as an earlier frame.
    if (frame.processCopyFailed) {
        state.valid = false;
        failed = true;
    }
    // lastTime advances even after a failed copy, so the next frame's backward-jump test measures
    // from this frame.
    state.lastTime = frame.time;
    logger().logMessage(LogLevel::INFO, "ACCUM COPY [%p]: frame=%.1f, valid=%d, renderScale=%.2f,%.2f", static_cast<void*>(this),
                        frame.time, failed ? 0 : 1, sx, sy);
}

// --- final processing ------------------------------------------------------------------------

void GenericEffect::runFinalProcessing(RenderFrame& frame) {
    // zeroRecord leaves every field not set below at zero.
    SystemParameters params = zeroRecord<SystemParameters>();
    params.width = frame.width;
    params.height = frame.height;
    // Truncated toward zero: time 2.5 gives 60, and time 0.02 gives 0.
    params.frame = static_cast<int32_t>(24.0 * frame.time);
    params.globalBlend = globalBlendAt(frame.time);
    params.premultiply = premultiplyOutput ? 1 : 0;

    if (!activeBufferManager || !frame.outputPixels) return;

    // The blend source: one image gives pointer, row bytes and bounds.
    const OFX::Image* source = firstSourceImage(definition, frame.images, true);
    // For a transition without ordinary inputs, the side depends on progress: below 0.5 it is the
    // from image, otherwise the to image. Progress 0.3 blends against the from image.
    if (!source && isTransition()) {
        const char* side = getTransitionProgress(frame.time) < 0.5 ? kClipSourceFrom : kClipSourceTo;
        auto it = frame.images.find(side);
        if (it != frame.images.end()) source = it->second;
    }
    const void* sourceOrigin = nullptr;
    int sourcePitch = 0;
    if (source) {
        sourcePitch = source->getRowBytes();
        // Gives the source address that lines up with the output's origin, or null when the source
        // bounds do not cover the output window; a zero pitch then goes with the null source.
        sourceOrigin = blendSourceOrigin(source->getPixelData(), sourcePitch, source->getBounds(), frame.outputBounds);
        if (!sourceOrigin) {
            logger().logMessage(LogLevel::DEBUG, "Blend source does not cover the output window — no blend this frame");
            sourcePitch = 0;
        }
    }

    // The void* overload casts the host's stream, which the plugin stream replaces under the CUDA
    // fallback.
    const cudaStream_t stream = selectCudaStream(frame.args.pCudaStream);
    logger().logMessage(LogLevel::DEBUG, "Final processing stream: %p", static_cast<void*>(stream));
    // Blend, premultiply and the visualizer overlay are passed to the buffer manager in one call;
    // a false result fails the frame.
    if (!activeBufferManager->applyFinalProcessing(stream, &params, static_cast<const float*>(sourceOrigin),
                                                   frame.outputPixels, frame.width, frame.height, sourcePitch,
                                                   frame.outputRowBytes, &visualizerData)) {
        logger().logMessage(LogLevel::ERROR, "Final processing failed");
        throw std::runtime_error("Final processing failed");
    }
}
