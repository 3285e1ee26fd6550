/*
 * Opens four of the program's boxes in English and in Russian and compares each one's width with
 * the room its title needs. A watcher catches each dialog as it is shown, notes its title or how
 * far it falls short, and closes it so that the blocking call returns. The translator and the
 * window keeper must be installed before a box is made, and both are removed before the noted
 * result is checked.
 */
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/FileDropSender.h"
#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/CheckBoxDialog.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/main/AccountNotices.h"
#include "ui/main/OnScreenWindows.h"

#include "tests/support/ModalAnswer.h"
#include "tests/support/TestRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

// A window manager draws a box's title in its bar beside the frame's icon
// and buttons, and cuts what does not fit: the program's boxes and dialogs
// are wide enough for their titles, in every language (the dialogs through
// the application's window keeper, installed as the program installs it).
class TestMessageBoxes : public QObject
{
    Q_OBJECT

    // The room a title takes in a title bar at least: its text in bold, and
    // an icon and three buttons of about 25 px each.
    static int titleRoom(const QString& title)
    {
        // Bold is wider than the normal font, so it gives the larger need. The 100 is four items
        // of 25 px: a title of 150 px wants a box of 250.
        QFont font = QApplication::font();
        font.setBold(true);
        return QFontMetrics(font).horizontalAdvance(title) + 100;
    }

private slots:
    void boxesFitTheirTitles_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("box");
        for (const char* language : {"en", "ru"}) {
            QTest::addRow("%s, file dropped offline", language) << language << "drop";
            QTest::addRow("%s, PIN change failed", language) << language << "pin";
            QTest::addRow("%s, devices password", language) << language << "devices";
            QTest::addRow("%s, check box question", language) << language << "question";
        }
    }

    void boxesFitTheirTitles()
    {
        QFETCH(QString, language);
        QFETCH(QString, box);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/varno_%1.qm").arg(language)));
        QCoreApplication::installTranslator(&translator);
        OnScreenWindows keeper;
        qApp->installEventFilter(&keeper);
        QStringList shown;
        {
            // Must be in place before any box opens: a modal box blocks the test until this
            // callback closes it.
            const ModalAnswer::Watch watch = ModalAnswer::each<QDialog>([&shown](QDialog* shownBox) {
                const QString title = shownBox->windowTitle();
                // A box that is too narrow is noted with its sizes. The words " px, wants " are
                // what the last check looks for, so the two must stay the same.
                if (shownBox->width() < titleRoom(title))
                    shown << QStringLiteral("%1: %2 px, wants %3").arg(title).arg(shownBox->width()).arg(titleRoom(title));
                else
                    shown << title;
                // A message box is answered with Ok, so each one opened here must have that
                // button. Other dialogs are simply rejected.
                if (auto* box = qobject_cast<QMessageBox*>(shownBox))
                    box->button(QMessageBox::Ok)->click();
                else
                    shownBox->reject();
            });
            QWidget window;
            if (box == QLatin1String("drop")) {
                QTemporaryDir dir;
                QFile file(dir.filePath(QStringLiteral("one.txt")));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.close();
                CustomTextEdit input;
                input.setPlaceholderText(QStringLiteral("Varno is offline"));
                // The locked input stands for being offline, which makes the drop end in a box.
                input.lock();
                FileDropSender sender(&input, &window);
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(file.fileName())});
                sender.send(data, false);
            } else if (box == QLatin1String("devices")) {
                DevicesWindow devices;
                devices.show();
                devices.prepareMenu(QPoint());
                // The action is found by its place: it must stay the last in the menu that
                // prepareMenu fills.
                devices.menu()->actions().last()->trigger(); // "Prevent adding new devices to account"
            } else if (box == QLatin1String("question")) {
                window.show();
                CheckBoxDialog question(&window);
                // The title is looked up in the context of ContactMenuActions, so its width is
                // that of the translated text.
                question.setWindowTitle(QCoreApplication::translate("ContactMenuActions", "Delete the history"));
                question.setText(QStringLiteral("?"));
                question.exec();
            } else {
                SettingsDialog settings;
                LoginWindow login;
                AccountNotices notices(&window, &settings, &login);
                notices.pinCodeChanged(false, QStringLiteral("Wrong PIN"));
            }
        }
        // The keeper and the translator are local objects, so the application must let go of them
        // before they are destroyed.
        qApp->removeEventFilter(&keeper);
        QCoreApplication::removeTranslator(&translator);
        // Exactly one box per row: none would mean that nothing was tested, and first() below
        // needs an entry.
        QCOMPARE(shown.size(), 1);
        QVERIFY2(!shown.first().contains(QLatin1String(" px, wants ")), qPrintable(shown.first()));
    }
};

VARNO_REGISTER_TEST(TestMessageBoxes)
#include "tst_messageboxes.moc"
