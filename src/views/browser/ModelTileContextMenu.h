#pragma once

#include "app/rules/ModelDrop.h"

#include "services/library/LibraryRecords.h"

#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace brimwell {

class AppState;
struct BrowserActions;

// One entry of a tile's context menu, or a divider.
struct TileMenuEntry {
    QString title;
    QString symbol;
    bool enabled = true;
    bool destructive = false;
    bool isDivider = false;
    std::function<void()> action;
};

// A tile's context menu as it stands now. Every action first makes the
// clicked model part of the selection, so the menu and the menu bar act on
// the same models. An entry whose library action is not available is shown
// disabled.
QList<TileMenuEntry> modelTileContextMenuItems(AppState& appState, const BrowserActions& actions,
                                               const ModelItem& model);
// Whether "Send to Slicer" is offered for a model: a slicer-ready type, or a
// model-pack archive that is not itself inside an archive.
bool offersSendToSlicer(const ModelItem& model);
// A menu of the entries, owned by `parent`.
QMenu* buildTileMenu(const QList<TileMenuEntry>& entries, QWidget* parent);

// The model-id drag type and the payload a drag of a tile carries.
inline constexpr const char* modelIDMimeType = modelIDDragType;

} // namespace brimwell
