#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

namespace brimwell {

// A download's file as the transfer writes it: every write goes on to `file`,
// and after each `checkBytes` written the free disk of `folder` is looked at
// again, since other programs fill it too. Once it has less than
// `reserveBytes` free, writes are refused and errorString() says why.
// Written from the transfer's own thread, and used by nothing else meanwhile.
class RemoteDownloadSink : public QIODevice {
public:
    RemoteDownloadSink(QIODevice& file, QString folder, qint64 reserveBytes, qint64 checkBytes,
                       std::function<qint64(const QString& folder)> freeDiskBytes);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QIODevice& m_file;
    QString m_folder;
    qint64 m_reserveBytes;
    qint64 m_checkBytes;
    std::function<qint64(const QString&)> m_freeDiskBytes;
    qint64 m_sinceCheck = 0;
};

} // namespace brimwell
