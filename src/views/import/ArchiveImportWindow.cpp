/*
 * Runs the archive import choice as an application-modal dialog of fixed size and gives back the
 * chosen options, or nothing. The options view reports through two callbacks: one rejects the
 * dialog, the other stores the result in m_answer and accepts it. The static run() blocks in
 * exec() and reads that answer only after an accepted close.
 */
#include "views/import/ArchiveImportWindow.h"

#include "views/import/ArchiveImportOptionsState.h"
#include "views/import/ArchiveImportOptionsView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace brimwell {

ArchiveImportWindow::ArchiveImportWindow(const ArchiveImportWindowRequest& request, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Import Archive"));
    setWindowModality(Qt::ApplicationModal);
    setObjectName(QStringLiteral("ArchiveImportWindow"));

    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the size function gets only the archive count, and the centring further
    // down is skipped.
    const std::optional<QSize> visible = screen ? std::optional<QSize>(screen->availableGeometry().size()) : std::nullopt;
    const QSize size = archiveImportWindowSize(visible, request.archiveCount);
    setFixedSize(size);

    m_view = new ArchiveImportOptionsView(
        request.archive, request.archiveCount, request.initialOptions, [this] { reject(); },
        [this](const ArchiveImportOptionsResult& result) {
            // Stored before accept(), because accept() ends exec() and run() then reads the
            // answer.
            m_answer = result;
            accept();
        },
        this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    if (screen) {
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void ArchiveImportWindow::keyPressEvent(QKeyEvent* event)
{
    // No key cancels; Return and Enter press "Import".
    if (event->key() == Qt::Key_Escape) {
        // Taken here because QDialog::keyPressEvent() would reject the dialog on Escape.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_view->importButton()->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::optional<ArchiveImportOptionsResult> ArchiveImportWindow::run(const ArchiveImportWindowRequest& request)
{
    ArchiveImportWindow window(request, QApplication::activeWindow());
    if (window.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return window.answer();
}

} // namespace brimwell
