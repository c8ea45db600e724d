#pragma once

// The plain form of the dialog fake: each open panel chooses the next path
// of `answers` (nothing when they run out), every alert gets its first
// button, and both are recorded. Installed for its lifetime.

#include "platform/UserDialogs.h"

#include <QList>
#include <QStringList>

namespace brimwell::test {

class AnsweringDialogs final : public UserDialogs {
public:
    AnsweringDialogs() { UserDialogs::setCurrent(this); }
    ~AnsweringDialogs() override { UserDialogs::setCurrent(nullptr); }

    QStringList runOpenPanel(const OpenPanelRequest& request) override
    {
        panels.append(request);
        return answers.isEmpty() ? QStringList() : QStringList{answers.takeFirst()};
    }
    int runAlert(const AlertRequest& request) override
    {
        alerts.append(request);
        return 0;
    }

    QStringList answers;
    QList<OpenPanelRequest> panels;
    QList<AlertRequest> alerts;
};

} // namespace brimwell::test
