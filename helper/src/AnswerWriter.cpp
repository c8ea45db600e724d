#include "AnswerWriter.h"

#include "JsonTextWriter.h"
#include "scan/ReadingJournal.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace brimwell::helper {

namespace {

int g_answerFd = STDOUT_FILENO;

// Writes all of `data`; false when a write fails (errno tells why).
bool writeWhole(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t count = ::write(fd, data, static_cast<size_t>(size));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += count;
        size -= count;
    }
    return true;
}

bool programIsGone()
{
    // A pipe's writing end reports an error once no one can read it; a
    // socket or terminal whose other side is gone reports a hang-up.
    pollfd outputs[] = {{g_answerFd, 0, 0}, {STDERR_FILENO, 0, 0}};
    if (::poll(outputs, 2, 0) <= 0) {
        return false;
    }
    for (const pollfd& output : outputs) {
        if ((output.revents & (POLLERR | POLLHUP)) != 0) {
            return true;
        }
    }
    return false;
}

[[noreturn]] void stopRun()
{
    noteRunStopped();
    ::_exit(1);
}

} // namespace

void reserveStandardOutput()
{
    ::signal(SIGPIPE, SIG_IGN);
    std::fflush(stdout);
    // Not handed on to the reader processes: the answer's pipe is this run's.
    const int reserved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (reserved < 0) {
        return;
    }
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(reserved);
        return;
    }
    g_answerFd = reserved;
}

namespace {

// The answer text in pieces, so that long written members go out as they
// are instead of being copied into one text first.
QList<QByteArray> answerPieces(const QJsonObject& answer, const WrittenMembers& written)
{
    if (written.empty()) {
        return {QJsonDocument(answer).toJson(QJsonDocument::Compact), QByteArray("\n")};
    }
    // Both sides are in key order; merge them. A member of the object is
    // written by Qt itself (inside a one-element array, whose brackets are
    // then left out).
    QList<QByteArray> pieces;
    JsonTextWriter json;
    json.beginObject();
    auto object = answer.constBegin();
    auto member = written.cbegin();
    while (object != answer.constEnd() || member != written.cend()) {
        if (member == written.cend() || (object != answer.constEnd() && object.key() < member->first)) {
            json.key(object.key());
            const QByteArray value = QJsonDocument(QJsonArray{object.value()}).toJson(QJsonDocument::Compact);
            json.rawValue(value.mid(1, value.size() - 2));
            ++object;
        } else {
            json.key(member->first);
            pieces.append(json.take());
            pieces.append(member->second);
            json.rawValue({}); // the member's text went out on its own
            ++member;
        }
    }
    json.endObject();
    pieces.append(json.take() + '\n');
    return pieces;
}

} // namespace

QByteArray answerText(const QJsonObject& answer, const WrittenMembers& written)
{
    QByteArray bytes;
    for (const QByteArray& piece : answerPieces(answer, written)) {
        bytes.append(piece);
    }
    return bytes;
}

bool writeAnswer(const QJsonObject& answer, const WrittenMembers& written)
{
    for (const QByteArray& piece : answerPieces(answer, written)) {
        if (!writeWhole(g_answerFd, piece.constData(), piece.size())) {
            return false;
        }
    }
    return true;
}

void writeProgressLine(const QString& line)
{
    const QByteArray text = line.toLocal8Bit() + '\n';
    if (!writeWhole(STDERR_FILENO, text.constData(), text.size()) && errno == EPIPE) {
        stopRun();
    }
    // The answer's pipe is looked at too: a program that stopped reading
    // progress and one that is gone are not told apart by the line alone.
    stopIfProgramGone();
}

void stopIfProgramGone()
{
    if (programIsGone()) {
        stopRun();
    }
}

} // namespace brimwell::helper
