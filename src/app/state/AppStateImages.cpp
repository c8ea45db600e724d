// The selected model's images for the details carousel: loaded when a model
// is selected (from the library database, a watched folder's own index or the
// server, whose answer also refreshes the model), merged with the model's own
// images, and the image the carousel shows large.

#include "app/state/AppState.h"

#include "services/library/AppSettings.h"
#include "services/library/LocalLibraryReader.h"

#include <QPointer>

namespace brimwell {

namespace {

bool containsImage(const QList<ModelImageItem>& images, const QString& id)
{
    return std::any_of(images.cbegin(), images.cend(), [&](const ModelImageItem& image) { return image.id == id; });
}

std::optional<QString> firstImageID(const QList<ModelImageItem>& images)
{
    return images.isEmpty() ? std::nullopt : std::optional<QString>(images.first().id);
}

} // namespace

AppState::ModelImagesLoader AppState::libraryImagesLoader()
{
    QPointer<AppState> self(this);
    return [self](ModelItem model) -> QCoro::Task<QList<ModelImageItem>> {
        if (!self) {
            co_return QList<ModelImageItem>{};
        }
        LocalLibraryReader reader;
        QString modelID = model.id;
        if (const std::optional<WatchedModelOrigin> origin = self->watchedModelOrigin(model.id)) {
            // A watched folder's model has its rows in the folder's own index,
            // under its id there.
            const auto source = self->watchFolderSources.find(origin->sourceKey);
            if (source == self->watchFolderSources.end() || !source->second) {
                co_return QList<ModelImageItem>{};
            }
            reader.libraryRootURL = QUrl::fromLocalFile(source->second->rootPath);
            reader.databaseURL = QUrl::fromLocalFile(source->second->databasePath);
            modelID = origin->sourceModelId;
        } else {
            reader.libraryRootURL = QUrl::fromLocalFile(self->libraryRootPath());
        }
        auto images = reader.loadImages(modelID);
        co_return co_await std::move(images);
    };
}

QCoro::Task<void> AppState::loadSelectedModelImages(ModelItem model, CancellationToken token)
{
    QPointer<AppState> self(this);
    const bool fromServer = isRemoteLibraryActive() && !isWatchedFolderModel(model.id);
    if (!fromServer && model.unreadThumbnail) {
        // The library load leaves stored thumbnails in the database: the
        // carousel shows the selected model's once it is read.
        std::optional<ModelItem> read;
        try {
            auto reading = loadThumbnail(model);
            read = co_await std::move(reading);
        } catch (...) {
            // The carousel keeps the model's other images.
        }
        if (!self || token.isCancelled() || !self->selectedModel() || self->selectedModel()->id != model.id) {
            co_return;
        }
        if (read) {
            model = *read;
            self->setSelectedModel(model);
            if (!self->selectedCarouselImageID()) {
                self->setSelectedCarouselImageID(firstImageID(self->carouselImages(model)));
            }
        }
    }
    if (!fromServer && !m_modelImagesLoader) {
        co_return;
    }
    std::optional<ModelItem> refreshed;
    std::optional<QList<ModelImageItem>> images;
    try {
        if (fromServer) {
            auto detail = remoteServerClient().loadModelDetail(settings().remoteServerUrl(),
                                                               settings().remoteServerToken(), model);
            refreshed = co_await std::move(detail);
        } else {
            auto loading = m_modelImagesLoader(model);
            images = co_await std::move(loading);
        }
    } catch (...) {
        // A failed load leaves the carousel with the model's own images.
    }
    // A late answer for a model that is no longer selected is dropped.
    if (!self || token.isCancelled() || !self->selectedModel() || self->selectedModel()->id != model.id) {
        co_return;
    }
    if (refreshed) {
        self->replaceModel(*refreshed);
        co_return;
    }
    if (!images) {
        self->setSelectedModelExtraImages({});
        co_return;
    }
    self->setSelectedModelExtraImages(*images);
    // A choice the user made while the images were loading stays.
    if (!self->selectedCarouselImageID()) {
        self->setSelectedCarouselImageID(firstImageID(self->carouselImages(model)));
    }
}

QList<ModelImageItem> AppState::carouselImages(const ModelItem& model) const
{
    QList<ModelImageItem> images = model.displayImages();
    if (!selectedModel() || selectedModel()->id != model.id) {
        return images;
    }
    // Loaded images the model already shows are left out; the test is made
    // against the model's own images only.
    const QList<ModelImageItem> own = images;
    for (const ModelImageItem& image : selectedModelExtraImages()) {
        if (!containsImage(own, image.id)) {
            images.append(image);
        }
    }
    return images;
}

std::optional<ModelImageItem> AppState::currentCarouselImage(const ModelItem& model) const
{
    const QList<ModelImageItem> images = carouselImages(model);
    if (const std::optional<QString>& chosen = selectedCarouselImageID()) {
        for (const ModelImageItem& image : images) {
            if (image.id == *chosen) {
                return image;
            }
        }
    }
    if (images.isEmpty()) {
        return std::nullopt;
    }
    return images.first();
}

void AppState::replaceModel(const ModelItem& model)
{
    QList<ModelItem> list = models();
    const auto it = std::find_if(list.begin(), list.end(), [&](const ModelItem& item) { return item.id == model.id; });
    if (it != list.end()) {
        *it = model;
        setModels(list);
    }
    setSelectedModel(model);
    setSelectedModelExtraImages({});
    const QList<ModelImageItem> images = carouselImages(model);
    const std::optional<QString> chosen = selectedCarouselImageID();
    if (chosen && containsImage(images, *chosen)) {
        return;
    }
    setSelectedCarouselImageID(firstImageID(images));
}

} // namespace brimwell
