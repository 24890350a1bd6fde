// Input clips from the effect definition's inputs.
#include "plugin/XMLInputManager.h"

#include <exception>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "ofx/OfxClip.h"
#include "ofx/OfxImageEffect.h"
#include "core/ParamNames.h"

namespace {

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

bool inputIsMask(const XMLEffectDefinition::InputDef& input) {
    if (input.isMask == 1) return true;
    if (input.isMask != -1) return false;
    const std::string name = asciiLower(input.name);
    return name.find("mask") != std::string::npos || name.find("matte") != std::string::npos;
}

XMLInputManager::XMLInputManager() { Logger::getInstance()->logMessage(LogLevel::DEBUG, "XMLInputManager::constructor"); }

bool XMLInputManager::createInputs(const XMLEffectDefinition& definition, OFX::ImageEffectDescriptor& desc) {
    Logger* log = Logger::getInstance();
    try {
        const std::vector<XMLEffectDefinition::InputDef> inputs = definition.getInputs();
        for (const XMLEffectDefinition::InputDef& input : inputs) {
            if (!createClip(input, desc)) {
                log->logMessage(LogLevel::DEBUG, "XMLInputManager: ERROR - createClip returned null for '%s'",
                                input.name.c_str());
                return false;
            }
        }
        OFX::ClipDescriptor* output = desc.defineClip(kClipOutput);
        if (!output) {
            log->logMessage(LogLevel::DEBUG, "XMLInputManager: ERROR - output clip creation returned null");
            return false;
        }
        output->addSupportedComponent(OFX::ePixelComponentRGBA);
        output->setSupportsTiles(true);
        log->logMessage(LogLevel::INFO, "✓ XML clips created successfully!");
        return true;
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::DEBUG, "XMLInputManager: EXCEPTION in createInputs: %s", e.what());
        return false;
    } catch (...) {
        log->logMessage(LogLevel::DEBUG, "XMLInputManager: UNKNOWN EXCEPTION in createInputs");
        return false;
    }
}

OFX::ClipDescriptor* XMLInputManager::createClip(const XMLEffectDefinition::InputDef& input,
                                                 OFX::ImageEffectDescriptor& desc) {
    Logger* log = Logger::getInstance();
    try {
        OFX::ClipDescriptor* clip = desc.defineClip(input.name);
        if (!clip) {
            log->logMessage(LogLevel::DEBUG, "XMLInputManager: ERROR - defineClip returned null for '%s'",
                            input.name.c_str());
            return nullptr;
        }
        clip->addSupportedComponent(OFX::ePixelComponentRGBA);
        clip->setTemporalClipAccess(false);
        clip->setSupportsTiles(true);
        clip->setOptional(input.optional);
        if (inputIsMask(input)) clip->setIsMask(true);
        return clip;
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::DEBUG, "XMLInputManager: EXCEPTION in createClip for '%s': %s", input.name.c_str(),
                        e.what());
        return nullptr;
    } catch (...) {
        log->logMessage(LogLevel::DEBUG, "XMLInputManager: UNKNOWN EXCEPTION in createClip for '%s'",
                        input.name.c_str());
        return nullptr;
    }
}
