#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <vector>
#include <stdexcept>

namespace brimwell {

class LocalConnectorSpoolFile;

// A failed save of uploaded bytes, with the text shown to the user.
class LocalConnectorUploadDataError : public std::runtime_error {
public:
    explicit LocalConnectorUploadDataError(const QString& text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    QString description() const { return m_text; }

private:
    QString m_text;
};

// The bytes of an upload (or of a request body). Large bodies arrive in a
// spool file in the user's private spool folder and are read through a
// read-only memory map, so a 500 MB upload never sits in memory, let alone
// twice; a part of a multipart body is a range of the same file. Small values
// made in memory (tests, tools) behave the same. Copies share the bytes; the
// spool file is removed when the last copy goes. Safe to hand between threads
// (not to change: it is immutable).
class LocalConnectorUploadData {
public:
    LocalConnectorUploadData() = default;
    static LocalConnectorUploadData fromBytes(QByteArray bytes);
    // The whole of a finished spool file.
    static LocalConnectorUploadData fromSpoolFile(std::shared_ptr<const LocalConnectorSpoolFile> file);

    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The bytes, valid while this value (or a copy of it) lives.
    QByteArrayView view() const;
    // A sub-range sharing the same storage; clamped to the bytes present.
    LocalConnectorUploadData mid(qint64 offset, qint64 length) const;
    // The positions of `delimiter` in these bytes when they were found as the
    // bytes arrived; nothing otherwise.
    const std::vector<qint64>* knownDelimiterPositions(QByteArrayView delimiter) const;
    // A copy of the bytes in memory (small values only).
    QByteArray toByteArray() const { return view().toByteArray(); }

    // Writes the bytes to `path` atomically (QSaveFile), creating nothing but
    // the file itself; spooled bytes are copied file to file by the kernel.
    // Throws LocalConnectorUploadDataError on failure.
    void saveToFile(const QString& path) const;

    friend bool operator==(const LocalConnectorUploadData& a, const LocalConnectorUploadData& b)
    {
        return a.view() == b.view();
    }

private:
    std::shared_ptr<const void> m_owner; // keeps the bytes alive
    std::shared_ptr<const LocalConnectorSpoolFile> m_spool; // when the bytes are a range of a spool file
    const char* m_data = nullptr;
    qint64 m_size = 0;
};

} // namespace brimwell
