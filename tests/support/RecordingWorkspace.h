#pragma once

// Records what the application asked the desktop to open or reveal, and
// answers as told. Installed for its lifetime.
//
//     test::RecordingWorkspace workspace;
//     workspace.accepts = false;   // the desktop refuses
//     ... workspace.asked.last().second ...

#include "platform/Workspace.h"

#include <QList>
#include <QString>

#include <utility>

namespace brimwell::test {

struct RecordingWorkspace {
    RecordingWorkspace()
    {
        Workspace::setHandler([this](Workspace::Action action, const QString& target) {
            asked.append({action, target});
            return accepts;
        });
    }
    ~RecordingWorkspace() { Workspace::setHandler(nullptr); }
    RecordingWorkspace(const RecordingWorkspace&) = delete;
    RecordingWorkspace& operator=(const RecordingWorkspace&) = delete;

    QList<std::pair<Workspace::Action, QString>> asked;
    bool accepts = true;
};

} // namespace brimwell::test
