/*
 * Helpers that act on real widgets and on a settings file below the test data home. The look-ups
 * search the whole tree under a root and judge visibility relative to that root, so they also work
 * before the root is shown. They give null when nothing matches, which the caller has to check.
 */
#pragma once

// What the options, onboarding and detected-programs tests share: dialogs
// that answer and record, a recording workspace, finding controls by the
// title they carry, and reading the settings file back.

#include "platform/UserDialogs.h"
#include "platform/Workspace.h"
#include "support/RecordingDialogs.h"
#include "support/TestEnvironment.h"
#include "views/options/OptionRows.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace brimwell::test {

// The handler holds this object's address, so the object must stay in place while it is set. The
// destructor clears the handler instead of restoring an earlier one, so two of these should not
// overlap.
struct PathRecordingWorkspace {
    PathRecordingWorkspace()
    {
        Workspace::setHandler([this](Workspace::Action action, const QString& path) {
            calls << path;
            Q_UNUSED(action);
            return true;
        });
    }
    ~PathRecordingWorkspace() { Workspace::setHandler(nullptr); }
    QStringList calls;
};

// Text that is not valid JSON gives an empty object, not an error.
inline QJsonObject settingsFile()
{
    return QJsonDocument::fromJson(readFile(testDataHome() + "/Brimwell/Settings/settings.json")).object();
}

inline void writeSettingsFile(const QJsonObject& object)
{
    writeFile(testDataHome() + "/Brimwell/Settings/settings.json", QJsonDocument(object).toJson());
}

// The visible control of type T whose accessible name is `name`.
template <typename T>
T* control(QWidget* root, const QString& name)
{
    // Hidden candidates are passed over, so a control of the same name on a page that is not
    // showing does not get in the way. Among several matches the first is taken.
    for (T* candidate : root->findChildren<T*>()) {
        if (candidate->accessibleName() == name && candidate->isVisibleTo(root)) {
            return candidate;
        }
    }
    return nullptr;
}

// The accessible name is compared too, which finds buttons that show no text.
inline QPushButton* buttonTitled(QWidget* root, const QString& title)
{
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if ((button->text() == title || button->accessibleName() == title) && button->isVisibleTo(root)) {
            return button;
        }
    }
    return nullptr;
}

inline QStringList visibleTexts(QWidget* root)
{
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts;
}

inline QStringList comboTitles(QComboBox* combo)
{
    QStringList titles;
    for (int i = 0; i < combo->count(); ++i) {
        titles << combo->itemText(i);
    }
    return titles;
}

// A failed assertion returns from this function only; the calling test runs on with the menu
// unchanged.
inline void choose(QComboBox* combo, const QString& title)
{
    const int index = combo->findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    combo->setCurrentIndex(index);
    // QComboBox sends activated for a user's pick but not for setCurrentIndex, so it is sent by
    // hand to reach the slots that listen for picks.
    Q_EMIT combo->activated(index);
}

// Uses key events because setText would not send textEdited as typing does. An empty text just
// clears the field.
inline void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

} // namespace brimwell::test
