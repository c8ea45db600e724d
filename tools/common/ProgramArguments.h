#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace brimwell {

// The command line of a benchmark or tool program: --help prints the usage,
// an unknown option or a surplus argument is refused with the usage (exit 2),
// so a mistyped flag is never taken for a folder or a count.
class ProgramArguments {
public:
    explicit ProgramArguments(const QString& description);

    // Adds a positional argument; `syntax` is how the usage shows it.
    void addPositional(const QString& name, const QString& help, const QString& syntax = QString());
    // Adds an option that takes a value.
    void addValueOption(const QString& name, const QString& help, const QString& valueName);

    // Reads the application's arguments; exits the process on --help or a
    // refused command line.
    void process(const QCoreApplication& application);

    QStringList positionals() const { return m_parser.positionalArguments(); }
    QString value(const QString& option) const { return m_parser.value(option); }
    bool isSet(const QString& option) const { return m_parser.isSet(option); }

    // The positional argument at `index` as a whole number of at least
    // `minimum`, `fallback` when it was not given; anything else is refused.
    int count(int index, int fallback, int minimum = 1) const;

private:
    [[noreturn]] void refuse(const QString& message) const;

    QCommandLineParser m_parser;
    int m_positionalCount = 0;
};

} // namespace brimwell
