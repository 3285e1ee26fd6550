#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// A restart asked for while the program runs (a new language or scaling): the
// new copy is started only at the very end of the process, once the settings
// are saved and the single-instance guard is released, so that it neither
// knocks at this copy and leaves nor runs beside it.
class RestartAfterExit : public QObject
{
    Q_OBJECT
public:
    RestartAfterExit(const QString& program, const QStringList& arguments, QObject* parent = nullptr);

    bool isRequested() const { return m_requested; }
    // Starts the new copy when one was asked for; true when it started or
    // none was asked for.
    bool launchIfRequested();

public slots:
    void request();

signals:
    void requested();

private:
    QString m_program;
    QStringList m_arguments;
    bool m_requested = false;
};
