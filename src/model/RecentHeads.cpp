/*
 * Keeps a short list of heads in memory and mirrors it in the settings as an array. The
 * constructor loads the array once; after that the list in memory leads, and noteConnected and
 * remove change it, write it out whole through save and then emit changed. The address is the key:
 * an entry without one is not taken in, and no two entries share one.
 */
#include "RecentHeads.h"

#include <QLocale>
#include <QSettings>
#include <QVariantMap>

namespace {
const QString kGroup = QStringLiteral("RecentHeads");
} // namespace

RecentHeads::RecentHeads(QObject* parent)
    : QObject(parent)
{
    QSettings settings;
    const int n = settings.beginReadArray(kGroup);
    // The limit counts entries kept, not entries read, so a skipped one takes no place. The list
    // is saved newest first, so of two entries with one address the newer stays.
    for (int i = 0; i < n && m_list.size() < kMost; ++i) {
        settings.setArrayIndex(i);
        Entry e;
        e.name = settings.value(QStringLiteral("name")).toString();
        e.address = settings.value(QStringLiteral("address")).toString();
        e.lastConnected = settings.value(QStringLiteral("lastConnected")).toDateTime();
        e.record = settings.value(QStringLiteral("record")).toByteArray();
        // A hand-edited or damaged entry without an address cannot be used.
        if (!e.address.isEmpty() && !find(e.address))
            m_list << e;
    }
    settings.endArray();
}

std::optional<RecentHeads::Entry> RecentHeads::find(const QString& address) const
{
    for (const Entry& e : m_list)
        if (e.address == address)
            return e;
    return std::nullopt;
}

QVariantList RecentHeads::entries() const
{
    QVariantList out;
    for (const Entry& e : m_list) {
        QVariantMap m;
        m.insert(QStringLiteral("name"), e.name);
        m.insert(QStringLiteral("address"), e.address);
        m.insert(QStringLiteral("when"),
                 QLocale().toString(e.lastConnected.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm")));
        out << m;
    }
    return out;
}

void RecentHeads::noteConnected(const QString& name, const QString& address, const QByteArray& record,
                                const QDateTime& when)
{
    if (address.isEmpty())
        return;
    // Backwards, because removeAt shifts only the entries already looked at.
    for (int i = m_list.size() - 1; i >= 0; --i)
        if (m_list[i].address == address)
            m_list.removeAt(i);
    m_list.prepend(Entry{name, address, when.toUTC(), record});
    while (m_list.size() > kMost)
        m_list.removeLast();
    save();
    emit changed();
}

void RecentHeads::remove(const QString& address)
{
    const qsizetype before = m_list.size();
    m_list.removeIf([&address](const Entry& e) { return e.address == address; });
    // An unknown address changes nothing, so there is neither a write nor a signal.
    if (m_list.size() == before)
        return;
    save();
    emit changed();
}

void RecentHeads::save() const
{
    QSettings settings;
    // Clears the old array first: going from eight entries to five would otherwise leave the keys
    // of the last three behind.
    settings.remove(kGroup);
    settings.beginWriteArray(kGroup, static_cast<int>(m_list.size()));
    for (int i = 0; i < m_list.size(); ++i) {
        settings.setArrayIndex(i);
        const Entry& e = m_list[i];
        settings.setValue(QStringLiteral("name"), e.name);
        settings.setValue(QStringLiteral("address"), e.address);
        settings.setValue(QStringLiteral("lastConnected"), e.lastConnected);
        settings.setValue(QStringLiteral("record"), e.record);
    }
    settings.endArray();
}
