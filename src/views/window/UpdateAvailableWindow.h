#pragma once

#include "services/local/DirectUpdateService.h"

#include <QDialog>

class QPushButton;

namespace brimwell {

// The plain window that tells of a newer release: its version, its notes and
// a button that opens the release's download page in the browser. Nothing is
// downloaded or installed by the application.
class UpdateAvailableWindow : public QDialog {
    Q_OBJECT
public:
    UpdateAvailableWindow(const UpdateFeedItem& item, const QString& currentVersion, QWidget* parent = nullptr);

    QPushButton* downloadButton() const { return m_downloadButton; }

    // Shows a window for every release the service announces.
    static void showForUpdates(DirectUpdateService& service);

private:
    QPushButton* m_downloadButton;
};

} // namespace brimwell
