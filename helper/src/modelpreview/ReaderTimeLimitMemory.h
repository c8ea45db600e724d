#pragma once

#include <QString>

#include <optional>

namespace brimwell::helper {

// Model files that kept a third-party reader busy until its processor-time
// limit stopped it, remembered by their content (with the format and quality
// they were read at) in the helper's cache, so that the next preview of the
// same content is refused at once instead of costing the same minutes again.
// A changed file is new content and is read again. Only the most recent
// entries are kept.
class ReaderTimeLimitMemory {
public:
    ReaderTimeLimitMemory(const QString& modelPath, const QString& format, const QString& stepQuality);

    // The refusal the reader's last stop gave, when this content stopped it.
    std::optional<QString> refusal() const;

    // Remembers that this content stopped the reader, with the refusal it gave.
    void remember(const QString& refusal) const;

    // How many files are remembered at most.
    static constexpr int kMaxEntries = 1000;

private:
    QString m_entryPath; // empty when the file could not be read to hash it
};

} // namespace brimwell::helper
