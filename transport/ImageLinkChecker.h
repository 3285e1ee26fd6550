#pragma once

#include <QObject>

class QNetworkAccessManager;

// Start-up face of the image-link checker.
class ImageLinkChecker : public QObject
{
    Q_OBJECT
public:
    explicit ImageLinkChecker(QObject* parent = nullptr) : QObject(parent) {}
    static void setAccessManager(QNetworkAccessManager* manager);
    static QNetworkAccessManager* accessManager();
};
