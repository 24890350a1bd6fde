// Stand-ins for the overlays' ports: a draw surface that records every call as text, a
// parameter host over plain maps that logs every write and edit block, and an instance with
// a monitor record.
#pragma once

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "overlays/OverlayInstance.h"
#include "overlays/OverlayTypes.h"

namespace overlaytest {

// Three decimals: enough to tell every size of the shapes apart, and stable across compilers.
inline std::string num(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
    std::string s = buffer;
    // snprintf prints small negatives such as -0.0004 as "-0.000". Folding that into "0.000" keeps
    // expected strings free of the sign of zero.
    if (s == "-0.000") s = "0.000";
    return s;
}

inline std::string point(OfxPointD p) { return "(" + num(p.x) + "," + num(p.y) + ")"; }

// Each override appends one text line per call, so tests compare whole call sequences as strings.
// The colour call is recorded as "color".
class RecordingSurface : public OFX::OverlayDrawSurface {
public:
    void setColor(float r, float g, float b, float a) override {
        calls.push_back("color " + num(r) + " " + num(g) + " " + num(b) + " " + num(a));
    }
    void setLineWidth(float width) override { calls.push_back("width " + num(width)); }
    void drawLines(const OfxPointD* points, int count) override {
        std::string line = "lines";
        for (int i = 0; i < count; ++i) line += " " + point(points[i]);
        calls.push_back(line);
    }
    void drawEllipse(OfxPointD a, OfxPointD b) override { calls.push_back("ellipse " + point(a) + " " + point(b)); }
    void fillRect(OfxPointD a, OfxPointD b) override { calls.push_back("rect " + point(a) + " " + point(b)); }
    void drawText(const char* text, OfxPointD at) override {
        calls.push_back(std::string("text ") + text + " " + point(at));
    }

    // The calls of one kind ("lines", "ellipse", ...), in order.
    std::vector<std::string> of(const std::string& kind) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, kind.size() + 1, kind + " ") == 0) out.push_back(c);
        return out;
    }

    std::vector<std::string> calls;
};

// Each map holds one kind of parameter, and getters ignore the time argument. Setters refuse names
// that are not already in their map, returning false and logging nothing, so tests must seed every
// parameter an overlay writes.
class FakeParamHost : public OFX::OverlayParamHost {
public:
    bool getVec2(const std::string& name, double, double& x, double& y) override {
        auto it = vec2.find(name);
        if (it == vec2.end()) return false;
        x = it->second.first;
        y = it->second.second;
        return true;
    }
    bool setVec2(const std::string& name, double x, double y) override {
        if (!vec2.count(name)) return false;
        vec2[name] = {x, y};
        events.push_back("set " + name + " " + num(x) + " " + num(y));
        return true;
    }
    bool getDouble(const std::string& name, double, double& value) override {
        auto it = doubles.find(name);
        if (it == doubles.end()) return false;
        value = it->second;
        return true;
    }
    bool setDouble(const std::string& name, double value) override {
        if (!doubles.count(name)) return false;
        doubles[name] = value;
        events.push_back("set " + name + " " + num(value));
        return true;
    }
    // Looks in the choices first, then in the doubles, then in the bools (as 1 or 0). A name
    // present in more than one map resolves to the first match in that order.
    bool getNumeric(const std::string& name, double time, double& value) override {
        int choice = 0;
        bool flag = false;
        if (getChoice(name, time, choice)) {
            value = choice;
            return true;
        }
        if (getDouble(name, time, value)) return true;
        if (getBool(name, time, flag)) {
            value = flag ? 1.0 : 0.0;
            return true;
        }
        return false;
    }
    bool getBool(const std::string& name, double, bool& value) override {
        auto it = bools.find(name);
        if (it == bools.end()) return false;
        value = it->second;
        return true;
    }
    // openBlocks counts blocks that are still open; tests expect 0 once a drag has ended.
    void beginEdit(const std::string& label) override {
        events.push_back("begin " + label);
        ++openBlocks;
    }
    void endEdit() override {
        events.push_back("end");
        --openBlocks;
    }
    // With hasImage false the size is unavailable, which lets tests reach the overlays' handling
    // of a missing image.
    bool getImageSize(double, double& width, double& height) override {
        if (!hasImage) return false;
        width = imageWidth;
        height = imageHeight;
        return true;
    }
    void setDoubleKey(const std::string& name, double time, double value) override {
        // With refuseKeys set, keyframing throws instead of recording, so tests can exercise a
        // failing write.
        if (refuseKeys) throw std::runtime_error("keyframes refused");
        events.push_back("key " + name + " " + num(time) + " " + num(value));
    }
    bool getChoice(const std::string& name, double, int& value) override {
        auto it = choices.find(name);
        if (it == choices.end()) return false;
        value = it->second;
        return true;
    }
    bool setChoice(const std::string& name, int value) override {
        if (!choices.count(name)) return false;
        choices[name] = value;
        events.push_back("set " + name + " " + std::to_string(value));
        return true;
    }
    bool getSourceRegion(double, OfxRectD& region) override {
        if (!hasImage) return false;
        // The region starts at the origin and spans the same width and height as getImageSize.
        region = OfxRectD{0.0, 0.0, imageWidth, imageHeight};
        return true;
    }

    std::map<std::string, std::pair<double, double>> vec2;
    std::map<std::string, double> doubles;
    std::map<std::string, bool> bools;
    std::map<std::string, int> choices;
    bool hasImage = true;
    // The default of 1920 × 1080 puts a normalised point of (0.5, 0.5) at canonical (960, 540),
    // the centre used throughout the tests.
    double imageWidth = 1920.0, imageHeight = 1080.0;
    bool refuseKeys = false;
    std::vector<std::string> events;
    int openBlocks = 0;
};

// Returns the record field and route exactly as the test set them, and keeps every tap press in
// order.
class FakeInstance : public OFX::OverlayInstance {
public:
    AudioVisualizerData getVisualizerData() override { return record; }
    int getVizSelectedRoute() override { return route; }
    void setVizSelectedRoute(int r) override { route = r; }
    void recordTapLivePress(int tapIndex, double time) override { taps.push_back({tapIndex, time}); }

    AudioVisualizerData record{};
    int route = 0;
    std::vector<std::pair<int, double>> taps;
};

// Builds pen arguments at canonical coordinates; the default pixel scale of 1 means one canonical
// unit is one screen pixel.
inline OFX::OverlayPenArgs pen(double x, double y, double time = 0.0, OfxPointD scale = {1.0, 1.0}) {
    OFX::OverlayPenArgs a;
    a.time = time;
    a.penPosition = OfxPointD{x, y};
    a.pixelScale = scale;
    return a;
}

inline OFX::OverlayDrawArgs drawAt(OfxPointD scale = {1.0, 1.0}, double time = 0.0) {
    OFX::OverlayDrawArgs a;
    a.time = time;
    a.pixelScale = scale;
    return a;
}

}  // namespace overlaytest
