// Parameter instances: fetching by kind, values at a time, keyframes and
// run-time choice options.
#include <gtest/gtest.h>

#include <thread>

#include "ofx/OfxSupport.h"
#include "tests/ofx/support/EffectFixture.h"

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray&) {}

namespace {

class Params : public fakehost::PlainEffectTest {
protected:
    fakehost::Param& add(const char* type, const char* name) { return instance.params.add(type, name); }
};

TEST_F(Params, ValuesOfEveryKind) {
    add(kOfxParamTypeDouble, "Blend").value = {0.75};
    add(kOfxParamTypeInteger, "count").value = {-3};
    add(kOfxParamTypeBoolean, "on").value = {1};
    add(kOfxParamTypeChoice, "mode").value = {2};
    add(kOfxParamTypeRGB, "tint").value = {0.1, 0.2, 0.3};
    add(kOfxParamTypeRGBA, "ink").value = {0.1, 0.2, 0.3, 0.4};
    add(kOfxParamTypeDouble2D, "center").value = {0.25, 0.75};
    add(kOfxParamTypeDouble3D, "v3").value = {1, 2, 3};
    add(kOfxParamTypeString, "preset_name").text = "frosted_glass";

    EXPECT_EQ(effect->fetchDoubleParam("Blend")->getValue(), 0.75);
    EXPECT_EQ(effect->fetchIntParam("count")->getValueAtTime(5), -3);
    EXPECT_TRUE(effect->fetchBooleanParam("on")->getValue());
    EXPECT_EQ(effect->fetchChoiceParam("mode")->getValue(), 2);
    double r, g, b, a;
    effect->fetchRGBParam("tint")->getValueAtTime(0, r, g, b);
    EXPECT_EQ(b, 0.3);
    effect->fetchRGBAParam("ink")->getValue(r, g, b, a);
    EXPECT_EQ(a, 0.4);
    OfxPointD c = effect->fetchDouble2DParam("center")->getValueAtTime(3);
    EXPECT_EQ(c.x, 0.25);
    EXPECT_EQ(c.y, 0.75);
    double x, y, z;
    effect->fetchDouble3DParam("v3")->getValue(x, y, z);
    EXPECT_EQ(z, 3);
    EXPECT_EQ(effect->fetchStringParam("preset_name")->getValue(), "frosted_glass");

    effect->fetchDoubleParam("Blend")->setValue(0.5);
    effect->fetchIntParam("count")->setValue(42);
    effect->fetchBooleanParam("on")->setValue(false);
    effect->fetchChoiceParam("mode")->setValue(0);
    effect->fetchRGBAParam("ink")->setValue(1, 0.5, 0.25, 1);
    effect->fetchDouble2DParam("center")->setValue(-0.1, 0.1);
    effect->fetchStringParam("preset_name")->setValue("it's 100% \"quoted\"");
    EXPECT_EQ(instance.params.find("Blend")->value, std::vector<double>{0.5});
    EXPECT_EQ(instance.params.find("count")->value, std::vector<double>{42});
    EXPECT_EQ(instance.params.find("on")->value, std::vector<double>{0});
    EXPECT_EQ(instance.params.find("mode")->value, std::vector<double>{0});
    EXPECT_EQ(instance.params.find("ink")->value, (std::vector<double>{1, 0.5, 0.25, 1}));
    EXPECT_EQ(instance.params.find("center")->value, (std::vector<double>{-0.1, 0.1}));
    EXPECT_EQ(instance.params.find("preset_name")->text, "it's 100% \"quoted\"");
}

TEST_F(Params, FetchIsByNameAndKind) {
    add(kOfxParamTypeDouble, "Blend");
    OFX::DoubleParam* blend = effect->fetchDoubleParam("Blend");
    EXPECT_EQ(effect->fetchDoubleParam("Blend"), blend);  // fetched once, kept by the instance
    EXPECT_EQ(blend->getName(), "Blend");
    EXPECT_EQ(blend->getType(), OFX::eDoubleParam);
    EXPECT_THROW(effect->fetchChoiceParam("Blend"), OFX::Exception::TypeRequest);
    add(kOfxParamTypeInteger, "fresh");
    EXPECT_THROW(effect->fetchDoubleParam("fresh"), OFX::Exception::TypeRequest);  // wrong kind on first fetch
    try {
        effect->fetchBooleanParam("show_overlays");
        FAIL() << "a parameter the host does not know was fetched";
    } catch (const OFX::Exception::Suite& e) {
        EXPECT_EQ(e.status(), kOfxStatErrUnknown);
        EXPECT_NE(std::string(e.what()).find("show_overlays"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(effect->paramExists("Blend"));
    EXPECT_TRUE(effect->paramExists("fresh"));
    EXPECT_FALSE(effect->paramExists("show_overlays"));
}

TEST_F(Params, ConcurrentFetchesShareOneHandle) {
    add(kOfxParamTypeDouble2D, "center");
    std::vector<OFX::Double2DParam*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = effect->fetchDouble2DParam("center"); });
    for (auto& t : threads) t.join();
    for (OFX::Double2DParam* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST_F(Params, Keyframes) {
    add(kOfxParamTypeDouble, "audio_tap_track_1");
    OFX::DoubleParam* tap = effect->fetchDoubleParam("audio_tap_track_1");
    EXPECT_EQ(tap->getNumKeys(), 0u);
    EXPECT_EQ(tap->getKeyIndex(10, OFX::eKeySearchNear), -1);
    tap->setValueAtTime(100, 1.0);
    tap->setValueAtTime(40, 1.0);
    ASSERT_EQ(tap->getNumKeys(), 2u);
    EXPECT_EQ(tap->getKeyTime(0), 40);
    EXPECT_EQ(tap->getKeyTime(1), 100);
    EXPECT_EQ(tap->getKeyIndex(100, OFX::eKeySearchNear), 1);
    EXPECT_EQ(tap->getKeyIndex(50, OFX::eKeySearchBackwards), 0);
    EXPECT_EQ(tap->getKeyIndex(50, OFX::eKeySearchForwards), 1);
    EXPECT_EQ(tap->getKeyIndex(100, OFX::eKeySearchForwards), -1);
    EXPECT_THROW(tap->getKeyTime(2), OFX::Exception::Suite);
    EXPECT_THROW(tap->getKeyTime(-1), OFX::Exception::Suite);
    tap->deleteKeyAtTime(40);
    EXPECT_EQ(tap->getNumKeys(), 1u);
    tap->deleteAllKeys();
    EXPECT_EQ(tap->getNumKeys(), 0u);
}

TEST_F(Params, ChoiceOptionsAndVisibilityAtRunTime) {
    fakehost::Param& list = add(kOfxParamTypeChoice, "factory_preset_list");
    OFX::ChoiceParam* choice = effect->fetchChoiceParam("factory_preset_list");
    choice->appendOption("stale");
    choice->resetOptions();
    EXPECT_EQ(choice->getNOptions(), 0);
    choice->appendOption("Select from 1 preset", "");
    choice->appendOption("halftone_bold");
    EXPECT_EQ(choice->getNOptions(), 2);
    EXPECT_EQ(list.props.strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Select from 1 preset", "halftone_bold"}));
    // An option's text, and a plain "cannot tell" where the host has none to give.
    std::string shown = "old";
    EXPECT_TRUE(choice->getOption(1, shown));
    EXPECT_EQ(shown, "halftone_bold");
    EXPECT_FALSE(choice->getOption(2, shown));
    EXPECT_EQ(shown, "");
    choice->setIsSecret(true);
    choice->setEnabled(false);
    EXPECT_TRUE(choice->getIsSecret());
    EXPECT_FALSE(choice->getIsEnable());
    EXPECT_EQ(list.props.integer(kOfxParamPropSecret), 1);
}

}  // namespace
