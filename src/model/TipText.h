#pragma once
// Footer tips that follow the language switch.
//
// A tip is written as its source texts and the plain parts between them:
//
//     emit m_info->sigTipsCMD(Tips::text(Tips::source("FileSave", "保存数据：") + path));
//
// Tips::source marks one translatable text (translation context and Chinese
// source); everything concatenated around it (paths, device names,
// addresses, numbers) stays as it is. Tips::text remembers that form and
// returns the tip in the language in use, so the signal carries the same
// readable text as a plain tr() tip would. The footer looks the source form
// up again when the tip arrives (Tips::sourceOf) and shows it through
// Tips::display, which translates again whenever the language changes.
// A tip sent as plain text (no source form) shows as it was sent.
// All functions are safe from any thread.
#include <QString>
#include <QStringList>

namespace Tips {

// One translatable piece, in the form the other functions understand.
QString source(const char* context, const char* text);
QString source(const QString& context, const QString& text);
// A translatable piece with place markers %1..%9 that take `args` after
// translation (numbers, names and paths stay as they are).
QString source(const char* context, const char* text, const QStringList& args);

// The tip in the language in use; remembers `form` for sourceOf.
QString text(const QString& form);

// The source form of a tip text that text() returned lately (the last few
// hundred are kept); the text itself when it has none.
QString sourceOf(const QString& shown);

// A source form (or any plain text) in the language in use now.
QString display(const QString& form);

} // namespace Tips
