#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace brimwell {

// One installed slicer or CNC program and the project type it serves.
struct DetectedMacManufacturingProgram {
    QString definitionID;
    QString displayName;
    QString projectType;
    QUrl applicationURL;

    bool operator==(const DetectedMacManufacturingProgram&) const = default;
};

// Finds installed manufacturing programs. Detection is not part of this build
// yet: it finds nothing.
class MacManufacturingProgramDetectionService {
public:
    // Blocking; callers run it off the main thread.
    QList<DetectedMacManufacturingProgram> detectManufacturingPrograms() const;
    // The entries whose project type equals `projectType` exactly, in order.
    static QList<DetectedMacManufacturingProgram> detectedProgramsByProjectType(
        const QList<DetectedMacManufacturingProgram>& programs, const QString& projectType);
};

} // namespace brimwell
