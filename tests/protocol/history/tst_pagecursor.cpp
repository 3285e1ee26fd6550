/*
 * Plays a history server in memory and walks a PageCursor against it. For each round next() fills
 * in a page, answer() picks the ids that page would bring from the held ones, and advance()
 * reports how many came, with their lowest and highest id, before next() is asked again. One test
 * compares the ids gathered and the number of pages, the other the amounts asked for. Both loops
 * are bounded near 50 rounds, so a cursor that never finishes fails its row instead of hanging.
 */
#include "protocol/history/PageCursor.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

#include <algorithm>
#include <set>

namespace {

using IdList = QList<quint64>;

// The ids a server holding `held` answers to one page, nearest to the anchor first.
IdList answer(const IdList& held, const HistoryRequest& page)
{
    const quint64 anchor = quint64(page.relativeTo);
    // 0 means no bound, which is why the test below lets `!bound` through.
    const quint64 bound = quint64(page.boundedBy);
    IdList ids;
    for (quint64 id : held) {
        // The bound itself is part of the range, the anchor only when the page is inclusive: above
        // 10, exclusive, bound 7 gives 9, 8, 7.
        const bool side = page.above ? (id < anchor || (page.inclusive && id == anchor)) && (!bound || id >= bound)
                                     : (id > anchor || (page.inclusive && id == anchor)) && (!bound || id <= bound);
        if (side)
            ids.append(id);
    }
    // Ordered before the cut, so that the amount keeps the ids nearest to the anchor whatever the
    // order of `held`.
    std::sort(ids.begin(), ids.end());
    if (page.above)
        std::reverse(ids.begin(), ids.end());
    return ids.mid(0, int(page.amount));
}

HistoryRequest request(bool above, qint64 anchor, bool inclusive, qint64 bound, qint64 amount)
{
    HistoryRequest hr;
    hr.above = above;
    hr.relativeTo = anchor;
    hr.inclusive = inclusive;
    hr.boundedBy = bound;
    hr.amount = amount;
    hr.newerFirst = above;
    return hr;
}

IdList range(quint64 first, quint64 last)
{
    IdList ids;
    for (quint64 id = first; id <= last; ++id)
        ids.append(id);
    return ids;
}

} // namespace

// One history request walked through pages: no page larger than the cap,
// none that reaches a skipped id, and together they bring what the request
// alone would have brought, less the skipped ids.
class TestPageCursor : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this first and then the test once per row; names and types of the columns must
    // match the QFETCH lines there.
    void walksThroughPages_data()
    {
        QTest::addColumn<IdList>("held");
        QTest::addColumn<HistoryRequest>("hr");
        QTest::addColumn<IdList>("skipped");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<IdList>("expected");
        QTest::addColumn<int>("pages");

        const IdList ten = range(1, 10);
        QTest::newRow("nothing limits: the request as it is") << ten << request(true, 10, true, 1, 5) << IdList{}
                                                               << qint64(0) << IdList{10, 9, 8, 7, 6} << 1;
        // Five ids at two a page: 2 + 2 + 1.
        QTest::newRow("a cap splits the amount") << ten << request(true, 10, true, 1, 5) << IdList{} << qint64(2)
                                                 << IdList{10, 9, 8, 7, 6} << 3;
        // A skipped id does not use up the amount: 10, 9, then 7, 6, 5 still make five.
        QTest::newRow("a skipped id inside") << ten << request(true, 10, true, 1, 5) << IdList{8} << qint64(0)
                                             << IdList{10, 9, 7, 6, 5} << 2;
        QTest::newRow("the anchor skipped") << ten << request(true, 10, true, 0, 3) << IdList{10} << qint64(0)
                                            << IdList{9, 8, 7} << 1;
        QTest::newRow("an exclusive anchor without bound (search)")
            << ten << request(true, 10, false, 0, 4) << IdList{7} << qint64(0) << IdList{9, 8, 6, 5} << 2;
        // Walks upwards and ends at the bound, far below the amount of 300: 3, 4, then 6, 7, then
        // 8.
        QTest::newRow("newer messages, older first, capped around a skipped id")
            << ten << request(false, 3, true, 8, 300) << IdList{5} << qint64(2) << IdList{3, 4, 6, 7, 8} << 3;
        // The second page brings just id 2, less than the cap of 2; no third page may follow for
        // the ids left down to 1.
        QTest::newRow("ids far apart end the walk") << IdList{2, 50, 51} << request(true, 60, true, 1, 50)
                                                    << IdList{} << qint64(2) << IdList{51, 50, 2} << 2;
        // Anchor and bound are both the skipped id, so the first next() must already return false.
        QTest::newRow("the only id skipped: no page") << IdList{4} << request(true, 4, true, 4, 1) << IdList{4}
                                                      << qint64(1) << IdList{} << 0;
        // No empty page may be spent between 7 and 6: eight ids, eight pages.
        QTest::newRow("skipped ids side by side, one a page")
            << ten << request(true, 10, true, 1, 10) << IdList{6, 7} << qint64(1) << IdList{10, 9, 8, 5, 4, 3, 2, 1}
            << 8;
    }
    void walksThroughPages()
    {
        QFETCH(IdList, held);
        QFETCH(HistoryRequest, hr);
        QFETCH(IdList, skipped);
        QFETCH(qint64, cap);
        QFETCH(IdList, expected);
        QFETCH(int, pages);

        const std::set<quint64> skip(skipped.cbegin(), skipped.cend());
        PageCursor cursor(hr);
        IdList got;
        int sent = 0;
        HistoryRequest page;
        while (cursor.next(skip, cap, page)) {
            QVERIFY2(++sent <= 50, "the walk does not end");
            // Holds for the first row alone: with nothing to split or skip, the anchor must go out
            // unchanged.
            if (sent == 1 && pages == 1 && cap == 0 && skipped.isEmpty())
                QCOMPARE(page.relativeTo, hr.relativeTo);
            QVERIFY(cap == 0 || page.amount <= cap);
            const IdList ids = answer(held, page);
            for (quint64 id : ids) {
                // `held` still contains the skipped ids, so a page whose range covers one gets it
                // back here.
                QVERIFY2(!skip.count(id), qPrintable(QStringLiteral("a page reached the skipped id %1").arg(id)));
                // Compared before advance(), while the cursor still stands at the page just
                // answered.
                QVERIFY(id >= cursor.pageLow() && id <= cursor.pageHigh());
            }
            got += ids;
            // An empty answer is reported as 0 and 0, since min_element would return the end
            // iterator, which must not be dereferenced.
            const quint64 low = ids.isEmpty() ? 0 : *std::min_element(ids.cbegin(), ids.cend());
            const quint64 high = ids.isEmpty() ? 0 : *std::max_element(ids.cbegin(), ids.cend());
            cursor.advance(ids.size(), low, high);
        }
        // Compares the order too, so pages must follow one another away from the anchor.
        QCOMPARE(got, expected);
        QCOMPARE(sent, pages);
    }

    // A page asks for no more than the ids of its range: a page refused for
    // its size then shrinks from the size of its gap (4, 2, 1), not from the
    // request's amount (50, 25, 12, 6, 3, 1).
    void aPageAsksNoMoreThanItsRangeHolds_data()
    {
        QTest::addColumn<IdList>("held");
        QTest::addColumn<HistoryRequest>("hr");
        QTest::addColumn<IdList>("skipped");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QList<qint64>>("amounts");
        const IdList ten = range(1, 10);
        QTest::newRow("newest four of a gap of four") << ten << request(true, 10, true, 7, 50) << IdList{}
                                                      << qint64(0) << QList<qint64>{4};
        QTest::newRow("an exclusive anchor") << ten << request(true, 10, false, 7, 50) << IdList{} << qint64(0)
                                             << QList<qint64>{3};
        QTest::newRow("newer ones up to a bound") << ten << request(false, 3, true, 5, 300) << IdList{}
                                                  << qint64(0) << QList<qint64>{3};
        // The second page is full and 46 of the amount remain, yet the walk ends, as 7 was the
        // bound.
        QTest::newRow("a cap smaller than the gap") << ten << request(true, 10, true, 7, 50) << IdList{}
                                                    << qint64(2) << QList<qint64>{2, 2};
        QTest::newRow("each side of a skipped id") << ten << request(true, 10, true, 5, 50) << IdList{8}
                                                   << qint64(0) << QList<qint64>{2, 3};
        // Without a bound the range going down still ends at id 1, so 3, 2, 1 make three.
        QTest::newRow("down to the first id") << ten << request(true, 3, true, 0, 50) << IdList{} << qint64(0)
                                              << QList<qint64>{3};
        // Going up without a bound nothing limits the range, so the whole 40 is asked; the eight
        // ids that come end the walk.
        QTest::newRow("newer ones without a bound") << ten << request(false, 3, true, 0, 40) << IdList{}
                                                    << qint64(0) << QList<qint64>{40};
    }
    void aPageAsksNoMoreThanItsRangeHolds()
    {
        QFETCH(IdList, held);
        QFETCH(HistoryRequest, hr);
        QFETCH(IdList, skipped);
        QFETCH(qint64, cap);
        QFETCH(QList<qint64>, amounts);
        const std::set<quint64> skip(skipped.cbegin(), skipped.cend());
        PageCursor cursor(hr);
        QList<qint64> asked;
        HistoryRequest page;
        // An endless walk stops at 50 entries, and the comparison below then fails on the length.
        while (cursor.next(skip, cap, page) && asked.size() < 50) {
            asked.append(page.amount);
            const IdList ids = answer(held, page);
            const quint64 low = ids.isEmpty() ? 0 : *std::min_element(ids.cbegin(), ids.cend());
            const quint64 high = ids.isEmpty() ? 0 : *std::max_element(ids.cbegin(), ids.cend());
            cursor.advance(ids.size(), low, high);
        }
        QCOMPARE(asked, amounts);
    }
};

VARNO_REGISTER_TEST(TestPageCursor)
#include "tst_pagecursor.moc"
