-- The library database: <library root>/.brimwell/brimwell.db, and the same
-- shape for each watched folder's own index. The Core helper creates and
-- migrates it; the application reads it read-only and writes only a model's
-- images, thumbnail and the two time stamps.
--
-- Times are UTC ISO 8601 texts in one form: "2026-12-14T05:00:00Z".
-- Rollback journal (not WAL) for a new file: the application reads through
-- read-only connections. A file another tool switched to WAL is left so.

CREATE TABLE IF NOT EXISTS Models (
    Id                   TEXT PRIMARY KEY NOT NULL,
    Title                TEXT NOT NULL DEFAULT '',
    Author               TEXT,
    AuthorUrl            TEXT,
    Folder               TEXT NOT NULL DEFAULT '',
    FileName             TEXT NOT NULL DEFAULT '',
    RelativePath         TEXT NOT NULL DEFAULT '',
    SourceUrl            TEXT,
    ThumbnailImageBase64 TEXT,
    Summary              TEXT,
    Description          TEXT,
    Tags                 TEXT,
    ProjectType          TEXT,
    PrintSettingsJson    TEXT,
    PackageInfo          TEXT,
    FileType             TEXT NOT NULL DEFAULT '',
    FileSizeBytes        INTEGER NOT NULL DEFAULT 0,
    PrintedStatus        INTEGER NOT NULL DEFAULT 0,
    IndexedUtc           TEXT,
    ModifiedUtc          TEXT,
    CreatedUtc           TEXT,
    ContentHash          TEXT,
    IsPackage            INTEGER NOT NULL DEFAULT 0,
    ArchiveReviewStatus  TEXT,
    StorageKind          TEXT,
    ArchiveRelativePath  TEXT,
    ArchiveEntryPath     TEXT,
    -- What the last scan saw of the file, so an unchanged file is not read again.
    FileModifiedNs       INTEGER NOT NULL DEFAULT 0,
    -- FileModifiedNs of the file version the helper last tried to render a
    -- thumbnail for, and the SHA-256 (hex) of the thumbnail text it wrote, so a
    -- thumbnail the user chose is never replaced by a rendered one.
    ThumbnailCheckedNs   INTEGER NOT NULL DEFAULT 0,
    GeneratedThumbnailSha256 TEXT
);

CREATE UNIQUE INDEX IF NOT EXISTS ModelsRelativePath ON Models (RelativePath);
CREATE INDEX IF NOT EXISTS ModelsContentHash ON Models (ContentHash);
-- A moved or deleted file finds the entries of its kept archive without
-- reading every other model.
CREATE INDEX IF NOT EXISTS ModelsArchiveRelativePath ON Models (ArchiveRelativePath);
-- Covers what a rescan compares, so it never reads the wide rows (thumbnails,
-- descriptions) of unchanged files.
CREATE INDEX IF NOT EXISTS ModelsScanState ON Models (
    RelativePath, FileSizeBytes, FileModifiedNs, ContentHash, ThumbnailCheckedNs
);

CREATE TABLE IF NOT EXISTS ModelImages (
    Id          TEXT PRIMARY KEY NOT NULL,
    ModelId     TEXT NOT NULL,
    ImageBase64 TEXT NOT NULL,
    Caption     TEXT,
    SortOrder   INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS ModelImagesModelId ON ModelImages (ModelId, SortOrder);

CREATE TABLE IF NOT EXISTS SlicerResults (
    Id                        INTEGER PRIMARY KEY AUTOINCREMENT,
    ModelId                   TEXT NOT NULL,
    SlicerName                TEXT,
    EstimatedPrintTimeSeconds INTEGER,
    FilamentUsedMm            REAL,
    FilamentUsedGrams         REAL,
    FilamentVolumeCm3         REAL,
    FilamentCost              REAL,
    FilamentChangeCount       INTEGER,
    FilamentCount             INTEGER,
    LayerCount                INTEGER,
    MaxZHeightMm              REAL,
    CapturedUtc               TEXT
);

CREATE INDEX IF NOT EXISTS SlicerResultsModelId ON SlicerResults (ModelId, CapturedUtc);

CREATE TABLE IF NOT EXISTS ModelPreviewSettings (
    ModelId TEXT PRIMARY KEY NOT NULL,
    UpAxis  TEXT
);

-- Metadata a folder gives to models later imported into it (or below it);
-- NULL means no default for that field. Written by batch-metadata with
-- --save-folder-defaults; never overwrites metadata a model already has.
CREATE TABLE IF NOT EXISTS FolderDefaults (
    Folder            TEXT PRIMARY KEY NOT NULL COLLATE NOCASE,
    Author            TEXT,
    AuthorUrl         TEXT,
    SourceUrl         TEXT,
    Tags              TEXT,
    ProjectType       TEXT,
    Summary           TEXT,
    Description       TEXT,
    PrintSettingsJson TEXT,
    PreviewUpAxis     TEXT,
    UpdatedUtc        TEXT
);

-- Models whose file a scan found gone (a disk offline, a move done as copy
-- and delete, a sync tool recreating files): the whole row, with the same
-- columns as Models (keep the two alike), so that a file with the same
-- content found by a later scan or import takes its model back, id and all.
-- Images, preview settings and slicer results stay in their tables under the
-- model's id meanwhile. Kept for a bounded time and count; never shown.
CREATE TABLE IF NOT EXISTS VanishedModels (
    Id                   TEXT PRIMARY KEY NOT NULL,
    Title                TEXT NOT NULL DEFAULT '',
    Author               TEXT,
    AuthorUrl            TEXT,
    Folder               TEXT NOT NULL DEFAULT '',
    FileName             TEXT NOT NULL DEFAULT '',
    RelativePath         TEXT NOT NULL DEFAULT '',
    SourceUrl            TEXT,
    ThumbnailImageBase64 TEXT,
    Summary              TEXT,
    Description          TEXT,
    Tags                 TEXT,
    ProjectType          TEXT,
    PrintSettingsJson    TEXT,
    PackageInfo          TEXT,
    FileType             TEXT NOT NULL DEFAULT '',
    FileSizeBytes        INTEGER NOT NULL DEFAULT 0,
    PrintedStatus        INTEGER NOT NULL DEFAULT 0,
    IndexedUtc           TEXT,
    ModifiedUtc          TEXT,
    CreatedUtc           TEXT,
    ContentHash          TEXT,
    IsPackage            INTEGER NOT NULL DEFAULT 0,
    ArchiveReviewStatus  TEXT,
    StorageKind          TEXT,
    ArchiveRelativePath  TEXT,
    ArchiveEntryPath     TEXT,
    FileModifiedNs       INTEGER NOT NULL DEFAULT 0,
    ThumbnailCheckedNs   INTEGER NOT NULL DEFAULT 0,
    GeneratedThumbnailSha256 TEXT,
    VanishedUtc          TEXT NOT NULL DEFAULT ''
);

CREATE INDEX IF NOT EXISTS VanishedModelsContent ON VanishedModels (ContentHash, FileSizeBytes);
CREATE INDEX IF NOT EXISTS VanishedModelsAge ON VanishedModels (VanishedUtc);

-- Content that made the helper die while reading it (a reader crash): not
-- read again, so one bad file cannot stop every later scan and import. The
-- path is where it was found, to name it. Set aside for a while only: a scan
-- by another helper version, a scan a week later or the user's Refresh reads
-- it once more, alone, as after one death. Content that died on that read
-- once more (DiedOnRetry) waits for the version or the week, not for Refresh.
CREATE TABLE IF NOT EXISTS UnreadableContent (
    ContentHash   TEXT PRIMARY KEY NOT NULL,
    RelativePath  TEXT,
    NotedUtc      TEXT,
    HelperVersion TEXT,
    DiedOnRetry   INTEGER NOT NULL DEFAULT 0
);

-- Content a run was reading when it was killed outright (the out-of-memory
-- killer, a kill that could not be caught), with how many such deaths found
-- it being read. A run asked to stop (a quit, the application's time limit)
-- says so and counts against nothing. One death may be the user's kill, or
-- the file was only read beside the one to blame: such content is read alone next time, and is taken into
-- UnreadableContent when a second death finds it being read. Content read
-- once more after it was set aside (Retry) is read last, after the rest of a
-- scan is stored.
CREATE TABLE IF NOT EXISTS SuspectContent (
    ContentHash  TEXT PRIMARY KEY NOT NULL,
    RelativePath TEXT,
    DeathCount   INTEGER NOT NULL DEFAULT 0,
    NotedUtc     TEXT,
    Retry        INTEGER NOT NULL DEFAULT 0
);

-- Which files each model names (an OBJ's material libraries and their
-- textures, a glTF's buffers and images, a COLLADA document's images), by
-- library path, wherever they lie: through "..", a link, or files not there
-- yet. A move takes a file along only when no other model names it, and
-- copies it otherwise. Written whenever the helper indexes, imports or moves
-- a model; a model's rows go with its Models row.
CREATE TABLE IF NOT EXISTS ModelNamedFiles (
    ModelId   TEXT NOT NULL,
    NamedPath TEXT NOT NULL,
    PRIMARY KEY (ModelId, NamedPath)
) WITHOUT ROWID;

CREATE INDEX IF NOT EXISTS ModelNamedFilesPath ON ModelNamedFiles (NamedPath);

-- The models whose named files ModelNamedFiles holds (those naming nothing
-- too). A model of a type that names files and is missing here (a library
-- indexed before the record was kept, a row brought back) is read before a
-- move trusts the record.
CREATE TABLE IF NOT EXISTS ModelNamedFilesRead (
    ModelId TEXT PRIMARY KEY NOT NULL
);

CREATE TRIGGER IF NOT EXISTS ModelNamedFilesGoWithTheirModel AFTER DELETE ON Models
BEGIN
    DELETE FROM ModelNamedFiles WHERE ModelId = OLD.Id;
    DELETE FROM ModelNamedFilesRead WHERE ModelId = OLD.Id;
END;

-- The files each model's rows in ModelNamedFiles were read from (the model's
-- own file and every file it names, there or not, and the links on the way
-- to them), by library path, with what each was then: device, identity,
-- size, modification and change times (of a link itself), empty for no
-- file; a signature of another form (an earlier program's) matches nothing.
-- A record read from a file that has changed since, or whose named file has
-- come, is read again before a move asks it; a record with none (kept by an
-- earlier program) is read again too. RuleVersion is the version of the
-- rule by which the record's names were read (what a drive letter, a UNC
-- path or an absolute path leads to): a record read by another rule is read
-- again before anything relies on it. It is kept on every row, so a record
-- an earlier program writes again, which knows nothing of it, takes the
-- default and says so.
CREATE TABLE IF NOT EXISTS ModelNamedFilesSource (
    SourcePath  TEXT NOT NULL,
    ModelId     TEXT NOT NULL,
    Signature   TEXT NOT NULL,
    RuleVersion INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (SourcePath, ModelId)
) WITHOUT ROWID;

CREATE INDEX IF NOT EXISTS ModelNamedFilesSourceModel ON ModelNamedFilesSource (ModelId);

CREATE TRIGGER IF NOT EXISTS ModelNamedFilesSourcesGoWithTheirModel AFTER DELETE ON Models
BEGIN
    DELETE FROM ModelNamedFilesSource WHERE ModelId = OLD.Id;
END;

-- The rule by which each archive entry's name was read from its kept archive
-- (RuleVersion, the helper's own count). An entry without one was listed by an
-- earlier program, which read names that are not UTF-8 otherwise: a scan lists
-- such entries again by today's rule, each keeping its model (id, metadata,
-- pictures), so an entry opens by the name the archive gives it.
CREATE TABLE IF NOT EXISTS ArchiveEntryNameRules (
    ModelId     TEXT PRIMARY KEY NOT NULL,
    RuleVersion INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;

CREATE TRIGGER IF NOT EXISTS ArchiveEntryNameRulesGoWithTheirModel AFTER DELETE ON Models
BEGIN
    DELETE FROM ArchiveEntryNameRules WHERE ModelId = OLD.Id;
END;

-- 3: the record of named files follows the files it was read from; an
-- earlier program, which would move models without keeping it, leaves the
-- library as it is.
PRAGMA user_version = 3;
