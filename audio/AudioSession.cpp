/*
 * Holds one effect instance's loaded analysis and the companion tool's job. load builds a fresh
 * cache for each attempt and swaps it in only when it loads. startJob launches the tool with
 * callbacks that set atomic progress counters and a done or failed flag from its worker. The
 * render then calls pickUpFinishedJob, which loads the sidecar named at launch, and
 * pickUpFailedJob, which only reports; each clears its flag and the pending paths.
 * loadAutomatically chooses between loading an analysis and starting a job, and modulate hands the
 * cache to the processor, whose route state is kept across loads.
 */
#include "audio/AudioSession.h"

#include "audio/AudioDataCache.h"
#include "audio/AudioSidecarFormat.h"
#include "audio/AudioStatus.h"
#include "audio/AudioToolManager.h"
#include "audio/CachedAnalysis.h"
#include "core/Logger.h"

namespace {

Logger& logger() { return *Logger::getInstance(); }

}  // namespace

AudioSession::AudioSession() = default;

// The tool manager goes here in the destructor body, before any member is destroyed.
AudioSession::~AudioSession() { toolManager.reset(); }

bool AudioSession::hasLoadedAnalysis() const { return data && data->loaded; }

bool AudioSession::load(const std::string& path, std::string& error) {
    auto cache = std::make_unique<AudioDataCache>();
    if (cache->loadFromJSON(path)) {
        // dataStems is copied from the new cache once per load, and data and dataStems are set or
        // cleared together.
        dataStems = std::make_shared<const std::vector<std::string>>(cache->stems);
        data = std::move(cache);
        error.clear();
        return true;
    }
    // An empty loader reason becomes "unknown error".
    error = cache->lastError.empty() ? std::string("unknown error") : cache->lastError;
    data.reset();
    dataStems.reset();
    return false;
}

void AudioSession::dropAnalysis() {
    data.reset();
    dataStems.reset();
    // Clearing filePath lets loadAutomatically take the same value again.
    filePath.clear();
}

bool AudioSession::jobRunning() const { return toolManager && toolManager->isRunning(); }

bool AudioSession::startJob(const std::string& audioPath, const std::vector<std::string>& modeArguments) {
    if (!toolManager) toolManager = std::make_unique<AudioToolManager>();
    if (toolManager->isRunning()) {
        logger().logMessage(LogLevel::INFO, "launchTessaryAudio: analysis already running, ignoring click");
        return false;
    }
    pendingSidecarPath = companionPath(audioPath);
    pendingAudioPath = audioPath;
    jobDone = false;
    jobFailed = false;
    progressCurrent = 0;
    progressTotal = 0;
    // jobKind is 1 when any argument is --stems. The flags and counters are reset before launch,
    // so a pick-up never sees the previous job's result.
    jobKind = 0;
    for (const std::string& argument : modeArguments) {
        if (argument == "--stems") jobKind = 1;
    }
    toolManager->launchAsync(
        audioPath, modeArguments,
        [this](int current, int total) {
            // These callbacks run on the tool's worker and write only atomics.
            progressCurrent = current;
            progressTotal = total;
        },
        [this](bool success) { (success ? jobDone : jobFailed) = true; });
    return true;
}

void AudioSession::cancelJob() {
    if (toolManager) toolManager->cancel();
}

std::string AudioSession::pickUpFinishedJob(bool& rebuildStems) {
    // Nothing to do until the worker reports success for a job whose sidecar path is still
    // pending.
    if (!jobDone || pendingSidecarPath.empty()) return std::string();
    logger().logMessage(LogLevel::INFO, "Async analysis complete — loading '%s'", pendingSidecarPath.c_str());
    std::string status;
    std::string error;
    if (load(pendingSidecarPath, error)) {
        // filePath becomes the audio path, not the sidecar, so loadAutomatically sees the value as
        // already tried.
        filePath = pendingAudioPath;
        logger().logMessage(LogLevel::INFO, "Audio data loaded successfully from async analysis");
        rebuildStems = true;
        status = audio_status::loadedText(static_cast<int>(data->stems.size()), data->channelCount,
                                          data->durationSeconds);
    } else {
        logger().logMessage(LogLevel::ERROR, "Failed to load audio data: %s", error.c_str());
        status = audio_status::kUnreadablePrefix + error;
    }
    // Cleared on success and failure alike, so each finished job is loaded once.
    jobDone = false;
    pendingSidecarPath.clear();
    pendingAudioPath.clear();
    return status;
}

std::string AudioSession::pickUpFailedJob() {
    if (!jobFailed) return std::string();
    logger().logMessage(LogLevel::ERROR, "Async analysis failed for '%s'", pendingAudioPath.c_str());
    pendingAudioPath.clear();
    pendingSidecarPath.clear();
    jobFailed = false;
    return audio_status::kJobFailed;
}

std::string AudioSession::loadAutomatically(const std::string& value, bool& rebuildStems) {
    // Nothing happens while an analysis is held or a job runs, and the value last tried is not
    // tried again.
    if (data || jobRunning()) return std::string();
    if (value.empty() || value == filePath) return std::string();
    const bool audioFile = audio_status::isAudioFilePath(value);
    const std::string analysisPath = audio_status::analysisPathOf(value);
    if (audioFile && !audio_status::canOpenForReading(value)) {
        // filePath stays: the next render looks again.
        return audio_status::kFileNotFoundPrefix + value;
    }
    // Remembered before the attempt, so a broken file is not tried again on every render.
    filePath = value;
    // A value that is not an audio file, or whose analysis can be opened, is loaded from
    // analysisPath.
    if (!audioFile || audio_status::canOpenForReading(analysisPath)) {
        std::string error;
        if (!load(analysisPath, error)) return audio_status::kUnreadablePrefix + error;
        rebuildStems = true;
        return std::string();
    }
    // An audio file without its analysis: the tool makes one.
    startJob(value, {});
    return std::string();
}

std::vector<TargetChange> AudioSession::modulate(const ModulationInputs& inputs, AudioVisualizerData& record) {
    // Without an analysis no changes are made and the record is left untouched.
    if (!hasLoadedAnalysis()) return {};
    return processor.modulate(CachedAnalysis(*data), inputs, record);
}

void AudioSession::writeToolStatus(AudioVisualizerData& record) const {
    record.toolRunning = jobRunning() ? 1 : 0;
    record.progressCurrent = progressCurrent;
    record.progressTotal = progressTotal;
    record.toolJobKind = jobKind;
}
