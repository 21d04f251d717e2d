#pragma once
// Interface language: loads the chosen catalogue, together with Qt's own
// catalogues for the texts of Qt's dialogs and buttons, re-translates the UI
// at once and remembers the choice in the user's settings.
#include <QObject>
#include <QList>
#include <QStringList>
#include <QTranslator>
#include <qqmlregistration.h>

class QCoreApplication;
class QQmlEngine;

class LanguageSet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("one per application, handed to the main document")
public:
    LanguageSet(QCoreApplication* app, QQmlEngine* engine);

    Q_INVOKABLE void setLanguage(const QString& language);
    Q_INVOKABLE int getLanguageIdx(const QString& language) const;
    Q_INVOKABLE QString getLanguageName(int idx) const;
    Q_INVOKABLE QString getCurrentLanguage() const;
    Q_INVOKABLE void saveLanguageSetting();
    Q_INVOKABLE void loadLanguageSetting();

    // Settings store of the language choice (organisation, application).
    static constexpr const char* kSettingsOrganization = "YourCompany";
    static constexpr const char* kSettingsApplication = "YourApp";
    static constexpr const char* kSettingsKey = "Language";

    // Folders searched, in order, for Qt's own catalogues (qtbase_*.qm,
    // qtdeclarative_*.qm): beside the program, where it is installed, then
    // the system's Qt translations.
    static QStringList qtCatalogueFolders();

signals:
    // After every switch, once the catalogues are in place.
    void languageChanged();

private:
    QCoreApplication* m_app;
    QQmlEngine* m_engine;
    QStringList m_languages;
    QTranslator* m_translator;
    QList<QTranslator*> m_qtTranslators;
    QString m_current;
};
