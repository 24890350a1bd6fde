// The effect instance: one per host node, owning everything that belongs to that node.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <driver_types.h>
#include <texture_types.h>

#include "audio/AudioSession.h"
#include "core/HostCapabilities.h"
#include "core/ParameterValue.h"
#include "core/XMLEffectDefinition.h"
#include "cuda/AudioVisualizerData.h"
#include "cuda/CudaHandles.h"
#include "cuda/KernelParameters.h"
#include "effect/BufferPool.h"
#include "effect/InputTextureCache.h"
#include "effect/PublishedMonitorRecord.h"
#include "effect/RenderBufferManager.h"
#include "effect/TapLiveMarkers.h"
#include "effect/WorkBuffers.h"
#include "ofx/OfxImageEffect.h"
#include "overlays/OverlayInstance.h"
#include "presets/EffectPresetHandler.h"
#include "presets/PresetHost.h"

struct BundledResourceCache;
struct ProcessRun;
struct RunPosition;
struct SourceSlots;

class GenericEffect : public OFX::ImageEffect, public OFX::OverlayInstance, public PresetHost {
public:
    // The last press of one tap key.
    using TapLiveMarker = TapLiveMarkers::Marker;

    static constexpr int kTapTracks = TapLiveMarkers::kTracks;

    // Parses its own copy of the compiled-in definition (throws std::runtime_error
    // "Failed to parse embedded XML" when it cannot) and fetches the clips of the
    // host context; a clip that cannot be fetched is logged and left out.
    GenericEffect(OfxImageEffectHandle handle, const std::string& definitionPath);
    ~GenericEffect() override;

    // The file name of a definition path without a trailing ".xml": the bundle's name.
    static std::string deriveBundleName(const std::string& path);
    // The bundle's Contents/Resources folder; empty when the path is too short to tell.
    std::string getBundleResourcesPath() const;
    static std::string bundleResourcesPathOf(const std::string& definitionPath);
    const std::string& getBundleName() const { return bundleName; }

    // What the instance holds of the host, each read under paramMutex: the clips by key (the
    // Output clip under "output", null where its fetch failed) and the names of the
    // parameters fetched so far (none before the first render or preset operation).
    std::map<std::string, OFX::Clip*> fetchedClips();
    std::vector<std::string> fetchedParameterNames();
    bool hasTransitionParam() const { return transitionParam != nullptr; }
    // Whether some thread holds paramMutex right now; no host call may be made while one does.
    bool parameterLockHeld();

    // Parameter access (GenericEffect_Params.cpp).
    void fetchParametersLazily();
    ParameterValue getParameterValue(const std::string& name, double time);
    int getIntParameter(const std::string& name, double time);
    // A count read from a parameter, held to 1 ... the parameter's declared maximum.
    int boundedCount(const std::string& name, int value) const;

    // Actions: render in GenericEffect_Render.cpp, identity and clip preferences in
    // GenericEffect_Identity.cpp, the change dispatch in GenericEffect_Changes.cpp.
    void render(const OFX::RenderArguments& args) override;
    bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identityClip, double& identityTime) override;
    void getClipPreferences(OFX::ClipPreferencesSetter& clipPreferences) override;
    void changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) override;

    // Identity and alpha/matte state.
    bool evaluateIdentityCondition(const XMLEffectDefinition::IdentityConditionDef& condition, double time);
    void fetchAlphaMatteState();
    struct AlphaMatteState {
        int alphaSource = 0;
        bool matteConnected = false;
        bool premultiplyOutput = false;
    };
    // What fetchAlphaMatteState would set now, leaving a running render's copy alone.
    AlphaMatteState currentAlphaMatteState();

    // Texture resources (render road).
    bool loadBundledResources();
    void freeBundledResources();
    void populateBundledResources(BundledResources& record);

    // Render entry and per-frame set-up (GenericEffect_Render.cpp).
    void setupAndProcess(const OFX::RenderArguments& args);
    // The artist sees why a frame failed on the instance itself; hosts never show our log.
    void runRender(const OFX::RenderArguments& args);
    void showRenderFailure(const std::string& reason);
    void clearRenderFailure();
    cudaStream_t selectCudaStream(void* stream) const;
    cudaStream_t selectCudaStream(cudaStream_t stream) const;
    double getTransitionProgress(double time);
    bool isTransition() const;

    // The pooled set of a destination, the pool's capacity estimated from this instance's
    // buffers and matte state.
    RenderBufferManager* getOrCreateBufferMgr(const void* dstImgBuffer, int width, int height);
    void flushBufferPoolExcept(RenderBufferManager* active);
    const BufferPool& pool() const { return bufferPool; }
    const WorkBuffers& buffers() const { return workBuffers; }
    // A copy of the accumulation state, taken under the render lock.
    AccumulationState accumulationState();

    // The input textures, default textures and the frame's matte injection.
    const InputTextureCache& inputTextureCache() const { return inputTextures; }

    // Audio monitor and tap keys, for the overlays and the audio modulation
    // (GenericEffect_Overlays.cpp).
    AudioVisualizerData getVisualizerData() override;
    int getVizSelectedRoute() override;
    void setVizSelectedRoute(int route) override;
    void recordTapLivePress(int tapIndex, double time) override;
    TapLiveMarker getTapLiveMarker(int tapIndex);
    // Called by the render once its audio pick-up has filled visualizerData; takes audioMutex.
    void publishVisualizerData();
    // Replaces the record the render's audio pick-up starts from, as a loaded analysis would
    // leave it (how tests show the monitor without an analysis).
    void setVisualizerData(const AudioVisualizerData& record);

    // Presets (GenericEffect_Presets.cpp).
    // The factory preset folder of the bundle the plug-in was loaded from (the factory finds
    // it from the plug-in's path at describe time).
    void setFactoryPresetDirectory(const std::string& folder);

    // PresetHost: what the preset handling reads of the instance.
    OFX::ImageEffect& presetEffect() override { return *this; }
    const XMLEffectDefinition& presetDefinition() const override { return definition; }
    const HostCapabilities& presetHostCapabilities() const override { return hostCapabilities; }
    std::map<std::string, OFX::Param*> presetParameterHandles() override;
    void ensureDynamicDropdownsPopulated();

    // Audio reactivity (GenericEffect_Audio.cpp).
    void launchTessaryAudio(const std::string& audioPath, const std::vector<std::string>& modeArguments);
    // The render's pick-up: finished and failed jobs, the automatic load, the modulation of
    // paramValues at the frame's time, the monitor switches and the tool status.
    void pollAudioAnalysis(std::map<std::string, ParameterValue>& paramValues, double time);
    // Under audioMutex, with the host values already gathered.
    void applyAudioModulation(std::map<std::string, ParameterValue>& paramValues, ModulationInputs& inputs);
    void rebuildStemDropdowns();
    void applyDefaultStemPlaceholders();
    // Ends a running companion-tool job as a cancel does: its worker reports the failure,
    // which the next render picks up.
    void cancelAudioJob();
    // The audio session as the controls see it, read under audioMutex.
    struct AudioSummary {
        bool jobRunning = false;
        std::string filePath;
        size_t stems = 0;
    };
    AudioSummary audioSummary();

private:
    // The steps of construction, parameter access and the change dispatch.
    void fetchClips();
    void fetchFrameworkParameters(std::map<std::string, OFX::Param*>& fetched);
    void fetchAudioParameters(std::map<std::string, OFX::Param*>& fetched);
    // Fetches the parameters when nothing was fetched yet; true when it did.
    bool ensureParametersFetched();
    // The stored handle of a name, or null; looked up under paramMutex.
    OFX::Param* paramHandle(const std::string& name);
    OFX::Clip* clipHandle(const std::string& name);
    // A framework choice parameter, or null when the host has none of that name.
    OFX::ChoiceParam* frameworkChoice(const std::string& name);
    bool handleWebPageButton(const std::string& paramName);
    // The change itself, after the stem prelude: the framework's controls or the default.
    void dispatchChange(const OFX::InstanceChangedArgs& args, const std::string& paramName);
    bool handlePresetControl(const OFX::InstanceChangedArgs& args, const std::string& paramName);
    void refreshPresetDropdowns();
    // The render-time check of the audio stem dropdowns.
    void healStemDropdowns();
    // The audio controls and the stem prelude of the change dispatch.
    void handleAudioControl(const std::string& paramName);
    void runStemRebuildPrelude();
    bool hasLoadedAudio();
    void browseAudioFile();
    void audioFileChanged();
    // "extract_stems" and "analyze_audio": a tool job on the chosen audio file, if any.
    void launchForAudioFile(const std::string& button, const std::function<std::vector<std::string>()>& modeArguments);
    // Host access of the audio controls, never with audioMutex held.
    std::string readAudioFileValue();
    void writeAudioStatus(const std::string& text);
    void nudgeShowMonitor();
    void noteRefusedWrite(const char* name, const char* reason);
    void flushAccumulation();
    // Forgets the accumulated frames when the artist asked for it (renderMutex held).
    void applyRequestedAccumulationFlush();
    // Reads "_alpha_source", the Matte clip and "_premultiply_output" without touching
    // the members, so identity can decide while a render uses them.
    void readAlphaMatteState(int& alphaSourceOut, bool& matteConnectedOut, bool& premultiplyOut);

    // The steps of one frame of the render road; RenderFrame holds the frame's images,
    // textures and values and releases the fetched images when it goes.
    struct RenderFrame;
    void prepareFrameResources(RenderFrame& frame);
    void fetchFrameInputs(RenderFrame& frame);
    bool obtainInputTexture(RenderFrame& frame, const std::string& name, const OFX::Image& image);
    // How this frame's input textures are made: the profile's fallback and the copy stream.
    TextureUploadContext textureUploadContext() const;
    void prepareAlphaMatte(RenderFrame& frame);
    void addInternalBufferTextures(RenderFrame& frame);
    void readFrameParameters(RenderFrame& frame);
    void pickUpAudio(RenderFrame& frame);
    // The host values the modulation reads, gathered before audioMutex is taken.
    ModulationInputs gatherModulationInputs(double time);
    RouteSettings readRouteSettings(int slot, double time);
    void runEffectExecutions(RenderFrame& frame);
    void copyProcessOutputToAccumulation(RenderFrame& frame, const std::string& processName, int processIndex,
                                         bool fromOutputImage);
    void runFinalProcessing(RenderFrame& frame);
    void copyFinalOutputToAccumulation(RenderFrame& frame);
    // The stream of the feedback and accumulation copies.
    cudaStream_t copyStream(const OFX::RenderArguments& args) const;
    // The GPU work buffers kept across frames, made once the frame's execution counts are
    // known; the device buffers' counts come from the definition and the parameters
    // (GenericEffect_WorkBuffers.cpp).
    void prepareWorkBuffers(RenderFrame& frame);
    void maintainDeviceBuffers(int width, int height, double time);
    // One process execution: the frame's record completed for the run and handed to a
    // processor (GenericEffect_Pipeline.cpp). The frame's part is gathered once.
    ProcessRun frameRecord(const RenderFrame& frame);
    SourceSlots frameSourceSlots(const RenderFrame& frame);
    float globalBlendAt(double time);
    void runSinglePipeline(const ProcessRun& frameRun, const SourceSlots& slots,
                           const std::vector<XMLEffectDefinition::KernelDef>& kernels, const RunPosition& position,
                           void* outputTarget, int outputPitchBytes);
    // The stream and CUDA mode of a run (the instance's own stream for the CUDA fallback).
    void chooseCudaMode(ProcessRun& run);
    // Slot 0 of the run gets the frame's matte-injected texture, made on the first run.
    void injectMatte(ProcessRun& run, const SourceSlots& slots);
    // Accumulation validity and strobe gates of one pipeline run.
    void decideAccumulationGates(const OFX::RenderArguments& args, ProcessRun& run);

    // Definition and identity.
    XMLEffectDefinition definition;
    std::string definitionPath;

    // Host handles (paramMutex). An empty paramHandles means nothing was fetched yet.
    std::map<std::string, OFX::Param*> paramHandles;
    std::map<std::string, OFX::Clip*> clipHandles;  // the Output clip under "output"
    OFX::DoubleParam* transitionParam = nullptr;

    std::mutex paramMutex;

    // Input textures, default textures and the frame's matte injection, under their own lock.
    InputTextureCache inputTextures;

    // Resource textures, and the instance's own stream, made on first need (empty until then
    // and when it could not be made).
    std::vector<BundledResourceCache> bundledResources;
    bool bundledResourcesLoaded = false;
    cudahandles::StreamHandle pluginStream;

    // The ping-pong sets, one per destination; the frame's own set while a frame runs.
    BufferPool bufferPool;
    RenderBufferManager* activeBufferManager = nullptr;

    // Pipeline, feedback, accumulation, device and launch set-up buffers (renderMutex).
    WorkBuffers workBuffers;

    // Audio reactivity (audioMutex, except the atomics the tool's worker writes).
    AudioSession audio;  // the analysis, the tool job, the route memory
    AudioVisualizerData visualizerData{};
    PublishedMonitorRecord publishedVisualizerData;  // a copy for the overlays, its own lock
    int32_t vizSelectedRoute = 0;
    std::recursive_mutex audioMutex;

    // Whether the instance shows a render failure as a persistent message, cleared by
    // the next frame that renders.
    std::atomic<bool> renderFailureShown{false};
    // Parameters whose unreadable value was logged once (renderMutex).
    std::set<std::string> missingValuesLogged;

    // Render serialisation: renderMutex is held for a whole render, host calls included. It is
    // the one lock of ours held across host calls, and it cannot close a cycle with a host's
    // lock because only render actions wait for it: a host holds none of its locks across a
    // render action, and no other action takes it (the artist's accumulation reset is a request
    // the next render carries out), so a render waiting inside a host call for the artist's
    // change to end is never waited for by that change. Nested locks are taken in the order
    // renderMutex, audioMutex, tapMarkerMutex.
    std::mutex renderMutex;
    // An accumulation flush asked for by the artist, carried out by the next render (or state
    // read) under renderMutex.
    std::atomic<bool> accumulationFlushRequested{false};
    std::atomic<int32_t> activeRenders{0};

    // Bundle and host.
    std::string bundleName;
    HostCapabilities hostCapabilities;

    // Alpha, matte and routing state of the current render.
    int32_t auxInput2Feeds = 0;
    bool auxRouterActive = false;
    int32_t alphaSource = 0;
    bool matteConnected = false;
    bool premultiplyOutput = false;

    // Presets: the name lists, the dropdowns and their handlers.
    EffectPresetHandler presets{*this, bundleName};
    bool parameterDumpDone = false;

    // Tap keys, under their own lock (the tapMarkerMutex of the lock order).
    TapLiveMarkers tapLiveMarkers;
};
