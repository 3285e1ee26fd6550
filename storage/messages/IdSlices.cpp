#include "storage/messages/IdSlices.h"

#include "storage/database/Database.h"

#include <algorithm>

namespace {

int paddedLength(int n)
{
    int length = 1;
    while (length < n)
        length *= 2;
    return length;
}

QString valuesRows(int n)
{
    QString rows;
    rows.reserve(4 * n);
    for (int i = 0; i < n; ++i)
        rows += i ? QLatin1String(",(?)") : QLatin1String("(?)");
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
        for (int i = 0; i < length; ++i)
            values.append(ids.at(from + std::min(i, n - 1)));
        values.append(after);
        QSqlQuery* q = m_db.runPrepared(QString(sql).replace(QLatin1String("%ids"), valuesRows(length)), values);
        if (done)
            done(ids.mid(from, n), q);
    }
}
