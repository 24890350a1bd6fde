// Construction, parse entry points and read operations of the effect-definition model.
#include "core/XMLEffectDefinition.h"

#include "core/DefinitionParseNumbers.h"
#include "core/DefinitionParser.h"
#include "core/Logger.h"

#include <stdexcept>

namespace definition_attr {

// A missing attribute yields the fallback, but an attribute that is present, even with empty text,
// is always handed to strtodClassic, so its result rather than the fallback decides that case.
double number(const pugi::xml_node& node, const char* attr, double fallback) {
    pugi::xml_attribute a = node.attribute(attr);
    if (!a) return fallback;
    return definition_numbers::strtodClassic(a.value());
}

}  // namespace definition_attr

// The model stays empty apart from its member defaults until parseFromEmbeddedXML fills it.
XMLEffectDefinition::XMLEffectDefinition() : impl(std::make_unique<Impl>()) {
    Logger::getInstance()->logMessage(LogLevel::INFO, "XMLEffectDefinition default constructor (for embedded XML)");
}

// A failed read is logged and rethrown, so the caller never holds a half-read object; the Impl
// already allocated is released when the exception leaves the constructor.
XMLEffectDefinition::XMLEffectDefinition(const std::string& path) : impl(std::make_unique<Impl>()) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::INFO, "XMLEffectDefinition constructor called with file: %s", path.c_str());
    try {
        Parser::readDefinitionFile(*this, path);
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "XMLEffectDefinition constructor failed: %s", e.what());
        throw;
    }
}

// These are defaulted here rather than in the header because destroying or move-assigning the
// unique_ptr needs Impl to be a complete type, which it only is in this file.
XMLEffectDefinition::~XMLEffectDefinition() = default;
XMLEffectDefinition::XMLEffectDefinition(XMLEffectDefinition&&) noexcept = default;
XMLEffectDefinition& XMLEffectDefinition::operator=(XMLEffectDefinition&&) noexcept = default;

// Unlike readDefinitionFile, this entry point reports failure by returning false and never throws,
// and it accepts only the process form of the pipeline.
bool XMLEffectDefinition::parseFromEmbeddedXML(const char* xmlText) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::INFO, "Parsing XML from embedded string");
    if (!xmlText) {
        log->logMessage(LogLevel::ERROR, "Embedded XML content is null");
        return false;
    }
    // Loading replaces whatever document Impl held before, so the node handles below all refer to
    // this text.
    pugi::xml_parse_result loaded = impl->document.load_string(xmlText);
    if (!loaded) {
        log->logMessage(LogLevel::ERROR, "Failed to parse embedded XML: %s", loaded.description());
        return false;
    }
    pugi::xml_node effect = impl->document.child("effect");
    if (!effect) {
        log->logMessage(LogLevel::ERROR, "Embedded XML does not contain an effect element");
        return false;
    }
    // Every broken rule, and every malformed number in a comma list, arrives here as an
    // exception; the caller discards the partly filled model.
    try {
        // The sections are read in the same sequence as readDefinitionFile uses: everything before
        // the pipeline, then the pipeline, then the rest.
        Parser::readSectionsBeforePipeline(*this, effect);
        pugi::xml_node pipeline = effect.child("pipeline");
        // Embedded text has no fallback to the step or kernel forms; a missing pipeline element
        // fails the whole parse.
        if (!pipeline) throw std::runtime_error("Effect must have a <pipeline> section with <process> children");
        Parser::readPipeline(*this, pipeline);
        log->logMessage(LogLevel::INFO, "Parsed %zu processes from <pipeline> section", pipelines.size());
        Parser::readSectionsAfterPipeline(*this, effect);
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "Failed to parse embedded XML: %s", e.what());
        return false;
    }
    log->logMessage(LogLevel::INFO, "Embedded XML parsed successfully: effect '%s'", name.c_str());
    log->logMessage(LogLevel::INFO, "Debug level from embedded XML: %s", debugLevel.c_str());
    return true;
}

// Metadata is always read; every other section is read only when its element exists, so an absent
// section leaves the model's defaults in place (context "filter", both hosts supported, zero audio
// slots). Only the first element of each name is used.
void XMLEffectDefinition::Parser::readSectionsBeforePipeline(XMLEffectDefinition& def,
                                                             const pugi::xml_node& effect) {
    readEffectMetadata(def, effect);
    if (pugi::xml_node n = effect.child("inputs")) readInputs(def, n);
    if (pugi::xml_node n = effect.child("resources")) readResources(def, n);
    if (pugi::xml_node n = effect.child("parameters")) readParameters(def, n);
    if (pugi::xml_node n = effect.child("ui")) readUI(def, n);
    if (pugi::xml_node n = effect.child("pages")) readPages(def, n);
    if (pugi::xml_node n = effect.child("accumulation_buffers")) readAccumulationBuffers(def, n);
    if (pugi::xml_node n = effect.child("device_buffers")) readDeviceBuffers(def, n);
    if (pugi::xml_node n = effect.child("audio_reactive")) readAudioReactive(def, n);
}

// The final validation runs after the pipeline and every other section have been read, so it can
// see the complete model.
void XMLEffectDefinition::Parser::readSectionsAfterPipeline(XMLEffectDefinition& def,
                                                            const pugi::xml_node& effect) {
    if (pugi::xml_node n = effect.child("identity_conditions")) readIdentityConditions(def, n);
    if (pugi::xml_node n = effect.child("host_compatibility")) readHostCompatibility(def, n);
    if (pugi::xml_node n = effect.child("overlays")) readOverlays(def, n);
    validateExecutionsNotResolutionScaled(def);
}

// Load and root failures throw here; the constructor logs and rethrows them.
void XMLEffectDefinition::Parser::readDefinitionFile(XMLEffectDefinition& def, const std::string& path) {
    Logger* log = Logger::getInstance();
    pugi::xml_parse_result loaded = def.impl->document.load_file(path.c_str());
    if (!loaded) throw std::runtime_error(std::string("Failed to load XML file: ") + loaded.description());
    pugi::xml_node effect = def.impl->document.child("effect");
    if (!effect) throw std::runtime_error("XML file does not contain an effect element");

    readSectionsBeforePipeline(def, effect);
    // Definition files may still use the older step or kernel forms; a file may also
    // describe no pipeline at all.
    pugi::xml_node pipeline = effect.child("pipeline");
    // Form selection: a pipeline with at least one process uses readPipeline; a pipeline with no
    // process is read as legacy steps; no pipeline but a kernels element gives legacy kernels;
    // with neither, no pipeline is recorded at all.
    if (pipeline && pipeline.child("process")) {
        readPipeline(def, pipeline);
        log->logMessage(LogLevel::INFO, "Parsed %zu processes from <pipeline> section", def.pipelines.size());
    } else if (pipeline) {
        readLegacySteps(def, pipeline);
    } else if (pugi::xml_node kernelList = effect.child("kernels")) {
        readLegacyKernels(def, kernelList);
    }
    readSectionsAfterPipeline(def, effect);

    log->logMessage(LogLevel::INFO, "XMLEffectDefinition parseXML completed successfully");
    log->logMessage(LogLevel::INFO, "Debug level from XML: %s", def.debugLevel.c_str());
}

// parameterIndex maps each name to its position in parameters, so the two must be kept in step
// whenever parameters change.
const XMLEffectDefinition::ParameterDef& XMLEffectDefinition::getParameter(const std::string& paramName) const {
    auto it = parameterIndex.find(paramName);
    if (it == parameterIndex.end()) throw std::out_of_range("Parameter not found: " + paramName);
    return parameters[it->second];
}

// Matching is exact and case-sensitive ("CUDA" finds nothing) and covers only the top-level kernel
// list. The result is copies in document order.
std::vector<XMLEffectDefinition::KernelDef> XMLEffectDefinition::getKernelsForPlatform(
    const std::string& platform) const {
    std::vector<KernelDef> result;
    for (const KernelDef& k : kernels) {
        if (k.platform == platform) result.push_back(k);
    }
    return result;
}

// For example, two "cuda" kernels with executions 1 and 3 give 4 passes. A platform with no
// kernels gives 0. Every call logs at DEBUG level.
int XMLEffectDefinition::getTotalPasses(const std::string& platform) const {
    std::vector<KernelDef> list = getKernelsForPlatform(platform);
    int total = 0;
    for (const KernelDef& k : list) total += k.executions;
    Logger::getInstance()->logMessage(LogLevel::DEBUG, "Effect '%s' on %s: %d total passes across %zu kernels",
                                      name.c_str(), platform.c_str(), total, list.size());
    return total;
}

int XMLEffectDefinition::getTotalKernels(const std::string& platform) const {
    return static_cast<int>(getKernelsForPlatform(platform).size());
}

// The early return keeps the log quiet when there is nothing to drop. Afterwards hasAudioReactive
// reports false.
void XMLEffectDefinition::disableAudioReactive() {
    if (audioReactive.slots == 0 && audioReactive.targets.empty()) return;
    Logger::getInstance()->logMessage(
        LogLevel::INFO, "disableAudioReactive: dropping %d slot(s), %zu target(s) - effect treated as having no <audio_reactive>",
        audioReactive.slots, audioReactive.targets.size());
    audioReactive.slots = 0;
    audioReactive.targets.clear();
}

// The loop never breaks, so each later component with the same name overwrites found.
const XMLEffectDefinition::ParameterComponentDef* XMLEffectDefinition::vectorAxisComponent(const ParameterDef& def,
                                                                                       const std::string& axis) {
    const ParameterComponentDef* found = nullptr;
    for (const ParameterComponentDef& comp : def.components) {
        if (comp.name == axis) found = &comp;
    }
    return found;
}

// Comparison is exact and case-sensitive, so "Float" or " double" read as Unknown.
XMLEffectDefinition::ParameterType XMLEffectDefinition::parameterTypeFromText(const std::string& type) {
    struct Word {
        const char* text;
        ParameterType type;
    };
    static const Word kWords[] = {
        {"double", ParameterType::Double},     {"float", ParameterType::Float},
        {"int", ParameterType::Int},           {"bool", ParameterType::Bool},
        {"string", ParameterType::String},     {"filepath", ParameterType::FilePath},
        {"pushbutton", ParameterType::PushButton}, {"curve", ParameterType::Curve},
        {"choice", ParameterType::Choice},     {"color", ParameterType::Color},
        {"color_rgba", ParameterType::ColorRGBA}, {"vec2", ParameterType::Vec2},
        {"vec3", ParameterType::Vec3},         {"vec4", ParameterType::Vec4},
    };
    for (const Word& w : kWords) {
        if (type == w.text) return w.type;
    }
    return ParameterType::Unknown;
}

// An empty mode string also falls through to white (2), not to the "error" default that InputDef
// starts with.
int XMLEffectDefinition::noInputModeToInt(const std::string& mode) {
    if (mode == "error") return 0;
    if (mode == "black") return 1;
    if (mode == "white") return 2;
    if (mode == "transparent") return 3;
    return 2;
}

// The default empty route of InputDef maps to -1, as does any case variant such as "R".
int XMLEffectDefinition::routeModeToInt(const std::string& mode) {
    if (mode == "r") return 0;
    if (mode == "g") return 1;
    if (mode == "b") return 2;
    if (mode == "luminance") return 3;
    if (mode == "rgb") return 4;
    if (mode == "none") return 5;
    return -1;
}
