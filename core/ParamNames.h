// Names of the clips, parameters, groups and pages that the framework defines itself.
#pragma once

#include <string>

// Each name is written once: describing defines it and the instance, the presets,
// the overlays and the audio engine read it back by the same constant.

// Clips.
constexpr char kClipSource[] = "Source";
constexpr char kClipOutput[] = "Output";
constexpr char kClipMask[] = "mask";
constexpr char kClipMatte[] = "Matte";
constexpr char kClipSourceFrom[] = "SourceFrom";
constexpr char kClipSourceTo[] = "SourceTo";

// Transition progress, driven by the host in the transition context.
constexpr char kParamTransition[] = "Transition";

// Accumulation reset: the button and the hidden counter it bumps.
constexpr char kParamFlushCache[] = "flush_cache";
constexpr char kParamFlushCacheCounter[] = "_flush_cache_counter";

// Routing of the host's second input (hosts that may cap auxiliary inputs).
constexpr char kGroupAuxRouting[] = "_grp_aux_routing";
constexpr char kParamAuxInput2Feeds[] = "_aux_input2_feeds";

// Alpha and matte.
constexpr char kGroupAlphaMatte[] = "_grp_alpha_matte";
constexpr char kParamAlphaSource[] = "_alpha_source";
constexpr char kParamPremultiplyOutput[] = "_premultiply_output";
// A definition parameter of this name takes the place of the framework's switch.
constexpr char kDefinitionPremultiplyOutput[] = "premultiply_output";
// A definition without overlays but with a vec2 parameter of this name gets the legacy handle.
constexpr char kDefinitionLegacyCenter[] = "center";

// Blend, overlay toggle and documentation.
constexpr char kGroupGlobalBlend[] = "Global Blend";
constexpr char kGroupBlendHelp[] = "blendHelpGroup";
constexpr char kParamBlend[] = "Blend";
constexpr char kParamShowOverlays[] = "show_overlays";
constexpr char kParamGetHelp[] = "getHelp";
constexpr char kParamTutorialsButton[] = "tutorialsButton";

// Preset controls.
constexpr char kGroupPresetsHelp[] = "presetsHelp";
constexpr char kGroupFactoryPresets[] = "factoryPresets";
constexpr char kGroupMyPresets[] = "myPresets";
constexpr char kGroupPresetsFileDialog[] = "presetsFileDialog";
constexpr char kParamFactoryPresetList[] = "factory_preset_list";
constexpr char kParamPresetList[] = "preset_list";
constexpr char kParamDeletePreset[] = "delete_preset";
constexpr char kParamPresetName[] = "preset_name";
constexpr char kParamSavePreset[] = "save_preset";
constexpr char kParamLoadPreset[] = "load_preset";
constexpr char kParamRefreshPresets[] = "refresh_presets";
constexpr char kParamSavePresetFile[] = "save_preset_file";
constexpr char kParamLoadPresetFile[] = "load_preset_file";
// A definition parameter of this name is a preset control itself and is never stored.
constexpr char kParamPresetFile[] = "preset_file";

// Pages.
constexpr char kPageMain[] = "Main";
constexpr char kPageAudio[] = "Audio";
constexpr char kPageGlobal[] = "Global";
// Reserved: a definition may not name a page of its own so.
constexpr char kPagePresets[] = "Presets";

// Prefixes of the groups made from the definition's groups and of the spacer groups.
constexpr char kDefinitionGroupPrefix[] = "_grp_";
constexpr char kPadGroupPrefix[] = "_pad_";

// Names that a generated page may not take: the framework's pages and the controls and
// groups it creates on them.
constexpr const char* kReservedPageNames[] = {
    kPageGlobal,         kPageAudio,         kPagePresets,           kParamBlend,           kParamShowOverlays,
    kParamPremultiplyOutput, kGroupPresetsFileDialog, kParamFactoryPresetList, kParamSavePresetFile,
    kParamLoadPresetFile, kGroupPresetsHelp, kGroupFactoryPresets, kGroupMyPresets,     kParamPresetList,
    kParamPresetName,    kParamSavePreset,   kParamLoadPreset,    kParamDeletePreset,    kParamRefreshPresets,
    kParamTutorialsButton, kGroupBlendHelp,  kParamGetHelp};

// The audio-reactive block: its groups, global controls and status.
constexpr char kGroupAudioReactive[] = "_grp_audio_reactive";
constexpr char kGroupAudioAnalysis[] = "_grp_audio_analysis";
constexpr char kGroupAudioEvents[] = "_grp_audio_events";
constexpr char kGroupAudioSlot[] = "_grp_audio_slot";
constexpr char kGroupAudioAssign[] = "_grp_audio_assign";
constexpr char kGroupAudioParams[] = "_grp_audio_params";
constexpr char kGroupAudioDynamics[] = "_grp_audio_dynamics";
constexpr char kParamAudioFile[] = "audio_file";
constexpr char kParamBrowseAudioFile[] = "browse_audio_file";
constexpr char kParamAnalyzeAudio[] = "analyze_audio";
constexpr char kParamExtractStems[] = "extract_stems";
constexpr char kParamDownloadAudioTool[] = "download_audio_tool";
constexpr char kParamStemModel[] = "stem_model";
constexpr char kParamAudioStatus[] = "audio_status";
constexpr char kParamAudioTimelineOffset[] = "audio_timeline_offset";
constexpr char kParamAudioShowMonitor[] = "audio_show_monitor";
constexpr char kParamAudioShowDimmedEffect[] = "audio_show_dimmed_effect";
constexpr char kParamAudioMuteAll[] = "audio_mute_all";
constexpr char kParamAudioPulsesPerMeasure[] = "audio_pulses_per_measure";
constexpr char kParamAudioBeatOffset[] = "audio_beat_offset";
constexpr char kParamAudioTapLatency[] = "audio_tap_latency";
// Tap tracks: the prefix followed by the track number, 1 to 4.
constexpr char kParamAudioTapTrackPrefix[] = "audio_tap_track_";
constexpr char kParamAudioTapTrack1[] = "audio_tap_track_1";
constexpr char kParamAudioTapTrack2[] = "audio_tap_track_2";
constexpr char kParamAudioTapTrack3[] = "audio_tap_track_3";
constexpr char kParamAudioTapTrack4[] = "audio_tap_track_4";

// Per-slot audio parameters: each name is followed by "_" and the slot number, from 1.
inline std::string audioSlotName(const char* base, int slot) { return std::string(base) + "_" + std::to_string(slot); }
constexpr char kParamAudioStem[] = "audio_stem";
constexpr char kParamAudioSource[] = "audio_source";
constexpr char kParamAudioTarget[] = "audio_target";
constexpr char kParamAudioOperator[] = "audio_operator";
constexpr char kParamAudioAmplitude[] = "audio_amplitude";
constexpr char kParamAudioOffset[] = "audio_offset";
constexpr char kParamAudioDelay[] = "audio_delay";
constexpr char kParamAudioThreshold[] = "audio_threshold";
constexpr char kParamAudioSmoothing[] = "audio_smoothing";
constexpr char kParamAudioMute[] = "audio_mute";
constexpr char kParamAudioAutolevel[] = "audio_autolevel";
constexpr char kParamAudioAutolevelWindow[] = "audio_autolevel_window";
constexpr char kParamAudioEnvelope[] = "audio_envelope";
constexpr char kParamAudioAttack[] = "audio_attack";
constexpr char kParamAudioDecay[] = "audio_decay";
constexpr char kParamAudioSpringEnable[] = "audio_spring_enable";
constexpr char kParamAudioSpring[] = "audio_spring";
constexpr char kParamAudioDamping[] = "audio_damping";

// Identifier of the persistent message that tells why a frame did not render.
constexpr char kMessageRenderFailed[] = "renderFailed";
