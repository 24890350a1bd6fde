// One instance worked from several host threads at once: four threads render it while a fifth
// works it as an artist does (parameter edits, saving, refreshing, loading and deleting
// presets), a viewer thread draws and drags its handles, and other instances come and go. On a
// host that holds its own lock across the artist's changes and takes it in its suite calls, the
// overlay events, a new instance's first render and the renders must never close a cycle with
// the artist's change. Every frame must render. Run under ThreadSanitizer in CI.
//
// Its own executable: the presets go to a home folder of the test's own, which the process
// environment names from before the plug-in is loaded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/e2e/RenderHarness.h"
#include "tests/host/TestHost.h"
#include "tests/support/FinishesOrFails.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 36;
constexpr int kRenderThreads = 4;
constexpr int kFramesPerThread = 6;
constexpr int kEditRounds = 4;
constexpr int kSaveRounds = 40;
constexpr int kFreshInstances = 200;
constexpr std::chrono::seconds kDeadlockLimit{120};

// All threads start together, so the renders and the edits overlap.
class StartLine {
public:
    explicit StartLine(int parties) : waiting(parties) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex);
        if (--waiting == 0) ready.notify_all();
        ready.wait(lock, [&] { return waiting == 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    int waiting;
};

testhost::PenEvent at(double x, double y) {
    testhost::PenEvent e;
    e.x = x;
    e.y = y;
    return e;
}

class SharedInstanceRender : public testing::Test {
protected:
    void SetUp() override { cudacpu::reset(); }
    void TearDown() override { EXPECT_TRUE(cudacpu::leakReport().empty()) << cudacpu::leakReport().describe(); }

    testenv::TempFolder home;
    testenv::ScopedEnv homeVariable{"HOME", home.path()};
};

const char* lockName(bool held) { return held ? "host lock held across instance changes" : "no host lock"; }

// What a viewer thread does with the handles: draws, and drags the point handle that starts at
// the centre away and back.
void viewerRound(testhost::Instance& inst) {
    const double cx = kWidth / 2.0, cy = kHeight / 2.0;
    EXPECT_EQ(inst.overlayDraw(), kOfxStatOK);
    inst.penDown(at(cx, cy));
    inst.penMotion(at(cx + 3, cy + 2));
    inst.penMotion(at(cx + 6, cy + 4));
    inst.penUp(at(cx + 6, cy + 4));
    EXPECT_EQ(inst.overlayDraw(), kOfxStatOK);
    inst.penDown(at(cx + 6, cy + 4));
    inst.penUp(at(cx, cy));
}

// One round of what the artist does: each step goes through the plug-in on this thread while
// the renders and the viewer run on theirs.
void artistRound(testhost::Instance& inst, int round) {
    EXPECT_EQ(inst.setParam("frequency", round % 2 ? 8.0 : 12.0), kOfxStatOK);
    EXPECT_EQ(inst.setParam("angle", 10.0 * round), kOfxStatOK);

    const std::string name = "look" + std::to_string(round);
    EXPECT_EQ(inst.setParam("preset_name", name), kOfxStatOK);
    EXPECT_EQ(inst.pressButton("save_preset"), kOfxStatOK);
    EXPECT_EQ(inst.pressButton("refresh_presets"), kOfxStatOK);
    // The only user preset, after "Select from 1 preset" and "Load Defaults".
    EXPECT_EQ(inst.setParam("preset_list", 2), kOfxStatOK);
    EXPECT_EQ(inst.pressButton("delete_preset"), kOfxStatOK);
}

std::unique_ptr<testhost::Instance> sourcedInstance(testhost::Host& host) {
    auto inst = host.createInstance(kOfxImageEffectContextFilter);
    if (inst) inst->clip("Source").setImage(e2e::hostImage(kWidth, kHeight, e2e::gradientPixel));
    return inst;
}

TEST_F(SharedInstanceRender, FourThreadsRenderOneInstanceWhileTheArtistWorksIt) {
    ASSERT_FALSE(home.path().empty());
    for (bool hostLock : {false, true}) {
        SCOPED_TRACE(lockName(hostLock));
        testhost::Host host(testhost::HostIdentity::fusion());  // dropdown presets, overlays
        host.load();
        host.setHoldLockAcrossInstanceChanges(hostLock);
        auto inst = sourcedInstance(host);
        ASSERT_TRUE(inst) << host.lastStatus();
        ASSERT_TRUE(inst->hasOverlay());
        ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK);

        std::atomic<int> failed{0}, viewerRounds{0}, instancesMade{0};
        testenv::finishesOrFails(lockName(hostLock), kDeadlockLimit, [&] {
            StartLine start(kRenderThreads + 3);
            std::atomic<bool> artistDone{false};
            std::vector<std::thread> threads;
            for (int t = 0; t < kRenderThreads; ++t) {
                threads.emplace_back([&] {
                    start.arriveAndWait();
                    for (int frame = 0; frame < kFramesPerThread; ++frame)
                        if (inst->render(testhost::RenderRequest{}) != kOfxStatOK) ++failed;
                });
            }
            // The overlay events of the instance, on the host's viewer thread.
            threads.emplace_back([&] {
                start.arriveAndWait();
                for (int round = 0; round < kEditRounds || !artistDone.load(); ++round) {
                    viewerRound(*inst);
                    ++viewerRounds;
                }
            });
            // Other instances of the effect, made, rendered once and destroyed meanwhile.
            threads.emplace_back([&] {
                start.arriveAndWait();
                while (!artistDone.load() || instancesMade.load() < 2) {
                    auto other = sourcedInstance(host);
                    if (!other || other->render(testhost::RenderRequest{}) != kOfxStatOK) ++failed;
                    ++instancesMade;
                }
            });
            start.arriveAndWait();
            for (int round = 0; round < kEditRounds; ++round) artistRound(*inst, round);
            artistDone.store(true);
            for (std::thread& t : threads) t.join();
        });

        EXPECT_EQ(failed.load(), 0);
        EXPECT_GE(viewerRounds.load(), kEditRounds);
        EXPECT_GE(instancesMade.load(), 2);
        EXPECT_EQ(inst->persistentMessage(), nullptr);
        for (const std::string& e : host.protocolErrors()) ADD_FAILURE() << e;
    }
}

// The viewer thread draws and drags the handles while the artist saves presets, on a host that
// holds its lock across each press: every overlay event reads parameters through the host, and
// each press fetches the instance's parameters with the host's lock held.
TEST_F(SharedInstanceRender, OverlayEventsOnAViewerThreadWhileTheArtistSaves) {
    testhost::Host host(testhost::HostIdentity::fusion());
    host.load();
    host.setHoldLockAcrossInstanceChanges(true);
    auto inst = sourcedInstance(host);
    ASSERT_TRUE(inst) << host.lastStatus();
    ASSERT_TRUE(inst->hasOverlay());
    std::atomic<int> viewerRounds{0};
    testenv::finishesOrFails("overlay events during the artist's saves", kDeadlockLimit, [&] {
        StartLine start(2);
        std::atomic<bool> artistDone{false};
        std::thread viewer([&] {
            start.arriveAndWait();
            while (!artistDone.load()) {
                viewerRound(*inst);
                ++viewerRounds;
            }
        });
        start.arriveAndWait();
        for (int round = 0; round < kSaveRounds; ++round) {
            EXPECT_EQ(inst->setParam("preset_name", "look" + std::to_string(round % 3)), kOfxStatOK);
            EXPECT_EQ(inst->pressButton("save_preset"), kOfxStatOK);
        }
        artistDone.store(true);
        viewer.join();
    });
    EXPECT_GT(viewerRounds.load(), 0);
    EXPECT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK);
    for (const std::string& e : host.protocolErrors()) ADD_FAILURE() << e;
}

// A new instance's first render fetches its parameters while the artist presses Refresh on the
// same instance, which fetches them too, on a host that holds its lock across the press;
// over many fresh instances, so the two fetches meet at every point.
TEST_F(SharedInstanceRender, ANewInstancesFirstRenderRacesTheArtistsPress) {
    testhost::Host host(testhost::HostIdentity::fusion());
    host.load();
    host.setHoldLockAcrossInstanceChanges(true);
    std::atomic<int> failed{0};
    testenv::finishesOrFails("first renders racing the artist's presses", kDeadlockLimit, [&] {
        for (int i = 0; i < kFreshInstances; ++i) {
            auto inst = sourcedInstance(host);
            ASSERT_TRUE(inst) << host.lastStatus();
            StartLine start(2);
            std::thread render([&] {
                start.arriveAndWait();
                if (inst->render(testhost::RenderRequest{}) != kOfxStatOK) ++failed;
            });
            start.arriveAndWait();
            EXPECT_EQ(inst->pressButton("refresh_presets"), kOfxStatOK);
            render.join();
        }
    });
    EXPECT_EQ(failed.load(), 0);
    for (const std::string& e : host.protocolErrors()) ADD_FAILURE() << e;
}

}  // namespace
