// Text form of what a plug-in described to the test host.
#include "tests/plugin/DescriptionDump.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace descdump {

namespace {

std::string number(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

// All values of one property, joined: numbers with ",", texts with "|".
std::string valueText(const testhost::PropertySet& props, const std::string& name) {
    std::string out;
    switch (props.type(name)) {
    case testhost::PropType::Int:
        for (int v : props.getInts(name)) out += (out.empty() ? "" : ",") + std::to_string(v);
        return out;
    case testhost::PropType::Double:
        for (double v : props.getDoubles(name)) out += (out.empty() ? "" : ",") + number(v);
        return out;
    case testhost::PropType::String: {
        bool first = true;
        for (const std::string& v : props.getStrings(name)) {
            out += (first ? "" : "|") + v;
            first = false;
        }
        return out;
    }
    case testhost::PropType::Pointer:
        return props.getPointer(name) ? "set" : "null";
    }
    return out;
}

bool sameValue(const testhost::PropertySet& a, const testhost::PropertySet& b, const std::string& name) {
    if (!b.has(name)) return false;
    if (a.type(name) == testhost::PropType::Pointer) return a.getPointer(name, 0) == b.getPointer(name, 0);
    return valueText(a, name) == valueText(b, name);
}

// Short keys for the properties golden texts mention, in the order they are listed.
const std::vector<std::pair<std::string, std::string>>& knownKeys() {
    static const std::vector<std::pair<std::string, std::string>> keys = {
        {kOfxPropLabel, "label"},
        {kOfxPropShortLabel, "shortLabel"},
        {kOfxPropLongLabel, "longLabel"},
        {kOfxParamPropHint, "hint"},
        {kOfxParamPropChoiceOption, "options"},
        {kOfxParamPropDefault, "default"},
        {kOfxParamPropMin, "min"},
        {kOfxParamPropMax, "max"},
        {kOfxParamPropDisplayMin, "displayMin"},
        {kOfxParamPropDisplayMax, "displayMax"},
        {kOfxParamPropIncrement, "increment"},
        {kOfxParamPropDigits, "digits"},
        {kOfxParamPropDoubleType, "doubleType"},
        {kOfxParamPropStringMode, "stringMode"},
        {kOfxParamPropStringFilePathExists, "filePathExists"},
        {kOfxParamPropAnimates, "animates"},
        {kOfxParamPropSecret, "secret"},
        {kOfxParamPropEnabled, "enabled"},
        {kOfxParamPropGroupOpen, "open"},
        {kOfxParamPropParent, "parent"},
        {kOfxParamPropPageChild, "children"},
    };
    return keys;
}

std::string kindOf(const std::string& type) {
    const std::string prefix = "OfxParamType";
    return type.compare(0, prefix.size(), prefix) == 0 ? type.substr(prefix.size()) : type;
}

std::string paramLine(const testhost::Param& param) {
    const testhost::Param fresh(param.name(), param.type(), false);
    const testhost::PropertySet& props = param.props();
    std::vector<std::string> fields;
    std::vector<std::string> listed;
    auto changed = [&](const std::string& name) { return props.has(name) && !sameValue(props, fresh.props(), name); };

    // One text for all three labels is the common case: "labels=".
    const bool labelsAlike = valueText(props, kOfxPropLabel) == valueText(props, kOfxPropShortLabel) &&
                             valueText(props, kOfxPropLabel) == valueText(props, kOfxPropLongLabel);
    for (const auto& key : knownKeys()) {
        listed.push_back(key.first);
        if (!changed(key.first)) continue;
        if (labelsAlike && key.first == kOfxPropLabel) {
            fields.push_back("labels=" + valueText(props, key.first));
            continue;
        }
        if (labelsAlike && (key.first == kOfxPropShortLabel || key.first == kOfxPropLongLabel)) continue;
        fields.push_back(key.second + "=" + valueText(props, key.first));
    }
    // Anything else the plug-in changed is listed under its full name.
    for (const std::string& name : props.names()) {
        bool known = false;
        for (const std::string& l : listed) known = known || l == name;
        if (!known && changed(name)) fields.push_back(name + "=" + valueText(props, name));
    }
    std::string line = kindOf(param.type()) + " " + param.name() + ":";
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? " | " : " ") + fields[i];
    return line;
}

std::string intOr(const testhost::PropertySet& props, const char* name) {
    return props.has(name) ? valueText(props, name) : "absent";
}

}  // namespace

std::string effectText(const testhost::Effect& described) {
    const testhost::PropertySet& p = described.props();
    const std::pair<const char*, const char*> kLines[] = {
        {"label", kOfxPropLabel},
        {"grouping", kOfxImageEffectPluginPropGrouping},
        {"description", kOfxPropPluginDescription},
        {"contexts", kOfxImageEffectPropSupportedContexts},
        {"pixelDepths", kOfxImageEffectPropSupportedPixelDepths},
        {"singleInstance", kOfxImageEffectPluginPropSingleInstance},
        {"hostFrameThreading", kOfxImageEffectPluginPropHostFrameThreading},
        {"supportsMultiResolution", kOfxImageEffectPropSupportsMultiResolution},
        {"supportsTiles", kOfxImageEffectPropSupportsTiles},
        {"temporalClipAccess", kOfxImageEffectPropTemporalClipAccess},
        {"renderTwiceAlways", kOfxImageEffectPluginPropFieldRenderTwiceAlways},
        {"supportsMultipleClipPARs", kOfxImageEffectPropSupportsMultipleClipPARs},
        {"renderThreadSafety", kOfxImageEffectPluginRenderThreadSafety},
        {"sequentialRender", kOfxImageEffectInstancePropSequentialRender},
        {"cudaRenderSupported", kOfxImageEffectPropCudaRenderSupported},
        {"cudaStreamSupported", kOfxImageEffectPropCudaStreamSupported},
        {"openCLRenderSupported", kOfxImageEffectPropOpenCLRenderSupported},
        {"metalRenderSupported", kOfxImageEffectPropMetalRenderSupported},
    };
    std::string out;
    for (const auto& line : kLines) out += std::string(line.first) + "=" + intOr(p, line.second) + "\n";
    out += std::string("overlayInteract=") + intOr(p, kOfxImageEffectPluginPropOverlayInteractV1) + "\n";
    return out;
}

std::string contextText(const testhost::Effect& context) {
    std::string out;
    for (const std::string& name : context.clipNames()) {
        const testhost::PropertySet& p = context.findClip(name)->props();
        out += "Clip " + name + ": components=" + valueText(p, kOfxImageEffectPropSupportedComponents) +
               " | temporalClipAccess=" + valueText(p, kOfxImageEffectPropTemporalClipAccess) +
               " | supportsTiles=" + valueText(p, kOfxImageEffectPropSupportsTiles) +
               " | optional=" + valueText(p, kOfxImageClipPropOptional) +
               " | isMask=" + valueText(p, kOfxImageClipPropIsMask) + "\n";
    }
    for (const std::string& name : context.paramNames()) out += paramLine(*context.param(name)) + "\n";
    return out;
}

std::string diff(const std::string& expected, const std::string& actual) {
    std::vector<std::string> e, a;
    std::istringstream es(expected), as(actual);
    for (std::string l; std::getline(es, l);) e.push_back(l);
    for (std::string l; std::getline(as, l);) a.push_back(l);
    std::string out;
    for (size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
        const std::string el = i < e.size() ? e[i] : "<none>";
        const std::string al = i < a.size() ? a[i] : "<none>";
        if (el != al) out += "line " + std::to_string(i + 1) + "\n  expected: " + el + "\n  actual:   " + al + "\n";
    }
    return out;
}

std::string readGolden(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') text += line + "\n";
    return text;
}

}  // namespace descdump
