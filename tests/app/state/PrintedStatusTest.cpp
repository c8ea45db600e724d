// The printed status of models: clicks that move it on at once, stored by the
// real Core helper or by the loopback library server, and failures that bring
// the earlier status back.

#include "app/state/OrganiseFixture.h"
#include "services/library/AppSettings.h"
#include "support/FakeLibraryServer.h"

#include <QUrlQuery>

using namespace brimwell;
using namespace brimwell::test;

using PrintedStatus = OrganiseTest;

namespace {

// A model's id stays in this set from the click until its store has succeeded or failed, so an
// empty set means that the outcome is in.
bool idle(const AppState& state)
{
    return state.updatingPrintedStatusModelIDs().isEmpty();
}

} // namespace

// Three clicks lead from unmarked through to print and printed back to unmarked. Each round checks
// what is shown before the store ends, then the log and the status line after it.
TEST_F(PrintedStatus, ClicksCycleTheStatusAndTheLibraryKeepsIt)
{
    addModelFile("Gear.stl");
    start();
    state->selectModel(model("Gear"));
    const QString id = model("Gear").id;

    // Read side by side with `statuses`: entry i of both lists is what click i leads to.
    const QStringList labels{"To Print", "Printed", "Unmarked"};
    const QList<ModelItem::PrintedStatus> statuses{ModelItem::PrintedStatus::toPrint, ModelItem::PrintedStatus::printed,
                                                   ModelItem::PrintedStatus::unknown};
    for (int i = 0; i < 3; ++i) {
        // Cleared in each round, because the log is compared below as a complete list of two
        // lines.
        console.clear();
        state->cyclePrintedStatus(model("Gear"));
        // Shown at once, in the list and in the selection.
        EXPECT_EQ(model("Gear").printedStatus, statuses[i]);
        EXPECT_EQ(state->selectedModel()->printedStatus, statuses[i]);
        EXPECT_EQ(state->statusText(), "Marked Gear as " + labels[i]);
        // The event loop has not run since the click, so the store is surely still pending when
        // the second click comes.
        EXPECT_TRUE(state->updatingPrintedStatusModelIDs().contains(id));

        // A second click while the first is stored is ignored, without a log line.
        state->cyclePrintedStatus(model("Gear"));
        // Had the second click counted, the status would be one step further.
        EXPECT_EQ(model("Gear").printedStatus, statuses[i]);

        ASSERT_TRUE(waitUntil([&] { return idle(*state); }));
        // Exactly one start and one success, although there were two clicks. The first round
        // starts from the unmarked status, 0, which has no entry before it in the list, hence the
        // literal; its line reads from=0 to=1.
        EXPECT_EQ(console.linesContaining("Brimwell printed-status:"),
                  (QStringList{QStringLiteral("Brimwell printed-status: update started id=%1 from=%2 to=%3 remote=false")
                                   .arg(id)
                                   .arg(i == 0 ? 0 : int(statuses[i - 1]))
                                   .arg(int(statuses[i])),
                               QStringLiteral("Brimwell printed-status: update succeeded id=%1 status=%2")
                                   .arg(id)
                                   .arg(int(statuses[i]))}));
        // Only the middle round reloads. The reload also empties the status line, which is why the
        // check below expects no text for i == 1.
        if (i == 1) {
            // The stored status is what a reload reads.
            waitForTask(state->loadLibrarySnapshot());
            EXPECT_EQ(model("Gear").printedStatus, ModelItem::PrintedStatus::printed);
        }
        EXPECT_EQ(state->statusText(), i == 1 ? QString() : "Marked Gear as " + labels[i]);
    }
}

// The new status is shown before the helper has answered, so a refusal has to take it back. Each
// case therefore starts from unmarked again.
TEST_F(PrintedStatus, AFailedStoreBringsThePreviousStatusBack)
{
    addModelFile("Gear.stl");
    start();
    // With the variable gone, the stub set through setBundleHelperPath() is the helper that
    // answers. This comes after start(), whose scan needs the real one.
    qunsetenv("BRIMWELL_CLI_PATH");
    // The cases settle which text is shown: `error` if it stands alone, `message` if both are
    // there, and a fixed text if the answer gives no reason.
    const struct {
        QByteArray answer;
        QString expected;
    } cases[] = {
        {R"({"ok": false, "error": "database is locked"})", "database is locked"},
        {R"({"ok": false, "message": "Model is read-only", "error": "x"})", "Model is read-only"},
        {R"({"ok": false})", "Printed status update failed"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The counter gives each stub its own name, refusing-0 to refusing-2.
        state->coreHelper().setBundleHelperPath(stubHelper(QStringLiteral("refusing-%1").arg(n++), c.answer));
        console.clear();
        state->cyclePrintedStatus(model("Gear"));
        EXPECT_EQ(model("Gear").printedStatus, ModelItem::PrintedStatus::toPrint);
        ASSERT_TRUE(waitUntil([&] { return idle(*state); }));
        EXPECT_EQ(model("Gear").printedStatus, ModelItem::PrintedStatus::unknown);
        EXPECT_EQ(state->statusText(), "Could not update printed status: " + c.expected);
        EXPECT_EQ(console.linesContaining("update failed"),
                  QStringList{"Brimwell printed-status: update failed id=" + model("Gear").id + " error=" + c.expected});
    }

    // A helper that cannot run at all fails the same way.
    state->coreHelper().setBundleHelperPath(stubHelper("garbled", "no json here"));
    state->cyclePrintedStatus(model("Gear"));
    ASSERT_TRUE(waitUntil([&] { return idle(*state); }));
    EXPECT_EQ(model("Gear").printedStatus, ModelItem::PrintedStatus::unknown);
    // Only the beginning is compared, as the rest depends on how the unreadable answer is
    // described.
    EXPECT_TRUE(state->statusText().startsWith("Could not update printed status: "));
}

// A watched model is refused before anything starts; a model no longer in the list is still
// updated in the library.
TEST_F(PrintedStatus, WatchedAndUnloadedModels)
{
    addModelFile("Gear.stl");
    start();
    ModelItem watched = model("Gear");
    // The changed id alone makes this copy a watched model.
    watched.id = "watched:0123:7";
    console.clear();
    state->cyclePrintedStatus(watched);
    EXPECT_EQ(state->statusText(),
              "Watched folders are indexed in place. Use the original folder to edit, move or delete these files.");
    EXPECT_TRUE(state->updatingPrintedStatusModelIDs().isEmpty());
    // Refused before the first log line, so no update was even begun.
    EXPECT_TRUE(console.linesContaining("printed-status").isEmpty());

    // A model that left the list still gets its update, but nothing local changes.
    ModelItem gone = model("Gear");
    const QList<ModelItem> before = state->models();
    state->setModels({});
    state->cyclePrintedStatus(gone);
    EXPECT_EQ(state->statusText(), "Marked Gear as To Print");
    ASSERT_TRUE(waitUntil([&] { return idle(*state); }));
    EXPECT_EQ(console.linesContaining("update succeeded").size(), 1);
    // A successful store does not bring the model back into the list.
    EXPECT_TRUE(state->models().isEmpty());
    // Only the reload shows that the status did reach the library.
    waitForTask(state->loadLibrarySnapshot());
    EXPECT_EQ(model("Gear").printedStatus, ModelItem::PrintedStatus::toPrint);
}

// The same click with a server library: the change goes out as a request, and a refusal by the
// server is handled like one by the helper.
TEST_F(PrintedStatus, TheRemoteLibraryStoresItOnTheServer)
{
    FakeLibraryServer server;
    // The model has to be on the server before start() loads the list from it.
    server.addModel(FakeLibraryServer::model("m1", "Rocket"));
    start({{"useRemoteLibrary", true}, {"remoteServerUrl", server.address()}, {"remoteServerToken", "secret"}});
    // The Core helper must not be asked.
    qunsetenv("BRIMWELL_CLI_PATH");
    state->coreHelper().setBundleHelperPath(stubHelper("must-not-run", R"({"ok": false, "error": "helper ran"})"));
    // The selected model is refreshed from the server first; the click comes after.
    ASSERT_TRUE(waitUntil([&] { return !state->models().isEmpty() && state->selectedModel().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !console.linesContaining("model detail finished").isEmpty(); }));
    const ModelItem rocket = state->models().first();
    ASSERT_EQ(rocket.id, "m1");
    ASSERT_EQ(rocket.printedStatus, ModelItem::PrintedStatus::unknown);
    // Drops the lines of loading, so those counted below come from the click.
    console.clear();

    state->cyclePrintedStatus(rocket);
    EXPECT_EQ(state->models().first().printedStatus, ModelItem::PrintedStatus::toPrint);
    ASSERT_TRUE(waitUntil([&] { return idle(*state); }));
    EXPECT_EQ(state->models().first().printedStatus, ModelItem::PrintedStatus::toPrint);
    EXPECT_EQ(state->statusText(), "Marked Rocket as To Print");
    const auto updates = server.requests("/api/model/update");
    ASSERT_EQ(updates.size(), 1);
    // The status travels as a number in the last field of the form; 1 is the to=1 of the log line
    // below.
    EXPECT_TRUE(updates.first().body.endsWith("&printedStatus=1")) << updates.first().body.toStdString();
    EXPECT_EQ(updates.first().headers.value("x-brimwell-token"), "secret");
    EXPECT_EQ(console.linesContaining("Brimwell printed-status: update started"),
              QStringList{"Brimwell printed-status: update started id=m1 from=0 to=1 remote=true"});
    EXPECT_EQ(console.linesContaining("Brimwell printed-status: update succeeded").size(), 1);

    // The route is replaced only after one update has worked. The failing click therefore starts
    // from to print and has to return there, not to unmarked.
    server.setRoute("/api/model/update", FakeLibraryServer::error(500, "Library is read-only"));
    state->cyclePrintedStatus(state->models().first());
    ASSERT_TRUE(waitUntil([&] { return idle(*state); }));
    EXPECT_EQ(state->models().first().printedStatus, ModelItem::PrintedStatus::toPrint);
    // The server's own error text is shown behind the same opening words as a helper's.
    EXPECT_EQ(state->statusText(), "Could not update printed status: Library is read-only");
}
