/*
 * Runs a private PulseAudio server and loads null sinks, with every query and change made by
 * running pactl as a child process. SoundServer points PULSE_SERVER at its own socket, which those
 * children inherit, and puts the earlier value back at the end. A SoundSink talks to whichever
 * server the variable names at the time of each call, so a SoundServer meant to hold it has to be
 * created first and outlive it.
 */
#include "SoundSink.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QUuid>

namespace test {

SoundServer::SoundServer()
{
    // Taken before start() overwrites the variable. Being set is kept apart from the value, since
    // an unset variable and an empty one both read as empty.
    m_hadPrevious = qEnvironmentVariableIsSet("PULSE_SERVER");
    m_previous = qgetenv("PULSE_SERVER");
    if (!m_folder.isValid() || !QDir(m_folder.path()).mkdir(u"run"_qs))
        return;
    // Its runtime and state folders of its own, and off the session bus, where the shared server
    // holds the well-known name.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_qs);
    environment.insert(u"XDG_RUNTIME_DIR"_qs, m_folder.filePath(u"run"_qs));
    environment.insert(u"PULSE_RUNTIME_PATH"_qs, m_folder.filePath(u"run/pulse"_qs));
    environment.insert(u"PULSE_STATE_PATH"_qs, m_folder.filePath(u"state"_qs));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    start();
}

bool SoundServer::start()
{
    const QString socket = m_folder.filePath(u"native"_qs);
    m_process.start(u"pulseaudio"_qs, {u"--daemonize=no"_qs, u"--exit-idle-time=-1"_qs, u"--disallow-exit"_qs,
                                        u"--disable-shm=yes"_qs, u"--use-pid-file=no"_qs, u"-n"_qs,
                                        u"--load=module-native-protocol-unix auth-anonymous=1 socket="_qs + socket,
                                        u"--load=module-device-restore"_qs,
                                        u"--load=module-null-sink sink_name=kelvor_own_null"_qs});
    if (!m_process.waitForStarted())
        return m_running = false;
    // Set before the wait below, because the pactl run there finds the new server through it.
    qputenv("PULSE_SERVER", (u"unix:"_qs + socket).toUtf8());
    // A running process may not have opened its socket yet, so readiness means that pactl gets an
    // answer. A server that exits early keeps failing this until the wait runs out.
    m_running = waitFor([&] { return m_process.state() == QProcess::Running && pactl({u"info"_qs}).has_value(); });
    return m_running;
}

bool SoundServer::restart()
{
    if (!m_running)
        return false;
    // Killed outright, the server gets no chance to save anything or say goodbye to its clients.
    m_process.kill();
    m_process.waitForFinished(10000);
    return start();
}

bool SoundServer::stop()
{
    m_process.terminate();
    // Once this succeeds restart() refuses to act, and start() is the way back.
    m_running = !m_process.waitForFinished(10000);
    return !m_running;
}

SoundServer::~SoundServer()
{
    // Asks first and kills after five seconds; the last wait reaps the process before the folder
    // holding its socket is removed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    if (m_hadPrevious)
        qputenv("PULSE_SERVER", m_previous);
    else
        qunsetenv("PULSE_SERVER");
}

std::optional<QString> pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(u"pactl"_qs, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The name is fixed for the object's life, so load() after unload() brings back the same sink name
// for clients that remember it.
SoundSink::SoundSink()
    : m_name(u"kelvor_test_"_qs + QUuid::createUuid().toString(QUuid::Id128))
{
    load();
}

SoundSink::~SoundSink()
{
    unload();
}

bool SoundSink::load()
{
    m_loaded = pactl({u"load-module"_qs, u"module-null-sink"_qs, u"sink_name="_qs + m_name}).has_value();
    return m_loaded;
}

bool SoundSink::unload()
{
    // Found by its name: a server that restarted numbers its modules anew.
    const auto modules = pactl({u"list"_qs, u"short"_qs, u"modules"_qs});
    if (!modules)
        return false;
    const QString argument = u"sink_name="_qs + m_name;
    // A line holds tab-separated index, module name and arguments, such as "7",
    // "module-null-sink", "sink_name=kelvor_test_ab". The argument is compared as a whole word, so
    // a longer name with the same start does not match, and the index is what gets unloaded.
    for (const QString &line : modules->split(u'\n'))
        if (const QStringList fields = line.split(u'\t'); fields.size() >= 3 && fields[2].split(u' ').contains(argument)) {
            m_loaded = false;
            return pactl({u"unload-module"_qs, fields[0]}).has_value();
        }
    m_loaded = false;
    return true;   // not there
}

bool SoundSink::setVolume(const QString &volume) const
{
    // pactl takes a step down ("-5%") after the sink's name as a volume, not as an option.
    return pactl({u"set-sink-volume"_qs, m_name, volume}).has_value();
}

bool SoundSink::setVolume(const QString &left, const QString &right) const
{
    return pactl({u"set-sink-volume"_qs, m_name, left, right}).has_value();
}

bool SoundSink::makeDefault() const
{
    return pactl({u"set-default-sink"_qs, m_name}).has_value();
}

} // namespace test
