// Overlay parameter access through the OpenFX support layer.
#include "overlays/OfxOverlayParamHost.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "core/ParamNames.h"
#include "ofx/OfxClip.h"
#include "ofx/OfxImageEffect.h"
#include "ofx/OfxParam.h"
#include "overlays/OverlayBase.h"

namespace OFX {

namespace {

// Runs a host call; any exception it throws is a failure.
template <class F>
bool attempt(F&& call) {
    // A host call that throws and one that returns false both give false, so callers test only one
    // result.
    try {
        return call();
    } catch (...) {
        return false;
    }
}

// A fetched handle, or null when the host has no such parameter of that kind.
template <class P, class Fetch>
P* fetchOrNull(Fetch&& fetch) {
    try {
        return fetch();
    } catch (...) {
        return nullptr;
    }
}

// The cache keeps a handle for each name, and misses are stored as null. A parameter that cannot
// be fetched once is never looked up again while this host lives. An empty name or a missing
// effect returns null without filling the cache.
template <class P, class Fetch>
P* cachedHandle(std::map<std::string, P*>& cache, ImageEffect* effect, const std::string& name, Fetch&& fetch) {
    if (!effect || name.empty()) return nullptr;
    auto found = cache.find(name);
    if (found != cache.end()) return found->second;
    // A fetch that throws is stored as a null handle, just as a fetch that finds nothing.
    P* handle = fetchOrNull<P>([&] { return fetch(name); });
    cache[name] = handle;
    return handle;
}

// A parameter of one kind read as a number; false when the host has none of that kind.
template <class P>
bool numericValue(P* (ImageEffect::*fetch)(const std::string&), ImageEffect& effect, const std::string& name,
                  double time, double& value) {
    return attempt([&] {
        P* param = (effect.*fetch)(name);
        if (!param) return false;
        // A choice reads as its index and a boolean as 0 or 1, so all kinds compare as numbers.
        value = static_cast<double>(param->getValueAtTime(time));
        return true;
    });
}

}  // namespace

Double2DParam* OfxOverlayParamHost::vec2Param(const std::string& name) {
    return cachedHandle(vec2Cache, effect, name,
                        [this](const std::string& n) { return effect->fetchDouble2DParam(n); });
}

DoubleParam* OfxOverlayParamHost::doubleParam(const std::string& name) {
    return cachedHandle(doubleCache, effect, name,
                        [this](const std::string& n) { return effect->fetchDoubleParam(n); });
}

bool OfxOverlayParamHost::getVec2(const std::string& name, double time, double& x, double& y) {
    Double2DParam* param = vec2Param(name);
    // A missing handle answers false without calling the host. x and y are written only after the
    // whole read has succeeded, so a failure leaves the caller's values alone.
    return param && attempt([&] {
               double vx = 0.0, vy = 0.0;
               param->getValueAtTime(time, vx, vy);
               x = vx;
               y = vy;
               return true;
           });
}

bool OfxOverlayParamHost::setVec2(const std::string& name, double x, double y) {
    Double2DParam* param = vec2Param(name);
    return param && attempt([&] {
               param->setValue(x, y);
               return true;
           });
}

bool OfxOverlayParamHost::getDouble(const std::string& name, double time, double& value) {
    DoubleParam* param = doubleParam(name);
    return param && attempt([&] {
               value = param->getValueAtTime(time);
               return true;
           });
}

bool OfxOverlayParamHost::setDouble(const std::string& name, double value) {
    DoubleParam* param = doubleParam(name);
    return param && attempt([&] {
               param->setValue(value);
               return true;
           });
}

// The first kind whose fetch gives a handle answers. A fetch that throws or finds nothing moves on
// to the next kind. For example, with a choice parameter named mode, the condition "mode == 2"
// compares the chosen index as 2.0.
bool OfxOverlayParamHost::getNumeric(const std::string& name, double time, double& value) {
    if (!effect || name.empty()) return false;
    // The kinds a condition can compare, tried in turn; each failure moves on to the next.
    return numericValue(&ImageEffect::fetchChoiceParam, *effect, name, time, value) ||
           numericValue(&ImageEffect::fetchIntParam, *effect, name, time, value) ||
           numericValue(&ImageEffect::fetchDoubleParam, *effect, name, time, value) ||
           numericValue(&ImageEffect::fetchBooleanParam, *effect, name, time, value);
}

// A boolean handle is fetched at each call and is not cached.
bool OfxOverlayParamHost::getBool(const std::string& name, double time, bool& value) {
    if (!effect || name.empty()) return false;
    return attempt([&] {
        auto* param = effect->fetchBooleanParam(name);
        if (!param) return false;
        value = param->getValueAtTime(time);
        return true;
    });
}

// A failure to open or close the edit block is swallowed, so a drag goes on even when the host
// refuses the block.
void OfxOverlayParamHost::beginEdit(const std::string& label) {
    if (effect)
        attempt([&] {
            effect->beginEditBlock(label);
            return true;
        });
}

void OfxOverlayParamHost::endEdit() {
    if (effect)
        attempt([&] {
            effect->endEditBlock();
            return true;
        });
}

// A missing or unconnected source answers false, and the caller keeps its last measurement.
// Otherwise the size is the width and height of the region of definition. For example, x1 = 0 and
// x2 = 3840 give a width of 3840. A zero or non-finite side is replaced by the full HD default.
bool OfxOverlayParamHost::getImageSize(double time, double& width, double& height) {
    if (!effect) return false;
    return attempt([&] {
        Clip* source = effect->fetchClip(kClipSource);
        if (!source || !source->isConnected()) return false;
        const OfxRectD rod = source->getRegionOfDefinition(time);
        const double w = rod.x2 - rod.x1, h = rod.y2 - rod.y1;
        width = isUsableImageSize(w) ? w : OverlayBase::kDefaultImageWidth;
        height = isUsableImageSize(h) ? h : OverlayBase::kDefaultImageHeight;
        return true;
    });
}

// Unlike the other methods, this one bypasses the handle cache and attempt: a missing parameter
// throws runtime_error, and host exceptions reach the caller.
void OfxOverlayParamHost::setDoubleKey(const std::string& name, double time, double value) {
    if (!effect) return;
    DoubleParam* param = effect->fetchDoubleParam(name);
    if (!param) throw std::runtime_error("no double parameter " + name);
    param->setValueAtTime(time, value);
}

// The value is the index of the chosen option.
bool OfxOverlayParamHost::getChoice(const std::string& name, double time, int& value) {
    if (!effect || name.empty()) return false;
    return attempt([&] {
        auto* param = effect->fetchChoiceParam(name);
        if (!param) return false;
        value = param->getValueAtTime(time);
        return true;
    });
}

bool OfxOverlayParamHost::setChoice(const std::string& name, int value) {
    if (!effect || name.empty()) return false;
    return attempt([&] {
        ChoiceParam* param = effect->fetchChoiceParam(name);
        if (!param) return false;
        param->setValue(value);
        return true;
    });
}

// Unlike getImageSize, this does not ask whether the clip is connected, and it returns the region
// as the host gives it, with no replacement for an empty size.
bool OfxOverlayParamHost::getSourceRegion(double time, OfxRectD& region) {
    if (!effect) return false;
    return attempt([&] {
        Clip* source = effect->fetchClip(kClipSource);
        if (!source) return false;
        region = source->getRegionOfDefinition(time);
        return true;
    });
}

}  // namespace OFX
