// The product build on a machine without a GPU: the real CUDA runtime answers every call with
// an error, and the artist learns that from the instance, not only from our log.
#include <gtest/gtest.h>

#include <string>

#include "ofx/c/ofxMessage.h"
#include "tests/host/TestHost.h"

namespace {

TEST(ProductRender, AFrameWithoutAGpuFailsAndTellsTheArtistTheCudaReason) {
    testhost::Host product(testhost::HostIdentity::generic());
    product.load(std::string(QUORVEL_PRODUCT_BUNDLE) + "/Contents/Linux-x86-64/quorvel.ofx");
    auto inst = product.createInstance(kOfxImageEffectContextFilter);
    ASSERT_TRUE(inst) << "CreateInstance returned " << product.lastStatus();
    inst->clip("Source").setImage(testhost::Image::rgbaFloat(8, 4, {0.5f, 0.25f, 0.75f, 1.0f}));
    EXPECT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatFailed);

    const testhost::MessageRecord* message = inst->persistentMessage();
    ASSERT_NE(message, nullptr) << "the failure was not shown on the instance";
    EXPECT_EQ(message->type, kOfxMessageError);
    // The runtime's own words follow "CUDA: " (which words depends on the machine: no
    // driver, or a driver without a device); either way the text first says that no GPU
    // could be used, not that the driver wants an update.
    const std::string text = message->text;
    EXPECT_EQ(text.rfind("No usable NVIDIA GPU or driver was found. Render failed: ", 0), 0u) << text;
    const size_t cuda = text.find("CUDA: ");
    ASSERT_NE(cuda, std::string::npos) << text;
    EXPECT_GT(text.size(), cuda + 8) << text;
    // A dialog would stop a batch render: nothing modal is opened.
    for (const testhost::MessageRecord& m : product.messages()) EXPECT_TRUE(m.persistent) << m.text;
    for (const std::string& e : product.protocolErrors()) ADD_FAILURE() << e;
}

}  // namespace
