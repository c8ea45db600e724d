// The texts of the delete confirmations and the rule of what leaves the
// library along with the models asked for.

#include "app/rules/DeleteConfirmations.h"
#include "app/rules/FolderPaths.h"

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// Leaving out the last two arguments gives a model with no archive fields, which is how a plain
// file, the archive itself or an entry known only by its path is built here.
ModelItem item(const QString& id, const QString& title, const QString& relativePath,
               const QString& archive = {}, const QString& entry = {})
{
    ModelItem model;
    model.id = id;
    model.title = title;
    model.relativePath = relativePath;
    model.archiveRelativePath = archive;
    model.archiveEntryPath = entry;
    return model;
}

// Keeps the order of the list, so comparisons made with it check order as well as membership.
QStringList ids(const QList<ModelItem>& models)
{
    QStringList result;
    for (const ModelItem& model : models) {
        result << model.id;
    }
    return result;
}

} // namespace

TEST(DeleteConfirmations, ModelsThatShareAKeptArchiveLeaveTogether)
{
    // The rows differ in how they point at one archive: "kit" is the archive itself, "cone" names
    // it with a backslash and another letter case, and "ball" leaves its archive fields empty and
    // has only the "::" in its path. "kit2" has the same file name in another folder, so it must
    // not count as the same archive.
    const QList<ModelItem> library = {
        item("kit", "Kit", "Kits/Kit.zip"),
        item("cube", "Cube", "Kits/Kit.zip::Cube.stl", "Kits/Kit.zip", "Cube.stl"),
        item("cone", "Cone", "Kits/Kit.zip::Cone.stl", "Kits\\kit.ZIP", "Cone.stl"),
        item("ball", "Ball", "Kits/Kit.zip::Ball.stl"), // an entry known only by its path
        item("gear", "Gear", "Kits/Gear.stl"),
        item("kit2", "Kit copy", "Other/Kit.zip"),
    };
    // Deleting any one member takes the whole group, whether it starts from an entry or from the
    // archive. Models already among the targets are left out of the answer: for cube and cone only
    // kit and ball remain, and when all four are asked for nothing is left to add.
    const struct {
        QStringList targets;
        QStringList along;
    } cases[] = {
        {{"cube"}, {"kit", "cone", "ball"}},
        {{"kit"}, {"cube", "cone", "ball"}},
        {{"cube", "cone"}, {"kit", "ball"}},
        {{"cube", "cone", "ball", "kit"}, {}},
        {{"gear"}, {}},
        {{"kit2"}, {}},
    };
    for (const auto& c : cases) {
        QList<ModelItem> targets;
        // Targets are gathered by walking the library, so they arrive in library order whatever
        // order the row lists them in.
        for (const ModelItem& model : library) {
            if (c.targets.contains(model.id)) {
                targets << model;
            }
        }
        // The models deleted along are expected in library order too: for "cone" listed between
        // "kit" and "ball" in the library, the answer has it between them.
        EXPECT_EQ(ids(modelsDeletedAlong(targets, library)), c.along) << c.targets.join(",").toStdString();
    }
}

TEST(DeleteConfirmations, TextsSayWhatGoesToTheTrashAndWhatGoesAlong)
{
    // Up to five names are spelled out: seven models give A to E and "2 more". The "100%1" and
    // "/L/%2.stl" row guards against filling the text by chained arg() calls, where a marker
    // inside a title or path would be replaced by the next value. The folder text mentions files
    // on disk only when there are more of them than models, so 3 models with 3 files, or 4 with 1,
    // get the short form, while 1 model with 12 files gets the extra paragraph.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {deleteModelConfirmationText("Gear", "/L/Gear.stl", true, {}),
         "Delete Gear from Brimwell and move the file to the trash?\n\n/L/Gear.stl"},
        {deleteModelConfirmationText("Gear", "/L/Gear.stl", false, {}),
         "Remove Gear from the Brimwell library database? The file is already missing from disk."},
        {deleteModelConfirmationText("Cube", "/L/Kit.zip", true, {"Kit"}),
         "Delete Cube from Brimwell and move the file to the trash?\n\n/L/Kit.zip\n\n"
         "Kit lives in the same archive and is deleted with it."},
        {deleteModelConfirmationText("Cube", "/L/Kit.zip", true, {"Kit", "Cone", "Ball"}),
         "Delete Cube from Brimwell and move the file to the trash?\n\n/L/Kit.zip\n\n"
         "3 other models live in the same archive and are deleted with it: Kit, Cone, Ball."},
        {deleteModelConfirmationText("Cube", "/L/Kit.zip", false, {"A", "B", "C", "D", "E", "F", "G"}),
         "Remove Cube from the Brimwell library database? The file is already missing from disk.\n\n"
         "7 other models live in the same archive and are deleted with it: A, B, C, D, E, and 2 more."},
        {deleteModelConfirmationText("100%1", "/L/%2.stl", true, {}),
         "Delete 100%1 from Brimwell and move the file to the trash?\n\n/L/%2.stl"},
        {deleteModelsConfirmationText(3, 2, 0),
         "Delete 3 models from Brimwell?\n\n2 file(s) will be moved to the trash. Missing files will be removed "
         "from the library database."},
        {deleteModelsConfirmationText(3, 1, 1),
         "Delete 3 models from Brimwell?\n\n1 file(s) will be moved to the trash. Missing files will be removed "
         "from the library database.\n\n1 more model(s) in the same archives will be deleted with them."},
        {deleteFolderConfirmationText("Toys", 0, 0), "Delete Toys and remove 0 models from Brimwell?"},
        {deleteFolderConfirmationText("Toys", 3, 3), "Delete Toys and remove 3 models from Brimwell?"},
        {deleteFolderConfirmationText("Toys", 4, 1), "Delete Toys and remove 4 models from Brimwell?"},
        {deleteFolderConfirmationText("Toys", 0, 1),
         "Delete Toys and remove 0 models from Brimwell?\n\nThe folder holds 1 file on disk, which goes to the "
         "trash with it."},
        {deleteFolderConfirmationText("Toys", 1, 12),
         "Delete Toys and remove 1 model from Brimwell?\n\nThe folder holds 12 files on disk, which go to the "
         "trash with it."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
}
