#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell::helper {

// What a slicer wrote about its print into a G-code file.
struct SlicerEstimates {
    std::optional<QString> slicerName;
    std::optional<qint64> printTimeSeconds;
    std::optional<double> filamentMm;
    std::optional<double> filamentGrams;
    std::optional<double> filamentCm3;
    std::optional<double> filamentCost;
    std::optional<qint64> filamentChangeCount;
    std::optional<qint64> filamentCount;
    std::optional<qint64> layerCount;
    std::optional<double> maxZMm;
    QStringList objectNames;

    bool isEmpty() const;
};

// Collects estimates from the comment lines of G-code text, in the styles of
// the common slicers: the PrusaSlicer family and its forks ("; key = value"
// and the "; key: value" header block), Cura (";KEY:value"), Simplify3D's
// build summary and layer lines, ideaMaker (";Key: value" and "#n" per
// extruder). Feed the head and the tail of a file; a value found first is
// kept unless a later key is the more direct statement of it.
class SlicerEstimateReader {
public:
    void feedText(QByteArrayView text);
    // The key/value pairs of a binary G-code metadata block.
    void feedMetadata(const QHash<QString, QString>& values);

    SlicerEstimates result() const;

private:
    void comment(QByteArrayView text);
    void keyValue(const QString& key, const QString& value);
    void addObjectName(QString name);

    struct Ranked {
        double value = 0;
        int rank = 1000;
    };
    void offer(Ranked& slot, double value, int rank);

    std::optional<QString> m_slicerName;
    Ranked m_time, m_mm, m_grams, m_cm3, m_cost, m_changes, m_filamentCount, m_layers, m_maxZ;
    QHash<QString, double> m_perExtruderMm, m_perExtruderGrams, m_perExtruderCost;
    QStringList m_objectNames;
    // Simplify3D and ideaMaker name their layers one line each; the last one seen wins.
    std::optional<qint64> m_lastLayerNumber;
    std::optional<double> m_lastLayerZ;
};

// Reads the estimates of a G-code (.gcode, .gco) or binary G-code (.bgcode)
// file: a text file's first and last blocks only, a binary file's metadata
// blocks only. A text file is read `pieceBytes` at a time (small enough to
// stay in the cache; tests make pieces tiny). Throws HelperError when the
// file cannot be read.
SlicerEstimates readSlicerEstimates(const QString& path, qsizetype pieceBytes = 256 * 1024);

// "1d 2h 3m 4s", "2 hours 5 minutes", "5140" (seconds) -> seconds.
std::optional<qint64> parseDurationSeconds(const QString& text);

} // namespace brimwell::helper
