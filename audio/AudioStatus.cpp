/*
 * Builds the status texts the audio controls show and decides which file holds a chosen value's
 * analysis: a path with an audio extension maps to its sidecar through companionPath, and any
 * other path is used as it stands.
 */
#include "audio/AudioStatus.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <charconv>

#include "audio/AudioSidecarFormat.h"

namespace audio_status {

namespace {

std::string oneDecimal(double seconds) {
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("0.0");
}

}  // namespace

std::string loadedText(int stems, int channels, double seconds) {
    const std::string duration = oneDecimal(seconds) + "s";
    // Zero, one or a negative stem count takes the short form; (4, 2, 12.34) gives "Loaded: 4
    // stems x 2 channels, 12.3s".
    if (stems >= 2) {
        return "Loaded: " + std::to_string(stems) + " stems x " + std::to_string(channels) + " channels, " + duration;
    }
    return "Loaded: " + std::to_string(channels) + " channels, " + duration;
}

std::string trimTrailing(const std::string& value) {
    // Tabs are kept; a value of only blanks and line ends becomes empty.
    const size_t end = value.find_last_not_of(" \n\r");
    return end == std::string::npos ? std::string() : value.substr(0, end + 1);
}

bool isAudioFilePath(const std::string& path) {
    const size_t dot = path.rfind('.');
    // Without a '.', the whole path is compared, so a bare "wav" counts as audio.
    std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* audio : {"wav", "mp3", "flac", "aac", "ogg", "m4a", "wma"}) {
        if (extension == audio) return true;
    }
    return false;
}

std::string analysisPathOf(const std::string& value) {
    return isAudioFilePath(value) ? companionPath(value) : value;
}

bool canOpenForReading(const std::string& path) {
    // The descriptor is only opened and closed again; nothing is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace audio_status
