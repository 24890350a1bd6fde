// Definition parser: user-interface groups, columns and pages, and the packing of groups
// that no authored page holds onto generated pages for hosts that show pages.
#include "core/DefinitionParser.h"
#include "core/Logger.h"
#include "core/ParamNames.h"

#include <map>
#include <set>
#include <stdexcept>

using definition_attr::flag;
using definition_attr::str;

namespace {

using Def = XMLEffectDefinition;

Logger* logger() { return Logger::getInstance(); }

// Page packing: a column holds 5 weight units, a page 6 columns.
constexpr int kColumnUnits = 5;
constexpr int kPageColumns = 6;

// True when the page name ends in " (N)": hosts name overflow tabs that way.
bool endsLikeOverflowTab(const std::string& name) {
    // A name of three characters or fewer cannot hold " (N)" with at least one digit. Walkthrough
    // for "Main (12)": i starts at ')' and steps back over "12" to sit after '(', then the two
    // characters before it are checked for '(' and ' '.
    if (name.size() <= 3 || name.back() != ')') return false;
    std::size_t i = name.size() - 1;  // at ')'
    std::size_t digitsEnd = i;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    // "Main (x)" stops here because no digit precedes ')'.
    if (i == digitsEnd) return false;  // no digits
    // "(12)" stops here because only one character precedes the digits.
    if (i < 2) return false;           // room for " ("
    return name[i - 1] == '(' && name[i - 2] == ' ';
}

// The text of a parameter reference (as written, not trimmed), checked against the
// defined parameters.
std::string readReference(const pugi::xml_node& node, const std::map<std::string, std::size_t>& index,
                          const char* emptyMessage,
                          const char* missingMessage) {
    std::string refName = node.text().get();
    if (refName.empty()) throw std::runtime_error(emptyMessage);
    if (index.find(refName) == index.end()) throw std::runtime_error(missingMessage + refName);
    return refName;
}

}  // namespace

// Every reference is resolved through def.parameterIndex, so readParameters must already have run.
// A bad reference aborts the parse rather than being skipped.
void XMLEffectDefinition::Parser::readUI(XMLEffectDefinition& def, const pugi::xml_node& section) {
    logger()->logMessage(LogLevel::INFO, "XMLEffectDefinition::parseUI called");

    for (pugi::xml_node p : section.children("parameter")) {
        def.uiTopLevelParams.push_back({readReference(p, def.parameterIndex,
                                                      "Top-level parameter reference in <ui> cannot be empty",
                                                      "Referenced top-level parameter does not exist: ")});
    }
    if (!def.uiTopLevelParams.empty()) {
        logger()->logMessage(LogLevel::INFO, "Parsed %zu top-level parameters in <ui>", def.uiTopLevelParams.size());
    }

    for (pugi::xml_node g : section.children("group")) {
        UIGroupDef group;
        group.name = str(g, "name");
        group.tooltip = str(g, "tooltip");
        group.open = flag(g, "open", true);
        if (group.name.empty()) throw std::runtime_error("group must have a name attribute");

        // A group may have both columns and direct parameters. Columns are stored first, and a
        // column with no parameters is accepted.
        for (pugi::xml_node c : g.children("column")) {
            UIColumnDef column;
            column.name = str(c, "name");
            column.tooltip = str(c, "tooltip");
            if (column.name.empty()) throw std::runtime_error("Column must have a name attribute");
            for (pugi::xml_node p : c.children("parameter")) {
                column.parameters.push_back({readReference(p, def.parameterIndex, "Parameter reference cannot be empty",
                                                           "Referenced parameter does not exist: ")});
            }
            group.columns.push_back(column);
        }
        for (pugi::xml_node p : g.children("parameter")) {
            group.parameters.push_back({readReference(p, def.parameterIndex, "Parameter reference cannot be empty",
                                                      "Referenced parameter does not exist: ")});
        }
        // A group whose columns are all empty still passes, because only the column count is
        // checked.
        if (group.columns.empty() && group.parameters.empty()) {
            throw std::runtime_error("group must contain either columns or direct parameter references");
        }
        def.uiGroups.push_back(group);
    }
    logger()->logMessage(LogLevel::INFO, "XMLEffectDefinition::parseUI completed, parsed %d groups",
                         static_cast<int>(def.uiGroups.size()));
}

// Group references are checked against def.uiGroups, so readUI must run first. Each group may sit
// on at most one page, and the top-level marker on at most one.
void XMLEffectDefinition::Parser::readPages(XMLEffectDefinition& def, const pugi::xml_node& section) {
    // Pages the framework builds itself; an authored page must not take their names.
    static const char* const kReservedAuthoredPageNames[] = {kPageGlobal, kPageAudio, kPagePresets};

    logger()->logMessage(LogLevel::INFO, "XMLEffectDefinition::parsePages called");

    std::set<std::string> knownGroups;
    for (const UIGroupDef& g : def.uiGroups) knownGroups.insert(g.name);
    std::map<std::string, std::string> pageOfGroup;
    std::string topLevelPage;
    bool topLevelPlaced = false;

    for (pugi::xml_node p : section.children("page")) {
        UIPageDef page;
        page.name = str(p, "name");
        if (page.name.empty()) throw std::runtime_error("<page> must have a name attribute");

        // The list is built only for the error message. It is rebuilt for every page.
        std::string reservedList;
        for (const char* reserved : kReservedAuthoredPageNames) {
            if (!reservedList.empty()) reservedList += ", ";
            reservedList += reserved;
        }
        for (const char* reserved : kReservedAuthoredPageNames) {
            if (page.name == reserved) {
                throw std::runtime_error("<page name=\"" + page.name + "\"> uses a framework-reserved page name (" +
                                         reservedList + ")");
            }
        }
        if (endsLikeOverflowTab(page.name)) {
            throw std::runtime_error("<page name=\"" + page.name + "\"> ends in \" (N)\", which is reserved for overflow tabs");
        }

        // Children are walked in document order, so item order on the page follows the file. Text
        // and comment nodes are skipped.
        for (pugi::xml_node item = p.first_child(); item; item = item.next_sibling()) {
            if (item.type() != pugi::node_element) continue;
            const std::string element = item.name();
            if (element == "group") {
                std::string groupName = item.text().get();
                if (groupName.empty()) {
                    throw std::runtime_error("<group> reference in <page> '" + page.name + "' cannot be empty");
                }
                if (knownGroups.count(groupName) == 0) {
                    std::string available;
                    // std::set keeps the available names sorted, so the message lists them
                    // alphabetically.
                    for (const std::string& known : knownGroups) {
                        if (!available.empty()) available += ", ";
                        available += "'" + known + "'";
                    }
                    throw std::runtime_error("Unknown group '" + groupName + "' referenced in <page> '" + page.name +
                                             "'. Available groups: " + available);
                }
                // pageOfGroup remembers the first page, so the error can name both pages.
                auto placed = pageOfGroup.find(groupName);
                if (placed != pageOfGroup.end()) {
                    throw std::runtime_error("Group '" + groupName + "' is referenced more than once in <pages> (first on page '" +
                                             placed->second + "', again on page '" + page.name + "')");
                }
                pageOfGroup[groupName] = page.name;
                UIPageItemDef groupItem;
                groupItem.kind = UIPageItemDef::Kind::Group;
                groupItem.groupName = groupName;
                page.items.push_back(groupItem);
            } else if (element == "top-level") {
                if (topLevelPlaced) {
                    throw std::runtime_error("<top-level/> appears on more than one page (first on page '" + topLevelPage +
                                             "', again on page '" + page.name + "')");
                }
                topLevelPlaced = true;
                topLevelPage = page.name;
                UIPageItemDef marker;
                marker.kind = UIPageItemDef::Kind::TopLevel;
                page.items.push_back(marker);
            } else {
                throw std::runtime_error("Unknown element <" + element + "> in <page> '" + page.name +
                                         "'. Valid elements: <group>, <top-level/>");
            }
        }
        // Flame names its tabs by their position in the definition, so an empty page
        // would shift the name of every later tab.
        if (page.items.empty()) {
            throw std::runtime_error("<page name=\"" + page.name +
                                     "\"> has no items; Flame names tabs by sequential definition, so an empty page shifts every later tab name");
        }
        logger()->logMessage(LogLevel::INFO, "  Page '%s': %zu items", page.name.c_str(), page.items.size());
        def.uiPages.push_back(page);
    }
    logger()->logMessage(LogLevel::INFO, "XMLEffectDefinition::parsePages completed, parsed %zu pages", def.uiPages.size());
}

namespace {

// Rows go into columns in order; a row that would overflow a column opens the next one.
int columnCount(const std::vector<int>& weights) {
    // Worked example for weights [2, 2, 2]: the first two fill 4 units, and adding the third would
    // make 6, which is above 5, so a second column opens holding 2. The result is 2. A single
    // weight above 5 still takes one column by itself.
    if (weights.empty()) return 0;
    int columns = 1;
    int held = 0;
    for (int w : weights) {
        if (held + w > kColumnUnits) {
            ++columns;
            held = w;
        } else {
            held += w;
        }
    }
    return columns;
}

// Points and choices take two rows on a host page, everything else one.
int rowWeight(const Def& def, const std::string& paramName) {
    // A name that getParameter rejects with std::out_of_range counts as one row instead of
    // aborting layout.
    try {
        const Def::ParameterType type = def.getParameter(paramName).valueType;
        return (type == Def::ParameterType::Vec2 || type == Def::ParameterType::Choice) ? 2 : 1;
    } catch (const std::out_of_range&) {
        return 1;
    }
}

std::vector<int> weightsOf(const Def& def, const std::vector<Def::UIParameterDef>& refs) {
    std::vector<int> weights;
    for (const Def::UIParameterDef& r : refs) weights.push_back(rowWeight(def, r.name));
    return weights;
}

// Columns a group fills on a page, whatever its authored column split.
int groupWidth(const Def& def, const Def::UIGroupDef& group) {
    // Column and direct references are joined into one list and repacked, so a group with three
    // authored columns of one row each measures 1 column wide. A group with no references counts
    // as 1 column.
    std::vector<int> weights;
    for (const Def::UIColumnDef& c : group.columns) {
        std::vector<int> w = weightsOf(def, c.parameters);
        weights.insert(weights.end(), w.begin(), w.end());
    }
    std::vector<int> direct = weightsOf(def, group.parameters);
    weights.insert(weights.end(), direct.begin(), direct.end());
    return weights.empty() ? 1 : columnCount(weights);
}

}  // namespace

// Only groups that no authored page places, plus the top-level parameters when no page holds the
// marker, are packed onto new pages appended after the authored ones. reservedLeadingColumns is
// charged to the first new page only when there are no authored pages.
void XMLEffectDefinition::synthesizeDefaultPages(int reservedLeadingColumns) {

    Logger* log = Logger::getInstance();
    const std::size_t authoredCount = uiPages.size();

    std::set<std::string> placedGroups;
    bool topLevelPlaced = false;
    for (const UIPageDef& page : uiPages) {
        for (const UIPageItemDef& item : page.items) {
            if (item.kind == UIPageItemDef::Kind::Group) placedGroups.insert(item.groupName);
            if (item.kind == UIPageItemDef::Kind::TopLevel) topLevelPlaced = true;
        }
    }
    const bool topLevelNeedsPage = !uiTopLevelParams.empty() && !topLevelPlaced;
    std::vector<const UIGroupDef*> unplaced;
    for (const UIGroupDef& g : uiGroups) {
        if (placedGroups.count(g.name) == 0) unplaced.push_back(&g);
    }
    // When every group is placed and the top-level parameters need no page, uiPages is left
    // untouched.
    if (unplaced.empty() && !topLevelNeedsPage) return;

    log->logMessage(LogLevel::INFO,
                    "synthesizeDefaultPages: %zu authored page(s); sweeping %zu unplaced group(s)%s (%d reserved leading column(s))",
                    authoredCount, unplaced.size(), topLevelNeedsPage ? " + top-level params" : "", reservedLeadingColumns);

    UIPageDef page;
    int columnsUsed = authoredCount == 0 ? reservedLeadingColumns : 0;
    auto closePage = [&]() {
        // Names follow position across all pages. With two authored pages, the first generated
        // page is "Page 3" before the collision check below.
        page.name = "Page " + std::to_string(uiPages.size() + 1);
        log->logMessage(LogLevel::INFO, "  Synthesized page '%s' with %zu item(s), %d columns", page.name.c_str(),
                        page.items.size(), columnsUsed);
        uiPages.push_back(page);
        page = UIPageDef();
        columnsUsed = 0;
    };

    // The top-level marker always leads the first generated page, and its packed column count is
    // charged first.
    if (topLevelNeedsPage) {
        UIPageItemDef marker;
        marker.kind = UIPageItemDef::Kind::TopLevel;
        page.items.push_back(marker);
        columnsUsed += columnCount(weightsOf(*this, uiTopLevelParams));
    }
    for (const UIGroupDef* g : unplaced) {
        log->logMessage(LogLevel::INFO, "  Sweeping unplaced group '%s' into a synthesized page", g->name.c_str());
        const int width = groupWidth(*this, *g);
        // A group wider than a page still goes onto a page of its own.
        if (!page.items.empty() && columnsUsed + width > kPageColumns) closePage();
        UIPageItemDef item;
        item.kind = UIPageItemDef::Kind::Group;
        item.groupName = g->name;
        page.items.push_back(item);
        columnsUsed += width;
    }
    // The last partly filled page is always kept.
    if (!page.items.empty()) closePage();

    // A generated page must not take the name of a framework page or control, a
    // parameter or an authored page: hosts look pages and parameters up by name.
    std::set<std::string> taken(std::begin(kReservedPageNames), std::end(kReservedPageNames));
    for (const ParameterDef& p : parameters) taken.insert(p.name);
    for (std::size_t i = 0; i < authoredCount; ++i) taken.insert(uiPages[i].name);
    for (std::size_t i = authoredCount; i < uiPages.size(); ++i) {
        const std::string firstName = uiPages[i].name;
        std::string candidate = firstName;
        // A clash appends a counter from 2 upward. "Page 3" becomes "Page 3 2", then "Page 3 3"
        // and so on, until a free name is found.
        for (int counter = 2; taken.count(candidate) != 0; ++counter) {
            candidate = firstName + " " + std::to_string(counter);
        }
        if (candidate != firstName) {
            log->logMessage(LogLevel::INFO, "  Synthesized page '%s' renamed '%s' (name collision)", firstName.c_str(),
                            candidate.c_str());
            uiPages[i].name = candidate;
        }
        // Each chosen name is added to taken, so two generated pages can never end with the same
        // name.
        taken.insert(candidate);
    }

    log->logMessage(LogLevel::INFO, "synthesizeDefaultPages: %zu page(s) total (%zu authored + %zu synthesized)",
                    uiPages.size(), authoredCount, uiPages.size() - authoredCount);
}
