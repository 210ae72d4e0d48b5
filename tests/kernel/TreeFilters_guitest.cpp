// The kernel's quick and advanced filters over a small tree, as tables: the
// names left in the tree the views then show.
#include "kernel/GuiKernel.h"
#include "tests/fsframe/TreeText.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace
{
// The trees here are built from text, so the kernel is given no factory that could create a
// reader. A C++ array needs at least one element, hence a single entry with a null factory.
const tagFileSystemFactory s_noReaders[] = {{FS_FAT32, nullptr}};

// Every name below the root, sorted, blank-separated.
QString Names(const KNodeTree& tree)
{
    // An explicit stack visits siblings last to first, which doesn't matter because the names are
    // sorted at the end. A tree without a root and a tree holding only its root both give an empty
    // string, so callers that care must check the root themselves.
    QStringList names;
    std::vector<HTreeNode> vecStack;
    if (tree.GetRoot())
        for (HTreeNode h = tree.GetFirstChild(tree.GetRoot()); h; h = tree.GetNextSibling(h))
            vecStack.push_back(h);
    while (!vecStack.empty())
    {
        const HTreeNode h = vecStack.back();
        vecStack.pop_back();
        names << QString::fromUtf8(tree.GetRecordName(h));
        for (HTreeNode c = tree.GetFirstChild(h); c; c = tree.GetNextSibling(c))
            vecStack.push_back(c);
    }
    // The sort is case-sensitive by code unit, so the expected strings in the tables must be
    // written in that same order. Names containing a blank could not be told apart after the join.
    names.sort();
    return names.join(QLatin1Char(' '));
}

// Records named "del..." are deleted, "lost..." lost, "raw..." found by
// signature; the rest normal.
void MarkSources(KNtfsFileNode& store)
{
    for (int i = 0; i < store.GetCount(); ++i)
    {
        tagFileNodeHeader* pRecord = store.GetRecord(i);
        const std::string strName = pRecord->pszName ? pRecord->pszName : "";
        // rfind with position 0 can only match at the start of the name, so this is a prefix test.
        // Only the record's own name counts: delinlost.txt becomes deleted although its folder is
        // lost, and inner.txt stays normal inside delfolder.
        pRecord->bySource = strName.rfind("del", 0) == 0    ? RS_DELETED
                            : strName.rfind("lost", 0) == 0 ? RS_LOST
                            : strName.rfind("raw", 0) == 0  ? RS_RAW
                                                            : RS_NORMAL;
    }
}

// Copies both times bytewise to their offsets in the record, which needs no particular alignment
// of the fields. The validity flags in wFlags are left alone; a caller that wants a time ignored
// has to clear its flag.
void SetTimes(tagFileNodeHeader* pRecord, u64 u64Creation, u64 u64Modification)
{
    const FILETIME ftCreation = U64ToFileTime(u64Creation);
    const FILETIME ftModification = U64ToFileTime(u64Modification);
    std::memcpy(reinterpret_cast<u8*>(pRecord) + offsetof(tagFileNodeHeader, ftCreation), &ftCreation,
                sizeof(FILETIME));
    std::memcpy(reinterpret_cast<u8*>(pRecord) + offsetof(tagFileNodeHeader, ftModification), &ftModification,
                sizeof(FILETIME));
}

// Each folder mixes kinds on purpose: a deleted file in a normal folder, a normal file in a
// deleted one, a normal and a deleted file in a lost one. emptydir has no file below it, so it is
// expected in the full tree only.
const char* const kKindTree = "root/\n"
                              "  docs/\n"
                              "    a.txt\n"
                              "    delfile.txt\n"
                              "  delfolder/\n"
                              "    inner.txt\n"
                              "  lostfolder/\n"
                              "    l1.txt\n"
                              "    delinlost.txt\n"
                              "  rawfile.jpg\n"
                              "  lostfile.doc\n"
                              "  emptydir/\n";
// Must list every name of kKindTree in the order Names() produces, since it is compared as one
// string.
const char* const kAll = "a.txt delfile.txt delfolder delinlost.txt docs emptydir inner.txt l1.txt lostfile.doc "
                         "lostfolder rawfile.jpg";

// The number after the equals sign is the size; the exclamation mark makes c.png's size invalid,
// which the size rows depend on.
const char* const kSizeDateTree = "root/\n"
                                  "  pics/\n"
                                  "    a.jpg =100\n"
                                  "    b.JPG =200\n"
                                  "    c.png =300!\n"
                                  "  notes.txt =50\n"
                                  "  delold.txt =100\n";
}  // namespace

class TreeFiltersTest : public QObject
{
    Q_OBJECT

private:
    // A kernel whose full tree is built from the text.
    void Fill(KGuiKernel& kernel, KNtfsFileNode& store, const char* pszTree)
    {
        // A fresh kernel has no current tree, so the reset must come before GetCurrentTree() is
        // dereferenced. Marking comes last because it walks the records that MakeTree puts into
        // the store.
        kernel.ResetTrees();
        MakeTree(*kernel.GetCurrentTree(), store, pszTree);
        MarkSources(store);
    }

private slots:
    void QuickFilter_data()
    {
        QTest::addColumn<int>("normal");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("lost");
        QTest::addColumn<QString>("names");
        QTest::newRow("all kinds: the full tree") << 1 << 1 << 1 << QString::fromLatin1(kAll);
        // inner.txt and l1.txt are normal records themselves, but the state of the folder above
        // them keeps them out. emptydir goes too, as no file below it passes.
        QTest::newRow("normal only: nothing below deleted or lost folders") << 1 << 0 << 0 << "a.txt docs";
        QTest::newRow("deleted only: deleted leaves and all below deleted folders")
            << 0 << 1 << 0 << "delfile.txt delfolder delinlost.txt docs inner.txt lostfolder";
        QTest::newRow("lost only: signature-found files count as lost")
            << 0 << 0 << 1 << "l1.txt lostfile.doc lostfolder rawfile.jpg";
        QTest::newRow("no kind: only the root") << 0 << 0 << 0 << "";
        // Not the union of the two single-kind rows: delinlost.txt and lostfolder are expected
        // with deleted alone, but not once normal is added.
        QTest::newRow("normal and deleted") << 1 << 1 << 0 << "a.txt delfile.txt delfolder docs inner.txt";
        QTest::newRow("normal and lost")
            << 1 << 0 << 1 << "a.txt docs l1.txt lostfile.doc lostfolder rawfile.jpg";
        QTest::newRow("deleted and lost")
            << 0 << 1 << 1 << "delfile.txt delfolder delinlost.txt docs inner.txt l1.txt lostfile.doc lostfolder rawfile.jpg";
        // Compared with the row for 1, 0, 1, the value 2 adds inner.txt and with it delfolder.
        // delfile.txt and delinlost.txt stay out, being deleted themselves.
        QTest::newRow("a show-normal value other than 0 and 1 keeps every leaf the other flags allow")
            << 2 << 0 << 1 << "a.txt delfolder docs inner.txt l1.txt lostfile.doc lostfolder rawfile.jpg";
        QTest::newRow("any three nonzero values: the full tree") << 2 << 1 << 1 << QString::fromLatin1(kAll);
    }

    void QuickFilter()
    {
        QFETCH(int, normal);
        QFETCH(int, deleted);
        QFETCH(int, lost);
        QFETCH(QString, names);
        KGuiKernel kernel(s_noReaders);
        KNtfsFileNode store;
        Fill(kernel, store, kKindTree);
        KNodeTree* pFull = kernel.GetCurrentTree();
        QVERIFY(kernel.SetFileFilter(u8(normal), u8(deleted), u8(lost)));
        QCOMPARE(Names(*kernel.GetCurrentTree()), names);
        // The full tree itself is expected, not an equal copy, exactly when all three flags are
        // nonzero; 2, 1, 1 qualifies as well as 1, 1, 1.
        QCOMPARE(kernel.GetCurrentTree() == pFull, normal && deleted && lost);
        // Names() leaves the root out, so the row with no kind would pass the name comparison even
        // if the root were lost.
        QVERIFY2(kernel.GetCurrentTree()->GetRoot() != NULL_TREE_NODE, "the filtered tree keeps its root");
        // The filter context is only set during the copy.
        QCOMPARE(kernel.GetCurrentTree()->GetFilterContext(), nullptr);
        // Back to all kinds: the full tree is shown again, unchanged.
        kernel.SetFileFilter(1, 1, 1);
        // Pointer identity shows that the original tree is current again; the names below show
        // that filtering took nothing out of it.
        QCOMPARE(kernel.GetCurrentTree(), pFull);
        QCOMPARE(Names(*pFull), QString::fromLatin1(kAll));
    }

    void QuickFilterOverEmptyTree()
    {
        // Fill() is left out deliberately, so the kernel starts with no tree at all. Filtering
        // must then yield a tree object whose root is null, unlike a filled tree, which keeps its
        // root.
        KGuiKernel kernel(s_noReaders);
        QCOMPARE(kernel.GetCurrentTree(), nullptr);
        kernel.SetFileFilter(1, 0, 0);
        QVERIFY(kernel.GetCurrentTree() != nullptr);
        QCOMPARE(kernel.GetCurrentTree()->GetRoot(), NULL_TREE_NODE);
    }

    void AdvancedFilter_data()
    {
        // QtTest checks each streamed value against the column's exact type, hence the 0ll
        // literals for the qint64 columns and the typed constants for the empty list and the
        // kinds.
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<int>("usePattern");
        QTest::addColumn<int>("useSize");
        QTest::addColumn<qint64>("minSize");
        QTest::addColumn<qint64>("maxSize");
        QTest::addColumn<int>("useDate");
        QTest::addColumn<int>("dateType");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<QString>("kinds");  // normal, deleted, lost as "ndl" letters
        QTest::addColumn<QString>("names");
        const QStringList none;
        const QString all = "ndl";
        QTest::newRow("no test: all") << none << 0 << 0 << 0ll << 0ll << 0 << 0 << 0ll << 0ll << all
                                      << "a.jpg b.JPG c.png delold.txt notes.txt pics";
        QTest::newRow("pattern, case-insensitive")
            << QStringList{"*.jpg"} << 1 << 0 << 0ll << 0ll << 0 << 0 << 0ll << 0ll << all << "a.jpg b.JPG pics";
        QTest::newRow("any of several patterns")
            << QStringList{"?.png", "notes*"} << 1 << 0 << 0ll << 0ll << 0 << 0 << 0ll << 0ll << all
            << "c.png notes.txt pics";
        // pics disappears along with its files: a folder is listed only if something below it
        // passes.
        QTest::newRow("pattern test with an empty list shows no file")
            << none << 1 << 0 << 0ll << 0ll << 0 << 0 << 0ll << 0ll << all << "";
        // a.jpg and delold.txt sit on the lower bound of 100, b.JPG on the upper bound of 200;
        // notes.txt with 50 falls out.
        QTest::newRow("size bounds are inclusive; an invalid size passes")
            << none << 0 << 1 << 100ll << 200ll << 0 << 0 << 0ll << 0ll << all
            << "a.jpg b.JPG c.png delold.txt pics";
        QTest::newRow("size range between two files")
            << none << 0 << 1 << 101ll << 199ll << 0 << 0 << 0ll << 0ll << all << "c.png pics";
        // b.JPG at 2000 and c.png at 3000 are the bounds themselves. delold.txt passes only
        // because its creation flag is cleared; its stored time of 0 lies outside the range.
        QTest::newRow("creation bounds inclusive; no valid creation time passes")
            << none << 0 << 0 << 0ll << 0ll << 1 << 0 << 2000ll << 3000ll << all << "b.JPG c.png delold.txt pics";
        QTest::newRow("modification range")
            << none << 0 << 0 << 0ll << 0ll << 1 << 1 << 5000ll << 6000ll << all << "a.jpg b.JPG pics";
        // No file has a time between 1 and 2, so the full list shows that the range is not
        // applied.
        QTest::newRow("another date kind passes every file")
            << none << 0 << 0 << 0ll << 0ll << 1 << 2 << 1ll << 2ll << all
            << "a.jpg b.JPG c.png delold.txt notes.txt pics";
        QTest::newRow("normal files only")
            << none << 0 << 0 << 0ll << 0ll << 0 << 0 << 0ll << 0ll << "n" << "a.jpg b.JPG c.png notes.txt pics";
        QTest::newRow("deleted files only")
            << none << 0 << 0 << 0ll << 0ll << 0 << 0 << 0ll << 0ll << "d" << "delold.txt";
        // The pattern drops c.png, the size drops notes.txt at 50, and the kind drops delold.txt,
        // whose size of 100 and modification time of 9000 would pass.
        QTest::newRow("all tests together")
            << QStringList{"*.JPG", "*.txt"} << 1 << 1 << 60ll << 1000ll << 1 << 1 << 5000ll << 9000ll << "n"
            << "a.jpg b.JPG pics";
    }

    void AdvancedFilter()
    {
        QFETCH(QStringList, patterns);
        QFETCH(int, usePattern);
        QFETCH(int, useSize);
        QFETCH(qint64, minSize);
        QFETCH(qint64, maxSize);
        QFETCH(int, useDate);
        QFETCH(int, dateType);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(QString, kinds);
        QFETCH(QString, names);
        KGuiKernel kernel(s_noReaders);
        KNtfsFileNode store;
        Fill(kernel, store, kSizeDateTree);
        // Creation time, then modification time, in the same raw units as the from and to columns.
        // A creation time of 0 stands for none and leads to the flag being cleared below.
        const std::map<std::string, std::array<u64, 2>> times = {
            {"a.jpg", {1000, 5000}}, {"b.JPG", {2000, 6000}},    {"c.png", {3000, 7000}},
            {"notes.txt", {4000, 8000}}, {"delold.txt", {0, 9000}},
        };
        for (int i = 0; i < store.GetCount(); ++i)
        {
            tagFileNodeHeader* pRecord = store.GetRecord(i);
            const auto it = times.find(pRecord->pszName);
            // The root and pics have no entry and keep the times they were built with.
            if (it == times.end())
                continue;
            SetTimes(pRecord, it->second[0], it->second[1]);
            if (!it->second[0])
                pRecord->wFlags &= ~RF_CREATION_VALID;
        }
        KNodeTree* pFull = kernel.GetCurrentTree();

        KFilterParam param;
        // One sum checks that a new parameter object starts with every test and every kind
        // switched off, so the kinds to show must always be set explicitly.
        QCOMPARE(param.bUsePattern + param.bUseSize + param.bUseDate + param.bShowNormal + param.bShowDeleted +
                     param.bShowLost + param.nDateType,
                 0);
        param.bUsePattern = u8(usePattern);
        param.bUseSize = u8(useSize);
        param.s64MinSize = minSize;
        param.s64MaxSize = maxSize;
        param.bUseDate = u8(useDate);
        param.nDateType = dateType;
        param.ftFrom = U64ToFileTime(u64(from));
        param.ftTo = U64ToFileTime(u64(to));
        param.bShowNormal = kinds.contains('n');
        param.bShowDeleted = kinds.contains('d');
        param.bShowLost = kinds.contains('l');
        for (const QString& strPattern : patterns)
            param.vecPatterns.push_back(strPattern);
        kernel.SetFilter(&param);
        // Holds even for the rows where every file passes: unlike the quick filter with all kinds
        // on, this filter is expected to show a separate tree.
        QVERIFY(kernel.GetCurrentTree() != pFull);
        QCOMPARE(Names(*kernel.GetCurrentTree()), names);
        QCOMPARE(kernel.GetCurrentTree()->GetFilterContext(), nullptr);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TreeFiltersTest)
#include "TreeFilters_guitest.moc"
