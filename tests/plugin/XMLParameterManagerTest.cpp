// Host parameters made from definition parameters: kinds, values, hints, curves and failures.
#include "plugin/XMLParameterManager.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/ParamNames.h"
#include "tests/effect/LogCapture.h"
#include "tests/plugin/PluginTestSupport.h"

namespace {

using ParameterDef = XMLEffectDefinition::ParameterDef;
using plugintest::definitionXml;

class ParameterCreation : public plugintest::FakeHostTest {
protected:
    ParameterDef def(const std::string& name, const std::string& type) {
        ParameterDef d;
        d.name = name;
        d.type = type;
        d.valueType = XMLEffectDefinition::parameterTypeFromText(type);
        d.label = name + " label";
        return d;
    }
    std::vector<double> doubles(const std::string& name, const char* property) {
        return props(name).doubles(property);
    }
    std::vector<int> ints(const std::string& name, const char* property) {
        std::vector<int> out;
        for (int i = 0; i < props(name).dimension(property); ++i) out.push_back(props(name).integer(property, i));
        return out;
    }
};

TEST_F(ParameterCreation, EachDefinitionTypeBecomesItsHostKind) {
    auto definition = plugintest::parse(definitionXml(R"(
      <parameters>
        <parameter name="d" type="double"/>
        <parameter name="f" type="float"/>
        <parameter name="i" type="int"/>
        <parameter name="b" type="bool"/>
        <parameter name="c" type="choice"><option value="a"/></parameter>
        <parameter name="rgb" type="color" default="0.1,0.2,0.3"/>
        <parameter name="v2" type="vec2" default="0,0"/>
        <parameter name="v3" type="vec3" default="0,0,0"/>
        <parameter name="rgba" type="color_rgba"/>
        <parameter name="s" type="string"/>
        <parameter name="path" type="filepath"/>
        <parameter name="button" type="pushbutton"/>
        <parameter name="curve" type="curve"/>
        <parameter name="v4" type="vec4" default="0,0,0,0"/>
      </parameters>)"));
    XMLParameterManager manager(false);
    PageMap pages;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(manager.createParameters(*definition, newDescriptor(), pages));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Unsupported parameter type: vec4\n");

    struct KindCase { const char* name; const char* kind; };
    const KindCase kKinds[] = {
        {"d", kOfxParamTypeDouble},       {"f", kOfxParamTypeDouble},     {"i", kOfxParamTypeInteger},
        {"b", kOfxParamTypeBoolean},      {"c", kOfxParamTypeChoice},     {"rgb", kOfxParamTypeRGB},
        {"v2", kOfxParamTypeDouble2D},    {"v3", kOfxParamTypeDouble3D},  {"rgba", kOfxParamTypeRGBA},
        {"s", kOfxParamTypeString},       {"path", kOfxParamTypeString},  {"button", kOfxParamTypePushButton},
        {"curve", kOfxParamTypeParametric},
    };
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(has(c.name));
        EXPECT_EQ(param(c.name)->type, c.kind);
        EXPECT_EQ(props(c.name).string(kOfxPropLabel), c.name);  // no label: the parser uses the name
    }
    EXPECT_FALSE(has("v4"));
    EXPECT_EQ(props("path").string(kOfxParamPropStringMode), kOfxParamStringIsFilePath);
    // "Main" is made first, when no page exists yet.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages.count(kPageMain));
    EXPECT_EQ(hostEffect().params.order.front(), kPageMain);
}

TEST_F(ParameterCreation, ExistingPagesAreLeftAlone) {
    auto definition = plugintest::parse(definitionXml("<parameters><parameter name=\"x\" type=\"bool\"/></parameters>"));
    XMLParameterManager manager(false);
    OFX::ImageEffectDescriptor& desc = newDescriptor();
    PageMap pages{{"Own", manager.createPage("Own", desc)}};
    ASSERT_TRUE(manager.createParameters(*definition, desc, pages));
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_FALSE(has(kPageMain));
}

TEST_F(ParameterCreation, DoubleCarriesRangesDefaultIncrementAndDigits) {
    ParameterDef d = def("amount", "double");
    d.minValue = -2;
    d.maxValue = 8;
    d.displayMin = 0;
    d.displayMax = 4;
    d.defaultValue = 1.25;
    d.increment = 0.005;
    XMLParameterManager(false).createDoubleParam(d, newDescriptor());
    EXPECT_EQ(props("amount").string(kOfxPropLabel), "amount label");
    EXPECT_EQ(props("amount").string(kOfxPropShortLabel), "amount label");
    EXPECT_EQ(props("amount").string(kOfxPropLongLabel), "amount label");
    EXPECT_EQ(doubles("amount", kOfxParamPropMin), std::vector<double>{-2});
    EXPECT_EQ(doubles("amount", kOfxParamPropMax), std::vector<double>{8});
    EXPECT_EQ(doubles("amount", kOfxParamPropDisplayMin), std::vector<double>{0});
    EXPECT_EQ(doubles("amount", kOfxParamPropDisplayMax), std::vector<double>{4});
    EXPECT_EQ(doubles("amount", kOfxParamPropDefault), std::vector<double>{1.25});
    EXPECT_EQ(doubles("amount", kOfxParamPropIncrement), std::vector<double>{0.005});
    EXPECT_EQ(props("amount").integer(kOfxParamPropDigits), 3);
}

TEST_F(ParameterCreation, ZeroIncrementSetsNoDigits) {
    ParameterDef d = def("amount", "double");
    XMLParameterManager(false).createDoubleParam(d, newDescriptor());
    EXPECT_FALSE(props("amount").has(kOfxParamPropDigits));
}

TEST(Digits, FollowTheIncrement) {
    struct DigitsCase { double increment; int digits; };
    const DigitsCase kCases[] = {
        {0.01, 2}, {0.005, 3}, {0.5, 1}, {2, 1}, {0.1, 1}, {0.001, 3}, {0.0001, 4}, {0.002, 3}, {0.2, 1},
        {0, 0}, {-0.1, 0},  // no digits setting at all
    };
    for (const DigitsCase& c : kCases) {
        SCOPED_TRACE(c.increment);
        EXPECT_EQ(digitsForIncrement(c.increment), c.digits);
    }
}

TEST_F(ParameterCreation, IntValuesAreTruncatedTowardZero) {
    ParameterDef d = def("count", "int");
    d.minValue = -0.5;
    d.maxValue = 10.9;
    d.displayMin = -3.7;
    d.displayMax = 1e12;  // beyond int: the nearest int, not an undefined conversion
    d.defaultValue = 2.9;
    XMLParameterManager(false).createIntParam(d, newDescriptor());
    EXPECT_EQ(ints("count", kOfxParamPropMin), std::vector<int>{0});
    EXPECT_EQ(ints("count", kOfxParamPropMax), std::vector<int>{10});
    EXPECT_EQ(ints("count", kOfxParamPropDisplayMin), std::vector<int>{-3});
    EXPECT_EQ(ints("count", kOfxParamPropDisplayMax), std::vector<int>{INT_MAX});
    EXPECT_EQ(ints("count", kOfxParamPropDefault), std::vector<int>{2});
}

TEST_F(ParameterCreation, ChoiceOptionsAreLabelsAndTheDefaultAnIndex) {
    auto definition = plugintest::parse(definitionXml(R"(
      <parameters>
        <parameter name="mode" type="choice" default="2.9">
          <option value="0" label="Soft"/><option value="1" label="Hard"/><option value="2"/>
        </parameter>
      </parameters>)"));
    XMLParameterManager(false).createSingleParam("mode", *definition, newDescriptor());
    EXPECT_EQ(props("mode").strings(kOfxParamPropChoiceOption), (std::vector<std::string>{"Soft", "Hard", "2"}));
    EXPECT_EQ(props("mode").integer(kOfxParamPropDefault), 2);
}

TEST_F(ParameterCreation, ColourDefaultsComeFromTextThenComponents) {
    struct ColourCase {
        const char* why;
        const char* type;
        std::string text;
        std::vector<std::pair<std::string, double>> components;
        std::vector<double> expected;
    };
    const ColourCase kCases[] = {
        {"two numbers are not a colour", "color", "0.4, 0.6", {}, {0, 0, 0}},
        {"a component beats the text", "color", "1, 0.5, 0.25", {{"g", 0.1}}, {1, 0.1, 0.25}},
        {"a piece that is no number reads 0", "color", "0.5,x,0.75", {}, {0.5, 0, 0.75}},
        {"unknown component names are ignored", "color", "", {{"r", 0.3}, {"a", 0.2}, {"q", 9}}, {0.3, 0, 0}},
        {"three numbers keep alpha 1", "color_rgba", "0.2,0.4,0.6", {}, {0.2, 0.4, 0.6, 1}},
        {"a fourth number is alpha", "color_rgba", "0.2,0.4,0.6,0.5", {{"b", 0.9}}, {0.2, 0.4, 0.9, 0.5}},
        {"an alpha component", "color_rgba", "", {{"a", 0.25}}, {0, 0, 0, 0.25}},
    };
    for (const ColourCase& c : kCases) {
        SCOPED_TRACE(c.why);
        ParameterDef d = def("tint", c.type);
        d.defaultString = c.text;
        for (const auto& comp : c.components) {
            XMLEffectDefinition::ParameterComponentDef cd;
            cd.name = comp.first;
            cd.defaultValue = comp.second;
            d.components.push_back(cd);
        }
        XMLParameterManager manager(false);
        OFX::ImageEffectDescriptor& desc = newDescriptor();
        if (std::string(c.type) == "color")
            manager.createColorParam(d, desc);
        else
            manager.createColorRGBAParam(d, desc);
        EXPECT_EQ(doubles("tint", kOfxParamPropDefault), c.expected);
        EXPECT_FALSE(props("tint").has(kOfxParamPropMin));
    }
}

XMLEffectDefinition::ParameterComponentDef component(const char* name, double value, double min, double max,
                                                     double increment) {
    XMLEffectDefinition::ParameterComponentDef c;
    c.name = name;
    c.defaultValue = value;
    c.minValue = min;
    c.maxValue = max;
    c.increment = increment;
    return c;
}

TEST_F(ParameterCreation, VectorAxesComeFromTheirComponents) {
    ParameterDef d = def("centre", "vec2");
    d.minValue = -100;  // the parameter's own range plays no part
    d.maxValue = 100;
    d.components = {component("y", 0.25, -0.5, 0.5, 0.005), component("x", 0.75, -1, 1, 0.01)};
    XMLParameterManager(false).createVec2Param(d, newDescriptor());
    EXPECT_EQ(doubles("centre", kOfxParamPropDefault), (std::vector<double>{0.75, 0.25}));
    EXPECT_EQ(doubles("centre", kOfxParamPropMin), (std::vector<double>{-1, -0.5}));
    EXPECT_EQ(doubles("centre", kOfxParamPropMax), (std::vector<double>{1, 0.5}));
    EXPECT_EQ(doubles("centre", kOfxParamPropDisplayMin), (std::vector<double>{-1, -0.5}));
    EXPECT_EQ(doubles("centre", kOfxParamPropDisplayMax), (std::vector<double>{1, 0.5}));
    // The first component in definition order ("y") gives the step.
    EXPECT_EQ(doubles("centre", kOfxParamPropIncrement), std::vector<double>{0.005});
    EXPECT_EQ(props("centre").integer(kOfxParamPropDigits), 3);
    EXPECT_EQ(props("centre").string(kOfxParamPropDoubleType), kOfxParamDoubleTypePlain);
}

TEST_F(ParameterCreation, VectorWithoutComponentsSpansTheUnitSquare) {
    XMLParameterManager(false).createVec2Param(def("p", "vec2"), newDescriptor());
    EXPECT_EQ(doubles("p", kOfxParamPropDefault), (std::vector<double>{0, 0}));
    EXPECT_EQ(doubles("p", kOfxParamPropMin), (std::vector<double>{0, 0}));
    EXPECT_EQ(doubles("p", kOfxParamPropMax), (std::vector<double>{1, 1}));
    EXPECT_EQ(doubles("p", kOfxParamPropDisplayMax), (std::vector<double>{1, 1}));
    EXPECT_FALSE(props("p").has(kOfxParamPropIncrement));
    EXPECT_FALSE(props("p").has(kOfxParamPropDigits));

    ParameterDef v3 = def("v", "vec3");
    v3.components = {component("z", 3, -3, 30, 1), component("x", 1, -1, 10, 1)};
    XMLParameterManager(false).createVec3Param(v3, newDescriptor());
    EXPECT_EQ(doubles("v", kOfxParamPropDefault), (std::vector<double>{1, 0, 3}));
    EXPECT_EQ(doubles("v", kOfxParamPropMin), (std::vector<double>{-1, 0, -3}));
    EXPECT_EQ(doubles("v", kOfxParamPropMax), (std::vector<double>{10, 1, 30}));
    EXPECT_FALSE(props("v").has(kOfxParamPropIncrement));
    EXPECT_FALSE(props("v").has(kOfxParamPropDoubleType));
}

TEST_F(ParameterCreation, HintsAreRichTextOnlyWhenAskedAndEscapedOnce) {
    struct HintCase {
        bool rich;
        const char* type;
        const char* resDependent;
        const char* hint;
        const char* expected;
    };
    const HintCase kCases[] = {
        {false, "double", "none", "a < b & c", "a < b & c"},
        {true, "double", "none", "a < b & c > d\nnext", "<qt>a &lt; b &amp; c &gt; d<br>next</qt>"},
        {true, "bool", "none", "", ""},
        {true, "double", "width", "", "<qt> (width-dependent)</qt>"},
        {false, "double", "height", "Radius", "Radius (height-dependent)"},
        {false, "vec2", "xy", "Offset", "Offset (dimension-dependent)"},
        {false, "int", "width", "Taps", "Taps (width-dependent)"},
        {true, "choice", "width", "&lt;", "<qt>&amp;lt;</qt>"},  // choices take no suffix; an entity is plain text
        {false, "double", "depth", "Unknown words add nothing", "Unknown words add nothing"},
    };
    for (const HintCase& c : kCases) {
        SCOPED_TRACE(c.hint);
        ParameterDef d = def("p", c.type);
        d.resDependent = c.resDependent;
        d.hint = c.hint;
        XMLParameterManager manager(c.rich);
        OFX::ImageEffectDescriptor& desc = newDescriptor();
        const std::string type = c.type;
        if (type == "double")
            manager.createDoubleParam(d, desc);
        else if (type == "bool")
            manager.createBooleanParam(d, desc);
        else if (type == "vec2")
            manager.createVec2Param(d, desc);
        else if (type == "int")
            manager.createIntParam(d, desc);
        else
            manager.createChoiceParam(d, desc);
        EXPECT_EQ(props("p").string(kOfxParamPropHint), c.expected);
    }
}

TEST_F(ParameterCreation, StringsFilePathsAndButtons) {
    auto definition = plugintest::parse(definitionXml(R"(
      <parameters>
        <parameter name="caption" type="string" default="Hello" hint="Shown text"/>
        <parameter name="lut" type="filepath" default="/tmp/a.cube" mustexist="true"/>
        <parameter name="go" type="pushbutton" label="Go!" hint="Press"/>
      </parameters>)"));
    XMLParameterManager manager(false);
    PageMap pages;
    ASSERT_TRUE(manager.createParameters(*definition, newDescriptor(), pages));
    EXPECT_EQ(props("caption").string(kOfxParamPropDefault), "Hello");
    EXPECT_EQ(props("caption").string(kOfxParamPropHint), "Shown text");
    EXPECT_EQ(props("lut").string(kOfxParamPropDefault), "/tmp/a.cube");
    EXPECT_EQ(props("lut").integer(kOfxParamPropStringFilePathExists), 1);
    EXPECT_EQ(props("go").string(kOfxPropLabel), "Go!");
    EXPECT_EQ(props("go").string(kOfxParamPropHint), "Press");
}

TEST_F(ParameterCreation, CurvesGetTheirShapeOnCurveZero) {
    using Points = std::vector<std::pair<double, double>>;
    struct CurveCase { const char* shape; Points points; };
    const CurveCase kCases[] = {
        {"linear", {{0, 0}, {1, 1}}},
        {"ease_in", {{0, 0}, {0.5, 0.25}, {1, 1}}},
        {"ease_out", {{0, 0}, {0.5, 0.75}, {1, 1}}},
        {"ease_in_out", {{0, 0}, {0.25, 0.1}, {0.5, 0.5}, {0.75, 0.9}, {1, 1}}},
        {"wobbly", {{0, 0}, {1, 1}}},
    };
    for (const CurveCase& c : kCases) {
        SCOPED_TRACE(c.shape);
        fakehost::host().controlPoints.clear();
        ParameterDef d = def("response", "curve");
        d.defaultShape = c.shape;
        XMLParameterManager(false).createCurveParam(d, newDescriptor());
        EXPECT_EQ(props("response").integer(kOfxParamPropParametricDimension), 1);
        EXPECT_EQ(props("response").doubles(kOfxParamPropParametricRange), (std::vector<double>{0, 1}));
        Points got;
        for (const fakehost::ControlPoint& p : fakehost::host().controlPoints) {
            EXPECT_EQ(p.param, "response");
            EXPECT_EQ(p.curve, 0);
            EXPECT_EQ(p.time, 0.0);
            EXPECT_FALSE(p.addKey);
            got.emplace_back(p.x, p.y);
        }
        EXPECT_EQ(got, c.points);
    }
}

TEST_F(ParameterCreation, CurveIsSkippedOnAHostWithoutCurves) {
    fakehost::unloadLayer();
    fakehost::reset();
    fakehost::host().missingSuites.insert(kOfxParametricParameterSuite);
    fakehost::loadLayer();
    testlog::LogCapture log("plugin_curve_skip");
    auto definition = plugintest::parse(definitionXml(R"(
      <parameters>
        <parameter name="response" type="curve"/>
        <parameter name="after" type="bool"/>
      </parameters>)"));
    PageMap pages;
    ASSERT_TRUE(XMLParameterManager(false).createParameters(*definition, newDescriptor(), pages));
    EXPECT_FALSE(has("response"));
    EXPECT_TRUE(has("after"));
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("'response'"), std::string::npos) << log.errors()[0];
}

TEST_F(ParameterCreation, AHostRefusalEndsCreationWithFalse) {
    auto definition = plugintest::parse(definitionXml(R"(
      <parameters>
        <parameter name="first" type="bool"/>
        <parameter name="Blend" type="float"/>
        <parameter name="never" type="bool"/>
      </parameters>)"));
    OFX::ImageEffectDescriptor& desc = newDescriptor();
    desc.defineDoubleParam("Blend");
    PageMap pages;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(XMLParameterManager(false).createParameters(*definition, desc, pages));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Error creating parameters: ", 0), 0u);
    EXPECT_TRUE(has("first"));  // what was made before stays
    EXPECT_FALSE(has("never"));
}

TEST_F(ParameterCreation, SingleParamByUnknownNameThrows) {
    auto definition = plugintest::parse(definitionXml("<parameters><parameter name=\"x\" type=\"bool\"/></parameters>"));
    EXPECT_THROW(XMLParameterManager(false).createSingleParam("y", *definition, newDescriptor()), std::out_of_range);
}

}  // namespace
