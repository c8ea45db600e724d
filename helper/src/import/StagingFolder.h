#pragma once

#include <QString>

namespace brimwell::helper {

// A scratch folder of a run under the library's index folder
// (<library>/.brimwell/import-<uuid>), where entries taken out of archives
// wait: on the library's disk, so what is kept moves into the library by a
// rename. Made at the first call of path() and held locked while the run
// lives, so another run can tell it from one a killed run left behind;
// removed with everything in it at the end.
class StagingFolder {
public:
    explicit StagingFolder(QString indexFolder);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // The folder, made at the first call. Throws HelperError when it cannot be.
    QString path();
    bool isMade() const { return !m_path.isEmpty(); }

private:
    QString m_indexFolder;
    QString m_path;
    int m_lock = -1;
};

// Removes the scratch folders under `indexFolder` (<library>/.brimwell) that
// runs which were killed left behind; folders of live runs stay.
void removeStaleStagingFolders(const QString& indexFolder);

} // namespace brimwell::helper
