#include <QtTest>

#include <QQmlApplicationEngine>
#include <QSettings>
#include <QTemporaryDir>

#include "LanguageSet.h"

// Keeps the test away from the user's real settings: QSettings on this
// platform follows XDG_CONFIG_HOME, pointed at a private folder before first use.
static QTemporaryDir* g_configDir = nullptr;
static void isolateSettings()
{
    g_configDir = new QTemporaryDir;
    qputenv("XDG_CONFIG_HOME", g_configDir->path().toUtf8());
}
Q_CONSTRUCTOR_FUNCTION(isolateSettings)

class TestLanguageSet : public QObject {
    Q_OBJECT

    static QString stored()
    {
        QSettings s(QStringLiteral("YourCompany"), QStringLiteral("YourApp"));
        return s.value(QStringLiteral("Language")).toString();
    }
    static void store(const QVariant& v)
    {
        QSettings s(QStringLiteral("YourCompany"), QStringLiteral("YourApp"));
        if (v.isValid())
            s.setValue(QStringLiteral("Language"), v);
        else
            s.remove(QStringLiteral("Language"));
    }

private slots:
    void settingsAreIsolated()
    {
        QVERIFY(QSettings(QStringLiteral("YourCompany"), QStringLiteral("YourApp"))
                    .fileName().startsWith(g_configDir->path()));
    }

    void firstStartIsChineseAndStored()
    {
        store(QVariant());
        QQmlApplicationEngine engine;
        LanguageSet ls(QCoreApplication::instance(), &engine);
        QCOMPARE(ls.getCurrentLanguage(), QStringLiteral("zh_CN"));
        QCOMPARE(stored(), QStringLiteral("zh_CN"));
    }

    void englishIsRememberedAcrossRestarts()
    {
        store(QVariant());
        QQmlApplicationEngine engine;
        {
            LanguageSet ls(QCoreApplication::instance(), &engine);
            ls.setLanguage(QStringLiteral("en_US"));
            QCOMPARE(ls.getCurrentLanguage(), QStringLiteral("en_US"));
            // The English catalogue is really installed: a known operator text translates.
            QCOMPARE(QCoreApplication::translate("LanguageSet", "中文"), QStringLiteral("English"));
        }
        LanguageSet again(QCoreApplication::instance(), &engine);
        QCOMPARE(again.getCurrentLanguage(), QStringLiteral("en_US"));
        again.setLanguage(QStringLiteral("zh_CN"));
        QCOMPARE(QCoreApplication::translate("LanguageSet", "中文"), QStringLiteral("中文"));
    }

    void unknownCodeChangesNothing()
    {
        store(QStringLiteral("en_US"));
        QQmlApplicationEngine engine;
        LanguageSet ls(QCoreApplication::instance(), &engine);
        ls.setLanguage(QStringLiteral("fr_FR"));
        QCOMPARE(ls.getCurrentLanguage(), QStringLiteral("en_US"));
        QCOMPARE(stored(), QStringLiteral("en_US"));
        // A hand-edited value starts in Chinese and is written back.
        store(QStringLiteral("klingon"));
        LanguageSet edited(QCoreApplication::instance(), &engine);
        QCOMPARE(edited.getCurrentLanguage(), QStringLiteral("zh_CN"));
        QCOMPARE(stored(), QStringLiteral("zh_CN"));
    }

    void indexAndNameLookups()
    {
        QQmlApplicationEngine engine;
        LanguageSet ls(QCoreApplication::instance(), &engine);
        QCOMPARE(ls.getLanguageIdx(QStringLiteral("en_US")), 1);
        QCOMPARE(ls.getLanguageIdx(QStringLiteral("zh_CN")), 0);
        QCOMPARE(ls.getLanguageIdx(QString()), 0);
        QCOMPARE(ls.getLanguageIdx(QStringLiteral("de_DE")), 0);
        QCOMPARE(ls.getLanguageName(1), QStringLiteral("en_US"));
        QCOMPARE(ls.getLanguageName(2), QStringLiteral("zh_CN"));
        QCOMPARE(ls.getLanguageName(-1), QStringLiteral("zh_CN"));
    }
};

QTEST_MAIN(TestLanguageSet)
#include "test_language_set.moc"
