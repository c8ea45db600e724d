// The App and Library sections of the options panel.

#include "views/options/OptionsSections.h"

#include "app/state/AppState.h"
#include "views/options/OptionRows.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"
#include "views/style/ElidedLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// A list of rows rebuilt whenever the texts it shows change; the old rows go
// after the current event, so a row's own button may start the change.
QWidget* liveList(std::function<QStringList()> entries, std::function<QWidget*(const QString&)> makeRow,
                  const QString& emptyText, int spacing, LiveControls& live)
{
    // The refresher below captures both functions and the empty text by value, because it stays in
    // the LiveControls long after this call has returned.
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Remembers the entries last drawn. It is shared because the refresher is copied into the
    // LiveControls, and both copies must see the same memory. The optional tells "nothing drawn
    // yet" from "drawn as empty"; with a bare list, an empty first result would compare equal and
    // the note for an empty list would not be built.
    auto shown = std::make_shared<std::optional<QStringList>>();
    auto refresh = [list, layout, entries, makeRow, emptyText, shown] {
        const QStringList current = entries();
        // Refreshes arrive for unrelated changes too, so an unchanged list keeps its widgets.
        // After drawing {A, B}, another {A, B} returns here, while {B} goes on and rebuilds all
        // rows.
        if (*shown && **shown == current) {
            return;
        }
        *shown = current;
        // takeAt(0) detaches the first item and moves the others up, so the loop ends with a null
        // item once the layout is empty.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                // The old widget lives on until its deferred deletion, so it is hidden now;
                // otherwise it could be seen together with the new rows.
                widget->hide();
                widget->deleteLater();
            }
            // Taking an item out of the layout hands it to the caller. Deleting it frees only the
            // layout item, not the widget it pointed to.
            delete item;
        }
        if (current.isEmpty()) {
            QLabel* empty = OptionRows::secondaryNote(emptyText);
            empty->setParent(list);
            layout->addWidget(empty);
            return;
        }
        for (const QString& entry : current) {
            QWidget* row = makeRow(entry);
            row->setParent(list);
            layout->addWidget(row);
        }
    };
    // The first call always draws, since nothing has been remembered yet; later calls come from
    // the LiveControls.
    refresh();
    live.add(refresh);
    return list;
}

} // namespace

namespace OptionsSections {

// The buttons act through the guarded state, except the exit button, which needs none. The toggle
// for minimizing has a fixed false as its value and no setter, and is passed as disabled; enabling
// it requires a setter first, because calling an empty std::function throws.
QWidget* app(AppState& appState, LiveControls& live)
{
    using namespace OptionRows;
    QPointer<AppState> state(&appState);
    // Captured unguarded by the update toggle, so the update service has to outlive this section.
    DirectUpdateService* updates = &appState.directUpdateService();

    auto* openData = standardButton(QStringLiteral("Open app data folder"), QStringLiteral("folder"));
    QObject::connect(openData, &QPushButton::clicked, openData, [state] {
        if (state) {
            state->openAppSupportFolder();
        }
    });
    auto* onboarding = standardButton(QStringLiteral("Show onboarding again"), QStringLiteral("sparkles"));
    QObject::connect(onboarding, &QPushButton::clicked, onboarding, [state] {
        // After the click: the panel that holds this button goes away.
        QTimer::singleShot(0, state, [state] {
            // The click handler itself does not test the state, so this check covers a state that
            // is gone by the time the timer fires.
            if (state) {
                state->reopenOnboarding();
            }
        });
    });
    auto* exit = standardButton(QStringLiteral("Exit Brimwell"), QStringLiteral("power"));
    QObject::connect(exit, &QPushButton::clicked, exit, [] { QApplication::quit(); });

    return optionsGroup(
        std::nullopt,
        {menuPickerRow(QStringLiteral("App language"), settingBinding(appState, &AppSettings::appLanguage, &AppSettings::setAppLanguage),
                       {{QStringLiteral("System default"), QString()}, {QStringLiteral("English"), QStringLiteral("en")}}, live),
         toggleRow(QStringLiteral("Start at login"),
                   settingBinding(appState, &AppSettings::startWithMacOS, &AppSettings::setStartWithMacOS), live),
         toggleRow(QStringLiteral("Minimize to taskbar when closing"), BoolBinding{[] { return false; }, {}}, live, false),
         toggleRow(QStringLiteral("Diagnostic/testing mode"),
                   settingBinding(appState, &AppSettings::diagnosticMode, &AppSettings::setDiagnosticMode), live),
         toggleRow(QStringLiteral("Automatically check for updates"),
                   BoolBinding{[updates] { return updates->automaticallyChecksForUpdates(); },
                               [updates](const bool& on) { updates->setAutomaticChecks(on); }},
                   live),
         openData, onboarding, exit});
}

// Stacks three groups: the library folder with its import options, the watched folders, and the
// excluded folders. The last two use liveList, so adding or removing a folder redraws only the
// list concerned.
QWidget* library(AppState& appState, LiveControls& live)
{
    using namespace OptionRows;
    QPointer<AppState> state(&appState);
    AppSettings* settings = &appState.settings();

    auto* reveal = standardButton(QStringLiteral("Open library in file manager"), QStringLiteral("folder"));
    QObject::connect(reveal, &QPushButton::clicked, reveal, [state] {
        if (state) {
            state->revealLibraryFolder();
        }
    });
    auto* rebuild = standardButton(QStringLiteral("Rebuild image cache"), QStringLiteral("arrow.clockwise"));
    QObject::connect(rebuild, &QPushButton::clicked, rebuild, [state] {
        if (state) {
            state->clearImageCache();
        }
    });
    QWidget* first = optionsGroup(
        std::nullopt,
        {pathRow(QStringLiteral("Library folder"), [settings] { return settings->libraryFolderPath(); },
                 [state] {
                     if (state) {
                         state->chooseLibraryFolder();
                     }
                 },
                 live),
         reveal,
         toggleRow(QStringLiteral("Scan on startup"),
                   settingBinding(appState, &AppSettings::scanOnStartup, &AppSettings::setScanOnStartup), live),
         toggleRow(QStringLiteral("Watch library folder"),
                   BoolBinding{[settings] { return settings->watchLibraryFolder(); },
                               [state](const bool& on) {
                                   if (state) {
                                       // Watching is switched through the state instead of a
                                       // settingBinding, although the value shown comes from the
                                       // settings. Keep the write on this path, or the state's
                                       // method would no longer run on a change.
                                       state->setWatchLibraryFolder(on);
                                   }
                               }},
                   live),
         toggleRow(QStringLiteral("Import loose files to selected folder"),
                   settingBinding(appState, &AppSettings::importLooseFilesToSelectedFolder,
                                  &AppSettings::setImportLooseFilesToSelectedFolder),
                   live),
         toggleRow(QStringLiteral("Generate thumbnails for imported model files"),
                   settingBinding(appState, &AppSettings::generateThumbnailOnImport, &AppSettings::setGenerateThumbnailOnImport),
                   live),
         menuPickerRow(QStringLiteral("Thumbnail generation detail"),
                       settingBinding(appState, &AppSettings::thumbnailRenderQuality, &AppSettings::setThumbnailRenderQuality),
                       {{QStringLiteral("Fast"), QStringLiteral("Fast")},
                        {QStringLiteral("Balanced"), QStringLiteral("Balanced")},
                        {QStringLiteral("Detailed"), QStringLiteral("Detailed")},
                        {QStringLiteral("Full"), QStringLiteral("Full")}},
                       live),
         rebuild});

    // Watched folders.
    auto watchedRow = [state](const QString& path) {
        // liveList calls this once per path on a rebuild. The row has no parent here; liveList
        // gives it one and later disposes of it together with its children.
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("watchedFolderRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setPixmap(systemSymbolPixmap(QStringLiteral("folder"), 16, Palette::accent(), row->devicePixelRatioF()));
        layout->addWidget(icon);
        // Shortening in the middle keeps both the start and the last folder of a long path
        // readable. The stretch of 1 given to this label below lets it take the spare width and
        // pushes the remove button to the right edge.
        auto* text = new ElidedLabel(Qt::ElideMiddle, row);
        text->setFont(systemFont(13));
        text->setColour(Qt::white);
        text->setText(path);
        layout->addWidget(text, 1);
        layout->addSpacing(8);
        QPushButton* remove = iconButton(QStringLiteral("minus.circle"), 28, 28, QStringLiteral("Remove watched folder"));
        // The path is captured by value because the parameter refers to an entry of a list that
        // exists only during the rebuild. If the removal leads to a refresh, this button is itself
        // among the old widgets, which liveList deletes only later.
        QObject::connect(remove, &QPushButton::clicked, remove, [state, path] {
            if (state) {
                state->removeWatchedFolder(path);
            }
        });
        layout->addWidget(remove);
        return row;
    };
    auto* add = standardButton(QStringLiteral("Add folder"), QStringLiteral("folder.badge.plus"));
    QObject::connect(add, &QPushButton::clicked, add, [state] {
        if (state) {
            state->addWatchedFolder();
        }
    });
    auto* scanning = new QWidget;
    scanning->setObjectName(QStringLiteral("scanningWatchedFolders"));
    {
        auto* layout = new QHBoxLayout(scanning);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        // The spinner turns only while it is shown, so hiding the row below also stops the
        // animation.
        layout->addWidget(new ActivitySpinner(12, scanning));
        layout->addWidget(wrappingText(QStringLiteral("Scanning watched folders"), textStyleFont(TextStyle::caption),
                                       Palette::secondaryText()),
                          1);
    }
    // The row is present all the time and merely changes visibility; a destroyed state counts as
    // not scanning.
    auto showScanning = [scanning, state] { scanning->setVisible(state && state->isScanningWatchFolders()); };
    showScanning();
    live.add(showScanning);
    QWidget* watched = optionsGroup(
        std::pair{QStringLiteral("Additional watched folders"), QStringLiteral("folder.badge.gearshape")},
        {secondaryNote(QStringLiteral("Index external folders in place without moving their files. Index data and "
                                      "generated thumbnails stay on this computer.")),
         liveList([settings] { return settings->watchFolderPaths(); }, watchedRow, QStringLiteral("No watched folders"), 8,
                  live),
         add, scanning});

    // Excluded folders.
    auto excludedRow = [state](const QString& entry) {
        // Built like a watched folder row but without the folder icon, and its button calls
        // removeExcludedFolder(), which edits the settings directly.
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("excludedFolderRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* text = new ElidedLabel(Qt::ElideMiddle, row);
        text->setFont(systemFont(13));
        text->setColour(Qt::white);
        text->setText(entry);
        layout->addWidget(text, 1);
        QPushButton* remove = iconButton(QStringLiteral("xmark"), 28, 28);
        // The button shows only a symbol, so the entry is added to its accessible name; a screen
        // reader can then tell the remove buttons of several rows apart.
        remove->setAccessibleName(QStringLiteral("Remove ") + entry);
        QObject::connect(remove, &QPushButton::clicked, remove, [state, entry] {
            if (state) {
                removeExcludedFolder(*state, entry);
            }
        });
        layout->addWidget(remove);
        return row;
    };
    QWidget* excluded = optionsGroup(
        std::pair{QStringLiteral("Folders excluded from scans"), QStringLiteral("minus.circle")},
        {liveList([settings] { return settings->excludedLibraryFolders(); }, excludedRow,
                  QStringLiteral("No excluded folders"), 8, live)});

    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The order of this list is the order on screen.
    for (QWidget* group : {first, watched, excluded}) {
        group->setParent(section);
        layout->addWidget(group);
    }
    return section;
}

// Takes an entry out of the exclusions and saves. The match is on the whole text and is
// case-sensitive: removing "a" from {"a", "b", "a"} leaves {"b"}, while "A" removes nothing and
// the same list is written back.
void removeExcludedFolder(AppState& appState, const QString& entry)
{
    // A local copy: the settings see no change until the shortened list is assigned.
    QStringList entries = appState.settings().excludedLibraryFolders();
    entries.removeAll(entry);
    appState.settings().setExcludedLibraryFolders(entries);
    appState.settings().saveSettings();
}

} // namespace OptionsSections

} // namespace brimwell
