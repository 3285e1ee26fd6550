#include "ui/chat/HtmlConstructor.h"

#include <QtGlobal>

namespace {
int peakAt(const QJsonArray& peaks, qint64 index)
{
    if (index < 0 || index >= peaks.size())
        return 0;
    return qBound(0, peaks.at(int(index)).toInt(), 255);
}

QList<int> resampled(const QJsonArray& peaks)
{
    const qint64 n = peaks.size();
    QList<int> values;
    values.reserve(HtmlConstructor::kWaveformBars);
    values << peakAt(peaks, 0);
    for (int i = 1; i < HtmlConstructor::kWaveformBars; ++i) {
        const double p = double(n) * i / HtmlConstructor::kWaveformBars;
        const qint64 k = qint64(p);
        const double f = p - double(k);
        qint64 j = k + 1;
        if (j >= n)
            j = n - 1;
        const int before = peakAt(peaks, j - 1);
        values << int(before + (peakAt(peaks, j) - before) * f);
    }
    return values;
}
} // namespace

QByteArray HtmlConstructor::waveformSvg(const QJsonArray& peaks)
{
    if (peaks.isEmpty())
        return {};
    QString svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                                 "<svg viewBox=\"0 0 300 50\"\n"
                                 "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
                                 "  version=\"1.2\">\n");
    int x = 1;
    for (const int value : resampled(peaks)) {
        const float h = float(qint64(value) * 25 / 255 + 2);
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"2\" height=\"%3\" rx=\"2\" ry=\"2\"/>\n")
                   .arg(QString::number(x), QString::number(25 - h * 0.5, 'g', 6), QString::number(h, 'g', 6));
        x += 3;
    }
    svg += QStringLiteral("</svg>");
    return svg.toUtf8();
}

QString HtmlConstructor::statusImageUrl(int status)
{
    switch (status) {
    case 2: return QStringLiteral("qrc:/html/img/sending.png");
    case 3: return QStringLiteral("qrc:/html/img/sent.png");
    case 4: return QStringLiteral("qrc:/html/img/delivered.png");
    case 5: return QStringLiteral("qrc:/html/img/read.png");
    default: return {};
    }
}
