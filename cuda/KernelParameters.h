// The six argument records every effect kernel receives by value: a wire format between
// host code (g++) and device code (nvcc), so every size and offset is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

// Plain arrays instead of CUDA vector types: float2/float4 would raise the alignment of
// AnimatedParameters above 4 and move every field after them.

// Frame, pass and host state of one kernel pass. Zero-filled, then written field by field.
struct SystemParameters {
    int32_t width;                      // output image, pixels
    int32_t height;
    float time;                         // render time in frames
    float frameRate;                    // frames per second as the host reports it
    int32_t frame;                      // 24 x render time, truncated
    float reserved0;                    // 100.0
    float pixelAspect;
    float imageAspect;                  // pixelAspect * width / height
    float renderScaleX;
    float renderScaleY;
    uint8_t reserved1;
    uint8_t interactiveRenderStatus;
    uint8_t padding0[2];
    int32_t renderWindow[4];            // x1, y1, x2, y2
    uint8_t sequentialRenderStatus;
    uint8_t padding1[3];
    int32_t currentKernelExecution;
    int32_t totalKernelExecutions;
    int32_t currentKernel;
    int32_t totalKernels;
    int32_t currentPass;
    int32_t totalPasses;
    int32_t currentPipelineExecution;   // effect execution (the whole <pipeline>)
    int32_t totalPipelineExecutions;
    int32_t currentPipeline;            // process within the pipeline
    int32_t totalPipelines;
    int32_t currentProcessExecution;
    int32_t totalProcessExecutions;
    int32_t reserved2;                  // 32
    int32_t reserved3;                  // 32
    int32_t reserved4;                  // 3
    uint8_t reserved5;
    uint8_t padding2[3];
    float reserved6;                    // 1.0
    uint8_t reserved7;
    uint8_t padding3[3];
    int32_t reserved8;
    float globalBlend;
    float transitionProgress;
    int32_t isTransition;
    uint8_t accumulationValid;
    uint8_t padding4[3];
    int32_t reserved9;
    int32_t reserved10;                 // -1
    int32_t reserved11;                 // -1
    float lastAccumulationTime;         // frames; -1 when nothing was accumulated
    uint8_t strobeState;
    uint8_t padding5[3];
    int32_t dispatchCount;              // 0: one thread per pixel; else element count
    uint8_t reservedBlock0[32];
    int32_t premultiply;                // final processing only
    uint8_t reservedBlock1[20];
};

// Host-side names for diagnostics; no kernel dereferences them.
struct PipelineParameters {
    const char* effectName;
    const char* version;
};

// One texture a kernel may read: an effect input or an internal buffer of the frame.
struct SourceConnection {
    unsigned long long texture;         // cudaTextureObject_t, 0 when there is none
    uint8_t isConnected;
    uint8_t padding0[7];
    const char* name;                   // host address
    int32_t borderMode;                 // 0 clamp, 1 repeat, 2 mirror, 3 black
    int32_t noInputMode;                // 0 error, 1 black, 2 white, 3 transparent
    uint8_t reservedFlag;
    uint8_t padding1[3];
    int32_t reservedIndex;
    int32_t reservedA;
    int32_t reservedB;
    int32_t reservedC;
    uint8_t padding2[4];
};

constexpr int kMaxSourceConnections = 16;

struct SourceConnections {
    SourceConnection sources[kMaxSourceConnections];
    int32_t sourceCount;
    uint8_t padding0[4];

    // Appends one slot; a source beyond the last slot is dropped silently.
    void addExternalInput(unsigned long long texture, bool isConnected, const char* name,
                          int borderMode, int noInputMode, int reservedA, int reservedB,
                          int reservedC) {
        if (sourceCount < 0 || sourceCount >= kMaxSourceConnections) return;
        SourceConnection& s = sources[sourceCount];
        s.texture = texture;
        s.isConnected = isConnected ? 1 : 0;
        s.name = name;
        s.borderMode = borderMode;
        s.noInputMode = noInputMode;
        s.reservedFlag = 0;
        s.reservedIndex = -1;
        s.reservedA = reservedA;
        s.reservedB = reservedB;
        s.reservedC = reservedC;
        ++sourceCount;
    }
};

constexpr int kMaxFloatParameters = 64;
constexpr int kMaxIntParameters = 32;
constexpr int kMaxBoolParameters = 32;
constexpr int kMaxVectorParameters = 16;   // per vector kind

// Parameter values by kind; slot n of a kind is the n-th parameter of that kind in
// definition order.
struct AnimatedParameters {
    float floatValues[kMaxFloatParameters];         // "double", "float"
    int32_t intValues[kMaxIntParameters];           // "int", "choice" (option index)
    uint8_t boolValues[kMaxBoolParameters];         // 0 or 1
    float vec2Values[kMaxVectorParameters][2];      // x, y
    float vec3Values[kMaxVectorParameters][3];      // x, y, z
    float colorValues[kMaxVectorParameters][3];     // r, g, b
    float colorRGBAValues[kMaxVectorParameters][4]; // r, g, b, a
    int32_t floatCount;
    int32_t intCount;
    int32_t boolCount;
    int32_t vec2Count;
    int32_t vec3Count;
    int32_t colorCount;
    int32_t colorRGBACount;
};

constexpr int MAX_BUNDLED_RESOURCES = 16;

// A texture shipped with the plug-in (lookup tables, images), loaded once per instance.
struct BundledResource {
    unsigned long long texture;         // cudaTextureObject_t
    const char* name;                   // host address
    int32_t width;                      // pixels
    int32_t height;
    int32_t channels;
    int32_t samplerMode;                // 0 linear, 1 nearest
    int32_t wrapMode;                   // 0 clamp, 1 repeat, 2 mirror
    uint8_t padding0[4];
};

struct BundledResources {
    BundledResource resources[MAX_BUNDLED_RESOURCES];
    int32_t resourceCount;
    uint8_t padding0[4];
};

constexpr int kMaxDeviceBuffers = 8;

// Raw device memory a definition declares, kept by the instance across frames.
struct DeviceBuffer {
    void* data;                         // device address
    int32_t elementCount;
    int32_t elementSize;                // bytes per element
    const char* name;                   // host address
};

struct DeviceBuffers {
    DeviceBuffer buffers[kMaxDeviceBuffers];
    int32_t bufferCount;                // buffers the instance holds; slots for the first 8
    uint8_t padding0[4];
};

// Zero-fills a record, padding included, before its fields are written.
template <typename Record>
inline void zeroFillRecord(Record& record) {
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&record);
    for (size_t i = 0; i < sizeof(Record); ++i) bytes[i] = 0;
}

// Returns a record with every byte 0.
template <typename Record>
inline Record zeroRecord() {
    Record record;
    zeroFillRecord(record);
    return record;
}

// The layout is shared by host and device code: pin it.
#define KP_LAYOUT(T, field, offset) static_assert(offsetof(T, field) == (offset), #T "::" #field)

static_assert(sizeof(SystemParameters) == 236 && alignof(SystemParameters) == 4,
              "SystemParameters layout");
KP_LAYOUT(SystemParameters, width, 0);
KP_LAYOUT(SystemParameters, height, 4);
KP_LAYOUT(SystemParameters, time, 8);
KP_LAYOUT(SystemParameters, frameRate, 12);
KP_LAYOUT(SystemParameters, frame, 16);
KP_LAYOUT(SystemParameters, reserved0, 20);
KP_LAYOUT(SystemParameters, pixelAspect, 24);
KP_LAYOUT(SystemParameters, imageAspect, 28);
KP_LAYOUT(SystemParameters, renderScaleX, 32);
KP_LAYOUT(SystemParameters, renderScaleY, 36);
KP_LAYOUT(SystemParameters, reserved1, 40);
KP_LAYOUT(SystemParameters, interactiveRenderStatus, 41);
KP_LAYOUT(SystemParameters, renderWindow, 44);
KP_LAYOUT(SystemParameters, sequentialRenderStatus, 60);
KP_LAYOUT(SystemParameters, currentKernelExecution, 64);
KP_LAYOUT(SystemParameters, totalKernelExecutions, 68);
KP_LAYOUT(SystemParameters, currentKernel, 72);
KP_LAYOUT(SystemParameters, totalKernels, 76);
KP_LAYOUT(SystemParameters, currentPass, 80);
KP_LAYOUT(SystemParameters, totalPasses, 84);
KP_LAYOUT(SystemParameters, currentPipelineExecution, 88);
KP_LAYOUT(SystemParameters, totalPipelineExecutions, 92);
KP_LAYOUT(SystemParameters, currentPipeline, 96);
KP_LAYOUT(SystemParameters, totalPipelines, 100);
KP_LAYOUT(SystemParameters, currentProcessExecution, 104);
KP_LAYOUT(SystemParameters, totalProcessExecutions, 108);
KP_LAYOUT(SystemParameters, reserved2, 112);
KP_LAYOUT(SystemParameters, reserved3, 116);
KP_LAYOUT(SystemParameters, reserved4, 120);
KP_LAYOUT(SystemParameters, reserved5, 124);
KP_LAYOUT(SystemParameters, reserved6, 128);
KP_LAYOUT(SystemParameters, reserved7, 132);
KP_LAYOUT(SystemParameters, reserved8, 136);
KP_LAYOUT(SystemParameters, globalBlend, 140);
KP_LAYOUT(SystemParameters, transitionProgress, 144);
KP_LAYOUT(SystemParameters, isTransition, 148);
KP_LAYOUT(SystemParameters, accumulationValid, 152);
KP_LAYOUT(SystemParameters, reserved9, 156);
KP_LAYOUT(SystemParameters, reserved10, 160);
KP_LAYOUT(SystemParameters, reserved11, 164);
KP_LAYOUT(SystemParameters, lastAccumulationTime, 168);
KP_LAYOUT(SystemParameters, strobeState, 172);
KP_LAYOUT(SystemParameters, dispatchCount, 176);
KP_LAYOUT(SystemParameters, reservedBlock0, 180);
KP_LAYOUT(SystemParameters, premultiply, 212);
KP_LAYOUT(SystemParameters, reservedBlock1, 216);

static_assert(sizeof(PipelineParameters) == 16 && alignof(PipelineParameters) == 8,
              "PipelineParameters layout");
KP_LAYOUT(PipelineParameters, effectName, 0);
KP_LAYOUT(PipelineParameters, version, 8);

static_assert(sizeof(SourceConnection) == 56 && alignof(SourceConnection) == 8,
              "SourceConnection layout");
KP_LAYOUT(SourceConnection, texture, 0);
KP_LAYOUT(SourceConnection, isConnected, 8);
KP_LAYOUT(SourceConnection, name, 16);
KP_LAYOUT(SourceConnection, borderMode, 24);
KP_LAYOUT(SourceConnection, noInputMode, 28);
KP_LAYOUT(SourceConnection, reservedFlag, 32);
KP_LAYOUT(SourceConnection, reservedIndex, 36);
KP_LAYOUT(SourceConnection, reservedA, 40);
KP_LAYOUT(SourceConnection, reservedB, 44);
KP_LAYOUT(SourceConnection, reservedC, 48);
static_assert(sizeof(SourceConnections) == 904 && alignof(SourceConnections) == 8,
              "SourceConnections layout");
KP_LAYOUT(SourceConnections, sources, 0);
KP_LAYOUT(SourceConnections, sourceCount, 896);

static_assert(sizeof(AnimatedParameters) == 1212 && alignof(AnimatedParameters) == 4,
              "AnimatedParameters layout");
KP_LAYOUT(AnimatedParameters, floatValues, 0);
KP_LAYOUT(AnimatedParameters, intValues, 256);
KP_LAYOUT(AnimatedParameters, boolValues, 384);
KP_LAYOUT(AnimatedParameters, vec2Values, 416);
KP_LAYOUT(AnimatedParameters, vec3Values, 544);
KP_LAYOUT(AnimatedParameters, colorValues, 736);
KP_LAYOUT(AnimatedParameters, colorRGBAValues, 928);
KP_LAYOUT(AnimatedParameters, floatCount, 1184);
KP_LAYOUT(AnimatedParameters, intCount, 1188);
KP_LAYOUT(AnimatedParameters, boolCount, 1192);
KP_LAYOUT(AnimatedParameters, vec2Count, 1196);
KP_LAYOUT(AnimatedParameters, vec3Count, 1200);
KP_LAYOUT(AnimatedParameters, colorCount, 1204);
KP_LAYOUT(AnimatedParameters, colorRGBACount, 1208);

static_assert(sizeof(BundledResource) == 40 && alignof(BundledResource) == 8,
              "BundledResource layout");
KP_LAYOUT(BundledResource, texture, 0);
KP_LAYOUT(BundledResource, name, 8);
KP_LAYOUT(BundledResource, width, 16);
KP_LAYOUT(BundledResource, height, 20);
KP_LAYOUT(BundledResource, channels, 24);
KP_LAYOUT(BundledResource, samplerMode, 28);
KP_LAYOUT(BundledResource, wrapMode, 32);
static_assert(sizeof(BundledResources) == 648 && alignof(BundledResources) == 8,
              "BundledResources layout");
KP_LAYOUT(BundledResources, resources, 0);
KP_LAYOUT(BundledResources, resourceCount, 640);

static_assert(sizeof(DeviceBuffer) == 24 && alignof(DeviceBuffer) == 8, "DeviceBuffer layout");
KP_LAYOUT(DeviceBuffer, data, 0);
KP_LAYOUT(DeviceBuffer, elementCount, 8);
KP_LAYOUT(DeviceBuffer, elementSize, 12);
KP_LAYOUT(DeviceBuffer, name, 16);
static_assert(sizeof(DeviceBuffers) == 200 && alignof(DeviceBuffers) == 8,
              "DeviceBuffers layout");
KP_LAYOUT(DeviceBuffers, buffers, 0);
KP_LAYOUT(DeviceBuffers, bufferCount, 192);

// The eight kernel arguments together must stay below CUDA's 4 KB parameter limit.
static_assert(sizeof(SystemParameters) + sizeof(PipelineParameters) + 8 +
                  sizeof(SourceConnections) + 8 + sizeof(AnimatedParameters) +
                  sizeof(BundledResources) + sizeof(DeviceBuffers) < 4096,
              "kernel arguments exceed 4 KB");

#undef KP_LAYOUT
