// The wildcard match of the file filters and the find dialog:
// '*' any run of characters, '?' exactly one character.
#pragma once

#include <QString>

// Pieces are the non-empty runs between stars. A pattern without a star must
// match the whole name; with a star, the first piece is anchored at the start
// only when the pattern does not begin with '*', and the end is never
// anchored ("abc*" matches "abcdef"). "*" matches every name; a pattern
// without pieces ("", "**") matches nothing.
bool MatchWildcard(const QString& strName, const QString& strPattern, bool bCaseSensitive);
// True when strPiece matches the start of strName ('?' matches any one).
bool MatchWildcardAt(const QString& strName, const QString& strPiece);
// The first position i >= nFrom where strPiece matches, or -1.
int FindWildcardPiece(const QString& strName, const QString& strPiece, int nFrom);
