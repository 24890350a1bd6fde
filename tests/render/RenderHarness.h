// Test helper: loads the probe plug-in under the test host with a test definition, reads
// its log and its pass record, and builds images.
//
// One definition per test executable: the plug-in's factory parses its definition once per
// process, so a test file states its definition once (ProbePlugin::useDefinition) before
// its first host loads the plug-in.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effect/BufferPool.h"
#include "effect/InputTextureCache.h"
#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/host/TestHost.h"
#include "tests/render/ProbePlugin.h"

namespace render {

// The probe plug-in binary and its hooks. The binary stays loaded for the process.
class ProbePlugin {
public:
    static ProbePlugin& instance() {
        static ProbePlugin plugin;
        return plugin;
    }

    // Hands the definition to the plug-in; only the first call of a process counts.
    void useDefinition(const std::string& xml) {
        if (definitionSet) return;
        reinterpret_cast<probe::SetDefinitionFn>(symbol(probe::kSetDefinition))(xml.c_str());
        definitionSet = true;
    }

    // Sends the plug-in's log to a file of this process (after every load: the plug-in's
    // entry names the log after the effect).
    void claimLog(bool debug = false) {
        reinterpret_cast<probe::SetLogNameFn>(symbol(probe::kSetLogName))(logName().c_str(), debug ? 1 : 0);
    }
    void flushLog() { reinterpret_cast<probe::FlushLogFn>(symbol(probe::kFlushLog))(); }
    std::string logName() const { return "render_probe_" + std::to_string(::getpid()); }
    std::string logPath() const { return "/tmp/" + logName() + "_plugin_log.txt"; }

    void sampleSlot(const std::string& kernel, int effectExecution, const std::string& slot) {
        reinterpret_cast<probe::SampleSlotFn>(symbol(probe::kSampleSlot))(kernel.c_str(), effectExecution, slot.c_str());
    }
    void reset() { reinterpret_cast<probe::ResetFn>(symbol(probe::kReset))(); }
    const std::vector<probe::Pass>& passes() { return reinterpret_cast<probe::PassesFn>(symbol(probe::kPasses))(); }

    const std::string& path() const { return binary; }

    // The instance's audio-monitor record, as final processing will draw it.
    void setVisualizer(testhost::Instance& inst, const void* record) {
        reinterpret_cast<probe::SetVisualizerFn>(symbol(probe::kSetVisualizer))(instanceData(inst), record);
    }

    // The pool of an instance, by destination pointer (never dereferenced).
    void* poolLookup(testhost::Instance& inst, const void* destination, int width, int height) {
        return reinterpret_cast<probe::PoolLookupFn>(symbol(probe::kPoolLookup))(instanceData(inst), destination,
                                                                                  width, height);
    }
    void poolFlushExcept(testhost::Instance& inst, const void* keep) {
        reinterpret_cast<probe::PoolFlushFn>(symbol(probe::kPoolFlush))(instanceData(inst), keep);
    }
    BufferPool::Stats poolStats(testhost::Instance& inst) {
        BufferPool::Stats stats;
        if (!reinterpret_cast<probe::PoolStatsFn>(symbol(probe::kPoolStats))(instanceData(inst), &stats)) {
            throw std::runtime_error("the probe found no effect instance");
        }
        return stats;
    }
    // How often the instance's input textures were made, re-made and refreshed.
    InputTextureCache::Counts textureCounts(testhost::Instance& inst) {
        InputTextureCache::Counts counts;
        if (!reinterpret_cast<probe::TextureCountsFn>(symbol(probe::kTextureCounts))(instanceData(inst), &counts)) {
            throw std::runtime_error("the probe found no effect instance");
        }
        return counts;
    }
    // The instance's accumulation state between frames.
    struct Accumulation {
        bool valid = false;
        double lastTime = -1.0;
    };
    Accumulation accumulation(testhost::Instance& inst) {
        int valid = 0;
        Accumulation a;
        if (!reinterpret_cast<probe::AccumulationStateFn>(symbol(probe::kAccumulationState))(instanceData(inst), &valid,
                                                                                             &a.lastTime)) {
            throw std::runtime_error("the probe found no effect instance");
        }
        a.valid = valid != 0;
        return a;
    }
    std::vector<const void*> poolKeys(testhost::Instance& inst) {
        std::vector<const void*> keys(16);
        const size_t n = reinterpret_cast<probe::PoolKeysFn>(symbol(probe::kPoolKeys))(instanceData(inst), keys.data(),
                                                                                       keys.size());
        keys.resize(std::min(n, keys.size()));
        return keys;
    }

private:
    ProbePlugin() : binary(RENDER_PROBE_PLUGIN) {
        handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(std::string("cannot open the probe plug-in: ") + dlerror());
    }
    static void* instanceData(testhost::Instance& inst) { return inst.props().getPointer(kOfxPropInstanceData); }
    void* symbol(const char* name) {
        void* s = dlsym(handle, name);
        if (!s) throw std::runtime_error(std::string("probe plug-in lacks ") + name);
        return s;
    }

    std::string binary;
    void* handle = nullptr;
    bool definitionSet = false;
};

// The plug-in's log lines written since mark().
class PluginLog {
public:
    PluginLog() { mark(); }
    ~PluginLog() {
        std::remove(ProbePlugin::instance().logPath().c_str());
        std::remove((ProbePlugin::instance().logPath() + ".1").c_str());
        std::remove((ProbePlugin::instance().logPath() + ".2").c_str());
    }
    void mark() { skip = all().size(); }
    std::vector<std::string> lines() const {
        std::vector<std::string> a = all();
        return skip >= a.size() ? std::vector<std::string>() : std::vector<std::string>(a.begin() + long(skip), a.end());
    }
    std::vector<std::string> containing(const std::string& text) const {
        std::vector<std::string> out;
        for (const std::string& l : lines())
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
    bool has(const std::string& text) const { return !containing(text).empty(); }
    std::string dump() const {
        std::string s;
        for (const std::string& l : lines()) s += l + "\n";
        return s;
    }

private:
    std::vector<std::string> all() const {
        ProbePlugin::instance().flushLog();
        std::vector<std::string> out;
        std::ifstream in(ProbePlugin::instance().logPath());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    size_t skip = 0;
};

// A loaded probe plug-in under a host of the given identity, with the CUDA stand-in reset.
class ProbeSession {
public:
    explicit ProbeSession(testhost::HostIdentity identity = testhost::HostIdentity::generic(), bool debugLog = false) {
        cudacpu::reset();
        ProbePlugin::instance().reset();
        host = std::make_unique<testhost::Host>(identity);
        host->load(ProbePlugin::instance().path());
        ProbePlugin::instance().claimLog(debugLog);
        log = std::make_unique<PluginLog>();
    }
    ~ProbeSession() {
        log.reset();
        host.reset();
    }

    std::unique_ptr<testhost::Instance> create(const std::string& context = kOfxImageEffectContextFilter) {
        auto inst = host->createInstance(context);
        if (!inst) throw std::runtime_error("CreateInstance failed");
        return inst;
    }
    const std::vector<probe::Pass>& passes() { return ProbePlugin::instance().passes(); }
    void clearPasses() {
        // Keeps the slot choices: only the record is cleared.
        passesSeen = passes().size();
    }
    std::vector<probe::Pass> newPasses() {
        const std::vector<probe::Pass>& all = passes();
        return std::vector<probe::Pass>(all.begin() + long(std::min(passesSeen, all.size())), all.end());
    }

    std::unique_ptr<testhost::Host> host;
    std::unique_ptr<PluginLog> log;

private:
    size_t passesSeen = 0;
};

// An RGBA float image whose texel (x, y) is (x, y, 0.5, 1) plus an offset in red, with rows
// padded by extraRowBytes. Coordinates are those of the image's own bounds.
inline testhost::Image gradientImage(int width, int height, int extraRowBytes = 0, float redOffset = 0.0f,
                                     OfxRectI bounds = OfxRectI{0, 0, 0, 0}) {
    testhost::Image img;
    img.bounds = bounds.x2 > bounds.x1 ? bounds : OfxRectI{0, 0, width, height};
    img.rowBytes = width * 16 + extraRowBytes;
    img.data.assign(static_cast<size_t>(img.rowBytes) * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float* p = img.pixel(img.bounds.x1 + x, img.bounds.y1 + y);
            p[0] = static_cast<float>(x) + redOffset;
            p[1] = static_cast<float>(y);
            p[2] = 0.5f;
            p[3] = 1.0f;
        }
    }
    return img;
}

// Compares every output pixel with expected(x, y) within a tolerance; reports the first
// few mismatches with pixel, expected and actual.
inline ::testing::AssertionResult imageMatches(const testhost::Image& out,
                                               const std::function<std::array<float, 4>(int x, int y)>& expected,
                                               float tolerance = 1e-4f) {
    if (out.empty()) return ::testing::AssertionFailure() << "no output image";
    std::ostringstream misses;
    int count = 0;
    for (int y = out.bounds.y1; y < out.bounds.y2; ++y) {
        for (int x = out.bounds.x1; x < out.bounds.x2; ++x) {
            const float* p = out.pixel(x, y);
            const std::array<float, 4> e = expected(x, y);
            for (int c = 0; c < 4; ++c) {
                if (!(std::fabs(p[c] - e[static_cast<size_t>(c)]) <= tolerance)) {
                    if (count < 5) {
                        misses << " (" << x << "," << y << ") channel " << c << ": expected " << e[static_cast<size_t>(c)]
                               << ", got " << p[c] << ";";
                    }
                    ++count;
                    break;
                }
            }
        }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " pixels differ:" << misses.str();
}

// Slot names of a pass in slot order.
inline std::vector<std::string> slotNames(const probe::Pass& pass) {
    std::vector<std::string> names;
    for (const probe::Slot& s : pass.slots) names.push_back(s.name);
    return names;
}

}  // namespace render
