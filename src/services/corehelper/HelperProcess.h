#pragma once

#include "services/corehelper/HelperInvocation.h"

#include <QString>

#include <chrono>
#include <optional>

namespace brimwell {

// Runs one helper process to its end on the calling thread (a detached worker,
// never the main thread): both output streams are read while it runs, so a
// helper that writes more than a pipe holds never stalls. Gives the standard
// output as text on exit status 0. Throws CoreHelperClientError:
// failedToStart when it cannot be launched; commandFailed for any other exit
// (with the helper's JSON "error"; for a helper ended by a signal, that it
// stopped unexpectedly; else its standard error, else its standard output)
// and when it runs past `timeLimit`, in which case it is stopped (SIGTERM,
// then SIGKILL when it has not ended a few seconds later).
// `commandName` only names the command in the time-limit text.
// The run's address space is limited to helperAddressSpaceLimit().
QString executeHelperProcess(const HelperInvocation& invocation, std::chrono::milliseconds timeLimit,
                             const QString& commandName);

// The address space a helper run may map: far above what the helper's readers
// let a file take, so that only a file that slips past their budgets meets it,
// and then as an allocation that fails, which the helper answers, rather than
// as a machine out of memory whose kernel ends some process. The limit is the
// soft one: the readers the helper runs in processes of their own set their
// own. None in a build with a sanitizer, which maps terabytes of shadow
// memory.
std::optional<quint64> helperAddressSpaceLimit();

// The "error" text of a failed run's standard output: none when the output is
// not an error response, or its error is absent or empty.
std::optional<QString> decodeHelperErrorMessage(const QString& output);

// Bytes as UTF-8 text; bytes that are not valid UTF-8 give an empty text.
QString strictUtf8Text(const QByteArray& bytes);

// The text of a run that ended by a signal: it names the file the helper said
// it was reading ("Core helper stopped while reading <file>" on standard
// error), when it said so.
QString helperStoppedText(const QString& standardError);

// The text a run reports when it was stopped at its time limit.
QString helperTimeLimitText(const QString& commandName, std::chrono::milliseconds timeLimit);

} // namespace brimwell
