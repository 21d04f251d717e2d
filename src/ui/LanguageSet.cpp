/*
 * Switches the interface between Chinese and English by reloading translators and installing them
 * in the application. setLanguage() does the whole switch: the program's catalogue, Qt's
 * catalogues, a QML retranslation, saving, then the signal. The constructor runs it through
 * loadLanguageSetting(), so the saved language is in force before anyone can connect to the
 * signal. The getter, the save and the choice of Qt catalogues all go by the current language
 * name.
 */
#include "LanguageSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QQmlEngine>
#include <QSettings>

#include <iterator>

namespace {
// Qt's catalogues of the texts its widgets and Quick dialogs show.
const char* const kQtCatalogues[] = {"qtbase", "qtdeclarative"};
} // namespace

LanguageSet::LanguageSet(QCoreApplication* app, QQmlEngine* engine)
    : QObject(nullptr)
    , m_app(app)
    , m_engine(engine)
    , m_languages{QStringLiteral("zh_CN"), QStringLiteral("en_US")}
    , m_translator(new QTranslator(this))
    , m_current(QStringLiteral("zh_CN"))
{
    // Runs once more than the table has entries: two catalogues give three translators, and index
    // 2 holds the program's own additions to Qt's texts.
    for (std::size_t i = 0; i <= std::size(kQtCatalogues); ++i)
        m_qtTranslators << new QTranslator(this);
    // Comes last because the switch it triggers uses the translators made above.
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
    // Qt's own texts are English at the source; Chinese needs its catalogues.
    for (int i = 0; i < m_qtTranslators.size(); ++i) {
        QTranslator* qt = m_qtTranslators.at(i);
        // Taken out before reloading, so a switch to English leaves none of them behind and a
        // repeated switch to Chinese does not install one twice.
        if (m_app)
            QCoreApplication::removeTranslator(qt);
        if (m_current != QLatin1String("zh_CN"))
            continue;
        if (i < int(std::size(kQtCatalogues))) {
            const QString name = QString::fromLatin1(kQtCatalogues[i]) + QStringLiteral("_zh_CN");
            for (const QString& folder : qtCatalogueFolders())
                if (qt->load(name, folder))
                    break;
            // A deployment may carry only the combined catalogue of Qt's modules.
            if (qt->isEmpty() && i == 0)
                for (const QString& folder : qtCatalogueFolders())
                    if (qt->load(QStringLiteral("qt_zh_CN"), folder))
                        break;
        } else {
            // What Qt's catalogues lack (the Quick file dialog's labels).
            (void)qt->load(QStringLiteral(":/languages/rova_qt_zh_CN.qm"));
        }
        // Qt asks the translator installed last first, so index 2 goes ahead of qtdeclarative and
        // qtbase.
        if (m_app && !qt->isEmpty())
            QCoreApplication::installTranslator(qt);
    }
    if (m_app)
        QCoreApplication::installTranslator(m_translator);
    // QML texts are evaluated again here, so the translators must be in place by now.
    if (m_engine)
        m_engine->retranslate();
    saveLanguageSetting();
    emit languageChanged();
}

QStringList LanguageSet::qtCatalogueFolders()
{
    QStringList folders;
    const QString appDir = QCoreApplication::applicationDirPath();
    // With an empty program folder the paths built below would point at the working folder or the
    // root.
    if (!appDir.isEmpty()) {
        folders << QDir(appDir).filePath(QStringLiteral("translations"))
                << QDir::cleanPath(appDir + QStringLiteral("/../share/rova-sonar/translations"));
    }
    folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    return folders;
}

int LanguageSet::getLanguageIdx(const QString& language) const
{
    const int idx = m_languages.indexOf(language);
    // An unknown name maps to 0, which is zh_CN; getLanguageName() likewise answers zh_CN for -1
    // or 2.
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
    // An unknown saved name matches no branch in setLanguage(), so at construction m_current stays
    // zh_CN and is written back in its place.
    setLanguage(settings.value(QString::fromLatin1(kSettingsKey), QStringLiteral("zh_CN")).toString());
}
