// What the running host says about itself.
#include "ofx/OfxHostDescription.h"

#include <algorithm>
#include <atomic>

#include "ofx/OfxPrivate.h"
#include "ofx/OfxPropertySet.h"
#include "ofx/c/ofxGPURender.h"

namespace OFX {

namespace {

// The record lives for the process; unloading only marks it unavailable, so
// a pointer handed out earlier never dangles.
ImageEffectHostDescription gDescription;
std::atomic<bool> gDescriptionAvailable{false};

bool flag(const PropertySet& props, const char* property) {
    return props.propGetInt(property, false) != 0;
}

// GPU capabilities are strings: "true", "false" (and "needed" on plug-ins).
bool gpuFlag(const PropertySet& props, const char* property) {
    return props.propGetString(property, false) == "true";
}

int intAt(const PropertySet& props, const char* property, int idx, int fallback) {
    if (props.propGetDimension(property, false) <= idx) return fallback;
    return props.propGetInt(property, idx, false);
}

std::vector<std::string> strings(const PropertySet& props, const char* property) {
    std::vector<std::string> values;
    const int n = props.propGetDimension(property, false);
    for (int i = 0; i < n; ++i) values.push_back(props.propGetString(property, i, false));
    return values;
}

}  // namespace

bool ImageEffectHostDescription::supportsContext(ContextEnum context) const {
    return std::find(supportedContexts.begin(), supportedContexts.end(), context) != supportedContexts.end();
}

bool ImageEffectHostDescription::supportsBitDepth(BitDepthEnum depth) const {
    return std::find(supportedPixelDepths.begin(), supportedPixelDepths.end(), depth) !=
           supportedPixelDepths.end();
}

bool ImageEffectHostDescription::supportsPixelComponent(PixelComponentEnum component) const {
    return std::find(supportedComponents.begin(), supportedComponents.end(), component) !=
           supportedComponents.end();
}

const ImageEffectHostDescription* getImageEffectHostDescription() {
    return gDescriptionAvailable.load() ? &gDescription : nullptr;
}

namespace Private {

// Hosts differ in which of these properties they publish, so every read
// falls back to the value of a host that does not say.
ImageEffectHostDescription readHostDescription(OfxPropertySetHandle hostProperties) {
    const PropertySet props(hostProperties);
    ImageEffectHostDescription d;
    d.hostName = props.propGetString(kOfxPropName, false);
    d.hostLabel = props.propGetString(kOfxPropLabel, false);
    d.versionLabel = props.propGetString(kOfxPropVersionLabel, false);
    d.versionMajor = intAt(props, kOfxPropVersion, 0, 0);
    d.versionMinor = intAt(props, kOfxPropVersion, 1, 0);
    d.versionMicro = intAt(props, kOfxPropVersion, 2, 0);
    // A host that predates the API version property speaks version 1.0.
    d.APIVersionMajor = intAt(props, kOfxPropAPIVersion, 0, 1);
    d.APIVersionMinor = intAt(props, kOfxPropAPIVersion, 1, 0);

    d.hostIsBackground = flag(props, kOfxImageEffectHostPropIsBackground);
    d.supportsOverlays = flag(props, kOfxImageEffectPropSupportsOverlays);
    d.supportsMultiResolution = flag(props, kOfxImageEffectPropSupportsMultiResolution);
    d.supportsTiles = flag(props, kOfxImageEffectPropSupportsTiles);
    d.temporalClipAccess = flag(props, kOfxImageEffectPropTemporalClipAccess);
    d.supportsMultipleClipDepths = flag(props, kOfxImageEffectPropSupportsMultipleClipDepths);
    d.supportsMultipleClipPARs = flag(props, kOfxImageEffectPropSupportsMultipleClipPARs);
    d.supportsSetableFrameRate = flag(props, kOfxImageEffectPropSetableFrameRate);
    d.supportsSetableFielding = flag(props, kOfxImageEffectPropSetableFielding);
    d.supportsStringAnimation = flag(props, kOfxParamHostPropSupportsStringAnimation);
    d.supportsCustomInteract = flag(props, kOfxParamHostPropSupportsCustomInteract);
    d.supportsChoiceAnimation = flag(props, kOfxParamHostPropSupportsChoiceAnimation);
    d.supportsBooleanAnimation = flag(props, kOfxParamHostPropSupportsBooleanAnimation);
    d.supportsCustomAnimation = flag(props, kOfxParamHostPropSupportsCustomAnimation);
    d.maxParameters = intAt(props, kOfxParamHostPropMaxParameters, 0, -1);
    d.maxPages = intAt(props, kOfxParamHostPropMaxPages, 0, 0);
    d.pageRowCount = intAt(props, kOfxParamHostPropPageRowColumnCount, 0, 0);
    d.pageColumnCount = intAt(props, kOfxParamHostPropPageRowColumnCount, 1, 0);

    d.supportsCudaRender = gpuFlag(props, kOfxImageEffectPropCudaRenderSupported);
    d.supportsCudaStream = gpuFlag(props, kOfxImageEffectPropCudaStreamSupported);
    d.supportsOpenCLRender = gpuFlag(props, kOfxImageEffectPropOpenCLRenderSupported);
    d.supportsMetalRender = gpuFlag(props, kOfxImageEffectPropMetalRenderSupported);

    d.supportsParametricParameter = gParametricParameterSuite != nullptr;
    d.supportsTimeLineSuite = gTimeLineSuite != nullptr;
    d.supportsMessageSuite = gMessageSuite != nullptr;
    d.supportsMultiThreadSuite = gThreadSuite != nullptr;
    d.supportsInteractSuite = gInteractSuite != nullptr;
    d.supportsDrawSuite = gDrawSuite != nullptr;

    for (const std::string& s : strings(props, kOfxImageEffectPropSupportedContexts))
        d.supportedContexts.push_back(mapStrToContext(s));
    for (const std::string& s : strings(props, kOfxImageEffectPropSupportedPixelDepths))
        d.supportedPixelDepths.push_back(mapStrToBitDepth(s));
    for (const std::string& s : strings(props, kOfxImageEffectPropSupportedComponents))
        d.supportedComponents.push_back(mapStrToPixelComponent(s));
    return d;
}

void publishHostDescription(ImageEffectHostDescription description) {
    gDescriptionAvailable.store(false);
    gDescription = std::move(description);
    gDescriptionAvailable.store(true);
}

void clearHostDescription() { gDescriptionAvailable.store(false); }

}  // namespace Private
}  // namespace OFX
