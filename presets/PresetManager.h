// Preset files: the XML format, the user and factory folders, and the file operations on them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/ParameterValue.h"
#include "core/XMLEffectDefinition.h"

// A class of static operations: presets are plain files, and every caller (the describe-time
// dropdowns, the instance's controls) works on paths it names itself.
class PresetManager {
public:
    enum PresetLoadStatus { LoadOk = 0, LoadUnreadable = 1, LoadNotXml = 2, LoadNoPresetRoot = 3, LoadEmpty = 4 };

    // Writes the preset so that the previous file at `path` survives any failure: the text goes
    // to a new temporary file in the same folder, which is synced and then renamed onto `path`.
    static bool savePreset(const std::string& path, const std::string& effectName, const std::string& version,
                           const std::map<std::string, ParameterValue>& values, const XMLEffectDefinition& definition);
    // The XML text savePreset writes (without the file steps).
    static std::string presetDocumentText(const std::string& effectName, const std::string& version,
                                          const std::map<std::string, ParameterValue>& values,
                                          const XMLEffectDefinition& definition);
    // Reads only a regular file of bounded size, opened without blocking (a FIFO or a device
    // named as a preset must not hang the host).
    static std::map<std::string, ParameterValue> loadPreset(const std::string& path, std::string& effectName,
                                                            std::string& version, PresetLoadStatus* status = nullptr);
    static std::map<std::string, ParameterValue> loadPresetFromString(const std::string& xml, std::string& effectName,
                                                                      std::string& version,
                                                                      PresetLoadStatus* status = nullptr);
    static const char* presetLoadStatusMessage(int status);
    static bool effectNameMatches(const std::string& presetEffect, const std::string& definitionName,
                                  const std::string& persistentName);

    // The user's preset folder of an effect: HOME (when set and absolute, else the home folder
    // of the user's password entry) + "/.config/tessaryvfx/presets/" + the persistent name.
    // Empty when neither gives an absolute folder: there are then no user presets.
    static std::string getUserPresetDirectory(const std::string& persistentName);
    // Why getUserPresetDirectory gave no folder, for the user's message.
    static const char* noUserPresetDirectoryReason();
    // The factory preset folder of an installed bundle, under /usr/OFX/Plugins.
    static std::string getFactoryPresetDirectory(const std::string& bundleName);
    // The factory preset folder of the bundle the plug-in was loaded from. Hosts give either the
    // bundle folder or the binary inside it: the path component ending in ".ofx.bundle" names
    // the bundle. Without one, the installed folder of the bundle name.
    static std::string factoryPresetDirectoryFor(const std::string& pluginFilePath, const std::string& bundleName);

    static bool ensureDirectoryExists(const std::string& path);
    static bool isDirectory(const std::string& path);
    static bool createDirectoryRecursive(const std::string& path);
    static std::string getCurrentTimestamp();
    static std::string getTypeString(const std::string& definitionType);
    static std::vector<std::string> splitString(const std::string& text, char separator);
    static bool fileExists(const std::string& path);
    static std::vector<std::string> listDirectory(const std::string& folder);
    static bool endsWith(const std::string& text, const std::string& suffix);

    // The preset names of a folder: regular files whose names end in ".xml" (case-sensitive),
    // without it, that are valid preset names, sorted byte-wise. Empty for a missing folder.
    static std::vector<std::string> listPresetNames(const std::string& folder);
    // Why a name cannot be a preset's file name, or the empty text when it can. A name becomes
    // a path: separators, "." and "..", a leading dot, control characters and names over 250
    // bytes are refused.
    static std::string presetNameProblem(const std::string& name);
    // Removes folder/name.xml when name is a preset of the folder right now and the file is a
    // regular file; false (with an ERROR line) otherwise.
    static bool deletePreset(const std::string& folder, const std::string& name);

    // Test hook: makes the next writes fail at one step, so tests can show that a failed write
    // keeps the previous preset. Never set by the plug-in itself.
    enum class WriteFault { None, TemporaryFile, Rename };
    static void injectWriteFault(WriteFault fault);
    // Test hook: the user account's home folder is `folder` (the empty text: the account names
    // none) until restoreAccountHome, so tests reach the folder a missing or relative HOME
    // falls back to without touching the real one. Never called by the plug-in itself.
    static void injectAccountHome(const std::string& folder);
    static void restoreAccountHome();
};

// The "Select from N presets" summary option of the preset dropdowns.
std::string presetSummaryOption(size_t count);

// The first option of "My Presets" when the folder holds no preset.
constexpr char kNoUserPresetsOption[] = "(no presets found)";
// The options of "My Presets", at describe time and when rebuilt: the summary (or the
// empty-folder line), ">> Load Defaults <<", then the names, so a name's index is its
// position + 2 wherever the list was built.
std::vector<std::string> userPresetOptions(const std::vector<std::string>& names);
