/*
 * Sets up the legend as a white, non-modal window of fixed size, so that the browser stays usable
 * while it is open.
 */
#include "browser/KIconLegendDlg.h"

KIconLegendDlg::KIconLegendDlg(QWidget* pParent) : QDialog(pParent)
{
    ui.setupUi(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    setPalette(palette);
    setWindowFlags(windowFlags() &
                   ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    setFixedSize(size());
    setModal(false);
}
