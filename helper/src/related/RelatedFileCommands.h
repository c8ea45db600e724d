#pragma once

#include <QJsonObject>

namespace brimwell::helper {

class ParsedArguments;

// library related-files: --library-root, --id, [--external-settings-folder].
QJsonObject runLibraryRelatedFiles(const ParsedArguments& arguments);

// library related-file-materialize: --library-root, --id, --related-id,
// [--default-app], [--external-settings-folder]. Answers the path of a plain
// file holding the related file (an archive entry is extracted under the
// cache folder "RelatedFiles").
QJsonObject runLibraryRelatedFileMaterialize(const ParsedArguments& arguments);

} // namespace brimwell::helper
