// Audio controls of the instance and the render's audio pick-up: choosing an audio file, running
// the companion tool, loading analyses, the stem choices, and the per-frame modulation.
//
// Locking: audioMutex guards the analysis, the paths and the route state, and is never held
// across a call into the host. Each step reads the host first, then decides and changes the
// state under the lock, then writes to the host after releasing it.
#include "effect/GenericEffect.h"

#include <exception>
#include <functional>
#include <map>

#include "audio/AudioDataCache.h"
#include "audio/AudioStatus.h"
#include "audio/StemNames.h"
#include "core/FileDialog.h"
#include "core/Logger.h"
#include "core/ParamNames.h"

namespace {

Logger& logger() { return *Logger::getInstance(); }

// The index a choice shows, or the fallback when the host cannot tell.
int choiceIndexOr(OFX::ChoiceParam& choice, int fallback) {
    try {
        return choice.getValue();
    } catch (const std::exception&) {
        return fallback;
    }
}

// Sets a rebuilt choice's index only when the host shows another: the host answers every write
// with a change action, whose prelude rebuilds again while a slot keeps refusing its options.
void selectIndex(OFX::ChoiceParam& choice, int index) {
    if (choiceIndexOr(choice, -1) != index) choice.setValue(index);
}

// A monitor switch at the render time; false when the host cannot answer.
bool readSwitch(OFX::ImageEffect& effect, const char* name, double time) {
    try {
        return effect.fetchBooleanParam(name)->getValueAtTime(time);
    } catch (const std::exception&) {
        return false;
    }
}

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
        audio.deferredStatus = text;
    }
}

void GenericEffect::noteRefusedWrite(const char* name, const char* reason) {
    // Hosts may refuse writes made during a render; one line says so, the rest is quiet.
    if (!audio.refusalLogged.exchange(true)) {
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

void GenericEffect::launchTessaryAudio(const std::string& audioPath, const std::vector<std::string>& modeArguments) {
    bool started = false;
    {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        started = audio.startJob(audioPath, modeArguments);
    }
    if (!started) {
        writeAudioStatus(audio_status::kAlreadyRunning);
        return;
    }
    nudgeShowMonitor();
}

// --- stem choices ---------------------------------------------------------------------------

bool GenericEffect::hasLoadedAudio() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    return audio.hasLoadedAnalysis();
}

void GenericEffect::rebuildStemDropdowns() {
    const int slots = definition.getAudioReactive().slots;
    // One list for every slot: what each slot remembers points at it, never a copy of its own.
    StemNameList names;
    std::map<int, StemNameList> previous;
    {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        if (!audio.hasLoadedAnalysis() || slots < 1) return;
        names = audio.analysisStemNames();
        previous = audio.slotStemNames;
    }
    bool refused = false;
    std::vector<int> rebuilt;
    for (int slot = 1; slot <= slots; ++slot) {
        OFX::ChoiceParam* choice = nullptr;
        try {
            choice = frameworkChoice(audioSlotName(kParamAudioStem, slot));
        } catch (const std::exception&) {
            continue;  // a choice the host cannot hand over: the next slot follows
        }
        if (!choice) continue;
        const int old = choiceIndexOr(*choice, 0);
        try {
            choice->resetOptions();
            for (const std::string& name : *names) choice->appendOption(name);
            const StemNameList& before = previous[slot];
            const std::vector<std::string> none;
            selectIndex(*choice, stem_names::rebuiltStemIndex(old, before ? *before : none, *names));
            rebuilt.push_back(slot);
        } catch (const std::exception& e) {
            noteRefusedWrite(kParamAudioStem, e.what());
            refused = true;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        for (const int slot : rebuilt) audio.slotStemNames[slot] = names;
        // A refused rebuild is done again by the next change action; the refusing slots keep
        // the names their options still show.
        audio.stemRebuildPending = refused;
        if (refused) return;
        audio.stemNames = names;
    }
    logger().logMessage(LogLevel::INFO, "Rebuilt stem dropdowns: %d stems", static_cast<int>(names->size()));
}

void GenericEffect::applyDefaultStemPlaceholders() {
    const int slots = definition.getAudioReactive().slots;
    if (slots < 1) return;
    const std::vector<std::string> options = stem_names::placeholderOptions();
    for (int slot = 1; slot <= slots; ++slot) {
        OFX::ChoiceParam* choice = nullptr;
        int old = 0;
        try {
            choice = frameworkChoice(audioSlotName(kParamAudioStem, slot));
            if (!choice) continue;
            old = choice->getValue();
        } catch (const std::exception&) {
            continue;  // nothing known of this choice: it stays as it is
        }
        try {
            choice->resetOptions();
            for (const std::string& option : options) choice->appendOption(option);
            selectIndex(*choice, old >= 0 && old < stem_names::kPlaceholderCount ? old : 0);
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
        status.swap(audio.deferredStatus);
        rebuild = audio.stemRebuildPending && audio.hasLoadedAnalysis();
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
        launchForAudioFile(paramName, [this] {
            std::string model = "htdemucs_6s";
            try {
                OFX::ChoiceParam* choice = frameworkChoice(kParamStemModel);
                if (choice && choice->getValue() == 1) model = "htdemucs_ft";
            } catch (const std::exception&) {
                model = "htdemucs_6s";
            }
            return std::vector<std::string>{"--stems", "--model", model};
        });
    } else if (paramName == kParamAnalyzeAudio) {
        launchForAudioFile(paramName, [] { return std::vector<std::string>{"--analyze-stems", "--incremental"}; });
    }
}

void GenericEffect::launchForAudioFile(const std::string& button,
                                       const std::function<std::vector<std::string>()>& modeArguments) {
    try {
        const std::string value = readAudioFileValue();
        if (value.empty()) {
            logger().logMessage(LogLevel::INFO, "%s: No audio file selected", button.c_str());
            return;
        }
        launchTessaryAudio(value, modeArguments());
    } catch (const std::exception& e) {
        logger().logMessage(LogLevel::ERROR, "%s exception: %s", button.c_str(), e.what());
    }
}

void GenericEffect::audioFileChanged() {
    const std::string value = audio_status::trimTrailing(readAudioFileValue());
    if (value.empty()) {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        audio.dropAnalysis();
        logger().logMessage(LogLevel::INFO, "Audio file cleared");
        return;
    }
    logger().logMessage(LogLevel::INFO, "Audio file changed: '%s'", value.c_str());
    const std::string analysisPath = audio_status::analysisPathOf(value);
    if (audio_status::isAudioFilePath(value)) {
        if (!audio_status::canOpenForReading(analysisPath)) {
            launchTessaryAudio(value, {});
            return;
        }
        logger().logMessage(LogLevel::INFO, "Found existing analysis: '%s'", analysisPath.c_str());
    }
    std::string error;
    {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        if (audio.load(analysisPath, error)) {
            audio.filePath = value;
        } else {
            logger().logMessage(LogLevel::ERROR, "Failed to load audio data: %s", error.c_str());
            audio.filePath.clear();
        }
    }
    if (error.empty()) {
        rebuildStemDropdowns();
    } else {
        writeAudioStatus(audio_status::kUnreadablePrefix + error);
    }
}

// --- render pick-up -------------------------------------------------------------------------

void GenericEffect::pollAudioAnalysis(std::map<std::string, ParameterValue>& paramValues, double time) {
    if (!definition.hasAudioReactive()) return;

    // The host's values first, with no lock of ours held.
    const bool hasFileControl = paramExists(kParamAudioFile);
    const std::string fileValue = hasFileControl ? audio_status::trimTrailing(readAudioFileValue()) : std::string();

    std::string status;
    bool rebuildStems = false;
    bool loaded = false;
    {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        // Finished job, failed job, automatic load, in this order: a later status replaces an
        // earlier one, as each would overwrite the text.
        const std::string steps[] = {
            audio.pickUpFinishedJob(rebuildStems), audio.pickUpFailedJob(),
            hasFileControl ? audio.loadAutomatically(fileValue, rebuildStems) : std::string()};
        for (const std::string& step : steps) {
            if (!step.empty()) status = step;
        }
        loaded = audio.hasLoadedAnalysis();
    }

    // Again without the lock: the monitor switches, which every frame uses, and the values of
    // the routes, the taps and the timing only when there is an analysis to modulate with.
    ModulationInputs inputs = loaded ? gatherModulationInputs(time) : ModulationInputs();
    const bool hasMonitorSwitch = paramExists(kParamAudioShowMonitor);
    const bool hasDimmedSwitch = paramExists(kParamAudioShowDimmedEffect);
    inputs.showMonitor = hasMonitorSwitch && readSwitch(*this, kParamAudioShowMonitor, time);
    inputs.showDimmedEffect = hasDimmedSwitch && readSwitch(*this, kParamAudioShowDimmedEffect, time);

    {
        std::lock_guard<std::recursive_mutex> lock(audioMutex);
        if (!audio.hasLoadedAnalysis()) {
            if (hasMonitorSwitch) visualizerData.showMonitor = inputs.showMonitor ? 1 : 0;
            if (hasDimmedSwitch) visualizerData.showDimmedEffect = inputs.showDimmedEffect ? 1 : 0;
        } else if (loaded) {
            // An analysis the controls loaded since the pick-up waits for the next frame, which
            // their change of "audio_file" brings.
            applyAudioModulation(paramValues, inputs);
        }
        audio.writeToolStatus(visualizerData);
    }

    // The host's writes last, after the lock: each only when its value changes.
    if (!status.empty()) writeAudioStatus(status);
    if (rebuildStems) rebuildStemDropdowns();
}

void GenericEffect::applyAudioModulation(std::map<std::string, ParameterValue>& paramValues,
                                         ModulationInputs& inputs) {
    inputs.selectedRoute = vizSelectedRoute;
    const std::vector<TargetChange> changes = audio.modulate(inputs, visualizerData);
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

void GenericEffect::cancelAudioJob() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    audio.cancelJob();
}

GenericEffect::AudioSummary GenericEffect::audioSummary() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    AudioSummary summary;
    summary.jobRunning = audio.jobRunning();
    summary.filePath = audio.filePath;
    summary.stems = audio.stemNames ? audio.stemNames->size() : 0;
    return summary;
}
