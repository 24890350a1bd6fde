// The built bundle as a host meets it: one plug-in under its identifier, only the two entry points
// exported, and no library dependency a host machine may lack; the product's GPU code for every
// generation it serves, kernels as lean as nvcc makes them, and an installed binary without debug
// information, in its host code or its machine code.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/host/TestHost.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

// Output lines of a command whose arguments are paths of our own build (no quotes in them).
std::vector<std::string> commandLines(const std::string& command, const std::string& file) {
    std::vector<std::string> lines;
    const std::string full = command + " '" + file + "' 2>/dev/null";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe) return lines;
    char buffer[1024];
    std::string text;
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ::pclose(pipe);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::set<std::string> exportedSymbols(const std::string& binary) {
    std::set<std::string> names;
    for (const std::string& line : commandLines("nm -D --defined-only", binary)) {
        const size_t space = line.rfind(' ');
        if (space != std::string::npos) names.insert(line.substr(space + 1));
    }
    return names;
}

std::string binaryOf(const std::string& bundle) { return bundle + "/Contents/Linux-x86-64/quorvel.ofx"; }

TEST(Entry, OnePluginUnderItsIdentifierHoweverOftenAsked) {
    testhost::Host host(testhost::HostIdentity::nuke());
    host.load();
    EXPECT_EQ(host.pluginCount(), 1);
    ASSERT_NE(host.plugin(), nullptr);
    EXPECT_STREQ(host.plugin()->pluginIdentifier, "com.morvane.quorvel");
    EXPECT_EQ(host.plugin()->pluginVersionMajor, 1u);
    EXPECT_EQ(host.plugin()->pluginVersionMinor, 0u);
    EXPECT_STREQ(host.plugin()->pluginApi, kOfxImageEffectPluginApi);

    void* library = ::dlopen(testhost::defaultBundleBinary().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto count = reinterpret_cast<int (*)()>(::dlsym(library, "OfxGetNumberOfPlugins"));
    auto get = reinterpret_cast<OfxPlugin* (*)(int)>(::dlsym(library, "OfxGetPlugin"));
    ASSERT_TRUE(count && get);
    for (int ask = 0; ask < 3; ++ask) {
        EXPECT_EQ(count(), 1);
        EXPECT_EQ(get(0), host.plugin());
        EXPECT_EQ(get(1), nullptr);
        EXPECT_EQ(get(-1), nullptr);
    }
    ::dlclose(library);
}

TEST(Entry, OnlyTheTwoEntryPointsAreExported) {
    const std::set<std::string> expected = {"OfxGetNumberOfPlugins", "OfxGetPlugin"};
    EXPECT_EQ(exportedSymbols(testhost::defaultBundleBinary()), expected);
#ifdef QUORVEL_PRODUCT_BUNDLE
    EXPECT_EQ(exportedSymbols(binaryOf(QUORVEL_PRODUCT_BUNDLE)), expected);
#endif
}

#ifdef QUORVEL_PRODUCT_BUNDLE
TEST(Entry, TheProductNeedsOnlyTheSystemRuntime) {
    // Only the C library and the loader are on every host machine; everything else (the C++
    // runtime, pugixml, zlib, CUDA's runtime) is linked in.
    const std::set<std::string> allowed = {"linux-vdso.so.1", "libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"};
    const std::vector<std::string> lines = commandLines("ldd", binaryOf(QUORVEL_PRODUCT_BUNDLE));
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string library;
        words >> library;
        const size_t slash = library.rfind('/');
        if (slash != std::string::npos) library = library.substr(slash + 1);
        EXPECT_TRUE(allowed.count(library)) << line;
    }
}

// The architectures the product carries machine code for: compute capability 5.2 and the later
// generations artists hold.
const std::set<int> kMachineCodeArchs = {52, 61, 70, 75, 80, 86, 89, 90};

// What cuobjdump lists of a fat binary image: kernel source stem, "ELF" or "PTX", architecture.
using DeviceImage = std::tuple<std::string, std::string, int>;

std::set<DeviceImage> deviceImages(const std::string& binary) {
    // Each image is named after the clang output it came from: <stem>-sm_<arch>.sm_<arch>.<ext>.
    static const std::regex line(R"((ELF|PTX) file +[0-9]+: (.+)-sm_([0-9]+)\.sm_[0-9]+\.(cubin|ptx))");
    std::set<DeviceImage> images;
    for (const std::string& text : commandLines(QUORVEL_CUOBJDUMP " --list-elf --list-ptx", binary)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(text, m, line)) << text;
        if (!m.empty()) images.emplace(m[2], m[1], std::stoi(m[3]));
    }
    return images;
}

TEST(Entry, TheProductCarriesMachineCodeForEveryGenerationAndPtxForEveryKernelFile) {
    // PTX for 5.2, which every newer GPU can compile, and for the newest architecture the
    // compiler knows.
    const int ptx[] = {52, 90};
    std::set<DeviceImage> expected;
    std::istringstream stems(QUORVEL_KERNEL_FILES);
    for (std::string stem; std::getline(stems, stem, ',');) {
        for (int arch : kMachineCodeArchs) expected.emplace(stem, "ELF", arch);
        for (int arch : ptx) expected.emplace(stem, "PTX", arch);
    }
    EXPECT_EQ(deviceImages(binaryOf(QUORVEL_PRODUCT_BUNDLE)), expected);
}

// Registers and stack frame bytes of each kernel at each architecture, as ptxas recorded them
// in the machine code and cuobjdump reads them back; keyed by mangled kernel name and architecture.
using KernelResources = std::map<std::pair<std::string, int>, std::pair<int, int>>;

KernelResources productResources(const std::string& binary) {
    static const std::regex arch(R"(arch = sm_([0-9]+))");
    static const std::regex function(R"( *Function (\w+):)");
    static const std::regex usage(R"( *REG:([0-9]+) STACK:([0-9]+) .*)");
    KernelResources resources;
    int currentArch = 0;
    std::string currentFunction;
    for (const std::string& text : commandLines(QUORVEL_CUOBJDUMP " -res-usage", binary)) {
        std::smatch m;
        if (std::regex_match(text, m, arch)) currentArch = std::stoi(m[1]);
        if (std::regex_match(text, m, function)) currentFunction = m[1];
        if (std::regex_match(text, m, usage) && !currentFunction.empty()) {
            resources[{currentFunction, currentArch}] = {std::stoi(m[1]), std::stoi(m[2])};
            currentFunction.clear();
        }
    }
    return resources;
}

// nvcc's figures as the build recorded them, one "kernel arch registers stack" line each.
KernelResources nvccResources() {
    KernelResources resources;
    std::ifstream in(QUORVEL_NVCC_RESOURCES);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string kernel;
        int arch = 0, registers = 0, stack = 0;
        if (words >> kernel >> arch >> registers >> stack) resources[{kernel, arch}] = {registers, stack};
    }
    return resources;
}

TEST(Entry, NoKernelOfTheProductNeedsALargerStackFrameThanNvccGivesIt) {
    // A stack frame is local memory that every thread of every launch reads and writes (a
    // by-value parameter record copied into it costs more than the pixel's own work). nvcc
    // compiles only for some of the architectures served; its smallest frame for a kernel
    // bounds that kernel's frame at all of them.
    std::map<std::string, int> nvccFrame;
    for (const auto& [key, figures] : nvccResources()) {
        auto [at, fresh] = nvccFrame.emplace(key.first, figures.second);
        if (!fresh && figures.second < at->second) at->second = figures.second;
    }
    ASSERT_FALSE(nvccFrame.empty()) << QUORVEL_NVCC_RESOURCES;

    const KernelResources product = productResources(binaryOf(QUORVEL_PRODUCT_BUNDLE));
    std::set<std::string> kernels;
    std::set<int> archs;
    for (const auto& [key, figures] : product) {
        const auto& [kernel, arch] = key;
        kernels.insert(kernel);
        archs.insert(arch);
        const auto bound = nvccFrame.find(kernel);
        if (bound == nvccFrame.end()) {
            ADD_FAILURE() << kernel << " at sm_" << arch << ": nvcc recorded no figures";
            continue;
        }
        EXPECT_LE(figures.second, bound->second) << kernel << " at sm_" << arch << " (nvcc: " << bound->second
                                                 << " bytes)";
    }
    std::set<std::string> nvccKernels;
    for (const auto& entry : nvccFrame) nvccKernels.insert(entry.first);
    EXPECT_EQ(kernels, nvccKernels);
    EXPECT_EQ(archs, kMachineCodeArchs);
}

std::string buildId(const std::string& binary) {
    for (const std::string& line : commandLines("readelf -n", binary)) {
        const size_t at = line.find("Build ID: ");
        if (at != std::string::npos) return line.substr(at + 10);
    }
    return "";
}

std::set<std::string> debugSections(const std::string& binary) {
    std::set<std::string> names;
    static const std::regex section(R"(\] (\.debug_[a-z_]+))");
    for (const std::string& line : commandLines("readelf -S -W", binary)) {
        std::smatch m;
        if (std::regex_search(line, m, section)) names.insert(m[1]);
    }
    return names;
}

// Debug sections of the machine code in a binary's fat binaries: every cubin extracted with
// cuobjdump, then listed. `cubins` counts the cubins read.
std::set<std::string> deviceDebugSections(const std::string& binary, int* cubins) {
    std::set<std::string> names;
    *cubins = 0;
    const testenv::TempFolder folder;
    if (folder.path().empty()) return {"(no folder to extract the machine code into)"};
    commandLines("cd '" + folder.path() + "' && " QUORVEL_CUOBJDUMP " -xelf all", binary);
    static const std::regex section(R"(\] (\.(?:nv_)?debug_[a-z_]+))");
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().extension() != ".cubin") continue;
        ++*cubins;
        for (const std::string& line : commandLines("readelf -S -W", entry.path().string())) {
            std::smatch m;
            if (std::regex_search(line, m, section)) names.insert(m[1]);
        }
    }
    return names;
}

TEST(Entry, TheInstalledProductHasNoDebugInformationAndItsDebugFileMatchesByBuildId) {
    const testenv::TempFolder prefix;
    ASSERT_FALSE(prefix.path().empty());
    const std::string install = std::string("'" QUORVEL_CMAKE_COMMAND "' --install '" QUORVEL_BUILD_DIR
                                            "' --prefix '") + prefix.path() + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    const std::string installed = binaryOf(prefix.path() + "/quorvel.ofx.bundle");

    EXPECT_EQ(debugSections(installed), std::set<std::string>{});
    // Nor does its machine code: no line tables and no copy of the PTX text. ptxas's call frame
    // description (.debug_frame) stays: it is what a device fault's backtrace is unwound with.
    int cubins = 0;
    EXPECT_EQ(deviceDebugSections(installed, &cubins), std::set<std::string>{".debug_frame"});
    EXPECT_GT(cubins, 0);
    const std::string id = buildId(installed);
    ASSERT_GT(id.size(), 2u);
    EXPECT_EQ(id, buildId(binaryOf(QUORVEL_PRODUCT_BUNDLE)));
    const std::string debugFile = std::string(QUORVEL_BUILD_DIR "/debug/.build-id/") + id.substr(0, 2) + "/" +
                                  id.substr(2) + ".debug";
    EXPECT_TRUE(std::ifstream(debugFile).good()) << debugFile;
    EXPECT_EQ(buildId(debugFile), id);
    // The debug file holds what the chosen build made: a build without -g (Release) has no
    // debug information to keep.
    const bool buildMakesDebugInfo = QUORVEL_BUILD_DEBUG_INFO;
    EXPECT_EQ(debugSections(debugFile).count(".debug_info") == 1, buildMakesDebugInfo) << debugFile;
}
#endif

}  // namespace
