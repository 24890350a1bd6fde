// Image-effect descriptors and instances.
#include "ofx/OfxImageEffect.h"

#include "ofx/OfxException.h"
#include "ofx/OfxInteract.h"
#include "ofx/OfxPrivate.h"
#include "ofx/c/ofxGPURender.h"

// A string property ("true"/"false") of the 1.5.1 standard; declared here
// while the C headers do not carry it yet.
#ifndef kOfxImageEffectPropNoSpatialAwareness
#define kOfxImageEffectPropNoSpatialAwareness "OfxImageEffectPropNoSpatialAwareness"
#endif

namespace OFX {

namespace {

const OfxImageEffectSuiteV1& effectSuite() {
    if (!Private::gEffectSuite) throwHostMissingSuiteException(kOfxImageEffectSuite);
    return *Private::gEffectSuite;
}

const OfxParameterSuiteV1& paramSuite() {
    if (!Private::gParamSuite) throwHostMissingSuiteException(kOfxParameterSuite);
    return *Private::gParamSuite;
}

OfxPropertySetHandle effectProperties(OfxImageEffectHandle handle) {
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatusException(effectSuite().getPropertySet(handle, &props), "effect properties");
    return props;
}

OfxParamSetHandle effectParamSet(OfxImageEffectHandle handle) {
    OfxParamSetHandle paramSet = nullptr;
    throwSuiteStatusException(effectSuite().getParamSet(handle, &paramSet), "effect parameters");
    return paramSet;
}

const char* boolString(bool v) { return v ? "true" : "false"; }

void appendString(const PropertySet& props, const char* property, const char* value) {
    const int n = props.propGetDimension(property);
    props.propSetString(property, value, n);
}

}  // namespace

// --- clip preferences ------------------------------------------------------------------

void ClipPreferencesSetter::setOutputFrameVarying(bool varying) {
    outArgs.propSetInt(kOfxImageEffectFrameVarying, varying ? 1 : 0);
    changed = true;
}

// --- descriptor ----------------------------------------------------------------------

ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle)
    : effectHandle(handle), props(effectProperties(handle)) {
    setParamSetHandle(effectParamSet(handle));
}

ImageEffectDescriptor::~ImageEffectDescriptor() = default;

void ImageEffectDescriptor::setLabel(const std::string& label) { props.propSetString(kOfxPropLabel, label); }

void ImageEffectDescriptor::setShortLabel(const std::string& label) {
    props.propSetString(kOfxPropShortLabel, label);
}

void ImageEffectDescriptor::setLongLabel(const std::string& label) { props.propSetString(kOfxPropLongLabel, label); }

void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel) {
    setLabel(label);
    setShortLabel(shortLabel);
    setLongLabel(longLabel);
}

void ImageEffectDescriptor::setPluginGrouping(const std::string& grouping) {
    props.propSetString(kOfxImageEffectPluginPropGrouping, grouping);
}

void ImageEffectDescriptor::setPluginDescription(const std::string& description) {
    props.propSetString(kOfxPropPluginDescription, description);
}

void ImageEffectDescriptor::addSupportedContext(ContextEnum context) {
    appendString(props, kOfxImageEffectPropSupportedContexts, Private::mapContextToStr(context));
}

void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum depth) {
    appendString(props, kOfxImageEffectPropSupportedPixelDepths, Private::mapBitDepthToStr(depth));
}

void ImageEffectDescriptor::setSingleInstance(bool v) {
    props.propSetInt(kOfxImageEffectPluginPropSingleInstance, v ? 1 : 0);
}

void ImageEffectDescriptor::setHostFrameThreading(bool v) {
    props.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, v ? 1 : 0);
}

void ImageEffectDescriptor::setSupportsMultiResolution(bool v) {
    props.propSetInt(kOfxImageEffectPropSupportsMultiResolution, v ? 1 : 0);
}

void ImageEffectDescriptor::setSupportsTiles(bool v) { props.propSetInt(kOfxImageEffectPropSupportsTiles, v ? 1 : 0); }

void ImageEffectDescriptor::setTemporalClipAccess(bool v) {
    props.propSetInt(kOfxImageEffectPropTemporalClipAccess, v ? 1 : 0);
}

void ImageEffectDescriptor::setRenderTwiceAlways(bool v) {
    props.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, v ? 1 : 0);
}

void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool v) {
    props.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, v ? 1 : 0);
}

void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool v) {
    props.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, v ? 1 : 0);
}

void ImageEffectDescriptor::setRenderThreadSafety(RenderSafetyEnum safety) {
    props.propSetString(kOfxImageEffectPluginRenderThreadSafety, Private::mapRenderSafetyToStr(safety));
}

void ImageEffectDescriptor::setSequentialRender(bool v) {
    props.propSetInt(kOfxImageEffectInstancePropSequentialRender, v ? 1 : 0);
}

void ImageEffectDescriptor::setNoSpatialAwareness(bool v) {
    props.propSetString(kOfxImageEffectPropNoSpatialAwareness, boolString(v));
}

void ImageEffectDescriptor::setSupportsOpenCLRender(bool v) {
    props.propSetString(kOfxImageEffectPropOpenCLRenderSupported, boolString(v));
}

void ImageEffectDescriptor::setSupportsCudaRender(bool v) {
    props.propSetString(kOfxImageEffectPropCudaRenderSupported, boolString(v));
}

void ImageEffectDescriptor::setSupportsCudaStream(bool v) {
    props.propSetString(kOfxImageEffectPropCudaStreamSupported, boolString(v));
}

void ImageEffectDescriptor::setSupportsMetalRender(bool v) {
    props.propSetString(kOfxImageEffectPropMetalRenderSupported, boolString(v));
}

void ImageEffectDescriptor::setOverlayInteractDescriptor(EffectOverlayDescriptor* desc) {
    overlayDescriptor.reset(desc);
    if (!desc) return;
    // The host calls the interact through this entry point; function and data
    // pointers share one representation on the platforms OpenFX supports.
    props.propSetPointer(kOfxImageEffectPluginPropOverlayInteractV1, reinterpret_cast<void*>(desc->getMainEntry()));
}

ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name) {
    OfxPropertySetHandle clipProps = nullptr;
    throwSuiteStatusException(effectSuite().clipDefine(effectHandle, name.c_str(), &clipProps),
                              "define clip '" + name + "'");
    auto clip = std::make_unique<ClipDescriptor>(name, clipProps);
    ClipDescriptor* raw = clip.get();
    definedClips[name] = std::move(clip);
    return raw;
}

// --- instance ------------------------------------------------------------------------

ImageEffect::ImageEffect(OfxImageEffectHandle handle)
    : effectHandle(handle), props(effectProperties(handle)), paramSetHandle(effectParamSet(handle)) {
    context = Private::mapStrToContext(props.propGetString(kOfxImageEffectPropContext));
    // Later actions find the instance through its handle.
    props.propSetPointer(kOfxPropInstanceData, this);
}

ImageEffect::~ImageEffect() {
    // A handle of a destroyed (or never finished) instance must not lead back here.
    if (Private::gPropertySuite) props.propSetPointer(kOfxPropInstanceData, nullptr, false);
}

void ImageEffect::beginSequenceRender(const BeginSequenceRenderArguments&) {}
void ImageEffect::endSequenceRender(const EndSequenceRenderArguments&) {}
bool ImageEffect::isIdentity(const IsIdentityArguments&, Clip*&, double&) { return false; }
void ImageEffect::getClipPreferences(ClipPreferencesSetter&) {}
void ImageEffect::beginChanged(InstanceChangeReason) {}
void ImageEffect::changedParam(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::changedClip(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::endChanged(InstanceChangeReason) {}

double ImageEffect::getFrameRate() const { return props.propGetDouble(kOfxImageEffectPropFrameRate); }

bool ImageEffect::abort() const { return effectSuite().abort(effectHandle) != 0; }

void ImageEffect::rememberIfUnknown(OfxStatus status, std::set<std::string>& unknown, const std::string& name) {
    if (status != kOfxStatErrUnknown) return;
    std::lock_guard<std::mutex> lock(fetchMutex);
    unknown.insert(name);
}

// The host is asked without fetchMutex held: a host may hold a lock of its own across an
// action (an artist's change) and take it again in its suite calls, so a thread waiting here
// for the map while another waits for the host inside the map's lock would close a cycle. Two
// threads that ask for one name at once each get a handle; the first one stored is kept and
// handed to both. A name the host does not know stays unknown for the instance (the host's
// parameter set and clips are fixed once the instance exists), so it is asked once only.
Clip* ImageEffect::fetchClip(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(fetchMutex);
        auto it = fetchedClips.find(name);
        if (it != fetchedClips.end()) return it->second.get();
        if (unknownClips.count(name)) throw Exception::Suite(kOfxStatErrUnknown, "clip '" + name + "'");
    }
    OfxImageClipHandle clipHandle = nullptr;
    OfxPropertySetHandle clipProps = nullptr;
    const OfxStatus status = effectSuite().clipGetHandle(effectHandle, name.c_str(), &clipHandle, &clipProps);
    rememberIfUnknown(status, unknownClips, name);
    throwSuiteStatusException(status, "clip '" + name + "'");
    auto clip = std::make_unique<Clip>(name, clipHandle, clipProps);
    std::lock_guard<std::mutex> lock(fetchMutex);
    return fetchedClips.emplace(name, std::move(clip)).first->second.get();
}

bool ImageEffect::paramExists(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(fetchMutex);
        if (fetchedParams.count(name)) return true;
        if (unknownParams.count(name)) return false;
    }
    OfxParamHandle handle = nullptr;
    const OfxStatus status = paramSuite().paramGetHandle(paramSetHandle, name.c_str(), &handle, nullptr);
    rememberIfUnknown(status, unknownParams, name);
    return status == kOfxStatOK;
}

template <class T>
T* ImageEffect::fetchParam(const std::string& name, ParamTypeEnum type) {
    {
        std::lock_guard<std::mutex> lock(fetchMutex);
        auto it = fetchedParams.find(name);
        if (it != fetchedParams.end()) return keptParam<T>(*it->second, type);
        if (unknownParams.count(name)) throw Exception::Suite(kOfxStatErrUnknown, "parameter '" + name + "'");
    }
    OfxParamHandle handle = nullptr;
    OfxPropertySetHandle paramProps = nullptr;
    const OfxStatus status = paramSuite().paramGetHandle(paramSetHandle, name.c_str(), &handle, &paramProps);
    rememberIfUnknown(status, unknownParams, name);
    throwSuiteStatusException(status, "parameter '" + name + "'");
    const std::string hostType = PropertySet(paramProps).propGetString(kOfxParamPropType);
    if (Private::mapStrToParamType(hostType) != type)
        throw Exception::TypeRequest("parameter '" + name + "' is " + hostType + ", not " +
                                     Private::mapParamTypeToStr(type));
    auto param = std::make_unique<T>(name, handle, paramProps);
    std::lock_guard<std::mutex> lock(fetchMutex);
    return keptParam<T>(*fetchedParams.emplace(name, std::move(param)).first->second, type);
}

template <class T>
T* ImageEffect::keptParam(Param& kept, ParamTypeEnum type) {
    if (kept.getType() != type)
        throw Exception::TypeRequest("parameter '" + kept.getName() + "' is not a " + Private::mapParamTypeToStr(type));
    return static_cast<T*>(&kept);
}

DoubleParam* ImageEffect::fetchDoubleParam(const std::string& name) {
    return fetchParam<DoubleParam>(name, eDoubleParam);
}
IntParam* ImageEffect::fetchIntParam(const std::string& name) { return fetchParam<IntParam>(name, eIntParam); }
BooleanParam* ImageEffect::fetchBooleanParam(const std::string& name) {
    return fetchParam<BooleanParam>(name, eBooleanParam);
}
ChoiceParam* ImageEffect::fetchChoiceParam(const std::string& name) {
    return fetchParam<ChoiceParam>(name, eChoiceParam);
}
RGBParam* ImageEffect::fetchRGBParam(const std::string& name) { return fetchParam<RGBParam>(name, eRGBParam); }
RGBAParam* ImageEffect::fetchRGBAParam(const std::string& name) { return fetchParam<RGBAParam>(name, eRGBAParam); }
Double2DParam* ImageEffect::fetchDouble2DParam(const std::string& name) {
    return fetchParam<Double2DParam>(name, eDouble2DParam);
}
Double3DParam* ImageEffect::fetchDouble3DParam(const std::string& name) {
    return fetchParam<Double3DParam>(name, eDouble3DParam);
}
StringParam* ImageEffect::fetchStringParam(const std::string& name) {
    return fetchParam<StringParam>(name, eStringParam);
}
PushButtonParam* ImageEffect::fetchPushButtonParam(const std::string& name) {
    return fetchParam<PushButtonParam>(name, ePushButtonParam);
}

void ImageEffect::beginEditBlock(const std::string& name) {
    throwSuiteStatusException(paramSuite().paramEditBegin(paramSetHandle, name.c_str()), "edit block '" + name + "'");
}

void ImageEffect::endEditBlock() {
    throwSuiteStatusException(paramSuite().paramEditEnd(paramSetHandle), "end of edit block");
}

MessageReplyEnum ImageEffect::sendMessage(MessageTypeEnum type, const std::string& id, const std::string& message) {
    if (!Private::gMessageSuite) return eMessageReplyFailed;
    const OfxStatus status = Private::gMessageSuite->message(effectHandle, Private::mapMessageTypeToStr(type),
                                                             id.c_str(), "%s", message.c_str());
    switch (status) {
    case kOfxStatOK: return eMessageReplyOK;
    case kOfxStatReplyYes: return eMessageReplyYes;
    case kOfxStatReplyNo: return eMessageReplyNo;
    default: return eMessageReplyFailed;
    }
}

bool ImageEffect::setPersistentMessage(MessageTypeEnum type, const std::string& id, const std::string& message) {
    if (!Private::gPersistentMessageSuite || !Private::gPersistentMessageSuite->setPersistentMessage) return false;
    return Private::gPersistentMessageSuite->setPersistentMessage(effectHandle, Private::mapMessageTypeToStr(type),
                                                                   id.c_str(), "%s", message.c_str()) == kOfxStatOK;
}

bool ImageEffect::clearPersistentMessage() {
    if (!Private::gPersistentMessageSuite || !Private::gPersistentMessageSuite->clearPersistentMessage) return false;
    return Private::gPersistentMessageSuite->clearPersistentMessage(effectHandle) == kOfxStatOK;
}

void ImageEffect::timeLineGetBounds(double& t1, double& t2) const {
    if (!Private::gTimeLineSuite) throwHostMissingSuiteException(kOfxTimeLineSuite);
    double first = 0.0, last = 0.0;
    throwSuiteStatusException(Private::gTimeLineSuite->getTimeBounds(effectHandle, &first, &last), "timeline bounds");
    t1 = first;
    t2 = last;
}

}  // namespace OFX
