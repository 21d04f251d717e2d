/*
 * Sends each prompt to an installed handler first, and opens the blocking Qt dialog only if there
 * is none and widgets can be shown. The handlers are function-local statics, created on first use
 * and shared by the whole process.
 */
#include "OperatorPrompts.h"

#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QMessageBox>

namespace OperatorPrompts {

namespace {
WarningHandler& warningHandler()
{
    static WarningHandler h;
    return h;
}
OpenFileHandler& openFileHandler()
{
    static OpenFileHandler h;
    return h;
}
bool haveWidgets()
{
    // Also false for a QCoreApplication or QGuiApplication, and when no application object exists,
    // because qobject_cast returns null for null.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}
} // namespace

void warning(const QString& title, const QString& text)
{
    if (warningHandler()) {
        warningHandler()(title, text);
        return;
    }
    if (!haveWidgets()) {
        // Without a widget application there is no box to show; keep the text.
        qWarning().noquote() << title << text;
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, nullptr);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString openFileName(const QString& caption, const QString& directory, const QString& filter)
{
    if (openFileHandler())
        return openFileHandler()(caption, directory, filter);
    // Looks to the caller like a dialog closed without a choice.
    if (!haveWidgets())
        return QString();
    return QFileDialog::getOpenFileName(nullptr, caption, directory, filter);
}

void setWarningHandler(WarningHandler handler)
{
    warningHandler() = std::move(handler);
}

void setOpenFileHandler(OpenFileHandler handler)
{
    openFileHandler() = std::move(handler);
}

} // namespace OperatorPrompts
