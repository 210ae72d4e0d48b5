// What the recovery pages share: the white button panel at the right end of
// the page layout, the icon buttons, and the texts of sizes and type names.
#pragma once

#include "platform/PlatformTypes.h"

#include <QString>

class QBoxLayout;
class QPixmap;
class QPushButton;
class QWidget;
class IVolumeIO;

// White, auto-filled panel moved to the end of the layout; left margin 5,
// right margin 0.
void PlaceButtonPanel(QBoxLayout* pLayout, QWidget* pPanel);
// The picture as icon at its own size, the text aligned left and centred
// vertically.
void SetIconButton(QPushButton* pButton, const QString& strPicture);
// FormatSize of a byte count.
QString SizeText(u64 u64Bytes);
// The bytes per sector of a reader, 512 when it has no geometry.
u32 BytesPerSector(IVolumeIO* pVolume);
// GetFsTypeName of a partition type ("Unidentified" for unknown types).
QString FsTypeName(int nPartitionType);
// A picture with the small overlay painted at its top left corner.
QPixmap OverlaidPixmap(const QString& strPicture, const QString& strOverlay);
