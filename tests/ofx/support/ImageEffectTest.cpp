// Services of an effect instance: clips and their images, edit blocks, host
// messages and the timeline.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "ofx/OfxSupport.h"
#include "ofx/c/ofxMessage.h"
#include "ofx/c/ofxTimeLine.h"
#include "tests/ofx/support/EffectFixture.h"

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray&) {}

namespace {

using fakehost::PlainEffect;

class Effects : public fakehost::PlainEffectTest {
protected:
    Effects() : PlainEffectTest(kOfxImageEffectContextTransition) {}
    void SetUp() override {
        PlainEffectTest::SetUp();
        instance.props.setDouble(kOfxImageEffectPropFrameRate, 25);
    }

    // A 4 x 2 float RGBA image whose rows lie bottom-up in memory or, with
    // flipped, top-down (negative row bytes).
    fakehost::Clip& clipWithImage(const char* name, bool flipped = false) {
        fakehost::Clip& clip = instance.addClip(name);
        clip.props.setInt(kOfxImageClipPropConnected, 1);
        clip.props.setString(kOfxImageEffectPropPixelDepth, kOfxBitDepthFloat);
        clip.props.setString(kOfxImageEffectPropComponents, kOfxImageComponentRGBA);
        clip.image = std::make_unique<fakehost::PropertySet>();
        fakehost::PropertySet& img = *clip.image;
        const int rowBytes = 4 * 16;
        img.setPointer(kOfxImagePropData, flipped ? pixels + 4 * 4 : pixels);
        img.setInt(kOfxImagePropRowBytes, flipped ? -rowBytes : rowBytes);
        const int bounds[4] = {10, 20, 14, 22};
        for (int i = 0; i < 4; ++i) img.setInt(kOfxImagePropBounds, bounds[i], i);
        img.setString(kOfxImageEffectPropPixelDepth, kOfxBitDepthFloat);
        img.setString(kOfxImageEffectPropComponents, kOfxImageComponentRGBA);
        img.setDouble(kOfxImagePropPixelAspectRatio, 2.0);
        return clip;
    }

    float pixels[2 * 4 * 4] = {};
};

TEST_F(Effects, InstanceProperties) {
    EXPECT_EQ(effect->getContext(), OFX::eContextTransition);
    EXPECT_EQ(effect->getFrameRate(), 25);
    EXPECT_FALSE(effect->abort());
    instance.abortFlag = 1;
    EXPECT_TRUE(effect->abort());
}

TEST_F(Effects, ClipsAreFetchedOnceAndDescribeTheirPixels) {
    fakehost::Clip& source = clipWithImage("Source");
    source.rod = OfxRectD{0, 0, 1920, 1080};
    OFX::Clip* clip = effect->fetchClip("Source");
    EXPECT_EQ(effect->fetchClip("Source"), clip);
    EXPECT_EQ(clip->name(), "Source");
    EXPECT_TRUE(clip->isConnected());
    EXPECT_EQ(clip->getPixelDepth(), OFX::eBitDepthFloat);
    EXPECT_EQ(clip->getPixelComponents(), OFX::ePixelComponentRGBA);
    EXPECT_EQ(clip->getRegionOfDefinition(3).x2, 1920);
    EXPECT_THROW(effect->fetchClip("Matte"), OFX::Exception::Suite);

    // Depths and components this layer does not know are not taken for float RGBA.
    source.props.setString(kOfxImageEffectPropPixelDepth, "OfxBitDepthStrange");
    source.props.setString(kOfxImageEffectPropComponents, "OfxImageComponentYUVA");
    EXPECT_EQ(clip->getPixelDepth(), OFX::eBitDepthCustom);
    EXPECT_EQ(clip->getPixelComponents(), OFX::ePixelComponentCustom);
}

TEST_F(Effects, ImagesDescribeTheirMemoryAndAreReleased) {
    fakehost::Clip& source = clipWithImage("Source");
    {
        std::unique_ptr<OFX::Image> image(effect->fetchClip("Source")->fetchImage(0));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getPixelData(), pixels);
        EXPECT_EQ(image->getRowBytes(), 64);
        EXPECT_EQ(image->getBounds().x1, 10);
        EXPECT_EQ(image->getBounds().y2, 22);
        EXPECT_EQ(image->getRegionOfDefinition().x2, 14);  // the bounds when the host gives none
        EXPECT_EQ(image->getPixelDepth(), OFX::eBitDepthFloat);
        EXPECT_EQ(image->getPixelComponents(), OFX::ePixelComponentRGBA);
        EXPECT_EQ(image->getPixelAspectRatio(), 2.0);
        EXPECT_EQ(image->getRenderScale().x, 1.0);
        EXPECT_EQ(image->getPixelAddress(10, 20), pixels);
        EXPECT_EQ(image->getPixelAddress(13, 21), pixels + 4 * 4 + 3 * 4);
        EXPECT_EQ(image->getPixelAddress(14, 21), nullptr);
        EXPECT_EQ(image->getPixelAddress(10, 19), nullptr);
        EXPECT_EQ(source.imagesReleased, 0);
    }
    EXPECT_EQ(source.imagesReleased, 1);
}

TEST_F(Effects, TopDownImagesAddressRowsBackwards) {
    clipWithImage("Source", true);
    std::unique_ptr<OFX::Image> image(effect->fetchClip("Source")->fetchImage(0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getPixelAddress(10, 21), pixels);
    EXPECT_EQ(image->getPixelAddress(11, 20), pixels + 4 * 4 + 4);
}

TEST_F(Effects, ImageFetchFailures) {
    fakehost::Clip& source = clipWithImage("Source");
    OFX::Clip* clip = effect->fetchClip("Source");

    source.image.reset();  // the host has no image at that time
    EXPECT_EQ(clip->fetchImage(0), nullptr);

    source.imageStatus = kOfxStatErrMemory;
    EXPECT_THROW(clip->fetchImage(0), std::bad_alloc);

    // An image without pixel data cannot be used, and goes back to the host.
    clipWithImage("Broken").image->values.erase(kOfxImagePropData);
    fakehost::Clip& broken = *instance.clips.at("Broken");
    EXPECT_THROW(effect->fetchClip("Broken")->fetchImage(0), OFX::Exception::PropertyUnknownToHost);
    EXPECT_EQ(broken.imagesFetched, 1);
    EXPECT_EQ(broken.imagesReleased, 1);
}

// The instance's clips and parameters, looked up by name: a name the host does not know is
// answered from the instance after the first time, as overlay events and renders ask again.
struct Lookup {
    const char* what;
    const char* name;
    void (*ask)(OFX::ImageEffect& effect, const char* name);
};

const Lookup kLookups[] = {
    {"fetchClip", "Matte", [](OFX::ImageEffect& e, const char* n) { EXPECT_THROW(e.fetchClip(n), OFX::Exception::Suite); }},
    {"fetchBooleanParam", "show_overlays",
     [](OFX::ImageEffect& e, const char* n) { EXPECT_THROW(e.fetchBooleanParam(n), OFX::Exception::Suite); }},
    {"paramExists", "show_overlays", [](OFX::ImageEffect& e, const char* n) { EXPECT_FALSE(e.paramExists(n)); }},
    {"fetchDoubleParam", "Blend", [](OFX::ImageEffect& e, const char* n) { EXPECT_NE(e.fetchDoubleParam(n), nullptr); }},
};

TEST_F(Effects, EachNameIsAskedOfTheHostOnceKnownOrNot) {
    instance.params.add(kOfxParamTypeDouble, "Blend");
    for (const Lookup& l : kLookups) {
        SCOPED_TRACE(std::string(l.what) + " " + l.name);
        effect = std::make_unique<PlainEffect>(instance.handle());  // nothing asked yet
        fakehost::host().handleLookups.clear();
        for (int i = 0; i < 5; ++i) l.ask(*effect, l.name);
        EXPECT_EQ(fakehost::host().handleLookups[l.name], 1);
    }
    // A name the host did not know stays unknown to every kind of lookup.
    effect = std::make_unique<PlainEffect>(instance.handle());
    fakehost::host().handleLookups.clear();
    EXPECT_FALSE(effect->paramExists("show_overlays"));
    EXPECT_THROW(effect->fetchChoiceParam("show_overlays"), OFX::Exception::Suite);
    EXPECT_THROW(effect->fetchDouble2DParam("show_overlays"), OFX::Exception::Suite);
    EXPECT_EQ(fakehost::host().handleLookups["show_overlays"], 1);
}

// A host may answer a lookup only once another thread's lookup has gone through (its own lock,
// held across an artist's change, taken in its suite calls): while the host is asked, another
// thread's lookup must not wait for the instance. Each row asks the host for one name and, from
// inside that host call, has a second thread fetch another parameter.
const Lookup kSlowLookups[] = {
    {"fetchClip", "Source", [](OFX::ImageEffect& e, const char* n) { e.fetchClip(n); }},
    {"fetchDoubleParam", "slow", [](OFX::ImageEffect& e, const char* n) { e.fetchDoubleParam(n); }},
    {"paramExists", "slow", [](OFX::ImageEffect& e, const char* n) { e.paramExists(n); }},
    {"unknown parameter", "gone", [](OFX::ImageEffect& e, const char* n) { e.paramExists(n); }},
};

TEST_F(Effects, AnotherThreadsLookupDoesNotWaitWhileTheHostIsAsked) {
    clipWithImage("Source");
    instance.params.add(kOfxParamTypeDouble, "slow");
    instance.params.add(kOfxParamTypeDouble, "Blend");
    for (const Lookup& l : kSlowLookups) {
        SCOPED_TRACE(l.what);
        effect = std::make_unique<PlainEffect>(instance.handle());  // nothing fetched yet
        std::promise<void> fetched;
        std::thread other;
        bool otherFinished = false;
        fakehost::host().onHandleLookup = [&](const std::string& name) {
            if (name != l.name) return;
            other = std::thread([&] {
                effect->fetchDoubleParam("Blend");
                fetched.set_value();
            });
            otherFinished = fetched.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        };
        l.ask(*effect, l.name);
        fakehost::host().onHandleLookup = nullptr;
        ASSERT_TRUE(other.joinable());
        other.join();  // once the lookup has returned, a thread waiting for the instance goes on
        EXPECT_TRUE(otherFinished) << "the second lookup waited for the host's answer to the first";
    }
}

TEST_F(Effects, EditBlocks) {
    effect->beginEditBlock("Tap");
    effect->endEditBlock();
    EXPECT_EQ(fakehost::host().editLog, (std::vector<std::string>{"begin:Tap", "end"}));
    fakehost::host().refuseEdits = true;
    EXPECT_THROW(effect->beginEditBlock("Load Preset"), OFX::Exception::Suite);
}

TEST_F(Effects, MessagesNeverUseTheTextAsAFormat) {
    fakehost::host().messageReply = kOfxStatReplyYes;
    const std::string text = "100% sure? %s %n";
    EXPECT_EQ(effect->sendMessage(OFX::eMessageQuestion, "replace", text), OFX::eMessageReplyYes);
    ASSERT_EQ(fakehost::host().messages.size(), 1u);
    const fakehost::Message& m = fakehost::host().messages[0];
    EXPECT_EQ(m.type, kOfxMessageQuestion);
    EXPECT_EQ(m.id, "replace");
    EXPECT_EQ(m.format, "%s");
    EXPECT_EQ(m.text, text);

    fakehost::host().messageReply = kOfxStatFailed;
    EXPECT_EQ(effect->sendMessage(OFX::eMessageError, "x", "y"), OFX::eMessageReplyFailed);
}

TEST_F(Effects, TimelineBounds) {
    fakehost::host().timeFirst = 86400;
    fakehost::host().timeLast = 86500;
    double t1 = 0, t2 = 0;
    effect->timeLineGetBounds(t1, t2);
    EXPECT_EQ(t1, 86400);
    EXPECT_EQ(t2, 86500);
}

TEST(EffectsOnAPoorHost, OptionalSuitesMissing) {
    fakehost::reset();
    fakehost::host().missingSuites = {kOfxMessageSuite, kOfxTimeLineSuite};
    fakehost::loadLayer();
    fakehost::Effect instance;
    instance.props.setString(kOfxImageEffectPropContext, kOfxImageEffectContextFilter);
    {
        PlainEffect effect(instance.handle());
        EXPECT_EQ(effect.sendMessage(OFX::eMessageError, "id", "text"), OFX::eMessageReplyFailed);
        double t1 = -1, t2 = -1;
        EXPECT_THROW(effect.timeLineGetBounds(t1, t2), OFX::Exception::HostInadequate);
        EXPECT_EQ(t1, -1);
    }
    fakehost::unloadLayer();
}

}  // namespace
