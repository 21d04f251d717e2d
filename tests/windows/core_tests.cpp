// Tests of the Qt-free core that matter where the system differs: sockets,
// files and names, module loading, floating point in the renderer. The native
// build writes the reference output of the data path and the pictures
// (--write-reference FILE) and runs the cases on Linux; the mingw-w64 build
// runs them under Wine and compares its own output with that reference
// (--reference FILE).
//
// Runs inside a private network namespace (scripts/test-windows); it uses
// loopback only, on ports the system picks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "ByteOrder.h"
#include "Console.h"
#include "FrameAssembler.h"
#include "Globals.h"
#include "ModuleLoader.h"
#include "PacketRing.h"
#include "Playback.h"
#include "RecordingIndex.h"
#include "SectorRenderer.h"
#include "SocketLayer.h"
#include "SonarPalettes.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

#define CHECK(cond)                                                                                        \
    do {                                                                                                   \
        if (!(cond))                                                                                       \
            throw Failure(std::string(__FILE__ ":") + std::to_string(__LINE__) + ": " #cond);              \
    } while (0)

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

fs::path g_work;   // a fresh folder for the files of one run

// A socket closed at the end of its scope.
struct Sock {
    net::SocketHandle s;
    explicit Sock(net::SocketHandle h) : s(h) {}
    ~Sock() { net::closeSocket(s); }
    operator net::SocketHandle() const { return s; }
};

net::Endpoint loopback(std::uint16_t port = 0) { return net::Endpoint{0x7F000001u, port}; }

std::uint16_t boundPort(net::SocketHandle s)
{
    net::Endpoint e;
    CHECK(net::localEndpoint(s, &e));
    return e.port;
}

// ---- sockets ---------------------------------------------------------------

void udpDatagrams()
{
    Sock rx(net::udpSocket());
    CHECK(net::setExclusiveAddress(rx));
    CHECK(net::setReceiveTimeout(rx, 2000));
    CHECK(net::bindTo(rx, loopback()));
    const net::Endpoint to = loopback(boundPort(rx));
    Sock tx(net::udpSocket());

    // A second program must not share the data port, even asking for it.
    // (Wine keeps Linux's rule here and refuses it either way; on Windows
    // only the exclusive option refuses it.)
    {
        Sock thief(net::udpSocket());
        int on = 1;
        ::setsockopt(static_cast<decltype(::socket(0, 0, 0))>(thief.s), SOL_SOCKET, SO_REUSEADDR,
                     reinterpret_cast<const char*>(&on), sizeof on);
        CHECK(!net::bindTo(thief, to));
    }

    std::vector<char> packet(1016), big(1500), in(1016);
    for (std::size_t i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<char>(i * 7);
    CHECK(net::sendTo(tx, packet.data(), 1016, to) == 1016);
    CHECK(net::sendTo(tx, big.data(), 1500, to) == 1500);
    CHECK(net::sendTo(tx, packet.data(), 1016, to) == 1016);

    bool truncated = true;
    net::Endpoint from;
    CHECK(net::receiveFrom(rx, in.data(), 1016, &from, &truncated) == 1016);
    CHECK(!truncated && in == packet && from.address == 0x7F000001u);
    // An oversized datagram is recognised as such, and costs only itself.
    CHECK(net::receiveFrom(rx, in.data(), 1016, nullptr, &truncated) > 1016);
    CHECK(truncated);
    CHECK(net::receiveFrom(rx, in.data(), 1016, nullptr, &truncated) == 1016);
    CHECK(!truncated && in == packet);

    // Taking what has already arrived never waits: nothing there, at once;
    // datagrams there (oversized ones recognised too), taken in one go.
    {
        std::vector<char> many(3 * 1016);
        int lengths[3] = {};
        net::Endpoint senders[3];
        const auto t0 = Clock::now();
        CHECK(net::receiveWaitingBatch(rx, many.data(), 1016, 3, lengths) == 0);
        CHECK(msSince(t0) < 500);
        CHECK(net::sendTo(tx, big.data(), 1500, to) == 1500);
        CHECK(net::sendTo(tx, packet.data(), 1016, to) == 1016);
        int got = 0;
        for (int i = 0; i < 200 && got < 2; ++i) {   // both sent; they may still be on their way
            got += net::receiveWaitingBatch(rx, many.data() + got * 1016, 1016, 3 - got, lengths + got, senders + got);
            if (got < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        CHECK(got == 2);
        CHECK(lengths[0] > 1016);
        CHECK(lengths[1] == 1016 && std::equal(packet.begin(), packet.end(), many.begin() + 1016));
        CHECK(senders[1].address == 0x7F000001u);
        CHECK(net::receiveWaitingBatch(rx, many.data(), 1016, 3, lengths) == 0);
    }

    // Nothing waiting: the receive time-out ends the receive with a failure.
    CHECK(net::setReceiveTimeout(rx, 50));
    const auto t = Clock::now();
    CHECK(net::receiveFrom(rx, in.data(), 1016) < 0);
    CHECK(net::lastErrorWasTimeout());
    CHECK(msSince(t) < 1500);
}

struct Pair {
    Sock listener{net::tcpSocket()};
    Sock client{net::tcpSocket()};
    Sock server{net::kInvalidSocket};
    Pair()
    {
        CHECK(net::bindTo(listener, loopback()));
        CHECK(net::listenOn(listener));
        CHECK(net::connectWithTimeout(client, loopback(boundPort(listener)), 1000));
        CHECK(net::setNonBlocking(client, false));
        server.s = net::acceptConnection(listener);
        CHECK(server.s != net::kInvalidSocket);
    }
};

void tcpCommandExchange()
{
    Pair p;
    const std::string command = "#SetStart 1\r\n";
    CHECK(net::sendWithin(p.client, command.data(), int(command.size()), 500) == int(command.size()));
    char buffer[256] = {};
    CHECK(net::receiveWithin(p.server, buffer, sizeof buffer, 2000) == int(command.size()));
    CHECK(std::string(buffer, command.size()) == command);

    // No reply in time: the wait ends without touching the socket, which then
    // still works (after a receive time-out Winsock would not promise that).
    const auto t = Clock::now();
    CHECK(net::receiveWithin(p.client, buffer, sizeof buffer, 100) == -1);
    CHECK(net::lastErrorWasTimeout());
    CHECK(msSince(t) < 1500);
    CHECK(net::sendWithin(p.server, "OK\n", 3, 500) == 3);
    CHECK(net::receiveWithin(p.client, buffer, sizeof buffer, 2000) == 3);
    CHECK(std::memcmp(buffer, "OK\n", 3) == 0);

    // The peer closing is a 0, not a time-out.
    net::closeSocket(p.server.s);
    CHECK(net::receiveWithin(p.client, buffer, sizeof buffer, 2000) == 0);
}

void sendToStalledPeer()
{
    Pair p;
    // The server never reads: the buffers fill, and the send ends at its
    // deadline with the count of what went out.
    std::vector<char> data(64 << 20, 'x');
    auto t = Clock::now();
    const int sent = net::sendWithin(p.client, data.data(), int(data.size()), 300);
    const long long took = msSince(t);
    CHECK(sent > 0);
    CHECK(sent < int(data.size()));
    CHECK(took >= 250 && took < 3000);
    // Still a working connection afterwards: the next short send waits its
    // time, and the socket is blocking again for the receive side.
    t = Clock::now();
    const int more = net::sendWithin(p.client, data.data(), 1, 100);
    CHECK(more == 0 || more == 1);
    CHECK(msSince(t) < 2000);
    char byte = 0;
    CHECK(net::receiveWithin(p.server, &byte, 1, 1000) == 1 && byte == 'x');
}

void refusedConnect()
{
    // A port with nobody listening.
    std::uint16_t port = 0;
    {
        Sock probe(net::tcpSocket());
        CHECK(net::bindTo(probe, loopback()));
        port = boundPort(probe);
    }
    Sock s(net::tcpSocket());
    const auto t = Clock::now();
    CHECK(!net::connectWithTimeout(s, loopback(port), 1000));
    // Refused at once, not after the whole time-out.
    CHECK(msSince(t) < 800);
}

// ---- recordings ------------------------------------------------------------

// One record of frame `serial`, packet `packet` of `packets`, 760 data bytes.
std::vector<char> record(std::uint32_t serial, std::uint16_t packet, std::uint16_t packets, std::int64_t time)
{
    std::vector<char> r(recording::kRecordSize, 0);
    auto* h = reinterpret_cast<unsigned char*>(r.data());
    h[1] = 0;                                     // one byte per sample
    le::write<std::uint16_t>(h, 8, 190);          // samples per row
    le::write<std::uint16_t>(h, 12, 4);           // rows per packet: 760 bytes
    le::write<std::uint16_t>(h, 16, packet);
    le::write<std::uint16_t>(h, 18, packets);
    le::write<std::uint32_t>(h, 20, serial);
    le::write<float>(h, 104, float(serial % 360));
    recording::stampRecord(r.data(), time);
    for (int i = recording::kHeaderSize; i < recording::kRecordSize; ++i)
        r[std::size_t(i)] = char(serial * 31 + packet * 7 + i);
    return r;
}

void writeFrames(std::FILE* f, std::uint32_t first, int frames)
{
    for (int k = 0; k < frames; ++k)
        for (std::uint16_t p = 0; p < 2; ++p) {
            const auto r = record(first + std::uint32_t(k), p, 2, 1700000000000 + k);
            CHECK(std::fwrite(r.data(), 1, r.size(), f) == r.size());
        }
}

void recordingWrittenAndReadAtOnce()
{
    const fs::path path = g_work / "live.DB";
    std::FILE* out = recording::openFile(path, "wb");
    CHECK(out);
    writeFrames(out, 1, 5);
    std::fflush(out);

    // The recorder keeps its file open; playback opens it all the same.
    RecordingPlayer player;
    std::string error;
    CHECK(player.open(path, &error));
    CHECK(player.frameCount() == 5);
    std::vector<char> in(recording::kRecordSize);
    CHECK(player.seekFrame(4) && player.read(in.data()));
    CHECK(recording::frameSerial(in.data()) == 5);

    writeFrames(out, 6, 3);
    std::fclose(out);
    recording::RecordingIndex index;
    CHECK(index.build(path, &error));
    CHECK(index.frameCount() == 8 && !index.summary().damaged());
    player.close();
    fs::remove(path);
}

fs::path utf8Path(const char* text)
{
    return fs::u8path(text);
}

void namesOutsideTheCodePage()
{
    // Chinese and Greek in the folder and in the name; a path beyond 260 characters.
    const fs::path folder = g_work / utf8Path("声纳记录 Ωμέγα");
    fs::path deep = folder;
    while (deep.native().size() < 300)
        deep /= utf8Path("深度目录-βάθος-0123456789");
    const fs::path names[] = {folder / utf8Path("声纳 αβγ.DB"), deep / utf8Path("长路径 μακρύ.DB")};
    for (const fs::path& path : names) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
#ifdef _WIN32
        if (ec) {   // the standard library's own calls may stop at MAX_PATH: make the folders by their long name
            fs::path partial;
            for (const auto& part : path.parent_path())
                CreateDirectoryW((L"\\\\?\\" + (partial /= part).wstring()).c_str(), nullptr);
        }
#endif
        std::FILE* out = recording::openFile(path, "wb");
        CHECK(out);
        writeFrames(out, 40, 3);
        std::fclose(out);
        RecordingPlayer player;
        std::string error;
        CHECK(player.open(path, &error));
        CHECK(player.frameCount() == 3);
        CHECK(player.filePath() == path);
    }
    // The name is stored as given: a listing of the folder finds it.
    bool found = false;
    for (const auto& entry : fs::directory_iterator(folder))
        found = found || entry.path().filename() == utf8Path("声纳 αβγ.DB");
    CHECK(found);
}

void frameOffsetsBeyond2GiB()
{
    // Windows' long is 32 bits: a seek or size through it would wrap here.
    // (The index adds offsets in 64 bits on every system; scanning 2 GiB
    // under Wine would take most of a minute, so the file level is checked.)
    const fs::path path = g_work / "big.DB";
    std::FILE* out = recording::openFile(path, "wb");
    CHECK(out);
    writeFrames(out, 1, 2);
    // Past 2 GiB at a record boundary; the gap stays sparse.
    const std::int64_t beyond = (std::int64_t(1) << 31) / recording::kRecordSize * recording::kRecordSize + 10 * recording::kRecordSize;
    CHECK(recording::seekFile(out, beyond));
    writeFrames(out, 900, 2);
    std::fclose(out);

    std::FILE* in = recording::openFile(path, "rb");
    CHECK(in);
    CHECK(recording::fileSize(in) == beyond + 4 * recording::kRecordSize);
    std::vector<char> rec(recording::kRecordSize);
    CHECK(recording::seekFile(in, beyond + 2 * recording::kRecordSize));
    CHECK(std::fread(rec.data(), 1, rec.size(), in) == rec.size());
    CHECK(recording::frameSerial(rec.data()) == 901);
    CHECK(recording::seekFile(in, recording::kRecordSize * 2));
    CHECK(std::fread(rec.data(), 1, rec.size(), in) == rec.size());
    CHECK(recording::frameSerial(rec.data()) == 2);
    std::fclose(in);
    fs::remove(path);
}

// ---- the program around the core -------------------------------------------

std::vector<std::string> g_arguments;

void wideArguments()
{
    // The runner passes a name outside every ANSI code page as the last argument.
    CHECK(!g_arguments.empty());
    CHECK(g_arguments.back() == "录音-Ωμέγα.DB");
}

void moduleFindsItsDependencies()
{
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path module = fs::path(self).parent_path() / "module" / "standin_module.dll";
    CHECK(fs::exists(module));
    std::string error;
    void* library = modules::load(module, &error);
    if (!library)
        std::cout << "  load: " << error << "\n";
    CHECK(library);
    using Value = int (*)();
    const auto value = reinterpret_cast<Value>(modules::symbol(library, "standinModuleValue"));
    CHECK(value && value() == 7215);
#endif
}

// ---- the data path, compared with the Linux build ----------------------------

// One scan's pings with pseudo-random echoes, as the head sends them.
struct Scan {
    std::vector<packageInfo> headers;
    std::vector<std::vector<unsigned char>> data;

    std::vector<PingView> views() const
    {
        std::vector<PingView> v(headers.size());
        for (std::size_t j = 0; j < v.size(); ++j)
            v[j] = PingView{&headers[j], data[j].data(), data[j].size()};
        return v;
    }
};

// Pings `spacing` degrees apart under wedges of 1.2 `step`: neighbours
// overlap, so which ping a pixel shows is decided on the wedge boundaries.
// 1.25 bins per pixel (maxDist / distReso / 400) puts pixels on bin edges.
struct ScanShape {
    double first, last, spacing;
    float step;
    bool sector;
    double start, stop;
    std::uint16_t channels;
};

Scan makeScan(const ScanShape& shape)
{
    Scan scan;
    std::uint32_t seed = 777;
    const std::uint32_t bins = 500;
    for (double a = shape.first; a <= shape.last; a += shape.spacing) {
        packageInfo h;
        h.set_numPerRow(shape.channels);
        h.set_direction(float(a));
        h.set_trx25DDirectionAngle(shape.step);
        h.set_maxDist(10.0f);
        h.set_distReso(0.02f);
        h.set_dataHeight(bins);
        h.set_temp1(1.5f);
        h.set_blank(shape.sector ? 2 : 1);
        h.set_doaFreq(float(shape.start));
        h.set_doaFregValue(float(shape.stop));
        std::vector<unsigned char> d(std::size_t(bins) * shape.channels * 2);
        for (std::size_t i = 0; i < d.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            d[i] = static_cast<unsigned char>(seed >> 16);
        }
        scan.headers.push_back(h);
        scan.data.push_back(std::move(d));
    }
    return scan;
}

// Pictures of the renderer: full circle and sectors (one through north, one
// not), at the default view and at another size zoomed and panned off the
// head, under palettes with gamma, gain and mirroring. Each scan is painted
// in batches as the live display gets it.
std::vector<unsigned char> picturesOutput(std::vector<int>* sides = nullptr)
{
    std::vector<unsigned char> out;
    struct Setup {
        Scan scan;
        PictureSettings settings;
    };
    PictureSettings warm;
    warm.switchColor = 1;
    warm.scale = 0.03;
    PictureSettings bent;
    bent.switchColor = SonarPalettes::kCount - 1;
    bent.targetGamma = 0.7;
    bent.applyPlaybackGain = true;
    bent.playbackGain = 1.3;
    bent.mirrorHor = true;
    PictureSettings flipped;
    flipped.offest = 20.0;
    flipped.mirrorVec = true;
    // The sector through north has its limits and wedge edges exactly on the
    // diagonals (0.6 * 1.25 = 0.75 exactly): the only pixel bearings that an
    // edge from the header can equal, so the only ties both builds must
    // break alike. Elsewhere the C libraries' atan2 may differ in the last
    // bit, which no edge made of float header values can fall between.
    const Setup setups[] = {
        {makeScan({-180.0, 180.0, 0.9, 0.9f, false, 0.0, 0.0, 2}), warm},
        {makeScan({-44.25, 44.25, 0.75, 1.25f, true, 315.0, 45.0, 1}), bent},
        {makeScan({30.0, 250.0, 0.9, 0.9f, true, 30.0, 250.0, 1}), flipped},
    };
    PictureView zoomed;
    zoomed.side = 640;
    zoomed.zoom = 2.5;
    zoomed.centreX = 0.3;
    zoomed.centreY = -0.35;
    for (const Setup& s : setups) {
        SectorRenderer r;
        r.setKeepEchoes(true);
        const std::vector<PingView> pings = s.scan.views();
        for (std::size_t j = 0; j < pings.size(); j += 20) {
            const int n = int(std::min<std::size_t>(20, pings.size() - j));
            r.ensureTablesFor(*pings[j].header);
            CHECK(r.paint(pings.data() + j, n));
        }
        for (const PictureView* view : {static_cast<const PictureView*>(nullptr), static_cast<const PictureView*>(&zoomed)}) {
            if (view)
                r.setView(*view);   // painted again from the kept echoes
            const std::uint32_t* colours = r.colour(s.settings);
            if (sides)
                sides->push_back(r.side());
            const auto* b = reinterpret_cast<const unsigned char*>(colours);
            out.insert(out.end(), b, b + r.pixelCount() * sizeof(std::uint32_t));
        }
    }
    return out;
}

// Deterministic pings through the ring and the assembler, and the palettes:
// the bytes both builds must produce alike; the renderer's pictures follow.
std::vector<unsigned char> dataPathOutput()
{
    std::vector<unsigned char> out;
    auto append = [&out](const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        out.insert(out.end(), b, b + n);
    };
    PacketRing ring(g_packetLength, 64);
    FrameAssembler assembler;
    std::vector<unsigned char> header(FrameAssembler::kHeaderSize), data(FrameAssembler::maxFrameBytes());
    std::vector<char> slot(g_packetLength);
    std::uint32_t seed = 12345;
    for (std::uint32_t frame = 1; frame <= 40; ++frame) {
        const std::uint16_t packets = std::uint16_t(1 + frame % 4);
        for (std::uint16_t p = 0; p < packets; ++p) {
            if (frame % 7 == 0 && p == 1)
                continue;   // a lost packet now and then
            auto r = record(frame, p, packets, 0);
            for (int i = recording::kHeaderSize; i < recording::kRecordSize; ++i) {
                seed = seed * 1103515245u + 12345u;
                r[std::size_t(i)] = char(seed >> 16);
            }
            ring.write(r.data(), g_packetLength);
            while (ring.takeInto(PacketRing::Processing, slot.data()))
                if (assembler.push(slot.data()) == FrameAssembler::Completed) {
                    const std::size_t n = assembler.takeFrame(header.data(), data.data());
                    append(header.data(), header.size());
                    append(data.data(), n);
                }
        }
    }
    const std::uint64_t missing = assembler.takeMissingPackets();
    append(&missing, sizeof missing);
    for (int p = 0; p < SonarPalettes::kCount; ++p)
        append(SonarPalettes::table(p), SonarPalettes::kLevels * sizeof(SonarPalettes::Rgb));
    const std::vector<unsigned char> pictures = picturesOutput();
    out.insert(out.end(), pictures.begin(), pictures.end());
    return out;
}

std::string g_reference;

void dataPathMatchesLinux()
{
    std::ifstream in(fs::u8path(g_reference), std::ios::binary);
    CHECK(in);
    const std::vector<unsigned char> expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<unsigned char> got = dataPathOutput();
    CHECK(expected.size() > 100000);
    if (got != expected) {
        // Where they part tells which section, and for pictures which pixel.
        const std::size_t n = std::min(got.size(), expected.size());
        std::size_t i = 0;
        while (i < n && got[i] == expected[i])
            ++i;
        std::vector<int> sides;
        std::size_t at = got.size() - picturesOutput(&sides).size();
        std::cout << "  sizes " << got.size() << " / " << expected.size() << ", first difference at byte " << i;
        for (std::size_t k = 0; k < sides.size() && i >= at; ++k) {
            const std::size_t pixels = std::size_t(sides[k]) * std::size_t(sides[k]);
            if (i < at + pixels * 4) {
                const std::size_t p = (i - at) / 4;
                std::cout << ": picture " << k << ", pixel (" << p % std::size_t(sides[k]) << ", "
                          << p / std::size_t(sides[k]) << ")";
            }
            at += pixels * 4;
        }
        std::cout << "\n";
    }
    CHECK(got == expected);
}

#ifdef _WIN32
// The standard library's removal stats through the C runtime, which takes no
// long-path prefix: walk the tree with the wide API instead.
void removeLong(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeLong(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}
#endif

// Removes the work folder, paths beyond MAX_PATH included.
void removeTree(const fs::path& folder)
{
    std::error_code ec;
#ifdef _WIN32
    removeLong(L"\\\\?\\" + fs::absolute(folder, ec).make_preferred().wstring());
#else
    fs::remove_all(folder, ec);
#endif
}

struct Case {
    const char* name;
    void (*run)();
};

const Case kCases[] = {
    {"udpDatagrams", udpDatagrams},
    {"tcpCommandExchange", tcpCommandExchange},
    {"sendToStalledPeer", sendToStalledPeer},
    {"refusedConnect", refusedConnect},
    {"recordingWrittenAndReadAtOnce", recordingWrittenAndReadAtOnce},
    {"namesOutsideTheCodePage", namesOutsideTheCodePage},
    {"frameOffsetsBeyond2GiB", frameOffsetsBeyond2GiB},
    {"wideArguments", wideArguments},
    {"moduleFindsItsDependencies", moduleFindsItsDependencies},
    {"dataPathMatchesLinux", dataPathMatchesLinux},
};

} // namespace

int main(int argc, char** argv)
{
    g_arguments = console::arguments(argc, argv);
    std::string only;
    for (std::size_t i = 1; i + 1 < g_arguments.size(); ++i) {
        if (g_arguments[i] == "--write-reference") {
            const std::vector<unsigned char> out = dataPathOutput();
            std::ofstream f(fs::u8path(g_arguments[i + 1]), std::ios::binary);
            f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
            return f ? 0 : 1;
        }
        if (g_arguments[i] == "--reference")
            g_reference = g_arguments[i + 1];
        if (g_arguments[i] == "--only")
            only = g_arguments[i + 1];
    }
    net::initialize();
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    g_work = fs::temp_directory_path() / ("sonar-core-tests-" + std::to_string(pid));
    removeTree(g_work);
    fs::create_directories(g_work);

    int passed = 0, failed = 0;
    for (const Case& c : kCases) {
        if (!only.empty() && only != c.name)
            continue;
        const auto t = Clock::now();
        try {
            c.run();
            ++passed;
            std::cout << "PASS   " << c.name << " (" << msSince(t) << " ms)" << std::endl;
        } catch (const std::exception& e) {
            ++failed;
            std::cout << "FAIL   " << c.name << ": " << e.what() << std::endl;
        }
    }
    removeTree(g_work);
    std::cout << "core tests: " << passed << " passed, " << failed << " failed" << std::endl;
    return failed == 0 && passed > 0 ? 0 : 1;
}
