/*
 * Maps sample file names to icon paths and loads each icon from the built-in resources, so a
 * missing picture fails here.
 */
#include "core/Resources.h"
#include "model/FileDescription.h"
#include "tests/support/TestRegistry.h"

#include <QImage>
#include <QtTest>

// Every icon the file messages name is drawn and built in.
class TestFileIcons : public QObject
{
    Q_OBJECT

private slots:
    // Has to run before the rows, which read from ":/" paths.
    void initTestCase() { Resources::init(); }

    void everyKindHasItsIcon_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        // The upper-case suffix gets the same icon as a lower-case one would, and an unknown or
        // absent suffix falls back to "format".
        const QList<QPair<QString, QString>> cases = {
            {"a.zip", "zip"}, {"a.rar", "rar"}, {"a.PNG", "img"}, {"a.docx", "doc"}, {"a.pdf", "pdf"},
            {"a.pptx", "ppt"}, {"a.xlsx", "xls"}, {"a.txt", "txt"}, {"a.cpp", "code"}, {"a.flac", "music"},
            {"a.mkv", "video"}, {"a.unknown", "format"}, {"noext", "format"}};
        for (const auto& c : cases)
            QTest::newRow(qPrintable(c.first)) << c.first << c.second;
    }

    void everyKindHasItsIcon()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        const QString path = FileDescription::iconFor(name);
        QCOMPARE(path, QStringLiteral(":/icons/fileicons/file_%0.png").arg(icon));
        const QImage image(path);
        // A null image means that the path is not in the resources or does not decode.
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), QSize(48, 56));
    }
};

VARNO_REGISTER_TEST(TestFileIcons)
#include "tst_fileicons.moc"
