#include "AnswerWriter.h"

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

void writeAnswer(const QJsonObject& answer)
{
    QByteArray bytes = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(g_answerFd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        left -= written;
    }
}

} // namespace brimwell::helper
