#include "ShowImage.h"

#include <QColor>
#include <QPainter>

ShowImage::ShowImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , m_pixmap(512, 512)
{
    m_pixmap.fill(QColor(QStringLiteral("#001d41")));
}

void ShowImage::setPixmap(const QPixmap& sectorImage, bool isAll)
{
    m_pixmap = sectorImage;
    m_isAllScreen = isAll;
    update();
}

void ShowImage::setImage(const QImage& sectorImage, bool isAll)
{
    setPixmap(QPixmap::fromImage(sectorImage), isAll);
}

void ShowImage::paint(QPainter* painter)
{
    const QPixmap picture = m_pixmap;
    const int w = static_cast<int>(width());
    const int h = static_cast<int>(height());
    if (w <= 0 || h <= 0 || picture.isNull())
        return;
    const QPixmap scaled = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const int x = static_cast<int>((width() - scaled.width()) / 2);
    const int y = static_cast<int>((height() - scaled.height()) / 2);
    painter->drawPixmap(x, y, scaled.width(), scaled.height(), scaled);
}
