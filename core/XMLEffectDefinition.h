// The in-memory model of one effect-definition document: identity, inputs, resources,
// parameters, UI layout, GPU pipeline, buffers, identity conditions, audio targets, overlays.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

class XMLEffectDefinition {
public:
    // One input clip (`inputs`/`source`).
    struct InputDef {
        std::string name;
        std::string label;
        bool optional = false;
        std::string borderMode = "clamp";
        std::string noInputMode = "error";  // "error", "black", "white" or "transparent"
        std::string route;
        int isMask = -1;                    // -1 not given, 0 false, 1 true
    };

    // One bundled texture (`resources`/`texture`).
    struct ResourceDef {
        std::string name;
        std::string file;
        int channels = 4;
        std::string sampler = "linear";
        std::string wrap = "mirror";
    };

    struct ParameterOptionDef {
        std::string value;
        std::string label;
    };

    struct ParameterComponentDef {
        std::string name;
        double defaultValue = 0;
        double minValue = 0;
        double maxValue = 0;
        double increment = 0;
    };

    // A parameter's `type` word, read once with the definition so that every decision by
    // type compares an enumeration; the word itself stays on the record for messages.
    enum class ParameterType : int {
        Unknown = 0,  // any other word: kept, carries only the common fields
        Double,
        Float,
        Int,
        Bool,
        String,
        FilePath,
        PushButton,
        Curve,
        Choice,
        Color,
        ColorRGBA,
        Vec2,
        Vec3,
        Vec4,
    };

    struct ParameterDef {
        std::string name;
        std::string type;  // as written, for messages and logs
        ParameterType valueType = ParameterType::Unknown;
        std::string label;
        std::string hint;
        double defaultValue = 0;   // double, int, float; for a choice the option index
        double minValue = 0;
        double maxValue = 0;
        double displayMin = 0;
        double displayMax = 0;
        double increment = 0;
        std::string defaultShape;  // curve
        int curveBackground = 0;   // curve
        std::vector<ParameterOptionDef> options;
        std::vector<ParameterComponentDef> components;
        std::string defaultString;  // string, filepath
        bool mustExist = true;      // filepath
        bool defaultBool = false;   // bool
        std::string resDependent;   // "none", "width" or "height"
        bool resolutionScaled = false;
    };

    // A reference to a defined parameter.
    struct UIParameterDef {
        std::string name;
    };

    struct UIColumnDef {
        std::string name;
        std::string tooltip;
        std::vector<UIParameterDef> parameters;
    };

    struct UIGroupDef {
        std::string name;
        std::string tooltip;
        bool open = false;  // the parser makes an absent attribute true
        std::vector<UIColumnDef> columns;
        std::vector<UIParameterDef> parameters;
    };

    struct UIPageItemDef {
        enum class Kind : int { Group = 0, TopLevel = 1 };
        Kind kind = Kind::Group;
        std::string groupName;  // empty for TopLevel
    };

    struct UIPageDef {
        std::string name;
        std::vector<UIPageItemDef> items;
    };

    struct KernelDef {
        std::string platform;  // "cuda", "metal" or "opencl"
        std::string file;
        int executions = 0;
        std::string dispatch = "image";  // "image" or "count"
        std::string dispatchBuffer;      // device buffer sizing a "count" dispatch
    };

    // One `process` of the pipeline.
    struct PipelineDef {
        std::string name;
        std::vector<KernelDef> kernels;
        std::string executions;  // empty, a decimal count or "param:<int parameter>"
        std::string initialization;
    };

    struct StepKernelDef {
        std::string platform;
        std::string file;
    };

    // A step of the older `pipeline` form that only definition files use.
    struct PipelineStepDef {
        std::string name;
        int executions = 0;
        std::vector<StepKernelDef> kernels;
    };

    struct IdentityConditionDef {
        std::string parameterName;
        std::string op;
        double value = 0;
    };

    struct HostCompatibilityDef {
        bool ofxSupported = true;
        bool adobeSupported = true;
    };

    struct AccumulationBufferDef {
        std::string name;
        std::string strobeParam;
        std::string sourceProcess;  // empty: the final output
    };

    struct DeviceBufferDef {
        std::string name;
        std::string type;   // float, float2, float3, float4, int, uint32, uint64
        std::string count;  // a decimal count, "image" or "param:<name>"
    };

    struct AudioReactiveTargetDef {
        std::string name;
    };

    struct AudioReactiveDef {
        int slots = 0;  // 0: the effect is not audio-reactive
        std::vector<AudioReactiveTargetDef> targets;
    };

    enum class OverlayType : int {
        Point = 0,
        Radius = 1,
        Scale2D = 2,
        VSlider = 3,
        Vector = 4,
        Ellipse = 5,
        Line = 6,
        Qualifier = 7,
    };

    enum class OverlayCoordSystem : int {
        UV = 0,             // 0 to 1 across the image
        Centered = 1,       // -0.5 to 0.5
        CenteredAspect = 2, // centred, x scaled by the image aspect (equal distances look equal)
    };

    struct OverlayColorDef {
        float r = 1.0f;
        float g = 1.0f;
        float b = 1.0f;
        bool specified = false;  // the definition gave a non-empty colour text
    };

    struct OverlayDef {
        OverlayType type = OverlayType::Point;
        std::string param;
        std::string style;
        std::string center;
        float fixedX = 0.5f;
        std::string visibleWhen;
        OverlayColorDef color;
        std::string label;
        std::string direction;
        std::string magnitude;
        float fixedMagnitude = 0.1f;
        std::string angle;
        std::vector<OverlayDef> children;
    };

    // Fresh model for parseFromEmbeddedXML.
    XMLEffectDefinition();
    // Reads the definition file at `path`; throws std::runtime_error when it cannot.
    explicit XMLEffectDefinition(const std::string& path);
    ~XMLEffectDefinition();
    XMLEffectDefinition(XMLEffectDefinition&&) noexcept;
    XMLEffectDefinition& operator=(XMLEffectDefinition&&) noexcept;
    XMLEffectDefinition(const XMLEffectDefinition&) = delete;
    XMLEffectDefinition& operator=(const XMLEffectDefinition&) = delete;

    // Parses a NUL-terminated definition text into this fresh model. On false the
    // reason is logged and the partly filled model must be discarded.
    bool parseFromEmbeddedXML(const char* xmlText);

    // Packs every group that no authored page holds onto generated pages, for hosts
    // that show pages; the first generated page keeps `reservedLeadingColumns` free.
    void synthesizeDefaultPages(int reservedLeadingColumns);
    // Drops the audio-reactive block for hosts that cannot use it.
    void disableAudioReactive();

    std::string getName() const { return name; }
    std::string getPersistentName() const { return shippedName.empty() ? name : shippedName; }
    std::string getCategory() const { return category; }
    std::string getDescription() const { return description; }
    std::string getVersion() const { return version; }
    std::string getReleaseDate() const { return releaseDate; }
    std::string getAuthor() const { return author; }
    std::string getCopyright() const { return copyright; }
    std::string getDebugLevel() const { return debugLevel; }
    std::string getContext() const { return context; }
    bool isTransition() const { return context == "transition"; }
    bool supportsTimeline() const { return timelineSupported; }
    bool supportsMatte() const { return matteSupported; }
    bool isFrameVarying() const { return frameVarying; }

    const std::vector<InputDef>& getInputs() const { return inputs; }
    const std::vector<ResourceDef>& getBundledResources() const { return bundledResources; }
    const std::vector<ParameterDef>& getParameters() const { return parameters; }
    // Throws std::out_of_range("Parameter not found: <name>") for an undefined name.
    const ParameterDef& getParameter(const std::string& paramName) const;
    const std::vector<UIGroupDef>& getUIGroups() const { return uiGroups; }
    const std::vector<UIParameterDef>& getUITopLevelParams() const { return uiTopLevelParams; }
    const std::vector<UIPageDef>& getUIPages() const { return uiPages; }
    bool hasUIPages() const { return !uiPages.empty(); }
    const std::vector<IdentityConditionDef>& getIdentityConditions() const { return identityConditions; }
    const HostCompatibilityDef& getHostCompatibility() const { return hostCompatibility; }
    const std::vector<PipelineDef>& getPipelines() const { return pipelines; }
    bool hasMultiPipeline() const { return !pipelines.empty(); }
    const std::string& getEffectExecutions() const { return effectExecutions; }
    const std::vector<AccumulationBufferDef>& getAccumulationBuffers() const { return accumulationBuffers; }
    const std::vector<DeviceBufferDef>& getDeviceBuffers() const { return deviceBuffers; }
    const AudioReactiveDef& getAudioReactive() const { return audioReactive; }
    bool hasAudioReactive() const { return audioReactive.slots > 0; }
    const std::vector<OverlayDef>& getOverlays() const { return overlays; }
    bool hasOverlays() const { return !overlays.empty(); }
    OverlayCoordSystem getOverlayCoordSystem() const { return overlayCoordSystem; }

    // The top-level kernel list of definition files (processes keep their own kernels).
    const std::vector<KernelDef>& getKernels() const { return kernels; }
    std::vector<KernelDef> getKernelsForPlatform(const std::string& platform) const;
    int getTotalPasses(const std::string& platform) const;
    int getTotalKernels(const std::string& platform) const;
    bool hasPipeline() const { return legacyPipeline; }
    const std::vector<PipelineStepDef>& getPipelineSteps() const { return pipelineSteps; }

    // The enumeration of a parameter `type` word; Unknown for any word not listed.
    static ParameterType parameterTypeFromText(const std::string& type);
    // "double" and "float" are one kind everywhere: a floating-point value.
    static bool isFloating(ParameterType type) {
        return type == ParameterType::Double || type == ParameterType::Float;
    }
    // The component that gives one axis ("x", "y" or "z") of a vector parameter its range and
    // default: the last one named after the axis. Null when none is, and the axis then ranges
    // from 0 to 1 with default 0. The description and the preset range check both read it.
    static const ParameterComponentDef* vectorAxisComponent(const ParameterDef& def, const std::string& axis);

    // "error" 0, "black" 1, "white" 2, "transparent" 3; anything else reads as white (2).
    static int noInputModeToInt(const std::string& mode);
    // "r" 0, "g" 1, "b" 2, "luminance" 3, "rgb" 4, "none" 5; anything else -1.
    static int routeModeToInt(const std::string& mode);

private:
    struct Impl;     // holds the parsed document
    struct Parser;   // the section readers (core/DefinitionParser.h)
    friend struct Parser;

    std::unique_ptr<Impl> impl;
    std::string name;
    std::string shippedName;
    std::string category;
    std::string description;
    std::string version;
    std::string releaseDate;
    std::string author;
    std::string copyright;
    std::string debugLevel;
    std::string context = "filter";
    bool timelineSupported = false;
    bool matteSupported = false;
    bool frameVarying = true;
    std::vector<InputDef> inputs;
    std::vector<ResourceDef> bundledResources;
    std::vector<ParameterDef> parameters;
    std::map<std::string, std::size_t> parameterIndex;
    std::vector<UIGroupDef> uiGroups;
    std::vector<UIPageDef> uiPages;
    std::vector<UIParameterDef> uiTopLevelParams;
    std::vector<KernelDef> kernels;
    bool legacyPipeline = false;
    std::vector<PipelineStepDef> pipelineSteps;
    std::vector<IdentityConditionDef> identityConditions;
    HostCompatibilityDef hostCompatibility;
    std::vector<PipelineDef> pipelines;
    std::string effectExecutions;
    std::vector<AccumulationBufferDef> accumulationBuffers;
    std::vector<DeviceBufferDef> deviceBuffers;
    AudioReactiveDef audioReactive;
    std::vector<OverlayDef> overlays;
    OverlayCoordSystem overlayCoordSystem = OverlayCoordSystem::UV;
};
