// Stem names as the monitor and the stem choices show them: labels, colour codes and the
// index a route keeps when the stem list changes.
#pragma once

#include <string>
#include <vector>

namespace stem_names {

// Stems the companion tool made itself carry this prefix; it is dropped for display only
// from names longer than the prefix.
constexpr char kProductPrefix[] = "TYRN_";

// Placeholder options of a stem choice while no analysis is loaded: "Mix", then "Stem 1" to
// "Stem 15", so a stored stem index up to 15 stays selectable.
constexpr int kPlaceholderCount = 16;
std::vector<std::string> placeholderOptions();

// Upper-case label of at most maxChars characters ("T_" marks a prefixed name), written
// NUL-terminated into buffer, which holds at least maxChars + 1 bytes.
void makeStemLabel(const std::string& name, char* buffer, int maxChars);

// Colour code of a stem: 0 to 12 for the known names (prefix removed), else 13 to 16 from
// a hash of the name.
int stemNameToColorIndex(const std::string& name);

// The selected stem's name for the monitor panel: prefix removed, at most 7 characters in
// upper case, NUL-terminated into a buffer of 8 bytes.
void makeSelectedStemName(const std::string& name, char (&buffer)[8]);

// The index a stem choice takes when its options become newNames. With a previous list the
// route follows its stem by name (0 when the name is gone); without one the old index stays
// when it is still an option.
int rebuiltStemIndex(int oldIndex, const std::vector<std::string>& previousNames,
                     const std::vector<std::string>& newNames);

}  // namespace stem_names
