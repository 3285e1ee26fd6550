#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstddef>

// Looks for secrets left in this process's memory: every readable mapping
// of /proc/self/maps is read through /proc/self/mem and searched for byte
// patterns. The patterns are handed over masked (each byte XOR kMask), so
// that the search itself leaves no plain copy for the next search to find.
class MemoryScan
{
public:
    static constexpr unsigned char kMask = 0xA5;
    using Pattern = QPair<QString, QByteArray>;   // a name, the masked bytes

    // The masked form of plain bytes (the caller wipes the plain ones).
    static QByteArray mask(const void* data, std::size_t size);
    // The masked form of the bytes that hex text stands for (never plain here).
    static QByteArray maskFromHex(const QString& hex);
    // Every form a secret takes in text, each masked: the bytes themselves
    // ("<name>"), lower- and upper-case hex ("<name> as hex", "<name> as HEX")
    // and Base64 up to its last whole character ("<name> as Base64"). From
    // the masked bytes; the plain forms never exist here.
    static QList<Pattern> forms(const QString& name, const QByteArray& masked);
    // Whether masked text holds one of the patterns; the names of those it holds.
    static QStringList findIn(const QByteArray& maskedText, const QList<Pattern>& patterns);
    // The names of the patterns found anywhere; empty when none is.
    static QStringList find(const QList<Pattern>& patterns);
};
