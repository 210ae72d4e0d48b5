/*
 * Gives new CD records track index -1, since zeroing alone leaves 0.
 */
#include "fsframe/FileNodes.h"

void KCDRomFileNode::InitRecord(tagFileNodeHeader* pRecord)
{
    static_cast<tagCDRomFileNode*>(pRecord)->nTrackIndex = -1;
}
