/*
 * Turns a caught exception into display text by testing its dynamic type against the application's
 * error classes in turn; the first match supplies the text. currentErrorDescription only recovers
 * a typed reference to the exception in flight and hands it to errorDescription, so both give the
 * same words for the same failure.
 */
#include "app/state/ErrorDescription.h"

#include "app/state/AppStateError.h"
#include "app/state/ConnectorImageDownload.h"
#include "preview/FilamentPreviewRuntime.h"
#include "services/local/LibraryFileWatcherError.h"
#include "services/local/LocalConnectorUploadData.h"
#include "services/corehelper/CoreHelperClientError.h"
#include "services/library/LocalLibraryReaderError.h"
#include "services/library/LocalModelImageWriterError.h"
#include "services/remote/RemoteServerError.h"
#include "platform/JsonDecode.h"

namespace brimwell {

QString errorDescription(const std::exception& error)
{
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so a failed
    // test simply moves on to the next type.
    if (const auto* state = dynamic_cast<const AppStateError*>(&error)) {
        return state->description();
    }
    if (const auto* helper = dynamic_cast<const CoreHelperClientError*>(&error)) {
        return helper->description();
    }
    if (const auto* reader = dynamic_cast<const LocalLibraryReaderError*>(&error)) {
        return reader->description();
    }
    if (const auto* writer = dynamic_cast<const LocalModelImageWriterError*>(&error)) {
        return writer->description();
    }
    if (const auto* printed = dynamic_cast<const PrintedStatusUpdateError*>(&error)) {
        return printed->description();
    }
    if (const auto* watcher = dynamic_cast<const LibraryFileWatcherError*>(&error)) {
        return watcher->description();
    }
    if (const auto* upload = dynamic_cast<const LocalConnectorUploadDataError*>(&error)) {
        return upload->description();
    }
    if (const auto* image = dynamic_cast<const ConnectorImageDownloadError*>(&error)) {
        return image->description();
    }
    if (const auto* runtime = dynamic_cast<const FilamentPreviewRuntimeError*>(&error)) {
        return runtime->description();
    }
    // These types share one formatter, which takes the base reference and so still receives the
    // error with its dynamic type.
    if (dynamic_cast<const RemoteServerError*>(&error) || dynamic_cast<const RemoteTransportError*>(&error)
        || dynamic_cast<const JsonDecodeError*>(&error)) {
        return remoteErrorDescription(error);
    }
    return QString::fromUtf8(error.what());
}

QString currentErrorDescription()
{
    try {
        // A bare throw rethrows the exception being handled; with none active it calls
        // std::terminate.
        throw;
    } catch (const std::exception& error) {
        return errorDescription(error);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace brimwell
