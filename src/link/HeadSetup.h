#pragma once
// Settings kept per head, keyed by the head's name (its address when the
// name is unknown), in the application's settings:
//  - the display settings come back when that head connects;
//  - the head's own settings as it streamed them last, and the setting
//    commands the operator sent it. When the head streams values that differ
//    from the remembered ones, the difference is offered for restoring;
//    nothing is sent before the operator restores, unless "restore my
//    settings when connecting" is on.
// Lives in the GUI thread.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

class InformationCenter;
class CmdDialog;

class HeadSetup : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool restoreOffered READ restoreOffered NOTIFY restoreOfferedChanged)
    // The differences in words, in the language in use.
    Q_PROPERTY(QString offerText READ offerText NOTIFY restoreOfferedChanged)
    Q_PROPERTY(bool restoreOnConnect READ restoreOnConnect WRITE setRestoreOnConnect NOTIFY restoreOnConnectChanged)
    // The connected head's remembered own settings (model property -> value);
    // empty for a head never seen.
    Q_PROPERTY(QVariantMap rememberedHead READ rememberedHead NOTIFY rememberedHeadChanged)

public:
    // Model properties of the display settings, one line each.
    static const QList<QByteArray>& displayKeys();
    // Model properties of the head's own settings, as its data headers report them.
    static const QList<QByteArray>& headKeys();
    // Command codes of the head's own settings that are remembered and restored.
    static bool isSettingCommand(const QString& commandText);
    static constexpr int kSaveDelayMs = 2000;

    HeadSetup(InformationCenter* info, CmdDialog* cmd, QObject* parent = nullptr);
    // Writes what the head streamed last, when not yet written.
    ~HeadSetup() override;

    bool restoreOffered() const { return m_offered; }
    QString offerText() const;
    bool restoreOnConnect() const;
    void setRestoreOnConnect(bool on);
    QVariantMap rememberedHead() const { return m_rememberedHead; }

    // Display settings of another object kept per head the same way (the
    // navigation display's north-up choice and the head's mounting); its
    // properties are stored beside the model's.
    void addDisplayObject(QObject* object, const QList<QByteArray>& keys);

    // The connected head's key; empty while none is connected.
    QString currentKey() const { return m_key; }
    // Setting commands remembered for the current head, in code order.
    QStringList rememberedCommands() const;
    // The head keys whose streamed values differ from the remembered ones.
    QList<QByteArray> differences() const { return m_differences; }

public slots:
    // Sends the remembered setting commands to the head.
    void restore();
    // Keeps the head's values; the remembered ones give way to them.
    void dismiss();

signals:
    void restoreOfferedChanged();
    void restoreOnConnectChanged();
    void rememberedHeadChanged();

private slots:
    // Connected to the change signal of every listed model property.
    void onDisplayChanged();
    void onHeadValueChanged();

private:
    void onConnectStatus();
    void onHeadSettingsKnown();
    void onCommand();
    void setOffered(bool on);
    QString group() const;
    void saveHeadValues();

    InformationCenter* m_info;
    CmdDialog* m_cmd;
    QString m_key;
    bool m_restoringDisplay = false;
    struct DisplayObject {
        QObject* object;
        QList<QByteArray> keys;
    };
    QList<DisplayObject> m_displayObjects;
    bool m_offered = false;
    // A setting was sent by hand on this connection: what the head then
    // streams is the operator's choice, not a difference to offer.
    bool m_operatorActed = false;
    // The link went down and the viewer opens it again by itself, sending
    // the settings in use: the head's values then are those, not a difference.
    bool m_autoReconnect = false;
    // The head's values are written at most once per kSaveDelayMs (a head may
    // change them with every ping), and once more when the link goes.
    QTimer m_saveTimer;
    bool m_unsaved = false;
    QList<QByteArray> m_differences;
    QVariantMap m_rememberedHead;
};
