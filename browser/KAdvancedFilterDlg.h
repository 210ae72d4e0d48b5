// The advanced filter dialog: name patterns, a size range, a date range on
// the creation or the modification time, and the kinds of files to show.
// OK fills a KFilterParam for the kernel's advanced filter; nothing is
// checked, every combination is taken as typed.
#pragma once

#include "kernel/TreeFilters.h"
#include "ui_KAdvancedFilterDlg.h"

#include <QDialog>

class KAdvancedFilterDlg : public QDialog
{
    Q_OBJECT

public:
    explicit KAdvancedFilterDlg(QWidget* pParent = nullptr);
    ~KAdvancedFilterDlg() override;

    // The record OK built, owned by the dialog.
    KFilterParam* GetFilterParam() { return &filterParam; }
    u8 IsFilterUsed() const { return bUseFilter; }
    Ui::KAdvancedFilterDlgClass& Form() { return ui; }

    // The patterns of a pattern text: the pieces between ',' and ';' as
    // typed, "*.*" for an empty text, and the text as a substring when it
    // has no star and no separator.
    static std::vector<QString> SplitPatterns(const QString& strText);

private slots:
    void on_btnRadioDoNotUseFilter_toggled(bool bChecked);
    void on_btnRadioUseFilter_toggled(bool bChecked);
    void on_btnOK_clicked();
    void on_groupBox_toggled(bool bChecked);

private:
    Ui::KAdvancedFilterDlgClass ui;
    KFilterParam filterParam;
    u8 bUseFilter = 1;
};
