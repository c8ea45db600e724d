// The files that belong with a model (pictures, documents and others, beside
// it or inside its archive): listed by the Core helper into the related files
// sheet, written out on demand and opened with their default application.

#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "platform/ShownTextCut.h"
#include "platform/Workspace.h"
#include "services/library/AppSettings.h"

#include <QPointer>

namespace brimwell {

RelatedFileCommandContext AppState::relatedFileCommandContext(const ModelItem& model) const
{
    // A watched folder's model is known to the helper by its id in the
    // folder's own index, which lives in the settings folder.
    if (const std::optional<WatchedModelOrigin> origin = watchedModelOrigin(model.id)) {
        const auto source = watchFolderSources.find(origin->sourceKey);
        if (source != watchFolderSources.end() && source->second) {
            return {source->second->rootPath, origin->sourceModelId, applicationSettingsFolder()};
        }
    }
    return {libraryRootPath(), model.id, std::nullopt};
}

void AppState::showRelatedFiles(const ModelItem& model)
{
    setStatusText(QStringLiteral("Finding related files"));
    QPointer<AppState> self(this);
    const RelatedFileCommandContext context = relatedFileCommandContext(model);
    [](QPointer<AppState> self, ModelItem model, RelatedFileCommandContext context) -> QCoro::Task<void> {
        QList<RelatedFileItem> files;
        QString failure;
        bool failed = false;
        try {
            auto listing = self->coreHelper().relatedFiles(context.libraryRoot, context.modelId,
                                                           context.externalSettingsFolder);
            files = co_await std::move(listing);
        } catch (...) {
            failed = true;
            failure = currentErrorDescription();
        }
        if (!self) {
            co_return;
        }
        if (failed) {
            self->setStatusText(failure);
            co_return;
        }
        if (files.isEmpty()) {
            self->setStatusText(
                QStringLiteral("No related images, documents or other files were found for this model."));
            co_return;
        }
        RelatedFilesSheet sheet;
        sheet.model = model;
        sheet.files = files;
        self->setRelatedFilesSheet(sheet);
        self->setStatusText(QString());
    }(self, model, context);
}

QCoro::Task<QString> AppState::materializeRelatedFile(RelatedFileItem file, RelatedFilesSheet sheet,
                                                      bool defaultApplication)
{
    const QStringList arguments =
        relatedFileMaterializeArguments(relatedFileCommandContext(sheet.model), file.id, defaultApplication);
    auto materializing = coreHelper().runCommand<CoreHelperRelatedFileMaterializeResult>(arguments);
    const CoreHelperRelatedFileMaterializeResult result = co_await std::move(materializing);
    if (result.ok && result.materializedPath && !result.materializedPath->isEmpty()) {
        co_return *result.materializedPath;
    }
    throw CoreHelperClientError::commandFailed(result.error.value_or(QStringLiteral("Could not open related file.")));
}

QCoro::Task<void> AppState::openRelatedFile(RelatedFileItem file, RelatedFilesSheet sheet)
{
    QPointer<AppState> self(this);
    QString path;
    try {
        auto materializing = materializeRelatedFile(file, sheet, true);
        path = co_await std::move(materializing);
    } catch (...) {
        const QString failure = currentErrorDescription();
        if (self) {
            setStatusText(failure);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // The desktop may refuse the file (no application for its type); that is
    // said, not hidden behind "Opened".
    auto opening = Workspace::openFile(path);
    const bool opened = co_await std::move(opening);
    if (!self) {
        co_return;
    }
    if (!opened) {
        setStatusText(QStringLiteral("Could not open ") + cutToQuotedLine(file.displayName));
        co_return;
    }
    setStatusText(QStringLiteral("Opened ") + cutToQuotedLine(file.displayName));
}

} // namespace brimwell
