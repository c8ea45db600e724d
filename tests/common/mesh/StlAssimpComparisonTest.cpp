// Every STL file of the assimp test models that assimp itself reads, we read
// with the same number of triangles.

#include "common/mesh/StlReader.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>

namespace brimwell {
namespace {

const char* const testModelsFolder = "/usr/share/assimp/models";

TEST(StlAssimpComparison, SameTriangleCountsOnAssimpsTestModels)
{
    ASSERT_TRUE(QFileInfo(QString::fromUtf8(testModelsFolder)).isDir())
        << "the assimp-testmodels package is not installed (scripts/setup.sh installs it)";

    int compared = 0;
    QDirIterator files(QString::fromUtf8(testModelsFolder), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!path.endsWith(QStringLiteral(".stl"), Qt::CaseInsensitive)) {
            continue;
        }
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path.toStdString(), 0);
        // Files that assimp refuses are skipped before the counter, so they count neither as
        // compared nor as failures.
        if (!scene) {
            continue;
        }
        std::size_t assimpTriangles = 0;
        // The faces of all meshes are summed, because our reader puts every triangle of a file
        // into a single mesh.
        for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
            assimpTriangles += scene->mMeshes[i]->mNumFaces;
        }
        // An exception from our reader becomes a failure of this one file, so the walk goes on to
        // the remaining ones.
        try {
            EXPECT_EQ(readSTLFile(path).triangleCount(), assimpTriangles) << path.toStdString();
        } catch (const std::exception& e) {
            ADD_FAILURE() << path.toStdString() << ": " << e.what();
        }
        ++compared;
    }
    // Without a lower bound the test would pass when the folder held no readable STL file.
    EXPECT_GE(compared, 8) << "fewer STL test models than the package holds";
}

} // namespace
} // namespace brimwell
