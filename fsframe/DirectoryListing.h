// The export of a file tree as a text listing laid out like a directory
// listing: each folder's block ("Directory of \a\b", one line per child with
// its date, size or <DIR> and name, the count of files and bytes), folders in
// pre-order.
#pragma once

#include "fsframe/NodeTree.h"

#include <QString>

class QIODevice;

// One line's date: "MM/DD/YYYY  HH:MM" of the modification time, or as many
// blanks when the record has no valid modification time.
QByteArray ListingDate(const tagFileNodeHeader& record);

// Writes hFolder's block and then those of its subfolders, below
// strParentPath (empty for the root). The walk is iterative, so a deep tree
// cannot exhaust the stack. False when a write fails.
bool WriteDirectoryListing(const KNodeTree* pTree, HTreeNode hFolder, const QString& strParentPath,
                           QIODevice* pDevice);

// Writes the whole tree's listing to strPath through a temporary file that
// replaces it only when every write succeeded: 0, or 1627 when the file
// cannot be written (nothing is left behind then). A tree without a root
// gives an empty file.
int ExportFilesList(const KNodeTree* pTree, const QString& strPath);
