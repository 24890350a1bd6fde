// Binary layout of the OpenFX C interface as a host built elsewhere sees it (LP64).
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "ofx/c/ofxDrawSuite.h"
#include "ofx/c/ofxGPURender.h"
#include "ofx/c/ofxImageEffect.h"
#include "ofx/c/ofxKeySyms.h"
#include "ofx/c/ofxMessage.h"
#include "ofx/c/ofxParametricParam.h"
#include "ofx/c/ofxProgress.h"
#include "ofx/c/ofxTimeLine.h"

extern "C" size_t ofxSizeSeenByC(int which);

namespace {

constexpr size_t kPtr = sizeof(void*);

struct SizeCase {
    const char* name;
    int cIndex;
    size_t cxxSize;
    size_t expected;
};

const SizeCase kSizes[] = {
    {"OfxHost", 0, sizeof(OfxHost), 2 * kPtr},
    {"OfxPlugin", 1, sizeof(OfxPlugin), 48},
    {"OfxPropertySuiteV1", 2, sizeof(OfxPropertySuiteV1), 18 * kPtr},
    {"OfxParameterSuiteV1", 3, sizeof(OfxParameterSuiteV1), 18 * kPtr},
    {"OfxImageEffectSuiteV1", 4, sizeof(OfxImageEffectSuiteV1), 13 * kPtr},
    {"OfxMemorySuiteV1", 5, sizeof(OfxMemorySuiteV1), 2 * kPtr},
    {"OfxMultiThreadSuiteV1", 6, sizeof(OfxMultiThreadSuiteV1), 9 * kPtr},
    {"OfxMessageSuiteV2", 7, sizeof(OfxMessageSuiteV2), 3 * kPtr},
    {"OfxProgressSuiteV2", 8, sizeof(OfxProgressSuiteV2), 3 * kPtr},
    {"OfxTimeLineSuiteV1", 9, sizeof(OfxTimeLineSuiteV1), 3 * kPtr},
    {"OfxInteractSuiteV1", 10, sizeof(OfxInteractSuiteV1), 3 * kPtr},
    {"OfxDrawSuiteV1", 11, sizeof(OfxDrawSuiteV1), 6 * kPtr},
    {"OfxParametricParameterSuiteV1", 12, sizeof(OfxParametricParameterSuiteV1), 7 * kPtr},
    {"OfxRectD", 13, sizeof(OfxRectD), 32},
    {"OfxDrawTextAlignment", 14, sizeof(OfxDrawTextAlignment), sizeof(int)},
    {"OfxMessageSuiteV1", 15, sizeof(OfxMessageSuiteV1), 1 * kPtr},
    {"OfxProgressSuiteV1", 16, sizeof(OfxProgressSuiteV1), 3 * kPtr},
    {"OfxRectI", 17, sizeof(OfxRectI), 16},
    {"OfxPointD", 18, sizeof(OfxPointD), 16},
    {"OfxRGBAColourF", 19, sizeof(OfxRGBAColourF), 16},
    {"offset of OfxPlugin::pluginIdentifier", 20, offsetof(OfxPlugin, pluginIdentifier), 16},
    {"offset of OfxPlugin::pluginVersionMinor", 21, offsetof(OfxPlugin, pluginVersionMinor), 28},
};

TEST(OfxAbi, RecordSizesAndOffsetsMatchTheStandardInCAndCxx) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cxxSize, c.expected);
        EXPECT_EQ(ofxSizeSeenByC(c.cIndex), c.expected);
    }
}

// Members a reordering would most likely move: the slot a host fills is fixed.
struct SlotCase {
    const char* name;
    size_t offset;
    size_t slot;
};

const SlotCase kSlots[] = {
    {"OfxPlugin::setHost", offsetof(OfxPlugin, setHost), 4},
    {"OfxPlugin::mainEntry", offsetof(OfxPlugin, mainEntry), 5},
    {"propSetPointerN", offsetof(OfxPropertySuiteV1, propSetPointerN), 4},
    {"propGetPointer", offsetof(OfxPropertySuiteV1, propGetPointer), 8},
    {"propGetDimension", offsetof(OfxPropertySuiteV1, propGetDimension), 17},
    {"paramGetValue", offsetof(OfxParameterSuiteV1, paramGetValue), 4},
    {"paramSetValue", offsetof(OfxParameterSuiteV1, paramSetValue), 8},
    {"paramGetNumKeys", offsetof(OfxParameterSuiteV1, paramGetNumKeys), 10},
    {"paramEditBegin", offsetof(OfxParameterSuiteV1, paramEditBegin), 16},
    {"clipGetImage", offsetof(OfxImageEffectSuiteV1, clipGetImage), 5},
    {"abort", offsetof(OfxImageEffectSuiteV1, abort), 8},
    {"mutexCreate", offsetof(OfxMultiThreadSuiteV1, mutexCreate), 4},
    {"setPersistentMessage", offsetof(OfxMessageSuiteV2, setPersistentMessage), 1},
    {"interactGetPropertySet", offsetof(OfxInteractSuiteV1, interactGetPropertySet), 2},
    {"setLineStipple", offsetof(OfxDrawSuiteV1, setLineStipple), 3},
    {"drawText", offsetof(OfxDrawSuiteV1, drawText), 5},
    {"parametricParamAddControlPoint", offsetof(OfxParametricParameterSuiteV1, parametricParamAddControlPoint), 4},
};

TEST(OfxAbi, SuiteFunctionsSitInTheStandardSlots) {
    for (const SlotCase& c : kSlots) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.offset, c.slot * kPtr);
    }
}

// Hosts match actions, suites and properties by their text, so a misspelt
// name compiles and links but is never recognised. Every name the support
// layer and the plug-in send or read, with its text in the standard.
struct NameCase {
    const char* macro;
    const char* value;
    const char* standard;
};

#define OFX_NAME(macro, text) {#macro, macro, text}

const NameCase kNames[] = {
    // The plug-in record and the suites.
    OFX_NAME(kOfxImageEffectPluginApi, "OfxImageEffectPluginAPI"),
    OFX_NAME(kOfxPropertySuite, "OfxPropertySuite"),
    OFX_NAME(kOfxImageEffectSuite, "OfxImageEffectSuite"),
    OFX_NAME(kOfxParameterSuite, "OfxParameterSuite"),
    OFX_NAME(kOfxMemorySuite, "OfxMemorySuite"),
    OFX_NAME(kOfxMultiThreadSuite, "OfxMultiThreadSuite"),
    OFX_NAME(kOfxMessageSuite, "OfxMessageSuite"),
    OFX_NAME(kOfxProgressSuite, "OfxProgressSuite"),
    OFX_NAME(kOfxTimeLineSuite, "OfxTimeLineSuite"),
    OFX_NAME(kOfxInteractSuite, "OfxInteractSuite"),
    OFX_NAME(kOfxDrawSuite, "OfxDrawSuite"),
    OFX_NAME(kOfxParametricParameterSuite, "OfxParametricParameterSuite"),
    // Actions.
    OFX_NAME(kOfxActionLoad, "OfxActionLoad"),
    OFX_NAME(kOfxActionUnload, "OfxActionUnload"),
    OFX_NAME(kOfxActionDescribe, "OfxActionDescribe"),
    OFX_NAME(kOfxImageEffectActionDescribeInContext, "OfxImageEffectActionDescribeInContext"),
    OFX_NAME(kOfxActionCreateInstance, "OfxActionCreateInstance"),
    OFX_NAME(kOfxActionDestroyInstance, "OfxActionDestroyInstance"),
    OFX_NAME(kOfxActionBeginInstanceChanged, "OfxActionBeginInstanceChanged"),
    OFX_NAME(kOfxActionInstanceChanged, "OfxActionInstanceChanged"),
    OFX_NAME(kOfxActionEndInstanceChanged, "OfxActionEndInstanceChanged"),
    OFX_NAME(kOfxImageEffectActionIsIdentity, "OfxImageEffectActionIsIdentity"),
    OFX_NAME(kOfxImageEffectActionGetClipPreferences, "OfxImageEffectActionGetClipPreferences"),
    OFX_NAME(kOfxImageEffectActionRender, "OfxImageEffectActionRender"),
    OFX_NAME(kOfxImageEffectActionBeginSequenceRender, "OfxImageEffectActionBeginSequenceRender"),
    OFX_NAME(kOfxImageEffectActionEndSequenceRender, "OfxImageEffectActionEndSequenceRender"),
    OFX_NAME(kOfxInteractActionDraw, "OfxInteractActionDraw"),
    OFX_NAME(kOfxInteractActionPenMotion, "OfxInteractActionPenMotion"),
    OFX_NAME(kOfxInteractActionPenDown, "OfxInteractActionPenDown"),
    OFX_NAME(kOfxInteractActionPenUp, "OfxInteractActionPenUp"),
    OFX_NAME(kOfxInteractActionKeyDown, "OfxInteractActionKeyDown"),
    OFX_NAME(kOfxInteractActionKeyUp, "OfxInteractActionKeyUp"),
    OFX_NAME(kOfxInteractActionKeyRepeat, "OfxInteractActionKeyRepeat"),
    OFX_NAME(kOfxInteractActionGainFocus, "OfxInteractActionGainFocus"),
    OFX_NAME(kOfxInteractActionLoseFocus, "OfxInteractActionLoseFocus"),
    OFX_NAME(kOfxActionOpenGLContextAttached, "OfxActionOpenGLContextAttached"),
    // The standard spells this one action's text with its leading "k".
    OFX_NAME(kOfxActionOpenGLContextDetached, "kOfxActionOpenGLContextDetached"),
    // Generic properties and their values.
    OFX_NAME(kOfxPropAPIVersion, "OfxPropAPIVersion"),
    OFX_NAME(kOfxPropName, "OfxPropName"),
    OFX_NAME(kOfxPropLabel, "OfxPropLabel"),
    OFX_NAME(kOfxPropShortLabel, "OfxPropShortLabel"),
    OFX_NAME(kOfxPropLongLabel, "OfxPropLongLabel"),
    OFX_NAME(kOfxPropVersion, "OfxPropVersion"),
    OFX_NAME(kOfxPropVersionLabel, "OfxPropVersionLabel"),
    OFX_NAME(kOfxPropPluginDescription, "OfxPropPluginDescription"),
    OFX_NAME(kOfxPropType, "OfxPropType"),
    OFX_NAME(kOfxPropTime, "OfxPropTime"),
    OFX_NAME(kOfxPropIsInteractive, "OfxPropIsInteractive"),
    OFX_NAME(kOfxPropInstanceData, "OfxPropInstanceData"),
    OFX_NAME(kOfxPropEffectInstance, "OfxPropEffectInstance"),
    OFX_NAME(kOfxPropChangeReason, "OfxPropChangeReason"),
    OFX_NAME(kOfxChangeUserEdited, "OfxChangeUserEdited"),
    OFX_NAME(kOfxChangePluginEdited, "OfxChangePluginEdited"),
    OFX_NAME(kOfxChangeTime, "OfxChangeTime"),
    OFX_NAME(kOfxTypeParameter, "OfxTypeParameter"),
    OFX_NAME(kOfxTypeClip, "OfxTypeClip"),
    // Contexts, depths, components, premultiplication and fields.
    OFX_NAME(kOfxImageEffectContextGenerator, "OfxImageEffectContextGenerator"),
    OFX_NAME(kOfxImageEffectContextFilter, "OfxImageEffectContextFilter"),
    OFX_NAME(kOfxImageEffectContextTransition, "OfxImageEffectContextTransition"),
    OFX_NAME(kOfxImageEffectContextPaint, "OfxImageEffectContextPaint"),
    OFX_NAME(kOfxImageEffectContextGeneral, "OfxImageEffectContextGeneral"),
    OFX_NAME(kOfxImageEffectContextRetimer, "OfxImageEffectContextRetimer"),
    OFX_NAME(kOfxBitDepthNone, "OfxBitDepthNone"),
    OFX_NAME(kOfxBitDepthByte, "OfxBitDepthByte"),
    OFX_NAME(kOfxBitDepthShort, "OfxBitDepthShort"),
    OFX_NAME(kOfxBitDepthHalf, "OfxBitDepthHalf"),
    OFX_NAME(kOfxBitDepthFloat, "OfxBitDepthFloat"),
    OFX_NAME(kOfxImageComponentNone, "OfxImageComponentNone"),
    OFX_NAME(kOfxImageComponentRGBA, "OfxImageComponentRGBA"),
    OFX_NAME(kOfxImageComponentRGB, "OfxImageComponentRGB"),
    OFX_NAME(kOfxImageComponentAlpha, "OfxImageComponentAlpha"),
    OFX_NAME(kOfxImageOpaque, "OfxImageOpaque"),
    OFX_NAME(kOfxImagePreMultiplied, "OfxImageAlphaPremultiplied"),
    OFX_NAME(kOfxImageUnPreMultiplied, "OfxImageAlphaUnPremultiplied"),
    OFX_NAME(kOfxImageFieldNone, "OfxFieldNone"),
    OFX_NAME(kOfxImageFieldBoth, "OfxFieldBoth"),
    OFX_NAME(kOfxImageFieldLower, "OfxFieldLower"),
    OFX_NAME(kOfxImageFieldUpper, "OfxFieldUpper"),
    OFX_NAME(kOfxImageFieldSingle, "OfxFieldSingle"),
    OFX_NAME(kOfxImageFieldDoubled, "OfxFieldDoubled"),
    // Effect descriptor, host and instance properties.
    OFX_NAME(kOfxImageEffectPropSupportedContexts, "OfxImageEffectPropSupportedContexts"),
    OFX_NAME(kOfxImageEffectPropSupportedPixelDepths, "OfxImageEffectPropSupportedPixelDepths"),
    OFX_NAME(kOfxImageEffectPropSupportedComponents, "OfxImageEffectPropSupportedComponents"),
    OFX_NAME(kOfxImageEffectPluginPropGrouping, "OfxImageEffectPluginPropGrouping"),
    OFX_NAME(kOfxImageEffectPluginPropSingleInstance, "OfxImageEffectPluginPropSingleInstance"),
    OFX_NAME(kOfxImageEffectPluginPropHostFrameThreading, "OfxImageEffectPluginPropHostFrameThreading"),
    OFX_NAME(kOfxImageEffectPluginPropFieldRenderTwiceAlways, "OfxImageEffectPluginPropFieldRenderTwiceAlways"),
    OFX_NAME(kOfxImageEffectPluginPropOverlayInteractV1, "OfxImageEffectPluginPropOverlayInteractV1"),
    OFX_NAME(kOfxImageEffectPluginRenderThreadSafety, "OfxImageEffectPluginRenderThreadSafety"),
    OFX_NAME(kOfxImageEffectRenderUnsafe, "OfxImageEffectRenderUnsafe"),
    OFX_NAME(kOfxImageEffectRenderInstanceSafe, "OfxImageEffectRenderInstanceSafe"),
    OFX_NAME(kOfxImageEffectRenderFullySafe, "OfxImageEffectRenderFullySafe"),
    OFX_NAME(kOfxImageEffectPropSupportsMultiResolution, "OfxImageEffectPropSupportsMultiResolution"),
    OFX_NAME(kOfxImageEffectPropSupportsTiles, "OfxImageEffectPropSupportsTiles"),
    OFX_NAME(kOfxImageEffectPropTemporalClipAccess, "OfxImageEffectPropTemporalClipAccess"),
    // The standard's text of this name lacks "Supports": hosts answer only to that text.
    OFX_NAME(kOfxImageEffectPropSupportsMultipleClipDepths, "OfxImageEffectPropMultipleClipDepths"),
    OFX_NAME(kOfxImageEffectPropSupportsMultipleClipPARs, "OfxImageEffectPropSupportsMultipleClipPARs"),
    OFX_NAME(kOfxImageEffectPropSupportsOverlays, "OfxImageEffectPropSupportsOverlays"),
    OFX_NAME(kOfxImageEffectPropSetableFrameRate, "OfxImageEffectPropSetableFrameRate"),
    OFX_NAME(kOfxImageEffectPropSetableFielding, "OfxImageEffectPropSetableFielding"),
    OFX_NAME(kOfxImageEffectHostPropIsBackground, "OfxImageEffectHostPropIsBackground"),
    OFX_NAME(kOfxImageEffectInstancePropSequentialRender, "OfxImageEffectInstancePropSequentialRender"),
    OFX_NAME(kOfxImageEffectPropContext, "OfxImageEffectPropContext"),
    OFX_NAME(kOfxImageEffectPropFrameRate, "OfxImageEffectPropFrameRate"),
    OFX_NAME(kOfxImageEffectPropFrameRange, "OfxImageEffectPropFrameRange"),
    OFX_NAME(kOfxImageEffectPropFrameStep, "OfxImageEffectPropFrameStep"),
    OFX_NAME(kOfxImageEffectFrameVarying, "OfxImageEffectFrameVarying"),
    // Render arguments, GPU rendering, clips and images.
    OFX_NAME(kOfxImageEffectPropRenderScale, "OfxImageEffectPropRenderScale"),
    OFX_NAME(kOfxImageEffectPropRenderWindow, "OfxImageEffectPropRenderWindow"),
    OFX_NAME(kOfxImageEffectPropFieldToRender, "OfxImageEffectPropFieldToRender"),
    OFX_NAME(kOfxImageEffectPropSequentialRenderStatus, "OfxImageEffectPropSequentialRenderStatus"),
    OFX_NAME(kOfxImageEffectPropInteractiveRenderStatus, "OfxImageEffectPropInteractiveRenderStatus"),
    OFX_NAME(kOfxImageEffectPropRenderQualityDraft, "OfxImageEffectPropRenderQualityDraft"),
    OFX_NAME(kOfxImageEffectPropCudaRenderSupported, "OfxImageEffectPropCudaRenderSupported"),
    OFX_NAME(kOfxImageEffectPropCudaEnabled, "OfxImageEffectPropCudaEnabled"),
    OFX_NAME(kOfxImageEffectPropCudaStreamSupported, "OfxImageEffectPropCudaStreamSupported"),
    OFX_NAME(kOfxImageEffectPropCudaStream, "OfxImageEffectPropCudaStream"),
    OFX_NAME(kOfxImageEffectPropOpenCLRenderSupported, "OfxImageEffectPropOpenCLRenderSupported"),
    OFX_NAME(kOfxImageEffectPropOpenCLEnabled, "OfxImageEffectPropOpenCLEnabled"),
    OFX_NAME(kOfxImageEffectPropOpenCLCommandQueue, "OfxImageEffectPropOpenCLCommandQueue"),
    OFX_NAME(kOfxImageEffectPropMetalRenderSupported, "OfxImageEffectPropMetalRenderSupported"),
    OFX_NAME(kOfxImageEffectPropMetalEnabled, "OfxImageEffectPropMetalEnabled"),
    OFX_NAME(kOfxImageEffectPropMetalCommandQueue, "OfxImageEffectPropMetalCommandQueue"),
    OFX_NAME(kOfxImageClipPropConnected, "OfxImageClipPropConnected"),
    OFX_NAME(kOfxImageClipPropOptional, "OfxImageClipPropOptional"),
    OFX_NAME(kOfxImageClipPropIsMask, "OfxImageClipPropIsMask"),
    OFX_NAME(kOfxImageEffectPropPixelDepth, "OfxImageEffectPropPixelDepth"),
    OFX_NAME(kOfxImageEffectPropComponents, "OfxImageEffectPropComponents"),
    OFX_NAME(kOfxImageEffectPropPreMultiplication, "OfxImageEffectPropPreMultiplication"),
    OFX_NAME(kOfxImagePropData, "OfxImagePropData"),
    OFX_NAME(kOfxImagePropBounds, "OfxImagePropBounds"),
    OFX_NAME(kOfxImagePropRegionOfDefinition, "OfxImagePropRegionOfDefinition"),
    OFX_NAME(kOfxImagePropRowBytes, "OfxImagePropRowBytes"),
    OFX_NAME(kOfxImagePropPixelAspectRatio, "OfxImagePropPixelAspectRatio"),
    OFX_NAME(kOfxImagePropField, "OfxImagePropField"),
    OFX_NAME(kOfxImagePropUniqueIdentifier, "OfxImagePropUniqueIdentifier"),
    // Parameters.
    OFX_NAME(kOfxParamTypeInteger, "OfxParamTypeInteger"),
    OFX_NAME(kOfxParamTypeDouble, "OfxParamTypeDouble"),
    OFX_NAME(kOfxParamTypeBoolean, "OfxParamTypeBoolean"),
    OFX_NAME(kOfxParamTypeChoice, "OfxParamTypeChoice"),
    OFX_NAME(kOfxParamTypeRGBA, "OfxParamTypeRGBA"),
    OFX_NAME(kOfxParamTypeRGB, "OfxParamTypeRGB"),
    OFX_NAME(kOfxParamTypeDouble2D, "OfxParamTypeDouble2D"),
    OFX_NAME(kOfxParamTypeInteger2D, "OfxParamTypeInteger2D"),
    OFX_NAME(kOfxParamTypeDouble3D, "OfxParamTypeDouble3D"),
    OFX_NAME(kOfxParamTypeInteger3D, "OfxParamTypeInteger3D"),
    OFX_NAME(kOfxParamTypeString, "OfxParamTypeString"),
    OFX_NAME(kOfxParamTypeCustom, "OfxParamTypeCustom"),
    OFX_NAME(kOfxParamTypeGroup, "OfxParamTypeGroup"),
    OFX_NAME(kOfxParamTypePage, "OfxParamTypePage"),
    OFX_NAME(kOfxParamTypePushButton, "OfxParamTypePushButton"),
    OFX_NAME(kOfxParamTypeParametric, "OfxParamTypeParametric"),
    OFX_NAME(kOfxParamPropType, "OfxParamPropType"),
    OFX_NAME(kOfxParamPropDefault, "OfxParamPropDefault"),
    OFX_NAME(kOfxParamPropMin, "OfxParamPropMin"),
    OFX_NAME(kOfxParamPropMax, "OfxParamPropMax"),
    OFX_NAME(kOfxParamPropDisplayMin, "OfxParamPropDisplayMin"),
    OFX_NAME(kOfxParamPropDisplayMax, "OfxParamPropDisplayMax"),
    OFX_NAME(kOfxParamPropIncrement, "OfxParamPropIncrement"),
    OFX_NAME(kOfxParamPropDigits, "OfxParamPropDigits"),
    OFX_NAME(kOfxParamPropHint, "OfxParamPropHint"),
    OFX_NAME(kOfxParamPropAnimates, "OfxParamPropAnimates"),
    OFX_NAME(kOfxParamPropSecret, "OfxParamPropSecret"),
    OFX_NAME(kOfxParamPropEnabled, "OfxParamPropEnabled"),
    OFX_NAME(kOfxParamPropParent, "OfxParamPropParent"),
    OFX_NAME(kOfxParamPropGroupOpen, "OfxParamPropGroupOpen"),
    OFX_NAME(kOfxParamPropPageChild, "OfxParamPropPageChild"),
    OFX_NAME(kOfxParamPropChoiceOption, "OfxParamPropChoiceOption"),
    OFX_NAME(kOfxParamPropDoubleType, "OfxParamPropDoubleType"),
    OFX_NAME(kOfxParamPropStringMode, "OfxParamPropStringMode"),
    OFX_NAME(kOfxParamPropStringFilePathExists, "OfxParamPropStringFilePathExists"),
    OFX_NAME(kOfxParamPropParametricDimension, "OfxParamPropParametricDimension"),
    OFX_NAME(kOfxParamPropParametricRange, "OfxParamPropParametricRange"),
    OFX_NAME(kOfxParamStringIsSingleLine, "OfxParamStringIsSingleLine"),
    OFX_NAME(kOfxParamStringIsMultiLine, "OfxParamStringIsMultiLine"),
    OFX_NAME(kOfxParamStringIsFilePath, "OfxParamStringIsFilePath"),
    OFX_NAME(kOfxParamStringIsDirectoryPath, "OfxParamStringIsDirectoryPath"),
    OFX_NAME(kOfxParamStringIsLabel, "OfxParamStringIsLabel"),
    OFX_NAME(kOfxParamStringIsRichTextFormat, "OfxParamStringIsRichTextFormat"),
    OFX_NAME(kOfxParamDoubleTypePlain, "OfxParamDoubleTypePlain"),
    OFX_NAME(kOfxParamDoubleTypeAngle, "OfxParamDoubleTypeAngle"),
    OFX_NAME(kOfxParamDoubleTypeScale, "OfxParamDoubleTypeScale"),
    OFX_NAME(kOfxParamDoubleTypeTime, "OfxParamDoubleTypeTime"),
    OFX_NAME(kOfxParamDoubleTypeAbsoluteTime, "OfxParamDoubleTypeAbsoluteTime"),
    OFX_NAME(kOfxParamDoubleTypeX, "OfxParamDoubleTypeX"),
    OFX_NAME(kOfxParamDoubleTypeXAbsolute, "OfxParamDoubleTypeXAbsolute"),
    OFX_NAME(kOfxParamDoubleTypeY, "OfxParamDoubleTypeY"),
    OFX_NAME(kOfxParamDoubleTypeYAbsolute, "OfxParamDoubleTypeYAbsolute"),
    OFX_NAME(kOfxParamDoubleTypeXY, "OfxParamDoubleTypeXY"),
    OFX_NAME(kOfxParamDoubleTypeXYAbsolute, "OfxParamDoubleTypeXYAbsolute"),
    OFX_NAME(kOfxParamHostPropSupportsCustomAnimation, "OfxParamHostPropSupportsCustomAnimation"),
    OFX_NAME(kOfxParamHostPropSupportsStringAnimation, "OfxParamHostPropSupportsStringAnimation"),
    OFX_NAME(kOfxParamHostPropSupportsBooleanAnimation, "OfxParamHostPropSupportsBooleanAnimation"),
    OFX_NAME(kOfxParamHostPropSupportsChoiceAnimation, "OfxParamHostPropSupportsChoiceAnimation"),
    OFX_NAME(kOfxParamHostPropSupportsCustomInteract, "OfxParamHostPropSupportsCustomInteract"),
    OFX_NAME(kOfxParamHostPropMaxParameters, "OfxParamHostPropMaxParameters"),
    OFX_NAME(kOfxParamHostPropMaxPages, "OfxParamHostPropMaxPages"),
    OFX_NAME(kOfxParamHostPropPageRowColumnCount, "OfxParamHostPropPageRowColumnCount"),
    // Messages and interacts; the key properties keep the "k" of the standard's text.
    OFX_NAME(kOfxMessageFatal, "OfxMessageFatal"),
    OFX_NAME(kOfxMessageError, "OfxMessageError"),
    OFX_NAME(kOfxMessageMessage, "OfxMessageMessage"),
    OFX_NAME(kOfxMessageLog, "OfxMessageLog"),
    OFX_NAME(kOfxMessageQuestion, "OfxMessageQuestion"),
    OFX_NAME(kOfxInteractPropPixelScale, "OfxInteractPropPixelScale"),
    OFX_NAME(kOfxInteractPropBackgroundColour, "OfxInteractPropBackgroundColour"),
    OFX_NAME(kOfxInteractPropPenPosition, "OfxInteractPropPenPosition"),
    OFX_NAME(kOfxInteractPropPenViewportPosition, "OfxInteractPropPenViewportPosition"),
    OFX_NAME(kOfxInteractPropPenPressure, "OfxInteractPropPenPressure"),
    OFX_NAME(kOfxInteractPropDrawContext, "OfxInteractPropDrawContext"),
    OFX_NAME(kOfxPropKeySym, "kOfxPropKeySym"),
    OFX_NAME(kOfxPropKeyString, "kOfxPropKeyString"),
};

#undef OFX_NAME

TEST(OfxAbi, NamesAreTheStandardTexts) {
    for (const NameCase& c : kNames) EXPECT_EQ(std::string(c.value), c.standard) << c.macro;
}

TEST(OfxAbi, StatusCodesAreTheStandardNumbers) {
    // The standard numbers its status codes 0 to 14 in this order.
    const int codes[] = {
        kOfxStatOK,
        kOfxStatFailed,
        kOfxStatErrFatal,
        kOfxStatErrUnknown,
        kOfxStatErrMissingHostFeature,
        kOfxStatErrUnsupported,
        kOfxStatErrExists,
        kOfxStatErrFormat,
        kOfxStatErrMemory,
        kOfxStatErrBadHandle,
        kOfxStatErrBadIndex,
        kOfxStatErrValue,
        kOfxStatReplyYes,
        kOfxStatReplyNo,
        kOfxStatReplyDefault,
    };
    for (int i = 0; i < int(sizeof(codes) / sizeof(codes[0])); ++i) EXPECT_EQ(codes[i], i);
    EXPECT_EQ(kOfxImageEffectPluginApiVersion, 1);
}

TEST(OfxAbi, EnumValuesHostsSend) {
    // Tap keys 1-4 and F1-F4, the draw primitives and text alignment arrive as plain ints.
    EXPECT_EQ(kOfxKey_1, 0x31);
    EXPECT_EQ(kOfxKey_4, 0x34);
    EXPECT_EQ(kOfxKey_F1, 0xFFBE);
    EXPECT_EQ(kOfxKey_F4, 0xFFC1);
    EXPECT_EQ(static_cast<int>(kOfxDrawPrimitiveEllipse), 5);
    EXPECT_EQ(static_cast<int>(kOfxStandardColourOverlayText), 6);
    EXPECT_EQ(static_cast<int>(kOfxDrawTextAlignmentCenterH), 3);
    EXPECT_EQ(static_cast<int>(kOfxDrawTextAlignmentCenterV), 0x14);
    EXPECT_EQ(kOfxStatErrImageFormat, 1000);
    EXPECT_EQ(kOfxStatReplyDefault, 14);
}

}  // namespace
