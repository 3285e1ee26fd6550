#include "storage/cache/ImageCacheTable.h"

#include "storage/database/Database.h"

#include <QDebug>
#include <QElapsedTimer>

void ImageCacheTable::removeOld()
{
    QElapsedTimer timer;
    timer.start();
    m_db.execute(QStringLiteral("DELETE FROM image_cache WHERE timestamp <= datetime('now','-1 month')"));
    qDebug() << "remove old image cache time:" << timer.elapsed();
}
