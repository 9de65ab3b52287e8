#pragma once

// Where decoded screen pictures appear: the newest one only, no queue and no clock, so a picture
// is up for display the moment it is decoded. The decoding thread puts pictures in; the screen
// view takes the newest when the scene graph draws. Created once and reused by every stream.

#include <QImage>
#include <QObject>

#include <mutex>

class ScreenLayer : public QObject {
    Q_OBJECT

public:
    struct Frame {
        QImage image;        // null when there is nothing to show
        double arrival = 0;  // media-clock time at which the access unit's last byte was read
        quint64 serial = 0;  // counts up with every picture put in, across streams
    };

    explicit ScreenLayer(QObject *parent = nullptr);

    // From any thread. Announces the change through `changed`, queued to receivers on other threads.
    void present(const QImage &image, double arrival);
    // Removes the picture; the view shows black until the next one.
    void clear();
    // The newest picture; safe from any thread.
    Frame current() const;

signals:
    void changed();

private:
    mutable std::mutex m_mutex;
    Frame m_frame;
};
