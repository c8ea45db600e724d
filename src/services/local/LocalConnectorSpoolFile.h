#pragma once

#include <QByteArrayView>
#include <QString>
#include <QTemporaryFile>

#include <memory>
#include <vector>

namespace brimwell {

// A request body written to disk as it arrives, then read back through a
// read-only memory map. The file lives in the user's private spool folder
// (mode 0700), is created with mode 0600 under a fresh name, and is removed
// when the object goes.
class LocalConnectorSpoolFile {
public:
    ~LocalConnectorSpoolFile();
    LocalConnectorSpoolFile(const LocalConnectorSpoolFile&) = delete;
    LocalConnectorSpoolFile& operator=(const LocalConnectorSpoolFile&) = delete;

    // A new empty spool file in `folder`; nothing when it cannot be made.
    static std::unique_ptr<LocalConnectorSpoolFile> create(const QString& folder);
    // A finished file shared for reading. Letting go of it (unmapping,
    // closing and removing a file of up to hundreds of megabytes) takes time
    // that grows with its size, and the last owner is often the main thread:
    // that work runs on the detached pool, whichever thread lets go last.
    static std::shared_ptr<const LocalConnectorSpoolFile> share(std::unique_ptr<LocalConnectorSpoolFile> file);

    // Appends bytes; false when the disk refuses them.
    bool append(QByteArrayView bytes);
    // Ends writing and maps the file; false when that fails.
    bool finish();

    qint64 size() const { return m_size; }
    // The bytes once finished; empty before.
    QByteArrayView bytes() const { return {m_map, m_map ? m_size : 0}; }
    // The open descriptor, for copying the bytes file to file.
    int descriptor() const { return m_file.handle(); }

    // Where a multipart delimiter lies in the file, found while it was written.
    void setDelimiterIndex(QByteArray delimiter, std::vector<qint64> positions)
    {
        m_delimiter = std::move(delimiter);
        m_delimiterPositions = std::move(positions);
    }
    const QByteArray& indexedDelimiter() const { return m_delimiter; }
    const std::vector<qint64>& delimiterPositions() const { return m_delimiterPositions; }

    // The default spool folder: "brimwell-connector-<uid>" in the temporary
    // directory.
    static QString defaultFolder();
    // Creates `folder` with mode 0700 when missing and checks that it is a real
    // folder (not a link) owned by this user and closed to others, tightening
    // its mode when it is ours. Gives an error text, empty on success.
    static QString preparePrivateFolder(const QString& folder);

private:
    LocalConnectorSpoolFile() = default;

    QTemporaryFile m_file;
    qint64 m_size = 0;
    const char* m_map = nullptr;
    QByteArray m_delimiter;
    std::vector<qint64> m_delimiterPositions;
};

} // namespace brimwell
