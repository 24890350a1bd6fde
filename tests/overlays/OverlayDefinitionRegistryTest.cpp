// The process-wide overlay registry.
#include "overlays/OverlayDefinitionRegistry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using OFX::OverlayDefinitionRegistry;
using CoordSystem = XMLEffectDefinition::OverlayCoordSystem;

// Builds overlay records with only the parameter name set, leaving every other field at its
// default.
std::vector<XMLEffectDefinition::OverlayDef> points(std::initializer_list<const char*> names) {
    std::vector<XMLEffectDefinition::OverlayDef> out;
    for (const char* n : names) {
        XMLEffectDefinition::OverlayDef d;
        d.param = n;
        out.push_back(d);
    }
    return out;
}

// The registry is a process-wide singleton, so names already registered by other tests persist.
// Unknown names give no list and the UV system.
TEST(OverlayDefinitionRegistry, UnknownNamesRegisteredListsAndReplacement) {
    OverlayDefinitionRegistry& registry = OverlayDefinitionRegistry::getInstance();
    EXPECT_FALSE(registry.getOverlays("never").has_value());
    EXPECT_EQ(registry.getCoordSystem("never"), CoordSystem::UV);

    registry.registerOverlays("empty", {}, CoordSystem::Centered);
    ASSERT_TRUE(registry.getOverlays("empty").has_value());  // an empty list is a list
    EXPECT_TRUE(registry.getOverlays("empty")->empty());

    // Registering the same name again replaces both the list and the coordinate system, rather
    // than appending.
    registry.registerOverlays("fx", points({"a", "b"}), CoordSystem::CenteredAspect);
    registry.registerOverlays("fx", points({"c"}), CoordSystem::Centered);
    ASSERT_EQ(registry.getOverlays("fx")->size(), 1u);
    EXPECT_EQ(registry.getOverlays("fx")->front().param, "c");
    EXPECT_EQ(registry.getCoordSystem("fx"), CoordSystem::Centered);

    // The active effect is stored by name alone.
    registry.setActiveEffect("fx");
    EXPECT_EQ(registry.getActiveEffect(), "fx");
}

// The writer swaps between a one-entry Centered list and a three-entry CenteredAspect list. The
// reader snapshots with getConfig and checks that each snapshot pairs the right size with its
// system. The initial two-entry UV list matches neither branch.
TEST(OverlayDefinitionRegistry, ReadersGetCopiesWhileDescribingGoesOn) {
    OverlayDefinitionRegistry& registry = OverlayDefinitionRegistry::getInstance();
    registry.registerOverlays("busy", points({"a", "b"}), CoordSystem::UV);
    registry.setActiveEffect("busy");
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            registry.registerOverlays("busy",
                                      points(i % 2 ? std::initializer_list<const char*>{"a"}
                                                   : std::initializer_list<const char*>{"a", "b", "c"}),
                                      i % 2 ? CoordSystem::Centered : CoordSystem::CenteredAspect);
            registry.setActiveEffect(i % 2 ? "busy" : "other");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // getConfig returns a copy, so the reader keeps a consistent snapshot while the writer
        // replaces the entry.
        const auto config = registry.getConfig("busy");
        ASSERT_TRUE(config.has_value());
        // A list and its coordinate system always come from the same registration.
        if (config->coordSystem == CoordSystem::Centered) {
            EXPECT_EQ(config->overlays.size(), 1u);
        }
        if (config->coordSystem == CoordSystem::CenteredAspect) {
            EXPECT_EQ(config->overlays.size(), 3u);
        }
        // The active name must come back whole, never a mix of the two names being written.
        const std::string active = registry.getActiveEffect();
        EXPECT_TRUE(active == "busy" || active == "other") << active;
    }
    // The writer captures the registry by reference, so it is joined before the test returns.
    writer.join();
}

}  // namespace
