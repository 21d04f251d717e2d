#pragma once
// The Qt Quick item that shows the latest sonar picture, stretched to its size.
//
// The picture is shown as a grid of tiles, each a texture of its own. A new
// picture differs from the last one only where new wedges landed, so only
// the tiles that changed get new textures; Qt's renderers then redraw and
// upload just those instead of the whole picture ten times a second.
#include <QImage>
#include <QPixmap>
#include <QQuickItem>
#include <vector>

class QPainter;

class ShowImage : public QQuickItem {
    Q_OBJECT
public:
    // Side of a tile in picture pixels.
    static constexpr int kTile = 50;

    explicit ShowImage(QQuickItem* parent = nullptr);

    // Draws the picture as the item shows it: stretched to the item's size in
    // whole pixels, aspect ratio ignored, nearest pixel.
    void paint(QPainter* painter) const;

    QImage image() const { return m_image; }
    QPixmap pixmap() const { return QPixmap::fromImage(m_image); }
    bool isAllScreen() const { return m_isAllScreen; }
    // Tiles waiting to be drawn anew (for tests: a new picture marks only
    // the tiles it changed).
    int pendingTiles() const;

public slots:
    void setPixmap(const QPixmap& sectorImage, bool isAll);
    // Pictures arrive from the processing thread as images.
    void setImage(const QImage& sectorImage, bool isAll);

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    int columns() const { return (m_image.width() + kTile - 1) / kTile; }
    int rows() const { return (m_image.height() + kTile - 1) / kTile; }
    QRect tileRect(int column, int row) const;
    void markChangedTiles(const QImage& next);

    QImage m_image;
    bool m_isAllScreen = false;
    std::vector<bool> m_dirty;   // per tile, row by row
    bool m_allDirty = true;      // every tile, e.g. a picture of another size
};
