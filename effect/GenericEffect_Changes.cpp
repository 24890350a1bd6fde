// The instance's answer to parameter changes: web pages, preset and audio controls, and the
// accumulation flush; every other parameter goes to the support layer's default.
#include "effect/GenericEffect.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <vector>

#include "core/Logger.h"
#include "effect/URLOpener.h"
#include "core/ParamNames.h"

namespace {

// The instances whose change actions the calling thread is inside, innermost last. A host may
// answer a write of the plug-in's with a change sent from inside that write, on the writing
// thread, so one instance's changes can nest.
thread_local std::vector<const GenericEffect*> tChangesUnderWay;

class ChangeUnderWay {
public:
    explicit ChangeUnderWay(const GenericEffect* effect)
        : outermost(std::find(tChangesUnderWay.begin(), tChangesUnderWay.end(), effect) == tChangesUnderWay.end()) {
        tChangesUnderWay.push_back(effect);
    }
    ~ChangeUnderWay() { tChangesUnderWay.pop_back(); }
    ChangeUnderWay(const ChangeUnderWay&) = delete;
    ChangeUnderWay& operator=(const ChangeUnderWay&) = delete;

    const bool outermost;
};

bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (name == n) return true;
    }
    return false;
}

}  // namespace

void GenericEffect::changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) {
    Logger::getInstance()->logMessage(LogLevel::INFO, "changedParam called: paramName='%s'", paramName.c_str());
    const ChangeUnderWay change(this);
    runStemRebuildPrelude();
    dispatchChange(args, paramName);
    // Once per change of the artist's, after the change itself: a pick in a preset dropdown is
    // read against the list the artist chose from, not one rebuilt under it. A change the host
    // sends for the plug-in's own write carries nothing out: sent from inside the write, it
    // would rebuild a dropdown under a pick still to be read, and find the rebuild this thread
    // is making still running.
    if (change.outermost && args.reason != OFX::eChangePluginEdit) presets.carryOutPendingRebuilds();
}

void GenericEffect::dispatchChange(const OFX::InstanceChangedArgs& args, const std::string& paramName) {
    Logger* log = Logger::getInstance();
    if (handleWebPageButton(paramName)) return;

    try {
        if (handlePresetControl(args, paramName)) return;
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "changedParam preset handler exception for '%s': %s", paramName.c_str(),
                        e.what());
        return;
    } catch (...) {
        log->logMessage(LogLevel::ERROR, "changedParam preset handler unknown exception for '%s'", paramName.c_str());
        return;
    }

    if (isOneOf(paramName, {kParamBrowseAudioFile, kParamAudioFile, kParamExtractStems, kParamAnalyzeAudio})) {
        // An audio control used before the first render still finds its parameters.
        ensureParametersFetched();
        handleAudioControl(paramName);
        return;
    }

    if (paramName == kParamFlushCache) {
        flushAccumulation();
        return;
    }
    OFX::ImageEffect::changedParam(args, paramName);
}

bool GenericEffect::handleWebPageButton(const std::string& paramName) {
    const char* action = nullptr;
    if (paramName == kParamTutorialsButton || paramName == kParamGetHelp) {
        action = "help";
    } else if (paramName == kParamDownloadAudioTool) {
        action = "audio";
    } else {
        return false;
    }
    const std::string url = buildActionURL(action, defaultURLSettings());
    // Without a page nothing opens; the user sees no browser, nothing else happens.
    if (!url.empty()) URLOpener::openURL(url);
    return true;
}

OFX::ChoiceParam* GenericEffect::frameworkChoice(const std::string& name) {
    return paramExists(name) ? fetchChoiceParam(name) : nullptr;
}

bool GenericEffect::handlePresetControl(const OFX::InstanceChangedArgs& args, const std::string& paramName) {
    const bool dropdownControl = isOneOf(paramName, {kParamFactoryPresetList, kParamPresetList, kParamSavePreset,
                                                     kParamLoadPreset, kParamDeletePreset, kParamRefreshPresets});
    // Elsewhere the file buttons are not preset controls and reach the default handler.
    const bool fileControl = hostCapabilities.presetFileDialogs &&
                             isOneOf(paramName, {kParamSavePresetFile, kParamLoadPresetFile});
    if (!dropdownControl && !fileControl) {
        return false;
    }

    Logger* log = Logger::getInstance();
    // A preset control used before the first render still finds its parameters.
    ensureParametersFetched();

    const bool dropdown = paramName == kParamFactoryPresetList || paramName == kParamPresetList;
    if (dropdown && (args.reason != OFX::eChangeUserEdit || presets.ignoresDropdownChange(paramName))) {
        // The plug-in's own selections (after a save, a load or a rebuild) come back from the
        // host as changes too; only the user's own choice loads a preset.
        log->logMessage(LogLevel::DEBUG, "%s: change not made by the user - nothing loaded", paramName.c_str());
        return true;
    }

    if (paramName == kParamFactoryPresetList) {
        presets.populatePresetNamesOnce();
        OFX::ChoiceParam* list = frameworkChoice(kParamFactoryPresetList);
        const int index = list ? list->getValue() : 0;
        if (index > 0) {
            log->logMessage(LogLevel::INFO, "Factory preset dropdown changed to index %d - auto-loading", index);
            presets.handleFactoryPresetLoad();
        }
    } else if (paramName == kParamPresetList) {
        presets.populatePresetNamesOnce();
        OFX::ChoiceParam* list = frameworkChoice(kParamPresetList);
        const int index = list ? list->getValue() : 0;
        if (index == 1) {
            log->logMessage(LogLevel::INFO, "Load Defaults selected - resetting to XML defaults");
            presets.loadDefaultValues();
            presets.setDropdownValue(*list, 0);
            if (OFX::ChoiceParam* factory = frameworkChoice(kParamFactoryPresetList)) presets.setDropdownValue(*factory, 0);
        } else if (index > 1) {
            log->logMessage(LogLevel::INFO, "Preset dropdown changed to index %d - auto-loading", index);
            presets.handlePresetLoad();
        }
    } else if (paramName == kParamSavePreset) {
        log->logMessage(LogLevel::INFO, "Save Preset button clicked!");
        presets.handlePresetSave();
    } else if (paramName == kParamLoadPreset) {
        log->logMessage(LogLevel::INFO, "Load Preset button clicked!");
        presets.handlePresetLoad();
    } else if (paramName == kParamDeletePreset) {
        log->logMessage(LogLevel::INFO, "Delete Preset button clicked!");
        presets.handlePresetDelete();
    } else if (paramName == kParamRefreshPresets) {
        log->logMessage(LogLevel::INFO, "Refresh Presets button clicked!");
        if (!hostCapabilities.presetPrePop) refreshPresetDropdowns();
    } else if (args.reason != OFX::eChangeUserEdit) {
        // The file dialogs open only for the user's own press, never for a host replay.
        log->logMessage(LogLevel::ERROR, "%s: ignored (change reason %d is not a user edit)", paramName.c_str(),
                        static_cast<int>(args.reason));
    } else if (paramName == kParamSavePresetFile) {
        log->logMessage(LogLevel::INFO, "Save Preset... clicked");
        presets.handlePresetSaveToFile();
    } else {
        log->logMessage(LogLevel::INFO, "Load Preset... clicked");
        presets.handlePresetLoadFromFile();
    }
    return true;
}

void GenericEffect::refreshPresetDropdowns() {
    presets.refreshPresetDropdowns();
    if (definition.hasAudioReactive()) {
        if (hasLoadedAudio()) {
            rebuildStemDropdowns();
        } else {
            applyDefaultStemPlaceholders();
        }
    }
}

void GenericEffect::flushAccumulation() {
    Logger* log = Logger::getInstance();
    // A render may be running, and held inside a host call until this action ends: the
    // accumulation is forgotten by the next render rather than waited for here.
    accumulationFlushRequested.store(true);
    // Changing a parameter's value makes the host drop its cached frames.
    try {
        if (!paramExists(kParamFlushCacheCounter)) return;
        OFX::IntParam* counter = fetchIntParam(kParamFlushCacheCounter);
        const int before = counter->getValue();
        // Only the change matters; at the top of the int range the count starts again.
        const int after = before == INT_MAX ? 0 : before + 1;
        counter->setValue(after);
        log->logMessage(LogLevel::INFO,
                        "flush_cache: accum state invalidated; bumped _flush_cache_counter %d → %d (invalidates host "
                        "cache)",
                        before, after);
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "flush_cache exception: %s", e.what());
    }
}
