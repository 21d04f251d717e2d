#pragma once
// The Qt Quick item that shows the latest sonar picture, stretched to its size.
#include <QImage>
#include <QPixmap>
#include <QQuickPaintedItem>

class ShowImage : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit ShowImage(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    QPixmap pixmap() const { return m_pixmap; }
    bool isAllScreen() const { return m_isAllScreen; }

public slots:
    void setPixmap(const QPixmap& sectorImage, bool isAll);
    // Pictures arrive from the processing thread as images; the pixmap is
    // made here, on the GUI thread, where Qt allows it.
    void setImage(const QImage& sectorImage, bool isAll);

private:
    QPixmap m_pixmap;
    bool m_isAllScreen = false;
};
