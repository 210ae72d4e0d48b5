// The pictures the browser draws for folders and files: the desktop theme's
// icon of a folder, of a generic file and of each file extension (found
// through the MIME database by a made-up name, never by a real file), at the
// small size of lists and trees or the large size of thumbnails, with drawn
// fallbacks from the image bundle. Answers are cached per extension.
#pragma once

#include "platform/PlatformTypes.h"

#include <QPixmap>

#include <functional>
#include <vector>

struct KFileIconCacheEntry
{
    QPixmap pixIcon;
    char szExt[32];  // zero-terminated, in the letter case of the first request
};

class KFileIconProvider
{
public:
    // 16 x 16 pictures when bSmall is set, else 32 x 32.
    explicit KFileIconProvider(int bSmall);

    QPixmap* GetFolderPixmap() { return &pixFolder; }
    QPixmap* GetFileIconPixmap() { return &pixFile; }
    // The icon of the name's extension (the part after its last dot, at most
    // 9 characters; a dotless name is its own extension). The pointer is
    // valid until the next lookup: copy the pixmap at once.
    QPixmap* GetIconForName(const char* pszName);
    // The icon of an extension without the dot, cached ignoring case.
    QPixmap* GetIconForExtension(const char* pszExt);

    int GetIconSize() const { return bSmall ? 16 : 32; }
    size_t GetCacheSize() const { return vecCache.size(); }
    // Theme lookups so far (the test of the cache counts them).
    int GetThemeRequestCount() const { return nThemeRequests; }

private:
    // The theme's picture for a made-up file name, null when there is none.
    QPixmap LookUp(const QString& strName);

    QPixmap pixFolder;
    QPixmap pixFile;
    u8 bSmall;
    std::vector<KFileIconCacheEntry> vecCache;
    int nThemeRequests = 0;
};

// The two providers of the process, made on first use.
KFileIconProvider* GetSmallIconProvider();
KFileIconProvider* GetLargeIconProvider();
