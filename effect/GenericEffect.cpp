// The effect instance's life: construction, clip set-up, bundle paths and teardown.
#include "effect/GenericEffect.h"

#include <exception>
#include <stdexcept>

#include <cuda_runtime_api.h>

#include "core/Logger.h"
#include "effect/TextureResources.h"
#include "effects/EmbeddedDefinition.h"
#include "ofx/OfxException.h"
#include "core/ParamNames.h"

namespace {

// The Output clip's key in clipHandles.
constexpr char kOutputClipKey[] = "output";

}  // namespace

GenericEffect::GenericEffect(OfxImageEffectHandle handle, const std::string& definitionPath)
    : OFX::ImageEffect(handle),
      definitionPath(definitionPath),
      bundleName(deriveBundleName(definitionPath)) {
    Logger* log = Logger::getInstance();
    hostCapabilities = HostCapabilities::detect();
    log->logMessage(LogLevel::DEBUG, "GenericEffect constructor: %s", definitionPath.c_str());

    if (!definition.parseFromEmbeddedXML(EMBEDDED_XML)) {
        throw std::runtime_error("Failed to parse embedded XML");
    }
    log->logMessage(LogLevel::INFO, "Loaded XML from embedded binary (release build)");

    if (!hostCapabilities.supportsAudioReactive && definition.hasAudioReactive()) {
        log->logMessage(LogLevel::ERROR, "AUDIO REACTIVE SUPPRESSED (instance): host '%s' has supportsAudioReactive=false",
                        hostCapabilities.profileName.c_str());
        definition.disableAudioReactive();
    }

    const std::string debugLevel = definition.getDebugLevel();
    if (debugLevel != "none") {
        log->setDebugLevel(debugLevel);
    }
    log->logMessage(LogLevel::DEBUG, "XML debug level: %s", debugLevel.c_str());

    try {
        fetchClips();
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "GenericEffect constructor error: %s", e.what());
    }
}

// The clips of the host context. Clip handles belong to the support layer; a clip the
// host does not have is left out (or, for the output, kept as a null entry so the render
// can report it as missing).
void GenericEffect::fetchClips() {
    Logger* log = Logger::getInstance();
    const bool transitionContext = getContext() == OFX::eContextTransition;
    log->logMessage(LogLevel::INFO, "Effect instantiation context: %s (XML says transition=%s)",
                    transitionContext ? "TRANSITION" : "FILTER/GENERAL", definition.isTransition() ? "yes" : "no");

    int clipCount = 0;
    if (transitionContext) {
        try {
            // Only fetched clips get an entry: the render skips an absent source, but would
            // have to test a null one.
            for (const char* name : {kClipSourceFrom, kClipSourceTo}) {
                OFX::Clip* clip = fetchClip(name);
                std::lock_guard<std::mutex> lock(paramMutex);
                clipHandles[name] = clip;
            }
            clipCount += 2;
            log->logMessage(LogLevel::INFO, "Fetched transition clips: SourceFrom, SourceTo");
        } catch (const std::exception& e) {
            log->logMessage(LogLevel::ERROR, "Failed to fetch transition clips: %s", e.what());
        }
        try {
            OFX::DoubleParam* transition = fetchDoubleParam(kParamTransition);
            std::lock_guard<std::mutex> lock(paramMutex);
            transitionParam = transition;
            log->logMessage(LogLevel::INFO, "Fetched host Transition parameter");
        } catch (const std::exception& e) {
            log->logMessage(LogLevel::ERROR, "Failed to fetch Transition param: %s", e.what());
        }
    } else {
        if (definition.isTransition()) {
            log->logMessage(LogLevel::ERROR,
                            "WARNING: Effect is defined as transition but host instantiated as filter! Apply from "
                            "Transitions bin, not Effects.");
        }
        for (const XMLEffectDefinition::InputDef& input : definition.getInputs()) {
            try {
                OFX::Clip* clip = fetchClip(input.name);
                ++clipCount;
                if (clip) {
                    std::lock_guard<std::mutex> lock(paramMutex);
                    clipHandles[input.name] = clip;
                }
            } catch (const std::exception& e) {
                log->logMessage(LogLevel::ERROR, "Failed to fetch clip %s: %s", input.name.c_str(), e.what());
            }
        }
    }

    // The entry exists before the fetch: a failed fetch leaves it null, which the render
    // reports as a missing output clip.
    {
        std::lock_guard<std::mutex> lock(paramMutex);
        clipHandles[kOutputClipKey] = nullptr;
    }
    try {
        OFX::Clip* output = fetchClip(kClipOutput);
        std::lock_guard<std::mutex> lock(paramMutex);
        clipHandles[kOutputClipKey] = output;
        ++clipCount;
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "Failed to fetch output clip: %s", e.what());
    }
    log->logMessage(LogLevel::DEBUG, "GenericEffect constructor completed: %d clips fetched", clipCount);
}

GenericEffect::~GenericEffect() {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::DEBUG, "🔴 GenericEffect destructor START");
    try {
        // Its destructor ends a running companion tool and joins the worker, so nothing
        // writes the instance's flags once the rest is torn down.
        audio.cancelJob();

        inputTextures.cleanupTextures();
        freeBundledResources();

        const PipelineBuffers& pipeline = workBuffers.pipeline;
        if (pipeline.effectOutput()) log->logMessage(LogLevel::DEBUG, "Released cached effectOutput CUDA linear buffer");
        if (pipeline.made() > 0) {
            log->logMessage(LogLevel::DEBUG, "Released %zu cached pipeline CUDA linear buffers", pipeline.made());
        }
        if (!workBuffers.accumulation.empty()) {
            log->logMessage(LogLevel::DEBUG, "Released %zu accumulation buffer(s)", workBuffers.accumulation.size());
        }
        if (workBuffers.device.size() > 0) {
            log->logMessage(LogLevel::DEBUG, "Released %zu device buffer(s) (CUDA)", workBuffers.device.size());
        }
        // Before the stream goes, as the frames that used them did.
        workBuffers.release();

        if (pluginStream.get()) {
            pluginStream.reset();
            log->logMessage(LogLevel::DEBUG, "Destroyed plugin-owned CUDA stream");
        }
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "GenericEffect destructor: %s", e.what());
    } catch (...) {
        log->logMessage(LogLevel::ERROR, "GenericEffect destructor: unknown exception");
    }
    log->logMessage(LogLevel::DEBUG, "🔴 GenericEffect destroyed");
    // The members go in reverse order from here; the pool's managers release their
    // ping-pong buffers as bufferPool is destroyed.
}

std::string GenericEffect::deriveBundleName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() >= 5 && name.compare(name.size() - 4, 4, ".xml") == 0) {
        name.resize(name.size() - 4);
    }
    return name;
}

std::map<std::string, OFX::Clip*> GenericEffect::fetchedClips() {
    std::lock_guard<std::mutex> lock(paramMutex);
    return clipHandles;
}

std::vector<std::string> GenericEffect::fetchedParameterNames() {
    std::lock_guard<std::mutex> lock(paramMutex);
    std::vector<std::string> names;
    for (const auto& entry : paramHandles) names.push_back(entry.first);
    return names;
}

bool GenericEffect::parameterLockHeld() {
    if (!paramMutex.try_lock()) return true;
    paramMutex.unlock();
    return false;
}

AccumulationState GenericEffect::accumulationState() {
    std::lock_guard<std::mutex> lock(renderMutex);
    // What the next render starts from; a reset the artist asked for is left to that render.
    AccumulationState state = workBuffers.accumulation.state();
    if (accumulationFlushRequested.load()) state.forget();
    return state;
}

void GenericEffect::applyRequestedAccumulationFlush() {
    if (accumulationFlushRequested.exchange(false)) workBuffers.accumulation.state().forget();
}

std::string GenericEffect::getBundleResourcesPath() const { return bundleResourcesPathOf(definitionPath); }

std::string GenericEffect::bundleResourcesPathOf(const std::string& definitionPath) {
    std::string path = definitionPath;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    static const std::string kEffectsFolder = "/Contents/effects/";
    const size_t marker = path.find(kEffectsFolder);
    if (marker != std::string::npos) {
        return path.substr(0, marker) + "/Contents/Resources";
    }
    const size_t last = path.rfind('/');
    const size_t secondLast = last == std::string::npos || last == 0 ? std::string::npos : path.rfind('/', last - 1);
    if (secondLast == std::string::npos) {
        Logger::getInstance()->logMessage(LogLevel::ERROR, "getBundleResourcesPath: Could not derive from '%s'",
                                          definitionPath.c_str());
        return std::string();
    }
    return path.substr(0, secondLast) + "/Resources";
}

OFX::Clip* GenericEffect::clipHandle(const std::string& name) {
    std::lock_guard<std::mutex> lock(paramMutex);
    auto it = clipHandles.find(name);
    return it == clipHandles.end() ? nullptr : it->second;
}
