#pragma once

#include <QString>

#include <functional>

// The settings the file handling of conversation windows reads, bound once by
// the application at start-up (windows reach no service themselves). Unbound,
// the download folder is the user's home and pictures are shown.
class ChatFileSettings
{
public:
    static void bind(std::function<QString()> downloadFolder, std::function<bool()> showImages);
    static QString downloadFolder();
    static bool showImages();
};
