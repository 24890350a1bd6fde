// Definition parser: effect metadata and context, inputs with their inferred noinput and
// optional flags, texture resources, parameters by type, components and slider increments.
#include "core/XMLEffectDefinition.h"

#include "tests/core/DefinitionTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace definition_test;
using Def = XMLEffectDefinition;

namespace {

// Fixture holding one TestLog for the whole test; every parse in a test, including those inside
// loops, is given this same log, and each Parsed result carries the log text the checks search.
class DefinitionParseEffectTest : public ::testing::Test {
protected:
    TestLog log;

    // Parses a document that must succeed; a failure is recorded as a non-fatal expectation with
    // the log attached, and the result is still returned so the caller's own checks run.
    Parsed parseOk(const std::string& doc) {
        Parsed p = parse(log, doc);
        EXPECT_TRUE(p.ok) << p.log;
        return p;
    }
};

// One rule that makes the parse fail: a label for the trace, the document that breaks it, and the
// message expected in the log.
struct RuleCase {
    const char* what;
    std::string doc;
    std::string rule;  // the message of the ERROR line
};

}  // namespace

// Each document breaks one rule. Plain parse is used instead of parseOk because failure is the
// expected outcome, and a case passes only when ok is false and the formatted error for its rule
// is in the log. An empty name counts as missing. The three list cases expect just "stod", the
// name of the number conversion, so an empty piece, a word or a trailing comma inside a comma list
// fails the whole parse rather than being skipped.
TEST_F(DefinitionParseEffectTest, BrokenRulesFailWithTheirMessage) {
    const RuleCase cases[] = {
        {"no name", "<effect category=\"C\"><pipeline/></effect>", "Effect must have a name attribute"},
        {"empty name", "<effect name=\"\" category=\"C\"><pipeline/></effect>", "Effect must have a name attribute"},
        {"no category", "<effect name=\"Fx\"><pipeline/></effect>", "Effect must have a category attribute"},
        {"nameless input", effectDoc("<inputs><source label=\"Src\"/></inputs>"), "Input source must have a name attribute"},
        {"nameless texture", effectDoc("<resources><texture file=\"a.exr\"/></resources>"),
         "Resource texture must have a name attribute"},
        {"fileless texture", effectDoc("<resources><texture name=\"lut\"/></resources>"),
         "Resource texture must have a file attribute"},
        {"nameless parameter", parametersDoc("<parameter type=\"float\"/>"), "Parameter must have a name attribute"},
        {"typeless parameter", parametersDoc("<parameter name=\"a\"/>"), "Parameter must have a type attribute"},
        {"option without value", parametersDoc("<parameter name=\"m\" type=\"choice\"><option label=\"A\"/></parameter>"),
         "Option must have a value attribute"},
        {"nameless component", parametersDoc("<parameter name=\"c\" type=\"color\"><component default=\"1\"/></parameter>"),
         "Component must have a name attribute"},
        {"resolution_scaled bool", parametersDoc("<parameter name=\"flag\" type=\"bool\" resolution_scaled=\"true\"/>"),
         "resolution_scaled=\"true\" is only supported on float/double/vec2 parameters (parameter 'flag' has type 'bool')"},
        {"empty piece in a list", parametersDoc("<parameter name=\"c\" type=\"color\" default=\"1,,0\"/>"), "stod"},
        {"word in a list", parametersDoc("<parameter name=\"c\" type=\"vec2\" default=\"0.5, 0.5\" min=\"low, 0\"/>"),
         "stod"},
        {"trailing comma", parametersDoc("<parameter name=\"c\" type=\"vec3\" default=\"1,2,\"/>"), "stod"},
    };
    for (const RuleCase& c : cases) {
        // All cases share one loop, so the trace labels any failure with the case description.
        SCOPED_TRACE(c.what);
        Parsed p = parse(log, c.doc);
        EXPECT_FALSE(p.ok);
        EXPECT_NE(p.log.find(parseError(c.rule)), std::string::npos) << p.log;
    }
}

// The full tag shows that boolean attributes accept "yes", "1" and "false" and that the entity in
// the description is decoded. The bare tag then pins the defaults: debug level "none", empty
// description, no timeline support, frame-varying on, and an execution count of "1" kept as a
// string.
TEST_F(DefinitionParseEffectTest, MetadataIsReadWithItsDefaults) {
    Parsed full = parseOk(
        "<effect name=\"Fx\" shipped_name=\"Fx Pro\" category=\"Cat\" version=\"2.0\" release_date=\"2024-01-02\" "
        "author=\"A\" copyright=\"(c) A\" debug_level=\"debug\" supports_timeline=\"yes\" supports_matte=\"1\" "
        "frame_varying=\"false\"><description>Line one &amp; two</description><pipeline/></effect>");
    const Def& d = *full.def;
    EXPECT_EQ(d.getCategory(), "Cat");
    EXPECT_EQ(d.getVersion(), "2.0");
    EXPECT_EQ(d.getReleaseDate(), "2024-01-02");
    EXPECT_EQ(d.getAuthor(), "A");
    EXPECT_EQ(d.getCopyright(), "(c) A");
    EXPECT_EQ(d.getDebugLevel(), "debug");
    EXPECT_EQ(d.getDescription(), "Line one & two");
    EXPECT_TRUE(d.supportsTimeline());
    EXPECT_TRUE(d.supportsMatte());
    EXPECT_FALSE(d.isFrameVarying());

    Parsed bare = parseOk("<effect name=\"Fx\" category=\"Cat\"><pipeline/></effect>");
    EXPECT_EQ(bare.def->getDebugLevel(), "none");
    EXPECT_EQ(bare.def->getDescription(), "");
    EXPECT_FALSE(bare.def->supportsTimeline());
    EXPECT_TRUE(bare.def->isFrameVarying());
    EXPECT_EQ(bare.def->getEffectExecutions(), "1");
}

// The context word must match exactly, so "Transition" is rejected. Unknown or empty content falls
// back to filter without failing the parse, and each outcome writes its own info line.
TEST_F(DefinitionParseEffectTest, ContextIsFilterOrTransition) {
    struct Case {
        const char* element;  // empty: no context element
        const char* context;
        const char* logged;   // a line the parse writes, or null for none about the context
    } cases[] = {
        {"", "filter", nullptr},
        {"<context>transition</context>", "transition", "Effect context: transition"},
        {"<context>filter</context>", "filter", "Effect context: filter"},
        {"<context></context>", "filter", "Effect context: filter"},
        {"<context>generator</context>", "filter", "Invalid context 'generator', defaulting to 'filter'"},
        {"<context>Transition</context>", "filter", "Invalid context 'Transition', defaulting to 'filter'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Parsed p = parseOk(effectDoc(c.element));
        EXPECT_EQ(p.def->getContext(), c.context);
        EXPECT_EQ(p.def->isTransition(), std::string(c.context) == "transition");
        if (c.logged) {
            EXPECT_NE(p.log.find(infoLine(c.logged)), std::string::npos) << p.log;
        } else {
            // With no context element, the word "context" must not appear anywhere in the log, so
            // the default is applied without a message.
            EXPECT_EQ(p.log.find("context"), std::string::npos) << p.log;
        }
    }
}

// The table pins how noinput and optional infer each other. With neither given, noinput is "error"
// and optional is false. optional="true" alone picks "white". noinput "black" or "grey" makes the
// input optional, while "error" does not. An explicit optional overrides the inference. isMask is
// -1 when absent and 0 or 1 when given.
TEST_F(DefinitionParseEffectTest, InputsInferNoInputModeAndOptionalFromEachOther) {
    struct Case {
        const char* attrs;
        const char* noInput;
        bool optional;
        int isMask;
        const char* logged;
    } cases[] = {
        {"", "error", false, -1, "Input 'In': optional inferred as 0 from noinput='error'"},
        {"optional=\"true\"", "white", true, -1, "No noinput attribute, but optional=true, using 'white'"},
        {"noinput=\"black\"", "black", true, -1, "Input 'In': optional inferred as 1 from noinput='black'"},
        {"noinput=\"error\"", "error", false, -1, "Found noinput attribute: 'error'"},
        {"noinput=\"black\" optional=\"false\"", "black", false, -1, "Input 'In': optional explicitly set to 0"},
        {"noinput=\"grey\"", "grey", true, -1, "Input parsed - name: In, noInputMode: grey"},  // stored as written
        {"is_mask=\"false\"", "error", false, 0, nullptr},
        {"is_mask=\"true\"", "error", false, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        // Each case builds a single source named In and appends the attributes under test.
        Parsed p = parseOk(effectDoc(std::string("<inputs><source name=\"In\" ") + c.attrs + "/></inputs>"));
        // ASSERT_EQ returns from the whole test, so a missing input also stops the remaining
        // cases.
        ASSERT_EQ(p.def->getInputs().size(), 1u);
        const Def::InputDef& in = p.def->getInputs()[0];
        EXPECT_EQ(in.noInputMode, c.noInput);
        EXPECT_EQ(in.optional, c.optional);
        EXPECT_EQ(in.isMask, c.isMask);
        // Without label or border_mode, the label is the input name and the border mode is
        // "clamp".
        EXPECT_EQ(in.label, "In");
        EXPECT_EQ(in.borderMode, "clamp");
        if (c.logged) {
            EXPECT_NE(p.log.find(infoLine(c.logged)), std::string::npos) << p.log;
        }
    }
}

// Inputs stay in document order. A route that is not given reads as an empty string.
TEST_F(DefinitionParseEffectTest, InputsKeepOrderLabelsRoutesAndBorderModes) {
    Parsed p = parseOk(effectDoc("<inputs><source name=\"A\" label=\"First\" border_mode=\"repeat\" route=\"luminance\"/>"
                                 "<source name=\"B\"/></inputs>"));
    ASSERT_EQ(p.def->getInputs().size(), 2u);
    EXPECT_EQ(p.def->getInputs()[0].label, "First");
    EXPECT_EQ(p.def->getInputs()[0].borderMode, "repeat");
    EXPECT_EQ(p.def->getInputs()[0].route, "luminance");
    EXPECT_EQ(p.def->getInputs()[1].name, "B");
    EXPECT_EQ(p.def->getInputs()[1].route, "");
}

// Bad channel counts, samplers and wrap modes do not fail the parse. Each is replaced by its
// default (4, "linear", "mirror") and the replacement is logged. Both 0 and 7 channels are
// rejected, while 1 is kept.
TEST_F(DefinitionParseEffectTest, TextureSettingsOutOfRangeAreRepaired) {
    struct Case {
        const char* attrs;
        int channels;
        const char* sampler;
        const char* wrap;
        const char* logged;
    } cases[] = {
        {"", 4, "linear", "mirror", "Resource parsed - name: t, file: t.exr, channels: 4, sampler: linear, wrap: mirror"},
        {"channels=\"1\" sampler=\"nearest\" wrap=\"repeat\"", 1, "nearest", "repeat", nullptr},
        {"channels=\"7\"", 4, "linear", "mirror", "Resource 't': invalid channels 7, using 4"},
        {"channels=\"0\"", 4, "linear", "mirror", "Resource 't': invalid channels 0, using 4"},
        {"sampler=\"cubic\"", 4, "linear", "mirror", "Resource 't': invalid sampler 'cubic', using 'linear'"},
        {"wrap=\"border\"", 4, "linear", "mirror", "Resource 't': invalid wrap 'border', using 'mirror'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        Parsed p = parseOk(effectDoc(std::string("<resources><texture name=\"t\" file=\"t.exr\" ") + c.attrs +
                                     "/></resources>"));
        ASSERT_EQ(p.def->getBundledResources().size(), 1u);
        const Def::ResourceDef& r = p.def->getBundledResources()[0];
        EXPECT_EQ(r.channels, c.channels);
        EXPECT_EQ(r.sampler, c.sampler);
        EXPECT_EQ(r.wrap, c.wrap);
        if (c.logged) {
            EXPECT_NE(p.log.find(infoLine(c.logged)), std::string::npos) << p.log;
        }
        // Every case also logs the resource count line, which reads 1 here.
        EXPECT_NE(p.log.find(infoLine("Parsed 1 bundled resources")), std::string::npos);
    }
}

// Without inc, the step comes from the display range, which falls back to min..max and then to
// 0..1. Each listed value is the range over 200, rounded down to a step: -1..1 gives 2 / 200 =
// 0.01, and 0..0.004 gives 0.00002. A derived step is capped; an explicit one is not. A malformed
// or non-positive inc logs an error and uses the derived 0.005. A zero, negative or infinite range
// logs one and uses 0.1. None of these fail the parse.
TEST_F(DefinitionParseEffectTest, SliderIncrementsFollowTheVisibleRange) {
    struct Case {
        const char* attrs;
        double increment;
        const char* errorText;  // an ERROR line the parse must write, or null for none
    } cases[] = {
        {"min=\"-1\" max=\"1\"", 0.01, nullptr},
        {"min=\"0\" max=\"200\" displayMin=\"1\" displayMax=\"50\"", 0.2, nullptr},  // 49 / 200 = 0.245 snaps to 0.2
        {"", 0.005, nullptr},                                                        // range 0..1
        {"min=\"0\" max=\"0.5\"", 0.002, nullptr},                                   // 0.0025 snaps to 0.002
        {"min=\"-180\" max=\"180\"", 0.5, nullptr},                                  // 1.8 snaps to 1, capped at 0.5
        {"min=\"0\" max=\"0.004\"", 0.00002, nullptr},
        {"inc=\"0.25\"", 0.25, nullptr},
        {"inc=\" 0.25 \"", 0.25, nullptr},  // white space around the number is fine
        {"inc=\"2\" min=\"-1\" max=\"1\"", 2.0, nullptr},  // an explicit step is not capped
        {"inc=\"fine\"", 0.005, "Parameter 'p': malformed inc=\"fine\" ignored, deriving increment from range"},
        {"inc=\"0\"", 0.005, "Parameter 'p': malformed inc=\"0\" ignored, deriving increment from range"},
        {"inc=\"-0.1\"", 0.005, "Parameter 'p': malformed inc=\"-0.1\" ignored, deriving increment from range"},
        {"inc=\"0.1x\"", 0.005, "Parameter 'p': malformed inc=\"0.1x\" ignored, deriving increment from range"},
        {"inc=\"\"", 0.005, "Parameter 'p': malformed inc=\"\" ignored, deriving increment from range"},
        {"displayMin=\"3\" displayMax=\"3\"", 0.1, "Parameter 'p': cannot derive increment from range 0, using legacy 0.1"},
        {"displayMin=\"5\" displayMax=\"1\"", 0.1, "Parameter 'p': cannot derive increment from range -4, using legacy 0.1"},
        {"min=\"0\" max=\"inf\"", 0.1, "Parameter 'p': cannot derive increment from range inf, using legacy 0.1"},
    };
    // Every case runs for both float and double and expects the same step, so the two types share
    // one rule.
    for (const char* type : {"float", "double"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + " " + c.attrs);
            Parsed p = parseOk(parametersDoc(std::string("<parameter name=\"p\" type=\"") + type + "\" " + c.attrs + "/>"));
            EXPECT_DOUBLE_EQ(p.def->getParameter("p").increment, c.increment);
            if (c.errorText) {
                EXPECT_NE(p.log.find(errorLine(c.errorText)), std::string::npos) << p.log;
            } else {
                // When no error is expected, the log must hold no ERROR line at all.
                EXPECT_EQ(p.log.find("[ERROR]"), std::string::npos) << p.log;
            }
        }
    }
}

// f shows that the display range copies min and max. g derives its step from the display range
// 1..4 rather than from 0..10. Integer parameters do not derive a step. m shows that max is 1 when
// it is not given.
TEST_F(DefinitionParseEffectTest, NumericParametersReadRangesAndDisplayRanges) {
    Parsed p = parseOk(parametersDoc("<parameter name=\"f\" type=\"float\" default=\"0.75\" min=\"-2\" max=\"3\"/>"
                                     "<parameter name=\"g\" type=\"double\" min=\"0\" max=\"10\" displayMin=\"1\" displayMax=\"4\"/>"
                                     "<parameter name=\"n\" type=\"int\" default=\"3\" min=\"1\" max=\"8\"/>"
                                     "<parameter name=\"m\" type=\"int\" inc=\"2\"/>"));
    const Def::ParameterDef& f = p.def->getParameter("f");
    EXPECT_EQ(f.label, "f");
    EXPECT_DOUBLE_EQ(f.defaultValue, 0.75);
    EXPECT_DOUBLE_EQ(f.displayMin, -2.0);  // the range when no display range is given
    EXPECT_DOUBLE_EQ(f.displayMax, 3.0);
    const Def::ParameterDef& g = p.def->getParameter("g");
    EXPECT_DOUBLE_EQ(g.displayMin, 1.0);
    EXPECT_DOUBLE_EQ(g.displayMax, 4.0);
    EXPECT_DOUBLE_EQ(g.increment, 0.01);  // from the display range 3
    // Integer sliders keep a fixed step of 0.1 unless the definition gives one.
    EXPECT_DOUBLE_EQ(p.def->getParameter("n").increment, 0.1);
    EXPECT_DOUBLE_EQ(p.def->getParameter("n").defaultValue, 3.0);
    EXPECT_DOUBLE_EQ(p.def->getParameter("m").increment, 2.0);
    EXPECT_DOUBLE_EQ(p.def->getParameter("m").maxValue, 1.0);
}

// Each type fills only its own fields: defaultBool for bools, defaultString for strings and file
// paths, mustExist for file paths, defaultShape and curveBackground for curves, and options for
// choices.
TEST_F(DefinitionParseEffectTest, OtherParameterTypesReadTheirOwnFields) {
    Parsed p = parseOk(parametersDoc(
        "<parameter name=\"on\" type=\"bool\" default=\"true\" hint=\"Switch\" label=\"On\"/>"
        "<parameter name=\"off\" type=\"bool\"/>"
        "<parameter name=\"title\" type=\"string\" default=\"Hello\"/>"
        "<parameter name=\"lut\" type=\"filepath\" default=\"/a.cube\"/>"
        "<parameter name=\"lut2\" type=\"filepath\" mustexist=\"true\"/>"
        "<parameter name=\"go\" type=\"pushbutton\"/>"
        "<parameter name=\"shape\" type=\"curve\"/>"
        "<parameter name=\"shape2\" type=\"curve\" default_shape=\"ease\" curve_background=\"2\"/>"
        "<parameter name=\"mode\" type=\"choice\" default=\"1\"><option value=\"a\" label=\"Alpha\"/><option value=\"b\"/></parameter>"
        "<parameter name=\"odd\" type=\"matrix\" default=\"5\" res_dependent=\"width\"/>"));
    const Def& d = *p.def;
    EXPECT_TRUE(d.getParameter("on").defaultBool);
    EXPECT_EQ(d.getParameter("on").label, "On");
    EXPECT_EQ(d.getParameter("on").hint, "Switch");
    EXPECT_FALSE(d.getParameter("off").defaultBool);
    EXPECT_EQ(d.getParameter("title").defaultString, "Hello");
    EXPECT_EQ(d.getParameter("lut").defaultString, "/a.cube");
    EXPECT_FALSE(d.getParameter("lut").mustExist);  // absent on a file path: need not exist
    EXPECT_TRUE(d.getParameter("lut2").mustExist);
    EXPECT_TRUE(d.getParameter("go").mustExist);    // other types keep the fresh value
    EXPECT_EQ(d.getParameter("shape").defaultShape, "linear");
    EXPECT_EQ(d.getParameter("shape2").defaultShape, "ease");
    EXPECT_EQ(d.getParameter("shape2").curveBackground, 2);
    const Def::ParameterDef& mode = d.getParameter("mode");
    // A choice default is stored as the number 1 in defaultValue, not as an option value.
    EXPECT_DOUBLE_EQ(mode.defaultValue, 1.0);
    ASSERT_EQ(mode.options.size(), 2u);
    EXPECT_EQ(mode.options[0].label, "Alpha");
    EXPECT_EQ(mode.options[1].value, "b");
    // An option without a label takes its value as the label.
    EXPECT_EQ(mode.options[1].label, "b");
    // An unknown type is kept with the common fields only.
    const Def::ParameterDef& odd = d.getParameter("odd");
    EXPECT_EQ(odd.type, "matrix");
    // Even with default="5", an unknown type leaves defaultValue at 0. resDependent is read for
    // every type and is "none" when absent.
    EXPECT_EQ(odd.defaultValue, 0.0);
    EXPECT_EQ(odd.resDependent, "width");
    EXPECT_EQ(d.getParameter("on").resDependent, "none");
}

// All the words go into one document, one parameter each, with a p_ prefix so the names differ.
// Each word must map to its enumeration value, while type keeps the raw word.
TEST_F(DefinitionParseEffectTest, TypeWordsAreReadOnceIntoTheirEnumeration) {
    using Type = Def::ParameterType;
    struct TypeCase {
        const char* word;
        Type type;
    };
    const TypeCase cases[] = {
        {"double", Type::Double},         {"float", Type::Float},       {"int", Type::Int},
        {"bool", Type::Bool},             {"string", Type::String},     {"filepath", Type::FilePath},
        {"pushbutton", Type::PushButton}, {"curve", Type::Curve},       {"choice", Type::Choice},
        {"color", Type::Color},           {"color_rgba", Type::ColorRGBA}, {"vec2", Type::Vec2},
        {"vec3", Type::Vec3},             {"vec4", Type::Vec4},
        {"Float", Type::Unknown},  // words are matched exactly, as every reader of the type did
        {"matrix", Type::Unknown},
    };
    std::string params;
    for (const TypeCase& c : cases) params += std::string("<parameter name=\"p_") + c.word + "\" type=\"" + c.word + "\"/>";
    Parsed p = parseOk(parametersDoc(params));
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.word);
        const Def::ParameterDef& param = p.def->getParameter(std::string("p_") + c.word);
        EXPECT_EQ(param.valueType, c.type);
        EXPECT_EQ(param.type, c.word);  // the word itself stays for messages
    }
}

// resolution_scaled accepts "1" as true and is allowed on float, double and vec2. On int, "false"
// passes, while "true" on a bool fails the parse, as the rule cases show.
TEST_F(DefinitionParseEffectTest, ResolutionScalingIsAllowedOnlyOnDistances) {
    Parsed p = parseOk(parametersDoc("<parameter name=\"radius\" type=\"float\" resolution_scaled=\"true\"/>"
                                     "<parameter name=\"size\" type=\"double\" resolution_scaled=\"1\"/>"
                                     "<parameter name=\"offset\" type=\"vec2\" default=\"0,0\" resolution_scaled=\"true\"/>"
                                     "<parameter name=\"count\" type=\"int\" resolution_scaled=\"false\"/>"));
    EXPECT_TRUE(p.def->getParameter("radius").resolutionScaled);
    EXPECT_TRUE(p.def->getParameter("size").resolutionScaled);
    EXPECT_TRUE(p.def->getParameter("offset").resolutionScaled);
    EXPECT_FALSE(p.def->getParameter("count").resolutionScaled);
}

// Expected components of the single parameter p in one case, compared field by field in order.
struct ComponentCase {
    const char* what;
    const char* parameter;
    std::vector<Def::ParameterComponentDef> components;  // name, default, min, max, increment
};

TEST_F(DefinitionParseEffectTest, ComponentsComeFromChildrenOrCommaLists) {
    const ComponentCase cases[] = {
        {"vec2 list: one step for the narrower axis",
         "<parameter name=\"p\" type=\"vec2\" default=\"0.5, 0.5\" min=\"-1.0, -0.5\" max=\"1.0, 0.5\"/>",
         {{"x", 0.5, -1.0, 1.0, 0.005}, {"y", 0.5, -0.5, 0.5, 0.005}}},
        {"color with two numbers has two components", "<parameter name=\"p\" type=\"color\" default=\"0.2,0.4\"/>",
         {{"r", 0.2, 0.0, 1.0, 0.01}, {"g", 0.4, 0.0, 1.0, 0.01}}},
        {"vec4 surplus pieces ignored, list inc used",
         "<parameter name=\"p\" type=\"vec4\" default=\"1,2,3,4,5\" max=\"9\" inc=\"0.5\"/>",
         {{"r", 1, 0, 9, 0.5}, {"g", 2, 0, 1, 0.5}, {"b", 3, 0, 1, 0.5}, {"a", 4, 0, 1, 0.5}}},
        // An RGBA colour keeps its authored default (read like a vec4), not black.
        {"color_rgba list", "<parameter name=\"p\" type=\"color_rgba\" default=\"0.1,0.2,0.3,0.4\"/>",
         {{"r", 0.1, 0, 1, 0.01}, {"g", 0.2, 0, 1, 0.01}, {"b", 0.3, 0, 1, 0.01}, {"a", 0.4, 0, 1, 0.01}}},
        {"vec3 without default or children", "<parameter name=\"p\" type=\"vec3\"/>", {}},
        {"vec3 with an empty default", "<parameter name=\"p\" type=\"vec3\" default=\"\"/>", {}},
        {"explicit components keep their own values",
         "<parameter name=\"p\" type=\"color\" default=\"9,9,9\"><component name=\"hue\" default=\"0.3\" min=\"-1\" max=\"2\" inc=\"0.1\"/>"
         "<component name=\"sat\"/></parameter>",
         {{"hue", 0.3, -1, 2, 0.1}, {"sat", 0, 0, 1, 0.01}}},
        {"vec2 children: first child's inc wins",
         "<parameter name=\"p\" type=\"vec2\" inc=\"0.3\"><component name=\"u\" max=\"10\" inc=\"0.25\"/><component name=\"v\" max=\"10\" inc=\"4\"/></parameter>",
         {{"u", 0, 0, 10, 0.25}, {"v", 0, 0, 10, 0.25}}},
        {"vec2 children without inc fall back to the parameter's",
         "<parameter name=\"p\" type=\"vec2\" inc=\"0.3\"><component name=\"u\" max=\"10\"/><component name=\"v\" max=\"10\"/></parameter>",
         {{"u", 0, 0, 10, 0.3}, {"v", 0, 0, 10, 0.3}}},
        {"vec2 with one component keeps its own step", "<parameter name=\"p\" type=\"vec2\" default=\"0.5\"/>",
         {{"x", 0.5, 0, 1, 0.01}}},
    };
    for (const ComponentCase& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p = parseOk(parametersDoc(c.parameter));
        const std::vector<Def::ParameterComponentDef>& got = p.def->getParameter("p").components;
        // ASSERT_EQ returns from the whole test on a count mismatch, so the later cases go
        // unchecked.
        ASSERT_EQ(got.size(), c.components.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].name, c.components[i].name);
            EXPECT_DOUBLE_EQ(got[i].defaultValue, c.components[i].defaultValue);
            EXPECT_DOUBLE_EQ(got[i].minValue, c.components[i].minValue);
            EXPECT_DOUBLE_EQ(got[i].maxValue, c.components[i].maxValue);
            EXPECT_DOUBLE_EQ(got[i].increment, c.components[i].increment);
        }
        // For these vector and colour types the parameter's own increment stays 0, even when inc
        // is given or no components exist; the step lives on each component.
        EXPECT_EQ(p.def->getParameter("p").increment, 0.0);
    }
}

// x spans 1..1 and y spans 0..5, so the narrower range is 0. The point step then falls back to
// 0.01, not the 0.1 used for single sliders. An error is logged, and the parse still succeeds.
TEST_F(DefinitionParseEffectTest, PointStepFallsBackWhenTheRangeIsUnusable) {
    Parsed p = parseOk(parametersDoc("<parameter name=\"p\" type=\"vec2\" default=\"0,0\" min=\"1,0\" max=\"1,5\"/>"));
    EXPECT_DOUBLE_EQ(p.def->getParameter("p").components[0].increment, 0.01);
    EXPECT_NE(p.log.find(errorLine("Parameter 'p': cannot derive increment from range 0, using legacy 0.01")),
              std::string::npos)
        << p.log;
}
