#include "services/local/MacManufacturingProgramDetectionService.h"

namespace brimwell {

QList<DetectedMacManufacturingProgram> MacManufacturingProgramDetectionService::detectManufacturingPrograms() const
{
    return {};
}

QList<DetectedMacManufacturingProgram> MacManufacturingProgramDetectionService::detectedProgramsByProjectType(
    const QList<DetectedMacManufacturingProgram>& programs, const QString& projectType)
{
    QList<DetectedMacManufacturingProgram> result;
    for (const auto& program : programs) {
        if (program.projectType == projectType) {
            result.push_back(program);
        }
    }
    return result;
}

} // namespace brimwell
