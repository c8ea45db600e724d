#pragma once

namespace brimwell::helper {

// The version of the rule by which a model's names lead to files (an
// exporter's drive letter, a UNC path, an absolute path, a name leading out
// of the library). Each record of named files keeps the version that read
// it; one read by an earlier rule may name other files than the rule now
// does, so it is read again before anything relies on it. Raise it by one
// whenever what a name leads to changes.
inline constexpr int kNamingRuleVersion = 4;

} // namespace brimwell::helper
