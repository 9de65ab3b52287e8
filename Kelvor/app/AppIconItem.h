#pragma once

// One application's icon in the applications sheet, drawn from the process's AppIcons. The image
// is looked up on the main thread whenever the application, the computer or the generation
// changes; drawing only scales what was looked up.

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AppIconItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppIcon)

    Q_PROPERTY(QString bundleID READ bundleID WRITE setBundleID NOTIFY sourceChanged)
    Q_PROPERTY(QString computerID READ computerID WRITE setComputerID NOTIFY sourceChanged)
    // Bumped by the sheet when a new list arrives, so a rewritten icon file is read again.
    Q_PROPERTY(int generation READ generation WRITE setGeneration NOTIFY sourceChanged)
    Q_PROPERTY(bool hasIcon READ hasIcon NOTIFY hasIconChanged)

public:
    explicit AppIconItem(QQuickItem *parent = nullptr);

    const QString &bundleID() const { return m_bundleID; }
    void setBundleID(const QString &id);
    const QString &computerID() const { return m_computerID; }
    void setComputerID(const QString &id);
    int generation() const { return m_generation; }
    void setGeneration(int generation);
    bool hasIcon() const { return !m_image.isNull(); }
    const QImage &image() const { return m_image; }

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void hasIconChanged();

protected:
    void componentComplete() override;

private:
    void lookUp();

    QString m_bundleID;
    QString m_computerID;
    int m_generation = 0;
    QImage m_image;
};
