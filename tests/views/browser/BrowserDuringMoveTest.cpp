// The browser while a move waits for a library scan that is still running:
// the models stay in view and the status line says what the move waits for;
// the move goes on once the scan ends. Against the real Core helper, whose
// scans are held at a gate the test opens.

#include "views/browser/ModelBrowserView.h"

#include "app/rules/LibraryTexts.h"
#include "app/state/AppState.h"
#include "app/state/SessionFixtures.h"
#include "support/RecordingDialogs.h"
#include "support/TaskWait.h"
#include "views/ViewFixtures.h"

#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// The real helper, except that its library scans wait until `gate` exists.
QString scanHoldingHelper(const QString& name, const QString& gate)
{
    const QString path = test::testTempFolder() + QLatin1Char('/') + name;
    const QByteArray script = "#!/bin/sh\ncase \"$2\" in\nscan|scan-startup)\n  while [ ! -e '" + gate.toUtf8() +
                              "' ]; do sleep 0.05; done ;;\nesac\nexec '" +
                              CoreHelperClient().bundleHelperPath().toUtf8() + "' \"$@\"\n";
    test::writeFile(path, script);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

} // namespace

TEST(BrowserDuringMove, AMoveWaitingForAScanKeepsTheModelsInView)
{
    const QString library = test::makeDirectory(QStringLiteral("Library"));
    test::writeFile(library + QStringLiteral("/Parts/Gear.stl"), test::stlModel("gear"));
    test::writeFile(library + QStringLiteral("/Parts/Bolt.stl"), test::stlModel("bolt"));
    QDir().mkpath(library + QStringLiteral("/Other"));
    test::writeSessionSettings({{QStringLiteral("libraryFolderPath"), library}, {QStringLiteral("scanOnStartup"), true}});
    test::RecordingDialogs dialogs;
    AppState state;
    state.localConnectorOptions.port = 0;
    test::waitForTask(state.startLibrarySession());
    ASSERT_EQ(state.models().size(), 2);
    test::ActionRecorder recorder;
    ModelBrowserView view(state, recorder.actions());
    view.resize(1000, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const auto modelTitled = [&state](const QString& title) {
        for (const ModelItem& item : state.models()) {
            if (item.title == title) {
                return item;
            }
        }
        ADD_FAILURE() << "no model " << title.toStdString();
        return ModelItem();
    };
    // The move action, and a save that changes the model's folder.
    const struct {
        const char* title;
        bool bySave;
    } cases[] = {{"Gear", false}, {"Bolt", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString gate = test::testTempFolder() + QStringLiteral("/scan-gate-%1").arg(++n);
        state.coreHelper().setBundleHelperPath(scanHoldingHelper(QStringLiteral("scan-holding-helper-%1").arg(n), gate));
        const ModelItem model = modelTitled(QString::fromLatin1(c.title));
        const QString movedFile = library + QStringLiteral("/Other/") + model.fileName;

        // A rescan as the library watcher starts it, held by the helper.
        state.refreshLibrary(false, false, false);
        ASSERT_TRUE(state.isCoreScanRunning);
        if (c.bySave) {
            MetadataEditorValues values;
            values.id = model.id;
            values.title = model.title;
            values.folder = QStringLiteral("Other");
            state.saveMetadata(values);
        } else {
            state.runMoveModels({model.id}, QStringLiteral("Other"));
        }
        QTest::qWait(400);
        view.refreshNow();
        EXPECT_FALSE(view.isShowingCard()) << "the busy card replaced the browser";
        EXPECT_EQ(view.statusLine(), QString(libraryScanWaitText));
        EXPECT_FALSE(QFileInfo::exists(movedFile)) << "the move did not wait for the scan";

        test::writeFile(gate, "");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QFileInfo::exists(movedFile) && !state.isLoadingLibrary() && !state.isCoreScanRunning &&
                       !state.isSavingMetadata();
            },
            20000))
            << state.statusText().toStdString();
        EXPECT_EQ(modelTitled(QString::fromLatin1(c.title)).folder, "Other");
    }
    EXPECT_TRUE(dialogs.alerts.isEmpty());
}
