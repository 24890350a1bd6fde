// The audio block's parameters in the lazy fetch (tests/instance/fixtures/audio_effect.xml, two
// route slots): a failed fetch ends only its own slot, a slot is reported only for reads after
// its source, and a host that cannot carry the block gets none of it.
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/instance/ProbeSession.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

using NameAndType = std::pair<const char*, const char*>;

const NameAndType kGlobals[] = {
    {"audio_file", kOfxParamTypeString},        {"audio_timeline_offset", kOfxParamTypeInteger},
    {"audio_show_monitor", kOfxParamTypeBoolean}, {"audio_mute_all", kOfxParamTypeBoolean},
    {"audio_tap_track_1", kOfxParamTypeDouble},  {"audio_tap_track_2", kOfxParamTypeDouble},
    {"audio_tap_track_3", kOfxParamTypeDouble},  {"audio_tap_track_4", kOfxParamTypeDouble},
    {"stem_model", kOfxParamTypeChoice},         {"audio_status", kOfxParamTypeString},
};

// In the order the instance fetches them.
const NameAndType kSlotParams[] = {
    {"audio_stem", kOfxParamTypeChoice},       {"audio_source", kOfxParamTypeChoice},
    {"audio_target", kOfxParamTypeChoice},     {"audio_operator", kOfxParamTypeChoice},
    {"audio_amplitude", kOfxParamTypeDouble},  {"audio_offset", kOfxParamTypeDouble},
    {"audio_delay", kOfxParamTypeDouble},      {"audio_threshold", kOfxParamTypeDouble},
    {"audio_smoothing", kOfxParamTypeDouble},  {"audio_mute", kOfxParamTypeBoolean},
    {"audio_autolevel", kOfxParamTypeBoolean}, {"audio_autolevel_window", kOfxParamTypeDouble},
    {"audio_envelope", kOfxParamTypeBoolean},  {"audio_attack", kOfxParamTypeDouble},
    {"audio_decay", kOfxParamTypeDouble},      {"audio_spring_enable", kOfxParamTypeBoolean},
    {"audio_spring", kOfxParamTypeDouble},     {"audio_damping", kOfxParamTypeDouble},
};

std::string slotName(const char* base, int slot) { return std::string(base) + "_" + std::to_string(slot); }

// Gives the instance the audio block of two slots, where describing has not made it; the
// parameters named in otherKinds get the kind given there instead of their own.
void addAudioBlock(testhost::Instance& instance, const std::map<std::string, const char*>& otherKinds = {}) {
    auto add = [&](const std::string& name, const char* type) {
        const auto other = otherKinds.find(name);
        if (!instance.param(name)) instance.addParam(name, other == otherKinds.end() ? type : other->second);
    };
    for (const NameAndType& p : kGlobals) add(p.first, p.second);
    for (int slot = 1; slot <= 2; ++slot)
        for (const NameAndType& p : kSlotParams) add(slotName(p.first, slot), p.second);
}

std::set<std::string> handlesOf(probe::Session& s, testhost::Instance& instance) {
    std::set<std::string> out;
    std::stringstream list(s.on(instance, "handles"));
    for (std::string name; std::getline(list, name, ',');) out.insert(name);
    return out;
}

TEST(InstanceAudioFetch, AFailedFetchEndsItsSlotAndTheNextSlotIsFetchedInFull) {
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = s.host.createInstance(kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance) << s.host.lastStatus();
    addAudioBlock(*instance);
    s.mark();
    s.run("refuseParam", "audio_source_1");
    s.on(*instance, "fetch");
    s.run("refuseParam", "");

    const std::set<std::string> handles = handlesOf(s, *instance);
    for (const NameAndType& p : kGlobals) EXPECT_EQ(handles.count(p.first), 1u) << p.first;
    EXPECT_EQ(handles.count("audio_stem_1"), 1u);  // fetched before the failure
    for (const NameAndType& p : kSlotParams) {
        if (std::string(p.first) != "audio_stem") {
            EXPECT_EQ(handles.count(slotName(p.first, 1)), 0u) << p.first;
        }
        EXPECT_EQ(handles.count(slotName(p.first, 2)), 1u) << p.first;
    }
    EXPECT_EQ(s.containing("[ERROR] Failed to fetch audio slot 1 params: ").size(), 1u) << s.show("[ERROR]");
    EXPECT_TRUE(s.containing("audio slot 2").empty());
    EXPECT_TRUE(s.logged("[INFO] Fetched audio reactive params (2 slots)"));
}

TEST(InstanceAudioFetch, ASlotIsReportedOnlyForReadsAfterItsSource) {
    // Slot 1's stem, read before its source, and slot 2's amplitude, read after it, are of a
    // kind the instance cannot read.
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = s.host.createInstance(kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance) << s.host.lastStatus();
    addAudioBlock(*instance, {{"audio_stem_1", kOfxParamTypeDouble}, {"audio_amplitude_2", kOfxParamTypeBoolean}});
    instance->clip("Source").setImage(testhost::Image::rgbaFloat(8, 4, {0.5f, 0.25f, 0.75f, 1.0f}));
    testenv::TempFolder folder;
    const std::string analysis = folder.path() + "/analysis.json";
    std::ofstream(analysis) << R"({"format": "tessary_vfx_audio_analysis", "frames": [[0.5, 0.5]]})";
    ASSERT_EQ(instance->setParam("audio_source_1", 1), kOfxStatOK);
    ASSERT_EQ(instance->setParam("audio_source_2", 1), kOfxStatOK);
    ASSERT_EQ(instance->setParam("audio_file", analysis), kOfxStatOK);
    ASSERT_EQ(s.on(*instance, "audioState"), "idle file=" + analysis + " stems=1");

    s.mark();
    ASSERT_EQ(instance->render(testhost::RenderRequest{}), kOfxStatOK);
    EXPECT_TRUE(s.containing("Audio slot 1").empty()) << s.show("Audio slot 1");
    EXPECT_EQ(s.containing("[ERROR] Audio slot 2: failed to fetch params: ").size(), 1u) << s.show("[ERROR]");
}

TEST(InstanceAudioFetch, AHostWithoutAudioReactivityGetsNoneOfTheBlock) {
    probe::Session s(testhost::HostIdentity::flame());
    auto instance = s.host.createInstance(kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance) << s.host.lastStatus();
    EXPECT_TRUE(s.logged("[ERROR] AUDIO REACTIVE SUPPRESSED (instance): host 'Flame' has supportsAudioReactive=false"))
        << s.show("[ERROR]");
    addAudioBlock(*instance);
    s.mark();
    s.on(*instance, "fetch");

    for (const std::string& name : handlesOf(s, *instance)) EXPECT_EQ(name.find("audio"), std::string::npos) << name;
    EXPECT_TRUE(s.containing("Fetched audio reactive params").empty());
}

}  // namespace
