#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace brimwell {

// A program could not be started; the text says which and why.
class ProgramLaunchError : public std::runtime_error {
public:
    explicit ProgramLaunchError(const QString& text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    QString description() const { return m_text; }

private:
    QString m_text;
};

// A program started detached from the application: it is not our child, keeps
// running when the application quits, and is followed by its process id. The
// id is checked together with the process's start time, so a later process
// that reuses the id is not taken for it.
class LaunchedProgram {
public:
    LaunchedProgram() = default;

    // Starts `program` (a path, or a name looked up in PATH) with `arguments`,
    // in `workingDirectory` when one is given. Throws ProgramLaunchError when
    // the program could not be started.
    static LaunchedProgram start(const QString& program, const QStringList& arguments,
                                 const QString& workingDirectory = {});

    // Follows an already running process (tests, and programs found running).
    static LaunchedProgram follow(qint64 processID);

    qint64 processID() const { return m_processID; }
    // False once the process has exited (an exited process that nobody has
    // reaped yet counts as exited).
    bool isRunning() const;

private:
    qint64 m_processID = 0;
    quint64 m_startTicks = 0;
};

} // namespace brimwell
