// The parameter port over an effect instance's host parameters and its "Source" clip.
#pragma once

#include <map>
#include <string>

#include "overlays/OverlayTypes.h"

namespace OFX {

class ImageEffect;
class Double2DParam;
class DoubleParam;

// Host errors become false results. The 2D and double handles the shapes read at every event
// are looked up once per name, misses included, for the lifetime of the interact.
class OfxOverlayParamHost : public OverlayParamHost {
public:
    explicit OfxOverlayParamHost(ImageEffect* instance) : effect(instance) {}

    bool getVec2(const std::string& name, double time, double& x, double& y) override;
    bool setVec2(const std::string& name, double x, double y) override;
    bool getDouble(const std::string& name, double time, double& value) override;
    bool setDouble(const std::string& name, double value) override;
    bool getNumeric(const std::string& name, double time, double& value) override;
    bool getBool(const std::string& name, double time, bool& value) override;
    void beginEdit(const std::string& label) override;
    void endEdit() override;
    bool getImageSize(double time, double& width, double& height) override;
    void setDoubleKey(const std::string& name, double time, double value) override;
    bool getChoice(const std::string& name, double time, int& value) override;
    bool setChoice(const std::string& name, int value) override;
    bool getSourceRegion(double time, OfxRectD& region) override;

private:
    Double2DParam* vec2Param(const std::string& name);
    DoubleParam* doubleParam(const std::string& name);

    ImageEffect* effect;
    std::map<std::string, Double2DParam*> vec2Cache;
    std::map<std::string, DoubleParam*> doubleCache;
};

}  // namespace OFX
