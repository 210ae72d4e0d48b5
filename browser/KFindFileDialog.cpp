/*
 * Gives the find form a white background, no context help button and a fixed height, so that it
 * stretches only sideways.
 */
#include "browser/KFindFileDialog.h"

KFindFileDialog::KFindFileDialog(QWidget* pParent) : QDialog(pParent)
{
    ui.setupUi(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    setPalette(palette);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedHeight(height());
}

void KFindFileDialog::SetFocusToFileName()
{
    ui.lineEdit->setFocus();
}
