#pragma once
// The Qt Quick item that shows the latest sonar picture.
//
// The picture's range (its inscribed circle) lands exactly on the outer range
// ring the overlays draw, of radius height / 2.2: the picture fills the
// centred square of side height / 1.1, so an echo at d metres sits on the
// d-metre mark.
//
// The item asks the renderer (viewRequested) for pictures at that square's
// size in device pixels, so they are shown one to one, sharp at any window
// size and screen scale, and for the part of the range the operator zoomed
// and panned to. Each picture says which view it was made for; until the
// one for a new view arrives, the last is shown moved and scaled to match,
// so the picture never lags the overlays by more than its sharpness.
//
// The picture is shown as a grid of tiles, each a texture of its own. A new
// picture differs from the last one only where new wedges landed, so only
// the tiles that changed get new textures; Qt's renderers then redraw and
// upload just those instead of the whole picture ten times a second.
#include <QImage>
#include <QPixmap>
#include <QQuickItem>
#include <QRegion>
#include <qqmlregistration.h>
#include <vector>

class QPainter;

class ShowImage : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The view: zoom (1 = the whole range) and the point of the picture at
    // the view's centre, in ring radii from the head (x right, y up).
    Q_PROPERTY(double viewZoom READ viewZoom NOTIFY viewChanged)
    Q_PROPERTY(double viewCentreX READ viewCentreX NOTIFY viewChanged)
    Q_PROPERTY(double viewCentreY READ viewCentreY NOTIFY viewChanged)
    // Range bins from the head to the outer ring; zoom goes on until one bin
    // spans two device pixels, if that is further than kMinMaxZoom.
    Q_PROPERTY(double rangeBins READ rangeBins WRITE setRangeBins NOTIFY maxZoomChanged)
    Q_PROPERTY(double maxZoom READ maxZoom NOTIFY maxZoomChanged)
    // Side of the pictures asked for, in device pixels.
    Q_PROPERTY(int deviceSide READ deviceSide NOTIFY deviceSideChanged)
public:
    // Side of a tile in picture pixels, for pictures up to 800 pixels. Qt's
    // software renderer works over every node each frame, so 64 tiles cost
    // less than 256 smaller ones that would redraw a little less.
    static constexpr int kTile = 100;
    static constexpr double kMinMaxZoom = 16.0;
    // The ring square's side over the item's height.
    static constexpr double kRingSquare = 1.0 / 1.1;

    explicit ShowImage(QQuickItem* parent = nullptr);

    // Draws the picture as the item shows it, nearest pixel, into the ring
    // square (whole pixels), moved and scaled to the current view.
    void paint(QPainter* painter) const;

    QImage image() const { return m_image; }
    QPixmap pixmap() const { return QPixmap::fromImage(m_image); }
    bool isAllScreen() const { return m_isAllScreen; }
    // Tiles waiting to be drawn anew (for tests: a new picture marks only
    // the tiles it changed).
    int pendingTiles() const;

    double viewZoom() const { return m_zoom; }
    double viewCentreX() const { return m_centreX; }
    double viewCentreY() const { return m_centreY; }
    double rangeBins() const { return m_rangeBins; }
    void setRangeBins(double bins);
    double maxZoom() const;
    int deviceSide() const { return m_deviceSide; }

    // The ring square in item coordinates.
    QRectF ringSquare() const;

    // Zooms by a factor around a point of the item, which stays where it is.
    Q_INVOKABLE void zoomAt(double x, double y, double factor);
    // Moves the picture by (dx, dy) item pixels.
    Q_INVOKABLE void panBy(double dx, double dy);
    // Back to the whole picture.
    Q_INVOKABLE void resetView();
    // Asks for the current view again (for a renderer connected late).
    void announceView();

public slots:
    void setPixmap(const QPixmap& sectorImage, bool isAll);
    // Pictures arrive from the processing thread as images. `changed` is
    // where one can differ from the picture before it; only tiles there are
    // compared and renewed.
    void setImage(const QImage& sectorImage, bool isAll, const QRegion& changed);
    void setImage(const QImage& sectorImage, bool isAll) { setImage(sectorImage, isAll, QRegion(sectorImage.rect())); }

signals:
    void viewChanged();
    void maxZoomChanged();
    void deviceSideChanged();
    // The pictures wanted from now on (side in device pixels).
    void viewRequested(int side, double zoom, double centreX, double centreY);

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    int tile() const;
    int columns() const { return (m_image.width() + tile() - 1) / tile(); }
    int rows() const { return (m_image.height() + tile() - 1) / tile(); }
    QRect tileRect(int column, int row) const;
    void markChangedTiles(const QImage& next, const QRegion& changed);
    // Where the picture's own square lies in item coordinates under the
    // current view.
    QRectF pictureRect() const;
    void setView(double zoom, double centreX, double centreY);
    void requestView();

    QImage m_image;
    bool m_isAllScreen = false;
    std::vector<bool> m_dirty;   // per tile, row by row
    bool m_allDirty = true;      // every tile, e.g. a picture of another size

    // The view shown, and the one the current picture was made for.
    double m_zoom = 1.0;
    double m_centreX = 0.0;
    double m_centreY = 0.0;
    double m_imageZoom = 1.0;
    double m_imageCentreX = 0.0;
    double m_imageCentreY = 0.0;
    double m_rangeBins = 0.0;
    int m_deviceSide = 0;
    bool m_viewAsked = false;
    double m_askedZoom = 0.0, m_askedX = 0.0, m_askedY = 0.0;
    int m_askedSide = 0;
};
