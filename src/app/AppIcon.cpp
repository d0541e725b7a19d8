/*
 * Builds the icon from compiled-in resources; debug builds stop unless exactly seven distinct
 * sizes load.
 */
#include "AppIcon.h"

#include <QString>

QIcon ApplicationIcon()
{
    QIcon icon(QStringLiteral(":/MAINICON.xpm"));
    for (const int size : {16, 24, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/quizbank-%1.png").arg(size), QSize(size, size));
    Q_ASSERT(icon.availableSizes().size() == 7);
    return icon;
}
