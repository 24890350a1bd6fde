// Layout of definition parameters: the column account of host tabs, groups on one page, and pages.
#include <gtest/gtest.h>

#include "core/ParamNames.h"
#include "plugin/XMLParameterManager.h"
#include "tests/effect/LogCapture.h"
#include "tests/plugin/PluginTestSupport.h"

namespace {

using plugintest::definitionXml;
using plugintest::floatGroup;
using plugintest::floatParams;
using Strings = std::vector<std::string>;

TEST(ColumnAccount, WeightsFillColumnsOfFiveSlotsInOrder) {
    struct WeightsCase { std::vector<int> weights; int columns; };
    const WeightsCase kCases[] = {
        {{}, 0},
        {{2, 2, 2, 1}, 2},  // 2 + 2, then 2 would make 6: a new column holds 2 and 1
        {std::vector<int>(11, 1), 3},
        {{1, 2, 2}, 1},     // exactly five slots stay in one column
        {{2, 1, 1, 1, 2}, 2},
    };
    for (const WeightsCase& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.weights));
        EXPECT_EQ(page_layout::columnsForWeights(c.weights), c.columns);
    }
}

TEST(ColumnAccount, GroupsCountTheirReferencesByType) {
    auto definition = plugintest::parse(definitionXml(R"(
      <parameters>
        <parameter name="a" type="vec2" default="0,0"/><parameter name="b" type="vec2" default="0,0"/>
        <parameter name="c" type="vec2" default="0,0"/><parameter name="d" type="float"/>
        <parameter name="mode" type="choice"><option value="x"/></parameter>
      </parameters>
      <ui>
        <parameter>a</parameter><parameter>mode</parameter><parameter>c</parameter>
        <group name="Vectors"><column name="left"><parameter>a</parameter><parameter>b</parameter></column>
          <parameter>c</parameter><parameter>d</parameter></group>
        <group name="Hollow"><column name="empty"/></group>
      </ui>)"));
    const auto& groups = definition->getUIGroups();
    EXPECT_EQ(page_layout::groupColumns(*definition, groups[0]), 2);
    EXPECT_EQ(page_layout::groupColumns(*definition, groups[1]), 1);  // an empty group still takes a column
    EXPECT_EQ(page_layout::topLevelColumns(*definition), 2);           // 2 + 2, then 2
    EXPECT_EQ(page_layout::slotWeight(*definition, "mode"), 2);
    EXPECT_EQ(page_layout::slotWeight(*definition, "d"), 1);
    EXPECT_EQ(page_layout::slotWeight(*definition, "missing"), 1);

    auto bare = plugintest::parse(definitionXml(""));
    EXPECT_EQ(page_layout::topLevelColumns(*bare), 0);
}

TEST(ColumnAccount, PadOnlyWhatKeepsAGroupInsideOneTab) {
    struct PadCase { int used, width, perTab, pad; };
    const PadCase kCases[] = {
        {4, 3, 6, 2},  // would cross the tab: start the next one
        {6, 3, 6, 0},  // already at a tab boundary
        {0, 3, 6, 0},
        {3, 3, 6, 0},  // ends exactly at the boundary
        {8, 5, 6, 4},  // the position counts within the current tab
        {1, 7, 6, 0},  // wider than a tab: it splits whatever we do
        {4, 0, 6, 0},
        {4, 3, 0, 0},
    };
    for (const PadCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.used << " used, " << c.width << " wide");
        EXPECT_EQ(flamePadBeforeItem(c.used, c.width, c.perTab), c.pad);
    }
}

class PagedLayout : public plugintest::FakeHostTest {
protected:
    bool layOut(const XMLEffectDefinition& definition, const LeadingColumnsCallback& leading = {}) {
        return XMLParameterManager(false).createAndOrganizeWithPages(definition, newDescriptor(), pages, leading);
    }
    Strings pageNames() const {
        Strings names;
        for (const auto& p : pages) names.push_back(p.first);
        return names;
    }
    PageMap pages;
};

TEST_F(PagedLayout, GroupThatWouldCrossATabStartsTheNextTab) {
    testlog::LogCapture log("plugin_paged_cross");
    auto definition = plugintest::parse(definitionXml(
        "<parameters>" + floatParams("a", 20) + floatParams("b", 15) + "</parameters><ui>" + floatGroup("G1", "a", 20) +
        floatGroup("G2", "b", 15) + "</ui><pages><page name=\"Look\"><group>G1</group><group>G2</group></page></pages>"));
    ASSERT_TRUE(layOut(*definition));

    // G1 takes 4 columns; G2 (3 wide) would cross the tab, so two pads come
    // first; 9 columns round up to 12: a second tab and 3 pads at the end.
    EXPECT_EQ(children("Look"), (Strings{"_grp_G1", "_pad_0", "_pad_1", "_grp_G2", "_pad_2", "_pad_3", "_pad_4"}));
    EXPECT_EQ(pageNames(), (Strings{"Look", "Look (2)"}));
    EXPECT_TRUE(children("Look (2)").empty());
    EXPECT_EQ(props("Look (2)").string(kOfxPropLabel), "Look (2)");
    EXPECT_EQ(parentOf("a0"), "_grp_G1");
    EXPECT_EQ(parentOf("b14"), "_grp_G2");

    EXPECT_EQ(props("_pad_0").string(kOfxPropLabel), " ");
    EXPECT_EQ(props("_pad_0").integer(kOfxParamPropGroupOpen), 0);
    EXPECT_EQ(props("_pad_0").integer(kOfxParamPropEnabled), 0);
    EXPECT_FALSE(props("_pad_0").has(kOfxParamPropSecret));
    for (const char* row : {"_pad_0_0", "_pad_0_4"}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(param(row)->type, kOfxParamTypeBoolean);
        EXPECT_EQ(parentOf(row), "_pad_0");
        EXPECT_EQ(props(row).string(kOfxPropShortLabel), " ");
        EXPECT_EQ(props(row).integer(kOfxParamPropEnabled), 0);
        EXPECT_EQ(props(row).integer(kOfxParamPropDefault), 0);
    }
    EXPECT_FALSE(has("_pad_0_5"));

    EXPECT_EQ(log.containing("  Page 'Look': 2 pad column(s) before group 'G2' (3 wide at column 4) so it stays on one tab").size(), 1u);
    EXPECT_EQ(log.containing("  Page 'Look': 9 columns used, padding to 12 (3 padding cols, 2 Flame tabs)").size(), 1u);
    EXPECT_EQ(log.containing("    Overflow page 'Look (2)' for tab 2 of 2").size(), 1u);
}

TEST_F(PagedLayout, GroupWiderThanATabIsNotPaddedAndSplits) {
    testlog::LogCapture log("plugin_paged_wide");
    auto definition = plugintest::parse(definitionXml(
        "<parameters>" + floatParams("w", 35) + floatParams("n", 1) + "</parameters><ui>" + floatGroup("Narrow", "n", 1) +
        floatGroup("Wide", "w", 35) + "</ui><pages><page name=\"All\"><group>Narrow</group><group>Wide</group></page></pages>"));
    ASSERT_TRUE(layOut(*definition));
    EXPECT_EQ(children("All"), (Strings{"_grp_Narrow", "_grp_Wide", "_pad_0", "_pad_1", "_pad_2", "_pad_3"}));
    EXPECT_EQ(log.containing("  Page 'All': group 'Wide' spans 7 columns, wider than one tab, and will split").size(), 1u);
    EXPECT_EQ(pageNames(), (Strings{"All", "All (2)"}));
}

TEST_F(PagedLayout, TabTotalCountsGlobalAndWarnsAboveFive) {
    struct TabCase { int userPages; const char* line; };
    const TabCase kCases[] = {
        {4, "  Total Flame tabs: 5 (user: 4 + Global: 1)"},
        {5, "  Total Flame tabs: 6 (user: 5 + Global: 1) WARNING: >5 tabs triggers Flame dropdown mode!"},
    };
    for (const TabCase& c : kCases) {
        SCOPED_TRACE(c.userPages);
        testlog::LogCapture log("plugin_paged_tabs");
        std::string params, groups, pagesXml;
        for (int i = 0; i < c.userPages; ++i) {
            const std::string n = std::to_string(i);
            params += floatParams("p" + n + "_", 1);
            groups += floatGroup("G" + n, "p" + n + "_", 1);
            pagesXml += "<page name=\"P" + n + "\"><group>G" + n + "</group></page>";
        }
        // A page whose only item holds nothing takes no tab and no pads.
        pagesXml += "<page name=\"Nothing\"><top-level/></page>";
        auto definition = plugintest::parse(
            definitionXml("<parameters>" + params + "</parameters><ui>" + groups + "</ui><pages>" + pagesXml + "</pages>"));
        pages.clear();
        ASSERT_TRUE(layOut(*definition));
        const Strings lines = log.containing("Total Flame tabs");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("[INFO] ") + c.line);
        EXPECT_TRUE(children("Nothing").empty());
        EXPECT_EQ(log.containing("  Page 'Nothing': 0 columns used, padding to 0 (0 padding cols, 0 Flame tab)").size(), 1u);
    }
}

TEST_F(PagedLayout, LeadingColumnsAreCountedOnTheFirstPageOnly) {
    auto definition = plugintest::parse(definitionXml(
        "<parameters>" + floatParams("a", 25) + floatParams("b", 25) + "</parameters><ui>" + floatGroup("A", "a", 25) +
        floatGroup("B", "b", 25) +
        "</ui><pages><page name=\"One\"><group>A</group></page><page name=\"Two\"><group>B</group></page></pages>"));
    std::vector<OFX::PageParamDescriptor*> calledWith;
    ASSERT_TRUE(layOut(*definition, [&](OFX::ImageEffectDescriptor&, OFX::PageParamDescriptor* page) {
        calledWith.push_back(page);
        return 1;
    }));
    ASSERT_EQ(calledWith.size(), 1u);
    EXPECT_EQ(calledWith[0], pages.at("One"));
    // A is 5 wide: with the leading column the first tab is full, while the
    // second page has one column left to pad.
    EXPECT_EQ(children("One"), Strings{"_grp_A"});
    EXPECT_EQ(children("Two"), (Strings{"_grp_B", "_pad_0"}));
}

TEST_F(PagedLayout, ParametersAreMadeOnFirstReferenceAndNoneIsLost) {
    testlog::LogCapture log("plugin_paged_refs");
    auto definition = plugintest::parse(definitionXml(R"(
      <parameters>
        <parameter name="shared" type="float" default="0.3"/>
        <parameter name="top" type="bool" default="true"/>
        <parameter name="orphan" type="float" default="0.7" min="0" max="2"/>
      </parameters>
      <ui>
        <parameter>top</parameter>
        <group name="First"><parameter>shared</parameter></group>
        <group name="Second"><parameter>shared</parameter></group>
      </ui>
      <pages>
        <page name="A"><group>First</group><top-level/></page>
        <page name="B"><group>Second</group></page>
      </pages>)"));
    ASSERT_TRUE(layOut(*definition));
    EXPECT_EQ(parentOf("shared"), "_grp_Second");  // the later group wins
    EXPECT_EQ(children("A"), (Strings{"_grp_First", "top", "_pad_0", "_pad_1", "_pad_2", "_pad_3"}));
    EXPECT_EQ(parentOf("top"), "");

    // Referenced nowhere, yet the instance must find it with its default:
    // defined, hidden, and reported.
    ASSERT_TRUE(has("orphan"));
    EXPECT_EQ(props("orphan").integer(kOfxParamPropSecret), 1);
    EXPECT_EQ(props("orphan").doubles(kOfxParamPropDefault), std::vector<double>{0.7});
    EXPECT_EQ(parentOf("orphan"), "");
    const Strings errors = log.errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Parameter 'orphan' defined in <parameters> but not referenced"), std::string::npos);
    EXPECT_EQ(errors[1], "[ERROR] WARNING: 1 parameters not referenced in <ui> groups. They will not appear in the plugin!");
}

class SinglePage : public plugintest::FakeHostTest {};

TEST_F(SinglePage, GroupsGoOnMainAndParentTheirParameters) {
    testlog::LogCapture log("plugin_single_page");
    auto definition = plugintest::parse(definitionXml(R"(
      <parameters>
        <parameter name="a" type="float"/><parameter name="b" type="float"/>
        <parameter name="c" type="float"/><parameter name="free" type="bool"/>
        <parameter name="odd" type="vec4" default="0,0,0,0"/>
      </parameters>
      <ui>
        <parameter>free</parameter>
        <group name="Main Look" open="false" tooltip="Tip"><column name="l"><parameter>a</parameter></column>
          <column name="r"><parameter>b</parameter></column><parameter>c</parameter></group>
        <group name="Other"><parameter>odd</parameter></group>
      </ui>)"));
    XMLParameterManager manager(false);
    OFX::ImageEffectDescriptor& desc = newDescriptor();
    PageMap pages;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(manager.createParameters(*definition, desc, pages));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(manager.organizeUI(*definition, desc, pages));

    EXPECT_EQ(children(kPageMain), (Strings{"_grp_Main Look", "_grp_Other"}));
    EXPECT_EQ(props("_grp_Main Look").string(kOfxPropLongLabel), "Main Look");
    EXPECT_EQ(props("_grp_Main Look").string(kOfxParamPropHint), "Tip");
    EXPECT_EQ(props("_grp_Main Look").integer(kOfxParamPropGroupOpen), 0);
    EXPECT_EQ(props("_grp_Other").integer(kOfxParamPropGroupOpen), 1);
    EXPECT_FALSE(props("_grp_Other").has(kOfxParamPropHint));
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(parentOf(name), "_grp_Main Look") << name;
    EXPECT_EQ(parentOf("free"), "");  // top-level parameters stay outside every group
    EXPECT_EQ(log.containing("Parameter not found: odd").size(), 1u);
}

TEST_F(SinglePage, OrganizeWithPagesLaysOutExistingParametersWithHiddenPads) {
    auto definition = plugintest::parse(definitionXml(
        "<parameters>" + floatParams("a", 2) + floatParams("b", 1) + "</parameters><ui>" + floatGroup("G", "a", 2) +
        floatGroup("H", "b", 1) +
        "</ui><pages><page name=\"P\"><group>G</group></page><page name=\"Q\"><group>H</group></page></pages>"));
    XMLParameterManager manager(false);
    OFX::ImageEffectDescriptor& desc = newDescriptor();
    PageMap pages;
    ASSERT_TRUE(manager.createParameters(*definition, desc, pages));
    pages = {{"P", manager.createPage("P", desc)}};  // "Q" was never made: skipped
    ASSERT_TRUE(manager.organizeUIWithPages(*definition, desc, pages));
    EXPECT_EQ(children("P"), (Strings{"_grp_G", "_pad_0", "_pad_1", "_pad_2", "_pad_3", "_pad_4"}));
    EXPECT_EQ(parentOf("a1"), "_grp_G");
    EXPECT_FALSE(has("_grp_H"));
    EXPECT_EQ(props("_pad_0").integer(kOfxParamPropSecret), 1);
    EXPECT_EQ(props("_pad_0_3").integer(kOfxParamPropSecret), 1);
}

}  // namespace
