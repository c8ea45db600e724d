#pragma once

#include "HelperError.h"
#include "modelpreview/ImportedModel.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace brimwell::helper {

class SceneReaderPlace;

// The program that runs the third-party model readers (assimp, OpenCASCADE)
// for the helper, beside it: one run per file, so that whatever such a
// reader does to its process (a crash, an endless parse, memory beyond
// reason) ends that process, never the helper.
inline constexpr const char* kSceneReaderProgramName = "BrimwellHelperSceneReader";

// What a reader's process may take (the address space is shared out further
// among the readers that run at once, see SceneReaderBudget).
struct SceneReaderLimits {
    std::uint64_t addressSpaceBytes = 4ULL << 30;
    int cpuSeconds = 120;
    int wallSeconds = 240;
};

// The reader ran until its processor-time limit stopped it: the same content
// would take as long again.
class ReaderTimeLimitError : public HelperError {
public:
    using HelperError::HelperError;
};

// Reads a model file with a third-party reader in a process of its own under
// `limits`. `format` is the upper-case file type ("OBJ", "STEP", ...),
// `stepQuality` the tessellation quality. The reader opens the model and the
// files the model names below `readRoot` (found by modelReadRoot; where it is
// not given, as for a model in no library), as readableNamedFiles finds them,
// and no other file; a caller that has found them already gives them as
// `readable`.
// Throws HelperError with the reader's own reason when it refuses the file,
// and "This file cannot be previewed: <reason>" when the file is refused
// before reading or the reader crashes or runs into a limit
// (ReaderTimeLimitError for its processor time).
ImportedModel readModelInChildProcess(const QString& path, const QString& format, const QString& stepQuality,
                                      const SceneReaderLimits& limits = {},
                                      const std::optional<QStringList>& readable = std::nullopt,
                                      const QString& readRoot = {});

// The same, in a place among the readers that the caller holds (and keeps
// while it works on the model): the reader may take the place's bytes, its
// time is limited by `limits`. The files the model names are read only below
// `readRoot` (the library's root for a model of the library).
ImportedModel readModelInChildProcess(const SceneReaderPlace& place, const QString& path, const QString& format,
                                      const QString& stepQuality, const QString& readRoot, const SceneReaderLimits& limits = {});

// Removes the reader folders in `temporaryFolder` that runs which ended
// without clearing them left behind (a helper killed while its reader ran):
// ours, unlocked and unchanged for longer than a reader may run. Gives how
// many went. Each run does this before its first read.
int removeLeftOverReaderFolders(const QString& temporaryFolder);

// Where the reader program is: beside the running program, else in the
// helpers folder.
QString sceneReaderProgramPath();

} // namespace brimwell::helper
