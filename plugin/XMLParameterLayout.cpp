// Layout of the definition's parameters: groups on one page, or pages with a column account per host tab.
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "ofx/OfxImageEffect.h"
#include "ofx/OfxParamDescriptor.h"
#include "core/ParamNames.h"
#include "plugin/FrameworkControls.h"
#include "plugin/XMLParameterManager.h"

namespace {

using UIGroupDef = XMLEffectDefinition::UIGroupDef;
using UIPageDef = XMLEffectDefinition::UIPageDef;
using UIPageItemDef = XMLEffectDefinition::UIPageItemDef;

constexpr int kPadBooleansPerGroup = page_layout::kSlotsPerColumn;

// The parameter names a group references: its columns in order, then its direct references.
std::vector<std::string> groupReferences(const UIGroupDef& group) {
    std::vector<std::string> names;
    for (const XMLEffectDefinition::UIColumnDef& column : group.columns)
        for (const XMLEffectDefinition::UIParameterDef& ref : column.parameters) names.push_back(ref.name);
    for (const XMLEffectDefinition::UIParameterDef& ref : group.parameters) names.push_back(ref.name);
    return names;
}

OFX::GroupParamDescriptor* defineDefinitionGroup(OFX::ImageEffectDescriptor& desc, const UIGroupDef& group) {
    OFX::GroupParamDescriptor* param = desc.defineGroupParam(kDefinitionGroupPrefix + group.name);
    setLabels(*param, group.name);
    param->setOpen(group.open);
    if (!group.tooltip.empty()) param->setHint(group.tooltip);
    return param;
}

// Spacer groups: each fills one host column with five disabled, blank rows so
// that the next group starts where the column account expects it.
void addPadGroups(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor& page, int count, int& padNumber,
                  bool secret) {
    for (int i = 0; i < count; ++i) {
        const std::string name = kPadGroupPrefix + std::to_string(padNumber++);
        OFX::GroupParamDescriptor* group = desc.defineGroupParam(name);
        setLabels(*group, " ");
        group->setOpen(false);
        group->setEnabled(false);
        if (secret) group->setIsSecret(true);
        for (int row = 0; row < kPadBooleansPerGroup; ++row) {
            OFX::BooleanParamDescriptor* pad = desc.defineBooleanParam(name + "_" + std::to_string(row));
            setLabels(*pad, " ");
            pad->setDefault(false);
            pad->setEnabled(false);
            if (secret) pad->setIsSecret(true);
            pad->setParent(*group);
        }
        page.addChild(*group);
    }
}

int roundUpToTab(int columns) {
    const int perTab = page_layout::kColumnsPerTab;
    return ((columns + perTab - 1) / perTab) * perTab;
}

// Rounds the page up to whole tabs and logs the account; returns the page's tabs.
int closePageAccount(const std::string& pageName, int columnsUsed, int& rounded) {
    rounded = roundUpToTab(columnsUsed);
    const int tabs = rounded / page_layout::kColumnsPerTab;
    Logger::getInstance()->logMessage(LogLevel::INFO, "  Page '%s': %d columns used, padding to %d (%d padding cols, %d Flame tab%s)",
                                      pageName.c_str(), columnsUsed, rounded, rounded - columnsUsed, tabs,
                                      tabs > 1 ? "s" : "");
    return tabs;
}

void logTabTotal(int userTabs) {
    // The framework's "Global" page is one more tab.
    const int total = userTabs + 1;
    Logger::getInstance()->logMessage(LogLevel::INFO, "  Total Flame tabs: %d (user: %d + Global: 1)%s", total, total - 1,
                                      total > 5 ? " WARNING: >5 tabs triggers Flame dropdown mode!" : "");
}

std::map<std::string, const UIGroupDef*> indexGroups(const XMLEffectDefinition& definition) {
    std::map<std::string, const UIGroupDef*> byName;
    // A later group of the same name replaces an earlier one.
    for (const UIGroupDef& group : definition.getUIGroups()) byName[group.name] = &group;
    return byName;
}

}  // namespace

namespace page_layout {

int slotWeight(const XMLEffectDefinition& definition, const std::string& paramName) {
    for (const XMLEffectDefinition::ParameterDef& def : definition.getParameters()) {
        if (def.name != paramName) continue;
        using Type = XMLEffectDefinition::ParameterType;
        return (def.valueType == Type::Vec2 || def.valueType == Type::Choice) ? 2 : 1;
    }
    return 1;
}

int columnsForWeights(const std::vector<int>& weights) {
    if (weights.empty()) return 0;
    int columns = 1;
    int used = 0;
    for (int w : weights) {
        if (used + w <= kSlotsPerColumn) {
            used += w;
        } else {
            ++columns;
            used = w;
        }
    }
    return columns;
}

int groupColumns(const XMLEffectDefinition& definition, const XMLEffectDefinition::UIGroupDef& group) {
    std::vector<int> weights;
    for (const std::string& name : groupReferences(group)) weights.push_back(slotWeight(definition, name));
    return weights.empty() ? 1 : columnsForWeights(weights);
}

int topLevelColumns(const XMLEffectDefinition& definition) {
    std::vector<int> weights;
    for (const XMLEffectDefinition::UIParameterDef& ref : definition.getUITopLevelParams())
        weights.push_back(slotWeight(definition, ref.name));
    return columnsForWeights(weights);
}

}  // namespace page_layout

int flamePadBeforeItem(int columnsUsed, int width, int columnsPerTab) {
    if (columnsPerTab <= 0 || width <= 0 || width > columnsPerTab) return 0;
    const int position = columnsUsed % columnsPerTab;
    if (position == 0) return 0;
    return position + width > columnsPerTab ? columnsPerTab - position : 0;
}

bool XMLParameterManager::organizeUI(const XMLEffectDefinition& definition, OFX::ImageEffectDescriptor& desc,
                                     PageMap& pages) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::INFO, "XMLParameterManager::organizeUI called");
    try {
        if (pages.empty()) pages[kPageMain] = createPage(kPageMain, desc);
        OFX::PageParamDescriptor* page = pages.begin()->second;
        int groups = 0;
        int parented = 0;
        for (const UIGroupDef& group : definition.getUIGroups()) {
            OFX::GroupParamDescriptor* groupParam = defineDefinitionGroup(desc, group);
            page->addChild(*groupParam);
            ++groups;
            for (const std::string& name : groupReferences(group)) {
                if (OFX::ParamDescriptor* param = desc.getParamDescriptor(name)) {
                    param->setParent(*groupParam);
                    ++parented;
                } else {
                    log->logMessage(LogLevel::DEBUG, "Parameter not found: %s", name.c_str());
                }
            }
        }
        log->logMessage(LogLevel::DEBUG, "Created %d UI groups with %d total parameters", groups, parented);
        log->logMessage(LogLevel::INFO, "XMLParameterManager::organizeUI completed successfully");
        return true;
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "ERROR in organizeUI: %s", e.what());
        return false;
    }
}

bool XMLParameterManager::createAndOrganizeWithPages(const XMLEffectDefinition& definition,
                                                     OFX::ImageEffectDescriptor& desc, PageMap& pages,
                                                     const LeadingColumnsCallback& leadingColumns) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::INFO, "XMLParameterManager::createAndOrganizeWithPages called (interleaved definition order)");
    try {
        const std::map<std::string, const UIGroupDef*> groupsByName = indexGroups(definition);
        std::set<std::string> created;
        int padNumber = 0;
        int tabTotal = 0;
        // Creates a parameter on its first reference; every later reference
        // only moves it, so a parameter in two groups ends under the later one.
        auto ensureCreated = [&](const std::string& name) {
            if (created.insert(name).second) createSingleParam(name, definition, desc);
        };

        bool firstPage = true;
        for (const UIPageDef& pageDef : definition.getUIPages()) {
            OFX::PageParamDescriptor* page = createPage(pageDef.name, desc);
            pages[pageDef.name] = page;
            int columnsUsed = 0;
            if (firstPage && leadingColumns) {
                const int leading = leadingColumns(desc, page);
                columnsUsed += leading;
                log->logMessage(LogLevel::INFO, "  Page '%s': %d framework leading column(s) defined first",
                                pageDef.name.c_str(), leading);
            }
            firstPage = false;

            for (const UIPageItemDef& item : pageDef.items) {
                if (item.kind == UIPageItemDef::Kind::TopLevel) {
                    for (const XMLEffectDefinition::UIParameterDef& ref : definition.getUITopLevelParams()) {
                        ensureCreated(ref.name);
                        if (OFX::ParamDescriptor* param = desc.getParamDescriptor(ref.name)) page->addChild(*param);
                    }
                    columnsUsed += page_layout::topLevelColumns(definition);
                    continue;
                }
                auto found = groupsByName.find(item.groupName);
                if (found == groupsByName.end()) {
                    log->logMessage(LogLevel::ERROR, "Group '%s' not found", item.groupName.c_str());
                    continue;
                }
                const UIGroupDef& group = *found->second;
                const int width = page_layout::groupColumns(definition, group);
                if (width > page_layout::kColumnsPerTab)
                    log->logMessage(LogLevel::INFO, "  Page '%s': group '%s' spans %d columns, wider than one tab, and will split",
                                    pageDef.name.c_str(), group.name.c_str(), width);
                const int pad = flamePadBeforeItem(columnsUsed, width, page_layout::kColumnsPerTab);
                if (pad > 0) {
                    log->logMessage(LogLevel::INFO,
                                    "  Page '%s': %d pad column(s) before group '%s' (%d wide at column %d) so it stays on one tab",
                                    pageDef.name.c_str(), pad, group.name.c_str(), width,
                                    columnsUsed % page_layout::kColumnsPerTab);
                    addPadGroups(desc, *page, pad, padNumber, false);
                    columnsUsed += pad;
                }
                OFX::GroupParamDescriptor* groupParam = defineDefinitionGroup(desc, group);
                page->addChild(*groupParam);
                for (const std::string& name : groupReferences(group)) {
                    ensureCreated(name);
                    if (OFX::ParamDescriptor* param = desc.getParamDescriptor(name)) param->setParent(*groupParam);
                }
                columnsUsed += width;
            }

            int rounded = 0;
            const int tabs = closePageAccount(pageDef.name, columnsUsed, rounded);
            tabTotal += tabs;
            for (int tab = 2; tab <= tabs; ++tab) {
                const std::string overflowName = pageDef.name + " (" + std::to_string(tab) + ")";
                pages[overflowName] = createPage(overflowName, desc);
                log->logMessage(LogLevel::INFO, "    Overflow page '%s' for tab %d of %d", overflowName.c_str(), tab, tabs);
            }
            addPadGroups(desc, *page, rounded - columnsUsed, padNumber, false);
        }
        logTabTotal(tabTotal);

        // A parameter that no group and no top-level reference names has no
        // place on a page. It is still defined, hidden, so that the instance
        // and the presets read the definition's default instead of nothing.
        std::vector<std::string> unreferenced;
        for (const XMLEffectDefinition::ParameterDef& def : definition.getParameters())
            if (!created.count(def.name)) unreferenced.push_back(def.name);
        for (const std::string& name : unreferenced) {
            log->logMessage(LogLevel::ERROR,
                            "WARNING: Parameter '%s' defined in <parameters> but not referenced in any <ui> group or "
                            "top-level — defined hidden, keeps its default",
                            name.c_str());
        }
        if (!unreferenced.empty())
            log->logMessage(LogLevel::ERROR, "WARNING: %d parameters not referenced in <ui> groups. They will not appear in the plugin!",
                            static_cast<int>(unreferenced.size()));
        for (const std::string& name : unreferenced) {
            if (!created.insert(name).second) continue;  // a repeated definition name
            createSingleParam(name, definition, desc);
            if (OFX::ParamDescriptor* param = desc.getParamDescriptor(name)) param->setIsSecret(true);
        }

        log->logMessage(LogLevel::INFO, "XMLParameterManager::createAndOrganizeWithPages completed (%zu params defined)",
                        created.size());
        return true;
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "ERROR in createAndOrganizeWithPages: %s", e.what());
        return false;
    }
}

bool XMLParameterManager::organizeUIWithPages(const XMLEffectDefinition& definition, OFX::ImageEffectDescriptor& desc,
                                              PageMap& pages) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::INFO, "XMLParameterManager::organizeUIWithPages called");
    try {
        const std::map<std::string, const UIGroupDef*> groupsByName = indexGroups(definition);
        int padNumber = 0;
        int tabTotal = 0;
        for (const UIPageDef& pageDef : definition.getUIPages()) {
            auto pageIt = pages.find(pageDef.name);
            if (pageIt == pages.end() || !pageIt->second) continue;
            OFX::PageParamDescriptor* page = pageIt->second;
            int columnsUsed = 0;
            for (const UIPageItemDef& item : pageDef.items) {
                if (item.kind == UIPageItemDef::Kind::TopLevel) {
                    for (const XMLEffectDefinition::UIParameterDef& ref : definition.getUITopLevelParams()) {
                        if (OFX::ParamDescriptor* param = desc.getParamDescriptor(ref.name))
                            page->addChild(*param);
                        else
                            log->logMessage(LogLevel::DEBUG, "Top-level parameter not found: %s", ref.name.c_str());
                    }
                    columnsUsed += page_layout::topLevelColumns(definition);
                    continue;
                }
                auto found = groupsByName.find(item.groupName);
                if (found == groupsByName.end()) {
                    log->logMessage(LogLevel::ERROR, "Group '%s' not found", item.groupName.c_str());
                    continue;
                }
                const UIGroupDef& group = *found->second;
                OFX::GroupParamDescriptor* groupParam = defineDefinitionGroup(desc, group);
                page->addChild(*groupParam);
                for (const std::string& name : groupReferences(group)) {
                    if (OFX::ParamDescriptor* param = desc.getParamDescriptor(name))
                        param->setParent(*groupParam);
                    else
                        log->logMessage(LogLevel::DEBUG, "Parameter not found: %s", name.c_str());
                }
                columnsUsed += page_layout::groupColumns(definition, group);
            }
            int rounded = 0;
            tabTotal += closePageAccount(pageDef.name, columnsUsed, rounded);
            addPadGroups(desc, *page, rounded - columnsUsed, padNumber, true);
        }
        logTabTotal(tabTotal);
        log->logMessage(LogLevel::INFO, "XMLParameterManager::organizeUIWithPages completed successfully");
        return true;
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "ERROR in organizeUIWithPages: %s", e.what());
        return false;
    }
}
