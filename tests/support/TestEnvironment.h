#pragma once

#include <QString>

namespace brimwell::test {

// Every test runs with its own temporary HOME, XDG folders and TMPDIR, made
// fresh before the test starts and removed after it (TestMain installs this).
// These give the current test's folders.
QString testHome();
QString testDataHome();   // XDG_DATA_HOME
QString testTempFolder(); // a scratch folder inside the test's home

// Writes `contents` to `path`, creating parent folders.
void writeFile(const QString& path, const QByteArray& contents);
QByteArray readFile(const QString& path);

// The build tree's root and the source tree's root.
QString binaryDir();
QString sourceDir();

} // namespace brimwell::test
