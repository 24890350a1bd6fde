// The factory: construction, the describe action (effect properties, GPU modes, CUDA warm-up, overlay
// interact) and instance creation.
#include "plugin/GenericEffectFactory.h"

#include <cuda_runtime_api.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "core/EffectDefinitionRegistry.h"
#include "core/HostDescription.h"
#include "core/Logger.h"
#include "core/ParamNames.h"
#include "effect/GenericEffect.h"
#include "ofx/OfxHostDescription.h"
#include "ofx/OfxInteract.h"
#include "ofx/c/ofxImageEffect.h"
#include "plugin/OverlayHooks.h"

namespace {

// Shared prefix of both identifier forms. The constructor gives the host the path-based form, so
// renaming the definition file changes the identifier the host stores projects under.
constexpr char kIdentifierPrefix[] = "com.morvane.";
constexpr unsigned int kVersionMajor = 1;
constexpr unsigned int kVersionMinor = 0;

// Text for the "true"/"false" fields of the log lines below.
const char* trueFalse(bool v) { return v ? "true" : "false"; }

// Turns each blank into a dot and each ASCII capital into lower case; every other byte passes
// unchanged. For example, "Film Look" becomes "film.look", while a tab or a non-ASCII letter is
// kept as it is.
std::string lowerWithDots(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c == ' ')
            c = '.';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Host detection in the core reads a plain record, so the core never depends
// on the OpenFX layer; this copies the layer's description into it.
void publishHostDescription() {
    // With no host description in the layer, the record is cleared rather than left as it was, so
    // host detection never reads a description from an earlier load.
    const OFX::ImageEffectHostDescription* ofxHost = OFX::getImageEffectHostDescription();
    if (!ofxHost) {
        clearCurrentHostDescription();
        return;
    }
    // Only these fields are copied. Anything else the host reports stays out of reach of the
    // core's host detection.
    HostDescription host;
    host.hostName = ofxHost->hostName;
    host.hostLabel = ofxHost->hostLabel;
    host.versionLabel = ofxHost->versionLabel;
    host.versionMajor = ofxHost->versionMajor;
    host.versionMinor = ofxHost->versionMinor;
    host.versionMicro = ofxHost->versionMicro;
    host.apiVersionMajor = ofxHost->APIVersionMajor;
    host.apiVersionMinor = ofxHost->APIVersionMinor;
    host.supportsOverlays = ofxHost->supportsOverlays;
    host.supportsCudaRender = ofxHost->supportsCudaRender;
    host.supportsCudaStream = ofxHost->supportsCudaStream;
    host.supportsOpenCLRender = ofxHost->supportsOpenCLRender;
    host.supportsMetalRender = ofxHost->supportsMetalRender;
    setCurrentHostDescription(host);
}

// Creating the CUDA context here keeps the first render from paying for it.
// Without a driver or device every call just returns an error, which is not
// looked at: describing goes on, and the render reports the missing GPU.
void warmUpCuda() {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::DEBUG, "Initializing CUDA context (warm-up)...");
    const auto start = std::chrono::steady_clock::now();
    // Freeing a null pointer releases nothing, but the call makes the CUDA runtime create its
    // context on the current device.
    cudaFree(nullptr);
    // Reading the last error also clears it, so a failed warm-up does not later look like the
    // error of an unrelated CUDA call.
    cudaGetLastError();
    cudaDeviceSynchronize();
    // The time measured covers context creation and the synchronize, not the logging.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    log->logMessage(LogLevel::DEBUG, "CUDA context warm-up complete in %lld ms", static_cast<long long>(elapsed.count()));
}

}  // namespace

// Picks one interact kind by precedence: definition overlays first, then a legacy center
// parameter, then audio reactivity. If none applies, kind keeps the value OverlayInteractChoice
// starts with.
OverlayInteractChoice chooseOverlayInteract(const XMLEffectDefinition& definition) {
    OverlayInteractChoice choice;
    choice.hasXmlOverlays = definition.hasOverlays();
    if (!choice.hasXmlOverlays) {
        // The search runs only when the definition has no overlays, so hasCenterParam stays false
        // in that case. Both the name and the Vec2 type must match, and the first match ends the
        // scan.
        for (const XMLEffectDefinition::ParameterDef& def : definition.getParameters()) {
            if (def.name == kDefinitionLegacyCenter && def.valueType == XMLEffectDefinition::ParameterType::Vec2) {
                choice.hasCenterParam = true;
                break;
            }
        }
    }
    // For example, a definition with a Vec2 legacy center parameter that is also audio-reactive
    // gets LegacyCenter, not AudioVisualizer.
    if (choice.hasXmlOverlays)
        choice.kind = OverlayInteractKind::Definition;
    else if (choice.hasCenterParam)
        choice.kind = OverlayInteractKind::LegacyCenter;
    else if (definition.hasAudioReactive())
        choice.kind = OverlayInteractKind::AudioVisualizer;
    return choice;
}

// The base class receives the path-based identifier and version 1.0 before the body runs, so the
// identifier cannot depend on the parsed definition.
GenericEffectFactory::GenericEffectFactory(const std::string& definitionPath, const char* definitionXml)
    : OFX::PluginFactoryHelper<GenericEffectFactory>(generatePluginIdentifier(definitionPath), kVersionMajor,
                                                     kVersionMinor),
      definitionPath(definitionPath) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::DEBUG, "GenericEffectFactory::constructor started");
    // A parse failure throws before registration, so a failed factory leaves no registry entry
    // behind.
    if (!definition.parseFromEmbeddedXML(definitionXml)) throw std::runtime_error("Failed to parse embedded XML");
    log->logMessage(LogLevel::INFO, "Loaded XML from embedded binary (release build)");
    const std::string debugLevel = definition.getDebugLevel();
    // An empty level or "none" leaves the logger at its current level.
    if (!debugLevel.empty() && debugLevel != "none") {
        log->setDebugLevel(debugLevel);
        log->logMessage(LogLevel::INFO, "Debug level set from XML: %s", debugLevel.c_str());
    }
    // This is the same value the base was given, kept here for getPluginIdentifier.
    pluginIdentifier = generatePluginIdentifier(definitionPath);
    // The registry points into this factory, which lives as long as the process.
    EffectDefinitionRegistry::registerDefinition(definition.getName(), &definition);
    log->logMessage(LogLevel::DEBUG, "Registered XML definition for '%s' with EffectDefinitionRegistry",
                    definition.getName().c_str());
    log->logMessage(LogLevel::DEBUG, "GenericEffectFactory::constructor finishing");
}

// Accepts both separator kinds and drops only the last extension, keeping case and blanks. For
// example, "effects/Blur Glow.xml" gives the prefix plus "Blur Glow", and "a.b.xml" gives the
// prefix plus "a.b". A path with neither a separator nor a dot is used whole.
std::string GenericEffectFactory::generatePluginIdentifier(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos) stem.erase(dot);
    return kIdentifierPrefix + stem;
}

std::string GenericEffectFactory::generatePluginIdentifier() const {
    // Example: category "Color Grade" and name "Film Look" give the prefix plus
    // "color.grade.film.look".
    return kIdentifierPrefix + lowerWithDots(definition.getCategory()) + "." + lowerWithDots(definition.getName());
}

// The host description is published at load, so it is available before describe runs
// HostCapabilities::detect, and it is cleared again at unload.
void GenericEffectFactory::load() { publishHostDescription(); }

void GenericEffectFactory::unload() { clearCurrentHostDescription(); }

void GenericEffectFactory::describe(OFX::ImageEffectDescriptor& desc) {
    Logger* log = Logger::getInstance();
    try {
        const std::string name = definition.getName();
        log->logMessage(LogLevel::DEBUG, "🔵 GenericEffectFactory::describe called for '%s'", name.c_str());
        log->logMessage(LogLevel::DEBUG, "  Plugin identifier: %s", pluginIdentifier.c_str());
        log->logMessage(LogLevel::DEBUG, "  Effect name from XML: %s", name.c_str());
        log->flush();

        // Both members are stored here and read later by describeInContext and createInstance, so
        // the describe action must come first.
        hostCapabilities = HostCapabilities::detect();
        factoryPresetDirectory = factoryPresetFolder(desc);
        // Disabling audio reactivity changes the definition itself. It happens before
        // attachOverlayInteract and describeInContext, so this host gets neither the audio
        // visualizer interact nor the audio-reactive controls.
        if (!hostCapabilities.supportsAudioReactive && definition.hasAudioReactive()) {
            log->logMessage(LogLevel::ERROR, "AUDIO REACTIVE SUPPRESSED (factory): host '%s' has supportsAudioReactive=false",
                            hostCapabilities.profileName.c_str());
            definition.disableAudioReactive();
        }

        setupBasicProperties(desc);
        log->logMessage(LogLevel::DEBUG, "setupBasicProperties completed");
        log->flush();

        log->logMessage(LogLevel::DEBUG, "Setting plugin description: '%s'", definition.getDescription().c_str());
        desc.setPluginDescription(definition.getDescription());
        log->logMessage(LogLevel::DEBUG, "Setting plugin grouping: '%s'", definition.getCategory().c_str());
        desc.setPluginGrouping(definition.getCategory());
        log->logMessage(LogLevel::DEBUG, "Setting plugin label: '%s'", name.c_str());
        desc.setLabel(name);

        // GPU modes come from the definition's kernels, not from the host. The host's CUDA report
        // only decides the warm-up below.
        setupGPUSupport(desc);

        log->logMessage(LogLevel::INFO, "Host '%s' reportsCudaSupport: %s", hostCapabilities.profileName.c_str(),
                        trueFalse(hostCapabilities.reportsCudaSupport));
        if (hostCapabilities.reportsCudaSupport)
            warmUpCuda();
        else
            log->logMessage(LogLevel::DEBUG, "Skipping CUDA warm-up (host does not support CUDA rendering)");

        attachOverlayInteract(desc);

        log->logMessage(LogLevel::INFO, "GenericEffectFactory::describe completed successfully");
        log->flush();
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "EXCEPTION in describe(): %s", e.what());
        log->flush();
        throw;
    } catch (...) {
        log->logMessage(LogLevel::ERROR, "UNKNOWN EXCEPTION in describe()");
        log->flush();
        throw;
    }
}

void GenericEffectFactory::setupBasicProperties(OFX::ImageEffectDescriptor& desc) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::DEBUG, "setupBasicProperties: Starting");
    // A transition effect is described in the transition context only. Any other effect is
    // described in both the filter and the general context, never alongside transition.
    if (definition.isTransition()) {
        log->logMessage(LogLevel::DEBUG, "setupBasicProperties: Adding TRANSITION context");
        desc.addSupportedContext(OFX::eContextTransition);
        log->logMessage(LogLevel::INFO, "Registered as TRANSITION context only");
    } else {
        log->logMessage(LogLevel::DEBUG, "setupBasicProperties: Adding FILTER context");
        desc.addSupportedContext(OFX::eContextFilter);
        log->logMessage(LogLevel::DEBUG, "setupBasicProperties: Adding GENERAL context");
        desc.addSupportedContext(OFX::eContextGeneral);
        log->logMessage(LogLevel::INFO, "Registered as FILTER context");
    }

    log->logMessage(LogLevel::DEBUG, "setupBasicProperties: Adding bit depth Float");
    // Float is the only pixel depth declared. Tiles, multi-resolution and temporal access are all
    // declared off.
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
    log->logMessage(LogLevel::DEBUG, "setupBasicProperties: Setting basic flags");
    log->logMessage(LogLevel::DEBUG, "  setSingleInstance");
    desc.setSingleInstance(false);
    log->logMessage(LogLevel::DEBUG, "  setHostFrameThreading");
    desc.setHostFrameThreading(false);
    log->logMessage(LogLevel::DEBUG, "  setSupportsMultiResolution");
    desc.setSupportsMultiResolution(false);
    log->logMessage(LogLevel::DEBUG, "  setSupportsTiles");
    desc.setSupportsTiles(false);
    log->logMessage(LogLevel::DEBUG, "  setTemporalClipAccess");
    desc.setTemporalClipAccess(false);
    log->logMessage(LogLevel::DEBUG, "  setRenderTwiceAlways");
    desc.setRenderTwiceAlways(false);
    log->logMessage(LogLevel::DEBUG, "  setSupportsMultipleClipPARs");
    desc.setSupportsMultipleClipPARs(false);
    log->logMessage(LogLevel::DEBUG, "  setRenderThreadSafety(eRenderInstanceSafe)");
    desc.setRenderThreadSafety(OFX::eRenderInstanceSafe);

    // Both properties are newer than many hosts: a host that does not know
    // one refuses it, and the effect is described without it.
    log->logMessage(LogLevel::DEBUG, "  setNoSpatialAwareness");
    // Each newer property has its own try, so refusing one does not skip the other.
    try {
        desc.setNoSpatialAwareness(false);
    } catch (...) {
        log->logMessage(LogLevel::DEBUG, "  setNoSpatialAwareness not supported by host (skipped)");
    }
    // Sequential render is requested only when the definition declares accumulation buffers.
    // Effects without them keep the host's default.
    if (!definition.getAccumulationBuffers().empty()) {
        log->logMessage(LogLevel::DEBUG, "  setSequentialRender=2 (prefer sequential for accumulation buffers)");
        try {
            desc.getPropertySet().propSetInt(kOfxImageEffectInstancePropSequentialRender, 2);
        } catch (...) {
            log->logMessage(LogLevel::DEBUG, "  setSequentialRender not supported by host (skipped)");
        }
    }
    log->logMessage(LogLevel::DEBUG, "setupBasicProperties: Completed");
}

void GenericEffectFactory::setupGPUSupport(OFX::ImageEffectDescriptor& desc) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::DEBUG, "setupGPUSupport: Starting GPU detection");
    bool hasCuda = false, hasOpenCL = false, hasMetal = false;
    // The platform names are compared exactly and case-sensitively, so a kernel tagged "CUDA" sets
    // nothing.
    auto note = [&](const XMLEffectDefinition::KernelDef& kernel) {
        if (kernel.platform == "cuda") hasCuda = true;
        if (kernel.platform == "opencl") hasOpenCL = true;
        if (kernel.platform == "metal") hasMetal = true;
    };
    for (const XMLEffectDefinition::KernelDef& kernel : definition.getKernels()) note(kernel);
    // Pipeline kernels are scanned only when the definition reports multiple pipelines. Otherwise
    // only the top-level kernel list counts.
    if (definition.hasMultiPipeline())
        for (const XMLEffectDefinition::PipelineDef& process : definition.getPipelines())
            for (const XMLEffectDefinition::KernelDef& kernel : process.kernels) note(kernel);
    log->logMessage(LogLevel::DEBUG, "setupGPUSupport: hasCuda=%s, hasOpenCL=%s, hasMetal=%s", trueFalse(hasCuda),
                    trueFalse(hasOpenCL), trueFalse(hasMetal));
    if (hasOpenCL) {
        desc.setSupportsOpenCLRender(true);
        log->logMessage(LogLevel::DEBUG, "setupGPUSupport: OpenCL support enabled");
    }
    // CUDA render and CUDA stream support are always declared together.
    if (hasCuda) {
        desc.setSupportsCudaRender(true);
        desc.setSupportsCudaStream(true);
        log->logMessage(LogLevel::DEBUG, "setupGPUSupport: CUDA support enabled with stream support");
    }
}

void GenericEffectFactory::attachOverlayInteract(OFX::ImageEffectDescriptor& desc) {
    Logger* log = Logger::getInstance();
    const std::string name = definition.getName();
    const OverlayInteractChoice choice = chooseOverlayInteract(definition);
    log->logMessage(LogLevel::INFO,
                    "GenericEffectFactory::describe for '%s': hasXmlOverlays=%d, hasCenterParam=%d, supportsOverlays=%d, supportsDrawSuite=%d",
                    name.c_str(), choice.hasXmlOverlays ? 1 : 0, choice.hasCenterParam ? 1 : 0,
                    hostCapabilities.supportsOverlays ? 1 : 0, hostCapabilities.supportsDrawSuite ? 1 : 0);
    // With no overlay support on the host, no interact is attached, whatever the definition asks
    // for.
    if (!hostCapabilities.supportsOverlays || choice.kind == OverlayInteractKind::None) return;

    OFX::EffectOverlayDescriptor* interact = nullptr;
    switch (choice.kind) {
    case OverlayInteractKind::Definition:
        // The overlays are registered under the effect name before the generic descriptor is
        // created.
        overlay_hooks::registerEffectOverlays(name, definition.getOverlays(), definition.getOverlayCoordSystem());
        interact = overlay_hooks::newGenericOverlayDescriptor();
        break;
    case OverlayInteractKind::LegacyCenter:
        // The legacy center interact registers nothing under the effect name.
        interact = overlay_hooks::newPointOverlayDescriptor();
        break;
    case OverlayInteractKind::AudioVisualizer:
        // The audio visualizer uses the generic interact with an empty overlay list, so an entry
        // exists under the effect name and carries only the coordinate system.
        overlay_hooks::registerEffectOverlays(name, {}, definition.getOverlayCoordSystem());
        interact = overlay_hooks::newGenericOverlayDescriptor();
        break;
    case OverlayInteractKind::None:
        break;
    }
    desc.setOverlayInteractDescriptor(interact);  // the descriptor owns it from here
    // This second switch only logs, after the descriptor has taken the interact.
    switch (choice.kind) {
    case OverlayInteractKind::Definition:
        log->logMessage(LogLevel::INFO, "XML overlay interact registered for effect '%s' with %zu overlays", name.c_str(),
                        definition.getOverlays().size());
        break;
    case OverlayInteractKind::LegacyCenter:
        log->logMessage(LogLevel::INFO, "Legacy overlay interact registered for effect '%s'", name.c_str());
        break;
    case OverlayInteractKind::AudioVisualizer:
        log->logMessage(LogLevel::INFO, "Audio visualizer overlay interact registered for effect '%s'", name.c_str());
        break;
    case OverlayInteractKind::None:
        break;
    }
}

// The context is ignored. The instance finds its definition through the factory's definition path.
OFX::ImageEffect* GenericEffectFactory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum /*context*/) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::DEBUG, "GenericEffectFactory::createInstance called");
    log->logMessage(LogLevel::DEBUG, "  Factory XML file: %s", definitionPath.c_str());
    // The unique_ptr frees the effect if setting the preset folder throws. release() then hands
    // the raw pointer to the caller.
    auto effect = std::make_unique<GenericEffect>(handle, definitionPath);
    // An empty folder, for example when none was found at describe, leaves the instance's own
    // preset setting alone.
    if (!factoryPresetDirectory.empty()) effect->setFactoryPresetDirectory(factoryPresetDirectory);
    return effect.release();
}
