#include "ui/chat/ChatFileSettings.h"

#include <QDir>

namespace {
std::function<QString()> s_downloadFolder;
std::function<bool()> s_showImages;
} // namespace

void ChatFileSettings::bind(std::function<QString()> downloadFolder, std::function<bool()> showImages)
{
    s_downloadFolder = std::move(downloadFolder);
    s_showImages = std::move(showImages);
}

QString ChatFileSettings::downloadFolder()
{
    const QString folder = s_downloadFolder ? s_downloadFolder() : QString();
    return folder.isEmpty() ? QDir::homePath() : folder;
}

bool ChatFileSettings::showImages() { return !s_showImages || s_showImages(); }
