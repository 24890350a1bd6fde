// The worker of one process execution: builds the six kernel records for every pass, chains
// the passes through the ping-pong buffers and copies the result into the run's target.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <driver_types.h>
#include <texture_types.h>

#include "core/XMLEffectDefinition.h"
#include "cuda/KernelParameters.h"
#include "core/ParameterValue.h"
#include "ofx/OfxImageProcessor.h"

class RenderBufferManager;

// Made by GenericEffect::runSinglePipeline for one run and destroyed after it. A run that
// cannot produce its result (no kernels, no buffers, a failed pass or final copy, a GPU
// mode without an implementation) throws std::runtime_error after logging why, so the
// host hears that the frame failed instead of getting stale pixels.
class GenericProcessor : public OFX::ImageProcessor {
public:
    using PoolFlushCallback = std::function<void(RenderBufferManager*)>;

    GenericProcessor(OFX::ImageEffect& effect, const XMLEffectDefinition& definition);
    ~GenericProcessor() override;

    void processImagesOpenCL() override;
    void processImagesCUDA() override;
    void processImagesMetal() override;
    // CPU path: copies the first required input into the destination image.
    void multiThreadProcessImages(OfxRectI procWindow) override;

    void setOutputBuffer(float* target, int pitchBytes);
    void setBufferManager(RenderBufferManager* manager) { bufferManager = manager; }
    void setPoolFlushCallback(PoolFlushCallback callback) { poolFlushCallback = std::move(callback); }
    void setKernels(const std::vector<XMLEffectDefinition::KernelDef>& list) { kernels = list; }
    void setPipelineContext(int pipeline, int pipelines);
    void setExecutionContext(int pipelineExecution, int pipelineExecutions, int processExecution,
                             int processExecutions);
    void setImages(const std::map<std::string, OFX::Image*>& map);
    void setParameters(const std::map<std::string, ParameterValue>& map);
    void setTextures(const std::map<std::string, cudaTextureObject_t>& map);
    void setConnectionStatus(const std::map<std::string, bool>& map);
    void setAuxInput2Feeds(int source);
    void setAuxRoutingActive(bool active) { auxRoutingActive = active; }
    void setMatteState(int alphaSourceChoice, bool matteIsConnected, cudaTextureObject_t matte);
    // Copies the host's arguments, then takes the GPU modes and stream they enable.
    void setGPURenderArgs(const OFX::RenderArguments& args);
    void setRenderWindow(OfxRectI window) { OFX::ImageProcessor::setRenderWindow(window); }
    // CUDA on, OpenCL and Metal off; the stream stays as it is / becomes `stream`.
    void forceCudaRender();
    void forceCudaRenderWithStream(cudaStream_t stream);
    void setBundledResources(const BundledResources& record) { bundledResources = record; }
    void setDeviceBuffers(const DeviceBuffers& record) { deviceBuffers = record; }
    // The instance's launch set-up buffer, handed to every pass (null: none).
    void setLaunchSetupBuffer(void* buffer) { launchSetupBuffer = buffer; }
    void setAccumulationState(bool valid, double lastTime);
    void setStrobeState(bool state) { strobeState = state; }

    // Record builders; each returns a fresh, zero-filled record.
    SystemParameters createSystemParameters(int width, int height);
    PipelineParameters createPipelineParameters();
    SourceConnections createSourceConnections();
    AnimatedParameters createAnimatedParameters();

    // Injection mode for the alpha choice: 0 none, 1 alpha from the matte's luminance,
    // 2 opaque.
    int resolveAlphaMode(bool matteAvailable) const;
    // Source texture of slot 0 with its alpha replaced; 0 on failure.
    cudaTextureObject_t injectMatteTexture(const SourceConnections& sources, cudaTextureObject_t matte, int mode);
    static void replaceSourceTexture(SourceConnections& sources, int index, cudaTextureObject_t texture);

    cudaStream_t cudaStream() const { return static_cast<cudaStream_t>(_pCudaStream); }

private:
    // The first required input's image (else the first optional one); null when none.
    OFX::Image* firstSourceImage() const;
    void runPasses(const std::vector<XMLEffectDefinition::KernelDef>& list, int totalPasses, int width,
                   int height);
    void initializeBuffers(int width, int height, float* target, int totalPasses);
    int countDispatchElements(const XMLEffectDefinition::KernelDef& kernel) const;

    const XMLEffectDefinition& definition;
    std::map<std::string, OFX::Image*> images;
    std::map<std::string, ParameterValue> parameters;
    std::map<std::string, cudaTextureObject_t> textures;
    std::map<std::string, bool> connectionStatus;
    int auxInput2Feeds = 0;
    bool auxRoutingActive = false;
    int alphaSource = 0;
    bool matteConnected = false;
    cudaTextureObject_t matteTexture = 0;
    std::string effectName;  // PipelineParameters points at it
    OFX::RenderArguments renderArgs;
    bool hasRenderArgs = false;
    RenderBufferManager* bufferManager = nullptr;
    PoolFlushCallback poolFlushCallback;
    float* outputTarget = nullptr;
    int outputPitch = 0;
    std::vector<XMLEffectDefinition::KernelDef> kernels;
    int currentPipeline = 0;
    int totalPipelines = 1;
    int currentPipelineExecution = 0;
    int totalPipelineExecutions = 1;
    int currentProcessExecution = 0;
    int totalProcessExecutions = 1;
    bool accumulationValid = false;
    double lastAccumulationTime = -1.0;
    bool strobeState = true;
    BundledResources bundledResources = zeroRecord<BundledResources>();
    DeviceBuffers deviceBuffers = zeroRecord<DeviceBuffers>();
    void* launchSetupBuffer = nullptr;
};

// Multiplies the float and vec2 values of parameters marked resolution-scaled by the
// render scale, in the slots assignKernelSlots gives them.
void applyResolutionScaling(AnimatedParameters& record, const XMLEffectDefinition& definition, double scaleX,
                            double scaleY);
