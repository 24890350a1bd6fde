// The instance's side of its GPU work buffers: what the definition and the parameters ask
// of them at a frame.
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "effect/GenericEffect.h"

namespace {

constexpr char kParamPrefix[] = "param:";

}  // namespace

void GenericEffect::maintainDeviceBuffers(int width, int height, double time) {
    const std::vector<XMLEffectDefinition::DeviceBufferDef>& defs = definition.getDeviceBuffers();
    std::vector<int32_t> counts;
    bool sizedByImage = false;
    for (const XMLEffectDefinition::DeviceBufferDef& def : defs) {
        int count = 0;
        if (def.count == "image") {
            // Kernels read element counts as 32-bit ints; a frame with more pixels than that
            // cannot be described to them, so it fails rather than wrapping to a small count.
            const long long pixels = static_cast<long long>(width) * static_cast<long long>(height);
            if (pixels > std::numeric_limits<int32_t>::max()) {
                Logger::getInstance()->logMessage(LogLevel::ERROR,
                                                  "Device buffer '%s': a %d x %d image has too many pixels to count",
                                                  def.name.c_str(), width, height);
                throw std::runtime_error("Failed to allocate the device buffers");
            }
            count = static_cast<int>(pixels);
            sizedByImage = true;
        } else if (def.count.compare(0, sizeof(kParamPrefix) - 1, kParamPrefix) == 0) {
            const std::string paramName = def.count.substr(sizeof(kParamPrefix) - 1);
            count = getParameterValue(paramName, time).asInt();
            if (count < 1) {
                Logger::getInstance()->logMessage(LogLevel::ERROR,
                                                  "Device buffer '%s': param '%s' resolved to %d (must be > 0)",
                                                  def.name.c_str(), paramName.c_str(), count);
                count = 1;
            }
            count = boundedCount(paramName, count);
        } else {
            count = std::stoi(def.count);
        }
        counts.push_back(count);
    }
    workBuffers.device.maintain(defs, counts, sizedByImage, width, height);
}
