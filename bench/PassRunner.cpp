// The effect's GPU passes run one by one on the CPU stand-in (see PassRunner.h).
#include "bench/PassRunner.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/XMLEffectDefinition.h"
#include "cuda/FinalProcessing.h"
#include "cuda/KernelLaunchers.h"
#include "effect/KernelSlots.h"
#include "effects/EmbeddedDefinition.h"

namespace bench {

namespace {

constexpr size_t kPixelBytes = 4 * sizeof(float);

const XMLEffectDefinition& compiledInDefinition() {
    static const XMLEffectDefinition definition = [] {
        XMLEffectDefinition d;
        if (!d.parseFromEmbeddedXML(EMBEDDED_XML)) throw std::runtime_error("compiled-in definition did not parse");
        return d;
    }();
    return definition;
}

using Kind = KernelSlotKind;

// Calls `visit(def, kind, slot)` for every parameter that has a kernel slot, in the slots the
// plug-in's own record builder gives them.
template <typename Visit>
void forEachSlot(Visit visit) {
    const XMLEffectDefinition& definition = compiledInDefinition();
    const std::vector<KernelSlot> slots = assignKernelSlots(definition);
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].kind == Kind::None) continue;
        visit(definition.getParameters()[i], slots[i].kind, slots[i].index);
    }
}

void writeSlot(AnimatedParameters& r, Kind kind, int slot, const std::vector<float>& v) {
    auto component = [&](size_t i) { return i < v.size() ? v[i] : 0.0f; };
    switch (kind) {
        case Kind::Float: r.floatValues[slot] = component(0); break;
        case Kind::Int: r.intValues[slot] = int(component(0)); break;
        case Kind::Bool: r.boolValues[slot] = component(0) != 0.0f ? 1 : 0; break;
        case Kind::Vec2: for (int i = 0; i < 2; ++i) r.vec2Values[slot][i] = component(i); break;
        case Kind::Vec3: for (int i = 0; i < 3; ++i) r.vec3Values[slot][i] = component(i); break;
        case Kind::Color: for (int i = 0; i < 3; ++i) r.colorValues[slot][i] = component(i); break;
        case Kind::ColorRGBA: for (int i = 0; i < 4; ++i) r.colorRGBAValues[slot][i] = component(i); break;
        case Kind::None: break;
    }
}

}  // namespace

std::vector<float> makeSourceFrame(int width, int height) {
    std::vector<float> pixels(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            float* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = float(0.1 + 0.8 * u);
            p[1] = float(0.15 + 0.7 * v);
            p[2] = float(0.5 + 0.35 * std::sin(6.0 * u + 4.0 * v));
            p[3] = 1.0f;
        }
    return pixels;
}

DeviceImage::DeviceImage(int width, int height, const float* pixels) : width_(width), height_(height) {
    cudaChannelFormatDesc desc = cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
    ok_ = cudaMallocArray(&array_, &desc, size_t(width), size_t(height), cudaArraySurfaceLoadStore) == cudaSuccess;
    if (ok_ && pixels)
        ok_ = cudaMemcpy2DToArray(array_, 0, 0, pixels, size_t(width) * kPixelBytes, size_t(width) * kPixelBytes,
                                  size_t(height), cudaMemcpyHostToDevice) == cudaSuccess;
    cudaResourceDesc res;
    std::memset(&res, 0, sizeof res);
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array_;
    cudaTextureDesc tex;
    std::memset(&tex, 0, sizeof tex);
    tex.addressMode[0] = tex.addressMode[1] = cudaAddressModeClamp;
    tex.filterMode = cudaFilterModeLinear;
    tex.readMode = cudaReadModeElementType;
    tex.normalizedCoords = 1;
    ok_ = ok_ && cudaCreateTextureObject(&texture_, &res, &tex, nullptr) == cudaSuccess;
    ok_ = ok_ && cudaCreateSurfaceObject(&surface_, &res) == cudaSuccess;
}

DeviceImage::~DeviceImage() {
    if (surface_) cudaDestroySurfaceObject(surface_);
    if (texture_) cudaDestroyTextureObject(texture_);
    if (array_) cudaFreeArray(array_);
}

std::vector<float> DeviceImage::read() const {
    std::vector<float> out(size_t(width_) * size_t(height_) * 4);
    if (cudaMemcpy2DFromArray(out.data(), size_t(width_) * kPixelBytes, array_, 0, 0, size_t(width_) * kPixelBytes,
                              size_t(height_), cudaMemcpyDeviceToHost) != cudaSuccess)
        out.clear();
    return out;
}

AnimatedParameters definitionDefaults() {
    AnimatedParameters r = zeroRecord<AnimatedParameters>();
    int counts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    forEachSlot([&](const XMLEffectDefinition::ParameterDef& def, Kind kind, int slot) {
        std::vector<float> values;
        if (kind == Kind::Bool) {
            values.push_back(def.defaultBool ? 1.0f : 0.0f);
        } else if (def.components.empty()) {
            values.push_back(float(def.defaultValue));
        } else {
            for (const auto& c : def.components) values.push_back(float(c.defaultValue));
        }
        writeSlot(r, kind, slot, values);
        counts[int(kind)] = slot + 1;
    });
    r.floatCount = counts[int(Kind::Float)];
    r.intCount = counts[int(Kind::Int)];
    r.boolCount = counts[int(Kind::Bool)];
    r.vec2Count = counts[int(Kind::Vec2)];
    r.vec3Count = counts[int(Kind::Vec3)];
    r.colorCount = counts[int(Kind::Color)];
    r.colorRGBACount = counts[int(Kind::ColorRGBA)];
    return r;
}

bool setParameter(AnimatedParameters& record, const std::string& name, const std::vector<float>& values) {
    bool found = false;
    forEachSlot([&](const XMLEffectDefinition::ParameterDef& def, Kind kind, int slot) {
        if (def.name != name) return;
        writeSlot(record, kind, slot, values);
        found = true;
    });
    return found;
}

SystemParameters passParameters(int width, int height, int process, int execution, int executions,
                                float timeFrames, float frameRate) {
    SystemParameters s = zeroRecord<SystemParameters>();
    s.width = width;
    s.height = height;
    s.time = timeFrames;
    s.frameRate = frameRate;
    s.pixelAspect = 1;
    s.imageAspect = float(width) / float(height);
    s.renderScaleX = s.renderScaleY = 1;
    s.renderWindow[2] = width;
    s.renderWindow[3] = height;
    s.currentKernelExecution = execution;
    s.totalKernelExecutions = executions;
    s.currentProcessExecution = 0;
    s.totalProcessExecutions = 1;
    s.currentPipeline = process;
    s.totalPipelines = 2;
    s.totalPipelineExecutions = 1;
    s.globalBlend = 1;
    return s;
}

SourceConnections sourceSlots(cudaTextureObject_t source, cudaTextureObject_t feedback,
                              cudaTextureObject_t contour) {
    SourceConnections s = zeroRecord<SourceConnections>();
    s.addExternalInput(source, true, "Source", 0, 0, 0, 0, 4);
    s.addExternalInput(feedback, feedback != 0, "effectOutput", 0, 0, 0, 0, 4);
    s.addExternalInput(contour, contour != 0, "pipelineOutput_0", 0, 0, 0, 0, 4);
    return s;
}

namespace {

const PipelineParameters kPipeline{"TYRN Quorvel", "1.1.1"};

bool finishPass() {
    return cudaGetLastError() == cudaSuccess && cudaStreamSynchronize(nullptr) == cudaSuccess;
}

// The launch set-up buffer an instance keeps, here one for the process.
void* launchSetupBuffer() {
    static void* buffer = [] {
        void* p = nullptr;
        return cudaMalloc(&p, kLaunchSetupBytes) == cudaSuccess ? p : nullptr;
    }();
    return buffer;
}

}  // namespace

bool runContourBlurPass(const SystemParameters& sys, const SourceConnections& sources,
                        const AnimatedParameters& params, cudaTextureObject_t working,
                        cudaSurfaceObject_t output) {
    BundledResources resources = zeroRecord<BundledResources>();
    DeviceBuffers buffers = zeroRecord<DeviceBuffers>();
    call_contour_blur_kernel_Pass(nullptr, &sys, &kPipeline, &sources, &params, &resources, &buffers,
                                  "contour_blur.cu", working, output, launchSetupBuffer());
    return finishPass();
}

bool runHalftonePass(const SystemParameters& sys, const SourceConnections& sources,
                     const AnimatedParameters& params, cudaSurfaceObject_t output) {
    BundledResources resources = zeroRecord<BundledResources>();
    DeviceBuffers buffers = zeroRecord<DeviceBuffers>();
    call_quorvel_kernel_Pass(nullptr, &sys, &kPipeline, &sources, &params, &resources, &buffers, "quorvel.cu",
                             sources.sources[0].texture, output, launchSetupBuffer());
    return finishPass();
}

std::vector<float> runFrame(int width, int height, const std::vector<float>& source,
                            const AnimatedParameters& params, float timeFrames, float frameRate, float blend,
                            bool premultiply) {
    DeviceImage src(width, height, source.data()), a(width, height), b(width, height), out(width, height);
    if (!src.ok() || !a.ok() || !b.ok() || !out.ok()) return {};
    const SourceConnections blurSlots = sourceSlots(src.texture(), 0, 0);
    if (!runContourBlurPass(passParameters(width, height, 0, 0, 2, timeFrames, frameRate), blurSlots, params,
                            src.texture(), a.surface()) ||
        !runContourBlurPass(passParameters(width, height, 0, 1, 2, timeFrames, frameRate), blurSlots, params,
                            a.texture(), b.surface()))
        return {};
    if (!runHalftonePass(passParameters(width, height, 1, 0, 1, timeFrames, frameRate),
                         sourceSlots(src.texture(), 0, b.texture()), params, out.surface()))
        return {};
    std::vector<float> pixels = out.read();
    if (pixels.empty()) return {};

    SystemParameters finishing = zeroRecord<SystemParameters>();
    finishing.width = width;
    finishing.height = height;
    finishing.frame = int(24 * timeFrames);
    finishing.globalBlend = blend;
    finishing.premultiply = premultiply ? 1 : 0;
    const size_t pitch = size_t(width) * kPixelBytes;
    if (!RenderBufferManagerCUDA::applyFinalProcessing(nullptr, &finishing, source.data(), pixels.data(), width, height,
                                                       pitch, pitch, nullptr))
        return {};
    return pixels;
}

}  // namespace bench
