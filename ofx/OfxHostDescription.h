// What the running host says about itself, read once at the load action.
#pragma once

#include <string>
#include <vector>

#include "ofx/OfxTypes.h"

namespace OFX {

struct ImageEffectHostDescription {
    std::string hostName;  // kOfxPropName, e.g. "DaVinciResolve"
    std::string hostLabel;
    std::string versionLabel;
    int versionMajor = 0, versionMinor = 0, versionMicro = 0;
    int APIVersionMajor = 0, APIVersionMinor = 0;

    bool hostIsBackground = false;
    bool supportsOverlays = false;
    bool supportsMultiResolution = false;
    bool supportsTiles = false;
    bool temporalClipAccess = false;
    bool supportsMultipleClipDepths = false;
    bool supportsMultipleClipPARs = false;
    bool supportsSetableFrameRate = false;
    bool supportsSetableFielding = false;
    bool supportsStringAnimation = false;
    bool supportsCustomInteract = false;
    bool supportsChoiceAnimation = false;
    bool supportsBooleanAnimation = false;
    bool supportsCustomAnimation = false;
    int maxParameters = -1;  // -1: unlimited or not said
    int maxPages = 0;
    int pageRowCount = 0;
    int pageColumnCount = 0;

    // GPU rendering the host can do ("true" in its render-supported properties).
    bool supportsCudaRender = false;
    bool supportsCudaStream = false;
    bool supportsOpenCLRender = false;
    bool supportsMetalRender = false;

    // Optional suites the host offered at load.
    bool supportsParametricParameter = false;
    bool supportsTimeLineSuite = false;
    bool supportsMessageSuite = false;
    bool supportsMultiThreadSuite = false;
    bool supportsInteractSuite = false;
    bool supportsDrawSuite = false;

    std::vector<ContextEnum> supportedContexts;
    std::vector<BitDepthEnum> supportedPixelDepths;
    std::vector<PixelComponentEnum> supportedComponents;

    bool supportsContext(ContextEnum context) const;
    bool supportsBitDepth(BitDepthEnum depth) const;
    bool supportsPixelComponent(PixelComponentEnum component) const;
};

// The description of the host, or null before the first load action (and
// after the last unload).
const ImageEffectHostDescription* getImageEffectHostDescription();

namespace Private {
// Reads the description from the host's property set (the suites must be fetched); the load
// action publishes it once read.
ImageEffectHostDescription readHostDescription(OfxPropertySetHandle hostProperties);
void publishHostDescription(ImageEffectHostDescription description);
void clearHostDescription();
}  // namespace Private

}  // namespace OFX
