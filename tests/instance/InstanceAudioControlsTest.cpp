// The audio controls through the test host (tests/instance/fixtures/audio_routes_effect.xml: three
// route slots, two targets): the block as described with and without the companion tool, tool
// jobs that finish, fail or are cancelled, and stem choices that follow their stem by name, also
// when some of them refuse their new options.
// A fake companion tool (a shell script) lives under a temporary HOME.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/instance/ProbeSession.h"
#include "tests/plugin/DescriptionDump.h"
#include "tests/support/FakeAudioHome.h"
#include "tests/support/FakeDialog.h"

namespace {

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An analysis of two channels at 2 frames per second, one second long, with these stems.
std::string analysisJson(const std::vector<std::string>& stems) {
    std::string names, frames;
    for (const std::string& stem : stems) {
        names += (names.empty() ? "\"" : ", \"") + stem + "\"";
        frames += (frames.empty() ? "\"" : ", \"") + stem + "\": [[0.2, 0.5], [0.2, 0.5]]";
    }
    return R"({"format": "tessary_vfx_audio_analysis", "timing": {"analysis_rate": 2, "duration_seconds": 1.0},
               "channel_order": ["onset_strength", "rms_energy"], "stems": [)" +
           names + R"(], "frames": {)" + frames + "}}";
}

using TemporaryHome = testenv::FakeAudioHome;

// A tool that writes the analysis kept at $HOME/analysis.json as the audio file's sidecar.
constexpr char kWritingTool[] = "echo PROGRESS:1/2\ncp \"$HOME/analysis.json\" \"${2%.*}.tessary_audio\"\nexit 0";

std::unique_ptr<testhost::Instance> createWithImage(probe::Session& s) {
    auto instance = s.host.createInstance(kOfxImageEffectContextFilter);
    if (!instance) throw std::runtime_error("CreateInstance failed");
    instance->clip("Source").setImage(testhost::Image::rgbaFloat(8, 4, {0.5f, 0.25f, 0.75f, 1.0f}));
    return instance;
}

// Renders until the status reads as expected (a tool job ends on its own thread).
::testing::AssertionResult renderUntilStatus(testhost::Instance& instance, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string status;
    while (std::chrono::steady_clock::now() < deadline) {
        if (instance.render(testhost::RenderRequest{}) != kOfxStatOK)
            return ::testing::AssertionFailure() << "render failed";
        status = instance.paramString("audio_status");
        if (status == expected) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ::testing::AssertionFailure() << "status stayed '" << status << "'";
}

std::vector<std::string> optionsOf(testhost::Instance& instance, const std::string& name) {
    return instance.param(name)->props().getStrings(kOfxParamPropChoiceOption);
}

std::string golden(const std::string& file) {
    return descdump::readGolden(std::string(QUORVEL_GOLDEN_DIR) + "/" + file);
}

TEST(InstanceAudioControls, WithoutTheToolTheBlockIsTheStatusAndTheDownloadButton) {
    TemporaryHome home;
    probe::Session s(testhost::HostIdentity::generic());
    const std::string actual = descdump::contextText(s.host.contextDescriptor(kOfxImageEffectContextFilter));
    const std::string d = descdump::diff(golden("audio_minimal.txt"), actual);
    EXPECT_TRUE(d.empty()) << d << "\nwhole text:\n" << actual;

    // The instance and its render find no route parameters and say nothing about them.
    auto instance = createWithImage(s);
    s.mark();
    ASSERT_EQ(instance->render(testhost::RenderRequest{}), kOfxStatOK) << s.show("[ERROR]");
    for (const std::string& line : s.containing("[ERROR]")) EXPECT_EQ(line.find("audio"), std::string::npos) << line;
}

TEST(InstanceAudioControls, WithTheToolEveryRouteHasItsControls) {
    TemporaryHome home;
    home.installTool("exit 0");
    probe::Session s(testhost::HostIdentity::generic());
    const std::string actual = descdump::contextText(s.host.contextDescriptor(kOfxImageEffectContextFilter));
    const std::string d = descdump::diff(golden("audio_full.txt"), actual);
    EXPECT_TRUE(d.empty()) << d << "\nwhole text:\n" << actual;
}

TEST(InstanceAudioControls, AFinishedJobLoadsItsAnalysisAndSaysSo) {
    TemporaryHome home;
    home.installTool(kWritingTool);
    writeFile(home.path("analysis.json"), analysisJson({"mix", "drums"}));
    const std::string song = home.path("song.WAV");
    writeFile(song, "RIFF");
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = createWithImage(s);

    ASSERT_EQ(instance->setParam("audio_file", song), kOfxStatOK);
    EXPECT_TRUE(renderUntilStatus(*instance, "Loaded: 2 stems x 2 channels, 1.0s"));
    EXPECT_EQ(readFile(home.path("args")), "--input\n" + song + "\n");  // an analysis job: no mode arguments
    EXPECT_EQ(optionsOf(*instance, "audio_stem_1"), (std::vector<std::string>{"mix", "drums"}));
    // The job's worker reports the analysis just before it ends: the job is idle soon after.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string state = s.on(*instance, "audioState");
    while (state.rfind("running", 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state = s.on(*instance, "audioState");
    }
    EXPECT_EQ(state, "idle file=" + song + " stems=2");
}

TEST(InstanceAudioControls, FailedAndCancelledJobsSayTheAnalysisFailed) {
    struct Case { const char* what; const char* tool; bool cancel; };
    const Case cases[] = {
        {"tool exits with status 2", "echo broken\nexit 2", false},
        {"job cancelled", "exec sleep 30", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryHome home;
        home.installTool(c.tool);
        const std::string song = home.path("song.wav");
        writeFile(song, "RIFF");
        probe::Session s(testhost::HostIdentity::generic());
        auto instance = createWithImage(s);
        ASSERT_EQ(instance->setParam("audio_file", song), kOfxStatOK);
        if (c.cancel) s.on(*instance, "cancelAudioJob");
        EXPECT_TRUE(renderUntilStatus(*instance, "Analysis failed — check log"));
        EXPECT_EQ(s.containing("[ERROR] Async analysis failed for '" + song + "'").size(), 1u) << s.show("[ERROR]");
    }
}

TEST(InstanceAudioControls, ARunningJobRefusesASecondLaunch) {
    TemporaryHome home;
    home.installTool("exec sleep 30");
    const std::string song = home.path("song.wav");
    writeFile(song, "RIFF");
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = createWithImage(s);
    ASSERT_EQ(instance->setParam("audio_file", song), kOfxStatOK);
    ASSERT_EQ(instance->setParam("stem_model", 1), kOfxStatOK);
    ASSERT_EQ(instance->pressButton("extract_stems"), kOfxStatOK);
    EXPECT_EQ(instance->paramString("audio_status"), "Analysis already running — please wait...");
    s.on(*instance, "cancelAudioJob");
}

TEST(InstanceAudioControls, WhileAJobRunsTheRenderNeitherLoadsNorStartsAnother) {
    TemporaryHome home;
    home.installTool("exec sleep 30");
    const std::string song = home.path("song.wav");
    writeFile(song, "RIFF");
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = createWithImage(s);
    ASSERT_EQ(instance->setParam("audio_file", song), kOfxStatOK);  // no sidecar: the tool starts
    // A sidecar that turns up while the job runs waits for the job's own end.
    writeFile(home.path("song.tessary_audio"), analysisJson({"mix", "drums"}));
    ASSERT_EQ(instance->render(testhost::RenderRequest{}), kOfxStatOK);
    EXPECT_EQ(s.on(*instance, "audioState"), "running file= stems=0");
    EXPECT_EQ(s.containing("AudioToolManager: launching: ").size(), 1u) << s.show("AudioToolManager");
    s.on(*instance, "cancelAudioJob");
}

TEST(InstanceAudioControls, ExtractStemsPassesTheChosenModel) {
    TemporaryHome home;
    home.installTool("exit 0");
    const std::string song = home.path("song.wav");
    writeFile(song, "RIFF");
    writeFile(home.path("song.tessary_audio"), analysisJson({"mix"}));  // found: no job for the file
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = createWithImage(s);
    ASSERT_EQ(instance->setParam("audio_file", song), kOfxStatOK);
    EXPECT_TRUE(s.logged("[INFO] Found existing analysis: '" + home.path("song.tessary_audio") + "'"));
    ASSERT_EQ(instance->setParam("stem_model", 1), kOfxStatOK);
    ASSERT_EQ(instance->pressButton("extract_stems"), kOfxStatOK);
    // The tool leaves the sidecar as it was: the finished job loads it again.
    EXPECT_TRUE(renderUntilStatus(*instance, "Loaded: 2 channels, 1.0s"));
    EXPECT_EQ(readFile(home.path("args")), "--input\n" + song + "\n--stems\n--model\nhtdemucs_ft\n");
}

TEST(InstanceAudioControls, AnalyseRunsTheToolOnTheChosenFileForItsStems) {
    TemporaryHome home;
    home.installTool("printf '%s\\n' \"$0\" > \"$HOME/tool\"\nexit 0");  // the path it was started by
    const std::string song = home.path("song.wav");
    writeFile(song, "RIFF");
    writeFile(home.path("song.tessary_audio"), analysisJson({"mix"}));  // found: no job for the file
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = createWithImage(s);
    ASSERT_EQ(instance->setParam("audio_file", song), kOfxStatOK);
    ASSERT_EQ(instance->pressButton("analyze_audio"), kOfxStatOK);
    EXPECT_TRUE(renderUntilStatus(*instance, "Loaded: 2 channels, 1.0s"));
    EXPECT_EQ(readFile(home.path("tool")) + readFile(home.path("args")),
              home.path(".config/tessaryvfx/tools/tessary_audio") + "\n--input\n" + song +
                  "\n--analyze-stems\n--incremental\n");
}

TEST(InstanceAudioControls, RoutesKeepTheirStemByNameWhenANewAnalysisReordersThem) {
    TemporaryHome home;
    home.installTool("exit 0");
    writeFile(home.path("first.json"), analysisJson({"mix", "drums", "bass", "vocals"}));
    writeFile(home.path("second.json"), analysisJson({"vocals", "mix", "bass", "drums"}));
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = createWithImage(s);

    ASSERT_EQ(instance->setParam("audio_file", home.path("first.json")), kOfxStatOK);
    ASSERT_EQ(instance->setParam("audio_stem_1", 1), kOfxStatOK);  // drums
    ASSERT_EQ(instance->setParam("audio_stem_2", 3), kOfxStatOK);  // vocals
    ASSERT_EQ(instance->setParam("audio_stem_3", 2), kOfxStatOK);  // bass
    ASSERT_EQ(instance->setParam("audio_file", home.path("second.json")), kOfxStatOK);

    EXPECT_EQ(optionsOf(*instance, "audio_stem_1"), (std::vector<std::string>{"vocals", "mix", "bass", "drums"}));
    EXPECT_EQ(instance->paramInt("audio_stem_1"), 3);
    EXPECT_EQ(instance->paramInt("audio_stem_2"), 0);
    EXPECT_EQ(instance->paramInt("audio_stem_3"), 2);
}

TEST(InstanceAudioControls, ASlotThatRefusedARebuildAndOneThatTookItBothKeepTheirStem) {
    TemporaryHome home;
    home.installTool("exit 0");
    writeFile(home.path("first.json"), analysisJson({"mix", "drums", "bass", "vocals"}));
    // Drums take the place bass had: a route mapped through the wrong list moves to bass.
    writeFile(home.path("second.json"), analysisJson({"mix", "bass", "drums", "vocals"}));
    const std::vector<std::string> first{"mix", "drums", "bass", "vocals"};
    const std::vector<std::string> second{"mix", "bass", "drums", "vocals"};
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = createWithImage(s);
    ASSERT_EQ(instance->setParam("audio_file", home.path("first.json")), kOfxStatOK);
    ASSERT_EQ(instance->setParam("audio_stem_1", 1), kOfxStatOK);  // drums
    ASSERT_EQ(instance->setParam("audio_stem_2", 3), kOfxStatOK);  // vocals

    s.run("refuseOptions", "audio_stem_2");
    ASSERT_EQ(instance->setParam("audio_file", home.path("second.json")), kOfxStatOK);
    s.run("refuseOptions", "");
    EXPECT_EQ(optionsOf(*instance, "audio_stem_1"), second);
    EXPECT_EQ(instance->paramInt("audio_stem_1"), 2);
    EXPECT_EQ(optionsOf(*instance, "audio_stem_2"), first);

    // The next change action makes the refused rebuild again.
    ASSERT_EQ(instance->setParam("audio_mute_all", true), kOfxStatOK);
    EXPECT_EQ(optionsOf(*instance, "audio_stem_2"), second);
    EXPECT_EQ(instance->paramInt("audio_stem_1"), 2);  // still drums
    EXPECT_EQ(instance->paramInt("audio_stem_2"), 3);  // still vocals
    EXPECT_EQ(s.on(*instance, "audioState"), "idle file=" + home.path("second.json") + " stems=4");
}

TEST(InstanceAudioControls, PlaceholdersPassOverAStemChoiceThatCannotBeRead) {
    TemporaryHome home;
    home.installTool("exit 0");
    writeFile(home.path("analysis.json"), analysisJson({"mix", "drums"}));
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = createWithImage(s);
    ASSERT_EQ(instance->setParam("audio_file", home.path("analysis.json")), kOfxStatOK);
    s.mark();
    s.on(*instance, "placeholdersWithUnreadable", "audio_stem_2");
    EXPECT_EQ(optionsOf(*instance, "audio_stem_1").size(), 16u);
    EXPECT_EQ(optionsOf(*instance, "audio_stem_2"), (std::vector<std::string>{"mix", "drums"}));
    EXPECT_EQ(optionsOf(*instance, "audio_stem_3").size(), 16u);
    // Nothing was refused: a failed read is not a refused write.
    EXPECT_TRUE(s.containing("refused").empty()) << s.show("refused");
    EXPECT_TRUE(s.logged("[INFO] Applied default stem placeholders (16 slots)"));
}

TEST(InstanceAudioControls, AnUnreadableAnalysisSaysWhy) {
    TemporaryHome home;
    home.installTool("exit 0");
    writeFile(home.path("broken.json"), "{\"format\": \"something else\"}");
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = createWithImage(s);
    ASSERT_EQ(instance->setParam("audio_file", home.path("broken.json")), kOfxStatOK);
    EXPECT_EQ(instance->paramString("audio_status"),
              "Audio analysis unreadable: Invalid format: expected tessary_vfx_audio_analysis");
}

TEST(InstanceAudioControls, BrowseChoosesTheAudioFile) {
    TemporaryHome home;
    home.installTool("exit 0");
    const std::string analysis = home.path("chosen file.json");
    writeFile(analysis, analysisJson({"mix", "bass"}));
    testenv::FakeDialog dialog("zenity");
    dialog.answer(analysis + "\n");
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = createWithImage(s);

    ASSERT_EQ(instance->pressButton("browse_audio_file"), kOfxStatOK);
    EXPECT_EQ(instance->paramString("audio_file"), analysis);
    EXPECT_EQ(s.on(*instance, "audioState"), "idle file=" + analysis + " stems=2");
    ASSERT_EQ(dialog.calls().size(), 1u);
    const std::vector<std::string> expected{
        "--file-selection", "--title=Select Audio File", "--filename=",
        "--file-filter=Audio Files (tessary_audio, json, wav, mp3, flac, aac) | "
        "*.tessary_audio *.json *.wav *.mp3 *.flac *.aac"};
    EXPECT_EQ(dialog.calls()[0], expected);

    dialog.answer("", 1);  // cancelled: the file stays
    ASSERT_EQ(instance->pressButton("browse_audio_file"), kOfxStatOK);
    EXPECT_EQ(instance->paramString("audio_file"), analysis);
}

TEST(InstanceAudioControls, AHostRefusingWritesDuringRenderStillRendersAndIsToldOnce) {
    TemporaryHome home;
    home.installTool(kWritingTool);
    writeFile(home.path("analysis.json"), analysisJson({"mix", "drums"}));
    const std::string song = home.path("song.wav");
    writeFile(song, "RIFF");
    probe::Session s(testhost::HostIdentity::generic());
    s.host.setRefuseParamWritesDuringRender(true);
    auto instance = createWithImage(s);

    // A finished job asks for the status and the stem choices during the render.
    ASSERT_EQ(instance->setParam("audio_file", song), kOfxStatOK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s.on(*instance, "audioState") != "idle file=" + song + " stems=0" &&
           std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(instance->render(testhost::RenderRequest{}), kOfxStatOK);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(s.on(*instance, "audioState"), "idle file=" + song + " stems=0");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(instance->render(testhost::RenderRequest{}), kOfxStatOK);
    EXPECT_FALSE(s.host.refusedParamWrites().empty());
    EXPECT_EQ(s.containing("Host refused a write").size(), 1u) << s.show("refused");

    // The next change action, outside the render, catches up on what was refused.
    ASSERT_EQ(instance->setParam("audio_mute_all", true), kOfxStatOK);
    EXPECT_EQ(instance->paramString("audio_status"), "Loaded: 2 stems x 2 channels, 1.0s");
    EXPECT_EQ(optionsOf(*instance, "audio_stem_2"), (std::vector<std::string>{"mix", "drums"}));
}

// A host that answers the plug-in's writes inside the write, and refuses writes made on render
// threads: a render cannot write the status of a project whose audio file has gone, nor show a
// "Refresh" the artist pressed while it rebuilt "My Presets". The artist's next change is a pick
// in "My Presets". Its change first writes the status the render could not, which the host
// answers with a change of its own from inside that write; that change leaves the kept rebuild
// alone, so the pick is read against the list the artist chose from and loads.
TEST(InstanceAudioControls, APickAfterTheDeferredStatusIsWrittenLoadsOnAHostAnsweringInsideTheWrite) {
    TemporaryHome home;
    home.installTool("exit 0");
    probe::Session s(testhost::HostIdentity::fusion());
    s.host.setAnswerPluginWritesInsideTheWrite(true);
    auto instance = createWithImage(s);
    ASSERT_EQ(instance->setParam("steps", 2), kOfxStatOK);
    ASSERT_EQ(instance->setParam("preset_name", "one"), kOfxStatOK);
    ASSERT_EQ(instance->pressButton("save_preset"), kOfxStatOK);
    ASSERT_EQ(instance->setParam("steps", 7), kOfxStatOK);
    ASSERT_EQ(instance->render(testhost::RenderRequest{}), kOfxStatOK);
    ASSERT_EQ(optionsOf(*instance, "preset_list"),
              (std::vector<std::string>{"Select from 1 preset", ">> Load Defaults <<", "one"}));

    s.host.setRefuseParamWritesOnRenderThreads(true);
    // A host that kept an option "My Presets" no longer has, so the next render's heal rebuilds it.
    instance->param("preset_list")->props().setStrings(kOfxParamPropChoiceOption,
                                                       {"Select from 1 preset", ">> Load Defaults <<", "one", "gone"});
    // The project names an audio file that is gone, without a change: the render finds out.
    const std::string gone = home.path("gone.wav");
    instance->param("audio_file")->setStaticValue(testhost::ParamValue{{}, {}, gone});
    {
        probe::HeldRender render(s, *instance);
        ASSERT_TRUE(render.held());
        EXPECT_EQ(instance->pressButton("refresh_presets"), kOfxStatOK);
        EXPECT_EQ(render.finish(), kOfxStatOK);
    }
    const std::string status = std::string("Audio file not found: ") + gone;
    ASSERT_NE(instance->paramString("audio_status"), status);

    ASSERT_EQ(instance->setParam("preset_list", 2), kOfxStatOK);
    EXPECT_EQ(instance->paramString("audio_status"), status);
    EXPECT_EQ(instance->paramInt("steps"), 2);
    EXPECT_EQ(optionsOf(*instance, "preset_list"),
              (std::vector<std::string>{"Select from 1 preset", ">> Load Defaults <<", "one"}));
    EXPECT_TRUE(s.host.protocolErrors().empty()) << s.host.protocolErrors().front();
}

TEST(InstanceAudioControls, PresetsKeepTheRoutesButNotTheTapTracks) {
    TemporaryHome home;
    home.installTool("exit 0");
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = createWithImage(s);
    ASSERT_EQ(instance->setParam("audio_source_2", 12), kOfxStatOK);
    ASSERT_EQ(instance->setParamKey("audio_tap_track_1", 24, testhost::ParamValue{{1.0}, {}, ""}), kOfxStatOK);
    ASSERT_EQ(instance->setParam("preset_name", "with taps"), kOfxStatOK);
    ASSERT_EQ(instance->pressButton("save_preset"), kOfxStatOK);

    const std::string listing = home.path("presets.txt");
    std::system(("find '" + home.dir() + "/.config' -name '*.xml' -exec cat {} + > '" + listing + "'").c_str());
    const std::string preset = readFile(listing);
    EXPECT_NE(preset.find("audio_source_2"), std::string::npos) << preset;
    EXPECT_EQ(preset.find("audio_tap_track"), std::string::npos) << preset;
}

}  // namespace
