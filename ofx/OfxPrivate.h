// Internals of the OpenFX support layer: the host's suites and the mapping of
// the standard's strings onto the layer's enumerations.
#pragma once

#include <string>

#include "ofx/OfxTypes.h"
#include "ofx/c/ofxCore.h"
#include "ofx/c/ofxDrawSuite.h"
#include "ofx/c/ofxImageEffect.h"
#include "ofx/c/ofxInteract.h"
#include "ofx/c/ofxMemory.h"
#include "ofx/c/ofxMessage.h"
#include "ofx/c/ofxMultiThread.h"
#include "ofx/c/ofxParam.h"
#include "ofx/c/ofxParametricParam.h"
#include "ofx/c/ofxProperty.h"
#include "ofx/c/ofxTimeLine.h"

namespace OFX {
namespace Private {

// The host given to setHost, and the suites fetched from it at the load
// action. The property, image-effect and parameter suites are required;
// the others stay null when the host does not offer them.
extern OfxHost* gHost;
extern const OfxPropertySuiteV1* gPropertySuite;
extern const OfxImageEffectSuiteV1* gEffectSuite;
extern const OfxParameterSuiteV1* gParamSuite;
extern const OfxMemorySuiteV1* gMemorySuite;
extern const OfxMultiThreadSuiteV1* gThreadSuite;
extern const OfxMessageSuiteV1* gMessageSuite;
// Version 2 of the message suite, only for its persistent messages; null on hosts without it.
extern const OfxMessageSuiteV2* gPersistentMessageSuite;
extern const OfxTimeLineSuiteV1* gTimeLineSuite;
extern const OfxParametricParameterSuiteV1* gParametricParameterSuite;
extern const OfxInteractSuiteV1* gInteractSuite;
extern const OfxDrawSuiteV1* gDrawSuite;

// OfxPlugin::setHost of every plug-in of the binary.
void setHost(OfxHost* host);

// Fetches the suites and reads the host description; throws
// Exception::HostInadequate when a required suite is missing.
void loadAction();
// Forgets the suites and the host description after the last unload.
void unloadAction();

// The effect instance stored in an instance handle's instance data; throws
// Exception::Suite(kOfxStatErrBadHandle) when there is none.
ImageEffect* retrieveImageEffectPointer(OfxImageEffectHandle handle);

// The status to hand to the host for the exception being handled. Call only
// inside a catch block.
OfxStatus statusOfCurrentException() noexcept;

// The standard's strings and the layer's enumerations. Unknown strings map
// to the "none" or "custom" value of each enumeration.
ContextEnum mapStrToContext(const std::string& s);
const char* mapContextToStr(ContextEnum context);
BitDepthEnum mapStrToBitDepth(const std::string& s);
const char* mapBitDepthToStr(BitDepthEnum depth);
PixelComponentEnum mapStrToPixelComponent(const std::string& s);
const char* mapPixelComponentToStr(PixelComponentEnum component);
PreMultiplicationEnum mapStrToPreMultiplication(const std::string& s);
FieldEnum mapStrToField(const std::string& s);
InstanceChangeReason mapStrToChangeReason(const std::string& s);
ParamTypeEnum mapStrToParamType(const std::string& s);
const char* mapParamTypeToStr(ParamTypeEnum type);
const char* mapRenderSafetyToStr(RenderSafetyEnum safety);
const char* mapStringTypeToStr(StringTypeEnum type);
const char* mapDoubleTypeToStr(DoubleTypeEnum type);
const char* mapMessageTypeToStr(MessageTypeEnum type);

}  // namespace Private
}  // namespace OFX
