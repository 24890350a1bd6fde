// Definition parser: the effect's metadata, input clips, texture resources and parameters,
// with the slider increments derived from the parameter ranges.
#include "core/DefinitionParseNumbers.h"
#include "core/DefinitionParser.h"
#include "core/Logger.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

using definition_attr::flag;
using definition_attr::integer;
using definition_attr::number;
using definition_attr::str;

namespace {

using Def = XMLEffectDefinition;

Logger* logger() { return Logger::getInstance(); }

// 10^k by repeated multiplication, so that snapped increments compare exactly with
// the decimal ranges they came from (1.0 / 200 is then exactly the 0.005 step).
double powerOfTen(int k) {
    // For k = -3 the loop multiplies three times to reach 1000 and the function returns 1/1000.
    // For k = 0 the loop does not run and the function returns 1.
    double p = 1.0;
    for (int i = 0; i < std::abs(k); ++i) p *= 10.0;
    return k < 0 ? 1.0 / p : p;
}

// Largest 1, 2 or 5 times a power of ten that is not above x (x finite, above 0).
double snap125(double x) {
    // The floored log10 only gives a first guess for k. The two loops then move k until
    // powerOfTen(k) <= x < powerOfTen(k + 1), so a rounding error in log10 near an exact power of
    // ten cannot pick the wrong decade. For x = 0.0075, k = -3 and e = 0.001; x >= 0.005, so the
    // result is 0.005. For x = 0.015, k = -2 and e = 0.01; x is below 0.02, so the result is 0.01.
    int k = static_cast<int>(std::floor(std::log10(x)));
    while (powerOfTen(k) > x) --k;
    while (x >= powerOfTen(k + 1)) ++k;
    const double e = powerOfTen(k);
    if (x >= 5.0 * e) return 5.0 * e;
    if (x >= 2.0 * e) return 2.0 * e;
    return e;
}

// A slider step of about 1/200 of the visible range, snapped to 1-2-5 and capped at 0.5,
// unless the definition gives a usable `inc` of its own.
double deriveIncrement(const std::string& paramName, const pugi::xml_attribute& incAttr, double range,
                       double fallback) {
    // An inc attribute that is present always wins when it parses. When it is malformed, it is
    // logged and ignored, and the step is derived from the range as if the attribute were absent.
    if (incAttr) {
        double explicitInc = 0;
        if (definition_numbers::parseStrictPositive(incAttr.value(), explicitInc)) return explicitInc;
        logger()->logMessage(LogLevel::ERROR, "Parameter '%s': malformed inc=\"%s\" ignored, deriving increment from range",
                             paramName.c_str(), incAttr.value());
    }
    // A NaN, infinite, zero or negative range skips derivation and falls through to the fallback.
    // This happens, for example, when min equals max or max is below min.
    if (std::isfinite(range) && range > 0.0) {
        const double step = range / 200.0;
        if (std::isfinite(step) && step > 0.0) {
            // Worked values: a range of 2 gives a step of 0.01, which snaps to 0.01. A range of 1
            // gives 0.005. A range of 1000 gives a step of 5, which snaps to 5 and is then capped
            // at 0.5.
            const double inc = std::min(snap125(step), 0.5);
            if (std::isfinite(inc) && inc > 0.0) return inc;
        }
    }
    // The fallback is reached only when there is no usable explicit inc and the range gave no
    // finite positive step.
    logger()->logMessage(LogLevel::ERROR, "Parameter '%s': cannot derive increment from range %g, using legacy %g",
                         paramName.c_str(), range, fallback);
    return fallback;
}

// Every comma starts a new piece; pieces are not trimmed. An empty text has no pieces.
std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> pieces;
    // An absent attribute reads as empty text, so it yields no pieces. Callers then use their
    // per-component defaults instead of parsing an empty number.
    if (text.empty()) return pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        // "a,,b" gives "a", "" and "b". A trailing comma, as in "a,", gives a final empty piece.
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

std::vector<double> numberList(const pugi::xml_node& node, const char* attr) {
    std::vector<double> values;
    // Each piece, including any surrounding spaces, is passed as-is to stodClassic.
    for (const std::string& piece : splitAtCommas(str(node, attr))) values.push_back(definition_numbers::stodClassic(piece));
    return values;
}

// Only the colour and vector types reach this function. Vec2 gets two names, Vec4 and ColorRGBA
// get four, and Color and Vec3 fall through to three.
std::vector<std::string> componentNames(Def::ParameterType type) {
    if (type == Def::ParameterType::Vec2) return {"x", "y"};
    if (type == Def::ParameterType::Vec4 || type == Def::ParameterType::ColorRGBA) return {"r", "g", "b", "a"};
    return {"r", "g", "b"};  // color, vec3
}

void readComponents(Def::ParameterDef& param, const pugi::xml_node& node) {
    // When any <component> child exists, the short-form attributes on the parameter node are not
    // read for components at all.
    if (node.child("component")) {
        for (pugi::xml_node c : node.children("component")) {
            Def::ParameterComponentDef comp;
            comp.name = str(c, "name");
            comp.defaultValue = number(c, "default", 0.0);
            comp.minValue = number(c, "min", 0.0);
            comp.maxValue = number(c, "max", 1.0);
            comp.increment = number(c, "inc", 0.01);
            // The name is checked only after the numbers are read. The exception leaves
            // readParameter, so the partly built parameter is never added to the definition.
            if (comp.name.empty()) throw std::runtime_error("Component must have a name attribute");
            param.components.push_back(comp);
        }
    } else if (node.attribute("default")) {
        // Short form: default="0.5, 0.5" min="-1, -1" max="1, 1", one piece per component.
        std::vector<std::string> defaults = splitAtCommas(str(node, "default"));
        std::vector<double> mins = numberList(node, "min");
        std::vector<double> maxs = numberList(node, "max");
        std::vector<std::string> names = componentNames(param.valueType);
        const double inc = number(node, "inc", 0.01);
        // Extra default pieces beyond the type's component names are dropped. Too few pieces give
        // fewer components: a vec3 with default="1, 2" gets only r and g.
        const std::size_t n = std::min(names.size(), defaults.size());
        for (std::size_t i = 0; i < n; ++i) {
            Def::ParameterComponentDef comp;
            comp.name = names[i];
            comp.defaultValue = definition_numbers::stodClassic(defaults[i]);
            // A missing min or max piece falls back to 0 or 1 for that component alone.
            comp.minValue = i < mins.size() ? mins[i] : 0.0;
            comp.maxValue = i < maxs.size() ? maxs[i] : 1.0;
            comp.increment = inc;
            param.components.push_back(comp);
        }
    }

    // A 2D point gets one step for both axes, fine enough for the narrower axis.
    if (param.valueType == Def::ParameterType::Vec2 && param.components.size() == 2) {
        const double rx = param.components[0].maxValue - param.components[0].minValue;
        const double ry = param.components[1].maxValue - param.components[1].minValue;
        // Worked example: x from 0 to 1920 and y from 0 to 1080 give a range of 1080. The step is
        // 5.4, which snaps to 5 and is capped at 0.5. A non-finite axis range becomes NaN, which
        // sends deriveIncrement to its 0.01 fallback.
        const double range = (std::isfinite(rx) && std::isfinite(ry)) ? std::min(rx, ry)
                                                                       : std::numeric_limits<double>::quiet_NaN();
        // In the long form only the first <component>'s inc is consulted, and only then the node's
        // own inc. The shared step replaces the per-component increments read above.
        pugi::xml_attribute incAttr = node.child("component").attribute("inc");
        if (!incAttr) incAttr = node.attribute("inc");
        const double inc = deriveIncrement(param.name, incAttr, range, 0.01);
        param.components[0].increment = inc;
        param.components[1].increment = inc;
    }
}

void readNumericRange(Def::ParameterDef& param, const pugi::xml_node& node) {
    param.defaultValue = number(node, "default", 0.0);
    param.minValue = number(node, "min", 0.0);
    param.maxValue = number(node, "max", 1.0);
    // The display range defaults to the hard min and max when no displayMin or displayMax is
    // given.
    param.displayMin = number(node, "displayMin", param.minValue);
    param.displayMax = number(node, "displayMax", param.maxValue);
    if (param.valueType == Def::ParameterType::Int) {
        // Int parameters take inc as written, defaulting to 0.1. They never get a derived step.
        param.increment = number(node, "inc", 0.1);
    } else {
        // The step comes from the display range, not the hard range. For displayMin 0 and
        // displayMax 100, the step is 0.5, which snaps to 0.5 and stays within the cap.
        param.increment = deriveIncrement(param.name, node.attribute("inc"), param.displayMax - param.displayMin, 0.1);
    }
}

void readChoiceOptions(Def::ParameterDef& param, const pugi::xml_node& node) {
    // The default is read as a number, not matched against the option values. A choice with no
    // <option> children is accepted with an empty list.
    param.defaultValue = number(node, "default", 0.0);
    for (pugi::xml_node o : node.children("option")) {
        Def::ParameterOptionDef option;
        option.value = str(o, "value");
        option.label = str(o, "label");
        if (option.value.empty()) throw std::runtime_error("Option must have a value attribute");
        // An option without a label shows its value text instead.
        if (option.label.empty()) option.label = option.value;
        param.options.push_back(option);
    }
}

Def::ParameterDef readParameter(const pugi::xml_node& node) {
    Def::ParameterDef param;
    param.name = str(node, "name");
    param.type = str(node, "type");
    // The type text is converted before the empty check. An empty type still fails below, with its
    // own message.
    param.valueType = Def::parameterTypeFromText(param.type);
    param.label = str(node, "label");
    param.hint = str(node, "hint");
    if (param.name.empty()) throw std::runtime_error("Parameter must have a name attribute");
    if (param.type.empty()) throw std::runtime_error("Parameter must have a type attribute");
    if (param.label.empty()) param.label = param.name;

    using Type = Def::ParameterType;
    param.resDependent = str(node, "res_dependent", "none");
    param.resolutionScaled = flag(node, "resolution_scaled", false);
    const Type type = param.valueType;
    // Only types that Def::isFloating accepts, plus Vec2, may set resolution_scaled. Every other
    // type throws, even when it sets only the flag.
    if (param.resolutionScaled && !Def::isFloating(type) && type != Type::Vec2) {
        throw std::runtime_error("resolution_scaled=\"true\" is only supported on float/double/vec2 parameters (parameter '" +
                                 param.name + "' has type '" + param.type + "')");
    }

    // Each case fills only the fields its type uses. Fields of other types keep their ParameterDef
    // defaults.
    switch (type) {
    case Type::Double:
    case Type::Int:
    case Type::Float: readNumericRange(param, node); break;
    case Type::Bool: param.defaultBool = flag(node, "default", false); break;
    case Type::String: param.defaultString = str(node, "default"); break;
    case Type::FilePath:
        param.defaultString = str(node, "default");
        param.mustExist = flag(node, "mustexist", false);
        break;
    case Type::PushButton: break;  // a button has nothing beyond the common fields
    case Type::Curve:
        param.defaultShape = str(node, "default_shape", "linear");
        param.curveBackground = integer(node, "curve_background", 0);
        break;
    case Type::Choice: readChoiceOptions(param, node); break;
    case Type::Color:
    case Type::ColorRGBA:
    case Type::Vec2:
    case Type::Vec3:
    case Type::Vec4:
        // An RGBA colour carries its default the way the other colours do; without
        // its components the authored default would be lost and it would start black.
        readComponents(param, node);
        break;
    // An unrecognised type keeps only the common fields read above and is still added to the
    // definition.
    case Type::Unknown: break;
    }
    return param;
}

}  // namespace

// Name and category are required. Every other attribute falls back to a default, and frame_varying
// defaults to true where the other flags default to false.
void XMLEffectDefinition::Parser::readEffectMetadata(XMLEffectDefinition& def, const pugi::xml_node& effect) {
    def.name = str(effect, "name");
    def.shippedName = str(effect, "shipped_name");
    def.category = str(effect, "category");
    def.debugLevel = str(effect, "debug_level", "none");
    if (def.name.empty()) throw std::runtime_error("Effect must have a name attribute");
    if (def.category.empty()) throw std::runtime_error("Effect must have a category attribute");

    def.version = str(effect, "version");
    def.releaseDate = str(effect, "release_date");
    def.author = str(effect, "author");
    def.copyright = str(effect, "copyright");
    def.debugLevel = str(effect, "debug_level", "none");
    def.timelineSupported = flag(effect, "supports_timeline", false);
    def.matteSupported = flag(effect, "supports_matte", false);
    def.frameVarying = flag(effect, "frame_varying", true);

    if (pugi::xml_node d = effect.child("description")) def.description = d.text().get();

    // Without a <context> element, def.context is left as it was. An empty element becomes
    // "filter", and any value other than "filter" or "transition" is logged and also becomes
    // "filter".
    if (pugi::xml_node c = effect.child("context")) {
        std::string text = c.text().get();
        if (text.empty()) text = "filter";
        if (text != "filter" && text != "transition") {
            logger()->logMessage(LogLevel::INFO, "Invalid context '%s', defaulting to 'filter'", text.c_str());
            text = "filter";
        }
        def.context = text;
        logger()->logMessage(LogLevel::INFO, "Effect context: %s", def.context.c_str());
    }
}

void XMLEffectDefinition::Parser::readInputs(XMLEffectDefinition& def, const pugi::xml_node& section) {
    for (pugi::xml_node s : section.children("source")) {
        InputDef input;
        input.name = str(s, "name");
        input.label = str(s, "label");
        input.borderMode = str(s, "border_mode", "clamp");
        input.route = str(s, "route");

        logger()->logMessage(LogLevel::INFO, "Parsing noinput for input: %s", input.name.c_str());
        // Precedence is an explicit noinput value, then optional="true" meaning "white", then
        // "error". The noinput text is stored unchecked.
        if (pugi::xml_attribute noinput = s.attribute("noinput")) {
            logger()->logMessage(LogLevel::INFO, "Found noinput attribute: '%s'", noinput.value());
            input.noInputMode = noinput.value();
        } else if (flag(s, "optional", false)) {
            logger()->logMessage(LogLevel::INFO, "No noinput attribute, but optional=true, using 'white'");
            input.noInputMode = "white";
        } else {
            logger()->logMessage(LogLevel::INFO, "No noinput attribute and not optional, using 'error'");
            input.noInputMode = "error";
        }

        // An input that reads as a colour when unconnected may be left unconnected.
        if (pugi::xml_attribute optional = s.attribute("optional")) {
            input.optional = optional.as_bool();
            logger()->logMessage(LogLevel::INFO, "Input '%s': optional explicitly set to %d", input.name.c_str(),
                                 input.optional ? 1 : 0);
        } else {
            // Inference treats any noinput other than "error" as optional, so noinput="black"
            // alone makes the input optional. An explicit optional="false" wins even over
            // noinput="white" and keeps the input required.
            input.optional = input.noInputMode != "error";
            logger()->logMessage(LogLevel::INFO, "Input '%s': optional inferred as %d from noinput='%s'",
                                 input.name.c_str(), input.optional ? 1 : 0, input.noInputMode.c_str());
        }

        // Without is_mask, the field keeps the InputDef default.
        if (pugi::xml_attribute mask = s.attribute("is_mask")) input.isMask = mask.as_bool() ? 1 : 0;

        // The name is checked after the logging above. A nameless source therefore logs with an
        // empty name before the parse throws.
        if (input.name.empty()) throw std::runtime_error("Input source must have a name attribute");
        if (input.label.empty()) input.label = input.name;
        logger()->logMessage(LogLevel::INFO, "Input parsed - name: %s, noInputMode: %s", input.name.c_str(),
                             input.noInputMode.c_str());
        def.inputs.push_back(input);
    }
}

void XMLEffectDefinition::Parser::readResources(XMLEffectDefinition& def, const pugi::xml_node& section) {
    for (pugi::xml_node t : section.children("texture")) {
        ResourceDef res;
        res.name = str(t, "name");
        res.file = str(t, "file");
        res.channels = integer(t, "channels", 4);
        res.sampler = str(t, "sampler", "linear");
        res.wrap = str(t, "wrap", "mirror");
        // A missing name or file aborts the whole parse. An unusable sampler, wrap or channel
        // count below is only logged and replaced.
        if (res.name.empty()) throw std::runtime_error("Resource texture must have a name attribute");
        if (res.file.empty()) throw std::runtime_error("Resource texture must have a file attribute");

        if (res.sampler != "linear" && res.sampler != "nearest") {
            logger()->logMessage(LogLevel::INFO, "Resource '%s': invalid sampler '%s', using 'linear'", res.name.c_str(),
                                 res.sampler.c_str());
            res.sampler = "linear";
        }
        if (res.wrap != "clamp" && res.wrap != "repeat" && res.wrap != "mirror") {
            logger()->logMessage(LogLevel::INFO, "Resource '%s': invalid wrap '%s', using 'mirror'", res.name.c_str(),
                                 res.wrap.c_str());
            res.wrap = "mirror";
        }
        // Only 1 to 4 channels are kept. A value such as 0 or 5 becomes 4.
        if (res.channels < 1 || res.channels > 4) {
            logger()->logMessage(LogLevel::INFO, "Resource '%s': invalid channels %d, using 4", res.name.c_str(),
                                 res.channels);
            res.channels = 4;
        }
        logger()->logMessage(LogLevel::INFO, "Resource parsed - name: %s, file: %s, channels: %d, sampler: %s, wrap: %s",
                             res.name.c_str(), res.file.c_str(), res.channels, res.sampler.c_str(), res.wrap.c_str());
        def.bundledResources.push_back(res);
    }
    logger()->logMessage(LogLevel::INFO, "Parsed %zu bundled resources", def.bundledResources.size());
}

// parameterIndex maps each name to its position in def.parameters. readUI checks every reference
// against it, so parameters must be read before the <ui> section.
void XMLEffectDefinition::Parser::readParameters(XMLEffectDefinition& def, const pugi::xml_node& section) {
    for (pugi::xml_node p : section.children("parameter")) {
        def.parameters.push_back(readParameter(p));
        // A repeated name keeps both records; lookups by name find the later one.
        def.parameterIndex[def.parameters.back().name] = def.parameters.size() - 1;
    }
}
