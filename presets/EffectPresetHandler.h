// The preset controls of one effect instance: its name lists, the dropdowns and the handlers.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/FileDialog.h"
#include "core/Logger.h"
#include "core/ParameterValue.h"
#include "presets/PresetHost.h"

class EffectPresetHandler {
public:
    EffectPresetHandler(PresetHost& host, const std::string& bundleName);
    EffectPresetHandler(const EffectPresetHandler&) = delete;
    EffectPresetHandler& operator=(const EffectPresetHandler&) = delete;

    // The factory folder of the bundle the plug-in was loaded from (the installed folder of
    // the bundle name until this is called).
    void setFactoryPresetDirectory(const std::string& folder);
    std::string factoryPresetDirectory() const;
    std::string userPresetDirectory() const;

    // Values and their application.
    std::map<std::string, ParameterValue> collectAllParameterValues();
    void applyParameterValues(const std::map<std::string, ParameterValue>& values);
    void loadDefaultValues();

    // The handlers of the preset controls.
    bool handlePresetSave();
    bool handlePresetLoad();
    bool handlePresetDelete();
    bool handleFactoryPresetLoad();
    bool handlePresetSaveToFile();
    bool handlePresetLoadFromFile();
    void showPresetMessage(const std::string& title, const std::string& text, const std::string& icon);

    // Name lists and dropdowns.
    void populatePresetNameVectors();
    void populatePresetNamesOnce();
    // Relist and rebuild one dropdown at the user's request. False when a rebuild running on
    // another thread (a render's heal) was left to carry it out, or when called back from
    // inside a rebuild on its own thread: the dropdown is not rebuilt yet when it returns, and
    // is left on its summary line.
    bool refreshPresetList();
    bool refreshFactoryPresetList();
    // The preset part of the render-time heal: fills the name lists once and, on hosts whose
    // dropdowns the instance builds, rebuilds a dropdown whose option count is off.
    void ensureDynamicDropdownsPopulated();
    // The refresh button: rebuilds both dropdowns and shows the previous choices again.
    void refreshPresetDropdowns();
    // Rebuilds that a render was asked for by the artist and could not show (the host refused
    // its writes), carried out by the artist's next change: called once at the end of each of
    // the artist's changes, never inside a change the host sends for the plug-in's own write.
    // Each stays kept until a rebuild shows its list.
    void carryOutPendingRebuilds();

    // Whether a change of this dropdown must load nothing: the plug-in is setting it itself on
    // this thread (a host may report that change while the write is under way) or the refresh
    // button is rebuilding the lists.
    bool ignoresDropdownChange(const std::string& name) const;
    // Sets a dropdown's value as the plug-in's own change (see ignoresDropdownChange).
    void setDropdownValue(OFX::ChoiceParam& list, int value);

    std::vector<std::string> userPresetNames() const;
    std::vector<std::string> factoryPresetNames() const;
    bool factoryPresetListHidden() const { return factoryListHidden.load(); }

private:
    // Applies values; a preset's are first held to what each control can hold (see
    // heldToLimits), the definition's defaults are applied as they are.
    void applyValues(const std::map<std::string, ParameterValue>& values, bool holdToLimits);
    enum class Moment { UserAction, Render };
    enum class List { User, Factory };
    // What a thread that finds the turn taken does: skip (a render's heal: the next render
    // heals again), leave its rebuild as a request to the holder (a user's press), or go
    // without (a read of the options, which then answers from the record of what was shown).
    enum class WhenBusy { Skip, Request, Read };
    // How a rebuild ended: the dropdown shows the list, the host refused (or failed) the
    // writes, the host has no such dropdown, or it was left to another thread's rebuild (or
    // skipped inside one on this thread, or a render's skipped while another rebuild runs).
    enum class Shown { Yes, Refused, NoDropdown, Left };
    class RebuildTurn;
    class SettingScope;
    // Rebuilds one dropdown, then every one a user asked for while this rebuild ran, with this
    // moment's rules (a render writes options only). Left when it is not run on this thread
    // (see takeRebuildTurn).
    Shown rebuild(List list, Moment moment);
    // The rebuild of a user's press; when it is left to another thread, the press leaves the
    // dropdown on its summary line.
    Shown rebuildAtUsersRequest(List list);
    // Takes the one turn of the option rebuilds: every read or write of a preset dropdown's
    // options is made under it. When another thread holds it: a render's heal skips (the next
    // render heals again); a user's rebuild becomes a request that the running one carries out
    // before it gives the turn back, since the host may keep that one inside a host call until
    // this user's action ends; a read goes without. A rebuild that the running one set off on
    // its own thread skips, as it cannot wait for itself. False in all these cases.
    bool takeRebuildTurn(Moment moment, List list, WhenBusy whenBusy);
    // The next list a user asked for while the turn was held, its request taken; or false with
    // the turn given back. Both under rebuildMutex, where requests are made, so a request made
    // just as the turn is given back is either seen here or finds the turn free.
    bool nextRequestOrGiveBack(List& next);
    void giveRebuildTurn();
    void freeTurn();  // rebuildMutex held
    static const char* dropdownName(List list);
    bool& rebuildRequestedFor(List list) { return rebuildRequested[list == List::User ? 0 : 1]; }
    bool& rebuildPendingFor(List list) { return rebuildPending[list == List::User ? 0 : 1]; }
    // Carries out a request; one a render could not show is kept for the artist's next change.
    void runRequestedRebuild(List list, Moment moment);
    // A framework choice parameter from the host, or null when the host has none.
    OFX::ChoiceParam* choice(const std::string& name);
    // The rebuilds themselves, run under the turn.
    Shown rebuildList(List list, Moment moment);
    Shown rebuildUserList(Moment moment);
    Shown rebuildFactoryList(Moment moment);
    // Writes the options only when they differ from the host's; throws when the host refuses.
    void writeOptions(OFX::ChoiceParam& list, const std::vector<std::string>& options);
    // Remembers the options a dropdown shows (null: not known, after a refused write).
    // listsMutex, never across a host call.
    void recordShown(List list, const std::vector<std::string>* options);
    std::optional<std::vector<std::string>>& shownFor(List list) { return shownOptions[list == List::User ? 0 : 1]; }
    void logRebuildFailure(const char* what, const char* detail);
    // Lists a folder's presets into one of the name lists (replaced under the lock).
    std::vector<std::string> relist(const std::string& folder, std::vector<std::string>& target);
    // Shows the options (visible), and index 0 after a user's action; false when the host
    // refused, which is logged.
    bool showOptions(OFX::ChoiceParam& param, List list, const std::vector<std::string>& options, Moment moment,
                     const char* what);
    void heal(const char* name, size_t expected, Moment moment, bool user);
    // The preset a dropdown index shows: the name at index - offset, checked against the
    // option text the host shows there. Empty when the index addresses no name; `refusal`
    // gets the reason (and the rest is empty) when the host's dropdown no longer matches the
    // name lists.
    std::string listedName(OFX::ChoiceParam& param, int index, int offset, const std::vector<std::string>& names,
                           std::string& refusal);
    // The text the dropdown shows at an index: from the host under the turn, else from the
    // record of what the plug-in showed. False when neither can say; `count` then holds the
    // number of options the host shows.
    bool optionShown(OFX::ChoiceParam& param, List list, int index, std::string& text, int& count);
    // A press of the artist that cannot be carried out: the reason goes to the log at the
    // level given and to a message box, since the artist waits for something to happen.
    // Always false. Only the handlers of the controls call it, never a render.
    bool refusePress(const char* title, LogLevel level, const std::string& reason, const char* icon = "error");
    // The user preset folder; empty, with the press refused, when there is none.
    std::string userFolderOrRefuse(const char* title);
    // The message box alone (showPresetMessage also logs the text).
    void showMessageBox(const std::string& title, const std::string& text, const std::string& icon);
    // The file handlers' folder, made when missing; empty (with a message box) when unusable.
    std::string dialogFolder(const char* title, const std::string& failureText);
    // The path the dialog gave; empty (with its log line) when cancelled or unavailable.
    std::string chosenPath(const char* title, const FileDialog::FileChoice& chosen);

    PresetHost& host;
    std::string bundleName;
    std::string factoryFolder;

    // The name lists are replaced whole under this lock; nobody holds it across a host call.
    mutable std::mutex listsMutex;
    std::vector<std::string> userNames;
    std::vector<std::string> factoryNames;
    // The options each dropdown showed when this plug-in last read them under the turn or
    // wrote them; empty when not known (nothing read yet, or a write refused half-way).
    std::optional<std::vector<std::string>> shownOptions[2];

    std::atomic<bool> namesPopulated{false};
    std::atomic<bool> factoryListHidden{false};
    std::atomic<bool> refreshing{false};
    // One option rebuild at a time. A rebuild calls into the host, so no lock is held across
    // it, and nobody waits for it: the host may hold it inside a host call until another
    // thread's action ends. The turn is a flag, taken and given back under rebuildMutex, which
    // also guards the requests users made while it was taken (one per list).
    std::mutex rebuildMutex;
    bool rebuildRunning = false;
    std::thread::id rebuildOwner;
    bool rebuildRequested[2] = {false, false};
    // Requests a render could not show, kept for the artist's next change until a rebuild
    // shows the list (also rebuildMutex).
    bool rebuildPending[2] = {false, false};
    // The dropdowns the plug-in is writing right now, each with the thread that writes it.
    mutable std::mutex settingMutex;
    std::list<std::pair<std::thread::id, List>> settingNow;
    std::atomic<bool> rebuildFailureLogged{false};
};
