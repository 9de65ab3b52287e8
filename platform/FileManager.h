#pragma once

// The desktop's file manager, reached over the session bus through the freedesktop FileManager1
// interface that Nautilus, Dolphin, Nemo, Thunar and the Linux phone shells' file managers serve:
// it opens a file's folder with the file selected, from where the user sends it on.

#include <QString>
#include <QStringList>

#include <functional>

namespace FileManager {

inline const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");

// How long a file manager may take to answer, starting it through the bus included.
constexpr int answerTimeoutMs = 10000;

// Asks the file manager to show these local files. The completion runs once, later, on the main
// thread: true when a file manager took the call, false when none answered (no session bus, no
// file manager, an error or no answer in time). `service` is the bus name asked; tests point it
// at a name of their own.
void showItems(const QStringList &paths, std::function<void(bool shown)> completion,
               const QString &service = serviceName);

} // namespace FileManager
