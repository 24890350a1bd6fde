// The kernels' source slots of one process execution: inputs in definition order (with
// the aux routing, default textures for unconnected inputs), then the internal buffers,
// and the matte injection that replaces slot 0.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <driver_types.h>
#include <texture_types.h>

#include "core/XMLEffectDefinition.h"
#include "cuda/KernelParameters.h"

class RenderBufferManager;

// What the slots are made from; the maps are the frame's, keyed by input or buffer name.
struct SourceSlotInputs {
    const XMLEffectDefinition* definition = nullptr;
    const std::map<std::string, cudaTextureObject_t>* textures = nullptr;
    const std::map<std::string, bool>* connectionStatus = nullptr;
    bool auxRoutingActive = false;
    int auxInput2Feeds = 0;   // the source index Input 2 feeds; the input count: the matte
    int alphaSource = 0;      // the "_alpha_source" choice
    bool matteConnected = false;
    // The default texture of a noinput mode (1 black, 2 white, 3 transparent); 0 when it
    // does not exist.
    std::function<cudaTextureObject_t(int)> defaultTexture;
};

struct SourceSlots {
    SourceConnections sources = zeroRecord<SourceConnections>();
    // Injection the alpha choice asks for (kMatteInject*, see RenderRules.h) and the matte
    // it reads.
    int alphaMode = 0;
    cudaTextureObject_t injectionMatte = 0;
};

SourceSlots resolveSourceSlots(const SourceSlotInputs& in);

// Slot 0's texture with its alpha replaced, made by the buffer manager; 0 on failure.
cudaTextureObject_t injectMatteTexture(RenderBufferManager* buffers, cudaStream_t stream,
                                       const SourceConnections& sources, cudaTextureObject_t matte, int mode);

void replaceSourceTexture(SourceConnections& sources, int index, cudaTextureObject_t texture);
