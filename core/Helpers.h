#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

class QObject;

// Small free helpers shared across the program. All are reentrant; the ones
// that build icons or read images use GUI classes and belong to the GUI thread.

// Text of a time span, e.g. "1 week 2 days" (long form) or "1m 30s" (short).
// Spans above 365 days give "∞"; zero gives an empty text.
QString durationToString(int seconds, bool longForm);
// n characters of [a-z0-9] drawn from the cryptographic generator; n <= 0 gives "".
QString getRandomString(int n);
// Display name of a translation code ("ru", "en"); other codes come back unchanged.
QString getLanguageName(const QString& code);
double pixelsToPoints(double px, int dpi);
double pointsToPixels(double pt, int dpi);
// The image scaled for the screen's device pixel ratio (GUI thread only).
QIcon getScaledIcon(const QString& imagePath, const QSize& size);
// True when the path names something that exists and is not a folder.
bool fileExists(const QString& path);
// A new zero-terminated copy as wide characters (owned by the caller, delete[]);
// null for an empty string.
wchar_t* toWideCharArray(const QString& text);
// Deleter for QSharedPointer: the object dies in the event loop of its thread,
// or at once when that thread has ended.
void deleteLaterDeleter(QObject* object);
// Once the thread's event loop has ended (main after exec): deletes at once
// what deleteLater handed to it, and what those deletes hand over in turn (a
// chat its messages). Nothing handed over is left undeleted at exit.
void deleteDeferredObjects();
// "1.50 kB": two decimals, units B, kB, MB, GB (GB is the largest).
QString fileSizeToString(qint64 bytes);
// 0 portrait, 1 landscape or square, 2 unreadable image.
int imageOrientation(const QString& imagePath);
// Deletes a file, or a folder with everything in it and its parents that end up empty.
void removeRecursively(const QString& path);
