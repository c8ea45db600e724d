#include "AnswerWriter.h"

#include "JsonTextWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace brimwell::helper {

namespace {

int g_answerFd = STDOUT_FILENO;

} // namespace

void reserveStandardOutput()
{
    std::fflush(stdout);
    const int reserved = ::dup(STDOUT_FILENO);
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

void writeAnswer(const QJsonObject& answer, const WrittenMembers& written)
{
    for (const QByteArray& piece : answerPieces(answer, written)) {
        const char* data = piece.constData();
        qsizetype left = piece.size();
        while (left > 0) {
            const ssize_t count = ::write(g_answerFd, data, static_cast<size_t>(left));
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            data += count;
            left -= count;
        }
    }
}

} // namespace brimwell::helper
