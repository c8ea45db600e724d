#pragma once

#include "services/local/MacManufacturingProgramDetectionService.h"

#include <QList>
#include <QString>

namespace brimwell {

// One entry of a program slot's picker: its title and the application path
// it selects (empty for "Not detected").
struct DetectedProgramChoice {
    QString title;
    QString path;

    bool operator==(const DetectedProgramChoice&) const = default;
};

// What the detected-programs sheet offers for a slot of `projectType`
// ("FDM", "Resin" or "CNC") whose chosen path is `currentPath`: "Not
// detected", then "Current: <name>" when the path is set and no candidate has
// it, then the ranked candidates by display name.
QList<DetectedProgramChoice> detectedProgramChoices(const QList<DetectedMacManufacturingProgram>& programs,
                                                    const QString& projectType, const QString& currentPath);

// The path a slot starts on when the sheet appears: the current one when set,
// else the application of the only program that fits the project type, else
// nothing.
QString preselectedProgramPath(const QList<DetectedMacManufacturingProgram>& programs, const QString& projectType,
                               const QString& currentPath);

// Paths compared as text in which canonically equivalent Unicode forms are equal.
bool samePath(const QString& left, const QString& right);

} // namespace brimwell
