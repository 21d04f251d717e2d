#pragma once
// Finds, depth first, the first item under `item` (itself included) that is
// shown and matches `pred`; what an operator could see and click.
#include <QQuickItem>
#include <functional>

inline QQuickItem* shownItem(QQuickItem* item, const std::function<bool(QQuickItem*)>& pred)
{
    if (!item->isVisible())
        return nullptr;
    if (pred(item))
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = shownItem(child, pred))
            return found;
    return nullptr;
}
