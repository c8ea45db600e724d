#pragma once

#include "services/local/LocalConnectorImportMetadata.h"
#include "services/local/LocalConnectorUploadData.h"

#include <QString>

#include <optional>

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

} // namespace brimwell
