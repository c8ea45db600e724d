#pragma once

#include "CommandRegistry.h"

namespace brimwell::helper {

class ParsedArguments;

// archive inspect: --path, --model-id. Answers the archive's files.
CommandAnswer runArchiveInspect(const ParsedArguments& arguments);

// archive extract: --path, --model-id, --entry, [--default-app]. Writes the
// entry under the cache folder "ArchiveEntries" and answers its path.
CommandAnswer runArchiveExtract(const ParsedArguments& arguments);

} // namespace brimwell::helper
