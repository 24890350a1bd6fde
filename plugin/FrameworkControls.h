// Small describe helpers shared by the plug-in's describe code.
#pragma once

#include <string>

#include "ofx/OfxImageEffect.h"
#include "ofx/OfxParamDescriptor.h"

// The documentation button: "getHelp" on paged hosts, "tutorialsButton" elsewhere.
constexpr char kHelpLabel[] = "Tutorials & Documentation";
constexpr char kHelpHint[] = "View tutorials, guides, and documentation for this effect";

// Every control we describe carries one text as label, short label and long label.
inline void setLabels(OFX::ParamDescriptor& param, const std::string& label) { param.setLabels(label, label, label); }

inline OFX::GroupParamDescriptor* defineGroup(OFX::ImageEffectDescriptor& desc, const char* name, const char* label,
                                              const char* hint, bool open) {
    OFX::GroupParamDescriptor* group = desc.defineGroupParam(name);
    setLabels(*group, label);
    group->setHint(hint);
    group->setOpen(open);
    return group;
}
