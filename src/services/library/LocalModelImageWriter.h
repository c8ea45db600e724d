#pragma once

#include "services/library/LocalModelImageWriterError.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace brimwell {

// Replaces the images of one model in the main library's database: the
// thumbnail on its Models row and its ModelImages gallery rows, and stamps the
// row's modification and indexing times. Everything happens in one immediate
// transaction on a connection of its own; a failure leaves the model as it was.
struct LocalModelImageWriter {
    // How long a write waits for another connection (the Core helper) that
    // holds the database's write lock before it gives up.
    static constexpr std::chrono::milliseconds defaultBusyTimeout{5000};

    QUrl libraryRootURL;
    std::chrono::milliseconds busyTimeout = defaultBusyTimeout;

    // <root>/.brimwell/brimwell.db
    QString databaseFilePath() const;

    // Runs writeImages off the calling thread. Throws LocalModelImageWriterError.
    QCoro::Task<void> replaceImages(const QString& modelId, const std::optional<QString>& thumbnail, const QStringList& images) const;

    // `modelId` as stored in Models.Id. A blank or absent thumbnail clears it;
    // blank gallery images are dropped and the rest are stored unchanged, in order.
    void writeImages(const QString& modelId, const std::optional<QString>& thumbnail, const QStringList& images) const;
};

} // namespace brimwell
