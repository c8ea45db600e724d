/*
 * Decodes the answers to the archive, related-file and preview commands. The top-level records
 * read ok and then their own members, and pass nested objects and lists on to the decode of the
 * element type, so one bad nested element fails the whole answer. These records have no message
 * and no status text: a caller has ok and the optional error to go by.
 */
#include "CoreHelperPreviewResults.h"

#include "CoreHelperResultDecoding.h"

namespace brimwell {

using corehelper::key;
using corehelper::optionalRecord;

CoreHelperArchiveInspectResult CoreHelperArchiveInspectResult::decode(const JsonObjectReader& r)
{
    CoreHelperArchiveInspectResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.path = r.optionalString(key("path"));
    // Required whatever ok says: an answer that reports a failure must still carry an entries
    // list, even an empty one, to decode as this record.
    x.entries = r.requiredObjectList(key("entries"), &ArchiveEntryItem::decode);
    // A missing or null list becomes an empty one, so callers can loop without a test but cannot
    // tell the two cases apart.
    x.unlistedFiles = r.optionalObjectList(key("unlistedFiles"), &UnlistedArchiveFiles::decode).value_or(QList<UnlistedArchiveFiles>());
    x.error = r.optionalString(key("error"));
    return x;
}

CoreHelperArchiveExtractResult CoreHelperArchiveExtractResult::decode(const JsonObjectReader& r)
{
    CoreHelperArchiveExtractResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.path = r.optionalString(key("path"));
    // The entry may be absent, but once present it must decode in full; it is not dropped for
    // being incomplete.
    x.entry = optionalRecord<ArchiveEntryItem>(r, key("entry"));
    x.extractedPath = r.optionalString(key("extractedPath"));
    x.error = r.optionalString(key("error"));
    return x;
}

CoreHelperRelatedFilesResult CoreHelperRelatedFilesResult::decode(const JsonObjectReader& r)
{
    CoreHelperRelatedFilesResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.modelId = r.optionalString(key("modelId"));
    // Required, so a model without related files needs an empty list in the answer and not a
    // missing key.
    x.files = r.requiredObjectList(key("files"), &RelatedFileItem::decode);
    x.error = r.optionalString(key("error"));
    return x;
}

CoreHelperRelatedFileMaterializeResult CoreHelperRelatedFileMaterializeResult::decode(const JsonObjectReader& r)
{
    CoreHelperRelatedFileMaterializeResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.modelId = r.optionalString(key("modelId"));
    x.relatedId = r.optionalString(key("relatedId"));
    x.materializedPath = r.optionalString(key("materializedPath"));
    x.error = r.optionalString(key("error"));
    return x;
}

CoreHelperPreviewDimensions CoreHelperPreviewDimensions::decode(const JsonObjectReader& r)
{
    CoreHelperPreviewDimensions x;
    // In x.x the first x is the local record and the second its member. All three numbers are
    // required, so no partial size can come out.
    x.x = r.requiredDouble(key("x"));
    x.y = r.requiredDouble(key("y"));
    x.z = r.requiredDouble(key("z"));
    return x;
}

CoreHelperPreviewPlate CoreHelperPreviewPlate::decode(const JsonObjectReader& r)
{
    CoreHelperPreviewPlate x;
    x.number = r.requiredInt(key("number"));
    x.name = r.requiredString(key("name"));
    x.instanceCount = r.requiredInt(key("instanceCount"));
    return x;
}

// The figures are optional, so a scene can decode with a scenePath and without any counts,
// dimensions or plates.
CoreHelperPreviewSceneResult CoreHelperPreviewSceneResult::decode(const JsonObjectReader& r)
{
    CoreHelperPreviewSceneResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.path = r.optionalString(key("path"));
    x.scenePath = r.optionalString(key("scenePath"));
    x.sourceFormat = r.optionalString(key("sourceFormat"));
    x.meshCount = r.optionalInt(key("meshCount"));
    x.instanceCount = r.optionalInt(key("instanceCount"));
    x.triangleCount = r.optionalInt(key("triangleCount"));
    x.dimensions = optionalRecord<CoreHelperPreviewDimensions>(r, key("dimensions"));
    // Left optional, in contrast to unlistedFiles above, so no plate information stays distinct
    // from an empty plate list.
    x.plates = r.optionalObjectList(key("plates"), &CoreHelperPreviewPlate::decode);
    x.error = r.optionalString(key("error"));
    return x;
}

CoreHelperPreviewHtmlResult CoreHelperPreviewHtmlResult::decode(const JsonObjectReader& r)
{
    CoreHelperPreviewHtmlResult x;
    x.ok = r.requiredBool(key("ok"));
    x.command = r.optionalString(key("command"));
    x.path = r.optionalString(key("path"));
    x.htmlPath = r.optionalString(key("htmlPath"));
    x.error = r.optionalString(key("error"));
    return x;
}

} // namespace brimwell
