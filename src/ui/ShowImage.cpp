/*
 * Shows a square picture as a grid of textured tiles, uploading again only the tiles whose pixels
 * changed, and keeps the zoom and centre the user has chosen. A view change goes through
 * setView(), which redraws the present picture scaled and shifted at once and emits viewRequested
 * for one made for that view. setImage() takes the new picture together with the view it was made
 * for, and pictureRect() reconciles the two views until they agree. View coordinates are in radii
 * from the head with y upwards, while item coordinates run downwards.
 */
#include "ShowImage.h"

#include <QColor>
#include <QPainter>
#include <QQuickWindow>
#include <QSGClipNode>
#include <QSGImageNode>
#include <QSGTexture>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Root of the tile nodes, clipping them to the ring square (a picture of
// another view, scaled up, would spill past it); owns their textures, so
// that they are deleted with the node tree on the thread that renders.
class TileRoot : public QSGClipNode {
public:
    // What the nodes were last built for and where they were put; updatePaintNode() compares these
    // with the present state to decide what to redo.
    int columns = 0;
    int rows = 0;
    QSize picture;
    QRectF placed;
    std::vector<std::unique_ptr<QSGTexture>> textures;
};

} // namespace

ShowImage::ShowImage(QQuickItem* parent)
    : QQuickItem(parent)
    , m_image(512, 512, QImage::Format_RGB32)
{
    // Without this flag the scene graph does not call updatePaintNode().
    setFlag(ItemHasContents, true);
    // A new QImage holds uninitialised memory, so it is filled before it can be shown.
    m_image.fill(QColor(QStringLiteral("#001d41")));
    connect(this, &QQuickItem::scaleChanged, this, &ShowImage::requestView);
}

QRectF ShowImage::ringSquare() const
{
    const double side = height() * kRingSquare;
    return QRectF(width() / 2.0 - side / 2.0, height() / 2.0 - side / 2.0, side, side);
}

// Places the picture, made for its own zoom and centre, in the view wanted now. With the ring
// square 200 wide at 0,0 (R = 100), a picture of zoom 1 and centre 0,0 shown at zoom 2 and centre
// 0.5,0 gets left -200, top -100 and side 400; the point 0.5,0 then falls on the middle, at
// 100,100.
QRectF ShowImage::pictureRect() const
{
    const QRectF ring = ringSquare();
    const double R = ring.width() / 2.0;
    const QPointF c = ring.center();
    const double halfPicture = 1.0 / m_imageZoom;
    const double left = c.x() + (m_imageCentreX - halfPicture - m_centreX) * m_zoom * R;
    const double top = c.y() - (m_imageCentreY + halfPicture - m_centreY) * m_zoom * R;
    const double side = 2.0 * halfPicture * m_zoom * R;
    return QRectF(left, top, side, side);
}

void ShowImage::setRangeBins(double bins)
{
    // Written as a negation so that NaN is refused along with negative values.
    if (!(bins >= 0.0) || bins == m_rangeBins)
        return;
    m_rangeBins = bins;
    emit maxZoomChanged();
}

double ShowImage::maxZoom() const
{
    const double deviceRadius = m_deviceSide / 2.0;
    // At the limit one range bin spans two device pixels: 1000 bins on a square 800 pixels wide
    // give 2000 / 400 = 5. kMinMaxZoom is the floor, and the answer while bins or size are
    // unknown.
    if (m_rangeBins > 0.0 && deviceRadius > 0.0 && std::isfinite(m_rangeBins))
        return std::max(kMinMaxZoom, 2.0 * m_rangeBins / deviceRadius);
    return kMinMaxZoom;
}

void ShowImage::setView(double zoom, double centreX, double centreY)
{
    if (!std::isfinite(zoom) || !std::isfinite(centreX) || !std::isfinite(centreY))
        return;
    zoom = std::max(1.0, std::min(zoom, maxZoom()));
    // The view stays on the picture.
    const double reach = 1.0 - 1.0 / zoom;
    // At zoom 2 half the radius is visible to each side of the centre, so the centre may go to 0.5
    // at most; at zoom 4 to 0.75.
    centreX = std::max(-reach, std::min(reach, centreX));
    centreY = std::max(-reach, std::min(reach, centreY));
    if (zoom == 1.0)
        centreX = centreY = 0.0;
    if (zoom == m_zoom && centreX == m_centreX && centreY == m_centreY)
        return;
    m_zoom = zoom;
    m_centreX = centreX;
    m_centreY = centreY;
    emit viewChanged();
    // Repaints the picture at hand in the new place, so the view follows the hand without waiting
    // for the picture requested next.
    update();
    requestView();
}

void ShowImage::zoomAt(double x, double y, double factor)
{
    const QRectF ring = ringSquare();
    const double R = ring.width() / 2.0;
    if (!(R > 0.0) || !(factor > 0.0))
        return;
    const QPointF c = ring.center();
    // The point under (x, y), in radii from the head, stays under it.
    const double u = (x - c.x()) / (R * m_zoom) + m_centreX;
    const double v = (c.y() - y) / (R * m_zoom) + m_centreY;
    // Limited here as well as in setView(), because the centre has to be worked out with the zoom
    // that will really apply; otherwise the picture would drift at the limits. With R = 100, zoom
    // 1 and centre 0,0, doubling at 50 right of the middle gives u = 0.5 and a new centre of 0.5 -
    // 50 / 200 = 0.25.
    const double zoom = std::max(1.0, std::min(m_zoom * factor, maxZoom()));
    setView(zoom, u - (x - c.x()) / (R * zoom), v - (c.y() - y) / (R * zoom));
}

void ShowImage::panBy(double dx, double dy)
{
    const double R = ringSquare().width() / 2.0;
    if (!(R > 0.0))
        return;
    // The picture follows the drag, so the centre moves the other way; the y sign differs because
    // item y runs downwards. At R = 100 and zoom 2, a drag of 20 to the right moves the centre by
    // -0.1.
    setView(m_zoom, m_centreX - dx / (R * m_zoom), m_centreY + dy / (R * m_zoom));
}

void ShowImage::resetView()
{
    setView(1.0, 0.0, 0.0);
}

void ShowImage::announceView()
{
    // Forgets the last request, so that requestView() sends the present view even if it was sent
    // before.
    m_viewAsked = false;
    requestView();
}

void ShowImage::requestView()
{
    // Device pixels of the ring square: the item's own scale (the sector
    // view enlarges it) times the screen's.
    const QRectF unit = mapRectToScene(QRectF(0, 0, 1, 1));
    const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int side = int(std::lround(ringSquare().width() * unit.width() * dpr));
    // maxZoom() is derived from this side, so both change signals go out together, even for a side
    // too small to request a picture for.
    if (side != m_deviceSide) {
        m_deviceSide = side;
        emit deviceSideChanged();
        emit maxZoomChanged();
    }
    if (side < 16)
        return;
    // Exact comparison is enough, since the remembered values are plain copies. It stops repeated
    // geometry and scale events from asking for the same picture again.
    if (m_viewAsked && side == m_askedSide && m_zoom == m_askedZoom && m_centreX == m_askedX && m_centreY == m_askedY)
        return;
    m_viewAsked = true;
    m_askedSide = side;
    m_askedZoom = m_zoom;
    m_askedX = m_centreX;
    m_askedY = m_centreY;
    emit viewRequested(side, m_zoom, m_centreX, m_centreY);
}

void ShowImage::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Entering a window or moving to a screen with another pixel ratio changes the device size
    // without a change of the item's own geometry.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        requestView();
}

void ShowImage::setPixmap(const QPixmap& sectorImage, bool isAll)
{
    setImage(sectorImage.toImage(), isAll);
}

void ShowImage::setImage(const QImage& sectorImage, bool isAll, const QRegion& changed)
{
    m_isAllScreen = isAll;
    if (sectorImage.isNull())
        return;
    // Has to run before m_image is replaced, because it compares the new pixels with the old ones.
    markChangedTiles(sectorImage, changed);
    m_image = sectorImage;
    // Pictures without a view (the first, tests) show the whole range.
    const QStringList view = sectorImage.text(QStringLiteral("sonarView")).split(QLatin1Char(' '));
    // The text holds zoom, centre x and centre y, such as "2 0.5 0". Each step is guarded by ok,
    // so a short list is not indexed and one bad number discards all three.
    bool ok = view.size() == 3;
    const double zoom = ok ? view[0].toDouble(&ok) : 1.0;
    const double x = ok ? view[1].toDouble(&ok) : 0.0;
    const double y = ok ? view[2].toDouble(&ok) : 0.0;
    // A zoom of at least 1 also keeps pictureRect() from dividing by zero.
    const bool valid = ok && zoom >= 1.0 && std::isfinite(x) && std::isfinite(y);
    m_imageZoom = valid ? zoom : 1.0;
    m_imageCentreX = valid ? x : 0.0;
    m_imageCentreY = valid ? y : 0.0;
    update();
}

int ShowImage::tile() const
{
    // Large pictures (big windows, high screen scales) in larger tiles, so
    // the number of tiles stays about the same.
    const int longest = std::max(m_image.width(), m_image.height());
    // Rounds up in steps of 800: a longest side of 800 keeps the factor 1, 801 to 1600 gives 2,
    // and 1601 gives 3.
    return kTile * std::max(1, (longest + 799) / 800);
}

QRect ShowImage::tileRect(int column, int row) const
{
    const int t = tile();
    const QRect r(column * t, row * t, t, t);
    // Tiles in the last column and row are cut to what is left of the picture.
    return r.intersected(m_image.rect());
}

// Marks the tiles that differ between the shown picture and the next. Only pixels inside `changed`
// are compared, so the region must cover each difference; a tile missed here keeps its old
// texture. Marks add up over several pictures until updatePaintNode() uploads the tiles and clears
// them.
void ShowImage::markChangedTiles(const QImage& next, const QRegion& changed)
{
    // The comparison below takes four bytes per pixel and the same layout on both sides; where
    // that does not hold, the whole picture is uploaded.
    if (m_allDirty || next.size() != m_image.size() || next.format() != m_image.format()
        || next.depth() != 32) {
        m_allDirty = true;
        return;
    }
    // Copies of a QImage share their pixels, so equal pointers mean equal content.
    if (next.constBits() == m_image.constBits())
        return;   // the same picture again
    const int cols = columns();
    m_dirty.resize(std::size_t(cols) * std::size_t(rows()), false);
    // Row by row, each row compared tile by tile, so a tile already known to
    // differ costs nothing more.
    const int t = tile();
    for (const QRect& part : changed.intersected(m_image.rect())) {
        const int firstColumn = part.left() / t;
        const int endColumn = part.right() / t + 1;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const uchar* a = m_image.constScanLine(y);
            const uchar* b = next.constScanLine(y);
            const std::size_t base = std::size_t(y / t) * std::size_t(cols);
            for (int c = firstColumn; c < endColumn; ++c) {
                if (m_dirty[base + std::size_t(c)])
                    continue;
                // Compares only the part of the tile's row inside the region. With tiles of 100
                // and a part from 150 to 249, column 1 compares 50 pixels from 150 and column 2
                // compares 50 from 200; right() is inclusive, hence the + 1.
                const int x0 = std::max(c * t, part.left());
                const int n = std::min((c + 1) * t, part.right() + 1) - x0;
                if (std::memcmp(a + x0 * 4, b + x0 * 4, std::size_t(n) * 4) != 0)
                    m_dirty[base + std::size_t(c)] = true;
            }
        }
    }
}

int ShowImage::pendingTiles() const
{
    if (m_allDirty)
        return columns() * rows();
    return int(std::count(m_dirty.begin(), m_dirty.end(), true));
}

void ShowImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        update();
        requestView();
    }
}

// Runs on the rendering thread while the GUI thread waits, so it may read the item's members.
// Tiles are rebuilt, uploaded or moved independently, each only when needed.
QSGNode* ShowImage::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* root = static_cast<TileRoot*>(old);
    const QRectF ring = ringSquare();
    if (m_image.isNull() || ring.isEmpty() || !window()) {
        delete root;
        // The textures go with the root, so the next root needs them all uploaded again.
        m_allDirty = true;
        return nullptr;
    }
    const int cols = columns();
    const int rowCount = rows();
    // A different grid or picture size needs other nodes, so the tree is built anew instead of
    // being patched.
    if (!root || root->columns != cols || root->rows != rowCount || root->picture != m_image.size()) {
        delete root;
        root = new TileRoot;
        root->setIsRectangular(true);
        root->columns = cols;
        root->rows = rowCount;
        root->picture = m_image.size();
        root->textures.resize(std::size_t(cols) * std::size_t(rowCount));
        for (int i = 0; i < cols * rowCount; ++i) {
            QSGImageNode* node = window()->createImageNode();
            node->setFiltering(QSGTexture::Nearest);
            root->appendChildNode(node);
        }
        m_allDirty = true;
    }
    // Tile edges fall on whole device pixels, so neighbours meet without a
    // gap or an overlap and a picture made at the device size shows one to
    // one; the clip's edges are those of the whole picture.
    const QRectF placed = pictureRect();
    // Fresh nodes have no rectangle yet, which is why m_allDirty also counts as a move.
    const bool moved = root->placed != placed || m_allDirty;
    const double device = mapRectToScene(QRectF(0, 0, 1, 1)).width() * window()->effectiveDevicePixelRatio();
    const double snap = device > 0.0 ? device : 1.0;
    // With 1.5 device pixels to a unit, 10.5 becomes 15.75, rounds to 16 and comes back as about
    // 10.667.
    auto snapped = [snap](double v) { return std::round(v * snap) / snap; };
    const QRectF clip(QPointF(snapped(ring.left()), snapped(ring.top())),
                      QPointF(snapped(ring.right()), snapped(ring.bottom())));
    if (root->clipRect() != clip) {
        root->setClipRect(clip);
        root->markDirty(QSGNode::DirtyGeometry);   // the renderer does not see a new clip otherwise
    }
    const double sx = placed.width() / m_image.width();
    const double sy = placed.height() / m_image.height();
    auto edgeX = [&](int px) { return std::round((placed.left() + px * sx) * snap) / snap; };
    auto edgeY = [&](int px) { return std::round((placed.top() + px * sy) * snap) / snap; };

    QSGNode* child = root->firstChild();
    for (int r = 0; r < rowCount; ++r) {
        // The nodes were appended row by row, so walking the siblings keeps step with the index i.
        for (int c = 0; c < cols; ++c, child = child->nextSibling()) {
            auto* node = static_cast<QSGImageNode*>(child);
            const std::size_t i = std::size_t(r) * std::size_t(cols) + std::size_t(c);
            const QRect tile = tileRect(c, r);
            // m_allDirty is tested first because m_dirty may still have the size of an earlier
            // grid while it is set.
            if (m_allDirty || m_dirty[i]) {
                std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(m_image.copy(tile)));
                // The node gets the new texture before the old one is released below, so it does
                // not point at a deleted texture.
                node->setTexture(texture.get());
                node->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
                root->textures[i] = std::move(texture);   // the replaced one goes now
            }
            if (moved) {
                const double x0 = edgeX(tile.left());
                const double y0 = edgeY(tile.top());
                // The width is the difference of two rounded edges, and right() + 1 is the next
                // tile's left(), so both tiles compute the same edge.
                node->setRect(QRectF(x0, y0, edgeX(tile.right() + 1) - x0, edgeY(tile.bottom() + 1) - y0));
            }
        }
    }
    root->placed = placed;
    m_allDirty = false;
    m_dirty.assign(std::size_t(cols) * std::size_t(rowCount), false);
    return root;
}

// Draws the same view with a QPainter instead of the scene graph, as one image without tiles,
// rounded to whole item units.
void ShowImage::paint(QPainter* painter) const
{
    const QRectF ring = ringSquare();
    if (ring.width() < 1.0 || m_image.isNull())
        return;
    const QRectF placed = pictureRect();
    // Edges are rounded and the size taken between them: 10.4 to 20.6 becomes 10 to 21, 11 wide,
    // where rounding the width alone would give 10.
    const QRect target(int(std::round(placed.left())), int(std::round(placed.top())),
                       int(std::round(placed.right())) - int(std::round(placed.left())),
                       int(std::round(placed.bottom())) - int(std::round(placed.top())));
    if (target.width() <= 0 || target.height() <= 0)
        return;
    painter->save();
    painter->setClipRect(QRect(int(std::round(ring.left())), int(std::round(ring.top())),
                               int(std::round(ring.right())) - int(std::round(ring.left())),
                               int(std::round(ring.bottom())) - int(std::round(ring.top()))));
    // Matches the nearest filtering of the tile nodes.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, m_image);
    painter->restore();
}
