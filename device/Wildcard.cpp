#include "device/Wildcard.h"

#include <QStringList>

namespace
{
// strPiece matches strName at nPos (the caller has checked the length).
bool MatchesAt(const QString& strName, qsizetype nPos, const QString& strPiece)
{
    for (qsizetype i = 0; i < strPiece.size(); ++i)
    {
        const QChar c = strPiece.at(i);
        if (c != QLatin1Char('?') && c != strName.at(nPos + i))
            return false;
    }
    return true;
}
}  // namespace

bool MatchWildcardAt(const QString& strName, const QString& strPiece)
{
    return strName.size() >= strPiece.size() && MatchesAt(strName, 0, strPiece);
}

int FindWildcardPiece(const QString& strName, const QString& strPiece, int nFrom)
{
    if (nFrom < 0)
        nFrom = 0;
    for (qsizetype i = nFrom; i + strPiece.size() <= strName.size(); ++i)
    {
        if (MatchesAt(strName, i, strPiece))
            return static_cast<int>(i);
    }
    return -1;
}

bool MatchWildcard(const QString& strName, const QString& strPattern, bool bCaseSensitive)
{
    if (strPattern == QLatin1String("*"))
        return true;
    const QString name = bCaseSensitive ? strName : strName.toUpper();
    const QString pattern = bCaseSensitive ? strPattern : strPattern.toUpper();

    const QStringList pieces = pattern.split(QLatin1Char('*'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    const bool bHasStar = pattern.contains(QLatin1Char('*'));

    qsizetype nPos = 0;
    qsizetype nFirst = 0;
    if (!pattern.startsWith(QLatin1Char('*')))
    {
        const QString& first = pieces.front();
        if (!MatchWildcardAt(name, first))
            return false;
        // Only a pattern without any star must match the whole name.
        if (!bHasStar && name.size() != first.size())
            return false;
        nPos = first.size();
        nFirst = 1;
    }
    for (qsizetype k = nFirst; k < pieces.size(); ++k)
    {
        const int i = FindWildcardPiece(name, pieces.at(k), static_cast<int>(nPos));
        if (i < 0)
            return false;
        nPos = i + pieces.at(k).size();
    }
    return true;
}
