// The texts the audio controls show in "audio_status", and how a chosen file is classified.
#pragma once

#include <string>

namespace audio_status {

constexpr char kAlreadyRunning[] = "Analysis already running — please wait...";
constexpr char kUnreadablePrefix[] = "Audio analysis unreadable: ";
constexpr char kJobFailed[] = "Analysis failed — check log";
constexpr char kFileNotFoundPrefix[] = "Audio file not found: ";

// "Loaded: %d channels, %.1fs", or "Loaded: %d stems x %d channels, %.1fs" with 2 stems or
// more; the seconds are written with a '.' whatever the process locale.
std::string loadedText(int stems, int channels, double seconds);

// The value without trailing blanks, line feeds and carriage returns.
std::string trimTrailing(const std::string& value);

// True when the path's extension (after its last '.', compared in lower case) names an audio
// file, whose analysis is its sidecar; anything else is taken to be an analysis file itself.
bool isAudioFilePath(const std::string& path);

// The analysis file of a chosen value: an audio file's sidecar, else the value itself.
std::string analysisPathOf(const std::string& value);

// The file can be opened for reading (a FIFO does not block the check).
bool canOpenForReading(const std::string& path);

}  // namespace audio_status
