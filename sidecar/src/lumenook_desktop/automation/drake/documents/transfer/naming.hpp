#pragma once
// File names as the portal copy compares them. "Already present" is decided by the exact name,
// trimmed and case-folded; the number-stripped form serves only to recognise Drake's renaming of a
// file this gesture pasted ("W-2.pdf" landing as "W-2 (1).pdf"), since "W-2 (2023).pdf" and
// "W-2 (2024).pdf" are two documents.
#include <string>
#include <string_view>

namespace lumenook_desktop::automation::drake::documents::transfer {

// Trimmed and case-folded.
std::string fold_name(std::string_view name);
// Every "(digits)" group (optional blanks before it) at the end of the name or just before its
// extension removed, then trimmed and case-folded.
std::string normalise_file_name(std::string_view name);
// Whether `landed` is `pasted` itself, or `pasted` with one "(n)" that Drake added before the
// extension; letter case aside.
bool is_drake_rename_of(std::string_view landed, std::string_view pasted);
// The text after the last backslash.
std::string base_name(std::string_view path);

}  // namespace lumenook_desktop::automation::drake::documents::transfer
