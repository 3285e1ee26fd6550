#pragma once

#include <QByteArray>
#include <QSqlRecord>
#include <QSqlResult>
#include <QString>
#include <QVector>

struct sqlite3_stmt;
class SqlCipherDriver;

// One statement of a SqlCipherDriver connection. Rows are stepped straight
// from SQLite; moving backwards re-runs the statement. Values bound to the
// statement are kept alive here until it is run again or finalized, so the
// library reads them in place.
class SqlCipherResult : public QSqlResult
{
public:
    explicit SqlCipherResult(const SqlCipherDriver* driver);
    ~SqlCipherResult() override;

    // Releases the compiled statement (also called by the driver on close).
    void finalize();

protected:
    bool prepare(const QString& query) override;
    bool exec() override;
    bool reset(const QString& query) override;
    bool fetch(int index) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    QVariant data(int column) override;
    bool isNull(int column) override;
    int size() override;
    int numRowsAffected() override;
    QVariant lastInsertId() const override;
    QSqlRecord record() const override;
    QVariant handle() const override;
    void detachFromResultSet() override;

private:
    enum class Step { Row, Done, Failed };

    const SqlCipherDriver* sqlDriver() const;
    bool bindAll();
    Step step();
    bool rewind();
    void fail(const QString& text, int type, int resultCode);

    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql;               // text m_stmt was compiled from
    bool m_rowPending = false;   // exec() already stepped onto row 0
    bool m_done = false;         // no more rows until the next exec()
    int m_changes = 0;
    qint64 m_lastInsertId = 0;
    QSqlRecord m_record;
    QVector<QString> m_boundTexts;
    QVector<QByteArray> m_boundBlobs;
};
