// The factory with small definitions on the in-memory host: identity, the describe action and the
// framework controls of the describe-in-context action, per host profile.
#include "plugin/GenericEffectFactory.h"

#include <gtest/gtest.h>

#include "core/AuxRouting.h"
#include "core/HostDescription.h"
#include "plugin/OverlayHooks.h"
#include "core/ParamNames.h"
#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/effect/LogCapture.h"
#include "tests/plugin/PluginTestSupport.h"

namespace {

using plugintest::definitionXml;
using Strings = std::vector<std::string>;

constexpr char kResolve[] = "DaVinciResolve";
constexpr char kFlame[] = "com.autodesk.flame";
constexpr char kNuke[] = "uk.co.thefoundry.nuke";

const std::string kPath = "/usr/OFX/Plugins/test.ofx.bundle/Contents/effects/test_effect.xml";

class Factory : public plugintest::FakeHostTest {
protected:
    void SetUp() override {
        plugintest::FakeHostTest::SetUp();
        cudacpu::reset();
    }

    // A factory on the named host, after the describe action.
    GenericEffectFactory& described(const std::string& host, const std::string& body,
                                    const std::string& attributes = "") {
        loadHost(host);
        xml = definitionXml(body, attributes);
        factory = std::make_unique<GenericEffectFactory>(kPath, xml.c_str());
        factory->load();
        factory->describe(newDescriptor());
        return *factory;
    }
    // The describe-in-context action for one context, into a fresh descriptor.
    void inContext(OFX::ContextEnum context) { factory->describeInContext(newDescriptor(), context); }

    fakehost::PropertySet& effectProps() { return hostEffect().props; }

    std::string xml;
    std::unique_ptr<GenericEffectFactory> factory;
};

const char kInputs[] = "<inputs><source name=\"Source\"/></inputs>";

TEST(PluginIdentifier, IsTheFileStemOfTheDefinitionPath) {
    struct IdCase { const char* path; const char* id; };
    const IdCase kCases[] = {
        {"/usr/OFX/Plugins/quorvel.ofx.bundle/Contents/effects/quorvel.xml", "com.morvane.quorvel"},
        {"quorvel.xml", "com.morvane.quorvel"},
        {"quorvel", "com.morvane.quorvel"},
        {"/opt/v1.2/fx.bundle/quorvel.xml", "com.morvane.quorvel"},  // dots in folders do not count
        {"C:\\Plugins\\halftone.v2.xml", "com.morvane.halftone.v2"},
        {"/plugins.d/noext", "com.morvane.noext"},
    };
    for (const IdCase& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GenericEffectFactory::generatePluginIdentifier(c.path), c.id);
    }
}

TEST_F(Factory, IdentityVersionAndTheRegisteredDefinition) {
    GenericEffectFactory& f = described(kNuke, "", "");
    EXPECT_EQ(f.getPluginIdentifier(), "com.morvane.test_effect");
    EXPECT_EQ(f.getID(), "com.morvane.test_effect");
    EXPECT_EQ(f.getMajorVersion(), 1u);
    EXPECT_EQ(f.getMinorVersion(), 0u);
    EXPECT_EQ(f.generatePluginIdentifier(), "com.morvane.test.category.test.effect");
    EXPECT_EQ(EffectDefinitionRegistry::getDefinition("Test Effect"), &f.getDefinition());
}

TEST_F(Factory, ADefinitionThatDoesNotParseLeavesNoFactory) {
    try {
        GenericEffectFactory broken(kPath, "<effect name=\"x\">");
        FAIL() << "a factory was made";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to parse embedded XML");
    }
}

TEST_F(Factory, DefinitionDebugLevelSetsTheLogLevel) {
    struct LevelCase { const char* attribute; bool info, debug; };
    const LevelCase kCases[] = {
        {"", true, false},  // absent means "none": the level stays
        {"debug_level=\"none\"", true, false},
        {"debug_level=\"INFO\"", true, false},
        {"debug_level=\"Debug\"", true, true},
        {"debug_level=\"loud\"", false, false},
    };
    for (const LevelCase& c : kCases) {
        SCOPED_TRACE(c.attribute);
        testlog::LogCapture log("plugin_factory_level");
        Logger::getInstance()->setDebugLevel(LogLevel::INFO);
        const std::string text = definitionXml("", c.attribute);
        GenericEffectFactory f(kPath, text.c_str());
        log.mark();
        Logger::getInstance()->logMessage(LogLevel::INFO, "probe info");
        Logger::getInstance()->logMessage(LogLevel::DEBUG, "probe debug");
        EXPECT_EQ(log.containing("probe info").size(), c.info ? 1u : 0u);
        EXPECT_EQ(log.containing("probe debug").size(), c.debug ? 1u : 0u);
        EffectDefinitionRegistry::clear();
    }
}

TEST_F(Factory, LoadHandsTheHostDescriptionToDetection) {
    described(kFlame, "");
    ASSERT_TRUE(currentHostDescription().has_value());
    EXPECT_EQ(currentHostDescription()->hostName, kFlame);
    EXPECT_EQ(factory->getHostCapabilities().profileName, "Flame");
    factory->unload();
    EXPECT_FALSE(currentHostDescription().has_value());
}

TEST_F(Factory, ContextsAndEffectProperties) {
    struct ContextCase { const char* body; Strings contexts; };
    const ContextCase kCases[] = {
        {"", {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}},
        {"<context>transition</context>", {kOfxImageEffectContextTransition}},
        {"<context>generator</context>", {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}},
    };
    for (const ContextCase& c : kCases) {
        SCOPED_TRACE(c.body);
        described(kNuke, c.body);
        EXPECT_EQ(effectProps().strings(kOfxImageEffectPropSupportedContexts), c.contexts);
        EXPECT_EQ(effectProps().strings(kOfxImageEffectPropSupportedPixelDepths), Strings{kOfxBitDepthFloat});
        for (const char* flag :
             {kOfxImageEffectPluginPropSingleInstance, kOfxImageEffectPluginPropHostFrameThreading,
              kOfxImageEffectPropSupportsMultiResolution, kOfxImageEffectPropSupportsTiles,
              kOfxImageEffectPropTemporalClipAccess, kOfxImageEffectPluginPropFieldRenderTwiceAlways,
              kOfxImageEffectPropSupportsMultipleClipPARs})
            EXPECT_EQ(effectProps().integer(flag), 0) << flag;
        EXPECT_EQ(effectProps().string(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderInstanceSafe);
        EXPECT_EQ(effectProps().string("OfxImageEffectPropNoSpatialAwareness"), "false");
        EXPECT_FALSE(effectProps().has(kOfxImageEffectInstancePropSequentialRender));
        EXPECT_EQ(effectProps().string(kOfxPropLabel), "Test Effect");
        EXPECT_EQ(effectProps().string(kOfxImageEffectPluginPropGrouping), "Test Category");
    }
}

const char kAccumulation[] = "<accumulation_buffers><buffer name=\"trail\"/></accumulation_buffers>";

TEST_F(Factory, AccumulationBuffersAskForSequentialRendering) {
    described(kNuke, kAccumulation);
    EXPECT_EQ(effectProps().integer(kOfxImageEffectInstancePropSequentialRender), 2);
}

TEST_F(Factory, AHostRejectingOptionalPropertiesStillGetsADescription) {
    loadHost(kNuke);
    xml = definitionXml(kAccumulation);
    factory = std::make_unique<GenericEffectFactory>(kPath, xml.c_str());
    factory->load();
    OFX::ImageEffectDescriptor& desc = newDescriptor();
    hostEffect().props.refused = {kOfxImageEffectInstancePropSequentialRender, "OfxImageEffectPropNoSpatialAwareness"};
    EXPECT_NO_THROW(factory->describe(desc));
    EXPECT_EQ(effectProps().string(kOfxPropLabel), "Test Effect");  // the steps after them ran
    EXPECT_EQ(effectProps().string(kOfxImageEffectPropCudaRenderSupported), "true");
}

TEST_F(Factory, AHostRejectingARequiredPropertyFailsTheDescription) {
    loadHost(kNuke);
    xml = definitionXml("");
    factory = std::make_unique<GenericEffectFactory>(kPath, xml.c_str());
    factory->load();
    OFX::ImageEffectDescriptor& desc = newDescriptor();
    hostEffect().props.refused = {kOfxImageEffectPropSupportsTiles};
    testlog::LogCapture log("plugin_factory_refused");
    EXPECT_ANY_THROW(factory->describe(desc));
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(log.errors()[0].rfind("[ERROR] EXCEPTION in describe(): ", 0), 0u) << log.errors()[0];
}

TEST_F(Factory, GpuModesFollowTheKernelsOfEveryProcess) {
    struct GpuCase { const char* pipeline; const char* cuda; const char* opencl; };
    const GpuCase kCases[] = {
        {"<process name=\"a\"><metal file=\"a.metal\"/></process>", nullptr, nullptr},
        {"<process name=\"a\"><metal file=\"a.metal\"/></process><process name=\"b\"><cuda file=\"b.cu\"/></process>",
         "true", nullptr},
        {"<process name=\"a\"><opencl file=\"a.cl\"/></process>", nullptr, "true"},
    };
    for (const GpuCase& c : kCases) {
        SCOPED_TRACE(c.pipeline);
        described(kNuke, std::string("<pipeline>") + c.pipeline + "</pipeline>");
        auto value = [&](const char* property) -> const char* {
            return effectProps().has(property) ? (effectProps().string(property) == "true" ? "true" : "other") : nullptr;
        };
        EXPECT_STREQ(value(kOfxImageEffectPropCudaRenderSupported), c.cuda);
        EXPECT_STREQ(value(kOfxImageEffectPropCudaStreamSupported), c.cuda);
        EXPECT_STREQ(value(kOfxImageEffectPropOpenCLRenderSupported), c.opencl);
        EXPECT_FALSE(effectProps().has(kOfxImageEffectPropMetalRenderSupported));
    }
}

TEST_F(Factory, CudaWarmUpOnlyWhereTheHostReportsCudaAndNeverFatal) {
    described(kFlame, "");  // Flame's profile does not report CUDA
    EXPECT_EQ(cudacpu::callCount("cudaFree"), 0);

    cudacpu::reset();
    cudacpu::setDeviceCount(0);  // a machine without a GPU
    EXPECT_NO_THROW(described(kResolve, ""));
    EXPECT_EQ(cudacpu::callCount("cudaFree"), 1);
    EXPECT_EQ(cudacpu::callCount("cudaDeviceSynchronize"), 1);
    cudacpu::reset();
}

TEST_F(Factory, AudioBlockIsDroppedWhereTheProfileForbidsIt) {
    const char kAudio[] = R"(<parameters><parameter name="gain" type="float"/></parameters>
        <audio_reactive slots="2"><target name="gain"/></audio_reactive>)";
    EXPECT_TRUE(described(kNuke, kAudio).getDefinition().hasAudioReactive());
    EXPECT_FALSE(described(kFlame, kAudio).getDefinition().hasAudioReactive());
}

TEST(OverlayChoice, DeclaredHandlesThenACentreThenTheAudioMonitor) {
    struct ChoiceCase { const char* why; const char* body; OverlayInteractKind kind; bool centre; };
    const ChoiceCase kCases[] = {
        {"declared handles", R"(<parameters><parameter name="p" type="vec2" default="0,0"/></parameters>
            <overlays><point param="p"/></overlays>)", OverlayInteractKind::Definition, false},
        {"handles and a centre: the centre is not looked for", R"(<parameters>
            <parameter name="center" type="vec2" default="0,0"/></parameters>
            <overlays><point param="center"/></overlays>)", OverlayInteractKind::Definition, false},
        {"a centre vector", R"(<parameters><parameter name="center" type="vec2" default="0,0"/></parameters>)",
         OverlayInteractKind::LegacyCenter, true},
        {"a centre of another type", R"(<parameters><parameter name="center" type="float"/></parameters>)",
         OverlayInteractKind::None, false},
        {"audio only", R"(<parameters><parameter name="g" type="float"/></parameters>
            <audio_reactive slots="1"><target name="g"/></audio_reactive>)", OverlayInteractKind::AudioVisualizer, false},
    };
    for (const ChoiceCase& c : kCases) {
        SCOPED_TRACE(c.why);
        auto definition = plugintest::parse(definitionXml(c.body));
        const OverlayInteractChoice choice = chooseOverlayInteract(*definition);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.hasCenterParam, c.centre);
    }
}

TEST_F(Factory, TheOverlayLineReportsTheChoiceAndTheHostWhateverIsAttached) {
    const char kHandlesAndCentre[] = R"(<parameters><parameter name="center" type="vec2" default="0,0"/></parameters>
        <overlays><point param="center"/></overlays>)";
    const char kCentreOnly[] = R"(<parameters><parameter name="center" type="vec2" default="0,0"/></parameters>)";
    struct LineCase { const char* host; bool hostOverlays; const char* body; const char* values; };
    const LineCase kCases[] = {
        // The host's own overlay flag wins over the profile's; no interact without it.
        {kNuke, false, kHandlesAndCentre, "hasXmlOverlays=1, hasCenterParam=0, supportsOverlays=0, supportsDrawSuite=0"},
        {kFlame, true, kCentreOnly, "hasXmlOverlays=0, hasCenterParam=1, supportsOverlays=1, supportsDrawSuite=1"},
    };
    for (const LineCase& c : kCases) {
        SCOPED_TRACE(c.host);
        loadHost(c.host, c.hostOverlays);
        xml = definitionXml(c.body);
        factory = std::make_unique<GenericEffectFactory>(kPath, xml.c_str());
        factory->load();
        testlog::LogCapture log("plugin_overlay_line");
        factory->describe(newDescriptor());
        EXPECT_EQ(log.containing(std::string("[INFO] GenericEffectFactory::describe for 'Test Effect': ") + c.values)
                      .size(),
                  1u);
        if (!c.hostOverlays) {
            EXPECT_FALSE(effectProps().has(kOfxImageEffectPluginPropOverlayInteractV1));
        }
    }
}

// --- describe in context ------------------------------------------------------------------

TEST_F(Factory, TransitionGetsItsOwnClipsAndProgressButNoAlphaControls) {
    described(kResolve, std::string("<context>transition</context>") + "<inputs><source name=\"Ignored\"/></inputs>");
    inContext(OFX::eContextTransition);
    EXPECT_EQ(clipNames(), (Strings{"Output", "SourceFrom", "SourceTo"}));
    for (const char* clip : {"SourceFrom", "SourceTo", "Output"})
        EXPECT_EQ(hostEffect().clips.at(clip)->props.integer(kOfxImageEffectPropSupportsTiles), 0) << clip;
    fakehost::PropertySet& t = props(kParamTransition);
    EXPECT_EQ(t.string(kOfxParamPropHint), "Transition progress (controlled by host)");
    EXPECT_EQ(t.string(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
    EXPECT_EQ(t.doubles(kOfxParamPropMax), std::vector<double>{1});
    EXPECT_EQ(t.doubles(kOfxParamPropDisplayMin), std::vector<double>{0});
    EXPECT_FALSE(has(kGroupAlphaMatte));
    EXPECT_FALSE(has(kParamPremultiplyOutput));
    EXPECT_TRUE(has(kParamBlend));
}

TEST_F(Factory, MatteClipOnlyInGeneralWhereTheProfileAsksAndTheDefinitionHasNone) {
    struct MatteCase { const char* host; OFX::ContextEnum context; const char* inputs; Strings clips; };
    const MatteCase kCases[] = {
        {kResolve, OFX::eContextGeneral, kInputs, {"Matte", "Output", "Source"}},
        {kResolve, OFX::eContextFilter, kInputs, {"Output", "Source"}},
        {kResolve, OFX::eContextGeneral, "<inputs><source name=\"Source\"/><source name=\"Matte\"/></inputs>",
         {"Matte", "Output", "Source"}},
        {kNuke, OFX::eContextGeneral, kInputs, {"Output", "Source"}},
    };
    for (const MatteCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.host << " " << c.context << " " << c.inputs);
        described(c.host, c.inputs);
        inContext(c.context);
        EXPECT_EQ(clipNames(), c.clips);
    }
    // The synthesized Matte is optional and never a mask by our word.
    described(kResolve, kInputs);
    inContext(OFX::eContextGeneral);
    fakehost::PropertySet& matte = hostEffect().clips.at("Matte")->props;
    EXPECT_EQ(matte.integer(kOfxImageClipPropOptional), 1);
    EXPECT_EQ(matte.integer(kOfxImageEffectPropTemporalClipAccess), 0);
    EXPECT_FALSE(matte.has(kOfxImageClipPropIsMask));
}

TEST_F(Factory, ARefusedDefinitionClipFallsBackToTheFixedClips) {
    // Resolve in the general context would add a Matte; the fixed set never does.
    described(kResolve, "<inputs><source name=\"Source\"/><source name=\"Guide\"/></inputs>");
    OFX::ImageEffectDescriptor& desc = newDescriptor();
    hostEffect().refusedClips = {"Guide"};
    testlog::LogCapture log("plugin_clip_fallback");
    factory->describeInContext(desc, OFX::eContextGeneral);
    EXPECT_EQ(clipNames(), (Strings{"Output", "Source", "mask"}));
    struct FixedCase { const char* name; bool optionalMask; };
    const FixedCase kCases[] = {{"Source", false}, {"Output", false}, {"mask", true}};
    for (const FixedCase& c : kCases) {
        SCOPED_TRACE(c.name);
        fakehost::PropertySet& clip = hostEffect().clips.at(c.name)->props;
        EXPECT_EQ(clip.strings(kOfxImageEffectPropSupportedComponents), Strings{kOfxImageComponentRGBA});
        EXPECT_EQ(clip.integer(kOfxImageEffectPropSupportsTiles), 0);
        EXPECT_EQ(clip.has(kOfxImageClipPropOptional) && clip.integer(kOfxImageClipPropOptional) == 1, c.optionalMask);
        EXPECT_EQ(clip.has(kOfxImageClipPropIsMask) && clip.integer(kOfxImageClipPropIsMask) == 1, c.optionalMask);
    }
    EXPECT_EQ(log.containing("[DEBUG] XML clips failed, falling back to manual clips").size(), 1u);
    EXPECT_TRUE(has(kParamBlend));  // describing went on
}

TEST_F(Factory, AFailedParameterStepFailsTheActionWithItsReason) {
    // A definition name that the framework or the layout already took makes the
    // host refuse the second definition.
    const std::string kTakesTransition = R"(<context>transition</context>
        <parameters><parameter name="Transition" type="float"/></parameters>
        <ui><group name="Look"><parameter>Transition</parameter></group></ui>)";
    const std::string kTakesAGroupName = std::string(kInputs) + R"(
        <parameters><parameter name="_grp_Look" type="float"/></parameters>
        <ui><group name="Look"><parameter>_grp_Look</parameter></group></ui>)";
    struct FailCase { const char* host; std::string body; OFX::ContextEnum context; const char* reason; };
    const FailCase kCases[] = {
        {kNuke, kTakesTransition, OFX::eContextTransition, "Failed to create parameters from XML"},
        {kNuke, kTakesAGroupName, OFX::eContextFilter, "Failed to organize UI from XML"},
        {kFlame, kTakesTransition, OFX::eContextTransition, "Failed to create and organize parameters with pages"},
    };
    for (const FailCase& c : kCases) {
        SCOPED_TRACE(c.reason);
        described(c.host, c.body);
        testlog::LogCapture log("plugin_context_failure");
        testing::internal::CaptureStderr();  // the single-page creation reports there
        try {
            inContext(c.context);
            ADD_FAILURE() << "describe-in-context succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.reason);
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.containing(std::string("[DEBUG] ✗ GenericEffectFactory::describeInContext failed: ") + c.reason)
                      .size(),
                  1u);
        EXPECT_TRUE(log.containing("describeInContext completed successfully").empty());
    }
}

TEST_F(Factory, AuxRoutingSelectorWhenMoreThanOneAuxInput) {
    described(kResolve, "<inputs><source name=\"Source\"/><source name=\"Edge_Guide_Map\"/></inputs>");
    inContext(OFX::eContextGeneral);
    fakehost::PropertySet& feeds = props(kParamAuxInput2Feeds);
    EXPECT_EQ(feeds.strings(kOfxParamPropChoiceOption), (Strings{"None", "Edge Guide Map", "Matte Input"}));
    EXPECT_EQ(feeds.integer(kOfxParamPropDefault), 1);
    EXPECT_EQ(parentOf(kParamAuxInput2Feeds), kGroupAuxRouting);
    EXPECT_EQ(props(kGroupAuxRouting).integer(kOfxParamPropGroupOpen), 0);
    EXPECT_EQ(props(kParamAlphaSource).string(kOfxParamPropHint),
              "Matte = the Matte input. Color page: also set 'Use Input 2 As' to Matte Input.");

    struct RouterCase { const char* host; OFX::ContextEnum context; const char* inputs; bool router; };
    const RouterCase kCases[] = {
        {kResolve, OFX::eContextGeneral, kInputs, false},  // one aux input (the Matte) is not enough
        {kResolve, OFX::eContextFilter, "<inputs><source name=\"S\"/><source name=\"A\"/><source name=\"B\"/></inputs>",
         false},
        {kNuke, OFX::eContextGeneral, "<inputs><source name=\"S\"/><source name=\"A\"/><source name=\"B\"/></inputs>",
         false},
    };
    for (const RouterCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.host << " " << c.context << " " << c.inputs);
        described(c.host, c.inputs);
        EXPECT_EQ(auxRouterExists(factory->getDefinition(), factory->getHostCapabilities(),
                                  c.context == OFX::eContextGeneral),
                  c.router);
        inContext(c.context);
        EXPECT_EQ(has(kParamAuxInput2Feeds), c.router);
    }
}

TEST_F(Factory, AlphaAndMatteControlsOnTheSinglePage) {
    struct AlphaCase {
        const char* host;
        OFX::ContextEnum context;
        bool ownPremultiply;
        Strings groupChildren;  // empty: no group at all
    };
    const AlphaCase kCases[] = {
        {kNuke, OFX::eContextFilter, false, {kParamPremultiplyOutput}},
        {kNuke, OFX::eContextFilter, true, {}},
        {kResolve, OFX::eContextGeneral, false, {kParamAlphaSource, kParamPremultiplyOutput}},
        {kResolve, OFX::eContextGeneral, true, {kParamAlphaSource}},
    };
    for (const AlphaCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.host << " " << c.context << " " << c.ownPremultiply);
        described(c.host, std::string(kInputs) + (c.ownPremultiply
                                                      ? "<parameters><parameter name=\"premultiply_output\" type=\"bool\"/></parameters>"
                                                      : ""));
        inContext(c.context);
        EXPECT_EQ(has(kGroupAlphaMatte), !c.groupChildren.empty());
        Strings inGroup;
        for (const std::string& name : hostEffect().params.order)
            if (parentOf(name) == kGroupAlphaMatte) inGroup.push_back(name);
        EXPECT_EQ(inGroup, c.groupChildren);
    }
    fakehost::PropertySet& source = props(kParamAlphaSource);
    EXPECT_EQ(source.strings(kOfxParamPropChoiceOption),
              (Strings{"Auto", "Source's Embedded Alpha", "Matte Input's Luminance", "Opaque (Alpha = 1)"}));
    EXPECT_EQ(source.integer(kOfxParamPropAnimates), 0);
    EXPECT_EQ(source.string(kOfxParamPropHint), "Matte = the Matte input (Input 2 on the Color page).");
}

TEST_F(Factory, BlendAndTheOverlayToggleOnTheSinglePage) {
    described(kNuke, kInputs);
    inContext(OFX::eContextFilter);
    fakehost::PropertySet& blend = props(kParamBlend);
    EXPECT_EQ(blend.doubles(kOfxParamPropDefault), std::vector<double>{1});
    EXPECT_EQ(blend.doubles(kOfxParamPropIncrement), std::vector<double>{0.01});
    EXPECT_EQ(blend.doubles(kOfxParamPropMin), std::vector<double>{0});
    EXPECT_EQ(blend.doubles(kOfxParamPropDisplayMax), std::vector<double>{1});
    EXPECT_EQ(parentOf(kParamBlend), kGroupGlobalBlend);
    EXPECT_EQ(props(kGroupGlobalBlend).string(kOfxPropLabel), "Global Blend");
    EXPECT_FALSE(has(kParamShowOverlays));  // Nuke's profile has no toggle
    EXPECT_FALSE(has(kGroupBlendHelp));
    EXPECT_FALSE(has(kParamGetHelp));
}

TEST_F(Factory, AccumulationControlsOnTheSinglePage) {
    described(kNuke, std::string(kInputs) + kAccumulation);
    inContext(OFX::eContextFilter);
    EXPECT_EQ(props(kParamFlushCache).string(kOfxPropLabel), "Reset Accumulation");
    EXPECT_EQ(param(kParamFlushCache)->type, kOfxParamTypePushButton);
    fakehost::PropertySet& counter = props(kParamFlushCacheCounter);
    EXPECT_EQ(param(kParamFlushCacheCounter)->type, kOfxParamTypeInteger);
    EXPECT_EQ(counter.string(kOfxPropLabel), " ");
    EXPECT_EQ(counter.integer(kOfxParamPropMax), 999999);
    EXPECT_EQ(counter.integer(kOfxParamPropSecret), 1);
    EXPECT_EQ(counter.integer(kOfxParamPropEnabled), 0);
    EXPECT_EQ(counter.integer(kOfxParamPropAnimates), 0);
    EXPECT_EQ(parentOf(kParamFlushCache), "");
}

TEST_F(Factory, PagedHostGetsTheGlobalPageLast) {
    described(kFlame, std::string(kInputs) + R"(
        <parameters><parameter name="amount" type="float" hint="Fine &amp; coarse"/></parameters>
        <ui><group name="Look"><parameter>amount</parameter></group></ui>)");
    inContext(OFX::eContextGeneral);
    Strings pages;
    for (const std::string& name : hostEffect().params.order)
        if (param(name)->type == kOfxParamTypePage) pages.push_back(name);
    EXPECT_EQ(pages, (Strings{"Page 1", "Global"}));
    EXPECT_EQ(children("Global"), (Strings{kGroupBlendHelp, kGroupAlphaMatte}));
    EXPECT_EQ(props(kGroupBlendHelp).string(kOfxPropLabel), "Blend & Help");
    for (const char* name : {kParamBlend, kParamGetHelp, kParamShowOverlays})
        EXPECT_EQ(parentOf(name), kGroupBlendHelp) << name;
    EXPECT_EQ(props(kParamGetHelp).string(kOfxPropLabel), "Tutorials & Documentation");
    EXPECT_EQ(props(kParamShowOverlays).integer(kOfxParamPropDefault), 1);
    EXPECT_EQ(parentOf(kParamPremultiplyOutput), kGroupAlphaMatte);
    EXPECT_EQ(parentOf("amount"), "_grp_Look");
    EXPECT_FALSE(has(kPageMain));
    EXPECT_FALSE(has(kParamAlphaSource));
    EXPECT_FALSE(has(kParamAuxInput2Feeds));
    // Definition hints go as rich text on this host, framework hints never.
    EXPECT_EQ(props("amount").string(kOfxParamPropHint), "<qt>Fine &amp; coarse</qt>");
    EXPECT_EQ(props(kParamBlend).string(kOfxParamPropHint),
              "Amount of effect to apply (0.0 = original image, 1.0 = full effect)");
}

TEST_F(Factory, PresetFileDialogHostsKeepTheAccumulationResetOffTheGlobalPage) {
    // Flame saves presets through file dialogs: the reset lives with them in
    // the first page's leading column, never on "Global".
    described(kFlame, std::string(kInputs) + kAccumulation + R"(
        <parameters><parameter name="amount" type="float"/></parameters>
        <ui><group name="Look"><parameter>amount</parameter></group></ui>)");
    inContext(OFX::eContextFilter);
    EXPECT_TRUE(has(kParamFlushCache));
    EXPECT_TRUE(has(kParamFlushCacheCounter));
    for (const std::string& child : children("Global")) {
        EXPECT_NE(child, kParamFlushCache);
        EXPECT_NE(child, kParamFlushCacheCounter);
    }
    for (const char* name : {kParamFlushCache, kParamFlushCacheCounter})
        EXPECT_NE(parentOf(name), kGroupBlendHelp) << name;
}

TEST_F(Factory, PagedTransitionHasNoAlphaMatteGroup) {
    described(kFlame, R"(<context>transition</context>
        <parameters><parameter name="amount" type="float"/></parameters>
        <ui><group name="Look"><parameter>amount</parameter></group></ui>)");
    inContext(OFX::eContextTransition);
    EXPECT_FALSE(has(kGroupAlphaMatte));
    EXPECT_EQ(children("Global"), Strings{kGroupBlendHelp});
}

}  // namespace
