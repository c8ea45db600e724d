#include "platform/UserDialogs.h"

#include "platform/ShownTextCut.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brimwell {

namespace {

// The window a prompt is shown over: the active one, else the application's
// main window (the first visible top-level window that is not a dialog).
QWidget* promptParentWindow()
{
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow() && !qobject_cast<QDialog*>(widget)) {
            return widget;
        }
    }
    return nullptr;
}

// Puts `message` in a line of its own above everything else in Qt's file
// dialog, whose layout is a grid: every item moves one row down.
void showMessageAtTop(QFileDialog& dialog, const QString& message)
{
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    auto* label = new QLabel(message, &dialog);
    label->setObjectName(QStringLiteral("openPanelMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!grid) {
        if (auto* box = qobject_cast<QBoxLayout*>(dialog.layout())) {
            box->insertWidget(0, label);
        }
        return;
    }
    struct Placed {
        QLayoutItem* item;
        int row;
        int column;
        int rowSpan;
        int columnSpan;
    };
    QList<Placed> placed;
    while (grid->count() > 0) {
        Placed entry{nullptr, 0, 0, 1, 1};
        grid->getItemPosition(0, &entry.row, &entry.column, &entry.rowSpan, &entry.columnSpan);
        entry.item = grid->takeAt(0);
        placed.append(entry);
    }
    const int columns = std::max(1, grid->columnCount());
    grid->addWidget(label, 0, 0, 1, columns);
    for (const Placed& entry : placed) {
        grid->addItem(entry.item, entry.row + 1, entry.column, entry.rowSpan, entry.columnSpan);
    }
}

class QtUserDialogs final : public UserDialogs {
public:
    QStringList runOpenPanel(const OpenPanelRequest& request) override
    {
        QFileDialog dialog(QApplication::activeWindow(), request.title, request.directory);
        const bool severalFolders = request.canChooseDirectories && !request.canChooseFiles && request.allowsMultipleSelection;
        if (severalFolders || !request.message.isEmpty()) {
            // Folder panels take one folder; Qt's own dialog takes several once
            // its views let the user select several. A message needs Qt's own
            // dialog too: the platform's panels have no place for one. It must
            // be chosen before anything else is set, or the platform's panel
            // stays in charge.
            dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        }
        if (request.canChooseDirectories && !request.canChooseFiles) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            if (severalFolders) {
                for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
                    if (view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView")) {
                        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
                    }
                }
            }
        } else {
            dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        if (!request.prompt.isEmpty()) {
            dialog.setLabelText(QFileDialog::Accept, request.prompt);
        }
        if (!request.message.isEmpty()) {
            showMessageAtTop(dialog, request.message);
        }
        if (!request.allowedFilePatterns.isEmpty()) {
            dialog.setNameFilter(request.allowedFilePatterns.join(QLatin1Char(' ')));
        }
        if (dialog.exec() != QDialog::Accepted) {
            return {};
        }
        QStringList chosen = dialog.selectedFiles();
        if (!request.allowsMultipleSelection && chosen.size() > 1) {
            chosen = chosen.mid(0, 1);
        }
        return chosen;
    }

    int runAlert(const AlertRequest& request) override
    {
        return runAlertWithCheckbox(request, QString()).button;
    }

    AlertAnswer runAlertWithCheckbox(const AlertRequest& request, const QString& checkboxTitle) override
    {
        QMessageBox box(QApplication::activeWindow());
        if (!checkboxTitle.isEmpty()) {
            box.setCheckBox(new QCheckBox(checkboxTitle, &box));
        }
        switch (request.style) {
        case AlertRequest::Style::informational:
            box.setIcon(QMessageBox::Information);
            break;
        case AlertRequest::Style::warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case AlertRequest::Style::critical:
            box.setIcon(QMessageBox::Critical);
            break;
        }
        // Alerts name models, folders and files as they are; none is markup.
        box.setTextFormat(Qt::PlainText);
        // Alerts quote outside texts (titles, names) cut where the message is
        // composed; the box, which lays out all it holds, is bounded again.
        box.setText(cutToShownLines(request.message, shownMessageLines));
        box.setInformativeText(cutToShownLines(request.informativeText, shownMessageLines));
        if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            informative->setTextFormat(Qt::PlainText);
        }
        QList<QAbstractButton*> buttons;
        for (const QString& title : request.buttons) {
            buttons.append(box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        }
        if (auto* preferred = qobject_cast<QPushButton*>(buttons.value(request.defaultButton))) {
            box.setDefaultButton(preferred);
        }
        box.exec();
        // Closed without a button: never taken for the first (confirming) one.
        return AlertAnswer{static_cast<int>(buttons.indexOf(box.clickedButton())),
                           box.checkBox() && box.checkBox()->isChecked()};
    }

    std::optional<QString> runTextPrompt(const TextPromptRequest& request) override
    {
        QWidget* window = promptParentWindow();
        if (!window) {
            return std::nullopt;
        }
        QDialog dialog(window);
        // A sheet of its window: the rest of the application stays usable.
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setWindowTitle(cutToShownLine(request.message, Qt::ElideRight));
        auto* layout = new QVBoxLayout(&dialog);
        auto* title = new QLabel(cutToShownLines(request.message, shownMessageLines), &dialog);
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto* message = new QLabel(cutToShownLines(request.informativeText, shownMessageLines), &dialog);
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        auto* field = new QLineEdit(request.value, &dialog);
        field->setPlaceholderText(request.placeholder);
        field->setFixedSize(request.fieldWidth, 24);
        field->selectAll();
        auto* buttonBox = new QDialogButtonBox(&dialog);
        for (const QString& text : request.buttons) {
            const bool confirms = buttonBox->buttons().isEmpty();
            QPushButton* button = buttonBox->addButton(text, confirms ? QDialogButtonBox::AcceptRole
                                                                      : QDialogButtonBox::RejectRole);
            button->setDefault(confirms);
        }
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(title);
        layout->addWidget(message);
        layout->addWidget(field);
        layout->addWidget(buttonBox);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        field->setFocus();
        if (request.buttons.isEmpty() || dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return field->text();
    }
};

UserDialogs* installedDialogs = nullptr;

} // namespace

UserDialogs::~UserDialogs() = default;

std::optional<QString> UserDialogs::runTextPrompt(const TextPromptRequest&)
{
    return std::nullopt;
}

AlertAnswer UserDialogs::runAlertWithCheckbox(const AlertRequest& request, const QString&)
{
    return AlertAnswer{runAlert(request), false};
}

UserDialogs& UserDialogs::current()
{
    static QtUserDialogs qtDialogs;
    return installedDialogs ? *installedDialogs : qtDialogs;
}

void UserDialogs::setCurrent(UserDialogs* dialogs)
{
    installedDialogs = dialogs;
}

} // namespace brimwell
