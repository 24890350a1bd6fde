// When a frame is a plain copy of the input, what the output clip varies with, and the
// alpha/matte choices of the Global page.
#include "effect/GenericEffect.h"

#include <exception>

#include "core/AuxRouting.h"
#include "core/Logger.h"
#include "core/ParamNames.h"
#include "effect/RenderRules.h"

void GenericEffect::readAlphaMatteState(int& alphaSourceOut, bool& matteConnectedOut, bool& premultiplyOut) {
    Logger* log = Logger::getInstance();
    alphaSourceOut = kAlphaSourceAuto;
    matteConnectedOut = false;

    // Only the Matte clip the framework adds itself carries the alpha choices; an effect
    // with an input of its own called "Matte" uses it like any other input.
    if (hostCapabilities.synthesizeMatteInput && getContext() == OFX::eContextGeneral &&
        !definitionHasInput(definition, kClipMatte)) {
        try {
            if (paramExists(kParamAlphaSource)) {
                alphaSourceOut = fetchChoiceParam(kParamAlphaSource)->getValue();
            }
        } catch (const std::exception& e) {
            log->logMessage(LogLevel::DEBUG, "Alpha/Matte: could not read _alpha_source selector: %s", e.what());
        }
        try {
            OFX::Clip* matte = fetchClip(kClipMatte);
            matteConnectedOut = matte && matte->isConnected();
        } catch (const std::exception& e) {
            matteConnectedOut = false;
            log->logMessage(LogLevel::DEBUG, "Alpha/Matte: could not fetch Matte clip: %s", e.what());
        }
    }

    premultiplyOut = false;
    try {
        if (paramExists(kParamPremultiplyOutput)) {
            premultiplyOut = fetchBooleanParam(kParamPremultiplyOutput)->getValue();
        }
    } catch (const std::exception&) {
        premultiplyOut = false;  // no such switch: nothing is premultiplied
    }
}

void GenericEffect::fetchAlphaMatteState() {
    int alpha = kAlphaSourceAuto;
    bool matte = false;
    bool premultiply = false;
    readAlphaMatteState(alpha, matte, premultiply);
    alphaSource = alpha;
    matteConnected = matte;
    premultiplyOutput = premultiply;
}

GenericEffect::AlphaMatteState GenericEffect::currentAlphaMatteState() {
    AlphaMatteState state;
    readAlphaMatteState(state.alphaSource, state.matteConnected, state.premultiplyOutput);
    return state;
}

bool GenericEffect::isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identityClip, double& identityTime) {
    // A render may be using the members right now, so identity decides on its own copy.
    int alpha = kAlphaSourceAuto;
    bool matte = false;
    bool premultiply = false;
    readAlphaMatteState(alpha, matte, premultiply);

    // These change the output even where the effect itself would leave the image alone.
    if (matteInjectionNeeded(alpha, matte)) return false;
    if (premultiply) return false;

    // Hosts ask for identity before the first render; the conditions must read the real
    // values then, not the 0 that a parameter without a handle reads as.
    ensureParametersFetched();

    for (const XMLEffectDefinition::IdentityConditionDef& condition : definition.getIdentityConditions()) {
        if (!evaluateIdentityCondition(condition, args.time)) continue;
        if (definition.getInputs().empty()) continue;
        OFX::Clip* clip = clipHandle(definition.getInputs().front().name);
        if (!clip) return false;
        identityClip = clip;
        identityTime = args.time;
        Logger::getInstance()->logMessage(LogLevel::DEBUG, "Identity condition met");
        return true;
    }
    return false;
}

bool GenericEffect::evaluateIdentityCondition(const XMLEffectDefinition::IdentityConditionDef& condition,
                                              double time) {
    const double value = getParameterValue(condition.parameterName, time).asDouble();
    const double target = condition.value;
    const std::string& op = condition.op;
    if (op == "lessEqual") return value <= target;
    if (op == "equal") return value == target;
    if (op == "lessThan") return value < target;
    if (op == "greaterThan") return value > target;
    if (op == "greaterEqual") return value >= target;
    if (op == "notEqual") return value != target;
    Logger::getInstance()->logMessage(LogLevel::DEBUG, "WARNING: Unknown identity operator: %s", op.c_str());
    return false;
}

void GenericEffect::getClipPreferences(OFX::ClipPreferencesSetter& clipPreferences) {
    clipPreferences.setOutputFrameVarying(definition.isFrameVarying());
}
