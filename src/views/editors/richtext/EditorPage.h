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

// The page's document carries a mark from the moment it was given the held
// text; a fresh document (a reload, another page) has none and starts empty.
// Puts the text in and marks the document.
QString setHeldHtmlScript(const QString& html);
// From a marked document {changed, html}: whether the user changed the text
// since the page was given it (an edit undone is no change), and the editor's
// HTML when so; false from an unmarked one.
QString readHeldTextScript();
// Gives an unmarked document the text and answers true; false when the
// document already holds it.
QString restoreHeldHtmlScript(const QString& html);

// Used as the page's base address when the model has no usable source link.
QString editorFallbackOrigin();

} // namespace brimwell::views
