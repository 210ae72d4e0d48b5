// The worker thread of a save: walks the checked nodes below a root, makes
// their folders under the target directory and has the current file system
// save each checked file into a new file there, never over an existing one.
#pragma once

#include "fsframe/NodeTree.h"
#include "fsframe/Progress.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <string>

class IFileSystem;
class KOutputDirectory;

// What a save did, file by file.
struct KSaveCounts
{
    int nSaved = 0;          // saved, unreadable parts included
    int nUnreadable = 0;     // saved, with unreadable parts written as zeros
    int nFailed = 0;         // all failures below
    int nDiskFull = 0;       // the target ran out of space (112)
    int nTooLarge = 0;       // too large for the target (223)
    int nFolderFailed = 0;   // lay in a folder that could not be made
    int nNoFreeName = 0;     // 100 names in use
    int nOtherFailed = 0;    // read, write or any other failure
};

class KSavingFileThread : public QThread, public IProgress_Client
{
    Q_OBJECT

public:
    // Names tried for a file or folder: the name itself and 99 numbered ones.
    static constexpr int MAX_NAME_ATTEMPTS = 100;

    // The tree and file system are the kernel's tree in use and current file
    // system, taken now on the GUI thread.
    KSavingFileThread(const QString& strDirectory, HTreeNode hRoot, QObject* pParent = nullptr);
    // For tests and callers that hold their own tree and file system.
    KSavingFileThread(const QString& strDirectory, HTreeNode hRoot, const KNodeTree* pTree,
                      IFileSystem* pFileSystem, QObject* pParent = nullptr);
    ~KSavingFileThread() override;

    void SetStage(u16 wStage) override { (void)wStage; }
    void SetMaxValue(i64 s64Max) override;
    void SetValue(i64 s64Value) override;
    void Start() override;
    void End() override;
    int IsCanceled() override { return m_nCanceled.load(std::memory_order_relaxed); }

    // "photo.jpg" with 1 gives "photo(1).jpg"; only the dot of the file-name
    // part counts, and a name without one gets "(n)" at its end.
    static void MakeDuplicateName(const QString& strPath, int nNumber, QString& strOut);
    static std::string MakeDuplicateName(const std::string& strPath, int nNumber);

    // Read after the thread has finished.
    KSaveCounts GetCounts() const;
    int GetRecoveredFileCount() const { return m_nRecovered.load(); }

signals:
    void file_progress_set_max_value(qint64);
    void file_progress_set_value(qint64);
    void file_progress_start();
    void file_progress_end();
    void file_progress_current_filename(QString);
    void file_progress_recovered_file_count(int);
    void file_progress_failed_file_count(int);

public slots:
    void on_user_canceled();

protected:
    void run() override;

private:
    // Saves the checked contents of hNode into the directory, level by level
    // with an explicit stack; a folder that cannot be made is counted with its
    // checked files as failed, and its siblings are still saved.
    void SaveDirectory(HTreeNode hNode, const QString& strDirectory);
    // 1 when the file was saved.
    int SaveFile(HTreeNode hNode, const QString& strDirectory);
    int SaveFileInto(HTreeNode hNode, const KOutputDirectory& directory);
    // The files below hNode that a save of it would have saved.
    int CountCheckedFiles(HTreeNode hNode) const;
    // Counts nFiles failed by nStatus, or as lying in a failed folder.
    void AddFailure(int nStatus, int nFiles, bool bFolder = false);

    QString m_strDirectory;
    HTreeNode m_hRoot;
    std::atomic<int> m_nCanceled{0};
    std::atomic<int> m_nRecovered{0};
    const KNodeTree* m_pTree;
    IFileSystem* m_pFileSystem;
    KSaveCounts m_counts;
};
