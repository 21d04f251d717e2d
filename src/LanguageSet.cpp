/*
 * Switches the interface language while the program runs and remembers the choice. One translator
 * is reloaded with the chosen catalogue and installed, the QML engine re-evaluates its translated
 * texts, and the code is saved. Start-up takes the same path with the saved code, so constructing
 * the object already applies a language and writes the setting.
 */
#include "LanguageSet.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QSettings>

LanguageSet::LanguageSet(QCoreApplication* app, QQmlEngine* engine)
    : QObject(nullptr)
    , m_app(app)
    , m_engine(engine)
    , m_languages{QStringLiteral("zh_CN"), QStringLiteral("en_US")}
    , m_translator(new QTranslator(this))
    , m_current(QStringLiteral("zh_CN"))
{
    // m_current must already hold a valid code here: if the stored one is unknown, setLanguage
    // keeps zh_CN and saves that over it.
    loadLanguageSetting();
}

void LanguageSet::setLanguage(const QString& language)
{
    // A failed catalogue load leaves the Chinese source texts, which is what
    // the interface is written in; nothing else to do about it.
    if (language == QLatin1String("zh_CN")) {
        (void)m_translator->load(QStringLiteral(":/languages/rova_zh_CN.qm"));
        m_current = language;
    } else if (language == QLatin1String("en_US")) {
        (void)m_translator->load(QStringLiteral(":/languages/rova_en_US.qm"));
        m_current = language;
    }
    if (m_app)
        QCoreApplication::installTranslator(m_translator);
    if (m_engine)
        m_engine->retranslate();
    saveLanguageSetting();
}

// An unknown code gives 0, the index of zh_CN, so the result is a valid index into m_languages.
int LanguageSet::getLanguageIdx(const QString& language) const
{
    const int idx = m_languages.indexOf(language);
    return idx < 0 ? 0 : idx;
}

QString LanguageSet::getLanguageName(int idx) const
{
    if (idx < 0 || idx >= m_languages.size())
        return m_languages.first();
    return m_languages.at(idx);
}

QString LanguageSet::getCurrentLanguage() const
{
    return m_current;
}

void LanguageSet::saveLanguageSetting()
{
    QSettings settings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
    settings.setValue(QString::fromLatin1(kSettingsKey), m_current);
}

void LanguageSet::loadLanguageSetting()
{
    QSettings settings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
    // With nothing stored yet, the default is zh_CN.
    setLanguage(settings.value(QString::fromLatin1(kSettingsKey), QStringLiteral("zh_CN")).toString());
}
