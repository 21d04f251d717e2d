/*
 * Remembers settings per head in QSettings, in a group named after the head, with the parts
 * "display", "head" and "commands". A new connection sets m_key and loads the stored values; once
 * the head's own settings are known they are compared with the remembered ones, and then either
 * saved, restored or offered. An empty m_key turns the storing handlers off. While an offer
 * stands, m_offered holds back saving, because the streamed values would otherwise replace the
 * ones on offer.
 */
#include "HeadSetup.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSettings>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "CmdDialog.h"
#include "InformationCenter.h"
#include "TipText.h"

namespace {
const QString kRoot = QStringLiteral("HeadSetup/heads");
const QString kRestoreOnConnect = QStringLiteral("HeadSetup/restoreOnConnect");

// Codes of the setting commands a head forgets when it restarts.
const char* const kSettingCodes[] = {"0x02", "0x04", "0x07", "0x09", "0x0e", "0x0f",
                                     "0x10", "0x11", "0x14", "0x17", "0x18", "0x8a"};

// Words for the head keys in the offer; keys without a label are still compared.
QString labelSource(const QByteArray& key)
{
    if (key == "maxDist")
        return Tips::source("HeadSetup", "量程");
    if (key == "workCycle")
        return Tips::source("HeadSetup", "工作周期");
    // Several keys may share one label; offerText() then lists the label once.
    if (key == "horAngleReso" || key == "trx25DDirectionAngle")
        return Tips::source("HeadSetup", "步进角");
    if (key == "power")
        return Tips::source("HeadSetup", "功率");
    if (key == "sigModel")
        return Tips::source("HeadSetup", "信号模式");
    if (key.startsWith("TVG"))
        return Tips::source("HeadSetup", "增益曲线");
    if (key == "acousticVelocity")
        return Tips::source("HeadSetup", "声速");
    if (key == "brightness")
        return Tips::source("HeadSetup", "亮度");
    if (key == "blank")
        return Tips::source("HeadSetup", "扫描扇区");
    return QString::fromLatin1(key);
}

// Compares as numbers when both sides convert, since QSettings may hand a stored number back as
// text. The tolerance is relative, with a floor for small values: 100 and 100.005 are the same
// (limit 0.01), while below 1 the limit stays 0.0001.
bool sameValue(const QVariant& a, const QVariant& b)
{
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA), y = b.toDouble(&okB);
    if (okA && okB)
        return std::fabs(x - y) <= 1e-4 * std::max(1.0, std::max(std::fabs(x), std::fabs(y)));
    return a == b;
}

// Lower case makes the code match kSettingCodes and gives one storage key per code: "0x0E接0x01"
// yields "0x0e".
QString codeOf(const QString& commandText)
{
    return commandText.section(QChar(0x63A5), 0, 0).trimmed().toLower();   // before the first "接"
}
} // namespace

// Each name serves both as model property and as storage key, so renaming one loses the value
// stored under the old name.
const QList<QByteArray>& HeadSetup::displayKeys()
{
    // The full circle or sector view follows the head's own sector setting
    // (a head key), not a display choice.
    static const QList<QByteArray> keys{
        "switchColor",   // palette
        "targetGamma",
        "isMirrorHor",
        "isMirrorVec",
    };
    return keys;
}

// The order here is also the order in which differences appear in the offer.
const QList<QByteArray>& HeadSetup::headKeys()
{
    static const QList<QByteArray> keys{
        "maxDist", "workCycle", "horAngleReso", "trx25DDirectionAngle", "power", "sigModel", "TVGSet", "TVGA", "TVGB", "TVGC",
        "acousticVelocity", "brightness", "autoNegotiation", "blank",
    };
    return keys;
}

// A listed code without "接" carries no value and is not a setting, so a bare "0x09" is refused.
bool HeadSetup::isSettingCommand(const QString& commandText)
{
    const QString code = codeOf(commandText);
    for (const char* c : kSettingCodes)
        if (code == QLatin1String(c))
            return commandText.contains(QChar(0x63A5));
    return false;
}

HeadSetup::HeadSetup(InformationCenter* info, CmdDialog* cmd, QObject* parent)
    : QObject(parent)
    , m_info(info)
    , m_cmd(cmd)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        // The state is tested again when the timer fires, because an offer may have been made
        // since it was started.
        if (m_unsaved && !m_key.isEmpty() && !m_offered)
            saveHeadValues();
    });
    connect(m_info, &InformationCenter::connectStatusChanged, this, &HeadSetup::onConnectStatus);
    connect(m_info, &InformationCenter::reconnectingChanged, this, [this] {
        // Remembered until the connection is announced, where onConnectStatus() uses it up.
        if (m_info->reconnecting()) {
            m_autoReconnect = true;
            return;
        }
        // A successful reconnection ends "reconnecting" just before the
        // connection is announced; a cancelled one is left unconnected.
        QTimer::singleShot(0, this, [this] {
            if (!m_info->f_connnectStatusIsConnected(m_info->m_connectStatus()))
                m_autoReconnect = false;
        });
    });
    connect(m_info, &InformationCenter::headSettingsKnownChanged, this, &HeadSetup::onHeadSettingsKnown);
    connect(m_info, &InformationCenter::str_cmdChanged, this, &HeadSetup::onCommand);
    // Every listed property by its change signal: a new key is one line above.
    const QMetaObject* mo = m_info->metaObject();
    // The change signals are looked up by name at run time, so the slots are needed as QMetaMethod
    // too. Both must stay declared as slots, or indexOfSlot() finds nothing.
    const QMetaMethod onDisplay = metaObject()->method(metaObject()->indexOfSlot("onDisplayChanged()"));
    const QMetaMethod onHead = metaObject()->method(metaObject()->indexOfSlot("onHeadValueChanged()"));
    for (const QByteArray& key : displayKeys()) {
        const QMetaProperty p = mo->property(mo->indexOfProperty(key.constData()));
        Q_ASSERT_X(p.isValid(), "HeadSetup", key.constData());
        // A property without a change signal triggers no save of its own, but is still written
        // whenever another key of its list causes one.
        if (p.hasNotifySignal())
            connect(m_info, p.notifySignal(), this, onDisplay);
    }
    for (const QByteArray& key : headKeys()) {
        const QMetaProperty p = mo->property(mo->indexOfProperty(key.constData()));
        Q_ASSERT_X(p.isValid(), "HeadSetup", key.constData());
        if (p.hasNotifySignal())
            connect(m_info, p.notifySignal(), this, onHead);
    }
}

// Saving reads the values from the model, so the model has to be alive still when unsaved values
// are left.
HeadSetup::~HeadSetup()
{
    if (m_unsaved && !m_key.isEmpty() && !m_offered)
        saveHeadValues();
}

// The encoding keeps a name with a slash from opening a further group: "a/b" becomes "a%2Fb".
QString HeadSetup::group() const
{
    return kRoot + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(m_key));
}

bool HeadSetup::restoreOnConnect() const
{
    return QSettings().value(kRestoreOnConnect, false).toBool();
}

void HeadSetup::setRestoreOnConnect(bool on)
{
    if (on == restoreOnConnect())
        return;
    QSettings().setValue(kRestoreOnConnect, on);
    emit restoreOnConnectChanged();
}

// Built anew on each call from the model's present value, left of the arrow, and the remembered
// one, right of it. A range of 30 now and 50 before reads "30 → 50".
QString HeadSetup::offerText() const
{
    if (!m_offered)
        return QString();
    QStringList parts;
    QStringList seen;
    for (const QByteArray& key : m_differences) {
        const QString label = Tips::display(labelSource(key));
        // Of the keys sharing a label, the first one that differs supplies the values shown.
        if (seen.contains(label))
            continue;
        seen << label;
        parts << label + QLatin1Char(' ') + m_info->property(key.constData()).toString() + QStringLiteral(" → ")
                     + m_rememberedHead.value(QString::fromLatin1(key)).toString();
    }
    return Tips::display(Tips::source("HeadSetup", "声呐的设置与上次不同：%1", {parts.join(QStringLiteral("; "))}));
}

// Walks the code table instead of the stored keys, which fixes the order of sending; codes without
// a stored command are left out.
QStringList HeadSetup::rememberedCommands() const
{
    if (m_key.isEmpty())
        return {};
    QSettings settings;
    settings.beginGroup(group() + QStringLiteral("/commands"));
    QStringList out;
    for (const char* c : kSettingCodes) {
        const QString text = settings.value(QString::fromLatin1(c)).toString();
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

// Runs on every change of the connection state. Unsaved values are written first, while m_key
// still names the head they came from and m_offered still tells whether an offer was open.
// Clearing the offer earlier would let the streamed values replace the remembered ones.
void HeadSetup::onConnectStatus()
{
    const bool connected = m_info->f_connnectStatusIsConnected(m_info->m_connectStatus());
    // The model still holds what the head streamed last.
    if (m_unsaved && !m_key.isEmpty() && !m_offered)
        saveHeadValues();
    m_saveTimer.stop();
    setOffered(false);
    // After an automatic reconnection this connection counts as set by the operator, so
    // onHeadSettingsKnown() saves the head's values and makes no offer. A drop of the link leaves
    // m_autoReconnect set for the connection that follows.
    m_operatorActed = connected && m_autoReconnect;
    if (connected)
        m_autoReconnect = false;
    if (!connected) {
        m_key.clear();
        if (!m_rememberedHead.isEmpty()) {
            m_rememberedHead.clear();
            emit rememberedHeadChanged();
        }
        return;
    }
    m_key = m_info->deviceName().isEmpty() ? m_info->dstIp() : m_info->deviceName();
    QSettings settings;
    settings.beginGroup(group());
    // The display settings this head was last seen with.
    m_restoringDisplay = true;
    // Each setProperty() may trigger onDisplayChanged(), which writes all display keys at once.
    // Without m_restoringDisplay the first restored value would cause the stored values of the
    // keys not yet loaded to be overwritten.
    for (const QByteArray& key : displayKeys()) {
        const QVariant v = settings.value(QStringLiteral("display/") + QString::fromLatin1(key));
        // A key never stored for this head is invalid here and leaves the present display setting
        // as it is.
        if (v.isValid())
            m_info->setProperty(key.constData(), v);
    }
    for (const DisplayObject& d : std::as_const(m_displayObjects)) {
        for (const QByteArray& key : d.keys) {
            const QVariant v = settings.value(QStringLiteral("display/") + QString::fromLatin1(key));
            if (v.isValid())
                d.object->setProperty(key.constData(), v);
        }
    }
    m_restoringDisplay = false;
    // Filled from the store alone, so values of the head connected before cannot enter the
    // comparison.
    m_rememberedHead.clear();
    for (const QByteArray& key : headKeys()) {
        const QVariant v = settings.value(QStringLiteral("head/") + QString::fromLatin1(key));
        if (v.isValid())
            m_rememberedHead.insert(QString::fromLatin1(key), v);
    }
    emit rememberedHeadChanged();
}

// Writes the whole set, because the slot does not ask which property changed. Without a head there
// is no group to write to.
void HeadSetup::onDisplayChanged()
{
    if (m_key.isEmpty() || m_restoringDisplay)
        return;
    QSettings settings;
    settings.beginGroup(group());
    for (const QByteArray& key : displayKeys())
        settings.setValue(QStringLiteral("display/") + QString::fromLatin1(key), m_info->property(key.constData()));
    for (const DisplayObject& d : std::as_const(m_displayObjects)) {
        for (const QByteArray& key : d.keys)
            settings.setValue(QStringLiteral("display/") + QString::fromLatin1(key), d.object->property(key.constData()));
    }
}

// The pointer is kept for good, so the object must outlive this one. Stored values are loaded in
// onConnectStatus(), so an object has to be added before the head connects to receive them. Its
// keys share one "display" group with the model's and must not repeat a name from there.
void HeadSetup::addDisplayObject(QObject* object, const QList<QByteArray>& keys)
{
    const QMetaObject* mo = object->metaObject();
    const QMetaMethod onDisplay = metaObject()->method(metaObject()->indexOfSlot("onDisplayChanged()"));
    for (const QByteArray& key : keys) {
        const QMetaProperty p = mo->property(mo->indexOfProperty(key.constData()));
        Q_ASSERT_X(p.isValid(), "HeadSetup", key.constData());
        if (p.hasNotifySignal())
            connect(object, p.notifySignal(), this, onDisplay);
    }
    m_displayObjects.append({object, keys});
}

void HeadSetup::onHeadSettingsKnown()
{
    if (m_key.isEmpty() || !m_info->headSettingsKnown())
        return;
    m_differences.clear();
    for (const QByteArray& key : headKeys()) {
        const QString k = QString::fromLatin1(key);
        // A key without a remembered value is no difference. A head seen for the first time
        // therefore has none, and its values are simply saved below.
        if (m_rememberedHead.contains(k) && !sameValue(m_rememberedHead.value(k), m_info->property(key.constData())))
            m_differences << key;
    }
    // Streamed values that follow the operator's own commands become the remembered ones.
    if (m_differences.isEmpty() || m_operatorActed) {
        m_differences.clear();
        saveHeadValues();
        return;
    }
    // Without stored commands there is nothing to send, so even with automatic restoring the
    // difference is offered instead.
    if (restoreOnConnect() && !rememberedCommands().isEmpty()) {
        m_info->f_addTip(Tips::source("HeadSetup", "已自动恢复上次对该声呐的设置"));
        restore();
        return;
    }
    // m_differences must be complete by now, since the signal sent from here makes readers fetch
    // offerText().
    setOffered(true);
    m_info->f_addTip(Tips::source("HeadSetup", "声呐的设置与上次不同，可按“恢复”发送上次的设置"));
}

void HeadSetup::onHeadValueChanged()
{
    if (m_key.isEmpty() || !m_info->headSettingsKnown() || m_offered)
        return;
    m_unsaved = true;
    // A running timer is not restarted, or a head that changes a value with every ping would push
    // the write back forever. Changes at 0, 500 and 1900 ms are written together at 2000 ms.
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
}

// Needs a non-empty m_key, which the group is built from. Store and m_rememberedHead are updated
// together, so a later comparison sees what was written.
void HeadSetup::saveHeadValues()
{
    m_unsaved = false;
    QSettings settings;
    settings.beginGroup(group());
    for (const QByteArray& key : headKeys()) {
        const QVariant v = m_info->property(key.constData());
        settings.setValue(QStringLiteral("head/") + QString::fromLatin1(key), v);
        m_rememberedHead.insert(QString::fromLatin1(key), v);
    }
    emit rememberedHeadChanged();
}

void HeadSetup::onCommand()
{
    const QString text = m_info->str_cmd();
    if (m_key.isEmpty() || !isSettingCommand(text))
        return;
    QSettings settings;
    settings.beginGroup(group() + QStringLiteral("/commands"));
    // Stored under its code, so a newer command replaces the older one with the same code.
    settings.setValue(codeOf(text), text);
    // The operator sets the head by hand now: the old values give way.
    m_operatorActed = true;
    setOffered(false);
}

// Sends whole commands, not the differing values, so settings that already agree are sent as well.
// With the offer closed, onHeadValueChanged() saves again and picks up what the head streams in
// answer.
void HeadSetup::restore()
{
    const QStringList commands = rememberedCommands();
    setOffered(false);
    for (const QString& c : commands)
        m_cmd->sendCmd(c);
}

void HeadSetup::dismiss()
{
    setOffered(false);
    // Before the head's settings are known the model's values are not taken as this head's, and
    // the remembered ones stay.
    if (m_info->headSettingsKnown())
        saveHeadValues();
}

void HeadSetup::setOffered(bool on)
{
    // Cleared even if no offer was open: the automatic restore arrives here with differences found
    // but never offered.
    if (!on)
        m_differences.clear();
    if (m_offered == on)
        return;
    m_offered = on;
    emit restoreOfferedChanged();
}
