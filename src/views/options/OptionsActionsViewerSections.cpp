// The Actions and Viewer sections of the options panel.

#include "views/options/OptionsSections.h"

#include "app/state/AppState.h"
#include "views/options/OptionRows.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// Builds the Actions and Viewer groups of the options panel and empties a program slot on request.
// One table of texts drives a loop that makes a path row and a clear button per slot. Controls
// read their value from AppState or its settings when refreshed, and write it back through a
// binding or a guarded call; the redraw then comes from the refreshers registered in LiveControls.
// Those refreshers hold plain widget pointers, so the LiveControls passed in must not be run once
// the widgets are gone.
struct SlotTexts {
    AppSettings::ProgramSlot slot;
    QString rowTitle;
    QString panelTitle;
    QString clearTitle;
};

// The order here is the order of the slots in the panel. The list is a function-local static,
// built on the first call and returned by reference, so callers can loop over it without a copy.
const QList<SlotTexts>& slotTexts()
{
    static const QList<SlotTexts> texts{
        {AppSettings::ProgramSlot::fdm, QStringLiteral("FDM slicer"), QStringLiteral("Choose FDM Slicer"),
         QStringLiteral("Clear FDM slicer")},
        {AppSettings::ProgramSlot::resin, QStringLiteral("Resin slicer"), QStringLiteral("Choose Resin Slicer"),
         QStringLiteral("Clear resin slicer")},
        {AppSettings::ProgramSlot::cnc, QStringLiteral("CNC software"), QStringLiteral("Choose CNC Software"),
         QStringLiteral("Clear CNC software")},
    };
    return texts;
}

} // namespace

namespace OptionsSections {

// The button is created without a parent, so the caller has to place it. A click only starts the
// detection; the busy look comes from the refresher, which asks the state whether a detection is
// running.
QWidget* detectProgramsButton(AppState& appState, LiveControls& live)
{
    using namespace OptionRows;
    // A QPointer turns null when the AppState is destroyed. A click after that is ignored, and a
    // refresh reads it as "not running".
    QPointer<AppState> state(&appState);
    auto* detect = new BusyButton(QStringLiteral("Detect installed software"), QStringLiteral("magnifyingglass"));
    detect->setObjectName(QStringLiteral("detectButton"));
    QObject::connect(detect, &QPushButton::clicked, detect, [state] {
        if (state) {
            state->detectInstalledPrograms();
        }
    });
    auto refreshDetect = [detect, state] {
        const bool running = state && state->isDetectingInstalledPrograms();
        detect->setBusy(running, QStringLiteral("Detecting installed software"));
        // Disabled for as long as the detection runs, so a second click cannot start another one
        // meanwhile.
        detect->setEnabled(!running);
    };
    // Registered refreshers wait for a change, so this first call sets the starting look. A panel
    // built during a running detection shows the spinner from the beginning.
    refreshDetect();
    live.add(refreshDetect);
    return detect;
}

QWidget* actions(AppState& appState, LiveControls& live)
{
    using namespace OptionRows;
    QPointer<AppState> state(&appState);
    // The lambdas below use this plain pointer without a check, unlike the guarded state, so the
    // settings object has to outlive these rows.
    AppSettings* settings = &appState.settings();
    QList<QWidget*> rows;

    rows << detectProgramsButton(appState, live);

    for (const SlotTexts& texts : slotTexts()) {
        const AppSettings::ProgramSlot slot = texts.slot;
        // The path is read again on each refresh rather than copied now, so a newly chosen program
        // appears without rebuilding the row. The slot and the panel title are captured by value
        // and handed to the state when the user chooses.
        rows << pathRow(texts.rowTitle, [settings, slot] { return programPathText(settings->programPath(slot)); },
                        [state, slot, title = texts.panelTitle] {
                            if (state) {
                                state->chooseProgramApplication(title, slot);
                            }
                        },
                        live);
        auto* clear = standardButton(texts.clearTitle, QStringLiteral("xmark.circle"));
        QObject::connect(clear, &QPushButton::clicked, clear, [state, slot] {
            if (state) {
                clearProgramSlot(*state, slot);
            }
        });
        // The clear button follows the stored path. With a path in the resin slot it is enabled; a
        // click empties that path, and the next refresh disables the button while the row above it
        // turns to "Not set".
        auto refreshClear = [clear, settings, slot] { clear->setEnabled(!settings->programPath(slot).isEmpty()); };
        refreshClear();
        live.add(refreshClear);
        rows << clear;
    }
    rows << menuPickerRow(QStringLiteral("Default mode"),
                          settingBinding(appState, &AppSettings::defaultSlicerMode, &AppSettings::setDefaultSlicerMode),
                          {{QStringLiteral("FDM"), QStringLiteral("FDM")}, {QStringLiteral("Resin"), QStringLiteral("Resin")}},
                          live);
    rows << toggleRow(QStringLiteral("Send ZIP archives directly to OrcaSlicer"),
                      settingBinding(appState, &AppSettings::sendZipFilesDirectlyToSlicer,
                                     &AppSettings::setSendZipFilesDirectlyToSlicer),
                      live);
    // This row reads the setting directly but writes through the state's own tracking method. A
    // plain settingBinding would assign the property and skip that call.
    rows << toggleRow(QStringLiteral("Track slicer results"),
                      BoolBinding{[settings] { return settings->trackSlicerResults(); },
                                  [state](const bool& on) {
                                      if (state) {
                                          state->setSlicerOutputTracking(on);
                                      }
                                  }},
                      live);
    return optionsGroup(std::nullopt, rows);
}

// Removes both parts of a slot's choice, the bookmark data and the path, so no bookmark stays
// behind for a program shown as not set. The other slots keep their values. A new slot needs a
// case here as well as an entry in slotTexts(); without the case its clear button would reach only
// the save.
void clearProgramSlot(AppState& appState, AppSettings::ProgramSlot slot)
{
    AppSettings& settings = appState.settings();
    switch (slot) {
    case AppSettings::ProgramSlot::fdm:
        settings.setSlicerBookmarkData(std::nullopt);
        settings.setSlicerPath(QString());
        break;
    case AppSettings::ProgramSlot::resin:
        settings.setResinProgramBookmarkData(std::nullopt);
        settings.setResinProgramPath(QString());
        break;
    case AppSettings::ProgramSlot::cnc:
        settings.setCncProgramBookmarkData(std::nullopt);
        settings.setCncProgramPath(QString());
        break;
    }
    // Placed after the switch, so one call covers whichever slot was emptied, with both of its
    // values already changed.
    settings.saveSettings();
}

// Rows that are plain settings use settingBinding. The browser view and the printed markers are
// read from and written to AppState instead, so their lambdas test the guarded pointer first.
QWidget* viewer(AppState& appState, LiveControls& live)
{
    using namespace OptionRows;
    QPointer<AppState> state(&appState);
    // For entries whose shown title is also the stored value: option("Steel") shows "Steel" and
    // selects "Steel". Rewording such a title would change what is stored, so a new wording needs
    // a separate title and value.
    auto option = [](const QString& both) { return PickerOption{both, both}; };

    // The picker and its help text share one widget so that they sit 5 apart and count as a single
    // row; as separate rows they would get the wider spacing of the group.
    QWidget* upAxis = new QWidget;
    {
        auto* layout = new QVBoxLayout(upAxis);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        QWidget* row = menuPickerRow(QStringLiteral("Default model up axis"),
                                     settingBinding(appState, &AppSettings::previewDefaultUpAxis,
                                                    &AppSettings::setPreviewDefaultUpAxis),
                                     {{QStringLiteral("Z up"), QStringLiteral("Z")}, {QStringLiteral("Y up"), QStringLiteral("Y")}},
                                     live);
        row->setParent(upAxis);
        layout->addWidget(row);
        QLabel* help = wrappingText(QStringLiteral("STL, OBJ and PLY files do not store which direction is up. Most "
                                                   "printable models use Z up; choose Y up for files exported using that "
                                                   "convention."),
                                    textStyleFont(TextStyle::caption), Palette::secondaryText());
        help->setParent(upAxis);
        layout->addWidget(help);
    }

    // Where title and value differ, only the value reaches the binding: "Z up" selects "Z", "Dark
    // blue" selects "DarkBlue", and "Millimetres" selects "Millimeters". The two spellings of the
    // last pair are therefore not interchangeable.
    return optionsGroup(
        std::nullopt,
        {segmentedPickerRow(QStringLiteral("Default browser view"),
                            TextBinding{[state] { return state ? settingsText(state->viewMode()) : QString(); },
                                        [state](const QString& value) {
                                            // The picker works with text while the state holds a
                                            // view mode, so the value is converted in both
                                            // directions. Choosing "Compact tiles" passes
                                            // "Compact" to viewModeFromSettingsText(), and
                                            // settingsText() turns the current mode back into text
                                            // on a refresh.
                                            if (state) {
                                                state->setViewMode(viewModeFromSettingsText(value));
                                            }
                                        }},
                            {{QStringLiteral("Large tiles"), QStringLiteral("Tiles")},
                             {QStringLiteral("Compact tiles"), QStringLiteral("Compact")},
                             {QStringLiteral("List"), QStringLiteral("List")}},
                            live),
         menuPickerRow(QStringLiteral("STEP preview quality"),
                       settingBinding(appState, &AppSettings::stepPreviewQuality, &AppSettings::setStepPreviewQuality),
                       {option(QStringLiteral("Balanced")), option(QStringLiteral("High")), option(QStringLiteral("Ultra"))},
                       live),
         upAxis,
         menuPickerRow(QStringLiteral("Preview background"),
                       settingBinding(appState, &AppSettings::previewBackground, &AppSettings::setPreviewBackground),
                       {{QStringLiteral("Dark blue"), QStringLiteral("DarkBlue")},
                        {QStringLiteral("Light blue-grey"), QStringLiteral("LightBlueGrey")}},
                       live),
         menuPickerRow(QStringLiteral("Preview model colour"),
                       settingBinding(appState, &AppSettings::previewModelColor, &AppSettings::setPreviewModelColor),
                       {option(QStringLiteral("Blue")), option(QStringLiteral("Steel")), option(QStringLiteral("Silver")),
                        option(QStringLiteral("Orange")), option(QStringLiteral("Green")), option(QStringLiteral("White"))},
                       live),
         toggleRow(QStringLiteral("Random colours for separate preview bodies"),
                   settingBinding(appState, &AppSettings::previewRandomBodyColors, &AppSettings::setPreviewRandomBodyColors),
                   live),
         toggleRow(QStringLiteral("Show printed status markers"),
                   BoolBinding{[state] { return state && state->showPrintedStatusMarkers(); },
                               [state](const bool& on) {
                                   if (state) {
                                       state->setShowPrintedStatusMarkers(on);
                                   }
                               }},
                   live),
         segmentedPickerRow(QStringLiteral("Preview measurement units"),
                            settingBinding(appState, &AppSettings::previewMeasurementUnits,
                                           &AppSettings::setPreviewMeasurementUnits),
                            {{QStringLiteral("Millimetres"), QStringLiteral("Millimeters")},
                             {QStringLiteral("Imperial"), QStringLiteral("Imperial")}},
                            live)});
}

} // namespace OptionsSections

} // namespace brimwell
