#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// A modal panel that asks the user for files or folders.
struct OpenPanelRequest {
    QString title;
    QString message;
    // The text of the confirming button.
    QString prompt;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    // The folder the panel starts in.
    QString directory;
    // File name patterns the panel offers ("*.png", ...); every file when empty.
    QStringList allowedFilePatterns;
};

// A modal alert with buttons.
struct AlertRequest {
    enum class Style {
        informational,
        warning,
        critical,
    };
    Style style = Style::informational;
    QString message;
    QString informativeText;
    QStringList buttons{QStringLiteral("OK")};
    // The button that Return presses. A destructive first button sets this
    // to its Cancel, so that only a click on it confirms.
    int defaultButton = 0;
};

// An alert with a one-line text field, shown over the active window; the
// first button confirms.
struct TextPromptRequest {
    QString message;
    QString informativeText;
    QStringList buttons{QStringLiteral("OK"), QStringLiteral("Cancel")};
    // The field's starting text.
    QString value;
    // Shown in the field while it is empty.
    QString placeholder;
    // The field's width in points.
    int fieldWidth = 280;
};

// What the user did in an alert.
struct AlertAnswer {
    // The index of the button pressed.
    int button = 0;
    // Whether the alert's checkbox was ticked when it closed.
    bool checkboxChecked = false;
};

// The modal dialogs the controller shows. The application uses Qt's dialogs;
// tests install an implementation of their own that answers and records.
class UserDialogs {
public:
    virtual ~UserDialogs();

    // The chosen paths; empty when the user cancelled.
    virtual QStringList runOpenPanel(const OpenPanelRequest& request) = 0;
    // The index of the button pressed; -1 when the alert was closed without one.
    virtual int runAlert(const AlertRequest& request) = 0;
    // The field's text when the first button was pressed; nothing when the
    // user cancelled or there is no window to show the prompt over. Dialogs
    // that do not answer prompts cancel them.
    virtual std::optional<QString> runTextPrompt(const TextPromptRequest& request);
    // An alert with a checkbox under its text, initially off. Dialogs that
    // offer no checkbox answer it as an alert whose box stayed off.
    virtual AlertAnswer runAlertWithCheckbox(const AlertRequest& request, const QString& checkboxTitle);

    // The dialogs in use: by default Qt's.
    static UserDialogs& current();
    // Installs `dialogs` (not owned); nullptr restores Qt's.
    static void setCurrent(UserDialogs* dialogs);
};

} // namespace brimwell
