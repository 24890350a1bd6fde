// The test host driving a real plug-in binary: load, describe, instances, changes, render.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/host/TestHost.h"

namespace testhost {
namespace {

// Default context for instance(), so tests that don't name a context get the filter one.
const char* const kFilter = kOfxImageEffectContextFilter;

// A 4 x 3 source whose pixel (x, y) is (x / 10, y / 10, 0.5, 1).
Image gradient() { return Image::rgbaFloat(4, 3, [](int x, int y) { return std::array<float, 4>{x / 10.f, y / 10.f, 0.5f, 1.f}; }); }

// Load fails both for a path that doesn't exist and for a plug-in index the binary doesn't hold;
// after those failed loads the host has no plug-in, so describe() throws a logic error instead of
// returning a status.
TEST(HostLoading, RefusesBinariesThatAreNoPlugins) {
    Host host;
    EXPECT_THROW(host.load("/nonexistent/plugin.ofx"), std::runtime_error);
    EXPECT_THROW(host.load(TESTHOST_FAKE_PLUGIN, 1), std::runtime_error);  // only one plug-in inside
    EXPECT_THROW(host.describe(), std::logic_error);
}

// One host profile and what the fake plug-in is expected to report back after describing under it.
struct ProfileCase {
    HostIdentity (*make)();
    const char* seen;       // host name and version as the plug-in read them
    // Expected string value of kOfxImageEffectPropCudaRenderSupported after the plug-in has set it
    // for this profile.
    const char* cudaRender;
};

// The fake plug-in copies the host name and version it reads into its description, so comparing
// that property checks what each profile exposes; CUDA support comes out "true" for three profiles
// and "false" for the other two.
TEST(HostIdentities, PluginSeesEachProfile) {
    const ProfileCase cases[] = {
        {HostIdentity::resolve, "DaVinciResolve 19.1.0", "true"},
        {HostIdentity::flame, "com.autodesk.flame 2025.1.0", "false"},
        {HostIdentity::nuke, "uk.co.thefoundry.nuke 15.1.1", "true"},
        {HostIdentity::fusion, "com.blackmagicdesign.Fusion 19.1.0", "true"},
        {HostIdentity::generic, "org.quorvel.testhost 1.0.0", "false"},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.seen);
        // Each case builds a fresh host so nothing recorded under one profile carries into the
        // next.
        Host host(c.make());
        host.load(TESTHOST_FAKE_PLUGIN);
        ASSERT_EQ(host.describe(), kOfxStatOK);
        EXPECT_EQ(host.described().props().getString(kOfxPropPluginDescription), c.seen);
        EXPECT_EQ(host.described().props().getString(kOfxImageEffectPropCudaRenderSupported), c.cudaRender);
    }
}

// Fixture whose constructor loads the fake plug-in under a chosen profile (generic by default);
// tests describe and create instances themselves.
class FakePluginHost : public ::testing::Test {
protected:
    explicit FakePluginHost(HostIdentity id = HostIdentity::generic()) : host(std::move(id)) {
        host.load(TESTHOST_FAKE_PLUGIN);
    }
    // Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros need a void function;
    // on failure this returns null and callers assert on it.
    std::unique_ptr<Instance> instance(const char* context = kFilter) {
        std::unique_ptr<Instance> inst = host.createInstance(context);
        EXPECT_TRUE(inst);
        if (inst) inst->clip("Source").setImage(gradient());
        return inst;
    }
    Host host;
};

// Describes the effect once overall, then again in the general context, whose descriptor is kept
// separately and holds the clips and parameters.
TEST_F(FakePluginHost, DescribeRecordsEffectClipsAndParameters) {
    ASSERT_EQ(host.describe(), kOfxStatOK);
    const Effect& d = host.described();
    EXPECT_EQ(d.props().getString(kOfxPropLabel), "Fake Gain");
    EXPECT_EQ(d.props().getStrings(kOfxImageEffectPropSupportedContexts),
              (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    // The plug-in's write of a property the descriptor doesn't declare is refused and logged with
    // the object it targeted.
    EXPECT_EQ(host.rejectedPropertyWrites(), std::vector<std::string>{"effect descriptor: FakeNonStandardProperty"});

    ASSERT_EQ(host.describeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);
    const Effect& c = host.contextDescriptor(kOfxImageEffectContextGeneral);
    EXPECT_EQ(c.clipNames(), (std::vector<std::string>{"Source", "Output", "Matte"}));
    EXPECT_EQ(c.findClip("Matte")->props().getInt(kOfxImageClipPropOptional), 1);
    EXPECT_EQ(c.paramNames(), (std::vector<std::string>{"grp", "gain", "echo", "mode", "misbehave", "pos", "taps",
                                                         "note", "ping", "Main"}));
    // "grp" is a group holding gain and echo, while the "Main" page lists gain, mode and pos.
    EXPECT_EQ(c.childrenOf("grp"), (std::vector<std::string>{"gain", "echo"}));
    EXPECT_EQ(c.param("Main")->props().getStrings(kOfxParamPropPageChild),
              (std::vector<std::string>{"gain", "mode", "pos"}));
    EXPECT_EQ(c.param("mode")->props().getStrings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Copy", "Invert"}));
    EXPECT_EQ(c.param("gain")->props().getDouble(kOfxParamPropMax), 4.0);
    EXPECT_EQ(c.param("misbehave")->props().getInt(kOfxParamPropSecret), 1);
    EXPECT_TRUE(host.protocolErrors().empty());
}

// A live instance accounts for exactly one more tracked memory block, and destroying it at the end
// of the inner scope returns the count to where it started.
TEST_F(FakePluginHost, InstanceStartsFromTheDefaultsAndFreesItsMemory) {
    const size_t blocksBefore = host.liveMemoryBlocks();
    {
        auto inst = instance();
        ASSERT_TRUE(inst);
        EXPECT_EQ(inst->paramDouble("gain"), 1.0);
        // Dimension 1 of "pos" starts at 6.0.
        EXPECT_EQ(inst->paramDouble("pos", 1), 6.0);
        EXPECT_EQ(inst->paramString("note"), "hello");
        EXPECT_EQ(host.liveMemoryBlocks(), blocksBefore + 1);
    }
    EXPECT_EQ(host.liveMemoryBlocks(), blocksBefore);
    EXPECT_TRUE(host.protocolErrors().empty());
}

// Setting gain to 1.5 makes the plug-in write echo = 3.0; with answers sent after the change, the
// user's change is logged first and the echo second.
TEST_F(FakePluginHost, UserEditIsEchoedBackAsPluginEdit) {
    host.setAnswerPluginWritesInsideTheWrite(false);  // the order below is this way's
    auto inst = instance();
    ASSERT_EQ(inst->setParam("gain", 1.5), kOfxStatOK);
    EXPECT_EQ(inst->paramDouble("echo"), 3.0);
    ASSERT_EQ(inst->changes().size(), 2u);
    EXPECT_EQ(inst->changes()[0].what, "gain");
    EXPECT_EQ(inst->changes()[0].reason, kOfxChangeUserEdited);
    EXPECT_EQ(inst->changes()[1].what, "echo");
    EXPECT_EQ(inst->changes()[1].reason, kOfxChangePluginEdited);
    // Setting a string on a double parameter throws invalid_argument, and an unknown parameter
    // name throws out_of_range.
    EXPECT_THROW(inst->setParam("gain", std::string("x")), std::invalid_argument);
    EXPECT_THROW(inst->setParam("nope", 1.0), std::out_of_range);
}

// A host answers the plug-in's write of "echo" (made in its answer to the user's "gain") once
// the user's change has ended, or, like hosts built on the OpenFX support library, from inside
// the write, so that the echo's change ends first.
TEST_F(FakePluginHost, TheEchoIsAnsweredAfterTheChangeOrInsideTheWrite) {
    // Expected order of the two logged changes for each answering mode.
    const struct {
        bool inside;
        const char* first;
        const char* second;
    } cases[] = {
        {false, "gain", "echo"},
        {true, "echo", "gain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inside ? "inside the write" : "after the change");
        host.setAnswerPluginWritesInsideTheWrite(c.inside);
        auto inst = instance();
        ASSERT_EQ(inst->setParam("gain", 1.5), kOfxStatOK);
        EXPECT_EQ(inst->paramDouble("echo"), 3.0);
        ASSERT_EQ(inst->changes().size(), 2u);
        EXPECT_EQ(inst->changes()[0].what, c.first);
        EXPECT_EQ(inst->changes()[1].what, c.second);
        // Whatever the order, the plug-in's write keeps the plug-in-edited reason and the user's
        // keeps user-edited.
        for (const ChangeRecord& change : inst->changes())
            EXPECT_EQ(change.reason, change.what == "echo" ? kOfxChangePluginEdited : kOfxChangeUserEdited);
        EXPECT_TRUE(host.protocolErrors().empty());
    }
}

// With gain 2 the red and green of each pixel double, e.g. pixel (3, y) red = 2 * 0.3 = 0.6; alpha
// stays 1.
TEST_F(FakePluginHost, RenderFillsTheOutputOverTheWindow) {
    auto inst = instance();
    inst->setParam("gain", 2.0);
    ASSERT_EQ(inst->render(RenderRequest{}), kOfxStatOK);
    const Image& out = inst->output();
    ASSERT_EQ(out.width(), 4);
    ASSERT_EQ(out.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            EXPECT_FLOAT_EQ(out.pixel(x, y)[0], 2 * x / 10.f);
            EXPECT_FLOAT_EQ(out.pixel(x, y)[1], 2 * y / 10.f);
            EXPECT_FLOAT_EQ(out.pixel(x, y)[3], 1.f);
        }
    RenderRequest part;
    // Window x 1..3, y 1..2 gives an output 2 wide and 1 high starting at x1 = 1.
    part.window = OfxRectI{1, 1, 3, 2};
    ASSERT_EQ(inst->render(part), kOfxStatOK);
    EXPECT_EQ(inst->output().bounds.x1, 1);
    EXPECT_EQ(inst->output().width(), 2);
    // pixel() takes source coordinates, not ones relative to the window: (2, 1) gives red 2 * 2 /
    // 10 = 0.4.
    EXPECT_FLOAT_EQ(inst->output().pixel(2, 1)[0], 0.4f);
    // Six progress records in total across both renders.
    EXPECT_EQ(host.progress().size(), 6u);
    EXPECT_TRUE(host.protocolErrors().empty());
}

// Gain keys are 1.0 at time 0 and 3.0 at time 10; rendering at time 5 gives gain 2.0, so pixel (3,
// 0) red = 2 * 0.3 = 0.6.
TEST_F(FakePluginHost, RenderReadsKeyedValuesAtTheRenderTime) {
    auto inst = instance();
    inst->setParamKey("gain", 0, ParamValue{{1.0}, {}, {}});
    inst->setParamKey("gain", 10, ParamValue{{3.0}, {}, {}});
    RenderRequest r;
    r.time = 5;
    ASSERT_EQ(inst->render(r), kOfxStatOK);
    EXPECT_FLOAT_EQ(inst->output().pixel(3, 0)[0], 0.6f);
}

// A byte-depth source is reported through the clip's pixel depth property and the plug-in refuses
// it with kOfxStatErrUnsupported; with the source disconnected the render fails outright.
TEST_F(FakePluginHost, UnsupportedSourceDepthFailsTheRender) {
    auto inst = instance();
    inst->clip("Source").setImage(Image::withFormat(OfxRectI{0, 0, 4, 3}, kOfxBitDepthByte, kOfxImageComponentRGBA));
    EXPECT_EQ(inst->clip("Source").props().getString(kOfxImageEffectPropPixelDepth), kOfxBitDepthByte);
    EXPECT_EQ(inst->render(RenderRequest{}), kOfxStatErrUnsupported);
    inst->clip("Source").setConnected(false);
    EXPECT_EQ(inst->render(RenderRequest{}), kOfxStatFailed);
}

// At the default gain of 1 the plug-in reports itself an identity of Source; at gain 2 it answers
// kOfxStatReplyDefault, which the host takes as "render it".
TEST_F(FakePluginHost, IdentityAndClipPreferences) {
    auto inst = instance();
    IdentityResult id = inst->isIdentity(RenderRequest{});
    EXPECT_EQ(id.status, kOfxStatOK);
    EXPECT_EQ(id.clip, "Source");
    inst->setParam("gain", 2.0);
    EXPECT_EQ(inst->isIdentity(RenderRequest{}).status, kOfxStatReplyDefault);

    // The premultiplication chosen in the clip preferences is also written into the Output clip's
    // properties.
    ClipPreferences prefs = inst->getClipPreferences();
    EXPECT_EQ(prefs.status, kOfxStatOK);
    EXPECT_EQ(prefs.premultiplication, kOfxImageUnPreMultiplied);
    EXPECT_EQ(prefs.components["Source"], kOfxImageComponentRGBA);
    EXPECT_EQ(inst->clip("Output").props().getString(kOfxImageEffectPropPreMultiplication), kOfxImageUnPreMultiplied);
}

// Each "misbehave" value makes the plug-in break one rule during render; the render's status is
// ignored and only the newest protocol error is checked, since all cases share one host and errors
// pile up.
TEST_F(FakePluginHost, ProtocolFaultsOfThePluginAreReported) {
    const struct { int misbehave; const char* error; } cases[] = {
        {1, "render did not release the image of clip Source"},
        {2, "parameter echo written during render"},
        {3, "propSetInt: bad property set handle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto inst = instance();
        inst->setParam("misbehave", c.misbehave);
        inst->render(RenderRequest{});
        ASSERT_FALSE(host.protocolErrors().empty());
        EXPECT_NE(host.protocolErrors().back().find(c.error), std::string::npos) << host.protocolErrors().back();
    }
}

// Choosing mode 1 raises a warning message; pressing "ping" at time 12 sets a persistent message
// carrying that time, and setting note to "clear" removes it.
TEST_F(FakePluginHost, MessagesAreFormattedAndPersistentOnesKept) {
    auto inst = instance();
    inst->setParam("mode", 1);
    ASSERT_FALSE(host.messages().empty());
    EXPECT_EQ(host.messages().back().type, kOfxMessageWarning);
    EXPECT_EQ(host.messages().back().text, "mode is now 1");
    inst->setTime(12);
    inst->pressButton("ping");
    ASSERT_TRUE(inst->persistentMessage());
    EXPECT_EQ(inst->persistentMessage()->text, "pinged at 12");
    inst->setParam("note", "clear");
    EXPECT_EQ(inst->persistentMessage(), nullptr);
}

// Uses a profile whose plug-in declares CUDA render support, so CUDA requests are accepted.
class CudaHost : public FakePluginHost {
protected:
    CudaHost() : FakePluginHost(HostIdentity::resolve()) {}
};

// The CUDA emulation's counters are reset first so the allocation counts below cover only this
// test; the CUDA render gives the same pixels as the CPU one, e.g. pixel (3, 2) = (0.6, 0.4).
TEST_F(CudaHost, DeviceImagesAreCopiedInAndOutAndFreed) {
    cudacpu::reset();
    auto inst = instance();
    inst->setParam("gain", 2.0);
    RenderRequest r;
    r.cuda = true;
    ASSERT_EQ(inst->render(r), kOfxStatOK);
    EXPECT_FLOAT_EQ(inst->output().pixel(3, 2)[0], 0.6f);
    EXPECT_FLOAT_EQ(inst->output().pixel(3, 2)[1], 0.4f);
    // Two device allocations for the first frame.
    EXPECT_EQ(cudacpu::callCount("cudaMalloc"), 2);
    // The next frame of the same size gets the same device memory back, as from a host's
    // frame cache; the memory is freed with the instance.
    ASSERT_EQ(inst->render(r), kOfxStatOK);
    EXPECT_EQ(cudacpu::callCount("cudaMalloc"), 2);
    // Destroying the instance must free every device block, or the leak report lists it.
    inst.reset();
    EXPECT_TRUE(cudacpu::leakReport().empty()) << cudacpu::leakReport().describe();

    inst = instance();
    // The new instance holds no device memory, so its render has to allocate, and the first
    // cudaMalloc after this call fails; the render then reports kOfxStatFailed and still leaks
    // nothing.
    cudacpu::failNthCall("cudaMalloc", 1, cudaErrorMemoryAllocation);
    EXPECT_EQ(inst->render(r), kOfxStatFailed);
    inst.reset();
    EXPECT_TRUE(cudacpu::leakReport().empty()) << cudacpu::leakReport().describe();

    inst = instance();
    RenderRequest metal;
    metal.metal = true;
    EXPECT_THROW(inst->render(metal), std::logic_error);  // Resolve's identity here offers no Metal
    EXPECT_TRUE(host.protocolErrors().empty());
}

}  // namespace
}  // namespace testhost
