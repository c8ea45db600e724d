#pragma once

#include "platform/Console.h"

#include <QMutex>
#include <QStringList>

#include <string>

namespace brimwell::test {

// Collects the console lines written while it lives (from any thread).
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        setConsoleSink([this](const QString& line) {
            QMutexLocker lock(&m_mutex);
            m_lines << line;
        });
    }
    ~ConsoleCapture() { setConsoleSink(nullptr); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    QStringList linesContaining(const QString& text) const { return lines().filter(text); }
    // One line as a std::string, for gmock's string matchers.
    std::string line(qsizetype index) const { return lines().value(index).toStdString(); }
    std::string lastLine() const { return lines().isEmpty() ? std::string() : lines().last().toStdString(); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace brimwell::test
