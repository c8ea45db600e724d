/*
 * Wraps Qt's command line parser: a program first declares its arguments, then calls process(),
 * which returns only for an accepted command line, and then reads the values, with count()
 * checking numbers as they are asked for.
 */
#include "ProgramArguments.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace brimwell {

ProgramArguments::ProgramArguments(const QString& description)
{
    m_parser.setApplicationDescription(description);
    m_parser.addHelpOption();
}

void ProgramArguments::addPositional(const QString& name, const QString& help, const QString& syntax)
{
    m_parser.addPositionalArgument(name, help, syntax);
    ++m_positionalCount;
}

void ProgramArguments::addValueOption(const QString& name, const QString& help, const QString& valueName)
{
    m_parser.addOption(QCommandLineOption(name, help, valueName));
}

void ProgramArguments::process(const QCoreApplication& application)
{
    // parse() only reports errors, whereas the parser's own process() would exit with status 1;
    // --help is therefore handled here too.
    if (!m_parser.parse(application.arguments())) {
        refuse(m_parser.errorText());
    }
    if (m_parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(m_parser.helpText()), stdout);
        std::exit(0);
    }
    if (m_parser.positionalArguments().size() > m_positionalCount) {
        // The count doubles as an index: with one declared and two given, at(1) is the first
        // surplus argument.
        refuse(QStringLiteral("Unexpected argument '%1'.").arg(m_parser.positionalArguments().at(m_positionalCount)));
    }
}

int ProgramArguments::count(int index, int fallback, int minimum) const
{
    const QStringList given = m_parser.positionalArguments();
    if (index >= given.size()) {
        return fallback;
    }
    bool ok = false;
    const int number = given.at(index).toInt(&ok);
    // toInt() gives 0 for "12x", which would pass a minimum of 0, hence the test of ok.
    if (!ok || number < minimum) {
        refuse(QStringLiteral("'%1' is not a whole number of at least %2.").arg(given.at(index)).arg(minimum));
    }
    return number;
}

void ProgramArguments::refuse(const QString& message) const
{
    std::fprintf(stderr, "%s\n\n%s", qPrintable(message), qPrintable(m_parser.helpText()));
    std::exit(2);
}

} // namespace brimwell
