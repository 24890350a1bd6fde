// Describe-time preset controls: the paged and file-dialog forms, filled from the preset folders
// of a bundle the host names and of the home folder.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/ParamNames.h"
#include "plugin/GenericEffectFactory.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using Strings = std::vector<std::string>;

class PresetControls : public plugintest::FakeHostTest {
protected:
    void SetUp() override {
        FakeHostTest::SetUp();
        namespace fs = std::filesystem;
        bundle = root.path() + "/quorvel.ofx.bundle";
        fs::create_directories(bundle + "/Contents/Resources/presets");
        fs::create_directories(userFolder());
        factory = std::make_unique<GenericEffectFactory>("/usr/OFX/Plugins/quorvel.ofx.bundle/Contents/effects/quorvel.xml",
                                                         xml.c_str());
    }
    std::string userFolder() const { return root.path() + "/home/.config/tessaryvfx/presets/Test Effect"; }
    static void touch(const std::string& path) { std::ofstream(path) << "<preset/>"; }
    // A descriptor whose host names the bundle folder as the plug-in's path.
    OFX::ImageEffectDescriptor& descriptorOfBundle() {
        OFX::ImageEffectDescriptor& desc = newDescriptor();
        hostEffect().props.setString(kOfxPluginPropFilePath, bundle);
        return desc;
    }
    Strings options(const std::string& name) { return props(name).strings(kOfxParamPropChoiceOption); }
    int secret(const std::string& name) {
        fakehost::PropertySet& p = props(name);
        return p.has(kOfxParamPropSecret) ? p.integer(kOfxParamPropSecret) : 0;
    }

    testenv::TempFolder root;
    testenv::ScopedEnv home{"HOME", root.path() + "/home"};
    std::string bundle;
    std::string xml = plugintest::definitionXml("");
    std::unique_ptr<GenericEffectFactory> factory;
};

TEST_F(PresetControls, PagedFormFillsBothDropdownsFromTheFolders) {
    for (const char* name : {"b.xml", "A.xml", "c.XML", "d.xml.bak"}) touch(userFolder() + "/" + name);
    touch(bundle + "/Contents/Resources/presets/Bold.xml");
    OFX::ImageEffectDescriptor& desc = descriptorOfBundle();
    OFX::PageParamDescriptor* global = desc.definePageParam(kPageGlobal);
    factory->definePresetControlsPaged(desc, *global);

    EXPECT_EQ(children(kPageGlobal), (Strings{kGroupFactoryPresets, kGroupMyPresets}));
    EXPECT_EQ(parentOf(kParamFactoryPresetList), kGroupFactoryPresets);
    for (const char* name : {kParamPresetList, kParamDeletePreset, kParamPresetName, kParamSavePreset})
        EXPECT_EQ(parentOf(name), kGroupMyPresets) << name;
    EXPECT_EQ(options(kParamFactoryPresetList), (Strings{"Select from 1 preset", "Bold"}));
    EXPECT_EQ(secret(kParamFactoryPresetList), 0);
    EXPECT_EQ(options(kParamPresetList), (Strings{"Select from 2 presets", ">> Load Defaults <<", "A", "b"}));
    // The paged form's documentation button is "getHelp", elsewhere; no refresh button.
    EXPECT_FALSE(has(kParamRefreshPresets));
    EXPECT_FALSE(has(kParamTutorialsButton));
}

TEST_F(PresetControls, AnEmptyFactoryListIsSecretOnDropdownFormsAndVisibleWithDefaultsOnTheFileDialogForm) {
    OFX::ImageEffectDescriptor& paged = descriptorOfBundle();
    factory->definePresetControlsPaged(paged, *paged.definePageParam(kPageGlobal));
    EXPECT_EQ(options(kParamFactoryPresetList), Strings{"(no factory presets)"});
    EXPECT_EQ(secret(kParamFactoryPresetList), 1);
    EXPECT_EQ(options(kParamPresetList), (Strings{"(no presets found)", ">> Load Defaults <<"}));

    OFX::ImageEffectDescriptor& dialogs = descriptorOfBundle();
    EXPECT_EQ(factory->definePresetFileDialogColumn(dialogs, nullptr), 1);
    EXPECT_EQ(options(kParamFactoryPresetList), (Strings{"(no factory presets)", "Defaults"}));
    EXPECT_EQ(secret(kParamFactoryPresetList), 0);
    EXPECT_FALSE(has(kParamPresetList));

    touch(bundle + "/Contents/Resources/presets/Bold.xml");
    factory->definePresetFileDialogColumn(descriptorOfBundle(), nullptr);
    EXPECT_EQ(options(kParamFactoryPresetList), (Strings{"Select from 1 preset", "Defaults", "Bold"}));
}

}  // namespace
