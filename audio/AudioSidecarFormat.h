// The analysis sidecar that the companion tool writes next to an audio file: naming and reading.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

// The tool obscures a compressed payload with this key (byte i with key byte i mod 16).
// It keeps casual readers from the analysis, nothing more: it protects nothing, and it
// must stay the tool's value or no sidecar of the tool can be read.
inline constexpr unsigned char kObscureKey[16] = {0x54, 0x59, 0x52, 0x4E, 0x2D, 0x51, 0x75, 0x6F,
                                                  0x72, 0x76, 0x65, 0x6C, 0x2D, 0x41, 0x75, 0x64};

// What one analysis may hold. A ten-minute song at 43 frames per second with 24 channels and
// 8 stems is about 5 million numbers; these bounds leave room for a little over twice that, and
// keep a hostile file from costing more memory than such an analysis would.
namespace analysis_limits {
// JSON values (numbers, strings, arrays, objects, ...) in one document.
constexpr uint64_t kMaxJsonValues = 16000000;
// Values the loaded analysis stores: its numbers, every frame padded to the channel count, and its
// texts at four bytes a value; see AudioDataCache.
constexpr uint64_t kMaxStoredValues = 16000000;
// Bytes of JSON text, in a plain file or after decompression: 16 bytes for each value, room for
// a number printed at full precision with its separator.
constexpr uint64_t kMaxTextBytes = 16 * kMaxJsonValues;
}  // namespace analysis_limits

// The sidecar of an audio file: the path up to its last '.' (or the whole path when it
// has none) followed by ".tessary_audio".
std::string companionPath(const std::string& audioPath);

// The analysis JSON text of a file, read as a stream: a file that starts with "TQB1" is checked
// (header, sizes, CRC) when opened and de-obscured and decompressed piece by piece while it is
// read, so its text never has to be held whole; any other file is the JSON text itself. Every
// size is checked before anything is allocated for it.
class AnalysisTextReader {
public:
    AnalysisTextReader();
    ~AnalysisTextReader();
    AnalysisTextReader(const AnalysisTextReader&) = delete;
    AnalysisTextReader& operator=(const AnalysisTextReader&) = delete;

    // Reads and checks the file; false with the reason in error.
    bool open(const std::string& path, std::string& error);
    // The text from its start (again, when called a second time).
    std::istream& text();
    // Reads whatever is left of the text and tells whether all of it was sound: false, with
    // the reason, when the compressed payload was damaged or its length is not the header's.
    bool finish(std::string& error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Reads the file at path and puts its analysis JSON text into json. A file that starts
// with "TQB1" is unwrapped (checked, de-obscured and decompressed as its header says);
// any other file is taken as the JSON text itself. On failure returns false, leaves json
// empty and puts the reason into error.
bool decodeSidecarToJsonString(const std::string& path, std::string& json, std::string& error);
