/*
 * Registers ScannedInfo with Qt once, keeping the id in a function-local static.
 */
#include "fsframe/FileSystem.h"

int RegisterScannedInfoMetaType()
{
    static const int s_nId = qRegisterMetaType<ScannedInfo>("ScannedInfo");
    return s_nId;
}
