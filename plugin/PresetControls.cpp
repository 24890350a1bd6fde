// Preset controls defined at describe time, in the three forms the layouts call for, with the
// dropdowns filled from the preset folders as they are at that moment.
#include <exception>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "core/ParamNames.h"
#include "plugin/FrameworkControls.h"
#include "plugin/GenericEffectFactory.h"
#include "presets/PresetManager.h"

namespace {

// The file-dialog form always takes the first column of the first page.
constexpr int kPresetFileDialogColumns = 1;
constexpr char kNoFactoryPresetsOption[] = "(no factory presets)";
constexpr char kDefaultsOption[] = "Defaults";

OFX::ChoiceParamDescriptor* defineFactoryList(OFX::ImageEffectDescriptor& desc, const char* hint) {
    OFX::ChoiceParamDescriptor* list = desc.defineChoiceParam(kParamFactoryPresetList);
    setLabels(*list, "Factory Presets");
    list->setHint(hint);
    return list;
}

OFX::ChoiceParamDescriptor* defineUserList(OFX::ImageEffectDescriptor& desc) {
    OFX::ChoiceParamDescriptor* list = desc.defineChoiceParam(kParamPresetList);
    setLabels(*list, "My Presets");
    list->setHint("Select a user preset to apply it immediately");
    return list;
}

OFX::PushButtonParamDescriptor* defineButton(OFX::ImageEffectDescriptor& desc, const char* name, const char* label,
                                             const char* hint, OFX::GroupParamDescriptor& group) {
    OFX::PushButtonParamDescriptor* button = desc.definePushButtonParam(name);
    setLabels(*button, label);
    button->setHint(hint);
    button->setParent(group);
    return button;
}

// "Delete", "Save As" and "Save": the user preset controls of both dropdown forms.
void defineUserPresetControls(OFX::ImageEffectDescriptor& desc, OFX::GroupParamDescriptor& group) {
    defineButton(desc, kParamDeletePreset, "Delete", "Delete the selected preset", group);
    OFX::StringParamDescriptor* name = desc.defineStringParam(kParamPresetName);
    setLabels(*name, "Save As");
    name->setHint("Enter name for new preset (e.g., frosted_glass)");
    name->setDefault("");
    name->setParent(group);
    defineButton(desc, kParamSavePreset, "Save", "Save current parameters with the given name", group);
}

// The name of the bundle a definition path lies in: the file name without its extension.
std::string bundleNameOf(const std::string& definitionPath) {
    const size_t separator = definitionPath.find_last_of("/\\");
    std::string name = separator == std::string::npos ? definitionPath : definitionPath.substr(separator + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

void appendNames(OFX::ChoiceParamDescriptor& list, const std::vector<std::string>& names) {
    for (const std::string& name : names) list.appendOption(name, "");
}

}  // namespace

std::string GenericEffectFactory::factoryPresetFolder(OFX::ImageEffectDescriptor& desc) const {
    // The host names the bundle or the binary inside it; without a path, the installed bundle.
    const std::string pluginPath = desc.getPropertySet().propGetString(kOfxPluginPropFilePath, false);
    return PresetManager::factoryPresetDirectoryFor(pluginPath, bundleNameOf(definitionPath));
}

std::vector<std::string> GenericEffectFactory::listFactoryPresetNames(const std::string& folder) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::INFO, "  listFactoryPresetNames: scanning factory dir '%s'", folder.c_str());
    std::vector<std::string> names = PresetManager::listPresetNames(folder);
    log->logMessage(LogLevel::INFO, "  listFactoryPresetNames: %zu preset(s)", names.size());
    return names;
}

void GenericEffectFactory::prePopulatePresetChoices(OFX::ChoiceParamDescriptor& factoryChoice,
                                                    OFX::ChoiceParamDescriptor& userChoice,
                                                    const std::string& persistentName,
                                                    const std::string& factoryFolder) {
    Logger* log = Logger::getInstance();
    try {
        log->logMessage(LogLevel::INFO, "  prePopulatePresetChoices: START (effect='%s', factory='%s')",
                        persistentName.c_str(), factoryFolder.c_str());
        factoryChoice.resetOptions();
        userChoice.resetOptions();

        const std::vector<std::string> factoryNames = listFactoryPresetNames(factoryFolder);
        if (factoryNames.empty()) {
            factoryChoice.appendOption(kNoFactoryPresetsOption, "");
            // The host hides an empty factory dropdown.
            factoryChoice.setIsSecret(true);
        } else {
            factoryChoice.appendOption(presetSummaryOption(factoryNames.size()), "");
            appendNames(factoryChoice, factoryNames);
        }
        log->logMessage(LogLevel::INFO, "  Pre-populated %zu factory presets at describe time", factoryNames.size());

        const std::string userFolder = PresetManager::getUserPresetDirectory(persistentName);
        if (userFolder.empty()) log->logMessage(LogLevel::INFO, "  %s", PresetManager::noUserPresetDirectoryReason());
        log->logMessage(LogLevel::INFO, "  prePopulatePresetChoices: scanning user dir '%s'", userFolder.c_str());
        const std::vector<std::string> userNames = PresetManager::listPresetNames(userFolder);
        log->logMessage(LogLevel::INFO, "  prePopulatePresetChoices: user scan done (%zu files)", userNames.size());
        appendNames(userChoice, userPresetOptions(userNames));
        log->logMessage(LogLevel::INFO, "  Pre-populated %zu user presets at describe time", userNames.size());
        log->logMessage(LogLevel::INFO, "  prePopulatePresetChoices: DONE");
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "  prePopulatePresetChoices: EXCEPTION: %s", e.what());
    } catch (...) {
        log->logMessage(LogLevel::ERROR, "  prePopulatePresetChoices: UNKNOWN EXCEPTION");
    }
}

void GenericEffectFactory::prePopulateFactoryChoicesWithDefaults(OFX::ChoiceParamDescriptor& factoryChoice,
                                                                 const std::string& factoryFolder) {
    Logger* log = Logger::getInstance();
    try {
        factoryChoice.resetOptions();
        const std::vector<std::string> names = listFactoryPresetNames(factoryFolder);
        factoryChoice.appendOption(names.empty() ? std::string(kNoFactoryPresetsOption)
                                                 : presetSummaryOption(names.size()),
                                   "");
        factoryChoice.appendOption(kDefaultsOption, "");
        appendNames(factoryChoice, names);
        log->logMessage(LogLevel::INFO, "  Pre-populated factory dropdown (file-dialog host): Defaults + %zu preset(s)",
                        names.size());
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "  prePopulateFactoryChoicesWithDefaults: EXCEPTION: %s", e.what());
    } catch (...) {
        log->logMessage(LogLevel::ERROR, "  prePopulateFactoryChoicesWithDefaults: UNKNOWN EXCEPTION");
    }
}

void GenericEffectFactory::definePresetControlsSinglePage(OFX::ImageEffectDescriptor& desc) {
    OFX::GroupParamDescriptor* group = defineGroup(desc, kGroupPresetsHelp, "Presets & Help",
                                                   "Save and load effect presets, access documentation", false);
    OFX::ChoiceParamDescriptor* factory = defineFactoryList(desc, "Select a factory preset to apply it immediately");
    factory->appendOption(kNoFactoryPresetsOption, "");
    factory->setDefault(0);
    factory->setParent(*group);
    OFX::ChoiceParamDescriptor* user = defineUserList(desc);
    user->appendOption(kNoUserPresetsOption, "");
    user->setDefault(0);
    user->setParent(*group);
    prePopulatePresetChoices(*factory, *user, definition.getPersistentName(), factoryPresetFolder(desc));

    defineUserPresetControls(desc, *group);
    if (!hostCapabilities.presetPrePop) {
        defineButton(desc, kParamRefreshPresets, "Refresh", "Rebuild the preset and stem dropdowns if they appear empty",
                     *group);
    }
    defineButton(desc, kParamTutorialsButton, kHelpLabel, kHelpHint, *group);
    Logger::getInstance()->logMessage(LogLevel::INFO, "✓ Presets & Help section added");
}

void GenericEffectFactory::definePresetControlsPaged(OFX::ImageEffectDescriptor& desc,
                                                     OFX::PageParamDescriptor& globalPage) {
    Logger* log = Logger::getInstance();
    OFX::GroupParamDescriptor* factoryGroup =
        defineGroup(desc, kGroupFactoryPresets, "Factory Presets", "Select a factory preset to apply", false);
    globalPage.addChild(*factoryGroup);
    OFX::ChoiceParamDescriptor* factory = defineFactoryList(desc, "Select a factory preset to apply it immediately");
    factory->setDefault(0);
    factory->setParent(*factoryGroup);
    log->logMessage(LogLevel::INFO, "✓ Factory Presets added to Global page");

    OFX::GroupParamDescriptor* userGroup =
        defineGroup(desc, kGroupMyPresets, "My Presets", "Save, load, and manage your own presets", false);
    globalPage.addChild(*userGroup);
    OFX::ChoiceParamDescriptor* user = defineUserList(desc);
    user->setDefault(0);
    user->setParent(*userGroup);
    prePopulatePresetChoices(*factory, *user, definition.getPersistentName(), factoryPresetFolder(desc));
    defineUserPresetControls(desc, *userGroup);
    log->logMessage(LogLevel::INFO, "✓ My Presets added to Global page");
}

int GenericEffectFactory::definePresetFileDialogColumn(OFX::ImageEffectDescriptor& desc,
                                                       OFX::PageParamDescriptor* page) {
    OFX::GroupParamDescriptor* group =
        defineGroup(desc, kGroupPresetsFileDialog, "Presets", "Factory presets, save and load your own", true);
    if (page) page->addChild(*group);
    OFX::ChoiceParamDescriptor* factory = defineFactoryList(desc, "Apply a factory preset or Defaults");
    factory->setDefault(0);
    factory->setParent(*group);
    prePopulateFactoryChoicesWithDefaults(*factory, factoryPresetFolder(desc));
    defineButton(desc, kParamSavePresetFile, "Save User Preset...", "Save current settings to a user preset file",
                 *group);
    defineButton(desc, kParamLoadPresetFile, "Load User Preset...", "Load settings from a user preset file", *group);

    const bool accumulation = !definition.getAccumulationBuffers().empty();
    if (accumulation) createAccumulationCacheControls(desc, page, group);
    Logger::getInstance()->logMessage(
        LogLevel::INFO, "✓ Presets column (file-dialog host) defined on page 1 (%d rows: choice 2 + %d buttons)",
        accumulation ? 5 : 4, accumulation ? 3 : 2);
    return kPresetFileDialogColumns;
}
