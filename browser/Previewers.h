// The two byte previewers of the preview dialog: a text view of the bytes'
// non-empty lines and a hex dump of 16 bytes per row. Both paint straight
// from the caller's buffer and touch only the visible rows.
#pragma once

#include <QAbstractScrollArea>

#include <vector>

struct KTextPreviewLine
{
    const char* pStart;
    int nLength;
};

class KHexPreviewer : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit KHexPreviewer(QWidget* pParent = nullptr);

    // The buffer is not copied: it must outlive the previewer.
    void SetData(const char* pData, int nLength);

    int OffsetWidth() const;
    int HexWidth() const;
    int TextWidth() const;
    int LineHeight() const;
    int DataRows() const { return (nLength + 15) / 16; }
    int VisibleDataRows() const;
    // The three column texts of data row r.
    QString RowOffsetText(int nRow) const;
    QString RowHexText(int nRow) const;
    QString RowCharText(int nRow) const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void UpdateScrollBars();
    int Unit() const;

    const char* pData = nullptr;
    int nLength = 0;
};

class KTextPreviewr : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit KTextPreviewr(QWidget* pParent = nullptr);

    // Splits the lines in one pass; the buffer must outlive the previewer.
    void SetData(const char* pData, int nLength);

    const std::vector<KTextPreviewLine>& GetLines() const { return vecLines; }
    QString LineText(size_t nLine) const;
    int LineHeight() const;
    int VisibleLines() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void UpdateScrollBars();

    const char* pData = nullptr;
    int nLength = 0;
    std::vector<KTextPreviewLine> vecLines;
};
