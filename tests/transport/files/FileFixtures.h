#pragma once

#include <QByteArray>
#include <QString>

// Plain files, keys and the reference encryption the file tests compare with.
namespace FileFixtures {

// n bytes drawn from a seeded generator (the same n and seed give the same bytes).
QByteArray randomBytes(qint64 n, quint32 seed);
// Writes a file of n such bytes; false when it cannot.
bool writeRandomFile(const QString& path, qint64 n, quint32 seed);
QByteArray readFile(const QString& path);
bool sameFiles(const QString& a, const QString& b);
// Fresh random key (32 bytes) and IV (16 bytes).
QByteArray newKey();
QByteArray newIv();
// One-shot AES-256-CBC with PKCS#7 padding of the whole buffer.
QByteArray encryptWhole(const QByteArray& plain, const QByteArray& key, const QByteArray& iv);
// `openssl enc -d -aes-256-cbc -K -iv` of a file into another; false when openssl fails.
bool opensslDecrypt(const QString& in, const QString& out, const QByteArray& key, const QByteArray& iv);

} // namespace FileFixtures
