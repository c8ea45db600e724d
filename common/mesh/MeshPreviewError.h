#pragma once

#include <QString>

#include <stdexcept>

namespace brimwell {

// The native previewer's failures; what() and description() are the
// user-facing text.
class MeshPreviewError : public std::runtime_error {
public:
    enum class Kind {
        unsupportedFormat,
        noTriangles,
        invalidSTL,
    };

    explicit MeshPreviewError(Kind kind);

    Kind kind() const noexcept { return m_kind; }
    QString description() const;

    static QString descriptionOf(Kind kind);

private:
    Kind m_kind;
};

// The file itself could not be opened or read; the text is the system's.
class MeshFileError : public std::runtime_error {
public:
    explicit MeshFileError(const QString& description);

    QString description() const;
};

} // namespace brimwell
