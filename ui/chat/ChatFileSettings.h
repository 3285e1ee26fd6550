#pragma once

#include <QString>

#include <functional>

// The settings the file handling of conversation windows reads, bound once by
// the application at start-up (windows reach no service themselves). Unbound,
// the download folder is the user's home, picture files are shown and
// pictures behind links are not.
class ChatFileSettings
{
public:
    static void bind(std::function<QString()> downloadFolder, std::function<bool()> showImages);
    static QString downloadFolder();
    static bool showImages();
    // Pictures behind links: whether they are fetched at all, and whether only
    // for the contacts the user selected.
    static void bindLinkImages(std::function<bool()> fromLinks, std::function<bool()> onlySelected);
    static bool linkImages();
    static bool linkImagesOnlyFromSelected();
};
