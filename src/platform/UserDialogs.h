#pragma once

#include <QString>
#include <QStringList>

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
};

// The modal dialogs the controller shows. The application uses Qt's dialogs;
// tests install an implementation of their own that answers and records.
class UserDialogs {
public:
    virtual ~UserDialogs();

    // The chosen paths; empty when the user cancelled.
    virtual QStringList runOpenPanel(const OpenPanelRequest& request) = 0;
    // The index of the button pressed.
    virtual int runAlert(const AlertRequest& request) = 0;

    // The dialogs in use: by default Qt's.
    static UserDialogs& current();
    // Installs `dialogs` (not owned); nullptr restores Qt's.
    static void setCurrent(UserDialogs* dialogs);
};

} // namespace brimwell
