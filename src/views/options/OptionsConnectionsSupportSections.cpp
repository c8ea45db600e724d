// The Connections and Support sections of the options panel.

#include "views/options/OptionsSections.h"

#include "app/state/AppState.h"
#include "platform/Workspace.h"
#include "views/options/ProductLinks.h"
#include "views/options/OptionRows.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace brimwell {

namespace OptionsSections {

// Builds the Connections and Support groups: the server settings with their two action buttons,
// and the form for anonymous feedback. Clicks start work in AppState, whose progress and status
// texts come back through refreshers registered in LiveControls. The support controls write to a
// SupportForm owned by the caller, and sending reads that form at the moment of the click. Changes
// to the form are not announced by the state or the settings, so its handlers run the form's
// refresher themselves. The form must outlive the widgets, and the LiveControls must not be run
// after they are gone.
QWidget* serverButtons(AppState& appState, LiveControls& live)
{
    QPointer<AppState> state(&appState);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* discover = new BusyButton(QStringLiteral("Discover server"), QStringLiteral("magnifyingglass"), row);
    discover->setObjectName(QStringLiteral("discoverButton"));
    auto* test = new BusyButton(QStringLiteral("Test server"), QStringLiteral("checkmark.circle"), row);
    test->setObjectName(QStringLiteral("testButton"));
    QObject::connect(discover, &QPushButton::clicked, discover, [state] {
        if (state) {
            state->discoverRemoteServers();
        }
    });
    QObject::connect(test, &QPushButton::clicked, test, [state] {
        if (state) {
            state->testRemoteServer();
        }
    });
    layout->addWidget(discover);
    layout->addWidget(test);
    auto refresh = [discover, test, state] {
        // One refresher serves both buttons because either job blocks both. While discovering is
        // true and testing false, only the discover button shows a spinner, yet both are disabled,
        // so the two jobs cannot be started on top of each other from here.
        const bool discovering = state && state->isDiscoveringRemoteServer();
        const bool testing = state && state->isTestingRemoteServer();
        // No busy text is given, so the spinner alone takes the place of the label.
        discover->setBusy(discovering);
        test->setBusy(testing);
        discover->setEnabled(!discovering && !testing);
        test->setEnabled(!discovering && !testing);
    };
    refresh();
    live.add(refresh);
    return row;
}

// The address and PIN fields write their setting on every edit, so there is no separate apply
// step. The last argument of the PIN field makes it masked.
QWidget* connections(AppState& appState, LiveControls& live)
{
    using namespace OptionRows;
    QPointer<AppState> state(&appState);
    QWidget* buttons = serverButtons(appState, live);
    // The cast is valid only because serverButtons() gives its row a QHBoxLayout; another layout
    // type there would make this undefined behaviour. The stretch is added here, so the row itself
    // stays free of it for other callers.
    static_cast<QHBoxLayout*>(buttons->layout())->addStretch(1);
    // The text is fetched from the state on each refresh, so the outcome of a discovery or test
    // appears without a handler of its own.
    QLabel* status = liveLabel([state] { return state ? state->remoteServerStatusText() : QString(); },
                               textStyleFont(TextStyle::callout), Palette::secondaryText(), live);
    status->setObjectName(QStringLiteral("serverStatus"));
    return optionsGroup(
        std::nullopt,
        {toggleRow(QStringLiteral("Require phone pairing for companion control"),
                   settingBinding(appState, &AppSettings::requireCompanionPairing, &AppSettings::setRequireCompanionPairing),
                   live),
         secondaryNote(QStringLiteral("Brimwell PIN: not configured")),
         toggleRow(QStringLiteral("Connect to Brimwell Server"),
                   settingBinding(appState, &AppSettings::useRemoteLibrary, &AppSettings::setUseRemoteLibrary), live),
         textField(QStringLiteral("Server address"),
                   settingBinding(appState, &AppSettings::remoteServerUrl, &AppSettings::setRemoteServerUrl), live),
         textField(QStringLiteral("Server PIN"),
                   settingBinding(appState, &AppSettings::remoteServerToken, &AppSettings::setRemoteServerToken), live,
                   true),
         secondaryNote(QStringLiteral("Remote library browsing will be wired in the remote-library pass.")), buttons,
         status});
}

// Values live in the form, not in the widgets, so a section built again from the same form starts
// with what was already typed. Several widgets depend on one another and are kept in step by
// refreshForm.
QWidget* support(AppState& appState, SupportForm& form, LiveControls& live)
{
    using namespace OptionRows;
    QPointer<AppState> state(&appState);
    // The lambdas capture this pointer by value; capturing the reference parameter through a copy
    // would instead edit a separate form.
    SupportForm* values = &form;

    auto* heading = new QWidget;
    {
        auto* layout = new QHBoxLayout(heading);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto* icon = new QLabel(heading);
        icon->setPixmap(systemSymbolPixmap(QStringLiteral("bubble.left.and.exclamationmark.bubble.right"), 15, Qt::white,
                                           heading->devicePixelRatioF()));
        auto* text = new QLabel(QStringLiteral("Anonymous support and feedback"), heading);
        text->setFont(textStyleFont(TextStyle::headline, QFont::DemiBold));
        text->setStyleSheet(QStringLiteral("color: white;"));
        layout->addWidget(icon);
        layout->addWidget(text, 1);
    }

    QWidget* kind = menuPickerRow(
        QStringLiteral("Report type"),
        TextBinding{[values] { return rawValue(values->feedbackKind); },
                    [values](const QString& value) {
                        // The chosen text is turned back into a kind by comparing it with the raw
                        // value of each candidate. "suggestion" selects the suggestion kind; a
                        // text that matches none leaves the kind as it was. A new kind has to be
                        // added both here and to the picker entries below.
                        for (auto candidate : {AnonymousFeedbackKind::bug, AnonymousFeedbackKind::suggestion,
                                               AnonymousFeedbackKind::feedback}) {
                            if (rawValue(candidate) == value) {
                                values->feedbackKind = candidate;
                            }
                        }
                    }},
        {{QStringLiteral("Bug"), QStringLiteral("bug")},
         {QStringLiteral("Suggestion"), QStringLiteral("suggestion")},
         {QStringLiteral("Other feedback"), QStringLiteral("feedback")}},
        live);

    // Unlike the message, the title does not affect any other control, so its setter only stores
    // the text.
    QWidget* title = textField(QStringLiteral("Short title (optional)"),
                               TextBinding{[values] { return values->feedbackTitle; },
                                           [values](const QString& text) { values->feedbackTitle = text; }},
                               live);

    // The message editor with its placeholder over the top-leading corner.
    auto* editorFrame = new QWidget;
    editorFrame->setMinimumHeight(150);
    // The placeholder lies over the editor in the same cell and takes no clicks.
    auto* editorLayout = new QGridLayout(editorFrame);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    auto* editor = new QPlainTextEdit(editorFrame);
    editor->setObjectName(QStringLiteral("feedbackMessage"));
    editor->setAccessibleName(QStringLiteral("Message"));
    editor->setMinimumHeight(150);
    editor->setFont(systemFont(13));
    // HexArgb writes a colour with its alpha first, which style sheets accept; the plain name()
    // drops the alpha, so it suits only the opaque use for the selection. The 0.46 opacity of the
    // background would be lost without it.
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { color: white; background: %1; border: 1px solid %2;"
                                         " border-radius: 7px; padding: 6px; selection-background-color: %3; }")
                              .arg(withOpacity(Palette::field(), 0.46).name(QColor::HexArgb),
                                   Palette::border().name(QColor::HexArgb), Palette::accent().name()));
    // Filled before textChanged is connected, so restoring a saved message does not run the
    // handler.
    editor->setPlainText(values->feedbackMessage);
    editorLayout->addWidget(editor, 0, 0);
    // Created after the editor, so it is stacked above it; siblings made later are drawn on top.
    auto* placeholder = new QLabel(QStringLiteral("What happened? Include the steps and the result you expected."),
                                   editorFrame);
    placeholder->setObjectName(QStringLiteral("messagePlaceholder"));
    placeholder->setFont(systemFont(13));
    placeholder->setWordWrap(true);
    // Insets the text from the frame's edge, since the label covers the cell from its corner and
    // does not share the editor's own padding.
    placeholder->setContentsMargins(12, 14, 12, 14);
    placeholder->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondaryText().name(QColor::HexArgb)));
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Top alignment keeps the label at the height its text needs; without it the label would fill
    // the cell and centre the text vertically.
    editorLayout->addWidget(placeholder, 0, 0, Qt::AlignTop);

    auto* diagnosticsNote = wrappingText(
        QStringLiteral("Includes app and build versions, operating system version, architecture, processor and memory information, "
                       "runtime health, loaded model count, and a sanitised recent diagnostic log. Paths, filenames, URLs, "
                       "addresses, IDs and credentials are removed."),
        textStyleFont(TextStyle::caption), Palette::secondaryText());
    diagnosticsNote->setObjectName(QStringLiteral("diagnosticsNote"));

    auto* buttons = new QWidget;
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(10);
    auto* send = new BusyButton(QStringLiteral("Send Anonymously"), QStringLiteral("paperplane"), buttons);
    send->setObjectName(QStringLiteral("sendButton"));
    // The style sheet replaces the native look, including its disabled state, so a paler accent
    // and half-transparent text are set for when sending is not possible.
    send->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px;"
                                       " padding: 5px 12px; }"
                                       "QPushButton:disabled { background: %2; color: rgba(255,255,255,0.5); }")
                            .arg(Palette::accent().name(), withOpacity(Palette::accent(), 0.35).name(QColor::HexArgb)));
    auto* privacy = standardButton(QStringLiteral("Privacy Policy"), QStringLiteral("hand.raised"));
    privacy->setParent(buttons);
    buttonLayout->addWidget(send);
    buttonLayout->addWidget(privacy);
    buttonLayout->addStretch(1);
    QObject::connect(privacy, &QPushButton::clicked, privacy, [] { Workspace::openWebAddress(ProductLinks::privacyPolicy()); });
    QObject::connect(send, &QPushButton::clicked, send, [state, values] {
        if (state) {
            // The form is read at click time, so later edits are included. The message goes out as
            // typed; trimming is used only to decide whether the button is enabled.
            state->sendAnonymousFeedback(values->feedbackKind, values->feedbackTitle, values->feedbackMessage,
                                         values->includeAnonymousDiagnostics);
        }
    });

    QLabel* status = liveLabel([state] { return state ? state->anonymousFeedbackStatusText() : QString(); },
                               textStyleFont(TextStyle::callout), Palette::secondaryText(), live);
    status->setObjectName(QStringLiteral("feedbackStatus"));

    // What depends on the form or on the sending: the placeholder, the note,
    // the Send button and the status line.
    auto refreshForm = [values, placeholder, diagnosticsNote, send, status, state] {
        // The placeholder tests the raw text while the Send button tests the trimmed one. A
        // message of three spaces therefore hides the placeholder but leaves the button disabled.
        placeholder->setVisible(values->feedbackMessage.isEmpty());
        diagnosticsNote->setVisible(values->includeAnonymousDiagnostics);
        const bool sending = state && state->isSendingAnonymousFeedback();
        send->setBusy(sending);
        // Sending needs a message with visible content and no other report under way, which also
        // prevents a double click from sending twice once the state reports that it is sending.
        send->setEnabled(!sending && !values->feedbackMessage.trimmed().isEmpty());
        // An empty status hides the label, so it takes no room in the group until there is
        // something to say.
        status->setVisible(state && !state->anonymousFeedbackStatusText().isEmpty());
    };
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [editor, values, refreshForm] {
        // The text is stored first because refreshForm reads the form, not the editor; in the
        // other order the placeholder and the button would lag one edit behind.
        values->feedbackMessage = editor->toPlainText();
        refreshForm();
    });
    QWidget* diagnostics = toggleRow(QStringLiteral("Include anonymous diagnostics"),
                                     BoolBinding{[values] { return values->includeAnonymousDiagnostics; },
                                                 [values, refreshForm](const bool& on) {
                                                     // Stored before the refresh for the same reason, so
                                                     // the note on what is included appears or disappears
                                                     // with the switch.
                                                     values->includeAnonymousDiagnostics = on;
                                                     refreshForm();
                                                 }},
                                     live);
    refreshForm();
    // Registered as well because the start and end of sending, and the status text, change in the
    // state rather than in the form.
    live.add(refreshForm);

    return optionsGroup(
        std::nullopt,
        {heading,
         secondaryNote(QStringLiteral("Reports are sent without an account, email address, computer name or persistent "
                                      "device identifier. Because they are anonymous, we cannot reply directly.")),
         kind, title, editorFrame,
         wrappingText(QStringLiteral("Do not include your name, email address, private server address or other personal "
                                     "information. Common identifiers are also removed before submission."),
                      textStyleFont(TextStyle::caption), Palette::secondaryText()),
         diagnostics, diagnosticsNote, buttons, status});
}

} // namespace OptionsSections

} // namespace brimwell
