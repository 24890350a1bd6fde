// Host parameters from the definition's parameters, one creator per definition type.
#include "plugin/XMLParameterManager.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "core/DefinitionParseNumbers.h"
#include "core/Logger.h"
#include "core/ParamNames.h"
#include "ofx/OfxException.h"
#include "ofx/OfxImageEffect.h"
#include "ofx/OfxParamDescriptor.h"
#include "plugin/FrameworkControls.h"

namespace {

using ParameterDef = XMLEffectDefinition::ParameterDef;
using ParameterComponentDef = XMLEffectDefinition::ParameterComponentDef;

struct Rgba {
    double r = 0.0, g = 0.0, b = 0.0, a = 1.0;
};

// Colour defaults: the comma list of the default text first (only when it holds
// at least three numbers), then named components, which win.
Rgba colourDefault(const ParameterDef& def, bool withAlpha) {
    Rgba c;
    if (!def.defaultString.empty()) {
        std::vector<double> numbers;
        size_t start = 0;
        while (true) {
            const size_t comma = def.defaultString.find(',', start);
            const std::string piece = def.defaultString.substr(start, comma == std::string::npos ? std::string::npos
                                                                                                 : comma - start);
            // A piece that does not begin with a number reads as 0, as strtod does.
            numbers.push_back(definition_numbers::strtodClassic(piece.c_str()));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (numbers.size() >= 3) {
            c.r = numbers[0];
            c.g = numbers[1];
            c.b = numbers[2];
            if (withAlpha && numbers.size() >= 4) c.a = numbers[3];
        }
    }
    for (const ParameterComponentDef& comp : def.components) {
        if (comp.name == "r")
            c.r = comp.defaultValue;
        else if (comp.name == "g")
            c.g = comp.defaultValue;
        else if (comp.name == "b")
            c.b = comp.defaultValue;
        else if (withAlpha && comp.name == "a")
            c.a = comp.defaultValue;
    }
    return c;
}

// Range, display range and default of one vector axis.
struct Axis {
    double min = 0.0, max = 1.0, displayMin = 0.0, displayMax = 1.0, value = 0.0;
};

// Axes of a vector parameter come from the components named after them; the
// parameter's own range attributes play no part.
std::vector<Axis> vectorAxes(const ParameterDef& def, const std::vector<std::string>& axisNames) {
    std::vector<Axis> axes(axisNames.size());
    for (size_t i = 0; i < axisNames.size(); ++i) {
        const ParameterComponentDef* comp = XMLEffectDefinition::vectorAxisComponent(def, axisNames[i]);
        if (!comp) continue;
        axes[i].value = comp->defaultValue;
        axes[i].min = axes[i].displayMin = comp->minValue;
        axes[i].max = axes[i].displayMax = comp->maxValue;
    }
    return axes;
}

}  // namespace

std::string formatRichTextHint(const std::string& hint) {
    if (hint.empty()) return hint;
    std::string out = "<qt>";
    // One pass, so the markup added for a newline is never escaped itself.
    for (char ch : hint) {
        switch (ch) {
        case '\n': out += "<br>"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += ch; break;
        }
    }
    out += "</qt>";
    return out;
}

int digitsForIncrement(double increment) {
    if (!(increment > 0.0) || !std::isfinite(increment)) return 0;
    const int digits = truncateToInt(std::ceil(-std::log10(increment)));
    return digits < 1 ? 1 : digits;
}

int truncateToInt(double value) {
    if (std::isnan(value)) return 0;
    // Outside the int range the plain conversion is undefined; the nearest int is meant.
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

XMLParameterManager::XMLParameterManager(bool richTextHints) : richTextHints(richTextHints) {}

std::string XMLParameterManager::hostHint(const std::string& hint) const {
    return richTextHints ? formatRichTextHint(hint) : hint;
}

void XMLParameterManager::applyResolutionDependency(OFX::ParamDescriptor& param, const std::string& resDependent,
                                                    const std::string& hint) {
    std::string text = hint;
    if (resDependent == "width")
        text += " (width-dependent)";
    else if (resDependent == "height")
        text += " (height-dependent)";
    else if (resDependent == "xy")
        text += " (dimension-dependent)";
    param.setHint(hostHint(text));
}

OFX::PageParamDescriptor* XMLParameterManager::createPage(const std::string& name, OFX::ImageEffectDescriptor& desc) {
    OFX::PageParamDescriptor* page = desc.definePageParam(name);
    setLabels(*page, name);
    return page;
}

bool XMLParameterManager::createParameters(const XMLEffectDefinition& definition, OFX::ImageEffectDescriptor& desc,
                                           PageMap& pages) {
    Logger::getInstance()->logMessage(LogLevel::INFO, "XMLParameterManager::createParameters called");
    try {
        if (pages.empty()) pages[kPageMain] = createPage(kPageMain, desc);
        for (const ParameterDef& def : definition.getParameters()) {
            if (!createByType(def, desc)) std::cerr << "Warning: Unsupported parameter type: " << def.type << std::endl;
        }
        Logger::getInstance()->logMessage(LogLevel::INFO, "XMLParameterManager::createParameters completed successfully");
        return true;
    } catch (const std::exception& e) {
        std::cerr << "Error creating parameters: " << e.what() << std::endl;
        return false;
    }
}

void XMLParameterManager::createSingleParam(const std::string& name, const XMLEffectDefinition& definition,
                                            OFX::ImageEffectDescriptor& desc) {
    const ParameterDef& def = definition.getParameter(name);
    if (!createByType(def, desc))
        Logger::getInstance()->logMessage(LogLevel::ERROR, "Unsupported parameter type '%s' for param '%s'",
                                          def.type.c_str(), def.name.c_str());
}

bool XMLParameterManager::createByType(const ParameterDef& def, OFX::ImageEffectDescriptor& desc) {
    using Type = XMLEffectDefinition::ParameterType;
    switch (def.valueType) {
    case Type::Double:
    case Type::Float: createDoubleParam(def, desc); return true;
    case Type::Int: createIntParam(def, desc); return true;
    case Type::Bool: createBooleanParam(def, desc); return true;
    case Type::Choice: createChoiceParam(def, desc); return true;
    case Type::Color: createColorParam(def, desc); return true;
    case Type::Vec2: createVec2Param(def, desc); return true;
    case Type::Vec3: createVec3Param(def, desc); return true;
    case Type::ColorRGBA: createColorRGBAParam(def, desc); return true;
    case Type::String: createStringParam(def, desc); return true;
    case Type::FilePath: createFilePathParam(def, desc); return true;
    case Type::PushButton: createPushButtonParam(def, desc); return true;
    case Type::Curve: createCurveParam(def, desc); return true;
    case Type::Vec4:  // parsed with components, but the host gets no parameter for it
    case Type::Unknown: return false;
    }
    return false;
}

OFX::ParamDescriptor* XMLParameterManager::createDoubleParam(const ParameterDef& def, OFX::ImageEffectDescriptor& desc) {
    OFX::DoubleParamDescriptor* param = desc.defineDoubleParam(def.name);
    setLabels(*param, def.label);
    applyResolutionDependency(*param, def.resDependent, def.hint);
    param->setRange(def.minValue, def.maxValue);
    param->setDisplayRange(def.displayMin, def.displayMax);
    param->setDefault(def.defaultValue);
    param->setIncrement(def.increment);
    if (int digits = digitsForIncrement(def.increment)) param->setDigits(digits);
    return param;
}

OFX::ParamDescriptor* XMLParameterManager::createIntParam(const ParameterDef& def, OFX::ImageEffectDescriptor& desc) {
    OFX::IntParamDescriptor* param = desc.defineIntParam(def.name);
    setLabels(*param, def.label);
    applyResolutionDependency(*param, def.resDependent, def.hint);
    param->setRange(truncateToInt(def.minValue), truncateToInt(def.maxValue));
    param->setDisplayRange(truncateToInt(def.displayMin), truncateToInt(def.displayMax));
    param->setDefault(truncateToInt(def.defaultValue));
    return param;
}

OFX::ParamDescriptor* XMLParameterManager::createBooleanParam(const ParameterDef& def,
                                                              OFX::ImageEffectDescriptor& desc) {
    OFX::BooleanParamDescriptor* param = desc.defineBooleanParam(def.name);
    setLabels(*param, def.label);
    param->setHint(hostHint(def.hint));
    param->setDefault(def.defaultBool);
    return param;
}

OFX::ParamDescriptor* XMLParameterManager::createChoiceParam(const ParameterDef& def, OFX::ImageEffectDescriptor& desc) {
    OFX::ChoiceParamDescriptor* param = desc.defineChoiceParam(def.name);
    setLabels(*param, def.label);
    param->setHint(hostHint(def.hint));
    for (const XMLEffectDefinition::ParameterOptionDef& option : def.options) param->appendOption(option.label, "");
    param->setDefault(truncateToInt(def.defaultValue));
    return param;
}

OFX::ParamDescriptor* XMLParameterManager::createColorParam(const ParameterDef& def, OFX::ImageEffectDescriptor& desc) {
    OFX::RGBParamDescriptor* param = desc.defineRGBParam(def.name);
    setLabels(*param, def.label);
    param->setHint(hostHint(def.hint));
    const Rgba c = colourDefault(def, false);
    param->setDefault(c.r, c.g, c.b);
    return param;
}

OFX::ParamDescriptor* XMLParameterManager::createVec2Param(const ParameterDef& def, OFX::ImageEffectDescriptor& desc) {
    OFX::Double2DParamDescriptor* param = desc.defineDouble2DParam(def.name);
    setLabels(*param, def.label);
    applyResolutionDependency(*param, def.resDependent, def.hint);
    param->setDoubleType(OFX::eDoubleTypePlain);
    const std::vector<Axis> a = vectorAxes(def, {"x", "y"});
    param->setRange(a[0].min, a[1].min, a[0].max, a[1].max);
    param->setDisplayRange(a[0].displayMin, a[1].displayMin, a[0].displayMax, a[1].displayMax);
    param->setDefault(a[0].value, a[1].value);
    if (!def.components.empty()) {
        // The first component in definition order gives the step of both axes, whatever its name.
        const double increment = def.components.front().increment;
        param->setIncrement(increment);
        if (int digits = digitsForIncrement(increment)) param->setDigits(digits);
    }
    return param;
}

OFX::ParamDescriptor* XMLParameterManager::createVec3Param(const ParameterDef& def, OFX::ImageEffectDescriptor& desc) {
    OFX::Double3DParamDescriptor* param = desc.defineDouble3DParam(def.name);
    setLabels(*param, def.label);
    applyResolutionDependency(*param, def.resDependent, def.hint);
    const std::vector<Axis> a = vectorAxes(def, {"x", "y", "z"});
    param->setRange(a[0].min, a[1].min, a[2].min, a[0].max, a[1].max, a[2].max);
    param->setDisplayRange(a[0].displayMin, a[1].displayMin, a[2].displayMin, a[0].displayMax, a[1].displayMax,
                           a[2].displayMax);
    param->setDefault(a[0].value, a[1].value, a[2].value);
    return param;
}

OFX::ParamDescriptor* XMLParameterManager::createColorRGBAParam(const ParameterDef& def,
                                                                OFX::ImageEffectDescriptor& desc) {
    OFX::RGBAParamDescriptor* param = desc.defineRGBAParam(def.name);
    setLabels(*param, def.label);
    param->setHint(hostHint(def.hint));
    const Rgba c = colourDefault(def, true);
    param->setDefault(c.r, c.g, c.b, c.a);
    return param;
}

OFX::ParamDescriptor* XMLParameterManager::createStringParam(const ParameterDef& def, OFX::ImageEffectDescriptor& desc) {
    OFX::StringParamDescriptor* param = desc.defineStringParam(def.name);
    setLabels(*param, def.label);
    param->setHint(hostHint(def.hint));
    param->setDefault(def.defaultString);
    return param;
}

OFX::ParamDescriptor* XMLParameterManager::createFilePathParam(const ParameterDef& def,
                                                               OFX::ImageEffectDescriptor& desc) {
    OFX::StringParamDescriptor* param = desc.defineStringParam(def.name);
    setLabels(*param, def.label);
    param->setHint(hostHint(def.hint));
    param->setStringType(OFX::eStringTypeFilePath);
    param->setDefault(def.defaultString);
    param->setFilePathExists(def.mustExist);
    return param;
}

OFX::ParamDescriptor* XMLParameterManager::createPushButtonParam(const ParameterDef& def,
                                                                 OFX::ImageEffectDescriptor& desc) {
    OFX::PushButtonParamDescriptor* param = desc.definePushButtonParam(def.name);
    setLabels(*param, def.label);
    param->setHint(hostHint(def.hint));
    return param;
}

OFX::ParamDescriptor* XMLParameterManager::createCurveParam(const ParameterDef& def, OFX::ImageEffectDescriptor& desc) {
    OFX::ParametricParamDescriptor* param = nullptr;
    try {
        param = desc.defineParametricParam(def.name);
    } catch (const OFX::Exception::HostInadequate&) {
        Logger::getInstance()->logMessage(
            LogLevel::ERROR, "Curve parameter '%s' skipped: the host offers no parametric parameter suite",
            def.name.c_str());
        return nullptr;
    }
    setLabels(*param, def.label);
    param->setHint(hostHint(def.hint));
    param->setDimension(1);
    param->setRange(0.0, 1.0);
    std::vector<std::pair<double, double>> points = {{0.0, 0.0}, {1.0, 1.0}};
    if (def.defaultShape == "ease_in")
        points = {{0.0, 0.0}, {0.5, 0.25}, {1.0, 1.0}};
    else if (def.defaultShape == "ease_out")
        points = {{0.0, 0.0}, {0.5, 0.75}, {1.0, 1.0}};
    else if (def.defaultShape == "ease_in_out")
        points = {{0.0, 0.0}, {0.25, 0.1}, {0.5, 0.5}, {0.75, 0.9}, {1.0, 1.0}};
    for (const auto& p : points) param->addControlPoint(0, 0.0, p.first, p.second, false);
    return param;
}
