// Ping-pong GPU arrays through which the kernel passes of one pipeline run chain their results.
#pragma once

#include <cstddef>

#include <driver_types.h>
#include <surface_types.h>
#include <texture_types.h>

#include "cuda/FinalProcessing.h"
#include "cuda/RenderBufferManager_CUDA.h"

struct SystemParameters;
struct AudioVisualizerData;

// One per destination buffer of the host. Pass i of a run of T passes reads
// one array as a texture and writes the other as a surface:
//
//   pass 0          reads nothing (the kernel reads its sources), writes A
//   pass i odd      reads A, writes B
//   pass i even > 0 reads B, writes A
//
// so the result of the run lies in A when T is odd and in B when T is even.
// The manager owns every CUDA handle it holds and releases them in cleanup()
// and in its destructor; cleaning up twice is harmless. It also caches the
// matte-injection array and final processing's arrays of its destination between frames.
class RenderBufferManager {
public:
    RenderBufferManager() = default;
    ~RenderBufferManager();
    RenderBufferManager(const RenderBufferManager&) = delete;
    RenderBufferManager& operator=(const RenderBufferManager&) = delete;

    // Makes the set ready for a run of totalPasses passes over width × height
    // pixels: keeps the current set when the size is unchanged (only the pass
    // count is updated), else reallocates. False when the GPU memory cannot be
    // had; the manager is then uninitialized.
    bool initializeCUDA(int width, int height, cudaStream_t stream, const void* dstImgBuffer,
                        int totalPasses);

    // Texture read and surface written by a pass (see the table above); 0 before
    // initialization, and for the input of pass 0.
    cudaTextureObject_t getInputTexture(int pass) const;
    cudaSurfaceObject_t getOutputSurface(int pass) const;

    bool isInitialized() const { return initialized; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getTotalPasses() const { return totalPasses; }

    // Copies the result of a run of totalPasses passes (array A when odd, B when
    // even) into dst, whose rows are dstPitch bytes apart; host or device memory.
    bool copyFinalArrayToBuffer(cudaStream_t stream, int totalPasses, float* dst, int width,
                                int height, int dstPitch);

    // Final processing of the frame in outputPixels. Runs when the set is
    // initialized, or when the audio monitor is shown (a frame that bypassed the
    // pipeline still gets the monitor); succeeds without touching the frame when
    // the kernel would change no pixel (finalProcessingChangesFrame).
    bool applyFinalProcessing(cudaStream_t stream, const SystemParameters* finalParams,
                              const float* sourcePixels, float* outputPixels, int width, int height,
                              int sourcePitch, int outputPitch,
                              const AudioVisualizerData* visualizer);

    // Source texture with its alpha replaced (mode 1: the matte's luminance,
    // else opaque), built in the cached matte-inject array; 0 on failure.
    cudaTextureObject_t applyMatteInjection(cudaStream_t stream, cudaTextureObject_t sourceTexture,
                                            cudaTextureObject_t matteTexture, int mode);

    void releaseMatteInjectBuffer();
    void cleanupPingPongPool();
    // Releases the matte-inject set, final processing's arrays and the ping-pong set.
    void cleanup();

private:
    int width = 0;
    int height = 0;
    int totalPasses = 0;
    bool initialized = false;

    cudaTextureObject_t textureA = 0;
    cudaTextureObject_t textureB = 0;
    cudaSurfaceObject_t surfaceA = 0;
    cudaSurfaceObject_t surfaceB = 0;
    cudaArray_t arrayA = nullptr;
    cudaArray_t arrayB = nullptr;
    bool finalInA = false;  // the pass count is odd

    cudaArray_t matteInjectArray = nullptr;
    cudaSurfaceObject_t matteInjectSurface = 0;
    cudaTextureObject_t matteInjectTexture = 0;
    int matteInjectWidth = 0;
    int matteInjectHeight = 0;

    // Final processing's arrays, kept while the frame size holds.
    FinalProcessingArrays finalArrays;
};
