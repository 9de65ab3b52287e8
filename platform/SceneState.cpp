/*
 * Maps Qt's application state to a phase, first at construction and then on each change signal.
 */
#include "platform/SceneState.h"

#include <QGuiApplication>

SceneState::SceneState(QObject *parent)
    : QObject(parent), m_phase(phaseOf(QGuiApplication::applicationState()))
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &SceneState::applicationStateChanged);
}

SceneState::Phase SceneState::phaseOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return Phase::active;
    case Qt::ApplicationInactive:
        return Phase::inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        return Phase::background;
    }
    return Phase::background;
}

void SceneState::applicationStateChanged(Qt::ApplicationState state)
{
    const Phase phase = phaseOf(state);
    // Going from hidden to suspended stops here, since both map to background.
    if (phase == m_phase)
        return;
    // Stored before the call, so an onChange that reads phase() gets the new value.
    m_phase = phase;
    if (onChange)
        onChange(phase);
}
