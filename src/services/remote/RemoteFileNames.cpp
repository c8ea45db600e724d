#include "services/remote/RemoteFileNames.h"

namespace brimwell {

namespace {

bool isForbidden(QChar c)
{
    switch (c.unicode()) {
    case '/':
    case '\\':
    case '?':
    case '%':
    case '*':
    case '|':
    case '"':
    case '<':
    case '>':
    case ':':
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
    case 0x0085: // next line
        return true;
    default:
        break;
    }
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

QString sanitizedRemoteFileName(const QString& text)
{
    QString name = text;
    for (QChar& c : name) {
        if (isForbidden(c)) {
            c = QLatin1Char('_');
        }
    }
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("model") : name;
}

bool isConfinedFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace brimwell
