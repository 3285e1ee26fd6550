/*
 * Holds the settings as functions, asked anew at each call, so a changed setting counts at once
 * without binding again.
 */
#include "ui/chat/ChatFileSettings.h"

#include <QDir>

namespace {
// Shared by the whole program; a later bind replaces the earlier functions.
std::function<QString()> s_downloadFolder;
std::function<bool()> s_showImages;
std::function<bool()> s_linkImages;
std::function<bool()> s_onlySelected;
} // namespace

void ChatFileSettings::bind(std::function<QString()> downloadFolder, std::function<bool()> showImages)
{
    s_downloadFolder = std::move(downloadFolder);
    s_showImages = std::move(showImages);
}

QString ChatFileSettings::downloadFolder()
{
    // An empty answer from the bound function is treated like no function: both give the home
    // folder.
    const QString folder = s_downloadFolder ? s_downloadFolder() : QString();
    return folder.isEmpty() ? QDir::homePath() : folder;
}

// Unbound means yes here, while the two link settings below need a bound function that says yes.
bool ChatFileSettings::showImages() { return !s_showImages || s_showImages(); }

void ChatFileSettings::bindLinkImages(std::function<bool()> fromLinks, std::function<bool()> onlySelected)
{
    s_linkImages = std::move(fromLinks);
    s_onlySelected = std::move(onlySelected);
}

bool ChatFileSettings::linkImages() { return s_linkImages && s_linkImages(); }

bool ChatFileSettings::linkImagesOnlyFromSelected() { return s_onlySelected && s_onlySelected(); }
