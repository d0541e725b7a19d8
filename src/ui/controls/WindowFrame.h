#pragma once

// The frame that the window manager will put around a top-level window,
// asked for before the window is first shown, so that the window can be
// shown once at its final outer size instead of being resized after the
// frame turns up.

#include <QMargins>
#include <optional>

class QWidget;

// The frame's extents around `window` (a top-level widget not yet shown). Empty where the platform cannot tell before the
// window is mapped, or when the window manager does not answer in time.
std::optional<QMargins> ExpectedFrameMargins(QWidget *window);
