#pragma once

class QWidget;

namespace brimwell {

// Web views draw through OpenGL. Added to a top-level window that was made
// without an OpenGL surface, one has the native window destroyed and made
// again: a new window id, a jump on screen and, on some X11 servers, a window
// that shows only its background from then on. A hidden OpenGL widget in the
// window before it is first shown gives it that surface from the start.
void prepareWindowForWebViews(QWidget* window);

} // namespace brimwell
