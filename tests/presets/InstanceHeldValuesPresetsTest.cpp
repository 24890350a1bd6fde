// Loading a preset through the test host: values a control cannot hold are held to its range or
// skipped, each with its line, and a preset within range applies exactly what it holds.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/presets/PresetSession.h"

namespace {

using presettest::Fixture;
using presettest::Sandbox;

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

std::string param(const char* name, const char* type, const char* value) {
    return std::string("<param name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

void load(Fixture& f, const std::string& name, const std::string& params) {
    presettest::writeFile(Sandbox::get().userFolder() + "/" + name + ".xml", presettest::presetText(params));
    ASSERT_EQ(f.instance->setParam("preset_name", name), kOfxStatOK);
    f.session.mark();
    ASSERT_EQ(f.instance->notifyChanged("load_preset", kOfxTypeParameter, kOfxChangeUserEdited), kOfxStatOK);
}

double viaFloat(double v) { return static_cast<double>(static_cast<float>(v)); }

}  // namespace

TEST(HeldPresetValues, ValuesTheControlsCannotHoldAreHeldOrSkipped) {
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    load(f, "hostile",
         param("at_most", "float", "nan") + param("spread", "float", "-7") + param("steps", "int", "99") +
             param("mode", "choice", "7") + param("enabled", "float", "inf") + param("centre", "vec2", "nan,0.75") +
             param("tint", "vec3", "0.5,1e39,0.25") + param("exactly", "float", "3"));
    struct Expect {
        const char* name;
        int component;
        double value;
    };
    const Expect expected[] = {
        {"at_most", 0, 1.0},  // skipped: the default stays
        {"spread", 0, -5.0},  // held to its minimum
        {"centre", 0, 0.25},  // the current x stays, y applies
        {"centre", 1, viaFloat(0.75)},
        {"tint", 0, viaFloat(0.5)},
        {"tint", 1, viaFloat(0.2)},  // the current green stays
        {"tint", 2, viaFloat(0.25)},
        {"exactly", 0, 3.0},  // the rest of the preset applies
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(in.paramDouble(e.name, e.component), e.value) << e.name << e.component;
    }
    EXPECT_EQ(in.paramInt("steps"), 10);  // held to its maximum
    EXPECT_EQ(in.paramInt("mode"), 1);    // no seventh option: the default stays
    EXPECT_TRUE(in.paramBool("enabled"));
    const char* const lines[] = {
        "[INFO] Preset parameter 'at_most' is not a finite number - skipped",
        "[INFO] Preset parameter 'centre' component 1 is not a finite number - kept at 0.25",
        "[INFO] Preset parameter 'enabled' is not a finite number - skipped",
        "[INFO] Preset parameter 'mode': option 7 is not one of its 3 options - skipped",
        "[INFO] Preset parameter 'spread': -7 is outside its range -5 to 1e+308 - set to -5",
        "[INFO] Preset parameter 'steps': 99 is outside its range -5 to 10 - set to 10",
        "[INFO] Preset parameter 'tint' component 2 is not a finite number - kept at 0.2",
    };
    for (const char* line : lines) {
        EXPECT_TRUE(f.session.logged(line)) << line << "\n" << f.session.show("Preset parameter");
    }
    EXPECT_EQ(f.session.containing("Preset parameter '").size(), std::size(lines))
        << f.session.show("Preset parameter");
}

// Every value at or inside its limits, with all the digits a file may carry: each control gets
// exactly the number the file holds (vectors through float, as ever).
TEST(HeldPresetValues, AnInRangePresetAppliesExactlyWhatItHolds) {
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    load(f, "exact",
         param("at_most", "float", "-10") + param("exactly", "float", "9.999999999999998") +
             param("spread", "float", "1.2345678901") + param("steps", "int", "-5") + param("mode", "choice", "2") +
             param("centre", "vec2", "0.1000000015,1") + param("shift", "vec3", "0,0.3333333433,1") +
             param("tint_alpha", "vec4", "3.5,-1,1e30,0.7000000477") + param("caption", "string", "nan"));
    EXPECT_EQ(in.paramDouble("at_most"), -10.0);
    EXPECT_EQ(in.paramDouble("exactly"), 9.999999999999998);
    EXPECT_EQ(in.paramDouble("spread"), 1.2345678901);
    EXPECT_EQ(in.paramInt("steps"), -5);
    EXPECT_EQ(in.paramInt("mode"), 2);
    EXPECT_EQ(in.paramDouble("centre", 0), viaFloat(0.1000000015));
    EXPECT_EQ(in.paramDouble("centre", 1), 1.0);
    EXPECT_EQ(in.paramDouble("shift", 1), viaFloat(0.3333333433));
    const double rgba[] = {3.5, -1, viaFloat(1e30), viaFloat(0.7000000477)};  // colours declare no range
    for (int i = 0; i < 4; ++i) EXPECT_EQ(in.paramDouble("tint_alpha", i), rgba[i]) << i;
    EXPECT_EQ(in.paramString("caption"), "nan");  // a text is not a number
    EXPECT_TRUE(f.session.containing("Preset parameter '").empty()) << f.session.show("Preset parameter");
}

// A framework choice is held to the options the host shows, as a definition choice is to its own.
TEST(HeldPresetValues, AFrameworkChoiceOutsideItsOptionsIsSkipped) {
    struct Case {
        const char* value;
        int alphaSource;  // after the load
        const char* line;  // empty: the value applies without one
    };
    const Case cases[] = {
        {"3", 3, ""},  // the last of its four options
        {"4", 0, "[INFO] Preset parameter '_alpha_source': option 4 is not one of its 4 options - skipped"},
        {"-1", 0, "[INFO] Preset parameter '_alpha_source': option -1 is not one of its 4 options - skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Fixture f(testhost::HostIdentity::resolve(), kOfxImageEffectContextGeneral);
        testhost::Instance& in = *f.instance;
        load(f, "alpha", param("_alpha_source", "int", c.value) + param("exactly", "float", "3"));
        EXPECT_EQ(in.paramInt("_alpha_source"), c.alphaSource);
        EXPECT_EQ(in.paramDouble("exactly"), 3.0);  // the rest of the preset applies
        const std::vector<std::string> lines = f.session.containing("Preset parameter '");
        EXPECT_EQ(lines, *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}
