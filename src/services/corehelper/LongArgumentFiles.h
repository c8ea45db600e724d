#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace brimwell {

// Linux refuses to start a program when one argument passes 128 KiB (E2BIG),
// so a long description would make a save fail. An option value longer than
// `maximumValueBytes` in UTF-8 is therefore passed as a file instead:
//   --<name> <value>   becomes   --<name>-file <path>
// where <path> is a file (mode 0600, inside a private temporary folder) that
// holds exactly the value's UTF-8 bytes. The Core helper accepts both forms.
// The files live as long as this object: it removes them when destroyed,
// whatever the outcome of the run.
class LongArgumentFiles {
public:
    static constexpr qsizetype maximumValueBytes = 65536;

    LongArgumentFiles();
    ~LongArgumentFiles();
    LongArgumentFiles(const LongArgumentFiles&) = delete;
    LongArgumentFiles& operator=(const LongArgumentFiles&) = delete;

    // Rewrites the options from index `firstOption` on (the arguments before it,
    // such as the command words, are positional and never rewritten). An option
    // is an argument starting with "--"; its value is the argument after it.
    // Throws CoreHelperClientError::failedToStart when a file cannot be written.
    QStringList rewrite(const QStringList& arguments, qsizetype firstOption);

    // The folder that holds the files; empty until a file was written.
    QString folderPath() const;

private:
    QString writeValue(const QByteArray& utf8);

    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace brimwell
