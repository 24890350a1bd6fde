// Analyses with long names picked on an instance with three stem choices
// (tests/instance/fixtures/audio_routes_effect.xml), with the peak memory of the plug-in and the
// host together read from a counting operator new, which makes this a test program of its own.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio/SidecarBuilder.h"
#include "tests/instance/ProbeSession.h"
#include "tests/support/FakeAudioHome.h"
#include "tests/support/PeakMemory.h"

namespace {

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

constexpr char kHead[] = R"({"format":"tessary_vfx_audio_analysis",)";

// What picking one small analysis file may cost the plug-in and the host together.
constexpr size_t kPeakBound = size_t{256} << 20;

void writeFile(const std::string& path, const sidecar::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// n distinct stem names of 256 bytes each, the most a name may have.
std::vector<std::string> longStemNames(size_t n) {
    std::vector<std::string> names;
    for (size_t k = 0; k < n; ++k) {
        const std::string number = std::to_string(k);
        names.push_back(std::string(256 - number.size(), 's') + number);
    }
    return names;
}

// The stems as listed, the first with one frame (it serves as the mix).
sidecar::Bytes analysisOfStems(const std::vector<std::string>& stems) {
    std::string text = std::string(kHead) + R"("stems":[)";
    for (size_t k = 0; k < stems.size(); ++k) text += (k ? ",\"" : "\"") + stems[k] + "\"";
    return sidecar::plain(text + R"(],"frames":{")" + stems[0] + R"(":[[1]]}})");
}

// 239 stem names of 1 MB and a mix, compressed to about 230 KB.
sidecar::Bytes megabyteStemNames() {
    sidecar::StreamedSidecar out;
    out.feed(std::string(kHead) + R"("stems":[)");
    out.feedRepeated("\"" + std::string(1000000, 's') + "\",", 239);
    return out.finish(R"("mix"],"frames":{"mix":[[1]]}})");
}


std::vector<std::string> optionsOf(testhost::Instance& instance, const std::string& name) {
    return instance.param(name)->props().getStrings(kOfxParamPropChoiceOption);
}

TEST(InstanceAudioNames, LongNamesLoadOrAreRefusedWithinBoundedMemory) {
    const std::vector<std::string> manyStems = longStemNames(256);
    struct Case {
        const char* name;
        sidecar::Bytes file;
        std::string status;               // empty: loads
        std::vector<std::string> stems;  // the stem options of every slot once loaded
    };
    const Case cases[] = {
        {"256 stems of 256-byte names", analysisOfStems(manyStems), "", manyStems},
        {"239 stem names of 1 MB and a mix", megabyteStemNames(),
         "Audio analysis unreadable: Analysis too large: stem name 1 is longer than 256 bytes", {}},
        {"1,000 channel names of 250 KB", sidecar::longChannelNames(),
         "Audio analysis unreadable: Analysis too large: channel name 1 is longer than 256 bytes", {}},
    };
    testenv::FakeAudioHome home;
    home.installTool("exit 0");  // the stem choices exist only with the tool
    probe::Session s(testhost::HostIdentity::generic());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), size_t{400} << 10);
        const std::string path = home.path("case.tessary_audio");
        writeFile(path, c.file);
        auto instance = s.host.createInstance(kOfxImageEffectContextFilter);
        ASSERT_TRUE(instance);
        const std::vector<std::string> placeholders = optionsOf(*instance, "audio_stem_1");
        s.mark();

        const size_t before = peak_memory::start();
        ASSERT_EQ(instance->setParam("audio_file", path), kOfxStatOK);
        const size_t peak = peak_memory::peakSince(before);
        std::printf("%-40s %7zu KB file, peak %6.1f MB allocated\n", c.name, c.file.size() >> 10,
                    static_cast<double>(peak) / (1 << 20));
        EXPECT_LT(peak, kPeakBound);

        EXPECT_EQ(instance->paramString("audio_status"), c.status);
        for (const char* slot : {"audio_stem_1", "audio_stem_2", "audio_stem_3"}) {
            EXPECT_EQ(optionsOf(*instance, slot), c.status.empty() ? c.stems : placeholders) << slot;
        }
        if (c.status.empty()) {
            // The log names the first few stems and how many there are, not every one.
            EXPECT_TRUE(s.logged("[INFO] AudioDataCache: Stems: " + manyStems[0] + ", " + manyStems[1] + ", " +
                                 manyStems[2] + ", " + manyStems[3] + " and 252 more (256 stems)"))
                << s.show("Stems:");
        }
    }
}

}  // namespace
