/*
 * Detects the image bundle by checking that one known resource exists.
 */
#include "resources/Artwork.h"

#include <QFile>

bool HasArtwork()
{
    return QFile::exists(QStringLiteral(":/XJQ/Resources/xjq.png"));
}
