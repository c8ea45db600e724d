/*
 * Moves oversized option values out of an argument list into temporary files. rewrite() walks the
 * list and calls writeValue() for each value over the limit, which creates the shared folder on
 * first use. The object has to outlive the helper run that reads the paths.
 */
#include "LongArgumentFiles.h"

#include "services/corehelper/CoreHelperClientError.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace brimwell {

// Defined here because the header only declares QTemporaryDir, and unique_ptr needs the complete
// type to delete it.
LongArgumentFiles::LongArgumentFiles() = default;
LongArgumentFiles::~LongArgumentFiles() = default;

QStringList LongArgumentFiles::rewrite(const QStringList& arguments, qsizetype firstOption)
{
    QStringList result = arguments.mid(0, firstOption);
    qsizetype i = firstOption;
    while (i < arguments.size()) {
        const QString& argument = arguments.at(i);
        if (argument.startsWith(QLatin1String("--")) && i + 1 < arguments.size()) {
            const QByteArray value = arguments.at(i + 1).toUtf8();
            // Counted in UTF-8 bytes, not characters: 40000 letters of two bytes each make 80000
            // and go to a file, while exactly 65536 bytes stay inline.
            if (value.size() > maximumValueBytes) {
                result << argument + QStringLiteral("-file") << writeValue(value);
                // Steps over the value too, so its text is not examined as an option.
                i += 2;
                continue;
            }
        }
        result << argument;
        ++i;
    }
    return result;
}

QString LongArgumentFiles::folderPath() const
{
    return m_folder ? m_folder->path() : QString();
}

QString LongArgumentFiles::writeValue(const QByteArray& utf8)
{
    const auto fail = [](const QString& reason) {
        return CoreHelperClientError::failedToStart(QStringLiteral("Could not write a temporary argument file: ") + reason);
    };
    if (!m_folder) {
        // QTemporaryDir creates the folder with mode 0700.
        m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/brimwell-arguments-XXXXXX"));
        if (!m_folder->isValid()) {
            const QString reason = m_folder->errorString();
            // Leaves no invalid folder behind: folderPath() stays empty and a later call tries
            // again.
            m_folder.reset();
            throw fail(reason);
        }
    }
    // QTemporaryFile creates the file with mode 0600; the folder removes it.
    QTemporaryFile file(m_folder->filePath(QStringLiteral("value-XXXXXX")));
    // Otherwise the file would vanish when this function returns, before the helper could open it.
    file.setAutoRemove(false);
    if (!file.open()) {
        throw fail(file.errorString());
    }
    if (file.write(utf8) != utf8.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.remove();
        throw fail(reason);
    }
    file.close();
    return file.fileName();
}

} // namespace brimwell
