// The host's suites, the load and unload steps, and the standard's strings.
#include "ofx/OfxPrivate.h"

#include <mutex>
#include <new>

#include "ofx/OfxException.h"
#include "ofx/OfxHostDescription.h"
#include "ofx/OfxPropertySet.h"

namespace OFX {
namespace Private {

OfxHost* gHost = nullptr;
const OfxPropertySuiteV1* gPropertySuite = nullptr;
const OfxImageEffectSuiteV1* gEffectSuite = nullptr;
const OfxParameterSuiteV1* gParamSuite = nullptr;
const OfxMemorySuiteV1* gMemorySuite = nullptr;
const OfxMultiThreadSuiteV1* gThreadSuite = nullptr;
const OfxMessageSuiteV1* gMessageSuite = nullptr;
const OfxMessageSuiteV2* gPersistentMessageSuite = nullptr;
const OfxTimeLineSuiteV1* gTimeLineSuite = nullptr;
const OfxParametricParameterSuiteV1* gParametricParameterSuite = nullptr;
const OfxInteractSuiteV1* gInteractSuite = nullptr;
const OfxDrawSuiteV1* gDrawSuite = nullptr;

namespace {

std::mutex gLoadMutex;
int gLoadCount = 0;

template <class SuiteT>
const SuiteT* fetchSuite(const char* name, int version) {
    if (!gHost || !gHost->fetchSuite) return nullptr;
    return static_cast<const SuiteT*>(gHost->fetchSuite(gHost->host, name, version));
}

template <class SuiteT>
const SuiteT* fetchRequiredSuite(const char* name, int version) {
    const SuiteT* s = fetchSuite<SuiteT>(name, version);
    if (!s) throwHostMissingSuiteException(name);
    return s;
}

void forgetSuites() {
    gPropertySuite = nullptr;
    gEffectSuite = nullptr;
    gParamSuite = nullptr;
    gMemorySuite = nullptr;
    gThreadSuite = nullptr;
    gMessageSuite = nullptr;
    gPersistentMessageSuite = nullptr;
    gTimeLineSuite = nullptr;
    gParametricParameterSuite = nullptr;
    gInteractSuite = nullptr;
    gDrawSuite = nullptr;
}

// Failure statuses that an exception may carry; a success or reply code in
// an exception must not reach the host as a success.
OfxStatus failureStatus(OfxStatus status) {
    switch (status) {
    case kOfxStatOK:
    case kOfxStatReplyYes:
    case kOfxStatReplyNo:
    case kOfxStatReplyDefault:
        return kOfxStatFailed;
    default:
        return status;
    }
}

}  // namespace

void setHost(OfxHost* host) { gHost = host; }

// Every plug-in of the binary receives its own load action; the suites are
// fetched by the first and forgotten after the last unload. The host is asked
// without gLoadMutex held, as a host may hold a lock of its own across its
// load actions and take it again in the calls made here; first loads that
// overlap ask the same host and publish the same suites.
void loadAction() {
    {
        std::lock_guard<std::mutex> lock(gLoadMutex);
        if (gLoadCount > 0) {
            ++gLoadCount;
            return;
        }
    }
    if (!gHost) throw Exception::HostInadequate("no host was given to setHost");
    try {
        const OfxPropertySuiteV1* propertySuite = fetchRequiredSuite<OfxPropertySuiteV1>(kOfxPropertySuite, 1);
        const OfxImageEffectSuiteV1* effectSuite = fetchRequiredSuite<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1);
        const OfxParameterSuiteV1* paramSuite = fetchRequiredSuite<OfxParameterSuiteV1>(kOfxParameterSuite, 1);
        const OfxMemorySuiteV1* memorySuite = fetchSuite<OfxMemorySuiteV1>(kOfxMemorySuite, 1);
        const OfxMultiThreadSuiteV1* threadSuite = fetchSuite<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
        const OfxMessageSuiteV1* messageSuite = fetchSuite<OfxMessageSuiteV1>(kOfxMessageSuite, 1);
        const OfxMessageSuiteV2* persistentMessageSuite = fetchSuite<OfxMessageSuiteV2>(kOfxMessageSuite, 2);
        const OfxTimeLineSuiteV1* timeLineSuite = fetchSuite<OfxTimeLineSuiteV1>(kOfxTimeLineSuite, 1);
        const OfxParametricParameterSuiteV1* parametricSuite =
            fetchSuite<OfxParametricParameterSuiteV1>(kOfxParametricParameterSuite, 1);
        const OfxInteractSuiteV1* interactSuite = fetchSuite<OfxInteractSuiteV1>(kOfxInteractSuite, 1);
        const OfxDrawSuiteV1* drawSuite = fetchSuite<OfxDrawSuiteV1>(kOfxDrawSuite, 1);
        {
            std::lock_guard<std::mutex> lock(gLoadMutex);
            gPropertySuite = propertySuite;
            gEffectSuite = effectSuite;
            gParamSuite = paramSuite;
            gMemorySuite = memorySuite;
            gThreadSuite = threadSuite;
            gMessageSuite = messageSuite;
            gPersistentMessageSuite = persistentMessageSuite;
            gTimeLineSuite = timeLineSuite;
            gParametricParameterSuite = parametricSuite;
            gInteractSuite = interactSuite;
            gDrawSuite = drawSuite;
        }
        // Read through the property suite just published.
        ImageEffectHostDescription description = readHostDescription(gHost->host);
        std::lock_guard<std::mutex> lock(gLoadMutex);
        publishHostDescription(std::move(description));
        ++gLoadCount;
    } catch (...) {
        std::lock_guard<std::mutex> lock(gLoadMutex);
        if (gLoadCount == 0) {
            forgetSuites();
            clearHostDescription();
        }
        throw;
    }
}

void unloadAction() {
    std::lock_guard<std::mutex> lock(gLoadMutex);
    if (gLoadCount == 0) return;
    if (--gLoadCount > 0) return;
    clearHostDescription();
    forgetSuites();
}

ImageEffect* retrieveImageEffectPointer(OfxImageEffectHandle handle) {
    if (!handle) throw Exception::Suite(kOfxStatErrBadHandle, "null effect instance handle");
    if (!gEffectSuite) throwHostMissingSuiteException(kOfxImageEffectSuite);
    OfxPropertySetHandle propHandle = nullptr;
    throwSuiteStatusException(gEffectSuite->getPropertySet(handle, &propHandle), "effect instance properties");
    void* instance = PropertySet(propHandle).propGetPointer(kOfxPropInstanceData, false);
    if (!instance) throw Exception::Suite(kOfxStatErrBadHandle, "effect handle without an instance");
    return static_cast<ImageEffect*>(instance);
}

OfxStatus statusOfCurrentException() noexcept {
    try {
        throw;
    } catch (const Exception::Suite& e) {
        return failureStatus(e.status());
    } catch (const Exception::HostInadequate&) {
        return kOfxStatErrMissingHostFeature;
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatFailed;
    }
}

namespace {

struct ContextName {
    ContextEnum value;
    const char* name;
};
const ContextName kContexts[] = {
    {eContextGenerator, kOfxImageEffectContextGenerator}, {eContextFilter, kOfxImageEffectContextFilter},
    {eContextTransition, kOfxImageEffectContextTransition}, {eContextPaint, kOfxImageEffectContextPaint},
    {eContextGeneral, kOfxImageEffectContextGeneral}, {eContextRetimer, kOfxImageEffectContextRetimer},
};

struct DepthName {
    BitDepthEnum value;
    const char* name;
};
const DepthName kDepths[] = {
    {eBitDepthNone, kOfxBitDepthNone}, {eBitDepthUByte, kOfxBitDepthByte}, {eBitDepthUShort, kOfxBitDepthShort},
    {eBitDepthHalf, kOfxBitDepthHalf}, {eBitDepthFloat, kOfxBitDepthFloat},
};

struct ComponentName {
    PixelComponentEnum value;
    const char* name;
};
const ComponentName kComponents[] = {
    {ePixelComponentNone, kOfxImageComponentNone}, {ePixelComponentRGBA, kOfxImageComponentRGBA},
    {ePixelComponentRGB, kOfxImageComponentRGB}, {ePixelComponentAlpha, kOfxImageComponentAlpha},
};

struct ParamTypeName {
    ParamTypeEnum value;
    const char* name;
};
const ParamTypeName kParamTypes[] = {
    {eStringParam, kOfxParamTypeString}, {eIntParam, kOfxParamTypeInteger},
    {eInt2DParam, kOfxParamTypeInteger2D}, {eInt3DParam, kOfxParamTypeInteger3D},
    {eDoubleParam, kOfxParamTypeDouble}, {eDouble2DParam, kOfxParamTypeDouble2D},
    {eDouble3DParam, kOfxParamTypeDouble3D}, {eRGBParam, kOfxParamTypeRGB},
    {eRGBAParam, kOfxParamTypeRGBA}, {eBooleanParam, kOfxParamTypeBoolean},
    {eChoiceParam, kOfxParamTypeChoice}, {eCustomParam, kOfxParamTypeCustom},
    {eGroupParam, kOfxParamTypeGroup}, {ePageParam, kOfxParamTypePage},
    {ePushButtonParam, kOfxParamTypePushButton}, {eParametricParam, kOfxParamTypeParametric},
};

}  // namespace

ContextEnum mapStrToContext(const std::string& s) {
    for (const ContextName& c : kContexts)
        if (s == c.name) return c.value;
    return eContextNone;
}

const char* mapContextToStr(ContextEnum context) {
    for (const ContextName& c : kContexts)
        if (context == c.value) return c.name;
    throw Exception::TypeRequest("no OpenFX context for the value " + std::to_string(int(context)));
}

BitDepthEnum mapStrToBitDepth(const std::string& s) {
    for (const DepthName& d : kDepths)
        if (s == d.name) return d.value;
    return eBitDepthCustom;
}

const char* mapBitDepthToStr(BitDepthEnum depth) {
    for (const DepthName& d : kDepths)
        if (depth == d.value) return d.name;
    throw Exception::TypeRequest("no OpenFX bit depth for the value " + std::to_string(int(depth)));
}

PixelComponentEnum mapStrToPixelComponent(const std::string& s) {
    for (const ComponentName& c : kComponents)
        if (s == c.name) return c.value;
    return ePixelComponentCustom;
}

const char* mapPixelComponentToStr(PixelComponentEnum component) {
    for (const ComponentName& c : kComponents)
        if (component == c.value) return c.name;
    throw Exception::TypeRequest("no OpenFX pixel component for the value " + std::to_string(int(component)));
}

PreMultiplicationEnum mapStrToPreMultiplication(const std::string& s) {
    if (s == kOfxImagePreMultiplied) return eImagePreMultiplied;
    if (s == kOfxImageUnPreMultiplied) return eImageUnPreMultiplied;
    return eImageOpaque;
}

FieldEnum mapStrToField(const std::string& s) {
    if (s == kOfxImageFieldBoth) return eFieldBoth;
    if (s == kOfxImageFieldLower) return eFieldLower;
    if (s == kOfxImageFieldUpper) return eFieldUpper;
    if (s == kOfxImageFieldSingle) return eFieldSingle;
    if (s == kOfxImageFieldDoubled) return eFieldDoubled;
    return eFieldNone;
}

InstanceChangeReason mapStrToChangeReason(const std::string& s) {
    if (s == kOfxChangePluginEdited) return eChangePluginEdit;
    if (s == kOfxChangeTime) return eChangeTime;
    return eChangeUserEdit;
}

ParamTypeEnum mapStrToParamType(const std::string& s) {
    for (const ParamTypeName& p : kParamTypes)
        if (s == p.name) return p.value;
    return eDummyParam;
}

const char* mapParamTypeToStr(ParamTypeEnum type) {
    for (const ParamTypeName& p : kParamTypes)
        if (type == p.value) return p.name;
    throw Exception::TypeRequest("no OpenFX parameter type for the value " + std::to_string(int(type)));
}

const char* mapRenderSafetyToStr(RenderSafetyEnum safety) {
    switch (safety) {
    case eRenderUnsafe: return kOfxImageEffectRenderUnsafe;
    case eRenderInstanceSafe: return kOfxImageEffectRenderInstanceSafe;
    case eRenderFullySafe: return kOfxImageEffectRenderFullySafe;
    }
    throw Exception::TypeRequest("no OpenFX render safety for the value " + std::to_string(int(safety)));
}

const char* mapStringTypeToStr(StringTypeEnum type) {
    switch (type) {
    case eStringTypeSingleLine: return kOfxParamStringIsSingleLine;
    case eStringTypeMultiLine: return kOfxParamStringIsMultiLine;
    case eStringTypeFilePath: return kOfxParamStringIsFilePath;
    case eStringTypeDirectoryPath: return kOfxParamStringIsDirectoryPath;
    case eStringTypeLabel: return kOfxParamStringIsLabel;
    case eStringTypeRichTextFormat: return kOfxParamStringIsRichTextFormat;
    }
    throw Exception::TypeRequest("no OpenFX string mode for the value " + std::to_string(int(type)));
}

const char* mapDoubleTypeToStr(DoubleTypeEnum type) {
    switch (type) {
    case eDoubleTypePlain: return kOfxParamDoubleTypePlain;
    case eDoubleTypeAngle: return kOfxParamDoubleTypeAngle;
    case eDoubleTypeScale: return kOfxParamDoubleTypeScale;
    case eDoubleTypeTime: return kOfxParamDoubleTypeTime;
    case eDoubleTypeAbsoluteTime: return kOfxParamDoubleTypeAbsoluteTime;
    case eDoubleTypeX: return kOfxParamDoubleTypeX;
    case eDoubleTypeXAbsolute: return kOfxParamDoubleTypeXAbsolute;
    case eDoubleTypeY: return kOfxParamDoubleTypeY;
    case eDoubleTypeYAbsolute: return kOfxParamDoubleTypeYAbsolute;
    case eDoubleTypeXY: return kOfxParamDoubleTypeXY;
    case eDoubleTypeXYAbsolute: return kOfxParamDoubleTypeXYAbsolute;
    }
    throw Exception::TypeRequest("no OpenFX double type for the value " + std::to_string(int(type)));
}

const char* mapMessageTypeToStr(MessageTypeEnum type) {
    switch (type) {
    case eMessageFatal: return kOfxMessageFatal;
    case eMessageError: return kOfxMessageError;
    case eMessageMessage: return kOfxMessageMessage;
    case eMessageLog: return kOfxMessageLog;
    case eMessageQuestion: return kOfxMessageQuestion;
    }
    throw Exception::TypeRequest("no OpenFX message type for the value " + std::to_string(int(type)));
}

}  // namespace Private
}  // namespace OFX
