// The preset name lists of an instance and the dropdowns that show them, with the render-time heal.
#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/Logger.h"
#include "core/ParamNames.h"
#include "presets/EffectPresetHandler.h"
#include "presets/PresetManager.h"

namespace {

constexpr char kNoFactoryPresetsOption[] = "(no presets)";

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

// Marks one dropdown as being written by the plug-in on the calling thread for as long as it
// lives: a change the host reports on this thread meanwhile is the plug-in's own.
class EffectPresetHandler::SettingScope {
public:
    SettingScope(EffectPresetHandler& handler, List list) : handler(handler) {
        std::lock_guard<std::mutex> lock(handler.settingMutex);
        handler.settingNow.emplace_back(std::this_thread::get_id(), list);
        entry = std::prev(handler.settingNow.end());
    }
    ~SettingScope() {
        std::lock_guard<std::mutex> lock(handler.settingMutex);
        handler.settingNow.erase(entry);
    }
    SettingScope(const SettingScope&) = delete;
    SettingScope& operator=(const SettingScope&) = delete;

private:
    EffectPresetHandler& handler;
    std::list<std::pair<std::thread::id, List>>::iterator entry;
};

// The turn of the option rebuilds while this thread holds it. finish() carries out what was
// asked for meanwhile and gives the turn back; when an exception leaves first, the destructor
// gives it back and the requests stay for the next holder.
class EffectPresetHandler::RebuildTurn {
public:
    RebuildTurn(EffectPresetHandler& handler, Moment moment, List list, WhenBusy whenBusy)
        : handler(handler), moment(moment), held(handler.takeRebuildTurn(moment, list, whenBusy)) {}
    ~RebuildTurn() {
        if (held) handler.giveRebuildTurn();
    }
    RebuildTurn(const RebuildTurn&) = delete;
    RebuildTurn& operator=(const RebuildTurn&) = delete;
    bool acquired() const { return held; }
    // Requests are looked for again after each one carried out, so a press made while an
    // earlier one runs is carried out too.
    void finish() {
        List requested = List::User;
        while (held && (held = handler.nextRequestOrGiveBack(requested))) handler.runRequestedRebuild(requested, moment);
    }

private:
    EffectPresetHandler& handler;
    Moment moment;
    bool held;
};

bool EffectPresetHandler::takeRebuildTurn(Moment moment, List list, WhenBusy whenBusy) {
    Logger* log = Logger::getInstance();
    const char* name = dropdownName(list);
    std::lock_guard<std::mutex> lock(rebuildMutex);
    if (!rebuildRunning) {
        rebuildRunning = true;
        rebuildOwner = std::this_thread::get_id();
        return true;
    }
    if (whenBusy == WhenBusy::Read) return false;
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

EffectPresetHandler::Shown EffectPresetHandler::rebuild(List list, Moment moment) {
    RebuildTurn turn(*this, moment, list, moment == Moment::UserAction ? WhenBusy::Request : WhenBusy::Skip);
    if (!turn.acquired()) return Shown::Left;
    // The requests made meanwhile are carried out even when this rebuild fails: nothing else
    // may come to them (a render rebuilds only a dropdown whose option count is off).
    std::exception_ptr failure;
    Shown shown = Shown::Refused;
    try {
        shown = rebuildList(list, moment);
    } catch (...) {
        failure = std::current_exception();
    }
    turn.finish();
    if (failure) std::rethrow_exception(failure);
    return shown;
}

EffectPresetHandler::Shown EffectPresetHandler::rebuildAtUsersRequest(List list) {
    const Shown shown = rebuild(list, Moment::UserAction);
    if (shown != Shown::Left) return shown;
    // Left to a rebuild running elsewhere (or skipped inside one), which writes options only:
    // the index the dropdown holds would name another preset once the list changes under it
    // (the neighbour of a deleted one). The artist's own action selects the summary line,
    // index 0 in every list.
    if (OFX::ChoiceParam* dropdown = choice(dropdownName(list))) {
        if (dropdown->getValue() != 0) setDropdownValue(*dropdown, 0);
    }
    return shown;
}

void EffectPresetHandler::runRequestedRebuild(List list, Moment moment) {
    Logger* log = Logger::getInstance();
    const char* name = dropdownName(list);
    log->logMessage(LogLevel::DEBUG, "%s rebuild asked for meanwhile runs now", name);
    // The request's own caller has returned: a failure is this rebuild's to log.
    bool shown = false;
    try {
        shown = rebuildList(list, moment) != Shown::Refused;
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "%s rebuild asked for meanwhile failed: %s", name, e.what());
    } catch (...) {
        log->logMessage(LogLevel::ERROR, "%s rebuild asked for meanwhile failed (unknown)", name);
    }
    if (shown || moment != Moment::Render) return;
    // Hosts may refuse a render's option writes and take the same writes in the artist's
    // changes: the artist's request is not lost but kept for the next change.
    std::lock_guard<std::mutex> lock(rebuildMutex);
    rebuildPendingFor(list) = true;
    log->logMessage(LogLevel::DEBUG, "%s rebuild asked for meanwhile is kept for the next change", name);
}

void EffectPresetHandler::carryOutPendingRebuilds() {
    for (List list : {List::User, List::Factory}) {
        {
            std::lock_guard<std::mutex> lock(rebuildMutex);
            if (!rebuildPendingFor(list)) continue;
        }
        Logger* log = Logger::getInstance();
        const char* name = dropdownName(list);
        log->logMessage(LogLevel::DEBUG, "%s: carrying out the rebuild a render could not show", name);
        // The request stays kept until a rebuild shows the list, which forgets it (see
        // rebuildList): refused again, skipped inside a rebuild this thread is running, or
        // failed, it is carried out by a later change; left to a render, it is that render's
        // request too.
        try {
            rebuildAtUsersRequest(list);
        } catch (const std::exception& e) {
            log->logMessage(LogLevel::ERROR, "%s rebuild kept for this change failed: %s", name, e.what());
        } catch (...) {
            log->logMessage(LogLevel::ERROR, "%s rebuild kept for this change failed (unknown)", name);
        }
    }
}

EffectPresetHandler::Shown EffectPresetHandler::rebuildList(List list, Moment moment) {
    const Shown shown = list == List::User ? rebuildUserList(moment) : rebuildFactoryList(moment);
    if (shown == Shown::Yes || shown == Shown::NoDropdown) {
        // Whatever showed it, the list on disk is on the host now (or there is nothing to show
        // it in).
        std::lock_guard<std::mutex> lock(rebuildMutex);
        rebuildPendingFor(list) = false;
    }
    return shown;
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
    const bool user = name == kParamPresetList;
    if (!user && name != kParamFactoryPresetList) return false;
    const List list = user ? List::User : List::Factory;
    // Only this thread's own writes: a render rebuilding the options meanwhile on its thread
    // does not make the artist's pick on another thread the plug-in's.
    std::lock_guard<std::mutex> lock(settingMutex);
    for (const auto& setting : settingNow) {
        if (setting.first == std::this_thread::get_id() && setting.second == list) return true;
    }
    return false;
}

void EffectPresetHandler::setDropdownValue(OFX::ChoiceParam& list, int value) {
    SettingScope setting(*this, list.getName() == kParamPresetList ? List::User : List::Factory);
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

bool EffectPresetHandler::refreshPresetList() { return rebuildAtUsersRequest(List::User) != Shown::Left; }

bool EffectPresetHandler::refreshFactoryPresetList() { return rebuildAtUsersRequest(List::Factory) != Shown::Left; }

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

void EffectPresetHandler::recordShown(List list, const std::vector<std::string>* options) {
    std::lock_guard<std::mutex> lock(listsMutex);
    std::optional<std::vector<std::string>>& record = shownFor(list);
    if (options) record = *options;
    else record.reset();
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

bool EffectPresetHandler::showOptions(OFX::ChoiceParam& param, List list, const std::vector<std::string>& options,
                                      Moment moment, const char* what) {
    try {
        if (param.getIsSecret()) param.setIsSecret(false);
        writeOptions(param, options);
        recordShown(list, &options);
        // A render never sets values: the host would render again for the change.
        if (moment == Moment::UserAction && param.getValue() != 0) param.setValue(0);
        return true;
    } catch (const std::exception& e) {
        logRebuildFailure(what, e.what());
    } catch (...) {
        logRebuildFailure(what, "unknown exception");
    }
    // What the host shows after a refused or half-made rebuild is not known.
    recordShown(list, nullptr);
    return false;
}

// The names are listed under the turn, so the options written are those of the names kept.
EffectPresetHandler::Shown EffectPresetHandler::rebuildUserList(Moment moment) {
    Logger* log = Logger::getInstance();
    const std::string folder = userPresetDirectory();
    const std::vector<std::string> names = relist(folder, userNames);
    const size_t count = names.size();
    log->logMessage(LogLevel::INFO, "Found %zu presets in %s", count, folder.c_str());
    OFX::ChoiceParam* param = choice(kParamPresetList);
    if (!param) {
        log->logMessage(LogLevel::ERROR, "preset_list parameter not found");
        return Shown::NoDropdown;
    }
    SettingScope setting(*this, List::User);
    const bool shown = showOptions(*param, List::User, userPresetOptions(names), moment, "preset list");
    if (shown) log->logMessage(LogLevel::INFO, "Preset list UI updated with %zu presets", count);
    log->logMessage(LogLevel::INFO, "Preset list refreshed: %zu presets found", count);
    return shown ? Shown::Yes : Shown::Refused;
}

EffectPresetHandler::Shown EffectPresetHandler::rebuildFactoryList(Moment moment) {
    Logger* log = Logger::getInstance();
    const std::string folder = factoryPresetDirectory();
    const std::vector<std::string> names = relist(folder, factoryNames);
    const size_t count = names.size();
    log->logMessage(LogLevel::INFO, "Found %zu factory presets in %s", count, folder.c_str());
    OFX::ChoiceParam* param = choice(kParamFactoryPresetList);
    if (!param) {
        log->logMessage(LogLevel::ERROR, "factory_preset_list parameter not found");
        return Shown::NoDropdown;
    }
    SettingScope setting(*this, List::Factory);
    if (count == 0) {
        const std::vector<std::string> none{kNoFactoryPresetsOption};
        bool shown = true;
        try {
            writeOptions(*param, none);
            recordShown(List::Factory, &none);
            if (!param->getIsSecret()) param->setIsSecret(true);
        } catch (const std::exception& e) {
            // The factory presets are gone either way, so nothing loads; but the host may still
            // show their names, so the rebuild counts as refused, and an artist's request for
            // it is kept like any other.
            log->logMessage(LogLevel::DEBUG, "Could not hide the factory preset list: %s", e.what());
            recordShown(List::Factory, nullptr);
            shown = false;
        }
        factoryListHidden.store(true);
        log->logMessage(LogLevel::INFO, "No factory presets found - hiding dropdown");
        return shown ? Shown::Yes : Shown::Refused;
    }
    factoryListHidden.store(false);
    std::vector<std::string> options{presetSummaryOption(count)};
    options.insert(options.end(), names.begin(), names.end());
    const bool shown = showOptions(*param, List::Factory, options, moment, "factory preset list");
    if (shown) log->logMessage(LogLevel::INFO, "Factory preset list UI updated with %zu presets", count);
    log->logMessage(LogLevel::INFO, "Factory preset list refreshed: %zu presets found", count);
    return shown ? Shown::Yes : Shown::Refused;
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

bool EffectPresetHandler::optionShown(OFX::ChoiceParam& param, List list, int index, std::string& text, int& count) {
    // A text the host hands over points into its own storage, which a rebuild on another
    // thread may free: texts are read under the turn. Counts are plain numbers.
    RebuildTurn turn(*this, Moment::UserAction, list, WhenBusy::Read);
    if (turn.acquired()) {
        std::exception_ptr failure;
        bool known = false;
        try {
            // The whole list, so that a render rebuilding it later can be answered from it.
            count = param.getNOptions();
            std::vector<std::string> options(static_cast<size_t>(std::max(count, 0)));
            known = true;
            for (int i = 0; known && i < count; ++i) known = param.getOption(i, options[static_cast<size_t>(i)]);
            recordShown(list, known ? &options : nullptr);
            if (known) text = index >= 0 && index < count ? options[static_cast<size_t>(index)] : std::string();
        } catch (...) {
            failure = std::current_exception();
        }
        turn.finish();
        if (failure) std::rethrow_exception(failure);
        return known;
    }
    // A render is rebuilding this dropdown right now: the artist chose from what was shown
    // before, which the plug-in recorded when it last read or wrote the options.
    {
        std::lock_guard<std::mutex> lock(listsMutex);
        const std::optional<std::vector<std::string>>& record = shownFor(list);
        if (record) {
            text = index >= 0 && index < static_cast<int>(record->size()) ? (*record)[static_cast<size_t>(index)]
                                                                          : std::string();
            return true;
        }
    }
    count = param.getNOptions();
    return false;
}

std::string EffectPresetHandler::listedName(OFX::ChoiceParam& param, int index, int offset,
                                            const std::vector<std::string>& names, std::string& refusal) {
    refusal.clear();
    if (index < offset || index - offset >= static_cast<int>(names.size())) return std::string();
    const std::string& name = names[static_cast<size_t>(index - offset)];
    const List list = param.getName() == kParamPresetList ? List::User : List::Factory;
    std::string shown;
    int count = -1;
    bool differs = false;
    if (optionShown(param, list, index, shown, count)) {
        differs = shown != name;
    } else {
        // The host cannot say what it shows there; a list of another length shows other names.
        differs = count != static_cast<int>(names.size()) + offset;
    }
    if (!differs) return name;
    refusal = "'" + param.getName() + "' shows something else at index " + std::to_string(index) + " than preset '" +
              name + "' - refresh the presets and choose again";
    return std::string();
}
