/*
 * Shows the picture in Qt Quick as a grid of tiles. setImage compares the new picture with the
 * current one, marks the tiles that differ and requests a repaint; updatePaintNode then makes new
 * textures for the marked tiles and clears the marks. Marks add up when several pictures arrive
 * between two frames. paint draws the same picture through a QPainter, without the tiles.
 */
#include "ShowImage.h"

#include <QColor>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Root of the tile nodes; owns their textures, so that they are deleted with
// the node tree on the thread that renders.
class TileRoot : public QSGNode {
public:
    // The grid and picture size the nodes were built for; a change in one of them means building
    // the nodes again.
    int columns = 0;
    int rows = 0;
    QSize picture;
    QSizeF itemSize;
    // Row by row, in the order of the child nodes, which merely point at these textures.
    std::vector<std::unique_ptr<QSGTexture>> textures;
};

} // namespace

ShowImage::ShowImage(QQuickItem* parent)
    : QQuickItem(parent)
    , m_image(512, 512, QImage::Format_RGB32)
{
    // Without this flag Qt Quick does not call updatePaintNode.
    setFlag(ItemHasContents, true);
    m_image.fill(QColor(QStringLiteral("#001d41")));
}

void ShowImage::setPixmap(const QPixmap& sectorImage, bool isAll)
{
    setImage(sectorImage.toImage(), isAll);
}

void ShowImage::setImage(const QImage& sectorImage, bool isAll)
{
    m_isAllScreen = isAll;
    // A null picture updates the flag above but leaves the last picture on show.
    if (sectorImage.isNull())
        return;
    // Must run before m_image is replaced, as it compares the two.
    markChangedTiles(sectorImage);
    m_image = sectorImage;
    update();
}

// Tiles at the right and bottom edges are clipped to the picture: at 512 pixels wide there are 11
// columns, and the last starts at 500 and is 12 wide.
QRect ShowImage::tileRect(int column, int row) const
{
    const QRect r(column * kTile, row * kTile, kTile, kTile);
    return r.intersected(m_image.rect());
}

void ShowImage::markChangedTiles(const QImage& next)
{
    // The comparison below needs two pictures of the same shape with 4 bytes a pixel; otherwise
    // the whole grid is marked.
    if (m_allDirty || next.size() != m_image.size() || next.format() != m_image.format()
        || next.depth() != 32) {
        m_allDirty = true;
        return;
    }
    if (next.constBits() == m_image.constBits())
        return;   // the same picture again
    const int cols = columns();
    // Fills in the marks on first use; marks not yet drawn keep their value.
    m_dirty.resize(std::size_t(cols) * std::size_t(rows()), false);
    // Row by row, each row compared tile by tile, so a tile already known to
    // differ costs nothing more.
    for (int y = 0; y < m_image.height(); ++y) {
        const uchar* a = m_image.constScanLine(y);
        const uchar* b = next.constScanLine(y);
        // Index of the first tile in this row of tiles: with 11 columns, y = 120 lies in tile row
        // 2, so base is 22.
        const std::size_t base = std::size_t(y / kTile) * std::size_t(cols);
        for (int c = 0; c < cols; ++c) {
            if (m_dirty[base + std::size_t(c)])
                continue;
            const int x0 = c * kTile;
            const int n = std::min(kTile, m_image.width() - x0);
            if (std::memcmp(a + x0 * 4, b + x0 * 4, std::size_t(n) * 4) != 0)
                m_dirty[base + std::size_t(c)] = true;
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
    // A move alone needs no new layout, since the tiles are placed relative to the item.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

// Qt calls this on the rendering thread while the GUI thread is blocked, so the picture and the
// marks can be used without a lock.
QSGNode* ShowImage::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* root = static_cast<TileRoot*>(old);
    // Sizes are truncated to whole pixels, as the picture is drawn.
    const QSizeF itemSize(std::floor(width()), std::floor(height()));
    // Nothing can be shown, so the nodes and their textures go; marking everything makes the next
    // call start afresh.
    if (m_image.isNull() || itemSize.isEmpty() || !window()) {
        delete root;
        m_allDirty = true;
        return nullptr;
    }
    const int cols = columns();
    const int rowCount = rows();
    if (!root || root->columns != cols || root->rows != rowCount || root->picture != m_image.size()) {
        delete root;
        root = new TileRoot;
        root->columns = cols;
        root->rows = rowCount;
        root->picture = m_image.size();
        root->textures.resize(std::size_t(cols) * std::size_t(rowCount));
        for (int i = 0; i < cols * rowCount; ++i) {
            QSGImageNode* node = window()->createImageNode();
            // Nearest pixel, as in paint(), so that pixels stay sharp.
            node->setFiltering(QSGTexture::Nearest);
            root->appendChildNode(node);
        }
        m_allDirty = true;
    }

    // Tile edges fall on whole pixels of the item, so neighbours meet without
    // a gap or an overlap.
    const bool moved = root->itemSize != itemSize || m_allDirty;
    const double sx = itemSize.width() / m_image.width();
    const double sy = itemSize.height() / m_image.height();
    // For a 512-pixel picture in an item 700 wide, sx is about 1.367: edges 0, 50 and 100 land on
    // 0, 68 and 137, so the first two tiles are 68 and 69 wide.
    auto edgeX = [&](int px) { return std::round(px * sx); };
    auto edgeY = [&](int px) { return std::round(px * sy); };

    QSGNode* child = root->firstChild();
    for (int r = 0; r < rowCount; ++r) {
        // The nodes were appended row by row, so stepping through the siblings keeps pace with
        // index i.
        for (int c = 0; c < cols; ++c, child = child->nextSibling()) {
            auto* node = static_cast<QSGImageNode*>(child);
            const std::size_t i = std::size_t(r) * std::size_t(cols) + std::size_t(c);
            const QRect tile = tileRect(c, r);
            if (m_allDirty || m_dirty[i]) {
                std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(m_image.copy(tile)));
                node->setTexture(texture.get());
                node->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
                // Replaced only after the node has its new texture, so the node does not point at
                // a deleted one.
                root->textures[i] = std::move(texture);   // the replaced one goes now
            }
            if (moved) {
                // QRect's right() and bottom() are the last pixel inside, so adding 1 gives the
                // edge shared with the next tile.
                const double x0 = edgeX(tile.left());
                const double y0 = edgeY(tile.top());
                node->setRect(QRectF(x0, y0, edgeX(tile.right() + 1) - x0, edgeY(tile.bottom() + 1) - y0));
            }
        }
    }
    root->itemSize = itemSize;
    m_allDirty = false;
    m_dirty.assign(std::size_t(cols) * std::size_t(rowCount), false);
    return root;
}

void ShowImage::paint(QPainter* painter) const
{
    const int w = static_cast<int>(width());
    const int h = static_cast<int>(height());
    if (w <= 0 || h <= 0 || m_image.isNull())
        return;
    painter->drawImage(QRect(0, 0, w, h), m_image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}
