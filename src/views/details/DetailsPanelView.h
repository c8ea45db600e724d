#pragma once

#include "services/library/LibraryRecords.h"
#include "views/details/DetailsActions.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

namespace brimwell {

class AppState;
class DetailsHeroImageView;
class DetailsStripTileView;
class FavouriteStarButton;
class ThumbnailLoader;

// The details column of the main window: the selected model's large picture
// and image strip, its title, author and favourite star, the send-or-open and
// preview actions, its information, and the description, archive and related
// files actions; a "No model selected" card without a selection. Everything it
// shows is read from the controller, every click is a controller action.
class DetailsPanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnWidth = 360;

    explicit DetailsPanelView(AppState& appState, QWidget* parent = nullptr);
    DetailsPanelView(AppState& appState, DetailsActions actions, QWidget* parent = nullptr);
    ~DetailsPanelView() override;

    // The model the column shows, as it was when the column was last built.
    const std::optional<ModelItem>& shownModel() const { return m_model; }
    ThumbnailLoader& thumbnails() const { return *m_loader; }
    DetailsHeroImageView* heroImage() const { return m_hero; }
    QList<DetailsStripTileView*> stripTiles() const { return m_tiles; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void buildModelContent(const ModelItem& model, QVBoxLayout* content);
    QWidget* buildNoModelCard();
    void refreshImages();
    void refreshFavourite();
    bool hasDescription(const ModelItem& model) const;
    void openArchive(const ModelItem& model);

    AppState& m_appState;
    DetailsActions m_actions;
    std::unique_ptr<ThumbnailLoader> m_loader;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    std::optional<ModelItem> m_model;
    DetailsHeroImageView* m_hero = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_stripLayout = nullptr;
    QList<DetailsStripTileView*> m_tiles;
    FavouriteStarButton* m_star = nullptr;
};

} // namespace brimwell
