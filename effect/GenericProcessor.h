// The worker of one process execution: builds the six kernel records for every pass, chains
// the passes through the ping-pong buffers and copies the result into the run's target.
#pragma once

#include <string>
#include <vector>

#include <driver_types.h>

#include "core/XMLEffectDefinition.h"
#include "cuda/KernelParameters.h"
#include "effect/ProcessRun.h"
#include "ofx/OfxImageProcessor.h"

// Made by GenericEffect::runSinglePipeline for one run and destroyed after it; everything it
// reads comes in its ProcessRun record. A run that cannot produce its result (no kernels,
// no buffers, a failed pass or final copy, a GPU mode without an implementation) throws
// std::runtime_error after logging why, so the host hears that the frame failed instead of
// getting stale pixels.
class GenericProcessor : public OFX::ImageProcessor {
public:
    GenericProcessor(OFX::ImageEffect& effect, ProcessRun record);
    ~GenericProcessor() override;

    void processImagesOpenCL() override;
    void processImagesCUDA() override;
    void processImagesMetal() override;
    // CPU path: copies the first required input into the destination image.
    void multiThreadProcessImages(OfxRectI procWindow) override;

    // Record builders; each returns a fresh, zero-filled record.
    SystemParameters createSystemParameters(int width, int height);
    PipelineParameters createPipelineParameters();
    AnimatedParameters createAnimatedParameters();

    cudaStream_t cudaStream() const { return static_cast<cudaStream_t>(_pCudaStream); }

private:
    void runPasses(const std::vector<XMLEffectDefinition::KernelDef>& list, int totalPasses, int width,
                   int height);
    void initializeBuffers(int width, int height, float* target, int totalPasses);
    int countDispatchElements(const XMLEffectDefinition::KernelDef& kernel) const;

    const ProcessRun run;
    std::string effectName;  // PipelineParameters points at it
};

// Multiplies the float and vec2 values of parameters marked resolution-scaled by the
// render scale, in the slots assignKernelSlots gives them.
void applyResolutionScaling(AnimatedParameters& record, const XMLEffectDefinition& definition, double scaleX,
                            double scaleY);
