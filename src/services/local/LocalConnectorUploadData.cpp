#include "LocalConnectorUploadData.h"

#include "LocalConnectorSpoolFile.h"

#include <QSaveFile>

#include <algorithm>

namespace brimwell {

LocalConnectorUploadData LocalConnectorUploadData::fromBytes(QByteArray bytes)
{
    LocalConnectorUploadData data;
    auto owner = std::make_shared<const QByteArray>(std::move(bytes));
    data.m_data = owner->constData();
    data.m_size = owner->size();
    data.m_owner = std::move(owner);
    return data;
}

LocalConnectorUploadData LocalConnectorUploadData::fromSpoolFile(std::shared_ptr<const LocalConnectorSpoolFile> file)
{
    LocalConnectorUploadData data;
    if (!file) {
        return data;
    }
    const QByteArrayView bytes = file->bytes();
    data.m_data = bytes.data();
    data.m_size = bytes.size();
    data.m_owner = std::move(file);
    return data;
}

QByteArrayView LocalConnectorUploadData::view() const
{
    return {m_data, m_size};
}

LocalConnectorUploadData LocalConnectorUploadData::mid(qint64 offset, qint64 length) const
{
    const qint64 start = std::clamp<qint64>(offset, 0, m_size);
    const qint64 count = std::clamp<qint64>(length, 0, m_size - start);
    LocalConnectorUploadData part;
    part.m_owner = m_owner;
    part.m_data = m_data ? m_data + start : nullptr;
    part.m_size = count;
    return part;
}

void LocalConnectorUploadData::saveToFile(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw LocalConnectorUploadDataError(file.errorString());
    }
    // In slices, so a mapped spool file is paged in and out as it is written.
    constexpr qint64 slice = 8 * 1024 * 1024;
    for (qint64 done = 0; done < m_size; done += slice) {
        const qint64 count = std::min(slice, m_size - done);
        if (file.write(m_data + done, count) != count) {
            const QString error = file.errorString();
            file.cancelWriting();
            throw LocalConnectorUploadDataError(error);
        }
    }
    if (!file.commit()) {
        throw LocalConnectorUploadDataError(file.errorString());
    }
}

} // namespace brimwell
