// With English chosen, no Chinese character remains visible in the window,
// its panels and its dialogs; Chinese comes back at once, and the choice
// survives a restart.
#include <QtTest>

#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <algorithm>

#include "CmdDialog.h"
#include "InformationCenter.h"
#include "IsolatedSettings.h"
#include "LanguageSet.h"
#include "Startup.h"
#include "TipText.h"

namespace {
const QRegularExpression kHan(QStringLiteral("[\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}]"));

// "Class 'text'" of every text item under root that carries Chinese;
// only visible ones unless `all`.
QStringList chineseTexts(QObject* root, bool all)
{
    QStringList found;
    const auto items = root->findChildren<QQuickItem*>();
    for (QQuickItem* item : items) {
        const QByteArray cls = item->metaObject()->className();
        if (!cls.contains("Text") && !cls.contains("Label"))
            continue;
        if (!all && !item->isVisible())
            continue;
        if (!all) {
            bool shown = true;
            for (QQuickItem* p = item; p; p = p->parentItem())
                shown = shown && p->isVisible() && p->opacity() > 0;
            if (!shown)
                continue;
        }
        const QString text = item->property("text").toString() + item->property("placeholderText").toString();
        if (text.contains(kHan))
            found << QStringLiteral("%1 '%2'").arg(QString::fromLatin1(cls), text);
    }
    return found;
}

QObject* named(QObject* root, const char* name) { return root->findChild<QObject*>(QLatin1String(name)); }

// Texts of the shown items of the window, popups included, in scene order.
void collectShown(QQuickItem* item, QStringList& out)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        out << text.toString();
    for (QQuickItem* child : item->childItems())
        collectShown(child, out);
}
QStringList shownTexts(QObject* root)
{
    QStringList out;
    collectShown(qobject_cast<QQuickWindow*>(root)->contentItem(), out);
    return out;
}

void collectNamed(QQuickItem* item, const QString& name, QList<QQuickItem*>& out)
{
    if (item->objectName() == name)
        out << item;
    for (QQuickItem* child : item->childItems())
        collectNamed(child, name, out);
}
// The tips the footer's list shows now, top to bottom.
QStringList tipRows(QObject* root)
{
    auto* list = root->findChild<QQuickItem*>(QStringLiteral("c_tipsListView"));
    QList<QQuickItem*> texts;
    collectNamed(list, QStringLiteral("c_tipText"), texts);
    std::sort(texts.begin(), texts.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->parentItem()->y() < b->parentItem()->y(); });
    const qreal top = list->property("contentY").toReal();
    QStringList rows;
    for (QQuickItem* t : texts) {
        const qreal y = t->parentItem()->y();
        if (t->parentItem()->isVisible() && y + 15 > top && y + 15 < top + list->height())
            rows << t->property("text").toString();
    }
    return rows;
}
} // namespace

class TestPanelsEnglish : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerApplicationTypes(); }

    void noChineseInEnglish()
    {
        {
            SonarApplication app;
            app.languageSet()->setLanguage(QStringLiteral("en_US"));
            QVERIFY(app.load(SonarApplication::mainDocument(), 26008));
            QObject* root = app.root();

            // Open everything the operator can open.
            named(root, "c_setting")->setProperty("visible", true);
            named(root, "c_connectToSonar")->setProperty("visible", true);
            named(root, "c_readFileCtl")->setProperty("visible", true);
            QObject* footer = named(root, "c_listTipsBtn")->parent();
            while (footer && !footer->property("tipsExpanded").isValid())
                footer = footer->parent();
            QVERIFY(footer);
            footer->setProperty("tipsExpanded", true);
            QTest::qWait(100);

            QStringList bad = chineseTexts(root, false);
            QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
            // The rows only Plus users see, though dropped from the list.
            bad = chineseTexts(named(root, "c_setting"), true);
            QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));

            auto* connectText = qobject_cast<QQuickItem*>(named(root, "c_connectStateText"));
            QVERIFY(connectText);
            QCOMPARE(connectText->property("text").toString(), QStringLiteral("Disconnected"));
            app.languageSet()->setLanguage(QStringLiteral("zh_CN"));
            QCOMPARE(connectText->property("text").toString(), QStringLiteral("未连接"));
            app.languageSet()->setLanguage(QStringLiteral("en_US"));
        }
        // Next start: still English.
        SonarApplication again;
        QCOMPARE(again.languageSet()->getCurrentLanguage(), QStringLiteral("en_US"));
        QVERIFY(again.load(SonarApplication::mainDocument(), 26008));
        QCOMPARE(named(again.root(), "c_connectStateText")->property("text").toString(), QStringLiteral("Disconnected"));
        again.languageSet()->setLanguage(QStringLiteral("zh_CN"));
    }

    // Tips written before a switch show in the language switched to (their
    // names, addresses and paths as they were), and so do the texts of Qt's
    // own dialogs and buttons, both ways.
    void tipsAndQtTextsFollowTheSwitch()
    {
        SonarApplication app;
        app.languageSet()->setLanguage(QStringLiteral("zh_CN"));
        QVERIFY(app.load(SonarApplication::mainDocument(), 26008));
        QObject* root = app.root();
        auto* info = root->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        auto* cmd = root->findChild<CmdDialog*>(QStringLiteral("c_cppCmdDialog"));
        QObject* footer = named(root, "c_tipsRect")->parent();
        QVERIFY(info && cmd && footer);

        // From a worker, from the command connection and from the window.
        info->setDeviceName(QStringLiteral("BQ7214-SIM"));
        info->f_addTip(Tips::source("Processing", "回放数据：") + QStringLiteral("/data/航次.DB"));
        emit cmd->sig_cmdMsg(Tips::text(Tips::source("CmdDialog", "连接成功：") + QStringLiteral("127.0.0.1")));
        info->f_setConnectStatusConnected();
        info->f_addTip(Tips::source("Processing", "结束回放"));
        footer->setProperty("tipsExpanded", true);
        const QStringList chinese{QStringLiteral("回放数据：/data/航次.DB"), QStringLiteral("连接成功：127.0.0.1"),
                                  QStringLiteral("已连接BQ7214-SIM"), QStringLiteral("结束回放")};
        QTRY_COMPARE(tipRows(root), chinese);

        app.languageSet()->setLanguage(QStringLiteral("en_US"));
        const QStringList english{QStringLiteral("Playback data:/data/航次.DB"), QStringLiteral("Connected: 127.0.0.1"),
                                  QStringLiteral("Connected BQ7214-SIM"), QStringLiteral("Stop Playback")};
        QTRY_COMPARE(tipRows(root), english);
        // Folded, the tip line shows the latest tip in English too.
        footer->setProperty("tipsExpanded", false);
        QTRY_COMPARE(tipRows(root), QStringList{QStringLiteral("Stop Playback")});
        app.languageSet()->setLanguage(QStringLiteral("zh_CN"));
        QTRY_COMPARE(tipRows(root), QStringList{QStringLiteral("结束回放")});

        // Qt's own texts: the open dialog, the replace question and the
        // message box, in Chinese, in English and in Chinese again.
        QObject* open = named(root, "c_openDialog");
        QObject* replace = named(root, "c_replaceDialog");
        QObject* box = named(root, "c_warnMsgDialog");
        struct Lang {
            const char* code;
            QStringList openDialog, replaceDialog, messageBox;
        };
        const Lang langs[] = {
            {"zh_CN", {"打开", "取消", "文件类型"}, {"是", "否"}, {"确定", "取消"}},
            {"en_US", {"Open", "Cancel", "Filter"}, {"Yes", "No"}, {"OK", "Cancel"}},
            {"zh_CN", {"打开", "取消", "文件类型"}, {"是", "否"}, {"确定", "取消"}},
        };
        for (const Lang& lang : langs) {
            app.languageSet()->setLanguage(QString::fromLatin1(lang.code));
            const auto shows = [&](QObject* dialog, const QStringList& wanted) {
                QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
                QTRY_VERIFY(dialog->property("visible").toBool());
                for (const QString& w : wanted)
                    QTRY_VERIFY2(shownTexts(root).contains(w),
                                 qPrintable(lang.code + QStringLiteral(": ") + w + QStringLiteral(" in ")
                                            + shownTexts(root).join(QLatin1Char('|'))));
                QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
                QTRY_VERIFY(!dialog->property("visible").toBool());
            };
            shows(open, lang.openDialog);
            shows(replace, lang.replaceDialog);
            shows(box, lang.messageBox);
        }
    }
};

QTEST_MAIN(TestPanelsEnglish)
#include "test_panels_english.moc"
