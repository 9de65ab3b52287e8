#include "SoundSink.h"

#include <QProcess>
#include <QStringList>
#include <QUuid>

namespace test {

std::optional<QString> pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(u"pactl"_qs, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

SoundSink::SoundSink()
    : m_name(u"kelvor_test_"_qs + QUuid::createUuid().toString(QUuid::Id128))
{
    m_module = pactl({u"load-module"_qs, u"module-null-sink"_qs, u"sink_name="_qs + m_name});
}

SoundSink::~SoundSink()
{
    if (m_module)
        pactl({u"unload-module"_qs, *m_module});
}

bool SoundSink::setVolume(const QString &volume) const
{
    // pactl takes a step down ("-5%") after the sink's name as a volume, not as an option.
    return pactl({u"set-sink-volume"_qs, m_name, volume}).has_value();
}

} // namespace test
