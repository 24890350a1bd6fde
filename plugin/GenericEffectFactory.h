// The plug-in's one factory: owns the compiled-in definition and describes the effect to the host.
#pragma once

#include <string>
#include <vector>

#include "core/HostCapabilities.h"
#include "core/XMLEffectDefinition.h"
#include "effects/EmbeddedDefinition.h"
#include "ofx/OfxImageEffect.h"
#include "ofx/OfxPluginFactory.h"
#include "plugin/XMLParameterManager.h"

class GenericEffectFactory : public OFX::PluginFactoryHelper<GenericEffectFactory> {
public:
    // Parses the definition text (the compiled-in document unless a test gives
    // another); throws std::runtime_error "Failed to parse embedded XML".
    explicit GenericEffectFactory(const std::string& definitionPath,
                                  const char* definitionXml = embeddedEffectDefinitionXml());

    // Hands the host's self-description to host detection.
    void load() override;
    void unload() override;
    void describe(OFX::ImageEffectDescriptor& desc) override;
    void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;

    // "com.morvane." + the file stem of the path.
    static std::string generatePluginIdentifier(const std::string& path);
    // "com.morvane." + category + "." + name, lower-cased, blanks as dots.
    std::string generatePluginIdentifier() const;
    const std::string& getPluginIdentifier() const { return pluginIdentifier; }

    // Contexts, pixel depth and render properties.
    void setupBasicProperties(OFX::ImageEffectDescriptor& desc);
    // GPU render modes from the platforms of the definition's kernels.
    void setupGPUSupport(OFX::ImageEffectDescriptor& desc);

    // "flush_cache" and its hidden counter, in the group when given, else on the page when given.
    void createAccumulationCacheControls(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page,
                                         OFX::GroupParamDescriptor* group);

    // Preset controls of the three forms (single page, paged "Global" page,
    // file-dialog column). The file-dialog column is the leading-columns
    // callback of the paged layout and returns the columns it takes.
    void definePresetControlsSinglePage(OFX::ImageEffectDescriptor& desc);
    void definePresetControlsPaged(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor& globalPage);
    int definePresetFileDialogColumn(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page);
    // Both dropdowns of the dropdown forms, filled from the folders; never throws.
    static void prePopulatePresetChoices(OFX::ChoiceParamDescriptor& factoryChoice,
                                         OFX::ChoiceParamDescriptor& userChoice, const std::string& persistentName,
                                         const std::string& factoryFolder);
    // The factory dropdown of the file-dialog form, with "Defaults" at index 1; never throws.
    static void prePopulateFactoryChoicesWithDefaults(OFX::ChoiceParamDescriptor& factoryChoice,
                                                      const std::string& factoryFolder);
    static std::vector<std::string> listFactoryPresetNames(const std::string& folder);
    // The factory preset folder of the bundle the host loaded the plug-in from.
    std::string factoryPresetFolder(OFX::ImageEffectDescriptor& desc) const;

    // The audio-reactive block, on the given page (none on single-page hosts).
    void createAudioReactiveParams(OFX::ImageEffectDescriptor& desc, PageMap& pages, OFX::PageParamDescriptor* page);

    const XMLEffectDefinition& getDefinition() const { return definition; }
    const std::string& getDefinitionPath() const { return definitionPath; }
    const HostCapabilities& getHostCapabilities() const { return hostCapabilities; }

private:
    void attachOverlayInteract(OFX::ImageEffectDescriptor& desc);
    void describeClips(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context, bool matteSynthesized);
    void describeTransitionClips(OFX::ImageEffectDescriptor& desc);
    void describeFallbackClips(OFX::ImageEffectDescriptor& desc);
    void describeSinglePage(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context, PageMap& pages,
                            bool matteSynthesized, bool hasPremultiplyParam);
    void describePaged(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context, PageMap& pages,
                       bool hasPremultiplyParam);
    void defineAuxRouting(OFX::ImageEffectDescriptor& desc, bool matteSynthesized);
    void defineAlphaMatte(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page, bool withAlphaSource,
                          bool withPremultiply, bool auxRouter);
    OFX::DoubleParamDescriptor* defineBlend(OFX::ImageEffectDescriptor& desc, OFX::GroupParamDescriptor& group);
    void defineShowOverlays(OFX::ImageEffectDescriptor& desc, OFX::GroupParamDescriptor& group);

    XMLEffectDefinition definition;
    std::string definitionPath;
    std::string pluginIdentifier;
    HostCapabilities hostCapabilities;
    // Found at the describe action; every instance reads its factory presets there.
    std::string factoryPresetDirectory;
};
