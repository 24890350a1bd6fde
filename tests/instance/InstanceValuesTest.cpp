// Parameter reads, identity conditions and the accumulation reset of an instance, through the
// test host, with a definition that has one parameter of every kind and one condition per
// comparison (tests/instance/fixtures/instance_effect.xml).
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/instance/ProbeSession.h"

namespace {

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

class InstanceValues : public ::testing::Test {
protected:
    void SetUp() override {
        instance = s.host.createInstance(kOfxImageEffectContextFilter);
        ASSERT_TRUE(instance) << s.host.lastStatus();
        s.mark();
    }

    // Sets a double parameter as the user does; the host keeps whatever value it is given.
    void setDouble(const std::string& name, double value) {
        ASSERT_EQ(instance->setParam(name, value), kOfxStatOK) << name;
    }

    probe::Session s{testhost::HostIdentity::generic()};
    std::unique_ptr<testhost::Instance> instance;
};

// Construction is checked on this effect because its definition asks for the DEBUG level,
// so every line of the constructor reaches the log.
TEST(InstanceConstruction, TheFilterContextFetchesEveryDefinitionInputAndTheOutput) {
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = s.host.createInstance(kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance) << s.host.lastStatus();
    EXPECT_EQ(s.on(*instance, "clips"), "Detail,Source,output");
    EXPECT_EQ(s.on(*instance, "transitionParam"), "no");
    EXPECT_TRUE(s.logged("[INFO] Effect instantiation context: FILTER/GENERAL (XML says transition=no)"));
    EXPECT_TRUE(s.logged("[DEBUG] XML debug level: debug"));
    EXPECT_TRUE(s.logged("[DEBUG] GenericEffect constructor completed: 3 clips fetched"));
    EXPECT_TRUE(s.containing("[ERROR]").empty()) << s.show("[ERROR]");
}

TEST(InstanceConstruction, AnOutputClipTheHostRefusesStaysAsANullEntry) {
    probe::Session s(testhost::HostIdentity::generic());
    s.run("refuseClip", kOfxImageEffectOutputClipName);
    auto instance = s.host.createInstance(kOfxImageEffectContextFilter);
    s.run("refuseClip", "");
    ASSERT_TRUE(instance) << s.host.lastStatus();
    EXPECT_EQ(s.on(*instance, "clips"), "Detail,Source,output=null");
    EXPECT_EQ(s.containing("[ERROR] Failed to fetch output clip: ").size(), 1u) << s.show("[ERROR]");
    EXPECT_TRUE(s.logged("[DEBUG] GenericEffect constructor completed: 2 clips fetched"));

    // The instance lives on, and its renders report the missing output.
    instance->clip("Source").setImage(testhost::Image::rgbaFloat(4, 4, {0, 0, 0, 1}));
    EXPECT_EQ(instance->render(testhost::RenderRequest{}), kOfxStatErrValue);
    EXPECT_TRUE(s.logged("[ERROR] No output clip found"));
}

TEST(InstanceConstruction, AnInputClipTheHostLacksIsLeftOutAndNotCounted) {
    probe::Session s(testhost::HostIdentity::generic());
    s.run("refuseClip", "Source");
    auto instance = s.host.createInstance(kOfxImageEffectContextFilter);
    s.run("refuseClip", "");
    ASSERT_TRUE(instance) << s.host.lastStatus();
    EXPECT_EQ(s.on(*instance, "clips"), "Detail,output");
    EXPECT_EQ(s.containing("[ERROR] Failed to fetch clip Source: ").size(), 1u) << s.show("[ERROR]");
    EXPECT_TRUE(s.logged("[DEBUG] GenericEffect constructor completed: 2 clips fetched"));
}

TEST_F(InstanceValues, ParametersReadAsTypedValuesAtTheRequestedTime) {
    ASSERT_EQ(instance->setParamKey("spread", 0, testhost::ParamValue{{2.5}, {}, ""}), kOfxStatOK);
    ASSERT_EQ(instance->setParamKey("spread", 10, testhost::ParamValue{{7.5}, {}, ""}), kOfxStatOK);
    ASSERT_EQ(instance->setParamKey("centre", 4, testhost::ParamValue{{0.75, -0.25}, {}, ""}), kOfxStatOK);
    ASSERT_EQ(instance->setParam("shift", std::vector<double>{1, 2, 3}), kOfxStatOK);
    ASSERT_EQ(instance->setParam("tint", std::vector<double>{0.1, 0.2, 0.3}), kOfxStatOK);
    ASSERT_EQ(instance->setParam("tint_alpha", std::vector<double>{0.4, 0.5, 0.6, 0.7}), kOfxStatOK);
    s.on(*instance, "fetch");
    s.mark();

    struct Case {
        const char* name;
        double time;
        const char* expected;
    };
    const Case cases[] = {
        {"spread", 0, "double 2.500000"},
        {"spread", 5, "double 5.000000"},  // between the keys
        {"spread", 10, "double 7.500000"},
        {"steps", 3, "int 3"},
        {"mode", 3, "int 1"},  // a choice reads as its option index
        {"enabled", 3, "bool true"},
        {"caption", 3, "string hello"},
        {"centre", 4, "vec2 (0.750000, -0.250000)"},
        {"shift", 3, "vec3 (1.000000, 2.000000, 3.000000)"},
        {"tint", 3, "vec3 (0.100000, 0.200000, 0.300000)"},
        {"tint_alpha", 3, "vec4 (0.400000, 0.500000, 0.600000, 0.700000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.on(*instance, "value", c.name, c.time), c.expected);
    }
    EXPECT_TRUE(s.containing("[ERROR]").empty()) << s.show("[ERROR]");
}

TEST_F(InstanceValues, NamesWithoutAReadableValueGiveTheDefaultDoubleAndSayWhy) {
    s.on(*instance, "fetch");
    s.mark();
    EXPECT_EQ(s.on(*instance, "value", "lut_file"), "double 0.000000");
    EXPECT_TRUE(s.logged("[ERROR] Unsupported parameter type: filepath"));
    EXPECT_EQ(s.on(*instance, "value", "no_such_parameter"), "double 0.000000");
    EXPECT_TRUE(s.logged("[ERROR] Parameter no_such_parameter not found"));
}

TEST_F(InstanceValues, ExecutionCountsAreWholeNumbersOfAtLeastOne) {
    s.on(*instance, "fetch");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double value;
        int expected;
    };
    const Case cases[] = {
        {"steps", 3, 3},
        {"steps", 0, 1},
        {"steps", -2, 1},
        {"spread", 2.9, 2},  // truncated toward zero
        {"spread", -0.5, 1},
        {"spread", 1e300, INT_MAX},  // beyond the int range: the nearest end, not undefined
        {"spread", inf, INT_MAX},
        {"spread", std::nan(""), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        if (std::string(c.name) == "steps") {
            ASSERT_EQ(instance->setParam(c.name, static_cast<int>(c.value)), kOfxStatOK);
        } else {
            setDouble(c.name, c.value);
        }
        EXPECT_EQ(s.on(*instance, "int", c.name), std::to_string(c.expected));
    }

    s.mark();
    EXPECT_EQ(s.on(*instance, "int", "enabled"), "1");
    EXPECT_TRUE(s.logged("[ERROR] Parameter enabled is not int/float/double type, defaulting to 1"));
    EXPECT_EQ(s.on(*instance, "int", "no_such_parameter"), "1");
    EXPECT_TRUE(s.logged("[ERROR] Dynamic execution parameter not found: no_such_parameter, defaulting to 1"));
}

TEST_F(InstanceValues, TheFetchAsksTheHostWithoutHoldingTheParameterLock) {
    const std::string report = s.on(*instance, "fetchWatchingLock");
    EXPECT_NE(report.find("calls="), std::string::npos);
    EXPECT_EQ(report.substr(report.find(" ")), " underLock=0") << report;
    EXPECT_NE(report, "calls=0 underLock=0");
}

// Each condition of the definition is false at its parameter's default, so a row makes exactly
// one condition hold, or none.
struct IdentityCase {
    const char* param;
    double value;
    bool identity;
};
const IdentityCase kIdentityCases[] = {
    {"at_most", 0, true},    {"at_most", 0.001, false},
    {"exactly", 0.5, true},  {"exactly", 0.5000001, false},  // equality is exact
    {"below", -0.1, true},   {"below", 0, false},
    {"above", 10.5, true},   {"above", 10, false},
    {"at_least", 10, true},  {"at_least", 9.99, false},
    {"not_two", 2.5, true},  {"not_two", 2, false},
    {"odd_op", 0, false},  // an unknown operator never holds
};

TEST_F(InstanceValues, IdentityFollowsTheConditionsOfTheDefinition) {
    for (const IdentityCase& c : kIdentityCases) {
        SCOPED_TRACE(std::string(c.param) + " = " + std::to_string(c.value));
        for (const auto& [name, value] : {std::pair<const char*, double>{"at_most", 1}, {"exactly", 0}, {"below", 1},
                                          {"above", 0}, {"at_least", 0}, {"not_two", 2}, {"odd_op", 0}}) {
            setDouble(name, value);
        }
        setDouble(c.param, c.value);
        testhost::RenderRequest request;
        request.time = 12;
        const testhost::IdentityResult result = instance->isIdentity(request);
        if (c.identity) {
            EXPECT_EQ(result.status, kOfxStatOK);
            EXPECT_EQ(result.clip, "Source");
            EXPECT_EQ(result.time, 12);
        } else {
            EXPECT_EQ(result.status, kOfxStatReplyDefault);
        }
    }
    EXPECT_FALSE(s.containing("[DEBUG] WARNING: Unknown identity operator: between").empty());
}

TEST_F(InstanceValues, NotEqualHoldsForAValueThatIsNotANumber) {
    setDouble("not_two", std::nan(""));
    EXPECT_EQ(instance->isIdentity(testhost::RenderRequest{}).status, kOfxStatOK);
}

TEST_F(InstanceValues, IdentityBeforeAnyRenderReadsTheRealValues) {
    // Nothing was fetched yet: a condition must not read "at_most" as 0 and pass the
    // source through while the user's value is 1.
    ASSERT_EQ(s.on(*instance, "handles"), "");
    EXPECT_EQ(instance->isIdentity(testhost::RenderRequest{}).status, kOfxStatReplyDefault);
    EXPECT_TRUE(s.containing("not found").empty());
}

TEST_F(InstanceValues, PremultipliedOutputIsNeverIdentity) {
    setDouble("at_most", 0);
    ASSERT_EQ(instance->isIdentity(testhost::RenderRequest{}).status, kOfxStatOK);
    ASSERT_EQ(instance->setParam("_premultiply_output", true), kOfxStatOK);
    EXPECT_EQ(instance->isIdentity(testhost::RenderRequest{}).status, kOfxStatReplyDefault);
    EXPECT_EQ(s.on(*instance, "alphaMatte"), "alpha=0 matte=0 premultiply=1");
}

TEST_F(InstanceValues, TheOutputClipIsDeclaredFrameConstantWhenTheDefinitionSaysSo) {
    EXPECT_EQ(instance->getClipPreferences().frameVarying, 0);
}

TEST_F(InstanceValues, ResetAccumulationForgetsThePreviousFramesAndBumpsTheHiddenCounter) {
    // A frame fills the accumulation buffer and remembers its time.
    instance->clip("Source").setImage(testhost::Image::rgbaFloat(4, 4, {0.5f, 0.25f, 0.75f, 1.0f}));
    testhost::RenderRequest frame;
    frame.time = 7;
    ASSERT_EQ(instance->render(frame), kOfxStatOK) << s.show("[ERROR]");
    ASSERT_EQ(s.on(*instance, "accumulation"), "valid=1 last=7");
    ASSERT_EQ(instance->setParam("_flush_cache_counter", 41), kOfxStatOK);
    s.mark();

    EXPECT_EQ(instance->pressButton("flush_cache"), kOfxStatOK);
    EXPECT_EQ(s.on(*instance, "accumulation"), "valid=0 last=-1");
    EXPECT_EQ(instance->paramInt("_flush_cache_counter"), 42);
    EXPECT_TRUE(s.logged("[INFO] flush_cache: accum state invalidated; bumped _flush_cache_counter 41 → 42 "
                         "(invalidates host cache)"));
    EXPECT_TRUE(s.containing("[ERROR]").empty()) << s.show("[ERROR]");
}

// A render holds the instance's render lock across host calls, and a host that locks its project
// for the artist's edits may keep it inside one until the edit ends: the press must not wait
// for that render. The forgetting is left to the next render.
TEST_F(InstanceValues, ResetAccumulationDoesNotWaitForARenderHeldInsideAHostCall) {
    instance->clip("Source").setImage(testhost::Image::rgbaFloat(4, 4, {0.5f, 0.25f, 0.75f, 1.0f}));
    testhost::RenderRequest frame;
    frame.time = 7;
    ASSERT_EQ(instance->render(frame), kOfxStatOK) << s.show("[ERROR]");
    ASSERT_EQ(s.on(*instance, "accumulation"), "valid=1 last=7");

    // The next render stops in its first image fetch until the press has returned (or, should
    // the press wait for it, until the bound below has passed, so the test fails, never hangs).
    std::mutex mutex;
    std::condition_variable changed;
    bool inFetch = false;
    bool pressed = false;
    bool held = false;
    s.host.setImageFetchHook([&](const std::string&) {
        std::unique_lock<std::mutex> lock(mutex);
        if (held) return;
        held = inFetch = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return pressed; });
    });
    frame.time = 8;
    std::future<OfxStatus> render = std::async(std::launch::async, [&] { return instance->render(frame); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inFetch; }));
    }
    std::future<OfxStatus> press = std::async(std::launch::async, [&] { return instance->pressButton("flush_cache"); });
    const bool returned = press.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lock(mutex);
        pressed = true;
    }
    changed.notify_all();
    EXPECT_TRUE(returned) << "the press waited for the render held inside a host call";
    EXPECT_EQ(press.get(), kOfxStatOK);
    EXPECT_EQ(render.get(), kOfxStatOK) << s.show("[ERROR]");
    s.host.setImageFetchHook(nullptr);

    // The held render ran on with what it had; the next render starts from rest: the frames
    // before the press, the held one's included, are forgotten.
    frame.time = 9;
    ASSERT_EQ(instance->render(frame), kOfxStatOK) << s.show("[ERROR]");
    EXPECT_EQ(s.containing("valid=0, bufValid=0, last=-1.0, time=9.0").size(), 1u) << s.show("ACCUM");
    EXPECT_EQ(s.on(*instance, "accumulation"), "valid=1 last=9");
    EXPECT_TRUE(s.logged("[INFO] flush_cache: accum state invalidated; bumped _flush_cache_counter 0 → 1 "
                         "(invalidates host cache)"));
}

}  // namespace
