/*
 * Checks the picture drawn from a key, the mapping between colours and codes, and the verdict on
 * image files dropped on the picture. Drags and drops are Qt events sent straight to the widget,
 * so no window has to be shown. The pictures to compare are written to one temporary directory
 * under separate names, and each comparison is read back as one flag from the compared signal.
 */
#include "ui/dialogs/KeyGraph.h"

#include "tests/support/TestRegistry.h"

#include <QCryptographicHash>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The key picture: the bytes it draws, its colours, and pictures dropped on
// it compared square by square.
class TestKeyGraph : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // 32 bytes. The drawing test relies on the first two, 0x00 and 0x11, whose squares it reads
    // from the picture.
    const QByteArray m_key = QByteArray::fromHex("00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978");

    // Drops a "text/uri-list" on the graph; the results it emitted.
    static QList<bool> drop(KeyGraph& graph, const QByteArray& uris)
    {
        // The spy has to exist before the events are sent, since the results are read as soon as
        // sendEvent returns.
        QSignalSpy compared(&graph, &KeyGraph::compared);
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), uris);
        // Enter comes before drop as in a real drag, but its acceptance is not looked at: the drop
        // is delivered even for addresses that the graph refuses. This lets the tests check the
        // drop handler on its own.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&graph, &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&graph, &event);
        QList<bool> results;
        // An empty list means that nothing was compared, which is different from a comparison that
        // gave false.
        for (const QVariantList& a : compared)
            results << a.first().toBool();
        return results;
    }

    static bool dragAccepted(KeyGraph& graph, const QByteArray& uris)
    {
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), uris);
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts as refused, so that true can only come from the graph accepting the drag.
        event.setAccepted(false);
        QCoreApplication::sendEvent(&graph, &event);
        return event.isAccepted();
    }

    QByteArray fileUri(const QString& name) const
    {
        return QUrl::fromLocalFile(m_dir.filePath(name)).toEncoded();
    }

private slots:
    void drawsTheKeyAndItsDigest()
    {
        KeyGraph graph(m_key);
        const QByteArray drawn = graph.drawnBytes();
        // 32 key bytes and 4 digest bytes. At four squares a byte that makes 144 squares, a grid
        // of 12 by 12; with 25 pixels a square and a 2 pixel margin on both sides, the picture is
        // 12 * 25 + 4 = 304 pixels wide.
        QCOMPARE(drawn.size(), 36);
        QCOMPARE(drawn.left(32), m_key);
        QCOMPARE(drawn.mid(32), QCryptographicHash::hash(m_key, QCryptographicHash::Sha1).left(4));
        QCOMPARE(graph.size(), QSize(304, 304));
        QVERIFY(graph.acceptDrops());
        // The first byte 0x00 gives four white squares, 0x11 then 0,1,0,1.
        const QImage picture = graph.picture().toImage();
        // A byte is read as four codes of two bits, highest first: 0x11 is 00 01 00 01.
        const int codes[] = {0, 0, 0, 0, 0, 1, 0, 1};
        // Samples near the middle of each square: square 0 starts at pixel 2 and is read at 14,
        // square 7 starts at 177 and is read at 189.
        for (int i = 0; i < 8; ++i)
            QCOMPARE(graph.getClosestColor(picture.pixelColor(14 + 25 * i, 14)), KeyGraph::Color(codes[i]));
        // Without a key nothing is drawn at all, not even the digest that SHA-1 would give for
        // empty input.
        graph.setKey(QByteArray());
        QVERIFY(graph.drawnBytes().isEmpty());
    }

    void colours_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QColor>("colour");
        // A colour outside the palette that still has to resolve to the same code.
        QTest::addColumn<QColor>("near");
        QTest::newRow("white") << 0 << QColor("#FFFFFF") << QColor(250, 250, 240);
        // Black is no palette colour, so it has to fall to slate, the darkest of the four.
        QTest::newRow("slate") << 1 << QColor("#495B63") << QColor(0, 0, 0);
        QTest::newRow("orange") << 2 << QColor("#F15D06") << QColor(255, 0, 0);
        QTest::newRow("yellow") << 3 << QColor("#f2ce56") << QColor(255, 255, 0);
    }

    void colours()
    {
        QFETCH(int, code);
        QFETCH(QColor, colour);
        QFETCH(QColor, near);
        KeyGraph graph;
        QCOMPARE(graph.getColor(KeyGraph::Color(code)), colour);
        QCOMPARE(graph.getClosestColor(colour), KeyGraph::Color(code));
        QCOMPARE(graph.getClosestColor(near), KeyGraph::Color(code));
        // A code outside 0 to 3 gives black, which none of the four codes uses.
        QCOMPARE(graph.getColor(KeyGraph::Color(7)), QColor("#000000"));
    }

    // The saved picture matches; scaled, or with one square in another
    // colour, it does not; another key's picture does not either.
    void droppedPicturesAreCompared_data()
    {
        // Names the way the file is made. "none" matches no branch of the test, so the picture is
        // saved untouched.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("match");
        QTest::newRow("same picture") << "none" << true;
        QTest::newRow("scaled") << "scaled" << false;
        QTest::newRow("one square repainted") << "square" << false;
        QTest::newRow("another key") << "other" << false;
        QTest::newRow("not a picture") << "text" << false;
    }

    void droppedPicturesAreCompared()
    {
        QFETCH(QString, change);
        QFETCH(bool, match);
        KeyGraph graph(m_key);
        QImage picture = graph.picture().toImage();
        const QString path = m_dir.filePath(change + QStringLiteral(" key.png"));
        if (change == QLatin1String("scaled")) {
            // 304 pixels become 300, so the squares no longer lie where the graph draws them,
            // although the picture looks the same.
            picture = picture.scaled(300, 300);
        } else if (change == QLatin1String("square")) {
            QPainter painter(&picture);
            const QColor now = picture.pixelColor(14 + 25 * 5, 14 + 25 * 7);
            // The next code, wrapping from 3 to 0, is sure to be a different colour from the one
            // already there.
            const int code = (int(graph.getClosestColor(now)) + 1) % 4;
            // Covers exactly the square in column 5 and row 7, whose corner is at 127, 177.
            painter.fillRect(2 + 25 * 5, 2 + 25 * 7, 25, 25, graph.getColor(KeyGraph::Color(code)));
        } else if (change == QLatin1String("other")) {
            picture = KeyGraph(QByteArray(32, 'x')).picture().toImage();
        }
        if (change == QLatin1String("text")) {
            // The file closes at the end of this block, which writes the text out before the drop
            // reads it. A file that is no picture has to give false, not silence.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("no picture");
        } else {
            // PNG is lossless, so the colours come back exactly as drawn.
            QVERIFY(picture.save(path, "PNG"));
        }
        // The file name contains a space, sent as %20, so the graph has to decode the address to
        // find the file.
        QCOMPARE(drop(graph, QUrl::fromLocalFile(path).toEncoded() + "\r\n"), QList<bool>{match});
    }

    // Only local files count: a web address is skipped (and alone not even
    // accepted), the first file after it is compared.
    void onlyLocalFilesAreTaken()
    {
        KeyGraph graph(m_key);
        QVERIFY(graph.picture().save(m_dir.filePath("saved.png"), "PNG"));
        QVERIFY(!dragAccepted(graph, "https://127.0.0.1/saved.png\r\n"));
        QVERIFY(dragAccepted(graph, "https://127.0.0.1/a.png\r\n" + fileUri("saved.png") + "\r\n"));
        QCOMPARE(drop(graph, "https://127.0.0.1/saved.png\r\n"), QList<bool>());
        // The query has to be cut off, or the path would name no file. One result for two
        // addresses shows that the web address was not compared.
        QCOMPARE(drop(graph, "https://127.0.0.1/a.png\r\n" + fileUri("saved.png") + "?x=1\r\n"), QList<bool>{true});
        // The carriage return is what a line of a CRLF list keeps when it is split at the newline.
        QCOMPARE(KeyGraph::localPath(QStringLiteral("file:///home/user/a b.png\r")), QStringLiteral("/home/user/a b.png"));
        QCOMPARE(KeyGraph::localPath(QStringLiteral("https://x/y")), QString());
    }
};

VARNO_REGISTER_TEST(TestKeyGraph)
#include "tst_keygraph.moc"
