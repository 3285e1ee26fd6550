/*
 * Drives the Python protocol server for the tests: start() turns the settings into command-line
 * options, and after that the methods either send a JSON command or read the records the server
 * has reported. Requests and replies are found by event name and action. The inject methods all go
 * through fault(), while account() and derive() send a command and pick their answer from the
 * records it adds.
 */
#include "tests/support/VarnoServer.h"

#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"

namespace {
const QString kAction = QStringLiteral("action");
// Argon2 with 512 MiB takes seconds on the server side as well, and minutes
// on a loaded machine: the derivations get more than a single event.
const int kDeriveTimeoutMs = 3 * TestWait::kEvent;
}

VarnoServer::VarnoServer(QObject* parent)
    : LoopbackServer(parent)
{
}

bool VarnoServer::start(const TestPki& pki, const QString& name, quint16 port, const QString& stateFile)
{
    // The masking and deflate settings are read here alone, so changing them later has no effect
    // on a server already running.
    QStringList arguments{QStringLiteral("--cert"), pki.certificatePath(name), QStringLiteral("--key"),
                          pki.keyPath(name), QStringLiteral("--port"), QString::number(port)};
    if (!stateFile.isEmpty())
        arguments << QStringLiteral("--state-file") << stateFile;
    if (m_secretsMasked)
        arguments << QStringLiteral("--mask-secrets");
    if (!m_deflate)
        arguments << QStringLiteral("--no-deflate");
    return ScriptProcess::start(QStringLiteral("varno_server.py"), arguments);
}

QList<QJsonObject> VarnoServer::members(const QString& event, const QString& action) const
{
    QList<QJsonObject> found;
    // The JSON object lies in the record under a key named like the event: a "request" record
    // holds its action beside a "request" member. Only that inner object is returned, and an empty
    // action matches every record of the event.
    for (const QJsonObject& record : records(event))
        if (action.isEmpty() || record.value(kAction).toString() == action)
            found.append(record.value(event).toObject());
    return found;
}

QList<QJsonObject> VarnoServer::requests(const QString& action) const
{
    return members(QStringLiteral("request"), action);
}

QList<QJsonObject> VarnoServer::replies(const QString& action) const
{
    return members(QStringLiteral("reply"), action);
}

QJsonObject VarnoServer::waitForNth(const QString& event, const QString& action, int index, int timeoutMs)
{
    // The result of the wait is not needed, since the list is read again below and a time-out
    // shows as too short a list. Records from before the call count too: after one sign-in
    // request, index 0 returns at once and index 1 waits for the next.
    TestNet::waitUntil([&] { return members(event, action).size() > index; }, timeoutMs);
    const QList<QJsonObject> found = members(event, action);
    return found.size() > index ? found.at(index) : QJsonObject();
}

QJsonObject VarnoServer::waitForRequest(const QString& action, int index, int timeoutMs)
{
    return waitForNth(QStringLiteral("request"), action, index, timeoutMs);
}

QJsonObject VarnoServer::waitForReply(const QString& action, int index, int timeoutMs)
{
    return waitForNth(QStringLiteral("reply"), action, index, timeoutMs);
}

bool VarnoServer::fault(const QString& action, const QString& kind, QJsonObject fields, int skip, int count)
{
    // These members are inserted last and replace any of the same name in the caller's fields, so
    // the action, skip and count given as arguments win. With skip 1 and count 2 the first request
    // passes and the second and third get the fault.
    fields.insert(QStringLiteral("cmd"), QStringLiteral("fault"));
    fields.insert(kAction, action);
    fields.insert(QStringLiteral("kind"), kind);
    fields.insert(QStringLiteral("skip"), skip);
    fields.insert(QStringLiteral("count"), count);
    return command(fields);
}

bool VarnoServer::injectError(const QString& action, const QString& type, const QJsonObject& extra, int skip,
                              int count)
{
    // The extra members lie at the top level of the command, beside its own, so a name such as
    // "kind" or "count" cannot be passed through here.
    QJsonObject fields = extra;
    fields.insert(QStringLiteral("type"), type);
    return fault(action, QStringLiteral("error"), fields, skip, count);
}

bool VarnoServer::injectOverride(const QString& action, const QJsonObject& fields, int skip, int count)
{
    // Nested under "fields", so a reply member called "action" or "count" does not collide with
    // the command's own.
    return fault(action, QStringLiteral("override"), {{QStringLiteral("fields"), fields}}, skip, count);
}

bool VarnoServer::injectRaw(const QString& action, const QJsonObject& reply, int skip, int count)
{
    return fault(action, QStringLiteral("raw"), {{QStringLiteral("reply"), reply}}, skip, count);
}

bool VarnoServer::injectMalformed(const QString& action, int skip, int count)
{
    return fault(action, QStringLiteral("malformed"), {}, skip, count);
}

bool VarnoServer::injectSilence(const QString& action, int skip, int count)
{
    return fault(action, QStringLiteral("silent"), {}, skip, count);
}

bool VarnoServer::injectCut(const QString& action, bool processed, int skip, int count)
{
    return fault(action, QStringLiteral("cut"), {{QStringLiteral("processed"), processed}}, skip, count);
}

bool VarnoServer::clearFaults()
{
    return command({{QStringLiteral("cmd"), QStringLiteral("clear_faults")}});
}

QJsonObject VarnoServer::account(const QString& login)
{
    // Earlier answers stay in the records. Counting them first tells a new answer from an old one,
    // perhaps for another login: with 2 before, only a third is accepted. The login is not
    // compared, so one query must end before the next begins.
    const int before = count(QStringLiteral("account"));
    if (!command({{QStringLiteral("cmd"), QStringLiteral("account")}, {QStringLiteral("login"), login}}))
        return {};
    const QList<QJsonObject> answers = records(QStringLiteral("account"));
    if (answers.size() <= before || !answers.last().value(QStringLiteral("found")).toBool())
        return {};
    return answers.last();
}

VarnoServer::Derived VarnoServer::derive(const QString& login, const QString& password, bool withSigningKey)
{
    const int before = count(QStringLiteral("derived"));
    // Waits up to three times kEvent, 360 seconds at a time factor of 1. When the command fails or
    // adds no record, both strings come back empty.
    if (!command({{QStringLiteral("cmd"), QStringLiteral("derive")},
                  {QStringLiteral("login"), login},
                  {QStringLiteral("password"), password},
                  {QStringLiteral("signing_key"), withSigningKey}},
                 kDeriveTimeoutMs))
        return {};
    const QList<QJsonObject> answers = records(QStringLiteral("derived"));
    if (answers.size() <= before)
        return {};
    return {answers.last().value(QStringLiteral("passkey")).toString(),
            answers.last().value(QStringLiteral("signing_key")).toString()};
}

bool VarnoServer::addAccount(const QString& login, const QString& password, quint32 userId, const QString& guid,
                             bool newDevicesAllowed)
{
    QJsonObject c{{QStringLiteral("cmd"), QStringLiteral("add_account")},
                  {QStringLiteral("login"), login},
                  {QStringLiteral("password"), password},
                  {QStringLiteral("new_devices_allowed"), newDevicesAllowed}};
    // Id 0 is left out of the command, which lets the server choose. The cast to qint64 keeps ids
    // above 2147483647 positive, where an int would turn them negative.
    if (userId)
        c.insert(QStringLiteral("user_id"), qint64(userId));
    if (!guid.isEmpty())
        c.insert(QStringLiteral("guid"), guid);
    // The server derives the passkey from the password before it answers, hence the long limit
    // here too.
    return command(c, kDeriveTimeoutMs);
}

bool VarnoServer::setAccount(const QString& login, const QJsonObject& fields)
{
    // The command name and login go in after the caller's fields, so those cannot redirect the
    // change to another account.
    QJsonObject c = fields;
    c.insert(QStringLiteral("cmd"), QStringLiteral("set_account"));
    c.insert(QStringLiteral("login"), login);
    return command(c);
}

bool VarnoServer::setNextUserId(quint32 id)
{
    return command({{QStringLiteral("cmd"), QStringLiteral("next_user_id")}, {QStringLiteral("value"), qint64(id)}});
}
