/*
 * Supplies the one shared fallback client, created on the first call.
 */
#include "fsframe/Progress.h"

IProgress_Client* GetNullProgressClient()
{
    static IProgress_Client s_nullClient;
    return &s_nullClient;
}
