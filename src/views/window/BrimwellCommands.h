#pragma once

#include "services/library/LibraryRecords.h"
#include "views/browser/BrowserActions.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;

namespace brimwell {

class AppState;

// Whether "Send to Slicer" is offered for the selected model: a slicer-ready
// file type, or a whole model-pack archive (not an entry inside one).
bool canSendModelToSlicer(const std::optional<ModelItem>& selectedModel);

// "Remove from Favourites" when every target is a favourite, else "Add to Favourites".
QString favouritesCommandTitle(const QList<ModelItem>& targets, const std::function<bool(const ModelItem&)>& isFavourite);

// Whether "Review Imported Archives" can be chosen.
bool canReviewImportedArchives(bool isRemoteLibraryActive, qsizetype modelsNeedingArchiveReview,
                               qsizetype importsToReviewCount);

// The application's menu bar: File, Edit (Options..., Find), Library, Model, View
// and Help (Check for Updates..., Show Onboarding). Every item calls the
// controller; titles and enabled states follow its published state.
class BrimwellCommands : public QObject {
    Q_OBJECT

public:
    BrimwellCommands(AppState& appState, BrowserActions actions, QMenuBar* menuBar);

    // An item by its title as shown now; null when there is none.
    QAction* action(const QString& title) const;
    QList<QMenu*> menus() const { return m_menus; }

    // Re-reads every title and enabled state from the controller.
    void refresh();

private:
    QMenu* addMenu(QMenuBar* menuBar, const QString& title);
    QAction* addItem(QMenu* menu, const QString& key, const QString& title, const QKeySequence& shortcut,
                     std::function<void()> run);
    void withSelectedModel(const BrowserActions::ModelAction& action);

    AppState& m_appState;
    BrowserActions m_actions;
    QList<QMenu*> m_menus;
    // Items by a fixed key (their first title).
    QHash<QString, QAction*> m_items;
};

} // namespace brimwell
