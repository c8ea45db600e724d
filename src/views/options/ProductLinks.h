#pragma once

#include <QUrl>

namespace brimwell {

// The outside pages the application links to. They live under a reserved
// example domain until the product has pages of its own; nothing else in the
// application names an outside address.
namespace ProductLinks {

inline QUrl chromeExtension() { return QUrl(QStringLiteral("https://extensions.brimwell.example/chrome")); }
inline QUrl edgeExtension() { return QUrl(QStringLiteral("https://extensions.brimwell.example/edge")); }
inline QUrl firefoxExtension() { return QUrl(QStringLiteral("https://extensions.brimwell.example/firefox")); }
inline QUrl brimwellServer() { return QUrl(QStringLiteral("https://www.brimwell.example/server")); }
inline QUrl androidCompanion() { return QUrl(QStringLiteral("https://www.brimwell.example/android")); }
inline QUrl privacyPolicy() { return QUrl(QStringLiteral("https://www.brimwell.example/privacy")); }

} // namespace ProductLinks

} // namespace brimwell
