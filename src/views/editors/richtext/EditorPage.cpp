/*
 * Merges the editor's three resource files into one HTML text and builds the JavaScript that the
 * controller runs in it. With script and stylesheet inlined, the page needs no further request for
 * either. The script builders only return text; application values enter it through
 * scriptStringLiteral, and the held-text scripts share one mark on the page's window that tells a
 * filled document from a fresh one.
 */
#include "views/editors/richtext/EditorPage.h"

#include "platform/ApplicationBundle.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace brimwell::views {

namespace {

std::optional<QString> readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString editorPageFolder()
{
    return QDir(ApplicationBundle::resourcesFolder()).filePath(QStringLiteral("Editor"));
}

std::optional<QString> loadEditorPage(const QString& folder)
{
    const QDir dir(folder);
    const std::optional<QString> page = readUtf8(dir.filePath(QStringLiteral("index.html")));
    const std::optional<QString> script = readUtf8(dir.filePath(QStringLiteral("editor.js")));
    const std::optional<QString> style = readUtf8(dir.filePath(QStringLiteral("editor.css")));
    if (!page || !script || !style) {
        return std::nullopt;
    }
    // An HTML parser ends an inline script at the first "</script", even inside a JavaScript
    // string. Written as "<\/script" it no longer does, and a string literal still yields the same
    // characters.
    QString inlineScript = *script;
    static const QRegularExpression scriptEnd(QStringLiteral("</script"), QRegularExpression::CaseInsensitiveOption);
    inlineScript.replace(scriptEnd, QStringLiteral("<\\/script"));

    QString text = *page;
    // These tags must match index.html character for character, or they stay as they are. The
    // inline script goes to the end of the body because defer has no effect on inline code, which
    // would otherwise run before later elements exist.
    text.remove(QStringLiteral("<script defer src=\"./editor.js\"></script>"));
    text.replace(QStringLiteral("</body>"), QStringLiteral("<script>") + inlineScript + QStringLiteral("</script></body>"));
    text.replace(QStringLiteral("<link rel=\"stylesheet\" href=\"./editor.css\">"),
                 QStringLiteral("<style>") + *style + QStringLiteral("</style>"));
    text.replace(QStringLiteral("<head>"),
                 QStringLiteral("<head><meta name=\"referrer\" content=\"strict-origin-when-cross-origin\">"));
    return text;
}

QString scriptStringLiteral(const QString& text)
{
    // A one-element array is the only way QJsonDocument writes a bare string.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    if (array.size() < 2) {
        return QStringLiteral("\"\"");
    }
    // For a"b the array is ["a\"b"], 8 bytes; without the first and last, the 6 bytes "a\"b"
    // remain, quotes and escape included.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString getHtmlScript()
{
    return QStringLiteral("window.brimwellEditor.getHtml();");
}

QString commandScript(const QString& name, const QString& value)
{
    return QStringLiteral("window.brimwellEditor.command(") + scriptStringLiteral(name) + QStringLiteral(", ") +
           scriptStringLiteral(value) + QStringLiteral("); window.brimwellEditor.focus();");
}

QString setHtmlScript(const QString& html)
{
    return QStringLiteral("window.brimwellEditor.setHtml(") + scriptStringLiteral(html) + QStringLiteral(");");
}

QString focusScript()
{
    return QStringLiteral("window.brimwellEditor.focus();");
}

QString readinessProbeScript()
{
    // waitUntilReady accepts only a real true; without Boolean() the chain would answer with its
    // last operand, not a boolean.
    return QStringLiteral("Boolean(window.brimwellEditor && window.brimwellEditor.setHtml && window.brimwellEditor.getHtml);");
}

namespace {

QString heldTextMark()
{
    return QStringLiteral("window.brimwellEditorHoldsText");
}

} // namespace

QString setHeldHtmlScript(const QString& html)
{
    // The mark comes after setHtml, so a call that throws leaves the document unmarked.
    return setHtmlScript(html) + QLatin1Char(' ') + heldTextMark() + QStringLiteral(" = true;");
}

QString readHeldTextScript()
{
    return heldTextMark() +
           QStringLiteral(" === true ? (window.brimwellEditor.isChanged() ? {changed: true, html: window.brimwellEditor.getHtml()}"
                          " : {changed: false}) : false;");
}

QString restoreHeldHtmlScript(const QString& html)
{
    // The last statement run gives the script its value when evaluated: false from the first
    // branch, true from the second.
    return QStringLiteral("if (") + heldTextMark() + QStringLiteral(" === true) { false; } else { ") + setHeldHtmlScript(html) +
           QStringLiteral(" true; }");
}

QString editorFallbackOrigin()
{
    return QStringLiteral("https://brimwell.example/");
}

} // namespace brimwell::views
