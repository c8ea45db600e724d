// Where the selected model's gallery images come from.

#include "app/AppState.h"

#include "services/library/LocalLibraryReader.h"

#include <QPointer>

namespace brimwell {

AppState::ModelImagesLoader AppState::libraryImagesLoader()
{
    QPointer<AppState> self(this);
    return [self](ModelItem model) -> QCoro::Task<QList<ModelImageItem>> {
        if (!self) {
            co_return QList<ModelImageItem>{};
        }
        // Remote libraries and watched folders keep their images elsewhere;
        // neither source is part of this build yet, so they show no gallery.
        if (self->isRemoteLibraryActive() || self->isWatchedFolderModel(model.id)) {
            co_return QList<ModelImageItem>{};
        }
        LocalLibraryReader reader;
        reader.libraryRootURL = QUrl::fromLocalFile(self->libraryRootPath());
        auto images = reader.loadImages(model.id);
        co_return co_await std::move(images);
    };
}

} // namespace brimwell
