#pragma once

#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QWidget>

class QMimeData;

// A key drawn as a 12 x 12 grid of squares in four colours, one per 2-bit
// group of the key followed by its SHA-1 digest. A picture file dropped on it
// is compared square by square with its own picture.
class KeyGraph : public QWidget
{
    Q_OBJECT
public:
    enum Color { White = 0, Slate = 1, Orange = 2, Yellow = 3 };
    Q_ENUM(Color)

    explicit KeyGraph(const QByteArray& key = QByteArray(), QWidget* parent = nullptr);

    // The 36 bytes drawn (empty before a key is set) and their 304 x 304 picture.
    QByteArray drawnBytes() const { return key; }
    QPixmap picture() const { return keyPixmap; }
    // True when the picture file at path shows the same squares as ours.
    bool matchesFile(const QString& path) const;
    // The local file that a "text/uri-list" entry names; empty for others.
    static QString localPath(QString entry);

signals:
    void compared(bool match);

public slots:
    void setKey(QByteArray hash);
    QColor getColor(Color code) const;
    Color getClosestColor(QColor color) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void draw(QPainter& painter) const;
    static QStringList uriEntries(const QMimeData* data);

    QByteArray key;
    QPixmap keyPixmap;
};
