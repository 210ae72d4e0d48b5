/*
 * Finds the folder, file and per-extension pictures in the desktop's icon theme and falls back to
 * pictures in the program's resources. A provider settles the theme once per process, then loads
 * its two generic pixmaps; these also answer every request that finds nothing better. A file name
 * is cut down to its extension, which is searched in the cache and then in the MIME database.
 */
#include "browser/FileIconProvider.h"

#include <QDir>
#include <QIcon>
#include <QMimeDatabase>

#include <strings.h>

#include <cstring>

namespace
{
// An icon theme for platforms that name none (offscreen, a bare X server):
// the desktop's default theme when it is installed.
void ChooseIconTheme()
{
    static bool s_bDone = false;
    if (s_bDone)
        return;
    // Set before the work, so the theme is chosen once even when both providers are made.
    s_bDone = true;
    // Platforms without a desktop theme search the program's resources only.
    QStringList paths = QIcon::themeSearchPaths();
    QString strDataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (strDataDirs.isEmpty())
        strDataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& strDir : strDataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
    {
        const QString strIcons = strDir + QStringLiteral("/icons");
        if (!paths.contains(strIcons) && QDir(strIcons).exists())
            paths << strIcons;
    }
    QIcon::setThemeSearchPaths(paths);
    // A theme the platform has named is kept. hicolor is only the common fallback theme, so it
    // counts as none.
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor"))
        return;
    for (const QString& strPath : paths)
    {
        if (QDir(strPath + QStringLiteral("/Adwaita")).exists())
        {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
            return;
        }
    }
}

// Gives a null pixmap when the theme lacks the icon, which callers use to try their next choice.
// Larger pictures are shrunk, for example 24 x 24 to 16 x 16; smaller ones are not enlarged.
QPixmap ThemePixmap(const QString& strIconName, int nSize)
{
    if (strIconName.isEmpty() || !QIcon::hasThemeIcon(strIconName))
        return QPixmap();
    const QPixmap pix = QIcon::fromTheme(strIconName).pixmap(nSize, nSize);
    // A theme that has no picture near the size gives a larger one.
    if (!pix.isNull() && (pix.width() > nSize || pix.height() > nSize))
        return pix.scaled(nSize, nSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pix;
}
}  // namespace

KFileIconProvider::KFileIconProvider(int bSmallIcons) : bSmall(bSmallIcons ? 1 : 0)
{
    ChooseIconTheme();
    const int nSize = GetIconSize();
    pixFolder = ThemePixmap(QStringLiteral("folder"), nSize);
    if (pixFolder.isNull())
        pixFolder = ThemePixmap(QStringLiteral("inode-directory"), nSize);
    pixFile = ThemePixmap(QStringLiteral("text-x-generic"), nSize);
    if (pixFile.isNull())
        pixFile = ThemePixmap(QStringLiteral("application-octet-stream"), nSize);
    if (pixFolder.isNull())
        pixFolder.load(bSmall ? ":/XJQ/Resources/folder.png" : ":/XJQ/Resources/folder_large.png");
    if (pixFile.isNull())
        pixFile.load(bSmall ? ":/XJQ/Resources/file.png" : ":/XJQ/Resources/file_large.png");
}

QPixmap KFileIconProvider::LookUp(const QString& strName)
{
    ++nThemeRequests;
    static QMimeDatabase s_database;
    const QMimeType type = s_database.mimeTypeForFile(strName, QMimeDatabase::MatchExtension);
    // The default type means that the database does not know the extension.
    if (!type.isValid() || type.isDefault())
        return QPixmap();
    const int nSize = GetIconSize();
    QPixmap pix = ThemePixmap(type.iconName(), nSize);
    if (pix.isNull())
        pix = ThemePixmap(type.genericIconName(), nSize);
    return pix;
}

QPixmap* KFileIconProvider::GetIconForName(const char* pszName)
{
    if (!pszName)
        return &pixFile;
    const size_t nLength = std::strlen(pszName);
    size_t nStart = nLength;
    int nCollected = 0;
    while (nStart > 0 && pszName[nStart - 1] != '.')
    {
        // The tenth byte without a dot ends the search, so at most 9 bytes and the terminator go
        // into szExt. "photo.jpeg" stops after 4 and gives "jpeg"; "README" reaches the start and
        // is used whole.
        if (++nCollected > 9)
            return &pixFile;
        --nStart;
    }
    char szExt[10];
    std::memcpy(szExt, pszName + nStart, nLength - nStart);
    szExt[nLength - nStart] = 0;
    return GetIconForExtension(szExt);
}

QPixmap* KFileIconProvider::GetIconForExtension(const char* pszExt)
{
    if (!pszExt)
        return &pixFile;
    for (KFileIconCacheEntry& entry : vecCache)
        if (strcasecmp(entry.szExt, pszExt) == 0)
            return &entry.pixIcon;
    const size_t nLength = std::strlen(pszExt);
    // The entry holds 31 bytes and a terminator. Names never get this far with more than 9, so
    // this guards direct callers.
    if (nLength >= sizeof(KFileIconCacheEntry::szExt))
        return &pixFile;
    QPixmap pix = LookUp(QStringLiteral("abc.") + QString::fromUtf8(pszExt, static_cast<int>(nLength)));
    // Only icons that were found enter the cache; an unknown extension is looked up again at each
    // request.
    if (pix.isNull())
        return &pixFile;
    KFileIconCacheEntry entry;
    entry.pixIcon = pix;
    std::memcpy(entry.szExt, pszExt, nLength + 1);
    // Growing the vector can move its entries, which ends the life of pointers returned earlier.
    // Pointers to pixFile are not affected.
    vecCache.push_back(entry);
    return &vecCache.back().pixIcon;
}

KFileIconProvider* GetSmallIconProvider()
{
    // Made on the heap and not deleted here, so its pixmaps are not destroyed among the statics
    // after the application object has gone. The first call needs a running QGuiApplication, as
    // pixmaps do.
    static KFileIconProvider* s_pProvider = new KFileIconProvider(1);
    return s_pProvider;
}

KFileIconProvider* GetLargeIconProvider()
{
    static KFileIconProvider* s_pProvider = new KFileIconProvider(0);
    return s_pProvider;
}
