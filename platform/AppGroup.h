#pragma once

#include <QString>
#include <optional>

// Where the programs of Kelvor keep the files they share: the app group's container, and the
// folders for each program's own settings and runtime sockets. With KELVOR_HOME set, all of them
// live under it instead, so tests and a second instance stay apart.
namespace AppGroup {

// The shared container of the app group with that identifier, created when missing;
// none when it can neither be found nor created.
std::optional<QString> containerPath(const QString &groupID);

// The user's own library folder (the fallback when the container cannot be had).
QString libraryPath();

// The folder of the standard (not shared) settings; whoever writes there creates it.
QString configPath();

// A folder only the user can enter, for local sockets.
QString runtimePath();

} // namespace AppGroup
