// The bodies of the onboarding pages.

#include "views/onboarding/OnboardingView.h"

#include "app/state/AppState.h"
#include "platform/Workspace.h"
#include "views/options/ProductLinks.h"
#include "views/options/OptionsSections.h"
#include "views/style/ElidedLabel.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// A symbol on a tinted tile beside a title and a wrapping detail text.
QWidget* featureCard(const QString& symbol, const QString& title, const QString& detail, const QColor& primaryAccent)
{
    // The symbol decides the tint first; primaryAccent is only the fallback for symbols iconTint()
    // does not list. "folder" is therefore the same amber on any page, while "magnifyingglass"
    // takes the accent handed in. The same tint colours both the tile and the symbol on it.
    const QColor tint = OnboardingView::iconTint(symbol, primaryAccent);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("featureCard"));
    // The symbol and its tint are also kept as dynamic properties, so they can be read back from
    // the finished card, whose pixmap no longer tells them.
    card->setProperty("symbol", symbol);
    card->setProperty("tint", tint);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(13);
    auto* tile = new QLabel(card);
    tile->setFixedSize(28, 28);
    tile->setAlignment(Qt::AlignCenter);
    // HexArgb writes the colour as #AARRGGBB. Plain name() would drop the alpha, and the tile
    // would come out in the full tint, the same colour as the symbol drawn on it.
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 7px;").arg(withOpacity(tint, 0.18).name(QColor::HexArgb)));
    // The 17-point symbol is centred in the 28-point tile, which leaves 5.5 points on each side.
    // The pixel ratio is passed along so the symbol is made for the density of the display.
    tile->setPixmap(systemSymbolPixmap(symbol, 17, tint, card->devicePixelRatioF()));
    // Aligned to the top so the tile stays level with the heading when the detail text wraps over
    // several lines; without it the tile would sit at the middle of the text's height.
    layout->addWidget(tile, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* heading = new QLabel(title, card);
    heading->setFont(textStyleFont(TextStyle::headline, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color: white;"));
    QLabel* body = OptionRows::secondaryNote(detail);
    // The text layout does not belong to the card's layout yet, so adding the label to it would
    // not give the label a parent at that point. The heading gets the card through its
    // constructor, the note gets it here.
    body->setParent(card);
    text->addWidget(heading);
    text->addWidget(body);
    // The stretch gives the text column all the width the tile leaves, which is where the detail
    // text wraps.
    layout->addLayout(text, 1);
    return card;
}

// A plain accent-coloured button with a small arrow that opens an outside page.
QPushButton* linkButton(const QString& title, const QUrl& url)
{
    // The arrow says the page opens outside the application.
    auto* button = new QPushButton(title + QStringLiteral(" \u2197"));
    button->setObjectName(QStringLiteral("linkButton"));
    // Without this the accessible name would come from the button's text, and the arrow would be
    // part of it.
    button->setAccessibleName(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0; }")
                              .arg(Palette::accent().name()));
    button->setProperty("url", url);
    // The lambda holds its own copy of the address, so it does not depend on the caller's
    // reference after this function returns. The button is also the connection's context, so the
    // connection ends with it.
    QObject::connect(button, &QPushButton::clicked, button, [url] { Workspace::openWebAddress(url); });
    return button;
}

// Links lined up with the text column of the card above them.
QWidget* linkRow(const QList<QPushButton*>& links)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("linkRow"));
    auto* layout = new QHBoxLayout(row);
    // 41 is the card's tile width plus the gap beside it, 28 + 13 in featureCard(). A change to
    // either number there has to be made here too, or the links no longer start under the heading.
    layout->setContentsMargins(41, 0, 0, 0);
    layout->setSpacing(16);
    for (QPushButton* link : links) {
        link->setParent(row);
        layout->addWidget(link);
    }
    // Takes up the spare width at the end, so the links keep their own width and stay together at
    // the left.
    layout->addStretch(1);
    return row;
}

// A card with its link row 11 points under it.
QWidget* withLinks(QWidget* card, QWidget* links)
{
    // The pair counts as one element of the page. OnboardingView::showPage() puts 15 points
    // between elements, so card and links handed over separately would stand 15 points apart
    // instead of 11, no closer than two unrelated cards.
    auto* pair = new QWidget;
    auto* layout = new QVBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(11);
    card->setParent(pair);
    links->setParent(pair);
    layout->addWidget(card);
    layout->addWidget(links);
    return pair;
}

// A caption label over the shown text and a "Choose" button.
QWidget* onboardingPathRow(const QString& label, std::function<QString()> text, std::function<void()> action,
                           LiveControls& live)
{
    // The path comes as a function and not as a string, and goes to the row together with live, so
    // the row is not tied to the path known when the page was built. Both functions are moved on,
    // since this wrapper has no further use for them.
    return OptionRows::pathRow(label, std::move(text),
                               OptionRows::standardButton(QStringLiteral("Choose"), QStringLiteral("folder")),
                               std::move(action), live);
}

// A row followed by its help line 4 points under it.
QWidget* withHelp(QWidget* row, const QString& help)
{
    // Wrapped for the same reason as in withLinks(): the page would otherwise put its 15 points
    // between the row and its help line, and the help would seem to belong to neither row.
    auto* pair = new QWidget;
    auto* layout = new QVBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    row->setParent(pair);
    layout->addWidget(row);
    QLabel* text = OptionRows::wrappingText(help, textStyleFont(TextStyle::caption), Palette::secondaryText());
    text->setParent(pair);
    layout->addWidget(text);
    return pair;
}

} // namespace

namespace OnboardingPages {

// Builds text cards only, with nothing bound to settings, so it needs neither AppState nor
// LiveControls. The widgets come back without a parent, and the caller has to give them one;
// showPage() does so right after the call. Of these symbols only "magnifyingglass" is missing from
// iconTint(), so it is the one card here that takes on primaryAccent.
QList<QWidget*> introduction(const QColor& primaryAccent)
{
    return {
        featureCard(QStringLiteral("folder"), QStringLiteral("Choose a library folder location"),
                    QStringLiteral("This is the folder where your models live. Brimwell also stores the database in the "
                                   "library so the whole vault can be moved or backed up. The default is "
                                   "~/Documents/Brimwell."),
                    primaryAccent),
        featureCard(QStringLiteral("cube.transparent"), QStringLiteral("Supported model files"),
                    QStringLiteral("Preview STL, OBJ, 3MF, STEP/STP, DAE, FBX, GLB/GLTF, PLY and G-code/GCO, and keep "
                                   "archives and project files with the model they belong to."),
                    primaryAccent),
        featureCard(QStringLiteral("magnifyingglass"), QStringLiteral("Scan, watch, and organize"),
                    QStringLiteral("Scan your library to add editable metadata. Add details such as title, author, "
                                   "description and more to never forget what a model is again. Drag models into folders "
                                   "and use Ctrl-click for multi-select batch editing actions."),
                    primaryAccent),
        featureCard(QStringLiteral("rectangle.stack.badge.plus"), QStringLiteral("Build collections without moving files"),
                    QStringLiteral("Collections are virtual groups, models can be added from multiple folders and still "
                                   "appear in project or theme groups. Right-click a model to add it to a collection."),
                    primaryAccent),
        featureCard(QStringLiteral("shippingbox"), QStringLiteral("Archive handling"),
                    QStringLiteral("Import archives as packages or extract supported models while keeping the original "
                                   "folder structure when you need it."),
                    primaryAccent),
        featureCard(QStringLiteral("eye"), QStringLiteral("Preview models before opening them"),
                    QStringLiteral("Preview supported model files with camera controls, measurements, slicer actions and "
                                   "capture tools."),
                    primaryAccent),
    };
}

// Like introduction(), returns parentless widgets in the order they are shown. "safari",
// "server.rack" and "iphone" all have a fixed tint in iconTint(), so primaryAccent does not show
// on this page; it would for a new card whose symbol is not listed there.
QList<QWidget*> companions(const QColor& primaryAccent)
{
    return {
        withLinks(featureCard(QStringLiteral("safari"), QStringLiteral("Browser extensions"),
                              QStringLiteral("Install Brimwell Connect if you want to download from supported model "
                                             "repositories and save the file with its title, author, description, "
                                             "thumbnails, tags, and source link."),
                              primaryAccent),
                  linkRow({linkButton(QStringLiteral("Chrome extension"), ProductLinks::chromeExtension()),
                           linkButton(QStringLiteral("Edge extension"), ProductLinks::edgeExtension()),
                           linkButton(QStringLiteral("Firefox extension"), ProductLinks::firefoxExtension())})),
        withLinks(featureCard(QStringLiteral("server.rack"), QStringLiteral("Brimwell Server"),
                              QStringLiteral("Use a dedicated Windows or Linux server when multiple machines need to "
                                             "refresh and see downloads from the same shared service."),
                              primaryAccent),
                  linkRow({linkButton(QStringLiteral("Learn about Brimwell Server"), ProductLinks::brimwellServer())})),
        withLinks(featureCard(QStringLiteral("iphone"), QStringLiteral("Mobile companion"),
                              QStringLiteral("Use the Android companion to browse and download away from your PC, then "
                                             "transfer models back to your main library when you are ready."),
                              primaryAccent),
                  linkRow({linkButton(QStringLiteral("Google Play"), ProductLinks::androidCompanion())})),
    };
}

// Builds the page that edits real settings. Each control is handed live, the collection
// OnboardingView refreshes, so that the rows can follow changes made elsewhere, such as a folder
// picked in a dialog. The caller must drop that collection when the page goes, because refreshers
// added here point at the page's widgets. The widgets are returned without a parent, as on the
// other pages.
QList<QWidget*> setup(AppState& appState, LiveControls& live)
{
    using namespace OptionRows;
    // The callbacks below hold this guarded pointer and not the reference. It turns null when the
    // AppState is destroyed, and each callback checks it first, so a late click or refresh does
    // nothing.
    QPointer<AppState> state(&appState);
    AppSettings* settings = &appState.settings();

    // Address and PIN share one widget, so they make a single element of the page and stand side
    // by side instead of under each other.
    auto* fields = new QWidget;
    {
        auto* layout = new QHBoxLayout(fields);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        QWidget* address = textField(QStringLiteral("Server address"),
                                     settingBinding(appState, &AppSettings::remoteServerUrl, &AppSettings::setRemoteServerUrl),
                                     live);
        QWidget* pin = textField(QStringLiteral("Server PIN"),
                                 settingBinding(appState, &AppSettings::remoteServerToken, &AppSettings::setRemoteServerToken),
                                 live, true);
        // The PIN keeps 150 points; the address, added with stretch 1, takes the rest of the row.
        pin->setFixedWidth(150);
        address->setParent(fields);
        pin->setParent(fields);
        layout->addWidget(address, 1);
        layout->addWidget(pin);
    }

    QWidget* serverActions = OptionsSections::serverButtons(appState, live);
    {
        // The status text joins the row that serverButtons() has already laid out. The cast is not
        // checked at run time, so serverButtons() has to keep returning a widget whose layout is a
        // QHBoxLayout.
        auto* layout = static_cast<QHBoxLayout*>(serverActions->layout());
        // This stretch and the label both have factor 1, so they share the spare width, which
        // keeps the status text at the right, away from the buttons. A long text is cut in the
        // middle, leaving its beginning and end readable.
        layout->addStretch(1);
        auto* status = new ElidedLabel(Qt::ElideMiddle, serverActions);
        status->setObjectName(QStringLiteral("serverStatus"));
        status->setFont(textStyleFont(TextStyle::callout));
        status->setColour(Palette::secondaryText());
        status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(status, 1);
        // Run once at once so the label has its text from the start, then added to live so later
        // refreshes update it. The label is captured as a plain pointer, which holds because
        // showPage() replaces the LiveControls before the old page is deleted.
        auto refresh = [status, state] { status->setText(state ? state->remoteServerStatusText() : QString()); };
        refresh();
        live.add(refresh);
    }

    QWidget* detect = OptionsSections::detectProgramsButton(appState, live);

    // Makes one path row for a program slot. The row's callbacks outlive this lambda, so they copy
    // settings, state, the panel title and the slot; live is used by reference only while the row
    // is being built. The shown path is read from the settings on each call, so a newly chosen
    // program appears at the next refresh.
    auto programRow = [&live, settings, state](const QString& label, const QString& panelTitle,
                                               AppSettings::ProgramSlot slot) {
        return onboardingPathRow(label, [settings, slot] { return programPathText(settings->programPath(slot)); },
                                 [state, panelTitle, slot] {
                                     if (state) {
                                         state->chooseProgramApplication(panelTitle, slot);
                                     }
                                 },
                                 live);
    };

    // The list order is the order on the page: library, server, then programs. The detect button
    // stands directly above the three program rows. A new program needs its own ProgramSlot and
    // one more programRow() line.
    return {
        onboardingPathRow(QStringLiteral("Current library"), [settings] { return settings->libraryFolderPath(); },
                          [state] {
                              if (state) {
                                  state->chooseLibraryFolder();
                              }
                          },
                          live),
        toggleRow(QStringLiteral("Connect to Brimwell Server"),
                  settingBinding(appState, &AppSettings::useRemoteLibrary, &AppSettings::setUseRemoteLibrary), live),
        fields,
        serverActions,
        detect,
        programRow(QStringLiteral("FDM slicer"), QStringLiteral("Choose FDM Slicer"), AppSettings::ProgramSlot::fdm),
        programRow(QStringLiteral("Resin slicer"), QStringLiteral("Choose Resin Slicer"), AppSettings::ProgramSlot::resin),
        programRow(QStringLiteral("CNC software"), QStringLiteral("Choose CNC Software"), AppSettings::ProgramSlot::cnc),
    };
}

// Builds one toggle or picker per setting, each with its help line. Most rows read and write an
// AppSettings property through settingBinding(), so a new setting of that kind needs only its
// getter and setter. The rows register in live under the same rule as in setup(): the collection
// must not outlast the page.
QList<QWidget*> backgroundBehaviour(AppState& appState, LiveControls& live)
{
    using namespace OptionRows;
    QPointer<AppState> state(&appState);
    // Used for reading in the hand-written binding of the "Watch library folder" row; the other
    // rows get their access from settingBinding().
    AppSettings* settings = &appState.settings();
    return {
        withHelp(toggleRow(QStringLiteral("Start at login"),
                           settingBinding(appState, &AppSettings::startWithMacOS, &AppSettings::setStartWithMacOS), live),
                 QStringLiteral("Open Brimwell automatically when you log in to this computer.")),
        withHelp(toggleRow(QStringLiteral("Scan on startup"),
                           settingBinding(appState, &AppSettings::scanOnStartup, &AppSettings::setScanOnStartup), live),
                 QStringLiteral("Run a library scan when Brimwell starts.")),
        withHelp(toggleRow(QStringLiteral("Watch library folder"),
                           BoolBinding{[settings] { return settings->watchLibraryFolder(); },
                                       [state](const bool& on) {
                                           // Unlike its neighbours this row writes through
                                           // AppState::setWatchLibraryFolder() and not through an
                                           // AppSettings setter, while it still reads the value
                                           // from the settings. Turning it into a plain
                                           // settingBinding() would bypass the AppState method.
                                           if (state) {
                                               state->setWatchLibraryFolder(on);
                                           }
                                       }},
                           live),
                 QStringLiteral("Watch for changes and refresh the library after files are added, moved, or removed.")),
        withHelp(toggleRow(QStringLiteral("Generate thumbnails for imported model files"),
                           settingBinding(appState, &AppSettings::generateThumbnailOnImport,
                                          &AppSettings::setGenerateThumbnailOnImport),
                           live),
                 QStringLiteral("Create preview images for supported model files after they are imported.")),
        withHelp(menuPickerRow(QStringLiteral("Default mode"),
                               settingBinding(appState, &AppSettings::defaultSlicerMode, &AppSettings::setDefaultSlicerMode),
                               {{QStringLiteral("FDM"), QStringLiteral("FDM")}, {QStringLiteral("Resin"), QStringLiteral("Resin")}},
                               live, 150),
                 QStringLiteral("Choose which slicer Brimwell uses when a model does not have an FDM or resin project "
                                "type assigned.")),
        withHelp(toggleRow(QStringLiteral("Send ZIP archives directly to OrcaSlicer"),
                           settingBinding(appState, &AppSettings::sendZipFilesDirectlyToSlicer,
                                          &AppSettings::setSendZipFilesDirectlyToSlicer),
                           live),
                 QStringLiteral("Send single-model ZIP archives directly to OrcaSlicer without extracting them first. "
                                "Model packs are not included.")),
        withHelp(toggleRow(QStringLiteral("Diagnostic mode"),
                           settingBinding(appState, &AppSettings::diagnosticMode, &AppSettings::setDiagnosticMode), live),
                 QStringLiteral("Record additional diagnostic information to help troubleshoot issues.")),
    };
}

} // namespace OnboardingPages

} // namespace brimwell
