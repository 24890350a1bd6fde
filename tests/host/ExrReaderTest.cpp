// The render tool's EXR input: well-formed files of every channel layout it reads, and
// hostile ones (damaged chunk tables, a truncated file, a huge declared size, integer
// channels) refused with a reason, in bounded memory and without a crash.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/host/ExrBytes.h"
#include "tests/host/ImageFiles.h"
#include "tests/host/RenderTool.h"

namespace testhost {
namespace {

using exrbytes::Channel;
using exrbytes::File;

File rgbaFile() {
    File f;
    f.channels = {{"R", exrbytes::kFloat, 0.25f}, {"G", exrbytes::kHalf, 0.5f}, {"B", exrbytes::kFloat, 0.75f},
                  {"A", exrbytes::kFloat, 0.5f}};
    return f;
}

bool decodeBytes(const std::vector<uint8_t>& bytes, Image& image, std::string& error) {
    return decodeExr(bytes.data(), bytes.size(), image, error);
}

TEST(ExrReader, ReadsEveryChannelLayoutIntoRgba) {
    struct Case { const char* why; std::vector<Channel> channels; std::array<float, 4> pixel; };
    const Case cases[] = {
        {"RGBA, half and float", rgbaFile().channels, {0.25f, 0.5f, 0.75f, 0.5f}},
        {"RGB: alpha 1", {{"R", exrbytes::kHalf, 1.0f}, {"G", exrbytes::kHalf, 0.5f}, {"B", exrbytes::kHalf, 0.25f}},
         {1.0f, 0.5f, 0.25f, 1.0f}},
        {"Y alone: grey with alpha 1", {{"Y", exrbytes::kHalf, 0.5f}}, {0.5f, 0.5f, 0.5f, 1.0f}},
        {"Y and A", {{"Y", exrbytes::kFloat, 0.25f}, {"A", exrbytes::kFloat, 0.5f}}, {0.25f, 0.25f, 0.25f, 0.5f}},
        {"A alone: alpha alone", {{"A", exrbytes::kFloat, 0.75f}}, {0.0f, 0.0f, 0.0f, 0.75f}},
        {"other channels beside R", {{"R", exrbytes::kFloat, 0.5f}, {"Z", exrbytes::kFloat, 9.0f}}, {0.5f, 0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        File f;
        f.channels = c.channels;
        f.minX = 2;  // a data window off the origin
        f.maxX = 5;
        Image image;
        std::string error;
        ASSERT_TRUE(decodeBytes(exrbytes::build(f), image, error)) << error;
        ASSERT_EQ(image.width(), 4);
        ASSERT_EQ(image.height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                for (int k = 0; k < 4; ++k) EXPECT_EQ(image.pixel(x, y)[k], c.pixel[k]) << x << "," << y << " channel " << k;
    }
}

// Hostile files as tests make them.
struct HostileCase {
    const char* why;
    File file;
    const char* reason;  // part of the error text
};

std::vector<HostileCase> hostileCases() {
    std::vector<HostileCase> cases;
    File f = rgbaFile();
    f.chunkCountAttribute = true;
    f.chunkCount = -5;
    cases.push_back({"negative chunk count", f, "chunkCount"});
    f.chunkCount = 0x7fffffff;
    f.maxY = 0x3fffffff;
    cases.push_back({"huge chunk count over a huge window", f, ""});
    f = rgbaFile();
    f.truncateTo = 400;
    cases.push_back({"truncated in the pixels", f, "ends early"});
    f.truncateTo = 40;
    cases.push_back({"truncated in the header", f, ""});
    f = rgbaFile();
    f.maxX = 1000000;
    f.maxY = 1000000;
    cases.push_back({"huge declared size", f, "width of the data window"});
    f = rgbaFile();
    f.maxX = 40000;
    f.maxY = 40000;
    f.truncateTo = 0;
    cases.push_back({"declared size past the pixel limit", f, ""});
    f = File();
    f.channels = {{"R", exrbytes::kUint, 3}, {"G", exrbytes::kUint, 3}, {"B", exrbytes::kUint, 3}};
    cases.push_back({"integer colour channels", f, "channel R holds unsigned int values"});
    f.channels = {{"id", exrbytes::kUint, 3}};
    cases.push_back({"only an integer channel", f, "channel id holds unsigned int values"});
    f.channels = {{"Z", exrbytes::kFloat, 3}};
    cases.push_back({"no colour channel", f, "no R, G, B, Y or A channel"});
    return cases;
}

TEST(ExrReader, RefusesHostileFilesWithAReason) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.why);
        Image image;
        std::string error;
        EXPECT_FALSE(decodeBytes(exrbytes::build(c.file), image, error));
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// OpenEXR allocates an attribute of a type it does not know at its declared size before
// reading it: a 500-byte file could ask for 1.75 GB.
TEST(ExrReader, RefusesAHeaderAttributeLargerThanTheFile) {
    std::vector<uint8_t> bytes = exrbytes::build(rgbaFile());
    exrbytes::Writer junk;
    junk.str("junk");
    junk.str("unknowntype");
    junk.i32(0x70000000);
    bytes.insert(bytes.begin() + 8, junk.bytes.begin(), junk.bytes.end());
    Image image;
    std::string error;
    EXPECT_FALSE(decodeBytes(bytes, image, error));
    EXPECT_EQ(error, "header attribute junk declares 1879048192 bytes, more than the file holds");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Each hostile file is read in a child process whose address space is held to 512 MiB: a
// reader that believed a declared size or chunk count would run out of it and die.
TEST(ExrReader, HostileFilesAreReadInBoundedMemory) {
    const std::vector<HostileCase> cases = hostileCases();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{512ull << 20, 512ull << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        for (const HostileCase& c : cases) {
            Image image;
            std::string error;
            if (decodeBytes(exrbytes::build(c.file), image, error) || error.empty()) ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
#endif

TEST(ExrReader, TheRenderToolRefusesAHostileInputAndWritesNothing) {
    const std::string dir = ::testing::TempDir() + "exr_reader_";
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.why);
        const std::vector<uint8_t> bytes = exrbytes::build(c.file);
        const std::string in = dir + "hostile.exr", out = dir + "never.exr";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
        std::ostringstream o, e;
        EXPECT_EQ(runRenderTool({"--in", in, "--out", out, "--bundle", TESTHOST_FAKE_PLUGIN}, o, e), 2);
        EXPECT_EQ(e.str().rfind("quorvel_render: cannot read " + in + ": ", 0), 0u) << e.str();
        EXPECT_FALSE(std::ifstream(out).good());
    }
}

TEST(ExrReader, RefusesWhatIsNotARegularFile) {
    Image image;
    std::string error;
    EXPECT_FALSE(readExr(::testing::TempDir(), image, error));
    EXPECT_EQ(error, "not a regular file");
    EXPECT_FALSE(readExr(::testing::TempDir() + "exr_reader_missing.exr", image, error));
    EXPECT_EQ(error, "no such file");
}

}  // namespace
}  // namespace testhost
