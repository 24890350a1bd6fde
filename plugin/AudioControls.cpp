// The audio-reactive parameter block defined at describe time: the minimal block when the
// companion tool is missing, else the global, analysis and tap-track controls and one group
// of routing and shaping controls per route slot.
#include <string>
#include <vector>

#include "audio/AudioToolManager.h"
#include "audio/StemNames.h"
#include "core/Logger.h"
#include "core/ParamNames.h"
#include "cuda/AudioChannels.h"
#include "plugin/FrameworkControls.h"
#include "plugin/GenericEffectFactory.h"

namespace {

// This text is the default value of the status field in the minimal block.
constexpr char kToolRequiredStatus[] = "Tessary Audio required (free) — restart Resolve after installing";

// min and max set the hard range; displayMin and displayMax set the slider range shown to the
// user.
struct Range {
    double min, max, displayMin, displayMax;
};

// Defines the block's controls in order: each gets its text as label, short and long label,
// its parent group, and a place on the page when there is one.
class BlockWriter {
public:
    // page may be null, in which case controls are still defined but are added to no page.
    BlockWriter(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page) : desc(desc), page(page) {}

    // Returns the new group so later controls can be nested under it.
    OFX::GroupParamDescriptor* group(const std::string& name, const std::string& label, const char* hint, bool open,
                                     const OFX::GroupParamDescriptor* parent) {
        OFX::GroupParamDescriptor* g = desc.defineGroupParam(name);
        g->setOpen(open);
        place(*g, label, hint, parent);
        return g;
    }
    void boolean(const std::string& name, const char* label, const char* hint,
                 const OFX::GroupParamDescriptor* parent) {
        OFX::BooleanParamDescriptor* p = desc.defineBooleanParam(name);
        // Every boolean in the block starts off false.
        p->setDefault(false);
        place(*p, label, hint, parent);
    }
    void integer(const std::string& name, const char* label, const char* hint, const OFX::GroupParamDescriptor* parent,
                 Range r, int value, bool animates) {
        OFX::IntParamDescriptor* p = desc.defineIntParam(name);
        // The double range values are truncated to int here.
        p->setRange(static_cast<int>(r.min), static_cast<int>(r.max));
        p->setDisplayRange(static_cast<int>(r.displayMin), static_cast<int>(r.displayMax));
        p->setDefault(value);
        // Animation is only ever switched on; false leaves the descriptor's default untouched.
        if (animates) p->setAnimates(true);
        place(*p, label, hint, parent);
    }
    void real(const std::string& name, const std::string& label, const char* hint,
              const OFX::GroupParamDescriptor* parent, Range r, double value, double increment, bool animates = false) {
        OFX::DoubleParamDescriptor* p = desc.defineDoubleParam(name);
        p->setRange(r.min, r.max);
        p->setDisplayRange(r.displayMin, r.displayMax);
        p->setDefault(value);
        p->setIncrement(increment);
        if (animates) p->setAnimates(true);
        place(*p, label, hint, parent);
    }
    void choice(const std::string& name, const char* label, const char* hint, const OFX::GroupParamDescriptor* parent,
                const std::vector<std::string>& options, int value) {
        OFX::ChoiceParamDescriptor* p = desc.defineChoiceParam(name);
        // Options are appended in vector order, so value is an index into options. An empty vector
        // gives a choice with no options.
        for (const std::string& option : options) p->appendOption(option);
        p->setDefault(value);
        place(*p, label, hint, parent);
    }
    void text(const std::string& name, const char* label, const char* hint, const OFX::GroupParamDescriptor* parent,
              OFX::StringTypeEnum type, const char* value) {
        OFX::StringParamDescriptor* p = desc.defineStringParam(name);
        p->setStringType(type);
        // Only file-path strings also require that the chosen path exists.
        if (type == OFX::eStringTypeFilePath) p->setFilePathExists(true);
        p->setDefault(value);
        place(*p, label, hint, parent);
    }
    void button(const std::string& name, const char* label, const char* hint, const OFX::GroupParamDescriptor* parent) {
        // A push button takes no default, only labels, a hint and a place.
        place(*desc.definePushButtonParam(name), label, hint, parent);
    }

private:
    void place(OFX::ParamDescriptor& p, const std::string& label, const char* hint,
               const OFX::GroupParamDescriptor* parent) {
        // setLabels receives one text, which becomes the label, short label and long label alike.
        // A null hint is skipped, a null parent leaves the control at the top level, and a null
        // page leaves it off every page.
        setLabels(p, label);
        if (hint) p.setHint(hint);
        if (parent) p.setParent(*parent);
        if (page) page->addChild(p);
    }

    OFX::ImageEffectDescriptor& desc;
    OFX::PageParamDescriptor* page;
};

// Controls appear on the page in call order, so reordering these calls reorders the user
// interface.
void defineGlobals(BlockWriter& w, const OFX::GroupParamDescriptor* top) {
    w.boolean(kParamAudioShowMonitor, "Show Audio Monitor", "Show audio channel + routing visualizer.", top);
    w.boolean(kParamAudioShowDimmedEffect, "Show Dimmed Effect",
              "Render the effect dimmed behind the visualizer. Off for heavy effects to keep playback realtime.", top);
    w.boolean(kParamAudioMuteAll, "Mute All", "Mute all routes (visualizer still updates).", top);
    w.integer(kParamAudioTimelineOffset, "Timeline Offset", "Clip start frame relative to 01:00:00:00.", top,
              {0, 999999, 0, 100000}, 0, false);

    const OFX::GroupParamDescriptor* analysis = w.group(kGroupAudioAnalysis, "Analysis", nullptr, false, top);
    w.text(kParamAudioFile, "Audio File", "Audio file path.", analysis, OFX::eStringTypeFilePath, "");
    w.button(kParamBrowseAudioFile, "Browse...", "Browse for audio file.", analysis);
    w.integer(kParamAudioPulsesPerMeasure, "Pulses per Measure", "Beats per bar (meter). Animatable.", analysis,
              {1, 12, 2, 8}, 4, true);
    w.integer(kParamAudioBeatOffset, "Beat Offset", "Rotate downbeat by N beats. Animatable.", analysis,
              {-11, 11, -3, 3}, 0, true);
    w.choice(kParamStemModel, "Stem Model", "AI stem separation model.", analysis,
             {"6-stem (htdemucs_6s)", "4-stem fine-tuned (htdemucs_ft)"}, 0);
    w.button(kParamExtractStems, "Extract Stems", "Run stem separation.", analysis);
    w.button(kParamAnalyzeAudio, "Analyze", "Analyze audio (incremental).", analysis);
    // The full block defines the status field here, and the minimal block defines the same name
    // instead; only one of the two paths runs.
    w.text(kParamAudioStatus, "Status", "Analysis status.", analysis, OFX::eStringTypeSingleLine, "");

    const OFX::GroupParamDescriptor* taps = w.group(kGroupAudioEvents, "Tap Tracks", nullptr, false, top);
    // One animatable 0–1 value per tap channel, named with the prefix plus a 1-based number; a
    // default of 0 with an increment of 1.
    for (int track = 1; track <= AudioChannels::NUM_TAP_CHANNELS; ++track) {
        w.real(kParamAudioTapTrackPrefix + std::to_string(track), "Tap F" + std::to_string(track),
               "Tap F-key during playback (or keyframe the diamond).", taps, {0, 1, 0, 1}, 0, 1, true);
    }
    // Ranges over −1 to 1 with a slider of 0 to 0.5, starts at 0, and does not animate.
    w.real(kParamAudioTapLatency, "Tap Latency", "Click-diamond input: ~0.25s. F-key input: 0.", taps, {-1, 1, 0, 0.5},
           0, 0.01);
}

void defineSlot(BlockWriter& w, const OFX::GroupParamDescriptor* top, int slot,
                const std::vector<std::string>& targets) {
    // slot is 1-based. Every name passes through audioSlotName with the slot number, so each
    // route's controls get their own names.
    const OFX::GroupParamDescriptor* route =
        w.group(audioSlotName(kGroupAudioSlot, slot), "Route " + std::to_string(slot), nullptr, false, top);
    w.boolean(audioSlotName(kParamAudioMute, slot), "Mute", "Mute route (still visualized).", route);

    const OFX::GroupParamDescriptor* assign =
        w.group(audioSlotName(kGroupAudioAssign, slot), "Assignment", nullptr, false, route);
    // The stem choice starts from placeholder options supplied by stem_names.
    w.choice(audioSlotName(kParamAudioStem, slot), "Stem", "Stem source.", assign, stem_names::placeholderOptions(), 0);
    w.choice(audioSlotName(kParamAudioSource, slot), "Source", "Analysis channel.", assign,
             std::vector<std::string>(std::begin(AudioChannels::AUDIO_SOURCE_LABELS),
                                      std::end(AudioChannels::AUDIO_SOURCE_LABELS)),
             0);
    // Route j drives target j; later routes share the last target. Without targets the
    // choice has no options and starts at 0.
    const int targetCount = static_cast<int>(targets.size());
    // With 3 targets, slots 1, 2 and 3 pick indices 0, 1 and 2, and slot 5 picks 2. With no
    // targets the result is −1, which the next call turns into 0.
    const int target = slot <= targetCount ? slot - 1 : targetCount - 1;
    w.choice(audioSlotName(kParamAudioTarget, slot), "Target", "Target parameter.", assign, targets,
             target < 0 ? 0 : target);
    w.choice(audioSlotName(kParamAudioOperator, slot), "Operator", "Add / Multiply / Replace.", assign,
             {"Add", "Multiply", "Replace"}, 0);

    const OFX::GroupParamDescriptor* params =
        w.group(audioSlotName(kGroupAudioParams, slot), "Parameters", nullptr, true, route);
    w.real(audioSlotName(kParamAudioAmplitude, slot), "Range High", "Output value at audio peak.", params,
           {-10, 10, -2, 2}, 1, 0.01);
    w.real(audioSlotName(kParamAudioOffset, slot), "Range Low", "Output value at audio zero.", params, {-10, 10, -1, 1},
           0, 0.01);
    w.real(audioSlotName(kParamAudioDelay, slot), "Delay", "Time offset in seconds.", params, {-5, 5, -0.5, 0.5}, 0,
           0.001);
    w.real(audioSlotName(kParamAudioThreshold, slot), "Threshold", "Zero values below this.", params, {0, 0.99, 0, 0.5},
           0, 0.01);
    w.real(audioSlotName(kParamAudioSmoothing, slot), "Smoothing", "Smoothing window (seconds).", params,
           {0, 5, 0, 0.5}, 0, 0.01);
    w.boolean(audioSlotName(kParamAudioAutolevel, slot), "Auto Level", "Normalize to tracked peak.", params);
    w.real(audioSlotName(kParamAudioAutolevelWindow, slot), "Level Window", "Peak decay time (seconds).", params,
           {0.1, 30, 0.5, 10}, 4, 0.1);

    const OFX::GroupParamDescriptor* dynamics =
        w.group(audioSlotName(kGroupAudioDynamics, slot), "Dynamics", nullptr, false, route);
    w.boolean(audioSlotName(kParamAudioEnvelope, slot), "Envelope", "Attack/Decay envelope follower.", dynamics);
    w.real(audioSlotName(kParamAudioAttack, slot), "Attack", "Rise time (seconds).", dynamics, {0.001, 5, 0.001, 0.5},
           0.01, 0.001);
    w.real(audioSlotName(kParamAudioDecay, slot), "Decay", "Fall time (seconds).", dynamics, {0.001, 5, 0.01, 1}, 0.3,
           0.001);
    w.boolean(audioSlotName(kParamAudioSpringEnable, slot), "Spring", "Spring dynamics (bounce).", dynamics);
    w.real(audioSlotName(kParamAudioSpring, slot), "Spring Strength", "Spring stiffness.", dynamics,
           {1, 2000, 10, 1500}, 850, 1);
    w.real(audioSlotName(kParamAudioDamping, slot), "Spring Damping", "Spring damping (0 = none, 1 = critical).",
           dynamics, {0, 1, 0.05, 0.3}, 0.1, 0.01);
}

}  // namespace

// The pages map is not used; controls go only to page.
void GenericEffectFactory::createAudioReactiveParams(OFX::ImageEffectDescriptor& desc, PageMap& /*pages*/,
                                                     OFX::PageParamDescriptor* page) {
    const XMLEffectDefinition::AudioReactiveDef& audio = definition.getAudioReactive();
    // A slot count below 1 defines nothing at all, not even the top group.
    if (audio.slots < 1) return;
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::INFO, "Creating audio reactive parameters: %d slots, %zu targets", audio.slots,
                    audio.targets.size());
    // Whether the tool is installed is checked only while describing, so the full block appears
    // only once the effect is described again after installation.
    const bool toolInstalled = AudioToolManager::isInstalled();
    log->logMessage(LogLevel::INFO, "Tessary Audio tool: %s", toolInstalled ? "installed" : "not installed");

    BlockWriter w(desc, page);
    const OFX::GroupParamDescriptor* top =
        w.group(kGroupAudioReactive, "Audio Reactivity", "Audio reactive routing.", false, nullptr);
    // Without the tool, only the status text and the download button are defined under the top
    // group, and the function returns early.
    if (!toolInstalled) {
        w.text(kParamAudioStatus, "Status", nullptr, top, OFX::eStringTypeSingleLine, kToolRequiredStatus);
        w.button(kParamDownloadAudioTool, "Download Tessary Audio", "Download Tessary Audio tool.", top);
        log->logMessage(LogLevel::INFO, "Audio reactive: minimal UI (tool not installed)");
        return;
    }

    defineGlobals(w, top);
    std::vector<std::string> targets;
    // Target names keep their order from the definition, so choice index j refers to
    // audio.targets[j].
    for (const XMLEffectDefinition::AudioReactiveTargetDef& t : audio.targets) targets.push_back(t.name);
    // Slots are numbered 1 through audio.slots, matching the 1-based numbering that defineSlot
    // uses for names and targets.
    for (int slot = 1; slot <= audio.slots; ++slot) {
        defineSlot(w, top, slot, targets);
        log->logMessage(LogLevel::INFO, "  Created audio routing slot %d", slot);
    }
    log->logMessage(LogLevel::INFO, "✓ Audio reactive parameters created");
}
