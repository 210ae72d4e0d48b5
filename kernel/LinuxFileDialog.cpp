#include "kernel/LinuxFileDialog.h"

#include "kernel/LinuxPartitionList.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

KLinuxFileDialog::KLinuxFileDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMaximizeButtonHint);
    setWindowTitle(tr("Please choose a directory:"));
    resize(601, 412);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* pLayout = new QVBoxLayout(this);
    auto* pRow = new QHBoxLayout;
    pRow->addWidget(new QLabel(tr("<B>Please choose a partition from here:</B>"), this));
    m_pCombo = new QComboBox(this);
    pRow->addWidget(m_pCombo, 1);
    m_pNewFolder = new QPushButton(tr("Create a New Folder"), this);
    m_pNewFolder->setObjectName(QStringLiteral("pushButton"));
    m_pNewFolder->setFixedWidth(130);
    pRow->addWidget(m_pNewFolder);
    pLayout->addLayout(pRow);

    m_pModel = new QFileSystemModel(this);
    m_pModel->setReadOnly(true);
    m_pModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_pTree = new QTreeView(this);
    m_pTree->setModel(m_pModel);
    for (int nColumn = 1; nColumn < m_pModel->columnCount(); ++nColumn)
        m_pTree->hideColumn(nColumn);
    pLayout->addWidget(m_pTree, 1);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &KLinuxFileDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &KLinuxFileDialog::reject);
    pLayout->addWidget(pButtons);

    CreateOrRefreshLinuxPartitionList();
    const QIcon icon(QStringLiteral(":/XJQ/Resources/drive.png"));
    for (const KPartitionListParam& param : GetLinuxPartitionList()->Entries())
        m_pCombo->addItem(icon, param.strDisplayName, param.strPath);
    connect(m_pCombo, &QComboBox::currentIndexChanged, this, &KLinuxFileDialog::onComboboxCurrentIndexChanged);
    connect(m_pNewFolder, &QPushButton::clicked, this, &KLinuxFileDialog::on_pushButton_clicked);
    if (m_pCombo->count() > 0)
    {
        m_pCombo->setCurrentIndex(0);
        onComboboxCurrentIndexChanged(0);
    }
}

void KLinuxFileDialog::onComboboxCurrentIndexChanged(int nIndex)
{
    const QString strRoot = m_pCombo->itemData(nIndex).toString();
    if (strRoot.isEmpty())
        return;
    m_pModel->setRootPath(strRoot);
    m_pTree->setRootIndex(m_pModel->index(strRoot));
    m_pTree->clearSelection();
}

QString KLinuxFileDialog::CurrentDirectory() const
{
    const QModelIndexList selected = m_pTree->selectionModel()->selectedRows();
    if (!selected.isEmpty())
        return m_pModel->filePath(selected.first());
    return m_pModel->filePath(m_pTree->rootIndex());
}

void KLinuxFileDialog::on_pushButton_clicked()
{
    const QString strName =
        QInputDialog::getText(this, tr("Quenrow Data Recovery"), tr("Please enter a name for the new directory:"));
    if (strName.isEmpty())
        return;
    const QString strParent = CurrentDirectory();
    if (strParent.isEmpty() || !QDir(strParent).mkdir(strName))
        return;
    const QModelIndex parentIndex = m_pModel->index(strParent);
    m_pTree->expand(parentIndex);
    const QModelIndex created = m_pModel->index(QDir(strParent).filePath(strName));
    if (created.isValid())
        m_pTree->setCurrentIndex(created);
}

void KLinuxFileDialog::accept()
{
    m_strPath = CurrentDirectory();
    const int nIndex = m_pCombo->currentIndex();
    const KLinuxPartitionList* pList = GetLinuxPartitionList();
    m_s64FreeBytes = 0;
    if (pList && nIndex >= 0 && static_cast<size_t>(nIndex) < pList->Entries().size())
        m_s64FreeBytes = FreeBytesOf(pList->Entries()[static_cast<size_t>(nIndex)].strPath);
    QDialog::accept();
}
