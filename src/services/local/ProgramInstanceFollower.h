#pragma once

#include "platform/LaunchedProgram.h"

#include <QString>
#include <QStringList>

namespace brimwell {

// What a program is, as its processes show it: the executable the process
// runs (/proc/<pid>/exe) and, for a script run by an interpreter, the script
// (canonical paths). Empty when unknown.
struct ProgramIdentity {
    QString executable;
    QString script;

    bool isKnown() const { return !executable.isEmpty(); }
    bool operator==(const ProgramIdentity&) const = default;
};

// The identity of a process that runs `executable` with `arguments` (its
// command line, the program's own name first) after `startedProgram` (the file
// that was started, a canonical path) was started. When the executable is not
// the started file, the started file is a script when it is among the first
// arguments; otherwise (a launcher that replaced itself) the executable alone counts.
ProgramIdentity programIdentity(const QString& executable, const QStringList& arguments, const QString& startedProgram);

// Whether a process that runs `executable` with `arguments` runs the program of `identity`.
bool runsProgram(const QString& executable, const QStringList& arguments, const ProgramIdentity& identity);

// Follows a program opened with a file beyond its first process. Many programs
// keep a single instance: started again, they hand the file to the instance
// that already runs and quit. Such a program counts as running while the
// launched process runs, and after it has quit while another process of the
// same user runs the same program (see runsProgram).
class ProgramInstanceFollower {
public:
    ProgramInstanceFollower() = default;
    // `startedProgram`: what was started, a path or a name looked up in PATH.
    // Notes the launched process's identity at once.
    ProgramInstanceFollower(LaunchedProgram launched, const QString& startedProgram);

    // Notes what the launched process runs now (a launcher may replace itself
    // with the real program); once it has quit, looks for (and then follows)
    // another process of the user's that runs the program.
    bool isRunning();

    const ProgramIdentity& identity() const { return m_identity; }
    // The process followed after the launched one quit; 0 while none is.
    qint64 followedProcessID() const { return m_instance.processID(); }

private:
    void noteIdentity();

    LaunchedProgram m_launched;
    QString m_startedProgram;
    ProgramIdentity m_identity;
    LaunchedProgram m_instance;
};

} // namespace brimwell
