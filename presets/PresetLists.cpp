// The preset name lists of an instance and the dropdowns that show them, with the render-time heal.
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "core/Logger.h"
#include "core/ParamNames.h"
#include "presets/EffectPresetHandler.h"
#include "presets/PresetManager.h"

namespace {

constexpr char kNoFactoryPresetsOption[] = "(no presets)";

class CountScope {
public:
    explicit CountScope(std::atomic<int>& count) : count(count) { ++count; }
    ~CountScope() { --count; }
    CountScope(const CountScope&) = delete;
    CountScope& operator=(const CountScope&) = delete;

private:
    std::atomic<int>& count;
};

class FlagScope {
public:
    explicit FlagScope(std::atomic<bool>& flag) : flag(flag) { flag.store(true); }
    ~FlagScope() { flag.store(false); }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    std::atomic<bool>& flag;
};

}  // namespace

// The turn of the option rebuilds while this thread holds it, given back however the
// rebuilds end.
class EffectPresetHandler::RebuildTurn {
public:
    RebuildTurn(EffectPresetHandler& handler, Moment moment, List list)
        : handler(handler), held(handler.takeRebuildTurn(moment, list)) {}
    ~RebuildTurn() {
        if (held) handler.giveRebuildTurn();
    }
    RebuildTurn(const RebuildTurn&) = delete;
    RebuildTurn& operator=(const RebuildTurn&) = delete;
    bool acquired() const { return held; }
    // The next list asked for meanwhile; false once the turn is given back.
    bool next(List& list) {
        held = handler.nextRequestOrGiveBack(list);
        return held;
    }

private:
    EffectPresetHandler& handler;
    bool held;
};

bool EffectPresetHandler::takeRebuildTurn(Moment moment, List list) {
    Logger* log = Logger::getInstance();
    const char* name = dropdownName(list);
    std::lock_guard<std::mutex> lock(rebuildMutex);
    if (!rebuildRunning) {
        rebuildRunning = true;
        rebuildOwner = std::this_thread::get_id();
        return true;
    }
    // A host that calls back into the plug-in from inside a rebuild does so on the rebuild's
    // own thread. Left as a request, a host calling back at every option write would keep the
    // running rebuild going round.
    if (rebuildOwner == std::this_thread::get_id()) {
        log->logMessage(LogLevel::DEBUG, "%s rebuild skipped: called back from inside the running one", name);
        return false;
    }
    if (moment == Moment::UserAction) {
        rebuildRequestedFor(list) = true;
        log->logMessage(LogLevel::DEBUG, "%s rebuild left to the running one", name);
        return false;
    }
    log->logMessage(LogLevel::DEBUG, "%s rebuild skipped: another rebuild is running", name);
    return false;
}

bool EffectPresetHandler::nextRequestOrGiveBack(List& next) {
    std::lock_guard<std::mutex> lock(rebuildMutex);
    for (List list : {List::User, List::Factory}) {
        bool& requested = rebuildRequestedFor(list);
        if (!requested) continue;
        requested = false;
        next = list;
        return true;
    }
    freeTurn();
    return false;
}

void EffectPresetHandler::giveRebuildTurn() {
    // Only when the rebuilds are left by an exception: requests still open stay for the next
    // rebuild to carry out.
    std::lock_guard<std::mutex> lock(rebuildMutex);
    freeTurn();
}

void EffectPresetHandler::freeTurn() {
    rebuildRunning = false;
    rebuildOwner = std::thread::id();
}

const char* EffectPresetHandler::dropdownName(List list) {
    return list == List::User ? kParamPresetList : kParamFactoryPresetList;
}

bool EffectPresetHandler::rebuild(List list, Moment moment) {
    RebuildTurn turn(*this, moment, list);
    if (!turn.acquired()) return false;
    // The requests made meanwhile are carried out even when this rebuild fails: nothing else
    // may come to them (a render rebuilds only a dropdown whose option count is off).
    std::exception_ptr failure;
    try {
        rebuildList(list, moment);
    } catch (...) {
        failure = std::current_exception();
    }
    List requested = list;
    while (turn.next(requested)) runRequestedRebuild(requested, moment);
    if (failure) std::rethrow_exception(failure);
    return true;
}

bool EffectPresetHandler::rebuildAtUsersRequest(List list) {
    if (rebuild(list, Moment::UserAction)) return true;
    // Left to a rebuild running elsewhere (or skipped inside one), which writes options only:
    // the index the dropdown holds would name another preset once the list changes under it
    // (the neighbour of a deleted one). The artist's own action selects the summary line,
    // index 0 in every list.
    if (OFX::ChoiceParam* dropdown = choice(dropdownName(list))) {
        if (dropdown->getValue() != 0) setDropdownValue(*dropdown, 0);
    }
    return false;
}

void EffectPresetHandler::runRequestedRebuild(List list, Moment moment) {
    Logger* log = Logger::getInstance();
    const char* name = dropdownName(list);
    log->logMessage(LogLevel::DEBUG, "%s rebuild asked for meanwhile runs now", name);
    // The request's own caller has returned: a failure is this rebuild's to log.
    try {
        rebuildList(list, moment);
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "%s rebuild asked for meanwhile failed: %s", name, e.what());
    } catch (...) {
        log->logMessage(LogLevel::ERROR, "%s rebuild asked for meanwhile failed (unknown)", name);
    }
}

void EffectPresetHandler::rebuildList(List list, Moment moment) {
    if (list == List::User) rebuildUserList(moment);
    else rebuildFactoryList(moment);
}

EffectPresetHandler::EffectPresetHandler(PresetHost& host, const std::string& bundleName)
    : host(host), bundleName(bundleName), factoryFolder(PresetManager::getFactoryPresetDirectory(bundleName)) {}

void EffectPresetHandler::setFactoryPresetDirectory(const std::string& folder) {
    std::lock_guard<std::mutex> lock(listsMutex);
    factoryFolder = folder;
}

std::string EffectPresetHandler::factoryPresetDirectory() const {
    std::lock_guard<std::mutex> lock(listsMutex);
    return factoryFolder;
}

std::string EffectPresetHandler::userPresetDirectory() const {
    return PresetManager::getUserPresetDirectory(host.presetDefinition().getPersistentName());
}

std::vector<std::string> EffectPresetHandler::userPresetNames() const {
    std::lock_guard<std::mutex> lock(listsMutex);
    return userNames;
}

std::vector<std::string> EffectPresetHandler::factoryPresetNames() const {
    std::lock_guard<std::mutex> lock(listsMutex);
    return factoryNames;
}

OFX::ChoiceParam* EffectPresetHandler::choice(const std::string& name) {
    OFX::ImageEffect& effect = host.presetEffect();
    return effect.paramExists(name) ? effect.fetchChoiceParam(name) : nullptr;
}

bool EffectPresetHandler::ignoresDropdownChange(const std::string& name) const {
    if (refreshing.load()) return true;
    if (name == kParamPresetList) return settingUserList.load() > 0;
    if (name == kParamFactoryPresetList) return settingFactoryList.load() > 0;
    return false;
}

void EffectPresetHandler::setDropdownValue(OFX::ChoiceParam& list, int value) {
    CountScope setting(list.getName() == kParamPresetList ? settingUserList : settingFactoryList);
    list.setValue(value);
}

void EffectPresetHandler::populatePresetNameVectors() {
    std::vector<std::string> user = PresetManager::listPresetNames(userPresetDirectory());
    std::vector<std::string> factory = PresetManager::listPresetNames(factoryPresetDirectory());
    const size_t userCount = user.size();
    const size_t factoryCount = factory.size();
    {
        std::lock_guard<std::mutex> lock(listsMutex);
        userNames.swap(user);
        factoryNames.swap(factory);
    }
    Logger::getInstance()->logMessage(LogLevel::INFO, "Preset name vectors populated: %zu user, %zu factory",
                                      userCount, factoryCount);
}

void EffectPresetHandler::populatePresetNamesOnce() {
    if (namesPopulated.load()) return;
    populatePresetNameVectors();
    namesPopulated.store(true);
}

bool EffectPresetHandler::refreshPresetList() { return rebuildAtUsersRequest(List::User); }

bool EffectPresetHandler::refreshFactoryPresetList() { return rebuildAtUsersRequest(List::Factory); }

void EffectPresetHandler::writeOptions(OFX::ChoiceParam& list, const std::vector<std::string>& options) {
    bool same = list.getNOptions() == static_cast<int>(options.size());
    for (size_t i = 0; same && i < options.size(); ++i) {
        std::string shown;
        same = list.getOption(static_cast<int>(i), shown) && shown == options[i];
    }
    if (same) return;
    list.resetOptions();
    for (const std::string& option : options) list.appendOption(option, std::string());
}

void EffectPresetHandler::logRebuildFailure(const char* what, const char* detail) {
    // Hosts that refuse these writes refuse them at every render; one ERROR line says so.
    const bool first = !rebuildFailureLogged.exchange(true);
    Logger::getInstance()->logMessage(first ? LogLevel::ERROR : LogLevel::DEBUG,
                                      "Failed to update %s UI (host may not support dynamic choice options): %s", what,
                                      detail);
}

std::vector<std::string> EffectPresetHandler::relist(const std::string& folder, std::vector<std::string>& target) {
    std::vector<std::string> names = PresetManager::listPresetNames(folder);
    std::lock_guard<std::mutex> lock(listsMutex);
    target = names;
    return names;
}

bool EffectPresetHandler::showOptions(OFX::ChoiceParam& list, const std::vector<std::string>& options, Moment moment,
                                      const char* what) {
    try {
        if (list.getIsSecret()) list.setIsSecret(false);
        writeOptions(list, options);
        // A render never sets values: the host would render again for the change.
        if (moment == Moment::UserAction && list.getValue() != 0) list.setValue(0);
        return true;
    } catch (const std::exception& e) {
        logRebuildFailure(what, e.what());
    } catch (...) {
        logRebuildFailure(what, "unknown exception");
    }
    return false;
}

// The names are listed under the turn, so the options written are those of the names kept.
void EffectPresetHandler::rebuildUserList(Moment moment) {
    Logger* log = Logger::getInstance();
    const std::string folder = userPresetDirectory();
    const std::vector<std::string> names = relist(folder, userNames);
    const size_t count = names.size();
    log->logMessage(LogLevel::INFO, "Found %zu presets in %s", count, folder.c_str());
    OFX::ChoiceParam* list = choice(kParamPresetList);
    if (!list) {
        log->logMessage(LogLevel::ERROR, "preset_list parameter not found");
        return;
    }
    CountScope setting(settingUserList);
    if (showOptions(*list, userPresetOptions(names), moment, "preset list")) {
        log->logMessage(LogLevel::INFO, "Preset list UI updated with %zu presets", count);
    }
    log->logMessage(LogLevel::INFO, "Preset list refreshed: %zu presets found", count);
}

void EffectPresetHandler::rebuildFactoryList(Moment moment) {
    Logger* log = Logger::getInstance();
    const std::string folder = factoryPresetDirectory();
    const std::vector<std::string> names = relist(folder, factoryNames);
    const size_t count = names.size();
    log->logMessage(LogLevel::INFO, "Found %zu factory presets in %s", count, folder.c_str());
    OFX::ChoiceParam* list = choice(kParamFactoryPresetList);
    if (!list) {
        log->logMessage(LogLevel::ERROR, "factory_preset_list parameter not found");
        return;
    }
    CountScope setting(settingFactoryList);
    if (count == 0) {
        try {
            writeOptions(*list, {kNoFactoryPresetsOption});
            if (!list->getIsSecret()) list->setIsSecret(true);
        } catch (const std::exception&) {
            // Hidden or not, an empty list loads nothing.
        }
        factoryListHidden.store(true);
        log->logMessage(LogLevel::INFO, "No factory presets found - hiding dropdown");
        return;
    }
    factoryListHidden.store(false);
    std::vector<std::string> options{presetSummaryOption(count)};
    options.insert(options.end(), names.begin(), names.end());
    if (showOptions(*list, options, moment, "factory preset list")) {
        log->logMessage(LogLevel::INFO, "Factory preset list UI updated with %zu presets", count);
    }
    log->logMessage(LogLevel::INFO, "Factory preset list refreshed: %zu presets found", count);
}

void EffectPresetHandler::heal(const char* name, size_t expected, Moment moment, bool user) {
    Logger* log = Logger::getInstance();
    try {
        OFX::ChoiceParam* list = choice(name);
        if (!list) return;
        const int actual = list->getNOptions();
        if (actual == static_cast<int>(expected)) return;
        log->logMessage(LogLevel::INFO, "'%s' option count %d != expected %d — rebuilding (host wipe/stale)", name,
                        actual, static_cast<int>(expected));
        rebuild(user ? List::User : List::Factory, moment);
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "heal '%s' threw: %s", name, e.what());
    } catch (...) {
        log->logMessage(LogLevel::ERROR, "heal '%s' threw (unknown)", name);
    }
}

void EffectPresetHandler::ensureDynamicDropdownsPopulated() {
    populatePresetNamesOnce();
    if (host.presetHostCapabilities().presetPrePop) return;
    heal(kParamPresetList, userPresetNames().size() + 2, Moment::Render, true);
    if (!factoryListHidden.load()) heal(kParamFactoryPresetList, factoryPresetNames().size() + 1, Moment::Render, false);
}

void EffectPresetHandler::refreshPresetDropdowns() {
    OFX::ChoiceParam* userList = choice(kParamPresetList);
    OFX::ChoiceParam* factoryList = choice(kParamFactoryPresetList);
    const int userIndex = userList ? userList->getValue() : 0;
    const int factoryIndex = factoryList ? factoryList->getValue() : 0;
    // The rebuild changes the dropdowns' options and values; those changes come back as
    // change events that must not load anything.
    FlagScope rebuilding(refreshing);
    const bool userRebuilt = refreshPresetList();
    const bool factoryRebuilt = refreshFactoryPresetList();
    for (OFX::ChoiceParam* list : {userList, factoryList}) {
        // A rebuild left to another thread left its dropdown on the summary line.
        if (!list || !(list == userList ? userRebuilt : factoryRebuilt)) continue;
        const int index = list == userList ? userIndex : factoryIndex;
        const int restored = index >= 0 && index < list->getNOptions() ? index : 0;
        if (list->getValue() != restored) setDropdownValue(*list, restored);
    }
}

std::string EffectPresetHandler::listedName(OFX::ChoiceParam& list, int index, int offset,
                                            const std::vector<std::string>& names, std::string& refusal) {
    refusal.clear();
    if (index < offset || index - offset >= static_cast<int>(names.size())) return std::string();
    const std::string& name = names[static_cast<size_t>(index - offset)];
    std::string shown;
    bool differs = false;
    if (list.getOption(index, shown)) {
        differs = shown != name;
    } else {
        // The host cannot say what it shows there; a list of another length shows other names.
        differs = list.getNOptions() != static_cast<int>(names.size()) + offset;
    }
    if (!differs) return name;
    refusal = "'" + list.getName() + "' shows something else at index " + std::to_string(index) + " than preset '" +
              name + "' - refresh the presets and choose again";
    return std::string();
}
