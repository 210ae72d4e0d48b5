/*
 * Fills the dialog's three views from one buffer: the bytes always go to the hex and text widgets,
 * and the image label gets either the decoded picture or a message.
 */
#include "browser/KPreviewerDlg.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

KPreviewerDlg::KPreviewerDlg(const char* pData, int nLength, QWidget* pParent) : QDialog(pParent)
{
    ui.setupUi(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    setPalette(palette);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMaximizeButtonHint);

    // The scroll area takes ownership of the label. Since it does not resize its widget,
    // adjustSize below sets the label's size and large pictures scroll.
    pImageLabel = new QLabel;
    ui.scrollArea_3->setWidget(pImageLabel);
    ui.scrollArea_3->setWidgetResizable(false);
    ui.scrollArea_3->setBackgroundRole(QPalette::Base);
    pImageLabel->setBackgroundRole(QPalette::Base);
    pImageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    pImageLabel->setScaledContents(true);

    // A null pointer or a length of 0 or less becomes 0 bytes, which skips decoding.
    const int nBytes = pData && nLength > 0 ? nLength : 0;
    QImage image;
    if (nBytes > 0 && image.loadFromData(reinterpret_cast<const uchar*>(pData), nBytes))
    {
        pImageLabel->setText(QString());
        pImageLabel->setPixmap(QPixmap::fromImage(image));
        pImageLabel->adjustSize();
        ui.tabWidget->setCurrentIndex(2);
    }
    else
    {
        pImageLabel->setText(QCoreApplication::translate("KPreviewerDlgClass", "Image previewer does not support this file type."));
        pImageLabel->adjustSize();
    }
    ui.hexWidget->SetData(pData, nBytes);
    ui.textWidget->SetData(pData, nBytes);
    ui.pushButton->hide();
}

void KPreviewerDlg::on_tabWidget_currentChanged(int) {}
