// Every built-in picture, page, sound and style a window names exists: the
// ":/" paths written in the sources of the windows and of the program are
// looked up in the resources the program is built with.
#include "tests/support/TestRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

class TestResourcePaths : public QObject
{
    Q_OBJECT

    // A path followed by an argument or a name part ("...%1", ":/varno_" +
    // code) names a family: some resource must begin with it.
    static bool resolves(const QString& path)
    {
        const int cut = path.indexOf(QLatin1Char('%'));
        const bool family = cut >= 0 || path.endsWith(QLatin1Char('_')) || path.endsWith(QLatin1Char('/'));
        if (!family)
            return QFile::exists(path);
        const QString prefix = cut >= 0 ? path.left(cut) : path;
        const int slash = prefix.lastIndexOf(QLatin1Char('/'));
        const QString folder = prefix.left(slash + 1);
        const QString start = prefix.mid(slash + 1);
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            if (name.startsWith(start))
                return true;
        return false;
    }

private slots:
    void everyNamedResourceExists()
    {
        const QString source = qEnvironmentVariable("VARNO_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "VARNO_SOURCE_DIR is not set");
        static const QRegularExpression literal(QStringLiteral("\"(:/[^\"]*)\""));
        QStringList missing;
        int named = 0;
        for (const char* folder : {"ui", "app"}) {
            QDirIterator files(QDir(source).filePath(QLatin1String(folder)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                               QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
                const QString text = QString::fromUtf8(file.readAll());
                for (auto match = literal.globalMatch(text); match.hasNext();) {
                    const QString path = match.next().captured(1);
                    ++named;
                    if (!resolves(path))
                        missing << QDir(source).relativeFilePath(file.fileName()) + QLatin1String(": ") + path;
                }
            }
        }
        QVERIFY2(named > 40, qPrintable(QString::number(named)));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }
};

VARNO_REGISTER_TEST(TestResourcePaths)
#include "tst_resourcepaths.moc"
