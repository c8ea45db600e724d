#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell::helper {

// Prepared preview scenes under a cache folder: "<key>.bwscene" with the
// answer that described it beside it ("<key>.json"). The key covers the
// model file's path, size and modification time, the folder it is read
// against (its read root: what its names lead to depends on it), the same of
// each file the model names (its materials, textures, buffers) that is there,
// and every option, so a changed file or option makes a new entry and an
// unchanged one is answered at once. A model naming more files than are read for it
// (kMaxNamedFiles) is never answered from the cache: no key covers them all.
class SceneCache {
public:
    // `readRoot`: the folder the model is read against (modelReadRoot).
    SceneCache(QString cacheRoot, const QString& modelPath, const QString& readRoot, const QStringList& optionParts);

    const QString& scenePath() const { return m_scenePath; }
    // The files the model names that its reader may open, as the key found
    // them: the reader opens what the key covers, read once.
    const QStringList& readableFiles() const { return m_readable; }

    // The stored answer when the entry is whole (scene file present, of the
    // size the answer recorded).
    std::optional<QJsonObject> lookup() const;

    // Records the answer of a scene just written to scenePath(); then keeps
    // the folder under its size bound by removing the oldest entries.
    void store(const QJsonObject& answer) const;

    // The folder's bound in bytes (tests lower it).
    static qint64 maxBytes;

private:
    QString m_root;
    QString m_scenePath;
    QString m_answerPath;
    bool m_keyWhole = true; // the key covers every file the model names
    QStringList m_readable;
};

} // namespace brimwell::helper
