// The built plug-in, loaded by the test host under one host profile (chosen at build time, one
// process per profile), describes the effect: compared with hand-written golden texts.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/host/TestHost.h"
#include "tests/plugin/DescriptionDump.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

struct Profile {
    testhost::HostIdentity identity;
    const char* context;
    const char* golden;  // the context descriptor's text
};

Profile profileNamed(const std::string& name) {
    testhost::HostIdentity unknown = testhost::HostIdentity::generic();
    unknown.name = "org.example.compositor";
    const std::map<std::string, Profile> kProfiles = {
        {"resolve", {testhost::HostIdentity::resolve(), kOfxImageEffectContextGeneral, "resolve_general.txt"}},
        {"nuke", {testhost::HostIdentity::nuke(), kOfxImageEffectContextFilter, "single_page_plain.txt"}},
        {"fusion", {testhost::HostIdentity::fusion(), kOfxImageEffectContextFilter, "single_page_fusion.txt"}},
        {"flame", {testhost::HostIdentity::flame(), kOfxImageEffectContextFilter, "flame_pages.txt"}},
        {"unknown", {unknown, kOfxImageEffectContextGeneral, "single_page_plain.txt"}},
    };
    return kProfiles.at(name);
}

std::string golden(const std::string& file) { return descdump::readGolden(std::string(QUORVEL_GOLDEN_DIR) + "/" + file); }

class Describe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The user preset dropdown is filled from the home folder: an empty one of its own
        // makes the text the same on every machine.
        home = new testenv::TempFolder;
        homeVariable = new testenv::ScopedEnv("HOME", home->path());
        profile = new Profile(profileNamed(QUORVEL_HOST_PROFILE));
        host = new testhost::Host(profile->identity);
        host->load();
    }
    static void TearDownTestSuite() {
        delete host;
        delete profile;
        delete homeVariable;
        delete home;
    }
    static testenv::TempFolder* home;
    static testenv::ScopedEnv* homeVariable;
    static Profile* profile;
    static testhost::Host* host;
};

testenv::TempFolder* Describe::home = nullptr;
testenv::ScopedEnv* Describe::homeVariable = nullptr;
Profile* Describe::profile = nullptr;
testhost::Host* Describe::host = nullptr;

TEST_F(Describe, EffectPropertiesMatchTheGoldenText) {
    ASSERT_EQ(host->describe(), kOfxStatOK);
    const std::string actual = descdump::effectText(host->described());
    const std::string d = descdump::diff(golden("effect.txt"), actual);
    EXPECT_TRUE(d.empty()) << d << "\nwhole text:\n" << actual;
}

TEST_F(Describe, ContextMatchesTheGoldenText) {
    ASSERT_EQ(host->describe(), kOfxStatOK);
    ASSERT_EQ(host->describeInContext(profile->context), kOfxStatOK);
    const std::string actual = descdump::contextText(host->contextDescriptor(profile->context));
    const std::string d = descdump::diff(golden(profile->golden), actual);
    EXPECT_TRUE(d.empty()) << d << "\nwhole text:\n" << actual;
    EXPECT_TRUE(host->protocolErrors().empty()) << host->protocolErrors().front();
}

TEST_F(Describe, EveryParameterAndClipWriteIsOneTheHostKnows) {
    ASSERT_EQ(host->describe(), kOfxStatOK);
    ASSERT_EQ(host->describeInContext(profile->context), kOfxStatOK);
    // The only refusal is the optional spatial-awareness property, which this
    // host does not know; it is skipped and describing goes on.
    for (const std::string& write : host->rejectedPropertyWrites())
        EXPECT_NE(write.find("OfxImageEffectPropNoSpatialAwareness"), std::string::npos) << write;
}

#ifdef QUORVEL_PRODUCT_BUNDLE
// The product build: kernels from nvcc and the real CUDA runtime, which on a
// machine without a driver or GPU answers every call with an error. Hosts whose
// profile reports CUDA get the warm-up; describing must not notice the missing
// GPU and must tell the host exactly what the test build tells it.
TEST(ProductDescribe, TheProductDescribesTheSameWithoutAGpu) {
    const Profile profile = profileNamed(QUORVEL_HOST_PROFILE);
    testhost::Host product(profile.identity);
    product.load(std::string(QUORVEL_PRODUCT_BUNDLE) + "/Contents/Linux-x86-64/quorvel.ofx");
    ASSERT_EQ(product.describe(), kOfxStatOK);
    ASSERT_EQ(product.describeInContext(profile.context), kOfxStatOK);
    const std::string effect = descdump::effectText(product.described());
    const std::string context = descdump::contextText(product.contextDescriptor(profile.context));
    std::string d = descdump::diff(golden("effect.txt"), effect);
    EXPECT_TRUE(d.empty()) << d << "\nwhole text:\n" << effect;
    d = descdump::diff(golden(profile.golden), context);
    EXPECT_TRUE(d.empty()) << d << "\nwhole text:\n" << context;
}
#endif

TEST_F(Describe, AHostThatRejectsTheOptionalPropertiesStillDescribes) {
    testhost::HostIdentity identity = profile->identity;
    identity.rejectedProperties = {kOfxImageEffectInstancePropSequentialRender, "OfxImageEffectPropNoSpatialAwareness"};
    delete host;
    host = new testhost::Host(identity);
    host->load();
    EXPECT_EQ(host->describe(), kOfxStatOK);
    EXPECT_EQ(host->describeInContext(profile->context), kOfxStatOK);
}

}  // namespace
