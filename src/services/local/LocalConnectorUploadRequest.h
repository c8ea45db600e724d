#pragma once

#include "services/local/LocalConnectorImportMetadata.h"
#include "services/local/LocalConnectorUploadData.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace brimwell {

// One browser upload as the connector hands it to the controller's upload
// handler. `fileData` is usually backed by the connector's spool file: save it
// with `fileData.saveToFile(path)` rather than copying it into memory.
struct LocalConnectorUploadRequest {
    LocalConnectorUploadData fileData;
    QString fileName; // offered by the client; may be empty; not yet sanitised
    QString folder;   // asked for by the client; may be empty; not yet sanitised
    LocalConnectorImportMetadata metadata;
};

// What the upload handler answers. ok true is sent as HTTP 200, anything else
// as 400; the four fields become the JSON answer.
struct LocalConnectorUploadResult {
    bool ok = false;
    std::optional<QString> relativePath;
    std::optional<QString> id;
    std::optional<QString> error;

    bool operator==(const LocalConnectorUploadResult&) const = default;
};

// An upload refused for its shape rather than its total size (answered 413),
// with the text sent to the client.
class LocalConnectorUploadTooLarge : public std::runtime_error {
public:
    explicit LocalConnectorUploadTooLarge(const QString& text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    QString description() const { return m_text; }

private:
    QString m_text;
};

} // namespace brimwell
