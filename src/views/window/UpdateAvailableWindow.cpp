/*
 * Builds the dialog that announces a newer release and ties it to the update service.
 * showForUpdates listens for updateFound, and each signal makes one parentless window from the
 * announced item and the running application's version. The constructor takes what it needs from
 * the item at once, so the window can outlive it. From there the user either opens the download
 * page or dismisses the window, and both ways close it.
 */
#include "views/window/UpdateAvailableWindow.h"

#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimwell {

UpdateAvailableWindow::UpdateAvailableWindow(const UpdateFeedItem& item, const QString& currentVersion,
                                             QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Software Update"));
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(QStringLiteral("A new version of Brimwell is available"), this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.2);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    // The two-argument arg() fills both places in one pass, so a "%2" inside the feed's version
    // text stays as it is.
    auto* versions = new QLabel(
        QStringLiteral("Brimwell %1 is available. You have %2.").arg(item.displayVersion, currentVersion), this);
    // By default a label guesses the format and would render a version text that looks like
    // markup.
    versions->setTextFormat(Qt::PlainText);
    versions->setObjectName(QStringLiteral("versions"));
    layout->addWidget(versions);

    // Notes of nothing but white space count as none: the box is left out and the window below is
    // made 140 high instead of 320.
    if (!item.notes.trimmed().isEmpty()) {
        // The notes come from the feed: shown as plain text, never as HTML.
        auto* notes = new QPlainTextEdit(item.notes, this);
        notes->setReadOnly(true);
        notes->setObjectName(QStringLiteral("notes"));
        layout->addWidget(notes);
    }

    auto* buttons = new QDialogButtonBox(this);
    m_downloadButton = buttons->addButton(QStringLiteral("Open Download Page"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Later"), QDialogButtonBox::RejectRole);
    m_downloadButton->setDefault(true);
    layout->addWidget(buttons);

    // A copy, because the click comes long after the caller's item may be gone.
    const QUrl page = item.downloadPage;
    connect(m_downloadButton, &QPushButton::clicked, this, [this, page] {
        Workspace::openWebAddress(page);
        accept();
    });
    // Only the rejecting side of the box is connected; the download button acts through its own
    // clicked signal.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(460, item.notes.trimmed().isEmpty() ? 140 : 320);
}

void UpdateAvailableWindow::showForUpdates(DirectUpdateService& service)
{
    // The service is also the context object, so the connection ends with it. Each call adds
    // another connection: calling this twice for one service would show two windows per release.
    QObject::connect(&service, &DirectUpdateService::updateFound, &service, [](const UpdateFeedItem& item) {
        auto* window = new UpdateAvailableWindow(item, QCoreApplication::applicationVersion());
        // The window has no parent to delete it; with this attribute accept(), reject() and
        // closing all free it.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        window->raise();
    });
}

} // namespace brimwell
