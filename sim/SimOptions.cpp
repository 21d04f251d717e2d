/*
 * Turns the command line into an Options record. parseOptions() declares the options, deals with
 * --version and --help, then reads the values, mostly through the Parser helper, which checks
 * limits and leaves a default alone when its option is absent. A bad value does not stop the
 * reading: Parser keeps the first error, and one check near the end prints it and fails. Order
 * matters: the mode list is read before the work mode, and the work mode before the range it
 * limits.
 */
#include "SimOptions.h"

#include "ModelCodes.h"
#include "SocketLayer.h"
#include "SonarVersion.h"

#include <QCommandLineParser>
#include <cmath>
#include <cstdio>

namespace sim {

namespace {

// Adds typed, limit-checked reading to QCommandLineParser. The readers share one contract: an
// absent option or a refused value leaves *out as it was, and a refused one also records an error.
struct Parser {
    QCommandLineParser p;
    QString error;

    // An empty valueName declares a plain switch without a value, which is read with has().
    void add(const QString& name, const QString& help, const QString& valueName = {})
    {
        p.addOption(QCommandLineOption(name, help, valueName));
    }
    bool has(const QString& name) const { return p.isSet(name); }
    QString text(const QString& name) const { return p.value(name); }

    // Keeps only the first error, since later ones may merely follow from it: a refused --modes
    // leaves the default list, and --work-mode is then checked against that.
    void fail(const QString& name, const QString& why)
    {
        if (error.isEmpty())
            error = QStringLiteral("--%1 %2: %3").arg(name, p.value(name), why);
    }

    void integer(const QString& name, long long lo, long long hi, long long* out)
    {
        if (!has(name))
            return;
        bool ok = false;
        // Base 0 follows C notation: 0x10 is 16, and 010 is 8, not 10. Text that is no number, or
        // one too large for a long long, clears ok.
        const long long v = text(name).toLongLong(&ok, 0);
        if (!ok || v < lo || v > hi)
            fail(name, QStringLiteral("expected a whole number from %1 to %2").arg(lo).arg(hi));
        else
            *out = v;
    }
    // Reads into another integer type. The old value travels through v, so it comes back unchanged
    // when the option is absent or refused. Both limits must fit T, or the cast would alter an
    // accepted value: 300 in a std::uint8_t becomes 44.
    template <typename T>
    void integerAs(const QString& name, long long lo, long long hi, T* out)
    {
        long long v = static_cast<long long>(*out);
        integer(name, lo, hi, &v);
        *out = static_cast<T>(v);
    }
    // openLow excludes the lower limit itself, for values that must be above it: with lo 0, 0 is
    // refused and 0.001 accepted.
    void real(const QString& name, double lo, double hi, double* out, bool openLow = false)
    {
        if (!has(name))
            return;
        bool ok = false;
        const double v = text(name).toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < lo || v > hi || (openLow && v <= lo))
            fail(name, openLow ? QStringLiteral("expected a number above %1 and at most %2").arg(lo).arg(hi)
                               : QStringLiteral("expected a number from %1 to %2").arg(lo).arg(hi));
        else
            *out = v;
    }
    void realAs(const QString& name, double lo, double hi, float* out, bool openLow = false)
    {
        // A float survives the way to double and back exactly, so an absent option does not
        // disturb the default.
        double v = *out;
        real(name, lo, hi, &v, openLow);
        *out = static_cast<float>(v);
    }
};

// Splits HOST:PORT and writes the two results only when both parts are good, so a refused text
// leaves the caller's fields alone.
bool parseHostPort(const QString& text, QString* host, int* port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    // The index is -1 without a colon and 0 with nothing before it; both are refused.
    if (colon <= 0)
        return false;
    std::uint32_t a = 0;
    if (!net::Endpoint::parseAddress(text.left(colon), &a))
        return false;
    bool ok = false;
    const int p = text.mid(colon + 1).toInt(&ok);
    // Port 0 is refused here, though the listening ports allow it, because nothing can be sent to
    // it. An empty port, or one like 50x, clears ok.
    if (!ok || p < 1 || p > 65535)
        return false;
    *host = text.left(colon);
    *port = p;
    return true;
}

} // namespace

// True means the simulator should run. False comes with exit code 0 after --version or --help and
// with 2 for a wrong command line; *o may then be partly filled and is not meant for use.
bool parseOptions(const QStringList& arguments, Options* o, int* exitCode)
{
    Parser P;
    QCommandLineParser& p = P.p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated mechanically scanned sonar head. Answers discovery on UDP, accepts one\n"
        "command connection on TCP, and after the data-destination and start commands streams\n"
        "1016-byte data packets of a turning head over a synthetic scene. Ports given as 0 are\n"
        "chosen free; when listening it prints one line to stdout:\n"
        "  sonar-sim ready discovery=ADDR:PORT command=ADDR:PORT name=NAME\n"
        "Ends on SIGINT/SIGTERM or after --duration."));
    p.addHelpOption();
    // The defaults in these help texts are plain text. The values in force are those already in
    // *o, or set further down, so a changed default has to be changed in both places.
    P.add("version", "Show the version and exit.");

    // Network and identity
    P.add("bind", "Address to bind all sockets to (default 127.0.0.1).", "addr");
    P.add("discovery-port", "UDP discovery port (default 9001; 0 = any free port).", "port");
    P.add("command-port", "TCP command port (default 5007; 0 = any free port).", "port");
    P.add("name", "Device name, at most 15 ASCII characters (default BQ7214-SIM).", "name");
    P.add("version-text", "Text of the version reply.", "text");
    P.add("reply-kind", "Discovery reply kind byte: a0 (default) or 00 (name must begin with BQ).", "hex");
    P.add("modes", "Largest range in metres of each work mode, comma-separated, at most 8 (default 150,60,300).", "list");
    P.add("work-mode", "Work mode in use (default 0); its largest range limits the range.", "k");
    P.add("brightness-base", "Brightness base reported by discovery (default 16).", "n");
    P.add("log", "Write a JSON-lines log of everything received to FILE (flushed per line).", "file");
    P.add("duration", "End by itself after SECONDS.", "seconds");
    P.add("exit-with-parent", "End when the parent process ends (Linux).");
    P.add("exit-when-done", "End when a --flood run has sent its frames.");
    P.add("seed", "Seed of the random faults and the speckle (default 1).", "n");

    // Initial settings
    P.add("range", "Initial range in metres (default 50).", "m");
    P.add("step", "Initial rotation step in degrees per ping (default 0.9).", "deg");
    P.add("work-cycle", "Initial work cycle in seconds per ping (default 0.02).", "s");
    P.add("sector", "Initial scan sector START:END in whole degrees (default full circle).", "a:b");
    P.add("power", "Initial transmit power 0..100 or 255 for automatic (default 100).", "p");
    P.add("signal-mode", "Initial signal mode 0 Auto, 1 Cw30, 5 Cw10, 6 Chirp (default 0).", "m");
    P.add("tvg", "Initial gain curve A,B,C: gain dB = A*log10(r) + B*r + C (default 30,0.1,0).", "a,b,c");
    P.add("sound-speed", "Initial sound speed in m/s (default 1500).", "v");
    P.add("frequency", "Initial centre frequency in Hz (default 750000).", "hz");
    P.add("brightness", "Initial brightness 0..16 (default 8).", "b");
    P.add("angle-correction", "Initial angle correction in degrees (default 0).", "deg");
    P.add("channels", "Transducers: 1, or 2 (the second looks the opposite way) (default 1).", "n");
    P.add("bins", "Range bins per ping (default 800).", "n");

    // Streaming
    P.add("stream-to", "Start streaming at once to IP:PORT, without any command.", "ip:port");
    P.add("flood", "Each start sends N frames as fast as possible, then stops.", "n");
    P.add("rate", "Pace the stream at PPS packets per second instead of the work cycle.", "pps");
    P.add("allow-any-destination", "Accept a data destination other than the commanding peer's address.");

    // Navigation
    P.add("nmea-to", "Send the vehicle's NMEA 0183 HDT, GGA and RMC (a slow circle) to IP:PORT over UDP.", "ip:port");
    P.add("nmea-rate", "Sentence groups per second for --nmea-to (default 5).", "hz");
    P.add("nmea-garbage", "Mix broken sentences into --nmea-to: bad checksums, cut-off, binary and runaway lines.");

    // Faults
    P.add("loss", "Drop each data packet with probability P.", "p");
    P.add("duplicate", "Send each data packet twice with probability P.", "p");
    P.add("reorder", "Swap a data packet with the next one of its frame with probability P.", "p");
    P.add("short-every", "Cut every Nth datagram to --short-length bytes.", "n");
    P.add("short-length", "Length of a cut datagram (default 512).", "bytes");
    P.add("long-every", "Pad every Nth datagram to --long-length bytes.", "n");
    P.add("long-length", "Length of a padded datagram (default 1100).", "bytes");
    P.add("bad-width-every", "Give every Nth frame the data width --bad-width-code.", "n");
    P.add("bad-width-code", "Data width code of such frames (default 4, which is invalid).", "code");
    P.add("drop-last-every", "Every Nth frame loses its last packet.", "n");
    P.add("stall-every", "Pause the stream for --stall-ms after every Nth frame.", "n");
    P.add("stall-ms", "Length of a stall (default 500).", "ms");
    P.add("refuse-command", "Do not accept command connections (connect is refused).");
    P.add("drop-command-after", "Close the command connection after its Nth command frame.", "n");
    P.add("no-version-reply", "Do not answer the version query.");
    P.add("no-firmware-ack-after", "Acknowledge only the first N firmware chunks of an upload.", "n");
    P.add("no-discovery-reply", "Log discovery requests but do not answer them.");
    P.add("quiet-commands", "Do not acknowledge settings commands (register writes and firmware chunks still are).");
    P.add("firmware-out", "Save each completely uploaded firmware image to FILE.", "file");
    P.add("name-hex", "Device name as raw bytes in hex (1 to 15), e.g. control characters, markup, invalid UTF-8.", "hex");
    P.add("deaf-commands", "Accept the command connection but never read from it.");
    P.add("command-garbage", "Send an endless stream of random bytes on the command connection.");
    P.add("control-stdin", "Take link commands, one a line, on stdin: cut (the cable is pulled: no word, no data,"
                           " no answers), restore (the cable is back), reset (close the command connection with a"
                           " reset), mute / unmute (stop or resume the data while the link stays up), restart MS"
                           " (power cycle: close, forget destination and start, answer again after MS ms).");
    P.add("discovery-flood", "After a discovery request, keep sending PPS replies per second to its sender.", "pps");
    P.add("wild-settings", "Report a new range and scan sector on every ping.");
    P.add("hostile-headers", "Every other frame's headers claim the largest sizes and sample widths, or odd values.");

    // parse() is used because process() would print and end the program by itself. That is also
    // why --version and --help are handled by hand below.
    if (!p.parse(arguments)) {
        std::fprintf(stderr, "sonar-sim: %s\nTry --help.\n", qPrintable(p.errorText()));
        *exitCode = 2;
        return false;
    }
    // Comes before the values are read, so it works beside a bad one such as --step 500. With
    // --help given too, the version is shown.
    if (p.isSet(QStringLiteral("version"))) {
        std::fputs("sonar-sim " SONAR_VERSION "\n", stdout);
        std::fflush(stdout);
        *exitCode = 0;
        return false;
    }
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(p.helpText()), stdout);
        std::fflush(stdout);
        *exitCode = 0;
        return false;
    }
    // Catches a value placed after a plain switch, as in --quiet-commands 1, which would otherwise
    // be ignored without a word.
    if (!p.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "sonar-sim: unexpected argument %s\nTry --help.\n",
                     qPrintable(p.positionalArguments().first()));
        *exitCode = 2;
        return false;
    }

    if (P.has("bind")) {
        std::uint32_t a;
        // The parsed number is only a check; the text is what is kept, and the servers turn it
        // into an endpoint when they bind.
        if (!net::Endpoint::parseAddress(P.text("bind"), &a))
            P.fail("bind", "expected an IPv4 address");
        else
            o->bindAddress = P.text("bind").trimmed();
    }
    P.integerAs("discovery-port", 0, 65535, &o->discoveryPort);
    P.integerAs("command-port", 0, 65535, &o->commandPort);
    if (P.has("name")) {
        const QString n = P.text("name");
        bool ascii = true;
        for (QChar c : n)
            ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
        // Characters in this span become one byte each in toLatin1() further down, so the limit of
        // 15 holds for the bytes as well.
        if (n.isEmpty() || n.size() > 15 || !ascii)
            P.fail("name", "expected 1 to 15 printable ASCII characters");
        else
            o->name = n;
    }
    if (P.has("version-text"))
        o->versionText = P.text("version-text");
    if (P.has("reply-kind")) {
        bool ok = false;
        const uint k = P.text("reply-kind").toUInt(&ok, 16);
        if (!ok || (k != 0xA0 && k != 0))
            P.fail("reply-kind", "expected a0 or 00");
        else
            o->replyKind = static_cast<std::uint8_t>(k);
    }
    if (P.has("modes")) {
        std::vector<float> ranges;
        const QStringList parts = P.text("modes").split(QLatin1Char(','));
        for (const QString& s : parts) {
            bool ok = false;
            const double v = s.toDouble(&ok);
            if (!ok || !std::isfinite(v) || v <= 0 || v > 10000) {
                // One bad entry refuses the whole list: 150,x,300 must not quietly become 150,300
                // and renumber the modes. The emptied list fails the size test below.
                ranges.clear();
                break;
            }
            ranges.push_back(static_cast<float>(v));
        }
        // An empty list must not reach modeRanges: --work-mode would get an upper limit of -1, and
        // at() would throw for --range.
        if (ranges.empty() || ranges.size() > 8)
            P.fail("modes", "expected 1 to 8 positive ranges in metres");
        else
            o->modeRanges = ranges;
    }
    P.integerAs("brightness-base", 0, 255, &o->brightnessBase);
    if (P.has("log"))
        o->logPath = P.text("log");
    P.real("duration", 0, 1e7, &o->duration, true);
    // Switches are assigned outright, so an absent one gives false whatever *o held before.
    o->exitWithParent = P.has("exit-with-parent");
    o->exitWhenDone = P.has("exit-when-done");
    {
        long long seed = 1;
        P.integer("seed", 0, (1LL << 62), &seed);
        o->seed = static_cast<std::uint64_t>(seed);
    }

    Settings& s = o->initial;
    // Has to follow --modes, whose length sets the limit: three modes allow 0 to 2.
    P.integerAs("work-mode", 0, static_cast<long long>(o->modeRanges.size()) - 1, &s.workMode);
    // The chosen mode sets the upper limit: with modes 150,60,300 and --work-mode 1, --range 60 is
    // accepted and 80 refused.
    P.realAs("range", 0, o->modeRanges.at(s.workMode), &s.range, true);
    P.realAs("step", 0, 90, &s.step, true);
    P.realAs("work-cycle", 0.0005, 60, &s.workCycle);
    if (P.has("sector")) {
        const QStringList ab = P.text("sector").split(QLatin1Char(':'));
        bool ok1 = false, ok2 = false;
        // Unless there are exactly two parts, ok1 and ok2 stay false, so 10 or 10:20:30 is refused
        // like text that is no number.
        const int a = ab.size() == 2 ? ab[0].toInt(&ok1) : -1;
        const int b = ab.size() == 2 ? ab[1].toInt(&ok2) : -1;
        if (!ok1 || !ok2 || a < 0 || a > 360 || b < 0 || b > 360)
            P.fail("sector", "expected START:END in whole degrees 0..360");
        else {
            s.sectorStart = static_cast<std::uint16_t>(a);
            s.sectorEnd = static_cast<std::uint16_t>(b);
            // Ends that are equal modulo 360 mean the full circle: 0:360 and 90:90 both become 0
            // to 360 with sector false. 350:10 is a real sector and is stored as given, with the
            // start above the end.
            s.sector = (a % 360) != (b % 360);
            if (!s.sector) {
                s.sectorStart = 0;
                s.sectorEnd = 360;
            }
        }
    }
    if (P.has("power")) {
        long long pw = 0;
        // integer() checks a single span, so the gap from 101 to 254 is refused separately. If
        // integer() itself refuses, pw is still 0 and gets stored, but the recorded error makes
        // parseOptions() fail anyway.
        P.integer("power", 0, 255, &pw);
        if (pw > 100 && pw != 255)
            P.fail("power", "expected 0..100 or 255 (automatic)");
        else
            s.power = static_cast<std::uint8_t>(pw);
    }
    if (P.has("signal-mode")) {
        long long m = 0;
        P.integer("signal-mode", 0, 6, &m);
        // 2, 3 and 4 pass the limits above but are not accepted modes.
        if (m != 0 && m != 1 && m != 5 && m != 6)
            P.fail("signal-mode", "expected 0, 1, 5 or 6");
        else
            s.sigMode = static_cast<std::uint8_t>(m);
    }
    if (P.has("tvg")) {
        const QStringList t = P.text("tvg").split(QLatin1Char(','));
        bool ok = t.size() == 3;
        float v[3] = {0, 0, 0};
        // ok is loop condition and result in one: a wrong number of parts skips the loop, so t[i]
        // stays in bounds, and the first bad number ends it.
        for (int i = 0; ok && i < 3; ++i) {
            v[i] = t[i].toFloat(&ok);
            ok = ok && std::isfinite(v[i]);
        }
        if (!ok)
            P.fail("tvg", "expected three numbers A,B,C");
        else {
            // Set only after all three have passed, so the curve never mixes new and old terms.
            s.tvgA = v[0];
            s.tvgB = v[1];
            s.tvgC = v[2];
        }
    }
    P.realAs("sound-speed", 1000, 2000, &s.soundSpeed);
    P.realAs("frequency", 0, 1e8, &s.frequency, true);
    P.integerAs("brightness", 0, 16, &s.brightness);
    P.realAs("angle-correction", -360, 360, &s.angleCorrection);
    P.integerAs("channels", 1, 2, &s.channels);
    P.integerAs("bins", 1, 1000000, &s.bins);
    // Tests the size of a whole ping, which depends on both options: 800 bins on 2 channels at 2
    // bytes each make 3200 bytes. It runs even when --bins is absent, since --channels alone can
    // double the size.
    if (s.bins * s.channels * 2 > kMaxFrameBytes)
        P.fail("bins", QStringLiteral("a ping may hold at most %1 bytes (bins x channels x 2)").arg(kMaxFrameBytes));

    if (P.has("stream-to")) {
        // streamTo is switched on only after address and port have been filled in.
        if (!parseHostPort(P.text("stream-to"), &o->streamAddress, &o->streamPort))
            P.fail("stream-to", "expected IPv4-ADDRESS:PORT");
        else
            o->streamTo = true;
    }
    P.integer("flood", 1, (1LL << 40), &o->flood);
    // 0 is refused, so leaving the option out is the way to keep the default pacing.
    P.real("rate", 0, 1e8, &o->rate, true);
    o->allowAnyDestination = P.has("allow-any-destination");
    if (P.has("nmea-to")) {
        if (!parseHostPort(P.text("nmea-to"), &o->nmeaAddress, &o->nmeaPort))
            P.fail("nmea-to", "expected IPv4-ADDRESS:PORT");
        else
            o->nmeaTo = true;
    }
    P.real("nmea-rate", 0.1, 100, &o->nmeaRate);
    o->nmeaGarbage = P.has("nmea-garbage");

    P.real("loss", 0, 1, &o->loss);
    P.real("duplicate", 0, 1, &o->duplicate);
    P.real("reorder", 0, 1, &o->reorder);
    // An interval of 1 affects every datagram. 0 is not accepted as off; leaving the option out
    // keeps the default.
    P.integerAs("short-every", 1, 1 << 30, &o->shortEvery);
    // The two lengths lie on either side of the 1016-byte packet, at most 1015 when cut and at
    // least 1017 when padded, so the fault always changes the size. 65000 stays below 65507, the
    // largest UDP payload over IPv4.
    P.integerAs("short-length", 0, 1015, &o->shortLength);
    P.integerAs("long-every", 1, 1 << 30, &o->longEvery);
    P.integerAs("long-length", 1017, 65000, &o->longLength);
    P.integerAs("bad-width-every", 1, 1 << 30, &o->badWidthEvery);
    P.integerAs("bad-width-code", 0, 255, &o->badWidthCode);
    P.integerAs("drop-last-every", 1, 1 << 30, &o->dropLastEvery);
    P.integerAs("stall-every", 1, 1 << 30, &o->stallEvery);
    P.integerAs("stall-ms", 0, 600000, &o->stallMs);
    o->refuseCommand = P.has("refuse-command");
    P.integerAs("drop-command-after", 1, 1 << 30, &o->dropCommandAfter);
    o->noVersionReply = P.has("no-version-reply");
    P.integerAs("no-firmware-ack-after", 0, 1 << 30, &o->noFirmwareAckAfter);
    o->noDiscoveryReply = P.has("no-discovery-reply");
    o->quietCommands = P.has("quiet-commands");
    if (P.has("firmware-out"))
        o->firmwareOut = P.text("firmware-out");

    // nameBytes is what the discovery reply carries, o->name what is printed. They differ only
    // with --name-hex, which also overrides --name.
    o->nameBytes = o->name.toLatin1();
    if (P.has("name-hex")) {
        const QByteArray raw = QByteArray::fromHex(P.text("name-hex").toLatin1());
        // fromHex() skips characters that are no hex digits and fills up an odd digit, so the
        // bytes are turned back into text and compared: 41zz comes back as 41 and 414 as 0414, and
        // both are refused. Capital digits are accepted through toLower().
        if (raw.isEmpty() || raw.size() > 15 || raw.toHex() != P.text("name-hex").toLatin1().toLower())
            P.fail("name-hex", "expected 1 to 15 bytes as hex pairs");
        else {
            o->nameBytes = raw;
            o->name = QStringLiteral("hex:") + QString::fromLatin1(raw.toHex());   // printable, for the ready line
        }
    }
    o->deafCommands = P.has("deaf-commands");
    o->commandGarbage = P.has("command-garbage");
    o->controlStdin = P.has("control-stdin");
    P.real("discovery-flood", 0, 1e6, &o->discoveryFlood, true);
    o->wildSettings = P.has("wild-settings");
    o->hostileHeaders = P.has("hostile-headers");

    // Stands after the last value is read, so it covers all the checks above.
    if (!P.error.isEmpty()) {
        std::fprintf(stderr, "sonar-sim: bad option %s\nTry --help.\n", qPrintable(P.error));
        *exitCode = 2;
        return false;
    }
    // From here on there are only warnings: the run goes ahead, so an unusual name can still be
    // tried on the application.
    if (o->replyKind == 0 && !o->nameBytes.startsWith("BQ"))
        std::fprintf(stderr, "sonar-sim: warning: reply kind 00 with a name that does not begin with BQ; "
                             "the application will drop the reply\n");
    // Tests nameBytes because --name-hex has put hex text into o->name, where a model code would
    // not be found. fromLatin1() gives one character per byte, so arbitrary bytes can be tested.
    if (!nameHasAcceptedModelCode(QString::fromLatin1(o->nameBytes)))
        std::fprintf(stderr, "sonar-sim: warning: the name %s holds no accepted model code (%s); "
                             "the application lists and shows it only in user mode Plus\n",
                     qPrintable(o->name), qPrintable(acceptedModelCodes().join(QLatin1Char('/'))));
    *exitCode = 0;
    return true;
}

} // namespace sim
