// Preset values of an instance (collect, apply, defaults) and the handlers of the preset controls.
#include "presets/EffectPresetHandler.h"

#include <algorithm>
#include <exception>
#include <set>

#include "core/FileDialog.h"
#include "core/Logger.h"
#include "core/ParamNames.h"
#include "presets/PresetManager.h"
#include "presets/PresetValueLimits.h"

namespace {

using Type = XMLEffectDefinition::ParameterType;

constexpr char kPresetSuffix[] = ".xml";

// Definition parameters that are preset controls and never collected (first pass).
const std::set<std::string> kCollectSkipDefinition = {kParamPresetName,  kParamPresetList,   kParamRefreshPresets,
                                                      kParamLoadPreset,  kParamDeletePreset, kParamSavePreset};

// Framework controls whose values a preset never holds (second pass).
const std::set<std::string> kSkipParams = {
    kParamAudioFile,      kParamAudioStatus,    kParamPresetList,     kParamFactoryPresetList, kParamPresetName,
    kParamSavePreset,     kParamLoadPreset,     kParamDeletePreset,   kParamRefreshPresets,    kParamSavePresetFile,
    kParamLoadPresetFile, kParamBlend,          kParamShowOverlays,
};

// Tap tracks record the user's taps: applying one from a preset would add a tap that was never
// made, so they are neither stored nor applied.
const std::set<std::string> kTapTracks = {kParamAudioTapTrack1, kParamAudioTapTrack2, kParamAudioTapTrack3,
                                          kParamAudioTapTrack4};

// Framework controls a preset never sets, whatever the file holds: setting them would run
// their actions (load a preset, start an analysis) or undo the host's own bookkeeping.
const std::set<std::string> kNeverApplied = {
    kParamPresetList,     kParamFactoryPresetList, kParamPresetName,     kParamSavePreset,     kParamLoadPreset,
    kParamDeletePreset,   kParamRefreshPresets,    kParamSavePresetFile, kParamLoadPresetFile, kParamPresetFile,
    kParamAudioFile,      kParamAudioStatus,       kParamFlushCache,     kParamFlushCacheCounter,
    kParamTutorialsButton, kParamGetHelp,          kParamBrowseAudioFile, kParamAnalyzeAudio,  kParamExtractStems,
    kParamDownloadAudioTool, kParamAudioTapTrack1, kParamAudioTapTrack2, kParamAudioTapTrack3, kParamAudioTapTrack4,
};

const XMLEffectDefinition::ParameterDef* findDefinition(const XMLEffectDefinition& definition,
                                                        const std::string& name) {
    for (const XMLEffectDefinition::ParameterDef& def : definition.getParameters()) {
        if (def.name == name) return &def;
    }
    return nullptr;
}

// The current value of a definition parameter by its type; false for a type that is not stored
// or a handle of another kind.
bool readDefinitionValue(Type type, OFX::Param* param, ParameterValue& out) {
    if (XMLEffectDefinition::isFloating(type)) {
        if (auto* p = dynamic_cast<OFX::DoubleParam*>(param)) return out = ParameterValue(p->getValue()), true;
    } else if (type == Type::Int) {
        if (auto* p = dynamic_cast<OFX::IntParam*>(param)) return out = ParameterValue(p->getValue()), true;
    } else if (type == Type::Choice) {
        if (auto* p = dynamic_cast<OFX::ChoiceParam*>(param)) return out = ParameterValue(p->getValue()), true;
    } else if (type == Type::Bool) {
        if (auto* p = dynamic_cast<OFX::BooleanParam*>(param)) return out = ParameterValue(p->getValue()), true;
    } else if (type == Type::String || type == Type::FilePath) {
        if (auto* p = dynamic_cast<OFX::StringParam*>(param)) return out = ParameterValue(p->getValue()), true;
    } else if (type == Type::Vec2) {
        if (auto* p = dynamic_cast<OFX::Double2DParam*>(param)) {
            double x = 0, y = 0;
            p->getValue(x, y);
            return out = ParameterValue(x, y), true;
        }
    } else if (type == Type::Vec3) {
        if (auto* p = dynamic_cast<OFX::Double3DParam*>(param)) {
            double x = 0, y = 0, z = 0;
            p->getValue(x, y, z);
            return out = ParameterValue(x, y, z), true;
        }
    } else if (type == Type::Color) {
        if (auto* p = dynamic_cast<OFX::RGBParam*>(param)) {
            double r = 0, g = 0, b = 0;
            p->getValue(r, g, b);
            return out = ParameterValue(r, g, b), true;
        }
    } else if (type == Type::ColorRGBA) {
        if (auto* p = dynamic_cast<OFX::RGBAParam*>(param)) {
            double r = 0, g = 0, b = 0, a = 0;
            p->getValue(r, g, b, a);
            return out = ParameterValue(r, g, b, a), true;
        }
    }
    return false;
}

// The value of a framework parameter by its host kind; false for kinds that are not stored.
bool readHostValue(OFX::Param* param, ParameterValue& out) {
    if (auto* p = dynamic_cast<OFX::StringParam*>(param)) return out = ParameterValue(p->getValue()), true;
    if (auto* p = dynamic_cast<OFX::IntParam*>(param)) return out = ParameterValue(p->getValue()), true;
    if (auto* p = dynamic_cast<OFX::DoubleParam*>(param)) return out = ParameterValue(p->getValue()), true;
    if (auto* p = dynamic_cast<OFX::BooleanParam*>(param)) return out = ParameterValue(p->getValue()), true;
    if (auto* p = dynamic_cast<OFX::ChoiceParam*>(param)) return out = ParameterValue(p->getValue()), true;
    return false;
}

// Vector components pass through float on their way to the host, as the file stores them.
void writeDefinitionValue(Type type, OFX::Param* param, const ParameterValue& v) {
    float x = 0, y = 0, z = 0, w = 0;
    if (XMLEffectDefinition::isFloating(type)) {
        if (auto* p = dynamic_cast<OFX::DoubleParam*>(param)) p->setValue(v.asDouble());
    } else if (type == Type::Int) {
        if (auto* p = dynamic_cast<OFX::IntParam*>(param)) p->setValue(v.asInt());
    } else if (type == Type::Choice) {
        if (auto* p = dynamic_cast<OFX::ChoiceParam*>(param)) p->setValue(v.asInt());
    } else if (type == Type::Bool) {
        if (auto* p = dynamic_cast<OFX::BooleanParam*>(param)) p->setValue(v.asBool());
    } else if (type == Type::String || type == Type::FilePath) {
        if (auto* p = dynamic_cast<OFX::StringParam*>(param)) p->setValue(v.asString());
    } else if (type == Type::Vec2) {
        v.asVec2(x, y);
        if (auto* p = dynamic_cast<OFX::Double2DParam*>(param)) p->setValue(x, y);
    } else if (type == Type::Vec3) {
        v.asVec3(x, y, z);
        if (auto* p = dynamic_cast<OFX::Double3DParam*>(param)) p->setValue(x, y, z);
    } else if (type == Type::Color) {
        v.asVec3(x, y, z);
        if (auto* p = dynamic_cast<OFX::RGBParam*>(param)) p->setValue(x, y, z);
    } else if (type == Type::ColorRGBA) {
        v.asVec4(x, y, z, w);
        if (auto* p = dynamic_cast<OFX::RGBAParam*>(param)) p->setValue(x, y, z, w);
    }
}

void writeHostValue(OFX::Param* param, const ParameterValue& v) {
    if (auto* p = dynamic_cast<OFX::StringParam*>(param)) p->setValue(v.asString());
    else if (auto* p = dynamic_cast<OFX::IntParam*>(param)) p->setValue(v.asInt());
    else if (auto* p = dynamic_cast<OFX::DoubleParam*>(param)) p->setValue(v.asDouble());
    else if (auto* p = dynamic_cast<OFX::BooleanParam*>(param)) p->setValue(v.asBool());
    else if (auto* p = dynamic_cast<OFX::ChoiceParam*>(param)) p->setValue(v.asInt());
}

// The limits of a framework parameter, as the host holds them; a range or option count the
// host cannot tell is not held.
ValueLimits hostLimits(OFX::Param* param) {
    ValueLimits limits;
    try {
        if (dynamic_cast<OFX::DoubleParam*>(param)) {
            limits.kind = ValueLimits::Kind::Number;
            limits.setRange(param->getPropertySet().propGetDouble(kOfxParamPropMin),
                            param->getPropertySet().propGetDouble(kOfxParamPropMax));
        } else if (dynamic_cast<OFX::IntParam*>(param)) {
            limits.kind = ValueLimits::Kind::Integer;
            limits.setRange(param->getPropertySet().propGetInt(kOfxParamPropMin),
                            param->getPropertySet().propGetInt(kOfxParamPropMax));
        } else if (auto* choice = dynamic_cast<OFX::ChoiceParam*>(param)) {
            limits.kind = ValueLimits::Kind::Choice;
            limits.options = choice->getNOptions();
            if (limits.options <= 0) limits.kind = ValueLimits::Kind::Integer;  // unknown: only finiteness
        } else if (dynamic_cast<OFX::BooleanParam*>(param)) {
            limits.kind = ValueLimits::Kind::Boolean;
        }
    } catch (const std::exception&) {
        limits.bounded = false;
        if (limits.kind == ValueLimits::Kind::Choice) limits.kind = ValueLimits::Kind::Integer;
    }
    return limits;
}

std::string withoutPresetSuffix(std::string name) {
    if (PresetManager::endsWith(name, kPresetSuffix)) name.resize(name.size() - 4);
    return name;
}

bool endsWithXmlAnyCase(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == kPresetSuffix;
}

std::string fileNameOf(const std::string& path) {
    const size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

FileDialog::FileRequest presetFileRequest(const char* title, const std::string& folder) {
    return FileDialog::FileRequest{title, folder + "/", "*.xml", "Preset files (*.xml)"};
}

}  // namespace

std::map<std::string, ParameterValue> EffectPresetHandler::collectAllParameterValues() {
    Logger* log = Logger::getInstance();
    const std::map<std::string, OFX::Param*> handles = host.presetParameterHandles();
    std::map<std::string, ParameterValue> values;

    for (const XMLEffectDefinition::ParameterDef& def : host.presetDefinition().getParameters()) {
        if (kCollectSkipDefinition.count(def.name) || def.valueType == Type::PushButton) continue;
        auto it = handles.find(def.name);
        if (it == handles.end()) continue;
        try {
            ParameterValue value;
            if (readDefinitionValue(def.valueType, it->second, value)) values[def.name] = value;
        } catch (const std::exception& e) {
            log->logMessage(LogLevel::ERROR, "Failed to collect parameter '%s': %s", def.name.c_str(), e.what());
        }
    }
    for (const auto& entry : handles) {
        if (values.count(entry.first) || kSkipParams.count(entry.first) || kTapTracks.count(entry.first)) continue;
        try {
            ParameterValue value;
            if (readHostValue(entry.second, value)) values[entry.first] = value;
        } catch (const std::exception& e) {
            log->logMessage(LogLevel::ERROR, "Failed to collect auto-generated parameter '%s': %s",
                            entry.first.c_str(), e.what());
        }
    }
    return values;
}

void EffectPresetHandler::applyParameterValues(const std::map<std::string, ParameterValue>& values) {
    applyValues(values, true);
}

void EffectPresetHandler::applyValues(const std::map<std::string, ParameterValue>& values, bool holdToLimits) {
    Logger* log = Logger::getInstance();
    const std::map<std::string, OFX::Param*> handles = host.presetParameterHandles();
    const XMLEffectDefinition& definition = host.presetDefinition();
    for (const auto& entry : values) {
        auto it = handles.find(entry.first);
        if (it == handles.end()) {
            log->logMessage(LogLevel::INFO, "Preset parameter '%s' not found in effect - skipping", entry.first.c_str());
            continue;
        }
        if (const XMLEffectDefinition::ParameterDef* def = findDefinition(definition, entry.first)) {
            try {
                ParameterValue value = entry.second;
                const auto current = [&](ParameterValue& out) {
                    return readDefinitionValue(def->valueType, it->second, out);
                };
                if (holdToLimits && !heldToLimits(entry.first, definitionLimits(*def), entry.second, current, value)) {
                    continue;
                }
                writeDefinitionValue(def->valueType, it->second, value);
            } catch (...) {
                // A value the host refuses leaves that parameter as it was; the rest apply.
            }
            continue;
        }
        if (kNeverApplied.count(entry.first)) {
            log->logMessage(LogLevel::DEBUG, "Preset parameter '%s' is a framework control - not applied",
                            entry.first.c_str());
            continue;
        }
        try {
            ParameterValue value = entry.second;
            if (holdToLimits && !heldToLimits(entry.first, hostLimits(it->second), entry.second, nullptr, value)) {
                continue;
            }
            writeHostValue(it->second, value);
        } catch (const std::exception& e) {
            log->logMessage(LogLevel::ERROR, "Failed to apply preset parameter '%s': %s", entry.first.c_str(), e.what());
        }
    }
}

void EffectPresetHandler::loadDefaultValues() {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::INFO, "Loading default values from XML definition");
    std::map<std::string, ParameterValue> values;
    for (const XMLEffectDefinition::ParameterDef& def : host.presetDefinition().getParameters()) {
        double c[4] = {0, 0, 0, 1};
        for (size_t i = 0; i < def.components.size() && i < 4; ++i) c[i] = def.components[i].defaultValue;
        const Type type = def.valueType;
        if (XMLEffectDefinition::isFloating(type)) values[def.name] = ParameterValue(def.defaultValue);
        else if (type == Type::Int || type == Type::Choice) values[def.name] = ParameterValue(ParameterValue(def.defaultValue).asInt());
        else if (type == Type::Bool) values[def.name] = ParameterValue(def.defaultBool);
        else if (type == Type::Vec2) values[def.name] = ParameterValue(c[0], c[1]);
        else if (type == Type::Vec3 || type == Type::Color) values[def.name] = ParameterValue(c[0], c[1], c[2]);
        else if (type == Type::Vec4 || type == Type::ColorRGBA) values[def.name] = ParameterValue(c[0], c[1], c[2], c[3]);
        else if (type == Type::String || type == Type::FilePath) values[def.name] = ParameterValue(def.defaultString);
    }
    applyValues(values, false);  // the definition's own defaults, as the host was given them
    log->logMessage(LogLevel::INFO, "Default values loaded: %zu parameters reset", values.size());
}

bool EffectPresetHandler::refusePress(const char* title, LogLevel level, const std::string& reason, const char* icon) {
    Logger::getInstance()->logMessage(level, "%s", reason.c_str());
    showMessageBox(title, reason, icon);
    return false;
}

std::string EffectPresetHandler::userFolderOrRefuse(const char* title) {
    const std::string folder = userPresetDirectory();
    if (folder.empty()) refusePress(title, LogLevel::ERROR, PresetManager::noUserPresetDirectoryReason());
    return folder;
}

bool EffectPresetHandler::handlePresetSave() {
    Logger* log = Logger::getInstance();
    const char* title = "Save Preset";
    const std::map<std::string, OFX::Param*> handles = host.presetParameterHandles();
    auto it = handles.find(kParamPresetName);
    auto* nameParam = it == handles.end() ? nullptr : dynamic_cast<OFX::StringParam*>(it->second);
    if (!nameParam) return refusePress(title, LogLevel::ERROR, "preset_name parameter not found");
    std::string name = nameParam->getValue();
    if (name.empty()) {
        return refusePress(title, LogLevel::ERROR, "No preset name specified - enter a name in 'Preset Name' field");
    }
    name = withoutPresetSuffix(name);
    const std::string problem = PresetManager::presetNameProblem(name);
    if (!problem.empty()) return refusePress(title, LogLevel::ERROR, "Preset not saved: " + problem);
    const std::string folder = userFolderOrRefuse(title);
    if (folder.empty()) return false;
    const std::string path = folder + "/" + name + kPresetSuffix;
    log->logMessage(LogLevel::INFO, "Saving preset to: %s", path.c_str());
    const XMLEffectDefinition& definition = host.presetDefinition();
    if (!PresetManager::savePreset(path, definition.getName(), definition.getVersion(), collectAllParameterValues(),
                                   definition)) {
        // The save logged its reason; the box says which of the two steps failed.
        if (!PresetManager::isDirectory(folder)) {
            showMessageBox(title, "Could not create the preset folder:\n" + folder, "error");
        } else {
            showMessageBox(title, "Could not write the preset file:\n" + path, "error");
        }
        return false;
    }

    // A render's rebuild that was running lists the preset instead; it is not selected then
    // (the dropdown stays on its summary line), as a render sets no values and the dropdown
    // does not show it yet.
    const bool listed = refreshPresetList();
    const std::vector<std::string> names = userPresetNames();
    auto found = std::find(names.begin(), names.end(), name);
    if (listed && found != names.end()) {
        if (OFX::ChoiceParam* list = choice(kParamPresetList)) {
            const int index = static_cast<int>(found - names.begin()) + 2;
            setDropdownValue(*list, index);
            log->logMessage(LogLevel::INFO, "Selected saved preset '%s' at index %d", name.c_str(), index);
        }
    }
    if (OFX::ChoiceParam* factory = choice(kParamFactoryPresetList)) setDropdownValue(*factory, 0);
    ensureDynamicDropdownsPopulated();
    return true;
}

bool EffectPresetHandler::handlePresetLoad() {
    Logger* log = Logger::getInstance();
    const char* title = "Load Preset";
    std::string name;
    if (OFX::ChoiceParam* list = choice(kParamPresetList)) {
        const int index = list->getValue();
        std::string refusal;
        name = listedName(*list, index, 2, userPresetNames(), refusal);
        if (!refusal.empty()) return refusePress(title, LogLevel::ERROR, refusal);
        if (!name.empty()) log->logMessage(LogLevel::INFO, "Loading preset from dropdown: %s (index %d)", name.c_str(), index);
    }
    if (name.empty()) {
        const std::map<std::string, OFX::Param*> handles = host.presetParameterHandles();
        auto it = handles.find(kParamPresetName);
        if (auto* text = it == handles.end() ? nullptr : dynamic_cast<OFX::StringParam*>(it->second)) {
            name = text->getValue();
        }
    }
    if (name.empty()) {
        return refusePress(title, LogLevel::ERROR, "No preset selected - choose from dropdown or enter name");
    }
    name = withoutPresetSuffix(name);
    const std::string problem = PresetManager::presetNameProblem(name);
    if (!problem.empty()) return refusePress(title, LogLevel::ERROR, "Preset not loaded: " + problem);
    const std::string folder = userFolderOrRefuse(title);
    if (folder.empty()) return false;
    const std::string path = folder + "/" + name + kPresetSuffix;
    log->logMessage(LogLevel::INFO, "Loading preset from: %s", path.c_str());
    std::string effectName, version;
    PresetManager::PresetLoadStatus status = PresetManager::LoadUnreadable;
    const std::map<std::string, ParameterValue> values = PresetManager::loadPreset(path, effectName, version, &status);
    if (values.empty()) {
        log->logMessage(LogLevel::ERROR, "Failed to load preset or preset is empty: %s", path.c_str());
        showMessageBox(title, std::string(PresetManager::presetLoadStatusMessage(status)) + "\n" + path, "error");
        return false;
    }
    const std::string& definitionName = host.presetDefinition().getName();
    if (effectName != definitionName) {
        log->logMessage(LogLevel::INFO, "Preset was created for '%s' but loading into '%s' - some parameters may not apply",
                        effectName.c_str(), definitionName.c_str());
    }
    applyParameterValues(values);
    if (OFX::ChoiceParam* factory = choice(kParamFactoryPresetList)) setDropdownValue(*factory, 0);
    log->logMessage(LogLevel::INFO, "Preset loaded: %s (%zu parameters applied)", path.c_str(), values.size());
    return true;
}

bool EffectPresetHandler::handlePresetDelete() {
    Logger* log = Logger::getInstance();
    const char* title = "Delete Preset";
    OFX::ChoiceParam* factory = choice(kParamFactoryPresetList);
    if (factory && factory->getValue() > 0) {
        return refusePress(title, LogLevel::INFO, "Cannot delete factory presets - select a user preset to delete",
                           "warning");
    }
    OFX::ChoiceParam* list = choice(kParamPresetList);
    if (!list) return refusePress(title, LogLevel::ERROR, "preset_list parameter not found");
    // Without a user folder "My Presets" lists nothing to select, so the missing folder is
    // the reason to give, not the empty selection.
    const std::string folder = userFolderOrRefuse(title);
    if (folder.empty()) return false;
    std::string refusal;
    const std::string name = listedName(*list, list->getValue(), 2, userPresetNames(), refusal);
    if (!refusal.empty()) return refusePress(title, LogLevel::ERROR, refusal);
    if (name.empty()) {
        return refusePress(title, LogLevel::ERROR,
                           "No user preset selected - choose a preset from 'My Presets' dropdown first");
    }
    if (!PresetManager::deletePreset(folder, name)) {
        // The delete logged the path; the box names it too.
        showMessageBox(title, "Could not delete the preset file:\n" + folder + "/" + name + kPresetSuffix, "error");
        return false;
    }
    log->logMessage(LogLevel::INFO, "Deleted preset: %s", name.c_str());
    refreshPresetList();
    return true;
}

bool EffectPresetHandler::handleFactoryPresetLoad() {
    Logger* log = Logger::getInstance();
    const char* title = "Load Factory Preset";
    OFX::ChoiceParam* list = choice(kParamFactoryPresetList);
    if (!list) return refusePress(title, LogLevel::ERROR, "factory_preset_list parameter not found via OFX API");
    const int index = list->getValue();
    if (index == 0) {
        log->logMessage(LogLevel::DEBUG, "Factory preset placeholder selected - no action");
        return false;
    }
    const bool fileDialogs = host.presetHostCapabilities().presetFileDialogs;
    if (fileDialogs && index == 1) {
        log->logMessage(LogLevel::INFO, "Defaults selected (factory dropdown) - resetting to XML defaults");
        loadDefaultValues();
        setDropdownValue(*list, 0);
        return true;
    }
    const int offset = fileDialogs ? 2 : 1;
    std::string refusal;
    const std::string name = listedName(*list, index, offset, factoryPresetNames(), refusal);
    if (!refusal.empty()) return refusePress(title, LogLevel::ERROR, refusal);
    if (name.empty()) {
        return refusePress(title, LogLevel::ERROR, "Invalid factory preset index: " + std::to_string(index));
    }
    const std::string path = factoryPresetDirectory() + "/" + name + kPresetSuffix;
    log->logMessage(LogLevel::INFO, "Loading factory preset: %s", path.c_str());
    std::string effectName, version;
    PresetManager::PresetLoadStatus status = PresetManager::LoadUnreadable;
    const std::map<std::string, ParameterValue> values = PresetManager::loadPreset(path, effectName, version, &status);
    if (values.empty()) {
        log->logMessage(LogLevel::ERROR, "Failed to load factory preset or preset is empty");
        showMessageBox(title, std::string(PresetManager::presetLoadStatusMessage(status)) + "\n" + path, "error");
        return false;
    }
    applyParameterValues(values);
    if (fileDialogs) {
        setDropdownValue(*list, 0);
    } else if (OFX::ChoiceParam* user = choice(kParamPresetList)) {
        setDropdownValue(*user, 0);
    }
    log->logMessage(LogLevel::INFO, "Factory preset loaded: %s (%zu parameters applied)", name.c_str(), values.size());
    return true;
}

std::string EffectPresetHandler::dialogFolder(const char* title, const std::string& failureText) {
    const std::string folder = userPresetDirectory();
    if (folder.empty()) {
        showPresetMessage(title, PresetManager::noUserPresetDirectoryReason(), "error");
    } else if (!PresetManager::ensureDirectoryExists(folder) || !PresetManager::isDirectory(folder)) {
        showPresetMessage(title, failureText + folder, "error");
        return std::string();
    }
    return folder;
}

std::string EffectPresetHandler::chosenPath(const char* title, const FileDialog::FileChoice& chosen) {
    Logger* log = Logger::getInstance();
    if (chosen.outcome == FileDialog::Outcome::Cancelled) {
        log->logMessage(LogLevel::INFO, "%s: cancelled", title);
    } else if (chosen.outcome != FileDialog::Outcome::Chosen) {
        log->logMessage(LogLevel::ERROR, "%s: %s", title, FileDialog::kNoDialogAvailable);
    }
    return chosen.outcome == FileDialog::Outcome::Chosen ? chosen.path : std::string();
}

bool EffectPresetHandler::handlePresetSaveToFile() {
    Logger* log = Logger::getInstance();
    const char* title = "Save Preset";
    const std::string folder = dialogFolder(title, "Could not create the preset folder:\n");
    if (folder.empty()) return false;
    std::string path = chosenPath(title, FileDialog::saveFile(presetFileRequest(title, folder)));
    if (path.empty()) return false;
    if (!endsWithXmlAnyCase(path)) {
        path += kPresetSuffix;
        if (PresetManager::fileExists(path)) {
            const FileDialog::Outcome answer =
                FileDialog::askYesNo(title, fileNameOf(path) + " already exists.\nReplace it?");
            if (answer != FileDialog::Outcome::Chosen) {
                log->logMessage(LogLevel::INFO, "Save Preset: overwrite declined for %s", path.c_str());
                return false;
            }
        }
    }
    const XMLEffectDefinition& definition = host.presetDefinition();
    const std::map<std::string, ParameterValue> values = collectAllParameterValues();
    // savePreset writes a temporary file beside the path and renames it over the old file,
    // so a failure leaves the previous preset as it was.
    if (!PresetManager::savePreset(path, definition.getName(), definition.getVersion(), values, definition)) {
        showPresetMessage(title, "Could not write the preset file:\n" + path, "error");
        return false;
    }
    log->logMessage(LogLevel::INFO, "Preset saved to file: %s (%zu parameters)", path.c_str(), values.size());
    return true;
}

bool EffectPresetHandler::handlePresetLoadFromFile() {
    Logger* log = Logger::getInstance();
    const char* title = "Load Preset";
    const std::string folder = dialogFolder(title, "Could not open the preset folder:\n");
    if (folder.empty()) return false;
    const std::string path = chosenPath(title, FileDialog::openFile(presetFileRequest(title, folder)));
    if (path.empty()) return false;
    std::string effectName, version;
    PresetManager::PresetLoadStatus status = PresetManager::LoadUnreadable;
    const std::map<std::string, ParameterValue> values = PresetManager::loadPreset(path, effectName, version, &status);
    if (status != PresetManager::LoadOk) {
        showPresetMessage(title, std::string(PresetManager::presetLoadStatusMessage(status)) + "\n" + path, "error");
        return false;
    }
    const XMLEffectDefinition& definition = host.presetDefinition();
    if (!PresetManager::effectNameMatches(effectName, definition.getName(), definition.getPersistentName())) {
        showPresetMessage(title,
                          "This preset was saved from " + (effectName.empty() ? std::string("an unknown effect") : effectName) +
                              ", not from " + definition.getName() + ".\nNothing was applied.",
                          "warning");
        return false;
    }
    OFX::ImageEffect& effect = host.presetEffect();
    bool editBlockOpen = false;
    try {
        effect.beginEditBlock(title);
        editBlockOpen = true;
    } catch (...) {
        log->logMessage(LogLevel::INFO, "Load Preset: beginEditBlock unsupported here - applying without it");
    }
    applyParameterValues(values);
    if (editBlockOpen) {
        try {
            effect.endEditBlock();
        } catch (...) {
        }
    }
    try {
        if (OFX::ChoiceParam* factory = choice(kParamFactoryPresetList)) setDropdownValue(*factory, 0);
    } catch (...) {
    }
    log->logMessage(LogLevel::INFO, "Preset loaded from file: %s (%zu parameters applied)", path.c_str(), values.size());
    return true;
}

void EffectPresetHandler::showPresetMessage(const std::string& title, const std::string& text, const std::string& icon) {
    Logger::getInstance()->logMessage(LogLevel::ERROR, "%s: %s", title.c_str(), text.c_str());
    showMessageBox(title, text, icon);
}

void EffectPresetHandler::showMessageBox(const std::string& title, const std::string& text, const std::string& icon) {
    const FileDialog::Icon kind = icon == "error" ? FileDialog::Icon::Error
                                  : icon == "warning" ? FileDialog::Icon::Warning
                                                      : FileDialog::Icon::Info;
    const FileDialog::Outcome shown = FileDialog::showMessage(title, text, kind);
    if (shown != FileDialog::Outcome::Chosen && shown != FileDialog::Outcome::Cancelled) {
        Logger::getInstance()->logMessage(LogLevel::ERROR, "%s: message box could not be shown", title.c_str());
    }
}
