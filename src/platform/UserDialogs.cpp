#include "platform/UserDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace brimwell {

namespace {

class QtUserDialogs final : public UserDialogs {
public:
    QStringList runOpenPanel(const OpenPanelRequest& request) override
    {
        QFileDialog dialog(QApplication::activeWindow(), request.title, request.directory);
        if (request.canChooseDirectories && !request.canChooseFiles) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
        } else {
            dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        if (!request.prompt.isEmpty()) {
            dialog.setLabelText(QFileDialog::Accept, request.prompt);
        }
        if (!request.message.isEmpty()) {
            dialog.setToolTip(request.message);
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
        QMessageBox box(QApplication::activeWindow());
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
        box.setText(request.message);
        box.setInformativeText(request.informativeText);
        QList<QAbstractButton*> buttons;
        for (const QString& title : request.buttons) {
            buttons.append(box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        }
        box.exec();
        const qsizetype index = buttons.indexOf(box.clickedButton());
        return index < 0 ? 0 : static_cast<int>(index);
    }
};

UserDialogs* installedDialogs = nullptr;

} // namespace

UserDialogs::~UserDialogs() = default;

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
