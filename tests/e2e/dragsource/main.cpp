// A drag source for the roads: a small window titled "dragsource" that starts
// a drag of the files named on its command line (text/uri-list) when the
// mouse is pressed on it. A road drives it with xdotool (press here, move
// onto the target window, release) to drop the files by XDND like a file
// manager would. It prints "drag ended: <action>" when the drag is over.
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>
#include <QUrl>
#include <QWidget>

namespace {

class DragSource : public QWidget
{
public:
    explicit DragSource(const QList<QUrl>& urls)
        : m_urls(urls)
    {
        setWindowTitle(QStringLiteral("dragsource"));
        resize(120, 120);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* data = new QMimeData;
        data->setUrls(m_urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        QTextStream(stdout) << "drag ended: " << (action == Qt::CopyAction ? "copy" : "none") << Qt::endl;
    }

private:
    QList<QUrl> m_urls;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString& path : app.arguments().mid(1))
        urls.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    if (urls.isEmpty()) {
        QTextStream(stderr) << "usage: dragsource FILE..." << Qt::endl;
        return 2;
    }
    DragSource source(urls);
    source.show();
    return app.exec();
}
