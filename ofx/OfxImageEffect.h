// Image-effect descriptors and instances, and the arguments of their actions.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "ofx/OfxClip.h"
#include "ofx/OfxParam.h"
#include "ofx/OfxParamDescriptor.h"
#include "ofx/OfxPropertySet.h"
#include "ofx/OfxTypes.h"
#include "ofx/c/ofxImageEffect.h"

namespace OFX {

class EffectOverlayDescriptor;

// Arguments of the render action. Default values describe a full-scale CPU
// render at time 0, so the record can also be made by hand.
struct RenderArguments {
    double time = 0.0;
    OfxPointD renderScale{1.0, 1.0};
    OfxRectI renderWindow{0, 0, 0, 0};
    FieldEnum fieldToRender = eFieldNone;
    bool sequentialRenderStatus = false;
    bool interactiveRenderStatus = false;
    bool renderQualityDraft = false;
    bool isEnabledOpenCLRender = false;
    bool isEnabledCudaRender = false;
    bool isEnabledMetalRender = false;
    void* pOpenCLCmdQ = nullptr;
    void* pCudaStream = nullptr;  // the host's cudaStream_t when CUDA rendering is enabled
    void* pMetalCmdQ = nullptr;
};

struct IsIdentityArguments {
    double time = 0.0;
    OfxRectI renderWindow{0, 0, 0, 0};
    OfxPointD renderScale{1.0, 1.0};
    FieldEnum fieldToRender = eFieldNone;
};

struct InstanceChangedArgs {
    InstanceChangeReason reason = eChangeUserEdit;
    double time = 0.0;
    OfxPointD renderScale{1.0, 1.0};
};

struct BeginSequenceRenderArguments {
    OfxRangeD frameRange{0.0, 0.0};
    double frameStep = 1.0;
    bool isInteractive = false;
    OfxPointD renderScale{1.0, 1.0};
    bool sequentialRenderStatus = false;
    bool interactiveRenderStatus = false;
};

struct EndSequenceRenderArguments {
    OfxRangeD frameRange{0.0, 0.0};
    double frameStep = 1.0;
    bool isInteractive = false;
    OfxPointD renderScale{1.0, 1.0};
    bool sequentialRenderStatus = false;
    bool interactiveRenderStatus = false;
};

// What the get-clip-preferences action may state about the output.
class ClipPreferencesSetter {
public:
    explicit ClipPreferencesSetter(OfxPropertySetHandle outArgs) : outArgs(outArgs) {}
    void setOutputFrameVarying(bool varying);
    // Whether anything was set; the action answers "default" otherwise.
    bool didSomething() const { return changed; }

private:
    PropertySet outArgs;
    bool changed = false;
};

// The effect as the describe and describe-in-context actions see it.
class ImageEffectDescriptor : public ParamSetDescriptor {
public:
    explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
    ~ImageEffectDescriptor() override;

    OfxImageEffectHandle getImageEffectHandle() const { return effectHandle; }
    PropertySet& getPropertySet() { return props; }

    void setLabel(const std::string& label);
    void setShortLabel(const std::string& label);
    void setLongLabel(const std::string& label);
    void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
    void setPluginGrouping(const std::string& grouping);
    void setPluginDescription(const std::string& description);

    void addSupportedContext(ContextEnum context);
    void addSupportedBitDepth(BitDepthEnum depth);
    void setSingleInstance(bool v);
    void setHostFrameThreading(bool v);
    void setSupportsMultiResolution(bool v);
    void setSupportsTiles(bool v);
    void setTemporalClipAccess(bool v);
    void setRenderTwiceAlways(bool v);
    void setSupportsMultipleClipDepths(bool v);
    void setSupportsMultipleClipPARs(bool v);
    void setRenderThreadSafety(RenderSafetyEnum safety);
    void setSequentialRender(bool v);
    // Throws when the host does not know the property (hosts before API 1.4).
    void setNoSpatialAwareness(bool v);

    // GPU rendering modes, declared to the host as "true" or "false".
    void setSupportsOpenCLRender(bool v);
    void setSupportsCudaRender(bool v);
    void setSupportsCudaStream(bool v);
    void setSupportsMetalRender(bool v);

    // Takes ownership of the descriptor and gives the host its entry point.
    void setOverlayInteractDescriptor(EffectOverlayDescriptor* desc);

    // Defines an input or output clip; throws when the host refuses.
    ClipDescriptor* defineClip(const std::string& name);

private:
    OfxImageEffectHandle effectHandle;
    PropertySet props;
    std::map<std::string, std::unique_ptr<ClipDescriptor>> definedClips;
    std::unique_ptr<EffectOverlayDescriptor> overlayDescriptor;
};

// One effect instance of the host. The support layer creates it through the
// factory at the create-instance action and deletes it at destroy-instance.
class ImageEffect {
public:
    explicit ImageEffect(OfxImageEffectHandle handle);
    virtual ~ImageEffect();
    ImageEffect(const ImageEffect&) = delete;
    ImageEffect& operator=(const ImageEffect&) = delete;

    // The actions; each default answers "not handled".
    virtual void render(const RenderArguments& args) = 0;
    virtual void beginSequenceRender(const BeginSequenceRenderArguments& args);
    virtual void endSequenceRender(const EndSequenceRenderArguments& args);
    // True when the frame is a copy of identityClip at identityTime.
    virtual bool isIdentity(const IsIdentityArguments& args, Clip*& identityClip, double& identityTime);
    virtual void getClipPreferences(ClipPreferencesSetter& clipPreferences);
    virtual void beginChanged(InstanceChangeReason reason);
    virtual void changedParam(const InstanceChangedArgs& args, const std::string& paramName);
    virtual void changedClip(const InstanceChangedArgs& args, const std::string& clipName);
    virtual void endChanged(InstanceChangeReason reason);

    OfxImageEffectHandle getHandle() const { return effectHandle; }
    PropertySet& getPropertySet() { return props; }
    ContextEnum getContext() const { return context; }
    double getFrameRate() const;
    // True when the host asks the render in progress to stop.
    bool abort() const;

    // Clips and parameters are fetched once and owned by the instance; a
    // name the host does not know throws Exception::Suite (and is not asked
    // for again), a parameter of another kind Exception::TypeRequest. Safe to
    // call from several threads; no lock is held while the host is asked.
    Clip* fetchClip(const std::string& name);
    bool paramExists(const std::string& name);
    DoubleParam* fetchDoubleParam(const std::string& name);
    IntParam* fetchIntParam(const std::string& name);
    BooleanParam* fetchBooleanParam(const std::string& name);
    ChoiceParam* fetchChoiceParam(const std::string& name);
    RGBParam* fetchRGBParam(const std::string& name);
    RGBAParam* fetchRGBAParam(const std::string& name);
    Double2DParam* fetchDouble2DParam(const std::string& name);
    Double3DParam* fetchDouble3DParam(const std::string& name);
    StringParam* fetchStringParam(const std::string& name);
    PushButtonParam* fetchPushButtonParam(const std::string& name);

    // One undoable step for the host; throws when the host refuses.
    void beginEditBlock(const std::string& name);
    void endEditBlock();

    // Shows a message through the host's message suite; eMessageReplyFailed
    // when the host has none. The text is never used as a format.
    MessageReplyEnum sendMessage(MessageTypeEnum type, const std::string& id, const std::string& message);

    // A message that stays on the instance (no dialog) until cleared; false when the host
    // offers no persistent messages or refuses. The text is never used as a format.
    bool setPersistentMessage(MessageTypeEnum type, const std::string& id, const std::string& message);
    bool clearPersistentMessage();

    // First and last time of the host's timeline; throws without a time-line suite.
    void timeLineGetBounds(double& t1, double& t2) const;

private:
    template <class T>
    T* fetchParam(const std::string& name, ParamTypeEnum type);
    // Adds the name to the unknown ones (under fetchMutex) when the host answered it as unknown.
    void rememberIfUnknown(OfxStatus status, std::set<std::string>& unknown, const std::string& name);
    // The stored parameter as the kind asked for; throws when it is of another kind.
    template <class T>
    static T* keptParam(Param& kept, ParamTypeEnum type);

    OfxImageEffectHandle effectHandle;
    PropertySet props;
    OfxParamSetHandle paramSetHandle = nullptr;
    ContextEnum context = eContextNone;
    // Guards the maps and sets below; never held while the host is asked.
    std::mutex fetchMutex;
    std::map<std::string, std::unique_ptr<Clip>> fetchedClips;
    std::map<std::string, std::unique_ptr<Param>> fetchedParams;
    // Names the host answered as unknown.
    std::set<std::string> unknownClips;
    std::set<std::string> unknownParams;
};

}  // namespace OFX
