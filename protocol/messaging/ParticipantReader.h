#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class ContactTable;
class User;

// Applies participant records to `User` objects with the key rules:
//  - a device key is accepted only with a valid Ed25519 signature by its
//    owner's signing key over the UTF-8 bytes of its PEM text;
//  - a contact is trusted only by a valid trust signature of the own signing
//    key over the contact's 32-byte signing key, and only for that key: a
//    new signing key without a valid trust signature ends the trust;
//  - the built-in account (id 1 with the built-in key) is to be trusted by
//    the caller (the read functions return true then).
// It stores and sets the live user in one step, also inside a burst of
// pushes, without waiting for the commit: keys and trust must hold at once
// (a message sent or a chat key wrapped before the commit goes to the
// devices the server lists now, never to a removed one). Storage keeps them
// as a copy of what the server lists: a write lost with a failed commit is
// brought again by the next contact list (the key hashes it is asked with
// come from storage), and a trust ended only in memory ends again when the
// changed signing key is read again.
class ParticipantReader
{
public:
    explicit ParticipantReader(ContactTable* contacts = nullptr);

    static QString defaultBuiltInKey();
    void setBuiltInKey(const QString& hex) { m_builtInKey = hex; }
    QString builtInKey() const { return m_builtInKey; }

    // The contact-list reader: replaces the user's device keys by the verified
    // ones and hands them with the hash input to storage. True: call trustUser(1).
    bool readContact(QJsonObject record, User& user);
    // The reader for the participants of one chat reply: an empty record
    // changes nothing; verified keys are added to the known ones.
    bool readChatParticipant(const QJsonObject& record, User& user);

    // Rule T with the given trust signature; true when it held.
    bool applyTrustSignature(User& user, const QString& signatureBase64);
    // A signing key from the server: a changed key ends the trust given to
    // the old one, also in storage.
    void applySigningKey(User& user, const QString& keyHex);

    // The device-key hash input of the last readContact.
    QByteArray lastHashInput() const { return m_hashInput; }

private:
    bool needsBuiltInTrust(const User& user, const QString& keyText) const;
    static QString signerKey(const User& user);

    ContactTable* m_contacts;
    QString m_builtInKey;
    QByteArray m_hashInput;
};
