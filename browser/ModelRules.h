// The rules the three item models share: the columns and their texts, the
// colour of NTFS compressed and encrypted names, the check state of a node's
// mark and the overlay that marks deleted, lost and signature-found files.
#pragma once

#include "fsframe/NodeTree.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstring>

constexpr int FILE_COLUMN_NAME = 0;
constexpr int FILE_COLUMN_SIZE = 1;
constexpr int FILE_COLUMN_CREATION = 2;
constexpr int FILE_COLUMN_MODIFICATION = 3;
constexpr int FILE_COLUMN_COUNT = 4;

// The record's name pointer, read without a reference to the packed field.
inline const char* RecordName(const tagFileNodeHeader* pRecord)
{
    if (!pRecord)
        return nullptr;
    char* pszName;
    std::memcpy(&pszName, reinterpret_cast<const u8*>(pRecord) + offsetof(tagFileNodeHeader, pszName), sizeof(pszName));
    return pszName;
}

// A record with the folder attribute.
inline bool IsFolderNode(const tagFileNodeHeader* pRecord)
{
    return pRecord && (pRecord->wAttributes & FA_FOLDER);
}

// "1023 B", "1.00 KB", "1.50 MB", "1.00 TB".
QString FormatSizeText(u64 u64Size);
// "2012-7-5 9:3:7" in the translation context given; empty for 0 or a
// value that does not convert.
QString FormatTimeText(FILETIME ftTime, const char* pszContext);
// The text of one column of a record; empty for a null record.
QString FormatColumnText(const tagFileNodeHeader* pRecord, int nColumn, const char* pszContext);
// The header text of a column in the translation context given.
QString ColumnHeaderText(int nSection, const char* pszContext);

// ForegroundRole: blue for NTFS compressed, green for NTFS encrypted names.
QVariant ForegroundFor(const tagFileNodeHeader* pRecord);
// CheckStateRole of a mark.
Qt::CheckState CheckStateFor(u8 byCheck);

// The overlay of a record's source (deleted before RAW before lost), null
// when it has none.
const QPixmap* OverlayFor(const tagFileNodeHeader* pRecord);
// A copy of the icon with the record's overlay drawn at (0, 0).
QPixmap IconWithOverlay(const QPixmap& pixBase, const tagFileNodeHeader* pRecord);

// The three overlays, loaded once.
const QPixmap& DeletedOverlay();
const QPixmap& LostOverlay();
const QPixmap& RawOverlay();
