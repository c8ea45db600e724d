#pragma once

#include "app/rules/BrowserModes.h"
#include "views/browser/BrowserActions.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

#include <optional>

class QLabel;
class QStackedWidget;

namespace brimwell {

class AppState;
class BrowserStateView;
class ElidedLabel;
class ModelGridView;
class ModelListHeaderView;

// One of the three cards the browser shows in place of its grid.
struct BrowserCard {
    QString title;
    QString subtitle;
    QString systemImage;
    bool isLoading = false;

    bool operator==(const BrowserCard&) const = default;
};

// What the browser's content area shows, tested in this order: the loading
// card while a load runs, "No models" when none are loaded, "No matching
// models" when none pass the folder, search and filters; otherwise no card
// (the grid).
struct BrowserCardInput {
    bool isLoadingLibrary = false;
    bool hasModels = false;
    bool hasVisibleModels = false;
    QString statusText;
    QString busyTitle;
    QString busyDetail;
};
std::optional<BrowserCard> browserCard(const BrowserCardInput& input);

// The grid's column description in a view mode: tiles of a fixed width with
// the gaps between them, or one full-width column for the list.
struct BrowserGridColumns {
    bool adaptive = true;
    double minimumWidth = 0;
    double maximumWidth = 0; // 0: unbounded
    double columnSpacing = 0;
    double rowSpacing = 0;

    bool operator==(const BrowserGridColumns&) const = default;
};
BrowserGridColumns browserGridColumns(ViewMode mode);

// The central pane: the selected folder's title and subtitle over the grid or
// list of the visible models (or one of the state cards), and the status line
// under it.
class ModelBrowserView : public QWidget {
    Q_OBJECT

public:
    ModelBrowserView(AppState& appState, BrowserActions actions, QWidget* parent = nullptr);

    ModelGridView* grid() const { return m_grid; }
    BrowserStateView* stateCard() const { return m_card; }
    bool isShowingCard() const;
    QString headingTitle() const;
    QString statusLine() const;
    bool isShowingListHeader() const;

    // Applies pending changes now (they otherwise wait for the event loop).
    void refreshNow();

    // Draws what shows through the browser (the window's backdrop) into an
    // area of the browser; the browser lays its tint over it.
    using BackdropPainter = std::function<void(QPainter& painter, const QRect& area)>;
    void setBackdrop(BackdropPainter paintBackdrop);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();

    AppState& m_appState;
    QStackedWidget* m_content = nullptr;
    QWidget* m_browserPage = nullptr;
    QLabel* m_title = nullptr;
    ElidedLabel* m_subtitle = nullptr;
    ModelListHeaderView* m_listHeader = nullptr;
    QWidget* m_listHeaderRow = nullptr;
    ModelGridView* m_grid = nullptr;
    BrowserStateView* m_card = nullptr;
    ElidedLabel* m_status = nullptr;
    bool m_refreshPending = false;
    BackdropPainter m_paintBackdrop;
    // The backdrop under the tint, for the browser's place in a window of a size.
    QImage m_backdrop;
    QPoint m_backdropPlace;
    QSize m_backdropWindowSize;
};

} // namespace brimwell
