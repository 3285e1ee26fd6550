#pragma once

#include "core/Singleton.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Start-up face of the storage service (the database itself comes with the storage work).
class SQLiteManager : public QObject, public Singleton<SQLiteManager>
{
    Q_OBJECT
public:
    explicit SQLiteManager(QObject* parent = nullptr) : QObject(parent) {}

public slots:
    void init() {}
    void setGuid(const QByteArray& guid) { m_guid = guid; }
    void writeDebugLog(const QByteArray&) {}
    void importHistory(const QString&, const QString&) {}
    void exportHistory(const QString&, const QString&) {}

private:
    QByteArray m_guid;
};
