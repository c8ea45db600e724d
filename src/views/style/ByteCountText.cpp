/*
 * Picks the wording of a size by its magnitude: whole bytes below 1000, the library's size text
 * for zero and the middle range, and terabytes formatted here.
 */
#include "views/style/ByteCountText.h"

#include "services/library/LibraryTextRules.h"

#include <QLocale>

#include <cmath>

namespace brimwell {

QString byteCountText(qint64 bytes)
{
    // Converting before std::abs keeps the most negative qint64 from overflowing.
    const double magnitude = std::abs(double(bytes));
    if (bytes != 0 && magnitude < 1000.0) {
        const QString number = QLocale().toString(bytes);
        return number + (magnitude == 1.0 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    // Below a terabyte the library's size text already has the right units.
    if (magnitude < 999.995e9) {
        return fileSizeText(bytes);
    }
    const double scale = 100.0;
    // The lowest magnitude to get here, 999.995e9, gives 99.9995, rounds to 100 and shows as "1
    // TB".
    double value = std::round(magnitude / 1e12 * scale) / scale;
    QString number = QLocale().toString(bytes < 0 ? -value : value, 'f', 2);
    const QString decimal = QLocale().decimalPoint();
    if (number.contains(decimal)) {
        // Trailing zeros go first, then a bare separator: 2.50 becomes 2.5, and 3.00 becomes 3.
        while (number.endsWith(QLocale().zeroDigit())) {
            number.chop(1);
        }
        if (number.endsWith(decimal)) {
            number.chop(decimal.size());
        }
    }
    return number + QStringLiteral(" TB");
}

QString optionalByteCountText(const std::optional<qint64>& bytes)
{
    return bytes ? byteCountText(*bytes) : QStringLiteral("-");
}

} // namespace brimwell
