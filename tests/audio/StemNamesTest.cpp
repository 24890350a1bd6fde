// Stem labels, colour codes, the monitor's stem name and the index a route keeps on a rebuild.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/StemNames.h"

using namespace stem_names;

TEST(StemNames, LabelsAreUpperCaseAndAtMostFiveCharacters) {
    struct Case { const char* name; const char* label; };
    const Case cases[] = {
        {"drums", "DRUMS"},
        {"background_vocals", "BACKG"},
        {"TYRN_vocals", "T_VOC"},
        {"bass", "BASS"},
        {"TYRN_", "TYRN_"},  // the prefix alone is a name, not a prefix
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char label[6];
        std::memset(label, 'x', sizeof label);
        makeStemLabel(c.name, label, 5);
        EXPECT_STREQ(label, c.label);
    }
}

TEST(StemNames, ColourCodesOfKnownNamesAndTheHashOfOthers) {
    struct Case { const char* name; int code; };
    const Case cases[] = {
        {"mix", 0},         {"drums", 1},   {"bass", 2},  {"vocals", 3},      {"guitar", 4},
        {"piano", 5},       {"other", 6},   {"synth", 7}, {"strings", 8},     {"wind", 9},
        {"percussion", 10}, {"background_vocals", 11},    {"effects", 12},
        {"TYRN_drums", 1},  // prefix removed before the lookup
        {"Drums", 14},      // names are case-sensitive: hash code
        {"guitar2", 13},    {"kick", 15},  {"Vox", 16},
    };
    for (const Case& c : cases) EXPECT_EQ(stemNameToColorIndex(c.name), c.code) << c.name;
}

TEST(StemNames, SelectedStemNameDropsThePrefixAndKeepsSevenCharacters) {
    struct Case { const char* name; const char expected[8]; };
    const Case cases[] = {
        {"TYRN_guitar", {'G', 'U', 'I', 'T', 'A', 'R', 0, 0}},
        {"background_vocals", {'B', 'A', 'C', 'K', 'G', 'R', 'O', 0}},
        {"mix", {'M', 'I', 'X', 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        char out[8];
        std::memset(out, 'x', sizeof out);
        makeSelectedStemName(c.name, out);
        EXPECT_EQ(std::memcmp(out, c.expected, sizeof out), 0) << c.name;
    }
}

TEST(StemNames, RebuiltIndexFollowsTheStemByName) {
    const std::vector<std::string> none;
    const std::vector<std::string> first{"mix", "drums", "bass", "vocals"};
    const std::vector<std::string> reordered{"vocals", "mix", "bass", "drums"};
    const std::vector<std::string> six{"mix", "a", "b", "c", "d", "e"};
    struct Case { int old; const std::vector<std::string>* previous; const std::vector<std::string>* now; int expected; };
    const Case cases[] = {
        {1, &first, &reordered, 3},  // drums moved to the end
        {3, &first, &reordered, 0},  // vocals moved to the front
        {2, &first, &six, 0},        // bass is gone
        {9, &first, &reordered, 0},  // the old index named nothing
        {5, &none, &six, 5},         // first rebuild keeps an index within the list
        {5, &none, &first, 0},       // ... and falls back to 0 outside it
        {-1, &none, &first, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(rebuiltStemIndex(c.old, *c.previous, *c.now), c.expected) << c.old;
}

TEST(StemNames, PlaceholdersAreMixThenFifteenStems) {
    const std::vector<std::string> options = placeholderOptions();
    ASSERT_EQ(options.size(), 16u);
    EXPECT_EQ(options.front(), "Mix");
    EXPECT_EQ(options[1], "Stem 1");
    EXPECT_EQ(options.back(), "Stem 15");
}
