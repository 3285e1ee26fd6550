/*
 * Cuts a long list of ids, or of chat and id pairs, into slices, runs the statement once for each
 * and reports each outcome to done if one is given. A statement must treat its values as a set,
 * since padding repeats the last entry. An empty list runs nothing.
 */
#include "storage/messages/IdSlices.h"

#include "storage/database/Database.h"

#include <algorithm>

namespace {

// The smallest power of two not below n: 5 gives 8, and 256 stays 256, so padding does not exceed
// kLongest.
int paddedLength(int n)
{
    int length = 1;
    while (length < n)
        length *= 2;
    return length;
}

QString valuesRows(int n, QLatin1String row = QLatin1String("(?)"))
{
    QString rows;
    rows.reserve((row.size() + 1) * n);
    for (int i = 0; i < n; ++i) {
        if (i)
            rows += QLatin1Char(',');
        rows += row;
    }
    return rows;
}

} // namespace

void IdSlices::run(const QString& sql, const QList<quint64>& ids, const QVariantList& after, const Done& done)
{
    for (int from = 0; from < ids.size(); from += kLongest) {
        const int n = std::min(kLongest, ids.size() - from);
        const int length = paddedLength(n);
        QVariantList values;
        values.reserve(length + after.size());
        // Past the real ids the index stays on the last one: 3 ids fill 4 places as 0, 1, 2, 2.
        for (int i = 0; i < length; ++i)
            values.append(ids.at(from + std::min(i, n - 1)));
        values.append(after);
        QSqlQuery* q = m_db.runPrepared(QString(sql).replace(QLatin1String("%ids"), valuesRows(length)), values);
        if (done)
            done(ids.mid(from, n), q);
    }
}

void IdSlices::runKeys(const QString& sql, const QHash<quint32, QList<quint64>>& keys, const QVariantList& after,
                       const Done& done)
{
    QVariantList pairs;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        for (quint64 id : it.value())
            pairs << it.key() << id;
    }
    // A pair binds two values, so 128 pairs fill the 256 places of a full slice of ids.
    const int longest = kLongest / 2;
    for (int from = 0; from < pairs.size() / 2; from += longest) {
        const int n = std::min(longest, pairs.size() / 2 - from);
        const int length = paddedLength(n);
        QVariantList values;
        values.reserve(2 * length + after.size());
        for (int i = 0; i < length; ++i) {
            const int pair = from + std::min(i, n - 1);
            values << pairs.at(2 * pair) << pairs.at(2 * pair + 1);
        }
        values.append(after);
        QSqlQuery* q = m_db.runPrepared(
            QString(sql).replace(QLatin1String("%keys"), valuesRows(length, QLatin1String("(?,?)"))), values);
        if (done)
            done({}, q);
    }
}
