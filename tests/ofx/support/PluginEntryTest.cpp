// The exported entry points and the action dispatch, driven the way a host
// drives a plug-in: OfxGetPlugin, setHost, then actions through mainEntry.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "ofx/OfxSupport.h"
#include "ofx/c/ofxGPURender.h"
#include "ofx/c/ofxParametricParam.h"
#include "tests/ofx/support/FakeHost.h"
#include "tests/support/FinishesOrFails.h"

namespace {

// What the test plug-in saw, and what it is told to do.
struct Record {
    int describes = 0;
    OFX::ContextEnum describedContext = OFX::eContextNone;
    OFX::ContextEnum createdContext = OFX::eContextNone;
    int renders = 0;
    OFX::RenderArguments renderArgs;
    std::vector<std::string> changes;
    bool destroyed = false;
    bool identity = false;
    bool identityWithoutClip = false;
    bool setFrameVarying = false;
    std::function<void()> thrower;  // run by every action of the factory and the instance when set
};
Record rec;

class TestEffect : public OFX::ImageEffect {
public:
    explicit TestEffect(OfxImageEffectHandle h) : OFX::ImageEffect(h) {}
    ~TestEffect() override { rec.destroyed = true; }
    void render(const OFX::RenderArguments& args) override {
        if (rec.thrower) rec.thrower();
        ++rec.renders;
        rec.renderArgs = args;
    }
    bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& clip, double& time) override {
        if (rec.thrower) rec.thrower();
        if (!rec.identity) return false;
        clip = rec.identityWithoutClip ? nullptr : fetchClip("Source");
        time = args.time + 1;
        return true;
    }
    void getClipPreferences(OFX::ClipPreferencesSetter& setter) override {
        if (rec.thrower) rec.thrower();
        if (rec.setFrameVarying) setter.setOutputFrameVarying(false);
    }
    void beginChanged(OFX::InstanceChangeReason r) override {
        if (rec.thrower) rec.thrower();
        rec.changes.push_back("begin " + std::to_string(r));
    }
    void changedParam(const OFX::InstanceChangedArgs& a, const std::string& name) override {
        if (rec.thrower) rec.thrower();
        rec.changes.push_back("param " + name + " " + std::to_string(a.reason) + " t=" + std::to_string(int(a.time)));
    }
    void changedClip(const OFX::InstanceChangedArgs&, const std::string& name) override {
        if (rec.thrower) rec.thrower();
        rec.changes.push_back("clip " + name);
    }
    void endChanged(OFX::InstanceChangeReason r) override {
        if (rec.thrower) rec.thrower();
        rec.changes.push_back("end " + std::to_string(r));
    }
    void beginSequenceRender(const OFX::BeginSequenceRenderArguments& a) override {
        if (rec.thrower) rec.thrower();
        rec.changes.push_back("sequence " + std::to_string(int(a.frameRange.min)) + "-" +
                              std::to_string(int(a.frameRange.max)) + " step " + std::to_string(int(a.frameStep)) +
                              (a.isInteractive ? " interactive" : ""));
    }
    void endSequenceRender(const OFX::EndSequenceRenderArguments&) override {
        if (rec.thrower) rec.thrower();
        rec.changes.push_back("sequence end");
    }
};

class TestFactory : public OFX::PluginFactoryHelper<TestFactory> {
public:
    TestFactory() : OFX::PluginFactoryHelper<TestFactory>("com.test.effect", 2, 3) {}
    void load() override {
        if (rec.thrower) rec.thrower();
    }
    void describe(OFX::ImageEffectDescriptor& desc) override {
        ++rec.describes;
        if (rec.thrower) rec.thrower();
        desc.setLabel("Test Effect");
    }
    void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override {
        if (rec.thrower) rec.thrower();
        rec.describedContext = context;
        desc.defineClip("Output");
    }
    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override {
        rec.createdContext = context;
        auto* effect = new TestEffect(handle);
        if (rec.thrower) {
            delete effect;  // stands for a constructor that throws after the base was built
            rec.thrower();
        }
        return effect;
    }
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
    static TestFactory factory;
    ids.push_back(&factory);
    ids.push_back(&factory);  // a repeated factory is offered once
}

namespace {

class PluginEntry : public ::testing::Test {
protected:
    void SetUp() override {
        rec = Record();
        fakehost::reset();
        plugin = OfxGetPlugin(0);
        ASSERT_NE(plugin, nullptr);
        plugin->setHost(&fakehost::host().host);
    }
    void TearDown() override {
        // An instance a test left alive is destroyed as a host would before unloading.
        if (instanceCreated && !rec.destroyed) action(kOfxActionDestroyInstance, instance);
        plugin->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr);
    }

    OfxStatus action(const char* name, fakehost::Effect& effect, fakehost::PropertySet* in = nullptr,
                     fakehost::PropertySet* out = nullptr) {
        return plugin->mainEntry(name, effect.handle(), in ? in->handle() : nullptr, out ? out->handle() : nullptr);
    }

    // Loads the plug-in and creates one instance in the General context.
    void createInstance() {
        ASSERT_EQ(plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatOK);
        instance.props.setString(kOfxImageEffectPropContext, kOfxImageEffectContextGeneral);
        instance.addClip("Source");
        ASSERT_EQ(action(kOfxActionCreateInstance, instance), kOfxStatOK);
        instanceCreated = true;
    }

    fakehost::PropertySet renderArgs(bool cuda) {
        fakehost::PropertySet in;
        in.setDouble(kOfxPropTime, 12);
        in.setDouble(kOfxImageEffectPropRenderScale, 0.5, 0);
        in.setDouble(kOfxImageEffectPropRenderScale, 0.25, 1);
        for (int i = 0; i < 4; ++i) in.setInt(kOfxImageEffectPropRenderWindow, 10 * (i + 1), i);
        in.setString(kOfxImageEffectPropFieldToRender, kOfxImageFieldLower);
        in.setInt(kOfxImageEffectPropSequentialRenderStatus, 1);
        in.setInt(kOfxImageEffectPropCudaEnabled, cuda ? 1 : 0);
        in.setPointer(kOfxImageEffectPropCudaStream, &streamToken);
        return in;
    }

    OfxPlugin* plugin = nullptr;
    fakehost::Effect instance;
    bool instanceCreated = false;
    int streamToken = 0;
};

TEST_F(PluginEntry, OffersOnePluginRecord) {
    EXPECT_EQ(OfxGetNumberOfPlugins(), 1);
    EXPECT_STREQ(plugin->pluginApi, kOfxImageEffectPluginApi);
    EXPECT_EQ(plugin->apiVersion, 1);
    EXPECT_STREQ(plugin->pluginIdentifier, "com.test.effect");
    EXPECT_EQ(plugin->pluginVersionMajor, 2u);
    EXPECT_EQ(plugin->pluginVersionMinor, 3u);
    EXPECT_EQ(OfxGetPlugin(1), nullptr);
    EXPECT_EQ(OfxGetPlugin(-1), nullptr);
}

TEST_F(PluginEntry, LoadReadsTheHostDescription) {
    fakehost::PropertySet& h = fakehost::host().hostProps;
    h.setString(kOfxPropName, "DaVinciResolve");
    h.setString(kOfxPropLabel, "DaVinci Resolve");
    h.setString(kOfxPropVersionLabel, "19.1");
    h.setInt(kOfxPropVersion, 19, 0);
    h.setInt(kOfxPropVersion, 1, 1);
    h.setInt(kOfxPropVersion, 2, 2);
    h.setInt(kOfxPropAPIVersion, 1, 0);
    h.setInt(kOfxPropAPIVersion, 4, 1);
    h.setInt(kOfxImageEffectPropSupportsOverlays, 1);
    h.setString(kOfxImageEffectPropCudaRenderSupported, "true");
    h.setString(kOfxImageEffectPropCudaStreamSupported, "false");
    h.setString(kOfxImageEffectPropOpenCLRenderSupported, "true");
    h.setString(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextFilter, 0);
    h.setString(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextGeneral, 1);
    fakehost::host().missingSuites = {kOfxDrawSuite, kOfxParametricParameterSuite};

    EXPECT_EQ(OFX::getImageEffectHostDescription(), nullptr);
    ASSERT_EQ(plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatOK);
    const OFX::ImageEffectHostDescription* d = OFX::getImageEffectHostDescription();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->hostName, "DaVinciResolve");
    EXPECT_EQ(d->hostLabel, "DaVinci Resolve");
    EXPECT_EQ(d->versionLabel, "19.1");
    EXPECT_EQ(d->versionMajor, 19);
    EXPECT_EQ(d->versionMinor, 1);
    EXPECT_EQ(d->versionMicro, 2);
    EXPECT_EQ(d->APIVersionMajor, 1);
    EXPECT_EQ(d->APIVersionMinor, 4);
    EXPECT_TRUE(d->supportsOverlays);
    EXPECT_TRUE(d->supportsCudaRender);
    EXPECT_FALSE(d->supportsCudaStream);
    EXPECT_TRUE(d->supportsOpenCLRender);
    EXPECT_FALSE(d->supportsMetalRender);  // not published by the host
    EXPECT_FALSE(d->supportsDrawSuite);
    EXPECT_FALSE(d->supportsParametricParameter);
    EXPECT_TRUE(d->supportsTimeLineSuite);
    EXPECT_TRUE(d->supportsContext(OFX::eContextGeneral));
    EXPECT_FALSE(d->supportsContext(OFX::eContextTransition));

    plugin->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr);
    EXPECT_EQ(OFX::getImageEffectHostDescription(), nullptr);
}

// A host may hold a lock of its own across its load actions and take it again when asked for a suite. Here
// one load is inside the host's fetchSuite, waiting for that lock, while the host holds it and starts a
// second load: if the first load held the layer's own lock while asking, the second would wait for it and
// neither would ever end.
TEST_F(PluginEntry, ALoadAskingTheHostDoesNotHoldUpAnotherLoad) {
    fakehost::Host& host = fakehost::host();
    host.suiteLock = std::make_unique<std::recursive_mutex>();

    std::mutex m;
    std::condition_variable changed;
    bool firstLoadAsking = false, hostLocked = false, waitedInVain = false;
    const auto raise = [&](bool& flag) {
        {
            std::lock_guard<std::mutex> lock(m);
            flag = true;
        }
        changed.notify_all();
    };
    const auto waitFor = [&](const bool& flag) {
        std::unique_lock<std::mutex> lock(m);
        if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return flag; })) waitedInVain = true;
    };
    // The first question to the host, the first load's, goes on to the host's lock only once the host holds it.
    host.onFetchSuite = [&](const std::string&) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (firstLoadAsking) return;
        }
        raise(firstLoadAsking);
        waitFor(hostLocked);
    };

    OfxStatus first = kOfxStatFailed, second = kOfxStatFailed;
    testenv::finishesOrFails("a load while another asks the host", std::chrono::seconds(30), [&] {
        std::thread firstLoad([&] { first = plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr); });
        waitFor(firstLoadAsking);
        {
            std::lock_guard<std::recursive_mutex> hostLock(*host.suiteLock);
            raise(hostLocked);
            second = plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr);
        }
        firstLoad.join();
    });
    host.onFetchSuite = nullptr;
    EXPECT_FALSE(waitedInVain);
    EXPECT_EQ(first, kOfxStatOK);
    EXPECT_EQ(second, kOfxStatOK);
    EXPECT_NE(OFX::getImageEffectHostDescription(), nullptr);

    // Both loads count: the description lasts until the second unload.
    ASSERT_EQ(plugin->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr), kOfxStatOK);
    EXPECT_NE(OFX::getImageEffectHostDescription(), nullptr);
    ASSERT_EQ(plugin->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr), kOfxStatOK);
    EXPECT_EQ(OFX::getImageEffectHostDescription(), nullptr);
}

TEST_F(PluginEntry, LoadFailsWithoutARequiredSuite) {
    fakehost::host().missingSuites = {kOfxParameterSuite};
    EXPECT_EQ(plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatErrMissingHostFeature);
    EXPECT_EQ(OFX::getImageEffectHostDescription(), nullptr);
}

TEST_F(PluginEntry, DescribeActionsReachTheFactory) {
    ASSERT_EQ(plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatOK);
    fakehost::Effect desc;
    ASSERT_EQ(action(kOfxActionDescribe, desc), kOfxStatOK);
    EXPECT_EQ(rec.describes, 1);
    EXPECT_EQ(desc.props.string(kOfxPropLabel), "Test Effect");

    struct ContextCase {
        const char* name;
        OFX::ContextEnum value;
    };
    const ContextCase kContexts[] = {
        {kOfxImageEffectContextFilter, OFX::eContextFilter},
        {kOfxImageEffectContextGeneral, OFX::eContextGeneral},
        {kOfxImageEffectContextTransition, OFX::eContextTransition},
    };
    for (const ContextCase& c : kContexts) {
        SCOPED_TRACE(c.name);
        fakehost::Effect contextDesc;
        fakehost::PropertySet in;
        in.setString(kOfxImageEffectPropContext, c.name);
        ASSERT_EQ(action(kOfxImageEffectActionDescribeInContext, contextDesc, &in), kOfxStatOK);
        EXPECT_EQ(rec.describedContext, c.value);
        EXPECT_EQ(contextDesc.clips.count("Output"), 1u);
    }
}

TEST_F(PluginEntry, RenderArgumentsComeFromTheHost) {
    createInstance();
    EXPECT_EQ(rec.createdContext, OFX::eContextGeneral);

    fakehost::PropertySet in = renderArgs(true);
    ASSERT_EQ(action(kOfxImageEffectActionRender, instance, &in), kOfxStatOK);
    ASSERT_EQ(rec.renders, 1);
    const OFX::RenderArguments& a = rec.renderArgs;
    EXPECT_EQ(a.time, 12);
    EXPECT_EQ(a.renderScale.x, 0.5);
    EXPECT_EQ(a.renderScale.y, 0.25);
    EXPECT_EQ(a.renderWindow.x1, 10);
    EXPECT_EQ(a.renderWindow.y2, 40);
    EXPECT_EQ(a.fieldToRender, OFX::eFieldLower);
    EXPECT_TRUE(a.sequentialRenderStatus);
    EXPECT_FALSE(a.interactiveRenderStatus);  // not sent by the host
    EXPECT_TRUE(a.isEnabledCudaRender);
    EXPECT_EQ(a.pCudaStream, &streamToken);

    // A stream the host left over from another mode is not handed on.
    fakehost::PropertySet cpu = renderArgs(false);
    ASSERT_EQ(action(kOfxImageEffectActionRender, instance, &cpu), kOfxStatOK);
    EXPECT_FALSE(rec.renderArgs.isEnabledCudaRender);
    EXPECT_EQ(rec.renderArgs.pCudaStream, nullptr);
}

TEST_F(PluginEntry, RenderWithoutARenderWindowFails) {
    createInstance();
    fakehost::PropertySet in = renderArgs(false);
    in.values.erase(kOfxImageEffectPropRenderWindow);
    EXPECT_EQ(action(kOfxImageEffectActionRender, instance, &in), kOfxStatFailed);
    EXPECT_EQ(rec.renders, 0);
}

TEST_F(PluginEntry, IsIdentityNamesTheClipAndTime) {
    createInstance();
    fakehost::PropertySet in = renderArgs(false), out;
    EXPECT_EQ(action(kOfxImageEffectActionIsIdentity, instance, &in, &out), kOfxStatReplyDefault);
    EXPECT_FALSE(out.has(kOfxPropName));

    rec.identity = true;
    ASSERT_EQ(action(kOfxImageEffectActionIsIdentity, instance, &in, &out), kOfxStatOK);
    EXPECT_EQ(out.string(kOfxPropName), "Source");
    EXPECT_EQ(out.dbl(kOfxPropTime), 13);

    // Identity without a clip to pass through renders instead.
    rec.identityWithoutClip = true;
    fakehost::PropertySet out2;
    EXPECT_EQ(action(kOfxImageEffectActionIsIdentity, instance, &in, &out2), kOfxStatReplyDefault);
    EXPECT_FALSE(out2.has(kOfxPropName));
}

TEST_F(PluginEntry, ClipPreferencesAnswerDefaultUnlessSet) {
    createInstance();
    fakehost::PropertySet out;
    EXPECT_EQ(action(kOfxImageEffectActionGetClipPreferences, instance, nullptr, &out), kOfxStatReplyDefault);
    rec.setFrameVarying = true;
    ASSERT_EQ(action(kOfxImageEffectActionGetClipPreferences, instance, nullptr, &out), kOfxStatOK);
    EXPECT_EQ(out.integer(kOfxImageEffectFrameVarying), 0);
}

TEST_F(PluginEntry, InstanceChangesReachParamAndClipHandlers) {
    createInstance();
    fakehost::PropertySet reason;
    reason.setString(kOfxPropChangeReason, kOfxChangePluginEdited);
    fakehost::PropertySet param;
    param.setString(kOfxPropType, kOfxTypeParameter);
    param.setString(kOfxPropName, "Blend");
    param.setString(kOfxPropChangeReason, kOfxChangeUserEdited);
    param.setDouble(kOfxPropTime, 7);
    fakehost::PropertySet clip = param;
    clip.setString(kOfxPropType, kOfxTypeClip);
    clip.setString(kOfxPropName, "Source");

    ASSERT_EQ(action(kOfxActionBeginInstanceChanged, instance, &reason), kOfxStatOK);
    ASSERT_EQ(action(kOfxActionInstanceChanged, instance, &param), kOfxStatOK);
    ASSERT_EQ(action(kOfxActionInstanceChanged, instance, &clip), kOfxStatOK);
    ASSERT_EQ(action(kOfxActionEndInstanceChanged, instance, &reason), kOfxStatOK);
    const std::vector<std::string> expected = {"begin 1", "param Blend 0 t=7", "clip Source", "end 1"};
    EXPECT_EQ(rec.changes, expected);
}

TEST_F(PluginEntry, SequenceRenderBracketsReachTheInstance) {
    createInstance();
    fakehost::PropertySet in;
    in.setDouble(kOfxImageEffectPropFrameRange, 10, 0);
    in.setDouble(kOfxImageEffectPropFrameRange, 20, 1);
    in.setDouble(kOfxImageEffectPropFrameStep, 2);
    in.setInt(kOfxPropIsInteractive, 1);
    in.setDouble(kOfxImageEffectPropRenderScale, 1, 0);
    in.setDouble(kOfxImageEffectPropRenderScale, 1, 1);
    ASSERT_EQ(action(kOfxImageEffectActionBeginSequenceRender, instance, &in), kOfxStatOK);
    ASSERT_EQ(action(kOfxImageEffectActionEndSequenceRender, instance, &in), kOfxStatOK);
    const std::vector<std::string> expected = {"sequence 10-20 step 2 interactive", "sequence end"};
    EXPECT_EQ(rec.changes, expected);
}

TEST_F(PluginEntry, DestroyedInstanceIsForgotten) {
    createInstance();
    ASSERT_EQ(action(kOfxActionDestroyInstance, instance), kOfxStatOK);
    EXPECT_TRUE(rec.destroyed);
    fakehost::PropertySet in = renderArgs(false);
    EXPECT_EQ(action(kOfxImageEffectActionRender, instance, &in), kOfxStatErrBadHandle);
}

TEST_F(PluginEntry, UnknownActionsAnswerDefault) {
    createInstance();
    EXPECT_EQ(action(kOfxActionPurgeCaches, instance), kOfxStatReplyDefault);
    EXPECT_EQ(action(kOfxImageEffectActionGetRegionOfDefinition, instance), kOfxStatReplyDefault);
    EXPECT_EQ(plugin->mainEntry(nullptr, instance.handle(), nullptr, nullptr), kOfxStatReplyDefault);
}

struct ThrowCase {
    const char* what;
    std::function<void()> thrower;
    OfxStatus status;
};

const ThrowCase kThrowCases[] = {
    {"status exception", [] { OFX::throwSuiteStatusException(kOfxStatErrValue); }, kOfxStatErrValue},
    {"unsupported", [] { throw OFX::Exception::Suite(kOfxStatErrUnsupported); }, kOfxStatErrUnsupported},
    {"success status in an exception", [] { throw OFX::Exception::Suite(kOfxStatOK); }, kOfxStatFailed},
    {"reply status in an exception", [] { throw OFX::Exception::Suite(kOfxStatReplyDefault); }, kOfxStatFailed},
    {"missing host feature", [] { throw OFX::Exception::HostInadequate("x"); }, kOfxStatErrMissingHostFeature},
    {"out of memory", [] { throw std::bad_alloc(); }, kOfxStatErrMemory},
    {"memory status", [] { OFX::throwSuiteStatusException(kOfxStatErrMemory); }, kOfxStatErrMemory},
    {"standard exception", [] { throw std::runtime_error("Failed to fetch output image"); }, kOfxStatFailed},
    {"unknown property", [] { throw OFX::Exception::PropertyUnknownToHost("p"); }, kOfxStatFailed},
    {"not an exception class", [] { throw 42; }, kOfxStatFailed},
};

TEST_F(PluginEntry, RenderExceptionsBecomeStatuses) {
    createInstance();
    fakehost::PropertySet in = renderArgs(false);
    for (const ThrowCase& c : kThrowCases) {
        SCOPED_TRACE(c.what);
        rec.thrower = c.thrower;
        EXPECT_EQ(action(kOfxImageEffectActionRender, instance, &in), c.status);
    }
    EXPECT_EQ(rec.renders, 0);
}

TEST_F(PluginEntry, DescribeExceptionBecomesAStatus) {
    ASSERT_EQ(plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatOK);
    rec.thrower = [] { throw std::runtime_error("Failed to parse embedded XML"); };
    fakehost::Effect desc;
    EXPECT_EQ(action(kOfxActionDescribe, desc), kOfxStatFailed);
}

// Every action the layer dispatches ends in the same guard: a handler that
// throws fails its action, and the instance lives on for the next one.
TEST_F(PluginEntry, AnExceptionInAnyActionIsAFailureStatus) {
    createInstance();
    fakehost::PropertySet render = renderArgs(false);
    fakehost::PropertySet reason;
    reason.setString(kOfxPropChangeReason, kOfxChangeUserEdited);
    fakehost::PropertySet param;
    param.setString(kOfxPropType, kOfxTypeParameter);
    param.setString(kOfxPropName, "Blend");
    param.setString(kOfxPropChangeReason, kOfxChangeUserEdited);
    param.setDouble(kOfxPropTime, 0);
    fakehost::PropertySet clip = param;
    clip.setString(kOfxPropType, kOfxTypeClip);
    clip.setString(kOfxPropName, "Source");
    fakehost::PropertySet sequence;
    sequence.setDouble(kOfxImageEffectPropFrameRange, 0, 0);
    sequence.setDouble(kOfxImageEffectPropFrameRange, 9, 1);
    sequence.setDouble(kOfxImageEffectPropFrameStep, 1);
    sequence.setDouble(kOfxImageEffectPropRenderScale, 1, 0);
    sequence.setDouble(kOfxImageEffectPropRenderScale, 1, 1);

    struct ActionCase {
        const char* action;
        fakehost::PropertySet* in;
    };
    const ActionCase kActions[] = {
        {kOfxImageEffectActionRender, &render},
        {kOfxImageEffectActionIsIdentity, &render},
        {kOfxImageEffectActionGetClipPreferences, nullptr},
        {kOfxActionBeginInstanceChanged, &reason},
        {kOfxActionInstanceChanged, &param},
        {kOfxActionInstanceChanged, &clip},
        {kOfxActionEndInstanceChanged, &reason},
        {kOfxImageEffectActionBeginSequenceRender, &sequence},
        {kOfxImageEffectActionEndSequenceRender, &sequence},
    };
    rec.thrower = [] { throw std::runtime_error("handler failed"); };
    for (const ActionCase& c : kActions) {
        SCOPED_TRACE(c.action);
        fakehost::PropertySet out;
        EXPECT_EQ(action(c.action, instance, c.in, &out), kOfxStatFailed);
    }
    fakehost::PropertySet inContext;
    inContext.setString(kOfxImageEffectPropContext, kOfxImageEffectContextFilter);
    fakehost::Effect contextDesc;
    EXPECT_EQ(action(kOfxImageEffectActionDescribeInContext, contextDesc, &inContext), kOfxStatFailed);

    rec.thrower = nullptr;
    EXPECT_TRUE(rec.changes.empty());
    EXPECT_EQ(action(kOfxImageEffectActionRender, instance, &render), kOfxStatOK);
}

TEST_F(PluginEntry, AFailedLoadLeavesTheLayerUnloaded) {
    rec.thrower = [] { throw std::runtime_error("no definition"); };
    EXPECT_EQ(plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatFailed);
    EXPECT_EQ(OFX::getImageEffectHostDescription(), nullptr);
    rec.thrower = nullptr;
    // The host may try again; the next load starts from scratch.
    ASSERT_EQ(plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatOK);
    EXPECT_NE(OFX::getImageEffectHostDescription(), nullptr);
}

TEST_F(PluginEntry, FailedCreationLeavesNoInstanceBehind) {
    ASSERT_EQ(plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatOK);
    instance.props.setString(kOfxImageEffectPropContext, kOfxImageEffectContextFilter);
    rec.thrower = [] { throw std::runtime_error("Failed to parse embedded XML"); };
    EXPECT_EQ(action(kOfxActionCreateInstance, instance), kOfxStatFailed);
    EXPECT_EQ(instance.props.pointer(kOfxPropInstanceData), nullptr);
    rec.thrower = nullptr;
    fakehost::PropertySet in = renderArgs(false);
    EXPECT_EQ(action(kOfxImageEffectActionRender, instance, &in), kOfxStatErrBadHandle);
}

}  // namespace
