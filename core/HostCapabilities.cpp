// The host capability profiles and the choice of profile for the running host.
#include "core/HostCapabilities.h"

#include "core/HostDescription.h"
#include "core/Logger.h"

namespace {

constexpr int kHostAfterEffects = 3;
constexpr int kHostPremiere = 4;
constexpr int kHostOther = 5;

constexpr char kResolveId[] = "DaVinciResolve";
// The free edition of the same host names itself apart but behaves the same.
constexpr char kResolveLiteId[] = "DaVinciResolveLite";
constexpr char kFlameId[] = "com.autodesk.flame";
constexpr char kNukeId[] = "uk.co.thefoundry.nuke";
constexpr char kFusionId[] = "com.blackmagicdesign.Fusion";

// Four-character application codes, first character most significant.
constexpr uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}
constexpr uint32_t kAfterEffectsCode = fourCharCode("FXTC");
constexpr uint32_t kPremiereCode = fourCharCode("PrMr");

// Nuke's variants (NukeX, Nuke Studio, ...) report different identifiers.
bool isNukeHost(const std::string& name) {
    return name == kNukeId || name.find("nuke") != std::string::npos ||
           name.find("Nuke") != std::string::npos;
}

HostCapabilities chooseProfile(const std::string& name) {
    if (name == kResolveId)
        return HostCapabilities::makeResolveProfile();
    if (name == kResolveLiteId) {
        HostCapabilities caps = HostCapabilities::makeResolveProfile();
        caps.hostName = name;
        return caps;
    }
    if (name == kFlameId)
        return HostCapabilities::makeFlameProfile();
    if (isNukeHost(name)) {
        HostCapabilities caps = HostCapabilities::makeNukeProfile();
        caps.hostName = name;
        return caps;
    }
    if (name == kFusionId)
        return HostCapabilities::makeFusionProfile();
    HostCapabilities caps = HostCapabilities::makeDefaultProfile();
    caps.hostName = name;
    caps.profileName = name;
    Logger::getInstance()->logMessage(LogLevel::INFO,
                                      "HostCapabilities: Unknown host '%s' — using conservative default profile",
                                      name.c_str());
    return caps;
}

void logDetection(const HostDescription& host, const HostCapabilities& caps) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::INFO,
                    "HostCapabilities: Host identity — name='%s', label='%s', version=%d.%d.%d ('%s'), API=%d.%d",
                    host.hostName.c_str(), host.hostLabel.c_str(), host.versionMajor, host.versionMinor,
                    host.versionMicro, host.versionLabel.c_str(), host.apiVersionMajor, host.apiVersionMinor);
    log->logMessage(LogLevel::INFO,
                    "HostCapabilities: RAW OFX host desc — supportsCudaRender=%d, supportsCudaStream=%d, "
                    "supportsOpenCLRender=%d, supportsMetalRender=%d",
                    host.supportsCudaRender, host.supportsCudaStream, host.supportsOpenCLRender,
                    host.supportsMetalRender);
    log->logMessage(LogLevel::INFO,
                    "HostCapabilities: Profile '%s' — pages=%d, resetOptions=%d, presetPrePop=%d, cudaReported=%d, "
                    "cudaFallback=%d, metalFallback=%d, drawSuite=%d, mayCapAuxInputs=%d, audioReactive=%d, "
                    "presetFileDialogs=%d, richTextHints=%d",
                    caps.profileName.c_str(), caps.pages, caps.resetOptions, caps.presetPrePop,
                    caps.reportsCudaSupport, caps.cudaFallback, caps.metalFallback, caps.supportsDrawSuite,
                    caps.mayCapAuxInputs, caps.supportsAudioReactive, caps.presetFileDialogs, caps.richTextHints);
}

}  // namespace

HostCapabilities HostCapabilities::detect() {
    std::optional<HostDescription> host = currentHostDescription();
    if (!host) {
        Logger::getInstance()->logMessage(
            LogLevel::ERROR, "HostCapabilities::detect() - no host description available, using default profile");
        return makeDefaultProfile();
    }
    HostCapabilities caps = chooseProfile(host->hostName);
    // The host's own answer on overlays wins over the profile's expectation.
    caps.supportsOverlays = host->supportsOverlays;
    caps.versionMajor = host->versionMajor;
    caps.versionMinor = host->versionMinor;
    caps.versionMicro = host->versionMicro;
    caps.versionLabel = host->versionLabel;
    caps.apiVersionMajor = host->apiVersionMajor;
    caps.apiVersionMinor = host->apiVersionMinor;
    logDetection(*host, caps);
    return caps;
}

HostCapabilities HostCapabilities::detectFromAppleID(uint32_t applicationId) {
    if (applicationId == kAfterEffectsCode)
        return makeAEProfile();
    if (applicationId == kPremiereCode)
        return makePremiereProfile();
    HostCapabilities caps = makeAEProfile();
    caps.hostApp = kHostOther;
    Logger::getInstance()->logMessage(
        LogLevel::INFO,
        "HostCapabilities::detectFromAppleID() - unrecognized appl_id 0x%08X, using AE profile with hostApp=Unknown",
        static_cast<unsigned>(applicationId));
    return caps;
}

HostCapabilities HostCapabilities::makeResolveProfile() {
    HostCapabilities caps;
    caps.hostName = kResolveId;
    caps.profileName = "Resolve";
    caps.resetOptions = true;
    caps.supportsOverlays = true;
    caps.supportsDrawSuite = true;
    caps.reportsCudaSupport = true;
    caps.synthesizeMatteInput = true;
    caps.richTextHints = true;
    caps.accumulationTimeTolerance = 15.0;
    caps.mayCapAuxInputs = true;
    return caps;
}

HostCapabilities HostCapabilities::makeFlameProfile() {
    HostCapabilities caps;
    caps.hostName = kFlameId;
    caps.profileName = "Flame";
    caps.pages = true;
    caps.supportsOverlays = true;
    caps.supportsDrawSuite = true;
    caps.showOverlaysToggle = true;
    caps.cudaFallback = true;
    caps.metalFallback = true;
    caps.supportsAudioReactive = false;
    caps.presetFileDialogs = true;
    caps.richTextHints = true;
    caps.presetPrePop = true;
    return caps;
}

HostCapabilities HostCapabilities::makeNukeProfile() {
    HostCapabilities caps;
    caps.hostName = kNukeId;
    caps.profileName = "Nuke";
    caps.resetOptions = true;
    caps.supportsOverlays = true;
    caps.reportsCudaSupport = true;
    caps.metalFallback = true;
    caps.presetPrePop = true;
    return caps;
}

HostCapabilities HostCapabilities::makeFusionProfile() {
    HostCapabilities caps;
    caps.hostName = kFusionId;
    caps.profileName = "Fusion";
    caps.resetOptions = true;
    caps.supportsOverlays = true;
    caps.reportsCudaSupport = true;
    caps.cudaFallback = true;
    caps.metalFallback = true;
    return caps;
}

HostCapabilities HostCapabilities::makeDefaultProfile() {
    HostCapabilities caps;
    caps.hostName = "unknown";
    caps.profileName = "Unknown Host";
    caps.presetPrePop = true;
    return caps;
}

HostCapabilities HostCapabilities::makeAEProfile() {
    HostCapabilities caps;
    caps.hostName = "com.adobe.aftereffects";
    caps.profileName = "After Effects";
    caps.hostApp = kHostAfterEffects;
    caps.pages = true;
    caps.presetPrePop = true;
    caps.mayCapAuxInputs = true;
    return caps;
}

HostCapabilities HostCapabilities::makePremiereProfile() {
    HostCapabilities caps;
    caps.hostName = "com.adobe.premierepro";
    caps.profileName = "Premiere Pro";
    caps.hostApp = kHostPremiere;
    caps.pages = true;
    caps.metalFallback = true;
    caps.presetPrePop = true;
    caps.mayCapAuxInputs = true;
    return caps;
}
