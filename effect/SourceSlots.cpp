// Source slots of one process execution and the matte injection into slot 0.
#include "effect/SourceSlots.h"

#include <string>
#include <vector>

#include "core/Logger.h"
#include "core/ParamNames.h"
#include "cuda/MatteInjection.h"
#include "effect/RenderBufferManager.h"
#include "effect/RenderRules.h"

namespace {

Logger& logger() { return *Logger::getInstance(); }

// The luminance injection is handed to the kernel as its mode.
static_assert(kMatteInjectLuminance == RenderBufferManagerCUDA::kMatteModeLuminance,
              "the luminance injection must be the kernel's luminance mode");

// Keys of the internal buffers in the texture map, added after all inputs in this order: the
// effect output, pipeline outputs numbered from 0, then accumulation buffers under the
// definition's names.
constexpr char kEffectOutput[] = "effectOutput";
constexpr char kPipelineOutputPrefix[] = "pipelineOutput_";
constexpr char kAccumulationPrefix[] = "accum_";

// Slots of internal buffers and inputs pass 0, 0, 4 for the last three arguments.
void addSlot(SourceConnections& sources, cudaTextureObject_t texture, bool connected, const char* name,
             int borderMode = 0, int noInputMode = 0) {
    // Each call appends one slot at index sourceCount - 1, so the order of addSlot calls fixes the
    // index a kernel uses for every source.
    sources.addExternalInput(texture, connected, name, borderMode, noInputMode, 0, 0, 4);
}

// A missing name gives texture 0, which every caller here treats as no texture.
cudaTextureObject_t textureOf(const std::map<std::string, cudaTextureObject_t>& textures, const std::string& name) {
    auto it = textures.find(name);
    return it == textures.end() ? 0 : it->second;
}

// Transition effects get only these two slots: no definition inputs, no internal buffers, and
// alphaMode stays 0.
void addTransitionSlots(SourceConnections& sources, const std::map<std::string, cudaTextureObject_t>& textures) {
    logger().logMessage(LogLevel::DEBUG, "Creating SourceConnections for TRANSITION context");
    // Both sides keep their slot (0 and 1) even without a texture, so a side that
    // could not be uploaded never moves the other into its place.
    for (const char* name : {kClipSourceFrom, kClipSourceTo}) {
        const cudaTextureObject_t texture = textureOf(textures, name);
        if (texture) {
            addSlot(sources, texture, true, name);
            logger().logMessage(LogLevel::DEBUG, "Added %s texture to SourceConnections", name);
        } else {
            addSlot(sources, 0, false, name);
            logger().logMessage(LogLevel::ERROR, "%s texture not found for transition", name);
        }
    }
}

// Internal buffers: the render road lists every buffer it holds, with texture 0 when
// the texture could not be made, so each keeps its slot.
void addInternalBufferSlots(SourceConnections& sources, const XMLEffectDefinition& definition,
                            const std::map<std::string, cudaTextureObject_t>& textures) {
    // The effect output takes a slot only when its key is in the map; its connected flag is false
    // when its texture is 0.
    auto effectOutput = textures.find(kEffectOutput);
    if (effectOutput != textures.end()) {
        addSlot(sources, effectOutput->second, effectOutput->second != 0, effectOutput->first.c_str());
        logger().logMessage(LogLevel::DEBUG, "Phase 3a.5: Added effectOutput to SourceConnections at index %d", sources.sourceCount - 1);
    }
    // Numbers are probed from 0 upward and stop at the first gap: with pipelineOutput_0 and
    // pipelineOutput_2 present but not pipelineOutput_1, only pipelineOutput_0 gets a slot.
    for (int n = 0;; ++n) {
        auto it = textures.find(kPipelineOutputPrefix + std::to_string(n));
        if (it == textures.end()) break;
        addSlot(sources, it->second, it->second != 0, it->first.c_str());
        logger().logMessage(LogLevel::DEBUG, "Phase 3a.5: Added %s to SourceConnections at index %d", it->first.c_str(),
                            sources.sourceCount - 1);
    }
    // Accumulation buffers follow the definition's order, not the map's; one absent from the map
    // gets no slot, so the buffers after it move down one index.
    for (const XMLEffectDefinition::AccumulationBufferDef& accumulation : definition.getAccumulationBuffers()) {
        auto it = textures.find(kAccumulationPrefix + accumulation.name);
        if (it == textures.end()) continue;
        addSlot(sources, it->second, it->second != 0, it->first.c_str());
        logger().logMessage(LogLevel::DEBUG, "Added %s to SourceConnections at index %d", it->first.c_str(),
                            sources.sourceCount - 1);
    }
}

}  // namespace

SourceSlots resolveSourceSlots(const SourceSlotInputs& in) {
    SourceSlots result;
    SourceConnections& sources = result.sources;
    const XMLEffectDefinition& definition = *in.definition;
    const std::map<std::string, cudaTextureObject_t>& textures = *in.textures;
    const std::map<std::string, bool>& connectionStatus = *in.connectionStatus;
    // Transition effects return before any aux or matte handling.
    if (definition.isTransition()) {
        addTransitionSlots(sources, textures);
        return result;
    }

    const std::vector<XMLEffectDefinition::InputDef>& inputs = definition.getInputs();
    const int inputCount = static_cast<int>(inputs.size());
    // The second input's texture, by name; it is 0 with fewer than two inputs or when that input
    // has no texture.
    const cudaTextureObject_t extraTexture = inputCount >= 2 ? textureOf(textures, inputs[1].name) : 0;
    bool higherInputConnected = false;
    // Any connected input at index 2 or above turns aux routing off; an input with no status entry
    // counts as unconnected here.
    for (int j = 2; j < inputCount; ++j) {
        auto it = connectionStatus.find(inputs[static_cast<size_t>(j)].name);
        if (it != connectionStatus.end() && it->second) higherInputConnected = true;
    }
    // Aux routing holds only when it is requested, no higher input is connected and no matte clip
    // is connected.
    const bool auxActive = in.auxRoutingActive && !higherInputConnected && !in.matteConnected;

    if (auxActive) {
        // auxInput2Feeds equal to the input count means Input 2 feeds the matte: with three inputs
        // and auxInput2Feeds 3, the extra texture becomes the injection matte and no input slot
        // receives it.
        if (in.auxInput2Feeds == inputCount && extraTexture) result.injectionMatte = extraTexture;
    } else if (in.matteConnected) {
        // Without aux routing a connected matte clip supplies the matte; a missing matte texture
        // leaves injectionMatte at 0.
        result.injectionMatte = textureOf(textures, kClipMatte);
    }

    for (int j = 0; j < inputCount; ++j) {
        const XMLEffectDefinition::InputDef& input = inputs[static_cast<size_t>(j)];
        const int border = borderModeFromText(input.borderMode);
        const int noInput = XMLEffectDefinition::noInputModeToInt(input.noInputMode);
        const char* name = input.name.c_str();
        // Under aux routing input 0 takes the normal path, and every other input ignores its own
        // texture. With three inputs and auxInput2Feeds 2, slot 2 gets the extra texture and slot
        // 1 is turned off.
        if (auxActive && j > 0) {
            if (in.auxInput2Feeds == j && extraTexture) {
                addSlot(sources, extraTexture, true, name, border, noInput);
                logger().logMessage(LogLevel::DEBUG, "Aux routing: '%s' (index %d) rebound from extra input (Input 2 feeds it)",
                                    name, j);
            } else {
                // An input turned off by aux routing gets its noinput default, or texture 0 when
                // its mode is 0.
                addSlot(sources, noInput == 0 ? 0 : in.defaultTexture(noInput), false, name, border, noInput);
                logger().logMessage(LogLevel::DEBUG, "Aux routing: '%s' (index %d) off (Input 2 feeds source %d)", name, j,
                                    in.auxInput2Feeds);
            }
            continue;
        }
        auto it = textures.find(input.name);
        if (it != textures.end()) {
            auto status = connectionStatus.find(input.name);
            // An input that has a texture but no status entry counts as connected.
            const bool connected = status == connectionStatus.end() ? true : status->second;
            addSlot(sources, it->second, connected, name, border, noInput);
            continue;
        }
        // A missing texture still takes its slot, so the inputs after it keep their definition
        // indices.
        cudaTextureObject_t fallback = 0;
        if (noInput == 0) {
            logger().logMessage(LogLevel::ERROR, "Required input '%s' not connected", name);
        } else {
            fallback = in.defaultTexture(noInput);
            if (fallback) {
                logger().logMessage(LogLevel::DEBUG, "Using default texture for '%s' (mode=%d, isConnected=false)", name,
                                    noInput);
            } else {
                logger().logMessage(LogLevel::ERROR, "Failed to get default texture for '%s'", name);
            }
        }
        addSlot(sources, fallback, false, name, border, noInput);
    }

    // Internal buffers come after every input, so the first one's index equals the input count.
    addInternalBufferSlots(sources, definition, textures);
    logger().logMessage(LogLevel::DEBUG,
                        "SourceConnections complete - %d total sources (base inputs + pipeline outputs + accum buffers)",
                        sources.sourceCount);
    // The alpha choice is resolved only when some slot exists, and it depends on whether a matte
    // texture was found.
    if (sources.sourceCount > 0) result.alphaMode = matteInjectionMode(in.alphaSource, result.injectionMatte != 0);
    return result;
}

cudaTextureObject_t injectMatteTexture(RenderBufferManager* buffers, cudaStream_t stream,
                                       const SourceConnections& sources, cudaTextureObject_t matte, int mode) {
    // Injection reads slot 0's texture; when that is absent it returns 0 and asks the buffer
    // manager for nothing.
    if (sources.sourceCount < 1 || sources.sources[0].texture == 0) {
        logger().logMessage(LogLevel::ERROR, "injectMatteTexture: no Source texture available (slot 0)");
        return 0;
    }
    if (!buffers) {
        logger().logMessage(LogLevel::ERROR, "injectMatteTexture: no buffer manager available");
        return 0;
    }
    // The mode is passed to the kernel unchanged; the static_assert above ties the luminance
    // injection to the kernel's luminance mode.
    const cudaTextureObject_t injected = buffers->applyMatteInjection(stream, sources.sources[0].texture, matte, mode);
    if (!injected) logger().logMessage(LogLevel::ERROR, "injectMatteTexture: applyMatteInjection failed (mode=%d)", mode);
    return injected;
}

void replaceSourceTexture(SourceConnections& sources, int index, cudaTextureObject_t texture) {
    // The index must be inside both the filled slots and the array's capacity; otherwise the slots
    // are left unchanged.
    if (index < 0 || index >= sources.sourceCount || index >= kMaxSourceConnections) {
        logger().logMessage(LogLevel::ERROR, "replaceSourceTexture: index %d out of range (sourceCount=%d)", index,
                            sources.sourceCount);
        return;
    }
    sources.sources[index].texture = texture;
}
