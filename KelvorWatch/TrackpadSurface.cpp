/*
 * Turns mouse events into drag translations for the model, measured from the press. m_dragging
 * spans press to release or ungrab, so each press is closed at most once.
 */
#include "KelvorWatch/TrackpadSurface.h"

#include "KelvorWatch/TrackpadPage.h"

#include <QMouseEvent>
#include <QWheelEvent>

TrackpadSurface::TrackpadSurface(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

void TrackpadSurface::setModel(TrackpadPage *model)
{
    if (m_model == model)
        return;
    m_model = model;
    emit modelChanged();
}

void TrackpadSurface::mousePressEvent(QMouseEvent *event)
{
    setKeepMouseGrab(true);
    m_origin = event->position();
    m_dragging = true;
    // This starts the model's clock; without it a press that never moves would be timed from an
    // earlier start.
    if (m_model)
        m_model->dragChanged({0, 0});
    event->accept();
}

void TrackpadSurface::mouseMoveEvent(QMouseEvent *event)
{
    // A press at (40, 60) moved to (43, 64) gives (3, 4).
    if (m_dragging && m_model)
        m_model->dragChanged(event->position() - m_origin);
    event->accept();
}

void TrackpadSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging && m_model)
        m_model->dragEnded();
    // An ungrab that follows the release finds no drag and cancels nothing.
    m_dragging = false;
    setKeepMouseGrab(false);
    event->accept();
}

void TrackpadSurface::mouseUngrabEvent()
{
    if (m_dragging && m_model)
        m_model->dragCancelled();
    m_dragging = false;
    setKeepMouseGrab(false);
}

void TrackpadSurface::wheelEvent(QWheelEvent *event)
{
    if (m_model)
        m_model->wheel(event->angleDelta().y());
    event->accept();
}
