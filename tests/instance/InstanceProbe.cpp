// Compiled into the probe builds of the plug-in only: lets an instance test read and set the
// instance's state, and make the host refuse a clip or a parameter, from outside the plug-in
// binary.
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <sstream>
#include <string>

#include "core/Logger.h"
#include "effect/GenericEffect.h"
#include "ofx/OfxPrivate.h"
#include "presets/PresetManager.h"

struct GenericEffectTestAccess {
    static std::string clips(GenericEffect& e) {
        std::lock_guard<std::mutex> lock(e.paramMutex);
        std::string out;
        for (const auto& entry : e.clipHandles) {
            if (!out.empty()) out += ",";
            out += entry.first + (entry.second ? "" : "=null");
        }
        return out;
    }
    static std::string handles(GenericEffect& e) {
        std::lock_guard<std::mutex> lock(e.paramMutex);
        std::string out;
        for (const auto& entry : e.paramHandles) {
            if (!out.empty()) out += ",";
            out += entry.first;
        }
        return out;
    }
    static bool hasTransitionParam(GenericEffect& e) { return e.transitionParam != nullptr; }
    static std::string accumulation(GenericEffect& e) {
        std::lock_guard<std::mutex> lock(e.renderMutex);
        std::ostringstream out;
        out << "valid=" << e.buffers().accumulation.state().valid << " last=" << e.buffers().accumulation.state().lastTime;
        return out.str();
    }
    static void setAccumulation(GenericEffect& e, double time) {
        std::lock_guard<std::mutex> lock(e.renderMutex);
        e.workBuffers.accumulation.state().valid = true;
        e.workBuffers.accumulation.state().lastTime = time;
    }
    static std::string alphaMatte(GenericEffect& e) {
        e.fetchAlphaMatteState();
        std::ostringstream out;
        out << "alpha=" << e.alphaSource << " matte=" << e.matteConnected << " premultiply=" << e.premultiplyOutput;
        return out.str();
    }
    // Ends the instance's tool job as a cancel does (the worker reports a failure).
    static void cancelAudioJob(GenericEffect& e) {
        std::lock_guard<std::recursive_mutex> lock(e.audioMutex);
        e.audio.cancelJob();
    }
    static std::string audioState(GenericEffect& e) {
        std::lock_guard<std::recursive_mutex> lock(e.audioMutex);
        return std::string(e.audio.jobRunning() ? "running" : "idle") + " file=" + e.audio.filePath +
               " stems=" + std::to_string(e.audio.stemNames.size());
    }
    static std::string bundle(GenericEffect& e) { return e.bundleName + "|" + e.getBundleResourcesPath(); }
    // Whether paramMutex is free right now (the probe's host calls ask this mid-fetch).
    static bool paramLockFree(GenericEffect& e) {
        if (!e.paramMutex.try_lock()) return false;
        e.paramMutex.unlock();
        return true;
    }
};

namespace {

// A copy of the host's image-effect suite that refuses one clip name, as a host without
// that clip would.
const OfxImageEffectSuiteV1* hostEffectSuite = nullptr;
OfxImageEffectSuiteV1 refusingEffectSuite;
std::string refusedClip;

OfxStatus refusingClipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                                OfxPropertySetHandle* props) {
    if (name && refusedClip == name) return kOfxStatErrUnknown;
    return hostEffectSuite->clipGetHandle(h, name, clip, props);
}

void refuseClip(const std::string& name) {
    if (OFX::Private::gEffectSuite != &refusingEffectSuite) hostEffectSuite = OFX::Private::gEffectSuite;
    if (name.empty()) {
        OFX::Private::gEffectSuite = hostEffectSuite;
        return;
    }
    refusedClip = name;
    refusingEffectSuite = *hostEffectSuite;
    refusingEffectSuite.clipGetHandle = refusingClipGetHandle;
    OFX::Private::gEffectSuite = &refusingEffectSuite;
}

// A copy of the parameter suite that refuses one parameter name, as a host that fails
// that fetch would.
const OfxParameterSuiteV1* unrefusedParamSuite = nullptr;
OfxParameterSuiteV1 refusingParamSuite;
std::string refusedParam;

OfxStatus refusingParamGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                                 OfxPropertySetHandle* props) {
    if (name && refusedParam == name) return kOfxStatErrUnknown;
    return unrefusedParamSuite->paramGetHandle(set, name, param, props);
}

void refuseParam(const std::string& name) {
    if (OFX::Private::gParamSuite != &refusingParamSuite) unrefusedParamSuite = OFX::Private::gParamSuite;
    if (name.empty()) {
        OFX::Private::gParamSuite = unrefusedParamSuite;
        return;
    }
    refusedParam = name;
    refusingParamSuite = *unrefusedParamSuite;
    refusingParamSuite.paramGetHandle = refusingParamGetHandle;
    OFX::Private::gParamSuite = &refusingParamSuite;
}

// A copy of the parameter suite that notes whether the instance held its parameter lock
// while it asked the host for a handle.
const OfxParameterSuiteV1* hostParamSuite = nullptr;
OfxParameterSuiteV1 watchingParamSuite;
GenericEffect* watched = nullptr;
int handleCalls = 0;
int callsUnderLock = 0;

OfxStatus watchingParamGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                                 OfxPropertySetHandle* props) {
    ++handleCalls;
    if (!GenericEffectTestAccess::paramLockFree(*watched)) ++callsUnderLock;
    return hostParamSuite->paramGetHandle(set, name, param, props);
}

std::string fetchWatchingTheLock(GenericEffect& effect) {
    hostParamSuite = OFX::Private::gParamSuite;
    watchingParamSuite = *hostParamSuite;
    watchingParamSuite.paramGetHandle = watchingParamGetHandle;
    watched = &effect;
    handleCalls = callsUnderLock = 0;
    OFX::Private::gParamSuite = &watchingParamSuite;
    effect.fetchParametersLazily();
    OFX::Private::gParamSuite = hostParamSuite;
    return "calls=" + std::to_string(handleCalls) + " underLock=" + std::to_string(callsUnderLock);
}

std::string run(GenericEffect* effect, const std::string& command, const std::string& argument, double time) {
    if (command == "log") {
        Logger::getInstance()->setEffectName(argument);
        Logger::getInstance()->setDebugLevel(LogLevel::DEBUG);
        return "";
    }
    if (command == "debugLevel") {
        Logger::getInstance()->setDebugLevel(LogLevel::DEBUG);
        return "";
    }
    if (command == "flush") {
        Logger::getInstance()->flush();
        return "";
    }
    if (command == "refuseClip") {
        refuseClip(argument);
        return "";
    }
    if (command == "refuseParam") {
        refuseParam(argument);
        return "";
    }
    if (command == "presetWriteFault") {
        PresetManager::injectWriteFault(argument == "temporary" ? PresetManager::WriteFault::TemporaryFile
                                        : argument == "rename"  ? PresetManager::WriteFault::Rename
                                                                : PresetManager::WriteFault::None);
        return "";
    }
    if (command == "bundleName") return GenericEffect::deriveBundleName(argument);
    if (command == "resourcesPath") return GenericEffect::bundleResourcesPathOf(argument);
    if (!effect) throw std::runtime_error("no instance");
    if (command == "clips") return GenericEffectTestAccess::clips(*effect);
    if (command == "handles") return GenericEffectTestAccess::handles(*effect);
    if (command == "transitionParam") return GenericEffectTestAccess::hasTransitionParam(*effect) ? "yes" : "no";
    if (command == "value") {
        const ParameterValue v = effect->getParameterValue(argument, time);
        return v.getType() + " " + v.asString();
    }
    if (command == "fetch") {
        effect->fetchParametersLazily();
        return "";
    }
    if (command == "int") return std::to_string(effect->getIntParameter(argument, time));
    if (command == "accumulation") return GenericEffectTestAccess::accumulation(*effect);
    if (command == "setAccumulation") {
        GenericEffectTestAccess::setAccumulation(*effect, time);
        return "";
    }
    if (command == "alphaMatte") return GenericEffectTestAccess::alphaMatte(*effect);
    if (command == "bundle") return GenericEffectTestAccess::bundle(*effect);
    if (command == "cancelAudioJob") {
        GenericEffectTestAccess::cancelAudioJob(*effect);
        return "";
    }
    if (command == "audioState") return GenericEffectTestAccess::audioState(*effect);
    if (command == "fetchWatchingLock") return fetchWatchingTheLock(*effect);
    throw std::runtime_error("unknown probe command " + command);
}

}  // namespace

// instanceData: the instance's kOfxPropInstanceData (may be null for commands that need no
// instance). Writes the answer, NUL-terminated, into reply; 0 on success, 1 when the command
// threw (the reply then holds the exception's text).
extern "C" __attribute__((visibility("default"))) int quorvelInstanceProbe(void* instanceData, const char* command,
                                                                          const char* argument, double time,
                                                                          char* reply, int replySize) {
    std::string answer;
    int status = 0;
    try {
        auto* effect = dynamic_cast<GenericEffect*>(static_cast<OFX::ImageEffect*>(instanceData));
        answer = run(effect, command ? command : "", argument ? argument : "", time);
    } catch (const std::exception& e) {
        answer = e.what();
        status = 1;
    }
    std::snprintf(reply, static_cast<size_t>(replySize), "%s", answer.c_str());
    return status;
}
