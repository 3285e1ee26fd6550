/*
 * Installs the Russian catalogue through a Translations object and compares the texts that
 * widgets, menus and error functions then give with literal strings. Each test creates its
 * Translations before the objects it examines and keeps it in scope until the test ends. The first
 * two tests share an empty folder in the role of the program's own; the last one builds a folder
 * per row, because there its content decides which of Qt's texts are found.
 */
#include "core/SecureBuffer.h"
#include "core/Translations.h"
#include "model/Message.h"
#include "protocol/ServerError.h"
#include "protocol/StorageWatch.h"
#include "storage/database/Database.h"
#include "storage/export/HistoryExport.h"
#include "storage/messages/MessageTable.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/ElidedButton.h"
#include "ui/chat/MessageScripts.h"
#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/main/AccountNotices.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/ContactMenuActions.h"
#include "ui/main/MainWindow.h"

#include "tests/support/ModalAnswer.h"
#include "tests/support/TestRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

// The Russian texts reach the user through the contexts the program asks at
// run time, installed the way the program installs them.
class TestTranslations : public QObject
{
    Q_OBJECT

    QTemporaryDir m_programFolder; // holds no translations of Qt's

    // Separators have no text to compare and are skipped. What follows a tab is the shortcut and
    // is cut off, so "&Undo\tCtrl+Z" gives "&Undo"; the mnemonic's ampersand stays and is part of
    // the comparison.
    static QStringList visibleTexts(const QList<QAction*>& actions)
    {
        QStringList texts;
        for (const QAction* action : actions)
            if (!action->isSeparator())
                texts << action->text().section(QLatin1Char('\t'), 0, 0);
        return texts;
    }

private slots:
    void initTestCase() { QVERIFY(m_programFolder.isValid()); }

    void programTextsInRussian()
    {
        // Comes before any widget, so that texts set in constructors are already looked up in
        // Russian. As the first local it is also destroyed last.
        const Translations translations(QStringLiteral("ru"), m_programFolder.path());

        // Builds a server error reply with just the two fields these cases share; further fields
        // are inserted where a case needs them.
        const auto error = [](const char* type) { return QJsonObject{{"event", "error"}, {"type", type}}; };
        QJsonObject pin = error("invalid.pin");
        // The number has to reappear in the text below, which shows that the placeholder survives
        // translation and is filled.
        pin.insert("attempts_left", 4);
        QCOMPARE(ServerError::classify(ServerError::Operation::SignIn, error("invalid.passkey.invalid")).text,
                 QString::fromUtf8("Неверный пароль."));
        QCOMPARE(ServerError::classify(ServerError::Operation::Authorize, pin).text,
                 QString::fromUtf8("Неверный PIN-код. Осталось попыток: 4"));
        // A type without a text of its own falls back to the general message, which must be
        // translated too.
        QCOMPARE(ServerError::classify(ServerError::Operation::SignIn, error("something.new")).text,
                 QString::fromUtf8("Неизвестная ошибка."));
        QCOMPARE(StorageWatch::fullText(),
                 QString::fromUtf8("Диск заполнен: новые сообщения не удаётся сохранить на этом компьютере. "
                                   "Они остаются на сервере и придут, когда место освободится."));

        QWidget main;
        SettingsDialog settings;
        LoginWindow login;
        // Holds pointers to the three widgets above; being declared after them, it is destroyed
        // before them.
        AccountNotices notices(&main, &settings, &login);
        QStringList shown;
        {
            // The notices below open message boxes that wait for an answer, so the watch has to
            // exist before the calls. It notes each box and presses OK; the inner block confines
            // it to these two calls.
            const ModalAnswer::Watch watch = ModalAnswer::each<QMessageBox>([&shown](QMessageBox* box) {
                shown << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->button(QMessageBox::Ok)->click();
            });
            notices.pinCodeChanged(true, QString());
            notices.passwordChanged(true);
        }
        // Title and text are joined, so both are checked at once, and the list also fixes the
        // order and the number of boxes.
        QCOMPARE(shown, (QStringList{QString::fromUtf8("PIN-код: PIN-код успешно обновлён"),
                                     QString::fromUtf8("Пароль: Пароль успешно изменён")}));
        // This notice opens no box: its text goes to the label of the login window that was handed
        // to the notices.
        notices.keyGenerationFinished();
        auto* answer = login.findChild<QLabel*>(QStringLiteral("answerLabel"));
        QVERIFY(answer);
        QCOMPARE(answer->text(), QString::fromUtf8("Ключ подписи успешно создан"));

        // A second window is needed because the label of the first one now shows the notice
        // instead of its initial text.
        const LoginWindow fresh;
        QStringList tabs;
        // The type property picks the two tabs out of all elided buttons. The full text is read
        // because such a button may show a shortened one.
        for (const ElidedButton* button : fresh.findChildren<ElidedButton*>())
            if (button->property("type").toString() == QLatin1String("LoginTabButton"))
                tabs << button->fullText();
        QCOMPARE(tabs, (QStringList{QString::fromUtf8("ВХОД"), QString::fromUtf8("РЕГИСТРАЦИЯ")}));
        QCOMPARE(fresh.findChild<QLabel*>(QStringLiteral("answerLabel"))->text(),
                 QString::fromUtf8("Здесь будет ответ сервера"));

        HistoryProgressWidget sync;
        sync.setFinished(3);
        QCOMPARE(sync.findChild<QLabel*>()->text(),
                 QString::fromUtf8("Локальная история синхронизирована с сервером. Сообщений, которые нельзя прочитать "
                                   "на этом устройстве (ключ к ним для него не создавался): 3"));

        Database closed;
        MessageTable messages(closed);
        // The export refuses an empty password with an error text, and does so here on a database
        // the test has not opened.
        QCOMPARE(HistoryExport(closed, messages).exportTo(m_programFolder.filePath("h.db"), SecureBuffer()).error,
                 QString::fromUtf8("С пустым паролем история останется незашифрованной; задайте пароль"));
        Message incoming;
        // The text sits inside a script as a quoted argument, so the quotes are part of what is
        // searched for.
        QVERIFY2(MessageScripts::appendFile(incoming, QString(), QString()).contains(
                     QString::fromUtf8("'Нажмите, чтобы загрузить'")),
                 qPrintable(MessageScripts::appendFile(incoming, QString(), QString())));
    }

    // The offline refusals, in the contexts of the classes that ask them.
    void offlineRefusalsInRussian()
    {
        const Translations translations(QStringLiteral("ru"), m_programFolder.path());
        // Looks a text up under the class name, the context that tr() uses in that class. Without
        // an entry there translate() returns the English source, so a text moved to another class
        // fails the comparison.
        const auto text = [](const QMetaObject& asker, const char* source) {
            return QCoreApplication::translate(asker.className(), source);
        };
        QCOMPARE(text(ContactMenuActions::staticMetaObject,
                      "Varno is offline: the history was not deleted. Delete it once Varno is online."),
                 QString::fromUtf8("Varno не в сети: история не удалена. Удалите её, когда Varno будет в сети."));
        QCOMPARE(text(SettingsDialog::staticMetaObject,
                      "Varno is offline: the nickname was not changed. Change it once Varno is online."),
                 QString::fromUtf8("Varno не в сети: псевдоним не изменён. Измените его, когда Varno будет в сети."));
        // The same English text is asked from two classes, and each of them needs its own entry in
        // the catalogue.
        for (const QMetaObject* asker : {&MainWindow::staticMetaObject, &ContactListPage::staticMetaObject})
            QCOMPARE(text(*asker, "Varno is offline"), QString::fromUtf8("Varno не в сети"));
    }

    // Qt's own texts: from the program's folder where it has them, else the
    // system's.
    void qtTexts_data()
    {
        QTest::addColumn<bool>("besideProgram");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QStringList>("editMenu");
        QTest::newRow("from the system")
            << false << QString::fromUtf8("Отмена")
            << QString::fromUtf8("&Отменить действие|&Повторить действие|&Вырезать|&Копировать|В&ставить|Удалить|"
                                 "Выделить всё")
                   .split(QLatin1Char('|'));
        // The program's folder wins: a catalogue there without Qt's texts
        // leaves them in English.
        QTest::newRow("beside the program")
            << true << QStringLiteral("Cancel")
            << QStringLiteral("&Undo|&Redo|Cu&t|&Copy|&Paste|Delete|Select All").split(QLatin1Char('|'));
    }

    void qtTexts()
    {
        QFETCH(bool, besideProgram);
        QFETCH(QString, cancel);
        QFETCH(QStringList, editMenu);
        QTemporaryDir folder;
        if (besideProgram) {
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("translations")));
            // The program's own catalogue is copied under the names of Qt's. The files can be
            // found and loaded but hold none of Qt's texts, which gives the English row its
            // values.
            for (const char* name : {"/translations/qt_ru.qm", "/translations/qtbase_ru.qm"})
                QVERIFY(QFile::copy(QStringLiteral(":/varno_ru.qm"), folder.path() + QLatin1String(name)));
        }
        // The folder has to be filled before this line, since it is handed over here; the widgets
        // come after it for the same reason as in the other tests.
        const Translations translations(QStringLiteral("ru"), folder.path());

        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel);
        // Reads the same in both languages, so this value needs no column.
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));

        CustomTextEdit input;
        input.setPlainText(QStringLiteral("text"));
        input.selectAll();
        // The caller owns the menu that createStandardContextMenu() returns, hence the unique_ptr.
        const std::unique_ptr<QMenu> menu(input.createStandardContextMenu());
        QCOMPARE(visibleTexts(menu->actions()), editMenu);
    }
};

// The moc output is included after this line because a Q_OBJECT class defined in a source file
// needs it in the same translation unit.
VARNO_REGISTER_TEST(TestTranslations)
#include "tst_translations.moc"
