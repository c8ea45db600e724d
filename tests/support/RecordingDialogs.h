#pragma once

// Answers the controller's alerts, prompts and open panels for a test and
// records what was asked. Installed for its lifetime.
//
//     test::RecordingDialogs dialogs;
//     dialogs.alertAnswers = {1};            // the next alert: its second button
//     dialogs.promptAnswers = {"Prints"};    // the next prompt: "Prints", confirmed
//     ... dialogs.alerts.last().informativeText ...

#include "platform/UserDialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brimwell::test {

class RecordingDialogs : public UserDialogs {
public:
    RecordingDialogs() { UserDialogs::setCurrent(this); }
    ~RecordingDialogs() override { UserDialogs::setCurrent(nullptr); }
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;

    // Answers in order; when they run out an alert gets its first button, a
    // prompt is cancelled and an open panel chooses nothing.
    QList<int> alertAnswers;
    QList<std::optional<QString>> promptAnswers;
    QList<QStringList> openPanelAnswers;

    QList<AlertRequest> alerts;
    QList<TextPromptRequest> prompts;
    QList<OpenPanelRequest> openPanels;
    // Whether the checkbox of each alert that has one is ticked, in order;
    // when they run out the box stays off. The titles of those checkboxes.
    QList<bool> checkboxAnswers;
    QStringList checkboxTitles;
    // Called while each alert is open, to look at the application behind it.
    std::function<void(const AlertRequest&)> whileAlertOpen;

    int runAlert(const AlertRequest& request) override
    {
        alerts.append(request);
        if (whileAlertOpen) {
            whileAlertOpen(request);
        }
        return alertAnswers.isEmpty() ? 0 : alertAnswers.takeFirst();
    }

    AlertAnswer runAlertWithCheckbox(const AlertRequest& request, const QString& checkboxTitle) override
    {
        checkboxTitles.append(checkboxTitle);
        const int button = runAlert(request);
        return AlertAnswer{button, checkboxAnswers.isEmpty() ? false : checkboxAnswers.takeFirst()};
    }

    std::optional<QString> runTextPrompt(const TextPromptRequest& request) override
    {
        prompts.append(request);
        return promptAnswers.isEmpty() ? std::nullopt : promptAnswers.takeFirst();
    }

    QStringList runOpenPanel(const OpenPanelRequest& request) override
    {
        openPanels.append(request);
        return openPanelAnswers.isEmpty() ? QStringList() : openPanelAnswers.takeFirst();
    }
};

} // namespace brimwell::test
