#include "transport/files/CryptoFile.h"

#include "core/Crypto.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cstring>
#include <vector>

namespace {

constexpr qint64 kBlock = kAesBlockSize;
// Chunk of the look-ahead encryption that finds the IV of a seek target.
constexpr qint64 kSeekChunk = 64 * 1024;

struct FileStamp
{
    qint64 size = 0;
    qint64 modified = 0;
};

FileStamp stampOf(const QString& path)
{
    const QFileInfo info(path);
    return {info.size(), info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch()};
}

} // namespace

CryptoFile::CryptoFile(const QString& path, QObject* parent)
    : QIODevice(parent)
    , m_file(new QFile(path, this))
    , m_path(path)
    , m_iv(kAesIvSize)
    , m_key(kAesKeySize)
    , m_anchorIv(kAesIvSize)
{
}

CryptoFile::~CryptoFile()
{
    // The buffers wipe themselves; the file closes with its parent.
    if (isOpen())
        close();
}

qint64 CryptoFile::encryptedSize(qint64 plainSize)
{
    return plainSize <= 0 ? 0 : plainSize - plainSize % kBlock + kBlock;
}

bool CryptoFile::setKeyAndIv(const QByteArray& key, const QByteArray& iv, qint64 position)
{
    if (key.size() != kAesKeySize || iv.size() != kAesIvSize || position < 0 || position % kBlock)
        return false;
    std::memcpy(m_key.data(), key.constData(), kAesKeySize);
    std::memcpy(m_iv.data(), iv.constData(), kAesIvSize);
    std::memcpy(m_anchorIv.data(), iv.constData(), kAesIvSize);
    m_anchorPosition = position;
    return true;
}

QByteArray CryptoFile::lastIv() const
{
    return QByteArray(m_iv.data(), int(m_iv.size()));
}

bool CryptoFile::isSequential() const
{
    return m_file->isSequential();
}

bool CryptoFile::open(OpenMode mode)
{
    const FileStamp stamp = stampOf(m_path);
    m_sizeAtOpen = stamp.size;
    m_modifiedAtOpen = stamp.modified;
    m_modified = false;
    m_decryptError = false;
    setErrorString(QString());
    if (isOpen())
        return false;
    if (mode & Append)
        mode |= ReadWrite;
    // Reads and writes go straight to the file: the chunks are already large.
    mode |= Unbuffered;
    if (!m_file->open(mode)) {
        setErrorString(m_file->errorString());
        return false;
    }
    return QIODevice::open(mode);
}

void CryptoFile::close()
{
    if (!isOpen())
        return;
    if (openMode() & (WriteOnly | Append))
        m_file->flush();
    m_file->close();
    QIODevice::close();
}

qint64 CryptoFile::size() const
{
    return encryptedSize(m_file->size());
}

bool CryptoFile::atEnd() const
{
    // A read ends at the padded size: a file that is a multiple of 16 long
    // still has its padding block to give once the plain bytes are read.
    if ((openMode() & ReadOnly) && !(openMode() & WriteOnly))
        return pos() >= size();
    return m_file->atEnd();
}

bool CryptoFile::seek(qint64 position)
{
    if (!isOpen() || position < 0)
        return false;
    if ((openMode() & ReadOnly) && !(openMode() & WriteOnly)) {
        // A read continues the chain from the block before the position.
        SecureBuffer iv(kAesIvSize);
        if (!ivAt(position, iv.bytes()))
            return false;
        std::memcpy(m_iv.data(), iv.data(), kAesIvSize);
    }
    return m_file->seek(position) && QIODevice::seek(position);
}

bool CryptoFile::ivAt(qint64 position, unsigned char* iv)
{
    if (position == m_anchorPosition) {
        std::memcpy(iv, m_anchorIv.data(), kAesIvSize);
        return true;
    }
    // Only forward from the anchor, on block boundaries inside the file.
    if (position < m_anchorPosition || position % kBlock || position > m_file->size())
        return false;
    std::memcpy(iv, m_anchorIv.data(), kAesIvSize);
    if (!m_file->seek(m_anchorPosition))
        return false;
    std::vector<unsigned char> buffer(std::size_t(kSeekChunk + kBlock));
    for (qint64 at = m_anchorPosition; at < position;) {
        const qint64 n = qMin(kSeekChunk, position - at);
        if (m_file->read(reinterpret_cast<char*>(buffer.data()), n) != n
            || aesEncrypt(buffer.data(), int(n), m_key.bytes(), iv, buffer.data(), false) != int(n))
            return false;
        std::memcpy(iv, buffer.data() + n - kBlock, kAesIvSize);
        at += n;
    }
    sodium_memzero(buffer.data(), buffer.size());
    return true;
}

bool CryptoFile::fileChanged() const
{
    const FileStamp now = stampOf(m_path);
    return now.size != m_sizeAtOpen || now.modified != m_modifiedAtOpen;
}

qint64 CryptoFile::readData(char* data, qint64 maxSize)
{
    if (fileChanged()) {
        qDebug() << "error while reading file" << m_path;
        m_file->close();
        m_modified = true;
        setErrorString(QStringLiteral("File was modified"));
        return -1;
    }
    const bool firstRead = m_file->pos() == 0;
    const qint64 n = qMin<qint64>(maxSize, INT_MAX - kBlock) / kBlock * kBlock;
    if (n == 0)
        return 0;
    // The plain chunk is read into the output and encrypted in place.
    auto* out = reinterpret_cast<unsigned char*>(data);
    qint64 length = m_file->read(data, n);
    if (length < 0) {
        setErrorString(m_file->errorString());
        return -1;
    }
    const bool atEnd = m_file->atEnd();
    if (atEnd && length == n) {
        // A full chunk is never the last one: the padded block must fit.
        length -= kBlock;
        if (!m_file->seek(m_file->pos() - kBlock))
            return -1;
    }
    const bool final = length % kBlock != 0 || m_file->atEnd();
    // Nothing left of the plain file: only the padding block may remain,
    // when the read stopped (or a seek moved) exactly at the file's end.
    if (length == 0 && (!final || pos() >= size()))
        return 0;
    const int written = aesEncrypt(out, int(length), m_key.bytes(), m_iv.bytes(), out, final);
    if (written <= 0) {
        sodium_memzero(out, std::size_t(n));
        setErrorString(QStringLiteral("Encryption failed"));
        return -1;
    }
    if (firstRead)
        qDebug() << "first bytes of" << QFileInfo(m_path).fileName() << QByteArray(data, kBlock).toHex();
    std::memcpy(m_iv.data(), out + written - kBlock, kAesIvSize);
    return written;
}

qint64 CryptoFile::writeData(const char* data, qint64 length)
{
    if (length % kBlock || length > INT_MAX) {
        setErrorString(QStringLiteral("Encrypted data must come in whole blocks"));
        return -1;
    }
    if (length == 0)
        return 0;
    const bool final = m_file->size() + length > m_totalSize;
    // One buffer serves every write: it only grows to the largest chunk.
    if (m_plain.size() < std::size_t(length))
        m_plain.resize(std::size_t(length));
    unsigned char* plain = m_plain.data();
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    const int plainLength = aesDecrypt(in, int(length), m_key.bytes(), m_iv.bytes(), plain, final);
    std::memcpy(m_iv.data(), in + length - kBlock, kAesIvSize);
    if (plainLength < 0) {
        qDebug() << "error" << m_file->size() << length;
        m_decryptError = true;
        setErrorString(QStringLiteral("The file does not decrypt"));
        return -1;
    }
    const qint64 written = m_file->write(reinterpret_cast<const char*>(plain), plainLength);
    if (written != plainLength) {
        setErrorString(m_file->errorString());
        return -1;
    }
    return length;
}
