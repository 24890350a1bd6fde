// The audio state of one effect instance: the loaded analysis, the companion tool's job and its
// results, what each route remembers, and what the host has still to be told.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioProcessor.h"
#include "cuda/AudioVisualizerData.h"

class AudioDataCache;
class AudioToolManager;

// A list of stem names that never changes once made, so the stem choices and what each of them
// remembers can share one list instead of a copy each.
using StemNameList = std::shared_ptr<const std::vector<std::string>>;

// Nothing here calls the host: the instance reads the host first, calls these under its audio
// lock, and writes to the host afterwards. Only the tool's worker runs on another thread, and
// it touches nothing but the job's atomic flags and counters.
class AudioSession {
public:
    AudioSession();
    // Ends a running job (the tool too) before anything it reports to goes.
    ~AudioSession();
    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

    // The loaded analysis, or null.
    const AudioDataCache* analysis() const { return data.get(); }
    // The loaded analysis' stem names, or null.
    StemNameList analysisStemNames() const { return data ? dataStems : nullptr; }
    bool hasLoadedAnalysis() const;
    // Loads an analysis file into a new cache that replaces the current one; on failure the
    // analysis is dropped and error holds the loader's reason.
    bool load(const std::string& path, std::string& error);
    void dropAnalysis();

    // Starts the tool on an audio file; false (and nothing changes) while a job runs.
    bool startJob(const std::string& audioPath, const std::vector<std::string>& modeArguments);
    bool jobRunning() const;
    // Ends the running job as a cancel does: it then reports a failure.
    void cancelJob();

    // The steps of the render's pick-up, in order. Each returns the status text to show, or ""
    // for none, and sets rebuildStems when the stem choices must follow a new analysis.
    std::string pickUpFinishedJob(bool& rebuildStems);
    std::string pickUpFailedJob();
    // "audio_file" as the render reads it: loads, or starts a job, once per new value.
    std::string loadAutomatically(const std::string& value, bool& rebuildStems);
    // Runs the modulation when an analysis is loaded; the record's tool fields stay as they are.
    std::vector<TargetChange> modulate(const ModulationInputs& inputs, AudioVisualizerData& record);
    void writeToolStatus(AudioVisualizerData& record) const;

    // The "audio_file" value whose analysis was last loaded or tried.
    std::string filePath;
    // The stem names every stem choice shows (null until the first rebuild all of them took).
    StemNameList stemNames;
    // The stem names each stem choice's options were built from, by slot (from 1); a slot not
    // listed has had none yet. A rebuild maps each slot's index through its own list, so a slot
    // that refused one rebuild, or took one the others refused, keeps its stem at the next.
    std::map<int, StemNameList> slotStemNames;
    // Host writes a render could not make, made by the next change action.
    bool stemRebuildPending = false;
    std::string deferredStatus;
    std::atomic<bool> refusalLogged{false};

private:
    std::unique_ptr<AudioDataCache> data;
    StemNameList dataStems;  // the stems of data, made once per load
    AudioProcessor processor;
    std::string pendingSidecarPath;
    std::string pendingAudioPath;
    int jobKind = 0;  // 1 stem extraction, 0 analysis
    std::atomic<bool> jobDone{false};
    std::atomic<bool> jobFailed{false};
    std::atomic<int> progressCurrent{0};
    std::atomic<int> progressTotal{0};
    // Declared last, so it goes first: its worker is joined before the flags it sets go.
    std::unique_ptr<AudioToolManager> toolManager;
};
