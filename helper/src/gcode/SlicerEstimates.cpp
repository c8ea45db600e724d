/*
 * Collects a print's slicer name, time, filament use, cost, layers, height and object names from
 * what the slicer wrote into a G-code file. readSlicerEstimates chooses the route: a binary file's
 * metadata blocks go to feedMetadata, while a text file goes through feedPart to feedText, which
 * hands its comment lines to comment. Both routes meet in keyValue, which maps a normalised key to
 * a slot and offers the value with a rank, where a lower rank is the better source. The reader
 * keeps its slots, per-extruder tables and layer markers across feeds, so result() has to come
 * after the last one; it takes the ranked values first and falls back on the tables and markers.
 */
#include "gcode/SlicerEstimates.h"

#include "HelperError.h"
#include "gcode/BinaryGcode.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brimwell::helper {

namespace {

// Text files of up to 3 MiB (head plus tail) are read whole; of a larger one only the first 1 MiB
// and the last 2 MiB are read.
constexpr qint64 kEstimateHeadBytes = 1LL << 20;
constexpr qint64 kTailBytes = 2LL << 20;
// Also bounds the cost of addObjectName, which searches the whole list for each name it is given.
constexpr int kMaxObjectNames = 500;
// 316,224,000 seconds. parseDurationSeconds gives no value for anything longer, which also keeps
// its rounding to qint64 in range.
constexpr qint64 kMaxSeconds = 10LL * 366 * 24 * 3600;

// "Filament_Used  [mm]" becomes "filament used [mm]", so one comparison serves comment keys and
// metadata keys. A key literal in keyValue has to be lower case with single spaces and no
// underscores, or it can never match. Dots, hyphens and brackets stay as they are.
QString normalizedKey(QString key)
{
    key = key.toLower();
    key.replace(QLatin1Char('_'), QLatin1Char(' '));
    return key.simplified();
}

// The numbers of a value: "1.5, 2" -> {1.5, 2}; each piece's leading number.
QList<double> estimateNumbers(const QString& value)
{
    // Anchored at the start of the piece, so a unit after the number is ignored ("12.5g" gives
    // 12.5) and a piece that starts with other text gives nothing. Dropped pieces leave no gap: an
    // index in the result is not an extruder number.
    static const QRegularExpression number(QStringLiteral("^\\s*([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)"));
    QList<double> result;
    for (const QString& piece : value.split(QLatin1Char(','))) {
        const QRegularExpressionMatch match = number.match(piece);
        if (match.hasMatch()) {
            const double v = match.captured(1).toDouble();
            // A huge exponent converts to infinity, which would spoil every sum it entered.
            if (std::isfinite(v)) {
                result.append(v);
            }
        }
    }
    return result;
}

// Pieces without a number are passed over, so "n/a, 3" gives 3.
std::optional<double> firstNumber(const QString& value)
{
    const QList<double> all = estimateNumbers(value);
    return all.isEmpty() ? std::nullopt : std::optional<double>(all.first());
}

double sum(const QList<double>& values)
{
    double total = 0;
    for (const double v : values) {
        total += v;
    }
    return total;
}

// Counts the extruders that are really used: "10, 0, 5" gives 2.
int positiveCount(const QList<double>& values)
{
    int count = 0;
    for (const double v : values) {
        count += v > 0 ? 1 : 0;
    }
    return count;
}

// Returns an empty string unless the text is a "generated by ..." or "sliced with ..." statement
// or starts with one of four known names and a version. comment() relies on that to tell a name
// from an ordinary statement.
QString slicerNameFromText(const QString& text)
{
    static const QRegularExpression statement(
        QStringLiteral("^(?:g-code\\s+)?(?:generated|sliced)\\s+(?:by|with)\\s+(.+)$"), QRegularExpression::CaseInsensitiveOption);
    // The digit after the name is required, so that a comment which merely begins with a slicer's
    // name is not taken for its signature.
    static const QRegularExpression bare(QStringLiteral("^(BambuStudio|OrcaSlicer|SuperSlicer|PrusaSlicer)\\s+v?\\d"));
    // Adds words lazily until a version, a comma, " on " or the end follows: "Foo Bar 2" gives
    // "Foo Bar". A "(R)" straight after the name is left out of the capture.
    static const QRegularExpression name(QStringLiteral("^([A-Za-z][A-Za-z0-9_\\-]*(?:\\s+[A-Za-z][A-Za-z0-9_\\-]*)*?)"
                                                        "(?:\\(R\\))?(?:\\s+(?:version\\s+)?v?\\d|\\s*,|\\s+on\\s|$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString rest;
    if (const auto match = statement.match(text); match.hasMatch()) {
        rest = match.captured(1).trimmed();
    } else if (const auto plain = bare.match(text); plain.hasMatch()) {
        return plain.captured(1);
    } else {
        return {};
    }
    const auto match = name.match(rest);
    // If the pattern does not fit, for instance because the name starts with a digit, the first
    // word has to do.
    QString result = match.hasMatch() ? match.captured(1) : rest.section(QLatin1Char(' '), 0, 0);
    // Folds names such as "Cura_SteamEngine" into the name of the slicer itself.
    if (result.startsWith(QLatin1String("Cura"), Qt::CaseInsensitive)) {
        return QStringLiteral("Cura");
    }
    return result.left(80);
}

} // namespace

// Tests whether values are present, not whether they are zero: a file that states 0 filament
// changes is not empty. A new estimate field has to be added here as well.
bool SlicerEstimates::isEmpty() const
{
    return !slicerName && !printTimeSeconds && !filamentMm && !filamentGrams && !filamentCm3 && !filamentCost
           && !filamentChangeCount && !filamentCount && !layerCount && !maxZMm && objectNames.isEmpty();
}

// A value replaces the stored one only with a strictly lower rank, so among equals the first one
// read stays. With 1230 at rank 1, then 1234 at rank 0, then 1300 at rank 0, the slot ends at
// 1234. Negative and non-finite values never get in.
void SlicerEstimateReader::offer(Ranked& slot, double value, int rank)
{
    if (!std::isfinite(value) || value < 0 || rank >= slot.rank) {
        return;
    }
    slot.value = value;
    slot.rank = rank;
}

void SlicerEstimateReader::addObjectName(QString name)
{
    name = name.trimmed().left(256);
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
        name = name.mid(1, name.size() - 2);
    }
    // Markers can name the same object on every layer; the duplicate test turns them into one
    // entry, in order of first appearance.
    if (!name.isEmpty() && !m_objectNames.contains(name) && m_objectNames.size() < kMaxObjectNames) {
        m_objectNames.append(name);
    }
}

// Nothing is carried over between calls, so each call must be given whole lines; feedPart cuts its
// pieces accordingly. A last line without a line break is taken as complete.
void SlicerEstimateReader::feedText(QByteArrayView text)
{
    while (!text.isEmpty()) {
        qsizetype end = text.indexOf('\n');
        const QByteArrayView line = end < 0 ? text : text.first(end);
        text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
        qsizetype start = 0;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) {
            ++start;
        }
        if (start >= line.size()) {
            continue;
        }
        // Only a line that begins with ";" counts as a comment; one that follows a command on the
        // same line is not looked at.
        if (line[start] == ';') {
            comment(line.sliced(start + 1));
        } else if (line[start] == 'E' && line.sliced(start).startsWith("EXCLUDE_OBJECT_DEFINE")) {
            const QString command = QString::fromUtf8(line.sliced(start));
            // The word boundary keeps a longer word ending in NAME from matching. A quoted value
            // is captured with its quotes, which addObjectName strips.
            static const QRegularExpression nameWord(QStringLiteral("\\bNAME=(\"[^\"]*\"|\\S+)"));
            if (const auto match = nameWord.match(command); match.hasMatch()) {
                addObjectName(match.captured(1));
            }
        }
    }
}

void SlicerEstimateReader::comment(QByteArrayView text)
{
    if (text.size() > 65536) {
        return; // a thumbnail or configuration blob, not an estimate
    }
    const QString content = QString::fromUtf8(text).trimmed();
    // One comment may hold several "key: value" statements separated by ";".
    for (const QString& piece : content.split(QLatin1Char(';'))) {
        const QString segment = piece.trimmed();
        if (segment.isEmpty()) {
            continue;
        }
        // Tried only until a name is found, so the first statement in reading order names the
        // slicer.
        if (!m_slicerName) {
            const QString name = slicerNameFromText(segment);
            if (!name.isEmpty()) {
                m_slicerName = name;
                continue;
            }
        }
        // Has to be matched before the split at "=", which would make "layer 3, Z = 0.6" a value
        // under the key "layer 3, z". Here it gives layer number 3 and height 0.6.
        static const QRegularExpression simplifyLayer(QStringLiteral("^layer\\s+(\\d+),\\s*Z\\s*=\\s*([-+\\d.]+)"),
                                                      QRegularExpression::CaseInsensitiveOption);
        if (const auto match = simplifyLayer.match(segment); match.hasMatch()) {
            const qint64 number = match.captured(1).toLongLong();
            const double z = match.captured(2).toDouble();
            // These numbers are used as they stand, unlike the zero-based "layer" key in keyValue.
            // A number too long for qint64 converts to 0 and is dropped by the lower bound.
            if (number > 0 && number < 10'000'000) {
                m_lastLayerNumber = std::max(m_lastLayerNumber.value_or(0), number);
            }
            if (std::isfinite(z) && z >= 0 && z < 1e5) {
                m_lastLayerZ = std::max(m_lastLayerZ.value_or(0), z);
            }
            continue;
        }
        if (segment.startsWith(QLatin1String("printing object "), Qt::CaseInsensitive)) {
            static const QRegularExpression suffix(QStringLiteral("\\s+id:\\d+\\s+copy\\s+\\d+\\s*$"));
            // 16 is the length of the prefix "printing object ". "printing object Cube.stl id:0
            // copy 0" leaves "Cube.stl", so copies of one object share a name.
            addObjectName(segment.mid(16).remove(suffix));
            continue;
        }
        const qsizetype equals = segment.indexOf(QLatin1Char('='));
        const qsizetype colon = segment.indexOf(QLatin1Char(':'));
        // The earlier of the two signs separates key from value, so a value may contain the other
        // one: objects_info = {"objects": ...} splits at "=" and its JSON keeps the colons.
        qsizetype separator = equals < 0 ? colon : (colon < 0 ? equals : std::min(equals, colon));
        // Rejects a missing separator (-1) and an empty key (0) alike.
        if (separator <= 0) {
            continue;
        }
        keyValue(normalizedKey(segment.left(separator)), segment.mid(separator + 1).trimmed());
    }
}

// The hash yields its pairs in no fixed order, so when several keys fill the same slot it is their
// ranks that have to settle which one counts.
void SlicerEstimateReader::feedMetadata(const QHash<QString, QString>& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString key = normalizedKey(it.key());
        if (key == QLatin1String("producer") && !m_slicerName) {
            // The producer value holds the name first and the version after it, so the first word
            // is enough.
            const QString name = it.value().trimmed().section(QLatin1Char(' '), 0, 0);
            if (!name.isEmpty()) {
                m_slicerName = name.left(80);
            }
            continue;
        }
        keyValue(key, it.value());
    }
}

// Expects a key that has been through normalizedKey. Each known key returns once handled, even if
// its value could not be read; an unknown key runs through to the end without effect. Rank 0 goes
// to the preferred spelling of a quantity and higher ranks to its substitutes, so the order of
// statements in the file does not decide between them.
void SlicerEstimateReader::keyValue(const QString& key, const QString& value)
{
    // Print time.
    if (key == QLatin1String("estimated printing time (normal mode)") || key == QLatin1String("total estimated time")) {
        if (const auto seconds = parseDurationSeconds(value)) {
            offer(m_time, double(*seconds), 0);
        }
        return;
    }
    if (key == QLatin1String("time") || key == QLatin1String("print.time") || key == QLatin1String("print time")
        || key == QLatin1String("build time") || key == QLatin1String("estimated print time")
        || key == QLatin1String("model printing time")) {
        if (const auto seconds = parseDurationSeconds(value)) {
            // Rank 2 lets any of the other time keys replace the model printing time, whichever
            // comes first.
            offer(m_time, double(*seconds), key == QLatin1String("model printing time") ? 2 : 1);
        }
        return;
    }

    // Filament length.
    if (key == QLatin1String("filament used [mm]")) {
        // One number per extruder: "100.5, 0, 20" gives 120.5 mm and two filaments in use.
        const QList<double> values = estimateNumbers(value);
        if (!values.isEmpty()) {
            offer(m_mm, sum(values), 0);
            // A list of zeros still stores a count of 0, and result() then leaves its own fallback
            // counts aside.
            offer(m_filamentCount, positiveCount(values), 1);
        }
        return;
    }
    if (key == QLatin1String("total filament length [mm]")) {
        if (const auto v = firstNumber(value)) {
            offer(m_mm, *v, 0);
        }
        return;
    }
    if (key == QLatin1String("filament used")) {
        // Cura: "1.23456m" per extruder, in metres.
        QList<double> metres;
        for (const QString& piece : value.split(QLatin1Char(','))) {
            if (const auto v = firstNumber(piece)) {
                const QString unit = piece.trimmed().right(2).toLower();
                // "1.5m" ends in "5m" and is taken as 1.5 metres; "1500mm" and a bare "1500" are
                // taken as millimetres and give 1.5 as well.
                metres.append(unit.endsWith(QLatin1Char('m')) && unit != QLatin1String("mm") ? *v : *v / 1000.0);
            }
        }
        if (!metres.isEmpty()) {
            offer(m_mm, sum(metres) * 1000.0, 1);
            offer(m_filamentCount, positiveCount(metres), 2);
        }
        return;
    }
    if (key == QLatin1String("filament length")) {
        if (const auto v = firstNumber(value)) {
            offer(m_mm, *v, 1);
        }
        return;
    }
    // The extruder number may stand before or after the word: "filament 1 used" and "filament used
    // 1" both lead to entry "1".
    static const QRegularExpression perExtruder(QStringLiteral("^(filament|material)\\s*#?\\s*(\\d+)?\\s*(used|weight|cost)\\s*#?\\s*(\\d+)?$"));
    if (const auto match = perExtruder.match(key); match.hasMatch()) {
        const QString extruder = match.captured(2) + match.captured(4);
        // A key without a number, such as "filament cost", matches the pattern too and has to go
        // on to the total branches below.
        if (!extruder.isEmpty()) {
            if (const auto v = firstNumber(value)) {
                // Stored by extruder rather than added up, so a repeated statement replaces its
                // earlier value instead of counting twice. result() does the adding.
                const QString what = match.captured(3);
                (what == QLatin1String("used") ? m_perExtruderMm
                 : what == QLatin1String("weight") ? m_perExtruderGrams
                                                   : m_perExtruderCost)
                    .insert(extruder, *v);
            }
            return;
        }
    }

    // Weight.
    if (key == QLatin1String("total filament used [g]") || key == QLatin1String("total filament weight [g]")) {
        if (const auto v = firstNumber(value)) {
            offer(m_grams, *v, 0);
        }
        return;
    }
    if (key == QLatin1String("filament used [g]")) {
        const QList<double> values = estimateNumbers(value);
        if (!values.isEmpty()) {
            // Rank 1, so that either of the total weight keys above overrides this sum.
            offer(m_grams, sum(values), 1);
        }
        return;
    }
    if (key == QLatin1String("plastic weight")) {
        if (const auto v = firstNumber(value)) {
            offer(m_grams, *v, 1);
        }
        return;
    }

    // Volume.
    if (key == QLatin1String("filament used [cm3]")) {
        const QList<double> values = estimateNumbers(value);
        if (!values.isEmpty()) {
            offer(m_cm3, sum(values), 0);
        }
        return;
    }
    if (key == QLatin1String("total filament volume [cm^3]") || key == QLatin1String("total filament volume [cm3]")) {
        if (const auto v = firstNumber(value)) {
            offer(m_cm3, *v, 0);
        }
        return;
    }
    if (key == QLatin1String("plastic volume")) {
        // "2965.3 mm^3 (2.97 cc)"
        if (const auto v = firstNumber(value)) {
            // "2965.3 mm^3 (2.97 cc)" gives the leading 2965.3, and the "mm" in the text makes it
            // 2.9653 cm3. Without "mm" the number is taken as cm3 already.
            offer(m_cm3, value.contains(QLatin1String("mm")) ? *v / 1000.0 : *v, 1);
        }
        return;
    }
    static const QRegularExpression curaVolume(QStringLiteral("^extruder train\\.(\\d+)\\.material\\.volume used$"));
    if (curaVolume.match(key).hasMatch()) {
        if (const auto v = firstNumber(value)) {
            // mm^3 per extruder train; trains add up.
            const double cm3 = *v / 1000.0 + (m_cm3.rank == 2 ? m_cm3.value : 0.0);
            // Written directly because offer() turns away an equal rank and would keep only the
            // first train. Trains of 1000 and 500 mm^3 make 1.0 and then 1.5 cm3. Once a source of
            // rank 0 or 1 has filled the slot, trains no longer change it.
            if (m_cm3.rank >= 2) {
                m_cm3 = {cm3, 2};
            }
        }
        return;
    }

    // Cost.
    if (key == QLatin1String("total filament cost")) {
        if (const auto v = firstNumber(value)) {
            offer(m_cost, *v, 0);
        }
        return;
    }
    if (key == QLatin1String("filament cost") || key == QLatin1String("material cost")) {
        const QList<double> values = estimateNumbers(value);
        if (!values.isEmpty()) {
            offer(m_cost, sum(values), 1);
        }
        return;
    }

    // Filament changes and layers.
    if (key == QLatin1String("total filament change") || key == QLatin1String("total filament changes")
        || key == QLatin1String("total toolchanges") || key == QLatin1String("filament change count")
        || key == QLatin1String("total color change")) {
        // These spellings share rank 0, so the first one read decides if a file holds several with
        // different numbers.
        if (const auto v = firstNumber(value)) {
            offer(m_changes, std::floor(*v), 0);
        }
        return;
    }
    if (key == QLatin1String("total layers count") || key == QLatin1String("total layer number")
        || key == QLatin1String("total layer count") || key == QLatin1String("layer count")
        || key == QLatin1String("layers count") || key == QLatin1String("total layers")) {
        if (const auto v = firstNumber(value)) {
            offer(m_layers, std::floor(*v), 0);
        }
        return;
    }
    if (key == QLatin1String("layer")) {
        // Per-layer markers, counted from 0 (Cura, ideaMaker): the last one tells.
        if (const auto v = firstNumber(value); v && *v >= 0 && *v < 1e7) {
            // Markers 0 to 119 give 120 layers. Taking the maximum keeps the count when a later
            // object starts again at layer 0, and the bound above keeps the conversion to qint64
            // in range.
            m_lastLayerNumber = std::max<qint64>(m_lastLayerNumber.value_or(0), qint64(*v) + 1);
        }
        return;
    }
    if (key == QLatin1String("max layer z") || key == QLatin1String("max z height") || key == QLatin1String("maxz")
        || key == QLatin1String("print.size.max.z")) {
        if (const auto v = firstNumber(value)) {
            offer(m_maxZ, *v, 0);
        }
        return;
    }
    if (key == QLatin1String("z")) {
        if (const auto v = firstNumber(value); v && *v >= 0 && *v < 1e5) {
            // The maximum, not the last value, since objects printed one after another bring Z
            // back down.
            m_lastLayerZ = std::max(m_lastLayerZ.value_or(0), *v);
        }
        return;
    }

    // Object names.
    if (key == QLatin1String("mesh")) {
        // Cura uses this marker for moves that belong to no object.
        if (value != QLatin1String("NONMESH")) {
            addObjectName(value);
        }
        return;
    }
    if (key == QLatin1String("objects info")) {
        // Text that is not valid JSON, or has another shape, ends up as an empty array, so no
        // error handling is needed here.
        const QJsonArray objects = QJsonDocument::fromJson(value.toUtf8()).object().value(QStringLiteral("objects")).toArray();
        for (const QJsonValue& object : objects) {
            addObjectName(object.toObject().value(QStringLiteral("name")).toString());
        }
        return;
    }
}

// Changes nothing in the reader. The order of steps matters: the filament count looks at
// filamentMm, which must have had its own fallback by then.
SlicerEstimates SlicerEstimateReader::result() const
{
    SlicerEstimates estimates;
    estimates.slicerName = m_slicerName;
    // A rank of 1000 or more stands for a slot nothing was offered to, so ranks passed to offer()
    // have to stay below that.
    const auto take = [](const Ranked& slot) { return slot.rank < 1000 ? std::optional<double>(slot.value) : std::nullopt; };
    if (const auto t = take(m_time); t && *t <= double(kMaxSeconds)) {
        estimates.printTimeSeconds = qint64(std::llround(*t));
    }
    const auto total = [](const QHash<QString, double>& perExtruder) {
        double sum = 0;
        for (const double v : perExtruder) {
            sum += v;
        }
        return sum;
    };
    estimates.filamentMm = take(m_mm);
    // Per-extruder sums serve only when no statement gave a total; adding them to a total would
    // count the filament twice.
    if (!estimates.filamentMm && !m_perExtruderMm.isEmpty()) {
        estimates.filamentMm = total(m_perExtruderMm);
    }
    estimates.filamentGrams = take(m_grams);
    if (!estimates.filamentGrams && !m_perExtruderGrams.isEmpty()) {
        estimates.filamentGrams = total(m_perExtruderGrams);
    }
    estimates.filamentCm3 = take(m_cm3);
    estimates.filamentCost = take(m_cost);
    if (!estimates.filamentCost && !m_perExtruderCost.isEmpty()) {
        estimates.filamentCost = total(m_perExtruderCost);
    }
    // The bound keeps the conversion to qint64 defined; a larger number is treated as absent.
    const auto whole = [](std::optional<double> v) {
        return v && *v < 1e12 ? std::optional<qint64>(qint64(*v)) : std::nullopt;
    };
    estimates.filamentChangeCount = whole(take(m_changes));
    estimates.filamentCount = whole(take(m_filamentCount));
    // Second choice, after a comma-separated list: entries of 500 and 0 mm make one filament in
    // use.
    if (!estimates.filamentCount && !m_perExtruderMm.isEmpty()) {
        int used = 0;
        for (const double v : m_perExtruderMm) {
            used += v > 0 ? 1 : 0;
        }
        estimates.filamentCount = used;
    }
    // Last choice: some filament length is known but not how it is divided, so at least one
    // filament was used.
    if (!estimates.filamentCount && estimates.filamentMm && *estimates.filamentMm > 0) {
        estimates.filamentCount = 1;
    }
    estimates.layerCount = whole(take(m_layers));
    // The count from the layer markers is used only if no statement gave the total.
    if (!estimates.layerCount && m_lastLayerNumber) {
        estimates.layerCount = m_lastLayerNumber;
    }
    estimates.maxZMm = take(m_maxZ);
    if (!estimates.maxZMm && m_lastLayerZ) {
        estimates.maxZMm = m_lastLayerZ;
    }
    estimates.objectNames = m_objectNames;
    return estimates;
}

// Takes plain seconds ("3600") or units in any order: "1d 2h 3m 4s" is 86400 + 7200 + 180 + 4 =
// 93784. Text with neither form, a negative plain number and anything above kMaxSeconds give no
// value.
std::optional<qint64> parseDurationSeconds(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool plain = false;
    const double number = trimmed.toDouble(&plain);
    if (plain) {
        return std::isfinite(number) && number >= 0 && number <= double(kMaxSeconds) ? std::optional<qint64>(std::llround(number))
                                                                                     : std::nullopt;
    }
    // The closing word boundary makes the match take the whole unit word, so "5mm" is not read as
    // five minutes.
    static const QRegularExpression part(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*(d|day|days|h|hr|hrs|hour|hours|m|min|mins|minute|minutes|s|sec|secs|second|seconds)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    double seconds = 0;
    bool any = false;
    for (auto it = part.globalMatch(trimmed); it.hasNext();) {
        const auto match = it.next();
        const double value = match.captured(1).toDouble();
        // The first letter is enough, as each accepted spelling starts with the letter of its
        // unit.
        const QChar unit = match.captured(2).at(0).toLower();
        seconds += value * (unit == QLatin1Char('d') ? 86400 : unit == QLatin1Char('h') ? 3600 : unit == QLatin1Char('m') ? 60 : 1);
        any = true;
    }
    // Without `any`, text that holds no duration would come out as a valid 0 seconds.
    if (!any || !std::isfinite(seconds) || seconds > double(kMaxSeconds)) {
        return std::nullopt;
    }
    return std::llround(seconds);
}

namespace {

// Feeds the `length` bytes at `offset` to the reader through `buffer`, a
// piece at a time, each piece ending at a line break so that the reader sees
// the same lines as it would in one block: the part's last line as it
// stands, and with `skipFirstLine` nothing up to the first line break. A
// line longer than the buffer makes it grow. Stops early at the end of the
// file or a read error (the caller looks at the file's error).
void feedPart(QFile& file, qint64 offset, qint64 length, bool skipFirstLine, QByteArray& buffer,
              SlicerEstimateReader& reader)
{
    if (!file.seek(offset)) {
        return;
    }
    bool skipping = skipFirstLine;
    qsizetype kept = 0; // the start of an unfinished line, at the buffer's start
    // With an 8-byte buffer, "; a=1\n; b=2\n" arrives as 8 bytes, of which 6 are fed and "; "
    // moves to the front; the next read adds the remaining 4 and completes the second line.
    for (qint64 left = length; left > 0;) {
        // The buffer holds nothing but one unfinished line, so there is no room to read more.
        // Doubling needs a size of at least 1, which readSlicerEstimates sees to.
        if (kept == buffer.size()) {
            buffer.resize(buffer.size() * 2);
        }
        // Limited by the free room and by what is left of the part, so a read never runs past the
        // part's end.
        const qint64 got = file.read(buffer.data() + kept, std::min<qint64>(buffer.size() - kept, left));
        if (got <= 0) {
            break;
        }
        left -= got;
        QByteArrayView text(buffer.constData(), kept + got);
        kept = 0;
        if (skipping) {
            const qsizetype firstBreak = text.indexOf('\n');
            if (firstBreak < 0) {
                // `kept` stays 0 here, so a long line being skipped is thrown away piece by piece
                // and does not make the buffer grow.
                continue;
            }
            text = text.sliced(firstBreak + 1);
            skipping = false;
        }
        // In the part's last piece everything is fed, with or without a closing line break. In an
        // earlier piece without any break the index is -1: nothing is fed and all of it is kept.
        const qsizetype lastBreak = left > 0 ? text.lastIndexOf('\n') : text.size() - 1;
        reader.feedText(text.first(lastBreak + 1));
        const QByteArrayView rest = text.sliced(lastBreak + 1);
        // The reader must have had its lines before this, since `text` points into the same
        // buffer. Source and target can overlap, which memcpy does not allow.
        std::memmove(buffer.data(), rest.data(), std::size_t(rest.size()));
        kept = rest.size();
    }
    // Reached with bytes left over only when reading stopped early; a part read to its end has fed
    // everything.
    if (kept > 0 && !skipping) {
        reader.feedText(QByteArrayView(buffer.constData(), kept));
    }
}

} // namespace

// `pieceBytes` sets the starting size of the read buffer, not which lines are seen. Failures to
// open, to read and to parse a binary file all reach the caller as HelperError.
SlicerEstimates readSlicerEstimates(const QString& path, qsizetype pieceBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw HelperError(QStringLiteral("Could not open %1: %2").arg(path, file.errorString()));
    }
    SlicerEstimateReader reader;
    // peek leaves the file position at the start, so either route still begins at the first byte.
    if (isBinaryGcode(file.peek(4))) {
        try {
            readBinaryGcodeBlocks(
                file,
                [](const BinaryGcodeBlock& block) {
                    return block.type == quint16(BinaryGcodeBlockType::fileMetadata)
                           || block.type == quint16(BinaryGcodeBlockType::printerMetadata)
                           || block.type == quint16(BinaryGcodeBlockType::printMetadata)
                           || block.type == quint16(BinaryGcodeBlockType::slicerMetadata);
                },
                [&reader](const BinaryGcodeBlock&, const QByteArray& data) {
                    // All accepted blocks feed the same reader, so values from different blocks
                    // compete by rank.
                    reader.feedMetadata(parseBinaryGcodeMetadata(data));
                    return true;
                },
                16LL << 20);
        } catch (const BinaryGcodeError& error) {
            throw HelperError(error.message());
        }
        return reader.result();
    }
    const qint64 size = file.size();
    QByteArray buffer(std::max<qsizetype>(pieceBytes, 1), Qt::Uninitialized);
    // Up to this size head and tail would meet or overlap, and one pass avoids feeding lines
    // twice. Of a 5 MiB file the ranges 0 to 1 and 3 to 5 MiB are read.
    if (size <= kEstimateHeadBytes + kTailBytes) {
        feedPart(file, 0, size, false, buffer, reader);
    } else {
        feedPart(file, 0, kEstimateHeadBytes, false, buffer, reader);
        // The first line of the tail is cut; the lines before it were not read.
        feedPart(file, size - kTailBytes, kTailBytes, true, buffer, reader);
    }
    // feedPart stops silently on a read error, so it has to be checked here, before estimates from
    // half a file are returned.
    if (file.error() != QFileDevice::NoError) {
        throw HelperError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    }
    return reader.result();
}

} // namespace brimwell::helper
