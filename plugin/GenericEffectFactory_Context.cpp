// The describe-in-context action: clips, the definition's parameters on one page or on pages, and the
// framework's own controls (accumulation reset, input routing, alpha and matte, blend, overlay toggle).
#include <stdexcept>
#include <string>

#include "core/AuxRouting.h"
#include "core/Logger.h"
#include "core/ParamNames.h"
#include "ofx/OfxClip.h"
#include "plugin/FrameworkControls.h"
#include "plugin/GenericEffectFactory.h"
#include "plugin/XMLInputManager.h"
#include "plugin/XMLParameterManager.h"

namespace {

// Hint text shared by the blend control on both the single-page and the paged layout.
constexpr char kBlendHint[] = "Amount of effect to apply (0.0 = original image, 1.0 = full effect)";
constexpr char kShowOverlaysHint[] = "Show or hide interactive overlays in the viewport";

// Linear scan with an exact, case-sensitive name match over the definition's parameters.
bool hasParameterNamed(const XMLEffectDefinition& definition, const std::string& name) {
    for (const XMLEffectDefinition::ParameterDef& def : definition.getParameters())
        if (def.name == name) return true;
    return false;
}

// Makes input names readable as option text: "Edge_Map" becomes "Edge Map".
std::string underscoresAsBlanks(std::string text) {
    for (char& c : text)
        if (c == '_') c = ' ';
    return text;
}

// Every clip defined through this helper accepts RGBA only.
void defineRgbaClip(OFX::ImageEffectDescriptor& desc, const char* name, bool tiles) {
    OFX::ClipDescriptor* clip = desc.defineClip(name);
    clip->addSupportedComponent(OFX::ePixelComponentRGBA);
    clip->setSupportsTiles(tiles);
}

}  // namespace

void GenericEffectFactory::describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) {
    Logger* log = Logger::getInstance();
    try {
        log->logMessage(LogLevel::DEBUG, "GenericEffectFactory::describeInContext called, context=%d",
                        static_cast<int>(context));
        // A matte clip is synthesized only in the general context, when the host profile asks for
        // it and the definition has no matte input of its own. A definition matte, or the filter
        // and transition contexts, turn it off.
        const bool definitionHasMatte = definitionHasInput(definition, kClipMatte);
        const bool matteSynthesized =
            hostCapabilities.synthesizeMatteInput && context == OFX::eContextGeneral && !definitionHasMatte;

        describeClips(desc, context, matteSynthesized);

        // Default pages are synthesized before hasUIPages is read, so a definition without pages
        // can still take the paged layout. The argument is 1 on hosts with preset file dialogs and
        // 0 elsewhere.
        if (hostCapabilities.pages) definition.synthesizeDefaultPages(hostCapabilities.presetFileDialogs ? 1 : 0);
        // The paged layout needs both pages in the definition and page support in the host. A
        // paged definition on a host without pages falls back to the single-page layout.
        const bool paged = definition.hasUIPages() && hostCapabilities.pages;
        const bool hasPremultiplyParam = hasParameterNamed(definition, kDefinitionPremultiplyOutput);

        if (paged) {
            log->logMessage(LogLevel::INFO, "Using page layout for %s (%zu pages)", hostCapabilities.profileName.c_str(),
                            definition.getUIPages().size());
            log->logMessage(LogLevel::INFO, "  Pages will be created inline by createAndOrganizeWithPages()");
        } else if (definition.hasUIPages()) {
            log->logMessage(LogLevel::INFO, "%s does not support pages — using legacy layout",
                            hostCapabilities.profileName.c_str());
        } else {
            log->logMessage(LogLevel::INFO, "Using legacy single-page layout");
        }

        // This map starts empty and is filled by the chosen layout, which records the pages it
        // creates.
        PageMap pages;
        if (paged)
            describePaged(desc, context, pages, hasPremultiplyParam);
        else
            describeSinglePage(desc, context, pages, matteSynthesized, hasPremultiplyParam);

        log->logMessage(LogLevel::INFO, "✓ XML parameters created successfully");
        log->logMessage(LogLevel::INFO, "GenericEffectFactory::describeInContext completed successfully");
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::DEBUG, "✗ GenericEffectFactory::describeInContext failed: %s", e.what());
        throw;
    }
}

// --- clips ------------------------------------------------------------------------------

void GenericEffectFactory::describeClips(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context,
                                         bool matteSynthesized) {
    Logger* log = Logger::getInstance();
    // The transition context ignores the definition's inputs and always gets the fixed SourceFrom,
    // SourceTo and Output clips. No matte is added there, and matteSynthesized is false in this
    // context anyway.
    if (context == OFX::eContextTransition) {
        describeTransitionClips(desc);
        return;
    }
    XMLInputManager inputs;
    // If input creation fails, the fixed clips replace only what was not defined, and no
    // synthesized matte is added even when one was asked for.
    if (!inputs.createInputs(definition, desc)) {
        log->logMessage(LogLevel::DEBUG, "XML clips failed, falling back to manual clips");
        describeFallbackClips(desc);
        return;
    }
    log->logMessage(LogLevel::INFO, "XML clips created successfully!");
    if (matteSynthesized) {
        OFX::ClipDescriptor* matte = desc.defineClip(kClipMatte);
        matte->addSupportedComponent(OFX::ePixelComponentRGBA);
        matte->setTemporalClipAccess(false);
        // Unlike the fixed clips, the synthesized matte accepts tiles. Being optional, it leaves
        // the effect usable with nothing connected.
        matte->setSupportsTiles(true);
        matte->setOptional(true);
        log->logMessage(LogLevel::INFO, "Synthesized Matte clip defined");
    }
}

void GenericEffectFactory::describeTransitionClips(OFX::ImageEffectDescriptor& desc) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::INFO, "Creating TRANSITION clips (SourceFrom, SourceTo)");
    defineRgbaClip(desc, kClipSourceFrom, false);
    defineRgbaClip(desc, kClipSourceTo, false);
    defineRgbaClip(desc, kClipOutput, false);
    log->logMessage(LogLevel::INFO, "TRANSITION clips created (SourceFrom, SourceTo, Output)");

    // The host drives this parameter. It runs from 0 at the start of the transition to 1 at its
    // end and defaults to 0.
    OFX::DoubleParamDescriptor* transition = desc.defineDoubleParam(kParamTransition);
    setLabels(*transition, kParamTransition);
    transition->setHint("Transition progress (controlled by host)");
    transition->setDefault(0.0);
    transition->setRange(0.0, 1.0);
    transition->setDisplayRange(0.0, 1.0);
    transition->setDoubleType(OFX::eDoubleTypeScale);
    log->logMessage(LogLevel::INFO, "TRANSITION parameter defined (Transition)");
}

// The host refused a definition clip: a fixed set instead. The clips defined
// before the refusal stay.
void GenericEffectFactory::describeFallbackClips(OFX::ImageEffectDescriptor& desc) {
    defineRgbaClip(desc, kClipSource, false);
    defineRgbaClip(desc, kClipOutput, false);
    OFX::ClipDescriptor* mask = desc.defineClip(kClipMask);
    mask->addSupportedComponent(OFX::ePixelComponentRGBA);
    mask->setSupportsTiles(false);
    mask->setOptional(true);
    // The fallback mask is optional and flagged as a mask, so hosts may show it as a mask input.
    mask->setIsMask(true);
    Logger::getInstance()->logMessage(LogLevel::DEBUG, "Fallback manual clips created");
}

// --- single-page road -----------------------------------------------------------------------

void GenericEffectFactory::describeSinglePage(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context,
                                              PageMap& pages, bool matteSynthesized, bool hasPremultiplyParam) {
    Logger* log = Logger::getInstance();
    const bool accumulation = !definition.getAccumulationBuffers().empty();

    // Preset controls come first, so they sit above the definition's parameters. The file-dialog
    // form is defined here with no page.
    if (hostCapabilities.presetFileDialogs)
        definePresetFileDialogColumn(desc, nullptr);
    else
        definePresetControlsSinglePage(desc);

    // On hosts with preset file dialogs the reset button is not defined here.
    if (accumulation && !hostCapabilities.presetFileDialogs) createAccumulationCacheControls(desc, nullptr, nullptr);

    XMLParameterManager manager(hostCapabilities.richTextHints);
    // A failure to create or to arrange the definition's parameters throws, and describeInContext
    // rethrows it to the host.
    if (!manager.createParameters(definition, desc, pages))
        throw std::runtime_error("Failed to create parameters from XML");
    if (!manager.organizeUI(definition, desc, pages)) throw std::runtime_error("Failed to organize UI from XML");
    log->logMessage(LogLevel::INFO, "✓ XML effect parameters added");

    if (definition.hasAudioReactive()) createAudioReactiveParams(desc, pages, nullptr);

    // Input routing depends on the definition, the host profile and whether the context is
    // general. Its result also picks the Alpha Source hint below.
    const bool auxRouter = auxRouterExists(definition, hostCapabilities, context == OFX::eContextGeneral);
    if (auxRouter) defineAuxRouting(desc, matteSynthesized);

    // The framework's own Premultiply Output control is added only when the definition has none
    // and the context is not transition. Alpha Source appears only when a matte was synthesized.
    const bool withPremultiply = !hasPremultiplyParam && context != OFX::eContextTransition;
    if (matteSynthesized || withPremultiply)
        defineAlphaMatte(desc, nullptr, matteSynthesized, withPremultiply, auxRouter);

    OFX::GroupParamDescriptor* blendGroup =
        defineGroup(desc, kGroupGlobalBlend, kGroupGlobalBlend, "Blend the effect with the original image", true);
    defineBlend(desc, *blendGroup);
    log->logMessage(LogLevel::INFO, "✓ Global Blend parameter added");

    if (hostCapabilities.showOverlaysToggle) {
        defineShowOverlays(desc, *blendGroup);
        log->logMessage(LogLevel::INFO, "✓ Show Overlays toggle added");
    }
}

void GenericEffectFactory::defineAuxRouting(OFX::ImageEffectDescriptor& desc, bool matteSynthesized) {
    OFX::GroupParamDescriptor* group =
        defineGroup(desc, kGroupAuxRouting, "Resolve Color Page: Input 2 Routing",
                    "Color page has only 1 extra input (Input 2). In Fusion, use the default.", false);
    OFX::ChoiceParamDescriptor* feeds = desc.defineChoiceParam(kParamAuxInput2Feeds);
    setLabels(*feeds, "Use Input 2 As");
    feeds->setHint("'None' = all aux inputs off. In Fusion, use the default.");
    // Option 0 always means no routing. The options that follow are the definition inputs from
    // index 1 on, so input 0 is never offered, and then the synthesized matte.
    feeds->appendOption("None", "");
    const std::vector<XMLEffectDefinition::InputDef>& inputs = definition.getInputs();
    // Example: inputs Source, Edge_Map, Detail give None, Edge Map, Detail; with a synthesized
    // matte, Matte Input follows as option 3.
    for (size_t i = 1; i < inputs.size(); ++i) feeds->appendOption(underscoresAsBlanks(inputs[i].name), "");
    if (matteSynthesized) feeds->appendOption("Matte Input", "");
    // The default, index 1, is the first option after None, which is the second definition input
    // when there is one.
    feeds->setDefault(1);
    feeds->setParent(*group);
    Logger::getInstance()->logMessage(LogLevel::INFO, "✓ Aux routing selector added (%zu aux inputs)",
                                      inputs.empty() ? size_t{0} : inputs.size() - 1);
}

void GenericEffectFactory::defineAlphaMatte(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page,
                                            bool withAlphaSource, bool withPremultiply, bool auxRouter) {
    OFX::GroupParamDescriptor* group =
        defineGroup(desc, kGroupAlphaMatte, "Alpha / Matte", "What is used as alpha, and how it's output.", false);
    // With no page, the group is not added to any page.
    if (page) page->addChild(*group);
    if (withAlphaSource) {
        OFX::ChoiceParamDescriptor* source = desc.defineChoiceParam(kParamAlphaSource);
        setLabels(*source, "Alpha Source");
        source->setHint(auxRouter ? "Matte = the Matte input. Color page: also set 'Use Input 2 As' to Matte Input."
                                  : "Matte = the Matte input (Input 2 on the Color page).");
        // The option order is the stored value, from 0 (Auto, the default) to 3 (Opaque).
        // Reordering these options changes what saved projects select.
        for (const char* option :
             {"Auto", "Source's Embedded Alpha", "Matte Input's Luminance", "Opaque (Alpha = 1)"})
            source->appendOption(option, "");
        source->setDefault(0);
        source->setAnimates(false);
        source->setParent(*group);
    }
    if (withPremultiply) {
        OFX::BooleanParamDescriptor* premultiply = desc.defineBooleanParam(kParamPremultiplyOutput);
        setLabels(*premultiply, "Premultiply Output");
        premultiply->setHint("ON for merge-node workflows.");
        premultiply->setDefault(false);
        premultiply->setAnimates(false);
        premultiply->setParent(*group);
    }
}

OFX::DoubleParamDescriptor* GenericEffectFactory::defineBlend(OFX::ImageEffectDescriptor& desc,
                                                              OFX::GroupParamDescriptor& group) {
    OFX::DoubleParamDescriptor* blend = desc.defineDoubleParam(kParamBlend);
    setLabels(*blend, kParamBlend);
    blend->setHint(kBlendHint);
    // The range is 0 to 1, in steps of 0.01, with a default of 1.0 (the full effect).
    blend->setRange(0.0, 1.0);
    blend->setDisplayRange(0.0, 1.0);
    blend->setDefault(1.0);
    blend->setIncrement(0.01);
    blend->setParent(group);
    return blend;
}

void GenericEffectFactory::defineShowOverlays(OFX::ImageEffectDescriptor& desc, OFX::GroupParamDescriptor& group) {
    OFX::BooleanParamDescriptor* show = desc.defineBooleanParam(kParamShowOverlays);
    setLabels(*show, "Show Overlays");
    show->setHint(kShowOverlaysHint);
    // Overlays are shown by default.
    show->setDefault(true);
    show->setParent(group);
}

void GenericEffectFactory::createAccumulationCacheControls(OFX::ImageEffectDescriptor& desc,
                                                           OFX::PageParamDescriptor* page,
                                                           OFX::GroupParamDescriptor* group) {
    OFX::PushButtonParamDescriptor* flush = desc.definePushButtonParam(kParamFlushCache);
    setLabels(*flush, "Reset Accumulation");
    flush->setHint(
        "Reset accumulated state. Useful after scrubbing on hosts that fill the cache with non-monotonic frame "
        "ranges, which breaks accumulation/feedback effects.");

    // The button bumps this counter so that the host sees a parameter change
    // and drops frames cached with the old accumulated state.
    OFX::IntParamDescriptor* counter = desc.defineIntParam(kParamFlushCacheCounter);
    setLabels(*counter, " ");
    // The counter is hidden and disabled, so the user never edits it. Its range caps it at 999999,
    // and it does not animate.
    counter->setRange(0, 999999);
    counter->setDefault(0);
    counter->setAnimates(false);
    counter->setIsSecret(true);
    counter->setEnabled(false);

    // Each of the two controls goes into the group when one is given, otherwise onto the page.
    // With neither, it gets no parent.
    for (OFX::ParamDescriptor* param : {static_cast<OFX::ParamDescriptor*>(flush),
                                        static_cast<OFX::ParamDescriptor*>(counter)}) {
        if (group)
            param->setParent(*group);
        else if (page)
            page->addChild(*param);
    }
    Logger::getInstance()->logMessage(LogLevel::INFO, "✓ Reset Accumulation control added (accumulation buffers present)");
}

// --- paged road ------------------------------------------------------------------------

void GenericEffectFactory::describePaged(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context, PageMap& pages,
                                         bool hasPremultiplyParam) {
    Logger* log = Logger::getInstance();
    XMLParameterManager manager(hostCapabilities.richTextHints);
    LeadingColumnsCallback leadingColumns;
    // The file-dialog column is passed as the leading-columns callback only on hosts with preset
    // file dialogs. Elsewhere the callback stays empty.
    if (hostCapabilities.presetFileDialogs) {
        leadingColumns = [this](OFX::ImageEffectDescriptor& d, OFX::PageParamDescriptor* page) {
            return definePresetFileDialogColumn(d, page);
        };
    }
    if (!manager.createAndOrganizeWithPages(definition, desc, pages, leadingColumns))
        throw std::runtime_error("Failed to create and organize parameters with pages");
    log->logMessage(LogLevel::INFO, "✓ XML effect parameters created and organized on user pages");

    // The audio page is created after the user pages and before Global, so Global comes last among
    // the pages shown here.
    if (definition.hasAudioReactive()) {
        OFX::PageParamDescriptor* audioPage = manager.createPage(kPageAudio, desc);
        pages[kPageAudio] = audioPage;
        createAudioReactiveParams(desc, pages, audioPage);
    }

    OFX::PageParamDescriptor* global = manager.createPage(kPageGlobal, desc);
    // Recording the page in the map lets later steps look up Global by name.
    pages[kPageGlobal] = global;
    log->logMessage(LogLevel::INFO, "  Created auto 'Global' page");

    if (hostCapabilities.presetFileDialogs)
        log->logMessage(LogLevel::INFO, "  Presets live in column 1 of page 1 on this host (usesPresetFileDialogs); Global page carries none");
    else
        definePresetControlsPaged(desc, *global);

    // On preset-file-dialog hosts neither the presets nor the reset button are put on Global.
    if (!definition.getAccumulationBuffers().empty() && !hostCapabilities.presetFileDialogs)
        createAccumulationCacheControls(desc, global, nullptr);

    OFX::GroupParamDescriptor* blendHelp =
        defineGroup(desc, kGroupBlendHelp, "Blend & Help", "Global blend and documentation", true);
    global->addChild(*blendHelp);
    defineBlend(desc, *blendHelp);
    // This help button sits in the same group as Blend, on the Global page.
    OFX::PushButtonParamDescriptor* help = desc.definePushButtonParam(kParamGetHelp);
    setLabels(*help, kHelpLabel);
    help->setHint(kHelpHint);
    help->setParent(*blendHelp);
    if (hostCapabilities.showOverlaysToggle) {
        defineShowOverlays(desc, *blendHelp);
        log->logMessage(LogLevel::INFO, "✓ Show Overlays toggle added to Global page");
    }
    log->logMessage(LogLevel::INFO, "✓ Blend & Help added to Global page");

    if (!hasPremultiplyParam && context != OFX::eContextTransition) {
        // Here Alpha Source is never added and auxRouter is false, so the group holds only the
        // Premultiply Output toggle.
        defineAlphaMatte(desc, global, false, true, false);
        log->logMessage(LogLevel::INFO, "✓ Alpha/Matte (Premultiply Output) added to Global page");
    }
}
