// A folder name in the two Unicode forms against the real Core helper: the
// program makes no second folder beside one a Mac made, and two such folders
// made by other programs are two folders in every view and action.

#include "app/state/OrganiseFixture.h"
#include "support/ArchiveFixture.h"

#include <QDir>
#include <QFileInfo>

#include <string>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// The name as a Mac writes it (each accent its own character) and as an
// archive or a keyboard gives it (accented letters composed).
QString typedName()
{
    return QString::fromUtf8("Mod\u00e8les");
}

QString macName()
{
    return typedName().normalized(QString::NormalizationForm_D);
}

// A name with its form told: the two print alike.
QString withForm(const QString& name)
{
    return name + (name == name.normalized(QString::NormalizationForm_C) ? " (composed)" : " (decomposed)");
}

std::string foldersAtTop(const QString& library)
{
    QStringList names;
    for (const QString& name : QDir(library).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        names.append(withForm(name));
    }
    return names.join(", ").toStdString();
}

QStringList sortedTitlesOf(const QList<ModelItem>& models)
{
    QStringList titles;
    for (const ModelItem& model : models) {
        titles.append(model.title);
    }
    titles.sort();
    return titles;
}

} // namespace

using FolderNameForms = OrganiseTest;

TEST_F(FolderNameForms, AMacArchiveExtractedWithItsFoldersJoinsTheMacFolder)
{
    ASSERT_NE(typedName(), macName());
    addModelFile(macName() + "/Mac.stl");
    start();
    const QString in = makeDirectory("in");
    writeFixtureArchive(in + "/Mac.zip", FixtureFormat::zip,
                        {{typedName() + "/One.stl", stlText("one")},
                         {typedName() + "/Two.stl", stlText("two")},
                         {typedName() + "/Sub/Three.stl", stlText("three")}});
    state->archiveImportWindowPresenter = [](const ArchiveImportWindowRequest&) -> std::optional<ArchiveImportOptionsResult> {
        return ArchiveImportOptionsResult{ManualArchiveImportOptions{ManualArchiveImportMode::extractModelsPreservingFolders,
                                                                     false, ManualArchiveFolderHandling::currentFolder},
                                          false};
    };
    state->setSelectedFolder(folder(""));
    waitForTask(state->runImportItems({in + "/Mac.zip"}));

    EXPECT_EQ(foldersAtTop(library), withForm(macName()).toStdString());
    QStringList rows;
    for (const LibraryFolder& row : state->folders()) {
        if (row.name.normalized(QString::NormalizationForm_C) == typedName()) {
            rows.append(withForm(row.path) + " " + QString::number(row.count));
        }
    }
    EXPECT_EQ(rows.join(", ").toStdString(), (withForm(macName()) + " 4").toStdString());
    state->setSelectedFolder(folder(macName()));
    EXPECT_EQ(sortedTitlesOf(state->visibleModels()).join(", ").toStdString(), "Mac, One, Three, Two");
}

TEST_F(FolderNameForms, ANewFolderTypedComposedIsTheMacFolder)
{
    addModelFile(macName() + "/Mac.stl");
    start();

    dialogs.promptAnswers = {typedName()};
    state->createFolder(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return state->statusText().startsWith("Folder ") && !state->isLoadingLibrary(); }));
    EXPECT_EQ(withForm(state->statusText()).toStdString(), withForm("Folder already exists: " + macName()).toStdString());
    EXPECT_EQ(foldersAtTop(library), withForm(macName()).toStdString());
    EXPECT_EQ(withForm(selectedFolderPath()).toStdString(), withForm(macName()).toStdString());
}

TEST_F(FolderNameForms, TwoFoldersAlikeOnDiskEachShowCountAndDeleteTheirOwnModels)
{
    // Made by other programs: one folder as a Mac wrote it, one composed.
    addModelFile(macName() + "/Mac.stl");
    addModelFile(typedName() + "/One.stl");
    addModelFile(typedName() + "/Two.stl");
    addModelFile(typedName() + "/Sub/Three.stl");
    addModelFile("Loose.stl");
    start();
    ASSERT_TRUE(hasFolder(macName()));
    ASSERT_TRUE(hasFolder(typedName()));

    struct Row {
        QString path;
        qint64 count;
        QStringList shown;
    };
    const Row rows[] = {
        {macName(), 1, {"Mac"}},
        {typedName(), 3, {"One", "Three", "Two"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(withForm(row.path).toStdString());
        EXPECT_EQ(folder(row.path).count, row.count);
        EXPECT_EQ(state->countModelsInFolder(folder(row.path)), row.count);
        state->setSelectedFolder(folder(row.path));
        EXPECT_EQ(sortedTitlesOf(state->visibleModels()).join(", ").toStdString(), row.shown.join(", ").toStdString());
    }

    // A model moved into the composed one goes there, and its row is selected.
    waitForTask(state->runMoveModels({model("Loose").id}, typedName()));
    EXPECT_TRUE(QFileInfo(library + "/" + typedName() + "/Loose.stl").isFile());
    EXPECT_EQ(withForm(selectedFolderPath()).toStdString(), withForm(typedName()).toStdString());
    EXPECT_EQ(folder(typedName()).count, 4);
    EXPECT_EQ(folder(macName()).count, 1);

    // The confirmation counts what the delete takes: the Mac folder's model.
    state->deleteFolder(folder(macName()));
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].informativeText.toStdString(),
              ("Delete " + macName() + " and remove 1 model from Brimwell?").toStdString());
    ASSERT_TRUE(waitUntil([&] { return !hasModel("Mac") && !state->isLoadingLibrary(); }));
    EXPECT_FALSE(QFileInfo::exists(library + "/" + macName()));
    EXPECT_EQ(sortedTitlesOf(state->models()).join(", ").toStdString(), "Loose, One, Three, Two");
    EXPECT_EQ(folder(typedName()).count, 4);
}
