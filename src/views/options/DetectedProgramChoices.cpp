/*
 * Builds the entries a program slot's picker offers and works out the path the slot starts on. The
 * functions keep no state, so the list can be built again whenever the chosen path changes. A
 * current path that is set is kept, whether or not the detection found it.
 */
#include "views/options/DetectedProgramChoices.h"

#include <QFileInfo>

namespace brimwell {

// An é stored as one character equals an e followed by a combining accent, but a difference in
// letter case or a trailing slash still counts.
bool samePath(const QString& left, const QString& right)
{
    return left.normalized(QString::NormalizationForm_C) == right.normalized(QString::NormalizationForm_C);
}

QList<DetectedProgramChoice> detectedProgramChoices(const QList<DetectedMacManufacturingProgram>& programs,
                                                    const QString& projectType, const QString& currentPath)
{
    const QList<DetectedMacManufacturingProgram> candidates =
        MacManufacturingProgramDetectionService::rankedPrograms(programs, projectType);
    QList<DetectedProgramChoice> choices{{QStringLiteral("Not detected"), QString()}};
    if (!currentPath.isEmpty()) {
        const bool offered = std::any_of(candidates.cbegin(), candidates.cend(), [&currentPath](const auto& program) {
            return samePath(program.applicationURL.toLocalFile(), currentPath);
        });
        if (!offered) {
            // Only the last suffix is dropped, so /Applications/Tool 2.1.app is offered as
            // "Current: Tool 2.1".
            choices.push_back({QStringLiteral("Current: ") + QFileInfo(currentPath).completeBaseName(), currentPath});
        }
    }
    for (const DetectedMacManufacturingProgram& program : candidates) {
        choices.push_back({program.displayName, program.applicationURL.toLocalFile()});
    }
    return choices;
}

QString preselectedProgramPath(const QList<DetectedMacManufacturingProgram>& programs, const QString& projectType,
                               const QString& currentPath)
{
    if (!currentPath.isEmpty()) {
        return currentPath;
    }
    const QList<DetectedMacManufacturingProgram> fitting =
        MacManufacturingProgramDetectionService::detectedProgramsByProjectType(programs, projectType);
    // With two or more fitting programs, as with none, the slot stays empty and the choice is left
    // to the user.
    return fitting.size() == 1 ? fitting.first().applicationURL.toLocalFile() : QString();
}

} // namespace brimwell
