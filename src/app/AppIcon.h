#pragma once

// The application's icon set: the resource MAINICON (32 by 32 pixels) and the
// same design at 16, 24, 48, 64, 128 and 256 pixels, so that the title bar and
// the task switcher are sharp at any screen scale. The same pictures are
// installed in the desktop's hicolor icon theme.

#include <QIcon>

QIcon ApplicationIcon();
