/*
 * Pairs a kind that callers can branch on with a text for display. The constructor is private, so
 * new errors come from the two static functions, which keep each kind with its own wording.
 */
#pragma once

#include <QString>

#include <stdexcept>

namespace brimwell {

// Why a library file watcher could not start, with the text shown to the user.
class LibraryFileWatcherError : public std::runtime_error {
public:
    enum class Kind {
        libraryNotFound,
        couldNotCreateStream,
    };

    static LibraryFileWatcherError libraryNotFound(const QString& path)
    {
        return {Kind::libraryNotFound, QStringLiteral("Library folder not found: ") + path};
    }
    static LibraryFileWatcherError couldNotCreateStream()
    {
        return {Kind::couldNotCreateStream, QStringLiteral("Could not start watching the library folder.")};
    }

    Kind kind() const { return m_kind; }
    QString description() const { return m_text; }

private:
    // The text is held twice: as UTF-8 in the base class for what(), and as a QString for
    // description().
    LibraryFileWatcherError(Kind kind, const QString& text)
        : std::runtime_error(text.toStdString())
        , m_kind(kind)
        , m_text(text)
    {
    }

    Kind m_kind;
    QString m_text;
};

} // namespace brimwell
