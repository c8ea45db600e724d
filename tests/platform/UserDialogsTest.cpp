// Qt's dialogs behind the controller's dialog interface, answered by clicks.

#include "platform/UserDialogs.h"

#include "platform/ShownTextCut.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace brimwell;

namespace {

// Acts on the dialog once it is up.
template <typename Dialog>
void whenShown(const std::function<void(Dialog&)>& act)
{
    // The calls under test return only after the dialog is answered, so the answer has to be
    // arranged beforehand. The timer fires in the event loop that runs while the dialog is up and
    // looks every 20 ms for a visible top-level widget of the wanted type.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The cast accepts subclasses as well: asking for QDialog would also find a message
            // box or a file dialog, so the tests show one dialog at a time.
            if (auto* box = qobject_cast<Dialog*>(widget); box && box->isVisible()) {
                // The timer is stopped before acting because the action may run an event loop of
                // its own, as the folder test does while it waits for the listing, and a second
                // tick would act again. It is deleted later because its own signal is still being
                // delivered.
                timer->stop();
                timer->deleteLater();
                act(*box);
                // The action may have closed the dialog, so the loop over the widgets must not go
                // on.
                return;
            }
        }
    });
    timer->start();
}

// Finds a push button by its exact text among all descendants, and gives null if there is none.
QPushButton* button(QWidget& box, const QString& text)
{
    for (QPushButton* candidate : box.findChildren<QPushButton*>()) {
        if (candidate->text() == text) {
            return qobject_cast<QPushButton*>(candidate);
        }
    }
    return nullptr;
}

} // namespace

TEST(UserDialogs, TextPromptGivesTheFieldsTextOnlyForTheFirstButton)
{
    TextPromptRequest request;
    request.message = "Create Folder";
    request.informativeText = "Folder name";
    request.buttons = {"Create", "Cancel"};
    request.value = "New Folder";

    // No window to show it over: no prompt, no answer.
    EXPECT_EQ(UserDialogs::current().runTextPrompt(request), std::nullopt);

    // From here on a window is active, which the prompt needs before it appears; the same request
    // gave no answer above.
    QWidget window;
    window.resize(400, 300);
    window.show();
    window.activateWindow();

    QString shownValue;
    whenShown<QDialog>([&](QDialog& box) {
        auto* field = box.findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        // Read before the text is changed, to show that the field started with the request's
        // value.
        shownValue = field->text();
        QStringList texts;
        for (const QLabel* label : box.findChildren<QLabel*>()) {
            texts << label->text();
        }
        EXPECT_EQ(texts, (QStringList{"Create Folder", "Folder name"}));
        EXPECT_EQ(field->size(), QSize(280, 24));
        EXPECT_EQ(box.windowModality(), Qt::WindowModal);
        // The new text differs from the initial one, so the answer must come from the field as it
        // stood when the button was clicked.
        field->setText("Prints");
        button(box, "Create")->click();
    });
    EXPECT_EQ(UserDialogs::current().runTextPrompt(request), QString("Prints"));
    EXPECT_EQ(shownValue, "New Folder");

    whenShown<QDialog>([&](QDialog& box) { button(box, "Cancel")->click(); });
    EXPECT_EQ(UserDialogs::current().runTextPrompt(request), std::nullopt);

    // reject() closes the dialog without any button, as the Escape key does, and has to count as
    // no answer.
    whenShown<QDialog>([&](QDialog& box) { box.reject(); });
    EXPECT_EQ(UserDialogs::current().runTextPrompt(request), std::nullopt);
}

TEST(UserDialogs, AnAlertClosedWithoutAButtonIsNotItsFirstButton)
{
    AlertRequest alert;
    alert.message = "Delete Model";
    alert.buttons = {"Delete", "Cancel"};
    whenShown<QMessageBox>([](QMessageBox& box) { button(box, "Cancel")->click(); });
    // The answer is the position in `buttons`: 0 for "Delete", 1 for "Cancel".
    EXPECT_EQ(UserDialogs::current().runAlert(alert), 1);
    whenShown<QMessageBox>([](QMessageBox& box) { button(box, "Delete")->click(); });
    EXPECT_EQ(UserDialogs::current().runAlert(alert), 0);
    whenShown<QMessageBox>([](QMessageBox& box) { box.reject(); });
    // Only the first position is ruled out, since here it would mean that closing the alert
    // deletes the model.
    EXPECT_NE(UserDialogs::current().runAlert(alert), 0);
}

TEST(UserDialogs, AFolderPanelThatAllowsSeveralGivesEveryChosenFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Three folders are made and two get chosen, so a panel that returned the whole listing would
    // fail.
    for (const char* name : {"Kits", "Parts", "Spare"}) {
        ASSERT_TRUE(QDir(root.path()).mkdir(QString::fromLatin1(name)));
    }
    OpenPanelRequest request;
    request.title = "Import Folder";
    request.prompt = "Import";
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    request.directory = root.path();

    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        // The ASSERT and QTRY macros return from the function they stand in when they fail. Inside
        // this lambda they leave only `choose`, so the clean-up after the call still runs.
        auto choose = [&] {
            // Qt's own file dialog gives its list this object name; a native dialog would have no
            // such child.
            auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
            ASSERT_NE(list, nullptr);
            auto* files = qobject_cast<QFileSystemModel*>(list->model());
            ASSERT_NE(files, nullptr);
            // The folder's listing arrives from a thread of the model's own.
            QTRY_COMPARE_WITH_TIMEOUT(files->rowCount(list->rootIndex()), 3, 10000);
            // Ctrl-click the second folder after clicking the first.
            const QModelIndex kits = files->index(root.filePath("Kits"));
            const QModelIndex parts = files->index(root.filePath("Parts"));
            // Clicks go to the viewport, because visualRect gives positions in the viewport's
            // coordinates.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(kits).center());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(parts).center());
            EXPECT_EQ(list->selectionModel()->selectedRows().size(), 2);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(&dialog, "accept");
        };
        choose();
        // If a step failed, the dialog is still open, and runOpenPanel would keep waiting for an
        // answer.
        if (dialog.isVisible()) {
            dialog.reject();
        }
    });
    QStringList chosen = UserDialogs::current().runOpenPanel(request);
    // The order of the chosen folders is not part of what is checked.
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{root.filePath("Kits"), root.filePath("Parts")}));
}

TEST(UserDialogs, ReturnPressesTheAlertsDefaultButton)
{
    AlertRequest alert;
    alert.message = "Delete Model";
    alert.buttons = {"Delete", "Cancel"};
    const auto pressReturn = [](QMessageBox& box) {
        // The key goes to the widget with the focus, where a real key press would arrive, or to
        // the box if nothing has the focus.
        QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
        QTest::keyClick(target, Qt::Key_Return);
    };
    // Without a choice the first button is the default.
    whenShown<QMessageBox>(pressReturn);
    EXPECT_EQ(UserDialogs::current().runAlert(alert), 0);
    // A destructive first button: Return answers Cancel.
    alert.defaultButton = 1;
    whenShown<QMessageBox>(pressReturn);
    // The default button changes only what Return presses: "Cancel" keeps its position 1.
    EXPECT_EQ(UserDialogs::current().runAlert(alert), 1);
}

namespace {

// Shows an alert and a text prompt that quote `name`, as deleting and renaming
// a model do, hands each to `check` and cancels it.
void quoteInAlertAndPrompt(const QString& name, const std::function<void(QWidget&)>& check)
{
    AlertRequest alert;
    alert.message = "Delete “" + name + "”?";
    alert.informativeText = "The files of " + name + " go to the trash.";
    alert.buttons = {"Delete", "Cancel"};
    // The lambda can hold `check` by reference because runAlert returns only once the box has been
    // answered.
    whenShown<QMessageBox>([&](QMessageBox& box) {
        check(box);
        button(box, "Cancel")->click();
    });
    EXPECT_EQ(UserDialogs::current().runAlert(alert), 1);

    // The prompt needs an active window to appear over, unlike the alert above.
    QWidget window;
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    TextPromptRequest prompt;
    prompt.message = "Rename " + name;
    prompt.informativeText = "A new name for " + name;
    prompt.buttons = {"Rename", "Cancel"};
    // The field starts with at most 100 characters of the name, while the message and the
    // informative text quote it in full.
    prompt.value = name.left(100);
    whenShown<QDialog>([&](QDialog& box) {
        check(box);
        button(box, "Cancel")->click();
    });
    EXPECT_EQ(UserDialogs::current().runTextPrompt(prompt), std::nullopt);
}

} // namespace

TEST(UserDialogs, AlertsAndPromptsShowNamesAsWritten)
{
    // A model or folder name that would be drawn bold and huge as markup.
    const QString name = "<b>x</b><font size=7>y</font>";
    quoteInAlertAndPrompt(name, [&](QWidget& box) {
        // Counts the labels that quote the name, anew for each of the two dialogs. Without the
        // count the test would also pass if no label showed the name at all.
        int naming = 0;
        for (const QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text().contains(name)) {
                ++naming;
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
        }
        EXPECT_EQ(naming, 2) << "the message and the informative text";
    });
}

TEST(UserDialogs, AlertsAndPromptsQuotingANameOfMegabytesShowItCut)
{
    // A title uploaded at several megabytes, quoted whole by the caller: the
    // box would lay it all out on the main thread before it is shown.
    quoteInAlertAndPrompt(QString(7'000'000, QLatin1Char('W')), [](QWidget& box) {
        for (const QLabel* label : box.findChildren<QLabel*>()) {
            // The most a label may hold is every line filled, plus one ellipsis.
            EXPECT_LE(label->text().size(), shownMessageLines * shownCharactersPerLine + 1);
        }
        EXPECT_LE(box.windowTitle().size(), 201);
    });
}

TEST(UserDialogs, AnAlertShowsEveryLineOfAReportItComposed)
{
    // A report of counts and two lists of eight, each item quoting two names
    // cut to a line each: 27 lines, none of which may go.
    QStringList lines{"0 imported", "0 unsupported", "0 already in library", "9 duplicates", "9 failed", "", "Failed files:"};
    // 100 + 1 + 100 = 201 characters. A line quoting two such names is the longest in the report:
    // 2 + 201 + 19 + 201 = 423 characters.
    const QString name = QString(100, QLatin1Char('n')) + QChar(0x2026) + QString(100, QLatin1Char('e'));
    for (int i = 0; i < 8; ++i) {
        lines << "- " + name;
    }
    lines << "...and 1 more." << "" << "Duplicate files:";
    for (int i = 0; i < 8; ++i) {
        lines << "- " + name + " already exists as " + name;
    }
    // The total is 7 lines at the start, 8 failed files, 3 lines between the lists, 8 duplicates
    // and this one: 27.
    lines << "...and 1 more.";
    AlertRequest alert;
    alert.message = "Import Finished With Issues";
    alert.informativeText = lines.join('\n');
    alert.buttons = {"OK"};
    whenShown<QMessageBox>([&](QMessageBox& box) {
        // Compared inside EXPECT_TRUE so that a failure prints the number of lines that were shown
        // instead of two long reports.
        EXPECT_TRUE(box.informativeText() == alert.informativeText) << box.informativeText().count('\n') + 1 << " lines";
        button(box, "OK")->click();
    });
    EXPECT_EQ(UserDialogs::current().runAlert(alert), 0);
}

TEST(UserDialogs, AnOpenPanelShowsItsMessageAsALineAboveTheFolders)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("Prints")));
    const QString message = "Brimwell will index supported models in place without moving the original files.";
    struct Case {
        const char* name;
        bool folders;
        bool several;
    };
    // Files and folders are never both allowed in one request, and a folder panel is tried with
    // single and with multiple selection.
    for (const Case& c : {Case{"one folder", true, false}, Case{"several folders", true, true}, Case{"files", false, true}}) {
        OpenPanelRequest request;
        request.title = "Add Watched Folder";
        request.message = message;
        request.prompt = "Add Folder";
        request.canChooseFiles = !c.folders;
        request.canChooseDirectories = c.folders;
        request.allowsMultipleSelection = c.several;
        request.directory = root.path();
        // Set once the dialog has been up. The checks live in the callback, and an empty result
        // alone would look the same if no dialog had appeared.
        bool seen = false;
        whenShown<QFileDialog>([&](QFileDialog& dialog) {
            seen = true;
            // Qt's own dialog, with the message in sight, not in a tooltip.
            EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog)) << c.name;
            QLabel* shown = nullptr;
            for (QLabel* label : dialog.findChildren<QLabel*>()) {
                // Matches the full text, so a message that was shortened or merged into another
                // label would not be found.
                if (label->text() == message) {
                    shown = label;
                }
            }
            auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
            EXPECT_NE(shown, nullptr) << c.name;
            // The expectation above does not stop the test, so this keeps the checks below from
            // using a null pointer.
            if (shown && list) {
                EXPECT_TRUE(shown->isVisible()) << c.name;
                EXPECT_EQ(shown->textFormat(), Qt::PlainText);
                // Above the folder list and the file name field.
                EXPECT_LT(shown->mapTo(&dialog, QPoint(0, shown->height())).y(), list->mapTo(&dialog, QPoint(0, 0)).y())
                    << c.name;
            }
            EXPECT_TRUE(dialog.toolTip().isEmpty()) << c.name;
            // Closing the panel without a choice must give an empty list, which is checked below.
            dialog.reject();
        });
        EXPECT_TRUE(UserDialogs::current().runOpenPanel(request).isEmpty()) << c.name;
        EXPECT_TRUE(seen) << c.name;
    }
}
