// Audio controls of the instance and the render's audio pick-up: choosing an audio file, running
// the companion tool, loading analyses, the stem choices, and the per-frame modulation.
//
// Locking: audioMutex guards the analysis, the paths and the route state, and is never held
// across a call into the host. Each step reads the host first, then decides and changes the
// state under the lock, then writes to the host after releasing it.
#include "effect/GenericEffect.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>

#include "audio/AudioDataCache.h"
#include "audio/AudioSidecarFormat.h"
#include "audio/AudioStatus.h"
#include "audio/AudioToolManager.h"
#include "audio/CachedAnalysis.h"
#include "audio/StemNames.h"
#include "core/FileDialog.h"
#include "core/Logger.h"
#include "core/ParamNames.h"

namespace {

Logger& logger() { return *Logger::getInstance(); }

// "Can be opened for reading", without blocking on a FIFO.
bool readable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The analysis file of a chosen value: an audio file's sidecar, else the value itself.
std::string analysisPathOf(const std::string& value) {
    return audio_status::isAudioFilePath(value) ? companionPath(value) : value;
}

std::string slotName(const char* base, int slot) { return std::string(base) + "_" + std::to_string(slot); }

}  // namespace

// --- host access ---------------------------------------------------------------------------

std::string GenericEffect::readAudioFileValue() {
    if (!paramExists(kParamAudioFile)) return std::string();
    return fetchStringParam(kParamAudioFile)->getValue();
}

void GenericEffect::writeAudioStatus(const std::string& text) {
    try {
        if (!paramExists(kParamAudioStatus)) return;
        OFX::StringParam* status = fetchStringParam(kParamAudioStatus);
        // Written only when it changes: every write may make the host render again.
        if (status->getValue() == text) return;
        status->setValue(text);
    } catch (const std::exception& e) {
        noteRefusedWrite(kParamAudioStatus, e.what());
        // Shown by the next change action, which no render surrounds.
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        deferredAudioStatus = text;
    }
}

void GenericEffect::noteRefusedWrite(const char* name, const char* reason) {
    // Hosts may refuse writes made during a render; one line says so, the rest is quiet.
    if (!audioWriteRefusalLogged.exchange(true)) {
        logger().logMessage(LogLevel::INFO, "Host refused a write of %s (%s); later refusals are not logged", name,
                            reason);
    }
}

void GenericEffect::nudgeShowMonitor() {
    // Two changes that end where they began: the host answers each with a change action,
    // whose prelude runs the deferred stem rebuild, and renders the tool's status.
    try {
        if (!paramExists(kParamAudioShowMonitor)) return;
        OFX::BooleanParam* monitor = fetchBooleanParam(kParamAudioShowMonitor);
        const bool value = monitor->getValue();
        monitor->setValue(!value);
        monitor->setValue(value);
    } catch (const std::exception&) {
        // Only a nudge: the status appears at the next render anyway.
    }
}

// --- tool jobs ------------------------------------------------------------------------------

bool GenericEffect::startAnalysisJob(const std::string& audioPath, const std::vector<std::string>& modeArguments) {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    if (!audioToolManager) audioToolManager = makeInstanceOwned<AudioToolManager>();
    if (audioToolManager->isRunning()) {
        logger().logMessage(LogLevel::INFO, "launchTessaryAudio: analysis already running, ignoring click");
        return false;
    }
    pendingSidecarPath = companionPath(audioPath);
    pendingAudioPath = audioPath;
    analysisDone = false;
    analysisFailed = false;
    analysisProgressCurrent = 0;
    analysisProgressTotal = 0;
    analysisJobKind = 0;
    for (const std::string& argument : modeArguments) {
        if (argument == "--stems") analysisJobKind = 1;
    }
    // The worker touches only these atomics; the manager joins it before the instance goes.
    audioToolManager->launchAsync(
        audioPath, modeArguments,
        [this](int current, int total) {
            analysisProgressCurrent = current;
            analysisProgressTotal = total;
        },
        [this](bool success) { (success ? analysisDone : analysisFailed) = true; });
    return true;
}

void GenericEffect::launchTessaryAudio(const std::string& audioPath, const std::vector<std::string>& modeArguments) {
    if (!startAnalysisJob(audioPath, modeArguments)) {
        writeAudioStatus(audio_status::kAlreadyRunning);
        return;
    }
    nudgeShowMonitor();
}

// --- stem choices ---------------------------------------------------------------------------

bool GenericEffect::hasLoadedAudio() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    return audioData && audioData->loaded;
}

void GenericEffect::rebuildStemDropdowns() {
    const int slots = definition.getAudioReactive().slots;
    std::vector<std::string> names;
    std::vector<std::string> previous;
    {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        if (!audioData || !audioData->loaded || slots < 1) return;
        names = audioData->stems;
        previous = stemNames;
    }
    bool refused = false;
    for (int slot = 1; slot <= slots; ++slot) {
        try {
            OFX::ChoiceParam* choice = frameworkChoice(slotName(kParamAudioStem, slot));
            if (!choice) continue;
            int old = 0;
            try {
                old = choice->getValue();
            } catch (const std::exception&) {
                old = 0;
            }
            choice->resetOptions();
            for (const std::string& name : names) choice->appendOption(name);
            choice->setValue(stem_names::rebuiltStemIndex(old, previous, names));
        } catch (const std::exception& e) {
            noteRefusedWrite(kParamAudioStem, e.what());
            refused = true;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        // A refused rebuild keeps the names the choices still show and is done again by the
        // next change action.
        stemDropdownRebuildPending = refused;
        if (refused) return;
        stemNames = names;
    }
    logger().logMessage(LogLevel::INFO, "Rebuilt stem dropdowns: %d stems", static_cast<int>(names.size()));
}

void GenericEffect::applyDefaultStemPlaceholders() {
    const int slots = definition.getAudioReactive().slots;
    if (slots < 1) return;
    const std::vector<std::string> options = stem_names::placeholderOptions();
    for (int slot = 1; slot <= slots; ++slot) {
        try {
            OFX::ChoiceParam* choice = frameworkChoice(slotName(kParamAudioStem, slot));
            if (!choice) continue;
            const int old = choice->getValue();
            choice->resetOptions();
            for (const std::string& option : options) choice->appendOption(option);
            choice->setValue(old >= 0 && old < stem_names::kPlaceholderCount ? old : 0);
        } catch (const std::exception& e) {
            noteRefusedWrite(kParamAudioStem, e.what());
        }
    }
    logger().logMessage(LogLevel::INFO, "Applied default stem placeholders (16 slots)");
}

void GenericEffect::runStemRebuildPrelude() {
    bool rebuild = false;
    std::string status;
    {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        status.swap(deferredAudioStatus);
        rebuild = stemDropdownRebuildPending && audioData && audioData->loaded;
    }
    if (!status.empty()) writeAudioStatus(status);
    if (rebuild) rebuildStemDropdowns();
}

// --- user controls --------------------------------------------------------------------------

void GenericEffect::handleAudioControl(const std::string& paramName) {
    if (paramName == kParamBrowseAudioFile) {
        browseAudioFile();
    } else if (paramName == kParamAudioFile) {
        try {
            audioFileChanged();
        } catch (const std::exception& e) {
            logger().logMessage(LogLevel::ERROR, "changedParam audio_file exception: %s", e.what());
        }
    } else if (paramName == kParamExtractStems) {
        try {
            const std::string value = readAudioFileValue();
            if (value.empty()) {
                logger().logMessage(LogLevel::INFO, "extract_stems: No audio file selected");
                return;
            }
            std::string model = "htdemucs_6s";
            try {
                if (OFX::ChoiceParam* choice = frameworkChoice(kParamStemModel)) {
                    if (choice->getValue() == 1) model = "htdemucs_ft";
                }
            } catch (const std::exception&) {
                model = "htdemucs_6s";
            }
            launchTessaryAudio(value, {"--stems", "--model", model});
        } catch (const std::exception& e) {
            logger().logMessage(LogLevel::ERROR, "extract_stems exception: %s", e.what());
        }
    } else if (paramName == kParamAnalyzeAudio) {
        try {
            const std::string value = readAudioFileValue();
            if (value.empty()) {
                logger().logMessage(LogLevel::INFO, "analyze_audio: No audio file selected");
                return;
            }
            launchTessaryAudio(value, {"--analyze-stems", "--incremental"});
        } catch (const std::exception& e) {
            logger().logMessage(LogLevel::ERROR, "analyze_audio exception: %s", e.what());
        }
    }
}

void GenericEffect::audioFileChanged() {
    const std::string value = audio_status::trimTrailing(readAudioFileValue());
    if (value.empty()) {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        audioData.reset();
        audioFilePath.clear();
        logger().logMessage(LogLevel::INFO, "Audio file cleared");
        return;
    }
    logger().logMessage(LogLevel::INFO, "Audio file changed: '%s'", value.c_str());
    const std::string analysisPath = analysisPathOf(value);
    if (audio_status::isAudioFilePath(value)) {
        if (!readable(analysisPath)) {
            launchTessaryAudio(value, {});
            return;
        }
        logger().logMessage(LogLevel::INFO, "Found existing analysis: '%s'", analysisPath.c_str());
    }
    std::string error;
    {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        if (loadAnalysis(analysisPath, error)) {
            audioFilePath = value;
        } else {
            logger().logMessage(LogLevel::ERROR, "Failed to load audio data: %s", error.c_str());
            audioFilePath.clear();
        }
    }
    if (error.empty()) {
        rebuildStemDropdowns();
    } else {
        writeAudioStatus(audio_status::kUnreadablePrefix + error);
    }
}

bool GenericEffect::loadAnalysis(const std::string& path, std::string& error) {
    auto cache = makeInstanceOwned<AudioDataCache>();
    if (cache->loadFromJSON(path)) {
        audioData = std::move(cache);
        error.clear();
        return true;
    }
    error = cache->lastError;
    if (error.empty()) error = "unknown error";
    audioData.reset();
    return false;
}

// --- render pick-up -------------------------------------------------------------------------

void GenericEffect::pollAudioAnalysis(std::map<std::string, ParameterValue>& paramValues, double time) {
    if (!definition.hasAudioReactive()) return;

    // The host's values first, with no lock of ours held.
    const bool hasFileControl = paramExists(kParamAudioFile);
    const std::string fileValue = hasFileControl ? audio_status::trimTrailing(readAudioFileValue()) : std::string();
    ModulationInputs inputs = gatherModulationInputs(time);
    const bool hasMonitorSwitch = paramExists(kParamAudioShowMonitor);
    const bool hasDimmedSwitch = paramExists(kParamAudioShowDimmedEffect);

    std::string status;
    bool rebuildStems = false;
    {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        pickUpFinishedJob(status, rebuildStems);
        pickUpFailedJob(status);
        if (hasFileControl) loadAutomatically(fileValue, status, rebuildStems);
        if (audioData && audioData->loaded) {
            applyAudioModulation(paramValues, inputs);
        } else if (!audioData) {
            if (hasMonitorSwitch) visualizerData.showMonitor = inputs.showMonitor ? 1 : 0;
            if (hasDimmedSwitch) visualizerData.showDimmedEffect = inputs.showDimmedEffect ? 1 : 0;
        }
        visualizerData.toolRunning = audioToolManager && audioToolManager->isRunning() ? 1 : 0;
        visualizerData.progressCurrent = analysisProgressCurrent;
        visualizerData.progressTotal = analysisProgressTotal;
        visualizerData.toolJobKind = analysisJobKind;
    }

    // The host's writes last, after the lock: each only when its value changes.
    if (!status.empty()) writeAudioStatus(status);
    if (rebuildStems) rebuildStemDropdowns();
}

void GenericEffect::pickUpFinishedJob(std::string& status, bool& rebuildStems) {
    if (!analysisDone || pendingSidecarPath.empty()) return;
    logger().logMessage(LogLevel::INFO, "Async analysis complete — loading '%s'", pendingSidecarPath.c_str());
    std::string error;
    if (loadAnalysis(pendingSidecarPath, error)) {
        audioFilePath = pendingAudioPath;
        logger().logMessage(LogLevel::INFO, "Audio data loaded successfully from async analysis");
        // The stem choices are rebuilt right after this render's lock; should the host refuse
        // that during a render, the next change action's prelude does it.
        rebuildStems = true;
        status = audio_status::loadedText(static_cast<int>(audioData->stems.size()), audioData->channelCount,
                                          audioData->durationSeconds);
    } else {
        logger().logMessage(LogLevel::ERROR, "Failed to load audio data: %s", error.c_str());
        status = audio_status::kUnreadablePrefix + error;
    }
    analysisDone = false;
    pendingSidecarPath.clear();
    pendingAudioPath.clear();
}

void GenericEffect::pickUpFailedJob(std::string& status) {
    if (!analysisFailed) return;
    logger().logMessage(LogLevel::ERROR, "Async analysis failed for '%s'", pendingAudioPath.c_str());
    pendingAudioPath.clear();
    pendingSidecarPath.clear();
    status = audio_status::kJobFailed;
    analysisFailed = false;
}

void GenericEffect::loadAutomatically(const std::string& value, std::string& status, bool& rebuildStems) {
    if (audioData || (audioToolManager && audioToolManager->isRunning())) return;
    if (value.empty() || value == audioFilePath) return;
    const bool audioFile = audio_status::isAudioFilePath(value);
    const std::string analysisPath = analysisPathOf(value);
    if (audioFile && !readable(value)) {
        // audioFilePath stays: the next render looks again.
        status = audio_status::kFileNotFoundPrefix + value;
        return;
    }
    audioFilePath = value;
    if (!audioFile || readable(analysisPath)) {
        std::string error;
        if (loadAnalysis(analysisPath, error)) {
            rebuildStems = true;
        } else {
            status = audio_status::kUnreadablePrefix + error;
        }
        return;
    }
    // An audio file without its analysis: the tool makes one. The render itself shows the
    // tool's status, so the host is not asked to render again.
    startAnalysisJob(value, {});
}

void GenericEffect::applyAudioModulation(std::map<std::string, ParameterValue>& paramValues,
                                         ModulationInputs& inputs) {
    if (!audioData || !audioData->loaded) return;
    inputs.selectedRoute = vizSelectedRoute;
    const CachedAnalysis analysis(*audioData);
    const std::vector<TargetChange> changes = audioProcessor.modulate(analysis, inputs, visualizerData);
    const std::vector<XMLEffectDefinition::AudioReactiveTargetDef>& targets = definition.getAudioReactive().targets;
    for (const TargetChange& change : changes) {
        if (change.target < 0 || change.target >= static_cast<int>(targets.size())) continue;
        auto entry = paramValues.find(targets[static_cast<size_t>(change.target)].name);
        if (entry == paramValues.end()) continue;
        entry->second = ParameterValue(applyOperator(change.op, entry->second.asDouble(), change.mapped));
    }
}

void GenericEffect::browseAudioFile() {
    FileDialog::FileRequest request;
    request.title = "Select Audio File";
    request.pattern = "*.tessary_audio *.json *.wav *.mp3 *.flac *.aac";
    request.description = "Audio Files (tessary_audio, json, wav, mp3, flac, aac)";
    // The dialog waits for the user: no lock of ours is held meanwhile.
    const FileDialog::FileChoice choice = FileDialog::openFile(request);
    if (choice.outcome == FileDialog::Outcome::Unavailable) {
        logger().logMessage(LogLevel::INFO, "browse_audio_file: %s", FileDialog::kNoDialogAvailable);
        return;
    }
    if (choice.outcome != FileDialog::Outcome::Chosen) return;
    try {
        // The host reports the change of "audio_file", whose handler loads the analysis.
        if (paramExists(kParamAudioFile)) fetchStringParam(kParamAudioFile)->setValue(choice.path);
    } catch (const std::exception& e) {
        logger().logMessage(LogLevel::ERROR, "browse_audio_file: Failed to set path: %s", e.what());
    }
}
