#pragma once

// Installs the picture box's accessible interface (DBImageAccessible.cpp)
// with Qt's accessibility; every picture box does, the first one installs it.
void InstallImageAccessibility();

// Tells assistive tools that the box's picture changed (what it holds is
// its description); nothing while no tool listens.
class QWidget;
void NotifyImageChanged(QWidget *box);

// What the picture box tells assistive tools it holds: "No picture", or the
// picture's size in pixels.
class QString;
QString ImageAccessibleDescription(bool hasPicture, int width, int height);
