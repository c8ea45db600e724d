/*
 * Opens a separate window for the description sheet in AppState and clears that sheet once the
 * window has closed. The id of the presented sheet guards against opening it twice. Closing runs
 * from the window's close event through a callback to the presenter, which finishes on a later
 * event loop turn.
 */
#include "views/editors/DescriptionWindowPresenter.h"

#include "app/state/AppState.h"
#include "views/editors/DescriptionWindowView.h"
#include "platform/ShownTextCut.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace brimwell {

namespace {

// A top-level window that tells its presenter when it closes, then goes.
class DescriptionWindow : public QWidget {
public:
    explicit DescriptionWindow(std::function<void(QWidget*)> willClose)
        : QWidget(nullptr, Qt::Window)
        , m_willClose(std::move(willClose))
    {
    }

protected:
    // Accepting the event only hides the window; the presenter deletes it later, so the pointer
    // passed here is still valid during the callback.
    void closeEvent(QCloseEvent* event) override
    {
        if (m_willClose) {
            m_willClose(this);
        }
        event->accept();
    }

private:
    std::function<void(QWidget*)> m_willClose;
};

} // namespace

QString descriptionWindowTitle(const ModelItem& model)
{
    return cutToShownLine(model.title, Qt::ElideRight) + QStringLiteral(" - Description");
}

DescriptionWindowPresenter::DescriptionWindowPresenter(AppState& appState, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
{
    connect(&appState, &AppState::descriptionSheetChanged, this, [this] { present(m_appState.descriptionSheet()); });
}

// An empty sheet does not close an open window. A sheet with a new id gets a new window, which
// replaces the old one in m_window.
void DescriptionWindowPresenter::present(const std::optional<ModelDescriptionSheet>& sheet)
{
    if (!sheet || (m_presentedID && *m_presentedID == sheet->id)) {
        return;
    }
    m_presentedID = sheet->id;

    // The window has no parent and can outlive the presenter, so the callback checks first.
    QPointer<DescriptionWindowPresenter> self(this);
    auto* window = new DescriptionWindow([self](QWidget* closing) {
        if (self) {
            self->windowWillClose(closing);
        }
    });
    QPointer<QWidget> tracked(window);
    auto* content = new DescriptionWindowView(*sheet, [tracked] {
        if (tracked) {
            tracked->close();
        }
    }, window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->setWindowTitle(descriptionWindowTitle(sheet->model));
    window->setMinimumSize(680, 520);
    window->resize(820, 700);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // On a free area of 1920 by 1040 at the origin, the 820 by 700 window lands at 550, 170.
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    m_window = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void DescriptionWindowPresenter::windowWillClose(QWidget* window)
{
    // Finished on the next turn of the event loop, outside the close event.
    QPointer<QWidget> closing(window);
    QTimer::singleShot(0, this, [this, closing] {
        if (!closing) {
            return;
        }
        finishClose(closing);
        closing->deleteLater();
    });
}

// A window that is no longer the current one leaves the state alone. The id is reset first, so the
// same sheet can be opened again.
void DescriptionWindowPresenter::finishClose(QWidget* window)
{
    if (!m_window || window != m_window) {
        return;
    }
    m_window = nullptr;
    m_presentedID.reset();
    m_appState.setDescriptionSheet(std::nullopt);
}

} // namespace brimwell
