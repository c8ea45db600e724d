#pragma once

// Turns each new description request of the controller into a window of its
// own, and clears the request when that window closes. Only the newest
// window is tracked; closing an older one leaves the request alone.

#include "app/state/PresentationStates.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace brimwell {

class AppState;

class DescriptionWindowPresenter : public QObject {
    Q_OBJECT

public:
    explicit DescriptionWindowPresenter(AppState& appState, QObject* parent = nullptr);

    // Opens a window for a sheet it has not presented yet.
    void present(const std::optional<ModelDescriptionSheet>& sheet);

    QWidget* window() const { return m_window; }
    std::optional<QUuid> presentedID() const { return m_presentedID; }

private:
    void windowWillClose(QWidget* window);
    void finishClose(QWidget* window);

    AppState& m_appState;
    QPointer<QWidget> m_window;
    std::optional<QUuid> m_presentedID;
};

QString descriptionWindowTitle(const ModelItem& model);

} // namespace brimwell
