// Host parameter handles of the instance: the one-time fetch and the typed reads at a time.
#include "effect/GenericEffect.h"

#include <exception>

#include "core/Logger.h"
#include "core/ParamNames.h"

namespace {

// The host parameter kinds the instance fetches.
enum class HostKind { Double, Int, Bool, String, Choice, RGB, Double2D, Double3D, RGBA, PushButton };

// The host kind a definition type is fetched as, and the word the fetch error names it
// by; false for a type the instance does not fetch.
bool definitionHostKind(XMLEffectDefinition::ParameterType type, HostKind& kind, const char*& word) {
    using Type = XMLEffectDefinition::ParameterType;
    switch (type) {
    case Type::Double:
    case Type::Float: kind = HostKind::Double; word = "double"; return true;
    case Type::Int: kind = HostKind::Int; word = "int"; return true;
    case Type::Bool: kind = HostKind::Bool; word = "bool"; return true;
    case Type::String: kind = HostKind::String; word = "string"; return true;
    case Type::Choice: kind = HostKind::Choice; word = "choice"; return true;
    case Type::Color: kind = HostKind::RGB; word = "color"; return true;
    case Type::Vec2: kind = HostKind::Double2D; word = "vec2"; return true;
    case Type::Vec3: kind = HostKind::Double3D; word = "vec3"; return true;
    case Type::ColorRGBA: kind = HostKind::RGBA; word = "color_rgba"; return true;
    case Type::FilePath: kind = HostKind::String; word = "filepath"; return true;
    case Type::PushButton: kind = HostKind::PushButton; word = "pushbutton"; return true;
    case Type::Curve:
    case Type::Vec4:
    case Type::Unknown: return false;
    }
    return false;
}

struct NamedKind {
    const char* name;
    HostKind kind;
};

// Global parameters of the audio block, in fetch order.
const NamedKind kAudioGlobals[] = {
    {kParamAudioFile, HostKind::String},        {kParamAudioTimelineOffset, HostKind::Int},
    {kParamAudioShowMonitor, HostKind::Bool},  {kParamAudioMuteAll, HostKind::Bool},
    {kParamAudioTapTrack1, HostKind::Double}, {kParamAudioTapTrack2, HostKind::Double},
    {kParamAudioTapTrack3, HostKind::Double}, {kParamAudioTapTrack4, HostKind::Double},
    {kParamStemModel, HostKind::Choice},        {kParamAudioStatus, HostKind::String},
};

// Parameters of one audio route slot: each name followed by "_" and the slot number.
const NamedKind kAudioSlotParams[] = {
    {kParamAudioStem, HostKind::Choice},         {kParamAudioSource, HostKind::Choice},
    {kParamAudioTarget, HostKind::Choice},       {kParamAudioOperator, HostKind::Choice},
    {kParamAudioAmplitude, HostKind::Double},    {kParamAudioOffset, HostKind::Double},
    {kParamAudioDelay, HostKind::Double},        {kParamAudioThreshold, HostKind::Double},
    {kParamAudioSmoothing, HostKind::Double},    {kParamAudioMute, HostKind::Bool},
    {kParamAudioAutolevel, HostKind::Bool},      {kParamAudioAutolevelWindow, HostKind::Double},
    {kParamAudioEnvelope, HostKind::Bool},       {kParamAudioAttack, HostKind::Double},
    {kParamAudioDecay, HostKind::Double},        {kParamAudioSpringEnable, HostKind::Bool},
    {kParamAudioSpring, HostKind::Double},       {kParamAudioDamping, HostKind::Double},
};

OFX::Param* fetchHostParam(OFX::ImageEffect& effect, HostKind kind, const std::string& name) {
    switch (kind) {
    case HostKind::Double: return effect.fetchDoubleParam(name);
    case HostKind::Int: return effect.fetchIntParam(name);
    case HostKind::Bool: return effect.fetchBooleanParam(name);
    case HostKind::String: return effect.fetchStringParam(name);
    case HostKind::Choice: return effect.fetchChoiceParam(name);
    case HostKind::RGB: return effect.fetchRGBParam(name);
    case HostKind::Double2D: return effect.fetchDouble2DParam(name);
    case HostKind::Double3D: return effect.fetchDouble3DParam(name);
    case HostKind::RGBA: return effect.fetchRGBAParam(name);
    case HostKind::PushButton: return effect.fetchPushButtonParam(name);
    }
    return nullptr;
}

void keep(std::map<std::string, OFX::Param*>& handles, const std::string& name, OFX::Param* param) {
    if (param) handles[name] = param;
}

}  // namespace

// The host calls run without paramMutex: a host may answer a fetch or a value change by
// calling back into the instance on the same thread, which would then wait on a lock its
// own thread holds. The handles are gathered first and published under the lock in one
// step; two threads fetching at once store the same handles.
void GenericEffect::fetchParametersLazily() {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::DEBUG, "Fetching parameters lazily");
    std::map<std::string, OFX::Param*> fetched;

    for (const XMLEffectDefinition::ParameterDef& def : definition.getParameters()) {
        HostKind kind = HostKind::Double;
        const char* word = "";
        if (!definitionHostKind(def.valueType, kind, word)) {
            log->logMessage(LogLevel::ERROR, "Unsupported parameter type: %s", def.type.c_str());
            continue;
        }
        try {
            keep(fetched, def.name, fetchHostParam(*this, kind, def.name));
        } catch (const std::exception& e) {
            log->logMessage(LogLevel::ERROR, "Failed to fetch %s param %s: %s", word, def.name.c_str(), e.what());
        }
    }

    fetchFrameworkParameters(fetched);
    if (definition.hasAudioReactive()) {
        fetchAudioParameters(fetched);
    }

    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(paramMutex);
        for (const auto& entry : fetched) paramHandles[entry.first] = entry.second;
        count = paramHandles.size();
    }
    log->logMessage(LogLevel::DEBUG, "Fetched %d parameters (including framework params)", static_cast<int>(count));
}

// Each host form describes its own set of preset controls: a control this
// form does not define is not an error, so only controls the host knows are fetched.
void GenericEffect::fetchFrameworkParameters(std::map<std::string, OFX::Param*>& fetched) {
    Logger* log = Logger::getInstance();
    const auto fetchDefined = [&](const char* name, HostKind kind) {
        try {
            if (paramExists(name)) keep(fetched, name, fetchHostParam(*this, kind, name));
        } catch (const std::exception& e) {
            log->logMessage(LogLevel::ERROR, "Failed to fetch %s: %s", name, e.what());
        }
    };
    fetchDefined(kParamFactoryPresetList, HostKind::Choice);
    if (hostCapabilities.presetFileDialogs) {
        log->logMessage(LogLevel::INFO,
                        "Preset UI = file dialogs on this host; preset_list/preset_name/buttons not fetched");
        return;
    }
    fetchDefined(kParamPresetList, HostKind::Choice);
    fetchDefined(kParamPresetName, HostKind::String);
    for (const char* button : {kParamLoadPreset, kParamDeletePreset, kParamSavePreset}) {
        fetchDefined(button, HostKind::PushButton);
    }
}

void GenericEffect::fetchAudioParameters(std::map<std::string, OFX::Param*>& fetched) {
    Logger* log = Logger::getInstance();
    for (const NamedKind& global : kAudioGlobals) {
        try {
            keep(fetched, global.name, fetchHostParam(*this, global.kind, global.name));
        } catch (const std::exception&) {
            // A host without the audio block's parameters simply has no audio controls.
        }
    }
    const int slots = definition.getAudioReactive().slots;
    for (int slot = 1; slot <= slots; ++slot) {
        // The block made without the companion tool has no routes: nothing to fetch or report.
        if (!paramExists(audioSlotName(kAudioSlotParams[0].name, slot))) continue;
        try {
            for (const NamedKind& param : kAudioSlotParams) {
                const std::string name = audioSlotName(param.name, slot);
                keep(fetched, name, fetchHostParam(*this, param.kind, name));
            }
        } catch (const std::exception& e) {
            log->logMessage(LogLevel::ERROR, "Failed to fetch audio slot %d params: %s", slot, e.what());
        }
    }
    log->logMessage(LogLevel::INFO, "Fetched audio reactive params (%d slots)", slots);
}

bool GenericEffect::ensureParametersFetched() {
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(paramMutex);
        empty = paramHandles.empty();
    }
    if (empty) fetchParametersLazily();
    return empty;
}

OFX::Param* GenericEffect::paramHandle(const std::string& name) {
    std::lock_guard<std::mutex> lock(paramMutex);
    auto it = paramHandles.find(name);
    return it == paramHandles.end() ? nullptr : it->second;
}

ParameterValue GenericEffect::getParameterValue(const std::string& name, double time) {
    Logger* log = Logger::getInstance();
    OFX::Param* param = paramHandle(name);
    if (!param) {
        log->logMessage(LogLevel::ERROR, "Parameter %s not found", name.c_str());
        return ParameterValue();
    }
    // A handle without a definition parameter (a framework control) throws
    // std::out_of_range here, on purpose: such a name has no definition type to read by.
    const XMLEffectDefinition::ParameterDef& def = definition.getParameter(name);

    // The handle was fetched by the definition type, but a framework parameter fetched
    // under the same name could have replaced it; the casts are checked so a mismatch
    // reads as an unsupported type instead of a wrong object.
    using Type = XMLEffectDefinition::ParameterType;
    switch (def.valueType) {
    case Type::Double:
    case Type::Float:
        if (auto* p = dynamic_cast<OFX::DoubleParam*>(param)) return ParameterValue(p->getValueAtTime(time));
        break;
    case Type::Int:
        if (auto* p = dynamic_cast<OFX::IntParam*>(param)) return ParameterValue(p->getValueAtTime(time));
        break;
    case Type::Choice:
        if (auto* p = dynamic_cast<OFX::ChoiceParam*>(param)) return ParameterValue(p->getValueAtTime(time));
        break;
    case Type::Bool:
        if (auto* p = dynamic_cast<OFX::BooleanParam*>(param)) return ParameterValue(p->getValueAtTime(time));
        break;
    case Type::String:
        if (auto* p = dynamic_cast<OFX::StringParam*>(param)) return ParameterValue(p->getValueAtTime(time));
        break;
    case Type::Vec2:
        if (auto* p = dynamic_cast<OFX::Double2DParam*>(param)) {
            double x = 0, y = 0;
            p->getValueAtTime(time, x, y);
            return ParameterValue(x, y);
        }
        break;
    case Type::Vec3:
        if (auto* p = dynamic_cast<OFX::Double3DParam*>(param)) {
            double x = 0, y = 0, z = 0;
            p->getValueAtTime(time, x, y, z);
            return ParameterValue(x, y, z);
        }
        break;
    case Type::Color:
        if (auto* p = dynamic_cast<OFX::RGBParam*>(param)) {
            double r = 0, g = 0, b = 0;
            p->getValueAtTime(time, r, g, b);
            return ParameterValue(r, g, b);
        }
        break;
    case Type::ColorRGBA:
        if (auto* p = dynamic_cast<OFX::RGBAParam*>(param)) {
            double r = 0, g = 0, b = 0, a = 0;
            p->getValueAtTime(time, r, g, b, a);
            return ParameterValue(r, g, b, a);
        }
        break;
    default: break;  // filepath, pushbutton, curve, vec4 and unknown words have no value here
    }
    log->logMessage(LogLevel::ERROR, "Unsupported parameter type: %s", def.type.c_str());
    return ParameterValue();
}

int GenericEffect::getIntParameter(const std::string& name, double time) {
    Logger* log = Logger::getInstance();
    OFX::Param* param = paramHandle(name);
    if (!param) {
        log->logMessage(LogLevel::ERROR, "Dynamic execution parameter not found: %s, defaulting to 1", name.c_str());
        return 1;
    }
    int value = 1;
    if (auto* intParam = dynamic_cast<OFX::IntParam*>(param)) {
        value = intParam->getValueAtTime(time);
    } else if (auto* doubleParam = dynamic_cast<OFX::DoubleParam*>(param)) {
        const double d = doubleParam->getValueAtTime(time);
        // Truncation toward zero, defined for NaN and out-of-range values too.
        value = ParameterValue(d).asInt();
        log->logMessage(LogLevel::DEBUG, "Parameter %s is double/float (%.2f), converting to int (%d)", name.c_str(),
                        d, value);
    } else {
        log->logMessage(LogLevel::ERROR, "Parameter %s is not int/float/double type, defaulting to 1", name.c_str());
        return 1;
    }
    if (value < 1) {
        log->logMessage(LogLevel::DEBUG, "Parameter %s has value %d < 1, clamping to 1", name.c_str(), value);
        value = 1;
    }
    return boundedCount(name, value);
}

int GenericEffect::boundedCount(const std::string& name, int value) const {
    // A count drives a loop or an allocation, and expressions and some hosts pass values
    // beyond the declared range: no value may cost more than the largest one allowed.
    int largest = 1;
    try {
        const double declared = definition.getParameter(name).maxValue;
        if (declared >= 1.0) largest = declared < 2147483647.0 ? static_cast<int>(declared) : 2147483647;
    } catch (const std::out_of_range&) {
        largest = 1;  // a name the definition does not declare has no range to allow more
    }
    if (value > largest) {
        Logger::getInstance()->logMessage(LogLevel::DEBUG, "Parameter %s has value %d above its maximum, using %d",
                                          name.c_str(), value, largest);
        return largest;
    }
    return value < 1 ? 1 : value;
}
