/*
 * Builds tips as strings with marked translatable pieces, and turns them into readable text in the
 * current language. source writes the marks, display finds and translates each marked piece, and
 * text does the same but also remembers which form gave the result. sourceOf uses that shared,
 * bounded memory to get from a readable tip back to its form.
 */
#include "TipText.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QQueue>

namespace {
// Private-use characters frame a translatable piece: begin, context, end.
constexpr QChar kBegin(0xE000);
constexpr QChar kMid(0xE001);
constexpr QChar kEnd(0xE002);
constexpr QChar kArg(0xE003);   // before each argument of a piece
constexpr int kRemembered = 512;

// formOf and order hold the same keys, order by first appearance, so the oldest text can be
// dropped. Both are touched only with mutex held.
struct Memory {
    QMutex mutex;
    QHash<QString, QString> formOf;
    QQueue<QString> order;
};
Memory& memory()
{
    static Memory m;
    return m;
}
} // namespace

namespace Tips {

QString source(const char* context, const char* text)
{
    return source(QString::fromUtf8(context), QString::fromUtf8(text));
}

QString source(const QString& context, const QString& text)
{
    return kBegin + context + kMid + text + kEnd;
}

QString source(const char* context, const char* text, const QStringList& args)
{
    QString piece = kBegin + QString::fromUtf8(context) + kMid + QString::fromUtf8(text);
    for (const QString& a : args)
        piece += kArg + a;
    return piece + kEnd;
}

namespace {
// %1..%9 replaced in one pass, so an argument that holds "%2" stays as it is.
QString fillArgs(const QString& text, const QStringList& args)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] >= QLatin1Char('1')
            && text[i + 1] <= QLatin1Char('9')) {
            // "%2" gives n = 1, the second argument. A marker without an argument is copied as it
            // stands, and "%10" reads as "%1" followed by a zero.
            const int n = text[i + 1].unicode() - '1';
            if (n < args.size()) {
                out += args[n];
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}
} // namespace

QString display(const QString& form)
{
    if (!form.contains(kBegin))
        return form;
    QString out;
    out.reserve(form.size());
    int i = 0;
    while (i < form.size()) {
        const int b = form.indexOf(kBegin, i);
        const int m = b < 0 ? -1 : form.indexOf(kMid, b + 1);
        const int e = m < 0 ? -1 : form.indexOf(kEnd, m + 1);
        if (e < 0) {
            // No whole piece left: the rest is plain text.
            out += form.mid(i);
            break;
        }
        out += form.mid(i, b - i);
        const QByteArray context = form.mid(b + 1, m - b - 1).toUtf8();
        QStringList parts = form.mid(m + 1, e - m - 1).split(kArg);
        // split returns at least one part, so takeFirst has something to take; what remains are
        // the arguments, which are not translated.
        const QByteArray text = parts.takeFirst().toUtf8();
        out += fillArgs(QCoreApplication::translate(context.constData(), text.constData()), parts);
        i = e + 1;
    }
    return out;
}

QString text(const QString& form)
{
    const QString shown = display(form);
    // Text without a whole piece comes back unchanged and needs no memory, as sourceOf returns an
    // unknown text itself.
    if (shown == form)
        return shown;
    Memory& mem = memory();
    QMutexLocker lock(&mem.mutex);
    // Queued only when new, so that one text never stands in the queue twice. Showing it again
    // does not move it back: the 513th different text pushes out the first.
    if (!mem.formOf.contains(shown)) {
        mem.order.enqueue(shown);
        while (mem.order.size() > kRemembered)
            mem.formOf.remove(mem.order.dequeue());
    }
    // Two forms can read the same; the latest one wins.
    mem.formOf.insert(shown, form);
    return shown;
}

QString sourceOf(const QString& shown)
{
    Memory& mem = memory();
    QMutexLocker lock(&mem.mutex);
    return mem.formOf.value(shown, shown);
}

} // namespace Tips
