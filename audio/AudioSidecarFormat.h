// The analysis sidecar that the companion tool writes next to an audio file: naming and reading.
#pragma once

#include <string>

// The tool obscures a compressed payload with this key (byte i with key byte i mod 16).
// It keeps casual readers from the analysis, nothing more: it protects nothing, and it
// must stay the tool's value or no sidecar of the tool can be read.
inline constexpr unsigned char kObscureKey[16] = {0x54, 0x59, 0x52, 0x4E, 0x2D, 0x51, 0x75, 0x6F,
                                                  0x72, 0x76, 0x65, 0x6C, 0x2D, 0x41, 0x75, 0x64};

// The sidecar of an audio file: the path up to its last '.' (or the whole path when it
// has none) followed by ".tessary_audio".
std::string companionPath(const std::string& audioPath);

// Reads the file at path and puts its analysis JSON text into json. A file that starts
// with "TQB1" is unwrapped (checked, de-obscured and decompressed as its header says);
// any other file is taken as the JSON text itself. On failure returns false, leaves json
// empty and puts the reason into error.
bool decodeSidecarToJsonString(const std::string& path, std::string& json, std::string& error);
