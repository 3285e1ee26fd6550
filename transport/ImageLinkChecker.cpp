#include "transport/ImageLinkChecker.h"

#include <QPointer>
#include <QNetworkAccessManager>

static QPointer<QNetworkAccessManager> s_accessManager;

void ImageLinkChecker::setAccessManager(QNetworkAccessManager* manager) { s_accessManager = manager; }
QNetworkAccessManager* ImageLinkChecker::accessManager() { return s_accessManager; }
