/*
 * Exercises LanguageSet and the Tips helpers against real settings storage and the installed
 * translation catalogues. A case typically puts a known value in the stored language key, builds a
 * LanguageSet on the running application, switches language, and then checks the reported code,
 * the stored value or what QCoreApplication::translate returns. The stored key and the
 * application's translations are shared by the whole binary, so a case that depends on the
 * starting language sets the key before building its LanguageSet. One case also compares the
 * translation lists in the source tree with the catalogue in use.
 */
#include <QtTest>

#include <QQmlApplicationEngine>
#include <QSettings>
#include <QTemporaryDir>

#include "IsolatedSettings.h"
#include "LanguageSet.h"
#include "TipText.h"

// The two static helpers stand before the "private slots" section, so QtTest does not run them as
// test cases.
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
        // An invalid QVariant removes the key, which recreates a first start; any other value is
        // written as it is, including codes LanguageSet does not know.
        if (v.isValid())
            s.setValue(QStringLiteral("Language"), v);
        else
            s.remove(QStringLiteral("Language"));
    }

private slots:
    void settingsAreIsolated()
    {
        // QtTest runs the slots in declaration order, so this check comes before the first case
        // that writes to the settings.
        QVERIFY(QSettings(QStringLiteral("YourCompany"), QStringLiteral("YourApp"))
                    .fileName().startsWith(isolated_settings::g_configDir->path()));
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
            // The inner scope destroys this object before the next one is built, so the second can
            // learn en_US only from the stored setting.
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

    // Qt's own catalogues come and go with Chinese: a standard button text
    // and the file dialog's label that only the program's extra catalogue has.
    void qtCataloguesFollowTheLanguage()
    {
        store(QVariant());
        QQmlApplicationEngine engine;
        LanguageSet ls(QCoreApplication::instance(), &engine);
        // The spy is attached after construction, so it counts just the two switches below: to
        // en_US and back to zh_CN.
        QSignalSpy changed(&ls, &LanguageSet::languageChanged);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        QCOMPARE(QCoreApplication::translate("FileDialog", "Filter"), QStringLiteral("文件类型"));
        ls.setLanguage(QStringLiteral("en_US"));
        // translate() returns the source text when no catalogue has an entry, so the English word
        // shows that the Chinese catalogue no longer answers.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        QCOMPARE(QCoreApplication::translate("FileDialog", "Filter"), QStringLiteral("Filter"));
        ls.setLanguage(QStringLiteral("zh_CN"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
        QCOMPARE(changed.count(), 2);
    }

    // A tip kept as its source form shows in the language in use; what is
    // around the translatable pieces stays as it was; plain and broken forms
    // show as they are.
    void tipsShowInTheLanguageInUse()
    {
        store(QVariant());
        QQmlApplicationEngine engine;
        LanguageSet ls(QCoreApplication::instance(), &engine);
        // Two translatable pieces followed by plain text: the pieces change with the language,
        // while " [航次]" must come through unchanged even in English.
        const QString form = Tips::source("ConnectToSonar", "警告：")
            + Tips::source("ConnectToSonar", "ip地址格式错误，例如：192.168.1.100") + QStringLiteral(" [航次]");
        const QString shown = Tips::text(form);
        QCOMPARE(shown, QStringLiteral("警告：ip地址格式错误，例如：192.168.1.100 [航次]"));
        QCOMPARE(Tips::sourceOf(shown), form);
        ls.setLanguage(QStringLiteral("en_US"));
        // The lookup key is still the Chinese text produced before the switch; its source form is
        // found again and then rendered in English.
        QCOMPARE(Tips::display(Tips::sourceOf(shown)),
                 QStringLiteral("Warning: The ip address format is incorrect, for example: 192.168.1.100 [航次]"));
        ls.setLanguage(QStringLiteral("zh_CN"));

        QCOMPARE(Tips::sourceOf(QStringLiteral("plain 文字")), QStringLiteral("plain 文字"));
        QCOMPARE(Tips::display(QStringLiteral("plain 文字")), QStringLiteral("plain 文字"));
        // chopped(1) drops the last character of the source form, leaving it incomplete between
        // "a" and "b"; display() must return the whole string untouched.
        const QString broken = QStringLiteral("a") + Tips::source("Processing", "结束回放").chopped(1) + QStringLiteral("b");
        QCOMPARE(Tips::display(broken), broken);
    }

    void unknownCodeChangesNothing()
    {
        // Starting from English makes a silent fall back to Chinese visible, since zh_CN is what
        // an unusable stored value leads to.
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

    // Every operator text listed for English is in the built catalogue.
    void everyListedTextIsTranslated()
    {
        QQmlApplicationEngine engine;
        LanguageSet ls(QCoreApplication::instance(), &engine);
        ls.setLanguage(QStringLiteral("en_US"));
        const QDir dir(QStringLiteral(SONAR_SOURCE_DIR "/src/languages/en_US"));
        const QStringList lists = dir.entryList({QStringLiteral("*.tsv")}, QDir::Files);
        // Without this check, and the count after the loop, an empty folder or lists holding only
        // comments would pass with nothing compared.
        QVERIFY(!lists.isEmpty());
        int checked = 0;
        for (const QString& name : lists) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
            for (const QByteArray& raw : f.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw);
                if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
                    continue;
                // A row is context, source text and translation, separated by tabs. A line break
                // is written in the list as a backslash and an n, so both texts are unescaped
                // before they are compared.
                const QStringList parts = line.split(QLatin1Char('\t'));
                QVERIFY2(parts.size() == 3, qPrintable(name + QStringLiteral(": ") + line));
                const QByteArray ctx = parts[0].toUtf8();
                const QByteArray src = QString(parts[1]).replace(QStringLiteral("\\n"), QStringLiteral("\n")).toUtf8();
                QVERIFY2(QCoreApplication::translate(ctx.constData(), src.constData())
                             == QString(parts[2]).replace(QStringLiteral("\\n"), QStringLiteral("\n")),
                         qPrintable(QStringLiteral("%1: not in the catalogue (run scripts/update-translations): %2")
                                        .arg(name, line)));
                ++checked;
            }
        }
        QVERIFY(checked > 0);
        // setLanguage() also stores its choice, so this keeps English from being the starting
        // language of the next case.
        ls.setLanguage(QStringLiteral("zh_CN"));
    }

    void indexAndNameLookups()
    {
        QQmlApplicationEngine engine;
        LanguageSet ls(QCoreApplication::instance(), &engine);
        QCOMPARE(ls.getLanguageIdx(QStringLiteral("en_US")), 1);
        QCOMPARE(ls.getLanguageIdx(QStringLiteral("zh_CN")), 0);
        // Empty and unknown codes give index 0, the same as zh_CN; in the other direction, the
        // out-of-range indexes 2 and -1 give zh_CN.
        QCOMPARE(ls.getLanguageIdx(QString()), 0);
        QCOMPARE(ls.getLanguageIdx(QStringLiteral("de_DE")), 0);
        QCOMPARE(ls.getLanguageName(1), QStringLiteral("en_US"));
        QCOMPARE(ls.getLanguageName(2), QStringLiteral("zh_CN"));
        QCOMPARE(ls.getLanguageName(-1), QStringLiteral("zh_CN"));
    }
};

QTEST_MAIN(TestLanguageSet)
#include "test_language_set.moc"
