// The find form the file list page embeds below the browser: a name field,
// Match Case and Match Word, and the Find Next and Close buttons. The page
// reads the field and options and runs the search itself.
#pragma once

#include "ui_KFindFileDialog.h"

#include <QDialog>

class KFindFileDialog : public QDialog
{
    Q_OBJECT

public:
    explicit KFindFileDialog(QWidget* pParent = nullptr);

    void SetFocusToFileName();
    Ui::KFindFileDialogClass& Form() { return ui; }

private:
    Ui::KFindFileDialogClass ui;
};
