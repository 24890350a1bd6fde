// The preset file format: writing a value map as preset XML and reading it back.
#include <charconv>
#include <ctime>
#include <sstream>
#include <stdexcept>

#include <pugixml.hpp>

#include "core/DefinitionParseNumbers.h"
#include "core/Logger.h"
#include "core/ParamNames.h"
#include "presets/PresetManager.h"

namespace {

// Values of the framework's own controls that a preset never stores (second pass).
const char* const kSkipNames[] = {
    kParamAudioFile,     kParamAudioStatus,   kParamPresetList,     kParamFactoryPresetList,
    kParamPresetName,    kParamSavePreset,    kParamLoadPreset,     kParamDeletePreset,
    kParamRefreshPresets, kParamBlend,        kParamShowOverlays,
};

// Definition parameters that are preset controls themselves (first pass).
const char* const kFirstPassSkip[] = {kParamPresetFile, kParamLoadPreset, kParamSavePreset};

// Exact, case-sensitive comparison against each entry in turn; the first match ends the scan, and
// an empty range never matches.
bool isOneOf(const std::string& name, const char* const* begin, const char* const* end) {
    for (const char* const* n = begin; n != end; ++n) {
        if (name == *n) return true;
    }
    return false;
}

// Takes the array itself so its length is deduced, letting callers pass kSkipNames or
// kFirstPassSkip directly.
template <size_t N>
bool isOneOf(const std::string& name, const char* const (&names)[N]) {
    return isOneOf(name, names, names + N);
}

// Ten significant digits in the general format, as a stream prints with precision 10, and
// the same in every process locale.
std::string generalTen(double value) {
    // 64 bytes holds any double at ten significant digits. to_chars fails only when the buffer is
    // too small, and that gives empty text. Example: 1.0/3 gives "0.3333333333".
    char buffer[64];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
    if (r.ec != std::errc()) return std::string();
    return std::string(buffer, r.ptr);
}

std::string floatComponents(std::initializer_list<float> components) {
    std::string out;
    for (float c : components) {
        if (!out.empty()) out += ',';
        out += generalTen(static_cast<double>(c));
    }
    return out;
}

// The value text follows the definition's value type, not the value's own kind. Vec3 and Color
// share three components, and Vec4 and ColorRGBA share four. Any other type gives empty text,
// which is still written.
std::string definitionValueText(XMLEffectDefinition::ParameterType type, const ParameterValue& v) {
    using Type = XMLEffectDefinition::ParameterType;
    float x = 0, y = 0, z = 0, w = 0;
    switch (type) {
    case Type::Float:
    case Type::Double: return generalTen(v.asDouble());
    case Type::Int:
    case Type::Choice: return std::to_string(v.asInt());
    case Type::Bool: return v.asBool() ? "true" : "false";
    case Type::Vec2:
        v.asVec2(x, y);
        return floatComponents({x, y});
    case Type::Vec3:
    case Type::Color:
        v.asVec3(x, y, z);
        return floatComponents({x, y, z});
    case Type::ColorRGBA:
    case Type::Vec4:
        v.asVec4(x, y, z, w);
        return floatComponents({x, y, z, w});
    case Type::String:
    case Type::FilePath: return v.asString();
    default: return std::string();
    }
}

// A null type leaves the type attribute out entirely; the value attribute is always written, even
// when empty.
void appendParam(pugi::xml_node parameters, const std::string& name, const char* type, const std::string& value) {
    pugi::xml_node param = parameters.append_child("param");
    param.append_attribute("name") = name.c_str();
    if (type) param.append_attribute("type") = type;
    param.append_attribute("value") = value.c_str();
}

// Values outside the definition are typed by their own kind; a double gets the type word "float".
// Any other kind is written with no type and an empty value, which readValue rejects on load, so
// such a param never comes back.
void appendSecondPassParam(pugi::xml_node parameters, const std::string& name, const ParameterValue& v) {
    const std::string kind = v.getType();
    if (kind == "double") {
        appendParam(parameters, name, "float", generalTen(v.asDouble()));
    } else if (kind == "int") {
        appendParam(parameters, name, "int", std::to_string(v.asInt()));
    } else if (kind == "bool") {
        appendParam(parameters, name, "bool", v.asBool() ? "true" : "false");
    } else if (kind == "string") {
        appendParam(parameters, name, "string", v.asString());
    } else {
        appendParam(parameters, name, nullptr, std::string());
    }
}

// A linear scan; the second pass calls it once for each value in the map.
bool isDefinitionParameter(const XMLEffectDefinition& definition, const std::string& name) {
    for (const XMLEffectDefinition::ParameterDef& def : definition.getParameters()) {
        if (def.name == name) return true;
    }
    return false;
}

// std::stod and std::stoi: the leading number, the rest ignored; they throw when there is none
// or it does not fit. The double is read the same in every process locale.
double readDouble(const std::string& text) { return definition_numbers::stodClassic(text); }

// std::stoi throws invalid_argument or out_of_range; loadPresetFromString catches both and skips
// the param.
int readInt(const std::string& text) { return std::stoi(text); }

// The vector of a value text with at least `count` pieces; false (and no value) with fewer.
bool readVector(const std::string& text, size_t count, ParameterValue& out) {
    // Pieces beyond `count` are ignored. For vec3, "0.5,0.25" has two pieces, so it is refused.
    // "1,,2" yields an empty middle piece, and reading that throws.
    const std::vector<std::string> pieces = PresetManager::splitString(text, ',');
    if (pieces.size() < count) return false;
    double c[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < count; ++i) c[i] = readDouble(pieces[i]);
    if (count == 2) out = ParameterValue(c[0], c[1]);
    if (count == 3) out = ParameterValue(c[0], c[1], c[2]);
    if (count == 4) out = ParameterValue(c[0], c[1], c[2], c[3]);
    return true;
}

// The value of one param by its type word; false for an unknown type word or too few
// vector pieces. Throws when a number cannot be read.
bool readValue(const std::string& type, const std::string& text, ParameterValue& out) {
    if (type == "float" || type == "double") {
        out = ParameterValue(readDouble(text));
    } else if (type == "int" || type == "choice") {
        out = ParameterValue(readInt(text));
    } else if (type == "bool") {
        // Only "true" or "1" read as true; any other text, including "True", reads as false.
        out = ParameterValue(text == "true" || text == "1");
    } else if (type == "vec2") {
        return readVector(text, 2, out);
    } else if (type == "vec3" || type == "color") {
        return readVector(text, 3, out);
    } else if (type == "color_rgba" || type == "vec4") {
        return readVector(text, 4, out);
    } else if (type == "string" || type == "filepath") {
        out = ParameterValue(text);
    } else {
        return false;
    }
    return true;
}

void setStatus(PresetManager::PresetLoadStatus* status, PresetManager::PresetLoadStatus value) {
    if (status) *status = value;
}

}  // namespace

// Parameters are written in two passes. The first follows definition order, skips the preset
// controls and push buttons, and skips any parameter missing from `values`. The second adds the
// remaining values in the map's name order, leaving out definition parameters and the framework's
// own controls.
std::string PresetManager::presetDocumentText(const std::string& effectName, const std::string& version,
                                              const std::map<std::string, ParameterValue>& values,
                                              const XMLEffectDefinition& definition) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("preset");
    pugi::xml_node meta = root.append_child("meta");
    meta.append_child("effect").text() = effectName.c_str();
    meta.append_child("version").text() = version.c_str();
    meta.append_child("created").text() = getCurrentTimestamp().c_str();
    pugi::xml_node parameters = root.append_child("parameters");

    for (const XMLEffectDefinition::ParameterDef& def : definition.getParameters()) {
        if (isOneOf(def.name, kFirstPassSkip) || def.valueType == XMLEffectDefinition::ParameterType::PushButton) continue;
        auto it = values.find(def.name);
        if (it == values.end()) continue;
        // The type word comes from the definition's type string, mapped by getTypeString. The
        // value text comes from its value type, and the two may differ.
        appendParam(parameters, def.name, getTypeString(def.type).c_str(), definitionValueText(def.valueType, it->second));
    }
    for (const auto& entry : values) {
        if (isDefinitionParameter(definition, entry.first) || isOneOf(entry.first, kSkipNames)) continue;
        appendSecondPassParam(parameters, entry.first, entry.second);
    }

    std::ostringstream out;
    // Output is tab-indented UTF-8, with the declaration built at the top of the document.
    doc.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
    return out.str();
}

std::map<std::string, ParameterValue> PresetManager::loadPresetFromString(const std::string& xml,
                                                                          std::string& effectName,
                                                                          std::string& version,
                                                                          PresetLoadStatus* status) {
    Logger* log = Logger::getInstance();
    effectName.clear();
    version.clear();
    std::map<std::string, ParameterValue> values;

    pugi::xml_document doc;
    // The encoding is detected from the bytes, so files with a byte-order mark or another UTF
    // encoding also parse.
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto)) {
        log->logMessage(LogLevel::ERROR, "Failed to parse preset XML (from memory)");
        setStatus(status, LoadNotXml);
        return values;
    }
    pugi::xml_node root = doc.child("preset");
    if (!root) {
        log->logMessage(LogLevel::ERROR, "Invalid preset XML (no <preset> root)");
        setStatus(status, LoadNoPresetRoot);
        return values;
    }
    // The meta block is optional; without it, effectName and version stay empty.
    if (pugi::xml_node meta = root.child("meta")) {
        effectName = meta.child("effect").text().get();
        version = meta.child("version").text().get();
    }
    // A missing parameters element yields no children, so the result is an empty map with status
    // LoadEmpty.
    for (pugi::xml_node param : root.child("parameters").children("param")) {
        const std::string name = param.attribute("name").value();
        // Nameless params are skipped. With duplicate names, the later param overwrites the
        // earlier one.
        if (name.empty()) continue;
        const std::string type = param.attribute("type").value();
        const std::string text = param.attribute("value").value();
        // A number that cannot be read drops only that param, logged at INFO; the rest of the
        // preset still loads.
        try {
            ParameterValue value;
            if (readValue(type, text, value)) values[name] = value;
        } catch (const std::exception& e) {
            log->logMessage(LogLevel::INFO, "Failed to parse preset param '%s': %s", name.c_str(), e.what());
        }
    }
    // LoadEmpty also covers a file whose every param was unreadable or had an unknown type word.
    setStatus(status, values.empty() ? LoadEmpty : LoadOk);
    return values;
}

// Takes a plain int, so any value is accepted; values outside the known statuses get the generic
// message.
const char* PresetManager::presetLoadStatusMessage(int status) {
    switch (status) {
    case LoadOk: return "Preset loaded.";
    case LoadUnreadable: return "The preset file could not be read.";
    case LoadNotXml: return "The file is not valid preset XML.";
    case LoadNoPresetRoot: return "The file is XML but not a preset (no <preset> root).";
    case LoadEmpty: return "The preset contains no parameter values.";
    default: return "Unknown preset load error.";
    }
}

// An empty effect name in the preset never matches, even when the definition name is empty as
// well.
bool PresetManager::effectNameMatches(const std::string& presetEffect, const std::string& definitionName,
                                      const std::string& persistentName) {
    return !presetEffect.empty() && (presetEffect == definitionName || presetEffect == persistentName);
}

// Local time, with no zone offset, as in "YYYY-MM-DDTHH:MM:SS". The result is empty if strftime
// fails.
std::string PresetManager::getCurrentTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    if (std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local) == 0) return std::string();
    return buffer;
}

// readValue accepts both the mapped words ("float", "vec3", "vec4") and the originals, so either
// form loads.
std::string PresetManager::getTypeString(const std::string& definitionType) {
    if (definitionType == "double") return "float";
    if (definitionType == "color") return "vec3";
    if (definitionType == "color_rgba") return "vec4";
    return definitionType;
}

// Empty text gives no pieces, and a trailing separator adds no empty piece. Example: "a,,b" gives
// "a", "", "b", while "a," gives only "a".
std::vector<std::string> PresetManager::splitString(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// An empty suffix always matches, and a suffix longer than the text never does.
bool PresetManager::endsWith(const std::string& text, const std::string& suffix) {
    return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Example: a count of 1 gives "Select from 1 preset", and 3 gives "Select from 3 presets".
std::string presetSummaryOption(size_t count) {
    return "Select from " + std::to_string(count) + " preset" + (count == 1 ? "" : "s");
}

// Index 0 holds the summary line, or kNoUserPresetsOption when there are no names. Index 1 is the
// defaults entry, so preset names start at index 2.
std::vector<std::string> userPresetOptions(const std::vector<std::string>& names) {
    std::vector<std::string> options{names.empty() ? kNoUserPresetsOption : presetSummaryOption(names.size()),
                                     ">> Load Defaults <<"};
    options.insert(options.end(), names.begin(), names.end());
    return options;
}
