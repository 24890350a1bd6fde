// In-process OpenFX host for tests: loads a plug-in binary and drives it through its real entry points.
//
// Usage:
//
//   testhost::Host host(testhost::HostIdentity::resolve());   // pick the host profile
//   host.load();                              // dlopen the test bundle, setHost, Load action
//   host.describe();                          // Describe action; host.described() records it
//   host.describeInContext(kOfxImageEffectContextFilter);
//   const testhost::Effect& d = host.contextDescriptor(kOfxImageEffectContextFilter);
//   d.param("Blend")->props().getDouble(kOfxParamPropDefault);   // inspect what was described
//
//   auto inst = host.createInstance(kOfxImageEffectContextFilter);  // CreateInstance action
//   inst->clip("Source").setImage(testhost::Image::rgbaFloat(64, 32, {0.5f, 0.25f, 0.f, 1.f}));
//   inst->setParam("Blend", 0.5);             // begin/instance-changed/end, reason user edit
//   OfxStatus st = inst->render(testhost::RenderRequest{});  // Render action at time 0
//   const testhost::Image& out = inst->output();
//
// Everything the plug-in does through the suites lands in records that tests read: messages,
// progress, draw calls, edit blocks, the instance-changed notifications sent, rejected property
// writes and protocol errors (bad handles, unbalanced edit blocks, images never released).
//
// The host identity decides the host property set (name, version, overlay and GPU flags) and
// which suites and properties the host offers. Property sets of descriptors, instances, clips,
// parameters and images are strict: a plug-in can only write the standard properties of that
// object (anything else is refused with kOfxStatErrUnknown and recorded), like a real host.
//
// The plug-in binary stays loaded for the rest of the process once opened, as OpenFX plug-ins
// keep process-wide state; the suites and the OfxHost record have process lifetime too and
// route to the Host object alive at the time. Only one Host may exist at a time.
//
// Suites run single-threaded: the multi-thread suite runs the worker function for every index
// on the calling thread. Suite calls are serialised by one host lock that is never held across
// an action, so several threads may render one instance at once, each with its own request:
// an image belongs to the render on whose thread it was fetched, and each render releases only
// its own. output() is the output of whichever render finished last.
//
// A host that locks its project for user edits is one switch away
// (setHoldLockAcrossInstanceChanges): the instance-changed actions then run under a project lock
// that every thread's parameter and clip suite calls also take (handle lookups, value reads and
// writes, the properties of parameters and clips), so a render that reads a value or writes a
// dropdown's options waits for the user's change to end. Off by default.
//
// The plug-in's value writes are echoed back as instance changes when the action of the thread
// that made them ends (its outermost one), whatever other threads are doing; writes made outside
// any action wait for the next action on their instance to end. Or, as hosts built on the OpenFX
// support library do (setAnswerPluginWritesInsideTheWrite), each write is answered from inside
// the parameter suite call that made it, on the writing thread, before the call returns; writes
// made on a thread inside a render action still wait for that action to end.
//
// CUDA renders (RenderRequest::cuda, on identities that offer CUDA) hand the plug-in device
// images allocated with the cudaMalloc it links (the CPU stand-in in the test build) and copy the
// output back. The output buffer starts as NaN, so pixels the plug-in never writes show.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ofx/c/ofxCore.h"
#include "ofx/c/ofxDrawSuite.h"
#include "ofx/c/ofxGPURender.h"
#include "ofx/c/ofxImageEffect.h"
#include "ofx/c/ofxInteract.h"
#include "ofx/c/ofxKeySyms.h"
#include "ofx/c/ofxParam.h"
#include "ofx/c/ofxParametricParam.h"
#include "ofx/c/ofxPixels.h"
#include "ofx/c/ofxProperty.h"

namespace testhost {

namespace detail {
struct InteractObject;
}

// Path of the test build of the plug-in (the executable inside the test bundle).
std::string defaultBundleBinary();

enum class PropType { Int, Double, String, Pointer };

// A property set: named properties, each of one type and any number of dimensions.
// Host-side accessors never refuse; the plug-in reaches the set through the property suite,
// which applies the strict rules.
class PropertySet {
public:
    PropertySet(std::string what, bool strict);
    ~PropertySet();
    PropertySet(const PropertySet&) = delete;
    PropertySet& operator=(const PropertySet&) = delete;

    // Declares a standard property with its defaults; fixed dimension unless variable is set.
    void declareInt(const std::string& name, std::vector<int> defaults, bool variable = false);
    void declareDouble(const std::string& name, std::vector<double> defaults, bool variable = false);
    void declareString(const std::string& name, std::vector<std::string> defaults, bool variable = false);
    void declarePointer(const std::string& name, std::vector<void*> defaults, bool variable = false);
    // Copies every property (values, defaults and rules) of another set.
    void copyFrom(const PropertySet& other);

    bool has(const std::string& name) const;
    int dimension(const std::string& name) const;  // -1 when absent
    PropType type(const std::string& name) const;  // throws when absent
    std::vector<std::string> names() const;

    // Getters throw std::out_of_range naming the property when it or the index is missing.
    int getInt(const std::string& name, int index = 0) const;
    double getDouble(const std::string& name, int index = 0) const;
    std::string getString(const std::string& name, int index = 0) const;
    void* getPointer(const std::string& name, int index = 0) const;
    std::vector<int> getInts(const std::string& name) const;
    std::vector<double> getDoubles(const std::string& name) const;
    std::vector<std::string> getStrings(const std::string& name) const;

    // Host-side setters: declare the property (variable dimension) when it is missing.
    void setInt(const std::string& name, int value, int index = 0);
    void setDouble(const std::string& name, double value, int index = 0);
    void setString(const std::string& name, const std::string& value, int index = 0);
    void setPointer(const std::string& name, void* value, int index = 0);
    void setInts(const std::string& name, const std::vector<int>& values);
    void setDoubles(const std::string& name, const std::vector<double>& values);
    void setStrings(const std::string& name, const std::vector<std::string>& values);
    // Replaces a string property's values and hands back the old ones, their texts where they
    // were (a pointer handed out into them stays valid while the caller keeps them).
    std::vector<std::string> exchangeStrings(const std::string& name, std::vector<std::string> values);

    // Properties the plug-in may read but never write.
    void makeReadOnly(const std::string& name);
    void makeAllReadOnly();

    const std::string& what() const { return what_; }
    bool strict() const { return strict_; }
    OfxPropertySetHandle handle() const;

    struct Property;

private:
    friend struct PropertyAccess;
    std::string what_;
    bool strict_;
    std::map<std::string, std::unique_ptr<Property>> props_;
    std::set<std::string> readOnly_;
    bool allReadOnly_ = false;
};

// One parameter value: doubles for double, 2D/3D double and colour parameters, ints for
// integer, 2D/3D integer, boolean and choice parameters, text for string and custom ones.
struct ParamValue {
    std::vector<double> d;
    std::vector<int> i;
    std::string s;
};

// A parameter descriptor or instance.
class Effect;

class Param {
public:
    Param(const std::string& name, const std::string& type, bool instance);
    ~Param();
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    const std::string& name() const { return name_; }
    const std::string& type() const { return type_; }
    PropertySet& props() { return props_; }
    const PropertySet& props() const { return props_; }

    bool hasValue() const;      // false for groups, pages and push buttons
    int valueCount() const;     // number of components of the value
    bool isDoubleValued() const;
    bool isStringValued() const;

    // The value at a time: the static value without keys, else interpolated between keys
    // (linear for doubles, the earlier key for everything else).
    ParamValue valueAt(double time) const;
    const ParamValue& staticValue() const { return value_; }
    void setStaticValue(const ParamValue& v);
    const std::map<double, ParamValue>& keys() const { return keys_; }
    void setKey(double time, const ParamValue& v);
    bool deleteKey(double time);
    void deleteAllKeys();

    // Makes the plug-in's reads of this parameter's value fail, as with a host parameter that
    // cannot be fetched.
    void setFailValueReads(bool fail) { failValueReads_ = fail; }
    bool failValueReads() const { return failValueReads_; }

    // Parametric parameters: one list of (position, value) control points per curve.
    std::vector<std::vector<std::pair<double, double>>>& curves() { return curves_; }

    OfxParamHandle handle() const;
    Effect* owner() const { return owner_; }

private:
    friend class Effect;
    friend struct ParamAccess;
    void refreshAnimatingFlag();
    Effect* owner_ = nullptr;
    std::string name_;
    std::string type_;
    PropertySet props_;
    ParamValue value_;
    std::map<double, ParamValue> keys_;
    std::vector<std::vector<std::pair<double, double>>> curves_;
    std::vector<std::unique_ptr<std::string>> heldStrings_;  // texts handed to the plug-in
    bool failValueReads_ = false;
};

// A float/byte/short RGBA or alpha image in host memory; bounds in pixels, rows bottom-up.
struct Image {
    OfxRectI bounds{0, 0, 0, 0};
    std::string depth = kOfxBitDepthFloat;
    std::string components = kOfxImageComponentRGBA;
    std::string premultiplication = kOfxImagePreMultiplied;
    double pixelAspectRatio = 1.0;
    int rowBytes = 0;
    std::vector<unsigned char> data;

    static Image rgbaFloat(int width, int height, std::array<float, 4> fill);
    static Image rgbaFloat(int width, int height, const std::function<std::array<float, 4>(int x, int y)>& fill);
    static Image withFormat(const OfxRectI& bounds, const std::string& depth, const std::string& components);

    int width() const { return bounds.x2 - bounds.x1; }
    int height() const { return bounds.y2 - bounds.y1; }
    int componentCount() const;
    int bytesPerComponent() const;
    bool empty() const { return data.empty(); }
    // Pixel at absolute coordinates (x1 <= x < x2, y1 <= y < y2); float RGBA images only.
    float* pixel(int x, int y);
    const float* pixel(int x, int y) const;
};

// A clip descriptor or instance. Instances get their images from the test.
class Clip {
public:
    Clip(const std::string& name, bool instance);
    ~Clip();
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    const std::string& name() const { return name_; }
    PropertySet& props() { return props_; }
    const PropertySet& props() const { return props_; }

    // Input clips: the image served at every time, or at one time.
    void setImage(const Image& image);
    void setImageAt(double time, const Image& image);
    void setConnected(bool connected);
    bool connected() const;
    // The image fetched at a time; null when none (output clips are served by the host).
    const Image* imageAt(double time) const;

    OfxImageClipHandle handle() const;

private:
    friend class Instance;
    friend class Effect;
    friend struct ClipAccess;
    Effect* owner_ = nullptr;
    std::string name_;
    PropertySet props_;
    std::unique_ptr<Image> image_;
    std::map<double, Image> imagesAtTime_;
};

// The object behind an OfxImageEffectHandle: a descriptor (describe, describe in context)
// or an instance. Parameters and clips keep their definition order.
class Effect {
public:
    Effect(const std::string& what, bool instance);
    virtual ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    PropertySet& props() { return props_; }
    const PropertySet& props() const { return props_; }
    PropertySet& paramSetProps() { return paramSetProps_; }

    const std::vector<std::string>& paramNames() const { return paramOrder_; }
    Param* param(const std::string& name);
    const Param* param(const std::string& name) const;
    const std::vector<std::string>& clipNames() const { return clipOrder_; }
    Clip* findClip(const std::string& name);
    const Clip* findClip(const std::string& name) const;
    // Children of a group parameter, in definition order.
    std::vector<std::string> childrenOf(const std::string& group) const;

    bool isInstance() const { return instance_; }
    OfxImageEffectHandle handle() const;
    OfxParamSetHandle paramSetHandle() const;

    // Used by the host while building descriptors and instances.
    Param& addParam(const std::string& name, const std::string& type);
    Clip& addClip(const std::string& name);

    struct ParamSetTag;

private:
    bool instance_;
    PropertySet props_;
    PropertySet paramSetProps_;
    std::unique_ptr<ParamSetTag> paramSetTag_;
    std::map<std::string, std::unique_ptr<Param>> params_;
    std::vector<std::string> paramOrder_;
    std::map<std::string, std::unique_ptr<Clip>> clips_;
    std::vector<std::string> clipOrder_;
};

// Identity and capabilities the host reports; one factory per host profile.
struct HostIdentity {
    std::string name = "org.quorvel.testhost";
    std::string label = "Quorvel Test Host";
    std::string versionLabel = "1.0";
    int versionMajor = 1, versionMinor = 0, versionMicro = 0;
    int apiVersionMajor = 1, apiVersionMinor = 4;
    bool supportsOverlays = true;
    bool supportsCudaRender = false;
    bool supportsCudaStream = false;
    bool supportsOpenCLRender = false;
    bool supportsMetalRender = false;
    bool supportsCustomInteract = false;
    int maxPages = 0;           // 0: the host shows no pages
    int pageRows = 0, pageColumns = 0;
    bool isBackground = false;
    // Suites fetchSuite answers with NULL (by suite name, every version).
    std::set<std::string> withheldSuites;
    // Properties every strict set refuses, as a host that does not know them.
    std::set<std::string> rejectedProperties;

    static HostIdentity resolve();
    static HostIdentity flame();
    static HostIdentity nuke();
    static HostIdentity fusion();
    static HostIdentity generic();
};

struct MessageRecord {
    const void* handle;
    std::string type;
    std::string id;
    std::string text;
    bool persistent;
};

struct ProgressRecord {
    std::string call;  // "start", "update", "end"
    std::string label;
    double value;
};

struct DrawRecord {
    std::string call;  // "getColour", "setColour", "setLineWidth", "setLineStipple", "draw", "drawText"
    int standardColour = -1;
    OfxRGBAColourF colour{0, 0, 0, 0};
    float lineWidth = 0;
    int stipple = -1;
    int primitive = -1;
    std::vector<OfxPointD> points;
    std::string text;
    int alignment = 0;
};

struct EditBlockRecord {
    std::string name;
    std::vector<std::string> changedParams;  // values written while the block was open
    bool closed = false;
};

struct ChangeRecord {
    std::string what;    // parameter or clip name
    std::string type;    // kOfxTypeParameter or kOfxTypeClip
    std::string reason;  // kOfxChangeUserEdited, kOfxChangePluginEdited, kOfxChangeTime
    double time;
    OfxStatus status;    // what the instance-changed action returned
};

struct ClipPreferences {
    OfxStatus status = kOfxStatOK;
    std::map<std::string, std::string> components, depth;
    std::map<std::string, double> pixelAspectRatio;
    double frameRate = 0;
    std::string fieldOrder;
    std::string premultiplication;
    int continuousSamples = 0;
    int frameVarying = 0;
};

struct IdentityResult {
    OfxStatus status = kOfxStatReplyDefault;
    std::string clip;  // set when status is kOfxStatOK
    double time = 0;
};

struct RenderRequest {
    double time = 0;
    // Empty window: the whole output region (the Source image bounds, else the project).
    OfxRectI window{0, 0, 0, 0};
    double renderScaleX = 1, renderScaleY = 1;
    std::string field = kOfxImageFieldNone;
    bool sequential = false;
    bool interactive = false;
    bool draft = false;
    // Device images through the CUDA stand-in: sources are copied to device memory, the
    // output is allocated there and copied back after the action.
    bool cuda = false;
    void* cudaStream = nullptr;
    // Bytes added to every row of the output image, as hosts with aligned rows hand out.
    int outputExtraRowBytes = 0;
    bool openCL = false;
    bool metal = false;
};

struct PenEvent {
    double x = 0, y = 0;              // canonical coordinates
    double viewportX = 0, viewportY = 0;
    double pressure = 1;
    double time = 0;
};

class Host;

// One effect instance created through the CreateInstance action.
class Instance : public Effect {
public:
    ~Instance() override;  // sends DestroyInstance

    const std::string& context() const { return context_; }
    Clip& clip(const std::string& name);  // throws std::out_of_range when absent

    // Parameter edits as a user makes them: BeginInstanceChanged, InstanceChanged (reason
    // user edited, at the current time), EndInstanceChanged. Returns the InstanceChanged status.
    OfxStatus setParam(const std::string& name, double value);
    OfxStatus setParam(const std::string& name, int value);
    OfxStatus setParam(const std::string& name, bool value);
    OfxStatus setParam(const std::string& name, const char* value);
    OfxStatus setParam(const std::string& name, const std::string& value);
    OfxStatus setParam(const std::string& name, const std::vector<double>& value);
    OfxStatus setParamValue(const std::string& name, const ParamValue& value);
    // A key as the user sets one (value at a time), with the same notifications.
    OfxStatus setParamKey(const std::string& name, double time, const ParamValue& value);
    // Presses a push button.
    OfxStatus pressButton(const std::string& name);
    // Sends an instance change for a parameter or clip without changing anything.
    OfxStatus notifyChanged(const std::string& name, const std::string& type, const std::string& reason);

    // Empties a choice parameter's options, as hosts that drop a dropdown's run-time options
    // do; renders may run meanwhile. Like such a host, the test host keeps the option texts it
    // handed out before the drop readable until it goes away (the drop retires them instead of
    // freeing them), so a render reading a text just then is no race of the plug-in's. The
    // plug-in's own option writes change the texts in place, so two threads of the plug-in
    // meeting on one dropdown still show.
    void dropChoiceOptions(const std::string& name);
    // The number of options a choice parameter shows, and the options themselves; under the
    // host lock, so renders may run.
    int choiceOptionCount(const std::string& name) const;
    std::vector<std::string> choiceOptions(const std::string& name) const;

    double paramDouble(const std::string& name, int component = 0) const;
    int paramInt(const std::string& name, int component = 0) const;
    bool paramBool(const std::string& name) const;
    std::string paramString(const std::string& name) const;

    // The host's current time (the time line suite and parameter reads without a time).
    double time() const { return time_; }
    void setTime(double t) { time_ = t; }
    void setTimeBounds(double first, double last);
    double firstTime() const { return firstTime_; }
    double lastTime() const { return lastTime_; }

    // Actions.
    OfxStatus render(const RenderRequest& request);
    OfxStatus beginSequenceRender(double first, double last, const RenderRequest& request);
    OfxStatus endSequenceRender(double first, double last, const RenderRequest& request);
    IdentityResult isIdentity(const RenderRequest& request);
    ClipPreferences getClipPreferences();
    OfxStatus getRegionOfDefinition(double time, OfxRectD& rod);
    OfxStatus purgeCaches();
    OfxStatus syncPrivateData();
    // Output image of the last render.
    const Image& output() const { return output_; }

    // Overlay interact: created with the instance when the effect has one and the host
    // supports overlays.
    bool hasOverlay() const;
    PropertySet* overlayProps();
    OfxStatus overlayDraw(double time = 0);
    OfxStatus penDown(const PenEvent& pen);
    OfxStatus penMotion(const PenEvent& pen);
    OfxStatus penUp(const PenEvent& pen);
    OfxStatus keyDown(int keySym, const std::string& keyString, double time = 0);
    OfxStatus keyUp(int keySym, const std::string& keyString, double time = 0);
    OfxStatus keyRepeat(int keySym, const std::string& keyString, double time = 0);
    OfxStatus gainFocus(double time = 0);
    OfxStatus loseFocus(double time = 0);
    // Pixel scale, viewport size and background colour the overlay actions report.
    void setOverlayView(double pixelScaleX, double pixelScaleY, double viewportW, double viewportH);

    // Notifications the host sent, in order, and the edit blocks the plug-in opened.
    const std::vector<ChangeRecord>& changes() const { return changes_; }
    const std::vector<EditBlockRecord>& editBlocks() const { return editBlocks_; }
    bool editBlockOpen() const { return openEditBlock_ >= 0; }
    // Persistent message of the instance (message suite V2), empty when cleared.
    const MessageRecord* persistentMessage() const;

    OfxStatus creationStatus() const { return creationStatus_; }

private:
    friend class Host;
    friend struct InstanceAccess;
    friend struct ClipAccess;
    struct FetchedImage;
    // What one render in progress asked for; it lives on the stack of the thread running it.
    struct RenderInFlight {
        const Instance* instance = nullptr;
        bool cuda = false;
        OfxRectI window{0, 0, 0, 0};
        double scaleX = 1, scaleY = 1;
        int extraRowBytes = 0;
    };
    // The render of this instance the calling thread is running; null outside one. A render
    // action makes its suite calls on the thread that called it.
    const RenderInFlight* renderOnThisThread() const;
    static thread_local const RenderInFlight* threadRender_;
    Instance(Host& host, const std::string& context);
    Param& requireParam(const std::string& name);
    const Param& requireParam(const std::string& name) const;
    OfxStatus changeParamAsUser(const std::string& name, const ParamValue& value);
    OfxStatus sendChange(const std::string& name, const std::string& type, const std::string& reason,
                         double time);
    OfxStatus interactAction(const char* action, double time, const std::function<void(PropertySet&)>& fill);
    OfxRectI defaultRegion(double time) const;
    void addGpuArgs(PropertySet& args, const RenderRequest& request) const;
    // Releases the images fetched for one render (null: every image still held).
    void releaseImagesOf(const RenderInFlight* render);
    void captureOutput(FetchedImage& image);
    void reuseSpareBuffers(FetchedImage& image);
    void keepSpareBuffers(FetchedImage& image);
    void freeSpareBuffers();
    void createOverlay();

    Host* host_;
    std::string context_;
    double time_ = 0;
    double firstTime_ = 0, lastTime_ = 100;
    Image output_;
    std::vector<ChangeRecord> changes_;
    std::vector<EditBlockRecord> editBlocks_;
    int openEditBlock_ = -1;
    // The plug-in's writes made outside any action, answered when the next action on the
    // instance ends.
    std::vector<std::string> pendingPluginEdits_;
    std::unique_ptr<MessageRecord> persistent_;
    OfxStatus creationStatus_ = kOfxStatFailed;
    int rendersInFlight_ = 0;
    struct Overlay;
    std::unique_ptr<Overlay> overlay_;
    double pixelScaleX_ = 1, pixelScaleY_ = 1, viewportW_ = 1920, viewportH_ = 1080;
    std::vector<std::unique_ptr<FetchedImage>> fetched_;
    // Like a real host's frame cache, the memory of a released image is handed out again for
    // the next image of the same clip and size, so its address stays put from frame to frame
    // (whatever the allocator does) and the plug-in's caches keyed by address can be tested.
    struct SpareBuffers {
        std::vector<unsigned char> host;
        void* device = nullptr;
        size_t deviceBytes = 0;
    };
    std::map<std::string, SpareBuffers> spares_;
};

class Host {
public:
    explicit Host(HostIdentity identity = HostIdentity::generic());
    ~Host();  // sends Unload when loaded
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Opens the binary, checks OfxGetNumberOfPlugins/OfxGetPlugin, calls setHost and the Load
    // action of plug-in pluginIndex. Throws std::runtime_error with the reason on failure.
    void load(const std::string& binaryPath = defaultBundleBinary(), int pluginIndex = 0);
    int pluginCount() const { return pluginCount_; }
    // Closes the binary (dlclose) when this host unloads it, as hosts that rescan their plug-ins
    // do, instead of keeping it open for the process. Set before load().
    void setCloseAtUnload(bool close) { closeAtUnload_ = close; }
    const OfxPlugin* plugin() const { return plugin_; }
    OfxStatus loadStatus() const { return loadStatus_; }

    OfxStatus describe();
    OfxStatus describeInContext(const std::string& context);
    const Effect& described() const;  // throws before describe
    const Effect& contextDescriptor(const std::string& context) const;  // throws when absent

    // Describes first when needed. Returns null when CreateInstance fails (see lastStatus()).
    std::unique_ptr<Instance> createInstance(const std::string& context);
    OfxStatus lastStatus() const { return lastStatus_; }

    // Sends any action straight to the plug-in.
    OfxStatus callAction(const char* action, const void* handle, PropertySet* inArgs, PropertySet* outArgs);

    const HostIdentity& identity() const { return identity_; }
    PropertySet& hostProps() { return *hostProps_; }
    // Project size in pixels that instances report and that renders without a source use.
    void setProjectSize(int width, int height);
    int projectWidth() const { return projectW_; }
    int projectHeight() const { return projectH_; }

    // Records.
    const std::vector<MessageRecord>& messages() const { return messages_; }
    const std::vector<ProgressRecord>& progress() const { return progress_; }
    const std::vector<DrawRecord>& drawCalls() const { return drawCalls_; }
    void clearDrawCalls() { drawCalls_.clear(); }
    const std::vector<std::string>& protocolErrors() const { return protocolErrors_; }
    const std::vector<std::string>& rejectedPropertyWrites() const { return rejectedWrites_; }
    const std::vector<std::string>& fetchedSuites() const { return fetchedSuites_; }
    int interactRedraws() const { return redraws_; }
    size_t liveMemoryBlocks() const;

    // Whether values the plug-in writes are echoed back as instance changes (reason plug-in
    // edited) once its action returns, as hosts do; on by default.
    void setNotifyPluginEdits(bool notify) { notifyPluginEdits_ = notify; }
    // Whether those instance changes are sent from inside the write instead: before the
    // parameter suite call that wrote the value returns, on the writing thread, with no lock of
    // the host's held, as hosts built on the OpenFX support library do. Writes made on a thread
    // inside a render action still wait for that action to end. Off by default, unless the
    // environment sets QUORVEL_TESTHOST_ANSWER_INSIDE_WRITES=1 (to run a whole suite this way).
    void setAnswerPluginWritesInsideTheWrite(bool inside) { answerInsideWrites_ = inside; }

    // Whether parameter writes made during a render are refused (kOfxStatFailed), as some hosts
    // refuse them: value writes and writes or resets of a parameter instance's properties (its
    // options, its secret flag). Off by default. Each refused write is recorded.
    void setRefuseParamWritesDuringRender(bool refuse) { refuseWritesDuringRender_ = refuse; }
    // Whether those writes are refused only when made on a thread inside a render action, as
    // hosts do that refuse them from render threads but take them in instance changes made
    // while renders run. Off by default.
    void setRefuseParamWritesOnRenderThreads(bool refuse) { refuseWritesOnRenderThreads_ = refuse; }
    const std::vector<std::string>& refusedParamWrites() const { return refusedParamWrites_; }

    // Whether the host holds a project lock of its own across each instance change
    // (BeginInstanceChanged, InstanceChanged, EndInstanceChanged) and takes it in every
    // parameter and clip suite call (handle lookups, value and key reads and writes, reads,
    // writes and resets of a parameter or clip instance's properties), as hosts that lock their
    // project for user edits do: a render's value read or dropdown rebuild then waits inside the
    // host call while the user's change runs. Off by default.
    void setHoldLockAcrossInstanceChanges(bool hold) { holdLockAcrossInstanceChanges_ = hold; }
    bool holdsLockAcrossInstanceChanges() const { return holdLockAcrossInstanceChanges_; }

    // Called on the fetching thread, outside every lock of the host, at the start of each image
    // fetch (with the clip's name), so a test can keep a render inside that host call. Set it
    // while no render runs; an empty function removes it.
    void setImageFetchHook(std::function<void(const std::string& clip)> hook) { imageFetchHook_ = std::move(hook); }

    // Reply the message suite gives to questions.
    void setQuestionReply(OfxStatus reply) { questionReply_ = reply; }
    // Reply progressUpdate gives (kOfxStatReplyNo asks the plug-in to stop).
    void setProgressReply(OfxStatus reply) { progressReply_ = reply; }
    // Value the image-effect suite's abort() reports.
    void setAbort(bool abort) { abort_ = abort; }

    static Host* current();

private:
    friend class Instance;
    friend struct HostAccess;
    void buildHostProps();
    void requireLoaded() const;
    OfxStatus callInteract(OfxPluginEntryPoint* entry, const char* action, const void* handle, PropertySet* inArgs);
    void deliverPendingEdits();
    // Sends the changes for the writes the calling thread's parameter suite call made, on a
    // host that answers writes inside the write.
    void answerWritesOfThisCall();
    void dropUnheardEdits(std::vector<std::pair<Instance*, std::string>>& edits) const;

    HostIdentity identity_;
    std::unique_ptr<PropertySet> hostProps_;
    void* library_ = nullptr;
    const OfxPlugin* plugin_ = nullptr;
    int pluginCount_ = 0;
    std::string binaryPath_;
    bool loaded_ = false;
    bool closeAtUnload_ = false;
    OfxStatus loadStatus_ = kOfxStatFailed;
    OfxStatus lastStatus_ = kOfxStatOK;
    std::unique_ptr<Effect> described_;
    std::map<std::string, std::unique_ptr<Effect>> contexts_;
    int projectW_ = 1920, projectH_ = 1080;

    std::vector<MessageRecord> messages_;
    std::vector<ProgressRecord> progress_;
    std::vector<DrawRecord> drawCalls_;
    std::vector<std::string> protocolErrors_;
    std::vector<std::string> rejectedWrites_;
    std::vector<std::string> fetchedSuites_;
    int redraws_ = 0;
    OfxStatus questionReply_ = kOfxStatReplyYes;
    OfxStatus progressReply_ = kOfxStatOK;
    bool abort_ = false;
    bool notifyPluginEdits_ = true;
    bool answerInsideWrites_ = false;
    bool refuseWritesDuringRender_ = false;
    bool refuseWritesOnRenderThreads_ = false;
    // Option texts a drop replaced, kept readable for the host's life (see dropChoiceOptions).
    std::vector<std::vector<std::string>> retiredOptionTexts_;
    std::atomic<bool> holdLockAcrossInstanceChanges_{false};
    std::function<void(const std::string& clip)> imageFetchHook_;
    std::vector<std::string> refusedParamWrites_;
    std::set<Instance*> instances_;  // under the host lock
    std::unique_ptr<detail::InteractObject> interactDescriptor_;
};

}  // namespace testhost
