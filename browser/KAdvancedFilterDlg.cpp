/*
 * Lets the user set up a file filter by name patterns, size, date and file state. The constructor
 * fills the form with defaults, the radio button switches the whole filter on or off, and OK
 * copies the form into filterParam before it accepts the dialog. Until OK is clicked filterParam
 * is left alone, so cancelling keeps the earlier settings. Whether the filter applies at all is
 * held apart from it, in bUseFilter, which follows the radio button at once.
 */
#include "browser/KAdvancedFilterDlg.h"

#include "kernel/GuiKernel.h"
#include "platform/PlatformTime.h"

#include <QDate>

namespace
{
// The dialog's texts are the form's: one translation context.
QString Text(const char* pszText)
{
    return QCoreApplication::translate("KAdvancedFilterDlgClass", pszText);
}

// FILETIME of a day at the given time, no time-zone conversion; 0 for a
// date outside the calendar of file times.
FILETIME DayTime(const QDate& date, u16 wHour, u16 wMinute, u16 wSecond)
{
    // The milliseconds stay 0 from the initialiser, so an end time of 23:59:59 stands for the
    // start of that last second.
    SYSTEMTIME st{};
    st.wYear = static_cast<u16>(date.year());
    st.wMonth = static_cast<u16>(date.month());
    st.wDay = static_cast<u16>(date.day());
    st.wHour = wHour;
    st.wMinute = wMinute;
    st.wSecond = wSecond;
    FILETIME ft{0, 0};
    if (!PlatSystemTimeToFileTime(&st, &ft))
        ft = FILETIME{0, 0};
    return ft;
}
}  // namespace

KAdvancedFilterDlg::KAdvancedFilterDlg(QWidget* pParent) : QDialog(pParent)
{
    ui.setupUi(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    setPalette(palette);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(size());
    ui.useFileName->setChecked(true);
    ui.comboBoxName->addItem(Text("*.doc,*.xls,*.ppt,*.pub,*.docx,*.xls"));
    ui.comboBoxName->addItem(Text("*.zip,*.rar,*.cab"));
    ui.comboBoxName->addItem(Text("*.mp3,*.wav,*.avi,*.mpg"));
    ui.comboBoxName->addItem(Text("*.jpg,*.gif,*.png,*.psd,*.tif"));
    ui.comboBoxName->addItem(Text("*.pdf,*.swf"));
    // Adding items to an empty combo box selects the first one, so the edit text is cleared
    // afterwards to start with no pattern.
    ui.comboBoxName->setEditText(QString());
    ui.comboBoxDate->addItem(Text("Creation"));
    ui.comboBoxDate->addItem(Text("Modification"));
    ui.dateEdit_from->setDate(QDate::currentDate());
    ui.dateEdit_to->setDate(QDate::currentDate());
    ui.showDeletedFiles->setChecked(true);
    ui.showLostFiles->setChecked(true);
    ui.showNormalFiles->setChecked(true);
    bUseFilter = 1;
    // The three boxes are hidden but stay checked, so OK still stores 1 for deleted, lost and
    // normal files in this module.
    if (GetGuiKernel()->GetRecoveryModule() == RM_UNDELETE)
    {
        ui.showDeletedFiles->hide();
        ui.showLostFiles->hide();
        ui.showNormalFiles->hide();
    }
}

KAdvancedFilterDlg::~KAdvancedFilterDlg() = default;

std::vector<QString> KAdvancedFilterDlg::SplitPatterns(const QString& strText)
{
    std::vector<QString> vecPatterns;
    // nStart marks the first character after the last separator. "*.doc;*.xls" gives "*.doc" in
    // the loop and "*.xls" after it. A trailing separator adds nothing, while two in a row give an
    // empty pattern between them. Spaces are kept.
    qsizetype nStart = 0;
    for (qsizetype i = 0; i < strText.size(); ++i)
    {
        if (strText[i] == QLatin1Char(',') || strText[i] == QLatin1Char(';'))
        {
            vecPatterns.push_back(strText.mid(nStart, i - nStart));
            nStart = i + 1;
        }
    }
    if (nStart < strText.size())
        vecPatterns.push_back(strText.mid(nStart));
    if (strText.isEmpty())
    {
        vecPatterns.push_back(QStringLiteral("*.*"));
    }
    else if (!strText.contains(QLatin1Char('*')) && !strText.contains(QLatin1Char(';')) &&
             !strText.contains(QLatin1Char(',')))
    {
        // Plain text is searched for anywhere in the name as well: "report" gives the two patterns
        // "report" and "*report*". One wildcard or separator in the text turns this off.
        vecPatterns.push_back(Text("*%1*").arg(strText));
    }
    return vecPatterns;
}

void KAdvancedFilterDlg::on_btnRadioDoNotUseFilter_toggled(bool) {}

void KAdvancedFilterDlg::on_btnRadioUseFilter_toggled(bool)
{
    bUseFilter = ui.btnRadioUseFilter->isChecked() ? 1 : 0;
    ui.groupBox->setEnabled(bUseFilter != 0);
}

void KAdvancedFilterDlg::on_groupBox_toggled(bool) {}

void KAdvancedFilterDlg::on_btnOK_clicked()
{
    const QString strText = ui.comboBoxName->currentText();
    filterParam.vecPatterns.clear();
    filterParam.bUsePattern = ui.useFileName->isChecked() ? 1 : 0;
    if (filterParam.bUsePattern)
        filterParam.vecPatterns = SplitPatterns(strText);
    // When a criterion is off, its old limits stay in filterParam, so readers must test the flag
    // before using them.
    filterParam.bUseSize = ui.useSize->isChecked() ? 1 : 0;
    if (filterParam.bUseSize)
    {
        // The form's sizes are in units of 1024 bytes: an entry of 2 is stored as 2048.
        filterParam.s64MinSize = static_cast<i64>(ui.size_from->value() * 1024);
        filterParam.s64MaxSize = static_cast<i64>(ui.size_to->value() * 1024);
    }
    filterParam.bUseDate = ui.useDate->isChecked() ? 1 : 0;
    if (filterParam.bUseDate)
    {
        // The range takes in both days whole, from 00:00:00 of the first to 23:59:59 of the last,
        // so equal dates still cover one day. The order of the two dates is not checked.
        filterParam.ftFrom = DayTime(ui.dateEdit_from->date(), 0, 0, 0);
        filterParam.ftTo = DayTime(ui.dateEdit_to->date(), 23, 59, 59);
        // 0 stands for the creation date, the first entry added to the box, and 1 for
        // modification.
        filterParam.nDateType = ui.comboBoxDate->currentIndex() == 0 ? 0 : 1;
    }
    filterParam.bShowDeleted = ui.showDeletedFiles->isChecked() ? 1 : 0;
    filterParam.bShowLost = ui.showLostFiles->isChecked() ? 1 : 0;
    filterParam.bShowNormal = ui.showNormalFiles->isChecked() ? 1 : 0;
    accept();
}
