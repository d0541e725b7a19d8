#pragma once

// The data-aware controls bound to one field of a data source: the
// multi-line text editor TDBMemo and the picture box TDBImage, each in a file
// of its own, and their registration with the definition reader.

#include "ui/controls/DBImage.h"
#include "ui/controls/DBMemo.h"

// Registers TDBMemo, TDBImage and TOpenDialog with the definition reader.
void RegisterDBCtrlsClasses();
