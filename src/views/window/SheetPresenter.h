#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>

class QDialog;
class QWidget;

namespace brimwell {

// Presents one of the controller's sheets as a window-modal dialog over the
// main window: while the controller's property holds a sheet, its view is
// shown; a sheet with a new id is presented anew; when the property becomes
// none the dialog closes, and when the user closes the dialog the property is
// cleared. Call update() whenever the property changes.
class SheetPresenter : public QObject {
    Q_OBJECT

public:
    struct Sheet {
        // The id of the sheet the controller holds; null when it holds none.
        std::function<QUuid()> currentID;
        // Builds the sheet's view; no view presents nothing.
        std::function<QWidget*(QWidget* parent)> makeView;
        // Sets the controller's property to none.
        std::function<void()> dismiss;
    };

    SheetPresenter(QWidget* window, Sheet sheet, QObject* parent = nullptr);
    ~SheetPresenter() override;

    void update();

    // The dialog on screen, if any.
    QDialog* dialog() const;
    QUuid presentedID() const { return m_presentedID; }

private:
    void closeDialog();

    QWidget* m_window;
    Sheet m_sheet;
    QPointer<QDialog> m_dialog;
    QUuid m_presentedID;
};

} // namespace brimwell
