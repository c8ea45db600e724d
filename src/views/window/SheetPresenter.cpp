/*
 * Keeps at most one dialog in step with the id that the controller reports. update() compares that
 * id with the presented one, closes a dialog that no longer matches and opens another for an id
 * that is not null. A close can start on either side, and m_dialog tells the finished handler
 * which one it was.
 */
#include "views/window/SheetPresenter.h"

#include <QDialog>
#include <QVBoxLayout>

namespace brimwell {

SheetPresenter::SheetPresenter(QWidget* window, Sheet sheet, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_sheet(std::move(sheet))
{
}

SheetPresenter::~SheetPresenter()
{
    // The controller keeps its value: the window is going, not the user closing the sheet.
    m_presentedID = QUuid();
    if (m_dialog) {
        delete m_dialog.data();
    }
}

QDialog* SheetPresenter::dialog() const
{
    return m_dialog;
}

void SheetPresenter::update()
{
    const QUuid wanted = m_sheet.currentID();
    if (m_dialog && wanted == m_presentedID) {
        return;
    }
    closeDialog();
    if (wanted.isNull() || !m_sheet.makeView) {
        return;
    }
    auto* dialog = new QDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* view = m_sheet.makeView(dialog);
    if (!view) {
        // m_presentedID is still null here, so the next update() tries again.
        delete dialog;
        return;
    }
    layout->addWidget(view);
    if (!view->windowTitle().isEmpty()) {
        dialog->setWindowTitle(view->windowTitle());
    }
    m_presentedID = wanted;
    m_dialog = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog, wanted] {
        if (m_dialog != dialog) {
            return;
        }
        m_dialog = nullptr;
        m_presentedID = QUuid();
        // Closed by the user (or by its own view): the controller lets go of the sheet.
        if (m_sheet.currentID() == wanted) {
            // When the controller already holds another id, that newer sheet is left alone.
            m_sheet.dismiss();
        }
    });
    dialog->open();
}

void SheetPresenter::closeDialog()
{
    QPointer<QDialog> dialog = m_dialog;
    // Cleared before close(), which emits finished: the handler then sees a different pointer and
    // returns without calling dismiss().
    m_dialog = nullptr;
    m_presentedID = QUuid();
    if (dialog) {
        dialog->close();
    }
}

} // namespace brimwell
