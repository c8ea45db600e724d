/*
 * Turns symbol names into icons of the desktop theme and recolours them. A name is first
 * translated into candidate theme names, then the first candidate the theme has is loaded, and the
 * pixmap function uses that icon's shape as a stencil for one flat colour. The tinted icon is
 * assembled from such pixmaps at several sizes. The theme is set up on the first lookup, and
 * finished pixmaps stay in a cache shared by all callers.
 */
#include "views/style/SystemSymbol.h"

#include <QHash>
#include <QPainter>

namespace brimwell {

namespace {

// Chooses the theme before the first lookup. A theme already chosen by the desktop is kept; only
// an empty name or "hicolor", the bare base theme of the icon specification, is replaced.
void ensureIconTheme()
{
    // The initialiser of a function-local static runs once, on the first call, so later lookups
    // skip the theme setup.
    static const bool once = [] {
        // The dark variant draws light glyphs, which suit the dark window.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
            QIcon::setThemeName(QStringLiteral("breeze-dark"));
        }
        // The fallback is set even when the desktop's own theme is kept, so names that theme lacks
        // can still be found in Breeze.
        QIcon::setFallbackThemeName(QStringLiteral("breeze"));
        return true;
    }();
    Q_UNUSED(once);
}

} // namespace

// The order within an entry matters, because systemSymbol takes the first name the theme has:
// "star" tries "bookmark-new" and turns to "rating" only when that is absent.
QStringList themeIconNames(const QString& symbol)
{
    // Built on the first call and kept, since every icon lookup passes through here. Keys must
    // match the symbol exactly, including case and suffixes: "folder" and "folder.fill" are
    // separate entries.
    static const QHash<QString, QStringList> names{
        {QStringLiteral("checkmark"), {QStringLiteral("checkmark"), QStringLiteral("dialog-ok")}},
        {QStringLiteral("checkmark.circle"), {QStringLiteral("checkbox"), QStringLiteral("checkmark")}},
        // Not "checkmark": at small sizes the theme offers it as a badge, a
        // filled square that a tint turns into a solid block.
        {QStringLiteral("checkmark.circle.fill"), {QStringLiteral("dialog-ok-apply"), QStringLiteral("dialog-ok")}},
        {QStringLiteral("line.3.horizontal.decrease"), {QStringLiteral("view-filter")}},
        {QStringLiteral("line.3.horizontal.decrease.circle"), {QStringLiteral("view-filter")}},
        {QStringLiteral("link"), {QStringLiteral("link"), QStringLiteral("insert-link")}},
        {QStringLiteral("doc.on.doc"), {QStringLiteral("edit-copy")}},
        {QStringLiteral("square.grid.2x2"), {QStringLiteral("view-grid")}},
        {QStringLiteral("rectangle.grid.2x2"), {QStringLiteral("view-list-icons")}},
        {QStringLiteral("list.bullet"), {QStringLiteral("view-list-details")}},
        {QStringLiteral("tag"), {QStringLiteral("tag")}},
        {QStringLiteral("paperplane"), {QStringLiteral("document-send")}},
        {QStringLiteral("trash"), {QStringLiteral("edit-delete")}},
        {QStringLiteral("archivebox.fill"), {QStringLiteral("package"), QStringLiteral("archive-insert")}},
        {QStringLiteral("square.and.arrow.down"), {QStringLiteral("document-import")}},
        {QStringLiteral("doc.badge.plus"), {QStringLiteral("document-new")}},
        {QStringLiteral("folder.badge.plus"), {QStringLiteral("folder-new")}},
        {QStringLiteral("xmark.circle"), {QStringLiteral("edit-clear")}},
        {QStringLiteral("square.and.pencil"), {QStringLiteral("document-edit")}},
        {QStringLiteral("checklist"), {QStringLiteral("view-task"), QStringLiteral("checkbox")}},
        {QStringLiteral("doc"), {QStringLiteral("document-open")}},
        {QStringLiteral("folder"), {QStringLiteral("folder-open"), QStringLiteral("folder")}},
        {QStringLiteral("star"), {QStringLiteral("bookmark-new"), QStringLiteral("rating")}},
        {QStringLiteral("star.slash"), {QStringLiteral("bookmark-remove"), QStringLiteral("rating-unrated")}},
        {QStringLiteral("plus.rectangle.on.folder"), {QStringLiteral("list-add")}},
        {QStringLiteral("minus.rectangle"), {QStringLiteral("list-remove")}},
        {QStringLiteral("shippingbox"), {QStringLiteral("package")}},
        {QStringLiteral("cube"), {QStringLiteral("object-group"), QStringLiteral("package")}},
        {QStringLiteral("sidebar.left"), {QStringLiteral("sidebar-expand-left"), QStringLiteral("view-left-new")}},
        {QStringLiteral("arrow.clockwise"), {QStringLiteral("view-refresh")}},
        {QStringLiteral("gearshape"), {QStringLiteral("configure"), QStringLiteral("settings-configure")}},
        {QStringLiteral("folder.fill"), {QStringLiteral("folder")}},
        {QStringLiteral("chevron.right"), {QStringLiteral("arrow-right"), QStringLiteral("go-next")}},
        {QStringLiteral("chevron.down"), {QStringLiteral("arrow-down"), QStringLiteral("go-down")}},
        {QStringLiteral("paperplane.fill"), {QStringLiteral("document-send")}},
        {QStringLiteral("arrow.up.right.square"), {QStringLiteral("document-open-remote"), QStringLiteral("window-new")}},
        {QStringLiteral("arrow.up.right"), {QStringLiteral("document-open-remote"), QStringLiteral("arrow-up")}},
        {QStringLiteral("eye"), {QStringLiteral("visibility"), QStringLiteral("view-preview")}},
        {QStringLiteral("text.alignleft"), {QStringLiteral("format-justify-left")}},
        {QStringLiteral("photo"), {QStringLiteral("image-x-generic")}},
        {QStringLiteral("doc.richtext"), {QStringLiteral("application-pdf"), QStringLiteral("x-office-document")}},
        {QStringLiteral("doc.text"), {QStringLiteral("text-x-generic")}},
        // Options, onboarding and the detected-programs sheet.
        {QStringLiteral("network"), {QStringLiteral("network-wired"), QStringLiteral("network-server")}},
        {QStringLiteral("questionmark.bubble"), {QStringLiteral("help-feedback"), QStringLiteral("help-contextual")}},
        {QStringLiteral("xmark"), {QStringLiteral("window-close")}},
        {QStringLiteral("minus.circle"), {QStringLiteral("list-remove")}},
        {QStringLiteral("folder.badge.gearshape"), {QStringLiteral("folder-sync"), QStringLiteral("folder")}},
        {QStringLiteral("magnifyingglass"), {QStringLiteral("edit-find")}},
        {QStringLiteral("power"), {QStringLiteral("system-shutdown")}},
        {QStringLiteral("sparkles"), {QStringLiteral("tools-wizard")}},
        {QStringLiteral("hand.raised"), {QStringLiteral("security-high")}},
        {QStringLiteral("bubble.left.and.exclamationmark.bubble.right"), {QStringLiteral("dialog-messages")}},
        {QStringLiteral("cube.transparent"), {QStringLiteral("view-object-histogram-linear"), QStringLiteral("package")}},
        {QStringLiteral("rectangle.stack.badge.plus"), {QStringLiteral("object-rows"), QStringLiteral("list-add")}},
        {QStringLiteral("server.rack"), {QStringLiteral("network-server")}},
        {QStringLiteral("iphone"), {QStringLiteral("smartphone")}},
        {QStringLiteral("safari"), {QStringLiteral("internet-web-browser")}},
        // The sidebar.
        {QStringLiteral("sidebar.leading"), {QStringLiteral("sidebar-collapse-left"), QStringLiteral("view-left-close")}},
        {QStringLiteral("clock"), {QStringLiteral("clock"), QStringLiteral("chronometer")}},
        {QStringLiteral("tray"), {QStringLiteral("mail-folder-inbox"), QStringLiteral("folder-download")}},
        {QStringLiteral("externaldrive"), {QStringLiteral("drive-harddisk")}},
        {QStringLiteral("arrow.down.right"), {QStringLiteral("go-jump"), QStringLiteral("arrow-right")}},
        // The metadata editors: images and the rich-text toolbar.
        {QStringLiteral("plus"), {QStringLiteral("list-add")}},
        {QStringLiteral("chevron.left"), {QStringLiteral("arrow-left"), QStringLiteral("go-previous")}},
        {QStringLiteral("textformat"), {QStringLiteral("draw-text"), QStringLiteral("format-text-color")}},
        {QStringLiteral("bold"), {QStringLiteral("format-text-bold")}},
        {QStringLiteral("italic"), {QStringLiteral("format-text-italic")}},
        {QStringLiteral("strikethrough"), {QStringLiteral("format-text-strikethrough")}},
        {QStringLiteral("list.number"), {QStringLiteral("format-list-ordered")}},
        {QStringLiteral("tablecells"), {QStringLiteral("insert-table")}},
        {QStringLiteral("play.rectangle"), {QStringLiteral("media-playback-start")}},
        {QStringLiteral("arrow.uturn.backward"), {QStringLiteral("edit-undo")}},
        {QStringLiteral("arrow.uturn.forward"), {QStringLiteral("edit-redo")}},
    };
    // A symbol without an entry is returned as its own single candidate, so a plain theme name
    // such as "edit-copy" can be passed in directly. The list is therefore never empty.
    return names.value(symbol, {symbol});
}

// Looks up in the theme only and applies no colour. Callers that need a fixed colour go through
// systemSymbolPixmap or tintedSystemSymbol.
QIcon systemSymbol(const QString& name)
{
    // This has to come before hasThemeIcon, or the first lookup would search whatever theme was
    // set at start-up.
    ensureIconTheme();
    for (const QString& themeName : themeIconNames(name)) {
        if (QIcon::hasThemeIcon(themeName)) {
            return QIcon::fromTheme(themeName);
        }
    }
    // Callers must be ready for a null icon; systemSymbolPixmap answers it with a fully
    // transparent pixmap.
    return {};
}

// Draws on a square of physical pixels and labels it with the ratio at the end. Call it on the GUI
// thread: QPixmap belongs there, and the cache has no lock.
QPixmap systemSymbolPixmap(const QString& name, int pixelSize, const QColor& colour, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    // Each input that changes the pixels is part of the key, alpha of the colour included. A new
    // parameter that affects the drawing must be added here too, or callers would receive each
    // other's pixmaps.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(pixelSize).arg(colour.rgba()).arg(devicePixelRatio);
    const auto found = cache.constFind(key);
    if (found != cache.cend()) {
        return found.value();
    }
    const QIcon icon = systemSymbol(name);
    // A size of 22 at a ratio of 1.5 gives 33 physical pixels. The lower bound of 1 keeps the
    // pixmap from being null, which a painter could not draw on.
    const int side = qMax(1, qRound(pixelSize * devicePixelRatio));
    QPixmap result(side, side);
    result.fill(Qt::transparent);
    // For a null icon the transparent square is kept and cached, so the caller still gets a pixmap
    // of the expected size.
    if (!icon.isNull()) {
        QPainter painter(&result);
        icon.paint(&painter, QRect(0, 0, side, side));
        // SourceIn keeps the coverage of what is already painted and takes the colour from the
        // fill, so the glyph's soft edges survive while its own colours vanish. The icon must be
        // painted first, because the fill shows only where the glyph is.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), colour);
    }
    // Set after painting, since the drawing above uses physical pixels; an earlier ratio would
    // make the painter scale those coordinates a second time.
    result.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, result);
    return result;
}

// The pixmaps are made at the default ratio of 1, so these sizes are physical pixels. QIcon picks
// among them for the size a button or menu asks for.
QIcon tintedSystemSymbol(const QString& name, const QColor& colour)
{
    QIcon icon;
    for (int size : {16, 22, 32}) {
        icon.addPixmap(systemSymbolPixmap(name, size, colour));
    }
    return icon;
}

} // namespace brimwell
