// The two dialogs of a save the file list page runs: the target directory,
// and the save itself with its progress.
#pragma once

#include "fsframe/NodeTree.h"

#include <QString>

class QWidget;

// The directory the user chose for the checked files of the tree in use
// (hNode null) or for the one node hNode; empty when cancelled.
QString ChooseSaveDirectory(HTreeNode hNode, QWidget* pParent);
// Saves the checked contents of hRoot of the kernel's tree in use (or the
// file hRoot) with its current file system into strDirectory. False when the
// user cancelled; otherwise true with the message that ends the save.
bool RunSave(HTreeNode hRoot, const QString& strDirectory, QWidget* pParent, QString* pstrMessage);
