#pragma once

#include "core/SecureBuffer.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <vector>

class QFile;

// A local file seen through AES-256-CBC: reading gives the ciphertext of the
// plain file on disk, writing decrypts into it. The ciphertext is the whole
// file encrypted in one chain with PKCS#7 padding on the last block, however
// the reads or writes are cut, so nothing ever holds the whole file.
//
// Reading: size() is the padded ciphertext length. The last 16 bytes of a
// full request that reaches the end of the file are held back for the next
// read, so that the padded final block always fits. A read fails with "File
// was modified" once the file's size or time differs from what open() saw.
// seek() restores the chain state of the position it moves to.
//
// Writing: whole 16-byte blocks, appended; the write that reaches past the
// plain size given by setTotalSize() checks and strips the padding.
//
// The key and IV are wiped when the object goes away.
class CryptoFile : public QIODevice
{
public:
    explicit CryptoFile(const QString& path, QObject* parent = nullptr);
    ~CryptoFile() override;

    // The key and the IV that continues the chain at `position` (0: the
    // file's own IV). Both must be 32 and 16 bytes; false otherwise.
    bool setKeyAndIv(const QByteArray& key, const QByteArray& iv, qint64 position = 0);
    // The last ciphertext block produced or consumed so far (16 bytes).
    QByteArray lastIv() const;
    // The plain size of the whole file, for writing.
    void setTotalSize(qint64 size) { m_totalSize = size; }
    bool wasModified() const { return m_modified; }
    // True once a write found bad padding in the final block.
    bool hadDecryptError() const { return m_decryptError; }

    // Ciphertext length of a plain size: rounded down to 16, plus 16; 0 for 0.
    static qint64 encryptedSize(qint64 plainSize);

    bool isSequential() const override;
    bool open(OpenMode mode) override;
    void close() override;
    qint64 size() const override;
    bool seek(qint64 position) override;
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    bool fileChanged() const;
    // Encrypts from the chain's anchor up to `position` to learn its IV.
    bool ivAt(qint64 position, unsigned char* iv);

    QFile* m_file;
    QString m_path;
    qint64 m_sizeAtOpen = 0;
    qint64 m_modifiedAtOpen = 0;
    qint64 m_totalSize = 0;
    SecureBuffer m_iv;
    SecureBuffer m_key;
    // The IV known to continue the chain at m_anchorPosition.
    SecureBuffer m_anchorIv;
    qint64 m_anchorPosition = 0;
    // Decrypted bytes of the current write.
    std::vector<unsigned char> m_plain;
    bool m_modified = false;
    bool m_decryptError = false;
};
