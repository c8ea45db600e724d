#pragma once

// Ends a web page's renderer process, as the system does to one that runs out
// of memory, for the tests of what a page that died leaves behind.

#include <QCoreApplication>
#include <QWebEnginePage>

#include <signal.h>

namespace brimwell::test {

// False when the page has no renderer process of its own to end.
inline bool killRendererProcess(QWebEnginePage& page)
{
    const qint64 pid = page.renderProcessPid();
    return pid > 0 && pid != QCoreApplication::applicationPid() && ::kill(pid_t(pid), SIGKILL) == 0;
}

} // namespace brimwell::test
