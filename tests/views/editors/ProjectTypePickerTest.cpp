#include "views/editors/ProjectTypePicker.h"

#include <QComboBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimwell;

TEST(ProjectTypePicker, ShowsTheCanonicalItemAndWritesOnlyWhenPicked)
{
    ProjectTypePicker picker(QStringLiteral("Project Type"));
    QSignalSpy picked(&picker, &ProjectTypePicker::selectionPicked);
    struct Case {
        QString stored;
        QString shown;
    };
    const QList<Case> cases = {
        {QString(), QStringLiteral("None")},   {QStringLiteral("fdm"), QStringLiteral("FDM")},
        {QStringLiteral(" FDM "), QStringLiteral("FDM")}, {QStringLiteral("resin"), QStringLiteral("Resin")},
        {QStringLiteral("cnc"), QStringLiteral("CNC")},   {QStringLiteral("Laser"), QStringLiteral("None")},
    };
    for (const Case& c : cases) {
        picker.setSelection(c.stored);
        EXPECT_EQ(picker.menu()->currentText(), c.shown) << c.stored.toStdString();
        EXPECT_EQ(picker.selection(), c.stored);
    }
    EXPECT_EQ(picked.count(), 0);

    picker.setSelection(QStringLiteral("RESIN"));
    emit picker.menu()->activated(2);
    EXPECT_EQ(picker.selection(), QStringLiteral("Resin"));
    emit picker.menu()->activated(0);
    EXPECT_EQ(picker.selection(), QString());
    ASSERT_EQ(picked.count(), 2);
    EXPECT_EQ(picked.at(0).at(0).toString(), QStringLiteral("Resin"));
}
