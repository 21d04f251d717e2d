// With English chosen, no Chinese character remains visible in the window,
// its panels and its dialogs; Chinese comes back at once, and the choice
// survives a restart.
#include <QtTest>

#include <QQuickItem>
#include <QRegularExpression>

#include "IsolatedSettings.h"
#include "LanguageSet.h"
#include "Startup.h"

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
            QVERIFY(app.load(QUrl(QStringLiteral("qrc:/qmlsource/main")), 26008));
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
        QVERIFY(again.load(QUrl(QStringLiteral("qrc:/qmlsource/main")), 26008));
        QCOMPARE(named(again.root(), "c_connectStateText")->property("text").toString(), QStringLiteral("Disconnected"));
        again.languageSet()->setLanguage(QStringLiteral("zh_CN"));
    }
};

QTEST_MAIN(TestPanelsEnglish)
#include "test_panels_english.moc"
