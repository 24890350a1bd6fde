// Compiled into the probe builds of the plug-in only: lets an instance test read and set the
// instance's state, and make the host refuse a clip, a parameter, a dropdown's options or a
// value read, from outside the plug-in binary.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>

#include "core/Logger.h"
#include "core/ParamNames.h"
#include "effect/GenericEffect.h"
#include "ofx/OfxPrivate.h"
#include "presets/PresetManager.h"

namespace {

std::string clips(GenericEffect& e) {
    std::string out;
    for (const auto& entry : e.fetchedClips()) {
        if (!out.empty()) out += ",";
        out += entry.first + (entry.second ? "" : "=null");
    }
    return out;
}

std::string handles(GenericEffect& e) {
    std::string out;
    for (const std::string& name : e.fetchedParameterNames()) {
        if (!out.empty()) out += ",";
        out += name;
    }
    return out;
}

std::string accumulation(GenericEffect& e) {
    const AccumulationState state = e.accumulationState();
    std::ostringstream out;
    out << "valid=" << state.valid << " last=" << state.lastTime;
    return out.str();
}

std::string alphaMatte(GenericEffect& e) {
    const GenericEffect::AlphaMatteState state = e.currentAlphaMatteState();
    std::ostringstream out;
    out << "alpha=" << state.alphaSource << " matte=" << state.matteConnected
        << " premultiply=" << state.premultiplyOutput;
    return out.str();
}

std::string audioState(GenericEffect& e) {
    const GenericEffect::AudioSummary audio = e.audioSummary();
    return std::string(audio.jobRunning ? "running" : "idle") + " file=" + audio.filePath +
           " stems=" + std::to_string(audio.stems);
}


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

// The name a parameter's property set carries, or "" when the host does not say.
std::string nameOfParamProps(const OfxPropertySuiteV1& props, OfxPropertySetHandle set) {
    char* name = nullptr;
    if (props.propGetString(set, kOfxPropName, 0, &name) != kOfxStatOK || !name) return "";
    return name;
}

// A copy of the property suite that refuses to reset the options of one choice parameter,
// as a host that refuses to change that dropdown would.
const OfxPropertySuiteV1* unrefusedPropertySuite = nullptr;
OfxPropertySuiteV1 refusingPropertySuite;
std::string optionsRefusedParam;

OfxStatus refusingPropReset(OfxPropertySetHandle set, const char* property) {
    if (property && std::strcmp(property, kOfxParamPropChoiceOption) == 0 &&
        nameOfParamProps(*unrefusedPropertySuite, set) == optionsRefusedParam)
        return kOfxStatFailed;
    return unrefusedPropertySuite->propReset(set, property);
}

void refuseOptions(const std::string& name) {
    if (OFX::Private::gPropertySuite != &refusingPropertySuite) unrefusedPropertySuite = OFX::Private::gPropertySuite;
    if (name.empty()) {
        OFX::Private::gPropertySuite = unrefusedPropertySuite;
        return;
    }
    optionsRefusedParam = name;
    refusingPropertySuite = *unrefusedPropertySuite;
    refusingPropertySuite.propReset = refusingPropReset;
    OFX::Private::gPropertySuite = &refusingPropertySuite;
}

// A copy of the parameter suite whose value reads fail for one parameter. It passes on one
// value pointer, so it stands in only while the plug-in reads one-valued parameters: it is
// installed for a single call of the instance.
const OfxParameterSuiteV1* readingParamSuite = nullptr;
OfxParameterSuiteV1 unreadableParamSuite;
std::string unreadableParam;

OfxStatus unreadableParamGetValue(OfxParamHandle param, ...) {
    va_list args;
    va_start(args, param);
    void* value = va_arg(args, void*);
    va_end(args);
    OfxPropertySetHandle props = nullptr;
    if (readingParamSuite->paramGetPropertySet(param, &props) == kOfxStatOK &&
        nameOfParamProps(*OFX::Private::gPropertySuite, props) == unreadableParam)
        return kOfxStatFailed;
    return readingParamSuite->paramGetValue(param, value);
}

std::string placeholdersWithUnreadable(GenericEffect& effect, const std::string& name) {
    readingParamSuite = OFX::Private::gParamSuite;
    unreadableParamSuite = *readingParamSuite;
    unreadableParamSuite.paramGetValue = unreadableParamGetValue;
    unreadableParam = name;
    OFX::Private::gParamSuite = &unreadableParamSuite;
    effect.applyDefaultStemPlaceholders();
    OFX::Private::gParamSuite = readingParamSuite;
    return "";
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
    if (watched->parameterLockHeld()) ++callsUnderLock;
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

// A copy of the property suite whose next reset of a property holds the calling thread until
// it is released: a test stops a dropdown rebuild half-way and acts meanwhile. Armed again
// (holdAgain) while a thread is held, the reset after that one is held too, so a test can stop
// a rebuild that the first one goes on to. Each hold ends by itself after 20 seconds, so a test
// that goes wrong ends instead of hanging.
const OfxPropertySuiteV1* unheldPropertySuite = nullptr;
OfxPropertySuiteV1 holdingPropertySuite;
std::mutex holdMutex;
std::condition_variable holdChanged;
bool holdArmed = false;
int holdsBegun = 0;     // holds begun since the suite was put in place
int holdsReleased = 0;  // holds released (those numbered up to this)
int textReadsWhileHeld = 0;  // option texts read by any thread while a thread was held

// A text the host hands over points into its storage, which the held rebuild is about to
// change: no other thread may read one meanwhile.
OfxStatus countingPropGetString(OfxPropertySetHandle properties, const char* property, int index, char** value) {
    if (property && std::strcmp(property, kOfxParamPropChoiceOption) == 0) {
        std::lock_guard<std::mutex> lock(holdMutex);
        if (holdsReleased < holdsBegun) ++textReadsWhileHeld;
    }
    return unheldPropertySuite->propGetString(properties, property, index, value);
}

OfxStatus holdingPropReset(OfxPropertySetHandle properties, const char* property) {
    {
        std::unique_lock<std::mutex> lock(holdMutex);
        if (holdArmed) {
            holdArmed = false;
            const int hold = ++holdsBegun;
            holdChanged.notify_all();
            holdChanged.wait_for(lock, std::chrono::seconds(20), [hold] { return holdsReleased >= hold; });
            holdsReleased = std::max(holdsReleased, hold);
            holdChanged.notify_all();
        }
    }
    return unheldPropertySuite->propReset(properties, property);
}

// Releases the hold in place, if any; a hold armed for later stays armed.
void releaseHeld() {
    std::lock_guard<std::mutex> lock(holdMutex);
    holdsReleased = holdsBegun;
    holdChanged.notify_all();
}

// Set before the threads that use the suite start, and restored after they end.
void holdNextPropertyReset() {
    unheldPropertySuite = OFX::Private::gPropertySuite;
    holdingPropertySuite = *unheldPropertySuite;
    holdingPropertySuite.propReset = holdingPropReset;
    holdingPropertySuite.propGetString = countingPropGetString;
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        holdArmed = true;
        holdsBegun = holdsReleased = textReadsWhileHeld = 0;
    }
    OFX::Private::gPropertySuite = &holdingPropertySuite;
}

// Arms the holding suite already in place for one more reset.
void holdAgain() {
    std::lock_guard<std::mutex> lock(holdMutex);
    holdArmed = true;
}

// After the threads that use the suite have ended.
void endHold() {
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        holdArmed = false;
    }
    releaseHeld();
    if (unheldPropertySuite) OFX::Private::gPropertySuite = unheldPropertySuite;
}

// Waits until the hold numbered `count` (1 unless given) has begun and is still in place.
std::string waitUntilHeld(const std::string& count) {
    const int hold = count.empty() ? 1 : std::stoi(count);
    std::unique_lock<std::mutex> lock(holdMutex);
    return holdChanged.wait_for(lock, std::chrono::seconds(20),
                                [hold] { return holdsBegun >= hold && holdsReleased < holdsBegun; })
               ? "held"
               : "not held";
}

std::string optionTextsReadWhileHeld() {
    std::lock_guard<std::mutex> lock(holdMutex);
    return std::to_string(textReadsWhileHeld);
}

// Whether a thread is held right now (a thread that waited for the held one could only go on
// once the hold had ended).
std::string holdState() {
    std::lock_guard<std::mutex> lock(holdMutex);
    return holdsReleased < holdsBegun ? "holding" : "not holding";
}

// A copy of the property suite whose next reset of a property sends the instance a change of
// one parameter ("Refresh" unless named) from inside that host call, on the calling thread, as
// a host that answers a change of a dropdown's options with an instance change at once.
const OfxPropertySuiteV1* unreenteredPropertySuite = nullptr;
OfxPropertySuiteV1 reenteringPropertySuite;
std::mutex reentryMutex;
GenericEffect* reentryTarget = nullptr;
std::string reentryParam;
std::string reentryState = "not armed";

void setReentryState(const char* state) {
    std::lock_guard<std::mutex> lock(reentryMutex);
    reentryState = state;
}

OfxStatus reenteringPropReset(OfxPropertySetHandle properties, const char* property) {
    GenericEffect* target = nullptr;
    std::string param;
    {
        std::lock_guard<std::mutex> lock(reentryMutex);
        std::swap(target, reentryTarget);
        param = reentryParam;
    }
    if (target) {
        setReentryState("pressing");
        OFX::ImageEffect& effect = *target;
        effect.changedParam(OFX::InstanceChangedArgs{}, param);
        setReentryState("returned");
    }
    return unreenteredPropertySuite->propReset(properties, property);
}

// Set before the thread that uses the suite starts, and undone by endReentry after it ends.
void reenterNextPropertyReset(GenericEffect& effect, const std::string& param) {
    unreenteredPropertySuite = OFX::Private::gPropertySuite;
    reenteringPropertySuite = *unreenteredPropertySuite;
    reenteringPropertySuite.propReset = reenteringPropReset;
    {
        std::lock_guard<std::mutex> lock(reentryMutex);
        reentryTarget = &effect;
        reentryParam = param.empty() ? kParamRefreshPresets : param;
        reentryState = "armed";
    }
    OFX::Private::gPropertySuite = &reenteringPropertySuite;
}

std::string endReentry() {
    if (unreenteredPropertySuite) OFX::Private::gPropertySuite = unreenteredPropertySuite;
    std::lock_guard<std::mutex> lock(reentryMutex);
    reentryTarget = nullptr;
    return reentryState;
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
    if (command == "refuseOptions") {
        refuseOptions(argument);
        return "";
    }
    if (command == "presetWriteFault") {
        PresetManager::injectWriteFault(argument == "temporary" ? PresetManager::WriteFault::TemporaryFile
                                        : argument == "rename"  ? PresetManager::WriteFault::Rename
                                                                : PresetManager::WriteFault::None);
        return "";
    }
    if (command == "accountHome") {  // the folder the account names; empty: none
        PresetManager::injectAccountHome(argument);
        return "";
    }
    if (command == "systemAccountHome") {
        PresetManager::restoreAccountHome();
        return "";
    }
    if (command == "holdNextPropertyReset") {
        holdNextPropertyReset();
        return "";
    }
    if (command == "waitUntilHeld") return waitUntilHeld(argument);
    if (command == "holdAgain") {
        holdAgain();
        return "";
    }
    if (command == "holdState") return holdState();
    if (command == "optionTextsReadWhileHeld") return optionTextsReadWhileHeld();
    if (command == "endReentry") return endReentry();
    if (command == "releaseHold") {
        releaseHeld();
        return "";
    }
    if (command == "endHold") {
        endHold();
        return "";
    }
    if (command == "bundleName") return GenericEffect::deriveBundleName(argument);
    if (command == "resourcesPath") return GenericEffect::bundleResourcesPathOf(argument);
    if (!effect) throw std::runtime_error("no instance");
    if (command == "clips") return clips(*effect);
    if (command == "handles") return handles(*effect);
    if (command == "transitionParam") return effect->hasTransitionParam() ? "yes" : "no";
    if (command == "value") {
        const ParameterValue v = effect->getParameterValue(argument, time);
        return v.getType() + " " + v.asString();
    }
    if (command == "fetch") {
        effect->fetchParametersLazily();
        return "";
    }
    if (command == "int") return std::to_string(effect->getIntParameter(argument, time));
    if (command == "accumulation") return accumulation(*effect);
    if (command == "alphaMatte") return alphaMatte(*effect);
    if (command == "bundle") return effect->getBundleName() + "|" + effect->getBundleResourcesPath();
    if (command == "cancelAudioJob") {
        effect->cancelAudioJob();
        return "";
    }
    if (command == "audioState") return audioState(*effect);
    if (command == "placeholdersWithUnreadable") return placeholdersWithUnreadable(*effect, argument);
    if (command == "fetchWatchingLock") return fetchWatchingTheLock(*effect);
    if (command == "reenterNextPropertyReset") {
        reenterNextPropertyReset(*effect, argument);
        return "";
    }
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
