/*
 * Runs ChatSearch with a real SearchWidget, while the page and the chat behind it are callbacks
 * that write their calls into one string log. A test starts a search, plays the chat's answer
 * itself through onSearchFinished or onDateSearchFinished, and compares the drained log with the
 * exact sequence it expects. The fake, the bar and the search are set up anew for each test, so no
 * state passes from one to the next. The callbacks hold the address of the fake, so it has to
 * outlive the search that uses them.
 */
#include "ui/chat/ChatSearch.h"
#include "ui/chat/SearchWidget.h"

#include "tests/support/TestRegistry.h"

#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
// A page and a chat that record what the search does to them.
struct Fake
{
    QStringList pageTexts;          // texts the page holds
    QStringList log;
    quint64 smallest = 0;
    quint64 largest = 0;
    quint64 newest = 0;
    bool searching = false;

    ChatSearch::Page page()
    {
        ChatSearch::Page p;
        // A text is found only if it equals a whole entry: with "on the page" held, "page" is a
        // miss. An empty text is logged like any other and reports no match.
        p.find = [this](const QString& text, bool up) {
            log << QStringLiteral("find %1 %2").arg(text, up ? "up" : "down");
            return !text.isEmpty() && pageTexts.contains(text);
        };
        p.run = [this](const QString& s) { log << s; };
        p.loading = [this](bool on) { log << QStringLiteral("loading %1").arg(on); };
        p.clear = [this] { log << QStringLiteral("clear"); };
        p.reload = [this] { log << QStringLiteral("reload"); };
        p.setHistory = [this](const ChatSearch::History& m, bool) {
            QStringList ids;
            // The ids are logged in the order they are handed over, so a wrong order fails a test
            // as much as a wrong message does.
            for (const auto& message : m)
                ids << QString::number(message->getId());
            log << QStringLiteral("history ") + ids.join(',');
        };
        p.smallestServerId = [this] { return smallest; };
        p.largestServerId = [this] { return largest; };
        p.pageAbove = [this](quint64 anchor) { log << QStringLiteral("page above %1").arg(anchor); };
        return p;
    }

    ChatSearch::Source source()
    {
        ChatSearch::Source s;
        s.isSearching = [this] { return searching; };
        s.stopSearch = [this] { log << QStringLiteral("stop"); searching = false; };
        s.lastMessageId = [this] { return newest; };
        // Only startSearch raises the flag and only stopSearch lowers it. An answer does not, so
        // tests lower it by hand before they deliver one.
        s.startSearch = [this](const QString& text, quint64 anchor) {
            searching = true;
            log << QStringLiteral("start %1 %2").arg(text).arg(anchor);
        };
        s.startSearchToDate = [this](const QDate& date) { log << QStringLiteral("date ") + date.toString(Qt::ISODate); };
        return s;
    }

    QStringList take()
    {
        // The "loading" entries are dropped, so the expected lists need not name them. Clearing
        // the log makes the next call return only what happened since this one.
        const QStringList taken = log.filter(QRegularExpression("^(?!loading)"));
        log.clear();
        return taken;
    }
};

QList<QSharedPointer<Message>> messages(std::initializer_list<quint64> ids)
{
    QList<QSharedPointer<Message>> list;
    for (quint64 id : ids)
        list << QSharedPointer<Message>::create(id);
    return list;
}

// The mark is a dynamic property of the line edit. As long as it is unset, property() gives an
// invalid QVariant, which reads as false.
bool errorShown(SearchWidget& bar) { return bar.edit()->property("error").toBool(); }
} // namespace

class TestChatSearch : public QObject
{
    Q_OBJECT

    Fake m_fake;
    SearchWidget* m_bar = nullptr;
    ChatSearch* m_search = nullptr;

private slots:
    void init()
    {
        // Assigning into the member keeps its address, which the callbacks made below capture.
        m_fake = Fake();
        m_fake.pageTexts = QStringList{QStringLiteral("on the page")};
        // The page reaches from 100 to 200 and the chat's newest message is 200 too, so by default
        // the page lacks nothing. Tests change one of these numbers to make it outdated.
        m_fake.smallest = 100;
        m_fake.largest = 200;
        m_fake.newest = 200;
        m_bar = new SearchWidget;
        m_search = new ChatSearch(m_bar, m_fake.page(), m_bar);
        m_search->setHistorySource(m_fake.source());
    }

    void cleanup() { delete m_bar; }

    void barSignals()
    {
        QSignalSpy searches(m_bar, &SearchWidget::search);
        QSignalSpy closed(m_bar, &SearchWidget::closed);
        m_bar->show();
        QTest::keyClicks(m_bar->edit(), QStringLiteral("abc"));
        // Typing alone must not search; only Return, the buttons and emptying the line do.
        QCOMPARE(searches.count(), 0);
        QTest::keyClick(m_bar->edit(), Qt::Key_Return);
        m_bar->downButton()->click();
        m_bar->edit()->selectAll();
        QTest::keyClick(m_bar->edit(), Qt::Key_Delete);
        QCOMPARE(searches.count(), 3);
        QCOMPARE(searches.at(0), (QList<QVariant>{"abc", true, qlonglong(0)}));
        QCOMPARE(searches.at(1), (QList<QVariant>{"abc", false, qlonglong(0)}));
        // An emptied line searches in the last button's direction, which clears the highlight.
        QCOMPARE(searches.at(2), (QList<QVariant>{"", false, qlonglong(0)}));
        m_bar->setNotFound(true);
        QVERIFY(errorShown(*m_bar));
        QTest::keyClicks(m_bar->edit(), QStringLiteral("x"));
        QVERIFY(!errorShown(*m_bar));
        QTest::keyClick(m_bar->edit(), Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QVERIFY(m_bar->edit()->text().isEmpty());
        QVERIFY(!m_bar->isVisible());
    }

    void textOnThePageAsksNothing()
    {
        m_search->doLocalSearch(QStringLiteral("on the page"), true);
        QCOMPARE(m_fake.take(), QStringList{"find on the page up"});
        QVERIFY(!m_search->isPending());
    }

    void historyHitReloadsAndSelects()
    {
        m_search->doLocalSearch(QStringLiteral("old"), true);
        // The page is tried first. Only its miss asks the chat, anchored at the smallest id the
        // page holds, 100.
        QCOMPARE(m_fake.take(), (QStringList{"find old up", "start old 100"}));
        // Nothing more while the answer is out, whatever is typed.
        m_search->doLocalSearch(QStringLiteral("other"), true);
        QCOMPARE(m_fake.take(), QStringList());
        m_fake.searching = false;
        m_search->onSearchFinished(42, messages({7, 8, 9}));
        // The last message of the answer, 9, goes alone onto the cleared page, so the repeated
        // find can only land in it. It is selected before 8 joins it and the page above is asked
        // for.
        QCOMPARE(m_fake.take(), (QStringList{"clear", "setSearchMode(true);", "history 9", "find old up",
                                             "selectMessage(9);", "history 8,9", "page above 100"}));
        QVERIFY(m_search->isSearchMode());
        // The page now ends at 150 while the chat's newest message is 200, so closing has to
        // reload it.
        m_fake.largest = 150;
        m_search->searchClosed();
        QCOMPARE(m_fake.take(), (QStringList{"setSearchMode(false);", "reload"}));
    }

    void sameTextWhileChatSearchesDoesNothing()
    {
        m_search->doLocalSearch(QStringLiteral("on the page"), true);
        m_fake.take();
        // Raised by hand, because the hit on the page started no chat search.
        m_fake.searching = true;
        m_search->doLocalSearch(QStringLiteral("on the page"), true);
        QCOMPARE(m_fake.take(), QStringList());
        m_search->doLocalSearch(QStringLiteral("new"), false);
        // The order matters: the running search is stopped and the old highlight cleared by an
        // empty find before the new text is tried. The anchor is the smallest id, 100, for a
        // downward search too.
        QCOMPARE(m_fake.take(), (QStringList{"stop", "find  down", "find new down", "start new 100"}));
    }

    void nothingFoundMarksTheLine()
    {
        m_search->doLocalSearch(QStringLiteral("nowhere"), true);
        m_fake.take();
        m_fake.searching = false;
        m_search->onSearchFinished(0, {});
        QVERIFY(errorShown(*m_bar));
        QVERIFY(!m_search->isSearchMode());
        QCOMPARE(m_fake.take(), QStringList{"find  up"});
    }

    void newerMessagesReloadBeforeTheNextSearch()
    {
        // The newest message, 300, lies beyond the page's largest id, 200.
        m_fake.newest = 300;
        m_search->doLocalSearch(QStringLiteral("nowhere"), true);
        m_fake.searching = false;
        m_search->onSearchFinished(0, {});
        m_fake.take();
        m_search->doLocalSearch(QStringLiteral("nowhere"), true);
        QCOMPARE(m_fake.take(), QStringList{"reload"});
        // The fake's numbers have not changed, yet the same call now searches instead of reloading
        // again, so the reload cannot repeat endlessly.
        m_search->doLocalSearch(QStringLiteral("nowhere"), true);
        QCOMPARE(m_fake.take(), (QStringList{"find nowhere up", "start nowhere 100"}));
    }

    void lostReplyFreesTheSearch()
    {
        // No answer is delivered in this test; the search has to give up by itself after 50 ms.
        m_search->setReplyTimeout(50);
        m_search->doLocalSearch(QStringLiteral("old"), true);
        QVERIFY(m_search->isPending());
        QTRY_VERIFY_WITH_TIMEOUT(!m_search->isPending(), TestWait::kEvent);
        QVERIFY(errorShown(*m_bar));
        m_fake.take();
        m_search->doLocalSearch(QStringLiteral("again"), true);
        QCOMPARE(m_fake.take(), (QStringList{"find again up", "start again 100"}));
    }

    void dateSearch_data()
    {
        QTest::addColumn<int>("found");
        QTest::addColumn<QStringList>("page");
        QTest::newRow("messages") << 2 << QStringList{"clear", "setSearchMode(true);", "history 1,2"};
        QTest::newRow("none leaves the page") << 0 << QStringList();
    }

    void dateSearch()
    {
        QFETCH(int, found);
        QFETCH(QStringList, page);
        emit m_bar->dateSearch(QDate(2026, 1, 5));
        QCOMPARE(m_fake.take(), QStringList{"date 2026-01-05"});
        // A second date is ignored while the first is still unanswered.
        m_search->doDateSearch(QDate(2026, 1, 6));
        QCOMPARE(m_fake.take(), QStringList());
        m_search->onDateSearchFinished(found ? messages({1, 2}) : QList<QSharedPointer<Message>>());
        QCOMPARE(m_fake.take(), page);
        QVERIFY(!m_search->isPending());
    }

    // Both style sheets draw the field's border red while nothing is found.
    void notFoundDrawsARedBorder_data()
    {
        QTest::addColumn<QString>("styleSheet");
        QTest::newRow("light") << ":/qss/mainstyle.css";
        QTest::newRow("dark") << ":/qss/mainstyle_dark.css";
    }

    void notFoundDrawsARedBorder()
    {
        QFETCH(QString, styleSheet);
        QFile sheet(styleSheet);
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        m_bar->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        m_bar->resize(400, 40);
        m_bar->show();
        const auto borderIsRed = [this] {
            QLineEdit* edit = m_bar->edit();
            const QImage shot = edit->grab().toImage();
            // The middle of the top row lies on the border and away from the corners. The limits
            // ask for red, not just a bright colour: a grey of 200, 200, 200 passes the first and
            // fails the other two.
            const QColor c = shot.pixelColor(shot.width() / 2, 0);
            return c.red() > 180 && c.green() < 130 && c.blue() < 130;
        };
        QVERIFY(!borderIsRed());
        m_bar->setNotFound(true);
        QVERIFY(borderIsRed());
        m_bar->setNotFound(false);
        QVERIFY(!borderIsRed());
    }
};

VARNO_REGISTER_TEST(TestChatSearch)
#include "tst_chatsearch.moc"
