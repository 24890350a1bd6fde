// The generic overlay interact through the test host, on a definition with one handle of
// every shape over centred coordinates (fixtures/overlay_shapes.xml).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/instance/ProbeSession.h"
#include "tests/overlays/OverlayHostSupport.h"

namespace {

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

using overlayhost::at;
using Texts = std::vector<std::string>;

// Exact whole-string match against one recorded draw call.
bool contains(const Texts& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class OverlayShapes : public ::testing::Test {
protected:
    // Each test gets a fresh instance on a generic host. The session is marked only after the
    // instance exists and has an overlay.
    void SetUp() override {
        instance = overlayhost::overlayInstance(s.host);
        ASSERT_TRUE(instance && instance->hasOverlay());
        s.mark();
    }
    // Draws once and returns the draw suite calls recorded as text.
    Texts drawn() { return overlayhost::drawOnce(s.host, *instance); }

    probe::Session s{testhost::HostIdentity::generic()};
    std::unique_ptr<testhost::Instance> instance;
};

TEST_F(OverlayShapes, TheManagerIsMadeAtTheFirstDrawOnly) {
    // Before any draw there is no manager, so the pen is not consumed and no edit block opens.
    EXPECT_EQ(instance->penDown(at(960, 540)), kOfxStatReplyDefault);  // no manager before a draw
    EXPECT_TRUE(instance->editBlocks().empty());
    drawn();
    drawn();
    EXPECT_EQ(s.containing("Created OverlayManager with").size(), 1u) << s.show("OverlayManager");
    // The fixture definition yields seven overlay definitions over coordSystem 1, the centred
    // system.
    EXPECT_TRUE(s.logged("[INFO] Created OverlayManager with 7 overlay definitions (coordSystem=1)"))
        << s.show("OverlayManager");
}

TEST_F(OverlayShapes, DrawingGoesThroughTheDrawSuiteInDefinitionOrder) {
    // The point is first in the definition, so its calls lead the output. It is at the image
    // centre with diamond arms of 15 and its label 22.5 below (540 - 22.5 = 517.5). The next
    // handle's ring has radius 0.25 × 1080 = 270 around that centre, spanning 690..1230 by
    // 270..810.
    const Texts texts = drawn();
    // The diamond point first, in its colour, with its label centred under it.
    const Texts point = {"colour 1.000 0.502 0.000 1.000",
                         "width 2.000",
                         "stipple 0",
                         "draw 0 (960.000,555.000) (975.000,540.000)",
                         "draw 0 (975.000,540.000) (960.000,525.000)",
                         "draw 0 (960.000,525.000) (945.000,540.000)",
                         "draw 0 (945.000,540.000) (960.000,555.000)",
                         "drawText Spot (960.000,517.500) align 7",
                         "colour 1.000 1.000 1.000 1.000",
                         "width 2.000",
                         "stipple 0",
                         "draw 5 (690.000,270.000) (1230.000,810.000)"};
    ASSERT_GE(texts.size(), point.size());
    EXPECT_EQ(Texts(texts.begin(), texts.begin() + static_cast<long>(point.size())), point);
    // The slider track runs at x = 0.9 × 1920 = 1728 from 0.1 × 1080 = 108 to 0.9 × 1080 = 972.
    EXPECT_TRUE(contains(texts, "draw 0 (1728.000,108.000) (1728.000,972.000)"));   // the slider
    EXPECT_TRUE(contains(texts, "draw 0 (960.000,540.000) (960.000,810.000)"));     // the vector
    EXPECT_TRUE(contains(texts, "draw 0 (1172.400,540.000) (1188.000,540.000)"));   // an ellipse tick
    // The line handle is drawn far past both image edges.
    EXPECT_TRUE(contains(texts, "draw 0 (-1242.907,540.000) (3162.907,540.000)"));  // the line
    // The scale rectangle is hidden at amount 0.2; the next test shows it appearing at 0.7.
    EXPECT_FALSE(contains(texts, "draw 0 (576.000,324.000) (1344.000,324.000)"));   // scale: amount 0.2
}

TEST_F(OverlayShapes, VisibilityConditionsFollowTheParameters) {
    // Each condition reads its own kind of parameter: a number, a switch, a choice, an integer.
    const std::string scale = "draw 0 (576.000,324.000) (1344.000,324.000)";
    const std::string line = "draw 0 (-1242.907,540.000) (3162.907,540.000)";
    const std::string ellipseTick = "draw 0 (1172.400,540.000) (1188.000,540.000)";
    const std::string sliderTrack = "draw 0 (1728.000,108.000) (1728.000,972.000)";
    Texts texts = drawn();  // amount 0.2, show_line on, mode 2, steps 3
    EXPECT_FALSE(contains(texts, scale));
    EXPECT_TRUE(contains(texts, line));
    EXPECT_TRUE(contains(texts, ellipseTick));
    EXPECT_TRUE(contains(texts, sliderTrack));
    // Each of these four writes flips exactly one handle's condition: scale appears, and the line,
    // the ellipse tick and the slider disappear.
    ASSERT_EQ(instance->setParam("amount", 0.7), kOfxStatOK);
    ASSERT_EQ(instance->setParam("show_line", false), kOfxStatOK);
    ASSERT_EQ(instance->setParam("mode", 1), kOfxStatOK);
    ASSERT_EQ(instance->setParam("steps", 2), kOfxStatOK);
    texts = drawn();
    EXPECT_TRUE(contains(texts, scale));
    EXPECT_FALSE(contains(texts, line));
    EXPECT_FALSE(contains(texts, ellipseTick));
    EXPECT_FALSE(contains(texts, sliderTrack));
}

TEST_F(OverlayShapes, APointDragClosesItsBlockBeforeThePenUpWritesTheLastPosition) {
    ASSERT_EQ(instance->setParam("show_line", false), kOfxStatOK);  // the line's centre sits on the point
    drawn();
    // In the centred system the pen-up point (1152,648) is (192/1920, 108/1080) = (0.1, 0.1) from
    // the centre; each axis is divided by its own image size.
    ASSERT_EQ(instance->penDown(at(960, 540)), kOfxStatOK);
    ASSERT_EQ(instance->penMotion(at(1000, 560)), kOfxStatOK);
    ASSERT_EQ(instance->penMotion(at(1152, 648)), kOfxStatOK);
    ASSERT_TRUE(instance->editBlockOpen());
    // This snapshot separates the changes made by the pen-up from those made by the two motions.
    const size_t changesBefore = instance->changes().size();
    ASSERT_EQ(instance->penUp(at(1152, 648)), kOfxStatOK);

    ASSERT_EQ(instance->editBlocks().size(), 1u);
    const testhost::EditBlockRecord& block = instance->editBlocks()[0];
    EXPECT_EQ(block.name, "Drag spot");
    EXPECT_TRUE(block.closed);
    // The two motions only: the pen-up's write came after the block had closed...
    EXPECT_EQ(block.changedParams, (Texts{"spot", "spot"}));
    // ...and reached the host all the same, as a change of its own.
    std::vector<std::string> afterPenUp;
    for (size_t i = changesBefore; i < instance->changes().size(); ++i) {
        const testhost::ChangeRecord& c = instance->changes()[i];
        // Only plugin-edited changes are kept, so changes with any other reason are left out of
        // the count.
        if (c.reason == kOfxChangePluginEdited) afterPenUp.push_back(c.what);
    }
    EXPECT_EQ(afterPenUp, (Texts{"spot"}));
    EXPECT_FALSE(instance->editBlockOpen());
    EXPECT_NEAR(instance->paramDouble("spot", 0), 0.1, 1e-12);
    EXPECT_NEAR(instance->paramDouble("spot", 1), 0.1, 1e-12);
    EXPECT_TRUE(s.host.protocolErrors().empty()) << s.host.protocolErrors().front();
}

TEST_F(OverlayShapes, TheTopmostHandleTakesThePenAndEachShapeNamesItsBlock) {
    drawn();
    struct Grab {
        OfxPointD from, to;
        const char* block;
    };
    // The slider press at y 300 ends at 540, the middle of the 108..972 track, giving mix (540 -
    // 108) / 864 = 0.5. The vector is dragged to a point straight left of the centre, giving
    // heading 180.
    const Grab kGrabs[] = {
        {{1728, 300}, {1728, 540}, "Drag slider"},
        {{960, 812}, {700, 540}, "Drag vector"},
        {{1500, 540}, {1500, 560}, "Rotate line"},
        {{960, 540}, {1000, 600}, "Drag line center"},  // drawn last, over the point
    };
    // Each grab is a complete drag: pen down at `from`, pen up at `to`, so every grab must leave a
    // closed block behind.
    for (const Grab& g : kGrabs) overlayhost::drag(*instance, {g.from, g.to});
    ASSERT_EQ(instance->editBlocks().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(instance->editBlocks()[i].name, kGrabs[i].block);
        EXPECT_TRUE(instance->editBlocks()[i].closed);
    }
    EXPECT_DOUBLE_EQ(instance->paramDouble("mix"), 0.5);
    EXPECT_NEAR(instance->paramDouble("heading"), 180.0, 1e-9);
}

TEST_F(OverlayShapes, AHandleThatTurnsInvisibleMidDragEndsTheDragAndItsBlock) {
    drawn();
    ASSERT_EQ(instance->penDown(at(960, 540)), kOfxStatOK);
    ASSERT_EQ(instance->penMotion(at(980, 540)), kOfxStatOK);
    // The return value of this write is not checked; the handle's visibility is read on the next
    // pen motion.
    instance->setParam("show_line", false);
    // Once the handle is hidden, the motion ends the drag and returns the default reply; the block
    // opened at pen down is closed and stays the only one.
    EXPECT_EQ(instance->penMotion(at(1000, 540)), kOfxStatReplyDefault);
    EXPECT_EQ(instance->penUp(at(1000, 540)), kOfxStatReplyDefault);
    ASSERT_EQ(instance->editBlocks().size(), 1u);
    EXPECT_TRUE(instance->editBlocks()[0].closed);
    EXPECT_FALSE(instance->editBlockOpen());
}

TEST_F(OverlayShapes, LosingTheFocusEndsADrag) {
    drawn();
    ASSERT_EQ(instance->penDown(at(1728, 300)), kOfxStatOK);  // the slider's track
    // Losing focus closes the block opened by the press. Later motion is not consumed, and mix
    // keeps its starting 0.25, so the press alone wrote nothing.
    instance->loseFocus();
    EXPECT_FALSE(instance->editBlockOpen());
    EXPECT_EQ(instance->penMotion(at(1728, 900)), kOfxStatReplyDefault);
    EXPECT_DOUBLE_EQ(instance->paramDouble("mix"), 0.25);
}

TEST_F(OverlayShapes, AnUnconnectedSourceKeepsTheLastMeasuredSize) {
    // With a 960 × 540 source, the slider track sits at 0.9 × 960 = 864 and runs from 54 to 486.
    instance->clip("Source").setImage(testhost::Image::rgbaFloat(960, 540, {0.5f, 0.5f, 0.5f, 1.0f}));
    const std::string halfSizeTrack = "draw 0 (864.000,54.000) (864.000,486.000)";  // the slider
    EXPECT_TRUE(contains(drawn(), halfSizeTrack));
    instance->clip("Source").setConnected(false);
    // After disconnecting, the same half-size track is drawn, so the last measured size is kept
    // rather than the full-size one.
    EXPECT_TRUE(contains(drawn(), halfSizeTrack));
}

TEST(OverlayShapesWithoutDrawSuite, NothingIsDrawnAndNothingFails) {
    testhost::HostIdentity identity = testhost::HostIdentity::generic();
    // The host does not provide the draw suite to this instance.
    identity.withheldSuites = {kOfxDrawSuite};
    probe::Session s(identity);
    auto instance = overlayhost::overlayInstance(s.host);
    ASSERT_TRUE(instance && instance->hasOverlay());
    // Drawing falls back to the default reply without calling anything.
    EXPECT_EQ(instance->overlayDraw(), kOfxStatReplyDefault);
    EXPECT_TRUE(s.host.drawCalls().empty());
    // The handles still answer the pen.
    EXPECT_EQ(instance->penDown(at(1728, 300)), kOfxStatOK);
    EXPECT_EQ(instance->penUp(at(1728, 300)), kOfxStatOK);
    EXPECT_TRUE(s.host.protocolErrors().empty());
}

}  // namespace
