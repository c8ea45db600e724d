#pragma once

// The rich-text editor page among the resources (folder "Editor":
// index.html, editor.js, editor.css) and the scripts that drive it.

#include <QString>

#include <optional>

namespace brimwell::views {

// The resources' editor folder.
QString editorPageFolder();

// The page with its script and stylesheet inlined, or none when a file is
// missing or unreadable.
std::optional<QString> loadEditorPage(const QString& folder = editorPageFolder());

// One text as a JavaScript string literal (JSON), "\"\"" if it cannot be written.
QString scriptStringLiteral(const QString& text);

QString getHtmlScript();
QString commandScript(const QString& name, const QString& value);
QString setHtmlScript(const QString& html);
QString focusScript();
QString readinessProbeScript();

// Used as the page's base address when the model has no usable source link.
QString editorFallbackOrigin();

} // namespace brimwell::views
