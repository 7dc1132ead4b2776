// The program's icon for its own windows.
#pragma once

#include <QIcon>
#include <QString>

// The application's icon: the one the program set on the application object,
// or, when it set none, a drawn stand-in (a dark blue rounded square with a
// white keyhole) so that the windows never show an empty picture.
QIcon ApplicationIcon();

// The drawn stand-in on its own.
QIcon GeneratedTavikIcon();

// All images of an icon file (.ico holds several sizes); a null icon when the
// file is missing or holds no readable image.
QIcon LoadIconFile(const QString &AFileName);
