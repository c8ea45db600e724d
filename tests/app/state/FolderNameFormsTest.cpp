// A folder name in the two Unicode forms against the real Core helper: the
// program makes no second folder beside one a Mac made, and two such folders
// made by other programs, or two whose names differ only in letter case, are
// two folders in every view and action.

#include "app/state/OrganiseFixture.h"
#include "support/ArchiveFixture.h"
#include "support/FolderNameForms.h"

#include <QDir>
#include <QFileInfo>

#include <ostream>
#include <string>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Checks the application state against real folders whose names are equal after Unicode
// normalization or differ only in letter case. Two tests start from a library that holds the
// decomposed folder and bring in the composed name, once through an archive and once through a
// typed name, and expect a single folder. The parameterised test starts with both folders on disk
// and follows counts, selection, a move and a delete through them. Model files are written before
// start(), and results are read from the directory as well as from the state, so a disagreement
// between the two is noticed.
std::string foldersAtTop(const QString& library)
{
    QStringList names;
    for (const QString& name : QDir(library).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        names.append(withNameForm(name));
    }
    return names.join(", ").toStdString();
}

// Sorting makes the checks independent of the order in which a view lists its models. Only titles
// are compared, so the files of a test need distinct names.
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
    // If both helpers gave the same string, everything below would pass without testing anything.
    // QString compares code units and does not normalize, so the two forms count as unequal here.
    ASSERT_NE(composedFolderName(), decomposedFolderName());
    addModelFile(decomposedFolderName() + "/Mac.stl");
    start();
    const QString in = makeDirectory("in");
    writeFixtureArchive(in + "/Mac.zip", FixtureFormat::zip,
                        {{composedFolderName() + "/One.stl", stlText("one")},
                         {composedFolderName() + "/Two.stl", stlText("two")},
                         {composedFolderName() + "/Sub/Three.stl", stlText("three")}});
    state->archiveImportWindowPresenter = [](const ArchiveImportWindowRequest&) -> std::optional<ArchiveImportOptionsResult> {
        return ArchiveImportOptionsResult{ManualArchiveImportOptions{ManualArchiveImportMode::extractModelsPreservingFolders,
                                                                     false, ManualArchiveFolderHandling::currentFolder},
                                          false};
    };
    // The archive is extracted into the current folder. With the top of the library selected, its
    // composed folder name meets the decomposed one at the same level.
    state->setSelectedFolder(folder(""));
    waitForTask(state->runImportItems({in + "/Mac.zip"}));

    EXPECT_EQ(foldersAtTop(library), withNameForm(decomposedFolderName()).toStdString());
    QStringList rows;
    for (const LibraryFolder& row : state->folders()) {
        // Normalizing the row's name catches a row in either form, so a second row for the
        // composed name would also land in the list and fail the comparison.
        if (row.name.normalized(QString::NormalizationForm_C) == composedFolderName()) {
            rows.append(withNameForm(row.path) + " " + QString::number(row.count));
        }
    }
    // Four is Mac.stl plus the three extracted files, with Sub/Three.stl counted in its parent
    // folder.
    EXPECT_EQ(rows.join(", ").toStdString(), (withNameForm(decomposedFolderName()) + " 4").toStdString());
    state->setSelectedFolder(folder(decomposedFolderName()));
    EXPECT_EQ(sortedTitlesOf(state->visibleModels()).join(", ").toStdString(), "Mac, One, Three, Two");
}

TEST_F(FolderNameForms, ANewFolderTypedComposedIsTheMacFolder)
{
    addModelFile(decomposedFolderName() + "/Mac.stl");
    start();

    dialogs.promptAnswers = {composedFolderName()};
    state->createFolder(std::nullopt);
    // createFolder returns before its work is done. The wait accepts any status that begins with
    // "Folder "; the exact outcome is checked on the next line.
    ASSERT_TRUE(waitUntil([&] { return state->statusText().startsWith("Folder ") && !state->isLoadingLibrary(); }));
    EXPECT_EQ(withNameForm(state->statusText()).toStdString(), withNameForm("Folder already exists: " + decomposedFolderName()).toStdString());
    EXPECT_EQ(foldersAtTop(library), withNameForm(decomposedFolderName()).toStdString());
    EXPECT_EQ(withNameForm(selectedFolderPath()).toStdString(), withNameForm(decomposedFolderName()).toStdString());
}

// Two folders on disk whose names differ only in Unicode form (one as a Mac
// wrote it, one composed) or only in letter case, both made by other
// programs: the first holds one model, the second three.
struct TwoNamesAlike {
    // Also becomes the suffix of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* what;
    QString first;
    QString second;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would print the parameter as raw bytes.
void PrintTo(const TwoNamesAlike& names, std::ostream* out)
{
    *out << names.what;
}

class TwoFoldersAlikeOnDisk : public OrganiseTest, public ::testing::WithParamInterface<TwoNamesAlike> {};

TEST_P(TwoFoldersAlikeOnDisk, EachShowCountAndDeleteTheirOwnModels)
{
    const QString first = GetParam().first;
    const QString second = GetParam().second;
    addModelFile(first + "/Mac.stl");
    addModelFile(second + "/One.stl");
    addModelFile(second + "/Two.stl");
    addModelFile(second + "/Sub/Three.stl");
    addModelFile("Loose.stl");
    start();
    ASSERT_TRUE(hasFolder(first));
    ASSERT_TRUE(hasFolder(second));

    struct Row {
        QString path;
        qint64 count;
        QStringList shown;
    };
    const Row rows[] = {
        {first, 1, {"Mac"}},
        {second, 3, {"One", "Three", "Two"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(withNameForm(row.path).toStdString());
        EXPECT_EQ(folder(row.path).count, row.count);
        // The count shown in the row and the one worked out for an action have to agree.
        EXPECT_EQ(state->countModelsInFolder(folder(row.path)), row.count);
        state->setSelectedFolder(folder(row.path));
        EXPECT_EQ(sortedTitlesOf(state->visibleModels()).join(", ").toStdString(), row.shown.join(", ").toStdString());
    }

    // A model moved into the second goes there, and its row is selected.
    waitForTask(state->runMoveModels({model("Loose").id}, second));
    EXPECT_TRUE(QFileInfo(library + "/" + second + "/Loose.stl").isFile());
    EXPECT_EQ(withNameForm(selectedFolderPath()).toStdString(), withNameForm(second).toStdString());
    // Loose.stl raises the second folder from 3 to 4 while the first stays at 1, so the move did
    // not mix up the two names.
    EXPECT_EQ(folder(second).count, 4);
    EXPECT_EQ(folder(first).count, 1);

    // The confirmation counts what the delete takes: the first folder's model.
    state->deleteFolder(folder(first));
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].informativeText.toStdString(),
              ("Delete " + first + " and remove 1 model from Brimwell?").toStdString());
    // The delete goes on after deleteFolder returns, so the disk and the lists are checked only
    // once the model is gone and the reload has ended.
    ASSERT_TRUE(waitUntil([&] { return !hasModel("Mac") && !state->isLoadingLibrary(); }));
    EXPECT_FALSE(QFileInfo::exists(library + "/" + first));
    EXPECT_EQ(sortedTitlesOf(state->models()).join(", ").toStdString(), "Loose, One, Three, Two");
    EXPECT_EQ(folder(second).count, 4);
}

INSTANTIATE_TEST_SUITE_P(FolderNameForms, TwoFoldersAlikeOnDisk,
                         ::testing::Values(TwoNamesAlike{"UnicodeForm", decomposedFolderName(), composedFolderName()},
                                           TwoNamesAlike{"LetterCase", QString::fromUtf8("MOD\u00c8LES"),
                                                         QString::fromUtf8("mod\u00e8les")}),
                         [](const ::testing::TestParamInfo<TwoNamesAlike>& info) { return std::string(info.param.what); });
