/*
 * Defines two exception types that keep their text twice: once converted to std::string for
 * std::runtime_error, so a plain catch can still read what(), and once as the original QString,
 * which description() returns without converting back.
 */
#pragma once

#include <QString>

#include <stdexcept>

namespace brimwell {

// The controller's own failures, each with the text shown to the user.
class AppStateError : public std::runtime_error {
public:
    enum class Kind {
        configurationRequired,
        message,
        cancelled,
    };

    static AppStateError configurationRequired(const QString& text) { return {Kind::configurationRequired, text}; }
    static AppStateError message(const QString& text) { return {Kind::message, text}; }
    static AppStateError cancelled() { return {Kind::cancelled, QStringLiteral("Action cancelled")}; }

    Kind kind() const { return m_kind; }
    QString description() const { return m_text; }

private:
    // Private, so callers go through the static factories, which pair a kind with its text. It
    // must not become explicit: the factories return a braced list.
    AppStateError(Kind kind, const QString& text)
        : std::runtime_error(text.toStdString())
        , m_kind(kind)
        , m_text(text)
    {
    }

    Kind m_kind;
    QString m_text;
};

// A failed write of a model's printed status.
class PrintedStatusUpdateError : public std::runtime_error {
public:
    explicit PrintedStatusUpdateError(const QString& text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    QString description() const { return m_text; }

private:
    QString m_text;
};

} // namespace brimwell
