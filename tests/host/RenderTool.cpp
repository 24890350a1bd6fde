// The render tool: command line, parameter values from text, one frame through the effect.
#include "tests/host/RenderTool.h"

#include <cmath>
#include <locale>
#include <map>
#include <sstream>

#include "tests/host/ImageFiles.h"
#include "tests/host/TestHost.h"

namespace testhost {
namespace {

const char kUsage[] =
    "usage: quorvel_render --in INPUT.exr --out OUTPUT.exr [--png OUTPUT.png]\n"
    "                      [--param NAME=VALUE]... [--time FRAME]\n"
    "                      [--host resolve|flame|nuke|fusion|generic] [--context filter|general]\n"
    "                      [--cuda] [--bundle PLUGIN.ofx]\n"
    "       quorvel_render --help\n"
    "Values: numbers for numeric parameters (components separated by commas), true/false for\n"
    "booleans, an option's index or label for choices, text for strings.\n";

struct Options {
    std::string in, out, png, bundle = defaultBundleBinary(), host = "generic",
                                      context = kOfxImageEffectContextFilter;
    std::vector<std::pair<std::string, std::string>> params;
    double time = 0;
    bool cuda = false;
    bool help = false;
};

// Numbers are read in the classic locale, whatever the process locale is.
bool parseNumbers(const std::string& text, std::vector<double>& values) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    values.clear();
    for (std::string item; std::getline(in, item, ',');) {
        std::istringstream one(item);
        one.imbue(std::locale::classic());
        double v = 0;
        if (!(one >> v) || !(one >> std::ws).eof() || !std::isfinite(v)) return false;
        values.push_back(v);
    }
    return !values.empty();
}

bool parseArgs(const std::vector<std::string>& args, Options& o, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
            return true;
        }
        if (a == "--in") { if (!next(o.in)) return false; }
        else if (a == "--out") { if (!next(o.out)) return false; }
        else if (a == "--png") { if (!next(o.png)) return false; }
        else if (a == "--bundle") { if (!next(o.bundle)) return false; }
        else if (a == "--host") { if (!next(o.host)) return false; }
        else if (a == "--cuda") { o.cuda = true; }
        else if (a == "--context") {
            if (!next(v)) return false;
            if (v == "filter") o.context = kOfxImageEffectContextFilter;
            else if (v == "general") o.context = kOfxImageEffectContextGeneral;
            else { error = "unknown context '" + v + "'"; return false; }
        } else if (a == "--time") {
            std::vector<double> t;
            if (!next(v)) return false;
            if (!parseNumbers(v, t) || t.size() != 1) { error = "bad frame '" + v + "'"; return false; }
            o.time = t[0];
        } else if (a == "--param") {
            if (!next(v)) return false;
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) { error = "--param takes NAME=VALUE, not '" + v + "'"; return false; }
            o.params.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else {
            error = "unknown argument '" + a + "'";
            return false;
        }
    }
    if (o.in.empty() || o.out.empty()) {
        error = "--in and --out are required";
        return false;
    }
    return true;
}

bool identityByName(const std::string& name, HostIdentity& id) {
    const std::map<std::string, HostIdentity (*)()> ids = {
        {"resolve", HostIdentity::resolve}, {"flame", HostIdentity::flame}, {"nuke", HostIdentity::nuke},
        {"fusion", HostIdentity::fusion},   {"generic", HostIdentity::generic},
    };
    auto it = ids.find(name);
    if (it == ids.end()) return false;
    id = it->second();
    return true;
}

// The value of a parameter from its text, by the parameter's type.
bool parseValue(const Param& p, const std::string& text, ParamValue& v, std::string& error) {
    const std::string& type = p.type();
    std::vector<double> numbers;
    if (p.isStringValued()) {
        v.s = text;
        return true;
    }
    if (type == kOfxParamTypeBoolean) {
        if (text == "true" || text == "on" || text == "1") v.i = {1};
        else if (text == "false" || text == "off" || text == "0") v.i = {0};
        else { error = "expects true or false"; return false; }
        return true;
    }
    if (type == kOfxParamTypeChoice) {
        const std::vector<std::string> options = p.props().getStrings(kOfxParamPropChoiceOption);
        for (size_t k = 0; k < options.size(); ++k)
            if (options[k] == text) { v.i = {static_cast<int>(k)}; return true; }
        if (parseNumbers(text, numbers) && numbers.size() == 1 && numbers[0] >= 0 &&
            numbers[0] < static_cast<double>(options.size()) && numbers[0] == std::floor(numbers[0])) {
            v.i = {static_cast<int>(numbers[0])};
            return true;
        }
        error = "expects an option index below " + std::to_string(options.size()) + " or an option label";
        return false;
    }
    if (!p.hasValue()) {
        error = "has no value";
        return false;
    }
    if (!parseNumbers(text, numbers) || static_cast<int>(numbers.size()) != p.valueCount()) {
        error = "expects " + std::to_string(p.valueCount()) + " number(s)";
        return false;
    }
    if (p.isDoubleValued()) {
        v.d = numbers;
        return true;
    }
    for (double n : numbers) {
        if (n != std::floor(n) || std::fabs(n) > 2147483647.0) {
            error = "expects whole numbers";
            return false;
        }
        v.i.push_back(static_cast<int>(n));
    }
    return true;
}

const char* statusName(OfxStatus st) {
    switch (st) {
    case kOfxStatOK: return "OK";
    case kOfxStatFailed: return "failed";
    case kOfxStatErrFatal: return "fatal error";
    case kOfxStatErrUnknown: return "unknown error";
    case kOfxStatErrMissingHostFeature: return "missing host feature";
    case kOfxStatErrUnsupported: return "unsupported";
    case kOfxStatErrExists: return "exists";
    case kOfxStatErrFormat: return "format error";
    case kOfxStatErrMemory: return "out of memory";
    case kOfxStatErrBadHandle: return "bad handle";
    case kOfxStatErrBadIndex: return "bad index";
    case kOfxStatErrValue: return "bad value";
    case kOfxStatReplyDefault: return "not handled";
    case kOfxStatErrImageFormat: return "image format";
    default: return "unexpected status";
    }
}

bool hasPixels(const Image& img) {
    if (img.empty() || img.depth != kOfxBitDepthFloat || img.components != kOfxImageComponentRGBA) return false;
    for (int y = img.bounds.y1; y < img.bounds.y2; ++y)
        for (int x = img.bounds.x1; x < img.bounds.x2; ++x)
            if (!std::isnan(img.pixel(x, y)[3])) return true;
    return false;
}

}  // namespace

int runRenderTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    std::string error;
    HostIdentity id;
    const bool parsed = parseArgs(args, o, error);
    if (parsed && o.help) {
        out << kUsage;
        return 0;
    }
    if (!parsed || !identityByName(o.host, id)) {
        err << "quorvel_render: " << (error.empty() ? "unknown host '" + o.host + "'" : error) << "\n" << kUsage;
        return 1;
    }
    if (o.cuda && !id.supportsCudaRender) {
        err << "quorvel_render: host '" << o.host << "' offers no CUDA rendering\n";
        return 1;
    }
    Image source;
    if (!readExr(o.in, source, error)) {
        err << "quorvel_render: cannot read " << o.in << ": " << error << "\n";
        return 2;
    }

    Host host(id);
    host.setProjectSize(source.width(), source.height());
    try {
        host.load(o.bundle);
    } catch (const std::exception& e) {
        err << "quorvel_render: " << e.what() << "\n";
        return 2;
    }
    std::unique_ptr<Instance> inst = host.createInstance(o.context);
    if (!inst) {
        err << "quorvel_render: the effect could not create an instance (status " << host.lastStatus() << ", "
            << statusName(host.lastStatus()) << ")\n";
        return 2;
    }
    for (const auto& [name, text] : o.params) {
        const Param* p = inst->param(name);
        ParamValue v;
        if (!p) {
            err << "quorvel_render: the effect has no parameter '" << name << "'\n";
            return 1;
        }
        if (!parseValue(*p, text, v, error)) {
            err << "quorvel_render: parameter '" << name << "' " << error << ", not '" << text << "'\n";
            return 1;
        }
        inst->setParamValue(name, v);
    }
    inst->setTime(o.time);
    inst->clip(kOfxImageEffectSimpleSourceClipName).setImage(source);

    RenderRequest request;
    request.time = o.time;
    request.cuda = o.cuda;
    const OfxStatus st = inst->render(request);
    if (st != kOfxStatOK || !hasPixels(inst->output())) {
        err << "quorvel_render: the effect did not render (status " << st << ", " << statusName(st) << ")\n";
        for (const MessageRecord& m : host.messages()) err << "  " << m.type << ": " << m.text << "\n";
        return 3;
    }
    if (!writeExr(o.out, inst->output(), error) || (!o.png.empty() && !writePng(o.png, inst->output(), error))) {
        err << "quorvel_render: " << error << "\n";
        return 4;
    }
    out << "rendered " << inst->output().width() << "x" << inst->output().height() << " at frame " << o.time
        << " to " << o.out << (o.png.empty() ? "" : " and " + o.png) << "\n";
    return 0;
}

}  // namespace testhost
